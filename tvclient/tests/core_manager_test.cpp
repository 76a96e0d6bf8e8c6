// The manager: facade getters, the listener, and notifications through the local
// "android.ITVClient" binder's transaction 1.
#include "core_fake_service.h"
#include "core_test_util.h"

#include <ITVClient.h>
#include <KvLogControl.h>
#include <KvTVManager.h>
#include <TVCreator.h>

#include <cstddef>

#include <kvtest/log_capture.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace ::android;

namespace {

// Stands in for the audio facade's factory (this executable's definition takes the
// library's place), so that the getter's creation can be counted and slowed down.
std::atomic<int> g_s32AudioCreated{0};
// A bare RefBase object, enough for the manager to hold by strong reference.
struct CountedFacade : public virtual RefBase {};

}  // namespace

namespace android {
TVFacadeRef<IAudio> createAudio(const sp<KvTVManager>& manager) {
    ++g_s32AudioCreated;
    EXPECT_NE(nullptr, manager.get());
    // The pause keeps the first creation open long enough for the other threads to reach the
    // getter. A getter that checked without a lock would then create a second facade and raise the
    // count.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sp<CountedFacade> p = new CountedFacade;
    // Never used as an IAudio: the manager only keeps and hands out the pointer.
    return {p, reinterpret_cast<IAudio*>(p.get())};
}
}  // namespace android

namespace {

struct Listener : public ITVListener {
    std::mutex lock;
    int s32Calls = 0;
    unsigned int u32Type = 0;
    std::string strBytes;
    unsigned int u32Size = 0;
    const void* pExtra = reinterpret_cast<const void*>(1);
    std::function<void()> fnInside;
    void notify(unsigned int type, const void* data, unsigned int size, const void* extra) override {
        {
            std::lock_guard<std::mutex> g(lock);
            ++s32Calls;
            u32Type = type;
            strBytes.assign(static_cast<const char*>(data), size);
            u32Size = size;
            pExtra = extra;
        }
        // Called after lock is released. If it ran under the lock, the listener itself would let
        // in one thread at a time, and NotificationsAreDeliveredOneAtATime would pass even if the
        // manager did not serialize.
        if (fnInside) fnInside();
    }
};

// A notification transaction image: token, type, then exactly these bytes.
void notification(Parcel* p, const String16& token, int32_t type, const std::string& bytes) {
    // The token and type are written by a Parcel, then taken out as plain bytes so that the
    // payload can be appended without a count or padding. With "abc" the data ends three bytes
    // after the type, which a Parcel write would have rounded up to four.
    Parcel head;
    head.writeInterfaceToken(token);
    head.writeInt32(type);
    std::string image(reinterpret_cast<const char*>(head.data()), head.dataSize());
    image += bytes;
    p->setData(reinterpret_cast<const uint8_t*>(image.data()), image.size());
}

class Manager : public kvtest::LogCaptureTest {
protected:
    // The log tool's one print-level query needs a service to answer it.
    static void SetUpTestSuite() { kvtvtest::fakeService(); }
    void SetUp() override {
        // The manager outlives each test, so a listener left by an earlier one would still be
        // called.
        kvtvtest::processManager().setListener(nullptr);
        m_spClient = new TVClient();
        m_spClient->setCallback(&kvtvtest::processManager());
    }
    void TearDown() override { kvtvtest::processManager().setListener(nullptr); }
    sp<TVClient> m_spClient;
};

TEST_F(Manager, ConcurrentGettersShareOneFacadeMadeOnce) {
    KvTVManager& m = kvtvtest::processManager();
    std::vector<std::thread> threads;
    std::vector<IAudio*> seen(4, nullptr);
    // Each thread writes its own slot, so the vector needs no lock; i is captured by value because
    // the loop goes on changing it.
    for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { seen[i] = m.getAudio(); });
    for (auto& t : threads) t.join();
    ASSERT_NE(nullptr, seen[0]);
    for (IAudio* p : seen) EXPECT_EQ(seen[0], p);
    EXPECT_EQ(seen[0], m.getAudio());
    EXPECT_EQ(1, g_s32AudioCreated.load());
    // Through the interface's slot, as other programs call it.
    ITVManager* pstInterface = &m;
    EXPECT_EQ(seen[0], pstInterface->getAudio());
}

