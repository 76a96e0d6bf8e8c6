// The overlay thread on the device's display composer (another process): its layers, what
// it draws and the composed screen. The screens it saves stay in /data/artefacts (see
// CMakeLists.txt for where that is on the host).
#include "bootvideo/BootvideoConfiger.h"
#include "bootvideo/BootvideoUI.h"

#include <properties/base_properties.h>
#include <kvtest/log_capture.h>
#include <lurgles/lurgles_control.h>
#include <surfaceflinger/composer_control.h>

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

using namespace android;
namespace cc = android::composer_control;
using lurgles::control::Call;

namespace {

// Where compose() has the composer process write its screens. A test starts the overlay, changes
// its state from outside and polls until the drawing journal or the composer's state shows the
// effect. It then reads the saved screen back and checks single pixels, so both what was drawn and
// what is visible are covered.
const char kArtefacts[] = "/data/artefacts";
constexpr auto kTimeout = std::chrono::seconds(60);  // generous: DRD runs it too

// The condition is tried before the clock is read, so it runs at least once and a true one returns
// without sleeping. A slow condition can overrun the timeout, because the time is checked only
// between calls.
bool waitFor(const std::function<bool()> &cond, std::chrono::milliseconds timeout = kTimeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The kernel's thread id, to be compared with the tid that the drawing journal keeps for each
// call.
pid_t gettid_() { return static_cast<pid_t>(syscall(SYS_gettid)); }

struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    // Rows lie one after another with 4 bytes a pixel: in a 1920 wide image, (100, 500) starts at
    // byte (500 * 1920 + 100) * 4 = 3840400. Nothing checks the range, so x and y must lie inside
    // the image.
    std::vector<int> at(int x, int y) const {
        const uint8_t *p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

bool readPng(const std::string &path, Image *img) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // Asks libpng to convert to RGBA whatever the file holds. It must be set after the header is
    // read and before PNG_IMAGE_SIZE, which depends on it.
    image.format = PNG_FORMAT_RGBA;
    img->w = static_cast<int>(image.width);
    img->h = static_cast<int>(image.height);
    img->rgba.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows without padding, which Image::at relies on.
    return png_image_finish_read(&image, nullptr, img->rgba.data(), 0, nullptr) != 0;
}

// The composer writes the file in its own process and this one reads it back. When either step
// fails the image can stay 0 by 0 with the failure only recorded, so check its size before using
// at().
Image compose(const std::string &name) {
    mkdir(kArtefacts, 0755);
    std::string path = std::string(kArtefacts) + "/" + name;
    std::string error;
    EXPECT_TRUE(cc::compose(path, &error)) << error;
    Image img;
    EXPECT_TRUE(readPng(path, &img)) << path;
    return img;
}

// A failed query is recorded but still returns a State, so look for null before using a layer from
// find().
cc::State state() {
    cc::State s;
    EXPECT_TRUE(cc::getState(&s));
    return s;
}

// The index of the last refresh in the drawing journal that follows a call matching `pred`.
bool refreshedAfter(const std::function<bool(const Call &)> &pred) {
    std::vector<Call> calls = lurgles::control::journal();
    bool seen = false;
    for (const Call &c : calls) {
        // Set before the refresh is tested and never cleared, so one refresh anywhere after the
        // first match is enough. Older entries count too; clear the journal when only new drawing
        // should.
        if (pred(c)) seen = true;
        if (seen && c.strOp == "RefreshOnSrceen") return true;
    }
    return false;
}

// The views exist only once the overlay thread has started its loop, a little after it is
// ready; a change before that finds no view. So the change is repeated until it is drawn.
bool changeUntilDrawn(const std::function<void()> &change, const std::function<bool(const Call &)> &pred) {
    // Each round makes the change and gives it one second to be drawn, and the rounds stop after
    // kTimeout. The change can run many times, so it must have the same effect each time.
    return waitFor([&] {
        change();
        return waitFor([&] { return refreshedAfter(pred); }, std::chrono::milliseconds(1000));
    });
}

// Red, green, blue, alpha. queuePlayerFrame fills its frame with this same colour, so finding it
// on the screen means that the overlay drew nothing there.
const std::vector<int> kPlayerColour = {0x10, 0x40, 0x80, 0xFF};

class Overlay : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // ro.*: set once for the process; no limit for displays up to 1920 wide.
        base::SetProperty("ro.surface_flinger.max_graphics_width", "1920");
    }
    void SetUp() override {
        if (!BootvideoConfiger().IsFeature(BootvideoConfiger::PROPERTY_EN_UI)) {
            GTEST_SKIP() << "the device's config.xml has the overlay off";
        }
        ASSERT_TRUE(base::WaitForProperty("init.svc.surfaceflinger", "running", std::chrono::seconds(10)));
        ASSERT_TRUE(cc::reset());
        // Properties outlive a test, and some tests set another orientation, so each one starts
        // from landscape again.
        base::SetProperty("persist.prop.screenorientation", "landscape");
        lurgles::control::reset();
    }
    void TearDown() override {
        // ui is null when the test has already called finish(), or when SetUp skipped it before
        // anything was started.
        if (ui != nullptr) finish();
        EXPECT_TRUE(waitFor([] { return state().vecLayers.empty(); })) << "the layers go with the overlay";
    }
    // Ready does not yet mean that the views exist, so tests that change the state afterwards go
    // through changeUntilDrawn.
    void start() {
        ui = new BootvideoUI();
        ASSERT_TRUE(waitFor([this] { return ui->CheckReady(); }));
    }
    // The finish request must come before join, which returns only when the thread has ended.
    // Clearing ui drops the fixture's reference. A test that keeps its own sp also keeps the
    // object, and with it the layers, alive.
    void finish() {
        ui->SetUIFinish();
        sp<BootvideoUI> joined = ui;
        auto done = std::async(std::launch::async, [joined] { joined->join(); });
        ASSERT_EQ(std::future_status::ready, done.wait_for(kTimeout)) << "the overlay thread ended";
        ui = nullptr;
    }
    sp<BootvideoUI> ui;
};

