// The drawing surface as a CPU rasteriser: each frame is locked from the window, drawn
// into with straight-alpha blending, and posted by LurRefreshOnSrceen. Text comes from the
// loaded font through FreeType.
#define LOG_TAG "KvLurGles"

#include <lurgles/LurGLDrawSurface.h>
#include <lurgles/lurgles_control.h>
#include <surfaceflinger/pixels.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <log/log.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace lurgles {

using android::pixels::Rgba;

namespace {

// The journal and the injections; a leaf lock, taken for nothing else.
std::mutex g_journalLock;
std::vector<control::Call> g_vecJournal;
std::map<std::string, std::pair<int, int>> g_mapInjections;  // op -> (count, error)
constexpr size_t kMaxJournal = 100000;

// Uses up one injected failure of op, if any is left, and writes its error code; on false, *error
// is untouched. The lock is released on return, which matters because callers go on to record(),
// which takes the same non-recursive mutex.
bool takeInjection(const std::string &op, int *error) {
    std::lock_guard<std::mutex> guard(g_journalLock);
    auto it = g_mapInjections.find(op);
    if (it == g_mapInjections.end() || it->second.first <= 0) {
        return false;
    }
    it->second.first--;
    *error = it->second.second;
    return true;
}

int record(control::Call call, int result) {
    call.tid = static_cast<pid_t>(syscall(SYS_gettid));
    call.s32Result = result;
    std::lock_guard<std::mutex> guard(g_journalLock);
    // Once the journal holds kMaxJournal calls, further ones are dropped and the oldest stay until
    // it is cleared; the result still reaches the caller.
    if (g_vecJournal.size() < kMaxJournal) {
        g_vecJournal.push_back(std::move(call));
    }
    return result;
}

Rgba toRgba(const TagLurColorRGBA &c) { return Rgba{c.u8Red, c.u8Green, c.u8Blue, c.u8Alpha}; }

}  // namespace

// State behind the surface. The flags and pointers enforce the call order: context, then Init,
// then font and window in either order, then drawing. A frame stays locked across drawing calls,
// so they build up in one buffer until LurRefreshOnSrceen posts it.
struct LurGLDrawSurface::Impl {
    bool bContext = false;
    bool bInit = false;
    FT_Library ftLibrary = nullptr;
    FT_Face ftFace = nullptr;
    int s32FontSize = 0;
    ANativeWindow *pWindow = nullptr;
    // True from the first successful lock until the post; stFrame's pixels may be touched only in
    // that time.
    bool bLocked = false;
    ANativeWindow_Buffer stFrame{};

    ~Impl() { releaseFont(); }

    // The face goes first because FT_Done_FreeType also destroys the faces of its library. Nulling
    // both pointers lets this be called again and makes LurDrawText report LUR_ERR_FONT until a
    // font is loaded.
    void releaseFont() {
        if (ftFace != nullptr) FT_Done_Face(ftFace);
        if (ftLibrary != nullptr) FT_Done_FreeType(ftLibrary);
        ftFace = nullptr;
        ftLibrary = nullptr;
    }

    // The frame being drawn, locked from the window on first use.
    bool frame() {
        if (pWindow == nullptr) return false;
        if (!bLocked) {
            // perform is variadic, so the null bounds need a typed pointer. A refused lock leaves
            // bLocked false, and the next drawing call tries again.
            if (pWindow->perform(pWindow, NATIVE_WINDOW_LOCK, &stFrame, static_cast<ARect *>(nullptr)) != 0) {
                return false;
            }
            bLocked = true;
        }
        return true;
    }

    void blend(int32_t x, int32_t y, Rgba c, uint32_t coverage = 255) {
        if (x < 0 || y < 0 || x >= stFrame.width || y >= stFrame.height) return;
        // stride counts pixels, not bytes, and may exceed the width: with a stride of 64, pixel
        // (5, 5) starts at byte (5 * 64 + 5) * 4 = 1300.
        uint8_t *p = static_cast<uint8_t *>(stFrame.bits) + (static_cast<size_t>(y) * stFrame.stride + x) * 4;
        android::pixels::store(p, stFrame.format,
                               android::pixels::over(android::pixels::load(p, stFrame.format), c, coverage));
    }

