// The media player packages across processes: a test service process serves a 1.1 store
// (1.1 players and metadata readers) and a 1.0-only store; a second process serves a
// callback that the test kills. The test itself is the client.
#include <vendor/hardware/hwvxmediaplayerhal/1.0/IVxMediaPlayerStore.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.1/IVxMediaPlayerStore.h>

#include <hidl/HidlTransportSupport.h>

#include <gtest/gtest.h>

#include "fake_player11.h"

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using ::android::OK;
using ::android::sp;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::Void;
namespace V1_0 = ::vendor::hardware::hwvxmediaplayerhal::V1_0;
namespace V1_1 = ::vendor::hardware::hwvxmediaplayerhal::V1_1;

namespace {

const char kStore[] = "vxmp-test";
const char kStore10[] = "vxmp-test-10";
const char kReceiver[] = "vxmp-receiver";
pid_t gService = -1;
pid_t gReceiver = -1;

int openFds() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr) return -1;
    while (readdir(d) != nullptr) ++n;
    closedir(d);
    return n - 3;  // ".", ".." and the directory's own descriptor
}

// Descriptors of memfds: what the calls carry (the transport's own connections, opened
// per thread as it goes, are not counted here).
int memfds() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr) return -1;
    while (dirent* e = readdir(d)) {
        char link[256];
        std::string path = std::string("/proc/self/fd/") + e->d_name;
        ssize_t len = readlink(path.c_str(), link, sizeof(link) - 1);
        if (len > 0 && std::string(link, static_cast<size_t>(len)).rfind("/memfd:", 0) == 0) ++n;
    }
    closedir(d);
    return n;
}

// The service's player answers a few control requests through invoke: its fd count, and
// a burst of one-way Notify calls to the registered callback.
template <typename I>
struct ServicePlayer : public vxfake::FakePlayer<I> {
    Return<void> invoke(const hidl_string& req, typename I::invoke_cb cb) override {
        std::string r = req.c_str();
        if (r == "fds") {
            cb(0, std::to_string(openFds()));
        } else if (r == "memfds") {
            cb(0, std::to_string(memfds()));
        } else if (r == "fdtext") {
            cb(0, this->fdText);
        } else if (r.rfind("notify ", 0) == 0) {
            int n = std::stoi(r.substr(7));
            int failed = 0;
            for (int i = 0; i < n; ++i) {
                if (this->callback == nullptr || !this->callback->Notify(i, 0, 0, "event" + std::to_string(i)).isOk()) {
                    ++failed;
                }
            }
            cb(failed, "");
        } else {
            cb(127, "re:" + r);
        }
        return Void();
    }
};

template <typename S, typename P>
struct ServiceStore : public S {
    Return<void> createVxMediaPlayer(typename S::createVxMediaPlayer_cb cb) override {
        cb(301, new P);
        return Void();
    }
};

struct Store11 : public ServiceStore<vxfake::Store11, ServicePlayer<V1_1::IVxMediaPlayer>> {};
using Store10 = ServiceStore<vxfake::Store10, ServicePlayer<V1_0::IVxMediaPlayer>>;

struct MetadataStore11 : public V1_1::IVxPlayerMetadataStore {
    Return<void> createVxPlayerMetadata(createVxPlayerMetadata_cb cb) override {
        cb(401, new vxfake::Metadata11);
        return Void();
    }
};

[[noreturn]] void serve() {
    ::android::hardware::configureRpcThreadpool(4, true);
    sp<Store11> s11 = new Store11;
    sp<Store10> s10 = new Store10;
    sp<MetadataStore11> m11 = new MetadataStore11;
    if (s11->registerAsService(kStore) != OK || s10->registerAsService(kStore10) != OK ||
        m11->registerAsService(kStore) != OK) {
        _exit(3);
    }
    ::android::hardware::joinRpcThreadpool();
    _exit(4);
}

[[noreturn]] void receive() {
    ::android::hardware::configureRpcThreadpool(2, true);
    sp<vxfake::Callback> cb = new vxfake::Callback;
    if (cb->registerAsService(kReceiver) != OK) _exit(3);
    ::android::hardware::joinRpcThreadpool();
    _exit(4);
}

