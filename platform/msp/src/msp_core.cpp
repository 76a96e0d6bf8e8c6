// The SDK stand-in's shared machinery: state, journal, breaches, injections and the test
// controls that are not tied to one family.
#include "msp_internal.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace msp {
namespace detail {

// Owns the one Sdk object and the bookkeeping that SDK calls share. An Entry, built while
// Sdk::mutex is held, collects arguments, records and breaches; injected() uses up queued failure
// rules, and done() copies the records, numbers the call and appends it to the journal. The
// control functions lock the same non-recursive mutex themselves, so they must not be called with
// it held, and those that read state hand back copies. reset() clears state and reapplies the
// defaults, but keeps the journal limit and the open journal file.
std::string hex(uint32_t value) {
    char text[16];
    // The # flag adds 0x except to zero: 255 gives 0xff and 0 gives 0. The longest text, 0x and
    // eight digits, fits the buffer.
    snprintf(text, sizeof(text), "%#x", value);
    return text;
}

// Takes no lock: sdk() calls it while building the object and reset() calls it with the mutex
// already held. It leaves counters and handles alone, which reset() clears itself.
void Sdk::setDefaults() {
    std::memset(&panel, 0, sizeof(panel));
    std::snprintf(panel.acName, sizeof(panel.acName), "%s", "KV_PANEL_FHD");
    panel.u32RefreshRate = 60;
    panel.u32Width = 1920;
    panel.u32Height = 1080;

    std::memset(&snapshot, 0, sizeof(snapshot));
    snapshot.u32YAddr = 0x9A000000u;
    // The chroma plane follows the luma plane directly: 1920 * 1080 is 0x1FA400 bytes, which puts
    // it at 0x9A1FA400.
    snapshot.u32CAddr = 0x9A000000u + 1920u * 1080u;
    snapshot.u32YStride = 1920;
    snapshot.u32CStride = 1920;
    snapshot.u32Width = 1920;
    snapshot.u32Height = 1080;
    snapshot.u32FrameRate = 60;
    snapshot.bProgressive = 1;
    snapshot.enPixelFormat = KV_UNF_FORMAT_YUV_SEMIPLANAR_420;

    tracks.clear();
    for (uint32_t i = 0; i < 2; ++i) {
        control::Track t;
        // Gives the two tracks the handles 0x00120000 and 0x00120001; the fifth attribute becomes
        // 100 and 110.
        t.hTrack = 0x00120000u + i;
        t.stAttr = {i, 0, 0, 0x10000, 100 + 10 * i, 50};
        t.stPrescale = {static_cast<int32_t>(i), 0};
        tracks.push_back(t);
    }
    defaultCastAttr = {8, 1024, 48000, 16, KV_FALSE, 0};

    toneHz = 0;
    toneAmplitude = 16384;
    // Read again on each reset(), so the environment wins over the zero above. atof gives 0 for
    // text that is not a number.
    if (const char *tone = getenv("KV_MSP_CAST_TONE")) toneHz = atof(tone);
    castRealTime = true;
}

Sdk &sdk() {
    // Never destroyed: the SDK's event thread and callers may outlive static destruction.
    static Sdk *s = [] {
        // The initialiser of a local static runs once even if several threads arrive together, so
        // defaults and journal file are in place before a caller sees the object.
        Sdk *p = new Sdk;
        p->setDefaults();
        // Without the variable, or if the open fails, journalFd is negative and only the in-memory
        // journal is kept. O_APPEND puts each write at the end of the file, so processes can share
        // it.
        if (const char *path = getenv("KV_MSP_JOURNAL"))
            p->journalFd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        return p;
    }();
    return *s;
}

namespace {

std::string argText(const control::Call &c) {
    std::string text = c.function + "(";
    for (size_t i = 0; i < c.args.size(); ++i) {
        if (i) text += ", ";
        // Arguments 0 and 16 to a function f give f(0, 0x10).
        text += hex(c.args[i]);
    }
    return text + ")";
}

void writeLine(Sdk &s, const std::string &line) {
    if (s.journalFd < 0) return;
    std::string out = std::to_string(getpid()) + " " + line + "\n";
    // The whole line goes out in one write, so that lines of different processes are not built up
    // piecemeal. The result is dropped: a failed write must not change what the SDK call returns.
    ssize_t n = ::write(s.journalFd, out.data(), out.size());
    (void)n;
}

}  // namespace

Entry::Entry(Sdk &s, const char *function, std::initializer_list<uint32_t> args) : mSdk(s) {
    mCall.function = function;
    mCall.args.assign(args.begin(), args.end());
    // The kernel's thread id, which tells apart threads that share the pid written at the head of
    // a journal line.
    mCall.tid = static_cast<pid_t>(syscall(SYS_gettid));
}

// Keeps only the pointers, so the name and the memory must stay valid until done() reads them.
void Entry::record(const char *name, const void *ptr, size_t size) { mPending.push_back({name, ptr, size}); }

void Entry::recordBytes(const char *name, std::vector<uint8_t> bytes) {
    control::Record r;
    r.name = name;
    r.present = true;
    r.bytes = std::move(bytes);
    mCall.records.push_back(std::move(r));
}

// Only records the breach; the caller still decides whether to refuse the call.
void Entry::breach(const std::string &why) {
    std::string text = argText(mCall) + ": " + why;
    mSdk.breaches.push_back(text);
    writeLine(mSdk, "BREACH " + text);
}

// Uses up the rule as it answers, so a call should ask once, and after its own checks if refused
// calls are not to count. With nth 3 and count 2, calls 1 and 2 pass, 3 and 4 fail, and 5 passes
// again.
bool Entry::injected(int32_t *status) {
    auto it = mSdk.injections.find(mCall.function);
    if (it == mSdk.injections.end() || it->second.empty()) return false;
    Injection &rule = it->second.front();
    if (rule.skip > 0) {
        --rule.skip;
        return false;
    }
    *status = rule.status;
    // The count is at least 1 here because failCall() rejects 0; a zero would wrap round and keep
    // the rule alive. Removing a spent rule lets the next one in the queue start counting.
    if (--rule.count == 0) it->second.pop_front();
    mCall.injected = true;
    return true;
}

// Ends the entry and must be its last use, since mCall is moved into the journal. Registered
// memory is read here, after the function has filled its outputs.
int32_t Entry::done(int32_t result) {
    std::vector<control::Record> captured;
    for (const Pending &p : mPending) {
        control::Record r;
        r.name = p.name;
        r.present = p.ptr != nullptr;
        if (p.ptr) {
            const uint8_t *b = static_cast<const uint8_t *>(p.ptr);
            r.bytes.assign(b, b + p.size);
        }
        captured.push_back(std::move(r));
    }
    captured.insert(captured.end(), mCall.records.begin(), mCall.records.end());
    mCall.records = std::move(captured);
    mCall.result = result;
    // Numbers follow the order in which calls finish under the mutex. clearJournal() does not
    // restart them; reset() does.
    mCall.seq = mSdk.nextSeq++;
    if (mSdk.journalFd >= 0) {
        std::string line = argText(mCall) + " = " + hex(static_cast<uint32_t>(result));
        if (mCall.injected) line += " injected";
        for (const control::Record &r : mCall.records) {
            line += " " + r.name + "=[";
            // Prints whole 32-bit words only: a record of 10 bytes shows two words, and the last 2
            // bytes remain only in the in-memory record.
            for (size_t i = 0; i + 4 <= r.bytes.size(); i += 4) line += (i ? " " : "") + hex(r.word(i / 4));
            line += "]";
        }
        writeLine(mSdk, line);
    }
    mSdk.journal.push_back(std::move(mCall));
    while (mSdk.journal.size() > mSdk.journalLimit) mSdk.journal.pop_front();
    return result;
}

}  // namespace detail

