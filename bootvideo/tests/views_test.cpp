// The views' layout, read from the drawing journal: what each DrawView asks the drawing
// surface for, with the device's images (96 x 96 mute icon, 350 x 100 caption).
#include "bootvideo/BootvideoView.h"
#include "bootvideo/SurfaceUI.h"

#include <kvtest/log_capture.h>
#include <lurgles/lurgles_control.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <vector>

using namespace android;
using lurgles::control::Call;

namespace {

// A window that accepts every frame.
struct NullWindow : ANativeWindow {
    // Owns the pixels that a lock hands out, so the pointer stays valid until the next lock
    // refills the vector or the window is destroyed.
    std::vector<uint8_t> frame;
    int32_t w, h;
    NullWindow(int32_t width, int32_t height) : w(width), h(height) { perform = hook; }
    // ANativeWindow's operations arrive here through the perform pointer. Only the lock has an
    // output to fill in; each operation, known or not, returns 0, which the caller takes as
    // success.
    static int hook(ANativeWindow *win, int op, ...) {
        NullWindow *self = static_cast<NullWindow *>(win);
        va_list ap;
        va_start(ap, op);
        if (op == NATIVE_WINDOW_LOCK) {
            auto *out = va_arg(ap, ANativeWindow_Buffer *);
            // Four bytes per pixel, zeroed at each lock: a 64 x 64 window gives 16384 bytes. The
            // third field is the stride in pixels, equal to the width, so rows follow each other
            // without padding.
            self->frame.assign(static_cast<size_t>(self->w) * self->h * 4, 0);
            *out = ANativeWindow_Buffer{self->w, self->h, self->w, 5, self->frame.data(), {}};
        }
        va_end(ap);
        return 0;
    }
};

struct R {
    int x, y, w, h;
};

// Uses EXPECT rather than ASSERT, so one wrong field does not hide the other three. The caller's
// SCOPED_TRACE, where there is one, tells which layout failed.
void expectRect(const R &want, const lurgles::TagLurRectInfo &got) {
    EXPECT_EQ(want.x, got.s32X);
    EXPECT_EQ(want.y, got.s32Y);
    EXPECT_EQ(want.w, got.s32Width);
    EXPECT_EQ(want.h, got.s32Height);
}

// Expected rectangles for one layer size. Several follow from the size: the landscape panel is
// centred, (1920 - 1200) / 2 = 360, the countdown touches the right edge, 1920 - 500 = 1420, and
// the mute icon keeps 50 pixels to the right and bottom, 1920 - 192 - 50 = 1678. Change width or
// height and these must be worked out again.
struct Layout {
    const char *name;
    uint16_t width, height;
    R panel, number, bar;
    // half is half the bar's height with the fraction dropped, 59 / 2 = 29. rightAt30 is the bar's
    // right end at volume 30: 523 + 261 = 784 in landscape, 293 + 146 = 439 in portrait.
    int half, rightAt30;
    R countdown, caption, text;
    R mute;
};

// Hand-computed in single precision: the landscape layer and the portrait one (width and
// height swapped).
const Layout kLayouts[] = {
    {"landscape", 1920, 1080, {360, 846, 1200, 184}, {1440, 923, 90, 30}, {523, 910, 261, 59}, 29, 784,
     {1420, 0, 500, 100}, {1420, 0, 350, 100}, {1790, 0, 150, 100}, {1678, 838, 192, 192}},
    {"portrait", 1080, 1920, {202, 1686, 675, 184}, {809, 1763, 90, 30}, {293, 1750, 146, 59}, 29, 439,
     {580, 0, 500, 100}, {580, 0, 350, 100}, {950, 0, 150, 100}, {838, 1678, 192, 192}},
};

class Views : public ::testing::Test {
protected:
    // The journal and the injected failures are global to the process, so each test starts from a
    // reset. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        lurgles::control::reset();
        ASSERT_EQ(0, gles.LurCreateGLContext());
        ASSERT_EQ(0, gles.Init(127));
        ASSERT_EQ(0, gles.LurLoadFont("/system/fonts/Roboto-Regular.ttf", 32));
        ASSERT_EQ(0, gles.LurConnectWindowSurface(&window));
        // Cleared last, so that nothing the setup may have recorded shifts the call indices the
        // tests rely on.
        lurgles::control::clearJournal();
    }
    // Declared before gles because members are destroyed in reverse order: the surface was given
    // this window's address and must go first.
    NullWindow window{64, 64};
    lurgles::LurGLDrawSurface gles;
};

}  // namespace

