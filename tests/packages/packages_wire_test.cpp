// The four device interface packages on the wire, in one process over the transport's
// loopback mode: for every method of every interface, the transaction code, the flags
// and the exact bytes the proxy writes (against a hand-built parcel); and the trace
// sections and instrumentation events of one call through proxy, stub and wrapper.
#include <vendor/korvane/hardware/hwdlnaservice/1.0/BpHwHwDlnaService.h>
#include <vendor/korvane/hardware/hwdtv/1.0/BpHwHwdtv.h>
#include <vendor/korvane/hardware/hwdtv/1.0/BpHwHwdtvCallback.h>
#include <vendor/korvane/hardware/hwdtv/1.0/BsHwdtv.h>
#include <vendor/korvane/hardware/hwgraphics/1.0/BpHwGraphics.h>
#include <vendor/korvane/hardware/hwgraphics/1.0/BpHwGraphicsCallback.h>
#include <vendor/korvane/hardware/hwgraphics/1.0/BsGraphics.h>
#include <vendor/korvane/hardware/hwtvmw/1.0/BpHwHwtvmw.h>
#include <vendor/korvane/hardware/hwtvmw/1.0/BpHwHwtvmwCallback.h>

#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlPassthroughSupport.h>
#include <hidl/HidlTransportConstants.h>
#include <hidl/test/HidlTestControl.h>
#include <hwbinder/Binder.h>
#include <hwbinder/HwServiceRegistry.h>
#include <hwbinder/Parcel.h>
#include <hwbinder/ProcessState.h>
#include <kvtest/wire.h>

#include <cutils/native_handle.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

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
using ::android::hardware::IBinder;
using ::android::hardware::Parcel;
using ::android::hardware::Return;
using ::android::hardware::Status;
using ::android::hardware::Void;
namespace dlna = ::vendor::korvane::hardware::hwdlnaservice::V1_0;
namespace dtv = ::vendor::korvane::hardware::hwdtv::V1_0;
namespace gfx = ::vendor::korvane::hardware::hwgraphics::V1_0;
namespace tvmw = ::vendor::korvane::hardware::hwtvmw::V1_0;

using kvtest::bytesOf;
using kvtest::Recorder;
using kvtest::remoteOf;

namespace {

// The initializer runs before main, which is early enough because gtest needs its environments
// registered before RUN_ALL_TESTS. gtest takes ownership of the LoopbackEnv and deletes it, so
// nothing here may free it.
const auto* const gEnv = ::testing::AddGlobalTestEnvironment(new kvtest::LoopbackEnv);

// The wire form of a string, by hand: the 16-byte object, its characters under it.
void putString(Parcel* p, const hidl_string& s) {
    // The first write yields the handle of the 16-byte object in parent, and the second hangs the
    // characters under that handle at offset 0, where the object keeps its character pointer. The
    // size is one more than size() because the closing NUL travels too: the 18 characters of
    // "libdvb.so;libcc.so" go out as 19 bytes. Embedded NULs do not shorten it, since size() is
    // used and not strlen.
    size_t parent = 0;
    ASSERT_EQ(OK, p->writeBuffer(&s, sizeof(s), &parent));
    ASSERT_EQ(OK, p->writeEmbeddedBuffer(s.c_str(), s.size() + 1, nullptr, parent, 0));
}
// One method: what follows the token in the request, the results the fake service
// answers, and the call itself (true when it succeeded and saw the answer).
struct Case {
    // Used for the SCOPED_TRACE label; what is compared on the wire is code.
    const char* method;
    uint32_t code;
    // Runs on a parcel that already holds the interface token, so a row must not write the token
    // itself. Arguments go in declaration order, because the bytes are compared as a whole.
    std::function<void(Parcel*)> request;
    std::function<void(Parcel*)> answer;
    std::function<bool()> call;
};

// Runs each row against the one shared Recorder: builds the expected parcel, arms the answer,
// makes the proxy call, then compares what the recorder saw. The answer has to be set before the
// call, since the call consumes it. The rows hold lambdas that refer to locals of the calling
// test, so this must run while those locals are alive.
void runCases(const char* descriptor, const sp<Recorder>& rec, const std::vector<Case>& cases, size_t methods) {
    // The caller states the number of methods by hand, so a dropped or doubled row stops the run
    // before any call is made.
    ASSERT_EQ(methods, cases.size()) << descriptor << ": every method has its row";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(descriptor) + "::" + c.method);
        Parcel expected;
        ASSERT_EQ(OK, expected.writeInterfaceToken(descriptor));
        // An ASSERT that fails inside putString or a request lambda leaves just that function. The
        // row then carries on with a short parcel, so the byte comparison may fail as well.
        c.request(&expected);
        rec->answer = c.answer;
        // Both fields are reset to values no row expects: codes start at 1 and the expected flags
        // are 0. A proxy call that never reached the recorder would therefore fail here, even
        // though rec->bytes still holds the previous row's data.
        rec->code = 0;
        rec->flags = 0xff;
        EXPECT_TRUE(c.call());
        EXPECT_EQ(c.code, rec->code);
        EXPECT_EQ(0u, rec->flags) << "every method of these packages is two-way";
        EXPECT_EQ(bytesOf(expected), rec->bytes);
        // Checks the number of objects in the parcel separately from its bytes, so a binder or
        // buffer written as plain data does not pass unnoticed.
        EXPECT_EQ(expected.ipcObjectsCount(), rec->objects);
    }
}

