// The stand-in's AV player table: players and injecters as live objects, ES injections
// that record the bytes behind their addresses with scripted accepted counts, the codec
// blocks behind a configuration, and events raised on the platform thread through the
// function a player registered.
//
// Locks: s_av.mutex guards this file's records and is a leaf (released before a registered
// event function runs).
#include <hal/hal_av.h>

#include "HalTable.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <sstream>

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
constexpr Area A = Area::kAv;
constexpr size_t kMaxRecords = 10000;  // oldest injections and configurations dropped beyond this

// One mutex covers all four containers. Live handles are not among them; those belong to the
// shared object list and are checked through livePlayer and isLive.
struct AvState {
    std::mutex mutex;
    std::map<std::pair<uint32_t, uint32_t>, HAL_AV_EVT_FN> events;  // (player, event) -> function
    std::deque<halctl::EsInjection> injections;
    std::deque<halctl::AvConfig> configs;
    // Scripted results for av_inject_es_data, used from the front and each returned once. The
    // record limit does not apply to this queue.
    std::deque<int32_t> accepted;
};

AvState& av() {
    // Created on first use, so the state is also ready for code that runs during static
    // initialisation of other sources.
    static AvState* s = new AvState;  // never destroyed: callers may run at exit
    return *s;
}

int32_t livePlayer(uint32_t hAv) { return halcore::isLive(Obj::kPlayer, hAv) ? 0 : err(HAL_ERR_INVALID_HANDLE); }

// Common body of the start, stop, pause and resume family. It checks the handle and keeps no play
// state, so the order of these calls does not affect the result.
int32_t playerOp(int s32Word, const char* pszOp, uint32_t hAv) {
    return run(A, s32Word, pszOp, {hAv}, kNoIn, {}, [=] { return livePlayer(hAv); });
}

// A record the platform reads from the caller (null: an error).
int32_t playerSetRecord(int s32Word, const char* pszOp, uint32_t hAv, std::initializer_list<uint64_t> args,
                        const void* p, size_t n) {
    // A null pointer must not be paired with a length, or n bytes would be described at address
    // zero.
    In stIn = p != nullptr ? In{p, n} : kNoIn;
    return run(A, s32Word, pszOp, args, stIn, {}, [=] { return p == nullptr ? err(HAL_ERR_NULL_PTR) : livePlayer(hAv); });
}

int32_t playerGetRecord(int s32Word, const char* pszOp, uint32_t hAv, std::initializer_list<uint64_t> args, void* p,
                        size_t n) {
    return run(A, s32Word, pszOp, args, kNoIn, {{p, n}}, [=] {
        if (p == nullptr) return err(HAL_ERR_NULL_PTR);
        int32_t s = livePlayer(hAv);
        // The pattern takes the slot number, so the content depends on which getter was called. A
        // dead handle leaves the caller's record unwritten by this body.
        if (s == 0) halcore::fillPattern(p, n, s32Word);
        return s;
    });
}

// The caller holds av().mutex. One record is added and at most one dropped, so the size stays
// within the limit: record 10001 pushes out the first. The argument has to be an rvalue, hence the
// std::move at the call sites.
template <typename T>
void keep(std::deque<T>& d, T&& v) {
    d.push_back(std::move(v));
    if (d.size() > kMaxRecords) d.pop_front();
}

// Takes a copy, so records stay valid after the caller reuses its memory. A null address yields an
// empty vector even with a nonzero length; otherwise all n bytes have to be readable.
std::vector<uint8_t> bytesAt(const void* p, uint32_t n) {
    if (p == nullptr || n == 0) return {};
    const auto* pu8 = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(pu8, pu8 + n);
}

int32_t av_init(_AV_DEVICE_S*, void* p) { return run(A, 0, "av_init", {ptrArg(p)}, kNoIn, {}, [] { return 0; }); }

int32_t av_create(_AV_DEVICE_S*, uint32_t* phAv, const void* pAttr) {
    // Null attributes are accepted: the player is created all the same, with no input bytes for
    // the call.
    In stIn = pAttr != nullptr ? In{pAttr, HAL_AV_ATTR_SIZE} : kNoIn;
    return run(A, 1, "av_create", {ptrArg(pAttr)}, stIn, {{phAv, 4}}, [=] {
        return halcore::createLive(Obj::kPlayer, phAv);
    });
}

