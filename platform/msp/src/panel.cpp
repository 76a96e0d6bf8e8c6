// The panel: Init, GetInfo, DeInit around each query.
#include "msp_internal.h"

using msp::detail::Entry;
using msp::detail::Sdk;
using msp::detail::sdk;

extern "C" {

// Hands out the panel description held in the shared Sdk, but only between counted Init and DeInit
// calls, with each call journalled through an Entry.
int32_t KV_UNF_PANEL_Init(void) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_PANEL_Init", {});
    int32_t st;
    if (e.injected(&st)) return e.done(st);
    ++s.panelInit;
    return e.done(KV_SUCCESS);
}

int32_t KV_UNF_PANEL_GetInfo(KV_UNF_PANEL_INFO_S *pstInfo) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_PANEL_GetInfo", {msp::detail::ptrArg(pstInfo)});
    // Registered before the checks but copied in done(), so a successful call journals the filled
    // struct and a null pointer an absent record.
    e.record("pstInfo", pstInfo, sizeof(*pstInfo));
    if (s.panelInit == 0) {
        e.breach("panel not initialised");
        return e.done(KV_ERR_PANEL_NOT_INIT);
    }
    if (!pstInfo) return e.done(KV_ERR_PANEL_NULL_PTR);
    int32_t st;
    if (e.injected(&st)) return e.done(st);
    *pstInfo = s.panel;
    return e.done(KV_SUCCESS);
}

int32_t KV_UNF_PANEL_DeInit(void) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_PANEL_DeInit", {});
    if (s.panelInit == 0) {
        e.breach("panel not initialised");
        return e.done(KV_ERR_PANEL_NOT_INIT);
    }
    int32_t st;
    // An injected failure keeps the count, so the panel stays initialised and another DeInit is
    // needed.
    if (e.injected(&st)) return e.done(st);
    --s.panelInit;
    return e.done(KV_SUCCESS);
}

}  // extern "C"
