// The four device packages across processes: the HAL host serves the test
// implementations of all four; this process looks each up and calls every interface,
// callbacks included, PresentOverlay with real fds both ways, and the base operations.
#include <vendor/korvane/hardware/hwdlnaservice/1.0/IHwDlnaService.h>
#include <vendor/korvane/hardware/hwdtv/1.0/IHwdtv.h>
#include <vendor/korvane/hardware/hwdtv/1.0/IHwdtvCallback.h>
#include <vendor/korvane/hardware/hwgraphics/1.0/IGraphics.h>
#include <vendor/korvane/hardware/hwgraphics/1.0/IGraphicsCallback.h>
#include <vendor/korvane/hardware/hwtvmw/1.0/IHwtvmw.h>
#include <vendor/korvane/hardware/hwtvmw/1.0/IHwtvmwCallback.h>

#include <hidl/HidlSupport.h>
#include <kvtest/hal_host.h>

#include <cutils/native_handle.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using ::android::sp;
using ::android::wp;
using ::android::hardware::hidl_array;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_memory;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::android::hidl::base::V1_0::DebugInfo;
using ::android::hidl::base::V1_0::IBase;
namespace dlna = ::vendor::korvane::hardware::hwdlnaservice::V1_0;
namespace dtv = ::vendor::korvane::hardware::hwdtv::V1_0;
namespace gfx = ::vendor::korvane::hardware::hwgraphics::V1_0;
namespace tvmw = ::vendor::korvane::hardware::hwtvmw::V1_0;

namespace {

// Starts one HAL host process for the whole run and drives its four services through binder
// proxies. HostEnv creates gHost before the first test and destroys it after the last; each test
// then gets its own proxy through lookUp and compares the answers with values worked out from the
// arguments. The callback structs live in this process and store what the host sent, to be checked
// once the outer call returns. The later tests treat every service as a plain IBase, which lets
// one loop cover all four.
constexpr const char kManifest[] = "/tmp/packages_host.manifest";
constexpr const char kHostLog[] = "/tmp/packages_host.log";

// Set by HostEnv and shared by all tests, which use it for the host's pid and log.
std::unique_ptr<kvtest::HalHost> gHost;

// Gives an empty string when there is no host, so failure messages can call it at any time.
std::string hostLog() { return gHost ? gHost->log() : std::string(); }

class HostEnv : public ::testing::Environment {
public:
    void SetUp() override {
        // Each line ties an interface and its instance name to an implementation. The instance has
        // to stay "default", the name lookUp asks for.
        gHost = std::make_unique<kvtest::HalHost>(
            kManifest,
            "vendor.korvane.hardware.hwdtv@1.0::IHwdtv default kvtest.pkg.hwdtv@1.0-impl\n"
            "vendor.korvane.hardware.hwgraphics@1.0::IGraphics default kvtest.pkg.hwgraphics@1.0-impl\n"
            "vendor.korvane.hardware.hwdlnaservice@1.0::IHwDlnaService default kvtest.pkg.hwdlnaservice@1.0-impl\n"
            "vendor.korvane.hardware.hwtvmw@1.0::IHwtvmw default kvtest.pkg.hwtvmw@1.0-impl\n",
            kHostLog);
        // A fatal failure here keeps the tests from running against a host that is not there.
        ASSERT_TRUE(gHost->started());
    }
    void TearDown() override { gHost.reset(); }
};
// Registration happens during static initialization, before main runs the tests. GoogleTest takes
// ownership of the environment, so it must not be deleted here.
const auto* const gEnv = ::testing::AddGlobalTestEnvironment(new HostEnv);

template <typename I>
sp<I> lookUp() {
    // A failed lookup is reported with the host's log but still returned as null, since ASSERT
    // macros cannot be used in a function that returns a value. Callers therefore need their own
    // null check before using the result.
    sp<I> s = I::getService("default");
    EXPECT_NE(nullptr, s.get()) << I::descriptor << "; host log:\n" << hostLog();
    if (s != nullptr) {
        // A local object would mean the implementation was loaded into this process, and the test
        // would no longer cross a process boundary.
        EXPECT_TRUE(s->isRemote());
    }
    return s;
}

template <typename T>
bool is(const Return<T>& r, T want) {
    // The status is tested first because libhidl aborts when a value is taken from a failed
    // Return. T is deduced from both arguments, so unsigned results need an unsigned literal such
    // as 7u.
    return r.isOk() && static_cast<T>(r) == want;
}

std::string hex(const uint8_t* p) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < 32; ++i) {
        // The high half of the byte comes first, so 0x4f becomes "4f". p must point to at least 32
        // bytes, which give 64 digits.
        out += kDigits[p[i] >> 4];
        out += kDigits[p[i] & 15];
    }
    return out;
}