// These two make parcel writers that serve as a request or as an answer. The value is captured by
// copy because the writer is stored in a Case and runs long after the factory has returned.
auto u32 = [](uint32_t v) { return [v](Parcel* p) { p->writeUint32(v); }; };
auto i32 = [](int32_t v) { return [v](Parcel* p) { p->writeInt32(v); }; };
// For a request it means the token alone is sent; for an answer it means the method has no
// results.
const auto kNothing = [](Parcel*) {};

// Tests isOk() first, because libhidl aborts the process when the value of a failed Return is
// read. T is deduced from both arguments and must agree, which is why uint32_t results are
// compared with 11u and int32_t results with a plain 3.
template <typename T>
bool is(const Return<T>& r, T want) {
    return r.isOk() && static_cast<T>(r) == want;
}

// The three callback classes exist so that a real object can be handed to a set-callback method
// and given a binder. The wire rows compare that binder and do not depend on what hwNotify returns
// here.
struct DtvCallback : public dtv::IHwdtvCallback {
    Return<void> hwNotify(int32_t, int32_t, int32_t, int32_t, const hidl_string& data, hwNotify_cb cb) override {
        cb(data);
        return Void();
    }
};
struct GfxCallback : public gfx::IGraphicsCallback {
    Return<int32_t> hwNotify() override { return 5; }
};
struct TvmwCallback : public tvmw::IHwtvmwCallback {
    Return<void> hwNotify(uint32_t, const hidl_string&, const hidl_string& a2, hwNotify_cb cb) override {
        cb(a2);
        return Void();
    }
};

}  // namespace

