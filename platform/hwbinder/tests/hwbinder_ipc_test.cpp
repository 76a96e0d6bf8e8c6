// The transport across processes: a peer program in the same sandbox, the broker between.
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include <hwbinder/Binder.h>
#include <hwbinder/BpHwBinder.h>
#include <hwbinder/HwServiceRegistry.h>
#include <hwbinder/IPCThreadState.h>
#include <hwbinder/Parcel.h>
#include <hwbinder/ProcessState.h>

#include "PeerFixture.h"
#include "TestPeer.h"
#include "Wire.h"

using namespace android;
using namespace android::hardware;
using namespace kvtest;

// The request holds two linked buffers: a 16-byte parent and the 300 characters that the pointer
// at its offset 0 refers to. After the echo the test checks that this pointer names the receiver's
// own copy, since an address from the sender means nothing in another process.
TEST_F(PeerTest, BufferTreeCrossesWithPointerFixup) {
    // A 16-byte string object whose characters (with NUL bytes) hang under it.
    std::string text(300, 'x');
    // NULs land at 0, 7, 14 and so on up to 294, 43 in total, the first one at the very start. Any
    // step that treated the text as a C string would cut it to nothing, so the comparison below
    // goes by length.
    for (size_t i = 0; i < text.size(); i += 7) text[i] = '\0';
    TextObject obj{reinterpret_cast<uintptr_t>(text.data()), static_cast<uint32_t>(text.size()), 0};
    Parcel& d = req();
    size_t parent, child;
    ASSERT_EQ(d.writeBuffer(&obj, 16, &parent), OK);
    // The parent has to be written first, because the child names it by the value that writeBuffer
    // stored in parent. The last argument, 0, is the offset of the pointer field inside the
    // parent.
    ASSERT_EQ(d.writeEmbeddedBuffer(text.data(), text.size(), &child, parent, 0), OK);
    Parcel r;
    ASSERT_EQ(call(ECHO_TREE, d, &r), OK);
    const void* got;
    ASSERT_EQ(r.readBuffer(16, &parent, &got), OK);
    const void* chars;
    ASSERT_EQ(r.readEmbeddedBuffer(text.size(), &child, parent, 0, &chars), OK);
    uint64_t ptr;
    // The first 8 bytes of the received parent are its pointer field. It must equal the address at
    // which the child was read, and must differ from the address of text in the sender.
    memcpy(&ptr, got, 8);
    EXPECT_EQ(ptr, reinterpret_cast<uintptr_t>(chars));
    EXPECT_NE(chars, static_cast<const void*>(text.data()));
    EXPECT_EQ(std::string(static_cast<const char*>(chars), text.size()), text);

    // A null child crosses as null and leaves the parent's pointer 0.
    obj = {0, 0, 0};
    Parcel& d2 = req();
    d2.writeBuffer(&obj, 16, &parent);
    d2.writeEmbeddedBuffer(nullptr, 0, &child, parent, 0);
    Parcel r2;
    ASSERT_EQ(call(ECHO_TREE, d2, &r2), OK);
    ASSERT_EQ(r2.readBuffer(16, &parent, &got), OK);
    // The nullable read is needed here: the strict readEmbeddedBuffer is for children that must be
    // present.
    ASSERT_EQ(r2.readNullableEmbeddedBuffer(0, &child, parent, 0, &chars), OK);
    EXPECT_EQ(chars, nullptr);
    memcpy(&ptr, got, 8);
    EXPECT_EQ(ptr, 0u);
}

// The WHOAMI reply is read as three ints in a fixed order: the caller's pid, the caller's uid,
// then the peer's own pid. The first two must match this process although it never put them into
// the request.
TEST_F(PeerTest, ServerSeesCallerPidAndUid) {
    Parcel r;
    ASSERT_EQ(call(WHOAMI, req(), &r), OK);
    EXPECT_EQ(r.readInt32(), getpid());
    EXPECT_EQ(static_cast<uid_t>(r.readInt32()), getuid());
    EXPECT_EQ(r.readInt32(), mPid);
    // Outside a transaction a thread sees its own process.
    EXPECT_EQ(IPCThreadState::self()->getCallingPid(), getpid());
}

// While transact waits for the CALL_BACK reply, the peer calls cb, which was sent in the request.
// The reply brings back the callback's result, i + 1000, and the id of the thread it ran on. That
// id must be the waiting thread's, so a nested call does not need a free pool thread.
TEST_F(PeerTest, NestedCallbackRunsOnTheWaitingThread) {
    sp<Callback> cb = new Callback;
    for (int i = 0; i < 3; i++) {
        Parcel& d = req();
        d.writeStrongBinder(cb);
        d.writeInt32(i);
        Parcel r;
        ASSERT_EQ(call(CALL_BACK, d, &r), OK);
        EXPECT_EQ(r.readInt32(), i + 1000);
        // gettid is evaluated here on the thread that made the call, so a callback served by a
        // pool thread would give a different number.
        EXPECT_EQ(r.readInt32(), static_cast<int32_t>(syscall(SYS_gettid)));
    }
    // From another thread of ours, the callback comes back to that thread.
    std::thread([&] {
        // This thread builds its own parcel and calls the proxy directly, so it shares no request
        // parcel with the main thread. The token goes in first, ahead of the arguments.
        Parcel d;
        d.writeInterfaceToken(kToken);
        d.writeStrongBinder(cb);
        d.writeInt32(7);
        Parcel r;
        ASSERT_EQ(mSvc->transact(CALL_BACK, d, &r), OK);
        EXPECT_EQ(r.readInt32(), 1007);
        EXPECT_EQ(r.readInt32(), static_cast<int32_t>(syscall(SYS_gettid)));
    }).join();
}

