// The direct path across processes: two-way calls without binder objects go straight to the
// owner over the channel the broker introduced; everything else still goes through the broker.
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <hwbinder/Binder.h>
#include <hwbinder/HwBinderTestControl.h>
#include <hwbinder/HwServiceRegistry.h>
#include <hwbinder/IPCThreadState.h>
#include <hwbinder/Parcel.h>
#include <hwbinder/ProcessState.h>

#include "PeerFixture.h"
#include "TestPeer.h"

using namespace android;
using namespace android::hardware;
using namespace kvtest;
using namespace std::chrono_literals;

namespace {

constexpr size_t kDirectLimit = 64 * 1024;

int32_t gettidNow() { return static_cast<int32_t>(syscall(SYS_gettid)); }

// Attached to a request, a non-null binder object sends it through the broker.
const sp<IBinder>& brokerToken() {
    static sp<IBinder> token = new BHwBinder;
    return token;
}

uint64_t made() { return testctl::directCallsMade(); }

// The peer's STATS, asked through the broker so that asking counts on no direct channel.
Stats stats(const sp<IBinder>& svc) {
    Parcel d, r;
    d.writeInterfaceToken(kToken);
    d.writeStrongBinder(brokerToken());
    Stats s;
    EXPECT_EQ(svc->transact(STATS, d, &r), OK);
    s.inFlight = r.readInt32();
    s.mostAtOnce = r.readInt32();
    s.finished = r.readInt32();
    r.readUint64(&s.directMade);
    r.readUint64(&s.directServed);
    r.readUint64(&s.directOpen);
    return s;
}

// Polls the peer until pred holds or the deadline passes; the last STATS seen.
Stats waitStats(const sp<IBinder>& svc, const std::function<bool(const Stats&)>& pred,
                std::chrono::milliseconds limit = 10s) {
    auto end = Clock::now() + limit;
    Stats s = stats(svc);
    while (!pred(s) && Clock::now() < end) {
        usleep(20000);
        s = stats(svc);
    }
    return s;
}

// The owner counts a direct call once its reply is out: the count may trail the reply.
uint64_t servedOnceAtLeast(const sp<IBinder>& svc, uint64_t n) {
    return waitStats(svc, [n](const Stats& s) { return s.directServed >= n; }).directServed;
}

void fillEcho(Parcel& d, size_t n, uint8_t seed) {
    d.writeInt32(static_cast<int32_t>(n));
    auto* p = static_cast<uint8_t*>(d.writeInplace(n));
    for (size_t i = 0; i < n; i++) p[i] = static_cast<uint8_t>(seed + i * 7);
}

::testing::AssertionResult echoedBack(const Parcel& r, size_t n, uint8_t seed) {
    if (r.readInt32() != static_cast<int32_t>(n)) return ::testing::AssertionFailure() << "length differs";
    const auto* p = static_cast<const uint8_t*>(r.readInplace(n));
    if (n > 0 && p == nullptr) return ::testing::AssertionFailure() << "reply too short";
    for (size_t i = 0; i < n; i++) {
        if (p[i] != static_cast<uint8_t>(seed + i * 7)) return ::testing::AssertionFailure() << "byte " << i << " differs";
    }
    return ::testing::AssertionSuccess();
}

size_t fdCount() {
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr) n++;
        closedir(d);
    }
    return n;
}

// The count once the pool's threads have made their connections.
size_t settledFdCount() {
    size_t n = fdCount();
    for (int i = 0; i < 100; i++) {
        usleep(50000);
        size_t m = fdCount();
        if (m == n) return n;
        n = m;
    }
    return n;
}

bool waitFdCount(size_t n) {
    for (int i = 0; i < 500 && fdCount() != n; i++) usleep(20000);
    return fdCount() == n;
}

// Kills the peer if the test is not done within the limit: a hang fails the call instead of
// the whole run.
class Watchdog {
public:
    Watchdog(pid_t pid, std::chrono::seconds limit) : mThread([this, pid, limit] {
        std::unique_lock<std::mutex> l(mLock);
        if (!mCv.wait_for(l, limit, [this] { return mDone; })) {
            fired = true;
            kill(pid, SIGKILL);
        }
    }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> l(mLock);
            mDone = true;
            mCv.notify_all();
        }
        mThread.join();
    }
    std::atomic<bool> fired{false};

private:
    std::mutex mLock;
    std::condition_variable mCv;
    bool mDone = false;
    std::thread mThread;
};

class DirectTest : public PeerTest {
protected:
    // The broker introduces callers only to an owner that serves; one call through it (a
    // binder aboard) waits for that, so every call after may go direct.
    void SetUp() override {
        PeerTest::SetUp();
        if (mSvc != nullptr) stats(mSvc);
    }
    Parcel& intReq(int32_t v) {
        Parcel& d = req();
        d.writeInt32(v);
        return d;
    }
    // n WHOAMI calls, each answered with our pid; how many of them went direct.
    uint64_t whoamiCalls(int n) {
        uint64_t before = made();
        for (int i = 0; i < n; i++) {
            Parcel r;
            EXPECT_EQ(call(WHOAMI, req(), &r), OK);
            EXPECT_EQ(r.readInt32(), getpid());
        }
        return made() - before;
    }
};

