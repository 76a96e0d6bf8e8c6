// The graphics service's video output over the SDK stand-in: the init sequence and its
// unwinding, frames and their return by the worker, the resource manager's events.
#include "Hwgraphics.h"
#include "VideoOutput.h"

#include <kvtest/log_capture.h>
#include <kvtest/process.h>
#include <msp/msp_control.h>
#include <kv_ioctl_defs.h>
#include <simkernel/sim_control.h>
#include <simkernel/sim_driver.h>

#include <gtest/gtest.h>

#include <errno.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using ::android::sp;
using ::vendor::korvane::hardware::hwgraphics::V1_0::implementation::Hwgraphics;
namespace mc = ::msp::control;
using Clock = std::chrono::steady_clock;

namespace {

// The tag that the service's own log lines are searched under; the freeze-frame wrappers log under
// "FreezeFrame" instead.
const char kVoTag[] = "KvGalleryL_VideoBuffer";

// The eight SDK calls of a successful voInit, in order: four that bring up display and video
// output, then four that create, attach, time and enable the window. The failure test cuts
// prefixes out of this list by count, so inserting a call here shifts every upTo(n) below.
std::vector<std::string> initSequence() {
    return {"KV_UNF_DISP_Init",       "KV_UNF_DISP_AttachIntf", "KV_UNF_DISP_Open",
            "KV_UNF_VO_Init",         "KV_UNF_VO_CreateWindow", "KV_UNF_VO_AttachWindow",
            "KV_UNF_VO_SetTiming",    "KV_UNF_VO_SetWindowEnable"};
}

class VideoOutput : public ::testing::Test {
protected:
    void SetUp() override {
        mc::reset();
        m_service = new Hwgraphics();
    }
    // Runs for every test, also those that never started the output; there voDeinit merely logs
    // and returns. It comes before the breach check so that a wrong call made while tearing down
    // is reported too.
    void TearDown() override {
        m_service->voDeinit();
        // The streamed front() is evaluated only when the expectation fails, so it is not reached
        // on an empty list.
        EXPECT_TRUE(mc::breaches().empty()) << mc::breaches().front();
        // Let a pending frame return finish before the SDK is reset under it.
        std::this_thread::sleep_for(30ms);
        mc::reset();
    }
    // The SDK calls made after the journal had the given length. The start is clamped to the
    // journal's end, so a position beyond it gives an empty list instead of an invalid iterator.
    static std::vector<std::string> namesSince(size_t from) {
        std::vector<std::string> all = mc::callNames();
        return std::vector<std::string>(all.begin() + std::min(from, all.size()), all.end());
    }
    sp<Hwgraphics> m_service;
    kvtest::LogCapture m_log;
};

// Runs first: it needs the process's first start of the common library. The library's start
// runs inside the window set-up, under the video-output lock; a window-lack event that
// arrives from the SDK's thread just then must not wait for that lock.
TEST_F(VideoOutput, WindowLackEventDuringInitDoesNotWaitForTheInit) {
    ASSERT_EQ(0u, static_cast<uint32_t>(m_service->voRM_Register()));
    // Starts false so that the test also fails when the injected handler is never reached.
    bool bReturned = false;
    // The ioctl belongs to the common library's start, so its handler is a hook into the middle of
    // voInit: the event is raised while the initialising thread still holds the lock. A callback
    // that waited for the lock could not return, because voInit cannot go on until this handler
    // does.
    simkernel::control::handleIoctl(
        KV_IOC_LOG_GET_CONF_PHYADDR,
        [&](simkernel::SimFile &, unsigned long, void *) -> long {
            bReturned = mc::raiseRmEvent(KV_UNF_RM_EVENT_WND_LACK, 2000);
            return -EIO;  // and the library's start fails: the set-up unwinds
        },
        1);
    // Answers are compared unsigned throughout, so 0xFFFFFFFF is the service's -1.
    EXPECT_EQ(0xFFFFFFFFu, static_cast<uint32_t>(m_service->voInit(1920, 1080)));
    EXPECT_TRUE(bReturned) << "the event callback waited for the video-output lock";
    EXPECT_TRUE(mc::state().windows.empty());
    // The deinitialisation asked for by the event may run after voInit has returned, hence the
    // wait. By then the failed set-up has left nothing to undo, and this message shows that the
    // late request noticed it.
    EXPECT_TRUE(kvtest::waitUntil([&] { return m_log.contains("vo has not been initialized, no need to deinit"); }, 2s));
    simkernel::control::clearInjections();
    m_service->voRM_unregister();
}

// Each set-up step failing once: what the service answers, what it logs, and how far the
// SDK calls go before the unwinding ends. Runs early: KV_SYS_Init fails only while the
// library has not started in the process.
TEST_F(VideoOutput, AFailureAtEachStepUnwindsInReverse) {
    // A recognisable status that differs from -1, so the table can tell a step whose SDK status is
    // passed on from one that is answered with a plain -1.
    const int32_t kStatus = static_cast<int32_t>(0x80110099u);
    struct Case {
        const char *step;  // SDK function, or "KV_SYS_Init"
        uint32_t expected;
        const char *message;
        std::vector<std::string> calls;
    };
    std::vector<std::string> seq = initSequence();
    // The first n calls of the normal sequence followed by the expected undo calls. The failing
    // call is itself in the journal, so n includes it: upTo(3, ...) is Init, AttachIntf, Open, and
    // then the tail starts with DetachIntf because Open took no effect.
    auto upTo = [&](size_t n, std::vector<std::string> tail) {
        std::vector<std::string> v(seq.begin(), seq.begin() + n);
        v.insert(v.end(), tail.begin(), tail.end());
        return v;
    };
    // An undo list names the steps that succeeded, in reverse. A failed SetWindowEnable is
    // therefore not followed by a disabling call, while a failed library start is, as the window
    // was already enabled by then. From CreateWindow on, the window alone is unwound.
    // KV_UNF_DISP_Init is the one step whose own status reaches the caller.
    const std::vector<Case> cases = {
        {"KV_SYS_Init", 0xFFFFFFFFu, "KV_SYS_Init Failed ret(",
         upTo(8, {"KV_UNF_VO_SetWindowEnable", "KV_UNF_VO_DetachWindow", "KV_UNF_VO_DestroyWindow"})},
        {"KV_UNF_DISP_Init", static_cast<uint32_t>(kStatus), "KV_UNF_DISP_Init Failed ret(", upTo(1, {})},
        {"KV_UNF_DISP_AttachIntf", 0xFFFFFFFFu, "KV_UNF_DISP_AttachIntf Failed ret(", upTo(2, {"KV_UNF_DISP_DeInit"})},
        {"KV_UNF_DISP_Open", 0xFFFFFFFFu, "KV_UNF_DISP_Open Failed ret(",
         upTo(3, {"KV_UNF_DISP_DetachIntf", "KV_UNF_DISP_DeInit"})},
        {"KV_UNF_VO_Init", 0xFFFFFFFFu, "KV_UNF_VO_Init Failed ret(",
         upTo(4, {"KV_UNF_DISP_Close", "KV_UNF_DISP_DetachIntf", "KV_UNF_DISP_DeInit"})},
        {"KV_UNF_VO_CreateWindow", 0xFFFFFFFFu, "KV_UNF_VO_CreateWindow Failed ret(", upTo(5, {})},
        {"KV_UNF_VO_AttachWindow", 0xFFFFFFFFu, "KV_UNF_VO_AttachWindow Failed ret(",
         upTo(6, {"KV_UNF_VO_DestroyWindow"})},
        {"KV_UNF_VO_SetTiming", 0xFFFFFFFFu, "KV_UNF_VO_SetTiming Failed ret(",
         upTo(7, {"KV_UNF_VO_DetachWindow", "KV_UNF_VO_DestroyWindow"})},
        {"KV_UNF_VO_SetWindowEnable", 0xFFFFFFFFu, "KV_UNF_VO_SetWindowEnable Failed ret(",
         upTo(8, {"KV_UNF_VO_DetachWindow", "KV_UNF_VO_DestroyWindow"})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.step);
        mc::reset();
        m_log.clear();
        // The library's start is no SDK call and cannot be failed by name; failing the open of its
        // device node has the same effect. It also leaves no entry in the journal, which is why
        // its case lists eight normal calls and no ninth.
        if (std::string(c.step) == "KV_SYS_Init")
            simkernel::control::failNext(simkernel::control::Op::Open, "/dev/kv_sys", EIO);
        else
            mc::failCall(c.step, kStatus);
        EXPECT_EQ(c.expected, static_cast<uint32_t>(m_service->voInit(1920, 1080)));
        EXPECT_EQ(c.calls, mc::callNames());
        EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, kVoTag, c.message)) << m_log.dump();
        EXPECT_TRUE(mc::breaches().empty()) << mc::breaches().front();
        // Nothing is left of the window, and the service is not initialised.
        EXPECT_TRUE(mc::state().windows.empty());
        size_t before = mc::journal().size();
        // A frame is sent just to read back the window handle, which the service passes to the SDK
        // even when it is not initialised. The journal must grow by exactly one entry, so nothing
        // is dequeued for such a frame.
        m_service->voDoFramex(1920, 1080, 1920, 0x10000000);
        std::vector<mc::Call> q = mc::calls("KV_UNF_VO_QueueFrame");
        ASSERT_EQ(1u, q.size());
        EXPECT_EQ(0xFFFFFFFFu, q[0].args[0]) << "the window handle is -1 after any destruction";
        EXPECT_EQ(before + 1, mc::journal().size());
        m_log.clear();
        // The log was cleared first, so the message must come from this call and not from an
        // earlier case.
        m_service->voDeinit();
        EXPECT_TRUE(m_log.contains(ANDROID_LOG_INFO, kVoTag, "vo has not been initialized, no need to deinit"));
    }
    // The window set-up's own failure inside voInit leaves display and video output up.
    mc::reset();
    // Counts of 1 below mean initialised once and not undone, in contrast to a failure of one of
    // the first four steps, which takes the display down again.
    mc::failCall("KV_UNF_VO_CreateWindow", kStatus);
    m_service->voInit(1920, 1080);
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, kVoTag, "vo_window_setting Failed ret("));
    EXPECT_EQ(1, mc::state().dispInit);
    EXPECT_EQ(1, mc::state().voInit);
}