// ------------------------------------------------------------------ DTV
TEST(PackageWire, Hwdtv) {
    sp<Recorder> rec = new Recorder;
    sp<dtv::IHwdtv> proxy = new dtv::BpHwHwdtv(rec);
    const hidl_string plugins("libdvb.so;libcc.so");
    // Built through std::string with an explicit length so that the NULs survive: "req", NUL,
    // "with", NUL, "nuls" is 13 characters. From a plain literal the string would end after "req",
    // and the row could not show that length and not the first NUL decides what is sent.
    const hidl_string request(std::string("req\0with\0nuls", 13));
    const hidl_string reply(std::string("rep\0ly", 6));
    // Has a size and no handle. The getCapBuffer row reads back just the size, 4096.
    const hidl_memory mem("cap", nullptr, 4096);
    sp<DtvCallback> cb = new DtvCallback;
    // Made up front and held for the whole test, so the expected parcel and the proxy both write
    // the same cached binder for cb.
    sp<IBinder> cbBinder = ::android::hardware::getOrCreateCachedBinder(cb.get());
    ASSERT_NE(nullptr, cbBinder.get());

    // The request lambdas and the calls use the same hidl_string objects, so any address kept in a
    // buffer object is equal on both sides. The lambdas capture by reference, so those objects
    // have to outlive runCases.
    std::vector<Case> cases = {
            {"setPlugins", 1, [&](Parcel* p) { putString(p, plugins); }, i32(3),
             [&] { return is(proxy->setPlugins(plugins), 3); }},
            {"hwInvoke", 2, [&](Parcel* p) { putString(p, request); },
             [&](Parcel* p) {
                 // Results are written in declaration order: the int32_t first, then the string
                 // object, then its characters under handle h. A negative value shows that the
                 // sign survives.
                 p->writeInt32(-2);
                 size_t h = 0;
                 p->writeBuffer(&reply, sizeof(reply), &h);
                 ::android::hardware::writeEmbeddedToParcel(reply, p, h, 0);
             },
             [&] {
                 int32_t got = 0;
                 std::string text;
                 bool ok = proxy->hwInvoke(request, [&](int32_t r, const hidl_string& s) {
                                    got = r;
                                    // Copies the text with its length, because the hidl_string
                                    // belongs to the reply and must not be kept after the callback
                                    // returns. Copying from c_str() alone would stop at "rep" and
                                    // lose the last three of the six characters.
                                    text.assign(s.c_str(), s.size());
                                })
                                   .isOk();
                 return ok && got == -2 && text == std::string("rep\0ly", 6);
             }},
            {"getCapBuffer", 3, u32(0xC0FFEE),
             [&](Parcel* p) {
                 size_t h = 0;
                 p->writeBuffer(&mem, sizeof(mem), &h);
                 ::android::hardware::writeEmbeddedToParcel(mem, p, h, 0);
             },
             [&] {
                 // Starts at 0 so that a call which succeeds without running the callback still
                 // fails the row.
                 uint64_t size = 0;
                 bool ok = proxy->getCapBuffer(0xC0FFEE, [&](const hidl_memory& m) { size = m.size(); }).isOk();
                 return ok && size == 4096;
             }},
            {"disconnect", 4, kNothing, kNothing, [&] { return proxy->disconnect().isOk(); }},
            {"setCallback", 5,
             [&](Parcel* p) {
                 p->writeStrongBinder(cbBinder);
                 p->writeUint32(77);
             },
             i32(0), [&] { return is(proxy->setCallback(cb, 77), 0); }},
    };
    runCases(dtv::IHwdtv::descriptor, rec, cases, 5);

    // A null callback crosses as a null binder.
    Parcel expectedNull;
    // Kept outside the table because a second setCallback row would give six rows for five methods
    // and trip the count check in runCases.
    ASSERT_EQ(OK, expectedNull.writeInterfaceToken(dtv::IHwdtv::descriptor));
    ASSERT_EQ(OK, expectedNull.writeStrongBinder(nullptr));
    ASSERT_EQ(OK, expectedNull.writeUint32(9));
    rec->answer = i32(-1);
    EXPECT_TRUE(is(proxy->setCallback(nullptr, 9), -1));
    EXPECT_EQ(bytesOf(expectedNull), rec->bytes);

    // The callback proxy shares the recorder with the service proxy; runCases resets the code and
    // flags for each row, so nothing of the earlier calls is mistaken for this one.
    sp<dtv::IHwdtvCallback> cbProxy = new dtv::BpHwHwdtvCallback(rec);
    const hidl_string data(std::string("cc\0data", 7));
    const hidl_string back("ack");
    std::vector<Case> cbCases = {
            {"hwNotify", 1,
             [&](Parcel* p) {
                 // The four integers all differ, so two swapped arguments would change the bytes
                 // and fail the comparison.
                 p->writeInt32(0xBF0001);
                 p->writeInt32(-1);
                 p->writeInt32(2);
                 p->writeInt32(3);
                 putString(p, data);
             },
             [&](Parcel* p) {
                 size_t h = 0;
                 p->writeBuffer(&back, sizeof(back), &h);
                 ::android::hardware::writeEmbeddedToParcel(back, p, h, 0);
             },
             [&] {
                 std::string got;
                 bool ok = cbProxy->hwNotify(0xBF0001, -1, 2, 3, data, [&](const hidl_string& s) { got = s; }).isOk();
                 return ok && got == "ack";
             }},
    };
    runCases(dtv::IHwdtvCallback::descriptor, rec, cbCases, 1);
}