int32_t av_destroy(_AV_DEVICE_S*, uint32_t hAv, void* p) {
    return run(A, 2, "av_destroy", {hAv, ptrArg(p)}, kNoIn, {}, [=] {
        // A dead or already destroyed player stops here, before the registrations are touched.
        if (!halcore::removeLive(Obj::kPlayer, hAv)) return err(HAL_ERR_INVALID_HANDLE);
        std::lock_guard<std::mutex> l(av().mutex);
        // Drops every event function of this player, so none can be fired for it afterwards. erase
        // hands back the following element; advancing the erased iterator instead would be
        // invalid.
        for (auto it = av().events.begin(); it != av().events.end();) {
            it = it->first.first == hAv ? av().events.erase(it) : std::next(it);
        }
        return 0;
    });
}

int32_t av_term(_AV_DEVICE_S*, void* p) { return run(A, 3, "av_term", {ptrArg(p)}, kNoIn, {}, [] { return 0; }); }

int32_t av_evt_config(_AV_DEVICE_S*, uint32_t hAv, const HAL_AV_EVT_CONFIG_S* pst) {
    In stIn = pst != nullptr ? In{pst, sizeof(*pst)} : kNoIn;
    return run(A, 5, "av_evt_config", {hAv}, stIn, {}, [=] {
        if (pst == nullptr) return err(HAL_ERR_NULL_PTR);
        int32_t s = livePlayer(hAv);
        if (s != 0) return s;
        std::lock_guard<std::mutex> l(av().mutex);
        // Registering needs both a nonzero enable byte and a function, and replaces an earlier
        // function for the same event. Any other combination unregisters, including enable 1 with
        // a null function. Removing an event that was never registered still gives 0.
        if (pst->u8Enable != 0 && pst->pfnCallback != nullptr) av().events[{hAv, pst->u32Event}] = pst->pfnCallback;
        else av().events.erase({hAv, pst->u32Event});
        return 0;
    });
}

int32_t av_get_status(_AV_DEVICE_S*, uint32_t hAv, void* p) {
    return playerGetRecord(7, "av_get_status", hAv, {hAv}, p, HAL_AV_STATUS_SIZE);
}

int32_t av_get_config(_AV_DEVICE_S*, uint32_t hAv, void* p) {
    // Answers the pattern, not the record last given to av_set_config; stored configurations are
    // read through avConfigs.
    return playerGetRecord(8, "av_get_config", hAv, {hAv}, p, HAL_AV_CONFIG_SIZE);
}

// Copies the pointer out byte by byte, so the offset needs no alignment and the raw record is not
// read through a pointer of another type.
const void* addrAt(const uint8_t* p, size_t off) {
    const void* v;
    memcpy(&v, p + off, sizeof(v));
    return v;
}

// The codec blocks behind a configuration: two {address, length} pairs at each pair address.
halctl::AvConfig readConfig(uint32_t hAv, const uint8_t* p) {
    halctl::AvConfig c;
    c.hAv = hAv;
    // Keeps the raw record as well. Its embedded addresses are only meaningful during the call,
    // which is why the blocks behind them are copied below.
    c.vecRecord.assign(p, p + HAL_AV_CONFIG_SIZE);
    const size_t aPairs[2] = {HAL_AV_CONFIG_PAIR1, HAL_AV_CONFIG_PAIR3};
    for (int i = 0; i < 2; i++) {
        const auto* pst = static_cast<const HAL_AV_BUF_S*>(addrAt(p, aPairs[i]));
        // A null pair address leaves its two blocks empty and the other pair is still read. The
        // first pair fills blocks 0 and 1, the second blocks 2 and 3.
        if (pst == nullptr) continue;
        c.avecBlock[2 * i] = bytesAt(pst[0].pAddr, pst[0].u32Len);
        c.avecBlock[2 * i + 1] = bytesAt(pst[1].pAddr, pst[1].u32Len);
    }
    return c;
}

int32_t av_set_config(_AV_DEVICE_S*, uint32_t hAv, const void* p) {
    In stIn = p != nullptr ? In{p, HAL_AV_CONFIG_SIZE} : kNoIn;
    return run(A, 9, "av_set_config", {hAv}, stIn, {}, [=] {
        if (p == nullptr) return err(HAL_ERR_NULL_PTR);
        int32_t s = livePlayer(hAv);
        if (s != 0) return s;
        // The caller's memory is copied before the lock is taken, so the mutex is held only for
        // the queue update.
        halctl::AvConfig c = readConfig(hAv, static_cast<const uint8_t*>(p));
        std::lock_guard<std::mutex> l(av().mutex);
        keep(av().configs, std::move(c));
        return 0;
    });
}

