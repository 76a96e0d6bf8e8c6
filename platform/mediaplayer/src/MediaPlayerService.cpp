// The media player service stand-in (/system/bin/kvmediaplayer), registered as
// "media.player" on the binder. Each player reads the file behind the descriptor it is
// given (an MP4's movie header for the duration, or the scripted test form), renders a
// moving picture with the play position on the layer it was handed, and reports to its
// client from its own worker thread, never inside the client's call.
//
// Locks: Service::m_lock (the player table, the journal) may be taken while a
// Player::m_lock is held, never the other way round. Notifications and frames are sent
// with no lock held.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <binder/IPCThreadState.h>
#include <binder/IServiceManager.h>
#include <binder/Parcel.h>
#include <binder/ProcessState.h>
#include <media/IMediaPlayerService.h>
#include <surfaceflinger/composer_control.h>

#include "MediaPlayerWire.h"
#include "VideoFile.h"

using namespace android;
using namespace android::mediaplayer;
using namespace android::mediaplayer_wire;
using Clock = std::chrono::steady_clock;

namespace {

// Counts living players over all clients together; create() returns null once the table holds this
// many.
constexpr size_t kMaxPlayers = 16;
constexpr size_t kMaxJournal = 4096;
// Time between two frames of a playing file, so four frames a second. Scripted timed notices are
// checked at the same pace.
constexpr int kFrameMs = 250;
constexpr int32_t kMaxSide = 1920;

// Bounded log shared by the binder threads and the player workers. Each line also goes to stderr,
// and CTL_JOURNAL hands the kept lines to a caller.
class Journal {
public:
    void add(const std::string& line) {
        std::lock_guard<std::mutex> guard(m_lock);
        // At the limit the oldest line makes room first, so the queue never grows past
        // kMaxJournal.
        if (m_lines.size() >= kMaxJournal) m_lines.pop_front();
        m_lines.push_back(line);
        fprintf(stderr, "kvmediaplayer: %s\n", line.c_str());
    }
    // Returns a copy, so the caller can write the lines into a Parcel without holding up threads
    // that add more.
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> guard(m_lock);
        return std::vector<std::string>(m_lines.begin(), m_lines.end());
    }
    void clear() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_lines.clear();
    }

private:
    std::mutex m_lock;  // a leaf
    std::deque<std::string> m_lines;
};
Journal g_journal;

std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* format, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, format);
    // Text beyond 511 characters is cut, and the buffer still ends in a zero byte.
    vsnprintf(buf, sizeof(buf), format, ap);
    va_end(ap);
    return buf;
}

// 5 x 7 glyphs of the characters the position text uses.
const char* glyph(char c) {
    // A glyph is seven rows of five characters, top row first, with '1' for a lit pixel. drawText
    // reads up to index 34, so each string has to be 35 characters long.
    static const char* const kDigits[10] = {
        "01110100011001110101110011000101110", "00100011000010000100001000010001110",
        "01110100010000100010001000100011111", "11111000100010000010000011000101110",
        "00010001100101010010111110001000010", "11111100001111000001000011000101110",
        "00110010001000011110100011000101110", "11111000010001000100010000100001000",
        "01110100011000101110100011000101110", "01110100011000101111000010001001100"};
    if (c >= '0' && c <= '9') return kDigits[c - '0'];
    switch (c) {
        case '.': return "00000000000000000000000000110001100";
        case 's': return "00000000000111010000011100000111110";
        case '/': return "00000000010001000100010001000000000";
        case ':': return "00000011000110000000011000110000000";
        default: return "00000000000000000000000000000000000";
    }
}

