// Order rules of the SDK stand-in: the sequences the services use stay clean, and each
// out-of-order call leaves exactly the breach it should.
#include <msp/msp_control.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace msp;

namespace {

class MspOrder : public ::testing::Test {
protected:
    // Breaches pile up over the process, so a leftover from another test would fail the checks for
    // an empty list.
    void SetUp() override { control::reset(); }
};

const KV_UNF_DISP_INTF_S kIntf = {KV_UNF_DISP_INTF_TYPE_PANEL, 0};

// The window is created but neither attached, timed nor enabled, so a test can leave out exactly
// the step it is about. KV_UNF_VO_Init has to come first, otherwise the creation fails.
KV_HANDLE readyWindow() {
    KV_UNF_WINDOW_ATTR_S attr{};
    attr.enDisp = KV_UNF_DISPLAY1;
    KV_HANDLE h = KV_INVALID_HANDLE;
    EXPECT_EQ(KV_UNF_VO_CreateWindow(&attr, &h), KV_SUCCESS);
    return h;
}

KV_UNF_SND_CAST_ATTR_S castAttr(uint32_t samplesPerFrame = 256) { return {8, samplesPerFrame, 48000, 16, KV_FALSE, 0}; }

TEST_F(MspOrder, VideoOutputBringUpAndTearDownIsClean) {
    // Each layer needs the one before it: the display is initialised, given an interface and
    // opened, and the window is attached, timed and enabled in that order. The breach table
    // further down breaks these steps one at a time.
    ASSERT_EQ(KV_UNF_DISP_Init(), KV_SUCCESS);
    ASSERT_EQ(KV_UNF_DISP_AttachIntf(KV_UNF_DISPLAY1, &kIntf, 1), KV_SUCCESS);
    ASSERT_EQ(KV_UNF_DISP_Open(KV_UNF_DISPLAY1), KV_SUCCESS);
    ASSERT_EQ(KV_UNF_VO_Init(KV_UNF_VO_DEV_MODE_NORMAL), KV_SUCCESS);
    KV_UNF_WINDOW_ATTR_S attr{};
    attr.enDisp = 1;
    attr.bVirtual = 1;
    attr.bQuickOutput = 1;
    attr.enAspectCvrs = 6;
    KV_HANDLE hWindow = KV_INVALID_HANDLE;
    ASSERT_EQ(KV_UNF_VO_CreateWindow(&attr, &hWindow), KV_SUCCESS);
    ASSERT_EQ(KV_UNF_VO_AttachWindow(hWindow, 0x700000), KV_SUCCESS);
    KV_UNF_VO_TIMING_S timing = {9, 1920, 1080, 60000, 0, 67, {0, 0, 0}};
    ASSERT_EQ(KV_UNF_VO_SetTiming(hWindow, &timing), KV_SUCCESS);
    ASSERT_EQ(KV_UNF_VO_SetWindowEnable(hWindow, KV_TRUE), KV_SUCCESS);

    // This is a copy of the state at this moment. It has to be taken before the tear-down below
    // removes the window.
    control::State st = control::state();
    ASSERT_EQ(st.windows.size(), 1u);
    EXPECT_TRUE(st.windows[0].enabled);
    EXPECT_EQ(st.windows[0].hSrc, 0x700000u);
    EXPECT_EQ(st.windows[0].stTiming.u32Width, 1920u);
    // dispOpen is indexed by the display number, so entry 1 belongs to KV_UNF_DISPLAY1.
    EXPECT_EQ(st.dispOpen[1], 1);

    // The tear-down mirrors the bring-up. A window must be disabled and detached before it is
    // destroyed and gone before the DeInit, and the display must be closed before its interface is
    // detached.
    ASSERT_EQ(KV_UNF_VO_SetWindowEnable(hWindow, KV_FALSE), KV_SUCCESS);
    ASSERT_EQ(KV_UNF_VO_DetachWindow(hWindow, 0x700000), KV_SUCCESS);
    ASSERT_EQ(KV_UNF_VO_DestroyWindow(hWindow), KV_SUCCESS);
    ASSERT_EQ(KV_UNF_VO_DeInit(), KV_SUCCESS);
    ASSERT_EQ(KV_UNF_DISP_Close(KV_UNF_DISPLAY1), KV_SUCCESS);
    ASSERT_EQ(KV_UNF_DISP_DetachIntf(KV_UNF_DISPLAY1, &kIntf, 1), KV_SUCCESS);
    ASSERT_EQ(KV_UNF_DISP_DeInit(), KV_SUCCESS);
    // The streamed message is evaluated only if the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(control::breaches().empty()) << control::breaches().front();

    // SetWindowEnable appears twice, once to switch the window on and once to switch it off. The
    // control:: calls made in between are not journaled.
    const std::vector<std::string> expected = {
        "KV_UNF_DISP_Init", "KV_UNF_DISP_AttachIntf", "KV_UNF_DISP_Open", "KV_UNF_VO_Init",
        "KV_UNF_VO_CreateWindow", "KV_UNF_VO_AttachWindow", "KV_UNF_VO_SetTiming", "KV_UNF_VO_SetWindowEnable",
        "KV_UNF_VO_SetWindowEnable", "KV_UNF_VO_DetachWindow", "KV_UNF_VO_DestroyWindow", "KV_UNF_VO_DeInit",
        "KV_UNF_DISP_Close", "KV_UNF_DISP_DetachIntf", "KV_UNF_DISP_DeInit"};
    EXPECT_EQ(control::callNames(), expected);

    // Records are journaled as given; filled ones as the caller got them.
    std::vector<control::Call> attach = control::calls("KV_UNF_DISP_AttachIntf");
    ASSERT_EQ(attach.size(), 1u);
    EXPECT_EQ(attach[0].args[0], 1u);
    // The pointer argument sits between the display and the count. What it points to is kept
    // apart, in the record with the parameter's name.
    EXPECT_EQ(attach[0].args[2], 1u);
    ASSERT_NE(attach[0].record("pstIntf"), nullptr);
    EXPECT_EQ(attach[0].record("pstIntf")->word(0), 9u);
    EXPECT_EQ(attach[0].record("pstIntf")->word(1), 0u);
    control::Call create = control::calls("KV_UNF_VO_CreateWindow")[0];
    EXPECT_EQ(create.record("pstWinAttr")->bytes.size(), 116u);
    // Word 4 is enAspectCvrs, set to 6 above.
    EXPECT_EQ(create.record("pstWinAttr")->word(4), 6u);
    // An output record is filled after the call, so it holds the same handle that the caller
    // received.
    EXPECT_EQ(create.record("phWindow")->word(0), hWindow);
    EXPECT_EQ(control::calls("KV_UNF_VO_SetTiming")[0].record("pstTiming")->word(5), 67u);
}

TEST_F(MspOrder, ReinitialisingOverAnOpenDisplayIsNotABreach) {
    // A second bring-up initialises, attaches and opens the display again without closing.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(KV_UNF_DISP_Init(), KV_SUCCESS);
        ASSERT_EQ(KV_UNF_DISP_AttachIntf(KV_UNF_DISPLAY1, &kIntf, 1), KV_SUCCESS);
        ASSERT_EQ(KV_UNF_DISP_Open(KV_UNF_DISPLAY1), KV_SUCCESS);
        ASSERT_EQ(KV_UNF_VO_Init(KV_UNF_VO_DEV_MODE_NORMAL), KV_SUCCESS);
    }
    // Secure flag and capture bring the display up and down around themselves.
    ASSERT_EQ(KV_UNF_DISP_Init(), KV_SUCCESS);
    ASSERT_EQ(KV_UNF_DISP_SetSecureViewFlag(KV_UNF_DISPLAY1, KV_TRUE), KV_SUCCESS);
    // Inits are counted, so this DeInit takes back the one just above. It is not the last one, and
    // so the open display is no breach here.
    ASSERT_EQ(KV_UNF_DISP_DeInit(), KV_SUCCESS);
    // The flag outlasts the Init and DeInit pair that was put around setting it.
    EXPECT_TRUE(control::state().secureView[1]);
    // Two rounds give 2, and the extra Init and DeInit cancel out: 2 + 1 - 1 = 2.
    EXPECT_EQ(control::state().dispInit, 2);
    EXPECT_TRUE(control::breaches().empty());
}