int32_t av_set_attr(_AV_DEVICE_S*, uint32_t hAv, uint32_t u32Id, const void* p) {
    // The same byte count is read whatever the attribute id is, so the caller's buffer has to be
    // HAL_AV_ATTR7_SIZE bytes long for each id.
    return playerSetRecord(11, "av_set_attr", hAv, {hAv, u32Id}, p, HAL_AV_ATTR7_SIZE);
}

int32_t av_start(_AV_DEVICE_S*, uint32_t h) { return playerOp(12, "av_start", h); }
int32_t av_stop(_AV_DEVICE_S*, uint32_t h) { return playerOp(13, "av_stop", h); }
int32_t av_pause(_AV_DEVICE_S*, uint32_t h) { return playerOp(14, "av_pause", h); }
int32_t av_resume(_AV_DEVICE_S*, uint32_t h) { return playerOp(15, "av_resume", h); }

int32_t av_reset(_AV_DEVICE_S*, uint32_t hAv, int64_t s64Value) {
    // The cast keeps the bit pattern, so -1 is passed as 64 set bits. The value has no influence
    // on the result.
    return run(A, 16, "av_reset", {hAv, static_cast<uint64_t>(s64Value)}, kNoIn, {}, [=] { return livePlayer(hAv); });
}

// Video and audio have their own slots with gaps between them; the number passed must equal the
// operation's word in the table.
int32_t av_start_video(_AV_DEVICE_S*, uint32_t h) { return playerOp(17, "av_start_video", h); }
int32_t av_stop_video(_AV_DEVICE_S*, uint32_t h) { return playerOp(21, "av_stop_video", h); }
int32_t av_start_audio(_AV_DEVICE_S*, uint32_t h) { return playerOp(23, "av_start_audio", h); }
int32_t av_stop_audio(_AV_DEVICE_S*, uint32_t h) { return playerOp(26, "av_stop_audio", h); }

int32_t av_injecter_open(_AV_DEVICE_S*, uint32_t* phInjecter, const void* pAttr) {
    In stIn = pAttr != nullptr ? In{pAttr, HAL_AV_INJECTER_ATTR_SIZE} : kNoIn;
    return run(A, 29, "av_injecter_open", {ptrArg(pAttr)}, stIn, {{phInjecter, 4}}, [=] {
        return halcore::createLive(Obj::kInjecter, phInjecter);
    });
}

int32_t av_injecter_close(_AV_DEVICE_S*, uint32_t hInjecter, void* p) {
    return run(A, 30, "av_injecter_close", {hInjecter, ptrArg(p)}, kNoIn, {}, [=] {
        return halcore::removeLive(Obj::kInjecter, hInjecter) ? 0 : err(HAL_ERR_INVALID_HANDLE);
    });
}

int32_t av_injecter_attach(_AV_DEVICE_S*, uint32_t hInjecter, uint32_t hAv) {
    return run(A, 31, "av_injecter_attach", {hInjecter, hAv}, kNoIn, {}, [=] {
        // The injecter is checked first, then the player. The link is not remembered, so a detach
        // without an attach gives 0, and the inject calls below work on a player that has no
        // injecter.
        if (!halcore::isLive(Obj::kInjecter, hInjecter)) return err(HAL_ERR_INVALID_HANDLE);
        return livePlayer(hAv);
    });
}

int32_t av_injecter_detach(_AV_DEVICE_S*, uint32_t hInjecter) {
    return run(A, 32, "av_injecter_detach", {hInjecter}, kNoIn, {}, [=] {
        return halcore::isLive(Obj::kInjecter, hInjecter) ? 0 : err(HAL_ERR_INVALID_HANDLE);
    });
}

int32_t av_inject_get_freebuf(_AV_DEVICE_S*, uint32_t hAv, uint32_t u32Size, uint32_t* pu32Addr, int32_t* ps32Len) {
    return run(A, 33, "av_inject_get_freebuf", {hAv, u32Size}, kNoIn, {{pu32Addr, 4}, {ps32Len, 4}}, [=] {
        if (pu32Addr == nullptr || ps32Len == nullptr) return err(HAL_ERR_NULL_PTR);
        int32_t s = livePlayer(hAv);
        // The address is computed from the request and nothing is allocated: a size of 0x1000
        // answers address 0x40001000 and length 4096. Both outputs stay untouched when the player
        // is not live.
        if (s == 0) {
            *pu32Addr = 0x40000000u + u32Size;
            *ps32Len = static_cast<int32_t>(u32Size);
        }
        return s;
    });
}