void drawText(std::vector<uint8_t>& px, int32_t w, int32_t h, int32_t x0, int32_t y0, int scale,
              const std::string& text) {
    for (size_t i = 0; i < text.size(); i++) {
        const char* g = glyph(text[i]);
        for (int gy = 0; gy < 7; gy++) {
            for (int gx = 0; gx < 5; gx++) {
                if (g[gy * 5 + gx] != '1') continue;
                for (int sy = 0; sy < scale; sy++) {
                    for (int sx = 0; sx < scale; sx++) {
                        // A character takes six columns of scale pixels, five for the glyph and
                        // one blank. With x0 40 and scale 2 the second character starts at 52.
                        int32_t x = x0 + static_cast<int32_t>(i) * 6 * scale + gx * scale + sx;
                        int32_t y = y0 + gy * scale + sy;
                        // Clipping is done per pixel, so text that runs over the edge of a small
                        // layer is drawn in part instead of writing outside the buffer.
                        if (x < 0 || y < 0 || x >= w || y >= h) continue;
                        uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
                        p[0] = p[1] = p[2] = p[3] = 0xFF;
                    }
                }
            }
        }
    }
}

// One frame: a gradient that drifts with the position, a square moving across, the
// position as text.
std::vector<uint8_t> renderFrame(int32_t w, int32_t h, int32_t posMs, int32_t durationMs) {
    // Four bytes per pixel and no padding between rows. The cast makes the product size_t, so it
    // is not computed in 32 bits.
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    // The gradient moves one pixel per 20 ms, which is 12 pixels from one frame to the next at 250
    // ms.
    const int shift = posMs / 20;
    for (int32_t y = 0; y < h; y++) {
        uint8_t* row = &px[static_cast<size_t>(y) * w * 4];
        for (int32_t x = 0; x < w; x++) {
            // Values above 255 wrap in the cast, which makes the gradient repeat. With w 254, x
            // 254 and shift 12 the result is 266, stored as 10.
            row[x * 4 + 0] = static_cast<uint8_t>((x + shift) * 255 / (w + 1));
            row[x * 4 + 1] = static_cast<uint8_t>(y * 160 / (h + 1));
            row[x * 4 + 2] = 0x60;
            row[x * 4 + 3] = 0xFF;
        }
    }
    const int32_t side = std::max(8, h / 6);
    // At least 1, because the next line takes a remainder by it. For 1280x720 the side is 120 and
    // the span 1160, so at 5000 ms the square stands at 1250 % 1160 = 90.
    const int32_t span = std::max(1, w - side);
    const int32_t sqx = (posMs / 4) % span, sqy = h / 2 - side / 2;
    // A frame lower than 8 pixels makes sqy negative, for instance -2 at height 4, so both ends of
    // the range are clamped to the frame.
    for (int32_t y = std::max(0, sqy); y < std::min(h, sqy + side); y++) {
        for (int32_t x = sqx; x < std::min(w, sqx + side); x++) {
            uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = 0xFF, p[1] = 0xD0, p[2] = 0x20, p[3] = 0xFF;
        }
    }
    // Tenths are cut, not rounded: 1250 ms of 3000 reads "1.2s/3.0s". A height of 720 gives scale
    // 6, so digits are 42 pixels high.
    drawText(px, w, h, 40, 40, std::max(2, h / 120),
             fmt("%d.%ds/%d.%ds", posMs / 1000, posMs % 1000 / 100, durationMs / 1000, durationMs % 1000 / 100));
    return px;
}

class Player;

class Service : public BnInterface<IMediaPlayerService> {
public:
    sp<IMediaPlayer> create(const sp<IMediaPlayerClient>& client, audio_session_t audioSessionId,
                            const content::AttributionSourceState& attributionSource) override;
    void forget(Player* player);
    int players();

protected:
    status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) override;

private:
    std::mutex m_lock;
    // Weak references, so the table does not keep a player alive. An entry can outlive its player
    // for a moment, until forget() or the next create() removes it.
    std::vector<wp<Player>> m_players;
    int m_nextId = 1;
};

// One playback session. Binder threads change the state under m_lock and the worker in run() acts
// on it: a source allows prepareAsync(), a prepared player allows start(), and m_bClosed ends it
// for good.
class Player : public BnInterface<IMediaPlayer>, public IBinder::DeathRecipient {
public:
    Player(const sp<Service>& service, const sp<IMediaPlayerClient>& client, int id, pid_t pid)
        : m_service(service), m_client(client), m_id(id), m_pid(pid) {}
    ~Player() override {
        // The worker has to end before the members go, since destroying a joinable std::thread
        // terminates the process. After an earlier disconnect() this call returns at once.
        shutdown();
        m_service->forget(this);
        g_journal.add(fmt("destroy %d", m_id));
    }
    // Kept out of the constructor so the thread never runs on a half-built object. create() calls
    // it once, while it holds a strong reference.
    void startWorker() { m_worker = std::thread(&Player::run, this); }

