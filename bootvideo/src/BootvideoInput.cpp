// Remote-control keys. Threads: the input thread (epoll over the event devices), one
// long-press thread per held key, the status thread (volume bar and mute icon); the run
// thread reads the OK latch. The key state is atomics; g_mtxUiRef (a leaf) guards the
// overlay reference, which is copied before use.
#define LOG_TAG "BootVideo"

#include "bootvideo/BootvideoInput.h"

#include "bootvideo/BootvideoPlayer.h"
#include "bootvideo/BootvideoUI.h"

#include <Audio.h>
#include <ITVManager.h>
#include <KvTVManager.h>
#include <TVCreator.h>
#include <android-base/properties.h>
#include <log/log.h>
#include <os/os_device.h>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/epoll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

// EvGetInput reads exactly one structure of this size. On a 64-bit build timeval alone takes 16
// bytes, the structure grows to 24 and compilation stops here.
static_assert(sizeof(struct input_event) == 16, "input_event is 16 bytes on the device");
static_assert(offsetof(struct input_event, type) == 8 && offsetof(struct input_event, code) == 10 &&
                  offsetof(struct input_event, value) == 12,
              "input_event layout");

namespace android {

std::atomic<int> g_volume{0};
std::atomic<int> g_mute{0};
// Latch for the OK key: it stays 1 until ResetPressKeyOK, so the run thread can poll it at its own
// pace.
std::atomic<int> g_okCode{0};
// Code of the held key, or 0 when none is held. g_upCode receives a code to tell the long-press
// thread that the press is over.
std::atomic<int> g_downCode{0};
std::atomic<int> g_upCode{0};
// Request to the status thread: 1 for the volume bar, 2 for the mute icon, 0 for nothing new.
std::atomic<int> g_needUi{0};
std::atomic<int> g_inputRunning{0};
sp<BootvideoUI> g_bvUi;  // g_mtxUiRef
int g_fd = -1;
int g_pthreadRet = 0;
IAudio* g_audioManager = nullptr;  // the input thread only

namespace {

constexpr int kMaxEntries = 32;
constexpr int kMaxDevices = 16;

std::mutex g_mtxUiRef;
// Start and stop of input may run on different threads (the run, a thread stopping the
// boot video): the thread handles, the semaphore's existence and g_fd are theirs, under
// this lock (taken before g_mtxUiRef, never inside an input thread).
std::mutex g_mtxInputCtl;
pthread_t g_inputTid, g_uiTid, g_longPressTid;
bool g_bInputTid = false, g_bUiTid = false;
bool g_bLongPressTid = false;  // the input thread only
// Wakes the status thread after it has hidden the display. Posts are counted, so one made while
// that thread is busy is not lost.
sem_t g_uirunLockout;
bool g_bSemaphore = false;

struct EvEntry {
    int fd = -1;
    EvCallback callback = nullptr;
};
// epoll hands back pointers to these entries, so an entry must keep its address while its
// descriptor is registered.
EvEntry g_entries[kMaxEntries];
int g_epollFd = -1;
// Slots handed out, including those of removed devices; g_deviceCount counts the live ones only.
int g_entryCount = 0;
int g_deviceCount = 0;
struct epoll_event g_ready[kMaxEntries];
int g_readyCount = 0;

// Uses the monotonic clock, so setting the wall clock during a press cannot change its measured
// length.
int64_t NowMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void SleepMs(int ms) {
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    // nanosleep writes the time left back into ts, so an interrupted sleep resumes instead of
    // starting over.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// The copy holds its own reference, so a caller can go on using the overlay after StopInput has
// cleared the global.
sp<BootvideoUI> CopyBvUi() {
    std::lock_guard<std::mutex> guard(g_mtxUiRef);
    return g_bvUi;
}

void PostKey(const char* failure) {
    if (!g_bSemaphore || sem_post(&g_uirunLockout) != 0) ALOGE("%s", failure);
}

// Any volume change also unmutes: the flag and the property are cleared before the new level
// reaches the player.
void SetVolume() {
    if (g_mute) {
        g_mute = 0;
        base::SetProperty("persist.service.bootvideo.mute", "0");
    }
    BootvideoPlayer::GetInstance()->SetVolume(0, 0, g_volume);
    g_needUi = 1;
    sp<BootvideoUI> ui = CopyBvUi();
    if (ui != nullptr) ui->SetVolumeStatus(1, g_mute, g_volume);
}

void SetMute() {
    g_mute = g_mute ? 0 : 1;
    BootvideoPlayer::GetInstance()->SetMute(0, g_mute != 0);
    g_needUi = 2;
    sp<BootvideoUI> ui = CopyBvUi();
    if (ui != nullptr) ui->SetVolumeStatus(2, g_mute, g_volume);
}

void PostVolume(int code) {
    switch (code) {
        case KEY_ENTER:
            ALOGI("PostVolume ok key");
            g_okCode = 1;
            break;
        case KEY_MUTE:
            SetMute();
            break;
        case KEY_VOLUMEDOWN:
            // Raising the value to at least 1 first keeps the result from going below 0: a volume
            // of 0 gives 1 - 1 = 0.
            g_volume = std::max(g_volume.load(), 1) - 1;
            SetVolume();
            break;
        case KEY_VOLUMEUP:
            // The upper end is 100: a volume of 100 is cut to 99 and raised again.
            g_volume = std::min(g_volume.load(), 99) + 1;
            SetVolume();
            break;
        default:
            break;
    }
}

// Turns one held key into one action or a series. A key released after 300 ms acts once, at the
// release. One held for 1500 ms starts to act on the first pass at or after 1001 ms, repeats about
// every 100 ms and does nothing more at the release.
void* LongPressRun(void*) {
    const int64_t t0 = NowMs();
    while (g_downCode != 0 && g_upCode == 0) {
        if (NowMs() - t0 >= 1001) PostVolume(g_downCode);
        SleepMs(100);
        if (!g_inputRunning) return nullptr;
    }
    if (NowMs() - t0 <= 1000) PostVolume(g_downCode);
    // The codes are cleared last, because PostVolume above still needs g_downCode.
    g_upCode = 0;
    g_downCode = 0;
    return nullptr;
}

void ProcessLongPress() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setscope(&attr, PTHREAD_SCOPE_SYSTEM);
    g_pthreadRet = pthread_create(&g_longPressTid, &attr, LongPressRun, nullptr);
    pthread_attr_destroy(&attr);
    if (g_pthreadRet != 0) {
        ALOGE("pthread_create long_press_run fail...");
    } else {
        g_bLongPressTid = true;
    }
}

// Ends the held key's press: its long-press thread sees the release and is joined.
void EndHeldPress(int code) {
    // The code has to be stored before the join, since it is what ends the thread's loop.
    g_upCode = code;
    if (g_bLongPressTid) {
        pthread_join(g_longPressTid, nullptr);
        g_bLongPressTid = false;
    }
}

// The slot is not reused before EvExit, and g_entryCount stays as it is. Only the live count
// drops, which makes EvWait sleep once the last device is gone.
void RemoveEntry(int index) {
    epoll_ctl(g_epollFd, EPOLL_CTL_DEL, g_entries[index].fd, nullptr);
    os_close(g_entries[index].fd);
    g_entries[index].fd = -1;
    g_entries[index].callback = nullptr;
    g_deviceCount--;
}

void* InputRun(void*) {
    if (g_audioManager == nullptr) {
        ITVManager* manager;
        {
            // The TV manager is shared and created on first use; the lock keeps two threads from
            // both creating it.
            Mutex::Autolock guard(TVCreator::mITVManagerLock);
            if (TVCreator::mITVManager == NULL) TVCreator::mITVManager = new KvTVManager();
            manager = TVCreator::mITVManager;
        }
        g_audioManager = manager->getAudio();
    }
    EvInit(InputCallback);
    while (g_inputRunning) {
        // The wait is bounded so that a cleared g_inputRunning is noticed within about 500 ms even
        // when no key arrives.
        if (EvWait(500) == 0) EvDispatch();
    }
    // A held key's thread sees the stop within 100 ms.
    if (g_bLongPressTid) {
        pthread_join(g_longPressTid, nullptr);
        g_bLongPressTid = false;
    }
    EvExit();
    return nullptr;
}

// Hides the volume bar one second after the last change and then sleeps until a key is processed.
// Every new request restarts the second.
void* UIRun(void*) {
    if (CopyBvUi() == nullptr) {
        ALOGE("UI is NULL");
        return nullptr;
    }
    int shown = 0;
    int64_t t = 0;
    while (g_inputRunning) {
        SleepMs(100);
        // Reading and clearing in one step keeps a request that arrives in between from being
        // overwritten.
        int need = g_needUi.exchange(0);
        if (need != 0) {
            shown = need;
            t = NowMs();
        }
        if (shown != 0) {
            if (NowMs() - t < 1000) continue;
            // The mute status has no time-out: it stays until a volume request replaces it.
            if (shown == 2) continue;
        }
        sp<BootvideoUI> ui = CopyBvUi();
        if (ui != nullptr) ui->SetVolumeStatus(0, g_mute, g_volume);
        // The reference is dropped before the wait, which may last until the next key, so this
        // thread does not keep the overlay alive.
        ui.clear();
        if (sem_wait(&g_uirunLockout) != 0) ALOGE("UIRun wait g_uirunLockout fail");
        shown = 0;
    }
    return nullptr;
}

bool StartThread(pthread_t* tid, void* (*body)(void*)) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setscope(&attr, PTHREAD_SCOPE_SYSTEM);
    g_pthreadRet = pthread_create(tid, &attr, body, nullptr);
    pthread_attr_destroy(&attr);
    if (g_pthreadRet != 0) ALOGE("pthread_create input_run fail...");
    return g_pthreadRet == 0;
}

}  // namespace

