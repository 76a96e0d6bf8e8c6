// The TV-middleware package's proxies and stubs on the wire, in one process over the
// transport's loopback mode (full parcel flattening, no broker).
#include <vendor/korvane/hardware/hwtvmw/1.0/BnHwHwtvmw.h>
#include <vendor/korvane/hardware/hwtvmw/1.0/BnHwHwtvmwCallback.h>
#include <vendor/korvane/hardware/hwtvmw/1.0/BpHwHwtvmw.h>
#include <vendor/korvane/hardware/hwtvmw/1.0/BpHwHwtvmwCallback.h>
#include <vendor/korvane/hardware/hwtvmw/1.0/IHwtvmw.h>
#include <vendor/korvane/hardware/hwtvmw/1.0/hwtypes.h>

#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlTransportConstants.h>
#include <hidl/Static.h>
#include <hidl/test/HidlTestControl.h>
#include <hwbinder/Binder.h>
#include <hwbinder/HwServiceRegistry.h>
#include <hwbinder/Parcel.h>
#include <hwbinder/ProcessState.h>
#include <kvtest/wire.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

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
using ::android::hardware::Status;
using ::android::hardware::Void;
using ::android::hidl::base::V1_0::IBase;
using namespace ::vendor::korvane::hardware::hwtvmw::V1_0;

using kvtest::bytesOf;
using kvtest::Recorder;
using kvtest::remoteOf;

namespace {

// Drives the interface's proxies and stubs with real parcels and compares what crosses with
// parcels built by hand. Proxy tests talk to a recording binder; stub tests send calls through a
// remote-looking binder to the stub, which unpacks them and calls a Tvmw object whose counters and
// fields the test then inspects. Later tests cover casts, stub lifetime, registration and tracing,
// and the last one feeds the stub random parcels. Stub table, service registry, instrumentation
// callbacks and trace settings are shared by the whole process, so a test that switches tracing on
// also has to switch it off.
constexpr const char kTvmw[] = "vendor.korvane.hardware.hwtvmw@1.0::IHwtvmw";
constexpr const char kTvmwCb[] = "vendor.korvane.hardware.hwtvmw@1.0::IHwtvmwCallback";

// Runs during static initialisation, so the environment is registered before RUN_ALL_TESTS sets
// environments up. Googletest owns the object and deletes it, so nothing here may.
const auto* const gEnv = ::testing::AddGlobalTestEnvironment(new kvtest::LoopbackEnv);

// Joins its three arguments with colons, so one answer shows that each arrived and in which order.
// Type 9 with "x" and the three bytes y, NUL, z gives a 7-byte answer with the NUL still inside.
struct Callback : public IHwtvmwCallback {
    std::atomic<int> calls{0};
    Return<void> hwNotify(uint32_t type, const hidl_string& arg1, const hidl_string& arg2, hwNotify_cb cb) override {
        ++calls;
        cb(std::to_string(type) + ":" + std::string(arg1) + ":" + std::string(arg2));
        return Void();
    }
};

// What the implementation does with its result callback.
enum class CbMode { kOnce, kNever, kTwice };

// Service side of the tests. It runs in the test's own process, so a test can set mode before a
// call and read the counter and the last arguments after it.
struct Tvmw : public IHwtvmw {
    CbMode mode = CbMode::kOnce;
    std::atomic<int> calls{0};
    // Holds a strong reference, so the received callback can still be called after
    // hwRegistCallback has returned.
    sp<IHwtvmwCallback> lastCallback;
    // lastCallback starts out null as well, so only this flag tells a null that was received from
    // no call at all.
    bool gotNullCallback = false;
    uint32_t lastCapId = 0;

    Return<void> hwInvoke(const hidl_string& request, hwInvoke_cb cb) override {
        ++calls;
        // Under kTwice this first call runs too, and the next line makes the second one.
        if (mode != CbMode::kNever) cb(request);  // echo
        if (mode == CbMode::kTwice) cb(request);
        return Void();
    }
    Return<int32_t> hwRegistCallback(const sp<IHwtvmwCallback>& callback) override {
        ++calls;
        lastCallback = callback;
        gotNullCallback = callback == nullptr;
        // The answer depends on the argument, so the caller can tell from the result alone whether
        // a null arrived as null.
        return callback == nullptr ? -1 : 0;
    }
    Return<void> getCapBuffer(uint32_t id, getCapBuffer_cb cb) override {
        ++calls;
        lastCapId = id;
        // Has no handle behind it; only the name and the size travel, and nobody may map it.
        if (mode != CbMode::kNever) cb(hidl_memory("cap", nullptr, 4096));
        if (mode == CbMode::kTwice) cb(hidl_memory("cap", nullptr, 4096));
        return Void();
    }
};

// Puts a NUL at every index divisible by 7, index 0 included, and letters elsewhere: n = 3 gives
// NUL, B, C. Code that measures the string with strlen would see it as empty, so the length has to
// travel with it.
std::string withNuls(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 7 == 0 ? 0 : 'A' + i % 26);
    return s;
}

}  // namespace