class SingleThreadTest : public DirectTest {
protected:
    const char* peerMode() const override { return "single"; }
};

// On CB_PING it calls the service itself (a thread serving a transaction) and notes what
// that call saw.
class CallingCallback : public BHwBinder {
public:
    sp<IBinder> target;
    status_t innerResult = UNKNOWN_ERROR;
    int32_t innerPid = 0;
    int32_t innerTid = 0;  // the peer's thread that served it
    uint64_t innerDirect = ~0ull;

protected:
    status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t, TransactCallback) override {
        if (!data.enforceInterface(kToken) || code != CB_PING) return BAD_TYPE;
        Parcel d, r;
        d.writeInterfaceToken(kToken);
        uint64_t before = made();
        innerResult = target->transact(WHOAMI, d, &r);
        innerDirect = made() - before;
        innerPid = r.readInt32();
        r.readInt32();
        r.readInt32();
        innerTid = r.readInt32();
        reply->writeInt32(data.readInt32() + 1000);
        reply->writeInt32(gettidNow());
        return OK;
    }
};

// On a death notice it calls the service and notes what that call saw, and on which thread.
struct CallingRecipient : public Recipient {
    sp<IBinder> target;
    status_t innerResult = UNKNOWN_ERROR;
    int32_t innerPid = 0;
    uint64_t innerDirect = ~0ull;
    void binderDied(const wp<IBinder>& w) override {
        Parcel d, r;
        d.writeInterfaceToken(kToken);
        uint64_t before = made();
        status_t err = target->transact(WHOAMI, d, &r);
        {
            std::lock_guard<std::mutex> l(lock);
            innerResult = err;
            innerDirect = made() - before;
            innerPid = r.readInt32();
        }
        Recipient::binderDied(w);
    }
};

}  // namespace

