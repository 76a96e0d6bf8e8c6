// Displays: counted init, interfaces attached before open, snapshots held until released.
#include "msp_internal.h"

using msp::detail::Entry;
using msp::detail::Sdk;
using msp::detail::sdk;

namespace {

// Models display calls as counters on the shared Sdk. A call locks Sdk::mutex, opens an Entry,
// checks order and arguments, asks whether a failure was injected, only then changes state, and
// leaves through done(), which journals it. The expected order is init, attach, open, and the
// reverse on the way down. A call out of order is noted as a breach; some are refused as well,
// while leftovers at the last DeInit are only noted. Open and interface counts are per display,
// but the snapshot, its attributes and its held flag are one set shared by the displays.
bool validDisp(KV_UNF_DISP_E enDisp) { return static_cast<uint32_t>(enDisp) < KV_UNF_DISPLAY_BUTT; }

// The checks every call after Init makes; false when the call must answer `*status`.
bool ready(Sdk &s, Entry &e, KV_UNF_DISP_E enDisp, int32_t *status) {
    // Order matters when both checks would fail: an uninitialised call with a bad display answers
    // KV_ERR_DISP_NOT_INIT and leaves a breach, while a bad display alone is refused without one.
    if (s.dispInit == 0) {
        e.breach("display not initialised");
        *status = KV_ERR_DISP_NOT_INIT;
        return false;
    }
    // Callers index dispOpen, dispIntf and secureView with enDisp once this has passed, so it must
    // run before any of those accesses.
    if (!validDisp(enDisp)) {
        *status = KV_ERR_DISP_INVALID_PARA;
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

int32_t KV_UNF_DISP_Init(void) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_DISP_Init", {});
    int32_t st;
    // Asked before the increment, so an Init made to fail leaves the count alone and needs no
    // matching DeInit.
    if (e.injected(&st)) return e.done(st);
    ++s.dispInit;
    return e.done(KV_SUCCESS);
}

int32_t KV_UNF_DISP_DeInit(void) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_DISP_DeInit", {});
    if (s.dispInit == 0) {
        e.breach("display not initialised");
        return e.done(KV_ERR_DISP_NOT_INIT);
    }
    // Only the DeInit that would take the count from 1 to 0 looks for leftovers; going from 2 to 1
    // reports nothing. The breaches do not stop the call.
    if (s.dispInit == 1) {
        for (int d = 0; d < KV_UNF_DISPLAY_BUTT; ++d) {
            if (s.dispOpen[d]) e.breach("display " + std::to_string(d) + " still open");
            if (s.dispIntf[d]) e.breach("display " + std::to_string(d) + " still has an interface attached");
        }
        if (s.snapshotHeld) e.breach("snapshot not released");
    }
    int32_t st;
    // A failure here keeps the count and the leftovers, so a repeated DeInit reports the same
    // breaches again.
    if (e.injected(&st)) return e.done(st);
    // The last DeInit drops opens, interfaces and the held snapshot. Secure flags and snapshot
    // attributes stay until they are set again or reset() runs.
    if (--s.dispInit == 0) {
        for (int d = 0; d < KV_UNF_DISPLAY_BUTT; ++d) s.dispOpen[d] = s.dispIntf[d] = 0;
        s.snapshotHeld = false;
    }
    return e.done(KV_SUCCESS);
}

int32_t KV_UNF_DISP_AttachIntf(KV_UNF_DISP_E enDisp, const KV_UNF_DISP_INTF_S *pstIntf, uint32_t u32IntfNum) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_DISP_AttachIntf", {static_cast<uint32_t>(enDisp), msp::detail::ptrArg(pstIntf), u32IntfNum});
    // done() will copy this many bytes from the caller's array, so the count is bounded before the
    // array is registered. A null array or a count outside 1 to 16 is journalled by its arguments
    // alone and refused below.
    if (pstIntf && u32IntfNum > 0 && u32IntfNum <= 16) e.record("pstIntf", pstIntf, u32IntfNum * sizeof(*pstIntf));
    int32_t st;
    if (!ready(s, e, enDisp, &st)) return e.done(st);
    if (!pstIntf) return e.done(KV_ERR_DISP_NULL_PTR);
    if (u32IntfNum == 0 || u32IntfNum > 16) return e.done(KV_ERR_DISP_INVALID_PARA);
    if (e.injected(&st)) return e.done(st);
    // Counts calls, not interfaces: attaching three in one call raises this by 1, and one Detach
    // takes it back.
    ++s.dispIntf[enDisp];
    return e.done(KV_SUCCESS);
}

int32_t KV_UNF_DISP_DetachIntf(KV_UNF_DISP_E enDisp, const KV_UNF_DISP_INTF_S *pstIntf, uint32_t u32IntfNum) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_DISP_DetachIntf", {static_cast<uint32_t>(enDisp), msp::detail::ptrArg(pstIntf), u32IntfNum});
    if (pstIntf && u32IntfNum > 0 && u32IntfNum <= 16) e.record("pstIntf", pstIntf, u32IntfNum * sizeof(*pstIntf));
    int32_t st;
    if (!ready(s, e, enDisp, &st)) return e.done(st);
    if (!pstIntf) return e.done(KV_ERR_DISP_NULL_PTR);
    if (u32IntfNum == 0 || u32IntfNum > 16) return e.done(KV_ERR_DISP_INVALID_PARA);
    if (s.dispIntf[enDisp] == 0) {
        e.breach("no interface attached");
        return e.done(KV_ERR_DISP_INVALID_OPT);
    }
    // Noted but not refused. With one attach and one open left, the breach is recorded and
    // dispIntf still drops to 0; with two attaches left there is no breach.
    if (s.dispIntf[enDisp] == 1 && s.dispOpen[enDisp] > 0) e.breach("display still open");
    if (e.injected(&st)) return e.done(st);
    --s.dispIntf[enDisp];
    return e.done(KV_SUCCESS);
}