// ------------------------------------------------------------------ proxy bytes
// Each proxy method writes exactly what a hand-built parcel holds (token, then the
// arguments by the wire rules), with its code and flags 0.
TEST(HwtvmwProxy, WritesExactlyTheExpectedParcel) {
    // One recorder serves all the blocks below. Each block sets the answer its call needs, and
    // checks the recorded fields before the next call is made.
    sp<Recorder> rec = new Recorder;
    sp<BpHwHwtvmw> proxy = new BpHwHwtvmw(rec);

    {
        hidl_string request(withNuls(300));
        Parcel expected;
        size_t parent = 0;
        ASSERT_EQ(OK, expected.writeInterfaceToken(kTvmw));
        // The same request object backs both parcels, because a buffer object records the address
        // and length of the memory it refers to. An equal copy elsewhere would have another
        // address.
        ASSERT_EQ(OK, expected.writeBuffer(&request, sizeof(request), &parent));
        // The characters form a child buffer of the string object: one byte longer than size() for
        // the closing NUL, and attached at offset 0, where the string keeps its pointer.
        ASSERT_EQ(OK, expected.writeEmbeddedBuffer(request.c_str(), request.size() + 1, nullptr, parent, 0));
        const hidl_string out("pong");  // a reply buffer refers to it until sent
        rec->answer = [&](Parcel* reply) {
            size_t h = 0;
            reply->writeBuffer(&out, sizeof(out), &h);
            ::android::hardware::writeEmbeddedToParcel(out, reply, h, 0);
        };
        std::string got;
        // Counted as well as captured, so a result callback that ran twice would show up even with
        // the right text.
        int cbCalls = 0;
        Return<void> ret = proxy->hwInvoke(request, [&](const hidl_string& r) {
            got = r;
            ++cbCalls;
        });
        ASSERT_TRUE(ret.isOk()) << ret.description();
        EXPECT_EQ(1u, rec->code);
        EXPECT_EQ(0u, rec->flags);
        EXPECT_EQ(bytesOf(expected), rec->bytes);
        // Buffer objects are tracked in the parcel beside its plain bytes, so their number is
        // compared separately.
        EXPECT_EQ(expected.ipcObjectsCount(), rec->objects);
        EXPECT_EQ(1, cbCalls);
        EXPECT_EQ("pong", got);
    }
    {
        sp<Callback> cb = new Callback;
        // The stub is cached per object, so the proxy sends this same binder when it is given cb.
        // Holding it here keeps it alive until both parcels have been compared.
        sp<IBinder> cbBinder = ::android::hardware::getOrCreateCachedBinder(cb.get());
        ASSERT_NE(nullptr, cbBinder.get());
        Parcel expected;
        ASSERT_EQ(OK, expected.writeInterfaceToken(kTvmw));
        ASSERT_EQ(OK, expected.writeStrongBinder(cbBinder));
        rec->answer = [](Parcel* reply) { reply->writeInt32(0); };
        Return<int32_t> ret = proxy->hwRegistCallback(cb);
        ASSERT_TRUE(ret.isOk()) << ret.description();
        EXPECT_EQ(2u, rec->code);
        EXPECT_EQ(0u, rec->flags);
        EXPECT_EQ(bytesOf(expected), rec->bytes);
        EXPECT_EQ(0, static_cast<int32_t>(ret));

        // A null callback is still written, as a null binder, and not left out. The recorder keeps
        // the answer set above, so this call succeeds too.
        Parcel expectedNull;
        ASSERT_EQ(OK, expectedNull.writeInterfaceToken(kTvmw));
        ASSERT_EQ(OK, expectedNull.writeStrongBinder(nullptr));
        ASSERT_TRUE(proxy->hwRegistCallback(nullptr).isOk());
        EXPECT_EQ(bytesOf(expectedNull), rec->bytes);
    }
    {
        Parcel expected;
        ASSERT_EQ(OK, expected.writeInterfaceToken(kTvmw));
        ASSERT_EQ(OK, expected.writeUint32(0xC0FFEEu));
        // Declared outside the lambda because the reply refers to it until it is sent. The handle
        // is null, so name and size are what the result can be checked by.
        const hidl_memory mem("m", nullptr, 64);
        rec->answer = [&](Parcel* reply) {
            size_t h = 0;
            reply->writeBuffer(&mem, sizeof(mem), &h);
            ::android::hardware::writeEmbeddedToParcel(mem, reply, h, 0);
        };
        uint64_t size = 0;
        std::string name;
        Return<void> ret = proxy->getCapBuffer(0xC0FFEEu, [&](const hidl_memory& m) {
            size = m.size();
            name = m.name();
        });
        ASSERT_TRUE(ret.isOk()) << ret.description();
        EXPECT_EQ(3u, rec->code);
        EXPECT_EQ(bytesOf(expected), rec->bytes);
        EXPECT_EQ(64u, size);
        EXPECT_EQ("m", name);
    }
    {
        // Codes are counted per interface, so the callback's only method is 1 again although the
        // recorder is the same.
        sp<BpHwHwtvmwCallback> cbProxy = new BpHwHwtvmwCallback(rec);
        hidl_string a1("first"), a2(withNuls(20));
        Parcel expected;
        // Each string needs its own parent handle. Attaching the second string's characters to p1
        // would tie them to the wrong object.
        size_t p1 = 0, p2 = 0;
        ASSERT_EQ(OK, expected.writeInterfaceToken(kTvmwCb));
        ASSERT_EQ(OK, expected.writeUint32(77));
        ASSERT_EQ(OK, expected.writeBuffer(&a1, sizeof(a1), &p1));
        ASSERT_EQ(OK, expected.writeEmbeddedBuffer(a1.c_str(), a1.size() + 1, nullptr, p1, 0));
        // Arguments are written depth first: a string with its characters, then the next string.
        // Writing both string objects before the characters would give a different parcel.
        ASSERT_EQ(OK, expected.writeBuffer(&a2, sizeof(a2), &p2));
        ASSERT_EQ(OK, expected.writeEmbeddedBuffer(a2.c_str(), a2.size() + 1, nullptr, p2, 0));
        const hidl_string out("ok");
        rec->answer = [&](Parcel* reply) {
            size_t h = 0;
            reply->writeBuffer(&out, sizeof(out), &h);
            ::android::hardware::writeEmbeddedToParcel(out, reply, h, 0);
        };
        std::string got;
        ASSERT_TRUE(cbProxy->hwNotify(77, a1, a2, [&](const hidl_string& r) { got = r; }).isOk());
        EXPECT_EQ(1u, rec->code);
        EXPECT_EQ(bytesOf(expected), rec->bytes);
        EXPECT_EQ("ok", got);
    }
}