TEST_F(VideoOutput, InitGivesTheSdkExactlyItsSequenceAndRecords) {
    ASSERT_EQ(0u, static_cast<uint32_t>(m_service->voInit(1920, 1080)));
    std::vector<mc::Call> j = mc::journal();
    std::vector<std::string> names;
    for (const mc::Call &c : j) names.push_back(c.function);
    // Fatal on a mismatch, because the checks below address the journal by fixed positions.
    ASSERT_EQ(initSequence(), names);

    EXPECT_EQ(0u, j[0].args.size());
    // The middle argument is compared with itself: it is the address of the interface record and
    // cannot be predicted. The record's contents are checked below instead.
    EXPECT_EQ((std::vector<uint32_t>{1, j[1].args[1], 1}), j[1].args);
    const mc::Record *intf = j[1].record("pstIntf");
    ASSERT_NE(nullptr, intf);
    EXPECT_EQ(8u, intf->bytes.size());
    EXPECT_EQ(9u, intf->word(0));
    EXPECT_EQ(0u, intf->word(1));
    EXPECT_EQ(1u, j[2].args[0]);
    EXPECT_EQ(0u, j[3].args[0]);
    const mc::Record *attr = j[4].record("pstWinAttr");
    ASSERT_NE(nullptr, attr);
    // 116 bytes are 29 words of four bytes. The first five carry values and the other 24 must be
    // zero, which catches an attribute record that was not cleared before it was filled.
    ASSERT_EQ(116u, attr->bytes.size());
    const uint32_t expectAttr[5] = {1, 1, 0, 1, 6};
    for (size_t i = 0; i < 29; ++i) EXPECT_EQ(i < 5 ? expectAttr[i] : 0u, attr->word(i)) << "attr word " << i;
    // The handle is what the SDK wrote back through phWindow. Attaching and enabling must use this
    // very value.
    uint32_t hWindow = j[4].record("phWindow")->word(0);
    EXPECT_EQ((std::vector<uint32_t>{hWindow, 0x700000}), j[5].args);
    const mc::Record *timing = j[6].record("pstTiming");
    ASSERT_NE(nullptr, timing);
    const uint32_t expectTiming[9] = {9, 1920, 1080, 60000, 0, 67, 0, 0, 0};
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(expectTiming[i], timing->word(i)) << "timing word " << i;
    EXPECT_EQ((std::vector<uint32_t>{hWindow, 1}), j[7].args);

    // A second start changes nothing and asks the SDK nothing.
    EXPECT_EQ(0u, static_cast<uint32_t>(m_service->voInit(1920, 1080)));
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_INFO, kVoTag, "vo has been Initialized, return"));
    // An unchanged journal length proves that the second start made no SDK call at all; the return
    // value alone would not show it.
    EXPECT_EQ(j.size(), mc::journal().size());
    // Only one worker: a second start of it is refused.
    EXPECT_EQ(-1, worker_thread_init());

    // Deinit tears the window down in reverse and leaves display and video output up.
    size_t from = mc::journal().size();
    EXPECT_EQ(0u, static_cast<uint32_t>(m_service->voDeinit()));
    EXPECT_EQ((std::vector<std::string>{"KV_UNF_VO_SetWindowEnable", "KV_UNF_VO_DetachWindow",
                                        "KV_UNF_VO_DestroyWindow"}),
              namesSince(from));
    EXPECT_TRUE(mc::state().windows.empty());
    EXPECT_EQ(1, mc::state().voInit);
}

