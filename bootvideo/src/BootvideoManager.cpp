// The boot-video run: path choice, overlay, player, keys, the 50 ms tick and the
// supervision every 100 ms, the second video, the stop and the hand-over to the boot
// animation.
//
// Locks, in order:
//   g_mtxStop   serialises StopPlayBootVideo (a run can be stopped from several threads)
//   g_mtxRun    guards g_bootVideoUi and g_bootVideoPlayer; a leaf, held only to copy or
//               replace them
// The run flags and counters are atomics shared by the run thread, the tick thread and
// the threads that stop the run.
#define LOG_TAG "BootVideo"

#include "bootvideo/BootvideoApi.h"

#include "bootvideo/BootvideoConfiger.h"
#include "bootvideo/BootvideoInput.h"
#include "bootvideo/BootvideoPlayer.h"
#include "bootvideo/BootvideoUI.h"

#include <android-base/properties.h>
#include <log/log.h>

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace android {

// Indexed by callback kind: 0 first frame, 1 last frame, 2 periodic with the remaining time.
BootvideoUserCallback g_userCallbackFunc[3] = {nullptr, nullptr, nullptr};
void* g_userCallbackArgs = nullptr;
int g_userCallbackInterval = 0;
// A path given through the API; when it is not empty it replaces any other first path.
std::string g_pathApi;
std::string g_pathOne;
std::string g_pathTwo;
std::string BOOTVIDEO_DEFAULT_PATH;
// In seconds; 0 means that no property set a limit and the configured one applies.
int BOOT_VIDEO_LIMIT_TIME = 0;
sp<BootvideoUI> g_bootVideoUi;
std::shared_ptr<BootvideoPlayer> g_bootVideoPlayer;

namespace {

// The largest limit in seconds whose milliseconds fit the player's int positions.
constexpr int kMaxLimitSeconds = INT_MAX / 1000;

std::mutex g_mtxStop;
std::mutex g_mtxRun;

std::atomic<int64_t> s_played{0};
std::atomic<int64_t> s_total{0};
std::atomic<int64_t> s_limitMs{0};
// Seconds left on the count-down. It starts as the time limit, which CheckIfExitPlay takes over in
// milliseconds.
std::atomic<int> s_remaining{0};
std::atomic<bool> s_secondVideo{false};
// Set once playback is over but the picture should stay. It freezes the count-down and lets
// IsStopPlay begin its wait for the launcher.
std::atomic<bool> s_lastFrame{false};
std::atomic<bool> s_stopped{false};
// Set by the tick thread and consumed by the run loop, so the periodic callback runs on the run
// thread and may end the run there.
std::atomic<bool> s_callbackDue{false};
std::atomic<int> s_tick{0};
std::atomic<int> s_callbackTick{0};

sp<BootvideoUI> CopyUi() {
    std::lock_guard<std::mutex> guard(g_mtxRun);
    return g_bootVideoUi;
}

std::shared_ptr<BootvideoPlayer> CopyPlayer() {
    std::lock_guard<std::mutex> guard(g_mtxRun);
    return g_bootVideoPlayer;
}

// Sleeps the whole time even when a signal interrupts it.
void SleepMs(int ms) {
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

bool PropBeginsWith(const char* name, const char* prefix) {
    return base::GetProperty(name, "").compare(0, strlen(prefix), prefix) == 0;
}

bool IsBootComplete() { return PropBeginsWith("sys.boot_completed", "1"); }

bool CheckPath(const std::string& path) {
    if (path.empty()) {
        ALOGE("video path is empty \n");
        return false;
    }
    if (access(path.c_str(), R_OK) != 0) {
        ALOGE("Not find path = '%s'file\n", path.c_str());
        return false;
    }
    return true;
}

void SetStaticFrame(const char* value) {
    base::SetProperty("persist.vendor.vxplayer.local_switch_black", value);
    base::SetProperty("persist.vendor.vxplayer.switch_black", value);
}

// The type and exit properties are written before ctl.start, so they are in place when the service
// comes up.
void WriteFallBack() {
    ALOGI("property_set bootanim");
    base::SetProperty("prop.service.bootop.type", "bootanim");
    base::SetProperty("service.bootanim.exit", "0");
    base::SetProperty("ctl.start", "bootanim");
    base::SetProperty("prop.bootvideo.play", "false");
}

int GetVideoLimitTime() {
    int limit;
    // The property's limit is used as it stands, while the configured one is capped: 300 from the
    // property stays 300, 300 from the configuration becomes 120.
    if (BOOT_VIDEO_LIMIT_TIME != 0) {
        limit = BOOT_VIDEO_LIMIT_TIME;
    } else {
        BootvideoConfiger config;
        limit = config.GetVideoLimit();
        if (limit > 120) limit = 120;
    }
    ALOGI("The maximum playback time limit for videos is %d", limit);
    return limit;
}

// Runs on the tick thread, not as a signal handler, so taking locks and calling the overlay is
// allowed here. s_tick starts at 0 and then cycles from 1 to 20, so the count-down first drops on
// the 21st tick and after that on every 20th, once a second.
void SignalHandler(int) {
    sp<BootvideoUI> ui = CopyUi();
    if (!s_lastFrame && !s_stopped && ui != nullptr && s_remaining >= 1) {
        if (s_tick == 20) s_remaining--;
        ui->SetCountdownTime(s_remaining);
    }
    s_tick = s_tick == 20 ? 1 : s_tick + 1;
    int callbackTick = ++s_callbackTick;
    int interval = GetUserCallBackInterval();
    // An interval of 200 falls due on every fourth tick. One of 120 is no multiple of 50, so it
    // waits for tick 12, at 600 ms. The -1 of an unset interval divides everything, which makes
    // each tick due.
    if ((callbackTick * 50) % interval == 0) {
        s_callbackTick = 0;
        s_callbackDue = true;
    }
}

// The 50 ms tick on a thread of its own: a process timer signal would cut other threads'
// sleeps and waits short and keep firing after the run.
class TickThread {
public:
    void Start() {
        std::lock_guard<std::mutex> guard(m_lock);
        // A second Start while the thread exists does nothing; assigning over a joinable
        // std::thread would terminate the process.
        if (m_thread.joinable()) return;
        m_bStop = false;
        m_thread = std::thread([this] {
            while (!m_bStop) {
                SleepMs(50);
                // Checked again after the sleep, so a stop requested meanwhile does not let one
                // more tick through.
                if (m_bStop) break;
                SignalHandler(SIGALRM);
            }
        });
    }
    void Stop() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bStop = true;
        // Once the join returns, no tick touches the overlay any more. Stop must not be called
        // from the tick itself, which would wait for its own end.
        if (m_thread.joinable()) m_thread.join();
    }

private:
    std::mutex m_lock;  // Start/Stop; taken under g_mtxStop only
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};
TickThread g_tick;

// These variables outlive a run, so a second run in the same process would otherwise start with
// the old flags and times.
void ResetRunState() {
    s_played = 0;
    s_total = 0;
    s_limitMs = 0;
    s_remaining = 0;
    s_secondVideo = false;
    s_lastFrame = false;
    s_stopped = false;
    s_callbackDue = false;
    s_tick = 0;
    s_callbackTick = 0;
}

void InitAudioVolume(const std::shared_ptr<BootvideoPlayer>& player) {
    for (int channel = 0; channel <= 1; channel++) {
        int volume = player->GetVolume(channel);
        // A failed read is no volume: writing it back would set -1.
        if (volume < 0) continue;
        // Writes the level just read back to the same channel, so the player is given the existing
        // volumes.
        player->SetVolume(0, channel, volume);
    }
}

bool SetDrawTime() {
    std::shared_ptr<BootvideoPlayer> player = CopyPlayer();
    int played = 0, total = 0;
    if (player != nullptr && player->GetPlayTimeInfo(played, total)) {
        s_played = played;
        s_total = total;
        return true;
    }
    ALOGE("SetDrawTime: bootVideo Player get play time info failure");
    s_played = 1000 * s_limitMs.load();
    return false;
}

bool CheckIfTimeOut(int64_t limitMs) {
    int64_t played = s_played, total = s_total;
    ALOGI("video playTime is %lld , totalTime is %lld", static_cast<long long>(played), static_cast<long long>(total));
    // The shorter of video and limit decides: with a limit of 20000 ms, a 30000 ms video is up at
    // 20000 and a 12000 ms one at 12000.
    return played >= std::min(total, limitMs);
}

// Reuses the existing player for another file, so the old playback is stopped and reset before
// InitPlay and the new data source. The early returns leave the fallback to the caller, while a
// failed StartPlay starts the fallback and stops the run itself.
int StartPlayVideo(const std::string& path) {
    std::shared_ptr<BootvideoPlayer> player = CopyPlayer();
    if (player == nullptr) {
        ALOGE("palyer start play failure, player null");
        return 0;
    }
    player->Pause();
    player->StopPlayEx();
    player->Reset();
    player->InitPlay();
    if (!player->SetDataSource(path)) {
        ALOGE("palyer start play failure, set data source failed");
        return 0;
    }
    sp<BootvideoUI> ui = CopyUi();
    // A missing side band is only logged, and the start goes on.
    if (ui == nullptr || !player->SetSideBand(ui->GetSideBand())) ALOGE("palyer set side band failure");
    if (player->StartPlay(GetMute(), BootvideoInitVolume())) {
        ALOGI("player start play succ,path:%s", path.c_str());
        return 1;
    }
    ALOGE("palyer start play failure");
    if (!IsSTRPlay()) WriteFallBack();
    StopPlayBootVideo();
    return 0;
}

void StopPlayer() {
    std::shared_ptr<BootvideoPlayer> player = CopyPlayer();
    if (player != nullptr) player->StopPlay();
}

// Decides what happens while the system is still booting or when the STR video plays; true asks
// the loop to stop. A video that ended or failed leads to the second one, or to the last frame
// when there is none to play. limitMs is the loop's own limit and is lowered when the second video
// starts.
bool IsStopPlayBeforeSyscmp(bool timeUp, bool ended, bool failed, int64_t& limitMs) {
    if (IsSTRPlay() && timeUp) return true;
    bool completed = IsBootComplete();
    // Time is up but the system is not ready: the player stops and the run goes on, so the loop
    // keeps polling until boot completes.
    if (!completed && timeUp) {
        StopPlayer();
        return false;
    }
    if (!ended && !failed && !timeUp) return false;
    if (s_secondVideo) {
        ALOGI("snd play end and sys not cmp, show last frame.");
        StopPlayer();
        s_lastFrame = true;
        // The result matters little to the loop here, since s_lastFrame alone already makes
        // IsStopPlay go ahead.
        return IsSTRPlay();
    }
    ALOGI("will play second video:%s.", g_pathTwo.c_str());
    if (CheckPath(g_pathTwo)) {
        // An OK pressed during the first video would otherwise still be latched and end the second
        // one at once.
        ResetPressKeyOK();
        if (StartPlayVideo(g_pathTwo)) {
            s_secondVideo = true;
            // The second video gets only what is left: with a limit of 20000 ms and 12000 played,
            // 8000 remain.
            limitMs = limitMs - s_played;
            return false;
        }
        ALOGE("player init fail");
        BootvideoFailProc();
        StopPlayBootVideo();
        return true;
    }
    ALOGI("no snd video, sys not cmp, show last frame.");
    StopPlayer();
    s_lastFrame = true;
    return IsSTRPlay();
}

bool IsStopPlay(bool stop, bool notLastFrame) {
    (void)notLastFrame;
    // Either reason is enough: a requested stop or a last frame being held.
    if (!stop && !s_lastFrame) return false;
    ALOGI("will stop play,wait the launcher ready");
    // Waits for the launcher's property to begin with 1, at most 1201 times 100 ms or about two
    // minutes, and then stops the run either way. The caller's thread is blocked meanwhile.
    for (int i = 0; i < 1201; i++) {
        std::string value = base::GetProperty("prop.bootanim.wait.end", "");
        if (!value.empty()) ALOGI("succ to get prop launcher ready:%s", value.c_str());
        if (value.compare(0, 1, "1") == 0) break;
        SleepMs(100);
    }
    ALOGI("exit bootvideo,the launcher is ready");
    StopPlayBootVideo();
    return true;
}

}  // namespace

void BootvideoDfteventReport(int, std::string, std::string, std::string) {}

void SetBootVideo() {
    // Defaults come first, so the early return for a disabled property leaves a known path and no
    // limit.
    BOOT_VIDEO_LIMIT_TIME = 0;
    BOOTVIDEO_DEFAULT_PATH = "/system/product/media/bootvideo.mp4";
    std::string manufacturer = base::GetProperty("persist.sys.manufacturer.id", "-1");
    std::string maxTime = base::GetProperty("persist.sys.bootvideo.max.time", "-1");
    std::string enable = base::GetProperty("persist.sys.bootvideo.enable", "true");
    std::string candidate = base::GetProperty("persist.sys.bootanima.path." + manufacturer, "-1") + "/bootvideo.mp4";
    if (enable.compare(0, 5, "false") == 0) return;
    // A text without a number gives 0, which leaves the choice to the configured limit. -1 doubles
    // as the value of an unset property and is skipped below.
    long value = strtol(maxTime.c_str(), nullptr, 10);
    if (value != -1) {
        // Clamped so that the limit in milliseconds stays an int.
        if (value > kMaxLimitSeconds) value = kMaxLimitSeconds;
        if (value < -kMaxLimitSeconds) value = -kMaxLimitSeconds;
        BOOT_VIDEO_LIMIT_TIME = static_cast<int>(value);
        ALOGI("BOOT_VIDEO_LIMIT_TIME =  %ds\n", BOOT_VIDEO_LIMIT_TIME);
    }
    // The manufacturer's file is taken only if it is readable; otherwise the default path stays.
    if (access(candidate.c_str(), R_OK) == 0) {
        BOOTVIDEO_DEFAULT_PATH = candidate;
        ALOGI("BOOTVIDEO_DEFAULT_PATH =  %s\n", BOOTVIDEO_DEFAULT_PATH.c_str());
    }
}

// Needs both properties, compared by prefix. The answer selects the STR paths and keeps the boot
// animation from being started as a fallback. It is read anew at every call, so it follows changes
// to the properties.
bool IsSTRPlay() {
    std::string str = base::GetProperty("sys.str.enable", "");
    if (str.empty()) return false;
    std::string type = base::GetProperty("persist.service.strbootop.type", "");
    if (type.empty()) {
        ALOGE("failed to get prop strbootop");
        return false;
    }
    if (str.compare(0, 4, "true") == 0 && type.compare(0, 9, "bootvideo") == 0) {
        ALOGI("str bootvideo enable");
        return true;
    }
    return false;
}

void BootvideoSetPath(const std::string& path) { g_pathApi = path; }

// Chooses the first path by rank: the API path, then a readable default path, then the configured
// one. Returns 1 as soon as the chosen file is readable.
int BootvideoGetPath() {
    BootvideoConfiger config;
    const bool str = IsSTRPlay();
    std::string first = config.GetFeature(str ? BootvideoConfiger::PROPERTY_PATH_STR_FIRST
                                              : BootvideoConfiger::PROPERTY_PATH_FIRST);
    std::string second = config.GetFeature(str ? BootvideoConfiger::PROPERTY_PATH_STR_SECOND
                                               : BootvideoConfiger::PROPERTY_PATH_SECOND);
    if (access(BOOTVIDEO_DEFAULT_PATH.c_str(), R_OK) != 0) {
        g_pathOne = first;
        g_pathTwo = second;
    } else {
        g_pathOne = BOOTVIDEO_DEFAULT_PATH;
    }
    if (!g_pathApi.empty()) g_pathOne = g_pathApi;
    ALOGI("Bootvideo path one: %s two:%s", g_pathOne.c_str(), g_pathTwo.c_str());
    // Allows a file that appears late about one second. The sleep comes first, so even a file that
    // is already there costs 100 ms.
    for (int i = 0; i < 10; i++) {
        SleepMs(100);
        if (CheckPath(g_pathOne)) return 1;
        ALOGE("Bootvideo check path one failed: %s", g_pathOne.c_str());
    }
    return 0;
}

int BootvideoInitVolume() {
    std::string volumeProp = base::GetProperty("persist.service.bootvideo.volume", "");
    std::string system = base::GetProperty("persist.bootvideo.system.volume", "false");
    int volume;
    if (system.compare(0, 4, "true") == 0) {
        // atoi turns an empty or non-numeric property into 0, which the clamp below raises to 10.
        volume = atoi(volumeProp.c_str());
        ALOGI("volume property is %s, init bootvideo volume is %d", volumeProp.c_str(), volume);
    } else {
        volume = 30;
        ALOGI("volume property get failure,use default adVolume is %d", volume);
    }
    base::SetProperty("persist.service.bootvideo.mute", "0");
    // The start volume stays between 10 and 30: 55 becomes 30 and 3 becomes 10.
    if (volume > 30) volume = 30;
    if (volume < 10) volume = 10;
    return volume;
}

// Returns the milliseconds left, or -1 without a player or when its times cannot be read;
// DoUserRegisterCallback then skips the user callback.
int GetPlayTimeInfo() {
    std::shared_ptr<BootvideoPlayer> player = CopyPlayer();
    int played = -1, total = -1;
    if (player == nullptr || !player->GetPlayTimeInfo(played, total)) {
        ALOGE("GetPlayTimeInfo failed, played ms:%d total ms:%d", played, total);
        return -1;
    }
    ALOGI("GetPlayTimeInfo successed, played ms:%d total ms:%d", played, total);
    return total - played;
}

int BootvideoFailProc() {
    if (!IsSTRPlay()) WriteFallBack();
    return 1;
}

// Hands over to the boot animation and stops the run. The flag is passed straight through, so a
// caller can return its own result in the same statement.
bool SwitchToBootanim(bool flag) {
    if (!IsSTRPlay()) WriteFallBack();
    StopPlayBootVideo();
    return flag;
}

// Takes the run down in the order of use: the tick and the key threads, which draw on the overlay,
// then the overlay and last the player. Repeated calls are expected, since several paths end here;
// a later one finds the references empty and passes over them.
int StopPlayBootVideo() {
    // This lock is not recursive, so nothing called below may stop the run again on the same
    // thread.
    std::lock_guard<std::mutex> guard(g_mtxStop);
    g_tick.Stop();
    BootvideoConfiger config;
    if (config.IsFeature(BootvideoConfiger::PROPERTY_EN_INPUT)) {
        ALOGI("StopPlayBootVideo: start to stop input thread.");
        StopInput();
    }
    ALOGI("StopPlayBootVideo: start to stop UI thread.");
    sp<BootvideoUI> ui;
    {
        std::lock_guard<std::mutex> run(g_mtxRun);
        ui = g_bootVideoUi;
        // The global is cleared first and SetUIFinish called after the lock is released, so
        // g_mtxRun is not held during a call into the overlay.
        g_bootVideoUi.clear();
    }
    if (ui != nullptr) ui->SetUIFinish();
    ui.clear();
    ALOGI("StopPlayBootVideo: start to stop player thread.");
    std::shared_ptr<BootvideoPlayer> player;
    {
        std::lock_guard<std::mutex> run(g_mtxRun);
        player = g_bootVideoPlayer;
    }
    if (player != nullptr) {
        player->StopPlay();
        player->Reset();
        std::lock_guard<std::mutex> run(g_mtxRun);
        // The global is dropped only after the stop and reset, so until then CopyPlayer still
        // returns the player. The run loop leaves once it finds this empty.
        g_bootVideoPlayer.reset();
    }
    ALOGI("StopPlayBootVideo: all thread stop.");
    return 1;
}

// The run loop, on the thread that started the video. About every 100 ms it checks the OK key, the
// end or failure of the video, the periodic callback and the time limit, and then decides whether
// to stop. A missing player means that another thread has already stopped the run.
void CheckIfExitPlay() {
    // Widened before the multiplication, so the product is computed in 64 bits.
    s_limitMs = static_cast<int64_t>(s_remaining) * 1000;
    int64_t limitMs = s_limitMs;
    bool failedBefore = false;
    if (CopyPlayer() == nullptr) return;
    for (;;) {
        std::shared_ptr<BootvideoPlayer> player = CopyPlayer();
        if (player == nullptr) return;
        // OK skips the second video only; during the first one the latch stays set until the
        // change of video clears it.
        if (IsPressKeyOK() && s_secondVideo) {
            ResetPressKeyOK();
            s_stopped = true;
            player->StopPlay();
        }
        bool ended = failedBefore ? false : player->IsPlayEnd() != 0;
        bool failed = player->IsPlayFail() != 0;
        failedBefore = failed;
        // A failed first video goes straight to the boot animation, without trying the second.
        if (failed && !s_secondVideo) {
            ALOGE("First video play failed.");
            if (!IsSTRPlay()) WriteFallBack();
            StopPlayBootVideo();
            return;
        }
        // A failed second video counts as ended and so leads to the last frame.
        if (failed) ended = true;
        SetDrawTime();
        if (s_callbackDue) {
            // Cleared before the callback runs, so a tick that falls due meanwhile is kept for the
            // next pass.
            s_callbackDue = false;
            // A non-zero result from the user's callback ends the run.
            if (DoUserRegisterCallback(2) != 0) {
                StopPlayBootVideo();
                return;
            }
        }
        bool timeUp = CheckIfTimeOut(limitMs);
        if (timeUp) base::SetProperty("prop.bootvideo.status", "end");
        bool stop;
        // Once boot is complete, a normal boot video may still play until its time is up; it is
        // not cut off.
        if (IsBootComplete() && !IsSTRPlay()) {
            if (timeUp) {
                s_stopped = true;
                player->StopPlay();
                ALOGI("system is completed will stop play");
            } else {
                ALOGI("system is completed and wait bootvideo finish");
            }
            stop = timeUp;
        } else {
            stop = IsStopPlayBeforeSyscmp(timeUp, ended, failed, limitMs);
        }
        // Lets go of the player before the long wait and the sleep, so this pass does not keep it
        // alive after another thread has stopped the run.
        player.reset();
        if (IsStopPlay(stop, !s_lastFrame)) return;
        SleepMs(100);
    }
}

// Runs the whole boot video on the calling thread and returns after it has been stopped.
// SetBootVideo belongs before it, because BootvideoGetPath reads the default path set there.
int StartPlayBootvideo() {
    ResetRunState();
    if (!BootvideoGetPath()) return SwitchToBootanim(false);
    s_remaining = GetVideoLimitTime();
    sp<BootvideoUI> ui = new BootvideoUI();
    std::shared_ptr<BootvideoPlayer> player = BootvideoPlayer::GetInstance();
    {
        std::lock_guard<std::mutex> run(g_mtxRun);
        // Both references are published before the input and tick threads start, and a stop from
        // another thread finds them here.
        g_bootVideoUi = ui;
        g_bootVideoPlayer = player;
    }
    InitAudioVolume(player);
    if (!player->InitPlay() || !player->SetDataSource(g_pathOne)) {
        SwitchToBootanim(false);
        player->StopPlay();
        return 0;
    }
    int volume = BootvideoInitVolume();
    BootvideoConfiger config;
    if (config.IsFeature(BootvideoConfiger::PROPERTY_EN_INPUT)) {
        StartInput(volume, ui);
    } else {
        ALOGI("not support input");
    }
    player->SetSideBand(ui->GetSideBand());
    // Gives the overlay up to 40 times 50 ms, or two seconds, to become ready; playback starts
    // even if it does not.
    for (int i = 0; i < 40 && !ui->CheckReady(); i++) SleepMs(50);
    SetStaticFrame("false");
    int result = 0;
    if (player->StartPlay(false, volume)) {
        ui->RefreshUi();
        // Dropped before the run loop, so this function does not hold the overlay after
        // StopPlayBootVideo has released it.
        ui.clear();
        g_tick.Start();
        base::SetProperty("persist.prop.bootvideo.status", "1");
        CheckIfExitPlay();
        base::SetProperty("persist.prop.bootvideo.status", "0");
        SetStaticFrame("true");
        // 1 says that playback started, even if the run later ended through a failure.
        result = 1;
    } else {
        ui.clear();
        SetStaticFrame("true");
        SwitchToBootanim(false);
    }
    // A run stopped from another thread before its player was started leaves that player
    // to this thread.
    StopPlayBootVideo();
    player->StopPlay();
    return result;
}

}  // namespace android