    void disconnect() override {
        g_journal.add(fmt("disconnect %d", m_id));
        shutdown();
    }
    status_t setDataSource(int fd, int64_t offset, int64_t length) override {
        std::string error;
        // The file is read before m_lock is taken, so slow storage does not stall the worker or
        // position queries. The descriptor is used during this call and not kept in the player.
        VideoFile video = readVideoFile(fd, offset, &error);
        struct stat st = {};
        fstat(fd, &st);
        g_journal.add(fmt("setDataSource %d size %lld length %lld %s %d", m_id, static_cast<long long>(st.st_size),
                          static_cast<long long>(length), video.bKnown ? "duration" : error.c_str(),
                          video.s32DurationMs));
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_bClosed) return INVALID_OPERATION;
        // A file that could not be understood is stored as well and the call still returns OK. The
        // failure reaches the client later, when prepareAsync() queues MEDIA_ERROR.
        m_video = video;
        m_bSource = true;
        return OK;
    }
    // Direct form of the call, which leaves the frame size alone. Requests over the binder go
    // through setLayer() instead, which looks up the size as well.
    status_t setVideoSurfaceTexture(const sp<IGraphicBufferProducer>& producer) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_producer = producer;
        return OK;
    }
    // Turns a layer id into a producer and a frame size. Without a layer both are cleared, and
    // run() then keeps time and sends notices without drawing.
    status_t setLayer(bool present, uint32_t layer) {
        sp<IGraphicBufferProducer> producer;
        int32_t w = 0, h = 0;
        if (present) {
            composer_control::State state;
            if (!composer_control::getState(&state)) return NO_INIT;
            // An id that is not in the composer's state leaves the size at 0x0, which ends in
            // BAD_VALUE before the current producer is touched.
            for (const auto& l : state.vecLayers) {
                if (l.u32Id == layer) w = l.s32Width, h = l.s32Height;
            }
            if (w <= 0 || h <= 0) return BAD_VALUE;
            producer = composer_control::producerForLayer(layer);
            if (producer == nullptr) return NO_INIT;
        }
        g_journal.add(fmt("surface %d layer %u %dx%d", m_id, present ? layer : 0, w, h));
        std::lock_guard<std::mutex> guard(m_lock);
        m_producer = producer;
        // A frame wider than the composer keeps is scaled down in steps of two.
        while (w > kMaxSide || h > kMaxSide) w /= 2, h /= 2;
        // Both sides are halved together, so 3840x2160 is rendered at 1920x1080 and 2000x1000 at
        // 1000x500. The journal line above has the size before scaling.
        m_s32Width = w, m_s32Height = h;
        return OK;
    }
    // OK means that the request was taken; the outcome arrives as a notification. A script that
    // answers "never" queues nothing, so the client is left waiting on purpose of the script.
    status_t prepareAsync() override {
        g_journal.add(fmt("prepareAsync %d", m_id));
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_bSource || m_bClosed) return INVALID_OPERATION;
        if (!m_video.bKnown) {
            queueLocked({MEDIA_ERROR, 1}, 20);
        } else if (m_video.stPrepare.enKind == Answer::kOk) {
            // Set when the request is taken, not when the notice goes out, so start() is accepted
            // from here on even if the scripted delay has not passed.
            m_bPrepared = true;
            queueLocked({MEDIA_PREPARED, 0}, m_video.stPrepare.s32DelayMs);
        } else if (m_video.stPrepare.enKind == Answer::kNotice) {
            queueLocked(m_video.stPrepare.stNotice, m_video.stPrepare.s32DelayMs);
        }
        return OK;
    }
    status_t start() override {
        g_journal.add(fmt("start %d", m_id));
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_bPrepared || m_bClosed) return INVALID_OPERATION;
        // A start while already playing leaves the clock alone, so the position does not jump.
        // Setting m_nextFrame to now makes the first frame due at once.
        if (!m_bPlaying) {
            m_bPlaying = true;
            m_tStart = Clock::now();
            m_nextFrame = m_tStart;
        }
        if (m_video.stStart.enKind == Answer::kNotice) queueLocked(m_video.stStart.stNotice, m_video.stStart.s32DelayMs);
        m_cond.notify_all();
        return OK;
    }
    // Unlike pause(), this takes back the prepared state, so start() is refused until
    // prepareAsync() succeeds again. The position is kept.
    status_t stop() override {
        g_journal.add(fmt("stop %d", m_id));
        std::lock_guard<std::mutex> guard(m_lock);
        haltLocked();
        m_bPrepared = false;
        return OK;
    }
    status_t pause() override {
        g_journal.add(fmt("pause %d", m_id));
        std::lock_guard<std::mutex> guard(m_lock);
        haltLocked();
        return OK;
    }
    status_t reset() override {
        g_journal.add(fmt("reset %d", m_id));
        std::lock_guard<std::mutex> guard(m_lock);
        // Halting comes first because it stores the current position, clamped by the video's
        // duration. Doing it after the lines below would bring back a position that was just
        // cleared.
        haltLocked();
        m_bPrepared = m_bSource = false;
        m_s32BasePos = 0;
        m_video = VideoFile();
        m_pending.clear();
        return OK;
    }
    status_t getCurrentPosition(int* msec) override {
        std::lock_guard<std::mutex> guard(m_lock);
        // Needs a source but not a prepared player, so a position can be asked for before
        // playback. A script can make this query fail to exercise the client's error path.
        if (!m_bSource || m_video.bPositionFails) return INVALID_OPERATION;
        *msec = positionLocked(Clock::now());
        return OK;
    }
    status_t getDuration(int* msec) override {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_bSource || !m_video.bKnown) return INVALID_OPERATION;
        *msec = m_video.s32DurationMs;
        return OK;
    }
    // Called when the client's process is gone. The worker stops and the client and producer are
    // released, even if something else still holds the player.
    void binderDied(const wp<IBinder>&) override {
        g_journal.add(fmt("client of %d died", m_id));
        shutdown();
    }

