// A graphics service for the package tests: the scalar methods answer values made from
// their arguments (a method without arguments answers its own code); PresentOverlay
// reads the layer's buffer fd and answers a fence fd (the read end of a pipe holding
// "fence:" + what it read); SetCallback calls the callback back at once.
#include "impl_probe.h"

#include <vendor/korvane/hardware/hwgraphics/1.0/IGraphics.h>
#include <vendor/korvane/hardware/hwgraphics/1.0/IGraphicsCallback.h>

#include <cutils/native_handle.h>

#include <fcntl.h>

using ::android::sp;
using ::android::hardware::hidl_handle;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::vendor::korvane::hardware::hwgraphics::V1_0::HwLayer;
using ::vendor::korvane::hardware::hwgraphics::V1_0::IGraphics;
using ::vendor::korvane::hardware::hwgraphics::V1_0::IGraphicsCallback;

// Serves graphics calls with small arithmetic on the arguments, so a lost, swapped or truncated
// argument tends to show in the answer. Only voInit, SetCallback, PresentOverlay, CloseOverlay and
// notifySyspropsChanged log to gProbe; the other methods leave no trace there. PresentOverlay is
// the one method that handles file descriptors, and it owns the fence it makes until the client's
// callback has returned. HIDL_FETCH_IGraphics creates a new object per call, while the probe is
// shared by the whole process.
KVTEST_DEFINE_PROBE()

namespace {

class TestGraphics : public IGraphics {
public:
    Return<uint32_t> voInit(uint32_t w, uint32_t h) override {
        gProbe.record("voInit");
        return w + h;
    }
    Return<uint32_t> voDeinit() override { return 2; }
    Return<uint32_t> voWindowSetting(uint32_t w, uint32_t h) override { return w * h; }
    Return<uint32_t> voDoFramex(uint32_t w, uint32_t h, uint32_t c, uint32_t p) override { return w ^ h ^ c ^ p; }
    Return<uint32_t> voSetSyncAttr(uint32_t m, int32_t a1, int32_t a2) override {
        // The casts make the sum wrap modulo 2^32, so negative arguments still work: 1, -2 and 5
        // give 4.
        return m + static_cast<uint32_t>(a1) + static_cast<uint32_t>(a2);
    }
    Return<uint32_t> voGetFormat() override { return 6; }
    Return<uint32_t> voDoFramexSync() override { return 7; }
    Return<uint32_t> voRM_Register() override { return 8; }
    Return<uint32_t> voRM_unregister() override { return 9; }
    Return<uint32_t> voRM_AcquireResource() override { return 10; }
    Return<int32_t> SetCallback(const sp<IGraphicsCallback>& callback) override {
        gProbe.record(callback == nullptr ? "SetCallback(null)" : "SetCallback");
        if (callback == nullptr) return -1;
        Return<int32_t> r = callback->hwNotify();
        // A failed call back gives -2 and a null callback -1, so the two cases stay distinct. The
        // value of r is read only once isOk() holds.
        return r.isOk() ? static_cast<int32_t>(r) : -2;
    }
    Return<uint32_t> sfVoInit() override { return 12; }
    Return<uint32_t> sfVoDeinit() override { return 13; }
    // The lowest bit holds the flag and the rest the window: window 3 enabled gives 7, disabled 6.
    Return<uint32_t> sfVoSetWindowEnable(uint32_t window, bool enable) override { return window * 2 + (enable ? 1 : 0); }
    Return<uint32_t> sfVoDestroyWindow(uint32_t window) override { return window; }
    Return<uint32_t> sfScreencapvideo(uint32_t m, uint32_t w, uint32_t h, uint32_t p) override { return m + w + h + p; }

    Return<void> PresentOverlay(const HwLayer& layer, bool flag, PresentOverlay_cb cb) override {
        gProbe.record("PresentOverlay");
        std::string seen;
        const native_handle_t* in = layer.buffer.getNativeHandle();
        if (in != nullptr && in->numFds >= 1) {
            char buf[64];
            // pread starts at offset 0 whatever the file position is. The client shares that
            // position and has just written, so a plain read would begin at the end of the data
            // and find nothing.
            ssize_t n = pread(in->data[0], buf, sizeof(buf), 0);
            if (n > 0) seen.assign(buf, static_cast<size_t>(n));
        }
        // The flag adds 1000 to the layer id: layer 9 gives 1009 with the flag and 9 without.
        uint32_t ret = static_cast<uint32_t>(layer.layerId) + (flag ? 1000u : 0u);
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            // Without a pipe the client still gets ret, with an empty handle in place of the
            // fence.
            cb(ret, hidl_handle());
            return Void();
        }
        std::string fence = "fence:" + seen;
        // At most 6 + 64 bytes go in, which fits a pipe's buffer, so the write does not wait for a
        // reader.
        ssize_t w = write(fds[1], fence.data(), fence.size());
        (void)w;
        // With the write end closed, a reader gets the buffered text and then end of file instead
        // of blocking.
        close(fds[1]);
        // One fd and one int: the ints follow the fds in data, so data[1] carries the layer id.
        native_handle_t* out = native_handle_create(1, 1);
        out->data[0] = fds[0];
        out->data[1] = layer.layerId;
        cb(ret, hidl_handle(out));  // the handle stays ours; it must live until cb returns
        // Closing releases the pipe's read end and deleting frees the struct; neither call does
        // the other's work.
        native_handle_close(out);
        native_handle_delete(out);
        return Void();
    }
    Return<int32_t> SetOverlayPosition(int32_t id, int32_t l, int32_t t, int32_t r, int32_t b) override {
        return id + l + t + r + b;
    }
    Return<int32_t> SetOverlayCrop(int32_t id, int32_t l, int32_t t, int32_t r, int32_t b) override {
        // The factor 10 sets this answer apart from SetOverlayPosition: 2, 1, 1, 1, -1 gives 22
        // here and 4 there.
        return id * 10 + l + t + r + b;
    }
    Return<int32_t> SetOverlayTransform(int32_t id, uint32_t transform) override {
        return id + static_cast<int32_t>(transform);
    }
    Return<void> CloseOverlay(int32_t layerId) override {
        gProbe.record("CloseOverlay(" + std::to_string(layerId) + ")");
        return Void();
    }
    Return<uint32_t> SetSecureLayerFlag(bool hasSecureLayer) override { return hasSecureLayer ? 1 : 0; }
    Return<void> notifySyspropsChanged() override {
        gProbe.syspropsChanged();
        return IGraphics::notifySyspropsChanged();
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) IGraphics* HIDL_FETCH_IGraphics(const char* /*name*/) {
    return new TestGraphics();
}