TEST_F(MspOrder, CaptureAndBlitSequenceIsClean) {
    ASSERT_EQ(KV_UNF_DISP_Init(), KV_SUCCESS);
    KV_UNF_DISP_SNAPSHOT_ATTR_S snap = {1920, 1080, 1};
    ASSERT_EQ(KV_UNF_DISP_SetSnapShotAttr(KV_UNF_DISPLAY1, &snap), KV_SUCCESS);
    KV_UNF_VIDEO_FRAME_INFO_S frame{};
    ASSERT_EQ(KV_UNF_DISP_AcquireSnapshot(KV_UNF_DISPLAY1, &frame), KV_SUCCESS);
    EXPECT_EQ(frame.u32Width, 1920u);
    EXPECT_TRUE(control::state().snapshotHeld);

    ASSERT_EQ(KV_TDE2_Open(), KV_SUCCESS);
    KV_TDE_HANDLE job = KV_TDE2_BeginJob();
    // Error codes come back through the same return value as handles, and a usable job is
    // positive.
    ASSERT_GT(job, 0);
    KV_TDE2_SURFACE_S src{};
    // The source surface is described from the captured frame itself, so the blit reads the
    // snapshot's memory in place.
    src.u32PhyAddr = frame.u32YAddr;
    src.enColorFmt = KV_TDE2_COLOR_FMT_JPG_420;
    src.u32Height = frame.u32Height;
    src.u32Width = frame.u32Width;
    src.u32Stride = frame.u32YStride;
    KV_TDE2_RECT_S srcRect = {0, 0, frame.u32Width, frame.u32Height};
    KV_TDE2_SURFACE_S dst{};
    dst.u32PhyAddr = 0x90000000;
    dst.enColorFmt = KV_TDE2_COLOR_FMT_ARGB8888;
    dst.u32Height = 720;
    dst.u32Width = 1280;
    // ARGB8888 takes 4 bytes per pixel, so a row of 1280 pixels is 5120 bytes.
    dst.u32Stride = 4 * 1280;
    KV_TDE2_RECT_S dstRect = {0, 0, 1280, 720};
    KV_TDE2_OPT_S opt{};
    // The source is 1920x1080 and the target 1280x720, so the blit has to scale.
    opt.bResize = 1;
    ASSERT_EQ(KV_TDE2_Bitblit(job, nullptr, nullptr, &src, &srcRect, &dst, &dstRect, &opt), KV_SUCCESS);
    ASSERT_EQ(KV_TDE2_EndJob(job, KV_FALSE, KV_TRUE, 50), KV_SUCCESS);
    // Waiting on a job that has already ended is allowed, whereas cancelling one is a breach.
    EXPECT_EQ(KV_TDE2_WaitForDone(job), KV_SUCCESS);
    // The snapshot is given back after the job has ended, because the blit reads from it. It also
    // has to go before the last DeInit, which would otherwise record it as not released.
    ASSERT_EQ(KV_UNF_DISP_ReleaseSnapshot(KV_UNF_DISPLAY1, &frame), KV_SUCCESS);
    ASSERT_EQ(KV_UNF_DISP_DeInit(), KV_SUCCESS);
    EXPECT_TRUE(control::breaches().empty()) << control::breaches().front();
    EXPECT_TRUE(control::state().openJobs.empty());

    control::Call blit = control::calls("KV_TDE2_Bitblit")[0];
    // A null argument still gets a record, with present set to false, so record() can be followed
    // here without a null check.
    EXPECT_FALSE(blit.record("pstBackGround")->present);
    EXPECT_EQ(blit.record("pstForeGround")->word(1), KV_TDE2_COLOR_FMT_JPG_420);
    EXPECT_EQ(blit.record("pstDst")->word(4), 4u * 1280u);
    EXPECT_EQ(blit.record("pstOpt")->bytes.size(), 168u);
    // Word 18 is bResize, the one option set above.
    EXPECT_EQ(blit.record("pstOpt")->word(18), 1u);
}

