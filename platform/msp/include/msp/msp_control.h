/*
 * Test control of the media SDK stand-in: the journal of every SDK call, injected failures,
 * the answers the SDK gives (panel, snapshot, tracks, cast PCM), the SDK's own events, and
 * the order breaches it saw. Only tests (and test hosts) include this header.
 *
 * Across processes: when the environment names files, the SDK also appends one text line
 * per call and per breach to KV_MSP_JOURNAL, and KV_MSP_CAST_TONE=<Hz> makes every cast
 * play a sine of that frequency whenever nothing was fed to it.
 */
#ifndef MSP_MSP_CONTROL_H
#define MSP_MSP_CONTROL_H

#include <kv_msp.h>

#include <sys/types.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace msp {
namespace control {

// ---------------------------------------------------------------- journal
// A record passed by pointer, as it was when the call returned (filled records: what the
// caller got; records the SDK only reads: what it was given). Null pointers are absent.
struct Record {
    std::string name;  // the parameter's name, e.g. "pstFrame", "pstOpt", "csc"
    bool present = false;
    std::vector<uint8_t> bytes;

    uint32_t word(size_t index) const {
        uint32_t value = 0;
        if ((index + 1) * 4 <= bytes.size()) std::memcpy(&value, bytes.data() + index * 4, 4);
        return value;
    }
    template <typename T>
    T as() const {
        T value{};
        std::memcpy(&value, bytes.data(), bytes.size() < sizeof(T) ? bytes.size() : sizeof(T));
        return value;
    }
};

struct Call {
    uint64_t seq = 0;           // 1, 2, ... in the order the calls returned
    std::string function;       // e.g. "KV_UNF_VO_QueueFrame"
    std::vector<uint32_t> args; // every argument in order; pointers as their 32-bit address
    std::vector<Record> records;
    int32_t result = 0;         // BeginJob: the handle
    bool injected = false;      // the result came from failCall()
    pid_t tid = 0;

