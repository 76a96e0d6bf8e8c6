// The graphics HAL service object: video output and freeze-frame requests go to the
// per-process video-output module, captures to Screencap, overlay layers to one overlay
// adapter per layer.
#define LOG_TAG "HwgraphicsService"
#include "Hwgraphics.h"

#include "Screencap.h"
#include "VideoOutput.h"

#include <kv_msp.h>
#include <log/log.h>

#include <unistd.h>

#include <algorithm>

namespace vendor {
namespace korvane {
namespace hardware {
namespace hwgraphics {
namespace V1_0 {
namespace implementation {

using ::android::hardware::Void;
using ::android::hardware::graphics::mapper::V2_0::Error;
using ::android::hardware::graphics::mapper::V2_0::IMapper;

namespace {

// The death cookie is the callback's own address, widened through uintptr_t so that it also fits
// on 32-bit builds. SetCallback hands it to linkToDeath and ForgetCallback compares against it to
// find the entry again.
uint64_t cookieOf(const IGraphicsCallback* pCallback) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pCallback));
}

// Both calls are needed: native_handle_close closes the descriptors the clone duplicated,
// native_handle_delete frees only the memory. Null is accepted because a layer presented without a
// buffer has a null entry in m_mapBuffers.
void freeBufferClone(native_handle_t* pHandle) {
    if (pHandle == nullptr) return;
    native_handle_close(pHandle);
    native_handle_delete(pHandle);
}

}  // namespace

Hwgraphics::Hwgraphics() {
    // A missing mapper does not stop construction: the other calls do not use it, and ImportBuffer
    // checks for null itself.
    m_pMapper = IMapper::getService("default", false);
    if (m_pMapper == nullptr) ALOGE("%s: cannnot acccess graphics mapper HAL!", "Hwgraphics");
    m_pDeathRecipient = new HwgraphicsDeathRecipient(this);
}

Hwgraphics::~Hwgraphics() {
    std::lock_guard<std::mutex> g(m_overlayLock);
    // m_mapBuffers holds raw handles that nothing else frees, unlike the adapters, which their
    // shared_ptr releases.
    for (auto& entry : m_mapBuffers) freeBufferClone(entry.second);
    m_mapBuffers.clear();
}

// ---------------------------------------------------------------- video output
Return<uint32_t> Hwgraphics::voInit(uint32_t width, uint32_t height) {
    // The worker thread is started after init whatever init returned; the client sees only init's
    // result.
    int s32Ret = init(width, height);
    worker_thread_init();
    return static_cast<uint32_t>(s32Ret);
}

Return<uint32_t> Hwgraphics::voDeinit() {
    vo_deinit();
    return 0;
}

Return<uint32_t> Hwgraphics::voWindowSetting(uint32_t width, uint32_t height) {
    vo_window_setting(width, height);
    return 0;
}

Return<uint32_t> Hwgraphics::voDoFramex(uint32_t width, uint32_t height, uint32_t c, uint32_t phyAddr) {
    ALOGI("Hwgraphics voDoFramex [%d,%d,%d,%d]", width, height, c, phyAddr);
    vo_do_framex(width, height, c, phyAddr);
    return 0;
}

// Ignores its arguments and answers 1 without touching the video-output module.
Return<uint32_t> Hwgraphics::voSetSyncAttr(uint32_t, int32_t, int32_t) { return 1; }

Return<uint32_t> Hwgraphics::voGetFormat() { return static_cast<uint32_t>(vo_get_format()); }

Return<uint32_t> Hwgraphics::voDoFramexSync() {
    vo_do_framex_sync();
    return 0;
}

Return<uint32_t> Hwgraphics::voRM_Register() { return static_cast<uint32_t>(RM_Register()); }

Return<uint32_t> Hwgraphics::voRM_unregister() {
    RM_unregister();
    return 0;
}

Return<uint32_t> Hwgraphics::voRM_AcquireResource() { return static_cast<uint32_t>(RM_AcquireResource()); }

// ---------------------------------------------------------------- callback and death
Return<int32_t> Hwgraphics::SetCallback(const sp<IGraphicsCallback>& callback) {
    ALOGI("Hwgraphics: setCallback");
    std::lock_guard<std::mutex> g(m_callbackLock);
    if (callback != nullptr) {
        Return<bool> linked = callback->linkToDeath(m_pDeathRecipient, cookieOf(callback.get()));
        // isOk is tested first because it covers a failed transport; reading the bool out of a
        // failed Return would abort the process.
        if (!linked.isOk() || !static_cast<bool>(linked)) {
            ALOGE("Hwgraphics: setCallback Failed to register death notification");
            return -1;
        }
        // The replaced callback stays linked; keeping it keeps its link alive.
        if (std::find(m_vecLinkedCallbacks.begin(), m_vecLinkedCallbacks.end(), callback) == m_vecLinkedCallbacks.end())
            m_vecLinkedCallbacks.push_back(callback);
    } else if (m_pCallback != nullptr) {
        ALOGI("Hwgraphics: unregister death notification");
        // Unlinking has to come before m_pCallback is overwritten below, as that pointer is the
        // only handle on the link being removed.
        m_pCallback->unlinkToDeath(m_pDeathRecipient);
        m_vecLinkedCallbacks.erase(std::remove(m_vecLinkedCallbacks.begin(), m_vecLinkedCallbacks.end(), m_pCallback),
                                   m_vecLinkedCallbacks.end());
    }
    m_pCallback = callback;
    return 0;
}

// Drops the list entry whose address equals the cookie. It takes m_callbackLock itself, so it must
// not be called with that lock held; m_pCallback is left alone.
void Hwgraphics::ForgetCallback(uint64_t cookie) {
    std::lock_guard<std::mutex> g(m_callbackLock);
    m_vecLinkedCallbacks.erase(std::remove_if(m_vecLinkedCallbacks.begin(), m_vecLinkedCallbacks.end(),
                                              [cookie](const sp<IGraphicsCallback>& cb) {
                                                  return cookieOf(cb.get()) == cookie;
                                              }),
                               m_vecLinkedCallbacks.end());
}

Hwgraphics::HwgraphicsDeathRecipient::HwgraphicsDeathRecipient(const sp<Hwgraphics>& pService)
    : m_pService(pService) {}

// Runs for any client still linked, including one whose callback has since been replaced. Video
// output is shut down first, then the list entry is dropped.
void Hwgraphics::HwgraphicsDeathRecipient::serviceDied(uint64_t cookie, const wp<::android::hidl::base::V1_0::IBase>&) {
    ALOGE("Hwgraphics: serviceDied");
    if (m_pService == nullptr) return;
    m_pService->voDeinit();
    // A dead client's callback is of no more use; the stored one stays until replaced.
    m_pService->ForgetCallback(cookie);
}

// ---------------------------------------------------------------- freeze-frame window
Return<uint32_t> Hwgraphics::sfVoInit() { return freezeInit() == KV_SUCCESS ? 0 : static_cast<uint32_t>(-1); }

Return<uint32_t> Hwgraphics::sfVoDeinit() { return freezeDeinit() == KV_SUCCESS ? 0 : static_cast<uint32_t>(-1); }

Return<uint32_t> Hwgraphics::sfVoSetWindowEnable(uint32_t window, bool enable) {
    return freezeSetWindowEnable(window, enable ? 1 : 0) == KV_SUCCESS ? 0 : static_cast<uint32_t>(-1);
}

Return<uint32_t> Hwgraphics::sfVoDestroyWindow(uint32_t window) {
    return freezeDestroyWindow(window) == KV_SUCCESS ? 0 : static_cast<uint32_t>(-1);
}

// ---------------------------------------------------------------- capture
Return<uint32_t> Hwgraphics::sfScreencapvideo(uint32_t mode, uint32_t width, uint32_t height, uint32_t phyAddr) {
    CaptureInfoData stInfo = {mode, width, height, phyAddr};
    int32_t s32Ret = Screencap::screencapVideo(stInfo);
    // Any nonzero capture result reaches the client as 1; the real value is only logged.
    if (s32Ret != 0) {
        ALOGE("captureScreen return error %d", s32Ret);
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------- overlay layers
std::shared_ptr<OverlayAdapter> Hwgraphics::GetOverlayAdapter(int32_t layerId, bool bCreate) {
    auto it = m_mapAdapters.find(layerId);
    if (it != m_mapAdapters.end()) return it->second;
    if (!bCreate) return nullptr;
    // The limit applies only to new layers: an id already in the map was returned above, even when
    // the map is full.
    if (m_mapAdapters.size() >= kMaxOverlayLayers) {
        ALOGE("layer %d refused: %zu layers open", layerId, m_mapAdapters.size());
        return nullptr;
    }
    std::shared_ptr<OverlayAdapter> adapter = std::make_shared<OverlayAdapter>();
    m_mapAdapters[layerId] = adapter;
    return adapter;
}

// emplace leaves an existing entry untouched and inserts false for a new layer, so the first
// lookup means "not queued yet". The reference points into the map: use it under m_overlayLock and
// not after CloseOverlay erases the layer.
bool& Hwgraphics::FirstBufferFlag(int32_t layerId) {
    return m_mapFirstBuffer.emplace(layerId, false).first->second;
}

// Frees the kept clone and removes its entry together, so no freed handle stays in the map.
// Callers hold m_overlayLock.
void Hwgraphics::ReleaseLayerBuffer(int32_t layerId) {
    auto it = m_mapBuffers.find(layerId);
    if (it == m_mapBuffers.end()) return;
    freeBufferClone(it->second);
    m_mapBuffers.erase(it);
}

// Until SetOverlayTransform has run for a layer, its buffers are kept but not queued. For example,
// layer 5 presents A, which is only cloned; SetOverlayTransform then queues A and sets the flag;
// presenting B afterwards queues B at once.
Return<void> Hwgraphics::PresentOverlay(const HwLayer& layer, bool flag, PresentOverlay_cb _hidl_cb) {
    int32_t s32Fence = -1;
    int32_t s32Ret;
    const native_handle_t* pBuffer = layer.buffer.getNativeHandle();
    do {
        std::lock_guard<std::mutex> g(m_overlayLock);
        // Starts as the error value, so each early break below reports failure without setting it
        // again. Leaving the do block also drops the lock before the client's callback runs.
        s32Ret = m_s32Err;
        // Checked before cloning, because the clone duplicates as many descriptors as numFds
        // claims. A null buffer passes: it is a layer without content.
        if (pBuffer != nullptr && (pBuffer->numFds < 0 || pBuffer->numFds > kMaxBufferFds)) {
            ALOGE("PresentOverlay: buffer of layer %d refused, %d descriptors", layer.layerId, pBuffer->numFds);
            break;
        }
        // The caller's handle lives only during this call: keep a copy of our own, made
        // before anything is shown, so a buffer that cannot be kept is refused whole.
        native_handle_t* pClone = nullptr;
        if (pBuffer != nullptr) {
            pClone = native_handle_clone(pBuffer);
            if (pClone == nullptr) {
                ALOGE("PresentOverlay: cannot keep the buffer of layer %d", layer.layerId);
                break;
            }
        }
        std::shared_ptr<OverlayAdapter> adapter = GetOverlayAdapter(layer.layerId, true);
        if (adapter == nullptr) {
            // The clone is not in the map yet, so this path has to free it by hand.
            freeBufferClone(pClone);
            break;
        }
        LayerInfo stInfo = {flag ? 1u : 0u, layer.layerId, layer.adapterParam, pBuffer};
        s32Ret = adapter->PrepareOverlayLayer(stInfo);
        bool& bFirstQueued = FirstBufferFlag(layer.layerId);
        if (bFirstQueued) {
            // The buffer is queued only if the layer was prepared successfully, and s32Fence is
            // filled in by the adapter; -1 means there is no fence.
            if (s32Ret == 0) s32Ret = adapter->QueueBuffer(pBuffer, s32Fence);
        } else {
            ALOGI("delay send first overlay buffer until overlay position was set");
        }
        // The previous clone is let go only after the new buffer has been handed to the adapter.
        // The new one is stored even when preparing or queuing failed, and a null clone is stored
        // as well, which leaves SetOverlayTransform nothing to queue.
        ReleaseLayerBuffer(layer.layerId);
        m_mapBuffers[layer.layerId] = pClone;
    } while (false);

    native_handle_t* pFenceHandle = nullptr;
    if (s32Fence >= 0) {
        // One descriptor and no integers, the form in which a fence travels over HIDL. If the
        // allocation fails, the client receives an empty handle.
        pFenceHandle = native_handle_create(1, 0);
        if (pFenceHandle != nullptr) pFenceHandle->data[0] = s32Fence;
    }
    hidl_handle fence(pFenceHandle);
    _hidl_cb(static_cast<uint32_t>(s32Ret), fence);
    // native_handle_delete does not close the descriptor, so the fence is closed once, on the next
    // line. Both must wait until the callback returns, because the hidl_handle only borrows the
    // native handle.
    if (pFenceHandle != nullptr) native_handle_delete(pFenceHandle);
    if (s32Fence != -1) close(s32Fence);
    return Void();
}

// Opens the layer if needed, so a position may be set before the first PresentOverlay. The lock
// covers only the lookup; the shared_ptr keeps the adapter alive if CloseOverlay removes the layer
// during SetPosition.
Return<int32_t> Hwgraphics::SetOverlayPosition(int32_t layerId, int32_t left, int32_t top, int32_t right,
                                               int32_t bottom) {
    std::shared_ptr<OverlayAdapter> adapter;
    {
        std::lock_guard<std::mutex> g(m_overlayLock);
        adapter = GetOverlayAdapter(layerId, true);
    }
    if (adapter == nullptr) return m_s32Err;
    // The log prints left, right, top, bottom, while the rectangle is filled left, top, right,
    // bottom: the corners 10, 20, 110, 220 are logged as [10, 110, 20, 220].
    ALOGI("SetOverlayPosition [%d, %d, %d, %d] for layer:%d", left, right, top, bottom, layerId);
    OverlayRect stRect = {left, top, right, bottom};
    return adapter->SetPosition(stRect);
}

Return<int32_t> Hwgraphics::SetOverlayCrop(int32_t layerId, int32_t left, int32_t top, int32_t right,
                                           int32_t bottom) {
    std::shared_ptr<OverlayAdapter> adapter;
    {
        std::lock_guard<std::mutex> g(m_overlayLock);
        // Unlike SetOverlayPosition, this does not create the layer: it must already have been
        // opened by a position or a present.
        adapter = GetOverlayAdapter(layerId, false);
    }
    if (adapter == nullptr) {
        ALOGE("SetOverlayCrop failed because layer %d is not exist", layerId);
        return m_s32Err;
    }
    ALOGI("SetOverlayCrop [%d, %d, %d, %d] for layer:%d", left, right, top, bottom, layerId);
    OverlayRect stRect = {left, top, right, bottom};
    return adapter->SetCrop(stRect);
}

// Setting the transform is what releases a layer's delayed first buffer. The lock is held
// throughout, so the kept clone cannot be freed by PresentOverlay or CloseOverlay while it is
// being queued.
Return<int32_t> Hwgraphics::SetOverlayTransform(int32_t layerId, uint32_t transform) {
    std::lock_guard<std::mutex> g(m_overlayLock);
    std::shared_ptr<OverlayAdapter> adapter = GetOverlayAdapter(layerId, false);
    if (adapter == nullptr) {
        ALOGE("SetOverlayTransform failed because layer %d is not exist", layerId);
        return m_s32Err;
    }
    ALOGI("SetOverlayTransform %d for layer:%d", transform, layerId);
    int32_t s32Ret = adapter->SetTransform(transform);
    bool& bFirstQueued = FirstBufferFlag(layerId);
    if (!bFirstQueued) {
        // A layer that has no buffer yet has nothing to show: never queue a null buffer.
        auto it = m_mapBuffers.find(layerId);
        const native_handle_t* pLatest = it == m_mapBuffers.end() ? nullptr : it->second;
        if (pLatest != nullptr) {
            int32_t s32Fence = -1;
            adapter->QueueBuffer(pLatest, s32Fence);
            // No client waits on this fence, so it is closed here to avoid leaking a descriptor.
            if (s32Fence >= 0) close(s32Fence);
            ALOGI("queue first overlay buffer after firstly SetOverlayTransform");
        }
        // Set even when no buffer was waiting, so that the next PresentOverlay queues its buffer
        // directly. Later transforms skip this block.
        bFirstQueued = true;
    }
    return s32Ret;
}

Return<void> Hwgraphics::CloseOverlay(int32_t layerId) {
    std::shared_ptr<OverlayAdapter> adapter;  // destroyed outside the lock
    {
        std::lock_guard<std::mutex> g(m_overlayLock);
        auto it = m_mapAdapters.find(layerId);
        if (it == m_mapAdapters.end()) {
            ALOGE("CloseOverlay failed because layer %d is not exist", layerId);
            return Void();
        }
        ALOGI("CloseOverlay layer %d", layerId);
        // Moving the pointer out first lets the map entry go while the adapter lives on until the
        // function returns, after the lock is released.
        adapter = std::move(it->second);
        m_mapAdapters.erase(it);
        ReleaseLayerBuffer(layerId);
        // Forgetting the flag makes a layer reopened under the same id hold back its first buffer
        // again until a transform is set.
        m_mapFirstBuffer.erase(layerId);
    }
    return Void();
}

Return<uint32_t> Hwgraphics::SetSecureLayerFlag(bool hasSecureLayer) {
    // The display module is opened and closed around each call, so no display state is held
    // between calls. Failures are logged and the client receives 0 in every case.
    int32_t s32Ret = KV_UNF_DISP_Init();
    if (s32Ret != KV_SUCCESS) ALOGE("call KV_UNF_DISP_Init failed, Ret=%#x", s32Ret);
    s32Ret = KV_UNF_DISP_SetSecureViewFlag(KV_UNF_DISPLAY1, hasSecureLayer ? KV_TRUE : KV_FALSE);
    ALOGD("KV_UNF_DISP_SetSecureViewFlag, hasSecureLayer: %d, ret: %d", hasSecureLayer, s32Ret);
    s32Ret = KV_UNF_DISP_DeInit();
    if (s32Ret != KV_SUCCESS) ALOGE("call KV_UNF_DISP_DeInit failed, Ret=%#x", s32Ret);
    return 0;
}

// ---------------------------------------------------------------- buffers
void* Hwgraphics::ImportBuffer(const hidl_handle& rawHandle) {
    if (m_pMapper == nullptr) {
        ALOGE("%s: mMapper is null!", "ImportBuffer");
        return nullptr;
    }
    void* pBuffer = nullptr;
    Error enError = Error::NONE;
    Return<void> ret = m_pMapper->importBuffer(rawHandle, [&](Error err, void* buffer) {
        enError = err;
        pBuffer = buffer;
    });
    // A failed transport and an error from the mapper are separate cases: in the first the lambda
    // may never run, leaving enError at NONE.
    if (!ret.isOk() || enError != Error::NONE) {
        ALOGE("Failed to import buffer %p", rawHandle.getNativeHandle());
        return nullptr;
    }
    return pBuffer;
}

// The HIDL passthrough loader finds this function by its symbol name, so it needs C linkage and
// must keep this spelling. The instance name is ignored, and each call creates a new service
// object.
extern "C" IGraphics* HIDL_FETCH_IGraphics(const char* /*name*/) {
    ALOGD("impl HIDL_FETCH_IGraphics");
    return new Hwgraphics();
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace hwgraphics
}  // namespace hardware
}  // namespace korvane
}  // namespace vendor