    // Clip a rectangle to the frame: [x0, x1) x [y0, y1).
    void clip(int64_t x, int64_t y, int64_t w, int64_t h, int32_t *x0, int32_t *y0, int32_t *x1, int32_t *y1) {
        *x0 = static_cast<int32_t>(std::max<int64_t>(0, x));
        *y0 = static_cast<int32_t>(std::max<int64_t>(0, y));
        *x1 = static_cast<int32_t>(std::min<int64_t>(stFrame.width, x + std::max<int64_t>(0, w)));
        *y1 = static_cast<int32_t>(std::min<int64_t>(stFrame.height, y + std::max<int64_t>(0, h)));
    }
};

LurGLDrawSurface::LurGLDrawSurface() : m_pImpl(new Impl) {}

// Defaulted here and not in the header because unique_ptr needs the complete Impl to delete it.
LurGLDrawSurface::~LurGLDrawSurface() = default;

int LurGLDrawSurface::LurCreateGLContext() {
    control::Call call;
    call.strOp = "CreateGLContext";
    int err;
    // An injected failure is taken before any check or state change, so it wins over a real error
    // and leaves the surface as it was.
    if (takeInjection(call.strOp, &err)) return record(call, err);
    m_pImpl->bContext = true;
    return record(call, LUR_OK);
}

// Drops the font, the window and both flags, so the context, Init, font and window steps must be
// repeated before drawing. No injection is looked up here, so the result is always LUR_OK.
int LurGLDrawSurface::LurDestoryGLContext() {
    control::Call call;
    call.strOp = "DestoryGLContext";
    m_pImpl->releaseFont();
    m_pImpl->pWindow = nullptr;
    m_pImpl->bLocked = false;
    m_pImpl->bInit = false;
    m_pImpl->bContext = false;
    return record(call, LUR_OK);
}

int LurGLDrawSurface::Init(int s32Flags) {
    control::Call call;
    call.strOp = "Init";
    call.s32Flag = s32Flags;
    int err;
    if (takeInjection(call.strOp, &err)) return record(call, err);
    if (!m_pImpl->bContext) return record(call, LUR_ERR_STATE);
    m_pImpl->bInit = true;
    return record(call, LUR_OK);
}

int LurGLDrawSurface::LurLoadFont(const char *pszPath, int s32Size) {
    control::Call call;
    call.strOp = "LoadFont";
    call.s32Flag = s32Size;
    call.strPath = pszPath != nullptr ? pszPath : "";
    int err;
    if (takeInjection(call.strOp, &err)) return record(call, err);
    if (!m_pImpl->bInit) return record(call, LUR_ERR_STATE);
    if (pszPath == nullptr || s32Size <= 0 || s32Size > 1024) return record(call, LUR_ERR_PARAM);
    // The old font is released before the new one is tried, so a failed load leaves the surface
    // with no font. A call rejected by the checks above keeps the old one.
    m_pImpl->releaseFont();
    if (FT_Init_FreeType(&m_pImpl->ftLibrary) != 0) return record(call, LUR_ERR_FONT);
    if (FT_New_Face(m_pImpl->ftLibrary, pszPath, 0, &m_pImpl->ftFace) != 0 ||
        FT_Set_Pixel_Sizes(m_pImpl->ftFace, 0, static_cast<FT_UInt>(s32Size)) != 0) {
        m_pImpl->releaseFont();
        return record(call, LUR_ERR_FONT);
    }
    m_pImpl->s32FontSize = s32Size;
    return record(call, LUR_OK);
}