TEST_F(Views, LayoutInTheDrawingJournal) {
    for (const Layout &l : kLayouts) {
        SCOPED_TRACE(l.name);
        lurgles::control::clearJournal();
        sp<VolumeBarView> bar = new VolumeBarView(l.width, l.height, 2);
        sp<CountDownView> countdown = new CountDownView(l.width, l.height, 2);
        sp<MuteView> mute = new MuteView(l.width, l.height, 2);
        ASSERT_TRUE(bar->InitView());
        ASSERT_TRUE(countdown->InitView());
        ASSERT_TRUE(mute->InitView());
        {
            // The setters run with g_mtxView held. The inner scope ends before the draws, so the
            // test no longer holds the mutex when DrawView is called.
            Mutex::Autolock guard(g_mtxView);
            bar->SetVolumeInfo(true, 30);
            countdown->SetRemainTime(20);
            mute->SetMuteInfo(true, true);
        }
        bar->DrawView(&gles);
        countdown->DrawView(&gles);
        mute->DrawView(&gles);

        std::vector<Call> calls = lurgles::control::journal();
        // Five calls from the bar (panel, number, rectangle, two round ends), three from the
        // countdown (background, caption, text) and one from the mute icon. It is an ASSERT
        // because the checks below index up to calls[8].
        ASSERT_EQ(9u, calls.size());
        for (const Call &c : calls) EXPECT_EQ(0x10000, c.s32Flag) << c.strOp;
        EXPECT_EQ("DrawBitmapByBlend", calls[0].strOp);
        expectRect(l.panel, calls[0].stRect);
        EXPECT_EQ(9, calls[0].s32Format);
        EXPECT_EQ("DrawText", calls[1].strOp);
        expectRect(l.number, calls[1].stRect);
        EXPECT_EQ("30", calls[1].strText);
        // The expected count is 4 although "30" has two characters, so this is not the string's
        // length; the countdown's count of 3 for "20s" does match its text.
        EXPECT_EQ(4, calls[1].s32TextCount);
        EXPECT_EQ(30, calls[1].s32TextSize);
        EXPECT_EQ("DrawRect", calls[2].strOp);
        expectRect(l.bar, calls[2].stRect);
        // Comparing the channels as one vector makes a failure print all four values together.
        EXPECT_EQ((std::vector<int>{0x33, 0xCC, 0xFF, 0xFF}),
                  (std::vector<int>{calls[2].stColor.u8Red, calls[2].stColor.u8Green, calls[2].stColor.u8Blue,
                                    calls[2].stColor.u8Alpha}));
        EXPECT_EQ("DrawRound", calls[3].strOp);
        // The two round ends share size and height and differ only in x: one at the bar's left
        // edge, the other at its right end. In landscape both have y = 910 + 29 = 939.
        expectRect({l.bar.x, l.bar.y + l.half, l.half, l.half}, calls[3].stRect);
        EXPECT_EQ("DrawRound", calls[4].strOp);
        expectRect({l.rightAt30, l.bar.y + l.half, l.half, l.half}, calls[4].stRect);

        EXPECT_EQ("DrawBitmapByBlend", calls[5].strOp);
        expectRect(l.countdown, calls[5].stRect);
        EXPECT_EQ("DrawBitmapByBlend", calls[6].strOp);
        expectRect(l.caption, calls[6].stRect);
        EXPECT_EQ("DrawText", calls[7].strOp);
        expectRect(l.text, calls[7].stRect);
        EXPECT_EQ("20s", calls[7].strText);
        EXPECT_EQ(3, calls[7].s32TextCount);
        EXPECT_EQ(0xFF, calls[7].stColor.u8Red);
        EXPECT_EQ(0xC6, calls[7].stColor.u8Green);

        EXPECT_EQ("DrawBitmapByBlend", calls[8].strOp);
        expectRect(l.mute, calls[8].stRect);
        // The source rectangle is the whole 96 x 96 icon, while the target above is 192 x 192, so
        // the icon is drawn at twice its size.
        expectRect({0, 0, 96, 96}, calls[8].stSrc);
    }
}

