// The player and the run in this process, against the media player service and the TV
// middleware in processes of their own.
#include "run_support.h"

#include "bootvideo/BootvideoApi.h"
#include "bootvideo/BootvideoPlayer.h"

#include <dirent.h>
#include <poll.h>
#include <sys/time.h>

#include <atomic>
#include <future>
#include <thread>

using namespace bvtest;
using android::BootvideoPlayer;

namespace {

RunDevice* g_device = nullptr;

int countFds() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (d != nullptr && readdir(d) != nullptr) n++;
    if (d != nullptr) closedir(d);
    return n;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    return all;
}

class Devices : public ::testing::Environment {
public:
    void SetUp() override { g_device = new RunDevice(); }
    void TearDown() override {
        delete g_device;
        g_device = nullptr;
    }
};
::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new Devices);

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        mpctl::clearJournal();
        mw("clear");
        m_player = BootvideoPlayer::GetInstance();
    }
    void TearDown() override { m_player->StopPlay(); }
    std::string script(const std::string& strName, const std::string& strBody) {
        std::string path = "/data/" + strName;
        writeFile(path, "#kvvideo\n" + strBody);
        return path;
    }
    void prepare(const std::string& strPath) {
        ASSERT_EQ(1, m_player->InitPlay());
        ASSERT_EQ(1, m_player->SetDataSource(strPath));
    }
    std::shared_ptr<BootvideoPlayer> m_player;
};

TEST_F(PlayerTest, MuteRequestedSendsOneVolumeAndOneMuteOtherwiseTwoIdenticalVolumes) {
    const std::string path = script("long.kvv", "duration 60000\n");
    for (bool mute : {false, true}) {
        SCOPED_TRACE(mute ? "mute" : "no mute");
        prepare(path);
        mw("clear");
        ASSERT_EQ(1, m_player->StartPlay(mute, 25));
        auto volumes = mwRequestsOf(0x2006);
        auto mutes = mwRequestsOf(0x200E);
        if (mute) {
            ASSERT_EQ(1u, volumes.size());
            EXPECT_EQ((std::vector<int32_t>{0x2006, 0, 25}), volumes[0]);
            ASSERT_EQ(1u, mutes.size());
            EXPECT_EQ((std::vector<int32_t>{0x200E, 0, 1, 0}), mutes[0]);
        } else {
            ASSERT_EQ(2u, volumes.size());
            EXPECT_EQ((std::vector<int32_t>{0x2006, 0, 25}), volumes[0]);
            EXPECT_EQ(volumes[0], volumes[1]);
            EXPECT_TRUE(mutes.empty());
        }
        m_player->StopPlay();
    }
}

// What the service reports ends the waits of StartPlay; an audio-only problem does not.
TEST_F(PlayerTest, ScriptedAnswersOfTheServiceDecideStartPlay) {
    struct Case {
        const char* name;
        const char* body;
        int started;
        int failFlag;
    } cases[] = {
        {"prepare error 100", "prepare 100 1\n", 0, 1},
        {"video not playing 805", "start 200 805\n", 0, 1},
        {"not supported 1004", "start 200 1004\n", 0, 1},
        {"audio not playing 804 only", "prepare ok\nat 0 200 804\n", 1, 0},
        {"plays", "duration 5000\n", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare(script("case.kvv", c.body));
        EXPECT_EQ(c.started, m_player->StartPlay(false, 20));
        EXPECT_EQ(c.failFlag, m_player->IsPlayFail());
        m_player->StopPlay();
        EXPECT_EQ(0, m_player->IsPlayFail());  // the client is gone
    }
}

TEST_F(PlayerTest, CompletionComesAtTheFilesDuration) {
    prepare(video("second.mp4"));  // 2 s, a 64-bit movie header after the media data
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(1, m_player->StartPlay(false, 20));
    int played = -1, total = -1;
    ASSERT_EQ(1, m_player->GetPlayTimeInfo(played, total));
    EXPECT_EQ(2000, total);
    EXPECT_EQ(0, m_player->IsPlayEnd());
    ASSERT_TRUE(kvtest::waitUntil([this] { return m_player->IsPlayEnd() == 1; }, std::chrono::seconds(20)));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2000));
    ASSERT_EQ(1, m_player->GetPlayTimeInfo(played, total));
    EXPECT_EQ(2000, played);
}