// A remote failure status reaches the caller unchanged and no result callback runs; a
// scalar call that fails carries 0.
TEST(HwtvmwProxy, RemoteFailureStatusIsPassedOnWithoutResults) {
    // The transaction itself succeeds and the failure travels as a status inside the reply, so the
    // proxy has to read that status before it looks for results.
    struct Failing : public ::android::hardware::BHwBinder {
        status_t onTransact(uint32_t, const Parcel&, Parcel* reply, uint32_t, TransactCallback cb) override {
            ::android::hardware::writeToParcel(Status::fromExceptionCode(Status::EX_ILLEGAL_STATE, "nope"), reply);
            return OK;
        }
    };
    sp<BpHwHwtvmw> proxy = new BpHwHwtvmw(remoteOf(new Failing));
    bool called = false;
    Return<void> ret = proxy->hwInvoke("x", [&](const hidl_string&) { called = true; });
    EXPECT_FALSE(ret.isOk());
    EXPECT_EQ(Status::EX_ILLEGAL_STATE, ret.getStatus().exceptionCode());
    EXPECT_STREQ("nope", ret.getStatus().exceptionMessage().c_str());
    EXPECT_FALSE(called);
    Return<int32_t> scalar = proxy->hwRegistCallback(nullptr);
    EXPECT_FALSE(scalar.isOk());
    EXPECT_EQ(0, scalar.withDefault(0));
}

// ------------------------------------------------------------------ stub through the wire
class HwtvmwStub : public ::testing::Test {
protected:
    // Builds the chain that the stub tests use: implementation, its stub, a remote view of the
    // stub, and a proxy on that. A fatal failure here keeps the test body from running, so the
    // bodies can use all three members without checking them.
    void SetUp() override {
        impl = new Tvmw;
        binder = remoteOf(::android::hardware::getOrCreateCachedBinder(impl.get()));
        ASSERT_NE(nullptr, binder.get());
        // A binder that exposed its local object could be called directly, and the tests would
        // then no longer prove anything about parcels.
        ASSERT_EQ(nullptr, binder->localBinder()) << "loopback gives a proxy";
        proxy = new BpHwHwtvmw(binder);
    }
    sp<Tvmw> impl;
    // Kept beside the proxy for tests that send hand-built parcels, which the proxy's typed
    // methods could not produce.
    sp<IBinder> binder;
    sp<BpHwHwtvmw> proxy;
};

TEST_F(HwtvmwStub, CarriesStringsWithNulsAndEmptyStringsWhole) {
    // Covers the empty string, a lone NUL, a middling length and one beyond 64 KiB.
    for (size_t n : {size_t(0), size_t(1), size_t(300), size_t(70000)}) {
        std::string request = withNuls(n);
        // Starts with text that no request equals, so at n = 0 an empty answer differs from a
        // callback that never ran.
        std::string got = "unset";
        // Built from pointer and length, and read back the same way below; going through a plain C
        // string would cut the text at its first NUL.
        Return<void> ret = proxy->hwInvoke(hidl_string(request.data(), request.size()),
                                           [&](const hidl_string& r) { got.assign(r.c_str(), r.size()); });
        ASSERT_TRUE(ret.isOk()) << n << ": " << ret.description();
        EXPECT_EQ(request, got) << n;
    }
    ASSERT_TRUE(proxy->getCapBuffer(5, [](const hidl_memory& m) { EXPECT_EQ(4096u, m.size()); }).isOk());
    EXPECT_EQ(5u, impl->lastCapId);
}

// A callback crosses as a binder the service can call back through (in loopback every
// object looks remote, so it arrives as a proxy); a null one arrives as null.
TEST_F(HwtvmwStub, CallbackArgumentCrossesAndCanBeCalledBack) {
    sp<Callback> cb = new Callback;
    Return<int32_t> r = proxy->hwRegistCallback(cb);
    ASSERT_TRUE(r.isOk());
    EXPECT_EQ(0, static_cast<int32_t>(r));
    ASSERT_NE(nullptr, impl->lastCallback.get());
    EXPECT_TRUE(impl->lastCallback->isRemote());
    std::string answer;
    // The explicit length 3 is needed, since the literal would otherwise end at its embedded NUL.
    ASSERT_TRUE(impl->lastCallback->hwNotify(9, "x", std::string("y\0z", 3), [&](const hidl_string& s) {
                    answer.assign(s.c_str(), s.size());
                }).isOk());
    // Seven bytes: 9, colon, x, colon, y, NUL, z.
    EXPECT_EQ(std::string("9:x:y\0z", 7), answer);
    // The implementation holds a proxy, so this count shows that the call came all the way back to
    // the original object.
    EXPECT_EQ(1, cb->calls.load());

    Return<int32_t> n = proxy->hwRegistCallback(nullptr);
    ASSERT_TRUE(n.isOk());
    EXPECT_EQ(-1, static_cast<int32_t>(n));
    EXPECT_TRUE(impl->gotNullCallback);
}