TEST_F(MspOrder, SoundAndCastSequenceIsClean) {
    ASSERT_EQ(KV_UNF_SND_Init(), KV_SUCCESS);
    KV_UNF_SND_ATTR_S attr;
    // Open expects attributes that this call has filled in. A structure the caller zeroed itself
    // is recorded as a breach.
    ASSERT_EQ(KV_UNF_SND_GetDefaultOpenAttr(KV_UNF_SND_0, &attr), KV_SUCCESS);
    ASSERT_EQ(KV_UNF_SND_Open(KV_UNF_SND_0, &attr), KV_SUCCESS);
    KV_UNF_SND_CAST_ATTR_S cast = castAttr();
    KV_HANDLE hCast = 0;
    ASSERT_EQ(KV_UNF_SND_CreateCast(KV_UNF_SND_0, &cast, &hCast), KV_SUCCESS);
    // The tone is set after the cast was created and still reaches it.
    control::setCastTone(1000);
    control::setCastRealTime(false);
    // Each acquisition is paired with a release before the next, as a cast may have one frame out
    // at a time.
    for (int i = 0; i < 3; ++i) {
        KV_UNF_AO_FRAMEINFO_S frame{};
        ASSERT_EQ(KV_UNF_SND_AcquireCastFrame(hCast, &frame, 0), KV_SUCCESS);
        ASSERT_EQ(KV_UNF_SND_ReleaseCastFrame(hCast, &frame), KV_SUCCESS);
    }
    // Tear-down runs from the inside out: the cast first, then the sound output, then the DeInit.
    ASSERT_EQ(KV_UNF_SND_DestroyCast(hCast), KV_SUCCESS);
    ASSERT_EQ(KV_UNF_SND_Close(KV_UNF_SND_0), KV_SUCCESS);
    ASSERT_EQ(KV_UNF_SND_DeInit(), KV_SUCCESS);
    EXPECT_TRUE(control::breaches().empty()) << control::breaches().front();
    // A second open or close is the SDK's answer, not a breach.
    ASSERT_EQ(KV_UNF_SND_Init(), KV_SUCCESS);
    // The sound was initialised but not opened this time. Closing a display in that state is a
    // breach, while here the error code is the whole answer.
    EXPECT_EQ(KV_UNF_SND_Close(KV_UNF_SND_0), KV_ERR_SND_NOT_OPEN);
    ASSERT_EQ(KV_UNF_SND_DeInit(), KV_SUCCESS);
    EXPECT_TRUE(control::breaches().empty());
}