int EvInit(EvCallback callback) {
    if (g_epollFd >= 0) close(g_epollFd);
    g_epollFd = epoll_create1(EPOLL_CLOEXEC);
    if (g_epollFd < 0) return -1;
    DIR* dir = opendir("/dev/input");
    if (dir == nullptr) return -1;
    bool failed = false;
    while (struct dirent* de = readdir(dir)) {
        if (strncmp(de->d_name, "event", 5) != 0) continue;
        std::string path = std::string("/dev/input/") + de->d_name;
        // Never blocks on open: a device node does not, and a test's FIFO would wait for
        // its writer otherwise.
        int fd = os_open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        unsigned char bits[4] = {};
        // The query is only a probe: a node that does not answer it is not an event device and is
        // skipped.
        if (os_ioctl(fd, EVIOCGBIT(0, sizeof(bits)), bits) < 0) {
            os_close(fd);
            continue;
        }
        int index = g_entryCount;
        struct epoll_event ev = {};
        ev.events = EPOLLIN | EPOLLWAKEUP;
        ev.data.ptr = &g_entries[index];
        if (epoll_ctl(g_epollFd, EPOLL_CTL_ADD, fd, &ev) != 0) {
            os_close(fd);
            failed = true;
            continue;
        }
        g_entries[index].fd = fd;
        g_entries[index].callback = callback;
        g_entryCount++;
        // Starting from an empty table, the cap of 16 devices keeps the index well within the 32
        // entries.
        if (++g_deviceCount >= kMaxDevices) break;
    }
    closedir(dir);
    // Only failed registrations with none successful count as an error. A directory without event
    // nodes still gives 0, and EvWait then sleeps out its time-outs.
    if (failed && g_entryCount == 0) {
        close(g_epollFd);
        g_epollFd = -1;
        return -1;
    }
    return 0;
}