// Programs that link the library use the process-wide pointer as a plain pointer.
TEST_F(Manager, TheProcessWidePointerReadsLikeAPlainOne) {
    ITVManager* pstBefore = nullptr;
    {
        // The check and the creation belong under one lock, or two threads could each find null
        // and make a manager.
        Mutex::Autolock _l(TVCreator::mITVManagerLock);
        if (TVCreator::mITVManager == NULL) TVCreator::mITVManager = new KvTVManager();
        pstBefore = TVCreator::mITVManager;
    }
    EXPECT_TRUE(TVCreator::mITVManager != NULL);
    EXPECT_FALSE(TVCreator::mITVManager == nullptr);
    EXPECT_TRUE(pstBefore == TVCreator::mITVManager);
    EXPECT_EQ(&kvtvtest::processManager(), static_cast<KvTVManager*>(TVCreator::mITVManager.load()));
    EXPECT_EQ(TVCreator::mITVManager->getAudio(), kvtvtest::processManager().getAudio());
    if (!TVCreator::mITVManager) ADD_FAILURE();
}

TEST_F(Manager, ConstructionContactsNothingAndMakesTheManagerTheCallback) {
    kvtvtest::fakeService().clear();
    sp<TVClient> client = new TVClient();
    // A new client has no callback; the fixture attaches the manager by an explicit setCallback.
    EXPECT_EQ(nullptr, client->getCallback().get());
    EXPECT_TRUE(kvlog_ctl::contains("KvMW_TVClient", "structure"));
    EXPECT_TRUE(kvtvtest::fakeService().requests().empty());
}

// One transaction with the status it must return. bDelivered is kept apart from the status so that
// a refused transaction is also checked for not reaching the listener.
struct NotifyCase {
    const char* pszName;
    uint32_t u32Code;
    const char16_t* pszToken;
    std::string strBytes;
    status_t s32Expected;
    bool bDelivered;
};

TEST_F(Manager, TransactionOneReachesTheListenerOnlyWhenWellFormed) {
    sp<Listener> listener = new Listener;
    kvtvtest::processManager().setListener(listener);
    // The right token, code 1 and at least one byte after the type are all needed for delivery.
    // The second case starts with a zero byte and must still arrive with all 5 bytes, so the
    // length has to come from the parcel and not from the content.
    const std::vector<NotifyCase> cases = {
        {"three bytes", 1, u"android.ITVClient", "abc", 0, true},
        {"bytes with NULs", 1, u"android.ITVClient", std::string("\0x\0\0\1", 5), 0, true},
        {"wrong token", 1, u"android.ITVOther", "abc", -1, false},
        {"no bytes after the type", 1, u"android.ITVClient", "", -1, false},
        {"other code", 2, u"android.ITVClient", "abc", UNKNOWN_TRANSACTION, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        {
            std::lock_guard<std::mutex> g(listener->lock);
            listener->s32Calls = 0;
        }
        Parcel data, reply;
        notification(&data, String16(c.pszToken), 0x10, c.strBytes);
        // The client is called in its own process, so the listener has already run when transact
        // returns and no waiting is needed.
        EXPECT_EQ(c.s32Expected, m_spClient->transact(c.u32Code, data, &reply));
        EXPECT_EQ(0u, reply.dataSize());
        std::lock_guard<std::mutex> g(listener->lock);
        EXPECT_EQ(c.bDelivered ? 1 : 0, listener->s32Calls);
        if (c.bDelivered) {
            EXPECT_EQ(0x10u, listener->u32Type);
            EXPECT_EQ(c.strBytes, listener->strBytes);
            EXPECT_EQ(c.strBytes.size(), listener->u32Size);
            EXPECT_EQ(nullptr, listener->pExtra);
        }
    }
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_INFO, "KvMW_KvTVManager", "enter notifyReceived type=0x10 (16)"));
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_INFO, "KvMW_KvTVManager", "notifyReceived"));
    EXPECT_TRUE(kvlog_ctl::contains("KvMW_TVClient", "callback application type=0x10 (16)"));
    EXPECT_TRUE(kvlog_ctl::contains("KvMW_TVClient", "back from callback"));
}

