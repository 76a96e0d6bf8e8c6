// Test control of the stand-in's demultiplexer: data the platform holds for channels, AV
// filters and TS buffers. The system's code never includes this header.
//
// Across processes the same through the socket HALCTL_SOCKET (numbers in hex):
// "dmx-packet CH WORD3 HEX [COUNT]", "dmx-frame AV WORD ATTRHEX(24 bytes) LEN SEED [COUNT]"
// (LEN bytes, byte i = SEED + i; COUNT copies queued),
// "dmx-ts TS" -> "LENGTH VALID FNV TAIL" (see demuxTsSummary), "dmx-held H" -> count.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace halctl {

// Queues a packet the channel's next dmx_channel_get_buf hands out.
void demuxQueuePacket(uint32_t hChan, const std::vector<uint8_t>& vecData, uint32_t u32Word3);
// Queues an ES frame the AV filter's next dmx_avfilter_get_esframe hands out (attributes: 24 bytes).
void demuxQueueFrame(uint32_t hAvFilter, const std::vector<uint8_t>& vecData, uint32_t u32FrameWord,
                     const std::vector<uint8_t>& vecAttr);
// Packets or frames of a channel or AV filter acquired and not released yet.
size_t demuxHeld(uint32_t hHandle);

// The platform buffer of the TS buffer's last get (filled with kTsUntouched at the get),
// as it stands, and the valid length of the last put (0 before any). False when unknown.
constexpr uint8_t kTsUntouched = 0xEE;
bool demuxTsBuffer(uint32_t hTsBuf, std::vector<uint8_t>* pvecData, uint32_t* pu32Valid);

// Summary for a remote test: buffer length, valid length, FNV-1a 64 of bytes [0, valid),
// and 1 when every byte from valid on is still kTsUntouched.
struct TsSummary {
    uint32_t u32Length = 0;
    uint32_t u32Valid = 0;
    uint64_t u64Fnv = 0;
    bool bTailUntouched = false;
};
uint64_t fnv1a(const uint8_t* p, size_t n);
bool remoteDemuxTs(uint32_t hTsBuf, TsSummary* pstOut);

}  // namespace halctl
