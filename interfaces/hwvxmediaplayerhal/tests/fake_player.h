// Fake media player service objects of the package tests: each method answers a value of
// its own and keeps what it received. Templates, so that one body serves the 1.0 and the
// 1.1 interfaces.
#pragma once

#include <android/hardware/graphics/bufferqueue/2.0/IGraphicBufferProducer.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.0/IMediaCallBack.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.0/IVxMediaPlayer.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.0/IVxMediaPlayerStore.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.0/IVxPlayerMetadata.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.0/IVxPlayerMetadataStore.h>

#include <cutils/native_handle.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vxfake {

namespace V1_0 = ::vendor::hardware::hwvxmediaplayerhal::V1_0;
using ::android::sp;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_memory;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::android::hardware::graphics::bufferqueue::V2_0::IGraphicBufferProducer;

// The contents of the file behind a received handle's first descriptor ("" for none).
inline std::string contentsOf(const native_handle_t* h) {
    // A null handle, a handle without descriptors, an empty file and a failed read end in the same
    // empty string, so callers that must tell a null handle apart record that separately, as
    // nullFd does.
    if (h == nullptr || h->numFds < 1) return "";
    char buf[256];
    // pread takes its own offset and leaves the file position alone. memfdHandle leaves that
    // position at the end of the text, where a plain read would find nothing. At most 256 bytes
    // come back; longer contents are cut there.
    ssize_t n = pread(h->data[0], buf, sizeof(buf), 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// A memfd holding text, as a handle the caller owns.
inline native_handle_t* memfdHandle(const std::string& text) {
    int fd = memfd_create("vxfake", 0);
    if (fd < 0) return nullptr;
    // A short write counts as a failure too, and the descriptor is closed here because no handle
    // owns it yet.
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        close(fd);
        return nullptr;
    }
    // One descriptor and no extra ints. From here the handle carries fd, so a caller that does not
    // pass ownership on must call native_handle_close and then native_handle_delete.
    native_handle_t* h = native_handle_create(1, 0);
    h->data[0] = fd;
    return h;
}

// A media buffer whose memory is a memfd of text; the buffer owns the descriptor.
inline V1_0::MediaBuffer bufferOf(int32_t width, const std::string& text) {
    V1_0::MediaBuffer b{};
    b.width = width;
    // The doubling is done unsigned because signed overflow is undefined: 10 gives 20, and
    // 0x60000000 gives 0xC0000000, which reads back as a negative height.
    b.height = static_cast<int32_t>(static_cast<uint32_t>(width) * 2u);  // wraps, as any input may
    b.format = 0x7F7F7F7F;
    b.flags = -1;
    hidl_handle h;
    // The true passes ownership to h, so the descriptor is closed with whatever holds the handle
    // last; the move below hands it on to the memory.
    h.setTo(memfdHandle(text), true);
    // The size is the length of the text without a terminator, so a reader can cut what it read to
    // b.memory.size() and get exactly the text.
    b.memory = hidl_memory("vxfake-frame", std::move(h), text.size());
    return b;
}

template <typename I>
struct FakePlayer : public I {
    std::mutex lock;
    uint32_t uid = 0;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    // Kept beside fdText because an empty fdText can also mean an empty file.
    bool nullFd = false;
    std::string fdText;
    int64_t off = 0, len = 0;
    float left = 0, right = 0;
    int32_t rate = 0;
    int32_t seekMode = 0;
    // Shared by addTimedTextSource and setParameter; the later call wins, so check it right after
    // the call in question.
    std::string mime;
    // Shared by both surface setters. It starts true, so a call with a real producer is what turns
    // it false.
    bool producerNull = true;
    sp<IGraphicBufferProducer> producer;
    sp<V1_0::IMediaCallBack> callback;
    // Tells a call that passed a null callback from no call, since callback is null in both cases.
    bool callbackSet = false;

    // Reads the contents while the call still holds the handle and keeps the text, not the
    // descriptor, so nothing here depends on the handle after the call returns.
    void keepFd(const hidl_handle& fd, int64_t o, int64_t l) {
        nullFd = fd.getNativeHandle() == nullptr;
        fdText = contentsOf(fd.getNativeHandle());
        off = o;
        len = l;
    }
    Return<int32_t> init() override { return 101; }
    Return<int32_t> setUID(uint32_t u) override {
        uid = u;
        return 102;
    }
    Return<int32_t> setDataSourceUrl(const hidl_string& u, const hidl_vec<V1_0::Header>& h) override {
        url = u;
        // Without the clear, a second call would append to the first call's headers instead of
        // replacing them.
        headers.clear();
        for (const auto& e : h) headers.emplace_back(e.key, e.value);
        return 103;
    }
    Return<int32_t> setDataSourceFd(const hidl_handle& fd, int64_t o, int64_t l) override {
        keepFd(fd, o, l);
        return 104;
    }
    Return<int32_t> setSurfaceTexture(const sp<IGraphicBufferProducer>& p, int32_t) override {
        producerNull = p == nullptr;
        producer = p;
        return 105;
    }
    Return<int32_t> setSubtitleSurface(const sp<IGraphicBufferProducer>& p, int32_t) override {
        producerNull = p == nullptr;
        producer = p;
        return 106;
    }
    // m * 0 is 0 for any m, so the result stays 107 whatever mode arrives.
    Return<int32_t> setVideoScaling(int32_t m) override { return 107 + m * 0; }
    Return<int32_t> setVolume(float l, float r) override {
        left = l;
        right = r;
        return 108;
    }
    Return<int32_t> prepare(int32_t) override { return 109; }
    Return<int32_t> start() override { return 110; }
    Return<int32_t> stop() override { return 111; }
    Return<int32_t> pause() override { return 112; }
    Return<int32_t> getPlayStatus() override { return 113; }
    Return<void> getPlaybackSettings(typename I::getPlaybackSettings_cb cb) override {
        // Lives on this stack frame, so the receiver may use it only inside the callback. The
        // value is the one setPlaybackSettings stored last, or 0 before that.
        V1_0::HPlaybackRate r{};
        r.speedPermille = rate;
        cb(114, r);
        return Void();
    }
    Return<int32_t> setPlaybackSettings(const V1_0::HPlaybackRate& r) override {
        rate = r.speedPermille;
        return 115;
    }
    Return<int32_t> seekTo(int32_t, V1_0::HMediaPlayerSeekMode m) override {
        // Kept as a plain number, so a value without an enumerator can be compared as it arrived.
        seekMode = static_cast<int32_t>(m);
        return 116;
    }
    Return<void> getCurrentPosition(typename I::getCurrentPosition_cb cb) override {
        cb(117, 1700);
        return Void();
    }
    Return<void> getDuration(typename I::getDuration_cb cb) override {
        cb(118, 1800);
        return Void();
    }
    Return<int32_t> reset() override { return 119; }
    Return<int32_t> setLooping(int32_t) override { return 120; }
    Return<void> getTrackInfo(typename I::getTrackInfo_cb cb) override {
        cb(121, "tracks");
        return Void();
    }
    Return<int32_t> addTimedTextSource(const hidl_handle& fd, int64_t o, int64_t l, const hidl_string& m) override {
        keepFd(fd, o, l);
        mime = m;
        return 122;
    }
    Return<int32_t> selectTrack(int32_t, int32_t) override { return 123; }
    Return<void> getSelectedTrack(int32_t t, typename I::getSelectedTrack_cb cb) override {
        // The argument is put into the text, so the answer also proves that the request's number
        // crossed: 3 gives "track3".
        cb(124, "track" + std::to_string(t));
        return Void();
    }
    Return<void> getParameter(int32_t k, typename I::getParameter_cb cb) override {
        cb(125, "param" + std::to_string(k));
        return Void();
    }
    Return<int32_t> setParameter(int32_t, const hidl_string& v) override {
        mime = v;
        return 126;
    }
    Return<void> invoke(const hidl_string& req, typename I::invoke_cb cb) override {
        cb(127, std::string("re:") + req.c_str());
        return Void();
    }
    Return<void> getMetadata(typename I::getMetadata_cb cb) override {
        cb(128, "meta");
        return Void();
    }
    Return<void> setNotifyCallback(const sp<V1_0::IMediaCallBack>& cb) override {
        callbackSet = true;
        callback = cb;
        return Void();
    }
};

// Results run from 201 to 208, again in transaction code order. The buffers are made inside the
// calls and carry their argument in both the width and the text, so one answer shows which request
// it belongs to.
template <typename I>
struct FakeMetadata : public I {
    std::string url;
    size_t headerCount = 0;
    bool nullFd = false;
    std::string fdText;
    bool metaOnly = false;
    Return<int32_t> setDataSourceUrl(const hidl_string& u, const hidl_vec<V1_0::Header>& h) override {
        url = u;
        headerCount = h.size();
        return 201;
    }
    Return<int32_t> setDataSourceFd(const hidl_handle& fd, int64_t, int64_t) override {
        nullFd = fd.getNativeHandle() == nullptr;
        fdText = contentsOf(fd.getNativeHandle());
        return 202;
    }
    Return<void> getFrameAtTime(int64_t t, int32_t, int32_t, bool m, typename I::getFrameAtTime_cb cb) override {
        metaOnly = m;
        // The width is narrowed to 32 bits while the text keeps the full time. The buffer is a
        // temporary that closes its memfd once the callback returns, so receivers must read or
        // duplicate it before then.
        cb(203, bufferOf(static_cast<int32_t>(t), "frame@" + std::to_string(t)));
        return Void();
    }
    Return<void> getImageAtIndex(int32_t i, int32_t, int32_t, int32_t, typename I::getImageAtIndex_cb cb) override {
        cb(204, bufferOf(i, "image" + std::to_string(i)));
        return Void();
    }
    Return<void> getImageRectAtIndex(int32_t i, int32_t, int32_t l, int32_t t, int32_t r, int32_t b,
                                     typename I::getImageRectAtIndex_cb cb) override {
        // Widening l first makes the whole sum 64-bit, so four large edges cannot overflow: 1, 2,
        // 3 and 4 give "rect10".
        cb(205, bufferOf(i, "rect" + std::to_string(int64_t{l} + t + r + b)));
        return Void();
    }
    Return<void> getFrameAtIndex(int32_t first, int32_t n, int32_t, int32_t, typename I::getFrameAtIndex_cb cb) override {
        hidl_vec<V1_0::MediaBuffer> v;
        // Negative counts are dealt with before the cast, which would turn them into huge sizes:
        // -1 gives 0, 3 gives 3, 20 gives 16.
        v.resize(n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), 16));  // a bounded batch
        for (size_t k = 0; k < v.size(); ++k) {
            // Added unsigned so that a first near INT32_MAX wraps instead of overflowing:
            // INT32_MAX with k = 1 becomes INT32_MIN.
            const int32_t index = static_cast<int32_t>(static_cast<uint32_t>(first) + k);
            v[k] = bufferOf(index, "frame" + std::to_string(index));
        }
        cb(206, v);
        return Void();
    }
    Return<void> extractMetadata(int32_t k, typename I::extractMetadata_cb cb) override {
        cb(207, "item" + std::to_string(k));
        return Void();
    }
    Return<void> extractAlbumArt(typename I::extractAlbumArt_cb cb) override {
        cb(208, "art");
        return Void();
    }
};