// Four calls of 400 ms would take 1600 ms if served one after another, and about 400 ms if they
// all overlap. The 1200 ms limit rules out serial service and leaves room for a slow machine.
TEST_F(PeerTest, PoolThreadsServeCallsConcurrently) {
    // The peer runs the default pool plus its main thread: four slow calls overlap.
    auto t0 = Clock::now();
    std::vector<std::thread> threads;
    // The four threads count their successes here, so the counter is atomic; the main thread reads
    // it after the joins.
    std::atomic<int> ok{0};
    for (int i = 0; i < 4; i++) {
        threads.emplace_back([&] {
            Parcel d, r;
            d.writeInterfaceToken(kToken);
            d.writeInt32(400);
            if (mSvc->transact(SLEEP_MS, d, &r) == OK) ok++;
        });
    }
    // The lambdas capture ok by reference, so the threads must have ended before it is read and
    // before it goes out of scope.
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), 4);
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(1200));
}

// A child forked without exec is a process of its own to the transport; what it inherited
// from its parent names nothing there.
TEST_F(PeerTest, ForkedChildGetsItsOwnConnection) {
    // The child works with the proxy and name it inherited from this process; a result of 0 is
    // success.
    EXPECT_EQ(forkedChildCalls(mSvc, mName), 0);
    // The parent's own connection is untouched.
    Parcel r;
    // The same proxy is used again after the fork. If the child had shared the parent's
    // connection, replies could have gone astray and the pid below could be the child's.
    ASSERT_EQ(call(WHOAMI, req(), &r), OK);
    EXPECT_EQ(r.readInt32(), getpid());
}

// Numbers 0 to 399 go out one-way, so the sender does not wait between them, and the peer's list
// must show them in the order sent.
TEST_F(PeerTest, OnewayCallsArriveInOrder) {
    constexpr int kCount = 400;
    for (int i = 0; i < kCount; i++) {
        Parcel& d = req();
        d.writeInt32(i);
        // A one-way call has no reply, hence the null reply parcel; OK says the call was accepted,
        // not that the peer has run it.
        ASSERT_EQ(call(RECORD, d, nullptr, IBinder::FLAG_ONEWAY), OK);
    }
    // Two-way calls may overtake one-way ones still queued: poll until all have arrived.
    std::vector<int32_t> got;
    // Up to 200 tries with 10 ms between them, about two seconds plus the time of the calls
    // themselves.
    for (int tries = 0; tries < 200; tries++) {
        Parcel r;
        ASSERT_EQ(call(GET_RECORD, req(), &r), OK);
        int32_t n = r.readInt32();
        // Every GET_RECORD reply carries the whole list so far, a count and then the values, so
        // the copy from the last try is dropped first.
        got.clear();
        for (int32_t i = 0; i < n; i++) got.push_back(r.readInt32());
        if (n == kCount) break;
        usleep(10000);
    }
    ASSERT_EQ(got.size(), static_cast<size_t>(kCount));
    // The size has been checked, so indexing is in range. ASSERT stops at the first number out of
    // place instead of printing hundreds of follow-up failures.
    for (int i = 0; i < kCount; i++) ASSERT_EQ(got[i], i) << "at " << i;
}

TEST_F(PeerTest, FdCrossesAsTheSameOpenFile) {
    int fd = tempFileWith("0123456789");
    ASSERT_GE(fd, 0);
    // With the offset at 2, a reader that shares the open file gets the 8 bytes "23456789" and
    // leaves the offset at 10. A peer that opened the file anew would start at 0 and not move our
    // offset.
    lseek(fd, 2, SEEK_SET);
    // One descriptor and two ints: data[0] is the descriptor, and the ints follow it at data[1]
    // and data[2].
    native_handle_t* h = native_handle_create(1, 2);
    h->data[0] = fd;
    h->data[1] = 11;
    h->data[2] = 22;
    Parcel& d = req();
    // The parcel refers to h itself, so h and its descriptor have to stay valid until the call is
    // over.
    ASSERT_EQ(d.writeNativeHandleNoDup(h), OK);
    Parcel r;
    ASSERT_EQ(call(READ_FD, d, &r), OK);
    int32_t n = r.readInt32();
    // The count is checked before the bytes are taken in place, as the string below is built from
    // exactly 8 of them.
    ASSERT_EQ(n, 8);
    const void* bytes = r.readInplace(8);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(bytes), 8), "23456789");
    // The peer's read moved our offset: one open file description.
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 10);
    // This closes fd, which sits in data[0], so there is no separate close; native_handle_delete
    // then frees just the memory.
    native_handle_close(h);
    native_handle_delete(h);
}