// Which calls take the direct channel: each case thrice, the caller's and the server's
// counters grow by exactly the direct ones, and every call is answered in full.
TEST_F(DirectTest, CallsWithoutBinderObjectsGoDirectOthersThroughTheBroker) {
    int fd = tempFileWith("abcdefgh");
    ASSERT_GE(fd, 0);
    native_handle_t* fdHandle = native_handle_create(1, 0);
    fdHandle->data[0] = fd;
    static char text[] = "characters under a parent";
    TextObject tree{reinterpret_cast<uintptr_t>(text), sizeof(text), 0};

    auto whoami = [&](const Parcel& r) {
        EXPECT_EQ(r.readInt32(), getpid());
        EXPECT_EQ(static_cast<uid_t>(r.readInt32()), getuid());
        EXPECT_EQ(r.readInt32(), mPid);
    };
    struct Case {
        const char* what;
        uint32_t code;
        bool direct;
        std::function<void(Parcel&)> fill;
        std::function<void(const Parcel&)> check;
    };
    std::vector<Case> cases = {
        {"plain data", WHOAMI, true, [](Parcel&) {}, whoami},
        {"null binder", WHOAMI, true, [](Parcel& d) { d.writeStrongBinder(nullptr); }, whoami},
        {"buffer tree", ECHO_TREE, true,
         [&](Parcel& d) {
             size_t parent, child;
             d.writeBuffer(&tree, 16, &parent);
             d.writeEmbeddedBuffer(text, sizeof(text), &child, parent, 0);
         },
         [&](const Parcel& r) {
             size_t parent, child;
             const void* obj;
             const void* chars;
             ASSERT_EQ(r.readBuffer(16, &parent, &obj), OK);
             ASSERT_EQ(r.readEmbeddedBuffer(sizeof(text), &child, parent, 0, &chars), OK);
             EXPECT_STREQ(static_cast<const char*>(chars), text);
         }},
        {"file descriptor", READ_FD, true,
         [&](Parcel& d) {
             lseek(fd, 0, SEEK_SET);
             d.writeNativeHandleNoDup(fdHandle);  // the parcel keeps the pointer
         },
         [](const Parcel& r) {
             ASSERT_EQ(r.readInt32(), 8);
             EXPECT_EQ(memcmp(r.readInplace(8), "abcdefgh", 8), 0);
         }},
        {"48 KiB", ECHO, true, [](Parcel& d) { fillEcho(d, 48 * 1024, 3); },
         [](const Parcel& r) { EXPECT_TRUE(echoedBack(r, 48 * 1024, 3)); }},
        {"a binder object", WHOAMI, false, [](Parcel& d) { d.writeStrongBinder(brokerToken()); }, whoami},
        {"past 64 KiB", ECHO, false, [](Parcel& d) { fillEcho(d, kDirectLimit + 16 * 1024, 5); },
         [](const Parcel& r) { EXPECT_TRUE(echoedBack(r, kDirectLimit + 16 * 1024, 5)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint64_t before = made();
        uint64_t servedBefore = stats(mSvc).directServed;
        for (int i = 0; i < 3; i++) {
            Parcel& d = req();
            c.fill(d);
            Parcel r;
            ASSERT_EQ(call(c.code, d, &r), OK);
            c.check(r);
        }
        uint64_t expect = c.direct ? 3 : 0;
        EXPECT_EQ(made() - before, expect);
        EXPECT_EQ(servedOnceAtLeast(mSvc, servedBefore + expect) - servedBefore, expect);
    }
    req();  // the parcel lets go of the handle
    native_handle_close(fdHandle);
    native_handle_delete(fdHandle);

    // Errors, and replies bigger than a channel carries, come back as they are.
    uint64_t before = made();
    Parcel r;
    EXPECT_EQ(call(99, req(), &r), UNKNOWN_TRANSACTION);
    Parcel foreign;
    foreign.writeInterfaceToken("kv.other@1.0::IOther");
    EXPECT_EQ(call(WHOAMI, foreign, &r), BAD_TYPE);
    Parcel big;
    ASSERT_EQ(call(BIG_REPLY, intReq(512 * 1024), &big), OK);
    EXPECT_EQ(big.dataSize(), 512u * 1024);
    const auto* bytes = static_cast<const uint8_t*>(big.readInplace(512 * 1024));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[0], 0x5a);
    EXPECT_EQ(bytes[512 * 1024 - 1], 0x5a);
    EXPECT_EQ(call(BIG_REPLY, intReq(static_cast<int32_t>(kMaxTransactionBytes + 4)), &r), FAILED_TRANSACTION);
    EXPECT_EQ(made() - before, 4u);
    Parcel after;
    ASSERT_EQ(call(WHOAMI, req(), &after), OK);
    EXPECT_EQ(after.readInt32(), getpid());

    // Descriptors in a reply come over the channel too, owned by the reply.
    size_t fds0 = settledFdCount();
    before = made();
    for (int i = 0; i < 3; i++) {
        Parcel rf;
        ASSERT_EQ(call(PIPE_FDS, intReq(3), &rf), OK);
        const native_handle_t* h = nullptr;
        ASSERT_EQ(rf.readNativeHandleNoDup(&h), OK);
        ASSERT_EQ(h->numFds, 3);
        for (int k = 0; k < 3; k++) {
            char buf[8];
            ssize_t n = read(h->data[k], buf, sizeof(buf));
            EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "fd" + std::to_string(k));
        }
    }
    EXPECT_EQ(made() - before, 3u);
    EXPECT_TRUE(waitFdCount(fds0)) << fdCount() << " descriptors, " << fds0 << " before";

    // One-way calls always go through the broker.
    before = made();
    for (int i = 0; i < 5; i++) {
        Parcel& d = req();
        d.writeInt32(i);
        ASSERT_EQ(call(RECORD, d, nullptr, IBinder::FLAG_ONEWAY), OK);
    }
    EXPECT_EQ(made() - before, 0u);

    // Another thread has a channel of its own and is seen as this process too.
    before = made();
    std::thread([&] {
        for (int i = 0; i < 3; i++) {
            Parcel d, r;
            d.writeInterfaceToken(kToken);
            ASSERT_EQ(mSvc->transact(WHOAMI, d, &r), OK);
            whoami(r);
        }
    }).join();
    EXPECT_EQ(made() - before, 3u);
}

// A callback made while the owner serves a direct call comes back on the waiting thread, and
// what that thread calls while serving the callback goes through the broker.
TEST_F(DirectTest, CallbackDuringDirectCallRunsOnTheWaitingThread) {
    sp<Callback> cb = new Callback;
    Parcel& h = req();
    h.writeStrongBinder(cb);
    Parcel hr;
    ASSERT_EQ(call(HOLD, h, &hr), OK);

    auto pingHeld = [&](const sp<IBinder>& svc, int32_t v) {
        uint64_t before = made();
        Parcel d, r;
        d.writeInterfaceToken(kToken);
        d.writeInt32(v);
        ASSERT_EQ(svc->transact(CALL_HELD, d, &r), OK);
        EXPECT_EQ(r.readInt32(), v + 1000);
        EXPECT_EQ(r.readInt32(), gettidNow());
        EXPECT_EQ(made() - before, 1u);
    };
    for (int i = 0; i < 3; i++) pingHeld(mSvc, i);
    std::thread([&] { pingHeld(mSvc, 7); }).join();

    sp<CallingCallback> calling = new CallingCallback;
    calling->target = mSvc;
    Parcel& h2 = req();
    h2.writeStrongBinder(calling);
    ASSERT_EQ(call(HOLD, h2, &hr), OK);
    uint64_t before = made();
    Parcel& d = intReq(11);
    Parcel r;
    ASSERT_EQ(call(CALL_HELD, d, &r), OK);
    EXPECT_EQ(r.readInt32(), 1011);
    EXPECT_EQ(r.readInt32(), gettidNow());
    EXPECT_EQ(calling->innerResult, OK);
    EXPECT_EQ(calling->innerPid, getpid());
    EXPECT_EQ(calling->innerTid, r.readInt32());  // the peer's thread waiting in the chain
    EXPECT_EQ(calling->innerDirect, 0u);
    EXPECT_EQ(made() - before, 1u);
}

// A pool thread serving nothing (here running a death notice) calls through the broker.
TEST_F(DirectTest, PoolThreadCallsGoThroughTheBroker) {
    OtherPeer second("second");
    ASSERT_NE(second.svc, nullptr);
    sp<IBinder> svc2 = second.svc;
    sp<CallingRecipient> rec = new CallingRecipient;
    rec->target = mSvc;
    ASSERT_EQ(svc2->linkToDeath(rec), OK);
    second.end();
    ASSERT_TRUE(rec->waitFor(10s));
    std::lock_guard<std::mutex> l(rec->lock);
    EXPECT_EQ(rec->innerResult, OK);
    EXPECT_EQ(rec->innerPid, getpid());
    // The notice thread is no pool thread and may call direct; the pool's threads may not.
    if (rec->thread != "HwBinder:notice") EXPECT_EQ(rec->innerDirect, 0u) << rec->thread;
}

// test -> peer 1 (direct) -> peer 2 (broker) -> callback into the test: on the waiting thread.
TEST_F(DirectTest, ThreeProcessChainComesBackToTheWaitingThread) {
    OtherPeer second("second");
    ASSERT_NE(second.svc, nullptr);
    sp<IBinder> svc2 = second.svc;
    sp<Callback> cb = new Callback;
    Parcel h;
    h.writeInterfaceToken(kToken);
    h.writeStrongBinder(cb);
    Parcel hr;
    ASSERT_EQ(svc2->transact(HOLD, h, &hr), OK);

    auto forward = [&](int32_t v) {
        uint64_t before = made();
        uint64_t served = stats(mSvc).directServed;
        Parcel d, r;
        d.writeInterfaceToken(kToken);
        d.writeCString(second.name.c_str());
        d.writeInt32(v);
        ASSERT_EQ(mSvc->transact(FORWARD, d, &r), OK);
        EXPECT_EQ(r.readInt32(), v + 1000);
        EXPECT_EQ(r.readInt32(), gettidNow());
        EXPECT_EQ(made() - before, 1u);
        EXPECT_EQ(servedOnceAtLeast(mSvc, served + 1) - served, 1u);
    };
    for (int i = 0; i < 3; i++) forward(100 + i);
    std::thread([&] { forward(200); }).join();
}

// A child forked without exec after the parent's thread has its channel: the channel it
// inherited names nothing for it, it calls as itself, and the parent's channel goes on.
TEST_F(DirectTest, ForkedChildDoesNotCallOnTheParentsChannel) {
    Parcel w;
    uint64_t before = made();
    ASSERT_EQ(call(WHOAMI, req(), &w), OK);
    ASSERT_EQ(made() - before, 1u);
    EXPECT_EQ(forkedChildCalls(mSvc, mName), 0);
    EXPECT_EQ(whoamiCalls(3), 3u);
}

// A reply with binders comes through the broker to the waiting caller: a new object works,
// the same object is the same proxy, our own object comes home as itself.
TEST_F(DirectTest, ReplyCarryingBindersKeepsIdentity) {
    uint64_t before = made();
    Parcel r1, r2;
    ASSERT_EQ(call(GET_OBJECT, req(), &r1), OK);
    ASSERT_EQ(call(GET_OBJECT, req(), &r2), OK);
    sp<IBinder> a = r1.readStrongBinder(), b = r2.readStrongBinder();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_NE(a->remoteBinder(), nullptr);
    EXPECT_NE(a, mSvc);

    Parcel rs;
    ASSERT_EQ(call(SPAWN, req(), &rs), OK);
    sp<IBinder> spawned = rs.readStrongBinder();
    ASSERT_NE(spawned, nullptr);
    EXPECT_NE(spawned, mSvc);
    Parcel d, rw;
    d.writeInterfaceToken(kToken);
    ASSERT_EQ(spawned->transact(WHOAMI, d, &rw), OK);
    EXPECT_EQ(rw.readInt32(), getpid());
    EXPECT_EQ(made() - before, 4u);

    sp<Callback> cb = new Callback;
    Parcel& h = req();
    h.writeStrongBinder(cb);
    Parcel hr;
    ASSERT_EQ(call(HOLD, h, &hr), OK);
    before = made();
    for (int i = 0; i < 2; i++) {
        Parcel r;
        ASSERT_EQ(call(GET_HELD, req(), &r), OK);
        sp<IBinder> back = r.readStrongBinder();
        EXPECT_EQ(back, cb);
        ASSERT_NE(back, nullptr);
        EXPECT_NE(back->localBinder(), nullptr);
    }
    EXPECT_EQ(made() - before, 2u);
    // The peer still holds ours: the reply's reference was its own.
    Parcel r;
    ASSERT_EQ(call(CALL_HELD, intReq(5), &r), OK);
    EXPECT_EQ(r.readInt32(), 1005);
}

TEST_F(DirectTest, SigkilledServerFailsTheDirectCallPromptly) {
    sp<Recipient> rec = new Recipient;
    ASSERT_EQ(mSvc->linkToDeath(rec, reinterpret_cast<void*>(0x55)), OK);
    uint64_t before = made();
    Parcel w;
    ASSERT_EQ(call(WHOAMI, req(), &w), OK);
    EXPECT_EQ(made() - before, 1u);  // this thread has its channel

    Clock::time_point killedAt;
    std::atomic<bool> killed{false};
    std::thread killer([&] {
        // Until the slow call is being served (STATS is the other call in flight).
        waitStats(mSvc, [](const Stats& s) { return s.inFlight >= 2; }, 20s);
        killedAt = Clock::now();
        kill(mPid, SIGKILL);
        killed = true;
    });
    Parcel r;
    status_t err = call(SLEEP_MS, intReq(60000), &r);
    auto answeredAt = Clock::now();
    killer.join();
    EXPECT_EQ(err, DEAD_OBJECT);
    ASSERT_TRUE(killed.load());
    EXPECT_LT(answeredAt - killedAt, 5s);
    ASSERT_TRUE(rec->waitFor(5s));
    EXPECT_EQ(rec->who.promote(), mSvc);

    // Direct-eligible or not, from this thread or a new one: DEAD_OBJECT.
    Parcel r2;
    EXPECT_EQ(call(WHOAMI, req(), &r2), DEAD_OBJECT);
    Parcel& withBinder = req();
    withBinder.writeStrongBinder(brokerToken());
    EXPECT_EQ(call(WHOAMI, withBinder, &r2), DEAD_OBJECT);
    std::thread([&] {
        Parcel d, r3;
        d.writeInterfaceToken(kToken);
        EXPECT_EQ(mSvc->transact(WHOAMI, d, &r3), DEAD_OBJECT);
    }).join();
    int st;
    waitpid(mPid, &st, 0);
    mPid = -1;
}

// The peer's pool is its four started threads and its main thread: as many direct calls run
// at once, and no more.
TEST_F(DirectTest, DirectCallsOverlapUpToThePoolSize) {
    constexpr int kPool = static_cast<int>(kDefaultMaxBinderThreads) + 1;
    uint64_t before = made();
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kPool + 1; i++) {
        threads.emplace_back([&] {
            Parcel d, r;
            d.writeInterfaceToken(kToken);
            d.writeInt32(1500);
            if (mSvc->transact(SLEEP_MS, d, &r) == OK) ok++;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), kPool + 1);
    EXPECT_EQ(made() - before, static_cast<uint64_t>(kPool + 1));
    EXPECT_EQ(stats(mSvc).mostAtOnce, kPool);
}

// Direct two-way, one-way and binder-carrying calls from several threads at once: the
// one-thread service still serves one at a time.
TEST_F(SingleThreadTest, OneThreadServiceServesOneCallAtATime) {
    constexpr int kThreads = 6, kRounds = 9, kMs = 15;
    uint64_t before = made();
    Stats s0 = stats(mSvc);
    std::atomic<int> ok{0}, direct{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; i++) {
                Parcel d, r;
                d.writeInterfaceToken(kToken);
                d.writeInt32(kMs);
                switch ((t + i) % 3) {
                    case 0:
                        if (mSvc->transact(SLEEP_MS, d, &r) == OK) ok++;
                        direct++;
                        break;
                    case 1:
                        if (mSvc->transact(SLEEP_MS, d, nullptr, IBinder::FLAG_ONEWAY) == OK) ok++;
                        break;
                    default:
                        d.writeStrongBinder(brokerToken());
                        if (mSvc->transact(SLEEP_MS, d, &r) == OK) ok++;
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), kThreads * kRounds);
    Stats s = waitStats(mSvc, [&](const Stats& x) { return x.finished - s0.finished >= kThreads * kRounds; }, 30s);
    EXPECT_EQ(s.finished - s0.finished, kThreads * kRounds);
    EXPECT_EQ(s.mostAtOnce, 1);
    EXPECT_EQ(made() - before, static_cast<uint64_t>(direct.load()));
    EXPECT_EQ(servedOnceAtLeast(mSvc, s0.directServed + direct.load()) - s0.directServed,
              static_cast<uint64_t>(direct.load()));
}

// The one thread busy with a direct call calls back into us, and our waiting thread calls the
// service again: that call lands on the thread waiting in the chain, as no other may serve.
TEST_F(SingleThreadTest, NestedCallIntoABusyOneThreadServiceLandsInTheChain) {
    sp<CallingCallback> calling = new CallingCallback;
    calling->target = mSvc;
    Parcel& h = req();
    h.writeStrongBinder(calling);
    Parcel hr;
    ASSERT_EQ(call(HOLD, h, &hr), OK);
    uint64_t before = made();
    Parcel r;
    {
        Watchdog dog(mPid, 30s);
        ASSERT_EQ(call(CALL_HELD, intReq(3), &r), OK);
        ASSERT_FALSE(dog.fired.load()) << "deadlocked";
    }
    EXPECT_EQ(r.readInt32(), 1003);
    EXPECT_EQ(r.readInt32(), gettidNow());
    EXPECT_EQ(calling->innerResult, OK);
    EXPECT_EQ(calling->innerPid, getpid());
    EXPECT_EQ(calling->innerTid, r.readInt32());
    EXPECT_EQ(calling->innerDirect, 0u);
    EXPECT_EQ(made() - before, 1u);
    EXPECT_EQ(stats(mSvc).mostAtOnce, 2);  // CALL_HELD and the nested WHOAMI, one thread
}

// us -> the one-thread service (direct) -> a third process (broker) -> back into the service:
// the call lands on the service's busy thread, the only one that may serve it.
TEST_F(SingleThreadTest, CallBackThroughAThirdProcessLandsOnTheBusyThread) {
    OtherPeer second("second");
    ASSERT_NE(second.svc, nullptr);
    sp<IBinder> svc2 = second.svc;
    Parcel h;
    h.writeInterfaceToken(kToken);
    h.writeStrongBinder(mSvc);
    Parcel hr;
    ASSERT_EQ(svc2->transact(HOLD, h, &hr), OK);
    uint64_t before = made();
    Parcel& d = req();
    d.writeCString(second.name.c_str());
    d.writeInt32(5);
    Parcel r;
    {
        Watchdog dog(mPid, 30s);
        ASSERT_EQ(call(FORWARD, d, &r), OK);
        ASSERT_FALSE(dog.fired.load()) << "deadlocked";
    }
    EXPECT_EQ(r.readInt32(), 1005);
    int32_t pingTid = r.readInt32();
    EXPECT_EQ(pingTid, r.readInt32());  // the thread serving FORWARD served the ping
    EXPECT_EQ(made() - before, 1u);
}

// A caller killed in the middle of a direct call: the service (one thread, one slot) lives
// on, serves again and closes that channel.
TEST_F(SingleThreadTest, KilledCallerLeavesTheServiceServing) {
    Stats s0 = stats(mSvc);
    std::string mark = "/tmp/hwbmark" + std::to_string(getpid());
    unlink(mark.c_str());
    pid_t caller = spawnPeer({"caller", mName, "1500", mark});
    bool started = false;
    for (int i = 0; i < 1000 && !started; i++) {
        started = access(mark.c_str(), F_OK) == 0;
        if (!started) usleep(20000);
    }
    ASSERT_TRUE(started) << "the caller's call never reached the service";
    killPeer(caller);
    unlink(mark.c_str());
    Watchdog dog(mPid, 60s);
    // The slow call ends, its reply finds nobody; the service answers again.
    Stats s = waitStats(mSvc, [&](const Stats& x) {
        return x.finished > s0.finished && x.directServed > s0.directServed && x.directOpen == s0.directOpen;
    });
    EXPECT_GT(s.finished, s0.finished);
    EXPECT_EQ(s.directOpen, s0.directOpen);
    EXPECT_EQ(s.directServed - s0.directServed, 1u);  // the caller's call was a direct one
    EXPECT_EQ(whoamiCalls(3), 3u);
    EXPECT_EQ(stats(mSvc).mostAtOnce, 1);
    EXPECT_FALSE(dog.fired.load());
    int st;
    EXPECT_EQ(waitpid(mPid, &st, WNOHANG), 0);  // still running
}

// Threads that each hold a channel and wait; calls run one thread at a time so that each
// thread's call can be told direct or not.
class ParkedThreads {
public:
    explicit ParkedThreads(const sp<IBinder>& svc) : mSvc(svc) {}
    ~ParkedThreads() { endAll(); }
    // Starts a thread that calls once and parks; whether that call went direct.
    bool addOne() {
        uint64_t before = made();
        auto t = std::make_unique<Parked>();
        Parked* p = t.get();
        t->thread = std::thread([this, p] {
            callOnce();
            std::unique_lock<std::mutex> l(mLock);
            p->called = true;
            mCv.notify_all();
            mCv.wait(l, [p] { return p->again || p->leave; });
            if (p->leave) return;
            l.unlock();
            callOnce();
            l.lock();
            p->calledAgain = true;
            mCv.notify_all();
            mCv.wait(l, [p] { return p->leave; });
        });
        std::unique_lock<std::mutex> l(mLock);
        mCv.wait(l, [p] { return p->called; });
        mThreads.push_back(std::move(t));
        return made() - before == 1;
    }
    // Thread i calls once more; whether that call went direct.
    bool callAgain(size_t i) {
        uint64_t before = made();
        Parked* p = mThreads[i].get();
        std::unique_lock<std::mutex> l(mLock);
        p->again = true;
        mCv.notify_all();
        mCv.wait(l, [p] { return p->calledAgain; });
        return made() - before == 1;
    }
    void end(size_t i) {
        Parked* p = mThreads[i].get();
        {
            std::lock_guard<std::mutex> l(mLock);
            p->leave = true;
            mCv.notify_all();
        }
        if (p->thread.joinable()) p->thread.join();
    }
    void endAll() {
        for (size_t i = 0; i < mThreads.size(); i++) end(i);
    }
    size_t size() const { return mThreads.size(); }

private:
    struct Parked {
        std::thread thread;
        bool called = false, again = false, calledAgain = false, leave = false;
    };
    void callOnce() {
        Parcel d, r;
        d.writeInterfaceToken(kToken);
        EXPECT_EQ(mSvc->transact(WHOAMI, d, &r), OK);
        EXPECT_EQ(r.readInt32(), getpid());
    }
    sp<IBinder> mSvc;
    std::mutex mLock;
    std::condition_variable mCv;
    std::vector<std::unique_ptr<Parked>> mThreads;
};

// A process holds a bounded number of channels (a thread's channel to an owner is one); past
// that its calls go through the broker, and channels given back can be had again.
TEST_F(DirectTest, CallerChannelsAreBoundedAndComeBack) {
    uint64_t open0 = stats(mSvc).directOpen;
    ParkedThreads threads(mSvc);
    std::vector<bool> direct;
    for (size_t i = 0; i < kMaxDirectChannelsPerProcess + 6; i++) direct.push_back(threads.addOne());
    for (size_t i = 0; i < direct.size(); i++) {
        EXPECT_EQ(direct[i], i < kMaxDirectChannelsPerProcess) << "thread " << i;
    }
    EXPECT_EQ(stats(mSvc).directOpen - open0, kMaxDirectChannelsPerProcess);
    // Ten threads with a channel end; the six without one may have theirs now (a refused
    // caller asks again after a while).
    for (size_t i = 0; i < 10; i++) threads.end(i);
    uint64_t kept = kMaxDirectChannelsPerProcess - 10;
    EXPECT_EQ(waitStats(mSvc, [&](const Stats& s) { return s.directOpen == open0 + kept; }).directOpen, open0 + kept);
    usleep(1000000);
    for (size_t i = kMaxDirectChannelsPerProcess; i < threads.size(); i++) {
        EXPECT_TRUE(threads.callAgain(i)) << "thread " << i;
    }
    EXPECT_EQ(stats(mSvc).directOpen - open0, kept + 6);
    threads.endAll();
    EXPECT_EQ(waitStats(mSvc, [&](const Stats& s) { return s.directOpen == open0; }).directOpen, open0);
}

// Callers together may hold only so many channels into one owner; past that their calls go
// through the broker, and a caller's end gives its channels back.
TEST_F(DirectTest, ChannelsServedAreBounded) {
    constexpr size_t kPerHog = kMaxDirectChannelsPerProcess;
    const size_t hogs = kMaxDirectChannelsServed / kPerHog + 1;
    std::vector<pid_t> pids;
    for (size_t i = 0; i < hogs; i++) pids.push_back(spawnPeer({"hog", mName, std::to_string(kPerHog)}));
    Stats s = waitStats(mSvc, [](const Stats& x) { return x.directOpen >= kMaxDirectChannelsServed; }, 60s);
    EXPECT_EQ(s.directOpen, kMaxDirectChannelsServed);
    // Full: ours are refused, answered all the same.
    EXPECT_EQ(whoamiCalls(3), 0u);
    EXPECT_EQ(stats(mSvc).directOpen, kMaxDirectChannelsServed);
    for (pid_t p : pids) killPeer(p);
    EXPECT_EQ(waitStats(mSvc, [](const Stats& x) { return x.directOpen == 0; }).directOpen, 0u);
    usleep(1000000);  // a refused caller asks again after a while
    EXPECT_EQ(whoamiCalls(1), 1u);
}

// Channels that went with their thread, and nodes whose proxies went, no longer count
// against the caller's bound: far more short-lived threads and proxies than it may hold at
// once all go direct.
TEST_F(DirectTest, ShortLivedThreadsAndProxiesKeepGettingChannels) {
    constexpr int kRounds = 2 * static_cast<int>(kMaxDirectChannelsPerProcess) + 20;
    uint64_t open0 = stats(mSvc).directOpen;
    uint64_t before = made();
    for (int i = 0; i < kRounds; i++) {
        std::thread([&] {
            Parcel d, r;
            d.writeInterfaceToken(kToken);
            ASSERT_EQ(mSvc->transact(WHOAMI, d, &r), OK);
        }).join();
        // The broker learns of the thread's end on its own; let it catch up now and then.
        if (i % 16 == 15) waitStats(mSvc, [&](const Stats& s) { return s.directOpen == open0; });
    }
    EXPECT_EQ(made() - before, static_cast<uint64_t>(kRounds));
    before = made();
    std::thread([&] {
        for (int i = 0; i < kRounds; i++) {
            sp<IBinder> obj;
            {
                Parcel d, r;
                d.writeInterfaceToken(kToken);
                d.writeStrongBinder(brokerToken());
                ASSERT_EQ(mSvc->transact(SPAWN, d, &r), OK);
                obj = r.readStrongBinder();
            }
            ASSERT_NE(obj, nullptr);
            Parcel d, r;
            d.writeInterfaceToken(kToken);
            ASSERT_EQ(obj->transact(WHOAMI, d, &r), OK);
            obj.clear();
            if (i % 16 == 15) waitStats(mSvc, [&](const Stats& s) { return s.directOpen <= open0 + 1; });
        }
    }).join();
    EXPECT_EQ(made() - before, static_cast<uint64_t>(kRounds));
    EXPECT_EQ(waitStats(mSvc, [&](const Stats& s) { return s.directOpen == open0; }).directOpen, open0);
}

// A thread has one channel to an owner for all its nodes; it ends with the thread, on both
// sides.
TEST_F(DirectTest, ChannelEndsWithItsThread) {
    sp<IBinder> obj;
    {
        Parcel& d = req();
        d.writeStrongBinder(brokerToken());
        Parcel rs;
        ASSERT_EQ(call(SPAWN, d, &rs), OK);
        obj = rs.readStrongBinder();
        ASSERT_NE(obj, nullptr);
    }
    uint64_t open0 = stats(mSvc).directOpen;
    size_t fds0 = settledFdCount();
    std::mutex lock;
    std::condition_variable cv;
    bool called = false, leave = false;
    std::thread caller([&] {
        uint64_t before = made();
        for (const sp<IBinder>& b : {mSvc, obj, mSvc, obj}) {
            Parcel d, r;
            d.writeInterfaceToken(kToken);
            EXPECT_EQ(b->transact(WHOAMI, d, &r), OK);
        }
        EXPECT_EQ(made() - before, 4u);
        std::unique_lock<std::mutex> l(lock);
        called = true;
        cv.notify_all();
        cv.wait(l, [&] { return leave; });
    });
    {
        std::unique_lock<std::mutex> l(lock);
        EXPECT_TRUE(cv.wait_for(l, 10s, [&] { return called; }));
    }
    EXPECT_EQ(waitStats(mSvc, [&](const Stats& s) { return s.directOpen == open0 + 1; }).directOpen, open0 + 1);
    EXPECT_GT(fdCount(), fds0);  // the thread's broker connection and its end of the channel
    {
        std::lock_guard<std::mutex> l(lock);
        leave = true;
        cv.notify_all();
    }
    caller.join();
    EXPECT_EQ(waitStats(mSvc, [&](const Stats& s) { return s.directOpen == open0; }).directOpen, open0);
    EXPECT_TRUE(waitFdCount(fds0)) << fdCount() << " descriptors, " << fds0 << " before";

    // Channels come back when needed.
    uint64_t before = made();
    Parcel r;
    ASSERT_EQ(call(WHOAMI, req(), &r), OK);
    EXPECT_EQ(r.readInt32(), getpid());
    EXPECT_EQ(made() - before, 1u);
}

// Once a thread holds no proxy into the owner any more, its channel there closes on both sides.
// A thread keeps its channel into a live owner when its proxies there go: the next proxy
// into that process calls on it, with no descriptor more on either side.
TEST_F(DirectTest, ChannelOutlivesTheProxiesIntoALiveOwner) {
    OtherPeer other("other");
    ASSERT_NE(other.svc, nullptr);
    sp<IBinder> svc = other.svc;
    other.svc.clear();
    uint64_t open0 = stats(svc).directOpen;  // and it serves
    size_t fds0 = settledFdCount();
    auto twoCalls = [&] {
        uint64_t before = made();
        for (int i = 0; i < 2; i++) {
            Parcel d, r;
            d.writeInterfaceToken(kToken);
            EXPECT_EQ(svc->transact(WHOAMI, d, &r), OK);
        }
        EXPECT_EQ(made() - before, 2u);
        EXPECT_EQ(stats(svc).directOpen, open0 + 1);
    };
    twoCalls();
    size_t withChannel = fdCount();
    EXPECT_GT(withChannel, fds0);  // our end of the channel
    svc.clear();  // our only proxy into that process
    svc = registry::getService(serviceName(other.name), false);
    ASSERT_NE(svc, nullptr);
    twoCalls();
    EXPECT_EQ(fdCount(), withChannel);
}

// A channel whose owner has ended is closed on the caller's side too, though its thread lives on.
TEST_F(DirectTest, ChannelToAnEndedOwnerIsClosed) {
    size_t fds0 = settledFdCount();
    for (int round = 0; round < 3; round++) {
        OtherPeer other("other");
        ASSERT_NE(other.svc, nullptr);
        sp<IBinder> svc = other.svc;
        other.svc.clear();
        stats(svc);  // it serves
        uint64_t before = made();
        Parcel d, r;
        d.writeInterfaceToken(kToken);
        ASSERT_EQ(svc->transact(WHOAMI, d, &r), OK);
        EXPECT_EQ(made() - before, 1u);
        sp<Recipient> rec = new Recipient;
        ASSERT_EQ(svc->linkToDeath(rec), OK);
        other.end();
        ASSERT_TRUE(rec->waitFor(10s));
        svc.clear();
    }
    EXPECT_TRUE(waitFdCount(fds0)) << fdCount() << " descriptors, " << fds0 << " before";
}

// Many threads each calling, some calls through the broker among them: every thread gets
// its own replies.
TEST_F(DirectTest, ManyThreadsEachGetTheirOwnReplies) {
    constexpr int kThreads = 12, kRounds = 120;
    uint64_t before = made();
    uint64_t served = stats(mSvc).directServed;
    std::atomic<int> good{0}, direct{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; i++) {
                size_t n = static_cast<size_t>((t * 131 + i * 17) % 3000);
                auto seed = static_cast<uint8_t>(t * 16 + i);
                Parcel d, r;
                d.writeInterfaceToken(kToken);
                fillEcho(d, n, seed);
                bool viaBroker = i % 10 == 9;
                if (viaBroker) d.writeStrongBinder(brokerToken());
                status_t err = mSvc->transact(ECHO, d, &r);
                if (!viaBroker) direct++;
                if (err == OK && echoedBack(r, n, seed)) {
                    good++;
                } else {
                    ADD_FAILURE() << "thread " << t << " round " << i << ": " << err;
                    return;
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), kThreads * kRounds);
    EXPECT_EQ(made() - before, static_cast<uint64_t>(direct.load()));
    EXPECT_EQ(servedOnceAtLeast(mSvc, served + direct.load()) - served, static_cast<uint64_t>(direct.load()));
}