sp<V1_1::IVxMediaPlayerStore> store11() {
    sp<V1_1::IVxMediaPlayerStore> s = V1_1::IVxMediaPlayerStore::getService(kStore);
    EXPECT_NE(nullptr, s);
    return s;
}

sp<V1_0::IVxMediaPlayer> newPlayer(const sp<V1_0::IVxMediaPlayerStore>& s) {
    sp<V1_0::IVxMediaPlayer> p;
    EXPECT_TRUE(s->createVxMediaPlayer([&](int32_t r, const sp<V1_0::IVxMediaPlayer>& x) {
                     EXPECT_EQ(301, r);
                     p = x;
                 }).isOk());
    return p;
}

int serviceCount(const sp<V1_0::IVxMediaPlayer>& p, const char* what) {
    int n = -1;
    p->invoke(what, [&](int32_t, const hidl_string& s) { n = std::stoi(s.c_str()); });
    return n;
}

// A player and a metadata reader from the service: values both ways, a memfd's contents
// read by the service, three buffers read by the client inside the callback.
TEST(VxHost, PlayerAndMetadataRoundTrip) {
    sp<V1_1::IVxMediaPlayerStore> s = store11();
    ASSERT_NE(nullptr, s);
    sp<V1_0::IVxMediaPlayer> p = newPlayer(s);
    ASSERT_NE(nullptr, p);
    EXPECT_TRUE(p->isRemote());
    EXPECT_EQ(101, static_cast<int32_t>(p->init()));
    EXPECT_EQ(102, static_cast<int32_t>(p->setUID(4242)));
    hidl_vec<V1_0::Header> hs;
    hs.resize(2);
    hs[0].key = "User-Agent";
    hs[0].value = "kv";
    EXPECT_EQ(103, static_cast<int32_t>(p->setDataSourceUrl("http://media/1", hs)));
    native_handle_t* nh = vxfake::memfdHandle("the file");
    EXPECT_EQ(104, static_cast<int32_t>(p->setDataSourceFd(hidl_handle(nh), 3, 4)));
    EXPECT_EQ(108, static_cast<int32_t>(p->setVolume(0.75f, 0.5f)));
    V1_0::IVxMediaPlayer::HPlaybackRate r{};
    r.speedPermille = 2000;
    EXPECT_EQ(115, static_cast<int32_t>(p->setPlaybackSettings(r)));
    int32_t got = 0;
    EXPECT_TRUE(p->getPlaybackSettings([&](int32_t, const V1_0::HPlaybackRate& x) { got = x.speedPermille; }).isOk());
    EXPECT_EQ(2000, got);
    EXPECT_TRUE(p->getDuration([&](int32_t a, int32_t b) { got = a + b; }).isOk());
    EXPECT_EQ(118 + 1800, got);
    std::string text;
    EXPECT_TRUE(p->getParameter(9, [&](int32_t, const hidl_string& v) { text = v; }).isOk());
    EXPECT_EQ("param9", text);
    EXPECT_EQ(116, static_cast<int32_t>(p->seekTo(5, V1_0::HMediaPlayerSeekMode::SEEK_NEXT_SYNC)));
    EXPECT_EQ(105, static_cast<int32_t>(p->setSurfaceTexture(nullptr, 1)));
    EXPECT_TRUE(p->setNotifyCallback(nullptr).isOk());

    EXPECT_TRUE(p->invoke("fdtext", [&](int32_t, const hidl_string& v) { text = v; }).isOk());
    EXPECT_EQ("the file", text);
    // The 1.1 store checks the same memfd (its size), and a null handle.
    EXPECT_EQ(8, static_cast<int32_t>(s->checkFileAccess(hidl_handle(nh))));
    EXPECT_EQ(-1, static_cast<int32_t>(s->checkFileAccess(hidl_handle())));
    native_handle_close(nh);
    native_handle_delete(nh);

    sp<V1_1::IVxPlayerMetadataStore> ms = V1_1::IVxPlayerMetadataStore::getService(kStore);
    ASSERT_NE(nullptr, ms);
    sp<V1_0::IVxPlayerMetadata> m;
    EXPECT_TRUE(ms->createVxPlayerMetadata([&](int32_t, const sp<V1_0::IVxPlayerMetadata>& x) { m = x; }).isOk());
    ASSERT_NE(nullptr, m);
    std::vector<std::string> seen;
    EXPECT_TRUE(m->getFrameAtIndex(7, 3, 0, 0, [&](int32_t res, const hidl_vec<V1_0::MediaBuffer>& v) {
                     EXPECT_EQ(206, res);
                     for (const auto& b : v) seen.push_back(vxfake::contentsOf(b.memory.handle()));
                 }).isOk());
    EXPECT_EQ((std::vector<std::string>{"frame7", "frame8", "frame9"}), seen);
    EXPECT_NE(nullptr, static_cast<sp<V1_1::IVxPlayerMetadata>>(V1_1::IVxPlayerMetadata::castFrom(m)));
}