// Two directions are covered. An object of the peer fetched twice must give one and the same
// proxy, and an object of ours sent there and back must arrive as the local object, not as a proxy
// to ourselves.
TEST_F(PeerTest, BindersKeepIdentityAndComeHome) {
    Parcel r1, r2;
    ASSERT_EQ(call(GET_OBJECT, req(), &r1), OK);
    ASSERT_EQ(call(GET_OBJECT, req(), &r2), OK);
    sp<IBinder> a = r1.readStrongBinder(), b = r2.readStrongBinder();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);  // one node, one proxy in this process
    // A non-null remoteBinder marks a proxy; localBinder, used further down, marks an object
    // living in this process.
    EXPECT_NE(a->remoteBinder(), nullptr);
    EXPECT_NE(a, mSvc);

    sp<IBinder> mine = new Callback;
    // Two rounds are needed for the last check: the int in the reply is 0 in the first round and 1
    // in the second, when the peer meets the same proxy again. mine stays referenced here
    // throughout.
    for (int i = 0; i < 2; i++) {
        Parcel& d = req();
        d.writeStrongBinder(mine);
        Parcel r;
        ASSERT_EQ(call(RETURN_BINDER, d, &r), OK);
        sp<IBinder> back = r.readStrongBinder();
        EXPECT_EQ(back, mine);  // home as the object itself
        EXPECT_NE(back->localBinder(), nullptr);
        EXPECT_EQ(r.readInt32(), i == 0 ? 0 : 1);  // the peer saw one proxy for it
    }
}

// A handle in a reply stays valid although the replier drops its proxy right after.
TEST_F(PeerTest, HandleInReplySurvivesTheRepliersRelease) {
    // A second server takes part, so that b belongs neither to this process nor to the peer that
    // relays it. The relaying peer then holds just a passing reference.
    std::string other = uniqueName("other");
    pid_t pid = spawnPeer({"server", other});
    sp<IBinder> b = registry::getService(serviceName(other), true);
    ASSERT_NE(b, nullptr);
    // The reply and the peer's release race with each other, so one lucky pass proves little; 300
    // rounds give the bad order a chance to occur.
    for (int i = 0; i < 300; i++) {
        Parcel& d = req();
        d.writeStrongBinder(b);
        Parcel r;
        ASSERT_EQ(call(RELAY, d, &r), OK) << "round " << i;
        // b is held here the whole time, so the handle in the reply has to resolve to that same
        // proxy.
        ASSERT_EQ(r.readStrongBinder(), b) << "round " << i;
    }
    Parcel r;
    // After 300 relays the reference must still be usable, which would fail if the peer's releases
    // had been counted against ours.
    EXPECT_EQ(b->transact(WHOAMI, req(), &r), OK);
    killPeer(pid);
}

// A local object must live as long as another process holds it, even with no local reference left.
// HOLD makes the peer keep the callback and DROP makes it let go.
TEST_F(PeerTest, StubLivesWhileRemotelyHeldAndIsFreedAfter) {
    // The callback's destruction is counted here, so this has to be declared outside the block and
    // outlive the callback.
    std::atomic<int> destroyed{0};
    {
        sp<Callback> cb = new Callback;
        cb->destroyed = &destroyed;
        Parcel& d = req();
        d.writeStrongBinder(cb);
        Parcel r;
        ASSERT_EQ(call(HOLD, d, &r), OK);
    }
    // A wrong early release would be asynchronous, so it gets 100 ms to show up before the count
    // is checked.
    usleep(100000);
    EXPECT_EQ(destroyed.load(), 0);  // the peer holds it
    Parcel r;
    ASSERT_EQ(call(DROP, req(), &r), OK);
    // The peer's release travels through the broker and may arrive after the DROP reply, so the
    // count is polled for about two seconds.
    for (int i = 0; i < 200 && destroyed.load() == 0; i++) usleep(10000);
    EXPECT_EQ(destroyed.load(), 1);
}

// The peer is killed without a chance to say goodbye. The test covers the notice to the recipient,
// its timing and thread, and then how the dead proxy and the registry behave.
TEST_F(PeerTest, SigkilledServerDeliversDeathAndDeadObject) {
    sp<Recipient> rec = new Recipient;
    ASSERT_EQ(mSvc->linkToDeath(rec, reinterpret_cast<void*>(0x1234)), OK);
    // Taken before the kill, so the interval up to rec->when covers the whole path from the signal
    // to the notice.
    auto t0 = Clock::now();
    kill(mPid, SIGKILL);
    ASSERT_TRUE(rec->waitFor(std::chrono::milliseconds(2000)));
    EXPECT_LT(rec->when - t0, std::chrono::milliseconds(2000));
    // The recipient gets a weak reference; promoting it must yield the very proxy that was linked.
    EXPECT_EQ(rec->who.promote(), mSvc);
    // On one of our binder threads (the pool is started and idle).
    EXPECT_EQ(rec->thread.rfind("HwBinder:" + std::to_string(getpid()) + "_", 0), 0u) << rec->thread;
    Parcel r;
    // The notice has been delivered by now, so the broker knows of the death: calls fail with
    // DEAD_OBJECT, a new link is refused the same way, and the name is out of the registry.
    EXPECT_EQ(call(WHOAMI, req(), &r), DEAD_OBJECT);
    EXPECT_EQ(mSvc->linkToDeath(new Recipient), DEAD_OBJECT);
    EXPECT_EQ(registry::getService(serviceName(mName), false), nullptr);
    int st;
    waitpid(mPid, &st, 0);
    // Once waitpid has reaped the process the system may reuse its pid, so the fixture must not
    // keep it.
    mPid = -1;
}

