// Generated code for a package with every argument kind, result form and a 1.1 version
// that extends 1.0, served in one process over the transport's loopback mode.
#include <kvtest/hidlgen/1.0/BnHwThing.h>
#include <kvtest/hidlgen/1.0/BpHwThing.h>
#include <kvtest/hidlgen/1.1/BnHwThing.h>
#include <kvtest/hidlgen/1.1/BpHwThing.h>

#include <hidl/HidlBinderSupport.h>
#include <hwbinder/Binder.h>
#include <hwbinder/HwServiceRegistry.h>
#include <hwbinder/ProcessState.h>
#include <kvtest/wire.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using ::android::OK;
using ::android::sp;
using ::android::status_t;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_memory;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::IBinder;
using ::android::hardware::Parcel;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::android::hidl::base::V1_0::IBase;
namespace v10 = ::kvtest::hidlgen::V1_0;
namespace v11 = ::kvtest::hidlgen::V1_1;

using kvtest::remoteOf;

namespace {

// Registers the loopback environment during static initialisation, before main runs any test, and
// then drives generated stubs and proxies inside one process. Each call test wraps a Thing in its
// binder stub, turns that into a remote binder and calls it through a 1.1 proxy, so arguments and
// results are really written to and read from parcels. Thing mostly echoes its input, which lets
// the tests compare what came back with what they sent. The layout test stands apart and pins
// struct offsets, and the version test also sends raw transactions to check codes and tokens.
const auto* const gEnv = ::testing::AddGlobalTestEnvironment(new kvtest::LoopbackEnv);

struct Thing : public v11::IThing {
    // Atomic because the test polls it while poke may still be running on another thread.
    std::atomic<uint32_t> poked{0};
    Return<void> echoRecord(const v10::Record& r, echoRecord_cb cb) override {
        cb(r);
        return Void();
    }
    Return<int64_t> sum(const hidl_vec<int32_t>& values) override {
        // The sum is 64 bits wide although the elements have 32, so large inputs do not overflow.
        int64_t t = 0;
        for (int32_t v : values) t += v;
        return t;
    }
    Return<void> names(names_cb cb) override {
        cb({"alpha", std::string("be\0ta", 5), ""}, v10::Color::BLUE);
        return Void();
    }
    Return<void> poke(uint32_t n) override {
        poked = n;
        return Void();
    }
    Return<void> self(self_cb cb) override {
        // Hands out the local object; the transport turns it into a binder, so the caller receives
        // a proxy.
        cb(this);
        return Void();
    }
    Return<void> handleEcho(const hidl_handle& h, handleEcho_cb cb) override {
        cb(h);
        return Void();
    }
    Return<int32_t> twice(int32_t x) override { return 2 * x; }
};

}  // namespace

// Records travel as raw memory, so a moved field would break peers built with the old layout.
// Padding counts too: flag at 88 is followed by ratio at 96, its next multiple of 8. The two
// strings of pair take 16 bytes each, from 104 to the end at 136.
TEST(GeneratedPackage, RecordLayoutIsTheDevicesOne) {
    EXPECT_EQ(0u, offsetof(v10::Record, tag));
    EXPECT_EQ(8u, offsetof(v10::Record, when));
    EXPECT_EQ(16u, offsetof(v10::Record, items));
    EXPECT_EQ(32u, offsetof(v10::Record, plain));
    EXPECT_EQ(44u, offsetof(v10::Record, color));
    EXPECT_EQ(48u, offsetof(v10::Record, mem));
    EXPECT_EQ(88u, offsetof(v10::Record, flag));
    EXPECT_EQ(96u, offsetof(v10::Record, ratio));
    EXPECT_EQ(104u, offsetof(v10::Record, pair));
    EXPECT_EQ(136u, sizeof(v10::Record));
    EXPECT_EQ(48u, sizeof(v10::Item));
}

class GeneratedPackageCalls : public ::testing::Test {
protected:
    void SetUp() override {
        impl = new Thing;
        // The stub is made from the implementation first; remoteOf then gives the remote side of
        // it, without which the proxy would have no transport to cross.
        binder = remoteOf(::android::hardware::getOrCreateCachedBinder(impl.get()));
        ASSERT_NE(nullptr, binder.get());
        proxy = new v11::BpHwThing(binder);
    }
    // Kept beside the proxy so that a test can look at the implementation's state directly, as
    // with poked.
    sp<Thing> impl;
    sp<IBinder> binder;
    sp<v11::IThing> proxy;
};

