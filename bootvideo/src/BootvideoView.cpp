// Decodes PNG pictures and uses them to lay out and draw the mute icon, the volume bar and the
// countdown. InitView loads pictures and computes rectangles from the screen size, setters store
// what to show, and DrawView copies that state under g_mtxView and draws from the copy with the
// lock released. The setters take no lock, so their caller must hold g_mtxView once a view is
// shared between threads. Each view owns its malloc'ed pixels until its destructor; the copies
// made for drawing just borrow the pointer, so the view must outlive the draw.
#define LOG_TAG "BootVideo"

#include "bootvideo/BootvideoView.h"

#include "bootvideo/BootvideoConfiger.h"

#include <kv_safestr.h>
#include <log/log.h>
#include <png.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace android {

using namespace lurgles;

// One mutex serves the state of the three views and BootvideoUI's pointers to them. A caller of
// DrawView must not hold it, because DrawView locks it.
Mutex g_mtxView;

// Joined to the file names by plain concatenation, so the trailing slash is required.
const std::string BaseView::VIEW_PNG_PATH = "/atv/bootvideo/";
const std::string MuteView::MUTE_PNG_NAME = "mute.png";
const std::string VolumeBarView::VOLUME_PNG_NAME = "panel.png";
const std::string CountDownView::COUNTDOWN_BG_NAME = "countdown.png";
const std::string CountDownView::COUNTDOWN_CH_NAME = "count_ch.png";
const std::string CountDownView::COUNTDOWN_EN_NAME = "count_en.png";