// The second unlink finds nothing and reports NAME_NOT_FOUND, which shows that the first one
// removed the link. After the kill the wait has to run its full 500 ms, as absence of a notice can
// only be shown by time passing.
TEST_F(PeerTest, UnlinkedRecipientIsNotCalled) {
    sp<Recipient> rec = new Recipient;
    ASSERT_EQ(mSvc->linkToDeath(rec, nullptr), OK);
    EXPECT_EQ(mSvc->unlinkToDeath(rec, nullptr), OK);
    EXPECT_EQ(mSvc->unlinkToDeath(rec, nullptr), NAME_NOT_FOUND);
    kill(mPid, SIGKILL);
    EXPECT_FALSE(rec->waitFor(std::chrono::milliseconds(500)));
}

// The service is here, the client is the peer; killing the client reaches our recipient.
TEST(HwBinderDeath, KilledClientReachesTheServicesRecipient) {
    // This process is the one being called here, so it needs threads to serve the incoming HOLD
    // and to take the death notice.
    ProcessState::self()->startThreadPool();
    // Hands the client's binder from the thread that serves HOLD to the test's thread; lock guards
    // binder, and cv tells of its arrival.
    struct Held {
        std::mutex lock;
        std::condition_variable cv;
        sp<IBinder> binder;
    };
    // A local class cannot use automatic variables of the function around it, so the shared state
    // is static.
    static Held held;
    struct Service : public BHwBinder {
        status_t onTransact(uint32_t code, const Parcel& data, Parcel*, uint32_t, TransactCallback) override {
            // enforceInterface must run before the binder is read, because it moves the read
            // position past the token.
            if (!data.enforceInterface(kToken) || code != HOLD) return BAD_TYPE;
            std::lock_guard<std::mutex> l(held.lock);
            held.binder = data.readStrongBinder();
            held.cv.notify_all();
            return OK;
        }
    };
    std::string name = uniqueName("svc");
    sp<IBinder> svc = new Service;
    // The name is registered before the client starts, so the client can find it.
    ASSERT_EQ(registry::addService(serviceName(name), svc), OK);
    pid_t client = spawnPeer({"client", name});
    sp<IBinder> cb;
    {
        std::unique_lock<std::mutex> l(held.lock);
        // The predicate also covers a HOLD that arrived before this wait began. Ten seconds allow
        // for starting the client.
        ASSERT_TRUE(held.cv.wait_for(l, std::chrono::seconds(10), [] { return held.binder != nullptr; }));
        cb = held.binder;
        // held is static, so a reference left in it would keep the client's proxy until the
        // process ends.
        held.binder.clear();
    }
    sp<Recipient> rec = new Recipient;
    ASSERT_EQ(cb->linkToDeath(rec, reinterpret_cast<void*>(0x77)), OK);
    auto t0 = Clock::now();
    kill(client, SIGKILL);
    ASSERT_TRUE(rec->waitFor(std::chrono::milliseconds(2000)));
    EXPECT_LT(rec->when - t0, std::chrono::milliseconds(2000));
    int st;
    waitpid(client, &st, 0);
}

// The cap is tried on the request and then on the reply. In both directions the caller sees
// FAILED_TRANSACTION, and the proxy stays usable for the next call.
TEST_F(PeerTest, SizeCapFailsTransactionEitherWay) {
    Parcel& big = req();
    big.writeInt32(0);
    // Writing past the cap succeeds locally; the limit is applied when the parcel is sent. The int
    // before the block already takes the total over it.
    ASSERT_NE(big.writeInplace(kMaxTransactionBytes), nullptr);
    Parcel r;
    EXPECT_EQ(call(SLEEP_MS, big, &r), FAILED_TRANSACTION);

    Parcel& fits = req();
    fits.writeInt32(0);
    // The 1024 bytes left free are room for whatever else the parcel carries, such as the int.
    // With a sleep of 0 ms the call returns at once.
    ASSERT_NE(fits.writeInplace(kMaxTransactionBytes - 1024), nullptr);
    EXPECT_EQ(call(SLEEP_MS, fits, &r), OK);

    Parcel& d = req();
    // The request itself is tiny: it asks for a reply 4 bytes over the cap, so here the failure
    // arises on the way back.
    d.writeInt32(static_cast<int32_t>(kMaxTransactionBytes + 4));
    EXPECT_EQ(call(BIG_REPLY, d, &r), FAILED_TRANSACTION);
    Parcel& d2 = req();
    d2.writeInt32(512 * 1024);
    Parcel r2;
    ASSERT_EQ(call(BIG_REPLY, d2, &r2), OK);
    EXPECT_EQ(r2.dataSize(), 512u * 1024);
}

