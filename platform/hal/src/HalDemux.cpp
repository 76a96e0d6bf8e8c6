// The stand-in's demultiplexer table: channels, filters and TS buffers as live objects, packet
// queues per channel and frame queues per AV filter that a test fills, TS platform buffers a
// test reads after a put. Every call journaled and scriptable.
//
// Locks: g_mutex guards the demux state below and is a leaf: taken inside an operation's work,
// never around halcore::run or any lock of HalCore.
#include <hal/hal_demux.h>
#include <hal/hal_demux_control.h>

#include "HalTable.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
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

constexpr Area A = Area::kDemux;
constexpr uint32_t kMaxTsBuffer = 0x1000000;  // a get asks at most this much of the platform
// At this length the queue functions drop further entries without telling the caller.
constexpr size_t kMaxQueued = 4096;           // packets or frames queued per handle

// The address a caller receives is that of data's heap block. Moving the packet between containers
// keeps that block, so the address holds until the packet is released or reset.
struct Packet {
    std::vector<uint8_t> data;
    uint32_t u32Word3 = 0;
};

struct Frame {
    std::vector<uint8_t> data;
    uint32_t u32FrameWord = 0;
    uint8_t au8Attr[24] = {};
};

// u32Valid stays at or below the buffer's size: put checks it and each get sets it back to 0. Both
// buffers are null until the first get.
struct TsBuffer {
    std::unique_ptr<std::vector<uint8_t>> buffer;  // stable address while the buffer lives
    std::unique_ptr<std::vector<uint8_t>> previous;  // the one before: a caller may still write it
    uint32_t u32Valid = 0;
};

// Held for the process: operations may run while it exits.
struct DemuxState {
    std::mutex mutex;
    std::map<uint32_t, std::deque<Packet>> queued;                  // per channel
    // An entry lives from get_buf to release_buf and owns the memory the caller is reading;
    // erasing it frees that memory.
    std::map<uint32_t, std::map<uint32_t, Packet>> acquiredPackets;  // channel -> address -> packet
    std::map<uint32_t, std::deque<Frame>> frames;                   // per AV filter
    std::map<uint32_t, std::map<uint32_t, Frame>> acquiredFrames;   // AV filter -> address -> frame
    std::map<uint32_t, TsBuffer> ts;
    std::map<uint32_t, uint32_t> filters;  // filter -> channel
    // Neither counter is cleared by resetDemux, so handles from before a reset stay invalid until
    // 24 bits wrap.
    uint32_t u32NextTs = 0;
    uint32_t u32NextFilter = 0;
};

DemuxState& dmx() {
    static DemuxState* s = new DemuxState;
    return *s;
}