// The fields need no lock: the host's call back finishes before setCallback returns, and the test
// reads them only after that.
struct DtvCallback : public dtv::IHwdtvCallback {
    int calls = 0;
    int32_t msgType = 0, ext1 = 0;
    std::string data;
    Return<void> hwNotify(int32_t t, int32_t e1, int32_t, int32_t, const hidl_string& d, hwNotify_cb cb) override {
        ++calls;
        msgType = t;
        ext1 = e1;
        // Copying with the size keeps zero bytes that a copy from c_str() alone would cut off.
        data.assign(d.c_str(), d.size());
        // The host answers setCallback with the size of this reply, hence the 4 the test expects.
        cb("four");
        return Void();
    }
};
struct GfxCallback : public gfx::IGraphicsCallback {
    int calls = 0;
    Return<int32_t> hwNotify() override {
        ++calls;
        return 42;
    }
};
struct TvmwCallback : public tvmw::IHwtvmwCallback {
    std::string arg2;
    Return<void> hwNotify(uint32_t, const hidl_string&, const hidl_string& a2, hwNotify_cb cb) override {
        arg2.assign(a2.c_str(), a2.size());
        cb("fine");
        return Void();
    }
};

}  // namespace

TEST(PackagesHost, Hwdtv) {
    sp<dtv::IHwdtv> s = lookUp<dtv::IHwdtv>();
    ASSERT_NE(nullptr, s.get());
    EXPECT_TRUE(is(s->setPlugins("abc"), 3));
    // Twelve bytes with a zero in the middle and one at the end, so a transport that treats the
    // text as a C string would lose part of it.
    const std::string request("dtv\0request\0", 12);
    // The service answers a size or 0 here, so -9 can only remain if the result callback never
    // ran.
    int32_t ret = -9;
    std::string reply;
    ASSERT_TRUE(s->hwInvoke(request, [&](int32_t r, const hidl_string& t) {
                     ret = r;
                     reply.assign(t.c_str(), t.size());
                 }).isOk());
    EXPECT_EQ(12, ret);
    EXPECT_EQ(request, reply);
    ASSERT_TRUE(s->hwInvoke("pid", [&](int32_t, const hidl_string& t) { reply = t; }).isOk());
    // The pid is the host's own, which shows that the implementation runs there and not in the
    // test process.
    EXPECT_EQ(std::to_string(gHost->pid()), reply);
    uint64_t size = 0;
    std::string name;
    ASSERT_TRUE(s->getCapBuffer(77, [&](const hidl_memory& m) {
                     size = m.size();
                     name = m.name();
                 }).isOk());
    EXPECT_EQ(77u, size);
    EXPECT_EQ("kvtest.cap", name);
    EXPECT_TRUE(s->disconnect().isOk());

    // The host calls the callback back inside setCallback: a nested call into this process.
    sp<DtvCallback> cb = new DtvCallback;
    // The answer 4 is the size of "four", so it proves that the callback's reply also made the way
    // back to the host.
    EXPECT_TRUE(is(s->setCallback(cb, 5), 4));
    EXPECT_EQ(1, cb->calls);
    EXPECT_EQ(0xBF0001, cb->msgType);
    // The client id 5 passed to setCallback returns as the first extra value.
    EXPECT_EQ(5, cb->ext1);
    EXPECT_EQ(std::string("dtv\0data", 8), cb->data);
    // A null interface arrives as null, and the service answers -1 without calling anything.
    EXPECT_TRUE(is(s->setCallback(nullptr, 6), -1));
}

TEST(PackagesHost, Graphics) {
    sp<gfx::IGraphics> s = lookUp<gfx::IGraphics>();
    ASSERT_NE(nullptr, s.get());
    EXPECT_TRUE(is(s->voInit(3, 4), 7u));
    // 1 - 2 + 5 is 4, so the negative value has to survive the crossing with its sign.
    EXPECT_TRUE(is(s->voSetSyncAttr(1, -2, 5), 4u));
    EXPECT_TRUE(is(s->sfVoSetWindowEnable(3, true), 7u));
    // 2 * 10 + 1 + 1 + 1 - 1 is 22.
    EXPECT_TRUE(is(s->SetOverlayCrop(2, 1, 1, 1, -1), 22));
    EXPECT_TRUE(is(s->SetSecureLayerFlag(true), 1u));
    EXPECT_TRUE(s->CloseOverlay(3).isOk());
    sp<GfxCallback> cb = new GfxCallback;
    EXPECT_TRUE(is(s->SetCallback(cb), 42));
    EXPECT_EQ(1, cb->calls);
}