int32_t av_inject_write_complete(_AV_DEVICE_S*, uint32_t hAv, uint32_t u32Len, int64_t s64Pts) {
    // Only checks the player. It adds nothing to the injection records, which come from
    // av_inject_es_data alone.
    return run(A, 34, "av_inject_write_complete", {hAv, u32Len, static_cast<uint64_t>(s64Pts)}, kNoIn, {},
               [=] { return livePlayer(hAv); });
}

// Records what the three stretches hold and accepts the next scripted count (else all).
int32_t av_inject_es_data(_AV_DEVICE_S*, uint32_t hAv, const HAL_AV_ES_DATA_S* pst, uint32_t u32Wait) {
    In stIn = pst != nullptr ? In{pst, sizeof(*pst)} : kNoIn;
    return run(A, 39, "av_inject_es_data", {hAv, u32Wait}, stIn, {}, [=] {
        if (pst == nullptr) return err(HAL_ERR_NULL_PTR);
        int32_t s = livePlayer(hAv);
        if (s != 0) return s;
        halctl::EsInjection e{hAv, pst->u64Value, {}, u32Wait, 0};
        // Summed in 64 bits, since three 32-bit lengths together can exceed 32 bits.
        int64_t s64All = 0;
        for (int i = 0; i < 3; i++) {
            // All given bytes are recorded, even if the scripted count then accepts fewer. The
            // length counts towards the total even when the address is null and nothing is copied.
            e.avecPart[i] = bytesAt(pst->astPart[i].pAddr, pst->astPart[i].u32Len);
            s64All += pst->astPart[i].u32Len;
        }
        std::lock_guard<std::mutex> l(av().mutex);
        // With 100 and -1 scripted, the first injection returns 100 and the second -1; a third one
        // with parts of 100, 50 and 0 bytes returns their sum, 150. A scripted value is returned
        // unchanged, so a negative one acts as an error. Calls rejected above use up no entry.
        if (!av().accepted.empty()) {
            e.s32Accepted = av().accepted.front();
            av().accepted.pop_front();
        } else {
            e.s32Accepted = static_cast<int32_t>(s64All);
        }
        // Taken out before the record is moved into the queue.
        int32_t s32Accepted = e.s32Accepted;
        keep(av().injections, std::move(e));
        return s32Accepted;
    });
}

int32_t av_acquire_frame(_AV_DEVICE_S*, uint32_t hAv, uint32_t u32A, void* p, uint32_t u32B) {
    // Acquired frames are not counted, so av_release_frame accepts any non-null record on a live
    // player, with or without an acquire before it.
    return playerGetRecord(45, "av_acquire_frame", hAv, {hAv, u32A, u32B}, p, HAL_AV_FRAME_SIZE);
}

int32_t av_release_frame(_AV_DEVICE_S*, uint32_t hAv, uint32_t u32A, const void* p) {
    return playerSetRecord(46, "av_release_frame", hAv, {hAv, u32A}, p, HAL_AV_FRAME_SIZE);
}

int32_t av_set_buf_mode(_AV_DEVICE_S*, uint32_t hAv, uint32_t u32Mode) {
    return run(A, 47, "av_set_buf_mode", {hAv, u32Mode}, kNoIn, {}, [=] { return livePlayer(hAv); });
}

int32_t av_acquire_user_buf(_AV_DEVICE_S*, uint32_t hAv, const void* p, uint32_t u32Value) {
    return playerSetRecord(48, "av_acquire_user_buf", hAv, {hAv, u32Value}, p, HAL_AV_USER_BUF_SIZE);
}

int32_t av_release_user_buf(_AV_DEVICE_S*, uint32_t hAv, const void* p, uint32_t u32Value) {
    return playerSetRecord(49, "av_release_user_buf", hAv, {hAv, u32Value}, p, HAL_AV_USER_BUF_SIZE);
}

