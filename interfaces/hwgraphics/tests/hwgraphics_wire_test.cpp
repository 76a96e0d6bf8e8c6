// The graphics package's proxies and stubs on the wire, in one process over the
// transport's loopback mode (full parcel flattening, no broker).
#include <vendor/korvane/hardware/hwgraphics/1.0/BnHwGraphics.h>
#include <vendor/korvane/hardware/hwgraphics/1.0/BpHwGraphics.h>
#include <vendor/korvane/hardware/hwgraphics/1.0/BpHwGraphicsCallback.h>
#include <vendor/korvane/hardware/hwgraphics/1.0/IGraphics.h>
#include <vendor/korvane/hardware/hwgraphics/1.0/IGraphicsCallback.h>
#include <vendor/korvane/hardware/hwgraphics/1.0/hwtypes.h>

#include <hidl/HidlBinderSupport.h>
#include <hwbinder/Binder.h>
#include <hwbinder/HwServiceRegistry.h>
#include <hwbinder/Parcel.h>
#include <hwbinder/ProcessState.h>
#include <kvtest/wire.h>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

using ::android::OK;
using ::android::sp;
using ::android::status_t;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::IBinder;
using ::android::hardware::Parcel;
using ::android::hardware::Return;
using ::android::hardware::Status;
using ::android::hardware::Void;
using namespace ::vendor::korvane::hardware::hwgraphics::V1_0;

using kvtest::Recorder;
using kvtest::remoteOf;

namespace {

// Used both as the token of the hand-built parcel and as the expected head of the interface chain,
// so it is written out instead of being taken from the generated interface.
constexpr const char kGraphics[] = "vendor.korvane.hardware.hwgraphics@1.0::IGraphics";
constexpr const char kGraphicsCb[] = "vendor.korvane.hardware.hwgraphics@1.0::IGraphicsCallback";

// Registered during static initialisation, so the loopback setup is in place before the first
// test. The test framework takes ownership of the object.
const auto* const gEnv = ::testing::AddGlobalTestEnvironment(new kvtest::LoopbackEnv);

// Implementation behind the stub. Methods with a plain numeric result answer their own transaction
// code, from voInit's 1 to SetSecureLayerFlag's 22, so a misrouted call shows in its result.
// PresentOverlay has code 17 but answers 0x77 through its callback, and CloseOverlay, code 21,
// returns nothing.
struct Graphics : public IGraphics {
    HwLayer lastLayer{};
    // The scalar part of the last layer, copied as raw bytes. The handle behind it is left out,
    // because it holds a pointer that differs between sender and receiver.
    std::vector<uint8_t> lastHead;
    // Stays zeroed if no handle with exactly one descriptor arrives, and the comparison with the
    // sender's file then fails.
    struct stat lastStat {};
    bool lastFlag = false;
    bool gotNullCallback = false;
    Return<uint32_t> voInit(uint32_t, uint32_t) override { return 1; }
    Return<uint32_t> voDeinit() override { return 2; }
    Return<uint32_t> voWindowSetting(uint32_t, uint32_t) override { return 3; }
    Return<uint32_t> voDoFramex(uint32_t, uint32_t, uint32_t, uint32_t) override { return 4; }
    Return<uint32_t> voSetSyncAttr(uint32_t, int32_t, int32_t) override { return 5; }
    Return<uint32_t> voGetFormat() override { return 6; }
    Return<uint32_t> voDoFramexSync() override { return 7; }
    Return<uint32_t> voRM_Register() override { return 8; }
    Return<uint32_t> voRM_unregister() override { return 9; }
    Return<uint32_t> voRM_AcquireResource() override { return 10; }
    Return<int32_t> SetCallback(const sp<IGraphicsCallback>& cb) override {
        // Set on each call, so it describes the latest callback alone. The callback itself is not
        // kept.
        gotNullCallback = cb == nullptr;
        return 11;
    }
    Return<uint32_t> sfVoInit() override { return 12; }
    Return<uint32_t> sfVoDeinit() override { return 13; }
    Return<uint32_t> sfVoSetWindowEnable(uint32_t, bool) override { return 14; }
    Return<uint32_t> sfVoDestroyWindow(uint32_t) override { return 15; }
    Return<uint32_t> sfScreencapvideo(uint32_t, uint32_t, uint32_t, uint32_t) override { return 16; }
    Return<void> PresentOverlay(const HwLayer& layer, bool flag, PresentOverlay_cb cb) override {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&layer);
        // The layer belongs to the caller and is only valid during this call, so what the test
        // needs is taken out here. 16 bytes cover the four 32-bit fields in front of the handle.
        lastHead.assign(p, p + 16);
        lastFlag = flag;
        const native_handle_t* h = layer.buffer.getNativeHandle();
        // The descriptor has to be examined before the method returns, as the received handle is
        // not kept. The test identifies the file by what fstat reports.
        if (h != nullptr && h->numFds == 1) fstat(h->data[0], &lastStat);
        cb(0x77, hidl_handle());  // no fence
        return Void();
    }
    Return<int32_t> SetOverlayPosition(int32_t, int32_t, int32_t, int32_t, int32_t) override { return 18; }
    Return<int32_t> SetOverlayCrop(int32_t, int32_t, int32_t, int32_t, int32_t) override { return 19; }
    Return<int32_t> SetOverlayTransform(int32_t, uint32_t) override { return 20; }
    Return<void> CloseOverlay(int32_t) override { return Void(); }
    Return<uint32_t> SetSecureLayerFlag(bool) override { return 22; }
};

