// Shared state of the SDK stand-in. Lock order: Sdk::mutex, then nothing else of the SDK
// (the journal file is written under it); EventThread::mutex is never held together with
// Sdk::mutex. Resource-manager callbacks and the physical reader run as documented in
// msp_control.h: callbacks with no lock, the reader under Sdk::mutex.
#ifndef MSP_SRC_MSP_INTERNAL_H
#define MSP_SRC_MSP_INTERNAL_H

#include <msp/msp_control.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <initializer_list>
#include <map>
#include <mutex>

namespace msp {
namespace detail {

using Clock = std::chrono::steady_clock;

struct Injection {
    unsigned skip;   // calls to let through first
    unsigned count;  // calls to fail after that
    int32_t status;
};

struct RmRegistration {
    void *pClient;
    KV_UNF_RM_EVENT_CB_FN pfnCallback;
    uint32_t u32Param;
};

struct CastState {
    control::Cast pub;
    std::deque<int16_t> fed;           // interleaved stereo
    std::vector<int16_t> frameBuffer;  // the frame that is out
    bool clockStarted = false;
    Clock::time_point due;             // when the next frame may go out
    double tonePhase = 0;
    uint64_t nextFrameIndex = 0;
};

struct Job {
    bool blitFailed = false;
};

struct Sdk {
    std::mutex mutex;
    std::condition_variable cv;  // frames queued, PCM fed

    std::deque<control::Call> journal;
    size_t journalLimit = 20000;
    uint64_t nextSeq = 1;
    std::vector<std::string> breaches;
    std::map<std::string, std::deque<Injection>> injections;
    int journalFd = -1;

    // display
    int dispInit = 0;
    int dispOpen[KV_UNF_DISPLAY_BUTT] = {};
    int dispIntf[KV_UNF_DISPLAY_BUTT] = {};
    bool secureView[KV_UNF_DISPLAY_BUTT] = {};
    bool snapshotAttrSet = false;
    KV_UNF_DISP_SNAPSHOT_ATTR_S snapshotAttr{};
    bool snapshotHeld = false;
    KV_UNF_VIDEO_FRAME_INFO_S snapshot{};
    std::function<bool(uint32_t, void *, size_t)> physicalReader;

    // panel
    int panelInit = 0;
    KV_UNF_PANEL_INFO_S panel{};

    // video output
    int voInit = 0;
    std::map<KV_HANDLE, control::Window> windows;
    uint32_t nextWindow = 1;

    // resource manager
    int rmInit = 0;
    std::vector<RmRegistration> rmCallbacks;

    // 2D engine
    int tdeOpen = 0;
    std::map<KV_TDE_HANDLE, Job> jobs;  // begun and not yet ended or cancelled
    std::deque<KV_TDE_HANDLE> endedJobs;  // the newest ended jobs, for WaitForDone
    int32_t nextJob = 1;

    // sound
    int sndInit = 0;
    bool sndOpenAttrFetched = false;
    bool sndOpen[KV_UNF_SND_BUTT] = {};
    bool sndMute[KV_UNF_SND_BUTT] = {};
    int32_t sndVolume[KV_UNF_SND_BUTT] = {};
    uint32_t spdifMode[KV_UNF_SND_BUTT] = {};
    uint32_t sinkDelay[KV_UNF_SND_BUTT] = {};
    bool allCastMute[KV_UNF_SND_BUTT] = {};
    std::vector<control::Track> tracks;
    KV_UNF_SND_CAST_ATTR_S defaultCastAttr{};
    std::map<KV_HANDLE, CastState> casts;
    uint32_t nextCast = 1;
    double toneHz = 0;
    int16_t toneAmplitude = 16384;
    bool castRealTime = true;

    void setDefaults();  // answers of a freshly loaded SDK
};

Sdk &sdk();

// One SDK call: made with Sdk::mutex held for the whole call. Records are copied into the
// journal when the call ends, so filled records show what the caller got.
class Entry {
public:
    Entry(Sdk &s, const char *function, std::initializer_list<uint32_t> args);
    // Registers a record passed by pointer.
    void record(const char *name, const void *ptr, size_t size);
    // Adds a record with bytes of its own (e.g. memory the SDK read).
    void recordBytes(const char *name, std::vector<uint8_t> bytes);
    // Notes an order breach: "<function>(<args>): <why>".
    void breach(const std::string &why);
    // True (and the status in *status) when this call is to fail by injection.
    bool injected(int32_t *status);
    int32_t done(int32_t result);

private:
    Sdk &mSdk;
    control::Call mCall;
    struct Pending {
        const char *name;
        const void *ptr;
        size_t size;
    };
    std::vector<Pending> mPending;
};

inline uint32_t ptrArg(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
std::string hex(uint32_t value);

}  // namespace detail
}  // namespace msp

#endif