int32_t av_format_change(_AV_DEVICE_S*, uint32_t hAv, uint32_t* pu32X, uint32_t* pu32Y, uint8_t* pu8Flag) {
    // Both values are input and output. They are read before run so that the call's arguments show
    // what came in, not the doubled results; a null pointer counts as 0 here and is refused in the
    // body.
    uint64_t x = pu32X != nullptr ? *pu32X : 0;
    uint64_t y = pu32Y != nullptr ? *pu32Y : 0;
    return run(A, 50, "av_format_change", {hAv, x, y}, kNoIn, {{pu32X, 4}, {pu32Y, 4}, {pu8Flag, 1}}, [=] {
        if (pu32X == nullptr || pu32Y == nullptr || pu8Flag == nullptr) return err(HAL_ERR_NULL_PTR);
        int32_t s = livePlayer(hAv);
        // Doubles both values and sets the flag, so 1920 and 1080 come back as 3840 and 2160.
        if (s == 0) {
            *pu32X = *pu32X * 2;
            *pu32Y = *pu32Y * 2;
            *pu8Flag = 1;
        }
        return s;
    });
}

int32_t av_sync_frame(_AV_DEVICE_S*, uint32_t hAv, uint32_t u32Arg, const void* pFrame, void* pSync) {
    // Reads the frame and the 12-byte record, answers the record with each byte raised by one.
    std::vector<uint8_t> vecIn = bytesAt(pFrame, pFrame != nullptr ? HAL_AV_FRAME_SIZE : 0);
    std::vector<uint8_t> vecSync = bytesAt(pSync, pSync != nullptr ? HAL_AV_SYNC_SIZE : 0);
    // The input is the frame's bytes followed by the sync record's. It is a copy because the body
    // overwrites pSync, and the vector has to live until run returns, since In holds only its
    // address and size.
    vecIn.insert(vecIn.end(), vecSync.begin(), vecSync.end());
    return run(A, 51, "av_sync_frame", {hAv, u32Arg}, In{vecIn.data(), vecIn.size()}, {{pSync, HAL_AV_SYNC_SIZE}}, [=] {
        if (pFrame == nullptr || pSync == nullptr) return err(HAL_ERR_NULL_PTR);
        int32_t s = livePlayer(hAv);
        if (s == 0) {
            auto* p = static_cast<uint8_t*>(pSync);
            // The cast wraps within a byte, so 0xFF becomes 0x00.
            for (int i = 0; i < HAL_AV_SYNC_SIZE; i++) p[i] = static_cast<uint8_t>(p[i] + 1);
        }
        return s;
    });
}

int32_t av_register_audiolib(_AV_DEVICE_S*, const char* pszLib) {
    // Covers the characters of the name without the terminating zero. This operation takes no
    // player, so a null name is its one error.
    In stIn = pszLib != nullptr ? In{pszLib, strlen(pszLib)} : kNoIn;
    return run(A, 57, "av_register_audiolib", {}, stIn, {}, [=] { return pszLib == nullptr ? err(HAL_ERR_NULL_PTR) : 0; });
}

// Reads its record's 8 bytes; a video-codec record's second value is read where it points.
int32_t av_invoke(_AV_DEVICE_S*, uint32_t hAv, uint32_t u32Cmd, void* p) {
    // Copied up front so that a null record becomes an empty input instead of a read at address
    // zero.
    std::vector<uint8_t> vecIn = bytesAt(p, p != nullptr ? HAL_AV_INVOKE_PARAM_SIZE : 0);
    return run(A, 58, "av_invoke", {hAv, u32Cmd}, In{vecIn.data(), vecIn.size()}, {}, [=] {
        return p == nullptr ? err(HAL_ERR_NULL_PTR) : livePlayer(hAv);
    });
}

int32_t av_set_metadata_info(_AV_DEVICE_S*, uint32_t hAv, const void* p) {
    return playerSetRecord(60, "av_set_metadata_info", hAv, {hAv}, p, HAL_AV_METADATA_INFO_SIZE);
}