// 100 calls with handles, memory and strings leave both sides' descriptor counts flat:
// no memfd kept anywhere, and at most a few transport connections more (a leak per call
// would show as 100).
TEST(VxHost, FdCountsStayFlat) {
    sp<V1_1::IVxMediaPlayerStore> s = store11();
    ASSERT_NE(nullptr, s);
    sp<V1_0::IVxMediaPlayer> p = newPlayer(s);
    sp<V1_1::IVxPlayerMetadataStore> ms = V1_1::IVxPlayerMetadataStore::getService(kStore);
    ASSERT_NE(nullptr, ms);
    sp<V1_0::IVxPlayerMetadata> m;
    ms->createVxPlayerMetadata([&](int32_t, const sp<V1_0::IVxPlayerMetadata>& x) { m = x; });
    ASSERT_NE(nullptr, m);
    native_handle_t* nh = vxfake::memfdHandle("fd test");
    auto round = [&] {
        p->setDataSourceFd(hidl_handle(nh), 0, 7);
        p->addTimedTextSource(hidl_handle(nh), 0, 7, "text/srt");
        s->checkFileAccess(hidl_handle(nh));
        m->getFrameAtTime(1, 0, 0, false, [](int32_t, const V1_0::MediaBuffer&) {});
    };
    for (int i = 0; i < 5; ++i) round();  // warm up: threads and connections settle
    const int ownBefore = openFds();
    const int ownMemfds = memfds();
    const int serviceBefore = serviceCount(p, "fds");
    const int serviceMemfds = serviceCount(p, "memfds");
    EXPECT_EQ(0, serviceMemfds);
    EXPECT_GE(ownMemfds, 1);  // ours, held for the rounds: the count sees memfds
    for (int i = 0; i < 100; ++i) round();
    EXPECT_EQ(ownMemfds, memfds());
    EXPECT_EQ(serviceMemfds, serviceCount(p, "memfds"));
    EXPECT_LE(openFds(), ownBefore + 8);
    EXPECT_LE(serviceCount(p, "fds"), serviceBefore + 8);
    native_handle_close(nh);
    native_handle_delete(nh);
}

// The service's 100 one-way Notify calls arrive in order on a binder thread of ours.
TEST(VxHost, NotifyArrivesInOrderOnAPoolThread) {
    ::android::hardware::configureRpcThreadpool(2, false);
    sp<V1_0::IVxMediaPlayer> p = newPlayer(store11());
    ASSERT_NE(nullptr, p);
    sp<vxfake::Callback> cb = new vxfake::Callback;
    ASSERT_TRUE(p->setNotifyCallback(cb).isOk());
    int32_t failed = -1;
    ASSERT_TRUE(p->invoke("notify 100", [&](int32_t f, const hidl_string&) { failed = f; }).isOk());
    EXPECT_EQ(0, failed);
    ASSERT_TRUE(cb->waitFor(100));
    std::lock_guard<std::mutex> l(cb->lock);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(i, cb->got[static_cast<size_t>(i)]);
        EXPECT_EQ("event" + std::to_string(i), cb->data[static_cast<size_t>(i)]);
        EXPECT_FALSE(pthread_equal(pthread_self(), cb->threads[static_cast<size_t>(i)]));
    }
}