TEST_F(Views, VolumeAndMuteStatesDecideWhatIsDrawn) {
    sp<VolumeBarView> bar = new VolumeBarView(1920, 1080, 2);
    sp<MuteView> mute = new MuteView(1920, 1080, 2);
    sp<CountDownView> countdown = new CountDownView(1920, 1080, 2);
    ASSERT_TRUE(bar->InitView());
    ASSERT_TRUE(mute->InitView());
    ASSERT_TRUE(countdown->InitView());
    // The full width at volume 100, from which the partial widths follow: 30 percent of 870 is the
    // 261 expected in the landscape layout.
    EXPECT_EQ(870, bar->GetVolumeBarW());
    EXPECT_EQ(523, bar->GetVolumeBarX());

    struct Step {
        bool show;
        int volume;
        std::vector<std::string> ops;
        int barWidth, rightX;
    };
    // Volume 100 fills the bar, whose right end is then 523 + 870 = 1393. Volume 0 keeps the panel
    // and number but draws neither bar nor round ends. A hidden bar draws nothing, whatever its
    // volume.
    const Step steps[] = {
        {true, 100, {"DrawBitmapByBlend", "DrawText", "DrawRect", "DrawRound", "DrawRound"}, 870, 1393},
        {true, 0, {"DrawBitmapByBlend", "DrawText"}, 0, 0},
        {false, 50, {}, 0, 0},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.volume);
        lurgles::control::clearJournal();
        // A new capture for each step, made before the setter runs, so the log check below cannot
        // be met by a message from an earlier step.
        kvtest::LogCapture log;
        {
            Mutex::Autolock guard(g_mtxView);
            bar->SetVolumeInfo(s.show, s.volume);
        }
        bar->DrawView(&gles);
        std::vector<Call> calls = lurgles::control::journal();
        std::vector<std::string> ops;
        for (const Call &c : calls) ops.push_back(c.strOp);
        EXPECT_EQ(s.ops, ops);
        // Only a step with a visible bar has calls[2] and calls[4]; the size check keeps the
        // indexing within the journal's expected length.
        if (s.ops.size() > 2) {
            EXPECT_EQ(s.barWidth, calls[2].stRect.s32Width);
            EXPECT_EQ(s.rightX, calls[4].stRect.s32X);
        }
        if (s.ops.size() == 2) {
            EXPECT_EQ(std::to_string(s.volume), calls[1].strText);
            EXPECT_TRUE(log.contains(ANDROID_LOG_INFO, "BootVideo", "")) << log.dump();
        }
    }

    // The mute icon needs both flags; the countdown shows " " until its first tick.
    const bool flags[][2] = {{true, false}, {false, true}, {true, true}};
    for (const auto &f : flags) {
        lurgles::control::clearJournal();
        {
            Mutex::Autolock guard(g_mtxView);
            mute->SetMuteInfo(f[0], f[1]);
        }
        mute->DrawView(&gles);
        EXPECT_EQ(f[0] && f[1] ? 1u : 0u, lurgles::control::journal().size());
    }
    lurgles::control::clearJournal();
    // SetRemainTime has not been called on this view, so the draw shows the text it starts with.
    countdown->DrawView(&gles);
    std::vector<Call> texts = lurgles::control::journal("DrawText");
    ASSERT_EQ(1u, texts.size());
    EXPECT_EQ(" ", texts[0].strText);
    EXPECT_EQ(1, texts[0].s32TextCount);
}

TEST_F(Views, DrawingFailuresAreLoggedAndTheRestStillDraws) {
    sp<VolumeBarView> bar = new VolumeBarView(1920, 1080, 2);
    sp<CountDownView> countdown = new CountDownView(1920, 1080, 2);
    ASSERT_TRUE(bar->InitView());
    ASSERT_TRUE(countdown->InitView());
    {
        Mutex::Autolock guard(g_mtxView);
        // Any volume above 0 would do here: at 0 the rectangle and round ends would not be
        // requested, and the injected DrawRect failure would not be met.
        bar->SetVolumeInfo(true, 40);
    }
    // One capture covers the whole test. The messages stay distinguishable because each injected
    // failure uses its own code: 119, 5 and 6.
    kvtest::LogCapture log;
    // The code is injected in hexadecimal but logged in decimal: 0x77 is 7 * 16 + 7 = 119.
    lurgles::control::injectFailure("DrawRect", 1, 0x77);
    bar->DrawView(&gles);
    EXPECT_TRUE(log.contains("LurDrawRect failure(119)")) << log.dump();
    EXPECT_EQ(2u, lurgles::control::journal("DrawRound").size()) << "drawing goes on after a failed bar";

    lurgles::control::clearJournal();
    lurgles::control::injectFailure("DrawBitmapByBlend", 1, 5);
    bar->DrawView(&gles);
    EXPECT_TRUE(log.contains("VolumeBarView::DrawView: LurDisplayBitmap failure(5)"));
    // The journal also records the failed call, so a size of 1 means that the panel was tried and
    // nothing was drawn after it.
    EXPECT_EQ(1u, lurgles::control::journal().size()) << "a failed panel stops the bar";

    lurgles::control::clearJournal();
    // The 2 makes both of the countdown's bitmaps fail, background and caption. Unlike the bar's
    // panel, neither failure stops the view: the text is still drawn.
    lurgles::control::injectFailure("DrawBitmapByBlend", 2, 6);
    countdown->DrawView(&gles);
    EXPECT_TRUE(log.contains("CountDownView::DrawView: draw bitmapBG failure(6)"));
    EXPECT_TRUE(log.contains("CountDownView::DrawView: draw bitmapText failure(6)"));
    EXPECT_EQ(1u, lurgles::control::journal("DrawText").size());

    bar->DrawView(nullptr);
    EXPECT_TRUE(log.contains("VolumeBarView::DrawView: gles is NULL"));
}