TEST_F(VideoOutput, WindowSettingOnAnInitialisedServiceFailsCleanly) {
    ASSERT_EQ(0u, static_cast<uint32_t>(m_service->voInit(1920, 1080)));
    uint32_t hFirst = mc::state().windows.at(0).hWindow;
    mc::failCall("KV_UNF_VO_SetTiming", static_cast<int32_t>(0x80110001u));
    // The answer is 0 although the timing step fails. What the failure did has to be read from the
    // window list and from the handle of the next frame.
    EXPECT_EQ(0u, static_cast<uint32_t>(m_service->voWindowSetting(1280, 720)));
    // The new window is gone again and frames go to handle -1, never to a destroyed window.
    ASSERT_EQ(1u, mc::state().windows.size());
    // The window that survives is the one from voInit. The service has meanwhile replaced its
    // handle with the new window's and then with -1, so the first one remains in the SDK but is no
    // longer addressed.
    EXPECT_EQ(hFirst, mc::state().windows.at(0).hWindow);
    m_service->voDoFramex(1280, 720, 1280, 0x10000000);
    EXPECT_EQ(0xFFFFFFFFu, mc::calls("KV_UNF_VO_QueueFrame").back().args[0]);
    // Clean up the first window by hand: the service no longer knows it.
    KV_UNF_VO_SetWindowEnable(hFirst, KV_FALSE);
    KV_UNF_VO_DetachWindow(hFirst, 0x700000);
    KV_UNF_VO_DestroyWindow(hFirst);
}