// Walks one name through its life: absent, added, replaced, listed. A listener records the events,
// and their order shows which services were there before it registered.
TEST(HwServiceRegistry, AddGetListAndNotify) {
    // Notifications come in as calls to this process, so a pool thread must be there to run the
    // lambda.
    ProcessState::self()->startThreadPool();
    std::string inst = uniqueName("reg");
    // The pid in the package name keeps this run's entries apart from those of other processes, so
    // exact event counts can be expected.
    std::string fq = "kv.reg" + std::to_string(getpid()) + "@1.0::IThing";
    std::mutex lock;
    std::condition_variable cv;
    std::vector<std::pair<std::string, bool>> seen;
    sp<IBinder> a = new BHwBinder, b = new BHwBinder;
    EXPECT_EQ(registry::getService(fq + "/" + inst, false), nullptr);
    ASSERT_EQ(registry::addService(fq + "/" + inst, a), OK);
    // Our own object comes home as itself.
    EXPECT_EQ(registry::getService(fq + "/" + inst, false), a);
    // With an empty instance name the listener hears of every instance of fq. Its last argument is
    // true for a service that was already registered and false for a later one.
    ASSERT_EQ(registry::registerForNotifications(fq, "", [&](const std::string& f, const std::string& i, bool pre) {
                  std::lock_guard<std::mutex> l(lock);
                  EXPECT_EQ(f, fq);
                  seen.push_back({i, pre});
                  cv.notify_all();
              }),
              OK);
    ASSERT_EQ(registry::addService(fq + "/second", b), OK);
    ASSERT_EQ(registry::addService(fq + "/" + inst, b), OK);  // replaces
    {
        std::unique_lock<std::mutex> l(lock);
        // The events arrive on another thread, so the test waits for three of them; seen is read
        // under the same lock that the listener takes.
        ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(3), [&] { return seen.size() >= 3; }));
        // inst was added before the listener, so it comes first with true. Then follow "second"
        // and the replacement of inst, both with false: a replacement is announced like a new
        // service.
        EXPECT_EQ(seen[0], std::make_pair(inst, true));
        EXPECT_EQ(seen[1], std::make_pair(std::string("second"), false));
        EXPECT_EQ(seen[2], std::make_pair(inst, false));
    }
    EXPECT_EQ(registry::getService(fq + "/" + inst, false), b);
    auto names = registry::listServices();
    EXPECT_NE(std::find(names.begin(), names.end(), fq + "/second"), names.end());
    // In turn: an empty name, no slash, no version, an empty instance, and a space in the
    // instance.
    for (const char* bad : {"", "noslash", "a/b", "pkg@1.0::I/", "pkg@1.0::I/with space"}) {
        EXPECT_EQ(registry::addService(bad, a), BAD_VALUE) << bad;
    }
    EXPECT_EQ(registry::addService(fq + "/null", nullptr), BAD_VALUE);

    // The listing tool prints what the registry holds.
    FILE* p = popen("/system/bin/kvhals", "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (fgets(buf, sizeof(buf), p)) out += buf;
    EXPECT_EQ(pclose(p), 0);
    EXPECT_NE(out.find(fq + "/second"), std::string::npos) << out;
    EXPECT_NE(out.find(std::to_string(getpid())), std::string::npos) << out;
}

// Three lookups: one that does not wait, one satisfied while it waits, and one that runs into the
// timeout and returns null.
TEST(HwServiceRegistry, LookupWaitsBoundedTime) {
    std::string name = uniqueName("late");
    auto t0 = Clock::now();
    EXPECT_EQ(registry::getService(serviceName(name), false), nullptr);
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(500));

    pid_t pid = spawnPeer({"register", name, "700"});
    // The clock starts after the spawn, so part of the peer's delay may already be over. The lower
    // bound of 300 ms is therefore loose, but it still shows that the lookup had to wait.
    t0 = Clock::now();
    sp<IBinder> svc = registry::getService(serviceName(name), true);
    auto took = Clock::now() - t0;
    EXPECT_NE(svc, nullptr);
    EXPECT_GT(took, std::chrono::milliseconds(300));
    EXPECT_LT(took, std::chrono::milliseconds(kServiceWaitTimeoutMs));
    killPeer(pid);

    t0 = Clock::now();
    EXPECT_EQ(registry::getService(serviceName(uniqueName("never")), true), nullptr);
    took = Clock::now() - t0;
    // 100 ms of slack below for timer rounding, two seconds above for a busy machine.
    EXPECT_GE(took, std::chrono::milliseconds(kServiceWaitTimeoutMs - 100));
    EXPECT_LT(took, std::chrono::milliseconds(kServiceWaitTimeoutMs + 2000));
}

// ---------------------------------------------------------------- malformed input to the broker