// The structures handed to callers carry addresses in 32 bits, so the low half of the pointer is
// what they get. The same value is the key of the acquired maps, which lets a release match on it.
uint32_t addrOf(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Turns a check into an operation's result: 0 when it holds, otherwise the given error, an invalid
// handle by default.
int32_t status(bool bOk, uint32_t u32Err = HAL_ERR_INVALID_HANDLE) { return bOk ? 0 : static_cast<int32_t>(u32Err); }

int32_t liveChannel(uint32_t hChan) { return status(halcore::isLive(Obj::kChannel, hChan)); }

int32_t dmx_init(_DEMUX_DEVICE_S*, void* p) { return run(A, 0, "dmx_init", {ptrArg(p)}, kNoIn, {}, [] { return 0; }); }
int32_t dmx_term(_DEMUX_DEVICE_S*, void* p) { return run(A, 1, "dmx_term", {ptrArg(p)}, kNoIn, {}, [] { return 0; }); }

// The parameters are recorded in the journal and not kept, so a later dmx_get_source_params does
// not return them. A null pointer is still journaled, without a record, before the error comes
// back.
int32_t dmx_set_source_params(_DEMUX_DEVICE_S*, uint32_t u32Port, const void* p) {
    In stIn = p != nullptr ? In{p, HAL_DMX_SOURCE_PARAMS_SIZE} : kNoIn;
    return run(A, 2, "dmx_set_source_params", {u32Port, ptrArg(p)}, stIn, {},
               [=] { return status(p != nullptr, HAL_ERR_NULL_PTR); });
}

// Answers with the fixed pattern for word 3, bytes 4, 5, 6 and so on, whatever the port. A test
// wanting other contents scripts the out.
int32_t dmx_get_source_params(_DEMUX_DEVICE_S*, uint32_t u32Port, void* p) {
    return run(A, 3, "dmx_get_source_params", {u32Port}, kNoIn, {{p, HAL_DMX_SOURCE_PARAMS_SIZE}}, [=] {
        if (p == nullptr) return err(HAL_ERR_NULL_PTR);
        halcore::fillPattern(p, HAL_DMX_SOURCE_PARAMS_SIZE, 3);
        return 0;
    });
}

int32_t dmx_disconnect(_DEMUX_DEVICE_S*, uint32_t u32Port) {
    return run(A, 4, "dmx_disconnect", {u32Port}, kNoIn, {}, [] { return 0; });
}

// With attributes given, the journal record is the attributes; without them it is the four bytes
// of the new handle, since run records the outs when there is no input.
int32_t dmx_channel_open(_DEMUX_DEVICE_S*, uint32_t u32Port, uint32_t* phChan, const void* pAttr) {
    In stIn = pAttr != nullptr ? In{pAttr, HAL_DMX_CHANNEL_ATTR_SIZE} : kNoIn;
    return run(A, 8, "dmx_channel_open", {u32Port, ptrArg(pAttr)}, stIn, {{phChan, sizeof(uint32_t)}}, [=] {
        return halcore::createLive(Obj::kChannel, phChan);
    });
}

// Removes the live entry and nothing else. Queued and acquired packets and the channel's filters
// stay in the demux maps until they are released, destroyed or reset. A second close reports an
// invalid handle.
int32_t dmx_channel_close(_DEMUX_DEVICE_S*, uint32_t hChan, void* p) {
    return run(A, 9, "dmx_channel_close", {hChan, ptrArg(p)}, kNoIn, {},
               [=] { return status(halcore::removeLive(Obj::kChannel, hChan)); });
}

// The pid goes to the journal and is not stored; packets are queued by handle and no pid filtering
// takes place.
int32_t dmx_channel_set_pid(_DEMUX_DEVICE_S*, uint32_t hChan, uint32_t u32Pid) {
    return run(A, 10, "dmx_channel_set_pid", {hChan, u32Pid}, kNoIn, {}, [=] { return liveChannel(hChan); });
}

// No enabled state is kept. Enable and disable check that the channel is live, and get_buf hands
// out packets either way.
int32_t dmx_channel_enable(_DEMUX_DEVICE_S*, uint32_t hChan) {
    return run(A, 12, "dmx_channel_enable", {hChan}, kNoIn, {}, [=] { return liveChannel(hChan); });
}

int32_t dmx_channel_disable(_DEMUX_DEVICE_S*, uint32_t hChan) {
    return run(A, 13, "dmx_channel_disable", {hChan}, kNoIn, {}, [=] { return liveChannel(hChan); });
}

// Hands out up to u32Num queued packets of any channel handle (a test queues them); none
// queued is a time-out.
int32_t dmx_channel_get_buf(_DEMUX_DEVICE_S*, uint32_t hChan, uint32_t u32Num, uint32_t* pu32Acq,
                            HAL_DMX_PACKET_S* pstPackets, uint32_t u32Timeout) {
    // The packet array is not among the outs, so an out script can set the count but not the
    // descriptors, and the journal records the count alone. A scripted status leaves the queue
    // untouched.
    return run(A, 19, "dmx_channel_get_buf", {hChan, u32Num, u32Timeout}, kNoIn, {{pu32Acq, sizeof(uint32_t)}}, [=] {
        // Checked before anything is dequeued, so a bad call loses no packets.
        if (pu32Acq == nullptr || pstPackets == nullptr) return err(HAL_ERR_NULL_PTR);
        std::lock_guard<std::mutex> l(dmx().mutex);
        auto& q = dmx().queued[hChan];
        // Returns at once: u32Timeout is journaled but not waited for.
        if (q.empty()) return err(HAL_ERR_NO_RESOURCE);
        uint32_t n = 0;
        // Stops at whichever runs out first. With 3 packets queued and u32Num 2, two are handed
        // out, *pu32Acq is 2 and one stays queued.
        for (; n < u32Num && !q.empty(); n++) {
            auto& held = dmx().acquiredPackets[hChan];
            Packet stPacket = std::move(q.front());
            q.pop_front();
            // Length and word are read now because the packet is moved into held before the
            // descriptor is filled.
            uint32_t u32Len = static_cast<uint32_t>(stPacket.data.size());
            uint32_t u32Word3 = stPacket.u32Word3;
            // A zero-length packet still needs an address of its own.
            if (stPacket.data.capacity() == 0) stPacket.data.reserve(1);
            // Taken after the reserve, which may allocate, and before the move, which keeps the
            // block. Taking it in another order could give the caller an address that held does
            // not own.
            uint32_t u32Addr = addrOf(stPacket.data.data());
            held[u32Addr] = std::move(stPacket);
            pstPackets[n] = HAL_DMX_PACKET_S{u32Addr, u32Len, u32Word3};
        }
        *pu32Acq = n;
        return 0;
    });
}

// Journals the descriptors it is given (u32Num of them) and gives their packets back.
int32_t dmx_channel_release_buf(_DEMUX_DEVICE_S*, uint32_t hChan, uint32_t u32Num, const HAL_DMX_PACKET_S* pst) {
    // run copies all u32Num descriptors before the work starts, so the caller must supply that
    // many readable entries whenever pst is not null.
    In stIn = pst != nullptr ? In{pst, static_cast<size_t>(u32Num) * sizeof(HAL_DMX_PACKET_S)} : kNoIn;
    return run(A, 20, "dmx_channel_release_buf", {hChan, u32Num}, stIn, {}, [=] {
        if (pst == nullptr) return err(HAL_ERR_NULL_PTR);
        std::lock_guard<std::mutex> l(dmx().mutex);
        auto& held = dmx().acquiredPackets[hChan];
        bool bAll = true;
        // The erase stands before bAll so that it runs for each descriptor even after a miss.
        // Given a held, an unknown and another held address, both held packets are freed and the
        // call reports an invalid parameter. Naming one address twice counts as a miss too.
        for (uint32_t i = 0; i < u32Num; i++) bAll = held.erase(pst[i].u32Addr) != 0 && bAll;
        return status(bAll, HAL_ERR_INVALID_PARAM);
    });
}

// Shared by add and set: a non-null phFilter asks for a new filter, a null one checks the existing
// hFilter. The filter's contents are recorded in the journal and not stored.
int32_t filterOp(int s32Word, const char* pszOp, uint32_t hChan, uint32_t* phFilter, uint32_t hFilter,
                 const HAL_DMX_FILTER_S* pst) {
    In stIn = pst != nullptr ? In{pst, sizeof(*pst)} : kNoIn;
    // No outs are declared, so a new filter's handle is neither journaled nor open to an out
    // script.
    std::initializer_list<Out> outs = {};
    return run(A, s32Word, pszOp, {hChan, hFilter}, stIn, outs, [=] {
        if (pst == nullptr) return err(HAL_ERR_NULL_PTR);
        // isLive takes a lock of HalCore, so it must come before g_mutex's lock is taken on the
        // next line; both are leaves.
        if (!halcore::isLive(Obj::kChannel, hChan)) return err(HAL_ERR_INVALID_HANDLE);
        std::lock_guard<std::mutex> l(dmx().mutex);
        if (phFilter != nullptr) {
            // The limit counts filters of all channels together.
            if (dmx().filters.size() >= 1024) return err(HAL_ERR_NO_RESOURCE);
            // The first filter is 0x22000001. Top byte 0x22 keeps filters apart from the live
            // objects, whose top byte is the kind plus one, and from TS buffers at 0x23.
            uint32_t h = 0x22000000u | (++dmx().u32NextFilter & 0xFFFFFF);
            dmx().filters[h] = hChan;
            *phFilter = h;
            return 0;
        }
        auto it = dmx().filters.find(hFilter);
        // Knowing the filter is not enough: it must have been added on this same channel.
        return status(it != dmx().filters.end() && it->second == hChan);
    });
}

int32_t dmx_channel_add_filter(_DEMUX_DEVICE_S*, uint32_t hChan, uint32_t* phFilter, const HAL_DMX_FILTER_S* pst) {
    // Tested here because filterOp would read a null phFilter as a request to check an existing
    // filter.
    if (phFilter == nullptr) return err(HAL_ERR_NULL_PTR);
    return filterOp(23, "dmx_channel_add_filter", hChan, phFilter, 0, pst);
}

int32_t dmx_channel_set_filter(_DEMUX_DEVICE_S*, uint32_t hChan, uint32_t hFilter, const HAL_DMX_FILTER_S* pst) {
    return filterOp(24, "dmx_channel_set_filter", hChan, nullptr, hFilter, pst);
}

// Common check of destroy, enable and disable: the filter must exist and belong to hChan. Whether
// the channel is still live is not asked, so filters can be destroyed after their channel was
// closed.
int32_t filterOf(uint32_t hChan, uint32_t hFilter, bool bErase) {
    std::lock_guard<std::mutex> l(dmx().mutex);
    auto it = dmx().filters.find(hFilter);
    if (it == dmx().filters.end() || it->second != hChan) return err(HAL_ERR_INVALID_HANDLE);
    if (bErase) dmx().filters.erase(it);
    return 0;
}

int32_t dmx_channel_destroy_filter(_DEMUX_DEVICE_S*, uint32_t hChan, uint32_t hFilter) {
    return run(A, 26, "dmx_channel_destroy_filter", {hChan, hFilter}, kNoIn, {},
               [=] { return filterOf(hChan, hFilter, true); });
}

// Succeeds for a known filter without recording that it is enabled, so repeated enables give the
// same result.
int32_t dmx_channel_enable_filter(_DEMUX_DEVICE_S*, uint32_t hChan, uint32_t hFilter) {
    return run(A, 28, "dmx_channel_enable_filter", {hChan, hFilter}, kNoIn, {},
               [=] { return filterOf(hChan, hFilter, false); });
}

int32_t dmx_channel_disable_filter(_DEMUX_DEVICE_S*, uint32_t hChan, uint32_t hFilter) {
    return run(A, 29, "dmx_channel_disable_filter", {hChan, hFilter}, kNoIn, {},
               [=] { return filterOf(hChan, hFilter, false); });
}

// Moves one frame from the handle's queue to its acquired map. The handle is not checked: a handle
// with nothing queued gives the same no-resource status as an empty queue.
int32_t dmx_avfilter_get_esframe(_DEMUX_DEVICE_S*, uint32_t hAv, HAL_DMX_ESFRAME_S* pst) {
    return run(A, 49, "dmx_avfilter_get_esframe", {hAv}, kNoIn, {{pst, sizeof(HAL_DMX_ESFRAME_S)}}, [=] {
        if (pst == nullptr) return err(HAL_ERR_NULL_PTR);
        std::lock_guard<std::mutex> l(dmx().mutex);
        auto& q = dmx().frames[hAv];
        if (q.empty()) return err(HAL_ERR_NO_RESOURCE);
        Frame stFrame = std::move(q.front());
        q.pop_front();
        // An empty vector may have no heap block, which would give each zero-length frame the same
        // address. One reserved byte gives each a key of its own.
        if (stFrame.data.capacity() == 0) stFrame.data.reserve(1);
        pst->u32Addr = addrOf(stFrame.data.data());
        pst->u32FrameWord = stFrame.u32FrameWord;
        pst->u32Len = static_cast<uint32_t>(stFrame.data.size());
        pst->u32Released = 0;
        memcpy(pst->au8Attr, stFrame.au8Attr, sizeof(pst->au8Attr));
        // Done last, since the lines above still read stFrame. The map now owns the memory behind
        // u32Addr until the release.
        dmx().acquiredFrames[hAv][pst->u32Addr] = std::move(stFrame);
        return 0;
    });
}

int32_t dmx_avfilter_release_esframe(_DEMUX_DEVICE_S*, uint32_t hAv, const HAL_DMX_ESFRAME_S* pst) {
    In stIn = pst != nullptr ? In{pst, sizeof(*pst)} : kNoIn;
    return run(A, 51, "dmx_avfilter_release_esframe", {hAv}, stIn, {}, [=] {
        if (pst == nullptr) return err(HAL_ERR_NULL_PTR);
        std::lock_guard<std::mutex> l(dmx().mutex);
        // The address alone identifies the frame; the other fields are just journaled. Releasing
        // twice, or under another handle, is an invalid parameter.
        return status(dmx().acquiredFrames[hAv].erase(pst->u32Addr) != 0, HAL_ERR_INVALID_PARAM);
    });
}

int32_t dmx_tsbuffer_put(_DEMUX_DEVICE_S*, uint32_t hTs, uint32_t u32Valid) {
    return run(A, 59, "dmx_tsbuffer_put", {hTs, u32Valid}, kNoIn, {}, [=] {
        std::lock_guard<std::mutex> l(dmx().mutex);
        auto it = dmx().ts.find(hTs);
        if (it == dmx().ts.end()) return err(HAL_ERR_INVALID_HANDLE);
        // A put before the first get has no buffer to describe and is refused, as is a length
        // beyond the one requested. Zero and the full size are both accepted.
        if (it->second.buffer == nullptr || u32Valid > it->second.buffer->size())
            return err(HAL_ERR_INVALID_PARAM);
        // The buffer is kept after the put, so demuxTsBuffer can read what was written until the
        // next get or the destroy.
        it->second.u32Valid = u32Valid;
        return 0;
    });
}

int32_t dmx_tsbuffer_destroy(_DEMUX_DEVICE_S*, uint32_t hTs) {
    return run(A, 60, "dmx_tsbuffer_destroy", {hTs}, kNoIn, {}, [=] {
        std::lock_guard<std::mutex> l(dmx().mutex);
        // Frees the current and the previous buffer, so addresses from earlier gets end here.
        return status(dmx().ts.erase(hTs) != 0);
    });
}

// Creates the handle alone; memory is allocated by each get. At most 64 exist at once, and the
// first is 0x23000001.
int32_t dmx_tsbuffer_create_ex(_DEMUX_DEVICE_S*, uint32_t u32Port, const void* pAttr, uint32_t* phTs) {
    In stIn = pAttr != nullptr ? In{pAttr, HAL_DMX_TSBUF_ATTR_SIZE} : kNoIn;
    return run(A, 61, "dmx_tsbuffer_create_ex", {u32Port, ptrArg(pAttr)}, stIn, {{phTs, sizeof(uint32_t)}}, [=] {
        if (phTs == nullptr || pAttr == nullptr) return err(HAL_ERR_NULL_PTR);
        std::lock_guard<std::mutex> l(dmx().mutex);
        if (dmx().ts.size() >= 64) return err(HAL_ERR_NO_RESOURCE);
        uint32_t h = 0x23000000u | (++dmx().u32NextTs & 0xFFFFFF);
        dmx().ts[h];
        *phTs = h;
        return 0;
    });
}

// A new platform buffer of the requested length, every byte kTsUntouched.
int32_t dmx_tsbuffer_get_ex(_DEMUX_DEVICE_S*, uint32_t hTs, uint32_t u32Req, uint32_t u32Timeout, HAL_DMX_TSBUF_S* pst,
                            int32_t* ps32Extra) {
    // An out script fills the structure first and the extra word with the bytes after it.
    return run(A, 62, "dmx_tsbuffer_get_ex", {hTs, u32Req, u32Timeout}, kNoIn,
               {{pst, sizeof(HAL_DMX_TSBUF_S)}, {ps32Extra, sizeof(int32_t)}}, [=] {
                   if (pst == nullptr || ps32Extra == nullptr) return err(HAL_ERR_NULL_PTR);
                   // Accepts 1 to 0x1000000 bytes, which bounds what one call can allocate.
                   if (u32Req == 0 || u32Req > kMaxTsBuffer) return err(HAL_ERR_INVALID_PARAM);
                   std::lock_guard<std::mutex> l(dmx().mutex);
                   auto it = dmx().ts.find(hTs);
                   if (it == dmx().ts.end()) return err(HAL_ERR_INVALID_HANDLE);
                   // Keeps one older buffer. After three gets giving A, B and C, A has been freed,
                   // B is the previous one and C the current one. The move must come before the
                   // reset below, which would otherwise free B as well.
                   it->second.previous = std::move(it->second.buffer);
                   it->second.buffer.reset(new std::vector<uint8_t>(u32Req, halctl::kTsUntouched));
                   // Until the next put the whole buffer counts as tail, even if the last put had
                   // declared bytes valid.
                   it->second.u32Valid = 0;
                   pst->u32Length = u32Req;
                   pst->u32Addr = addrOf(it->second.buffer->data());
                   *ps32Extra = 62;
                   return 0;
               });
}

// Zeroed first, so each operation not assigned below is a null slot that callers have to test
// before calling.
_DEMUX_DEVICE_S makeTable() {
    _DEMUX_DEVICE_S t;
    memset(&t, 0, sizeof(t));
    t.dmx_init = dmx_init;
    t.dmx_term = dmx_term;
    t.dmx_set_source_params = dmx_set_source_params;
    t.dmx_get_source_params = dmx_get_source_params;
    t.dmx_disconnect = dmx_disconnect;
    t.dmx_channel_open = dmx_channel_open;
    t.dmx_channel_close = dmx_channel_close;
    t.dmx_channel_set_pid = dmx_channel_set_pid;
    t.dmx_channel_enable = dmx_channel_enable;
    t.dmx_channel_disable = dmx_channel_disable;
    t.dmx_channel_get_buf = dmx_channel_get_buf;
    t.dmx_channel_release_buf = dmx_channel_release_buf;
    t.dmx_channel_add_filter = dmx_channel_add_filter;
    t.dmx_channel_set_filter = dmx_channel_set_filter;
    t.dmx_channel_destroy_filter = dmx_channel_destroy_filter;
    t.dmx_channel_enable_filter = dmx_channel_enable_filter;
    t.dmx_channel_disable_filter = dmx_channel_disable_filter;
    t.dmx_avfilter_get_esframe = dmx_avfilter_get_esframe;
    t.dmx_avfilter_release_esframe = dmx_avfilter_release_esframe;
    t.dmx_tsbuffer_put = dmx_tsbuffer_put;
    t.dmx_tsbuffer_destroy = dmx_tsbuffer_destroy;
    t.dmx_tsbuffer_create_ex = dmx_tsbuffer_create_ex;
    t.dmx_tsbuffer_get_ex = dmx_tsbuffer_get_ex;
    return t;
}

// The restore source for emptied slots, so it must stay unchanged. It is defined before g_stTable
// because globals in one file are initialised in order and the table is copied from it.
const _DEMUX_DEVICE_S g_stDefaults = makeTable();
_DEMUX_DEVICE_S g_stTable = g_stDefaults;

// Frees the memory behind each address handed out so far, so it must run while no caller still
// uses a packet, frame or TS buffer.
void resetDemux() {
    std::lock_guard<std::mutex> l(dmx().mutex);
    dmx().queued.clear();
    dmx().acquiredPackets.clear();
    dmx().frames.clear();
    dmx().acquiredFrames.clear();
    dmx().ts.clear();
    dmx().filters.clear();
}

// An empty result marks a failure here, and command turns it into the error answer. Each
// successful branch therefore returns some text.
std::string answer(const std::string& strLine) {
    std::istringstream in(strLine);
    std::string cmd;
    in >> cmd;
    if (cmd == "dmx-packet") {
        uint32_t h = 0, w = 0;
        std::string hex;
        std::vector<uint8_t> data;
        // std::hex stays in force for the rest of the line, so the count below is hexadecimal too:
        // "10" queues 16 packets.
        if (!(in >> std::hex >> h >> w >> hex) || !halcore::unhexBytes(hex, &data)) return "";
        uint32_t count = 1;
        // The count is optional; without a readable one a single packet is queued.
        if (!(in >> count)) count = 1;
        // Bounded by the queue limit, as further packets would be dropped anyway and a huge count
        // would just spin.
        for (uint32_t i = 0; i < count && i < kMaxQueued; i++) halctl::demuxQueuePacket(h, data, w);
        return "ok\n";
    }
    if (cmd == "dmx-frame") {
        uint32_t h = 0, w = 0, n = 0, seed = 0;
        std::string hex;
        std::vector<uint8_t> attr;
        // The frame length n is checked before the vector is allocated, so a mistyped length ends
        // in an error and not in a huge allocation. All numbers on this line are hex.
        if (!(in >> std::hex >> h >> w >> hex >> n >> seed) || !halcore::unhexBytes(hex, &attr) || n > kMaxTsBuffer) return "";
        uint32_t count = 1;
        if (!(in >> count)) count = 1;
        std::vector<uint8_t> data(n);
        // Builds a payload from a seed, so large frames need no long command line. Seed fe with
        // length 4 gives fe, ff, 00, 01.
        for (uint32_t i = 0; i < n; i++) data[i] = static_cast<uint8_t>(seed + i);
        for (uint32_t i = 0; i < count && i < kMaxQueued; i++) halctl::demuxQueueFrame(h, data, w, attr);
        return "ok\n";
    }
    if (cmd == "dmx-held") {
        uint32_t h = 0;
        if (!(in >> std::hex >> h)) return "";
        // The handle is read in hex, the count is answered in decimal.
        return std::to_string(halctl::demuxHeld(h)) + "\n";
    }
    if (cmd == "dmx-ts") {
        uint32_t h = 0;
        std::vector<uint8_t> data;
        uint32_t u32Valid = 0;
        if (!(in >> std::hex >> h) || !halctl::demuxTsBuffer(h, &data, &u32Valid)) return "";
        bool bTail = true;
        // Looks for writes past the declared length. With a 376-byte buffer and a put of 188,
        // bytes 188 to 375 must still hold the fill value. A written byte that equals the fill
        // value goes unnoticed.
        for (size_t i = u32Valid; i < data.size(); i++) bTail = bTail && data[i] == halctl::kTsUntouched;
        std::ostringstream out;
        // Size and valid length in decimal, digest of the valid part in hex, then 1 for an
        // untouched tail. remoteDemuxTs reads the fields in this order and these bases.
        out << data.size() << ' ' << u32Valid << ' ' << std::hex << halctl::fnv1a(data.data(), u32Valid) << std::dec
            << ' ' << (bTail ? 1 : 0) << '\n';
        return out.str();
    }
    return "";
}


// The leading "error" is what halctl::remote tests for, so a failed command returns false on the
// client side.
std::string command(const std::string& strLine) {
    std::string strAnswer = answer(strLine);
    return strAnswer.empty() ? "error\n" : strAnswer;
}

// A variable whose initialiser registers the four commands while the library loads. resetDemux
// goes with the first one and the others pass null, so it runs once per reset().
const bool g_bControl = (halcore::registerControl("dmx-packet", command, resetDemux),
                         halcore::registerControl("dmx-frame", command, nullptr),
                         halcore::registerControl("dmx-held", command, nullptr),
                         halcore::registerControl("dmx-ts", command, nullptr), true);

}  // namespace