protected:
    status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) override;

private:
    // A notice with its send time on the steady clock, so changes of the wall clock do not move
    // it. The queue is not sorted by time, so run() looks through all of it.
    struct Pending {
        Clock::time_point due;
        Notice notice;
    };

    // The caller holds m_lock. The wake-up is needed because the worker may be asleep until a
    // later time than this notice's.
    void queueLocked(Notice notice, int delayMs) {
        m_pending.push_back({Clock::now() + std::chrono::milliseconds(delayMs), notice});
        m_cond.notify_all();
    }
    void haltLocked() {
        // The position has to be taken while m_bPlaying is still true, as elapsed time is not
        // added afterwards. Base 1000 and 500 ms of play give a new base of 1500.
        if (m_bPlaying) m_s32BasePos = positionLocked(Clock::now());
        m_bPlaying = false;
        // Halting also drops notices that are still waiting, so a delayed one does not arrive
        // after a pause, stop or reset.
        m_pending.clear();
    }
    int32_t positionLocked(Clock::time_point now) const {
        int64_t pos = m_s32BasePos;
        // Time runs only once a frame has started the clock, so the wait for the first frame does
        // not count as playback.
        if (m_bPlaying && m_bRendering) {
            pos += std::chrono::duration_cast<std::chrono::milliseconds>(now - m_tStart).count();
        }
        // Summed in 64 bits and capped at the duration before the cast: base 1000 plus 2500 ms in
        // a 3000 ms file gives 3000.
        return static_cast<int32_t>(std::min<int64_t>(pos, m_video.s32DurationMs));
    }
    void shutdown() {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // The first caller does the work and later ones leave here, so disconnect(),
            // binderDied() and the destructor may come one after another.
            if (m_bClosed) return;
            m_bClosed = true;
            haltLocked();
            m_cond.notify_all();
        }
        // Joined without m_lock, because the worker needs that lock to leave its loop. A thread
        // cannot join itself, so a call made on the worker skips this.
        if (m_worker.joinable() && m_worker.get_id() != std::this_thread::get_id()) m_worker.join();
        std::lock_guard<std::mutex> guard(m_lock);
        m_client.clear();
        m_producer.clear();
    }

    // The worker: due notifications, frames and the end of the file.
    void run() {
        std::unique_lock<std::mutex> lock(m_lock);
        // Each pass collects what is due under the lock, then sends it with the lock released and
        // starts over, since calls may have changed the state meanwhile. With nothing due it
        // sleeps until the next deadline.
        while (!m_bClosed) {
            Clock::time_point now = Clock::now();
            std::vector<Notice> send;
            for (auto it = m_pending.begin(); it != m_pending.end();) {
                if (it->due <= now) {
                    send.push_back(it->notice);
                    it = m_pending.erase(it);
                } else {
                    ++it;
                }
            }
            std::vector<uint8_t> frame;
            int32_t fw = m_s32Width, fh = m_s32Height, pos = 0;
            sp<IGraphicBufferProducer> producer;
            // A script that answers start with a notice or with "never" gets no frames, and so no
            // timed notices and no end of file either.
            const bool firstFrameAllowed = m_video.stStart.enKind == Answer::kOk;
            // Lets the end be handled as soon as it is reached, even if the next regular frame is
            // not due yet.
            const bool atEnd = m_bPlaying && m_bRendering && positionLocked(now) >= m_video.s32DurationMs;
            if (m_bPlaying && firstFrameAllowed && (now >= m_nextFrame || atEnd)) {
                if (!m_bRendering) {
                    m_bRendering = true;
                    // The clock is restarted at the first frame, so that frame shows the base
                    // position and not the delay since start().
                    m_tStart = now;
                }
                pos = positionLocked(now);
                producer = m_producer;
                // Counted from now instead of from the missed time, so a late worker skips frames
                // and does not send a burst to catch up.
                m_nextFrame = now + std::chrono::milliseconds(kFrameMs);
                const bool first = !m_bFirstSent;
                m_bFirstSent = true;
                // A timed notice goes out with the first frame at or after its time: one at 300
                // ms, with frames at 250 and 500, is sent at 500. Setting the time to -1 marks it
                // as sent.
                for (auto& t : m_video.vecAt) {
                    if (t.s32AtMs >= 0 && pos >= t.s32AtMs) {
                        send.push_back(t.stNotice);
                        t.s32AtMs = -1;
                    }
                }
                if (pos >= m_video.s32DurationMs) {
                    // Halting at the end leaves the base position at the duration. Playing again
                    // takes a new prepareAsync(), and the completion notice follows timed notices
                    // reached in the same pass.
                    haltLocked();
                    m_bPrepared = false;
                    send.push_back({MEDIA_PLAYBACK_COMPLETE, 0});
                }
                // The duration and client are copied under the lock, because setDataSource(),
                // reset() or shutdown() may replace them while the frame is drawn.
                const int32_t duration = m_video.s32DurationMs;
                sp<IMediaPlayerClient> client = m_client;
                lock.unlock();
                if (producer != nullptr && fw > 0 && fh > 0) {
                    frame = renderFrame(fw, fh, pos, duration);
                    status_t st = producer->queueBuffer(frame.data(), fw, fh, fw, 1);
                    g_journal.add(fmt("frame %d %d %s", m_id, pos, st == OK ? "queued" : "refused"));
                }
                // Goes to the front so the client hears of rendering before a timed notice or
                // completion from the same pass. It is sent after the frame was queued, and also
                // when no layer is set.
                if (first) send.insert(send.begin(), Notice{MEDIA_INFO, MEDIA_INFO_RENDERING_START});
                notifyAll(client, send);
                lock.lock();
                continue;
            }
            if (!send.empty()) {
                sp<IMediaPlayerClient> client = m_client;
                lock.unlock();
                notifyAll(client, send);
                lock.lock();
                continue;
            }
            // An idle worker wakes once a second at the latest. Pending notices, the next frame
            // and the end of the file bring that forward, and m_cond cuts it short when a call
            // changes something.
            Clock::time_point wake = now + std::chrono::seconds(1);
            for (const auto& p : m_pending) wake = std::min(wake, p.due);
            if (m_bPlaying && firstFrameAllowed) {
                wake = std::min(wake, m_nextFrame);
                // The end of the file is reported when it comes, not at the next frame.
                if (m_bRendering) {
                    // At 2900 of 3000 ms the sleep is 100 ms, not the full frame interval. The
                    // lower bound of 0 keeps a position at the end from giving a time in the past.
                    wake = std::min(wake, now + std::chrono::milliseconds(
                                                    std::max(0, m_video.s32DurationMs - positionLocked(now))));
                }
            }
            m_cond.wait_until(lock, wake);
        }
    }
    // Must be called without m_lock, as the client may be slow or call back into the player. After
    // shutdown() has cleared the client, notices are journaled but not delivered.
    void notifyAll(const sp<IMediaPlayerClient>& client, const std::vector<Notice>& send) {
        for (const Notice& n : send) {
            g_journal.add(fmt("notify %d %d %d", m_id, n.s32Msg, n.s32Ext1));
            if (client != nullptr) client->notify(n.s32Msg, n.s32Ext1, 0, nullptr);
        }
    }

    // A strong reference, because the destructor calls forget() on it. The service holds its
    // players weakly, so this makes no cycle.
    const sp<Service> m_service;
    std::mutex m_lock;
    std::condition_variable m_cond;
    std::thread m_worker;
    sp<IMediaPlayerClient> m_client;
    const int m_id;
    const pid_t m_pid;
    bool m_bClosed = false;
    bool m_bSource = false;
    bool m_bPrepared = false;
    bool m_bPlaying = false;
    bool m_bRendering = false;  // the first frame of this start has been drawn
    // Not cleared by stop() or reset(), so a player reports the start of rendering at most once.
    bool m_bFirstSent = false;
    VideoFile m_video;
    // Position at the last halt, to which positionLocked() adds the time since m_tStart.
    int32_t m_s32BasePos = 0;
    Clock::time_point m_tStart;
    Clock::time_point m_nextFrame;
    std::deque<Pending> m_pending;
    sp<IGraphicBufferProducer> m_producer;
    int32_t m_s32Width = 0, m_s32Height = 0;
};

