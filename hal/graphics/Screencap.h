// Screen capture of display 1's video into a caller's buffer, through the 2D engine.
#ifndef HWGRAPHICS_SCREENCAP_H
#define HWGRAPHICS_SCREENCAP_H

#include <stdint.h>

struct CaptureInfoData {
    uint32_t u32CaptureMode;
    uint32_t u32Width;
    uint32_t u32Height;
    uint32_t u32PhyAddr;
};
static_assert(sizeof(CaptureInfoData) == 16, "four uint32");

class Screencap {
public:
    // 0, or -1 when anything failed (the destination then holds whatever was written).
    static int32_t screencapVideo(CaptureInfoData stInfo);
};

extern "C" {
int tde_init(void);
int tde_memcpy(uint32_t u32DstAddr, uint32_t u32SrcAddr, uint32_t u32Width, uint32_t u32Height, uint32_t u32Stride);
int tde_memcpyex(uint32_t u32DstAddr, uint32_t u32SrcAddr, uint32_t u32Unused, uint32_t u32Width,
                 uint32_t u32Height, uint32_t u32Pitch);
}

#endif