// ------------------------------------------------------------------ graphics
TEST(PackageWire, Graphics) {
    sp<Recorder> rec = new Recorder;
    sp<gfx::IGraphics> proxy = new gfx::BpHwGraphics(rec);
    sp<GfxCallback> cb = new GfxCallback;
    sp<IBinder> cbBinder = ::android::hardware::getOrCreateCachedBinder(cb.get());
    ASSERT_NE(nullptr, cbBinder.get());

    // Real descriptors are needed because native handles carry them as file descriptors. The read
    // end goes into the layer's buffer handle, the write end into the fence.
    int fds[2];
    ASSERT_EQ(0, pipe2(fds, O_CLOEXEC));
    // One descriptor and two ints: data[0] is the descriptor, and data[1] and data[2] follow as
    // plain numbers that are sent as they are.
    native_handle_t* nh = native_handle_create(1, 2);
    nh->data[0] = fds[0];
    nh->data[1] = 0x1234;
    nh->data[2] = 0x5678;
    gfx::HwLayer layer{};
    layer.adapterParam = 0xA1;
    layer.reserved0 = 0xDEAD;
    layer.layerId = 3;
    layer.reserved1 = 0xBEEF;
    // hidl_handle built from a raw pointer does not take ownership, so nh stays the test's to
    // close and delete, and must outlive layer's use. The same holds for fenceNh and fence below.
    layer.buffer = hidl_handle(nh);
    native_handle_t* fenceNh = native_handle_create(1, 0);
    fenceNh->data[0] = fds[1];
    const hidl_handle fence(fenceNh);

    auto r32 = [](uint32_t v) { return [v](Parcel* p) { p->writeUint32(v); }; };
    auto two = [](uint32_t a, uint32_t b) {
        return [a, b](Parcel* p) {
            p->writeUint32(a);
            p->writeUint32(b);
        };
    };
    auto four = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        return [a, b, c, d](Parcel* p) {
            p->writeUint32(a);
            p->writeUint32(b);
            p->writeUint32(c);
            p->writeUint32(d);
        };
    };
    // Writes the id and then left, top, right, bottom as signed values, the order both overlay
    // rectangle methods take them. Copies are captured because the writer outlives this call.
    auto rect = [](int32_t id, int32_t l, int32_t t, int32_t r, int32_t b) {
        return [=](Parcel* p) {
            for (int32_t v : {id, l, t, r, b}) p->writeInt32(v);
        };
    };
    // Where a row answers a uint32_t or int32_t, the value is 10 plus the code, except for
    // SetCallback, which answers -1. For example, voInit has code 1 and answers 11, and
    // SetSecureLayerFlag has code 22 and answers 32. An answer left over from a neighbouring row
    // would therefore be noticed.
    std::vector<Case> cases = {
            {"voInit", 1, two(1920, 1080), r32(11), [&] { return is(proxy->voInit(1920, 1080), 11u); }},
            {"voDeinit", 2, kNothing, r32(12), [&] { return is(proxy->voDeinit(), 12u); }},
            {"voWindowSetting", 3, two(640, 480), r32(13), [&] { return is(proxy->voWindowSetting(640, 480), 13u); }},
            {"voDoFramex", 4, four(1, 2, 3, 0x80000000u), r32(14),
             [&] { return is(proxy->voDoFramex(1, 2, 3, 0x80000000u), 14u); }},
            {"voSetSyncAttr", 5,
             [](Parcel* p) {
                 p->writeUint32(2);
                 p->writeInt32(-5);
                 p->writeInt32(7);
             },
             r32(15), [&] { return is(proxy->voSetSyncAttr(2, -5, 7), 15u); }},
            {"voGetFormat", 6, kNothing, r32(16), [&] { return is(proxy->voGetFormat(), 16u); }},
            {"voDoFramexSync", 7, kNothing, r32(17), [&] { return is(proxy->voDoFramexSync(), 17u); }},
            {"voRM_Register", 8, kNothing, r32(18), [&] { return is(proxy->voRM_Register(), 18u); }},
            {"voRM_unregister", 9, kNothing, r32(19), [&] { return is(proxy->voRM_unregister(), 19u); }},
            {"voRM_AcquireResource", 10, kNothing, r32(20), [&] { return is(proxy->voRM_AcquireResource(), 20u); }},
            {"SetCallback", 11, [&](Parcel* p) { p->writeStrongBinder(cbBinder); }, i32(-1),
             [&] { return is(proxy->SetCallback(cb), -1); }},
            {"sfVoInit", 12, kNothing, r32(22), [&] { return is(proxy->sfVoInit(), 22u); }},
            {"sfVoDeinit", 13, kNothing, r32(23), [&] { return is(proxy->sfVoDeinit(), 23u); }},
            {"sfVoSetWindowEnable", 14,
             [](Parcel* p) {
                 p->writeUint32(1);
                 p->writeBool(true);
             },
             r32(24), [&] { return is(proxy->sfVoSetWindowEnable(1, true), 24u); }},
            {"sfVoDestroyWindow", 15, r32(4), r32(25), [&] { return is(proxy->sfVoDestroyWindow(4), 25u); }},
            {"sfScreencapvideo", 16, four(1, 1280, 720, 0x10000000u), r32(26),
             [&] { return is(proxy->sfScreencapvideo(1, 1280, 720, 0x10000000u), 26u); }},
            {"PresentOverlay", 17,
             [&](Parcel* p) {
                 // The struct goes out as one buffer, and the handle inside it needs a second,
                 // embedded write. The 16 is the byte offset of layer.buffer within HwLayer, and
                 // kOffsetOfNativeHandle leads on to the pointer inside the hidl_handle. If the
                 // layout of HwLayer changes, this number has to change with it.
                 size_t parent = 0;
                 ASSERT_EQ(OK, p->writeBuffer(&layer, sizeof(layer), &parent));
                 ASSERT_EQ(OK, p->writeEmbeddedNativeHandle(nh, parent, 16 + hidl_handle::kOffsetOfNativeHandle));
                 ASSERT_EQ(OK, p->writeBool(false));
             },
             [&](Parcel* p) {
                 p->writeUint32(27);
                 // Written without duplicating the descriptor, so fds[1] still belongs to fenceNh
                 // and is closed once, at the end of the test.
                 p->writeNativeHandleNoDup(fence.getNativeHandle());
             },
             [&] {
                 uint32_t got = 0;
                 // Stays at -1 when the callback does not run or gets a null handle, which keeps
                 // both apart from a handle with no descriptors. The fence has one descriptor, so
                 // 1 is expected.
                 int numFds = -1;
                 bool ok = proxy->PresentOverlay(layer, false, [&](uint32_t r, const hidl_handle& f) {
                                    got = r;
                                    numFds = f.getNativeHandle() ? f->numFds : -1;
                                })
                                   .isOk();
                 return ok && got == 27 && numFds == 1;
             }},
            {"SetOverlayPosition", 18, rect(3, 0, 0, 1920, 1080), i32(28),
             [&] { return is(proxy->SetOverlayPosition(3, 0, 0, 1920, 1080), 28); }},
            {"SetOverlayCrop", 19, rect(3, 10, 20, 30, -40), i32(29),
             [&] { return is(proxy->SetOverlayCrop(3, 10, 20, 30, -40), 29); }},
            {"SetOverlayTransform", 20,
             [](Parcel* p) {
                 p->writeInt32(3);
                 p->writeUint32(4);
             },
             i32(30), [&] { return is(proxy->SetOverlayTransform(3, 4), 30); }},
            {"CloseOverlay", 21, i32(3), kNothing, [&] { return proxy->CloseOverlay(3).isOk(); }},
            {"SetSecureLayerFlag", 22, [](Parcel* p) { p->writeBool(true); }, r32(32),
             [&] { return is(proxy->SetSecureLayerFlag(true), 32u); }},
    };
    runCases(gfx::IGraphics::descriptor, rec, cases, 22);

    sp<gfx::IGraphicsCallback> cbProxy = new gfx::BpHwGraphicsCallback(rec);
    std::vector<Case> cbCases = {
            {"hwNotify", 1, kNothing, i32(41), [&] { return is(cbProxy->hwNotify(), 41); }},
    };
    runCases(gfx::IGraphicsCallback::descriptor, rec, cbCases, 1);

    // Closing must come before deleting, because the descriptor numbers are stored in the handle
    // itself. native_handle_close touches the numFds entries alone, so 0x1234 and 0x5678 are not
    // taken for descriptors. Both handles are released last, since the rows above use them through
    // layer and fence.
    native_handle_close(nh);
    native_handle_delete(nh);
    native_handle_close(fenceNh);
    native_handle_delete(fenceNh);
}