// A record with nested strings, vectors of records, handles and memory crosses whole.
TEST_F(GeneratedPackageCalls, NestedRecordCrossesWhole) {
    int fd = open("/dev/null", O_RDONLY);
    native_handle_t* nh = native_handle_create(1, 1);
    nh->data[0] = fd;
    nh->data[1] = 4242;
    v10::Record r{};
    r.tag = -3;
    // All eight bytes differ, so a cut or swapped half would show.
    r.when = 0x0102030405060708LL;
    r.items.resize(2);
    r.items[0].name = std::string("fi\0rst", 6);
    r.items[0].values = {1, 2, 3};
    // The record only borrows nh, here and in mem below. The test stays its owner and closes it
    // once, after the call.
    r.items[0].h = hidl_handle(nh);
    // The second item keeps a null handle and an empty vector, to show that empty members cross
    // next to filled ones.
    r.items[1].name = "";
    r.plain[0] = 7;
    r.plain[2] = 9;
    r.color = v10::Color::GREEN;
    r.mem = hidl_memory("shm", nh, 123);
    r.flag = true;
    r.ratio = 2.5;
    r.pair[0] = "left";
    r.pair[1] = "right";

    // The expectations sit inside the callback and would be skipped silently if it never ran; this
    // flag catches that.
    bool got = false;
    Return<void> ret = proxy->echoRecord(r, [&](const v10::Record& o) {
        got = true;
        EXPECT_EQ(-3, o.tag);
        EXPECT_EQ(0x0102030405060708LL, o.when);
        // ASSERT leaves only the lambda, but that is enough to keep the indexing below within
        // bounds.
        ASSERT_EQ(2u, o.items.size());
        EXPECT_EQ(std::string("fi\0rst", 6), std::string(o.items[0].name));
        EXPECT_EQ((std::vector<uint32_t>{1, 2, 3}), std::vector<uint32_t>(o.items[0].values));
        ASSERT_NE(nullptr, o.items[0].h.getNativeHandle());
        EXPECT_EQ(4242, o.items[0].h->data[1]);
        // Asks whether the received descriptor is open in this process; its number need not equal
        // the one sent.
        EXPECT_NE(-1, fcntl(o.items[0].h->data[0], F_GETFD));
        EXPECT_EQ(nullptr, o.items[1].h.getNativeHandle());
        EXPECT_EQ("", std::string(o.items[1].name));
        EXPECT_EQ(0u, o.items[1].values.size());
        EXPECT_EQ(7u, o.plain[0]);
        EXPECT_EQ(9u, o.plain[2]);
        EXPECT_EQ(v10::Color::GREEN, o.color);
        EXPECT_EQ(123u, o.mem.size());
        EXPECT_EQ("shm", std::string(o.mem.name()));
        EXPECT_TRUE(o.flag);
        EXPECT_EQ(2.5, o.ratio);
        EXPECT_EQ("left", std::string(o.pair[0]));
        EXPECT_EQ("right", std::string(o.pair[1]));
    });
    EXPECT_TRUE(ret.isOk()) << ret.description();
    EXPECT_TRUE(got);
    // Closes the one descriptor that both the item's handle and the memory refer to, then frees
    // the handle struct.
    native_handle_close(nh);
    native_handle_delete(nh);
}

