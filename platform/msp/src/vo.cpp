// Video output: windows created, attached, timed and enabled, torn down in reverse; each
// window keeps its queued frames, the newest of which is on screen.
#include "msp_internal.h"

using msp::control::Window;
using msp::detail::Entry;
using msp::detail::ptrArg;
using msp::detail::Sdk;
using msp::detail::sdk;

namespace {

// The window of a call after Init, or null with the status to answer in *status.
Window *findWindow(Sdk &s, Entry &e, KV_HANDLE hWindow, int32_t *status) {
    // Checked before the lookup, so a call without Init gets the Init error and not a missing
    // window. The status is written only when the result is null.
    if (s.voInit == 0) {
        e.breach("video output not initialised");
        *status = KV_ERR_VO_NO_INIT;
        return nullptr;
    }
    auto it = s.windows.find(hWindow);
    if (it == s.windows.end()) {
        *status = KV_ERR_VO_WIN_NOT_EXIST;
        return nullptr;
    }
    // Points into the map and holds only while the mutex is held and the window exists.
    return &it->second;
}

}  // namespace

extern "C" {

// Counts the users of the video output. The mode is checked and recorded, but a later Init with
// another mode is not compared with the first.
int32_t KV_UNF_VO_Init(KV_UNF_VO_DEV_MODE_E enDevMode) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_VO_Init", {static_cast<uint32_t>(enDevMode)});
    if (static_cast<uint32_t>(enDevMode) >= KV_UNF_VO_DEV_MODE_BUTT) return e.done(KV_ERR_VO_INVALID_PARA);
    int32_t st;
    if (e.injected(&st)) return e.done(st);
    ++s.voInit;
    return e.done(KV_SUCCESS);
}

// Windows outlive every DeInit but the last. With a count of 2, the first call leaves them alone.
int32_t KV_UNF_VO_DeInit(void) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_VO_DeInit", {});
    if (s.voInit == 0) {
        e.breach("video output not initialised");
        return e.done(KV_ERR_VO_NO_INIT);
    }
    // Each window left over is noted separately with its handle, before an injected status can end
    // the call.
    if (s.voInit == 1)
        for (const auto &w : s.windows) e.breach("window " + msp::detail::hex(w.first) + " still exists");
    int32_t st;
    if (e.injected(&st)) return e.done(st);
    // Destroys what the caller left behind, including queued frames, so the next Init starts
    // without windows.
    if (--s.voInit == 0) s.windows.clear();
    return e.done(KV_SUCCESS);
}

// Stores a copy of the attributes under a new handle. The caller's handle is written only on
// success.
int32_t KV_UNF_VO_CreateWindow(const KV_UNF_WINDOW_ATTR_S *pstWinAttr, KV_HANDLE *phWindow) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_VO_CreateWindow", {ptrArg(pstWinAttr), ptrArg(phWindow)});
    e.record("pstWinAttr", pstWinAttr, sizeof(*pstWinAttr));
    e.record("phWindow", phWindow, sizeof(*phWindow));
    if (s.voInit == 0) {
        e.breach("video output not initialised");
        return e.done(KV_ERR_VO_NO_INIT);
    }
    if (!pstWinAttr || !phWindow) return e.done(KV_ERR_VO_NULL_PTR);
    if (pstWinAttr->enDisp > 2) return e.done(KV_ERR_VO_INVALID_PARA);  // displays 0 to 2
    int32_t st;
    if (e.injected(&st)) return e.done(st);
    if (s.windows.size() >= KV_UNF_VO_MAX_WINDOWS) return e.done(KV_ERR_VO_CREATE_ERR);
    Window w;
    // The upper half marks a window and the lower half holds the low 16 bits of the counter: a
    // counter of 3 gives 0x00110003.
    w.hWindow = 0x00110000u | (s.nextWindow++ & 0xffffu);
    w.stAttr = *pstWinAttr;
    s.windows[w.hWindow] = w;
    *phWindow = w.hWindow;
    return e.done(KV_SUCCESS);
}

// Expects a window that is disabled and detached. Either lapse is noted on its own, and the window
// is destroyed all the same.
int32_t KV_UNF_VO_DestroyWindow(KV_HANDLE hWindow) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_VO_DestroyWindow", {hWindow});
    int32_t st;
    Window *w = findWindow(s, e, hWindow, &st);
    if (!w) return e.done(st);
    if (w->enabled) e.breach("window still enabled");
    if (w->hSrc != KV_INVALID_HANDLE) e.breach("window still attached");
    // Here st takes the injected status; findWindow has left it unset, because it found the
    // window.
    if (e.injected(&st)) return e.done(st);
    s.windows.erase(hWindow);
    return e.done(KV_SUCCESS);
}

// A window has one source at a time. Attaching again is refused, even with the same source, until
// DetachWindow clears it.
int32_t KV_UNF_VO_AttachWindow(KV_HANDLE hWindow, KV_HANDLE hSrc) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_VO_AttachWindow", {hWindow, hSrc});
    int32_t st;
    Window *w = findWindow(s, e, hWindow, &st);
    if (!w) return e.done(st);
    if (hSrc == KV_INVALID_HANDLE) return e.done(KV_ERR_VO_INVALID_PARA);
    if (w->hSrc != KV_INVALID_HANDLE) return e.done(KV_ERR_VO_INVALID_OPT);
    if (e.injected(&st)) return e.done(st);
    w->hSrc = hSrc;
    return e.done(KV_SUCCESS);
}