TEST_F(VideoOutput, TwoFramesComeBackAboutTenMillisecondsLater) {
    ASSERT_EQ(0u, static_cast<uint32_t>(m_service->voInit(1920, 1080)));
    uint32_t hWindow = mc::state().windows.at(0).hWindow;
    // A single frame stays on screen. It is the second one that makes the first returnable, so
    // both are needed before a dequeue can succeed.
    EXPECT_EQ(0u, static_cast<uint32_t>(m_service->voDoFramex(1920, 1080, 1920, 0x10000000)));
    auto queued = Clock::now();
    EXPECT_EQ(0u, static_cast<uint32_t>(m_service->voDoFramex(1920, 1080, 1920, 0x10800000)));

    std::vector<mc::Call> q = mc::calls("KV_UNF_VO_QueueFrame");
    ASSERT_EQ(2u, q.size());
    EXPECT_EQ(hWindow, q[0].args[0]);
    const mc::Record *f = q[1].record("pstFrame");
    ASSERT_NE(nullptr, f);
    // Pairs of word index and expected value for the second frame. Word 2 is the address plus 2 x
    // 1080 x 1920 = 4147200 bytes, which is 0x10BF4800, and word 4 is 4 x 1920 = 7680. Words that
    // are not listed are not checked.
    std::vector<std::pair<size_t, uint32_t>> words = {
        {0, 1},   {1, 0x10800000}, {2, 0x10800000u + 2u * 1080u * 1920u}, {3, 0}, {4, 4u * 1920u},
        {13, 1920}, {14, 1080}, {15, 16}, {16, 9}, {17, 60}, {18, 0}, {19, 21}, {20, 1}, {21, 0}, {22, 1},
        {36, 67}, {37, 0}};
    for (auto &w : words) EXPECT_EQ(w.second, f->word(w.first)) << "frame word " << w.first;

    // The last dequeue must exist and have succeeded; an attempt that found nothing to return does
    // not end the wait.
    ASSERT_TRUE(kvtest::waitUntil([] { return !mc::calls("KV_UNF_VO_DeQueueFrame").empty() &&
                                              mc::calls("KV_UNF_VO_DeQueueFrame").back().result == 0; },
                                  2s));
    auto back = Clock::now();
    // One millisecond below the nominal ten, to allow for clock and timer granularity. The upper
    // bound is loose so that a loaded machine does not fail the test.
    EXPECT_GE(back - queued, 9ms);
    EXPECT_LT(back - queued, 500ms);
    mc::Call d = mc::calls("KV_UNF_VO_DeQueueFrame").back();
    EXPECT_EQ(hWindow, d.args[0]);
    EXPECT_EQ(0u, d.args[2]);
    // The older frame comes back, and the newer one is the single entry still queued.
    EXPECT_EQ(0x10000000u, d.record("pstFrame")->word(1));
    EXPECT_EQ(1u, mc::state().windows.at(0).queued.size());
    EXPECT_EQ(0u, static_cast<uint32_t>(m_service->voDoFramexSync()));
    EXPECT_TRUE(kvtest::waitUntil([&] { return m_log.contains("KV_UNF_VO_DeQueueFrame success, frameCount = 1"); }, 1s));
}

