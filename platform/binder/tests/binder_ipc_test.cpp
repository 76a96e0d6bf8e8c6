// Binder objects and the binder service manager across processes: a peer program in the
// same sandbox, the broker between.
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include <binder/BpBinder.h>
#include <binder/IPCThreadState.h>
#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>
#include <hwbinder/HwServiceRegistry.h>

#include "BinderPeer.h"

using namespace android;
using namespace kvbtest;
using Clock = std::chrono::steady_clock;

namespace kvbtest {
// The listing test expects this same string between the brackets of the tool's output.
IMPLEMENT_META_INTERFACE(Peer, "kv.test.IPeer")
}

namespace {

int g_seq = 0;
// The pid keeps test processes running side by side from sharing a name at the broker, and the
// counter separates names within one process: the third call in process 812 with base a gives
// a.812.3.
std::string uniqueName(const char* base) {
    return std::string(base) + "." + std::to_string(getpid()) + "." + std::to_string(++g_seq);
}

// Lives in the test process and is called back by the peer. Besides v + 1000 it returns the id of
// the thread that served it, which lets a test tell a nested call from one handled by a pool
// thread.
class Callback : public BBinder {
protected:
    status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) override {
        // Other codes go to the base class, which handles the standard binder requests.
        if (code != IPeer::CB_PING) return BBinder::onTransact(code, data, reply, flags);
        if (!data.enforceInterface(IPeer::descriptor)) return BAD_TYPE;
        reply->writeInt32(data.readInt32() + 1000);
        reply->writeInt32(static_cast<int32_t>(syscall(SYS_gettid)));
        return OK;
    }
};

// Records a death notice, which arrives on another thread than the one waiting for it. The lock
// covers who and died, and both are set before the waiter is woken.
struct Recipient : public IBinder::DeathRecipient {
    std::mutex lock;
    std::condition_variable cv;
    wp<IBinder> who;
    bool died = false;
    void binderDied(const wp<IBinder>& w) override {
        std::lock_guard<std::mutex> g(lock);
        who = w;
        died = true;
        cv.notify_all();
    }
    bool waitFor(std::chrono::milliseconds ms) {
        std::unique_lock<std::mutex> g(lock);
        // The predicate makes a notice that came before the wait count as well, and keeps a
        // spurious wakeup from ending it. On timeout the result is the value of died, so false
        // means no notice came.
        return cv.wait_for(g, ms, [&] { return died; });
    }
};

// Each test gets its own peer process under a fresh name, with mSvc as the proxy to it. The peer
// is started after the pool and killed in TearDown, so no state passes from one test to the next
// through it.
class BinderPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A death notice needs a thread to run on while the test thread sleeps in waitFor.
        ProcessState::self()->startThreadPool();
        mSm = defaultServiceManager();
        ASSERT_NE(mSm, nullptr);
        mName = uniqueName("kv.test.peer");
        mPid = spawnPeer({"server", mName});
        // The peer has only just been forked, so its name may not be registered yet; getService
        // waits for it.
        mSvc = mSm->getService(String16(mName.c_str()));
        ASSERT_NE(mSvc, nullptr);
    }
    // Also reaps the child, which matters for tests that have already killed it with SIGKILL. If
    // SetUp stopped before the spawn, mPid is still -1 and nothing is done.
    void TearDown() override { killPeer(mPid); }

    // Starts a new request in the one shared parcel, with the token already written. A reference
    // from an earlier call refers to the same parcel, so that request must have been sent before
    // req() is called again.
    Parcel& req() {
        mReq.freeData();
        mReq.writeInterfaceToken(IPeer::descriptor);
        return mReq;
    }

    sp<IServiceManager> mSm;
    std::string mName;
    pid_t mPid = -1;
    sp<IBinder> mSvc;
    Parcel mReq;
};

bool listed(const sp<IServiceManager>& sm, const std::string& name, pid_t* pid = nullptr) {
    for (auto& i : sm->listServiceInfo()) {
        if (i.name == String16(name.c_str())) {
            // The caller's pid is written just when the name is found, so it should be initialised
            // beforehand.
            if (pid) *pid = i.pid;
            return true;
        }
    }
    return false;
}

