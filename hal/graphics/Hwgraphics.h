// The graphics HAL service (vendor.korvane.hardware.hwgraphics@1.0-impl).
#ifndef HWGRAPHICS_HWGRAPHICS_H
#define HWGRAPHICS_HWGRAPHICS_H

#include <vendor/korvane/hardware/hwgraphics/1.0/IGraphics.h>
#include <vendor/korvane/hardware/hwgraphics/1.0/IGraphicsCallback.h>

#include <android/hardware/graphics/mapper/2.0/IMapper.h>
#include <cutils/native_handle.h>
#include <hidl/HidlSupport.h>
#include <hidl/Status.h>
#include <overlayadapter/OverlayAdapter.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace vendor {
namespace korvane {
namespace hardware {
namespace hwgraphics {
namespace V1_0 {
namespace implementation {

using ::android::sp;
using ::android::wp;
using ::android::hardware::hidl_death_recipient;
using ::android::hardware::hidl_handle;
using ::android::hardware::Return;

struct Hwgraphics : public IGraphics {
    Hwgraphics();
    ~Hwgraphics() override;

    Return<uint32_t> voInit(uint32_t width, uint32_t height) override;
    Return<uint32_t> voDeinit() override;
    Return<uint32_t> voWindowSetting(uint32_t width, uint32_t height) override;
    Return<uint32_t> voDoFramex(uint32_t width, uint32_t height, uint32_t c, uint32_t phyAddr) override;
    Return<uint32_t> voSetSyncAttr(uint32_t mode, int32_t arg1, int32_t arg2) override;
    Return<uint32_t> voGetFormat() override;
    Return<uint32_t> voDoFramexSync() override;
    Return<uint32_t> voRM_Register() override;
    Return<uint32_t> voRM_unregister() override;
    Return<uint32_t> voRM_AcquireResource() override;
    Return<int32_t> SetCallback(const sp<IGraphicsCallback>& callback) override;
    Return<uint32_t> sfVoInit() override;
    Return<uint32_t> sfVoDeinit() override;
    Return<uint32_t> sfVoSetWindowEnable(uint32_t window, bool enable) override;
    Return<uint32_t> sfVoDestroyWindow(uint32_t window) override;
    Return<uint32_t> sfScreencapvideo(uint32_t mode, uint32_t width, uint32_t height, uint32_t phyAddr) override;
    Return<void> PresentOverlay(const HwLayer& layer, bool flag, PresentOverlay_cb _hidl_cb) override;
    Return<int32_t> SetOverlayPosition(int32_t layerId, int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    Return<int32_t> SetOverlayCrop(int32_t layerId, int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    Return<int32_t> SetOverlayTransform(int32_t layerId, uint32_t transform) override;
    Return<void> CloseOverlay(int32_t layerId) override;
    Return<uint32_t> SetSecureLayerFlag(bool hasSecureLayer) override;

    // What one client can make the service hold: layers (each an adapter and a kept
    // buffer) and the descriptors of a kept buffer (a graphic buffer needs one or two).
    static constexpr size_t kMaxOverlayLayers = 32;
    static constexpr int kMaxBufferFds = 4;

    // Imports a buffer through the mapper; null without a mapper or when it refuses.
    void* ImportBuffer(const hidl_handle& rawHandle);

    struct HwgraphicsDeathRecipient : public hidl_death_recipient {
        explicit HwgraphicsDeathRecipient(const sp<Hwgraphics>& pService);
        void serviceDied(uint64_t cookie, const wp<::android::hidl::base::V1_0::IBase>& who) override;

        sp<Hwgraphics> m_pService;  // service and recipient keep each other: both live until exit
    };

private:
    // Null when missing and not to be created, or when a new layer would pass the bound.
    std::shared_ptr<OverlayAdapter> GetOverlayAdapter(int32_t layerId, bool bCreate);  // m_overlayLock held
    bool& FirstBufferFlag(int32_t layerId);                                             // m_overlayLock held
    void ReleaseLayerBuffer(int32_t layerId);                                           // m_overlayLock held
    void ForgetCallback(uint64_t cookie);

    sp<::android::hardware::graphics::mapper::V2_0::IMapper> m_pMapper;

    // The three per-layer maps, all under m_overlayLock (a leaf lock: nothing else is taken
    // while it is held, the adapters' own locks apart). Buffers are clones this service owns.
    std::mutex m_overlayLock;
    std::map<int32_t, std::shared_ptr<OverlayAdapter>> m_mapAdapters;
    std::map<int32_t, native_handle_t*> m_mapBuffers;
    std::map<int32_t, bool> m_mapFirstBuffer;

    const int32_t m_s32Err = -1;

    // The stored callback and every earlier one that is still linked (a replaced callback
    // stays linked, so its owner's death still deinitialises video output; the link lives
    // only as long as its proxy). Under m_callbackLock, a leaf lock.
    std::mutex m_callbackLock;
    sp<IGraphicsCallback> m_pCallback;
    std::vector<sp<IGraphicsCallback>> m_vecLinkedCallbacks;
    sp<HwgraphicsDeathRecipient> m_pDeathRecipient;
};

extern "C" IGraphics* HIDL_FETCH_IGraphics(const char* name);

}  // namespace implementation
}  // namespace V1_0
}  // namespace hwgraphics
}  // namespace hardware
}  // namespace korvane
}  // namespace vendor

#endif