// The layer's buffer fd crosses to the service, which reads it; the fence fd it answers
// crosses back and is readable inside the result callback.
TEST(PackagesHost, PresentOverlayCarriesRealFdsBothWays) {
    sp<gfx::IGraphics> s = lookUp<gfx::IGraphics>();
    ASSERT_NE(nullptr, s.get());
    char path[] = "/tmp/kvlayerXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    unlink(path);  // only the fd names it now
    // The write leaves the file position at 8. The service can still read the data because it
    // reads from offset 0 explicitly.
    ASSERT_EQ(8, write(fd, "frame-42", 8));
    // One fd and one int, so both kinds of handle content cross to the service.
    native_handle_t* nh = native_handle_create(1, 1);
    nh->data[0] = fd;
    nh->data[1] = 0x5A;
    gfx::HwLayer layer{};
    layer.adapterParam = 1;
    layer.layerId = 42;
    // A hidl_handle built from a pointer borrows it, so nh must stay open until the call is over
    // and is released by hand at the end.
    layer.buffer = hidl_handle(nh);
    uint32_t ret = 0;
    std::string fence;
    int fenceInts = -1;
    ASSERT_TRUE(s->PresentOverlay(layer, false, [&](uint32_t r, const hidl_handle& f) {
                     ret = r;
                     // Returning early leaves fence empty, so a missing or misshapen handle fails
                     // the checks below instead of being dereferenced.
                     if (f.getNativeHandle() == nullptr || f->numFds != 1) return;
                     fenceInts = f->numInts == 1 ? f->data[1] : -1;
                     char buf[64];
                     // The fence must be read here, since the received handle is only good during
                     // the callback. One read is enough: the service wrote everything before
                     // answering.
                     ssize_t n = read(f->data[0], buf, sizeof(buf));
                     if (n > 0) fence.assign(buf, static_cast<size_t>(n));
                 }).isOk());
    EXPECT_EQ(42u, ret);
    EXPECT_EQ("fence:frame-42", fence);
    // The service puts the layer id into the fence's int, which shows that ints cross along with
    // the fd.
    EXPECT_EQ(42, fenceInts);
    native_handle_close(nh);
    native_handle_delete(nh);
}

TEST(PackagesHost, HwDlnaService) {
    sp<dlna::IHwDlnaService> s = lookUp<dlna::IHwDlnaService>();
    ASSERT_NE(nullptr, s.get());
    EXPECT_TRUE(is(s->setProcDMCAction("Play", "x"), 401));
    // The size 11 covers nine characters, the zero byte and the b; a string cut at the zero would
    // count only 9.
    EXPECT_TRUE(is(s->setProcURI(std::string("http://a/\0b", 11)), 11));
    EXPECT_TRUE(is(s->DlnaJavaSetProcValue("k", "vv", "ttt"), 10203));
    EXPECT_TRUE(is(s->KV_Proc_Init(), 6));
    EXPECT_TRUE(is(s->reportVinput(40, 2), 42));
}

TEST(PackagesHost, Hwtvmw) {
    sp<tvmw::IHwtvmw> s = lookUp<tvmw::IHwtvmw>();
    ASSERT_NE(nullptr, s.get());
    std::string reply;
    ASSERT_TRUE(s->hwInvoke(std::string("tv\0mw", 5), [&](const hidl_string& r) { reply.assign(r.c_str(), r.size()); }).isOk());
    EXPECT_EQ(std::string("tv\0mw", 5), reply);
    sp<TvmwCallback> cb = new TvmwCallback;
    EXPECT_TRUE(is(s->hwRegistCallback(cb), 4));
    // All three bytes must arrive, including the zero in the middle.
    EXPECT_EQ(std::string("a\0b", 3), cb->arg2);
}

// ------------------------------------------------------------------ base operations
namespace {

struct Service {
    const char* descriptor;
    const char* ownHash;  // hex; the build's digest of the definition, or zeros
    sp<IBase> base;
};

// Looks up every service anew on each call. A lookup that fails leaves a null base in its entry,
// so users have to check it before the first call.
std::vector<Service> services() {
    return {
            {dtv::IHwdtv::descriptor, KV_HASH_IHWDTV, lookUp<dtv::IHwdtv>()},
            {gfx::IGraphics::descriptor, KV_HASH_IGRAPHICS, lookUp<gfx::IGraphics>()},
            {dlna::IHwDlnaService::descriptor, "0000000000000000000000000000000000000000000000000000000000000000",
             lookUp<dlna::IHwDlnaService>()},
            {tvmw::IHwtvmw::descriptor, KV_HASH_IHWTVMW, lookUp<tvmw::IHwtvmw>()},
    };
}

// Does nothing on death: the test needs only an object to link and unlink.
struct Recipient : public ::android::hardware::hidl_death_recipient {
    void serviceDied(uint64_t, const wp<IBase>&) override {}
};

}  // namespace

