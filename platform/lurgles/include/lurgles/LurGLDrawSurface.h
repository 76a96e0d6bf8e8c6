// The GLES drawing surface of the overlay: bitmaps, text, rectangles and rounded shapes
// drawn into the frames of a native window. Every call returns LUR_OK or an error code.
#pragma once

#include <system/window.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace lurgles {

enum LurError {
    LUR_OK = 0,
    LUR_ERR_STATE = 0x1001,   // no context, not initialised, or no window connected
    LUR_ERR_PARAM = 0x1002,   // a null or malformed record
    LUR_ERR_FONT = 0x1003,    // the font cannot be loaded or rendered
    LUR_ERR_WINDOW = 0x1004,  // the window refused a frame
};

// Colour bytes in this order; a colour given as a 32-bit word has red in its lowest byte.
struct TagLurColorRGBA {
    uint8_t u8Red;
    uint8_t u8Green;
    uint8_t u8Blue;
    uint8_t u8Alpha;
};
static_assert(sizeof(TagLurColorRGBA) == 4, "colour record");

struct TagLurRectInfo {
    int32_t s32X;
    int32_t s32Y;
    int32_t s32Width;
    int32_t s32Height;
};
static_assert(sizeof(TagLurRectInfo) == 16, "rectangle record");

// A filled ellipse centred on (x, y) with the two extents as its radii.
struct TagLurRoundInfo {
    int32_t s32X;
    int32_t s32Y;
    int32_t s32ExtentX;
    int32_t s32ExtentY;
};
static_assert(sizeof(TagLurRoundInfo) == 16, "rounded shape record");

enum { LUR_FORMAT_RGBA8888 = 9 };

// Pixels: rows top to bottom, 4 bytes a pixel in `format`; the source rectangle is scaled
// into the destination rectangle and blended over what is there.
struct TagLurBitmapInfo {
    uint8_t *pu8Data;
    int32_t s32Format;
    TagLurRectInfo stSrc;
    TagLurRectInfo stDst;
};
static_assert(sizeof(TagLurBitmapInfo) == 40, "bitmap record");
static_assert(offsetof(TagLurBitmapInfo, stDst) == 24, "bitmap record");

// Text of 16-bit characters, drawn from the left of its rectangle, centred vertically; it
// ends at `count` characters or at the first NUL. size 0 uses the loaded font's size.
struct TagLurTextInfo {
    const uint16_t *pu16Text;
    int32_t s32Count;
    TagLurColorRGBA stColor;
    int32_t s32Size;
    int32_t s32Align;  // 0: left (the only alignment drawn)
    int32_t s32Style;  // 0: regular
};
static_assert(sizeof(TagLurTextInfo) == 24, "text record");

class LurGLDrawSurface {
public:
    LurGLDrawSurface();
    ~LurGLDrawSurface();
    LurGLDrawSurface(const LurGLDrawSurface &) = delete;
    LurGLDrawSurface &operator=(const LurGLDrawSurface &) = delete;

    int LurCreateGLContext();
    int LurDestoryGLContext();
    int Init(int s32Flags);
    int LurLoadFont(const char *pszPath, int s32Size);
    int LurConnectWindowSurface(ANativeWindow *pWindow);

    int LurDrawBitmapByBlend(int s32Flag, const TagLurBitmapInfo *pstBitmap);
    int LurDrawText(int s32Flag, const TagLurTextInfo *pstText, const TagLurRectInfo *pstRect);
    int LurDrawRect(int s32Flag, const TagLurRectInfo *pstRect, const TagLurColorRGBA *pstColor);
    int LurDrawRound(int s32Flag, const TagLurRoundInfo *pstRound, const TagLurColorRGBA *pstColor);
    // Posts the frame drawn since the last refresh; the next frame starts transparent.
    int LurRefreshOnSrceen();

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

}  // namespace lurgles