// ------------------------------------------------------------------ DLNA
TEST(PackageWire, HwDlnaService) {
    sp<Recorder> rec = new Recorder;
    sp<dlna::IHwDlnaService> proxy = new dlna::BpHwHwDlnaService(rec);
    const hidl_string a("Play"), b("speed=1"), c(std::string("http://h/\0x", 11)), d("<DIDL/>"), e("k"), f("v"),
            g("00:01:02"), path("/dev/uinput");
    // Takes pointers and not copies, so the expected parcel is written from the very objects the
    // proxy is given. The pointers are stored in the table, so the strings must live until
    // runCases returns.
    auto strs = [](std::vector<const hidl_string*> v) {
        return [v](Parcel* p) {
            for (const hidl_string* s : v) putString(p, *s);
        };
    };
    // Each row answers its own transaction code as the result, so a result from another row cannot
    // match.
    std::vector<Case> cases = {
            {"setProcDMCAction", 1, strs({&a, &b}), i32(1), [&] { return is(proxy->setProcDMCAction(a, b), 1); }},
            {"setProcDMCActionAppend", 2, strs({&b}), i32(2), [&] { return is(proxy->setProcDMCActionAppend(b), 2); }},
            {"setProcURI", 3, strs({&c}), i32(3), [&] { return is(proxy->setProcURI(c), 3); }},
            {"setProcURIMetaData", 4, strs({&d}), i32(4), [&] { return is(proxy->setProcURIMetaData(d), 4); }},
            {"DlnaJavaSetProcValue", 5, strs({&e, &f, &g}), i32(5),
             [&] { return is(proxy->DlnaJavaSetProcValue(e, f, g), 5); }},
            {"KV_Proc_Init", 6, kNothing, i32(6), [&] { return is(proxy->KV_Proc_Init(), 6); }},
            {"KV_Proc_DeInit", 7, kNothing, i32(7), [&] { return is(proxy->KV_Proc_DeInit(), 7); }},
            {"openVinput", 8, strs({&path}), i32(8), [&] { return is(proxy->openVinput(path), 8); }},
            {"closeVinput", 9, kNothing, i32(9), [&] { return is(proxy->closeVinput(), 9); }},
            {"reportVinput", 10,
             [](Parcel* p) {
                 // The ends of interest for int32_t: a negative value and the largest positive
                 // one, 0x7fffffff.
                 p->writeInt32(-1);
                 p->writeInt32(0x7fffffff);
             },
             i32(10), [&] { return is(proxy->reportVinput(-1, 0x7fffffff), 10); }},
    };
    runCases(dlna::IHwDlnaService::descriptor, rec, cases, 10);
}