struct BreachCase {
    const char *name;
    std::function<void()> steps;
    const char *expected;  // the first breach, as a part of its text
    size_t count = 1;      // breaches the steps leave
};

TEST_F(MspOrder, EachOutOfOrderCallLeavesItsBreach) {
    const std::vector<BreachCase> cases = {
        {"display call before Init", [] { KV_UNF_DISP_Open(KV_UNF_DISPLAY1); }, "KV_UNF_DISP_Open(0x1): display not initialised"},
        {"open before attach",
         [] {
             KV_UNF_DISP_Init();
             KV_UNF_DISP_Open(KV_UNF_DISPLAY1);
         },
         "no interface attached"},
        {"detach while open",
         [] {
             KV_UNF_DISP_Init();
             KV_UNF_DISP_AttachIntf(KV_UNF_DISPLAY1, &kIntf, 1);
             KV_UNF_DISP_Open(KV_UNF_DISPLAY1);
             // The interface is in use until the display is closed, so the Close belongs before
             // this call.
             KV_UNF_DISP_DetachIntf(KV_UNF_DISPLAY1, &kIntf, 1);
         },
         "display still open"},
        {"last DeInit with the display open",
         [] {
             KV_UNF_DISP_Init();
             KV_UNF_DISP_AttachIntf(KV_UNF_DISPLAY1, &kIntf, 1);
             KV_UNF_DISP_Open(KV_UNF_DISPLAY1);
             // With a single Init this DeInit is the last one, and that is what turns the open
             // display into a breach. The expected text is the first of the two breaches left.
             KV_UNF_DISP_DeInit();
         },
         "display 1 still open", 2},
        {"close of a closed display",
         [] {
             KV_UNF_DISP_Init();
             KV_UNF_DISP_Close(KV_UNF_DISPLAY1);
         },
         "display not open"},
        {"one DeInit too many", [] { KV_UNF_DISP_DeInit(); }, "KV_UNF_DISP_DeInit(): display not initialised"},
        {"snapshot acquired twice",
         [] {
             KV_UNF_DISP_Init();
             KV_UNF_VIDEO_FRAME_INFO_S f;
             KV_UNF_DISP_AcquireSnapshot(KV_UNF_DISPLAY1, &f);
             // The first snapshot is still held at this point, so it is the second call that is
             // recorded.
             KV_UNF_DISP_AcquireSnapshot(KV_UNF_DISPLAY1, &f);
         },
         "acquired again before it was released"},
        {"snapshot released without acquire",
         [] {
             KV_UNF_DISP_Init();
             KV_UNF_VIDEO_FRAME_INFO_S f{};
             // The frame is zeroed and was not acquired, so there is nothing to give back.
             KV_UNF_DISP_ReleaseSnapshot(KV_UNF_DISPLAY1, &f);
         },
         "no snapshot held"},
        {"snapshot kept over the last DeInit",
         [] {
             KV_UNF_DISP_Init();
             KV_UNF_VIDEO_FRAME_INFO_S f;
             KV_UNF_DISP_AcquireSnapshot(KV_UNF_DISPLAY1, &f);
             // The capture test avoids this breach by releasing the frame before its DeInit.
             KV_UNF_DISP_DeInit();
         },
         "snapshot not released"},
        {"panel query without Init",
         [] {
             KV_UNF_PANEL_INFO_S info;
             KV_UNF_PANEL_GetInfo(&info);
         },
         "panel not initialised"},
        {"window before VO_Init",
         [] {
             KV_UNF_WINDOW_ATTR_S a{};
             KV_HANDLE h;
             KV_UNF_VO_CreateWindow(&a, &h);
         },
         "video output not initialised"},
        {"enable before attach",
         [] {
             KV_UNF_VO_Init(KV_UNF_VO_DEV_MODE_NORMAL);
             // The window has no timing either, yet one breach is expected: the missing attach is
             // reported and the timing is not complained about as well.
             KV_UNF_VO_SetWindowEnable(readyWindow(), KV_TRUE);
         },
         "enabled before it is attached"},
        {"enable before timing",
         [] {
             KV_UNF_VO_Init(KV_UNF_VO_DEV_MODE_NORMAL);
             KV_HANDLE h = readyWindow();
             KV_UNF_VO_AttachWindow(h, 0x700000);
             // The window is attached this time, so the missing timing is what gets reported.
             KV_UNF_VO_SetWindowEnable(h, KV_TRUE);
         },
         "enabled before its timing is set"},
        {"timing before attach",
         [] {
             KV_UNF_VO_Init(KV_UNF_VO_DEV_MODE_NORMAL);
             KV_UNF_VO_TIMING_S t{};
             // A zeroed timing is enough, because the breach is about the order and not about the
             // values.
             KV_UNF_VO_SetTiming(readyWindow(), &t);
         },
         "timing given before the window is attached"},
        {"destroy an enabled window",
         [] {
             KV_UNF_VO_Init(KV_UNF_VO_DEV_MODE_NORMAL);
             KV_HANDLE h = readyWindow();
             KV_UNF_VO_TIMING_S t{};
             KV_UNF_VO_AttachWindow(h, 0x700000);
             KV_UNF_VO_SetTiming(h, &t);
             KV_UNF_VO_SetWindowEnable(h, KV_TRUE);
             // One call leaves two breaches, the enabled state first and the attachment second, so
             // both conditions are checked and not just the first.
             KV_UNF_VO_DestroyWindow(h);
         },
         "window still enabled", 2},  // and still attached
        {"destroy an attached window",
         [] {
             KV_UNF_VO_Init(KV_UNF_VO_DEV_MODE_NORMAL);
             KV_HANDLE h = readyWindow();
             KV_UNF_VO_AttachWindow(h, 0x700000);
             // Attached but not enabled, which leaves just the second of the two breaches from the
             // row above.
             KV_UNF_VO_DestroyWindow(h);
         },
         "window still attached"},
        {"detach an unattached window",
         [] {
             KV_UNF_VO_Init(KV_UNF_VO_DEV_MODE_NORMAL);
             KV_UNF_VO_DetachWindow(readyWindow(), 0x700000);
         },
         "window not attached"},
        {"VO_DeInit with a window left",
         [] {
             KV_UNF_VO_Init(KV_UNF_VO_DEV_MODE_NORMAL);
             // The handle is dropped on purpose, so that the window is still there at the DeInit.
             readyWindow();
             KV_UNF_VO_DeInit();
         },
         "still exists"},
        {"callback before RM_Init",
         [] { KV_UNF_RM_RegisterCallback(nullptr, [](void *, KV_UNF_RM_EVENT_E) { return 0; }, 1); },
         "resource manager not initialised"},
        {"RM_Deinit with a callback registered",
         [] {
             KV_UNF_RM_Init();
             KV_UNF_RM_RegisterCallback(nullptr, [](void *, KV_UNF_RM_EVENT_E) { return 0; }, 1);
             // The callback has to be unregistered before this call, as the resource event test
             // does.
             KV_UNF_RM_Deinit();
         },
         "a callback is still registered"},
        {"job before the engine is open", [] { KV_TDE2_BeginJob(); }, "engine not open"},
        {"blit into a job that was never begun",
         [] {
             KV_TDE2_Open();
             // An error code is passed as the job, as happens when the result of BeginJob is not
             // checked. The unknown job is what gets reported, and the null surfaces add no breach
             // of their own.
             KV_TDE2_Bitblit(KV_ERR_TDE_NO_MEM, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
         },
         "no such job"},
        {"job ended after a failed blit",
         [] {
             KV_TDE2_Open();
             KV_TDE_HANDLE j = KV_TDE2_BeginJob();
             // The null surfaces make the blit fail. That is an error code and not a breach. The
             // breach comes from ending the job afterwards instead of cancelling it.
             KV_TDE2_Bitblit(j, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
             KV_TDE2_EndJob(j, KV_FALSE, KV_TRUE, 50);
         },
         "job ended after a failed blit"},
        {"cancel after end",
         [] {
             KV_TDE2_Open();
             KV_TDE_HANDLE j = KV_TDE2_BeginJob();
             KV_TDE2_EndJob(j, KV_FALSE, KV_TRUE, 50);
             // The expected text names job 0x1, so it relies on job numbers starting again at 1
             // after each reset.
             KV_TDE2_CancelJob(j);
         },
         "KV_TDE2_CancelJob(0x1): no such job"},
        {"sound opened without default attributes",
         [] {
             KV_UNF_SND_Init();
             // A zeroed structure stands in for attributes that did not come from
             // KV_UNF_SND_GetDefaultOpenAttr.
             KV_UNF_SND_ATTR_S a{};
             KV_UNF_SND_Open(KV_UNF_SND_0, &a);
         },
         "opened without the default open attributes"},
        {"sound DeInit while open",
         [] {
             KV_UNF_SND_Init();
             KV_UNF_SND_ATTR_S a;
             KV_UNF_SND_GetDefaultOpenAttr(KV_UNF_SND_0, &a);
             KV_UNF_SND_Open(KV_UNF_SND_0, &a);
             // The missing step is the KV_UNF_SND_Close that belongs before this call.
             KV_UNF_SND_DeInit();
         },
         "sound 0 still open"},
        {"cast frame acquired twice",
         [] {
             // Without a tone or fed PCM the first acquisition would find no data, and no frame
             // would be out for the second one to collide with.
             control::setCastTone(1000);
             KV_UNF_SND_CAST_ATTR_S a = castAttr();
             KV_HANDLE h;
             // The cast is created without a KV_UNF_SND_Init, and that adds no breach: the row
             // still expects exactly one.
             KV_UNF_SND_CreateCast(KV_UNF_SND_0, &a, &h);
             KV_UNF_AO_FRAMEINFO_S f;
             KV_UNF_SND_AcquireCastFrame(h, &f, 0);
             KV_UNF_SND_AcquireCastFrame(h, &f, 0);
         },
         "frame acquired before the previous one was released"},
        {"cast frame released twice",
         [] {
             control::setCastTone(1000);
             KV_UNF_SND_CAST_ATTR_S a = castAttr();
             KV_HANDLE h;
             KV_UNF_SND_CreateCast(KV_UNF_SND_0, &a, &h);
             KV_UNF_AO_FRAMEINFO_S f;
             KV_UNF_SND_AcquireCastFrame(h, &f, 0);
             KV_UNF_SND_ReleaseCastFrame(h, &f);
             // The first release took the frame back, so the second has nothing to return.
             KV_UNF_SND_ReleaseCastFrame(h, &f);
         },
         "no frame out"},
        {"cast destroyed with a frame out",
         [] {
             control::setCastTone(1000);
             KV_UNF_SND_CAST_ATTR_S a = castAttr();
             KV_HANDLE h;
             KV_UNF_SND_CreateCast(KV_UNF_SND_0, &a, &h);
             KV_UNF_AO_FRAMEINFO_S f;
             KV_UNF_SND_AcquireCastFrame(h, &f, 0);
             // The frame acquired above is still with the caller, so it has to be released before
             // the cast goes.
             KV_UNF_SND_DestroyCast(h);
         },
         "cast destroyed while a frame is out"},
    };
    for (const BreachCase &c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, so the rows need their own reset to keep the
        // breaches, handles and open devices of one out of the next.
        control::reset();
        // This has to follow the reset, which would undo it. With pacing off, the acquisitions in
        // the cast rows do not depend on the clock.
        control::setCastRealTime(false);
        c.steps();
        std::vector<std::string> b = control::breaches();
        // A wrong count can also be zero, so the message checks for an empty list before it reads
        // b[0]. The ASSERT ends the test here and thereby protects the b[0] in the next check.
        ASSERT_EQ(b.size(), c.count) << (b.empty() ? std::string("no breach") : b[0] + " / " + b.back());
        EXPECT_NE(b[0].find(c.expected), std::string::npos) << b[0];
    }
}

TEST_F(MspOrder, HandlesTheSdkDidNotGiveAreErrorsNotBreaches) {
    KV_UNF_VO_Init(KV_UNF_VO_DEV_MODE_NORMAL);
    KV_UNF_VIDEO_FRAME_INFO_S f{};
    // The lookup fails before any order rule applies, so an unknown handle gives an error code and
    // leaves the breach list empty.
    EXPECT_EQ(KV_UNF_VO_QueueFrame(KV_INVALID_HANDLE, &f), KV_ERR_VO_WIN_NOT_EXIST);
    EXPECT_EQ(KV_UNF_VO_SetWindowEnable(0x12345, KV_TRUE), KV_ERR_VO_WIN_NOT_EXIST);
    // 0 is the value a cast handle variable keeps in these tests when the creation fails.
    EXPECT_EQ(KV_UNF_SND_SetCastMute(0, KV_TRUE), KV_ERR_CAST_INVALID_HANDLE);
    // Both arguments are wrong here and the null pointer wins, so it is checked before the track
    // is looked up. With a real structure, the same handle gives the track error below.
    EXPECT_EQ(KV_UNF_SND_GetTrackPrescale(0xdead, nullptr), KV_ERR_SND_NULL_PTR);
    KV_UNF_SND_PRECIGAIN_ATTR_S p{};
    EXPECT_EQ(KV_UNF_SND_GetTrackPrescale(0xdead, &p), KV_ERR_SND_INVALID_TRACK);
    EXPECT_TRUE(control::breaches().empty());
}

}  // namespace