namespace control {

using detail::Sdk;
using detail::sdk;

std::vector<Call> journal() {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    return std::vector<Call>(s.journal.begin(), s.journal.end());
}

// Sees only what the journal still holds; calls dropped by the limit or by clearJournal() are
// missing.
std::vector<Call> calls(const std::string &function) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::vector<Call> out;
    for (const Call &c : s.journal)
        if (c.function == function) out.push_back(c);
    return out;
}

std::vector<std::string> callNames() {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::vector<std::string> out;
    for (const Call &c : s.journal) out.push_back(c.function);
    return out;
}

void clearJournal() {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.journal.clear();
}

void setJournalLimit(size_t entries) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A limit of 0 is raised to 1, so the latest call stays readable.
    s.journalLimit = entries ? entries : 1;
    while (s.journal.size() > s.journalLimit) s.journal.pop_front();
}

std::vector<std::string> breaches() {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.breaches;
}

void clearBreaches() {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.breaches.clear();
}

void failCall(const std::string &function, int32_t status, unsigned nth, unsigned count) {
    // nth counts from 1. A zero in either place would wrap round as unsigned: nth when 1 is
    // subtracted below, count when injected() decrements it.
    if (nth == 0 || count == 0) return;
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Rules queue up: a later rule counts its calls from the end of the earlier ones.
    s.injections[function].push_back({nth - 1, count, status});
}

void clearInjections() {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.injections.clear();
}