// The size is in pixels, as is the row length given to queueBuffer: 1920 by 1080 makes 8294400
// bytes. The bytes 80 40 10 FF in B G R A order read back as kPlayerColour.
void queuePlayerFrame(const sp<IGraphicBufferProducer> &producer, int w, int h) {
    std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < frame.size(); i += 4) {  // format 5: B G R A
        frame[i] = 0x80;
        frame[i + 1] = 0x40;
        frame[i + 2] = 0x10;
        frame[i + 3] = 0xFF;
    }
    ASSERT_EQ(NO_ERROR, producer->queueBuffer(frame.data(), w, h, w, PIXEL_FORMAT_BGRA_8888));
}

}  // namespace

// The display is wider than the limit of 1920 set for the suite, so the layers are scaled down in
// proportion: 2160 * 1920 / 3840 = 1080 lines.
TEST_F(Overlay, A4kDisplayGetsLayersOfTheMaximumGraphicsWidth) {
    ASSERT_TRUE(cc::setDisplayMode(3840, 2160));
    ASSERT_TRUE(cc::clearJournal());
    start();
    cc::State s = state();
    const cc::LayerState *player = s.find("Bootvideo_Player");
    const cc::LayerState *overlay = s.find("Bootvideo_UI");
    ASSERT_NE(nullptr, player);
    ASSERT_NE(nullptr, overlay);
    for (const cc::LayerState *l : {player, overlay}) {
        EXPECT_EQ(1920, l->s32Width);
        EXPECT_EQ(1080, l->s32Height);
        EXPECT_EQ(5, l->s32Format);
        EXPECT_EQ(0u, l->u32Flags);
    }
    // The player sits exactly one step below the overlay. The journal below shows the same two
    // values in decimal, 1073741823 and 1073741824.
    EXPECT_EQ(0x3fffffff, player->s32Z);
    EXPECT_EQ(0x40000000, overlay->s32Z);
    EXPECT_EQ(5, overlay->s32BufferCount);
    ASSERT_TRUE(s.bProjection);
    EXPECT_EQ(0, s.s32Rotation);
    EXPECT_EQ((std::vector<int>{0, 0, 1920, 1080}), std::vector<int>(s.s32Stack, s.s32Stack + 4));
    EXPECT_EQ((std::vector<int>{0, 0, 1920, 1080}), std::vector<int>(s.s32Viewport, s.s32Viewport + 4));

    // Created player first, then placed in two transactions, in that order.
    std::vector<std::string> j = cc::journal();
    // The composer hands out the layer ids, so the expected lines are built from the ids it
    // reported.
    std::string p = std::to_string(player->u32Id), u = std::to_string(overlay->u32Id);
    std::vector<std::string> want = {
        "create " + p + " 1920 1080 5 0 Bootvideo_Player", "create " + u + " 1920 1080 5 0 Bootvideo_UI",
        "apply 2", "projection " + std::to_string(s.u32Token) + " 0 0 0 1920 1080 0 0 1920 1080",
        "layer " + p + " 1073741823", "apply 1", "layer " + u + " 1073741824", "buffercount " + u + " 5"};
    // Only the start of the journal is compared, because the running overlay may add more. The
    // size is asserted first, or the range below could pass the end.
    ASSERT_GE(j.size(), want.size());
    EXPECT_EQ(want, std::vector<std::string>(j.begin(), j.begin() + want.size()));

    // The composed screen has the size of the display, not that of the smaller layers.
    Image screen = compose("screen-3840x2160.png");
    EXPECT_EQ(3840, screen.w);
    EXPECT_EQ(2160, screen.h);
}

