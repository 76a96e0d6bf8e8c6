// vendor.korvane.hardware.hwdlnaservice@1.0 through its proxy and stub (loopback): the
// methods' codes, the order and exact bytes of their arguments, the refused token and
// the base operations' answers.
#include <vendor/korvane/hardware/hwdlnaservice/1.0/BnHwHwDlnaService.h>
#include <vendor/korvane/hardware/hwdlnaservice/1.0/BpHwHwDlnaService.h>

#include <hidl/HidlBinderSupport.h>
#include <hwbinder/Binder.h>
#include <hwbinder/HwServiceRegistry.h>
#include <hwbinder/ProcessState.h>
#include <kvtest/wire.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

using ::android::OK;
using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::IBinder;
using ::android::hardware::Parcel;
using ::android::hardware::Return;
using ::android::hidl::base::V1_0::IBase;
using ::vendor::korvane::hardware::hwdlnaservice::V1_0::BpHwHwDlnaService;
using ::vendor::korvane::hardware::hwdlnaservice::V1_0::IHwDlnaService;

namespace {

// The initialiser runs before main, which is early enough for the test framework to set the
// environment up ahead of the first test. The framework owns the object, so the pointer is never
// deleted here.
const auto* const gEnv = ::testing::AddGlobalTestEnvironment(new kvtest::LoopbackEnv);

// Records each call as its method name and its arguments; answers a distinct value.
struct Recorder : public IHwDlnaService {
    // Guards the call list, which note appends to and the fixture's calls() copies out.
    std::mutex lock;
    std::vector<std::vector<std::string>> calls;

    // Stores the call and hands back ret, so an override can record and answer in one expression.
    int32_t note(std::vector<std::string> call, int32_t ret) {
        std::lock_guard<std::mutex> g(lock);
        calls.push_back(std::move(call));
        return ret;
    }
    // Copies by size, so a NUL inside the text is kept and "a\0b" stays three bytes long.
    static std::string s(const hidl_string& str) { return std::string(str.c_str(), str.size()); }

