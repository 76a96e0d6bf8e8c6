/*
 * Drives LurGLDrawSurface against an in-memory native window and checks the posted pixels, the
 * journal and the error codes. The fixture brings a surface up in the order the code demands:
 * context, Init, font, window. Pixels can be read only after LurRefreshOnSrceen, since the window
 * copies its drawing buffer to the posted one at that point. The journal and the injections are
 * process-wide, so the fixture resets them before each test.
 */
#include <lurgles/LurGLDrawSurface.h>
#include <lurgles/lurgles_control.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <vector>

using namespace lurgles;

namespace {

// A window that keeps its last posted frame, in format 5 (B G R A).
struct TestWindow : ANativeWindow {
    int32_t w = 64, h = 32;
    std::vector<uint8_t> drawing, posted;
    int posts = 0;
    int lockFailures = 0;

    TestWindow() { perform = hook; }
    static int hook(ANativeWindow *win, int op, ...) {
        TestWindow *self = static_cast<TestWindow *>(win);
        va_list ap;
        va_start(ap, op);
        int rc = -1;
        if (op == NATIVE_WINDOW_LOCK && self->lockFailures == 0) {
            auto *out = va_arg(ap, ANativeWindow_Buffer *);
            // A zeroed buffer on each lock is what makes a new frame start transparent.
            self->drawing.assign(static_cast<size_t>(self->w) * self->h * 4, 0);
            *out = ANativeWindow_Buffer{self->w, self->h, self->w, 5, self->drawing.data(), {}};
            rc = 0;
        } else if (op == NATIVE_WINDOW_LOCK) {
            // Uses up one planned refusal; rc stays -1, which the surface reports as
            // LUR_ERR_STATE.
            self->lockFailures--;
        } else if (op == NATIVE_WINDOW_UNLOCK_AND_POST) {
            self->posted = self->drawing;
            self->posts++;
            rc = 0;
        }
        va_end(ap);
        return rc;
    }
    // R G B A of a posted pixel.
    std::vector<int> at(int x, int y) const {
        // Needs at least one post, as posted starts empty. Bytes lie as B G R A, so indexes 2, 1,
        // 0, 3 give R G B A.
        const uint8_t *p = &posted[(static_cast<size_t>(y) * w + x) * 4];
        return {p[2], p[1], p[0], p[3]};
    }
};

TagLurColorRGBA colour(uint32_t word) {  // lowest byte red
    TagLurColorRGBA c;
    // Copies the bytes as stored, so on a little-endian machine 0xFFFFCC33 becomes red 0x33, green
    // 0xCC, blue 0xFF, alpha 0xFF.
    memcpy(&c, &word, 4);
    return c;
}

class Lurgles : public ::testing::Test {
protected:
    void SetUp() override {
        control::reset();
        ASSERT_EQ(0, gles.LurCreateGLContext());
        ASSERT_EQ(0, gles.Init(127));
        ASSERT_EQ(0, gles.LurLoadFont("/system/fonts/Roboto-Regular.ttf", 32));
        ASSERT_EQ(0, gles.LurConnectWindowSurface(&window));
    }
    // Declared before gles so that it is destroyed after the surface that points to it.
    TestWindow window;
    LurGLDrawSurface gles;
};

}  // namespace

