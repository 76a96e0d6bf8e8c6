// The TV client's "android.ITVClient" object handed to another process as a binder: the
// notification transaction from there reaches the callback on a binder thread here.
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <ITVClient.h>
#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>

#include "../../platform/binder/tests/BinderPeer.h"

using namespace android;
using namespace kvbtest;

namespace kvbtest {
IMPLEMENT_META_INTERFACE(Peer, "kv.test.IPeer")
}

namespace {

// Keeps what the last notification brought, for the test thread to compare. notify runs on another
// thread, so both sides touch these fields under lock.
struct Callback : public ITVClientCallback {
    std::mutex lock;
    std::condition_variable cv;
    int calls = 0;
    unsigned int type = 0;
    std::string bytes;
    // Starts as a non-null value, so the later comparison with nullptr can succeed only if notify
    // stored its argument here.
    const void* extra = reinterpret_cast<const void*>(1);
    std::string thread;
    void notify(unsigned int t, const void* data, unsigned int size, const void* e) override {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        std::lock_guard<std::mutex> g(lock);
        calls++;
        type = t;
        // The size is needed because the data may hold zero bytes: the six-byte case has one after
        // "ab" and would be cut to two characters as a C string.
        bytes.assign(static_cast<const char*>(data), size);
        extra = e;
        thread = name;
        cv.notify_all();
    }
};

TEST(TVClientBinder, NotificationFromAnotherProcessArrivesOnABinderThread) {
    // The pool supplies the threads that take incoming transactions; without it no thread would be
    // waiting for the peer's notification while this one polls.
    ProcessState::self()->startThreadPool();
    sp<IServiceManager> sm = defaultServiceManager();
    ASSERT_NE(sm, nullptr);
    std::string name = "kv.test.tvclient." + std::to_string(getpid());
    pid_t pid = spawnPeer({"server", name});
    sp<IBinder> peer = sm->getService(String16(name.c_str()));
    ASSERT_NE(peer, nullptr);

    sp<TVClient> client = new TVClient();
    sp<Callback> cb = new Callback;
    client->setCallback(cb);

    struct Case {
        const char* what;
        const char16_t* token;
        std::string bytes;
        int32_t status;
    };
    const Case cases[] = {
        {"six bytes", u"android.ITVClient", std::string("ab\0cd\1", 6), 0},
        {"wrong token", u"android.ITVOther", "abcdef", -1},
        {"no bytes after the type", u"android.ITVClient", "", -1},
    };
    int32_t expectedRecords = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard<std::mutex> g(cb->lock);
            cb->calls = 0;
        }
        Parcel d;
        d.writeInterfaceToken(IPeer::descriptor);
        d.writeStrongBinder(sp<IBinder>(client));
        d.writeString16(String16(c.token));
        d.writeInt32(0x1234);
        // The count goes ahead of the bytes because Parcel pads raw data to a multiple of four:
        // six bytes occupy eight, and the padding could not be told from content.
        d.writeInt32(static_cast<int32_t>(c.bytes.size()));
        d.write(c.bytes.data(), c.bytes.size());
        // One-way, so that the peer's call is not nested in ours and comes to the pool.
        ASSERT_EQ(OK, peer->transact(IPeer::NOTIFY, d, nullptr, IBinder::FLAG_ONEWAY));
        expectedRecords++;
        Parcel r;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int32_t n = 0;
        // One-way delivery gives no sign of completion, so the peer's record count is polled, for
        // about ten seconds at most, until it covers the cases sent so far.
        do {
            Parcel q;
            q.writeInterfaceToken(IPeer::descriptor);
            ASSERT_EQ(OK, peer->transact(IPeer::GET_RECORD, q, &r));
            n = r.readInt32();
        } while (n < expectedRecords && std::chrono::steady_clock::now() < deadline);
        ASSERT_EQ(expectedRecords, n);
        // The record starts with its count and then lists one status per notification, oldest
        // first. The loop skips n - 1 of them: in the third case two are passed over and the third
        // is compared.
        for (int32_t i = 1; i < n; i++) r.readInt32();
        EXPECT_EQ(c.status, r.readInt32());
        std::lock_guard<std::mutex> g(cb->lock);
        if (c.status == 0) {
            EXPECT_EQ(1, cb->calls);
            EXPECT_EQ(0x1234u, cb->type);
            EXPECT_EQ(c.bytes, cb->bytes);
            EXPECT_EQ(nullptr, cb->extra);
            // With position 0, rfind can match only at the start of the name, and it then returns
            // 0.
            EXPECT_EQ(0u, cb->thread.rfind("Binder:", 0)) << cb->thread;
        } else {
            EXPECT_EQ(0, cb->calls);
        }
    }
    killPeer(pid);
}

}  // namespace