status_t Player::onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) {
    // The codes run without gaps from DISCONNECT to GET_DURATION, so one range check finds foreign
    // ones. A new code at the end has to move the upper bound.
    if (code < DISCONNECT || code > GET_DURATION) return BBinder::onTransact(code, data, reply, flags);
    if (!data.enforceInterface(IMediaPlayer::descriptor)) return PERMISSION_DENIED;
    switch (code) {
        case DISCONNECT:
            disconnect();
            reply->writeInt32(OK);
            return OK;
        case SET_DATA_SOURCE_FD: {
            int fd = data.readFileDescriptor();
            int64_t offset, length;
            if (fd < 0 || data.readInt64(&offset) != OK || data.readInt64(&length) != OK) return BAD_VALUE;
            // The player's own result goes into the reply, where BpMediaPlayer::finish() looks for
            // it. The return value of onTransact speaks only for the transport.
            reply->writeInt32(setDataSource(fd, offset, length));
            return OK;
        }
        case SET_VIDEO_SURFACETEXTURE: {
            int32_t present;
            uint32_t layer;
            if (data.readInt32(&present) != OK || data.readUint32(&layer) != OK) return BAD_VALUE;
            reply->writeInt32(setLayer(present != 0, layer));
            return OK;
        }
        case PREPARE_ASYNC: reply->writeInt32(prepareAsync()); return OK;
        case START: reply->writeInt32(start()); return OK;
        case STOP: reply->writeInt32(stop()); return OK;
        case PAUSE: reply->writeInt32(pause()); return OK;
        case RESET: reply->writeInt32(reset()); return OK;
        case GET_CURRENT_POSITION:
        case GET_DURATION: {
            // The reply carries both numbers even when the query fails; the value is then -1 and
            // the proxy ignores it because of the status before it.
            int msec = -1;
            status_t st = code == GET_DURATION ? getDuration(&msec) : getCurrentPosition(&msec);
            reply->writeInt32(st);
            reply->writeInt32(msec);
            return OK;
        }
    }
    return UNKNOWN_TRANSACTION;
}