extern "C" _DEMUX_DEVICE_S* getDemuxDevice(void) {
    return halcore::serveTable<_DEMUX_DEVICE_S, HAL_DEMUX_WORDS>(A, &g_stTable, &g_stDefaults);
}

namespace halctl {

// The handle is not checked, so a test may queue packets before a channel is opened or for one
// that is not live.
void demuxQueuePacket(uint32_t hChan, const std::vector<uint8_t>& vecData, uint32_t u32Word3) {
    std::lock_guard<std::mutex> l(dmx().mutex);
    auto& q = dmx().queued[hChan];
    if (q.size() < kMaxQueued) q.push_back(Packet{vecData, u32Word3});
}

void demuxQueueFrame(uint32_t hAvFilter, const std::vector<uint8_t>& vecData, uint32_t u32FrameWord,
                     const std::vector<uint8_t>& vecAttr) {
    Frame stFrame;
    stFrame.data = vecData;
    stFrame.u32FrameWord = u32FrameWord;
    // Up to 24 bytes are taken; a shorter attribute leaves the rest zero and a longer one is cut.
    // The empty case is skipped because data() may then be null, which memcpy does not allow.
    if (!vecAttr.empty()) memcpy(stFrame.au8Attr, vecAttr.data(), std::min(vecAttr.size(), sizeof(stFrame.au8Attr)));
    std::lock_guard<std::mutex> l(dmx().mutex);
    auto& q = dmx().frames[hAvFilter];
    if (q.size() < kMaxQueued) q.push_back(std::move(stFrame));
}

// Entries handed out and not yet released, for a channel or an AV filter; if both use the same
// number the counts add up. It uses find because operator[] would create map entries for unknown
// handles.
size_t demuxHeld(uint32_t hHandle) {
    std::lock_guard<std::mutex> l(dmx().mutex);
    size_t n = 0;
    auto p = dmx().acquiredPackets.find(hHandle);
    if (p != dmx().acquiredPackets.end()) n += p->second.size();
    auto f = dmx().acquiredFrames.find(hHandle);
    if (f != dmx().acquiredFrames.end()) n += f->second.size();
    return n;
}

// Copies under the lock, so the result stays usable after a later get or destroy. False for an
// unknown handle or before the first get, with the outputs untouched.
bool demuxTsBuffer(uint32_t hTsBuf, std::vector<uint8_t>* pvecData, uint32_t* pu32Valid) {
    std::lock_guard<std::mutex> l(dmx().mutex);
    auto it = dmx().ts.find(hTsBuf);
    if (it == dmx().ts.end() || it->second.buffer == nullptr) return false;
    *pvecData = *it->second.buffer;
    *pu32Valid = it->second.u32Valid;
    return true;
}

// The 64-bit FNV-1a hash: xor the byte in, then multiply, with overflow wrapping as the algorithm
// expects. For n of 0 it returns the starting value without reading p.
uint64_t fnv1a(const uint8_t* p, size_t n) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

bool remoteDemuxTs(uint32_t hTsBuf, TsSummary* pstOut) {
    // The longest line is 7 characters of command, 8 hex digits and the terminator, 16 bytes in
    // all.
    char line[48];
    snprintf(line, sizeof(line), "dmx-ts %x", hTsBuf);
    std::string strAnswer;
    if (!remote(line, &strAnswer)) return false;
    std::istringstream in(strAnswer);
    int tail = 0;
    // On a short or malformed answer this returns false, and fields parsed before the fault may
    // already be written to *pstOut.
    if (!(in >> pstOut->u32Length >> pstOut->u32Valid >> std::hex >> pstOut->u64Fnv >> std::dec >> tail)) return false;
    pstOut->bTailUntouched = tail == 1;
    return true;
}

}  // namespace halctl