// ------------------------------------------------------------------ TV middleware
TEST(PackageWire, Hwtvmw) {
    sp<Recorder> rec = new Recorder;
    sp<tvmw::IHwtvmw> proxy = new tvmw::BpHwHwtvmw(rec);
    // Begins with a NUL, so code that measured the string up to its first NUL would send it as
    // empty. The length given is 4: NUL, the byte 1, "t" and "v".
    const hidl_string request(std::string("\0\1tv", 4));
    const hidl_string reply("done");
    const hidl_memory mem("m", nullptr, 64);
    sp<TvmwCallback> cb = new TvmwCallback;
    sp<IBinder> cbBinder = ::android::hardware::getOrCreateCachedBinder(cb.get());
    ASSERT_NE(nullptr, cbBinder.get());
    // The writer keeps a reference to the caller's string, not a copy, so pass a named object such
    // as reply. A temporary would be gone by the time the recorder runs the writer.
    auto answerString = [&](const hidl_string& s) {
        return [&s](Parcel* p) {
            size_t h = 0;
            p->writeBuffer(&s, sizeof(s), &h);
            ::android::hardware::writeEmbeddedToParcel(s, p, h, 0);
        };
    };
    std::vector<Case> cases = {
            {"hwInvoke", 1, [&](Parcel* p) { putString(p, request); }, answerString(reply),
             [&] {
                 std::string got;
                 return proxy->hwInvoke(request, [&](const hidl_string& s) { got = s; }).isOk() && got == "done";
             }},
            {"hwRegistCallback", 2, [&](Parcel* p) { p->writeStrongBinder(cbBinder); }, i32(0),
             [&] { return is(proxy->hwRegistCallback(cb), 0); }},
            {"getCapBuffer", 3, u32(5),
             [&](Parcel* p) {
                 size_t h = 0;
                 p->writeBuffer(&mem, sizeof(mem), &h);
                 ::android::hardware::writeEmbeddedToParcel(mem, p, h, 0);
             },
             [&] { return proxy->getCapBuffer(5, [](const hidl_memory&) {}).isOk(); }},
    };
    runCases(tvmw::IHwtvmw::descriptor, rec, cases, 3);

    sp<tvmw::IHwtvmwCallback> cbProxy = new tvmw::BpHwHwtvmwCallback(rec);
    const hidl_string a1("x"), a2(std::string("y\0z", 3));
    std::vector<Case> cbCases = {
            {"hwNotify", 1,
             [&](Parcel* p) {
                 // The number comes first, then the two strings, each as an object followed by its
                 // characters. a2 holds a NUL in the middle, so its three characters have to be
                 // sent by length.
                 p->writeUint32(42);
                 putString(p, a1);
                 putString(p, a2);
             },
             answerString(reply),
             [&] { return cbProxy->hwNotify(42, a1, a2, [](const hidl_string&) {}).isOk(); }},
    };
    runCases(tvmw::IHwtvmwCallback::descriptor, rec, cbCases, 1);
}

// ------------------------------------------------------------------ trace and events
namespace {

// Plain implementation behind the trace test and base of the rule-breaking one below. hwInvoke
// answers 7 and echoes the request, so the test can tell that the call reached this object and
// came back through each layer.
struct Dtv : public dtv::IHwdtv {
    Return<int32_t> setPlugins(const hidl_string&) override { return 0; }
    Return<void> hwInvoke(const hidl_string& request, hwInvoke_cb cb) override {
        cb(7, request);
        return Void();
    }
    Return<void> getCapBuffer(uint32_t, getCapBuffer_cb cb) override {
        cb(hidl_memory());
        return Void();
    }
    Return<void> disconnect() override { return Void(); }
    Return<int32_t> setCallback(const sp<dtv::IHwdtvCallback>&, uint32_t) override { return 0; }
};

struct Event {
    int event;
    std::string names;
    // The number of argument addresses passed with the event. The addresses themselves are not
    // kept, because they point into a call that is over by the time the test looks.
    size_t addrs;
};

// Records events and trace sections while alive; enabled: the HAL tag and an
// instrumentation callback are on.
class Frames {
public:
    explicit Frames(bool enabled) {
        if (enabled) {
            // The lambda captures this, so the object must stay where it is until the destructor
            // has cleared the callbacks. The names are copied into a std::string under the lock,
            // since events() reads the same vector.
            kv::hidltest::setInstrumentationCallbacks({[this](::android::hardware::details::InstrumentationEvent e,
                                                              const char* pkg, const char* ver, const char* iface,
                                                              const char* method, std::vector<void*>* args) {
                std::lock_guard<std::mutex> g(mLock);
                mEvents.push_back({static_cast<int>(e), std::string(pkg) + "/" + ver + "/" + iface + "/" + method,
                                   args->size()});
            }});
            kv::hidltest::setForcedTraceTags(::android::hardware::kHalTraceTag);
        }
        // The journal is started in both modes. In the disabled round this is what gives the empty
        // result its meaning: recording was on and nothing was traced.
        kv::hidltest::startTraceJournal();
    }
    // The callbacks, tags and journal are process-wide, so they are put back here or they would
    // leak into the next round or test. Clearing the callbacks also ends the use of this by the
    // lambda.
    ~Frames() {
        kv::hidltest::setInstrumentationCallbacks({});
        kv::hidltest::setForcedTraceTags(0);
        kv::hidltest::stopTraceJournal();
    }
    // Takes the journal, so a second call returns just what was traced since the first. events()
    // differs: it returns a copy and keeps everything recorded so far.
    std::vector<std::string> sections() {
        std::vector<std::string> out;
        for (const auto& r : kv::hidltest::takeTraceJournal()) out.push_back(r.text);
        return out;
    }
    std::vector<Event> events() {
        std::lock_guard<std::mutex> g(mLock);
        return mEvents;
    }

private:
    // Guards mEvents, which the instrumentation callback appends to and events() copies.
    std::mutex mLock;
    std::vector<Event> mEvents;
};

}  // namespace