struct Callback : public IGraphicsCallback {
    Return<int32_t> hwNotify() override { return 42; }
};

// Every method of the proxy sends its code in declaration order, two-way, and waits for
// the reply (a scalar result comes from it).
TEST(GraphicsProxy, EveryMethodSendsItsCodeTwoWay) {
    sp<Recorder> rec = new Recorder;
    sp<BpHwGraphics> proxy = new BpHwGraphics(rec);
    // The reply that the next calls will find. It holds a single word, which suits the methods
    // with a scalar result but not PresentOverlay.
    rec->answer = [](Parcel* reply) { reply->writeUint32(0xABCD); };
    HwLayer layer{};
    // The position in this list is the expectation: the entry at index i has to send code i + 1.
    // SetCallback, at index 10, is code 11.
    std::vector<std::function<bool()>> calls = {
        [&] { return proxy->voInit(1, 2) == 0xABCDu; },
        [&] { return proxy->voDeinit() == 0xABCDu; },
        [&] { return proxy->voWindowSetting(1, 2) == 0xABCDu; },
        [&] { return proxy->voDoFramex(1, 2, 3, 4) == 0xABCDu; },
        [&] { return proxy->voSetSyncAttr(1, 2, 3) == 0xABCDu; },
        [&] { return proxy->voGetFormat() == 0xABCDu; },
        [&] { return proxy->voDoFramexSync() == 0xABCDu; },
        [&] { return proxy->voRM_Register() == 0xABCDu; },
        [&] { return proxy->voRM_unregister() == 0xABCDu; },
        [&] { return proxy->voRM_AcquireResource() == 0xABCDu; },
        [&] { return proxy->SetCallback(nullptr) == 0xABCD; },
        [&] { return proxy->sfVoInit() == 0xABCDu; },
        [&] { return proxy->sfVoDeinit() == 0xABCDu; },
        [&] { return proxy->sfVoSetWindowEnable(1, true) == 0xABCDu; },
        [&] { return proxy->sfVoDestroyWindow(1) == 0xABCDu; },
        [&] { return proxy->sfScreencapvideo(0, 1, 2, 3) == 0xABCDu; },
        [&] {
            // PresentOverlay's reply holds a result followed by a handle, so the one-word answer
            // is exchanged for this call.
            rec->answer = [](Parcel* reply) {
                reply->writeUint32(0xABCD);
                reply->writeNativeHandleNoDup(nullptr);
            };
            // Starts false, so the entry also fails if the result callback never runs.
            bool ok = false;
            bool r = proxy->PresentOverlay(layer, false, [&](uint32_t v, const hidl_handle& f) {
                              ok = v == 0xABCDu && f.getNativeHandle() == nullptr;
                          }).isOk();
            // Puts the one-word answer back for the entries that follow, which expect 0xABCD
            // alone.
            rec->answer = [](Parcel* reply) { reply->writeUint32(0xABCD); };
            return r && ok;
        },
        [&] { return proxy->SetOverlayPosition(1, 2, 3, 4, 5) == 0xABCD; },
        [&] { return proxy->SetOverlayCrop(1, 2, 3, 4, 5) == 0xABCD; },
        [&] { return proxy->SetOverlayTransform(1, 2) == 0xABCD; },
        [&] { return proxy->CloseOverlay(1).isOk(); },
        [&] { return proxy->SetSecureLayerFlag(true) == 0xABCDu; },
    };
    ASSERT_EQ(22u, calls.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        // Sets a value that no correct call leaves behind. Without it, the 0 from the previous
        // call would pass even if this one recorded nothing.
        rec->flags = ~0u;
        EXPECT_TRUE(calls[i]()) << "method " << i + 1;
        EXPECT_EQ(i + 1, rec->code);
        EXPECT_EQ(0u, rec->flags) << "method " << i + 1;
    }
    // The callback interface numbers its methods separately, so its single method has code 1
    // again, although it shares the recorder with the graphics proxy.
    sp<BpHwGraphicsCallback> cbProxy = new BpHwGraphicsCallback(rec);
    rec->answer = [](Parcel* reply) { reply->writeInt32(5); };
    EXPECT_EQ(5, static_cast<int32_t>(cbProxy->hwNotify()));
    EXPECT_EQ(1u, rec->code);
    EXPECT_EQ(0u, rec->flags);
}