TEST_F(Overlay, ComposedScreenShowsTheBarAndTheMuteIconOverThePlayer) {
    ASSERT_TRUE(cc::setDisplayMode(1920, 1080));
    start();
    sp<IGraphicBufferProducer> producer = ui->GetSideBand();
    ASSERT_NE(nullptr, producer);
    queuePlayerFrame(producer, 1920, 1080);

    // The width 261 identifies the bar for volume 30, so an earlier drawing with another value
    // does not end the wait.
    ASSERT_TRUE(changeUntilDrawn([this] { ui->SetVolumeStatus(1, 0, 30); },
                                 [](const Call &c) { return c.strOp == "DrawRect" && c.stRect.s32Width == 261; }));
    Image volume = compose("volume30.png");
    ASSERT_EQ(1920, volume.w);
    ASSERT_EQ(1080, volume.h);
    // Integer halves put the centre at (523 + 130, 910 + 29) = (653, 939).
    EXPECT_EQ((std::vector<int>{0x33, 0xCC, 0xFF, 0xFF}), volume.at(523 + 261 / 2, 910 + 59 / 2)) << "bar centre";
    EXPECT_EQ(kPlayerColour, volume.at(100, 500)) << "nothing drawn there: the player layer shows";
    EXPECT_NE(kPlayerColour, volume.at(1420 + 10, 50)) << "countdown background";

    lurgles::control::clearJournal();
    ASSERT_TRUE(changeUntilDrawn([this] { ui->SetVolumeStatus(2, 1, 30); }, [](const Call &c) {
        return c.strOp == "DrawBitmapByBlend" && c.stRect.s32X == 1678;
    }));
    Image mute = compose("mute.png");
    int changed = 0;
    // Counts the pixels that differ from the player's colour. Of the icon's 36864 more than 18432
    // must, so parts that let the player show through are allowed.
    for (int y = 838; y < 838 + 192; ++y)
        for (int x = 1678; x < 1678 + 192; ++x) changed += mute.at(x, y) != kPlayerColour;
    EXPECT_GT(changed, 192 * 192 / 2) << "the icon covers its area";
    EXPECT_EQ(kPlayerColour, mute.at(523 + 261 / 2, 910 + 59 / 2)) << "the bar is hidden while mute shows";
}

// The display stays 1920 by 1080, but both the layers and the frame queued for the player are 1080
// by 1920, and rotation 1 turns them to fit.
TEST_F(Overlay, PortraitSwapsTheLayersAndRotatesTheScreen) {
    base::SetProperty("persist.prop.screenorientation", "portrait");
    ASSERT_TRUE(cc::setDisplayMode(1920, 1080));
    start();
    cc::State s = state();
    ASSERT_NE(nullptr, s.find("Bootvideo_UI"));
    EXPECT_EQ(1080, s.find("Bootvideo_UI")->s32Width);
    EXPECT_EQ(1920, s.find("Bootvideo_UI")->s32Height);
    ASSERT_TRUE(s.bProjection);
    EXPECT_EQ(1, s.s32Rotation);
    EXPECT_EQ((std::vector<int>{0, 0, 1080, 1920}), std::vector<int>(s.s32Stack, s.s32Stack + 4));
    EXPECT_EQ(1, ui->GetDisplayOrientation());

    queuePlayerFrame(ui->GetSideBand(), 1080, 1920);
    ASSERT_TRUE(changeUntilDrawn([this] { ui->SetVolumeStatus(1, 0, 30); }, [](const Call &c) {
        return c.strOp == "DrawRect" && c.stRect.s32X == 293 && c.stRect.s32Y == 1750 && c.stRect.s32Width == 146;
    }));
    Image screen = compose("portrait.png");
    ASSERT_EQ(1920, screen.w);
    // Layer pixel (x, y) shows at (1919 - y, x) on a display turned a quarter clockwise.
    int x = 293 + 146 / 2, y = 1750 + 59 / 2;
    // The bar's centre is x = 293 + 73 = 366 and y = 1750 + 29 = 1779 on the layer, which is (1919
    // - 1779, 366) = (140, 366) on the screen.
    EXPECT_EQ((std::vector<int>{0x33, 0xCC, 0xFF, 0xFF}), screen.at(1919 - y, x));
}