// The source must be the one that was attached. A window without a source is a breach of the call
// order, while a wrong source only gets an error and stays attached.
int32_t KV_UNF_VO_DetachWindow(KV_HANDLE hWindow, KV_HANDLE hSrc) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_VO_DetachWindow", {hWindow, hSrc});
    int32_t st;
    Window *w = findWindow(s, e, hWindow, &st);
    if (!w) return e.done(st);
    if (w->hSrc == KV_INVALID_HANDLE) {
        e.breach("window not attached");
        return e.done(KV_ERR_VO_INVALID_OPT);
    }
    if (w->hSrc != hSrc) return e.done(KV_ERR_VO_INVALID_PARA);
    // The window should be disabled first. It is detached anyway and its enabled flag is not
    // changed.
    if (w->enabled) e.breach("window still enabled");
    if (e.injected(&st)) return e.done(st);
    w->hSrc = KV_INVALID_HANDLE;
    return e.done(KV_SUCCESS);
}

// Keeps the timing and sets the flag that SetWindowEnable looks for. DetachWindow does not clear
// that flag, so the timing still counts after a new attach.
int32_t KV_UNF_VO_SetTiming(KV_HANDLE hWindow, const KV_UNF_VO_TIMING_S *pstTiming) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_VO_SetTiming", {hWindow, ptrArg(pstTiming)});
    e.record("pstTiming", pstTiming, sizeof(*pstTiming));
    int32_t st;
    Window *w = findWindow(s, e, hWindow, &st);
    if (!w) return e.done(st);
    if (!pstTiming) return e.done(KV_ERR_VO_NULL_PTR);
    if (w->hSrc == KV_INVALID_HANDLE) e.breach("timing given before the window is attached");
    if (e.injected(&st)) return e.done(st);
    w->stTiming = *pstTiming;
    w->timingSet = true;
    return e.done(KV_SUCCESS);
}

// Enabling expects an attached window with its timing set; disabling has no such condition.
int32_t KV_UNF_VO_SetWindowEnable(KV_HANDLE hWindow, KV_BOOL bEnable) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_VO_SetWindowEnable", {hWindow, bEnable});
    int32_t st;
    Window *w = findWindow(s, e, hWindow, &st);
    if (!w) return e.done(st);
    if (bEnable) {
        // Only the first missing step is noted, as the timing itself should follow the attach. The
        // window is enabled in spite of the breach.
        if (w->hSrc == KV_INVALID_HANDLE) e.breach("window enabled before it is attached");
        else if (!w->timingSet) e.breach("window enabled before its timing is set");
    }
    if (e.injected(&st)) return e.done(st);
    w->enabled = bEnable != KV_FALSE;
    return e.done(KV_SUCCESS);
}

// Adds a copy of the frame information as the newest entry, which puts it on screen and frees the
// one before it for DeQueueFrame. The window need not be enabled or attached.
int32_t KV_UNF_VO_QueueFrame(KV_HANDLE hWindow, const KV_UNF_VIDEO_FRAME_INFO_S *pstFrame) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_VO_QueueFrame", {hWindow, ptrArg(pstFrame)});
    e.record("pstFrame", pstFrame, sizeof(*pstFrame));
    int32_t st;
    Window *w = findWindow(s, e, hWindow, &st);
    if (!w) return e.done(st);
    if (!pstFrame) return e.done(KV_ERR_VO_NULL_PTR);
    if (e.injected(&st)) return e.done(st);
    // The frame on screen counts towards the limit, so a full queue needs a DeQueueFrame before it
    // takes another.
    if (w->queued.size() >= KV_UNF_VO_MAX_QUEUED_FRAMES) return e.done(KV_ERR_VO_BUFQUE_FULL);
    w->queued.push_back(*pstFrame);
    // The second frame in a queue makes the first returnable, and a DeQueueFrame may be asleep
    // waiting for that.
    s.cv.notify_all();
    return e.done(KV_SUCCESS);
}

// Returns the oldest replaced frame. With A, B and C queued, two calls give A and then B; C stays
// until a newer frame is queued.
int32_t KV_UNF_VO_DeQueueFrame(KV_HANDLE hWindow, KV_UNF_VIDEO_FRAME_INFO_S *pstFrame, uint32_t u32TimeoutMs) {
    Sdk &s = sdk();
    std::unique_lock<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_VO_DeQueueFrame", {hWindow, ptrArg(pstFrame), u32TimeoutMs});
    e.record("pstFrame", pstFrame, sizeof(*pstFrame));
    int32_t st;
    Window *w = findWindow(s, e, hWindow, &st);
    if (!w) return e.done(st);
    if (!pstFrame) return e.done(KV_ERR_VO_NULL_PTR);
    if (e.injected(&st)) return e.done(st);
    // The newest frame is on screen; only the ones it replaced come back.
    auto returnable = [&] {
        // Looks the window up on every test, because the wait releases the mutex and DestroyWindow
        // may run meanwhile. A vanished window also ends the wait, since no frame can come from it
        // any more.
        auto it = s.windows.find(hWindow);
        return it == s.windows.end() || it->second.queued.size() >= 2;
    };
    // A timeout of 0 skips the wait and leaves the answer to the checks below.
    if (u32TimeoutMs > 0)
        s.cv.wait_for(lock, std::chrono::milliseconds(u32TimeoutMs), returnable);
    // The pointer from before the wait may be stale, so the window is looked up once more and its
    // absence reported.
    auto it = s.windows.find(hWindow);
    if (it == s.windows.end()) return e.done(KV_ERR_VO_WIN_NOT_EXIST);
    // Reached when the time ran out, or at once with a timeout of 0. One queued frame counts as
    // empty here, because it is on screen.
    if (it->second.queued.size() < 2) return e.done(KV_ERR_VO_BUFQUE_EMPTY);
    *pstFrame = it->second.queued.front();
    it->second.queued.erase(it->second.queued.begin());
    return e.done(KV_SUCCESS);
}

}  // extern "C"