TEST_F(HwtvmwStub, RefusesAWrongTokenBeforeReadingAnything) {
    for (const char* token : {"vendor.korvane.hardware.hwtvmw@1.0::IHwtvmwCallback", "", "android.hidl.base@1.0::IBase"}) {
        Parcel data, reply;
        ASSERT_EQ(OK, data.writeInterfaceToken(token));
        // The argument is well formed for code 1, which leaves the token as the only reason to
        // refuse the call.
        hidl_string s("payload");
        size_t h = 0;
        data.writeBuffer(&s, sizeof(s), &h);
        data.writeEmbeddedBuffer(s.c_str(), s.size() + 1, nullptr, h, 0);
        bool replied = false;
        status_t err = binder->transact(1, data, &reply, 0, [&](Parcel&) { replied = true; });
        EXPECT_EQ(::android::BAD_TYPE, err) << token;
        EXPECT_FALSE(replied);
    }
    // Checked once after the loop: the counter is never reset, so zero covers all the tokens
    // tried.
    EXPECT_EQ(0, impl->calls.load());
}

// Malformed requests: an error comes back, the implementation is never called, nothing
// crashes.
TEST_F(HwtvmwStub, MalformedRequestsGiveErrorsNotCrashes) {
    // One bad request: a label for the failure message, the code to send, and a function that
    // fills the parcel.
    struct Case {
        const char* what;
        uint32_t code;
        std::function<void(Parcel&)> build;
    };
    // Lives outside the lambda that writes it, because the parcel points at this object until
    // transact has run.
    const hidl_string big("x");
    const Case cases[] = {
            {"no arguments", 1, [](Parcel& p) { p.writeInterfaceToken(kTvmw); }},
            {"int where a string is", 1,
             [](Parcel& p) {
                 p.writeInterfaceToken(kTvmw);
                 p.writeInt32(16);
             }},
            {"string object without characters", 1,
             [&](Parcel& p) {
                 p.writeInterfaceToken(kTvmw);
                 size_t h;
                 // The string object arrives whole, but the child buffer with its characters is
                 // never written.
                 p.writeBuffer(&big, sizeof(big), &h);
             }},
            {"string claiming more characters than carried", 1,
             [](Parcel& p) {
                 p.writeInterfaceToken(kTvmw);
                 // A buffer refers to the writer's memory until it is sent.
                 static struct {
                     // Laid out like hidl_string: a 64-bit pointer, a 32-bit length and an
                     // ownership flag, 16 bytes with padding. Writing the fields directly allows
                     // values that a real string would never hold.
                     uint64_t ptr;
                     uint32_t size;
                     uint32_t owns;
                 } fake;
                 // Claims 4294967280 characters while the child buffer holds 4 bytes, so the stub
                 // has to compare the claim with what was really carried.
                 fake = {0, 0xfffffff0u, 1};
                 size_t h;
                 p.writeBuffer(&fake, sizeof(fake), &h);
                 p.writeEmbeddedBuffer("abc", 4, nullptr, h, 0);
             }},
            {"short buffer for a string", 1,
             [](Parcel& p) {
                 p.writeInterfaceToken(kTvmw);
                 size_t h;
                 // Eight bytes cannot hold the 16-byte string object, so the buffer's size has to
                 // be checked before any field is read.
                 p.writeBuffer("12345678", 8, &h);
             }},
            {"characters without a NUL", 1,
             [](Parcel& p) {
                 p.writeInterfaceToken(kTvmw);
                 // A buffer refers to the writer's memory until it is sent.
                 static struct {
                     uint64_t ptr;
                     uint32_t size;
                     uint32_t owns;
                 } fake;
                 // The length 3 agrees with a 4-byte child buffer, so the size check alone finds
                 // nothing wrong. Only the byte at index 3, a d where the NUL belongs, gives it
                 // away.
                 fake = {0, 3, 0};
                 size_t h;
                 p.writeBuffer(&fake, sizeof(fake), &h);
                 p.writeEmbeddedBuffer("abcd", 4, nullptr, h, 0);
             }},
            {"uint32 missing", 3, [](Parcel& p) { p.writeInterfaceToken(kTvmw); }},
            {"binder missing", 2,
             [](Parcel& p) {
                 p.writeInterfaceToken(kTvmw);
                 // A plain integer stands where the binder object should be.
                 p.writeInt32(7);
             }},
            {"truncated token", 1, [](Parcel& p) { p.writeInt32(100); }},
            {"empty parcel", 3, [](Parcel&) {}},
            {"unknown code", 4, [](Parcel& p) { p.writeInterfaceToken(kTvmw); }},
            {"unknown reserved code", ::android::hardware::HIDL_LAST_RESERVED_TRANSACTION,
             [](Parcel& p) { p.writeInterfaceToken(IBase::descriptor); }},
            {"base op with a wrong token", ::android::hardware::HIDL_INTERFACE_CHAIN_TRANSACTION,
             [](Parcel& p) { p.writeInterfaceToken(kTvmw); }},
    };
    // Each case gets fresh parcels, and they are used within the same pass, while the memory they
    // refer to is still there.
    for (const Case& c : cases) {
        Parcel data, reply;
        c.build(data);
        bool replied = false;
        // The callback runs only when a reply is delivered, so replied shows whether the stub
        // answered in spite of the error.
        status_t err = binder->transact(c.code, data, &reply, 0, [&](Parcel&) { replied = true; });
        // The malformed requests fail at different stages, so any error counts here, not one
        // particular code.
        EXPECT_NE(OK, err) << c.what;
        EXPECT_FALSE(replied) << c.what;
    }
    EXPECT_EQ(0, impl->calls.load());
    // The stub still serves well-formed calls afterwards.
    EXPECT_TRUE(proxy->hwInvoke("fine", [](const hidl_string&) {}).isOk());
}