TEST_F(Overlay, OrientationSettingsGiveTheirProjection) {
    struct Case {
        const char *value;
        bool projection;
        int rotation, width, height;
    };
    const Case cases[] = {
        {"seascape", true, 2, 1920, 1080},
        {"upsideDown", true, 3, 1080, 1920},
        {"sideways", false, 0, 1920, 1080},  // no projection, unrotated
    };
    ASSERT_TRUE(cc::setDisplayMode(1920, 1080));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        // A projection left by the case before would spoil the last one, which expects none. The
        // display mode is set again after each reset.
        ASSERT_TRUE(cc::reset());
        ASSERT_TRUE(cc::setDisplayMode(1920, 1080));
        base::SetProperty("persist.prop.screenorientation", c.value);
        kvtest::LogCapture log;
        start();
        cc::State s = state();
        EXPECT_EQ(c.projection, s.bProjection);
        if (c.projection) {
            EXPECT_EQ(c.rotation, s.s32Rotation);
        }
        ASSERT_NE(nullptr, s.find("Bootvideo_Player"));
        EXPECT_EQ(c.width, s.find("Bootvideo_Player")->s32Width);
        EXPECT_EQ(c.height, s.find("Bootvideo_Player")->s32Height);
        // Works in both directions: the message must appear for the unknown value and must be
        // absent for the known ones.
        EXPECT_EQ(!c.projection, log.contains("GetDisplayOrientation: value is sideways"));
        finish();
        // The old layers have to be gone before the next start(), or find() could return one from
        // the case before.
        ASSERT_TRUE(waitFor([] { return state().vecLayers.empty(); }));
    }
}

TEST_F(Overlay, WithoutDisplayOrModeTheSideBandIsNullAtOnce) {
    for (bool present : {false, true}) {
        SCOPED_TRACE(present ? "no mode" : "no display");
        ASSERT_TRUE(cc::setDisplayPresent(present));
        // Cleared in both rounds, so the second has a display but no mode. The log message checked
        // below tells the two failures apart.
        ASSERT_TRUE(cc::clearDisplayMode());
        kvtest::LogCapture log;
        start();
        EXPECT_TRUE(state().vecLayers.empty());
        // Asked after the overlay thread looked for the player layer: no signal will come.
        auto result = std::make_shared<std::promise<bool>>();
        std::future<bool> nullBand = result->get_future();
        sp<BootvideoUI> keep = ui;
        // GetSideBand runs on a detached thread so that a call that blocks fails the one second
        // wait instead of hanging the test. The thread holds its own references to the overlay and
        // the promise, which therefore outlive this function if it is late.
        std::thread([keep, result] { result->set_value(keep->GetSideBand() == nullptr); }).detach();
        ASSERT_EQ(std::future_status::ready, nullBand.wait_for(std::chrono::seconds(1)));
        EXPECT_TRUE(nullBand.get());
        EXPECT_TRUE(log.contains("GetSideBand: surfacePlayer is NULL"));
        EXPECT_TRUE(log.contains(present ? "CreateSurface: getActiveDisplayMode failure" : "CreateSurface: token is NULL"))
            << log.dump();
        finish();
    }
}