TEST(BinderServiceManager, LateRegistrationIsWaitedForAndValuesCross) {
    ProcessState::self()->startThreadPool();
    sp<IServiceManager> sm = defaultServiceManager();
    ASSERT_NE(sm, nullptr);
    std::string name = uniqueName("kv.test.late");
    pid_t pid = spawnPeer({"server", name, "700"});
    // Taken right after the spawn; used to report how long getService waited if it gives up.
    auto t0 = Clock::now();
    sp<IBinder> b = sm->getService(String16(name.c_str()));
    ASSERT_NE(b, nullptr) << "waited " << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    sp<IPeer> peer = interface_cast<IPeer>(b);
    ASSERT_NE(peer, nullptr);

    int fd = memfd_create("binder-test", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    const char content[] = "memfd \xe2\x9c\x93 content";
    ASSERT_EQ(static_cast<ssize_t>(sizeof(content) - 1), write(fd, content, sizeof(content) - 1));
    // Mixes one-unit characters with one that needs a surrogate pair in UTF-16, so a mistake in
    // counting units or bytes would show: 10 units in all.
    const String16 text(u"caf\u00e9 \u6771\u4eac \U0001F600");
    Parcel reply;
    // The 64-bit value does not fit in 32 bits, so a truncated transfer would be noticed. 1.5 and
    // -2.25 double to 3.0 and -4.5 exactly in binary, which allows plain equality below.
    ASSERT_EQ(OK, peer->values(41, 0x100000000LL, 1.5f, -2.25, text, fd, &reply));
    close(fd);
    EXPECT_EQ(42, reply.readInt32());
    EXPECT_EQ(0x100000001LL, reply.readInt64());
    EXPECT_EQ(3.0f, reply.readFloat());
    EXPECT_EQ(-4.5, reply.readDouble());
    EXPECT_EQ(text, reply.readString16());
    int32_t n = reply.readInt32();
    // Checked before n is used as a size: 6 bytes, then 3 for the UTF-8 check mark, then 8 make
    // 17, without the terminating zero.
    ASSERT_EQ(static_cast<int32_t>(sizeof(content) - 1), n);
    const void* bytes = reply.readInplace(static_cast<size_t>(n));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(0, memcmp(bytes, content, static_cast<size_t>(n)));

    pid_t owner = 0;
    EXPECT_TRUE(listed(sm, name, &owner));
    // The broker reports the forked child as owner; exec keeps the pid that fork returned.
    EXPECT_EQ(pid, owner);

    // A missing name answers at once, without the wait.
    auto t1 = Clock::now();
    EXPECT_EQ(nullptr, sm->checkService(String16(uniqueName("kv.test.missing").c_str())));
    EXPECT_LT(Clock::now() - t1, std::chrono::seconds(1));
    killPeer(pid);
}

TEST(BinderServiceManager, NamesAreCheckedAndDomainsKeptApart) {
    sp<IServiceManager> sm = defaultServiceManager();
    ASSERT_NE(sm, nullptr);
    sp<IBinder> obj = new BBinder;
    // Empty, with a blank, outside ASCII, and with a control character: each must be refused as a
    // value error, before any registration.
    for (const char16_t* bad : {u"", u"has blank", u"caf\u00e9", u"tab\tname"}) {
        EXPECT_EQ(BAD_VALUE, sm->addService(String16(bad), obj)) << String8(String16(bad)).string();
    }
    // 256 characters are refused for length alone, as x is a valid character.
    EXPECT_EQ(BAD_VALUE, sm->addService(String16(std::string(256, 'x').c_str()), obj));
    EXPECT_EQ(BAD_VALUE, sm->addService(String16("kv.test.null"), nullptr));

    std::string name = uniqueName("kv.test.apart");
    ASSERT_EQ(OK, sm->addService(String16(name.c_str()), obj));
    EXPECT_EQ(obj, sm->checkService(String16(name.c_str())));  // home as itself
    // The name was registered in the binder domain, so the hardware services' list must not show
    // it.
    for (auto& n : hardware::registry::listServices()) EXPECT_NE(n, name);

    // The vendor binder is a world of its own: its names are not seen here.
    std::string vname = uniqueName("kv.test.vnd");
    pid_t vpid = spawnPeer({"server", vname, "0", "/dev/vndbinder"});
    // checkService does not wait, so the peer gets time to register first; otherwise null would
    // prove nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(nullptr, sm->checkService(String16(vname.c_str())));
    int st = 0;
    // With WNOHANG, waitpid returns 0 while the child is still running. This rules out that the
    // name was missing just because the peer had died.
    EXPECT_EQ(0, waitpid(vpid, &st, WNOHANG)) << "the vendor-binder peer ended: " << st;
    killPeer(vpid);
}

TEST_F(BinderPeerTest, ServerSeesCallerPidAndUid) {
    Parcel r;
    ASSERT_EQ(OK, mSvc->transact(IPeer::WHOAMI, req(), &r));
    EXPECT_EQ(getpid(), r.readInt32());
    EXPECT_EQ(static_cast<int32_t>(getuid()), r.readInt32());
    // The reply holds the caller's pid, the caller's uid and the peer's own pid, and must be read
    // in that order.
    EXPECT_EQ(mPid, r.readInt32());
    EXPECT_EQ(static_cast<int32_t>(IPeer::descriptor.size()), static_cast<int32_t>(mSvc->getInterfaceDescriptor().size()));
    EXPECT_EQ(IPeer::descriptor, mSvc->getInterfaceDescriptor());
    EXPECT_EQ(OK, mSvc->pingBinder());
}

TEST_F(BinderPeerTest, ListingToolShowsNameInterfaceAndOwner) {
    FILE* p = popen("/system/bin/kvservice list", "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (fgets(buf, sizeof(buf), p)) out += buf;
    // pclose gives the tool's exit status, so a listing that printed the line but failed is caught
    // too.
    EXPECT_EQ(pclose(p), 0);
    EXPECT_NE(out.find(mName + ": [kv.test.IPeer] pid " + std::to_string(mPid) + "\n"), std::string::npos) << out;
    // The check command answers through its exit status: zero for a registered name, nonzero for
    // an unknown one.
    EXPECT_EQ(0, system(("/system/bin/kvservice check " + mName + " >/dev/null").c_str()));
    EXPECT_NE(0, system("/system/bin/kvservice check kv.test.nobody >/dev/null"));
}

TEST_F(BinderPeerTest, BinderComesHomeAndNestedCallRunsOnTheWaitingThread) {
    sp<IBinder> cb = new Callback;
    Parcel& d = req();
    d.writeStrongBinder(cb);
    d.writeInt32(7);
    Parcel r;
    ASSERT_EQ(OK, mSvc->transact(IPeer::BOUNCE, d, &r));
    sp<IBinder> back = r.readStrongBinder();
    // The binder went out to the peer and came back; it must be the very object, not a proxy to
    // it.
    EXPECT_EQ(cb.get(), back.get());
    EXPECT_NE(nullptr, back->localBinder());
    EXPECT_EQ(1007, r.readInt32());
    // The peer calls cb while this thread is blocked in transact. The nested call must be served
    // by this waiting thread, so the thread id in the reply is our own.
    EXPECT_EQ(static_cast<int32_t>(syscall(SYS_gettid)), r.readInt32());
    // The service's proxy comes back to us as the same proxy.
    Parcel d2, r2;
    d2.writeInterfaceToken(IPeer::descriptor);
    d2.writeStrongBinder(mSvc);
    // This parcel is never sent; it is rewound and read here. The token has to be consumed first,
    // as the binder follows it.
    d2.setDataPosition(0);
    EXPECT_TRUE(d2.enforceInterface(IPeer::descriptor));
    EXPECT_EQ(mSvc, d2.readStrongBinder());
}

TEST_F(BinderPeerTest, OnewayCallsArriveInOrder) {
    for (int i = 0; i < 200; i++) {
        Parcel& d = req();
        d.writeInt32(i);
        // One-way calls have no answer, so the reply pointer is null and OK says nothing about the
        // peer having handled the call.
        ASSERT_EQ(OK, mSvc->transact(IPeer::RECORD, d, nullptr, IBinder::FLAG_ONEWAY));
    }
    // A two-way call may overtake one-way calls still queued: wait for all of them.
    Parcel r;
    auto deadline = Clock::now() + std::chrono::seconds(10);
    do {
        // Each round fetches the whole record again, and the loop condition consumes its leading
        // count.
        ASSERT_EQ(OK, mSvc->transact(IPeer::GET_RECORD, req(), &r));
    } while (r.readInt32() < 200 && Clock::now() < deadline);
    // Back to the count, which the loop condition has already read.
    r.setDataPosition(0);
    ASSERT_EQ(200, r.readInt32());
    // Values were sent as 0 to 199, so a swapped, lost or repeated call shows as a mismatch at its
    // index.
    for (int i = 0; i < 200; i++) ASSERT_EQ(i, r.readInt32());
}

TEST_F(BinderPeerTest, SigkilledServerDeliversDeathDeadObjectAndLosesItsName) {
    sp<Recipient> rec = new Recipient;
    ASSERT_EQ(OK, mSvc->linkToDeath(rec));
    ASSERT_TRUE(listed(mSm, mName));
    auto t0 = Clock::now();
    kill(mPid, SIGKILL);
    // The notice must come unprompted: no call is made to the dead peer before this point.
    ASSERT_TRUE(rec->waitFor(std::chrono::seconds(2)));
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    RecordProperty("death_ms", static_cast<int>(took));
    // mSvc still holds the proxy, so the weak reference can be promoted, and it must name the same
    // proxy the recipient was linked to.
    EXPECT_EQ(mSvc.get(), rec->who.promote().get());
    Parcel r;
    EXPECT_EQ(DEAD_OBJECT, mSvc->transact(IPeer::WHOAMI, req(), &r));
    EXPECT_FALSE(mSvc->isBinderAlive());
    // Linking to a binder already known to be dead is refused, so a caller cannot wait for a
    // notice that would not come.
    EXPECT_EQ(DEAD_OBJECT, mSvc->linkToDeath(rec));
    // No waiting here: by the time the death notice has arrived, the name must be gone from the
    // list.
    EXPECT_FALSE(listed(mSm, mName));
    EXPECT_EQ(nullptr, mSm->checkService(String16(mName.c_str())));
}

TEST_F(BinderPeerTest, UnlinkedRecipientIsNotCalled) {
    sp<Recipient> rec = new Recipient;
    ASSERT_EQ(OK, mSvc->linkToDeath(rec));
    ASSERT_EQ(OK, mSvc->unlinkToDeath(rec));
    // The first unlink removed the entry, so a second finds nothing.
    EXPECT_EQ(NAME_NOT_FOUND, mSvc->unlinkToDeath(rec));
    kill(mPid, SIGKILL);
    Parcel r;
    auto deadline = Clock::now() + std::chrono::seconds(5);
    // Calls the peer until the proxy reports it dead, so the check below is not made while the
    // peer is still alive.
    while (mSvc->transact(IPeer::WHOAMI, req(), &r) != DEAD_OBJECT && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Leaves time for a wrongly sent notice to arrive after the death became visible.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(rec->died);
}

// Random and mutated parcels: neither side breaks, and neither keeps descriptors.
TEST_F(BinderPeerTest, TenThousandRandomAndMutatedParcels) {
    auto peerFds = [&] {
        Parcel r;
        EXPECT_EQ(OK, mSvc->transact(IPeer::FD_COUNT, req(), &r));
        return r.readInt32();
    };
    sp<IBinder> cb = new Callback;
    int fd = memfd_create("fuzz", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Warm up both sides (threads, connections), then count.
    for (int i = 0; i < 20; i++) {
        Parcel& d = req();
        d.writeFileDescriptor(fd);
        d.writeStrongBinder(cb);
        Parcel r;
        mSvc->transact(IPeer::FUZZ, d, &r);
    }
    // The pool's threads open their connections when they start: count once that is done.
    auto settled = [](const std::function<int()>& count) {
        int last = count();
        // Two equal counts 100 ms apart end the wait; after 50 rounds, about five seconds, the
        // latest count is used.
        for (int i = 0; i < 50; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            int now = count();
            if (now == last) return now;
            last = now;
        }
        return last;
    };
    // The memfd is open at this point, so it is part of the count.
    int ownBefore = settled(countOpenFds);
    int peerBefore = settled(peerFds);
    // The fixed seed gives the same sequence of parcels on each run, so a failure can be repeated.
    std::mt19937 rng(1234);
    int answered = 0;
    for (int i = 0; i < 10000; i++) {
        Parcel d;
        // 0 is noise, 1 and 2 are sent as built, and 3 is sent with bits flipped: about a quarter
        // of the parcels are noise and a quarter are mutated.
        uint32_t kind = rng() % 4;
        if (kind == 0) {
            // Pure noise.
            std::vector<uint8_t> noise(rng() % 200);
            for (auto& b : noise) b = static_cast<uint8_t>(rng());
            d.setData(noise.data(), noise.size());
        } else {
            // A well-formed start, then random items, some objects among them.
            d.writeInterfaceToken(IPeer::descriptor);
            int items = static_cast<int>(rng() % 8);
            for (int k = 0; k < items; k++) {
                switch (rng() % 6) {
                    case 0: d.writeInt32(static_cast<int32_t>(rng())); break;
                    case 1: d.writeInt64(static_cast<int64_t>(rng()) << 20); break;
                    case 2: d.writeString16(String16(u"\u00e9t\u00e9")); break;
                    case 3: d.writeStrongBinder(rng() % 2 ? cb : mSvc); break;
                    // Ownership is not passed, so the same fd can be written thousands of times
                    // and stays open until the end.
                    case 4: d.writeFileDescriptor(fd); break;
                    // Gives 0 down to -4, values a reader of a string would take for its length.
                    default: d.writeInt32(-static_cast<int32_t>(rng() % 5)); break;  // string lengths
                }
            }
            if (kind == 3 && d.dataSize() > 0) {
                // Mutate bytes outside the object records (those the transport checks itself).
                std::vector<uint8_t> image(d.data(), d.data() + d.dataSize());
                // Each round flips one bit of one byte. Rounds may hit the same bit and undo each
                // other, so a parcel can also go out unchanged.
                for (int m = 0; m < 3; m++) image[rng() % image.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
                Parcel mutated;
                // Only the bytes are handed over; the binders and descriptors written into d do
                // not go with them.
                mutated.setData(image.data(), image.size());
                Parcel r;
                if (mSvc->transact(IPeer::FUZZ, mutated, &r) == OK) answered++;
                // The mutated copy has been sent in place of d, so d itself is skipped.
                continue;
            }
        }
        // One call in five picks among the eight codes from VALUES to GET_RECORD, so the ordinary
        // handlers get malformed input too; the rest go to FUZZ.
        uint32_t code = rng() % 5 == 0 ? IPeer::VALUES + rng() % 8 : static_cast<uint32_t>(IPeer::FUZZ);
        if (code == IPeer::RECORD) code = IPeer::FUZZ;  // one-way codes are not answered
        Parcel r;
        if (mSvc->transact(code, d, &r) == OK) answered++;
    }
    close(fd);
    // Refusals are expected, for instance noise sent to a handler that wants a token, so just over
    // half the calls have to succeed.
    EXPECT_GT(answered, 5000);
    Parcel r;
    ASSERT_EQ(OK, mSvc->transact(IPeer::WHOAMI, req(), &r));  // still serving
    // One less than before because the memfd, counted in ownBefore, is closed by now: 9 before
    // must be 8 here. Any excess would be a descriptor kept from some parcel.
    EXPECT_EQ(ownBefore - 1, settled(countOpenFds));
    EXPECT_EQ(peerBefore, settled(peerFds));
    int st = 0;
    // 0 means the peer is still the same running process after all the parcels.
    EXPECT_EQ(0, waitpid(mPid, &st, WNOHANG));
}

}  // namespace
