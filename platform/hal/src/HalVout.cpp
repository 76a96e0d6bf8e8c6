// The stand-in's video-output table: channels and windows as live objects, records
// filled with a recognisable pattern, every call journaled and scriptable.
#include <hal/hal_vout.h>

#include "HalTable.h"

#include <cstring>

namespace {

using halcore::err;
using halcore::In;
using halcore::kNoIn;
using halcore::Out;
using halcore::ptrArg;
using halcore::run;
using halctl::Area;
using halctl::Obj;

constexpr Area A = Area::kVout;

// Shared window check: 0 for a live window, otherwise the invalid-handle status. Window operations
// end in it after any null checks of their own.
int32_t liveWin(uint32_t hWin) { return halcore::isLive(Obj::kWindow, hWin) ? 0 : err(HAL_ERR_INVALID_HANDLE); }

// For operations whose only argument is the window. Nothing is remembered about the window, so
// freezing or muting it changes no later answer. s32Word must be the slot's position in the table,
// since scripts and emptied slots are addressed by that same number.
int32_t winOp(int s32Word, const char* pszOp, uint32_t hWin) {
    return run(A, s32Word, pszOp, {hWin}, kNoIn, {}, [=] { return liveWin(hWin); });
}

// Sends n bytes at p as the call's input record. A null p sends no record and answers the
// null-pointer status, even when the window is dead too. The contents are not kept for a later
// get.
int32_t winSetRecord(int s32Word, const char* pszOp, uint32_t hWin, const void* p, size_t n) {
    In stIn = p != nullptr ? In{p, n} : kNoIn;
    return run(A, s32Word, pszOp, {hWin, ptrArg(p)}, stIn, {}, [=] { return p == nullptr ? err(HAL_ERR_NULL_PTR) : liveWin(hWin); });
}

// Fills the caller's n bytes with the pattern for this word, but only for a live window; on either
// error the work leaves the buffer alone. The buffer is listed as an out-value rather than an
// argument, which is what lets a script supply its bytes.
int32_t winGetRecord(int s32Word, const char* pszOp, uint32_t hWin, void* p, size_t n) {
    return run(A, s32Word, pszOp, {hWin}, kNoIn, {{p, n}}, [=] {
        if (p == nullptr) return err(HAL_ERR_NULL_PTR);
        int32_t s = liveWin(hWin);
        if (s == 0) halcore::fillPattern(p, n, s32Word);
        return s;
    });
}

// Coordinates pass through uint32_t before widening, so a negative one appears as its 32-bit
// pattern: x = -8 is passed as 4294967288, not as a sign-extended 64-bit value. The rectangle is
// neither range-checked nor stored.
int32_t setRect(int s32Word, const char* pszOp, uint32_t hWin, int32_t x, int32_t y, uint32_t w, uint32_t h) {
    return run(A, s32Word, pszOp, {hWin, static_cast<uint32_t>(x), static_cast<uint32_t>(y), w, h}, kNoIn, {},
               [=] { return liveWin(hWin); });
}

// Every live window answers the same rectangle, 10, 20, 1280, 720, whatever was set before. All
// four pointers are checked before any is written, so a call with one null pointer fills in none
// of them.
int32_t getRect(int s32Word, const char* pszOp, uint32_t hWin, int32_t* px, int32_t* py, uint32_t* pw, uint32_t* ph) {
    return run(A, s32Word, pszOp, {hWin}, kNoIn, {{px, 4}, {py, 4}, {pw, 4}, {ph, 4}}, [=] {
        if (px == nullptr || py == nullptr || pw == nullptr || ph == nullptr) return err(HAL_ERR_NULL_PTR);
        int32_t s = liveWin(hWin);
        if (s == 0) {
            *px = 10;
            *py = 20;
            *pw = 1280;
            *ph = 720;
        }
        return s;
    });
}

int32_t vout_init(_VOUT_DEVICE_S*, void* p) { return run(A, 0, "vout_init", {ptrArg(p)}, kNoIn, {}, [] { return 0; }); }

// The attributes are optional: a null pAttr just means that no record is sent, and the channel is
// still created. The new handle is written through phChan by createLive.
int32_t vout_open_channel(_VOUT_DEVICE_S*, uint32_t* phChan, const void* pAttr) {
    In stIn = pAttr != nullptr ? In{pAttr, HAL_VOUT_CHANNEL_ATTR_SIZE} : kNoIn;
    return run(A, 3, "vout_open_channel", {ptrArg(pAttr)}, stIn, {{phChan, 4}}, [=] {
        return halcore::createLive(Obj::kChannel, phChan);
    });
}

// Succeeds only while the channel is live, so closing the same handle twice answers the
// invalid-handle status the second time.
int32_t vout_close_channel(_VOUT_DEVICE_S*, uint32_t hChan, void* p) {
    return run(A, 4, "vout_close_channel", {hChan, ptrArg(p)}, kNoIn, {}, [=] {
        return halcore::removeLive(Obj::kChannel, hChan) ? 0 : err(HAL_ERR_INVALID_HANDLE);
    });
}

int32_t vout_term(_VOUT_DEVICE_S*, void* p) { return run(A, 5, "vout_term", {ptrArg(p)}, kNoIn, {}, [] { return 0; }); }

// Needs no open channel or window; a null buffer is the only error the work itself reports.
int32_t vout_get_capability(_VOUT_DEVICE_S*, void* p) {
    return run(A, 6, "vout_get_capability", {}, kNoIn, {{p, HAL_VOUT_CAPABILITY_SIZE}}, [=] {
        if (p == nullptr) return err(HAL_ERR_NULL_PTR);
        halcore::fillPattern(p, HAL_VOUT_CAPABILITY_SIZE, 6);
        return 0;
    });
}

// Takes any display number without checking it. The settings are passed on as the input record but
// not kept, so vout_display_get answers its pattern and not what was set here.
int32_t vout_display_set(_VOUT_DEVICE_S*, uint32_t u32Display, const void* p) {
    In stIn = p != nullptr ? In{p, HAL_VOUT_DISPLAY_SETTINGS_SIZE} : kNoIn;
    return run(A, 11, "vout_display_set", {u32Display, ptrArg(p)}, stIn, {}, [=] { return p == nullptr ? err(HAL_ERR_NULL_PTR) : 0; });
}

int32_t vout_display_get(_VOUT_DEVICE_S*, uint32_t u32Display, void* p) {
    return run(A, 12, "vout_display_get", {u32Display}, kNoIn, {{p, HAL_VOUT_DISPLAY_SETTINGS_SIZE}}, [=] {
        if (p == nullptr) return err(HAL_ERR_NULL_PTR);
        halcore::fillPattern(p, HAL_VOUT_DISPLAY_SETTINGS_SIZE, 12);
        return 0;
    });
}

// The out pointer is checked first, then the channel, which must have been opened and not yet
// closed. With a null phWin and a dead channel the answer is therefore the null-pointer status. A
// null pAttr is accepted, as it is for channels.
int32_t vout_window_create(_VOUT_DEVICE_S*, uint32_t hChan, uint32_t* phWin, const void* pAttr) {
    In stIn = pAttr != nullptr ? In{pAttr, HAL_VOUT_WINDOW_ATTR_SIZE} : kNoIn;
    return run(A, 28, "vout_window_create", {hChan, ptrArg(pAttr)}, stIn, {{phWin, 4}}, [=] {
        if (phWin == nullptr) return err(HAL_ERR_NULL_PTR);
        if (!halcore::isLive(Obj::kChannel, hChan)) return err(HAL_ERR_INVALID_HANDLE);
        return halcore::createLive(Obj::kWindow, phWin);
    });
}

// Only the window decides the result; hChan is passed on as an argument but not compared with the
// channel the window was created on.
int32_t vout_window_destroy(_VOUT_DEVICE_S*, uint32_t hChan, uint32_t hWin, void* p) {
    return run(A, 29, "vout_window_destroy", {hChan, hWin, ptrArg(p)}, kNoIn, {}, [=] {
        return halcore::removeLive(Obj::kWindow, hWin) ? 0 : err(HAL_ERR_INVALID_HANDLE);
    });
}

int32_t vout_window_set(_VOUT_DEVICE_S*, uint32_t hWin, const void* p) {
    return winSetRecord(30, "vout_window_set", hWin, p, HAL_VOUT_WINDOW_SETTINGS_SIZE);
}

int32_t vout_window_get(_VOUT_DEVICE_S*, uint32_t hWin, void* p) {
    return winGetRecord(32, "vout_window_get", hWin, p, HAL_VOUT_WINDOW_SETTINGS_SIZE);
}

int32_t set_input_rect(_VOUT_DEVICE_S*, uint32_t w, int32_t x, int32_t y, uint32_t cx, uint32_t cy) {
    return setRect(34, "vout_window_set_input_rect", w, x, y, cx, cy);
}
int32_t get_input_rect(_VOUT_DEVICE_S*, uint32_t w, int32_t* x, int32_t* y, uint32_t* cx, uint32_t* cy) {
    return getRect(35, "vout_window_get_input_rect", w, x, y, cx, cy);
}
int32_t set_output_rect(_VOUT_DEVICE_S*, uint32_t w, int32_t x, int32_t y, uint32_t cx, uint32_t cy) {
    return setRect(36, "vout_window_set_output_rect", w, x, y, cx, cy);
}
// Word 38, not 37: the numbers follow the table's slots, and the slot between has no operation
// here.
int32_t set_video_rect(_VOUT_DEVICE_S*, uint32_t w, int32_t x, int32_t y, uint32_t cx, uint32_t cy) {
    return setRect(38, "vout_window_set_video_rect", w, x, y, cx, cy);
}
int32_t get_video_rect(_VOUT_DEVICE_S*, uint32_t w, int32_t* x, int32_t* y, uint32_t* cx, uint32_t* cy) {
    return getRect(39, "vout_window_get_video_rect", w, x, y, cx, cy);
}

int32_t vout_window_get_status(_VOUT_DEVICE_S*, uint32_t hWin, void* p) {
    return winGetRecord(40, "vout_window_get_status", hWin, p, HAL_VOUT_WINDOW_STATUS_SIZE);
}

int32_t freeze(_VOUT_DEVICE_S*, uint32_t w) { return winOp(41, "vout_window_freeze", w); }
int32_t unfreeze(_VOUT_DEVICE_S*, uint32_t w) { return winOp(42, "vout_window_unfreeze", w); }

// Flag and value are passed on as arguments only; neither affects the status.
int32_t freeze_ex(_VOUT_DEVICE_S*, uint32_t hWin, uint32_t u32Flag, uint32_t u32Value) {
    return run(A, 43, "vout_window_freeze_ex", {hWin, u32Flag, u32Value}, kNoIn, {}, [=] { return liveWin(hWin); });
}

int32_t mute(_VOUT_DEVICE_S*, uint32_t w) { return winOp(46, "vout_window_mute", w); }
int32_t unmute(_VOUT_DEVICE_S*, uint32_t w) { return winOp(47, "vout_window_unmute", w); }

// Any hInput is accepted, since only the window is checked. Attaching leaves no state behind, so
// detach_input succeeds without an earlier attach.
int32_t attach_input(_VOUT_DEVICE_S*, uint32_t hWin, uint32_t hInput) {
    return run(A, 48, "vout_window_attach_input", {hWin, hInput}, kNoIn, {}, [=] { return liveWin(hWin); });
}

int32_t detach_input(_VOUT_DEVICE_S*, uint32_t hWin, uint32_t hInput) {
    return run(A, 49, "vout_window_detach_input", {hWin, hInput}, kNoIn, {}, [=] { return liveWin(hWin); });
}

int32_t set_zorder(_VOUT_DEVICE_S*, uint32_t hWin, uint32_t u32Z) {
    return run(A, 53, "vout_window_set_zorder", {hWin, u32Z}, kNoIn, {}, [=] { return liveWin(hWin); });
}

int32_t reset_win(_VOUT_DEVICE_S*, uint32_t hWin, uint32_t u32Value) {
    return run(A, 57, "vout_window_reset", {hWin, u32Value}, kNoIn, {}, [=] { return liveWin(hWin); });
}

// Answers the fixed values 25, 1920 and 1080 for a live window. As in getRect, all the pointers
// must be non-null before anything is written.
int32_t get_playinfo(_VOUT_DEVICE_S*, uint32_t hWin, uint32_t* pa, uint32_t* pb, uint32_t* pc) {
    return run(A, 59, "vout_window_get_playinfo", {hWin}, kNoIn, {{pa, 4}, {pb, 4}, {pc, 4}}, [=] {
        if (pa == nullptr || pb == nullptr || pc == nullptr) return err(HAL_ERR_NULL_PTR);
        int32_t s = liveWin(hWin);
        if (s == 0) {
            *pa = 25;
            *pb = 1920;
            *pc = 1080;
        }
        return s;
    });
}

// Answers 1 for every live window; a test that needs another value scripts word 60.
int32_t get_hdr_type(_VOUT_DEVICE_S*, uint32_t hWin, uint32_t* p) {
    return run(A, 60, "vout_window_get_hdr_type", {hWin}, kNoIn, {{p, 4}}, [=] {
        if (p == nullptr) return err(HAL_ERR_NULL_PTR);
        int32_t s = liveWin(hWin);
        if (s == 0) *p = 1;
        return s;
    });
}

int32_t close_hdr_path(_VOUT_DEVICE_S*, uint32_t hWin, uint8_t u8Value) {
    return run(A, 64, "vout_window_close_hdr_path", {hWin, u8Value}, kNoIn, {}, [=] { return liveWin(hWin); });
}

// Slots not assigned below stay null from the memset, so a caller has to test a slot before
// calling it. Each function assigned here must pass run the word number of the slot it is stored
// in.
_VOUT_DEVICE_S makeTable() {
    _VOUT_DEVICE_S t;
    memset(&t, 0, sizeof(t));
    t.vout_init = vout_init;
    t.vout_open_channel = vout_open_channel;
    t.vout_close_channel = vout_close_channel;
    t.vout_term = vout_term;
    t.vout_get_capability = vout_get_capability;
    t.vout_display_set = vout_display_set;
    t.vout_display_get = vout_display_get;
    t.vout_window_create = vout_window_create;
    t.vout_window_destroy = vout_window_destroy;
    t.vout_window_set = vout_window_set;
    t.vout_window_get = vout_window_get;
    t.vout_window_set_input_rect = set_input_rect;
    t.vout_window_get_input_rect = get_input_rect;
    t.vout_window_set_output_rect = set_output_rect;
    t.vout_window_set_video_rect = set_video_rect;
    t.vout_window_get_video_rect = get_video_rect;
    t.vout_window_get_status = vout_window_get_status;
    t.vout_window_freeze = freeze;
    t.vout_window_unfreeze = unfreeze;
    t.vout_window_freeze_ex = freeze_ex;
    t.vout_window_mute = mute;
    t.vout_window_unmute = unmute;
    t.vout_window_attach_input = attach_input;
    t.vout_window_detach_input = detach_input;
    t.vout_window_set_zorder = set_zorder;
    t.vout_window_reset = reset_win;
    t.vout_window_get_playinfo = get_playinfo;
    t.vout_window_get_hdr_type = get_hdr_type;
    t.vout_window_close_hdr_path = close_hdr_path;
    return t;
}

// Has to stay above g_stTable, which is copied from it during initialisation. It is const because
// a reset restores emptied slots from it.
const _VOUT_DEVICE_S g_stDefaults = makeTable();
_VOUT_DEVICE_S g_stTable = g_stDefaults;

}  // namespace

// The first call registers the table, and each call makes sure the control is running. The answer
// is the same live record each time, or null while the getter is told to answer null.
extern "C" _VOUT_DEVICE_S* getVoutDevice(void) {
    return halcore::serveTable<_VOUT_DEVICE_S, HAL_VOUT_WORDS>(A, &g_stTable, &g_stDefaults);
}
