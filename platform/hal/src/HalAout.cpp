// The stand-in's audio-output table: outputs and tracks as live objects, records filled
// with a recognisable pattern, every call journaled and scriptable.
#include <hal/hal_aout.h>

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

// Short name for the area that goes with each journaled call and with the table itself.
constexpr Area A = Area::kAout;

// Turns the shared live-object lookup into a status. This file keeps no track list of its own, so
// a handle is valid from track_create until track_destroy.
int32_t liveTrack(uint32_t hTrack) {
    return halcore::isLive(Obj::kTrack, hTrack) ? 0 : err(HAL_ERR_INVALID_HANDLE);
}

// Common body of the operations that carry nothing but a track. It checks the handle and keeps no
// play state, so pausing a track that was never started, or starting it twice, still gives 0.
int32_t trackOp(int s32Word, const char* pszOp, uint32_t hTrack) {
    return run(A, s32Word, pszOp, {hTrack}, kNoIn, {}, [=] { return liveTrack(hTrack); });
}

// Answers a value derived from the slot number, so a test can tell which getter replied: word 33
// gives 3300, word 39 gives 3900 and word 40 gives 4000. A null pointer is reported before a dead
// handle.
int32_t trackGet32(int s32Word, const char* pszOp, uint32_t hTrack, uint32_t* pu32Out) {
    return run(A, s32Word, pszOp, {hTrack, ptrArg(pu32Out)}, kNoIn, {{pu32Out, sizeof(*pu32Out)}}, [=] {
        if (pu32Out == nullptr) return err(HAL_ERR_NULL_PTR);
        int32_t s = liveTrack(hTrack);
        // Written on success only; with a dead handle this body leaves the caller's word as it
        // was.
        if (s == 0) *pu32Out = static_cast<uint32_t>(s32Word) * 100;
        return s;
    });
}

int32_t aout_init(_AOUT_DEVICE_S*, void* p) {
    return run(A, 0, "aout_init", {ptrArg(p)}, kNoIn, {}, [] { return 0; });
}

// Returns 0 without removing outputs or tracks here; those go through aout_close and
// track_destroy.
int32_t aout_term(_AOUT_DEVICE_S*, void* p) {
    return run(A, 1, "aout_term", {ptrArg(p)}, kNoIn, {}, [] { return 0; });
}

int32_t aout_get_capability(_AOUT_DEVICE_S*, void* p) {
    return run(A, 2, "aout_get_capability", {}, kNoIn, {{p, HAL_AOUT_CAPABILITY_SIZE}}, [=] {
        if (p == nullptr) return err(HAL_ERR_NULL_PTR);
        // The last argument is the slot number of this operation, as in the other pattern-filled
        // records of this table.
        halcore::fillPattern(p, HAL_AOUT_CAPABILITY_SIZE, 2);
        return 0;
    });
}

int32_t aout_open(_AOUT_DEVICE_S*, uint32_t* phAout, const void* pAttr) {
    // A null attribute is an error here, unlike in track_create. It gets its own run call because
    // the normal one describes HAL_AOUT_ATTR_SIZE input bytes at pAttr, and there are none to
    // read.
    if (pAttr == nullptr) {
        return run(A, 3, "aout_open", {ptrArg(pAttr)}, kNoIn, {{phAout, sizeof(uint32_t)}},
                   [] { return err(HAL_ERR_NULL_PTR); });
    }
    return run(A, 3, "aout_open", {ptrArg(pAttr)}, In{pAttr, HAL_AOUT_ATTR_SIZE}, {{phAout, sizeof(uint32_t)}}, [=] {
        return halcore::createLive(Obj::kOutput, phAout);
    });
}

int32_t aout_close(_AOUT_DEVICE_S*, uint32_t hAout, void* p) {
    return run(A, 4, "aout_close", {hAout, ptrArg(p)}, kNoIn, {}, [=] {
        // Removal doubles as the validity check, so closing the same output a second time gives
        // the invalid-handle error.
        return halcore::removeLive(Obj::kOutput, hAout) ? 0 : err(HAL_ERR_INVALID_HANDLE);
    });
}

int32_t aout_set_volume(_AOUT_DEVICE_S*, uint32_t a, uint32_t b, int32_t c, int32_t d) {
    // The signed values go through uint32_t because a braced list refuses the narrowing. A value
    // of -1 is therefore passed as 0xFFFFFFFF. Nothing is stored.
    return run(A, 5, "aout_set_volume", {a, b, static_cast<uint32_t>(c), static_cast<uint32_t>(d)}, kNoIn, {},
               [] { return 0; });
}