int LurGLDrawSurface::LurConnectWindowSurface(ANativeWindow *pWindow) {
    control::Call call;
    call.strOp = "ConnectWindowSurface";
    int err;
    if (takeInjection(call.strOp, &err)) return record(call, err);
    if (!m_pImpl->bInit) return record(call, LUR_ERR_STATE);
    if (pWindow == nullptr || pWindow->perform == nullptr) return record(call, LUR_ERR_PARAM);
    m_pImpl->pWindow = pWindow;
    // Makes the next drawing call lock a frame from the new window instead of using the buffer of
    // the earlier one.
    m_pImpl->bLocked = false;
    return record(call, LUR_OK);
}

int LurGLDrawSurface::LurDrawBitmapByBlend(int s32Flag, const TagLurBitmapInfo *pstBitmap) {
    control::Call call;
    call.strOp = "DrawBitmapByBlend";
    call.s32Flag = s32Flag;
    // The fields are copied before any check so that a rejected or injected call is journalled
    // with its arguments too.
    if (pstBitmap != nullptr) {
        call.stRect = pstBitmap->stDst;
        call.stSrc = pstBitmap->stSrc;
        call.s32Format = pstBitmap->s32Format;
    }
    int err;
    if (takeInjection(call.strOp, &err)) return record(call, err);
    if (pstBitmap == nullptr || pstBitmap->pu8Data == nullptr || pstBitmap->s32Format != LUR_FORMAT_RGBA8888 ||
        pstBitmap->stSrc.s32Width <= 0 || pstBitmap->stSrc.s32Height <= 0 || pstBitmap->stSrc.s32X < 0 ||
        pstBitmap->stSrc.s32Y < 0) {
        return record(call, LUR_ERR_PARAM);
    }
    if (!m_pImpl->frame()) return record(call, LUR_ERR_STATE);
    const TagLurRectInfo &src = pstBitmap->stSrc, &dst = pstBitmap->stDst;
    // The source rectangle is read as rows of its own width (the bitmap is exactly its size).
    int32_t x0, y0, x1, y1;
    // An empty or negative destination size clips to an empty range, so the divisions by the
    // destination size below are not reached with 0.
    m_pImpl->clip(dst.s32X, dst.s32Y, dst.s32Width, dst.s32Height, &x0, &y0, &x1, &y1);
    for (int32_t y = y0; y < y1; ++y) {
        // Truncating division picks the source row, in 64 bits so that the product cannot
        // overflow: with 1 source row over 4 destination rows, the last one gives 3 * 1 / 4 = 0.
        int64_t sy = src.s32Y + static_cast<int64_t>(y - dst.s32Y) * src.s32Height / dst.s32Height;
        for (int32_t x = x0; x < x1; ++x) {
            int64_t sx = src.s32X + static_cast<int64_t>(x - dst.s32X) * src.s32Width / dst.s32Width;
            // A source row counts as s32X + s32Width pixels here, so the data must hold s32Y +
            // s32Height rows of that length. With 2-pixel rows, sy 0 and sx 1 read from byte 4.
            const uint8_t *p = pstBitmap->pu8Data + (sy * (src.s32X + src.s32Width) + sx) * 4;
            m_pImpl->blend(x, y, Rgba{p[0], p[1], p[2], p[3]});
        }
    }
    return record(call, LUR_OK);
}