TEST_F(PlayerTest, StopPlayFromAnotherThreadEndsAWaitThatNeverEnds) {
    for (const char* body : {"prepare never\n", "start never\n"}) {
        SCOPED_TRACE(body);
        prepare(script("never.kvv", body));
        auto started = std::async(std::launch::async, [this] { return m_player->StartPlay(false, 20); });
        ASSERT_EQ(std::future_status::timeout, started.wait_for(std::chrono::milliseconds(500)));
        m_player->StopPlay();
        ASSERT_EQ(std::future_status::ready, started.wait_for(std::chrono::seconds(10)));
        EXPECT_EQ(0, started.get());
    }
}

// Each media player instance is stopped by its own StopPlay, not only the first one of
// the process.
TEST_F(PlayerTest, EveryInstanceIsStoppedByStopPlay) {
    const std::string path = script("long.kvv", "duration 60000\n");
    for (int i = 0; i < 2; i++) {
        prepare(path);
        ASSERT_EQ(1, m_player->StartPlay(false, 20));
        m_player->StopPlay();
    }
    std::vector<std::string> j = mediaJournal();
    int stops = 0;
    for (const auto& l : j) stops += l.compare(0, 5, "stop ") == 0 ? 1 : 0;
    EXPECT_EQ(2, stops) << joined(j);
}

TEST_F(PlayerTest, ASecondDataSourceClosesTheFirstDescriptor) {
    const std::string path = script("long.kvv", "duration 60000\n");
    prepare(path);
    const int fds = countFds();
    ASSERT_EQ(1, m_player->SetDataSource(path));
    ASSERT_EQ(1, m_player->SetDataSource(path));
    EXPECT_EQ(fds, countFds());
    m_player->StopPlay();
    EXPECT_EQ(fds - 1, countFds());
}

TEST_F(PlayerTest, APathThatDoesNotResolveOpensNothing) {
    ASSERT_EQ(1, m_player->InitPlay());
    const int fds = countFds();
    EXPECT_EQ(0, m_player->SetDataSource("/data/none/such.mp4"));
    EXPECT_EQ(fds, countFds());
    EXPECT_FALSE(journalHas(mediaJournal(), "setDataSource"));
}

// ---------------------------------------------------------------- the run in this process

std::atomic<int> g_firstFrames{0};
int StopFromFirstFrame(void*, int, int) {
    g_firstFrames++;
    StopBootVideo();
    return 0;
}

class RunHere : public ::testing::Test {
protected:
    void SetUp() override {
        setProp("sys.boot_completed", "1");
        setProp("prop.bootanim.wait.end", "1");
        mpctl::clearJournal();
        mw("clear");
        android::BOOT_VIDEO_LIMIT_TIME = 0;
    }
    // StartBootVideo on a thread of its own; its result, or -2 when it did not return.
    int runFor(const std::string& strPath, std::chrono::seconds limit, const std::function<void()>& during = nullptr) {
        std::atomic<bool> done{false};
        std::atomic<int> result{-3};
        std::thread run([&] {
            result = StartBootVideo(strPath.c_str(), 0, nullptr);
            done = true;
        });
        if (during) during();
        const bool ended = kvtest::waitUntil([&] { return done.load(); }, limit);
        if (!ended) StopBootVideo();
        run.join();
        return ended ? result.load() : -2;
    }
};

TEST_F(RunHere, StopBootVideoFromASecondThreadDuringAFirstFrameWaitThatNeverEnds) {
    writeFile("/data/never.kvv", "#kvvideo\nstart never\n");
    std::atomic<bool> stopped{false};
    int result = runFor("/data/never.kvv", std::chrono::seconds(30), [&] {
        ASSERT_TRUE(kvtest::waitUntil([] { return journalHas(mediaJournal(), "start 1"); }, std::chrono::seconds(20)));
        // Two stops at once: each returns, nothing is stopped twice.
        std::thread other([&] { EXPECT_EQ(1, StopBootVideo()); });
        EXPECT_EQ(1, StopBootVideo());
        other.join();
        stopped = true;
    });
    EXPECT_TRUE(stopped);
    EXPECT_EQ(-1, result);
}

TEST_F(RunHere, AFirstFrameCallbackThatStopsTheRunDoesNotDeadlock) {
    writeFile("/data/long.kvv", "#kvvideo\nduration 60000\n");
    g_firstFrames = 0;
    RegisterFirstFrameCallback(StopFromFirstFrame);
    int result = runFor("/data/long.kvv", std::chrono::seconds(30));
    android::g_userCallbackFunc[0] = nullptr;
    EXPECT_EQ(0, result);
    EXPECT_EQ(1, g_firstFrames.load());
}