TEST_F(VideoOutput, ManyFramesFromSeveralThreadsAllComeBackButOne) {
    ASSERT_EQ(0u, static_cast<uint32_t>(m_service->voInit(1920, 1080)));
    constexpr int kThreads = 4;
    constexpr int kFrames = 6;  // below the SDK's queue of 16 even before any return
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kFrames; ++i) {
                // Each frame gets its own address: thread 2, frame 3 is number 203, so 203 x
                // 0x1000 = 0xCB000 gives 0x100CB000.
                m_service->voDoFramex(1920, 1080, 1920, 0x10000000u + static_cast<uint32_t>(t * 100 + i) * 0x1000u);
                m_service->voDoFramexSync();
            }
        });
    for (auto &t : threads) t.join();
    // Every frame beyond the first is returned once; the last one stays on screen.
    ASSERT_TRUE(kvtest::waitUntil([] { return mc::state().windows.at(0).queued.size() == 1; }, 5s))
        << mc::state().windows.at(0).queued.size();
    // Reaching one queued frame is not enough. This pause gives a surplus return time to happen,
    // so that the count below would reveal it.
    std::this_thread::sleep_for(50ms);
    size_t ok = 0;
    // Failed attempts are left out of the count. With 4 x 6 = 24 frames, 23 successful returns are
    // expected.
    for (const mc::Call &c : mc::calls("KV_UNF_VO_DeQueueFrame")) ok += c.result == 0;
    EXPECT_EQ(static_cast<size_t>(kThreads * kFrames - 1), ok);
    EXPECT_EQ(1u, mc::state().windows.at(0).queued.size());
}