namespace {

// A bare connection to the broker's socket, for messages the library itself would not send. It
// owns the descriptor. The caller pairs each sendRaw that is due an answer with one replyStatus,
// or ends with closedByBroker.
class RawConn {
public:
    // Without the hello the connection has not introduced itself; tests pass false to leave it out
    // or to send a wrong one.
    explicit RawConn(bool hello = true) {
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        strncpy(addr.sun_path, kHwBinderSocketPath, sizeof(addr.sun_path) - 1);
        // ASSERT cannot be used in a constructor, so the result is kept for the test to check.
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        timeval tv{3, 0};
        // A broker that never answers then fails the test after three seconds instead of hanging
        // it.
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        if (hello) {
            wire::HelloBody h{wire::kProtocolVersion, 0};
            sendRaw(wire::CMD_HELLO_THREAD, &h, sizeof(h));
        }
    }
    ~RawConn() { close(fd); }
    // The length in the header is the true one, while claimedFds and magic are written as given.
    // No descriptor is attached, so any claimedFds above 0 is a false claim.
    void sendRaw(uint32_t cmd, const void* p, size_t len, uint32_t claimedFds = 0, uint32_t magic = wire::kMagic) {
        wire::MsgHeader h{magic, cmd, static_cast<uint32_t>(len), claimedFds};
        ASSERT_EQ(::send(fd, &h, sizeof(h), MSG_NOSIGNAL), static_cast<ssize_t>(sizeof(h)));
        size_t off = 0;
        while (off < len) {
            // A stream socket may take just part of the data, hence the loop. MSG_NOSIGNAL turns a
            // closed connection into an error return instead of SIGPIPE, and the loop then gives
            // up quietly, as the broker may hang up in the middle of a message.
            ssize_t n = ::send(fd, static_cast<const uint8_t*>(p) + off, len - off, MSG_NOSIGNAL);
            if (n <= 0) return;
            off += static_cast<size_t>(n);
        }
    }
    // The status of the next reply, or 1 when the broker closed the connection.
    int32_t replyStatus() {
        wire::InMessage m;
        if (wire::recvMessage(fd, &reader, &m) != OK) return 1;
        if ((m.hdr.u32Cmd == wire::BR_REPLY && m.payload.size() >= sizeof(wire::TxnHeader)) ||
            (m.hdr.u32Cmd == wire::BR_COMPLETE && m.payload.size() == sizeof(wire::StatusBody))) {
            int32_t s;
            // In a BR_REPLY the status sits at byte 12 of the transaction header, behind three
            // 4-byte fields; in a BR_COMPLETE it is the whole body.
            memcpy(&s, m.payload.data() + (m.hdr.u32Cmd == wire::BR_REPLY ? 12 : 0), 4);
            return s;
        }
        // Some other message. 1 and 2 are positive, so they cannot be mistaken for OK or for an
        // Android error code, which is negative.
        return 2;
    }
    bool closedByBroker() {
        char c;
        // recv returns 0 at an orderly end of the stream. A timeout gives -1 and a stray byte
        // gives 1, and both count as not closed.
        return recv(fd, &c, 1, 0) == 0;
    }
    int fd;
    bool connected;
    wire::Reader reader;
};

// Builds the payload of a transaction as the library would, then returns the raw bytes so that a
// test can damage them.
std::vector<uint8_t> txn(uint32_t target, uint32_t code, const Parcel& p, uint32_t flags = 0) {
    wire::OutMessage m;
    wire::ExportBinder ex = [](const sp<IBinder>& b, wire::BinderObject* rec) {
        *rec = wire::BinderObject{wire::OBJ_HANDLE, 0, 4242, 0};  // a handle we do not hold
        return b == nullptr ? BAD_VALUE : OK;
    };
    EXPECT_EQ(wire::Codec::flatten(p, &m, ex), OK);
    // flatten creates the payload with the header at its front, so target, code and flags can be
    // filled in only afterwards.
    auto* h = reinterpret_cast<wire::TxnHeader*>(m.payload.data());
    h->u32Target = target;
    h->u32Code = code;
    h->u32Flags = flags;
    return m.payload;
}

}  // namespace