namespace {

// Limits one decoded picture to 8192 * 8192 * 4 bytes, which is 256 MiB.
constexpr uint32_t kMaxImageSide = 8192;
constexpr int kGlesFlag = 0x10000;

// Layout values are single precision and truncate toward zero; negatives give 0.
int ToInt(float value) { return value > 0.0f ? static_cast<int>(value) : 0; }

// For example 0xFF00C6FF gives red 0xFF, green 0xC6, blue 0x00 and alpha 0xFF.
TagLurColorRGBA ColorOf(uint32_t word) {  // lowest byte red
    return TagLurColorRGBA{static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                           static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
}

// libpng requires that an error handler does not return, so this jumps back to the setjmp in
// DecodePNG, which cleans up.
void PngError(png_structp png, png_const_charp message) {
    ALOGE("DecodePNG: libpng error: %s", message);
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp message) { ALOGW("DecodePNG: libpng warning: %s", message); }

// Text shown before a first value arrives, so the text descriptors never start without characters.
const uint16_t kOneSpace[] = {' ', 0};

}  // namespace

// ---------------------------------------------------------------- BaseView

BaseView::BaseView(uint16_t width, uint16_t height, uint16_t scale)
    : m_u16Width(width), m_u16Height(height), m_u16Scale(scale) {}

BaseView::~BaseView() = default;

// Sizes grow at most twofold: a scale of 1 stays 1, and 3 becomes 2.
int BaseView::ViewScale() const { return m_u16Scale < 2 ? m_u16Scale : 2; }

// Returns 1 with the bitmap filled, or 0 with it untouched. On success the caller owns the pixels
// and releases them with FreePNG. The old pointer is overwritten, so the bitmap should hold no
// pixels beforehand.
int BaseView::DecodePNG(TagLurBitmapInfo &bitmap, const std::string &path) {
    char canonical[PATH_MAX];
    if (path.size() >= sizeof(canonical) || realpath(path.c_str(), canonical) == nullptr) {
        ALOGE("DecodePNG: path is not canonical %s", path.c_str());
        return 0;
    }
    FILE *fp = fopen(canonical, "rb");
    if (fp == nullptr) {
        ALOGE("DecodePNG: open the png file(%s) failure", canonical);
        return 0;
    }
    png_byte signature[8];
    // A file shorter than eight bytes fails here too. The bytes are consumed, which
    // png_set_sig_bytes has to tell libpng later.
    if (fread(signature, 1, sizeof(signature), fp) != sizeof(signature) ||
        png_sig_cmp(signature, 0, sizeof(signature)) != 0) {
        ALOGE("DecodePNG: %s not a png file", canonical);
        fclose(fp);
        return 0;
    }
    // libpng returns null if the major and minor numbers of this string differ from those of the
    // library.
    png_structp png = png_create_read_struct("1.6.39", nullptr, PngError, PngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // One test covers both failures, since info stays null when png could not be created.
    if (info == nullptr) {
        ALOGE("DecodePNG: %s png_ptr create failure", canonical);
        png_destroy_read_struct(&png, nullptr, nullptr);
        fclose(fp);
        return 0;
    }
    // Everything the error jump releases lives outside the jump's frame.
    uint8_t *volatile pixels = nullptr;
    // The pointers themselves are volatile because they change after setjmp; otherwise their
    // values would be indeterminate after the jump and the cleanup could free the wrong address.
    png_bytep *volatile rows = nullptr;
    // Gives 0 on the direct call and nonzero when PngError jumps back from a libpng call below.
    // Buffers not yet allocated are still null, which free accepts.
    if (setjmp(png_jmpbuf(png))) {
        ALOGE("DecodePNG: %s cannot be decoded", canonical);
        free(pixels);
        free(rows);
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(fp);
        return 0;
    }
    png_init_io(png, fp);
    png_set_sig_bytes(png, sizeof(signature));
    png_read_info(png, info);
    png_uint_32 width = png_get_image_width(png, info);
    png_uint_32 height = png_get_image_height(png, info);
    ALOGI("DecodePNG: the png file(%s) is %d * %d", canonical, static_cast<int>(width), static_cast<int>(height));
    // Checked before any size is computed, so the products below stay within the 256 MiB limit.
    // Ruling out 0 also protects the division by width in CountDownView::InitView.
    if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide) {
        ALOGE("DecodePNG: malloc bits(%d*%d*4) of the png file(%s) failure", static_cast<int>(width),
              static_cast<int>(height), canonical);
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(fp);
        return 0;
    }
    // Four 8-bit channels for every kind of image: palette and low-depth grey expanded,
    // transparency to alpha, grey to RGB, 16-bit stripped, opaque alpha added.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    // Like the other conversions, this must be requested before png_read_update_info. It lets
    // png_read_image merge the passes of an interlaced picture.
    png_set_interlace_handling(png);
    // Makes png_get_rowbytes describe the converted rows: a 100 pixel wide 8-bit palette image
    // goes from 100 bytes a row to 400.
    png_read_update_info(png, info);
    size_t rowBytes = png_get_rowbytes(png, info);
    // The buffer below is sized as width * 4 for each row, so longer rows would be written past
    // its end.
    if (rowBytes != static_cast<size_t>(width) * 4) {
        ALOGE("DecodePNG: %s rows are %zu bytes, not %d * 4", canonical, rowBytes, static_cast<int>(width));
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(fp);
        return 0;
    }
    pixels = static_cast<uint8_t *>(malloc(static_cast<size_t>(width) * 4 * height));
    rows = static_cast<png_bytep *>(malloc(sizeof(png_bytep) * height));
    if (pixels == nullptr || rows == nullptr) {
        ALOGE("DecodePNG: malloc bits(%d*%d*4) of the png file(%s) failure", static_cast<int>(width),
              static_cast<int>(height), canonical);
        free(pixels);
        free(rows);
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(fp);
        return 0;
    }
    for (png_uint_32 y = 0; y < height; ++y) {
        // Each entry points into the one pixel block; at width 100, row 2 starts at byte 800. The
        // rows are contiguous, so a single free releases the picture.
        rows[y] = pixels + static_cast<size_t>(y) * width * 4;
    }
    png_read_image(png, rows);
    // Reads on to the end of the file. An error here still jumps to the cleanup, so a picture with
    // a damaged end is rejected as a whole.
    png_read_end(png, nullptr);
    // rows is not reset to null, so no libpng call that can jump may follow this line, or the
    // cleanup would free it twice.
    free(rows);
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(fp);
    bitmap.pu8Data = pixels;
    bitmap.s32Format = LUR_FORMAT_RGBA8888;
    bitmap.stSrc = TagLurRectInfo{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
    return 1;
}

void BaseView::FreePNG(TagLurBitmapInfo &bitmap) {
    free(bitmap.pu8Data);
    // Makes a second call harmless and lets DrawView recognise that there is no picture.
    bitmap.pu8Data = nullptr;
}

// ---------------------------------------------------------------- MuteView

MuteView::MuteView(uint16_t width, uint16_t height, uint16_t scale) : BaseView(width, height, scale) {}

MuteView::~MuteView() { FreePNG(m_stBitmap); }

bool MuteView::InitView() {
    if (DecodePNG(m_stBitmap, VIEW_PNG_PATH + MUTE_PNG_NAME) == 0) {
        ALOGE("MuteView::InitView: decode bitmapInfo failure");
        return false;
    }
    int s = ViewScale();
    // Width and height are capped separately, so a 400 * 50 picture is drawn 192 * 50 at scale 1.
    int iw = m_stBitmap.stSrc.s32Width < 192 ? m_stBitmap.stSrc.s32Width : 192;
    int ih = m_stBitmap.stSrc.s32Height < 108 ? m_stBitmap.stSrc.s32Height : 108;
    // Bottom right corner with a 50 pixel margin. On a 1920 * 1080 screen a 192 * 108 icon lands
    // at 1678, 922 at scale 1, and at 1486, 814 at scale 2.
    m_stBitmap.stDst = TagLurRectInfo{m_u16Width - iw * s - 50, m_u16Height - ih * s - 50, iw * s, ih * s};
    return true;
}

void MuteView::SetMuteInfo(bool show, bool muted) {
    m_bShow = show;
    m_bMuted = muted;
}

void MuteView::DrawView(LurGLDrawSurface *surface) {
    bool show, muted;
    TagLurBitmapInfo bitmap;
    {
        // Flags and bitmap are copied together, so a change during drawing takes effect in the
        // next pass.
        Mutex::Autolock guard(g_mtxView);
        show = m_bShow;
        muted = m_bMuted;
        bitmap = m_stBitmap;
    }
    if (surface == nullptr) {
        ALOGE("MuteView::DrawView: gles is NULL");
        return;
    }
    if (bitmap.pu8Data == nullptr) {
        ALOGE("MuteView::DrawView: bitmap is NULL");
        return;
    }
    // Both flags are needed: a request to show the icon while sound is on draws nothing.
    if (show && muted) {
        int ret = surface->LurDrawBitmapByBlend(kGlesFlag, &bitmap);
        if (ret != 0) {
            ALOGE("MuteView::DrawView: LurDisplayBitmap failure(%d)", ret);
        }
    }
}

// ---------------------------------------------------------------- VolumeBarView

VolumeBarView::VolumeBarView(uint16_t width, uint16_t height, uint16_t scale) : BaseView(width, height, scale) {
    if (memset_s(m_au16Text, sizeof(m_au16Text), 0, sizeof(m_au16Text)) != 0) {
        ALOGE("VolumeBarView memset_s bufW is failure");
    }
    m_stText.pu16Text = kOneSpace;
    m_stText.s32Count = 1;
    m_stText.stColor = ColorOf(m_u32Color);
}

VolumeBarView::~VolumeBarView() { FreePNG(m_stPanel); }

bool VolumeBarView::InitView() {
    int s = ViewScale();
    int W = m_u16Width, H = m_u16Height;
    int pw = ToInt(m_fPanelShare * W);
    int px = ToInt(m_fHalf * (W - pw));
    int ph = 92 * s;
    // The panel ends 50 pixels above the bottom edge. With a height of 1080 and scale 1 it is 92
    // high and starts at 938; at scale 2 it is 184 high and starts at 846.
    int py = H - ph - 50;
    bool decoded = DecodePNG(m_stPanel, VIEW_PNG_PATH + VOLUME_PNG_NAME) != 0;
    if (decoded) {
        m_stPanel.stDst = TagLurRectInfo{px, py, pw, ph};
    } else {
        // The layout continues without the picture, since it depends on the screen size alone;
        // DrawView then skips the whole bar.
        ALOGE("VolumeBarView::InitView: decode bitmapBG failure");
    }
    int bh = ToInt(m_fBarHeightShare * ph - 2);
    int bw = ToInt(m_fBarWidthShare * pw);
    int r0 = ToInt(m_fBarHeightShare * 92);
    // The text follows the bar height but not beyond the size computed for an unscaled panel. If
    // the share were 0.5, scale 1 would give min(44, 46) = 44 and scale 2 min(90, 46) = 46.
    int r = bh < r0 ? bh : r0;
    int half = ToInt(m_fHalf * bh);
    int bx = ToInt(m_fHalf * (W - bw) - 2);
    int by = bh + (H - ph) - 45;
    // The bar starts with width 0; SetVolumeInfo supplies the fill and moves the right cap to its
    // end. Both caps sit half a bar height below the top edge, on the bar's middle line.
    m_stBar = TagLurRectInfo{bx, by, 0, bh};
    m_stLeft = TagLurRoundInfo{bx, by + half, half, half};
    m_stRight = TagLurRoundInfo{0, by + half, half, half};
    SetVolumeBarW(bw);
    SetVolumeBarX(bx);
    m_stText.s32Size = r;
    // Three text heights wide, starting at a share of the panel's width and centred on its height.
    m_stTextRect = TagLurRectInfo{ToInt(px + m_fNumberShare * pw), ToInt(py + m_fHalf * (ph - r)), 3 * r, r};
    return decoded;
}

void VolumeBarView::SetVolumeInfo(bool show, int volume) {
    m_bShow = show;
    m_s32Volume = volume;
    char digits[16];
    // The longest int takes 11 characters and a terminator, so 16 bytes are enough.
    snprintf(digits, sizeof(digits), "%d", volume);
    memset(m_au16Text, 0, sizeof(m_au16Text));
    // At most four characters are taken. The count below stays 4, so a volume of 7 becomes '7'
    // followed by three zero units.
    for (size_t i = 0; i < 4 && digits[i] != '\0'; ++i) {
        m_au16Text[i] = static_cast<uint8_t>(digits[i]);
    }
    m_stText.pu16Text = m_au16Text;
    m_stText.s32Count = 4;
    // Dividing as float keeps small volumes from becoming 0. If full volume were 100 and the bar
    // 800 wide, 25 would fill 200 pixels. A negative volume gives 0, but there is no upper limit,
    // so the caller must stay within m_fFullVolume.
    int fill = ToInt(static_cast<float>(volume) / m_fFullVolume * static_cast<float>(m_s32BarWidth));
    m_stBar.s32Width = fill;
    m_stRight.s32X = m_s32BarX + fill;
}

void VolumeBarView::DrawView(LurGLDrawSurface *surface) {
    DrawState st;
    {
        Mutex::Autolock guard(g_mtxView);
        st = DrawState{m_stPanel, m_stText, m_stTextRect, m_stBar, m_stLeft, m_stRight, m_bShow, m_s32Volume, {}};
        memcpy(st.au16Text, m_au16Text, sizeof(st.au16Text));
    }
    // True once SetVolumeInfo has run. Before that the text is the constant kOneSpace, which needs
    // no copy.
    if (st.stText.pu16Text == m_au16Text) {
        st.stText.pu16Text = st.au16Text;  // draw the copy, not the live buffer
    }
    if (surface == nullptr) {
        ALOGE("VolumeBarView::DrawView: gles is NULL");
        return;
    }
    if (st.stPanel.pu8Data == nullptr) {
        ALOGE("VolumeBarView::DrawView: bitmap is NULL");
        return;
    }
    if (!st.bShow) {
        return;
    }
    // Drawn from back to front: panel, number, bar, caps. A failed panel or number ends the pass,
    // while failures of the bar and its caps are logged and drawing goes on.
    int ret = surface->LurDrawBitmapByBlend(kGlesFlag, &st.stPanel);
    if (ret != 0) {
        ALOGE("VolumeBarView::DrawView: LurDisplayBitmap failure(%d)", ret);
        return;
    }
    ret = surface->LurDrawText(kGlesFlag, &st.stText, &st.stTextRect);
    if (ret != 0) {
        ALOGE("VolumeBarView::DrawView: LurDrawText failure(%d)", ret);
        return;
    }
    // The two caps have a size of their own and would still appear as a dot at the left end of an
    // empty bar.
    if (st.s32Volume == 0) {
        ALOGI("VolumeBarView::DrawView: volume is 0, no bar");
        return;
    }
    TagLurColorRGBA colour = ColorOf(m_u32Color);
    ret = surface->LurDrawRect(kGlesFlag, &st.stBar, &colour);
    if (ret != 0) {
        ALOGE("VolumeBarView::DrawView: LurDrawRect failure(%d)", ret);
    }
    ret = surface->LurDrawRound(kGlesFlag, &st.stLeft, &colour);
    if (ret != 0) {
        ALOGE("VolumeBarView::DrawView: LurDrawRound left failure(%d)", ret);
    }
    ret = surface->LurDrawRound(kGlesFlag, &st.stRight, &colour);
    if (ret != 0) {
        ALOGE("VolumeBarView::DrawView: LurDrawRound right failure(%d)", ret);
    }
}

// ---------------------------------------------------------------- CountDownView

CountDownView::CountDownView(uint16_t width, uint16_t height, uint16_t scale) : BaseView(width, height, scale) {
    memset(m_szTime, 0, sizeof(m_szTime));
    if (memset_s(m_au16Text, sizeof(m_au16Text), 0, sizeof(m_au16Text)) != 0) {
        ALOGE("CountDownView memset_s bufW is failure");
    }
    m_stText.pu16Text = kOneSpace;
    m_stText.s32Count = 1;
    m_stText.stColor = ColorOf(0xFF00C6FF);
}

CountDownView::~CountDownView() {
    FreePNG(m_stBackground);
    FreePNG(m_stCaption);
}

std::string CountDownView::GetTextPngPath() {
    BootvideoConfiger configer;
    // Chooses between two caption pictures by configuration; InitView asks once, so a later change
    // has no effect on an existing view.
    return VIEW_PNG_PATH + (configer.IsCountDownCH() ? COUNTDOWN_CH_NAME : COUNTDOWN_EN_NAME);
}

bool CountDownView::InitView() {
    int s = ViewScale();
    int bw = 250 * s, bh = 50 * s;
    // Top right corner: with a width of 1920 and scale 1 the box is 250 * 50 and starts at x 1670.
    int bx = m_u16Width - bw;
    bool ok = true;
    if (DecodePNG(m_stBackground, VIEW_PNG_PATH + COUNTDOWN_BG_NAME) != 0) {
        m_stBackground.stDst = TagLurRectInfo{bx, 0, bw, bh};
    } else {
        ALOGE("CountDownView::InitView: decode bitmapBG failure");
        // A missing picture makes the result false, but the layout goes on so that the remaining
        // parts can still be drawn.
        ok = false;
    }
    int cw, ch, cy;
    if (DecodePNG(m_stCaption, GetTextPngPath()) != 0) {
        cw = ToInt(m_fCaptionShare * bw);
        // Keeps the caption's proportions: a 300 * 60 picture drawn 150 wide becomes 150 * 60 /
        // 300 = 30 high. Multiplying first avoids losing the ratio to integer division.
        ch = cw * m_stCaption.stSrc.s32Height / m_stCaption.stSrc.s32Width;
        cy = ToInt(m_fHalf * (bh - ch));
        m_stCaption.stDst = TagLurRectInfo{bx, cy, cw, ch};
    } else {
        ALOGE("CountDownView::InitView: decode bitmapText failure");
        ok = false;
        // Without a caption there is no height to follow, so the text gets a share of the box
        // height and keeps its usual column.
        ch = ToInt(m_fHalf * bh);
        cw = ToInt(m_fCaptionShare * bw);
        cy = ToInt(m_fHalf * (bh - ch));
    }
    m_stText.s32Size = ch;
    // The seconds start 20 pixels right of the caption: a box at 1670 with a caption 150 wide puts
    // them at 1840.
    m_stTextRect = TagLurRectInfo{bx + cw + 20, cy, bw - cw, ch};
    return ok;
}

void CountDownView::SetRemainTime(int seconds) {
    m_s32Remain = seconds;
    if (memset_s(m_szTime, sizeof(m_szTime), 0, sizeof(m_szTime)) != 0) {
        ALOGE("memset_s time_buf failure");
        return;
    }
    // On failure the method returns before touching the drawn text, so the previous countdown text
    // stays on screen.
    if (snprintf_s(m_szTime, sizeof(m_szTime), sizeof(m_szTime) - 1, "%d%s", seconds, "s") < 0) {
        ALOGE("snprintf_s time_buf failure");
        return;
    }
    size_t n = strlen(m_szTime);
    memset(m_au16Text, 0, sizeof(m_au16Text));
    for (size_t i = 0; i < n; ++i) {
        // The text consists of ASCII characters, so widening each byte gives the right 16-bit
        // unit. 15 seconds becomes "15s" with a count of 3.
        m_au16Text[i] = static_cast<uint8_t>(m_szTime[i]);
    }
    m_stText.pu16Text = m_au16Text;
    m_stText.s32Count = static_cast<int32_t>(n);
}

void CountDownView::DrawView(LurGLDrawSurface *surface) {
    TagLurBitmapInfo background, caption;
    TagLurTextInfo text;
    TagLurRectInfo rect;
    // The copy below reads sizeof(buf), 20 bytes, so m_au16Text must hold at least ten units;
    // change both sizes together.
    uint16_t buf[10];
    {
        Mutex::Autolock guard(g_mtxView);
        background = m_stBackground;
        caption = m_stCaption;
        text = m_stText;
        rect = m_stTextRect;
        memcpy(buf, m_au16Text, sizeof(buf));
    }
    // Points the text at the local copy, because SetRemainTime may rewrite the member while this
    // draws. The initial kOneSpace is left as it is.
    if (text.pu16Text == m_au16Text) {
        text.pu16Text = buf;
    }
    if (surface == nullptr) {
        ALOGE("CountDownView::DrawView: gles is NULL");
        return;
    }
    int ret;
    // Each part is drawn on its own: a missing picture is skipped and a failed one logged, and the
    // seconds are still drawn. There is no show flag, so enabling the countdown draws it in each
    // pass.
    if (background.pu8Data != nullptr && (ret = surface->LurDrawBitmapByBlend(kGlesFlag, &background)) != 0) {
        ALOGE("CountDownView::DrawView: draw bitmapBG failure(%d)", ret);
    }
    if (caption.pu8Data != nullptr && (ret = surface->LurDrawBitmapByBlend(kGlesFlag, &caption)) != 0) {
        ALOGE("CountDownView::DrawView: draw bitmapText failure(%d)", ret);
    }
    if ((ret = surface->LurDrawText(kGlesFlag, &text, &rect)) != 0) {
        ALOGE("CountDownView::DrawView: LurDrawText failure(%d)", ret);
    }
}

}  // namespace android