sp<IMediaPlayer> Service::create(const sp<IMediaPlayerClient>& client, audio_session_t,
                                 const content::AttributionSourceState&) {
    if (client == nullptr) return nullptr;
    // The pid is taken from the binder call itself, not from the attribution the client sent.
    const pid_t pid = IPCThreadState::self()->getCallingPid();
    sp<Player> player;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Entries whose player is gone are removed before counting, so they do not use up places
        // under kMaxPlayers.
        m_players.erase(std::remove_if(m_players.begin(), m_players.end(),
                                       [](const wp<Player>& p) { return p.promote() == nullptr; }),
                        m_players.end());
        if (m_players.size() >= kMaxPlayers) {
            g_journal.add(fmt("create refused for pid %d: %zu players", pid, m_players.size()));
            return nullptr;
        }
        player = new Player(this, client, m_nextId++, pid);
        m_players.push_back(player);
    }
    // Runs after the table lock is released; the local strong reference keeps the player alive
    // until the caller has its own.
    player->startWorker();
    IInterface::asBinder(client)->linkToDeath(player);
    g_journal.add(fmt("create %d pid %d", m_nextId - 1, pid));
    return player;
}

void Service::forget(Player* player) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Called from the player's destructor, where promote() would already fail, so the entry is
    // found by comparing the raw address. The pointer is not followed.
    m_players.erase(std::remove_if(m_players.begin(), m_players.end(),
                                   [player](const wp<Player>& p) { return p.unsafe_get() == player; }),
                    m_players.end());
}