// Every service answers the base operations across the process boundary with the
// generated defaults (and the stub's own ping and debug info).
TEST(PackagesHost, BaseOperations) {
    for (const Service& s : services()) {
        // Adds the descriptor to any failure in this round, as the checks are the same for all
        // services.
        SCOPED_TRACE(s.descriptor);
        ASSERT_NE(nullptr, s.base.get());
        std::vector<std::string> chain;
        ASSERT_TRUE(s.base->interfaceChain([&](const hidl_vec<hidl_string>& c) {
                              for (const auto& d : c) chain.push_back(d);
                          }).isOk());
        // The chain runs from the service's own interface up to IBase.
        EXPECT_EQ((std::vector<std::string>{s.descriptor, IBase::descriptor}), chain);
        std::string descriptor;
        ASSERT_TRUE(s.base->interfaceDescriptor([&](const hidl_string& d) { descriptor = d; }).isOk());
        EXPECT_EQ(s.descriptor, descriptor);
        std::vector<std::string> hashes;
        ASSERT_TRUE(s.base->getHashChain([&](const hidl_vec<hidl_array<uint8_t, 32>>& c) {
                              for (const auto& h : c) hashes.push_back(hex(h.data()));
                          }).isOk());
        // Hashes come in the same order as the chain, so the service's own is first and the one of
        // IBase last.
        EXPECT_EQ((std::vector<std::string>{s.ownHash, hex(IBase::kInterfaceHash)}), hashes);
        EXPECT_TRUE(s.base->ping().isOk());
        DebugInfo info{};
        ASSERT_TRUE(s.base->getDebugInfo([&](const DebugInfo& i) { info = i; }).isOk());
        EXPECT_EQ(gHost->pid(), info.pid);
        // The stub reports the architecture of the process it runs in, so this holds only with a
        // 32-bit host.
        EXPECT_EQ(DebugInfo::Architecture::IS_32BIT, info.arch);
        EXPECT_TRUE(s.base->setHALInstrumentation().isOk());
        // The call is one-way, so success means it was handed over, not that the service has
        // finished it.
        EXPECT_TRUE(s.base->notifySyspropsChanged().isOk());
        sp<Recipient> r = new Recipient;
        EXPECT_TRUE(is(s.base->linkToDeath(r, 1), true));
        EXPECT_TRUE(is(s.base->unlinkToDeath(r), true));
        // The first unlink removed the registration, so a second one finds nothing and answers
        // false.
        EXPECT_TRUE(is(s.base->unlinkToDeath(r), false));
    }
}

// debug crosses with the fd: the DLNA test service writes its options to it; the DTV
// service keeps the generated default, which writes nothing and succeeds.
TEST(PackagesHost, DebugWritesToThePassedFd) {
    struct Case {
        sp<IBase> base;
        std::string expected;
    };
    const Case cases[] = {
            {lookUp<dlna::IHwDlnaService>(), "dlna-debug --all -v\n"},
            {lookUp<dtv::IHwdtv>(), ""},
    };
    for (const Case& c : cases) {
        ASSERT_NE(nullptr, c.base.get());
        int fds[2];
        // The write end is still open in nh during the read, so a blocking pipe would hang for the
        // service that writes nothing. Non-blocking, the read fails at once and counts as empty
        // output.
        ASSERT_EQ(0, pipe2(fds, O_CLOEXEC | O_NONBLOCK));
        native_handle_t* nh = native_handle_create(1, 0);
        nh->data[0] = fds[1];
        hidl_vec<hidl_string> options{"--all", "-v"};
        // debug returns only after the service has handled it, so its text is already in the pipe
        // for the single read.
        ASSERT_TRUE(c.base->debug(hidl_handle(nh), options).isOk());
        char buf[128];
        ssize_t n = read(fds[0], buf, sizeof(buf));
        EXPECT_EQ(c.expected, n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string());
        // This closes the write end held in nh; the read end is not part of the handle and is
        // closed separately.
        native_handle_close(nh);
        native_handle_delete(nh);
        close(fds[0]);
    }
}