TEST_F(PeerTest, BrokerRefusesMalformedRequestsWithAnError) {
    ASSERT_NE(mSvc->remoteBinder(), nullptr);
    uint32_t svcHandle = static_cast<uint32_t>(mSvc->remoteBinder()->handle());
    Parcel empty;
    // Its binder becomes the handle 4242 in txn, a handle this process was never given.
    Parcel forged;
    forged.writeInterfaceToken(kToken);
    forged.writeStrongBinder(new BHwBinder);
    Parcel badName;
    badName.writeInt32(3);
    Parcel linkUnknown;
    linkUnknown.writeUint32(777);
    struct Case {
        const char* what;
        std::vector<uint8_t> payload;
        int32_t expect;
    };
    std::vector<uint8_t> shortPayload(10, 0);
    std::vector<uint8_t> badOffsets = txn(svcHandle, WHOAMI, forged);
    // forged holds one object, so a count of 5 no longer fits the size of the payload.
    reinterpret_cast<wire::TxnHeader*>(badOffsets.data())->u32ObjectCount = 5;
    std::vector<Case> cases = {
        {"payload shorter than a header", shortPayload, BAD_VALUE},
        {"object table inconsistent", badOffsets, BAD_VALUE},
        {"unknown target handle", txn(999, WHOAMI, empty), BAD_VALUE},
        {"forged handle object", txn(svcHandle, WHOAMI, forged), BAD_VALUE},
        {"unknown broker call", txn(kBrokerHandle, 77, empty), UNKNOWN_TRANSACTION},
        {"registry add without a name", txn(kBrokerHandle, wire::SM_ADD, badName), BAD_VALUE},
        {"registry get without arguments", txn(kBrokerHandle, wire::SM_GET, empty), BAD_VALUE},
        {"death link to an unknown handle", txn(kBrokerHandle, wire::DEATH_LINK, linkUnknown), BAD_VALUE},
        {"one-way broker call", txn(kBrokerHandle, wire::SM_LIST, empty, IBinder::FLAG_ONEWAY), INVALID_OPERATION},
    };
    RawConn raw;
    ASSERT_TRUE(raw.connected);
    // The cases share one connection. A refusal that left bytes unread would put the next case out
    // of step, so the expected statuses also show that the stream stays aligned.
    for (auto& c : cases) {
        raw.sendRaw(wire::CMD_TRANSACTION, c.payload.data(), c.payload.size());
        EXPECT_EQ(raw.replyStatus(), c.expect) << c.what;
    }
    // Stray commands are ignored; the connection still answers.
    raw.sendRaw(wire::CMD_REPLY, shortPayload.data(), shortPayload.size());
    raw.sendRaw(wire::CMD_ONEWAY_DONE, nullptr, 0);
    raw.sendRaw(12345, shortPayload.data(), shortPayload.size());
    std::vector<uint8_t> list = txn(kBrokerHandle, wire::SM_LIST, empty);
    raw.sendRaw(wire::CMD_TRANSACTION, list.data(), list.size());
    // No reply was read for the three strays, so an answer to one of them would turn up here in
    // place of the listing's.
    EXPECT_EQ(raw.replyStatus(), OK);
    // Over the cap: refused with FAILED_TRANSACTION, the stream stays usable.
    std::vector<uint8_t> huge(wire::kMaxPayloadBytes + 4096, 0);
    // The broker has to get past the whole oversized payload, as the listing that follows is sent
    // on the same stream.
    raw.sendRaw(wire::CMD_TRANSACTION, huge.data(), huge.size());
    EXPECT_EQ(raw.replyStatus(), FAILED_TRANSACTION);
    raw.sendRaw(wire::CMD_TRANSACTION, list.data(), list.size());
    EXPECT_EQ(raw.replyStatus(), OK);

    // Broken framing ends only that connection.
    struct Fatal {
        const char* what;
        std::function<void(RawConn&)> send;
    };
    std::vector<Fatal> fatal = {
        {"bad magic", [](RawConn& r) { r.sendRaw(wire::CMD_ENTER_LOOPER, nullptr, 0, 0, 0x1234); }},
        {"fds claimed but not sent", [&](RawConn& r) { r.sendRaw(wire::CMD_TRANSACTION, list.data(), list.size(), 3); }},
        {"too many fds claimed", [&](RawConn& r) { r.sendRaw(wire::CMD_TRANSACTION, list.data(), list.size(), 4000); }},
    };
    for (auto& f : fatal) {
        // A fresh connection per case, since the broker is expected to end it. closedByBroker
        // wants the end of the stream as the very next thing, so neither the hello nor the bad
        // message may be answered.
        RawConn r;
        f.send(r);
        EXPECT_TRUE(r.closedByBroker()) << f.what;
    }
    {
        RawConn r(false);
        r.sendRaw(wire::CMD_TRANSACTION, list.data(), list.size());  // no hello first
        EXPECT_TRUE(r.closedByBroker());
    }
    {
        RawConn r(false);
        // A well-formed hello with a version other than kProtocolVersion.
        wire::HelloBody h{99, 0};
        r.sendRaw(wire::CMD_HELLO_THREAD, &h, sizeof(h));
        EXPECT_TRUE(r.closedByBroker());
    }
    // The broker and the peer behind it are unharmed.
    Parcel r;
    ASSERT_EQ(call(WHOAMI, req(), &r), OK);
    EXPECT_EQ(r.readInt32(), getpid());
    EXPECT_NE(registry::getService(serviceName(mName), false), nullptr);
}

// Random corruption of a buffer tree on its way to a receiver: every message gets an
// answer (or, for broken framing, the connection is closed), and nothing falls over.
TEST_F(PeerTest, RandomlyCorruptedTransactionsGetAnswers) {
    uint32_t svcHandle = static_cast<uint32_t>(mSvc->remoteBinder()->handle());
    static char text[] = "some characters";
    TextObject obj{reinterpret_cast<uintptr_t>(text), sizeof(text), 0};
    Parcel p;
    p.writeInterfaceToken(kToken);
    size_t parent, child;
    p.writeBuffer(&obj, 16, &parent);
    p.writeEmbeddedBuffer(text, sizeof(text), &child, parent, 0);
    std::vector<uint8_t> good = txn(svcHandle, ECHO_TREE, p);
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(99);
    int answered = 0, ok = 0, closed = 0;
    auto conn = std::make_unique<RawConn>();
    for (int round = 0; round < 1500; round++) {
        std::vector<uint8_t> v = good;
        int flips = 1 + static_cast<int>(rng() % 3);
        for (int i = 0; i < flips; i++) {
            // Keeping the first 12 bytes means the message still goes to the peer as a two-way
            // ECHO_TREE, so an answer is due whatever the rest looks like.
            size_t at = 12 + rng() % (v.size() - 12);  // target, code and flags stay
            v[at] = static_cast<uint8_t>(rng());
        }
        // One message in ten is also cut short. The remainder is below the size, so at least one
        // byte stays.
        if (rng() % 10 == 0) v.resize(v.size() - rng() % v.size());
        // The length sent is that of the damaged vector, so the framing is right and just the
        // content is wrong.
        conn->sendRaw(wire::CMD_TRANSACTION, v.data(), v.size());
        int32_t st = conn->replyStatus();
        if (st == 1) {
            closed++;
            // Destroying the old object closes its socket; later rounds go on with a new
            // connection.
            conn = std::make_unique<RawConn>();
            continue;
        }
        answered++;
        if (st == OK) ok++;
    }
    // Answered and closed rounds add up to 1500, so this allows at most 99 closed connections.
    EXPECT_GT(answered, 1400);
    EXPECT_LT(ok, answered);  // most corruptions are refused
    Parcel r;
    ASSERT_EQ(call(WHOAMI, req(), &r), OK);
    EXPECT_EQ(r.readInt32(), getpid());
}