// A failed position query counts as the limit reached, also for a limit property of
// 3000 s (whose microseconds do not fit an int).
TEST_F(RunHere, AFailedTimeQueryEndsTheRunForLongPropertyLimits) {
    writeFile("/data/nopos.kvv", "#kvvideo\nduration 600000\nposition fail\n");
    setProp("persist.sys.bootvideo.max.time", "3000");
    android::SetBootVideo();
    EXPECT_EQ(3000, android::BOOT_VIDEO_LIMIT_TIME);
    EXPECT_EQ(0, runFor("/data/nopos.kvv", std::chrono::seconds(30)));
    setProp("persist.sys.bootvideo.max.time", "-1");
    android::BOOT_VIDEO_LIMIT_TIME = 0;
    android::BOOTVIDEO_DEFAULT_PATH.clear();
}

// A volume the middleware cannot read is not written back as -1.
TEST_F(RunHere, AFailedVolumeReadIsNotWrittenBack) {
    writeFile("/data/short.kvv", "#kvvideo\nduration 1000\n");
    // The first request, the volume of channel 0, fails.
    ASSERT_EQ("ok\n", mw("answer " + tvctl::toHex(std::string("\xff\xff\xff\xff", 4))));
    EXPECT_EQ(0, runFor("/data/short.kvv", std::chrono::seconds(30)));
    for (const auto& r : mwRequestsOf(0x2006)) {
        ASSERT_GE(r.size(), 3u);
        EXPECT_NE(-1, r[2]);
    }
    EXPECT_FALSE(mwRequestsOf(0x2007).empty());
}

// The tick is no process timer: other threads' waits are not cut short, and nothing keeps
// firing after the run.
TEST_F(RunHere, TheTickInterruptsNoOtherThreadAndEndsWithTheRun) {
    writeFile("/data/short.kvv", "#kvvideo\nduration 2000\n");
    std::atomic<int> interrupted{0};
    int result = runFor("/data/short.kvv", std::chrono::seconds(30), [&] {
        for (int i = 0; i < 10; i++) {
            if (poll(nullptr, 0, 150) < 0 && errno == EINTR) interrupted++;
        }
    });
    EXPECT_EQ(0, result);
    EXPECT_EQ(0, interrupted.load());
    struct itimerval timer = {};
    getitimer(ITIMER_REAL, &timer);
    EXPECT_EQ(0, timer.it_interval.tv_sec * 1000000 + timer.it_interval.tv_usec);
}

// A second run in the same process starts from fresh run state: a run that held its last
// frame (the boot not complete, no second video) does not end the next one at once.
TEST_F(RunHere, ASecondRunInTheSameProcessPlaysAgain) {
    // The service reports the end at 1.5 s, before the position reaches the duration.
    writeFile("/data/short.kvv", "#kvvideo\nduration 5000\nat 1500 2 0\n");
    unlink("/data/local/data/bootvideosnd.mp4");
    setProp("sys.boot_completed", "0");
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(run);
        mpctl::clearJournal();
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(0, runFor("/data/short.kvv", std::chrono::seconds(30)));
        EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500));
        std::vector<std::string> j = mediaJournal();
        EXPECT_TRUE(std::any_of(j.begin(), j.end(),
                                [](const std::string& l) {
                                    return l.compare(0, 7, "notify ") == 0 && l.size() > 4 &&
                                           l.compare(l.size() - 4, 4, " 2 0") == 0;
                                }))
            << joined(j);
        EXPECT_TRUE(journalHas(j, "stop")) << joined(j);
    }
}

}  // namespace

// ---------------------------------------------------------------- remote-control keys

#include "bootvideo/BootvideoInput.h"
#include "bootvideo/BootvideoUI.h"