int32_t KV_UNF_DISP_Open(KV_UNF_DISP_E enDisp) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_DISP_Open", {static_cast<uint32_t>(enDisp)});
    int32_t st;
    if (!ready(s, e, enDisp, &st)) return e.done(st);
    if (s.dispIntf[enDisp] == 0) {
        e.breach("no interface attached");
        return e.done(KV_ERR_DISP_INVALID_OPT);
    }
    if (e.injected(&st)) return e.done(st);
    // Opens nest: two successful Opens need two successful Closes before the display counts as
    // closed.
    ++s.dispOpen[enDisp];
    return e.done(KV_SUCCESS);
}

int32_t KV_UNF_DISP_Close(KV_UNF_DISP_E enDisp) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_DISP_Close", {static_cast<uint32_t>(enDisp)});
    int32_t st;
    if (!ready(s, e, enDisp, &st)) return e.done(st);
    if (s.dispOpen[enDisp] == 0) {
        e.breach("display not open");
        return e.done(KV_ERR_DISP_NOT_OPEN);
    }
    if (e.injected(&st)) return e.done(st);
    --s.dispOpen[enDisp];
    return e.done(KV_SUCCESS);
}

int32_t KV_UNF_DISP_SetSecureViewFlag(KV_UNF_DISP_E enDisp, KV_BOOL bSecure) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_DISP_SetSecureViewFlag", {static_cast<uint32_t>(enDisp), bSecure});
    int32_t st;
    if (!ready(s, e, enDisp, &st)) return e.done(st);
    if (e.injected(&st)) return e.done(st);
    // Any value other than KV_FALSE turns the flag on.
    s.secureView[enDisp] = bSecure != KV_FALSE;
    return e.done(KV_SUCCESS);
}

int32_t KV_UNF_DISP_SetSnapShotAttr(KV_UNF_DISP_E enDisp, const KV_UNF_DISP_SNAPSHOT_ATTR_S *pstAttr) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_DISP_SetSnapShotAttr", {static_cast<uint32_t>(enDisp), msp::detail::ptrArg(pstAttr)});
    // Registering a null pointer is fine: sizeof does not evaluate its operand, and done() marks
    // the record as not present.
    e.record("pstAttr", pstAttr, sizeof(*pstAttr));
    int32_t st;
    if (!ready(s, e, enDisp, &st)) return e.done(st);
    if (!pstAttr) return e.done(KV_ERR_DISP_NULL_PTR);
    if (pstAttr->u32Width == 0 || pstAttr->u32Height == 0) return e.done(KV_ERR_DISP_INVALID_PARA);
    if (e.injected(&st)) return e.done(st);
    // enDisp is checked but not stored with the attributes, so a later call for another display
    // replaces them.
    s.snapshotAttr = *pstAttr;
    s.snapshotAttrSet = true;
    return e.done(KV_SUCCESS);
}

int32_t KV_UNF_DISP_AcquireSnapshot(KV_UNF_DISP_E enDisp, KV_UNF_VIDEO_FRAME_INFO_S *pstFrame) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_DISP_AcquireSnapshot", {static_cast<uint32_t>(enDisp), msp::detail::ptrArg(pstFrame)});
    e.record("pstFrame", pstFrame, sizeof(*pstFrame));
    int32_t st;
    if (!ready(s, e, enDisp, &st)) return e.done(st);
    if (!pstFrame) return e.done(KV_ERR_DISP_NULL_PTR);
    // The flag covers the displays together, so a frame held from one also blocks acquiring from
    // another.
    if (s.snapshotHeld) {
        e.breach("snapshot acquired again before it was released");
        return e.done(KV_ERR_DISP_INVALID_OPT);
    }
    if (e.injected(&st)) return e.done(st);
    *pstFrame = s.snapshot;
    s.snapshotHeld = true;
    return e.done(KV_SUCCESS);
}

int32_t KV_UNF_DISP_ReleaseSnapshot(KV_UNF_DISP_E enDisp, KV_UNF_VIDEO_FRAME_INFO_S *pstFrame) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_DISP_ReleaseSnapshot", {static_cast<uint32_t>(enDisp), msp::detail::ptrArg(pstFrame)});
    e.record("pstFrame", pstFrame, sizeof(*pstFrame));
    int32_t st;
    if (!ready(s, e, enDisp, &st)) return e.done(st);
    if (!pstFrame) return e.done(KV_ERR_DISP_NULL_PTR);
    if (!s.snapshotHeld) {
        e.breach("no snapshot held");
        return e.done(KV_ERR_DISP_NO_SNAPSHOT);
    }
    // Only the luma address identifies the frame, and it is compared with the current snapshot,
    // not with a copy kept at acquire time. A mismatch leaves the snapshot held.
    if (pstFrame->u32YAddr != s.snapshot.u32YAddr) return e.done(KV_ERR_DISP_INVALID_PARA);
    // The snapshot comes back even when the release is made to fail: a caller can do no more.
    s.snapshotHeld = false;
    // Because the flag is already cleared, a second release after an injected failure answers
    // KV_ERR_DISP_NO_SNAPSHOT.
    if (e.injected(&st)) return e.done(st);
    return e.done(KV_SUCCESS);
}

}  // extern "C"