TEST_F(GeneratedPackageCalls, ResultFormsOnewayHandlesAndInterfaceResults) {
    // 1 - 2 + 4000000000 is 3999999999, above the 32-bit signed limit of 2147483647, so a result
    // cut to 32 bits would fail.
    Return<int64_t> total = proxy->sum({1, -2, 2000000000, 2000000000});
    ASSERT_TRUE(total.isOk());
    EXPECT_EQ(3999999999LL, static_cast<int64_t>(total));

    std::vector<std::string> names;
    v10::Color color = v10::Color::RED;
    ASSERT_TRUE(proxy->names([&](const hidl_vec<hidl_string>& l, v10::Color c) {
                         // The strings are copied because the list is only valid during the
                         // callback.
                         for (const auto& n : l) names.push_back(n);
                         color = c;
                     }).isOk());
    EXPECT_EQ((std::vector<std::string>{"alpha", std::string("be\0ta", 5), ""}), names);
    EXPECT_EQ(v10::Color::BLUE, color);

    ASSERT_TRUE(proxy->poke(77).isOk());
    // A one-way call returns once it is sent, not once it has run, so the effect is polled for up
    // to 200 times 5 ms, about a second.
    for (int i = 0; i < 200 && impl->poked != 77; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(77u, impl->poked.load());

    sp<v10::IThing> me;
    ASSERT_TRUE(proxy->self([&](const sp<v10::IThing>& t) { me = t; }).isOk());
    ASSERT_NE(nullptr, me.get());
    EXPECT_TRUE(me->isRemote()) << "loopback: every object crosses as a proxy";
    // Shows that the returned proxy is usable and leads to a working object, beyond being
    // non-null.
    EXPECT_EQ(5, static_cast<int64_t>(me->sum({2, 3})));

    ASSERT_TRUE(proxy->handleEcho(hidl_handle(), [](const hidl_handle& h) {
                         EXPECT_EQ(nullptr, h.getNativeHandle());
                     }).isOk());
}

// 1.1 numbers its own method after 1.0's; inherited methods keep 1.0's code and token; a
// 1.1 object casts to 1.0 and back, a 1.0-only object does not cast to 1.1.
TEST_F(GeneratedPackageCalls, InheritanceAcrossVersions) {
    Return<int32_t> t = proxy->twice(21);
    ASSERT_TRUE(t.isOk());
    EXPECT_EQ(42, static_cast<int32_t>(t));

    std::vector<std::string> chain;
    ASSERT_TRUE(proxy->interfaceChain([&](const auto& c) {
                         for (const auto& d : c) chain.push_back(d);
                     }).isOk());
    // The order runs from the most derived interface to the root. The hash chain below has one
    // entry for each, hence 3.
    EXPECT_EQ((std::vector<std::string>{"kvtest.hidlgen@1.1::IThing", "kvtest.hidlgen@1.0::IThing",
                                        IBase::descriptor}),
              chain);
    size_t hashes = 0;
    ASSERT_TRUE(proxy->getHashChain([&](const auto& h) { hashes = h.size(); }).isOk());
    EXPECT_EQ(3u, hashes);

    // The 1.0 token on code 1 (inherited), the 1.1 token on code 7 (own).
    auto send = [&](uint32_t code, const char* token) {
        Parcel data, reply;
        data.writeInterfaceToken(token);
        data.writeInt32(1);
        return binder->transact(code, data, &reply, 0, [](Parcel&) {});
    };
    EXPECT_EQ(OK, send(7, "kvtest.hidlgen@1.1::IThing"));
    EXPECT_EQ(::android::BAD_TYPE, send(7, "kvtest.hidlgen@1.0::IThing"));
    // Code 2 is inherited, so even a 1.1 caller must send the 1.0 token. The refusal comes from
    // the token, before the payload matters.
    EXPECT_EQ(::android::BAD_TYPE, send(2, "kvtest.hidlgen@1.1::IThing"));
    // 1.0 uses codes 1 to 6 and twice is 7, so 8 is the first code that nobody handles.
    EXPECT_EQ(::android::UNKNOWN_TRANSACTION, send(8, "kvtest.hidlgen@1.1::IThing"));

    sp<v10::IThing> asOld = v10::IThing::castFrom(sp<IBase>(proxy));
    ASSERT_NE(nullptr, asOld.get());
    // The 1.0 pointer still refers to a 1.1 object, so the cast back succeeds and twice can be
    // called again.
    sp<v11::IThing> back = v11::IThing::castFrom(asOld);
    ASSERT_NE(nullptr, back.get());
    EXPECT_EQ(42, static_cast<int32_t>(back->twice(21)));

    // Implements just the six 1.0 methods, so its interface chain has no 1.1 entry for a cast to
    // find.
    struct OldOnly : public v10::IThing {
        Return<void> echoRecord(const v10::Record& r, echoRecord_cb cb) override {
            cb(r);
            return Void();
        }
        Return<int64_t> sum(const hidl_vec<int32_t>&) override { return 0; }
        Return<void> names(names_cb cb) override {
            cb({}, v10::Color::RED);
            return Void();
        }
        Return<void> poke(uint32_t) override { return Void(); }
        Return<void> self(self_cb cb) override {
            cb(this);
            return Void();
        }
        Return<void> handleEcho(const hidl_handle& h, handleEcho_cb cb) override {
            cb(h);
            return Void();
        }
    };
    sp<v10::IThing> old = new OldOnly;
    // A refused cast gives a null pointer, not a transport error. This checks the local object;
    // the next lines repeat it through a proxy, where the answer depends on what the remote side
    // reports.
    EXPECT_EQ(nullptr, static_cast<sp<v11::IThing>>(v11::IThing::castFrom(old)).get());
    sp<v10::IThing> oldRemote = new v10::BpHwThing(remoteOf(::android::hardware::getOrCreateCachedBinder(old.get())));
    EXPECT_EQ(nullptr, static_cast<sp<v11::IThing>>(v11::IThing::castFrom(oldRemote)).get());
}