TEST_F(HwtvmwStub, UnknownCodeGetsTheBaseAnswer) {
    Parcel data, reply;
    data.writeInterfaceToken(kTvmw);
    // The interface's own methods end at 3, so 4 is the first code that falls through to the base
    // handling.
    EXPECT_EQ(::android::hardware::kHidlUnknownCodeAnswer, binder->transact(4, data, &reply, 0, nullptr));
}

// ------------------------------------------------------------------ result-callback rule
using HwtvmwStubDeathTest = HwtvmwStub;

// Each call dies in a child process, so the parent and its fixture go on to the next case. In the
// threadsafe style the child starts the program again and reruns this test up to the statement in
// question.
TEST_F(HwtvmwStubDeathTest, ResultCallbackNotCalledOrCalledTwiceEndsTheProcess) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    struct Case {
        CbMode mode;
        std::function<void(BpHwHwtvmw*)> call;
        // A regular expression matched against the child's stderr, which is why the final dot is
        // escaped and .* bridges whatever the log puts between tag and method.
        const char* message;
    };
    const Case cases[] = {
            {CbMode::kNever, [](BpHwHwtvmw* p) { p->hwInvoke("a", [](const hidl_string&) {}); },
             "vendor.korvane.hardware.hwtvmw@1.0::Hwtvmw.*hwInvoke: _hidl_cb not called, but must be called once\\."},
            {CbMode::kTwice, [](BpHwHwtvmw* p) { p->hwInvoke("a", [](const hidl_string&) {}); },
             "vendor.korvane.hardware.hwtvmw@1.0::Hwtvmw.*hwInvoke: _hidl_cb called a second time, but must be "
             "called once\\."},
            {CbMode::kNever, [](BpHwHwtvmw* p) { p->getCapBuffer(1, [](const hidl_memory&) {}); },
             "vendor.korvane.hardware.hwtvmw@1.0::Hwtvmw.*getCapBuffer: _hidl_cb not called, but must be called once\\."},
            {CbMode::kTwice, [](BpHwHwtvmw* p) { p->getCapBuffer(1, [](const hidl_memory&) {}); },
             "vendor.korvane.hardware.hwtvmw@1.0::Hwtvmw.*getCapBuffer: _hidl_cb called a second time, but must be "
             "called once\\."},
    };
    for (const Case& c : cases) {
        // Set ahead of the death statement, so the rerun in the child passes through this line as
        // well and has the same mode when it makes the call.
        impl->mode = c.mode;
        EXPECT_DEATH(c.call(proxy.get()), c.message);
    }
}

TEST(HwtvmwCallbackStubDeathTest, NotifyCallbackRuleUsesTheCallbackTag) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // Returns success without ever touching its result callback, so the stub is what has to
    // notice.
    struct Silent : public IHwtvmwCallback {
        Return<void> hwNotify(uint32_t, const hidl_string&, const hidl_string&, hwNotify_cb) override { return Void(); }
    };
    sp<Silent> impl = new Silent;
    sp<BpHwHwtvmwCallback> proxy = new BpHwHwtvmwCallback(remoteOf(::android::hardware::getOrCreateCachedBinder(impl.get())));
    EXPECT_DEATH(proxy->hwNotify(1, "a", "b", [](const hidl_string&) {}),
                 "vendor.korvane.hardware.hwtvmw@1.0::HwtvmwCallback.*hwNotify: _hidl_cb not called, but must be "
                 "called once\\.");
}

// ------------------------------------------------------------------ base operations
TEST_F(HwtvmwStub, BaseOperationsAnswerAcrossTheWire) {
    std::vector<std::string> chain;
    ASSERT_TRUE(proxy->interfaceChain([&](const hidl_vec<hidl_string>& c) {
                         for (const auto& d : c) chain.push_back(d);
                     }).isOk());
    // Ordered from the most derived interface to the base.
    EXPECT_EQ((std::vector<std::string>{kTvmw, IBase::descriptor}), chain);

    std::string desc;
    ASSERT_TRUE(proxy->interfaceDescriptor([&](const hidl_string& d) { desc = d; }).isOk());
    EXPECT_EQ(kTvmw, desc);

    std::vector<std::vector<uint8_t>> hashes;
    ASSERT_TRUE(proxy->getHashChain([&](const hidl_vec<::android::hardware::hidl_array<uint8_t, 32>>& h) {
                         for (const auto& a : h) hashes.emplace_back(a.data(), a.data() + 32);
                     }).isOk());
    // One hash for each entry of the descriptor chain, in the same order. The size is asserted
    // because the next lines index both.
    ASSERT_EQ(2u, hashes.size());
    EXPECT_NE(std::vector<uint8_t>(32, 0), hashes[0]);
    EXPECT_EQ(std::vector<uint8_t>(IBase::kInterfaceHash, IBase::kInterfaceHash + 32), hashes[1]);

    EXPECT_TRUE(proxy->ping().isOk());
    EXPECT_TRUE(proxy->setHALInstrumentation().isOk());
    EXPECT_TRUE(proxy->notifySyspropsChanged().isOk());
    EXPECT_TRUE(proxy->debug(hidl_handle(), {"-a"}).isOk());
    ::android::hidl::base::V1_0::DebugInfo info = {};
    ASSERT_TRUE(proxy->getDebugInfo([&](const auto& i) { info = i; }).isOk());
    // The stub's side fills in the process id. In loopback that is this very process, whereas the
    // local object in the next test reports -1.
    EXPECT_EQ(getpid(), info.pid);
    EXPECT_EQ(::android::hidl::base::V1_0::DebugInfo::Architecture::IS_32BIT, info.arch);
    EXPECT_TRUE(proxy->isRemote());
}