_AV_DEVICE_S makeTable() {
    _AV_DEVICE_S t;
    // Slots not assigned below stay null, so a caller can tell that the operation is absent.
    memset(&t, 0, sizeof(t));
    t.av_init = av_init;
    t.av_create = av_create;
    t.av_destroy = av_destroy;
    t.av_term = av_term;
    t.av_evt_config = av_evt_config;
    t.av_get_status = av_get_status;
    t.av_get_config = av_get_config;
    t.av_set_config = av_set_config;
    t.av_set_attr = av_set_attr;
    t.av_start = av_start;
    t.av_stop = av_stop;
    t.av_pause = av_pause;
    t.av_resume = av_resume;
    t.av_reset = av_reset;
    t.av_start_video = av_start_video;
    t.av_stop_video = av_stop_video;
    t.av_start_audio = av_start_audio;
    t.av_stop_audio = av_stop_audio;
    t.av_injecter_open = av_injecter_open;
    t.av_injecter_close = av_injecter_close;
    t.av_injecter_attach = av_injecter_attach;
    t.av_injecter_detach = av_injecter_detach;
    t.av_inject_get_freebuf = av_inject_get_freebuf;
    t.av_inject_write_complete = av_inject_write_complete;
    t.av_inject_es_data = av_inject_es_data;
    t.av_acquire_frame = av_acquire_frame;
    t.av_release_frame = av_release_frame;
    t.av_set_buf_mode = av_set_buf_mode;
    t.av_acquire_user_buf = av_acquire_user_buf;
    t.av_release_user_buf = av_release_user_buf;
    t.av_format_change = av_format_change;
    t.av_sync_frame = av_sync_frame;
    t.av_register_audiolib = av_register_audiolib;
    t.av_invoke = av_invoke;
    t.av_set_metadata_info = av_set_metadata_info;
    return t;
}

// Must stay above g_stTable, which is copied from it during initialisation in order of definition.
const _AV_DEVICE_S g_stDefaults = makeTable();
_AV_DEVICE_S g_stTable = g_stDefaults;

// Socket commands: av-accept N,N,... | av-injections | av-event HANDLE EVENT HEX.
std::string execute(const std::string& strLine) {
    std::string strAnswer;
    std::string* pstrAnswer = &strAnswer;
    std::istringstream in(strLine);
    // Operands that are missing stay empty strings; they are not an error at this point.
    std::string cmd, a, b, c;
    in >> cmd >> a >> b >> c;
    if (cmd == "av-accept") {
        std::vector<int32_t> v;
        std::istringstream as(a);
        // Base 0 accepts decimal and 0x forms, so "100,-1,0x10" scripts 100, -1 and 16. Without an
        // operand the list is empty, which clears the script.
        std::string one;
        while (std::getline(as, one, ',')) v.push_back(static_cast<int32_t>(strtol(one.c_str(), nullptr, 0)));
        halctl::scriptAvAccepted(v);
        return "ok\n";
    }
    if (cmd == "av-injections") {
        std::ostringstream out;
        for (const halctl::EsInjection& e : halctl::avInjections()) {
            // Handle and value are in hex, the two numbers at the end of the line in decimal.
            // remoteAvInjections parses this layout, so change both together.
            out << std::hex << e.hAv << ' ' << e.u64Value << std::dec;
            for (const auto& p : e.avecPart) out << ' ' << halcore::hexBytes(p);
            out << ' ' << e.u32Wait << ' ' << e.s32Accepted << '\n';
        }
        return out.str();
    }
    if (cmd == "av-event") {
        std::vector<uint8_t> vecData;
        int32_t s32Result = 0;
        // Unreadable hex ends the test early and no event is fired. The same error answer covers
        // an event without a registered function.
        if (!halcore::unhexBytes(c, &vecData) ||
            !halctl::fireAvEvent(static_cast<uint32_t>(strtoul(a.c_str(), nullptr, 0)),
                                 static_cast<uint32_t>(strtoul(b.c_str(), nullptr, 0)), vecData, &s32Result)) {
            *pstrAnswer = "error\n";
        } else {
            *pstrAnswer = "ok " + std::to_string(s32Result) + "\n";
        }
        return strAnswer;
    }
    return "error\n";
}

// Returns this file's state to its start, including unused scripted counts. Live players and
// injecters are not held here.
void resetAv() {
    std::lock_guard<std::mutex> l(av().mutex);
    av().events.clear();
    av().injections.clear();
    av().configs.clear();
    av().accepted.clear();
}

// Runs during static initialisation, so the commands exist before main. All three share execute;
// the reset function is given just once because a single call clears everything. The comma
// expression exists for its calls, and its value is simply true.
const bool g_bControl = (halcore::registerControl("av-accept", execute, resetAv),
                         halcore::registerControl("av-injections", execute, nullptr),
                         halcore::registerControl("av-event", execute, nullptr), true);

}  // namespace