TEST_F(Overlay, OnlyTheOverlayThreadDrawsAndFinishEndsItsWait) {
    ASSERT_TRUE(cc::setDisplayMode(1920, 1080));
    start();
    // Waits until the overlay has connected its window and settled, then clears the journal, so
    // that the calls checked below come from the drawing loop.
    ASSERT_TRUE(waitFor([] { return !lurgles::control::journal("ConnectWindowSurface").empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    lurgles::control::clearJournal();

    // The run thread asks for a refresh; state changes come from other threads meanwhile.
    ui->RefreshUi();
    std::thread changer([&] {
        for (int i = 0; i < 60; ++i) {
            // Alternates between (1, 0) and (2, 1) with volumes from 0 to 59. Every tenth round
            // also sets the countdown, to 0 or 10. With 5 ms between rounds the changes go on for
            // at least 300 ms, while the overlay draws.
            ui->SetVolumeStatus(1 + i % 2, i % 2, i % 101);
            if (i % 10 == 0) ui->SetCountdownTime(i % 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    ASSERT_TRUE(waitFor([] { return lurgles::control::journal("RefreshOnSrceen").size() >= 3; }));
    changer.join();
    pid_t overlayTid = 0;
    for (const Call &c : lurgles::control::journal()) {
        EXPECT_NE(gettid_(), c.tid) << c.strOp << " ran on the caller's thread";
        // The first call sets the thread that all later ones must match. 0 is no thread's id, so
        // it can mean not yet known.
        if (overlayTid == 0) overlayTid = c.tid;
        EXPECT_EQ(overlayTid, c.tid) << c.strOp;
    }

    // Let the posts drain (one a pass), then finish while the loop waits: it draws once
    // more and ends.
    ASSERT_TRUE(waitFor([] {
        // The count must stay the same for 300 ms; otherwise waitFor tries again. Without this,
        // leftover posts would add refreshes to the single one expected after finish().
        size_t n = lurgles::control::journal("RefreshOnSrceen").size();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return n == lurgles::control::journal("RefreshOnSrceen").size();
    }, std::chrono::seconds(60)));
    lurgles::control::clearJournal();
    kvtest::LogCapture log;
    finish();
    EXPECT_EQ(1u, lurgles::control::journal("RefreshOnSrceen").size());
    EXPECT_EQ(1u, lurgles::control::journal("DestoryGLContext").size());
    EXPECT_TRUE(log.contains("CheckViewRefresh: finished"));
}

TEST_F(Overlay, StateChangesAfterTheThreadEndedStillPost) {
    ASSERT_TRUE(cc::setDisplayMode(1920, 1080));
    start();
    // This reference keeps the object alive after finish() has dropped the fixture's. The calls
    // below then post to a semaphore that no thread waits on any more, which must not log a
    // failure.
    sp<BootvideoUI> keep = ui;
    finish();
    kvtest::LogCapture log;
    keep->SetVolumeStatus(1, 0, 20);
    keep->SetCountdownTime(3);
    keep->SetUIFinish();
    keep->RefreshUi();
    EXPECT_FALSE(log.contains("PostUiLock: post g_uiLock semaphore failure")) << log.dump();
}

// Run with config_ui_off.xml as the device's configuration (bootvideo_ui_off_test).
TEST(UiOff, LayersStayTheThreadIsReadyAndPostsDoNotFail) {
    // The opposite of the condition in Overlay::SetUp, so under one configuration either this test
    // or the Overlay tests are skipped.
    if (BootvideoConfiger().IsFeature(BootvideoConfiger::PROPERTY_EN_UI)) {
        GTEST_SKIP() << "needs config.xml with the overlay off";
    }
    ASSERT_TRUE(base::WaitForProperty("init.svc.surfaceflinger", "running", std::chrono::seconds(10)));
    ASSERT_TRUE(cc::setDisplayMode(1920, 1080));
    lurgles::control::reset();
    kvtest::LogCapture log;
    sp<BootvideoUI> ui = new BootvideoUI();
    ASSERT_TRUE(waitFor([&] { return ui->CheckReady(); }));
    EXPECT_NE(nullptr, ui->GetSideBand()) << "the video still has its layer";
    // Makes sure the thread has already found the overlay off before the state changes below are
    // posted.
    ASSERT_TRUE(waitFor([&] { return log.contains("threadLoop: ui feature is unable of config.xml"); }));
    ui->SetVolumeStatus(1, 0, 30);
    ui->SetCountdownTime(7);
    ui->RefreshUi();
    ui->SetUIFinish();
    EXPECT_FALSE(log.contains("PostUiLock: post g_uiLock semaphore failure")) << log.dump();
    // Joined before the journal is read, so that no late drawing can be missed.
    ui->join();
    EXPECT_TRUE(lurgles::control::journal("RefreshOnSrceen").empty());
    cc::State s;
    ASSERT_TRUE(cc::getState(&s));
    // ui still holds the object here although its thread has ended, so both layers must still be
    // listed.
    EXPECT_NE(nullptr, s.find("Bootvideo_Player")) << "layers stay while the object lives";
    EXPECT_NE(nullptr, s.find("Bootvideo_UI"));
}