TEST_F(VideoOutput, WindowLackEventFromTheSdkThreadDeinitialisesWithoutDeadlock) {
    ASSERT_EQ(0u, static_cast<uint32_t>(m_service->voRM_Register()));
    ASSERT_EQ(0u, static_cast<uint32_t>(m_service->voInit(1920, 1080)));
    ASSERT_EQ(1u, mc::state().windows.size());
    EXPECT_TRUE(mc::raiseRmEvent(KV_UNF_RM_EVENT_WND_LACK, 2000));
    // The event callback returns before the window is necessarily gone, so the teardown is waited
    // for rather than checked at once.
    EXPECT_TRUE(kvtest::waitUntil([] { return mc::state().windows.empty(); }, 2s));
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_INFO, kVoTag, "KV_UNF_RM_EVENT_WND_LACK!"));
    // The next frame goes to handle -1 and the service still answers 0.
    EXPECT_TRUE(kvtest::waitUntil([&] { return m_log.contains("=================vo_deinit=================="); }, 1s));
    // Sent after the deinit message was seen: the window list is empty a little before voDeinit
    // has finished, and a frame sent in that gap could meet a half-finished teardown.
    EXPECT_EQ(0u, static_cast<uint32_t>(m_service->voDoFramex(1920, 1080, 1920, 0x10000000)));
    EXPECT_EQ(0xFFFFFFFFu, mc::calls("KV_UNF_VO_QueueFrame").back().args[0]);

    // The other events only log.
    EXPECT_TRUE(mc::raiseRmEvent(KV_UNF_RM_EVENT_WND_CREATED, 2000));
    EXPECT_TRUE(mc::raiseRmEvent(KV_UNF_RM_EVENT_WND_DESTROYED, 2000));
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_INFO, kVoTag, "KV_UNF_RM_EVENT_WND_CREATED!"));
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_INFO, kVoTag, "KV_UNF_RM_EVENT_WND_DESTROYED!"));

    // A second registration is a no-op; unregistering undoes it in order.
    EXPECT_EQ(0u, static_cast<uint32_t>(m_service->voRM_Register()));
    // The count is still 1 after the second voRM_Register, so the SDK was not asked again.
    EXPECT_EQ(1u, mc::calls("KV_UNF_RM_RegisterCallback").size());
    EXPECT_EQ(0u, static_cast<uint32_t>(m_service->voRM_unregister()));
    EXPECT_EQ(0u, mc::state().rmCallbacks);
    EXPECT_EQ(0, mc::state().rmInit);
    m_log.clear();
    EXPECT_EQ(0u, static_cast<uint32_t>(m_service->voRM_unregister()));
    EXPECT_TRUE(m_log.contains("RM has been unregister, return"));
}