// Processes that end while references, notices and one-way calls cross in both directions.
TEST(HwBinderChurn, PeersComingAndGoingLeaveTheBrokerStanding) {
    ProcessState::self()->startThreadPool();
    std::atomic<int> destroyed{0};
    // Each round leaves a dying peer with a held callback, a linked object and up to 20 queued
    // one-way calls, the mix of state the broker has to clear.
    for (int round = 0; round < 25; round++) {
        std::string name = uniqueName("churn");
        pid_t pid = spawnPeer({"server", name});
        sp<IBinder> svc = registry::getService(serviceName(name), true);
        ASSERT_NE(svc, nullptr) << "round " << round;
        sp<Callback> cb = new Callback;
        cb->destroyed = &destroyed;
        Parcel d, r, r2;
        d.writeInterfaceToken(kToken);
        d.writeStrongBinder(cb);
        ASSERT_EQ(svc->transact(HOLD, d, &r), OK);
        Parcel g;
        g.writeInterfaceToken(kToken);
        ASSERT_EQ(svc->transact(GET_OBJECT, g, &r2), OK);
        sp<IBinder> obj = r2.readStrongBinder();
        sp<Recipient> rec = new Recipient;
        ASSERT_EQ(obj->linkToDeath(rec), OK);
        for (int i = 0; i < 20; i++) {
            Parcel o;
            o.writeInterfaceToken(kToken);
            o.writeInt32(i);
            // The result is ignored on purpose: these calls are there to be in flight when the
            // kill comes.
            svc->transact(RECORD, o, nullptr, IBinder::FLAG_ONEWAY);
        }
        kill(pid, SIGKILL);
        // Drop everything while the broker takes the process down.
        obj.clear();
        svc.clear();
        cb.clear();
        int st;
        // Reaping in every round keeps dead children from piling up.
        waitpid(pid, &st, 0);
    }
    for (int i = 0; i < 200 && destroyed.load() < 25; i++) usleep(10000);
    // One callback per round, so 25 says that none leaked and none was destroyed twice.
    EXPECT_EQ(destroyed.load(), 25);  // each callback freed once its holder was gone
    EXPECT_EQ(registry::getService(serviceName("nothing"), false), nullptr);
    sp<IBinder> mine = new BHwBinder;
    EXPECT_EQ(registry::addService(serviceName(uniqueName("after")), mine), OK);
}

// Calls waiting for a process that never serves are bounded; past that they fail.
TEST(HwBinderQueue, CallsPilingUpForAnIdleProcessFail) {
    std::string name = uniqueName("idle");
    pid_t pid = spawnPeer({"idle", name});
    sp<IBinder> svc = registry::getService(serviceName(name), true);
    ASSERT_NE(svc, nullptr);
    Parcel big;
    big.writeInterfaceToken(kToken);
    big.writeInt32(0);
    // The 4096 bytes left free keep the parcel under the per-call cap, so the failure below comes
    // from the queue and not from this one call.
    ASSERT_NE(big.writeInplace(kMaxTransactionBytes - 4096), nullptr);
    status_t err = OK;
    size_t accepted = 0;
    // Stops at the first refusal; 100 is a backstop in case the limit never takes effect.
    for (int i = 0; i < 100 && err == OK; i++) {
        err = svc->transact(RECORD, big, nullptr, IBinder::FLAG_ONEWAY);
        if (err == OK) accepted++;
    }
    EXPECT_EQ(err, FAILED_TRANSACTION);
    // A message counts for between kMaxTransactionBytes - 4096 and kMaxTransactionBytes. The
    // refusal came when one more did not fit, so the accepted ones fill the limit to within one
    // message, and by the smaller size they cannot exceed it.
    EXPECT_GE(accepted * kMaxTransactionBytes, kMaxQueuedProcessBytes - kMaxTransactionBytes);
    EXPECT_LE(accepted * (kMaxTransactionBytes - 4096), kMaxQueuedProcessBytes);
    killPeer(pid);
    // Its end frees the queue; the broker goes on and drops the registration (it learns
    // of the end asynchronously, so give it the time a death notice may take).
    sp<IBinder> left = registry::getService(serviceName(name), false);
    // About two seconds of polling, 10 ms apart.
    for (int i = 0; i < 200 && left != nullptr; i++) {
        usleep(10000);
        left = registry::getService(serviceName(name), false);
    }
    EXPECT_EQ(left, nullptr);
}