// Callers share the one writable table; the constant copy goes along so that the default functions
// remain known.
extern "C" _AV_DEVICE_S* getAVDevice(void) {
    return halcore::serveTable<_AV_DEVICE_S, HAL_AV_WORDS>(A, &g_stTable, &g_stDefaults);
}

namespace halctl {

// Returns a copy made under the lock, oldest first, so a test can walk it while other threads keep
// injecting.
std::vector<EsInjection> avInjections() {
    std::lock_guard<std::mutex> l(av().mutex);
    return std::vector<EsInjection>(av().injections.begin(), av().injections.end());
}

std::vector<AvConfig> avConfigs() {
    std::lock_guard<std::mutex> l(av().mutex);
    return std::vector<AvConfig>(av().configs.begin(), av().configs.end());
}

void scriptAvAccepted(const std::vector<int32_t>& vecCounts) {
    std::lock_guard<std::mutex> l(av().mutex);
    // Replaces what is left of an earlier script instead of adding to it. An empty list brings
    // back full acceptance.
    av().accepted.assign(vecCounts.begin(), vecCounts.end());
}

bool fireAvEvent(uint32_t hAv, uint32_t u32Event, const std::vector<uint8_t>& vecData, int32_t* ps32Result) {
    HAL_AV_EVT_FN pfn = nullptr;
    {
        // The lock ends with this block, before the function runs. A receiver may call
        // av_evt_config or av_destroy, which take the same non-recursive mutex and would otherwise
        // block for good.
        std::lock_guard<std::mutex> l(av().mutex);
        auto it = av().events.find({hAv, u32Event});
        if (it != av().events.end()) pfn = it->second;
    }
    // False means that no function is registered for this player and event; the result is then
    // left unwritten.
    if (pfn == nullptr) return false;
    // The event's record, zero beyond the given bytes, so a receiver reading the largest
    // event record stays inside it.
    std::vector<uint8_t> vecRecord(vecData);
    // Empty data stays empty and reaches the function as a null pointer. Data already at or above
    // that size is passed at its own length.
    if (!vecRecord.empty() && vecRecord.size() < HAL_AV_EVENT_2_DATA_SIZE) vecRecord.resize(HAL_AV_EVENT_2_DATA_SIZE, 0);
    int32_t s32Result = 0;
    // The lambda uses locals by reference and its result is read right after, so this relies on
    // onPlatformThread returning only once the function has finished. The record is gone after
    // that, so a receiver has to copy what it wants to keep.
    onPlatformThread([&] { s32Result = pfn(hAv, u32Event, vecRecord.empty() ? nullptr : vecRecord.data()); });
    if (ps32Result != nullptr) *ps32Result = s32Result;
    return true;
}

bool remoteAvInjections(std::vector<EsInjection>* pvecInjections) {
    std::string strAnswer;
    // If the request fails, the caller's vector keeps its old content, because it is cleared only
    // after an answer has arrived.
    if (!remote("av-injections", &strAnswer)) return false;
    pvecInjections->clear();
    std::istringstream in(strAnswer);
    std::string strLine;
    while (std::getline(in, strLine)) {
        std::istringstream ls(strLine);
        EsInjection e{};
        std::string p[3];
        // Follows the field order and number bases that execute writes for av-injections.
        ls >> std::hex >> e.hAv >> e.u64Value >> std::dec >> p[0] >> p[1] >> p[2] >> e.u32Wait >> e.s32Accepted;
        for (int i = 0; i < 3; i++) {
            // Gives up at the first undecodable part; injections from earlier lines are already in
            // the vector by then.
            if (!halcore::unhexBytes(p[i], &e.avecPart[i])) return false;
        }
        pvecInjections->push_back(std::move(e));
    }
    return true;
}

bool remoteFireAvEvent(uint32_t hAv, uint32_t u32Event, const std::vector<uint8_t>& vecData, int32_t* ps32Result) {
    std::string strAnswer;
    // The numbers go out in decimal, which the base 0 parsing in execute accepts. Without data the
    // hex operand has no bytes to carry, matching the null record of a local call.
    if (!remote("av-event " + std::to_string(hAv) + " " + std::to_string(u32Event) + " " + halcore::hexBytes(vecData),
                &strAnswer)) {
        return false;
    }
    // Skips the three characters of "ok " to reach the number, so "ok -5" gives -5.
    if (ps32Result != nullptr) *ps32Result = static_cast<int32_t>(strtol(strAnswer.c_str() + 3, nullptr, 10));
    return true;
}

}  // namespace halctl