// Stores hand out one object each (may be set to null).
template <typename I, typename Made>
struct FakePlayerStore : public I {
    // Handed out again on each call until a test replaces it; a null goes out with the same 301.
    sp<Made> next;
    Return<void> createVxMediaPlayer(typename I::createVxMediaPlayer_cb cb) override {
        cb(301, next);
        return Void();
    }
};

// Made is a parameter of its own because the object type in the callback may come from an older
// package version than the store interface I.
template <typename I, typename Made>
struct FakeMetadataStore : public I {
    sp<Made> next;
    Return<void> createVxPlayerMetadata(typename I::createVxPlayerMetadata_cb cb) override {
        cb(401, next);
        return Void();
    }
};

// Keeps every Notify in arrival order with the thread it ran on; can be held back.
struct Callback : public V1_0::IMediaCallBack {
    std::mutex lock;
    // Serves three different waits (held, entered, got), hence notify_all: waking a single waiter
    // could pick one whose condition has not changed.
    std::condition_variable changed;
    std::vector<int32_t> got;
    std::vector<std::string> data;
    std::vector<pthread_t> threads;
    bool held = false;
    // Counts calls on arrival, before the hold, while got grows after it; entered minus got.size()
    // is the number of calls still inside.
    size_t entered = 0;

    Return<void> Notify(int32_t msgType, int32_t ext1, int32_t ext2, const hidl_string& d) override {
        std::unique_lock<std::mutex> l(lock);
        ++entered;
        changed.notify_all();
        // The wait gives up the lock while held is set, so hold(false) and waitEntered can get in.
        // Waiting with the lock kept would block the release itself.
        changed.wait(l, [this] { return !held; });
        got.push_back(msgType + ext1 * 0 + ext2 * 0);
        // Copied, because d is lent for the duration of the call.
        data.emplace_back(d.c_str());
        threads.push_back(pthread_self());
        changed.notify_all();
        return Void();
    }
    // hold(true) stops calls that have not yet passed the wait, and hold(false) lets the waiting
    // ones go on to be recorded.
    void hold(bool h) {
        std::lock_guard<std::mutex> l(lock);
        held = h;
        changed.notify_all();
    }
    // Succeeds even while calls are held back, which is how a test knows a call is stuck inside.
    // False means the time ran out.
    bool waitEntered(size_t n, int seconds = 20) {
        std::unique_lock<std::mutex> l(lock);
        return changed.wait_for(l, std::chrono::seconds(seconds), [&] { return entered >= n; });
    }
    // Waits for recorded calls, so with the hold on it runs into its timeout unless n were
    // recorded earlier.
    bool waitFor(size_t n, int seconds = 20) {
        std::unique_lock<std::mutex> l(lock);
        return changed.wait_for(l, std::chrono::seconds(seconds), [&] { return got.size() >= n; });
    }
};

}  // namespace vxfake