TEST_F(VideoOutput, ResourceRequestRegistersFirstAndRegistrationFailuresUnwind) {
    mc::failCall("KV_UNF_RM_RegisterCallback", static_cast<int32_t>(0x80140003u));
    // The SDK's status reaches the caller unchanged, and the resource manager initialised just
    // before is taken down again.
    EXPECT_EQ(0x80140003u, static_cast<uint32_t>(m_service->voRM_Register()));
    EXPECT_EQ(0, mc::state().rmInit);
    // The failed attempt left the service unregistered, so this request has to register by itself
    // first; the injected failure is used up and it succeeds.
    EXPECT_EQ(0u, static_cast<uint32_t>(m_service->voRM_AcquireResource()));
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_WARN, kVoTag, "RM has not been register before, register now"));
    EXPECT_EQ(1u, mc::state().rmCallbacks);
    mc::failCall("KV_UNF_RM_RequestResource", static_cast<int32_t>(0x80140005u));
    // A refused request passes its status on but keeps the registration, which is undone
    // explicitly here.
    EXPECT_EQ(0x80140005u, static_cast<uint32_t>(m_service->voRM_AcquireResource()));
    m_service->voRM_unregister();
}

TEST_F(VideoOutput, PanelClassIsAskedOnceAndCached) {
    mc::setPanelSize(3840, 2160);
    EXPECT_EQ(2u, static_cast<uint32_t>(m_service->voGetFormat()));
    // The panel changes between the two questions, so the same answer and a single Init, GetInfo,
    // DeInit group show that the second came from the cache.
    mc::setPanelSize(1280, 720);
    EXPECT_EQ(2u, static_cast<uint32_t>(m_service->voGetFormat()));
    EXPECT_EQ((std::vector<std::string>{"KV_UNF_PANEL_Init", "KV_UNF_PANEL_GetInfo", "KV_UNF_PANEL_DeInit"}),
              mc::callNames());
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_INFO, kVoTag, "panel Info: width(3840), height(2160)"));
}

TEST_F(VideoOutput, FreezeFrameWrappersActOnTheNamedWindow) {
    EXPECT_EQ(0u, static_cast<uint32_t>(m_service->sfVoInit()));
    // These wrappers use the handle they are given and not the service's own window. No window
    // 0x1234 exists, so the SDK refuses and the wrapper turns its status into -1.
    EXPECT_EQ(0xFFFFFFFFu, static_cast<uint32_t>(m_service->sfVoSetWindowEnable(0x1234, true)));
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, "FreezeFrame", "KV_UNF_VO_SetWindowEnable err: 0x"));
    EXPECT_EQ((std::vector<uint32_t>{0x1234, 1}), mc::calls("KV_UNF_VO_SetWindowEnable").back().args);
    EXPECT_EQ(0xFFFFFFFFu, static_cast<uint32_t>(m_service->sfVoDestroyWindow(0x1234)));
    EXPECT_EQ(0u, static_cast<uint32_t>(m_service->sfVoDeinit()));
    EXPECT_EQ(0xFFFFFFFFu, static_cast<uint32_t>(m_service->sfVoDeinit()));
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, "FreezeFrame", "KV_UNF_VO_DeInit err: 0x"));
    // Needed because TearDown treats a recorded breach as a failure.
    mc::clearBreaches();  // the failures above are breaches on purpose
    EXPECT_EQ(1u, static_cast<uint32_t>(m_service->voSetSyncAttr(1, 2, 3)));
}

TEST_F(VideoOutput, SecureLayerFlagReachesDisplayOne) {
    EXPECT_EQ(0u, static_cast<uint32_t>(m_service->SetSecureLayerFlag(true)));
    EXPECT_EQ((std::vector<std::string>{"KV_UNF_DISP_Init", "KV_UNF_DISP_SetSecureViewFlag", "KV_UNF_DISP_DeInit"}),
              mc::callNames());
    EXPECT_TRUE(mc::state().secureView[1]);
    mc::failCall("KV_UNF_DISP_SetSecureViewFlag", static_cast<int32_t>(0x80100004u));
    // The caller gets 0 even when the SDK refuses the flag.
    EXPECT_EQ(0u, static_cast<uint32_t>(m_service->SetSecureLayerFlag(false)));
}

}  // namespace