// Across versions: the 1.0-only store's player does not cast to 1.1, its store neither,
// and code 2 fails against it; the 1.1 service's player does cast.
TEST(VxHost, CrossVersion) {
    sp<V1_0::IVxMediaPlayerStore> s10 = V1_0::IVxMediaPlayerStore::getService(kStore10);
    ASSERT_NE(nullptr, s10);
    EXPECT_EQ(nullptr, static_cast<sp<V1_1::IVxMediaPlayerStore>>(V1_1::IVxMediaPlayerStore::castFrom(s10)));
    EXPECT_EQ(nullptr, V1_1::IVxMediaPlayerStore::tryGetService(kStore10));
    sp<V1_0::IVxMediaPlayer> p10 = newPlayer(s10);
    ASSERT_NE(nullptr, p10);
    EXPECT_EQ(nullptr, static_cast<sp<V1_1::IVxMediaPlayer>>(V1_1::IVxMediaPlayer::castFrom(p10)));
    EXPECT_EQ(102, static_cast<int32_t>(p10->setUID(1)));

    sp<V1_0::IVxMediaPlayerStore> as10 = V1_0::IVxMediaPlayerStore::getService(kStore);
    ASSERT_NE(nullptr, as10);
    sp<V1_1::IVxMediaPlayerStore> s11 = V1_1::IVxMediaPlayerStore::castFrom(as10);
    ASSERT_NE(nullptr, s11);
    EXPECT_EQ(-1, static_cast<int32_t>(s11->checkFileAccess(hidl_handle())));
    sp<V1_1::IVxMediaPlayer> p11 = V1_1::IVxMediaPlayer::castFrom(newPlayer(as10));
    ASSERT_NE(nullptr, p11);
    size_t chain = 0;
    p11->interfaceChain([&](const hidl_vec<hidl_string>& c) { chain = c.size(); });
    EXPECT_EQ(3u, chain);
    EXPECT_EQ(102, static_cast<int32_t>(p11->setUID(2)));
}

// Notify to a callback whose process was killed fails quickly, without SIGPIPE.
TEST(VxHost, NotifyToAKilledReceiverFails) {
    signal(SIGPIPE, SIG_DFL);  // a SIGPIPE would end the test
    sp<V1_0::IMediaCallBack> cb = V1_0::IMediaCallBack::getService(kReceiver);
    ASSERT_NE(nullptr, cb);
    ASSERT_TRUE(cb->Notify(1, 2, 3, "alive").isOk());
    ASSERT_EQ(0, kill(gReceiver, SIGKILL));
    int st = 0;
    ASSERT_EQ(gReceiver, waitpid(gReceiver, &st, 0));
    gReceiver = -1;
    bool failedFast = false;
    for (int i = 0; i < 200 && !failedFast; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        Return<void> r = cb->Notify(4, 5, 6, "dead");
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        if (!r.isOk()) {
            EXPECT_LT(ms, 2000);  // no waiting out a time-out; generous for a loaded machine
            failedFast = true;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EXPECT_TRUE(failedFast);
}

}  // namespace

int main(int argc, char** argv) {
    // Both serving processes start before this one touches the transport.
    gService = fork();
    if (gService == 0) serve();
    gReceiver = fork();
    if (gReceiver == 0) receive();
    ::testing::InitGoogleTest(&argc, argv);
    int rc = 1;
    if (gService > 0 && gReceiver > 0) {
        // wait for the registrations
        for (int i = 0; i < 600; ++i) {
            if (V1_0::IVxMediaPlayerStore::tryGetService(kStore10) != nullptr &&
                V1_0::IMediaCallBack::tryGetService(kReceiver) != nullptr &&
                V1_1::IVxPlayerMetadataStore::tryGetService(kStore) != nullptr) {
                break;
            }
            usleep(50 * 1000);
        }
        rc = RUN_ALL_TESTS();
    }
    for (pid_t pid : {gService, gReceiver}) {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    return rc;
}