int LurGLDrawSurface::LurDrawText(int s32Flag, const TagLurTextInfo *pstText, const TagLurRectInfo *pstRect) {
    control::Call call;
    call.strOp = "DrawText";
    call.s32Flag = s32Flag;
    if (pstRect != nullptr) call.stRect = *pstRect;
    if (pstText != nullptr) {
        call.stColor = pstText->stColor;
        call.s32TextCount = pstText->s32Count;
        call.s32TextSize = pstText->s32Size;
        for (int32_t i = 0; pstText->pu16Text != nullptr && i < pstText->s32Count && pstText->pu16Text[i] != 0; ++i) {
            uint16_t c = pstText->pu16Text[i];
            call.strText += c < 0x80 ? static_cast<char>(c) : '?';
        }
    }
    int err;
    if (takeInjection(call.strOp, &err)) return record(call, err);
    if (pstText == nullptr || pstRect == nullptr || pstText->pu16Text == nullptr || pstText->s32Count < 0) {
        return record(call, LUR_ERR_PARAM);
    }
    if (m_pImpl->ftFace == nullptr) return record(call, LUR_ERR_FONT);
    if (!m_pImpl->frame()) return record(call, LUR_ERR_STATE);
    FT_Face face = m_pImpl->ftFace;
    // A size outside 1 to 1024 falls back to the loaded one. It is set on each call because the
    // face keeps the size of the previous text.
    int size = pstText->s32Size > 0 && pstText->s32Size <= 1024 ? pstText->s32Size : m_pImpl->s32FontSize;
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size)) != 0) return record(call, LUR_ERR_FONT);
    // FreeType metrics are in 1/64 pixel, so >> 6 gives whole pixels; the descender is normally
    // negative, making asc - desc the line height.
    int32_t asc = static_cast<int32_t>(face->size->metrics.ascender >> 6);
    int32_t desc = static_cast<int32_t>(face->size->metrics.descender >> 6);
    // Centres that line height in the rectangle. With top 12, height 20, ascender 19 and descender
    // -5, the baseline is 12 + (20 - 24) / 2 + 19 = 29.
    int32_t baseline = pstRect->s32Y + (pstRect->s32Height - (asc - desc)) / 2 + asc;
    int32_t x0, y0, x1, y1;
    m_pImpl->clip(pstRect->s32X, pstRect->s32Y, pstRect->s32Width, pstRect->s32Height, &x0, &y0, &x1, &y1);
    Rgba colour = toRgba(pstText->stColor);
    int64_t pen = pstRect->s32X;
    for (int32_t i = 0; i < pstText->s32Count && pstText->pu16Text[i] != 0; ++i) {
        if (FT_Load_Char(face, pstText->pu16Text[i], FT_LOAD_RENDER) != 0) continue;
        FT_GlyphSlot g = face->glyph;
        for (unsigned row = 0; row < g->bitmap.rows; ++row) {
            int64_t y = baseline - g->bitmap_top + static_cast<int64_t>(row);
            if (y < y0 || y >= y1) continue;
            for (unsigned col = 0; col < g->bitmap.width; ++col) {
                int64_t x = pen + g->bitmap_left + static_cast<int64_t>(col);
                if (x < x0 || x >= x1) continue;
                uint8_t cover = g->bitmap.buffer[static_cast<size_t>(row) * g->bitmap.pitch + col];
                if (cover != 0) m_pImpl->blend(static_cast<int32_t>(x), static_cast<int32_t>(y), colour, cover);
            }
        }
        pen += g->advance.x >> 6;
    }
    return record(call, LUR_OK);
}

int LurGLDrawSurface::LurDrawRect(int s32Flag, const TagLurRectInfo *pstRect, const TagLurColorRGBA *pstColor) {
    control::Call call;
    call.strOp = "DrawRect";
    call.s32Flag = s32Flag;
    if (pstRect != nullptr) call.stRect = *pstRect;
    if (pstColor != nullptr) call.stColor = *pstColor;
    int err;
    if (takeInjection(call.strOp, &err)) return record(call, err);
    if (pstRect == nullptr || pstColor == nullptr) return record(call, LUR_ERR_PARAM);
    if (!m_pImpl->frame()) return record(call, LUR_ERR_STATE);
    int32_t x0, y0, x1, y1;
    m_pImpl->clip(pstRect->s32X, pstRect->s32Y, pstRect->s32Width, pstRect->s32Height, &x0, &y0, &x1, &y1);
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) m_pImpl->blend(x, y, toRgba(*pstColor));
    }
    return record(call, LUR_OK);
}