// One call through proxy, stub and wrapper (the served object is a passthrough wrapper,
// as when a host serves a wrapped implementation): client, server, passthrough sections
// nested in that order, and the six events 2, 0, 8, 9, 1, 3; with tag and instrumentation
// off, none. Instrumentors take their callbacks when they are made, so each round builds
// its objects inside the recording.
TEST(PackageFrames, ProxyStubAndWrapperInOrder) {
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        // Declared outside the inner block so that the wrapper and proxy are destroyed while the
        // recording still stands, and so that the journal can be read after they are gone.
        Frames frames(enabled);
        {
            sp<dtv::IHwdtv> wrapped = ::android::hardware::wrapPassthrough<dtv::IHwdtv>(new Dtv);
            ASSERT_NE(nullptr, wrapped.get());
            // Makes sure the served object really is the wrapper. With the bare Dtv, the
            // passthrough section and events 8 and 9 would be missing for a less obvious reason.
            ASSERT_NE(nullptr, dynamic_cast<dtv::BsHwdtv*>(wrapped.get()));
            sp<dtv::IHwdtv> proxy =
                    new dtv::BpHwHwdtv(remoteOf(::android::hardware::getOrCreateCachedBinder(wrapped.get())));
            frames.sections();  // drop what setting up traced (the descriptor queries)
            std::string got;
            int32_t ret = 0;
            ASSERT_TRUE(proxy->hwInvoke("frame", [&](int32_t r, const hidl_string& s) {
                                 ret = r;
                                 got = s;
                             }).isOk());
            EXPECT_EQ(7, ret);
            EXPECT_EQ("frame", got);
        }
        std::vector<std::string> sections = frames.sections();
        std::vector<Event> events = frames.events();
        if (!enabled) {
            EXPECT_TRUE(sections.empty());
            EXPECT_TRUE(events.empty());
            continue;
        }
        // The three sections open from the outside in and close in reverse, so all three "B"
        // entries come before the first "E". An "E" carries no name; the nesting shows which
        // section it ends.
        EXPECT_EQ((std::vector<std::string>{"B:HIDL::IHwdtv::hwInvoke::client", "B:HIDL::IHwdtv::hwInvoke::server",
                                            "B:HIDL::IHwdtv::hwInvoke::passthrough", "E", "E", "E"}),
                  sections);
        // The events of the set-up (interfaceDescriptor through the wrapper) come first.
        std::vector<Event> call;
        // events() still holds the set-up's entries, so the call's own are picked by method name.
        // The slash ties the match to the start of the method part of the joined name.
        for (const Event& e : events) {
            if (e.names.find("/hwInvoke") != std::string::npos) call.push_back(e);
        }
        // Has to be an ASSERT: the loop below indexes six entries and would run past the end of a
        // shorter vector.
        ASSERT_EQ(6u, call.size());
        // In libhidl's numbering this reads: client entry, server entry, passthrough entry,
        // passthrough exit, server exit, client exit.
        const int order[] = {2, 0, 8, 9, 1, 3};
        // On entry there is one address, for the request. On exit there are two, for the int32_t
        // result and the string result.
        const size_t addrs[] = {1, 1, 1, 2, 2, 2};
        for (size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(order[i], call[i].event) << i;
            EXPECT_EQ("vendor.korvane.hardware.hwdtv/1.0/IHwdtv/hwInvoke", call[i].names) << i;
            EXPECT_EQ(addrs[i], call[i].addrs) << i;
        }
    }
}

// ------------------------------------------------------------------ DTV stubs
namespace {

// How often RuleBreakingDtv runs the result callback in one call; the rule for such methods is
// exactly once.
enum class CbMode { kOnce, kNever, kTwice };

struct RuleBreakingDtv : public Dtv {
    CbMode mode = CbMode::kOnce;
    // Starts as false, so finding it true proves both that setCallback ran and that it was given
    // null.
    bool gotNull = false;
    // Runs once() zero, one or two times: kNever skips both lines, kOnce takes the first, kTwice
    // takes both. In the last case the second run is the one the stub must catch.
    void answer(const std::function<void()>& once) {
        if (mode != CbMode::kNever) once();
        if (mode == CbMode::kTwice) once();
    }
    Return<void> hwInvoke(const hidl_string& request, hwInvoke_cb cb) override {
        answer([&] { cb(0, request); });
        return Void();
    }
    Return<void> getCapBuffer(uint32_t, getCapBuffer_cb cb) override {
        answer([&] { cb(hidl_memory()); });
        return Void();
    }
    Return<int32_t> setCallback(const sp<dtv::IHwdtvCallback>& callback, uint32_t) override {
        gotNull = callback == nullptr;
        return -1;
    }
};

}  // namespace