TEST(HwtvmwDefaults, LocalObjectAnswersTheGeneratedDefaults) {
    sp<Tvmw> impl = new Tvmw;
    EXPECT_FALSE(impl->isRemote());
    ::android::hidl::base::V1_0::DebugInfo info = {};
    ASSERT_TRUE(impl->getDebugInfo([&](const auto& i) { info = i; }).isOk());
    EXPECT_EQ(-1, info.pid);
    EXPECT_EQ(0u, info.ptr);
    EXPECT_EQ(::android::hidl::base::V1_0::DebugInfo::Architecture::IS_32BIT, info.arch);

    // Counts death notices; a local object is expected to accept the link and yet never send one.
    struct Recipient : public ::android::hardware::hidl_death_recipient {
        int died = 0;
        void serviceDied(uint64_t, const ::android::wp<IBase>&) override { ++died; }
    };
    sp<Recipient> r = new Recipient;
    EXPECT_TRUE(impl->linkToDeath(r, 1));
    EXPECT_FALSE(impl->linkToDeath(nullptr, 1));
    EXPECT_TRUE(impl->unlinkToDeath(r));
    EXPECT_EQ(0, r->died);

    // The two hash chains differ in their own entry and share the base entry.
    sp<Callback> cb = new Callback;
    // Only element 0 is copied, the entry of the object's own interface; the base entry would be
    // equal for both.
    std::vector<uint8_t> a, b;
    impl->getHashChain([&](const auto& h) { a.assign(h[0].data(), h[0].data() + 32); });
    cb->getHashChain([&](const auto& h) { b.assign(h[0].data(), h[0].data() + 32); });
    EXPECT_NE(a, b);
}

// ------------------------------------------------------------------ conversions
TEST(HwtvmwConversions, CastsFromBinderAndStubTable) {
    sp<Tvmw> impl = new Tvmw;
    sp<Callback> cb = new Callback;

    // One live stub per object.
    sp<IBinder> s1 = ::android::hardware::getOrCreateCachedBinder(impl.get());
    // The first stub is still held by s1, so this lookup has to find it and not build another.
    sp<IBinder> s2 = ::android::hardware::getOrCreateCachedBinder(impl.get());
    EXPECT_EQ(s1.get(), s2.get());

    // fromBinder: null; local stub of the right interface -> the object; of another
    // interface -> null; a remote binder -> a new proxy.
    using ::android::hardware::fromBinder;
    // The extra parentheses keep the commas of the template arguments from being taken as
    // separators of macro arguments.
    EXPECT_EQ(nullptr, (fromBinder<IHwtvmwCallback, BpHwHwtvmwCallback, BnHwHwtvmwCallback>(nullptr)).get());
    sp<IBinder> cbStub = ::android::hardware::getOrCreateCachedBinder(cb.get());
    // Compared by address: a local stub must lead back to the original object, not to a wrapper
    // around it.
    EXPECT_EQ(cb.get(), (fromBinder<IHwtvmwCallback, BpHwHwtvmwCallback, BnHwHwtvmwCallback>(cbStub)).get());
    EXPECT_EQ(nullptr, (fromBinder<IHwtvmwCallback, BpHwHwtvmwCallback, BnHwHwtvmwCallback>(s1)).get());
    sp<IHwtvmwCallback> viaProxy =
            fromBinder<IHwtvmwCallback, BpHwHwtvmwCallback, BnHwHwtvmwCallback>(remoteOf(cbStub));
    ASSERT_NE(nullptr, viaProxy.get());
    EXPECT_TRUE(viaProxy->isRemote());

    // castFrom of the base: null stays null; a remote object of the interface is a proxy;
    // of another interface null.
    Return<sp<IHwtvmw>> none = IHwtvmw::castFrom(sp<IBase>(nullptr));
    ASSERT_TRUE(none.isOk());
    EXPECT_EQ(nullptr, static_cast<sp<IHwtvmw>>(none).get());
    // Wrapped as a bare base proxy, so the static type says nothing about the real interface and
    // the cast has to ask the remote object for its chain.
    sp<IBase> remoteTvmw = new ::android::hidl::base::V1_0::BpHwBase(remoteOf(s1));
    sp<IHwtvmw> asTvmw = IHwtvmw::castFrom(remoteTvmw);
    ASSERT_NE(nullptr, asTvmw.get());
    EXPECT_TRUE(asTvmw->isRemote());
    EXPECT_EQ(nullptr, static_cast<sp<IHwtvmwCallback>>(IHwtvmwCallback::castFrom(remoteTvmw)).get());
    // For a local object the cast hands back the same object, with no proxy in between.
    EXPECT_EQ(impl.get(), static_cast<sp<IHwtvmw>>(IHwtvmw::castFrom(sp<IBase>(impl))).get());
}