    // The answers 1 to 9 equal the methods' transaction codes, so a request sent to the wrong
    // method shows in its result too.
    Return<int32_t> setProcDMCAction(const hidl_string& a, const hidl_string& e) override {
        return note({"setProcDMCAction", s(a), s(e)}, 1);
    }
    Return<int32_t> setProcDMCActionAppend(const hidl_string& e) override {
        return note({"setProcDMCActionAppend", s(e)}, 2);
    }
    Return<int32_t> setProcURI(const hidl_string& u) override { return note({"setProcURI", s(u)}, 3); }
    Return<int32_t> setProcURIMetaData(const hidl_string& m) override { return note({"setProcURIMetaData", s(m)}, 4); }
    Return<int32_t> DlnaJavaSetProcValue(const hidl_string& k, const hidl_string& v, const hidl_string& t) override {
        return note({"DlnaJavaSetProcValue", s(k), s(v), s(t)}, 5);
    }
    Return<int32_t> KV_Proc_Init() override { return note({"KV_Proc_Init"}, 6); }
    Return<int32_t> KV_Proc_DeInit() override { return note({"KV_Proc_DeInit"}, 7); }
    Return<int32_t> openVinput(const hidl_string& p) override { return note({"openVinput", s(p)}, 8); }
    Return<int32_t> closeVinput() override { return note({"closeVinput"}, 9); }
    Return<int32_t> reportVinput(int32_t a, int32_t b) override {
        // The numbers are stored as text so that all calls fit one list type. The negative answer
        // checks that the sign survives the reply.
        return note({"reportVinput", std::to_string(a), std::to_string(b)}, -10);
    }
};

class DlnaPackage : public ::testing::Test {
protected:
    void SetUp() override {
        impl = new Recorder;
        // Gives each fixture its own service name, ending in /test1, /test2 and so on. The
        // registry outlives a single test, and a reused name could find an earlier test's service.
        static int counter = 0;
        std::string name = std::string(IHwDlnaService::descriptor) + "/test" + std::to_string(++counter);
        // Wraps the implementation in its stub and publishes it. The lookup that follows yields
        // the binder for both the proxy and the raw transactions.
        ASSERT_EQ(OK, ::android::hardware::registry::addService(name, ::android::hardware::getOrCreateCachedBinder(impl.get())));
        binder = ::android::hardware::registry::getService(name, false);
        ASSERT_NE(nullptr, binder.get());
        proxy = new BpHwHwDlnaService(binder);
    }
    std::vector<std::vector<std::string>> calls() {
        // Returns a copy made under the lock, so a test can compare it while the recorder stays
        // usable.
        std::lock_guard<std::mutex> g(impl->lock);
        return impl->calls;
    }
    // A raw transaction with the token and int32 arguments.
    android::status_t send(uint32_t code, const char* token, std::vector<int32_t> args, int32_t* pReply = nullptr) {
        // Goes around the proxy, so a test can choose codes and tokens that the proxy would never
        // send. Only int32 arguments can be written, which limits it to the methods without
        // strings.
        Parcel data, reply;
        data.writeInterfaceToken(token);
        for (int32_t v : args) data.writeInt32(v);
        android::status_t st = binder->transact(code, data, &reply, 0, [&](Parcel& r) {
            // The reply starts with a status word, and the result follows only if that is 0.
            // Starting from -1 keeps an unread status from passing as success. On failure *pReply
            // keeps its old value.
            int32_t status = -1;
            if (pReply && r.readInt32(&status) == OK && status == 0) r.readInt32(pReply);
        });
        return st;
    }
    sp<Recorder> impl;
    sp<IBinder> binder;
    sp<IHwDlnaService> proxy;
};

TEST_F(DlnaPackage, EveryMethodCarriesItsArgumentsExactly) {
    // The explicit length is needed, because the literal alone would end at its NUL and give just
    // "a".
    const std::string strNul("a\0b", 3);
    EXPECT_EQ(1, static_cast<int32_t>(proxy->setProcDMCAction("Play", "")));
    EXPECT_EQ(2, static_cast<int32_t>(proxy->setProcDMCActionAppend(strNul)));
    // The long string checks that the content is not cut at some small buffer size.
    EXPECT_EQ(3, static_cast<int32_t>(proxy->setProcURI(std::string(5000, 'u'))));
    EXPECT_EQ(4, static_cast<int32_t>(proxy->setProcURIMetaData("<meta/>")));
    EXPECT_EQ(5, static_cast<int32_t>(proxy->DlnaJavaSetProcValue("PlayerTimer", "v", "t")));
    EXPECT_EQ(6, static_cast<int32_t>(proxy->KV_Proc_Init()));
    EXPECT_EQ(7, static_cast<int32_t>(proxy->KV_Proc_DeInit()));
    EXPECT_EQ(8, static_cast<int32_t>(proxy->openVinput("/dev/vinput")));
    EXPECT_EQ(9, static_cast<int32_t>(proxy->closeVinput()));
    EXPECT_EQ(-10, static_cast<int32_t>(proxy->reportVinput(3, -7)));
    // Comparing the complete list catches swapped arguments as well as a call that is missing,
    // doubled or sent to another method.
    std::vector<std::vector<std::string>> want = {
        {"setProcDMCAction", "Play", ""},
        {"setProcDMCActionAppend", strNul},
        {"setProcURI", std::string(5000, 'u')},
        {"setProcURIMetaData", "<meta/>"},
        {"DlnaJavaSetProcValue", "PlayerTimer", "v", "t"},
        {"KV_Proc_Init"},
        {"KV_Proc_DeInit"},
        {"openVinput", "/dev/vinput"},
        {"closeVinput"},
        {"reportVinput", "3", "-7"},
    };
    EXPECT_EQ(want, calls());
}

// Codes follow the declaration order; a wrong token is refused before anything is read;
// codes outside 1 to 10 go to the base stub.
TEST_F(DlnaPackage, CodesTokenAndBaseDispatch) {
    const char* d = IHwDlnaService::descriptor;
    int32_t s32Reply = 0;
    EXPECT_EQ(OK, send(6, d, {}, &s32Reply));
    EXPECT_EQ(6, s32Reply);
    EXPECT_EQ(OK, send(7, d, {}));
    EXPECT_EQ(OK, send(9, d, {}));
    // Two different values make a swap of the arguments visible. The result -10 shows that code 10
    // reached reportVinput.
    EXPECT_EQ(OK, send(10, d, {11, 22}, &s32Reply));
    EXPECT_EQ(-10, s32Reply);
    EXPECT_EQ((std::vector<std::vector<std::string>>{
                  {"KV_Proc_Init"}, {"KV_Proc_DeInit"}, {"closeVinput"}, {"reportVinput", "11", "22"}}),
              calls());

    // The code is valid and the method takes no arguments, so the token is the sole reason for the
    // refusal.
    EXPECT_EQ(::android::BAD_TYPE, send(6, "vendor.korvane.hardware.hwdlnaservice@1.0::IOther", {}));
    // The base interface's token is no substitute, even though IHwDlnaService derives from it.
    EXPECT_EQ(::android::BAD_TYPE, send(10, IBase::descriptor, {1, 2}));
    // 0 and 11 are the values just outside the valid range on either side. Their token is right,
    // so the unknown code is what gets them turned away.
    EXPECT_EQ(::android::UNKNOWN_TRANSACTION, send(0, d, {}));
    EXPECT_EQ(::android::UNKNOWN_TRANSACTION, send(11, d, {}));
    // Still the four calls from above, so none of the refused transactions reached the
    // implementation.
    EXPECT_EQ(4u, calls().size()) << "no DLNA method ran";
}

TEST_F(DlnaPackage, BaseOperationsAnswerThePackagesChainAndZeroHash) {
    // Runs the same checks through the proxy and directly on the implementation, since both have
    // to give the same answers. The explicit conversion gives both list entries the same type.
    for (const sp<IHwDlnaService>& target : {proxy, sp<IHwDlnaService>(impl)}) {
        SCOPED_TRACE(target->isRemote() ? "proxy" : "local");
        std::vector<std::string> chain;
        ASSERT_TRUE(target->interfaceChain([&](const auto& c) {
                             // The strings are copied because the vector is only valid while the
                             // callback runs.
                             for (const auto& s : c) chain.emplace_back(s.c_str());
                         }).isOk());
        // The most derived interface comes first and the base last. The hashes below follow the
        // same order.
        EXPECT_EQ((std::vector<std::string>{"vendor.korvane.hardware.hwdlnaservice@1.0::IHwDlnaService",
                                            IBase::descriptor}),
                  chain);
        std::vector<std::vector<uint8_t>> hashes;
        ASSERT_TRUE(target->getHashChain([&](const auto& h) {
                             for (const auto& a : h) hashes.emplace_back(a.data(), a.data() + 32);
                         }).isOk());
        ASSERT_EQ(2u, hashes.size());
        // The package's own entry, at index 0, is 32 zero bytes, while the base interface's entry
        // at index 1 is not.
        EXPECT_EQ(std::vector<uint8_t>(32, 0), hashes[0]);
        EXPECT_NE(std::vector<uint8_t>(32, 0), hashes[1]);
        std::string strDesc;
        ASSERT_TRUE(target->interfaceDescriptor([&](const hidl_string& s) { strDesc = s.c_str(); }).isOk());
        EXPECT_EQ(IHwDlnaService::descriptor, strDesc);
    }
    // For a remote object the cast depends on the interface chain it reports, so a non-null result
    // shows that this chain is usable and not merely well formed.
    sp<IHwDlnaService> cast = IHwDlnaService::castFrom(sp<IBase>(proxy));
    EXPECT_NE(nullptr, cast.get());
}

}  // namespace