int EvWait(int timeout) {
    // With no device there is nothing to wait for: sleep the time-out rather than spin.
    if (g_epollFd < 0 || g_deviceCount <= 0) {
        g_readyCount = 0;
        SleepMs(timeout);
        return -1;
    }
    int n;
    do {
        // g_entryCount is at least 1 here because a live device exists; epoll_wait rejects a
        // maximum of 0. An interrupted wait starts again with the full time-out.
        n = epoll_wait(g_epollFd, g_ready, g_entryCount, timeout);
    } while (n < 0 && errno == EINTR);
    g_readyCount = n > 0 ? n : 0;
    return g_readyCount > 0 ? 0 : -1;
}

void EvDispatch() {
    for (int i = 0; i < g_readyCount; i++) {
        EvEntry* entry = static_cast<EvEntry*>(g_ready[i].data.ptr);
        if (entry->fd < 0) continue;
        const unsigned events = g_ready[i].events;
        // Input still pending on a device that has hung up is read first; the entry goes once
        // EPOLLIN is no longer reported.
        if (entry->callback != nullptr && (events & EPOLLIN)) entry->callback(entry->fd, events);
        // A device that hung up (a writer gone) would be ready for ever: drop it.
        if ((events & (EPOLLHUP | EPOLLERR)) && !(events & EPOLLIN)) RemoveEntry(static_cast<int>(entry - g_entries));
    }
}