// PresentOverlay: the 32-byte record as one buffer, its handle embedded at offset 16, then
// the bool; exactly what a hand-built parcel holds.
TEST(GraphicsProxy, PresentOverlayWritesTheRecordWithItsEmbeddedHandle) {
    sp<Recorder> rec = new Recorder;
    sp<BpHwGraphics> proxy = new BpHwGraphics(rec);
    // Room for one descriptor and one integer. The descriptor goes in data[0] and the integer
    // after it, so both kinds of handle content are covered.
    native_handle_t* nh = native_handle_create(1, 1);
    nh->data[0] = memfd_create("buf", MFD_CLOEXEC);
    nh->data[1] = 99;
    HwLayer layer{};
    // The four fields get clearly different values, so a swapped or shortened field changes the
    // bytes compared.
    layer.adapterParam = 0x11223344;
    layer.reserved0 = 0x55667788;
    layer.layerId = -3;
    layer.reserved1 = 0x99AABBCC;
    // The layer only borrows the handle, so the test closes and deletes it itself once the proxy
    // is done.
    layer.buffer = nh;

    Parcel expected;
    // Receives the index of the record's buffer in the parcel. The embedded handle needs it to say
    // which buffer it belongs to.
    size_t parent = 0;
    ASSERT_EQ(OK, expected.writeInterfaceToken(kGraphics));
    ASSERT_EQ(OK, expected.writeBuffer(&layer, sizeof(layer), &parent));
    // 16 is where the handle sits in the record, behind four fields of 4 bytes each. The receiver
    // uses this offset to set the pointer in its own copy.
    ASSERT_EQ(OK, ::android::hardware::writeEmbeddedToParcel(layer.buffer, &expected, parent, 16));
    ASSERT_EQ(OK, expected.writeBool(true));
    // The proxy reads a result and a handle from the reply, so both have to be there for isOk to
    // hold.
    rec->answer = [](Parcel* reply) {
        reply->writeUint32(0);
        reply->writeNativeHandleNoDup(nullptr);
    };
    ASSERT_TRUE(proxy->PresentOverlay(layer, true, [](uint32_t, const hidl_handle&) {}).isOk());
    EXPECT_EQ(17u, rec->code);
    // Buffers are entered in a parcel by address, so the bytes can only match because both parcels
    // were made from the same layer and the same handle.
    EXPECT_EQ(std::vector<uint8_t>(expected.data(), expected.data() + expected.dataSize()), rec->bytes);
    // Counts the buffers and handles in the parcel. The kernel finds them through a separate list,
    // which the byte comparison does not cover.
    EXPECT_EQ(expected.ipcObjectsCount(), rec->objects);
    // Closing comes first, since it reads the descriptors from the memory that the delete then
    // frees.
    native_handle_close(nh);
    native_handle_delete(nh);
}