    const Record *record(const std::string &name) const {
        for (const Record &r : records)
            if (r.name == name) return &r;
        return nullptr;
    }
};

std::vector<Call> journal();
// Only the calls of one function, oldest first.
std::vector<Call> calls(const std::string &function);
// The function names of the journal, oldest first.
std::vector<std::string> callNames();
void clearJournal();
// The journal keeps the newest `entries` calls (default 20000).
void setJournalLimit(size_t entries);

// ---------------------------------------------------------------- order breaches
// Each call that breaks an order rule of its family (a display call before Init, a window
// enabled before it is attached, a frame acquired twice, a job ended after a failed blit, a
// callback left registered at Deinit, ...) leaves one text here, e.g.
// "KV_UNF_VO_DestroyWindow(0x110001): window still attached". The call itself still answers.
std::vector<std::string> breaches();
void clearBreaches();

// ---------------------------------------------------------------- injection
// The `nth` call of `function` from now on (1 = the next one) and the `count - 1` calls after
// it return `status` without doing anything (BeginJob returns it as its handle), except that
// a failed ReleaseSnapshot, ReleaseCastFrame or EndJob still takes back the snapshot, frame or
// job (a caller can do no more). The order checks still run. Rules of one function apply in
// the order given, each counting its calls from the end of the one before.
void failCall(const std::string &function, int32_t status, unsigned nth = 1, unsigned count = 1);
void clearInjections();

// ---------------------------------------------------------------- state
struct Window {
    KV_HANDLE hWindow = 0;
    KV_UNF_WINDOW_ATTR_S stAttr{};
    KV_HANDLE hSrc = KV_INVALID_HANDLE;  // KV_INVALID_HANDLE: not attached
    bool timingSet = false;
    KV_UNF_VO_TIMING_S stTiming{};
    bool enabled = false;
    std::vector<KV_UNF_VIDEO_FRAME_INFO_S> queued;  // oldest first; the last is on screen
};
struct Cast {
    KV_HANDLE hCast = 0;
    KV_UNF_SND_CAST_ATTR_S stAttr{};
    bool enabled = false;
    bool muted = false;
    KV_UNF_SND_ABSGAIN_ATTR_S stWeight{};
    bool frameHeld = false;
    size_t fedFrames = 0;       // fed PCM (samples per channel) not yet handed out
    uint64_t framesHanded = 0;  // frames given out so far
};
struct State {
    int dispInit = 0;
    int dispOpen[KV_UNF_DISPLAY_BUTT] = {};
    int dispIntfAttached[KV_UNF_DISPLAY_BUTT] = {};
    bool secureView[KV_UNF_DISPLAY_BUTT] = {};
    bool snapshotHeld = false;
    int panelInit = 0;
    int voInit = 0;
    std::vector<Window> windows;
    int rmInit = 0;
    size_t rmCallbacks = 0;
    int tdeOpen = 0;
    std::vector<KV_TDE_HANDLE> openJobs;  // begun, neither ended nor cancelled
    int sndInit = 0;
    bool sndOpen[KV_UNF_SND_BUTT] = {};
    bool sndMute[KV_UNF_SND_BUTT] = {};
    int32_t sndVolume[KV_UNF_SND_BUTT] = {};
    uint32_t spdifMode[KV_UNF_SND_BUTT] = {};
    uint32_t sinkDelayMs[KV_UNF_SND_BUTT] = {};
    bool allCastMute[KV_UNF_SND_BUTT] = {};
    std::vector<Cast> casts;
};
State state();
// Back to the state of a freshly loaded SDK (journal, breaches, injections and answers too).
// Only while no other thread is inside the SDK.
void reset();

// ---------------------------------------------------------------- answers
void setPanelInfo(const KV_UNF_PANEL_INFO_S &info);  // default: 1920x1080
void setPanelSize(uint32_t width, uint32_t height);
// The frame record AcquireSnapshot hands out. Default: 1920x1080, format 0, luma at
// 0x9A000000 with stride 1920, chroma after it.
void setSnapshot(const KV_UNF_VIDEO_FRAME_INFO_S &frame);
void setSnapshotFormat(uint32_t pixelFormat);
KV_UNF_VIDEO_FRAME_INFO_S snapshot();
// Reads `length` bytes at a physical address; Bitblit uses it to journal the colour-conversion
// block (record "csc") while the caller still owns it. Unset: the block is not journaled.
void setPhysicalReader(std::function<bool(uint32_t phys, void *dst, size_t length)> reader);

struct Track {
    KV_HANDLE hTrack = 0;
    KV_UNF_AUDIOTRACK_ATTR_S stAttr{};
    KV_UNF_SND_PRECIGAIN_ATTR_S stPrescale{};
};
// Tracks of sound 0 (default: two tracks, 0x00120000 and 0x00120001).
void setTracks(const std::vector<Track> &tracks);
void setDefaultCastAttr(const KV_UNF_SND_CAST_ATTR_S &attr);  // default {8, 1024, 48000, 16, 0, 0}
void setSinkDelay(KV_UNF_SND_E sound, uint32_t delayMs);

// ---------------------------------------------------------------- cast PCM
// Adds interleaved stereo 16-bit frames (48000 Hz) to what the cast hands out.
bool feedCast(KV_HANDLE hCast, const int16_t *pcm, size_t samplesPerChannel);
// Every cast with nothing fed plays a sine of `hz` (0: silence means no data) at `amplitude`.
void setCastTone(double hz, int16_t amplitude = 16384);
// Real time (default): a cast hands out a frame only when its play time has come, as the
// hardware does; otherwise as fast as it is asked.
void setCastRealTime(bool realTime);

// ---------------------------------------------------------------- the SDK's own thread
// Raises a resource-manager event on the SDK's event thread, which calls every registered
// callback with no SDK lock held. Waits up to `timeoutMs` (0: not at all) for the callbacks
// to return; false when they did not return in time (a deadlock, say).
bool raiseRmEvent(KV_UNF_RM_EVENT_E event, int timeoutMs = 5000);

}  // namespace control
}  // namespace msp

#endif