void EvExit() {
    for (int i = g_entryCount - 1; i >= 0; i--) {
        if (g_entries[i].fd >= 0) os_close(g_entries[i].fd);
        g_entries[i].fd = -1;
        g_entries[i].callback = nullptr;
    }
    g_entryCount = 0;
    g_deviceCount = 0;
    g_readyCount = 0;
    if (g_epollFd >= 0) close(g_epollFd);
    g_epollFd = -1;
}

int EvGetInput(int fd, unsigned int events, struct input_event* event) {
    if (!(events & EPOLLIN)) return -1;
    ssize_t n;
    do {
        n = os_read(fd, event, sizeof(*event));
    } while (n < 0 && errno == EINTR);
    // Anything but one complete event, including end of file, is a failure.
    return n == static_cast<ssize_t>(sizeof(*event)) ? 0 : -1;
}

int InputCallback(int fd, unsigned int events) {
    struct input_event event;
    // One event is read per call. The registration is level-triggered, so events left in the
    // device are reported by the next EvWait.
    if (EvGetInput(fd, events, &event) != 0) return -1;
    if (event.type == EV_KEY) ProcessEvent(event);
    return 0;
}

void ProcessEvent(const struct input_event& event) {
    const int code = event.code;
    if (code == 0) return;
    if (event.value == 1) {
        // A new press while another key is held ends the held press first.
        if (g_downCode != 0) EndHeldPress(g_downCode);
        // Both codes must be set before the thread starts, because its loop ends at once on a zero
        // g_downCode or a non-zero g_upCode.
        g_upCode = 0;
        g_downCode = code;
        ProcessLongPress();
    } else if (code == g_downCode) {
        // Only the held key's release ends its long-press thread.
        EndHeldPress(code);
    } else if (code == KEY_ENTER) {
        ALOGI("ProcessEvent ok key press: %d", code);
        // Reached when OK is released but is no longer the held key, for example after another key
        // was pressed meanwhile.
        g_okCode = 1;
    } else {
        ALOGE("Error code: %d", code);
    }
    // Both presses and releases wake the status thread, which then looks for a new request.
    PostKey("key event post g_uirunLockout fail");
}

void StartInput(int volume, sp<BootvideoUI> ui) {
    std::lock_guard<std::mutex> control(g_mtxInputCtl);
    g_volume = volume;
    {
        std::lock_guard<std::mutex> guard(g_mtxUiRef);
        g_bvUi = ui;
    }
    // A failed open is only logged, because the keys are read through the descriptors that EvInit
    // opens.
    g_fd = os_open("/dev/input/event0", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (g_fd < 0) ALOGE("Fail to open device: %s\n", strerror(errno));
    g_inputRunning = 1;
    // The semaphore must exist before either thread starts, since the input thread posts it and
    // the status thread waits on it.
    if (sem_init(&g_uirunLockout, 0, 0) != 0) {
        ALOGE("uirun_lockout sem_init fail");
        g_inputRunning = 0;
        if (g_fd >= 0) os_close(g_fd);
        g_fd = -1;
        return;
    }
    g_bSemaphore = true;
    g_bInputTid = StartThread(&g_inputTid, InputRun);
    g_bUiTid = StartThread(&g_uiTid, UIRun);
}

// Clears the running flag before the post, so a status thread woken from its wait sees the stop.
// Both threads are joined before the semaphore they use is destroyed. A repeated call finds no
// semaphore and no descriptor and returns -1.
int StopInput() {
    std::lock_guard<std::mutex> control(g_mtxInputCtl);
    {
        std::lock_guard<std::mutex> guard(g_mtxUiRef);
        g_bvUi.clear();
    }
    g_inputRunning = 0;
    if (g_bSemaphore) {
        PostKey("StopInput post uirun_lockout fail");
        if (g_bInputTid) pthread_join(g_inputTid, nullptr);
        if (g_bUiTid) pthread_join(g_uiTid, nullptr);
        sem_destroy(&g_uirunLockout);
        g_bSemaphore = false;
        g_bInputTid = g_bUiTid = false;
    }
    int result = g_fd >= 0 ? os_close(g_fd) : -1;
    g_fd = -1;
    return result;
}

bool IsPressKeyOK() { return g_okCode == 1; }

void ResetPressKeyOK() {
    if (g_okCode == 1) g_okCode = 0;
}

int GetMute() { return g_mute; }

}  // namespace android