TEST_F(Lurgles, ShapesBitmapsAndTextLandInThePostedFrame) {
    TagLurRectInfo rect{2, 2, 10, 6};
    TagLurColorRGBA bar = colour(0xFFFFCC33);
    ASSERT_EQ(0, gles.LurDrawRect(0x10000, &rect, &bar));
    TagLurRoundInfo round{30, 10, 4, 4};
    ASSERT_EQ(0, gles.LurDrawRound(0x10000, &round, &bar));
    // 2x1 bitmap, opaque red and half-transparent blue, scaled to 8x4 at (40, 0).
    uint8_t px[8] = {0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0x80};
    TagLurBitmapInfo bmp{px, LUR_FORMAT_RGBA8888, {0, 0, 2, 1}, {40, 0, 8, 4}};
    ASSERT_EQ(0, gles.LurDrawBitmapByBlend(0x10000, &bmp));
    // The count passed is 4 but the NUL at index 2 ends the text, so the journal shows "30" with a
    // count of 4.
    const uint16_t text[4] = {'3', '0', 0, 0};
    TagLurTextInfo ti{text, 4, colour(0xFFFFFFFF), 20, 0, 0};
    TagLurRectInfo trect{0, 12, 40, 20};
    ASSERT_EQ(0, gles.LurDrawText(0x10000, &ti, &trect));
    ASSERT_EQ(0, window.posts);
    ASSERT_EQ(0, gles.LurRefreshOnSrceen());
    ASSERT_EQ(1, window.posts);

    EXPECT_EQ((std::vector<int>{0x33, 0xCC, 0xFF, 0xFF}), window.at(5, 5));
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), window.at(12, 5));  // just right of the rectangle
    EXPECT_EQ((std::vector<int>{0x33, 0xCC, 0xFF, 0xFF}), window.at(30, 10));
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), window.at(34, 14));  // outside the circle's corner
    // Column 41 maps to source pixel (41 - 40) * 2 / 8 = 0, the red one; column 46 maps to 6 * 2 /
    // 8 = 1, the blue one.
    EXPECT_EQ((std::vector<int>{0xFF, 0, 0, 0xFF}), window.at(41, 1));
    EXPECT_EQ((std::vector<int>{0, 0, 0xFF, 0x80}), window.at(46, 3));
    int lit = 0;
    // The round shape reaches into this area with 10 pixels (6 in row 12, 4 in row 13), so a count
    // above 20 needs glyph pixels.
    for (int y = 12; y < 32; ++y)
        for (int x = 0; x < 40; ++x) lit += window.at(x, y)[3] != 0;
    EXPECT_GT(lit, 20) << "the font drew the digits";

    // The next frame starts transparent.
    ASSERT_EQ(0, gles.LurRefreshOnSrceen());
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), window.at(5, 5));

    auto rects = control::journal("DrawRect");
    ASSERT_EQ(1u, rects.size());
    EXPECT_EQ(0x10000, rects[0].s32Flag);
    EXPECT_EQ(10, rects[0].stRect.s32Width);
    EXPECT_EQ(0x33, rects[0].stColor.u8Red);
    auto texts = control::journal("DrawText");
    ASSERT_EQ(1u, texts.size());
    EXPECT_EQ("30", texts[0].strText);
    EXPECT_EQ(4, texts[0].s32TextCount);
    auto bitmaps = control::journal("DrawBitmapByBlend");
    ASSERT_EQ(1u, bitmaps.size());
    EXPECT_EQ(9, bitmaps[0].s32Format);
    EXPECT_EQ(8, bitmaps[0].stRect.s32Width);
    EXPECT_EQ(2, bitmaps[0].stSrc.s32Width);
    auto fonts = control::journal("LoadFont");
    ASSERT_EQ(1u, fonts.size());
    EXPECT_EQ("/system/fonts/Roboto-Regular.ttf", fonts[0].strPath);
    EXPECT_EQ(32, fonts[0].s32Flag);
}

TEST_F(Lurgles, InjectedAndStateFailuresAreReportedAndDrawNothing) {
    control::injectFailure("DrawRect", 1, 77);
    TagLurRectInfo rect{0, 0, 4, 4};
    TagLurColorRGBA c = colour(0xFF0000FF);
    EXPECT_EQ(77, gles.LurDrawRect(0x10000, &rect, &c));
    EXPECT_EQ(0, gles.LurRefreshOnSrceen());
    EXPECT_EQ(0, window.at(1, 1)[3]);
    EXPECT_EQ(0, gles.LurDrawRect(0x10000, &rect, &c)) << "one failure only";

    EXPECT_EQ(LUR_ERR_PARAM, gles.LurDrawRect(0x10000, nullptr, &c));
    EXPECT_EQ(LUR_ERR_PARAM, gles.LurDrawBitmapByBlend(0x10000, nullptr));
    // The surface gles still holds a locked frame, so this refusal is left for the first lock by
    // fresh, at the last check.
    window.lockFailures = 1;
    LurGLDrawSurface fresh;
    EXPECT_NE(0, fresh.Init(127)) << "no context";
    EXPECT_EQ(0, fresh.LurCreateGLContext());
    EXPECT_EQ(0, fresh.Init(127));
    EXPECT_EQ(LUR_ERR_FONT, fresh.LurLoadFont("/system/fonts/missing.ttf", 32));
    EXPECT_EQ(LUR_ERR_STATE, fresh.LurDrawRect(0x10000, &rect, &c)) << "no window";
    EXPECT_EQ(0, fresh.LurConnectWindowSurface(&window));
    EXPECT_EQ(LUR_ERR_STATE, fresh.LurDrawRect(0x10000, &rect, &c)) << "the window refused a frame";
}