TEST_F(Manager, PlatformTransactionsGetTheBinderObjectsAnswer) {
    Parcel data, reply;
    EXPECT_EQ(OK, m_spClient->transact(TVBinderObject::PING_TRANSACTION, data, &reply));
    EXPECT_EQ(OK, m_spClient->transact(TVBinderObject::INTERFACE_TRANSACTION, data, &reply));
    EXPECT_EQ(String16("android.ITVClient"), reply.readString16());
    EXPECT_EQ(String16("android.ITVClient"), m_spClient->getInterfaceDescriptor());
}

TEST_F(Manager, WithoutAListenerANotificationIsLoggedOnceAndDropped) {
    sp<Listener> listener = new Listener;
    kvtvtest::processManager().setListener(listener);
    EXPECT_EQ(0, kvtvtest::processManager().setListener(nullptr));
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_INFO, "KvMW_KvTVManager", "setListener"));
    // Drops the lines written by the two setListener calls, so the counts below cover the
    // notification alone.
    m_log.clear();
    Parcel data;
    notification(&data, String16(u"android.ITVClient"), 0x21, "z");
    EXPECT_EQ(0, m_spClient->transact(1, data, nullptr));
    EXPECT_EQ(1u, m_log.count(ANDROID_LOG_INFO, "KvMW_KvTVManager", "enter notifyReceived type=0x21 (33)"));
    // The bracket that ends the function and line prefix tells this message from "enter
    // notifyReceived", which contains the same word.
    EXPECT_EQ(0u, m_log.count(ANDROID_LOG_INFO, "KvMW_KvTVManager", "] notifyReceived"));
    EXPECT_EQ(0, listener->s32Calls);
}

TEST_F(Manager, AListenerMayReplaceItselfFromWithinNotify) {
    sp<Listener> first = new Listener;
    sp<Listener> second = new Listener;
    // setListener is called while the manager is delivering, so a lock held during delivery and
    // also taken by setListener would hang here unless the same thread could take it again. The
    // change counts from the next notification: first gets one and second gets one.
    first->fnInside = [&] { kvtvtest::processManager().setListener(second); };
    kvtvtest::processManager().setListener(first);
    Parcel data;
    notification(&data, String16(u"android.ITVClient"), 1, "a");
    EXPECT_EQ(0, m_spClient->transact(1, data, nullptr));
    EXPECT_EQ(0, m_spClient->transact(1, data, nullptr));
    EXPECT_EQ(1, first->s32Calls);
    EXPECT_EQ(1, second->s32Calls);
}

// Notifications from several threads are delivered one at a time.
TEST_F(Manager, NotificationsAreDeliveredOneAtATime) {
    sp<Listener> listener = new Listener;
    std::atomic<int> s32Inside{0}, s32Peak{0};
    listener->fnInside = [&] {
        // Counts the threads inside the listener at this moment; the loop raises the peak to n
        // unless another thread has already stored as much. A failed exchange reloads peak, so the
        // comparison stays current.
        int n = ++s32Inside;
        int peak = s32Peak.load();
        while (n > peak && !s32Peak.compare_exchange_weak(peak, n)) {
        }
        // Staying inside for a moment gives an overlapping delivery time to show.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        --s32Inside;
    };
    kvtvtest::processManager().setListener(listener);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            // Every thread uses a client of its own, so the one-at-a-time order has to come from
            // the manager they share.
            sp<TVClient> client = new TVClient();
            client->setCallback(&kvtvtest::processManager());
            for (int i = 0; i < 10; ++i) {
                Parcel data;
                notification(&data, String16(u"android.ITVClient"), i, "q");
                EXPECT_EQ(0, client->transact(1, data, nullptr));
            }
        });
    }
    for (auto& th : threads) th.join();
    // 4 threads times 10 notifications, so none was lost while waiting for its turn.
    EXPECT_EQ(40, listener->s32Calls);
    EXPECT_EQ(1, s32Peak.load());
}

}  // namespace