TEST(HwtvmwConversions, StubDiesWithItsLastReferenceAndLeavesTheTable) {
    sp<Tvmw> impl = new Tvmw;
    ::android::wp<IBinder> weak;
    {
        // The only strong reference to the stub; the end of this block releases it while impl
        // lives on.
        sp<IBinder> stub = ::android::hardware::getOrCreateCachedBinder(impl.get());
        weak = stub;
        // Only presence matters, so no place is given to receive the stored entry.
        EXPECT_TRUE(::android::hardware::details::gBnMap->find(impl.get(), nullptr));
    }
    EXPECT_EQ(nullptr, weak.promote().get());
    // An entry left behind would point at a destroyed stub, and the next send of impl would pick
    // it up.
    EXPECT_FALSE(::android::hardware::details::gBnMap->find(impl.get(), nullptr));
    // A later send makes a new stub.
    EXPECT_NE(nullptr, ::android::hardware::getOrCreateCachedBinder(impl.get()).get());
}

TEST(HwtvmwRegistration, FactoriesAreRegisteredUnderBothDescriptors) {
    // Sending an object looks up its stub's constructor by descriptor in this map. Without an
    // entry, no stub could be made for that interface.
    EXPECT_TRUE(::android::hardware::details::getBnConstructorMap().find(kTvmw, nullptr));
    EXPECT_TRUE(::android::hardware::details::getBnConstructorMap().find(kTvmwCb, nullptr));
}

// Registration and lookup through the loopback registry (where every object looks
// remote): the lookup gives a working proxy; an absent name gives null at once; the
// registration is under every descriptor of the chain.
TEST(HwtvmwRegistration, RegisterAndLookUpInProcess) {
    sp<Tvmw> impl = new Tvmw;
    // The registry is shared by the process and nothing here removes the entry, so other tests
    // need a different instance name.
    ASSERT_EQ(OK, impl->registerAsService("loopback-test"));
    sp<IHwtvmw> found = IHwtvmw::tryGetService("loopback-test");
    ASSERT_NE(nullptr, found.get());
    EXPECT_TRUE(found->isRemote());
    std::string echoed;
    ASSERT_TRUE(found->hwInvoke("hello", [&](const hidl_string& r) { echoed = r; }).isOk());
    EXPECT_EQ("hello", echoed);
    // Registry keys are descriptor, slash, instance name; this one uses the base descriptor for
    // the same object.
    EXPECT_NE(nullptr, ::android::hardware::registry::getService(std::string(IBase::descriptor) + "/loopback-test", false).get());
    EXPECT_EQ(nullptr, IHwtvmw::tryGetService("absent").get());
    // The instance name exists, but not under this descriptor, which is not part of the registered
    // object's chain.
    EXPECT_EQ(nullptr, IHwtvmwCallback::tryGetService("loopback-test").get());
}

// ------------------------------------------------------------------ trace and events
// One call through proxy and stub, with the HAL tag and instrumentation on: the client
// section encloses the server section, and the events come 2, 0, 1, 3 with the argument
// and result addresses; with both off, nothing.
TEST(HwtvmwInstrumentation, ClientAndServerFramesInOrder) {
    // Copy of one instrumentation event. Text is copied because the argument addresses belong to
    // the call in progress and mean nothing after it.
    struct Event {
        int event;
        std::string names;
        size_t addrs;
        std::string first;
    };
    std::mutex lock;
    std::vector<Event> events;
    // The lambda refers to the mutex and the list on this stack frame, so the callbacks must be
    // cleared before the test returns.
    kv::hidltest::setInstrumentationCallbacks({[&](::android::hardware::details::InstrumentationEvent e,
                                                   const char* pkg, const char* ver, const char* iface,
                                                   const char* method, std::vector<void*>* args) {
        std::lock_guard<std::mutex> g(lock);
        std::string first;
        // The cast is valid only because hwInvoke carries a string both ways; a method whose first
        // argument had another type would be misread here.
        if (!args->empty()) first = *static_cast<const hidl_string*>((*args)[0]);
        events.push_back({static_cast<int>(e), std::string(pkg) + "/" + ver + "/" + iface + "/" + method,
                          args->size(), first});
    }});
    kv::hidltest::setForcedTraceTags(::android::hardware::kHalTraceTag);
    kv::hidltest::startTraceJournal();
    {
        sp<Tvmw> impl = new Tvmw;
        // Objects are created after the switches are set, and new ones are made for the second
        // half, so neither half depends on what the other's objects picked up.
        sp<BpHwHwtvmw> proxy = new BpHwHwtvmw(remoteOf(::android::hardware::getOrCreateCachedBinder(impl.get())));
        ASSERT_TRUE(proxy->hwInvoke("req", [](const hidl_string&) {}).isOk());
    }
    auto journal = kv::hidltest::takeTraceJournal();
    std::vector<std::string> sections;
    for (const auto& r : journal) sections.push_back(r.text);
    // B opens a section and E closes the innermost open one, so two B entries followed by two E
    // entries mean that the server section lies inside the client's.
    EXPECT_EQ((std::vector<std::string>{"B:HIDL::IHwtvmw::hwInvoke::client", "B:HIDL::IHwtvmw::hwInvoke::server",
                                        "E", "E"}),
              sections);
    {
        // This block ends the lock before the mutex is taken again at the end of the test;
        // std::mutex is not recursive, so holding it would deadlock.
        std::lock_guard<std::mutex> g(lock);
        ASSERT_EQ(4u, events.size());
        // In order: client entry, server entry, server exit, client exit.
        const int order[] = {2, 0, 1, 3};
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(order[i], events[i].event) << i;
            EXPECT_EQ("vendor.korvane.hardware.hwtvmw/1.0/IHwtvmw/hwInvoke", events[i].names);
            EXPECT_EQ(1u, events[i].addrs);
            EXPECT_EQ("req", events[i].first) << "the request, then the echoed reply";
        }
        events.clear();
    }
    // Callbacks and trace tags are two independent switches, so each is turned off by itself.
    kv::hidltest::setInstrumentationCallbacks({});
    kv::hidltest::setForcedTraceTags(0);
    {
        sp<Tvmw> impl = new Tvmw;
        sp<BpHwHwtvmw> proxy = new BpHwHwtvmw(remoteOf(::android::hardware::getOrCreateCachedBinder(impl.get())));
        ASSERT_TRUE(proxy->hwInvoke("req", [](const hidl_string&) {}).isOk());
    }
    // The journal is still running at this point, so an empty one shows that the tags suppressed
    // the sections, not that recording had stopped.
    EXPECT_TRUE(kv::hidltest::takeTraceJournal().empty());
    kv::hidltest::stopTraceJournal();
    std::lock_guard<std::mutex> g(lock);
    EXPECT_TRUE(events.empty());
}