int LurGLDrawSurface::LurDrawRound(int s32Flag, const TagLurRoundInfo *pstRound, const TagLurColorRGBA *pstColor) {
    control::Call call;
    call.strOp = "DrawRound";
    call.s32Flag = s32Flag;
    if (pstRound != nullptr) {
        call.stRect = TagLurRectInfo{pstRound->s32X, pstRound->s32Y, pstRound->s32ExtentX, pstRound->s32ExtentY};
    }
    if (pstColor != nullptr) call.stColor = *pstColor;
    int err;
    if (takeInjection(call.strOp, &err)) return record(call, err);
    if (pstRound == nullptr || pstColor == nullptr || pstRound->s32ExtentX < 0 || pstRound->s32ExtentY < 0) {
        return record(call, LUR_ERR_PARAM);
    }
    if (!m_pImpl->frame()) return record(call, LUR_ERR_STATE);
    double rx = pstRound->s32ExtentX, ry = pstRound->s32ExtentY;
    int32_t x0, y0, x1, y1;
    // The bounding box starts at centre minus extent and is twice the extent in size, computed in
    // 64 bits to avoid overflow. An extent of 0 gives an empty box, so the divisions by rx and ry
    // below are not reached with 0.
    m_pImpl->clip(static_cast<int64_t>(pstRound->s32X) - pstRound->s32ExtentX,
                  static_cast<int64_t>(pstRound->s32Y) - pstRound->s32ExtentY, 2 * static_cast<int64_t>(pstRound->s32ExtentX),
                  2 * static_cast<int64_t>(pstRound->s32ExtentY), &x0, &y0, &x1, &y1);
    for (int32_t y = y0; y < y1; ++y) {
        double dy = (y + 0.5 - pstRound->s32Y) / ry;
        for (int32_t x = x0; x < x1; ++x) {
            // The pixel's centre is tested. With centre (30, 10) and extents of 4, pixel (33, 10)
            // gives 0.875 squared + 0.125 squared = 0.78 and is filled; (33, 13) gives 1.53 and is
            // not.
            double dx = (x + 0.5 - pstRound->s32X) / rx;
            if (dx * dx + dy * dy <= 1.0) m_pImpl->blend(x, y, toRgba(*pstColor));
        }
    }
    return record(call, LUR_OK);
}

int LurGLDrawSurface::LurRefreshOnSrceen() {
    control::Call call;
    call.strOp = "RefreshOnSrceen";
    int err;
    if (takeInjection(call.strOp, &err)) return record(call, err);
    // With nothing drawn since the last post this locks a frame, so the call then posts what the
    // window handed out, untouched.
    if (!m_pImpl->frame()) return record(call, LUR_ERR_STATE);
    // Cleared before the post so that even a refused post makes the next drawing call lock a new
    // frame.
    m_pImpl->bLocked = false;
    if (m_pImpl->pWindow->perform(m_pImpl->pWindow, NATIVE_WINDOW_UNLOCK_AND_POST) != 0) {
        return record(call, LUR_ERR_WINDOW);
    }
    return record(call, LUR_OK);
}

namespace control {

std::vector<Call> journal() {
    std::lock_guard<std::mutex> guard(g_journalLock);
    return g_vecJournal;
}

std::vector<Call> journal(const std::string &strOp) {
    std::vector<Call> out;
    for (Call &c : journal()) {
        if (c.strOp == strOp) out.push_back(c);
    }
    return out;
}

void clearJournal() {
    std::lock_guard<std::mutex> guard(g_journalLock);
    g_vecJournal.clear();
}

// Replaces what was set for the operation instead of adding to it; a count of 0 or less turns it
// off.
void injectFailure(const std::string &strOp, int count, int error) {
    std::lock_guard<std::mutex> guard(g_journalLock);
    g_mapInjections[strOp] = std::make_pair(count, error);
}

void reset() {
    std::lock_guard<std::mutex> guard(g_journalLock);
    g_vecJournal.clear();
    g_mapInjections.clear();
}

}  // namespace control
}  // namespace lurgles