TEST(SurfaceSize, LimitKeepsTheAspectRatioInSinglePrecision) {
    struct Case {
        int w, h, maxW, maxH, wantW, wantH;
    };
    // A limit of 0 means no limit. With only a width limit, 2160 * 1920 / 3840 = 1080; with only a
    // height limit, 1920 * 720 / 1080 = 1280. In the last case the width limit first gives 2560 x
    // 1440, then the height limit brings that to 1920 x 1080.
    const Case cases[] = {
        {3840, 2160, 1920, 0, 1920, 1080},
        {1920, 1080, 0, 720, 1280, 720},
        {1920, 1080, 0, 0, 1920, 1080},
        {1920, 1080, 1920, 1080, 1920, 1080},  // a limit at the size changes nothing
        {3840, 2160, 2560, 1080, 1920, 1080},  // width first, then height
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        sp<SurfaceSverUI> surface = new SurfaceSverUI();
        surface->m_s32MaxGraphicsWidth = c.maxW;
        surface->m_s32MaxGraphicsHeight = c.maxH;
        ui::Size size = surface->limitSurfaceSize(c.w, c.h);
        EXPECT_EQ(c.wantW, size.width);
        EXPECT_EQ(c.wantH, size.height);
    }
}

// Run with the images of bootvideo_views_images_test.
TEST(OtherImages, BigIconIsClampedAndMissingImagesLeaveTheirViewsOut) {
    // Decodes the mute icon only to learn which set of images is installed: a width of 300 marks
    // the set this test needs. The bitmap is freed before the check because GTEST_SKIP returns
    // from the test.
    lurgles::TagLurBitmapInfo probe{};
    ASSERT_EQ(1, BaseView::DecodePNG(probe, "/atv/bootvideo/mute.png"));
    int probeWidth = probe.stSrc.s32Width;
    BaseView::FreePNG(probe);
    if (probeWidth != 300) GTEST_SKIP() << "needs the placed images";

    NullWindow window{64, 64};
    lurgles::LurGLDrawSurface gles;
    ASSERT_EQ(0, gles.LurCreateGLContext());
    ASSERT_EQ(0, gles.Init(127));
    ASSERT_EQ(0, gles.LurLoadFont("/system/fonts/Roboto-Regular.ttf", 32));
    ASSERT_EQ(0, gles.LurConnectWindowSurface(&window));
    kvtest::LogCapture log;
    sp<MuteView> mute = new MuteView(1920, 1080, 2);
    sp<VolumeBarView> bar = new VolumeBarView(1920, 1080, 2);
    sp<CountDownView> countdown = new CountDownView(1920, 1080, 2);
    EXPECT_TRUE(mute->InitView());
    EXPECT_FALSE(bar->InitView());
    // InitView reports the missing caption as a failure, yet the view remains usable: the draws
    // below still expect its background and text.
    EXPECT_FALSE(countdown->InitView());
    EXPECT_TRUE(log.contains("VolumeBarView::InitView: decode bitmapBG failure"));
    EXPECT_TRUE(log.contains("CountDownView::InitView: decode bitmapText failure"));
    {
        Mutex::Autolock guard(g_mtxView);
        mute->SetMuteInfo(true, true);
        bar->SetVolumeInfo(true, 30);
        countdown->SetRemainTime(0);
    }
    lurgles::control::clearJournal();
    mute->DrawView(&gles);
    bar->DrawView(&gles);
    countdown->DrawView(&gles);
    std::vector<Call> calls = lurgles::control::journal();
    ASSERT_EQ(3u, calls.size()) << "the icon, then the countdown's background and text; no bar";
    // The big icon is held to a fifth of the layer, 1920 / 5 = 384 and 1080 / 5 = 216, and keeps
    // the 50 pixel margins: 1920 - 384 - 50 = 1486 and 1080 - 216 - 50 = 814.
    expectRect({1486, 814, 384, 216}, calls[0].stRect);
    expectRect({1420, 0, 500, 100}, calls[1].stRect);
    EXPECT_EQ("DrawText", calls[2].strOp);
    // Without the caption image the text box is 50 high instead of 100 and starts at 25, which
    // centres it in the 100 high background.
    expectRect({1790, 25, 150, 50}, calls[2].stRect);
    // Zero is a real remaining time and is shown as "0s", unlike the blank of a countdown that was
    // never set.
    EXPECT_EQ("0s", calls[2].strText);
    EXPECT_TRUE(log.contains("VolumeBarView::DrawView: bitmap is NULL"));
}