int32_t aout_get_volume(_AOUT_DEVICE_S*, uint32_t a, uint32_t b, int32_t* pc, int32_t* pd) {
    return run(A, 6, "aout_get_volume", {a, b}, kNoIn, {{pc, sizeof(int32_t)}, {pd, sizeof(int32_t)}}, [=] {
        // Both pointers are checked before either is written, so a failing call changes neither.
        // The answers are fixed at 60 and 61 whatever aout_set_volume was given; they differ so
        // that swapped outputs show.
        if (pc == nullptr || pd == nullptr) return err(HAL_ERR_NULL_PTR);
        *pc = 60;
        *pd = 61;
        return 0;
    });
}

int32_t aout_invoke(_AOUT_DEVICE_S*, uint32_t a, uint32_t b, uint8_t* pu8) {
    return run(A, 15, "aout_invoke", {a, b}, kNoIn, {{pu8, 1}}, [=] {
        if (pu8 == nullptr) return err(HAL_ERR_NULL_PTR);
        *pu8 = 1;
        return 0;
    });
}

int32_t track_get_default_attr(_AOUT_DEVICE_S*, void* p) {
    return run(A, 16, "track_get_default_attr", {}, kNoIn, {{p, HAL_AOUT_TRACK_ATTR_SIZE}}, [=] {
        if (p == nullptr) return err(HAL_ERR_NULL_PTR);
        halcore::fillPattern(p, HAL_AOUT_TRACK_ATTR_SIZE, 16);
        return 0;
    });
}

int32_t track_create(_AOUT_DEVICE_S*, uint32_t hAout, uint32_t* phTrack, const void* pAttr) {
    // Null attributes are accepted here: the call then simply has no input bytes, and a track is
    // still created.
    In stIn = pAttr != nullptr ? In{pAttr, HAL_AOUT_TRACK_ATTR_SIZE} : kNoIn;
    return run(A, 17, "track_create", {hAout, ptrArg(pAttr)}, stIn, {{phTrack, sizeof(uint32_t)}}, [=] {
        if (phTrack == nullptr) return err(HAL_ERR_NULL_PTR);
        // A track can only be created on an output that is live at this moment; the track itself
        // is registered without a link to that output.
        if (!halcore::isLive(Obj::kOutput, hAout)) return err(HAL_ERR_INVALID_HANDLE);
        return halcore::createLive(Obj::kTrack, phTrack);
    });
}

int32_t track_destroy(_AOUT_DEVICE_S*, uint32_t hTrack) {
    return run(A, 18, "track_destroy", {hTrack}, kNoIn, {}, [=] {
        return halcore::removeLive(Obj::kTrack, hTrack) ? 0 : err(HAL_ERR_INVALID_HANDLE);
    });
}

int32_t track_attach_input(_AOUT_DEVICE_S*, uint32_t hTrack, uint32_t hInput) {
    // Only the track is checked. The input handle is passed along unverified and no attachment is
    // remembered, so a detach without an earlier attach also gives 0.
    return run(A, 19, "track_attach_input", {hTrack, hInput}, kNoIn, {}, [=] { return liveTrack(hTrack); });
}

int32_t track_detach_input(_AOUT_DEVICE_S*, uint32_t hTrack, uint32_t hInput) {
    return run(A, 20, "track_detach_input", {hTrack, hInput}, kNoIn, {}, [=] { return liveTrack(hTrack); });
}

// The first argument has to equal the operation's word in the table. The numbers have gaps, such
// as 24 between pause and flush, so they can't be counted up.
int32_t track_start(_AOUT_DEVICE_S*, uint32_t h) { return trackOp(21, "track_start", h); }
int32_t track_stop(_AOUT_DEVICE_S*, uint32_t h) { return trackOp(22, "track_stop", h); }
int32_t track_pause(_AOUT_DEVICE_S*, uint32_t h) { return trackOp(23, "track_pause", h); }
int32_t track_flush(_AOUT_DEVICE_S*, uint32_t h) { return trackOp(25, "track_flush", h); }

int32_t track_set_params(_AOUT_DEVICE_S*, uint32_t hTrack, const void* p) {
    In stIn = p != nullptr ? In{p, HAL_AOUT_TRACK_PARAMS_SIZE} : kNoIn;
    return run(A, 26, "track_set_params", {hTrack, ptrArg(p)}, stIn, {}, [=] {
        // Null parameters win over a dead handle when both apply.
        return p == nullptr ? err(HAL_ERR_NULL_PTR) : liveTrack(hTrack);
    });
}

int32_t track_set_mute(_AOUT_DEVICE_S*, uint32_t hTrack, uint8_t u8Mute) {
    return run(A, 30, "track_set_mute", {hTrack, u8Mute}, kNoIn, {}, [=] { return liveTrack(hTrack); });
}

