// The SDK stand-in's journal, injection, frame queues, resource-manager events raised on
// its own thread, cast PCM, and its behaviour under concurrent callers.
#include <msp/msp_control.h>

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace msp;
using namespace std::chrono_literals;

namespace {

class MspControl : public ::testing::Test {
protected:
    void SetUp() override { control::reset(); }
};

// A window ready for frames, the way the graphics service sets one up.
KV_HANDLE shownWindow() {
    // The order matters: enabling a window before it is attached or before its timing is set is
    // recorded as a breach, which would spoil the tests that end by asking for an empty breach
    // list. The checks are EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    KV_UNF_VO_Init(KV_UNF_VO_DEV_MODE_NORMAL);
    KV_UNF_WINDOW_ATTR_S attr{};
    attr.enDisp = 1;
    KV_HANDLE h = KV_INVALID_HANDLE;
    EXPECT_EQ(KV_UNF_VO_CreateWindow(&attr, &h), KV_SUCCESS);
    KV_UNF_VO_TIMING_S timing{};
    // A caller that later detaches this window passes the same source handle, 0x700000.
    EXPECT_EQ(KV_UNF_VO_AttachWindow(h, 0x700000), KV_SUCCESS);
    EXPECT_EQ(KV_UNF_VO_SetTiming(h, &timing), KV_SUCCESS);
    EXPECT_EQ(KV_UNF_VO_SetWindowEnable(h, KV_TRUE), KV_SUCCESS);
    return h;
}

// Tests tell frames apart by the Y address alone. It is the second word of the structure, so the
// journal shows it as word(1) of the pstFrame record.
KV_UNF_VIDEO_FRAME_INFO_S frameAt(uint32_t yAddr) {
    KV_UNF_VIDEO_FRAME_INFO_S f{};
    f.u32FrameIndex = 1;
    f.u32YAddr = yAddr;
    return f;
}

TEST_F(MspControl, InjectedFailureHitsTheNthCallAndChangesNothing) {
    KV_HANDLE h = shownWindow();
    // The failure starts at the second call and lasts for two: of the four calls below, 1 and 4 go
    // through while 2 and 3 fail. With the two numbers left out, as further down, just the next
    // call fails.
    control::failCall("KV_UNF_VO_QueueFrame", KV_ERR_VO_BUFQUE_FULL, 2, 2);
    KV_UNF_VIDEO_FRAME_INFO_S f = frameAt(0x1000);
    EXPECT_EQ(KV_UNF_VO_QueueFrame(h, &f), KV_SUCCESS);
    EXPECT_EQ(KV_UNF_VO_QueueFrame(h, &f), KV_ERR_VO_BUFQUE_FULL);
    EXPECT_EQ(KV_UNF_VO_QueueFrame(h, &f), KV_ERR_VO_BUFQUE_FULL);
    EXPECT_EQ(KV_UNF_VO_QueueFrame(h, &f), KV_SUCCESS);
    // The two injected calls did not touch the queue, so it holds the frames of calls 1 and 4.
    EXPECT_EQ(control::state().windows[0].queued.size(), 2u);

    // Failed calls are journaled with their arguments and records like the others, which is why
    // four entries are expected although two frames were queued.
    std::vector<control::Call> q = control::calls("KV_UNF_VO_QueueFrame");
    ASSERT_EQ(q.size(), 4u);
    EXPECT_FALSE(q[0].injected);
    EXPECT_TRUE(q[1].injected);
    EXPECT_TRUE(q[2].injected);
    EXPECT_FALSE(q[3].injected);
    EXPECT_EQ(q[1].result, KV_ERR_VO_BUFQUE_FULL);
    EXPECT_EQ(q[1].args[0], h);
    EXPECT_EQ(q[1].record("pstFrame")->word(1), 0x1000u);
    for (size_t i = 1; i < q.size(); ++i) EXPECT_GT(q[i].seq, q[i - 1].seq);
    // The journal holds the kernel's thread id, so the comparison uses gettid and not a pthread
    // handle.
    EXPECT_EQ(q[0].tid, static_cast<pid_t>(syscall(SYS_gettid)));

    // A failed BeginJob hands back its status as the job; a failed query leaves the record.
    KV_TDE2_Open();
    control::failCall("KV_TDE2_BeginJob", KV_ERR_TDE_NO_MEM);
    // The job handle and the error code share one return value. Since no job was opened, there is
    // nothing to end or cancel afterwards.
    EXPECT_EQ(KV_TDE2_BeginJob(), KV_ERR_TDE_NO_MEM);
    EXPECT_TRUE(control::state().openJobs.empty());
    control::failCall("KV_UNF_SND_GetMute", KV_ERR_SND_INVALID_PARA);
    // 7 is neither KV_TRUE nor KV_FALSE, so a write of either value by the failing query would
    // show.
    KV_BOOL mute = 7;
    EXPECT_EQ(KV_UNF_SND_GetMute(KV_UNF_SND_0, KV_UNF_SND_OUTPUTPORT_ALL, &mute), KV_ERR_SND_INVALID_PARA);
    EXPECT_EQ(mute, 7u);

    // A release made to fail still takes the frame back, so the next acquisition is in order.
    control::setCastTone(1000);
    // With pacing on, a frame of 64 samples falls due about every 1.3 ms, and the second
    // acquisition below, which does not wait, could come too early.
    control::setCastRealTime(false);
    KV_UNF_SND_CAST_ATTR_S attr = {8, 64, 48000, 16, KV_FALSE, 0};
    KV_HANDLE hCast = 0;
    ASSERT_EQ(KV_UNF_SND_CreateCast(KV_UNF_SND_0, &attr, &hCast), KV_SUCCESS);
    control::failCall("KV_UNF_SND_ReleaseCastFrame", KV_ERR_SND_INVALID_OPT);
    KV_UNF_AO_FRAMEINFO_S frame{};
    ASSERT_EQ(KV_UNF_SND_AcquireCastFrame(hCast, &frame, 0), KV_SUCCESS);
    EXPECT_EQ(KV_UNF_SND_ReleaseCastFrame(hCast, &frame), KV_ERR_SND_INVALID_OPT);
    // Had the failed release left the frame out, this call would be recorded as a frame acquired
    // before the previous one was released, and the breach check at the end would fail.
    EXPECT_EQ(KV_UNF_SND_AcquireCastFrame(hCast, &frame, 0), KV_SUCCESS);
    EXPECT_EQ(KV_UNF_SND_ReleaseCastFrame(hCast, &frame), KV_SUCCESS);
    EXPECT_TRUE(control::breaches().empty());
}

TEST_F(MspControl, ClearedInjectionsNoLongerFire) {
    control::failCall("KV_UNF_DISP_Init", KV_ERR_DISP_DEV_NOT_EXIST);
    // This drops the armed failure before any call has used it up, so the Init below runs for real
    // and the init count reaches 1.
    control::clearInjections();
    EXPECT_EQ(KV_UNF_DISP_Init(), KV_SUCCESS);
    EXPECT_EQ(control::state().dispInit, 1);
}

TEST_F(MspControl, NewestQueuedFrameStaysOnScreen) {
    KV_HANDLE h = shownWindow();
    KV_UNF_VIDEO_FRAME_INFO_S out{};
    // A time-out of 0 returns at once, so an empty queue is an error code here and not a wait.
    EXPECT_EQ(KV_UNF_VO_DeQueueFrame(h, &out, 0), KV_ERR_VO_BUFQUE_EMPTY);
    KV_UNF_VIDEO_FRAME_INFO_S a = frameAt(0xA000), b = frameAt(0xB000);
    ASSERT_EQ(KV_UNF_VO_QueueFrame(h, &a), KV_SUCCESS);
    // One frame is queued, yet none can be taken back: the newest frame is the one being shown. It
    // becomes available when a newer one replaces it, so queueing 0xB000 below frees 0xA000.
    EXPECT_EQ(KV_UNF_VO_DeQueueFrame(h, &out, 0), KV_ERR_VO_BUFQUE_EMPTY);
    ASSERT_EQ(KV_UNF_VO_QueueFrame(h, &b), KV_SUCCESS);
    ASSERT_EQ(KV_UNF_VO_DeQueueFrame(h, &out, 0), KV_SUCCESS);
    EXPECT_EQ(out.u32YAddr, 0xA000u);
    // The record of an output parameter is taken after the call has filled it, so it shows the
    // frame that was handed back.
    EXPECT_EQ(control::calls("KV_UNF_VO_DeQueueFrame").back().record("pstFrame")->word(1), 0xA000u);
    EXPECT_EQ(KV_UNF_VO_DeQueueFrame(h, &out, 0), KV_ERR_VO_BUFQUE_EMPTY);

    // A waiting dequeue takes the frame another thread queues meanwhile.
    std::thread later([&] {
        // The delay lets the main thread enter its dequeue first, so that the call really has to
        // wait.
        std::this_thread::sleep_for(30ms);
        KV_UNF_VIDEO_FRAME_INFO_S c = frameAt(0xC000);
        KV_UNF_VO_QueueFrame(h, &c);
    });
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(KV_UNF_VO_DeQueueFrame(h, &out, 2000), KV_SUCCESS);
    // The clock is read after the thread was started, so part of its 30 ms may already be gone.
    // The bound is 20 ms to allow for that.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 20ms);
    // Queueing 0xC000 puts that frame on screen and frees 0xB000, so the older address comes back.
    EXPECT_EQ(out.u32YAddr, 0xB000u);
    later.join();

    // Frames of a destroyed window are gone with it.
    KV_UNF_VO_SetWindowEnable(h, KV_FALSE);
    // The window was disabled first and is detached before it is destroyed. Destroying it while
    // enabled or attached would leave breaches.
    KV_UNF_VO_DetachWindow(h, 0x700000);
    KV_UNF_VO_DestroyWindow(h);
    // The handle itself is now unknown, so the answer is a missing window and not an empty queue.
    EXPECT_EQ(KV_UNF_VO_DeQueueFrame(h, &out, 0), KV_ERR_VO_WIN_NOT_EXIST);
    EXPECT_TRUE(control::breaches().empty());
}

// Shared between the test thread and the SDK's callback thread. The member called mutex guards the
// events, the thread ids and disableResult, and cv is signalled after each recorded event. The
// gate is a separate lock, so the test can stall the callback without blocking its own reads of
// the results.
struct EventProbe {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<KV_UNF_RM_EVENT_E> events;
    std::vector<pid_t> tids;
    KV_HANDLE window = KV_INVALID_HANDLE;
    // Starts at a value other than KV_SUCCESS, so a callback that did not run cannot pass for one
    // whose disable call worked.
    int32_t disableResult = 1;
    std::mutex gate;  // held by the test to stall the callback
};

int32_t probeCallback(void *client, KV_UNF_RM_EVENT_E event) {
    EventProbe *p = static_cast<EventProbe *>(client);
    // Taken before anything else, so a stalled callback has recorded nothing yet and does not hold
    // the results lock.
    std::lock_guard<std::mutex> g(p->gate);
    // The callback calls back into the SDK, as the graphics service's does.
    int32_t r = event == KV_UNF_RM_EVENT_WND_LACK ? KV_UNF_VO_SetWindowEnable(p->window, KV_FALSE) : 0;
    // Locked after the SDK call above, so that the results lock is not held while the callback is
    // inside the SDK.
    std::lock_guard<std::mutex> lock(p->mutex);
    p->events.push_back(event);
    p->tids.push_back(static_cast<pid_t>(syscall(SYS_gettid)));
    if (event == KV_UNF_RM_EVENT_WND_LACK) p->disableResult = r;
    p->cv.notify_all();
    return 0;
}

TEST_F(MspControl, ResourceEventsArriveOnTheSdkThread) {
    // The SDK is given this local's address as the client pointer. The callback must therefore be
    // unregistered before the test returns, as happens near the end.
    EventProbe probe;
    probe.window = shownWindow();
    ASSERT_EQ(KV_UNF_RM_Init(), KV_SUCCESS);
    ASSERT_EQ(KV_UNF_RM_RegisterCallback(&probe, probeCallback, 1), KV_SUCCESS);
    // Registering the same pair again is refused, so a single unregister is enough later.
    EXPECT_EQ(KV_UNF_RM_RegisterCallback(&probe, probeCallback, 1), KV_ERR_RM_INVALID_PARA);

    // A true result means the callback has returned. The events can therefore be counted straight
    // away below, without waiting on cv.
    ASSERT_TRUE(control::raiseRmEvent(KV_UNF_RM_EVENT_WND_LACK));
    ASSERT_TRUE(control::raiseRmEvent(KV_UNF_RM_EVENT_WND_DESTROYED));
    {
        std::lock_guard<std::mutex> lock(probe.mutex);
        ASSERT_EQ(probe.events.size(), 2u);
        EXPECT_EQ(probe.events[0], KV_UNF_RM_EVENT_WND_LACK);
        EXPECT_EQ(probe.events[1], KV_UNF_RM_EVENT_WND_DESTROYED);
        // The callback ran on a thread other than the test's, and the next check shows that the
        // same thread delivered both events.
        EXPECT_NE(probe.tids[0], static_cast<pid_t>(syscall(SYS_gettid)));
        EXPECT_EQ(probe.tids[0], probe.tids[1]);
        EXPECT_EQ(probe.disableResult, KV_SUCCESS);
    }
    EXPECT_FALSE(control::state().windows[0].enabled);

    // A callback that does not return is reported, and the SDK stays usable meanwhile.
    probe.gate.lock();
    // The callback is stuck on the gate, so the call gives up after 100 ms and returns false. The
    // event is still pending and is not lost.
    EXPECT_FALSE(control::raiseRmEvent(KV_UNF_RM_EVENT_WND_CREATED, 100));
    EXPECT_EQ(KV_UNF_RM_RequestResource(KV_UNF_RM_RESOURCE_WINDOW), KV_SUCCESS);
    probe.gate.unlock();
    {
        std::unique_lock<std::mutex> lock(probe.mutex);
        // The delayed event arrives as the third one. The predicate also covers the case where it
        // was recorded before this wait began.
        EXPECT_TRUE(probe.cv.wait_for(lock, 5s, [&] { return probe.events.size() == 3; }));
    }

    // The callback has to go before the Deinit, because a callback still registered at that point
    // is a breach.
    ASSERT_EQ(KV_UNF_RM_UnRegisterCallback(&probe, probeCallback), KV_SUCCESS);
    // Raising an event with no callback registered counts as done, and the probe's count stays at
    // 3.
    ASSERT_TRUE(control::raiseRmEvent(KV_UNF_RM_EVENT_WND_LACK));
    {
        std::lock_guard<std::mutex> lock(probe.mutex);
        EXPECT_EQ(probe.events.size(), 3u);
    }
    ASSERT_EQ(KV_UNF_RM_Deinit(), KV_SUCCESS);
    EXPECT_TRUE(control::breaches().empty());
}

// Casts made here are 48 kHz and 16 bit, so one frame lasts samplesPerFrame / 48 milliseconds. On
// failure the result is 0, which the callers test for.
KV_HANDLE makeCast(uint32_t samplesPerFrame) {
    KV_UNF_SND_CAST_ATTR_S attr = {8, samplesPerFrame, 48000, 16, KV_FALSE, 0};
    KV_HANDLE h = 0;
    EXPECT_EQ(KV_UNF_SND_CreateCast(KV_UNF_SND_0, &attr, &h), KV_SUCCESS);
    return h;
}

TEST_F(MspControl, FedPcmComesOutFrameByFrameInOrder) {
    control::setCastRealTime(false);
    KV_HANDLE h = makeCast(100);
    ASSERT_NE(h, 0u);
    // 250 sample frames of two channels make 500 values. Numbered 0 to 499 they fit in 16 bits and
    // are distinct, so a lost, repeated or swapped sample shows in the comparison.
    std::vector<int16_t> pcm(250 * 2);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(i);
    // The count is in sample frames, not in 16-bit values.
    ASSERT_TRUE(control::feedCast(h, pcm.data(), 250));
    EXPECT_EQ(control::state().casts[0].fedFrames, 250u);

    std::vector<int16_t> got;
    std::vector<uint32_t> sizes;
    KV_UNF_AO_FRAMEINFO_S f{};
    // With pacing off and a time-out of 0, the loop runs until the fed data is used up. Each frame
    // is released before the next acquisition, since a cast may have one frame out at a time.
    while (KV_UNF_SND_AcquireCastFrame(h, &f, 0) == KV_SUCCESS) {
        EXPECT_EQ(f.s32BitPerSample, 16);
        EXPECT_EQ(f.u32Channels, 2u);
        EXPECT_EQ(f.u32SampleRate, 48000u);
        // The buffer pointer is declared for 32-bit samples, but at 16 bits per sample it holds
        // interleaved 16-bit pairs, hence the cast.
        const int16_t *s = reinterpret_cast<const int16_t *>(f.ps32PcmBuffer);
        // The samples are copied out before the release gives the buffer back.
        got.insert(got.end(), s, s + f.u32PcmSamplesPerFrame * 2);
        sizes.push_back(f.u32PcmSamplesPerFrame);
        ASSERT_EQ(KV_UNF_SND_ReleaseCastFrame(h, &f), KV_SUCCESS);
    }
    // 250 samples split into 100, 100 and a short last frame of 50. A reader must therefore take
    // the length from each frame and not from the cast's attributes.
    EXPECT_EQ(sizes, (std::vector<uint32_t>{100, 100, 50}));
    EXPECT_EQ(got, pcm);
    // The loop would stop on any error, so this makes sure that it ended because the data ran out.
    EXPECT_EQ(control::calls("KV_UNF_SND_AcquireCastFrame").back().result, KV_ERR_CAST_NO_DATA);
    EXPECT_EQ(control::state().casts[0].framesHanded, 3u);

    // A muted cast hands out silence.
    ASSERT_EQ(KV_UNF_SND_SetCastMute(h, KV_TRUE), KV_SUCCESS);
    control::feedCast(h, pcm.data(), 100);
    ASSERT_EQ(KV_UNF_SND_AcquireCastFrame(h, &f, 0), KV_SUCCESS);
    const int16_t *s = reinterpret_cast<const int16_t *>(f.ps32PcmBuffer);
    // 100 sample frames of two channels are 200 values, and they are zero although the PCM fed in
    // was not.
    EXPECT_EQ(std::vector<int16_t>(s, s + 200), std::vector<int16_t>(200, 0));
    KV_UNF_SND_ReleaseCastFrame(h, &f);
    EXPECT_FALSE(control::feedCast(0x1234, pcm.data(), 1));
    EXPECT_TRUE(control::breaches().empty());
}

TEST_F(MspControl, CastHandsOutFramesAtThePlayRate) {
    // Pacing is left on here, unlike in the other cast tests, because the timing is what is being
    // measured.
    control::setCastTone(1000);
    KV_HANDLE h = makeCast(480);  // 10 ms per frame
    KV_UNF_AO_FRAMEINFO_S f{};
    auto t0 = std::chrono::steady_clock::now();
    int frames = 0;
    std::vector<int16_t> left;
    while (frames < 21) {
        // With a time-out of 0 a frame that is not due yet is refused, so the loop sleeps briefly
        // and tries again.
        if (KV_UNF_SND_AcquireCastFrame(h, &f, 0) != KV_SUCCESS) {
            std::this_thread::sleep_for(1ms);
            continue;
        }
        const int16_t *s = reinterpret_cast<const int16_t *>(f.ps32PcmBuffer);
        // The samples are interleaved, so the even positions are the left channel.
        for (uint32_t i = 0; i < f.u32PcmSamplesPerFrame; ++i) left.push_back(s[2 * i]);
        KV_UNF_SND_ReleaseCastFrame(h, &f);
        ++frames;
    }
    auto elapsed = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(elapsed, 190ms);  // 20 frame times after the first
    // The upper bound is wide so that a busy machine does not fail the test.
    EXPECT_LT(elapsed, 1000ms);

    // The tone is continuous across frames: 21 frames of 10 ms hold 210 periods.
    int rising = 0;
    // Counts the steps from negative to non-negative, one for each period of the tone.
    for (size_t i = 1; i < left.size(); ++i) rising += left[i - 1] < 0 && left[i] >= 0;
    // 21 frames of 480 samples are 10080 samples, and a 1 kHz tone at 48 kHz has 48 samples per
    // period, which gives 210. The tolerance of one covers a crossing that falls on the very edge
    // of the recording.
    EXPECT_NEAR(rising, 210, 1);
    // An acquisition with a time-out waits for the next frame instead of failing.
    EXPECT_EQ(KV_UNF_SND_AcquireCastFrame(h, &f, 100), KV_SUCCESS);
    KV_UNF_SND_ReleaseCastFrame(h, &f);
}

TEST_F(MspControl, CastLimitsAndAttributes) {
    KV_UNF_SND_CAST_ATTR_S def{};
    ASSERT_EQ(KV_UNF_SND_GetDefaultCastAttr(KV_UNF_SND_0, &def), KV_SUCCESS);
    EXPECT_EQ(def.enSampleRate, 48000u);
    EXPECT_EQ(def.u32BitDepth, 16u);
    // Each bad set starts as a copy of the valid defaults with one field changed, so the refusal
    // can be traced to that field.
    KV_UNF_SND_CAST_ATTR_S bad = def;
    bad.enSampleRate = 44100;
    KV_HANDLE h = 0;
    EXPECT_EQ(KV_UNF_SND_CreateCast(KV_UNF_SND_0, &bad, &h), KV_ERR_SND_INVALID_PARA);
    bad = def;
    bad.u32PcmSamplesPerFrame = KV_UNF_SND_CAST_MAX_SAMPLES_PER_FRAME + 1;
    EXPECT_EQ(KV_UNF_SND_CreateCast(KV_UNF_SND_0, &bad, &h), KV_ERR_SND_INVALID_PARA);
    std::vector<KV_HANDLE> handles;
    for (unsigned i = 0; i < KV_UNF_SND_MAX_CASTS; ++i) handles.push_back(makeCast(1024));
    // The attributes are the valid defaults, so the refusal comes from the number of live casts.
    EXPECT_EQ(KV_UNF_SND_CreateCast(KV_UNF_SND_0, &def, &h), KV_ERR_CAST_NOT_ENOUGH);
    for (KV_HANDLE c : handles) EXPECT_NE(c, 0u);
    EXPECT_EQ(KV_UNF_SND_DestroyCast(handles[0]), KV_SUCCESS);
    EXPECT_EQ(KV_UNF_SND_DestroyCast(handles[0]), KV_ERR_CAST_INVALID_HANDLE);

    KV_UNF_SND_ABSGAIN_ATTR_S w = {KV_TRUE, 80, 70};
    EXPECT_EQ(KV_UNF_SND_SetCastAbsWeight(handles[1], &w), KV_SUCCESS);
    // The state lists live casts. handles[0] has been destroyed, so casts[0] is now the cast
    // behind handles[1].
    EXPECT_EQ(control::state().casts[0].stWeight.s32GainR, 70);
    EXPECT_EQ(control::calls("KV_UNF_SND_SetCastAbsWeight")[0].record("pstAbsWeightGain")->word(1), 80u);

    uint32_t delay = 1;
    // The delay is checked both ways: set by the test and read through the SDK, then set through
    // the SDK and read from the state.
    control::setSinkDelay(KV_UNF_SND_0, 40);
    ASSERT_EQ(KV_UNF_SND_GetSinkDelay(KV_UNF_SND_0, &delay), KV_SUCCESS);
    EXPECT_EQ(delay, 40u);
    ASSERT_EQ(KV_UNF_SND_SetSinkDelay(KV_UNF_SND_0, 200), KV_SUCCESS);
    EXPECT_EQ(control::state().sinkDelayMs[0], 200u);
}

TEST_F(MspControl, TrackQueriesAnswerWhatTheTestSet) {
    KV_UNF_SND_TRACK_INFO_S info{};
    ASSERT_EQ(KV_UNF_SND_GetTrackInfo(KV_UNF_SND_0, &info), KV_SUCCESS);
    // Two tracks exist before the test sets its own. setTracks replaces the list instead of adding
    // to it, so the next count is 1.
    EXPECT_EQ(info.u32TrackNum, 2u);
    control::Track t;
    t.hTrack = 0x00120042;
    t.stAttr.u32BufLevelMs = 321;
    t.stPrescale = {-3, 5};
    control::setTracks({t});
    ASSERT_EQ(KV_UNF_SND_GetTrackInfo(KV_UNF_SND_0, &info), KV_SUCCESS);
    EXPECT_EQ(info.u32TrackNum, 1u);
    EXPECT_EQ(info.hTrack[0], 0x00120042u);
    KV_UNF_AUDIOTRACK_ATTR_S attr{};
    ASSERT_EQ(KV_UNF_SND_GetTrackAttr(0x00120042, &attr), KV_SUCCESS);
    EXPECT_EQ(attr.u32BufLevelMs, 321u);
    KV_UNF_SND_PRECIGAIN_ATTR_S pre{};
    ASSERT_EQ(KV_UNF_SND_GetTrackPrescale(0x00120042, &pre), KV_SUCCESS);
    EXPECT_EQ(pre.s32IntegerGain, -3);
    EXPECT_EQ(KV_UNF_SND_GetTrackAttr(0x00120000, &attr), KV_ERR_SND_INVALID_TRACK);
}

TEST_F(MspControl, PanelAndSnapshotAnswersAreTheTests) {
    control::setPanelSize(3840, 2160);
    KV_UNF_PANEL_Init();
    KV_UNF_PANEL_INFO_S info{};
    ASSERT_EQ(KV_UNF_PANEL_GetInfo(&info), KV_SUCCESS);
    KV_UNF_PANEL_DeInit();
    // The call is copied into a local because the record pointer taken next has to stay valid for
    // the checks below.
    const control::Call query = control::calls("KV_UNF_PANEL_GetInfo")[0];
    const control::Record *rec = query.record("pstInfo");
    EXPECT_EQ(rec->bytes.size(), 360u);
    // word() counts in 32-bit words, so byte offsets 48 and 52 become words 12 and 13.
    EXPECT_EQ(rec->word(48 / 4), 3840u);
    EXPECT_EQ(rec->word(52 / 4), 2160u);

    // Starting from the current snapshot keeps the remaining fields valid while two of them
    // change.
    KV_UNF_VIDEO_FRAME_INFO_S snap = control::snapshot();
    snap.enPixelFormat = KV_UNF_FORMAT_YUV_PACKAGE_UYVY;
    snap.u32Width = 720;
    control::setSnapshot(snap);
    KV_UNF_DISP_Init();
    KV_UNF_VIDEO_FRAME_INFO_S got{};
    ASSERT_EQ(KV_UNF_DISP_AcquireSnapshot(KV_UNF_DISPLAY1, &got), KV_SUCCESS);
    EXPECT_EQ(got.enPixelFormat, 19u);
    EXPECT_EQ(got.u32Width, 720u);
    KV_UNF_VIDEO_FRAME_INFO_S other = got;
    other.u32YAddr += 4;
    // The release compares the frame and not just the display: an address off by 4 is refused. The
    // snapshot stays held, so the correct release below still succeeds.
    EXPECT_EQ(KV_UNF_DISP_ReleaseSnapshot(KV_UNF_DISPLAY1, &other), KV_ERR_DISP_INVALID_PARA);
    EXPECT_EQ(KV_UNF_DISP_ReleaseSnapshot(KV_UNF_DISPLAY1, &got), KV_SUCCESS);
    control::setSnapshotFormat(0);
    EXPECT_EQ(control::snapshot().enPixelFormat, 0u);
    KV_UNF_DISP_DeInit();
    EXPECT_TRUE(control::breaches().empty());
}

TEST_F(MspControl, BlitJournalsTheConversionBlockItWasGiven) {
    // The caller's block lives in "physical memory" the test maps here.
    std::vector<uint32_t> memory(9);
    const uint32_t kBlock = 0x88000000;
    const uint32_t csc[9] = {0x86000600, 0x7C0, 0, 0, 0x4A8, 0x04A8072C, 0x7DDE7F26, 0x087304A8, 0};
    std::copy(csc, csc + 9, memory.begin());
    // Answers for reads that start at kBlock and fit in its 36 bytes, and reports failure for
    // others. It captures the vector by reference and so sees the contents at the moment of the
    // read.
    control::setPhysicalReader([&](uint32_t phys, void *dst, size_t length) {
        if (phys != kBlock || length > memory.size() * 4) return false;
        std::memcpy(dst, memory.data(), length);
        return true;
    });
    KV_TDE2_Open();
    KV_TDE_HANDLE job = KV_TDE2_BeginJob();
    // The second plane follows the first: 1920 * 1080 = 2073600 = 0x1FA400 bytes after 0x9A000000.
    KV_TDE2_SURFACE_S src{0x9A000000, KV_TDE2_COLOR_FMT_JPG_420, 1080, 1920, 1920, 0, 0, 0, 0, 0, 0x9A1FA400, 1920};
    KV_TDE2_SURFACE_S dst{0x90000000, KV_TDE2_COLOR_FMT_ARGB8888, 1080, 1920, 7680, 0, 0, 1, 0, 0, 0, 0};
    KV_TDE2_RECT_S rect = {0, 0, 1920, 1080};
    KV_TDE2_OPT_S opt{};
    opt.bResize = 1;
    opt.bCscUserEnable = 1;
    opt.bCscParamReload = 1;
    opt.u32CscParamAddr = kBlock;
    opt.u32CscParamSize = 36;
    ASSERT_EQ(KV_TDE2_Bitblit(job, nullptr, nullptr, &src, &rect, &dst, &rect, &opt), KV_SUCCESS);
    // Zeroing the block before the journal is read shows that Bitblit copied it during the call
    // and did not just keep its address.
    std::fill(memory.begin(), memory.end(), 0);  // freed and reused after the job
    ASSERT_EQ(KV_TDE2_EndJob(job, KV_FALSE, KV_TRUE, 50), KV_SUCCESS);

    const control::Call blit = control::calls("KV_TDE2_Bitblit")[0];
    // This record is not named after a parameter. It holds the 36 bytes found behind the address
    // in the options.
    const control::Record *block = blit.record("csc");
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(block->bytes.size(), 36u);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(block->word(i), csc[i]) << "word " << i;

    // Conversion asked for without a block is refused, and the job must then be cancelled.
    job = KV_TDE2_BeginJob();
    opt.u32CscParamAddr = 0;
    EXPECT_EQ(KV_TDE2_Bitblit(job, nullptr, nullptr, &src, &rect, &dst, &rect, &opt), KV_ERR_TDE_INVALID_PARA);
    // Ending a job after a failed blit would be a breach, so it is cancelled.
    EXPECT_EQ(KV_TDE2_CancelJob(job), KV_SUCCESS);
    // A rectangle outside its surface is refused too.
    job = KV_TDE2_BeginJob();
    // The block address is restored so that the rectangle, one pixel wider than the 1920 pixel
    // surface, is the one thing wrong.
    opt.u32CscParamAddr = kBlock;
    KV_TDE2_RECT_S big = {0, 0, 1921, 1080};
    EXPECT_EQ(KV_TDE2_Bitblit(job, nullptr, nullptr, &src, &big, &dst, &rect, &opt), KV_ERR_TDE_INVALID_PARA);
    EXPECT_EQ(KV_TDE2_CancelJob(job), KV_SUCCESS);
    EXPECT_TRUE(control::breaches().empty());
}

TEST_F(MspControl, ConcurrentCallersKeepStateAndJournalWhole) {
    control::setCastRealTime(false);
    control::setCastTone(440);
    KV_HANDLE hWindow = shownWindow();
    KV_HANDLE hCast = makeCast(64);
    KV_TDE2_Open();
    // Drops the set-up calls from the journal. The window, the cast and the open engine stay.
    control::clearJournal();
    constexpr int kRounds = 300;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {  // a client queueing frames
        for (int i = 0; i < kRounds;) {
            KV_UNF_VIDEO_FRAME_INFO_S f = frameAt(0x1000 + i);
            int32_t r = KV_UNF_VO_QueueFrame(hWindow, &f);
            // The index moves on after a success only. A full queue means trying the same frame
            // again, and any other result counts as a failure and ends the thread.
            if (r == KV_SUCCESS) ++i;
            else if (r == KV_ERR_VO_BUFQUE_FULL) std::this_thread::yield();
            else return (void)++failures;
        }
    });
    threads.emplace_back([&] {  // the worker taking them back
        KV_UNF_VIDEO_FRAME_INFO_S f;
        auto deadline = std::chrono::steady_clock::now() + 20s;
        // The newest frame stays on screen, so at most 299 of the 300 can be taken back. The
        // deadline keeps this thread from looping for good if the producer stops early.
        for (int i = 0; i < kRounds - 1 && std::chrono::steady_clock::now() < deadline;)
            if (KV_UNF_VO_DeQueueFrame(hWindow, &f, 100) == KV_SUCCESS) ++i;
    });
    threads.emplace_back([&] {  // a cast thread
        KV_UNF_AO_FRAMEINFO_S f;
        for (int i = 0; i < kRounds; ++i)
            if (KV_UNF_SND_AcquireCastFrame(hCast, &f, 0) == KV_SUCCESS) KV_UNF_SND_ReleaseCastFrame(hCast, &f);
    });
    threads.emplace_back([&] {  // captures
        for (int i = 0; i < kRounds / 10; ++i) {
            KV_TDE_HANDLE j = KV_TDE2_BeginJob();
            if (KV_TDE2_EndJob(j, KV_FALSE, KV_TRUE, 50) != KV_SUCCESS) ++failures;
        }
    });
    threads.emplace_back([&] {  // events
        for (int i = 0; i < 20; ++i) control::raiseRmEvent(KV_UNF_RM_EVENT_WND_CREATED, 0);
    });
    threads.emplace_back([&] {  // a test reading along
        for (int i = 0; i < 50; ++i) (void)control::state();
    });
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    size_t queued = 0;
    // Refused attempts on a full queue are journaled too, so only the successful ones are counted.
    for (const control::Call &c : control::calls("KV_UNF_VO_QueueFrame")) queued += c.result == KV_SUCCESS;
    EXPECT_EQ(queued, size_t(kRounds));
    // 300 frames queued less 299 taken back leaves the one on screen.
    EXPECT_EQ(control::state().windows[0].queued.size(), 1u);
    EXPECT_TRUE(control::breaches().empty());
    std::vector<control::Call> all = control::journal();
    // Neighbours must differ by exactly 1, which shows that no entry was lost, doubled or stored
    // out of order between the threads.
    for (size_t i = 1; i < all.size(); ++i) ASSERT_EQ(all[i].seq, all[i - 1].seq + 1);
}

}  // namespace