// A null callback reaches the implementation as null and the reply still carries ret;
// a code above 5 that is no base code gets the base stub's unknown-code answer.
TEST(PackageStub, HwdtvNullCallbackAndUnknownCodes) {
    sp<RuleBreakingDtv> impl = new RuleBreakingDtv;
    sp<IBinder> binder = remoteOf(::android::hardware::getOrCreateCachedBinder(impl.get()));
    sp<dtv::IHwdtv> proxy = new dtv::BpHwHwdtv(binder);
    EXPECT_TRUE(is(proxy->setCallback(nullptr, 1), -1));
    // The implementation lives in this process, so the test can read its field directly after the
    // call has returned.
    EXPECT_TRUE(impl->gotNull);
    for (uint32_t code : {6u, 7u, 0x00ffffffu}) {
        // Transacts on the binder directly, because the proxy has no method that sends these
        // codes. The token is a valid one, so the answer depends on the code and not on a refused
        // interface.
        Parcel data, reply;
        data.writeInterfaceToken(dtv::IHwdtv::descriptor);
        EXPECT_EQ(::android::hardware::kHidlUnknownCodeAnswer, binder->transact(code, data, &reply, 0, nullptr)) << code;
    }
}

// The threadsafe style starts the test program afresh for each death check and runs this test
// again up to the statement that should die. The set-up below is therefore repeated in every child
// and must not depend on state left by other tests.
TEST(PackageStubDeathTest, HwdtvResultCallbackRuleUsesThePackageTags) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    sp<RuleBreakingDtv> impl = new RuleBreakingDtv;
    sp<dtv::IHwdtv> proxy = new dtv::BpHwHwdtv(remoteOf(::android::hardware::getOrCreateCachedBinder(impl.get())));
    struct Case {
        CbMode mode;
        std::function<void()> call;
        // A regular expression matched against the child's error output. The ".*" lets other text
        // stand between the interface tag and the method name, and "\\." stands for a literal full
        // stop.
        const char* message;
    };
    const Case cases[] = {
            {CbMode::kNever, [&] { proxy->hwInvoke("a", [](int32_t, const hidl_string&) {}); },
             "vendor.korvane.hardware.hwdtv@1.0::Hwdtv.*hwInvoke: _hidl_cb not called, but must be called once\\."},
            {CbMode::kTwice, [&] { proxy->hwInvoke("a", [](int32_t, const hidl_string&) {}); },
             "vendor.korvane.hardware.hwdtv@1.0::Hwdtv.*hwInvoke: _hidl_cb called a second time, but must be called "
             "once\\."},
            {CbMode::kNever, [&] { proxy->getCapBuffer(1, [](const hidl_memory&) {}); },
             "vendor.korvane.hardware.hwdtv@1.0::Hwdtv.*getCapBuffer: _hidl_cb not called, but must be called once\\."},
            {CbMode::kTwice, [&] { proxy->getCapBuffer(1, [](const hidl_memory&) {}); },
             "vendor.korvane.hardware.hwdtv@1.0::Hwdtv.*getCapBuffer: _hidl_cb called a second time, but must be "
             "called once\\."},
    };
    for (const Case& c : cases) {
        // Set before EXPECT_DEATH, in the loop itself, so a child that runs the test again reaches
        // its case with the right mode. The abort happens in the child, and the parent goes on to
        // the next row.
        impl->mode = c.mode;
        EXPECT_DEATH(c.call(), c.message);
    }

    // Returns success without running the callback, which checks the same rule on the callback
    // interface's own stub; the expected message therefore names HwdtvCallback.
    struct Silent : public dtv::IHwdtvCallback {
        Return<void> hwNotify(int32_t, int32_t, int32_t, int32_t, const hidl_string&, hwNotify_cb) override {
            return Void();
        }
    };
    sp<Silent> silent = new Silent;
    sp<dtv::IHwdtvCallback> cbProxy =
            new dtv::BpHwHwdtvCallback(remoteOf(::android::hardware::getOrCreateCachedBinder(silent.get())));
    EXPECT_DEATH(cbProxy->hwNotify(1, 2, 3, 4, "d", [](const hidl_string&) {}),
                 "vendor.korvane.hardware.hwdtv@1.0::HwdtvCallback.*hwNotify: _hidl_cb not called, but must be called "
                 "once\\.");
}