int32_t track_get_mute(_AOUT_DEVICE_S*, uint32_t hTrack, uint8_t* pu8) {
    return run(A, 31, "track_get_mute", {hTrack}, kNoIn, {{pu8, 1}}, [=] {
        if (pu8 == nullptr) return err(HAL_ERR_NULL_PTR);
        int32_t s = liveTrack(hTrack);
        // Answers 1 for a live track regardless of the last track_set_mute, which stores nothing.
        // The channel mode and weight getters ignore their setters in the same way.
        if (s == 0) *pu8 = 1;
        return s;
    });
}

int32_t track_set_channel_mode(_AOUT_DEVICE_S*, uint32_t hTrack, uint32_t u32Mode) {
    return run(A, 32, "track_set_channel_mode", {hTrack, u32Mode}, kNoIn, {}, [=] { return liveTrack(hTrack); });
}

int32_t track_get_channel_mode(_AOUT_DEVICE_S*, uint32_t hTrack, uint32_t* pu32) {
    return trackGet32(33, "track_get_channel_mode", hTrack, pu32);
}

int32_t track_set_weight(_AOUT_DEVICE_S*, uint32_t hTrack, uint32_t u32Low, uint32_t u32High) {
    return run(A, 34, "track_set_weight", {hTrack, u32Low, u32High}, kNoIn, {}, [=] { return liveTrack(hTrack); });
}

int32_t track_get_weight(_AOUT_DEVICE_S*, uint32_t hTrack, void* p) {
    return run(A, 35, "track_get_weight", {hTrack}, kNoIn, {{p, HAL_AOUT_TRACK_WEIGHT_SIZE}}, [=] {
        if (p == nullptr) return err(HAL_ERR_NULL_PTR);
        int32_t s = liveTrack(hTrack);
        if (s == 0) halcore::fillPattern(p, HAL_AOUT_TRACK_WEIGHT_SIZE, 35);
        return s;
    });
}

int32_t track_get_buf_avail(_AOUT_DEVICE_S*, uint32_t h, uint32_t* p) { return trackGet32(39, "track_get_buf_avail", h, p); }
int32_t track_get_latency(_AOUT_DEVICE_S*, uint32_t h, uint32_t* p) { return trackGet32(40, "track_get_latency", h, p); }

int32_t track_write(_AOUT_DEVICE_S*, uint32_t hTrack, const void* pData, uint32_t u32Arg) {
    // The data pointer is passed as a plain address with no input bytes described, and u32Arg is
    // not taken as a length. Success is 0, not a written count.
    return run(A, 41, "track_write", {hTrack, ptrArg(pData), u32Arg}, kNoIn, {}, [=] {
        return pData == nullptr ? err(HAL_ERR_NULL_PTR) : liveTrack(hTrack);
    });
}

_AOUT_DEVICE_S makeTable() {
    _AOUT_DEVICE_S t;
    // Clears the reserved words as well, so every slot not assigned below is null and a caller can
    // test for it.
    memset(&t, 0, sizeof(t));
    t.aout_init = aout_init;
    t.aout_term = aout_term;
    t.aout_get_capability = aout_get_capability;
    t.aout_open = aout_open;
    t.aout_close = aout_close;
    t.aout_set_volume = aout_set_volume;
    t.aout_get_volume = aout_get_volume;
    t.aout_invoke = aout_invoke;
    t.track_get_default_attr = track_get_default_attr;
    t.track_create = track_create;
    t.track_destroy = track_destroy;
    t.track_attach_input = track_attach_input;
    t.track_detach_input = track_detach_input;
    t.track_start = track_start;
    t.track_stop = track_stop;
    t.track_pause = track_pause;
    t.track_flush = track_flush;
    t.track_set_params = track_set_params;
    t.track_set_mute = track_set_mute;
    t.track_get_mute = track_get_mute;
    t.track_set_channel_mode = track_set_channel_mode;
    t.track_get_channel_mode = track_get_channel_mode;
    t.track_set_weight = track_set_weight;
    t.track_get_weight = track_get_weight;
    t.track_get_buf_avail = track_get_buf_avail;
    t.track_get_latency = track_get_latency;
    t.track_write = track_write;
    return t;
}

// Must stay above g_stTable, which copies it: objects in one source file are initialised in order
// of definition, and a swap could copy an all-null table.
const _AOUT_DEVICE_S g_stDefaults = makeTable();
_AOUT_DEVICE_S g_stTable = g_stDefaults;

}  // namespace

// Callers share the one writable table; the constant copy goes along so that the default functions
// remain known.
extern "C" _AOUT_DEVICE_S* getAOutDevice(void) {
    return halcore::serveTable<_AOUT_DEVICE_S, HAL_AOUT_WORDS>(A, &g_stTable, &g_stDefaults);
}