// Seeded random requests (right token, random objects and values) through the transport
// to the stub: whatever arrives, the process survives and every answer is a status.
TEST_F(HwtvmwStub, RandomRequestsNeverCrashTheStub) {
    // A fixed seed makes each run start from the same state, so a failure can be reproduced.
    uint32_t seed = 12345;
    auto rnd = [&]() {
        seed = seed * 1103515245u + 12345u;
        // The low bits of a generator modulo a power of two repeat quickly, so the lowest eight
        // are dropped before the small remainders below are taken.
        return seed >> 8;
    };
    for (int iter = 0; iter < 3000; ++iter) {
        Parcel data, reply;
        // Growing the outer vector moves the inner ones but leaves their heap storage in place, so
        // addresses already in the parcel stay valid.
        std::vector<std::vector<uint8_t>> keep;  // buffers refer to this memory until sent
        // The right token gets the request past the first check, so that the random part reaches
        // the argument readers.
        data.writeInterfaceToken(kTvmw);
        size_t buffers = 0;
        int steps = rnd() % 6;
        for (int s = 0; s < steps; ++s) {
            switch (rnd() % 5) {
                case 0: data.writeInt32(static_cast<int32_t>(rnd())); break;
                case 1: data.writeUint32(rnd() % 64); break;
                case 2: {
                    // Between 0 and 47 bytes, so some buffers are shorter than a 16-byte string
                    // object and some are longer.
                    keep.emplace_back(rnd() % 48);
                    for (auto& b : keep.back()) b = static_cast<uint8_t>(rnd());
                    // Twelve bytes are the least that hold the pointer at 0 and the length at 8.
                    if (keep.back().size() >= 12 && rnd() % 2) {
                        // a string-like object: small size, null pointer
                        memset(keep.back().data(), 0, 8);
                        uint32_t n = rnd() % 8;
                        memcpy(keep.back().data() + 8, &n, 4);
                    }
                    size_t h = 0;
                    // Counts only buffers that were accepted, as the range for picking a parent
                    // below.
                    if (data.writeBuffer(keep.back().data(), keep.back().size(), &h) == OK) ++buffers;
                    break;
                }
                case 3: {
                    keep.emplace_back(rnd() % 12);
                    for (auto& b : keep.back()) b = static_cast<uint8_t>('a' + rnd() % 26);
                    // Ends the text with a NUL, so some of these pass as the characters of a
                    // string.
                    if (!keep.back().empty()) keep.back().back() = 0;
                    size_t h = 0;
                    // The parent is drawn from 0 up to and including buffers: with 2 written it is
                    // 0, 1 or 2, so it may name no suitable parent. The offset is 0, 8 or 16, of
                    // which only 0 is where a string keeps its pointer.
                    data.writeEmbeddedBuffer(keep.back().data(), keep.back().size(), &h,
                                             buffers ? rnd() % (buffers + 1) : 0, (rnd() % 3) * 8);
                    break;
                }
                case 4: data.writeStrongBinder(nullptr); break;
            }
        }
        // Codes 1 to 4: the three methods and one unknown code.
        uint32_t code = 1 + rnd() % 4;
        // No particular result is expected, since a random parcel may happen to be well formed.
        status_t err = binder->transact(code, data, &reply, 0, [](Parcel&) {});
        (void)err;
    }
    // Still serving.
    std::string got;
    // The same stub has taken all 3000 requests, so an intact echo shows that its state is still
    // good.
    ASSERT_TRUE(proxy->hwInvoke("after", [&](const hidl_string& r) { got = r; }).isOk());
    EXPECT_EQ("after", got);
}