namespace {

int64_t cpuMs() {
    struct timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::vector<int32_t> volumesSent() {
    std::vector<int32_t> out;
    for (const auto& r : mwRequestsOf(0x2006)) out.push_back(r.size() >= 3 ? r[2] : -999);
    return out;
}

class Keys : public ::testing::Test {
protected:
    void SetUp() override {
        mw("clear");
        BootvideoPlayer::GetInstance();  // the audio facade
    }
    void TearDown() override {
        android::StopInput();
        android::ResetPressKeyOK();
    }
    void start(int volume) {
        m_keys.reset(new KeyDevice(0));
        android::StartInput(volume, nullptr);
        ASSERT_TRUE(m_keys->open());
        mw("clear");
    }
    static bool waitVolumes(size_t n) {
        return kvtest::waitUntil([n] { return volumesSent().size() >= n; }, std::chrono::seconds(10));
    }
    std::unique_ptr<KeyDevice> m_keys;
};

TEST_F(Keys, VolumeUpPressAndReleaseSendsTheVolumePlusOneOnce) {
    start(30);
    m_keys->key(KEY_VOLUMEUP, 1);
    m_keys->key(KEY_VOLUMEUP, 0);
    ASSERT_TRUE(waitVolumes(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(std::vector<int32_t>{31}, volumesSent());
}

TEST_F(Keys, MuteSendsTheMuteAndWritesItsProperty) {
    start(30);
    setProp("persist.service.bootvideo.mute", "0");
    m_keys->key(KEY_MUTE, 1);
    m_keys->key(KEY_MUTE, 0);
    ASSERT_TRUE(kvtest::waitUntil([] { return !mwRequestsOf(0x200E).empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ((std::vector<int32_t>{0x200E, 0, 1, 0}), mwRequestsOf(0x200E)[0]);
    EXPECT_TRUE(kvtest::waitUntil(
        [] {
            char value[PROPERTY_VALUE_MAX];
            property_get("persist.service.bootvideo.mute", value, "");
            return strcmp(value, "1") == 0;
        },
        std::chrono::seconds(10)));
    EXPECT_EQ(1, android::GetMute());
}

TEST_F(Keys, ALongPressRepeatsEveryHundredMillisecondsAfterOneSecond) {
    start(50);
    const auto t0 = std::chrono::steady_clock::now();
    m_keys->key(KEY_VOLUMEDOWN, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_TRUE(volumesSent().empty());  // nothing before the first second
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    m_keys->key(KEY_VOLUMEDOWN, 0);
    const double held = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<int32_t> v = volumesSent();
    // About one step each 100 ms of the time held beyond 1 s; one step each, downwards.
    ASSERT_GE(v.size(), 4u);
    EXPECT_LE(v.size(), static_cast<size_t>((held - 1.0) * 10 + 2));
    for (size_t i = 0; i < v.size(); i++) EXPECT_EQ(49 - static_cast<int32_t>(i), v[i]);
}

// A release of a key that is not held, and a press while another key is held, leave the
// input thread working.
TEST_F(Keys, OverlappingKeysDoNotFreezeInput) {
    start(30);
    m_keys->key(KEY_VOLUMEUP, 1);
    m_keys->key(KEY_VOLUMEDOWN, 0);  // released without its press
    m_keys->key(KEY_VOLUMEUP, 0);
    ASSERT_TRUE(waitVolumes(1));
    // A frozen input thread would leave volume up held, repeating after a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(std::vector<int32_t>{31}, volumesSent());
    m_keys->key(KEY_VOLUMEUP, 1);
    m_keys->key(KEY_VOLUMEDOWN, 1);  // ends the held volume up
    m_keys->key(KEY_VOLUMEUP, 0);
    m_keys->key(KEY_VOLUMEDOWN, 0);
    ASSERT_TRUE(waitVolumes(3));
    EXPECT_EQ((std::vector<int32_t>{31, 32, 31}), volumesSent());
}

TEST_F(Keys, AnOkReleaseWithoutItsPressStillLatchesOk) {
    start(30);
    EXPECT_FALSE(android::IsPressKeyOK());
    m_keys->key(KEY_ENTER, 0);
    EXPECT_TRUE(kvtest::waitUntil([] { return android::IsPressKeyOK(); }, std::chrono::seconds(10)));
    android::ResetPressKeyOK();
    EXPECT_FALSE(android::IsPressKeyOK());
}

// No device at all, and a device that hung up: the input thread waits instead of spinning,
// and StopInput ends it within about half a second.
TEST_F(Keys, WithoutADeviceTheInputThreadIdlesAndStopsQuickly) {
    unlink("/dev/input/event0");
    android::StartInput(30, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int64_t cpu0 = cpuMs();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(cpuMs() - cpu0, 50);
    const auto t0 = std::chrono::steady_clock::now();
    android::StopInput();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
}

TEST_F(Keys, ADeviceThatHungUpIsDropped) {
    start(30);
    m_keys->key(KEY_VOLUMEUP, 1);
    m_keys->key(KEY_VOLUMEUP, 0);
    ASSERT_TRUE(waitVolumes(1));
    m_keys->hangUp();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int64_t cpu0 = cpuMs();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(cpuMs() - cpu0, 50);
    const auto t0 = std::chrono::steady_clock::now();
    android::StopInput();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
}

}  // namespace

namespace {

int countPrefix(const std::vector<std::string>& lines, const std::string& strPrefix) {
    int n = 0;
    for (const auto& l : lines) n += l.compare(0, strPrefix.size(), strPrefix) == 0 ? 1 : 0;
    return n;
}

// The first video ends before the limit and before the boot completed: the second one
// starts. OK during the first video does nothing; during the second it stops playback,
// which holds its last picture until the boot completes and the launcher is ready.
TEST_F(RunHere, TheSecondVideoFollowsTheFirstAndOkStopsOnlyIt) {
    android::BOOTVIDEO_DEFAULT_PATH.clear();
    writeFile("/data/first.kvv", "#kvvideo\nduration 5000\nat 2000 2 0\n");
    writeFile("/data/local/data/bootvideosnd.mp4", "#kvvideo\nduration 60000\n");
    setProp("sys.boot_completed", "0");
    KeyDevice keys(0);
    std::atomic<int> result{-3};
    std::atomic<bool> done{false};
    std::thread run([&] {
        result = StartBootVideo("/data/first.kvv", 0, nullptr);
        done = true;
    });
    ASSERT_TRUE(keys.open());
    ASSERT_TRUE(kvtest::waitUntil([] { return countPrefix(mediaJournal(), "start ") >= 1; }, std::chrono::seconds(20)));
    keys.key(KEY_ENTER, 1);
    keys.key(KEY_ENTER, 0);
    ASSERT_TRUE(kvtest::waitUntil([] { return countPrefix(mediaJournal(), "start ") >= 2; }, std::chrono::seconds(20)))
        << joined(mediaJournal());
    std::vector<std::string> j = mediaJournal();
    EXPECT_EQ(2, countPrefix(j, "create ")) << joined(j);
    EXPECT_EQ(1, countPrefix(j, "stop ")) << joined(j);  // the first, switched over
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(1, countPrefix(mediaJournal(), "stop "));  // the latched OK was cleared
    keys.key(KEY_ENTER, 1);
    keys.key(KEY_ENTER, 0);
    EXPECT_TRUE(kvtest::waitUntil([] { return countPrefix(mediaJournal(), "stop ") >= 2; }, std::chrono::seconds(10)))
        << joined(mediaJournal());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(done.load());  // the last picture stays until the boot completes
    setProp("sys.boot_completed", "1");
    EXPECT_TRUE(kvtest::waitUntil([&] { return done.load(); }, std::chrono::seconds(20)));
    if (!done) StopBootVideo();
    run.join();
    EXPECT_EQ(0, result.load());
    unlink("/data/local/data/bootvideosnd.mp4");
}

}  // namespace

namespace {

std::atomic<int> g_videoCalls{0};
std::atomic<int> g_lastRemaining{-1};
std::atomic<int> g_stopAfter{0};
int CountVideoCallback(void*, int remaining, int) {
    g_lastRemaining = remaining;
    return ++g_videoCalls == g_stopAfter ? 1 : 0;
}

// The video callback: with no interval on every supervision pass, with 1000 ms about once
// a second, with the remaining play time; a non-zero answer ends the run at once, without
// the launcher wait.
TEST_F(RunHere, TheVideoCallbackFollowsItsInterval) {
    writeFile("/data/cb.kvv", "#kvvideo\nduration 3000\n");
    RegisterVideoCallback(CountVideoCallback);
    struct Case {
        int interval;
        size_t lo, hi;
    } cases[] = {{0, 8, 40}, {1000, 2, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval);
        g_videoCalls = 0;
        g_stopAfter = 0;
        auto done = std::make_shared<std::atomic<int>>(-3);
        std::thread run([c, done] { *done = StartBootVideo("/data/cb.kvv", c.interval, nullptr); });
        run.join();
        EXPECT_EQ(0, done->load());
        EXPECT_GE(static_cast<size_t>(g_videoCalls.load()), c.lo);
        EXPECT_LE(static_cast<size_t>(g_videoCalls.load()), c.hi);
    }
    setProp("prop.bootanim.wait.end", "0");
    g_videoCalls = 0;
    g_stopAfter = 3;
    const auto t0 = std::chrono::steady_clock::now();
    std::thread run([] { StartBootVideo("/data/cb.kvv", 0, nullptr); });
    run.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    EXPECT_EQ(3, g_videoCalls.load());
    EXPECT_GT(g_lastRemaining.load(), 0);
    EXPECT_LE(g_lastRemaining.load(), 3000);
    android::g_userCallbackFunc[2] = nullptr;
    android::g_userCallbackInterval = 0;
}

}  // namespace

// --quick-exit: leave without running static destructors (the DRD run: the overlay thread
// ends by itself and is never joined, so its last writes and the exit's clean-up are not
// ordered for DRD).
int main(int argc, char** argv) {
    bool quick = false;
    for (int i = 1; i < argc; i++) quick = quick || strcmp(argv[i], "--quick-exit") == 0;
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    if (quick) {
        fflush(stdout);
        fflush(stderr);
        _exit(rc);
    }
    return rc;
}