// Copies everything under one lock, so the counters and lists belong to the same moment.
State state() {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    State st;
    st.dispInit = s.dispInit;
    for (int d = 0; d < KV_UNF_DISPLAY_BUTT; ++d) {
        st.dispOpen[d] = s.dispOpen[d];
        st.dispIntfAttached[d] = s.dispIntf[d];
        st.secureView[d] = s.secureView[d];
    }
    st.snapshotHeld = s.snapshotHeld;
    st.panelInit = s.panelInit;
    st.voInit = s.voInit;
    for (const auto &w : s.windows) st.windows.push_back(w.second);
    st.rmInit = s.rmInit;
    st.rmCallbacks = s.rmCallbacks.size();
    st.tdeOpen = s.tdeOpen;
    for (const auto &j : s.jobs) st.openJobs.push_back(j.first);
    st.sndInit = s.sndInit;
    for (int d = 0; d < KV_UNF_SND_BUTT; ++d) {
        st.sndOpen[d] = s.sndOpen[d];
        st.sndMute[d] = s.sndMute[d];
        st.sndVolume[d] = s.sndVolume[d];
        st.spdifMode[d] = s.spdifMode[d];
        st.sinkDelayMs[d] = s.sinkDelay[d];
        st.allCastMute[d] = s.allCastMute[d];
    }
    for (const auto &c : s.casts) {
        Cast pub = c.second.pub;
        // fed holds interleaved left and right samples, so 960 samples are 480 frames.
        pub.fedFrames = c.second.fed.size() / 2;
        st.casts.push_back(pub);
    }
    return st;
}

// Clears state directly rather than through the DeInit calls, so leftovers are dropped without
// breaches or journal entries.
void reset() {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.journal.clear();
    s.nextSeq = 1;
    s.breaches.clear();
    s.injections.clear();
    s.dispInit = 0;
    for (int d = 0; d < KV_UNF_DISPLAY_BUTT; ++d) {
        s.dispOpen[d] = 0;
        s.dispIntf[d] = 0;
        s.secureView[d] = false;
    }
    s.snapshotAttrSet = false;
    s.snapshotAttr = {};
    s.snapshotHeld = false;
    s.physicalReader = nullptr;
    s.panelInit = 0;
    s.voInit = 0;
    s.windows.clear();
    s.nextWindow = 1;
    s.rmInit = 0;
    s.rmCallbacks.clear();
    s.tdeOpen = 0;
    s.jobs.clear();
    s.endedJobs.clear();
    s.nextJob = 1;
    s.sndInit = 0;
    s.sndOpenAttrFetched = false;
    for (int d = 0; d < KV_UNF_SND_BUTT; ++d) {
        s.sndOpen[d] = false;
        s.sndMute[d] = false;
        s.sndVolume[d] = 0;
        s.spdifMode[d] = 0;
        s.sinkDelay[d] = 0;
        s.allCastMute[d] = false;
    }
    s.casts.clear();
    s.nextCast = 1;
    s.setDefaults();
}

void setPanelInfo(const KV_UNF_PANEL_INFO_S &info) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.panel = info;
}

void setPanelSize(uint32_t width, uint32_t height) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Changes the size alone; name and refresh rate stay as they were.
    s.panel.u32Width = width;
    s.panel.u32Height = height;
}

void setSnapshot(const KV_UNF_VIDEO_FRAME_INFO_S &frame) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Leaves snapshotHeld as it is, and a later release is compared with this new frame's luma
    // address.
    s.snapshot = frame;
}

void setSnapshotFormat(uint32_t pixelFormat) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.snapshot.enPixelFormat = pixelFormat;
}

KV_UNF_VIDEO_FRAME_INFO_S snapshot() {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.snapshot;
}

void setPhysicalReader(std::function<bool(uint32_t, void *, size_t)> reader) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.physicalReader = std::move(reader);
}

void setTracks(const std::vector<Track> &tracks) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.tracks = tracks;
    // Tracks beyond KV_UNF_SND_MAX_TRACKS are dropped from the end without an error.
    if (s.tracks.size() > KV_UNF_SND_MAX_TRACKS) s.tracks.resize(KV_UNF_SND_MAX_TRACKS);
}

void setDefaultCastAttr(const KV_UNF_SND_CAST_ATTR_S &attr) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.defaultCastAttr = attr;
}

void setSinkDelay(KV_UNF_SND_E sound, uint32_t delayMs) {
    // Ignored silently, as the value would index past the end of sinkDelay.
    if (sound >= KV_UNF_SND_BUTT) return;
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.sinkDelay[sound] = delayMs;
}

}  // namespace control
}  // namespace msp