int Service::players() {
    std::lock_guard<std::mutex> guard(m_lock);
    int n = 0;
    for (const auto& p : m_players) n += p.promote() != nullptr ? 1 : 0;
    return n;
}

status_t Service::onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) {
    switch (code) {
        case CREATE: {
            if (!data.enforceInterface(IMediaPlayerService::descriptor)) return PERMISSION_DENIED;
            sp<IBinder> client;
            status_t err = data.readStrongBinder(&client);
            if (err != OK) return err;
            content::AttributionSourceState source;
            int32_t session = data.readInt32();
            source.uid = data.readInt32();
            source.pid = data.readInt32();
            sp<IMediaPlayer> player = create(interface_cast<IMediaPlayerClient>(client), session, source);
            // A refused create is still a successful transaction: it carries a null binder, which
            // the proxy turns into a null player.
            reply->writeStrongBinder(IInterface::asBinder(player));
            return OK;
        }
        case CTL_JOURNAL: {
            std::vector<std::string> lines = g_journal.lines();
            // The number of lines comes first so that the reader knows how many strings follow.
            reply->writeInt32(static_cast<int32_t>(lines.size()));
            for (const auto& l : lines) reply->writeString16(String16(l.c_str()));
            return OK;
        }
        case CTL_CLEAR:
            g_journal.clear();
            return OK;
        case CTL_PLAYERS:
            reply->writeInt32(players());
            return OK;
    }
    return BBinder::onTransact(code, data, reply, flags);
}

}  // namespace

int main() {
    sp<IServiceManager> sm = defaultServiceManager();
    if (sm == nullptr) {
        fprintf(stderr, "kvmediaplayer: no service manager\n");
        return 1;
    }
    // Binder threads are started before the service is registered, so there are threads to serve
    // calls as soon as clients can find it.
    ProcessState::self()->startThreadPool();
    sp<Service> service = new Service;
    status_t err = sm->addService(String16("media.player"), service);
    if (err != OK) {
        fprintf(stderr, "kvmediaplayer: cannot register media.player (%d)\n", err);
        return 1;
    }
    fprintf(stderr, "kvmediaplayer: media.player registered\n");
    // The main thread joins the pool and serves calls too. The local reference to the service
    // lasts until this returns.
    IPCThreadState::self()->joinThreadPool();
    return 0;
}