// Through a stub: the implementation gets the first 16 bytes unchanged and our very file;
// a null fence reaches the client as null; a null callback reaches the implementation as null.
TEST(GraphicsStub, RecordHandleAndNullsCrossUnchanged) {
    sp<Graphics> impl = new Graphics;
    // Gets the stub for the implementation and then a remote view of it, so the calls below are
    // flattened instead of being plain virtual calls.
    sp<IBinder> binder = remoteOf(::android::hardware::getOrCreateCachedBinder(impl.get()));
    ASSERT_NE(nullptr, binder.get());
    sp<BpHwGraphics> proxy = new BpHwGraphics(binder);

    native_handle_t* nh = native_handle_create(1, 0);
    nh->data[0] = memfd_create("buf", MFD_CLOEXEC);
    struct stat mine {};
    // The receiver may see another descriptor number for the same open file, so the file's
    // identity is recorded for the comparison.
    fstat(nh->data[0], &mine);
    HwLayer layer{};
    layer.adapterParam = 0xDEADBEEF;
    layer.reserved0 = 0x01020304;
    layer.layerId = 7;
    // The high bit is set here and in the first field, which would show a value that was narrowed
    // or converted on the way.
    layer.reserved1 = 0xFFFFFFFE;
    layer.buffer = nh;
    int calls = 0;
    // Starts false, so a callback that never ran cannot pass for a null fence.
    bool nullFence = false;
    uint32_t result = 0;
    ASSERT_TRUE(proxy->PresentOverlay(layer, true, [&](uint32_t r, const hidl_handle& f) {
                         ++calls;
                         result = r;
                         nullFence = f.getNativeHandle() == nullptr;
                     }).isOk());
    EXPECT_EQ(1, calls);
    EXPECT_EQ(0x77u, result);
    EXPECT_TRUE(nullFence);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&layer);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 16), impl->lastHead);
    EXPECT_TRUE(impl->lastFlag);
    // An inode number is unique only within its device, so both have to match to prove that it is
    // the same file.
    EXPECT_EQ(mine.st_ino, impl->lastStat.st_ino);
    EXPECT_EQ(mine.st_dev, impl->lastStat.st_dev);
    native_handle_close(nh);
    native_handle_delete(nh);

    EXPECT_EQ(11, static_cast<int32_t>(proxy->SetCallback(nullptr)));
    EXPECT_TRUE(impl->gotNullCallback);
    // A real callback after the null one has to turn the flag back to false, which shows that the
    // object arrives and that null is not simply the outcome of each call.
    EXPECT_EQ(11, static_cast<int32_t>(proxy->SetCallback(new Callback)));
    EXPECT_FALSE(impl->gotNullCallback);
    EXPECT_TRUE(proxy->CloseOverlay(3).isOk());
    EXPECT_EQ(22u, static_cast<uint32_t>(proxy->SetSecureLayerFlag(false)));
}

TEST(GraphicsPackage, DescriptorsAndHashChains) {
    // Both objects are asked directly, without a proxy, so this covers the local answers of the
    // generated classes.
    sp<Graphics> impl = new Graphics;
    sp<Callback> cb = new Callback;
    std::vector<std::string> descriptors;
    impl->interfaceChain([&](const hidl_vec<hidl_string>& chain) {
        // Copied into strings of the test's own, because the chain is lent only for the duration
        // of the callback.
        for (const auto& d : chain) descriptors.push_back(d);
    });
    EXPECT_EQ((std::vector<std::string>{kGraphics, "android.hidl.base@1.0::IBase"}), descriptors);
    std::string d;
    cb->interfaceDescriptor([&](const hidl_string& s) { d = s; });
    EXPECT_EQ(kGraphicsCb, d);
    // Handled through the base interface, so one loop can check two otherwise unrelated types.
    for (const sp<::android::hidl::base::V1_0::IBase>& obj :
         std::vector<sp<::android::hidl::base::V1_0::IBase>>{impl, cb}) {
        size_t entries = 0;
        bool ownNonZero = false;
        obj->getHashChain([&](const hidl_vec<::android::hardware::hidl_array<uint8_t, 32>>& chain) {
            entries = chain.size();
            // An empty chain has no entry 0 to read. It then fails at the expected size of 2, one
            // entry for the interface itself and one for IBase.
            if (entries > 0)
                for (size_t i = 0; i < 32; ++i) ownNonZero |= chain[0][i] != 0;
        });
        EXPECT_EQ(2u, entries);
        EXPECT_TRUE(ownNonZero);
    }
}

}  // namespace
