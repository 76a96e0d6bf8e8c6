// The system-event and SM sub-services in this process over the libhal stand-in: the
// cookie table, events raised on the platform's thread, the death of the current and of a
// replaced client, and the SM sub-service that fails everything.
#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwandroidmediahal.h>
#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwmediahalCallBack.h>
#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwmediahalSM.h>
#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwmediahalSystem.h>

#include <hal/hal_control.h>
#include <hal/hal_system.h>
#include <kvtest/log_capture.h>

#include "Hwandroidmediahal.h"
#include "HwmediahalSysdevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "events_callback.h"

using namespace vendor::korvane::hardware::hwandroidmediahal::V2_0;
using android::sp;
using android::hardware::hidl_string;
using android::hardware::hidl_vec;
using android::hardware::Return;
using android::hardware::Void;

namespace {

struct Event {
    uint32_t u32Key, u32Event;
    std::vector<uint8_t> vecData;
    uint64_t u64Cookie;
};

struct Recorder : mhtest::EventsOnlyCallBack {
    std::mutex mutex;
    std::vector<Event> events;
    Return<void> EventNotify(uint32_t key, uint32_t event, const hidl_vec<uint8_t>& data, uint64_t cookie) override {
        std::lock_guard<std::mutex> l(mutex);
        events.push_back(Event{key, event, std::vector<uint8_t>(data.begin(), data.end()), cookie});
        return Void();
    }
    std::vector<Event> taken() {
        std::lock_guard<std::mutex> l(mutex);
        std::vector<Event> v;
        v.swap(events);
        return v;
    }
};

hidl_vec<uint8_t> config(uint32_t u32Event, uint8_t u8Register, uint32_t u32Key, uint32_t u32Cookie) {
    hidl_vec<uint8_t> v;
    v.resize(16);
    memset(v.data(), 0xEE, 16);  // bytes 5..7 are not read
    memcpy(&v[0], &u32Event, 4);
    v[4] = u8Register;
    memcpy(&v[8], &u32Key, 4);
    memcpy(&v[12], &u32Cookie, 4);
    return v;
}

class SystemTest : public kvtest::LogCaptureTest {
protected:
    void SetUp() override {
        halctl::reset();
        sp<IHwandroidmediahal> root = implementation::HIDL_FETCH_IHwandroidmediahal("default");
        root->getSysDevice([&](int32_t, const sp<IHwmediahalSystem>& p) { sys = p; });
        root->getSMDevice([&](int32_t, const sp<IHwmediahalSM>& p) { sm = p; });
        ASSERT_NE(nullptr, sys.get());
        pstTable = pstDevice_sys.load();
        ASSERT_NE(nullptr, pstTable);
        recorder = new Recorder;
        ASSERT_EQ(0, static_cast<int32_t>(sys->SystemSetCallback(recorder)));
    }
    void TearDown() override {
        // Forget every registration of this test: platform and cookie table.
        halctl::reset();
        pstDevice_sys.store(pstTable);
        implementation::HwhalCleanAllCallback();  // no other thread runs between tests
    }
    uint64_t cookieOf(uint32_t u32Key) { return implementation::HwhalGetCallback(u32Key); }
    implementation::HwmediahalSystem* impl() { return static_cast<implementation::HwmediahalSystem*>(sys.get()); }

    sp<IHwmediahalSystem> sys;
    sp<IHwmediahalSM> sm;
    sp<Recorder> recorder;
    _SYSTEM_DEVICE_S* pstTable = nullptr;
};

}  // namespace

// The record the platform reads, and the event path: event 1 reaches the client with key,
// {0,0,0,0} and cookie; event 2 reaches nobody and the platform gets 0.
TEST_F(SystemTest, RegisteredEventReachesTheClientWithItsCookie) {
    EXPECT_EQ(0, static_cast<int32_t>(sys->SystemInit()));
    EXPECT_EQ(0, static_cast<int32_t>(sys->SystemEvtConfig(config(1, 1, 0x1234, 0xC0C0))));
    EXPECT_EQ(0, static_cast<int32_t>(sys->SystemEvtConfig(config(2, 1, 0x1234, 0xC0C0))));
    std::vector<halctl::Call> calls = halctl::journal();
    ASSERT_EQ(3u, calls.size());
    EXPECT_EQ("system_init", calls[0].strOp);
    EXPECT_EQ("system_evt_config", calls[1].strOp);
    ASSERT_EQ(16u, calls[1].vecRecord.size());
    uint32_t au32[4];
    memcpy(au32, calls[1].vecRecord.data(), 16);
    EXPECT_EQ(1u, au32[0]);
    EXPECT_EQ(1u, au32[1]) << "register byte, then three zero bytes";
    EXPECT_EQ(0x1234u, au32[2]);
    EXPECT_EQ(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&implementation::SystemCallbackFn)), au32[3]);

    EXPECT_EQ(std::vector<int32_t>{0}, halctl::raiseSystemEvent(1));
    std::vector<Event> ev = recorder->taken();
    ASSERT_EQ(1u, ev.size());
    EXPECT_EQ(0x1234u, ev[0].u32Key);
    EXPECT_EQ(1u, ev[0].u32Event);
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0}), ev[0].vecData);
    EXPECT_EQ(0xC0C0u, ev[0].u64Cookie);

    EXPECT_EQ(std::vector<int32_t>{0}, halctl::raiseSystemEvent(2));
    EXPECT_TRUE(recorder->taken().empty());
}

// The two-entry cookie table: a repeated key keeps its first cookie, a third key is
// refused after the platform accepted it, a zero cookie reads as none, unregistering
// forgets the key even when the platform refuses.
TEST_F(SystemTest, CookieTableCases) {
    EXPECT_EQ(0, static_cast<int32_t>(sys->SystemEvtConfig(config(1, 1, 10, 100))));
    EXPECT_EQ(0, static_cast<int32_t>(sys->SystemEvtConfig(config(1, 1, 10, 999))));
    EXPECT_EQ(100u, cookieOf(10));
    EXPECT_EQ(0, static_cast<int32_t>(sys->SystemEvtConfig(config(1, 1, 20, 0))));
    EXPECT_EQ(0u, cookieOf(20));
    EXPECT_EQ(-1, static_cast<int32_t>(sys->SystemEvtConfig(config(1, 1, 30, 300))));
    EXPECT_TRUE(m_log.contains("client callback reaches max. Cannot store more!"));
    EXPECT_TRUE(m_log.contains("] hwhal_store_callback failed"));
    EXPECT_EQ(0u, cookieOf(30));

    // Key 10 delivers; key 20 (cookie 0) and key 30 (not stored) answer -1.
    std::vector<int32_t> results = halctl::raiseSystemEvent(1);
    EXPECT_EQ((std::vector<int32_t>{0, -1, -1}), results);
    std::vector<Event> ev = recorder->taken();
    ASSERT_EQ(1u, ev.size());
    EXPECT_EQ(10u, ev[0].u32Key);
    EXPECT_EQ(100u, ev[0].u64Cookie);

    // Neither 0 nor 1: neither registers nor forgets.
    EXPECT_EQ(0, static_cast<int32_t>(sys->SystemEvtConfig(config(1, 7, 10, 0))));
    EXPECT_EQ(100u, cookieOf(10));
    halctl::scriptStatus(halctl::Area::kSystem, 2, static_cast<int32_t>(0x80000002));
    EXPECT_EQ(static_cast<int32_t>(0x80000002), static_cast<int32_t>(sys->SystemEvtConfig(config(1, 0, 10, 0))));
    EXPECT_TRUE(m_log.contains("] system_evt_config failed:0x80000002"));
    EXPECT_EQ(0u, cookieOf(10));
    EXPECT_EQ(static_cast<int32_t>(0x80000002), static_cast<int32_t>(sys->SystemEvtConfig(config(1, 1, 40, 4))));
    EXPECT_EQ(0u, cookieOf(40)) << "a refused registration stores nothing";
}

// A configuration shorter than its 16 bytes never reaches the platform; the missing table
// fails the three platform methods, not SystemSetCallback.
TEST_F(SystemTest, ShortConfigurationAndMissingTable) {
    hidl_vec<uint8_t> vecShort = config(1, 1, 5, 5);
    vecShort.resize(15);
    EXPECT_EQ(-1, static_cast<int32_t>(sys->SystemEvtConfig(vecShort)));
    EXPECT_TRUE(halctl::journal().empty());
    EXPECT_TRUE(m_log.contains("shorter than 16"));

    halctl::scriptStatus(halctl::Area::kSystem, 0, 0x80000010);
    EXPECT_EQ(0x80000010, static_cast<uint32_t>(static_cast<int32_t>(sys->SystemInit())));
    EXPECT_TRUE(m_log.contains("] system_init failed:0x80000010"));
    halctl::scriptStatus(halctl::Area::kSystem, 1, 0x80000011);
    EXPECT_EQ(0x80000011, static_cast<uint32_t>(static_cast<int32_t>(sys->SystemTerm())));
    EXPECT_TRUE(m_log.contains("] system_term failed:0x80000011"));

    pstDevice_sys.store(nullptr);
    halctl::clearJournal();
    m_log.clear();
    EXPECT_EQ(-1, static_cast<int32_t>(sys->SystemInit()));
    EXPECT_EQ(-1, static_cast<int32_t>(sys->SystemTerm()));
    EXPECT_EQ(-1, static_cast<int32_t>(sys->SystemEvtConfig(config(1, 1, 5, 5))));
    EXPECT_EQ(3u, m_log.count("] pstDevice_sys is NULL"));
    EXPECT_EQ(0, static_cast<int32_t>(sys->SystemSetCallback(new Recorder)));
    EXPECT_TRUE(halctl::journal().empty());
}

// Death: the current client's death forgets the callback and every cookie; the death of
// a client whose callback was since replaced changes nothing.
TEST_F(SystemTest, OnlyTheCurrentClientsDeathForgetsIt) {
    ASSERT_EQ(0, static_cast<int32_t>(sys->SystemEvtConfig(config(1, 1, 10, 100))));
    sp<Recorder> second = new Recorder;
    uint64_t u64Old = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(recorder.get()));
    uint64_t u64New = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(second.get()));
    ASSERT_EQ(0, static_cast<int32_t>(sys->SystemSetCallback(second)));

    impl()->onObjectDeath(u64Old);
    EXPECT_EQ(100u, cookieOf(10));
    EXPECT_EQ(std::vector<int32_t>{0}, halctl::raiseSystemEvent(1));
    EXPECT_EQ(1u, second->taken().size()) << "the live client still gets its events";
    EXPECT_TRUE(recorder->taken().empty());

    impl()->onObjectDeath(u64New);
    EXPECT_TRUE(m_log.contains("clear all callback function in HwhalCleanAllCallback"));
    EXPECT_EQ(0u, cookieOf(10));
    EXPECT_EQ(std::vector<int32_t>{-1}, halctl::raiseSystemEvent(1));
    EXPECT_TRUE(second->taken().empty());
}

// Events on the platform thread while binder threads replace the callback and register:
// every event reaches a whole callback (run under DRD by hand).
TEST_F(SystemTest, EventsWhileTheCallbackIsReplaced) {
    ASSERT_EQ(0, static_cast<int32_t>(sys->SystemEvtConfig(config(1, 1, 10, 100))));
    std::vector<sp<Recorder>> recorders;
    for (int i = 0; i < 4; i++) recorders.push_back(new Recorder);
    std::atomic<bool> bStop{false};
    std::thread setter([&] {
        for (int i = 0; i < 400 && !bStop.load(); i++) sys->SystemSetCallback(recorders[i % 4]);
    });
    std::thread config2([&] {
        for (int i = 0; i < 200 && !bStop.load(); i++) {
            sys->SystemEvtConfig(config(1, 1, 20, 200));
            sys->SystemEvtConfig(config(1, 0, 20, 0));
        }
    });
    for (int i = 0; i < 60; i++) {
        std::vector<int32_t> r = halctl::raiseSystemEvent(1);
        ASSERT_FALSE(r.empty());
        EXPECT_EQ(0, r[0]);
    }
    bStop.store(true);
    setter.join();
    config2.join();
    size_t n = recorder->taken().size();
    for (auto& r : recorders) {
        for (const Event& e : r->taken()) {
            n++;
            if (e.u32Key == 10) EXPECT_EQ(100u, e.u64Cookie);
            if (e.u32Key == 20) EXPECT_EQ(200u, e.u64Cookie);
        }
    }
    EXPECT_GE(n, 60u);
}

// The SM sub-service, one row per method: -1 with its own name, handles 0, callback once.
TEST_F(SystemTest, EverySmMethodFails) {
    ASSERT_NE(nullptr, sm.get());
    int nCb = 0;
    auto handle = [&](int32_t s, uint32_t h) {
        nCb++;
        EXPECT_EQ(-1, s);
        EXPECT_EQ(0u, h);
    };
    struct Row {
        const char* pszName;
        std::function<int32_t()> fn;
    };
    const Row rows[] = {
        {"SmInit", [&] { return static_cast<int32_t>(sm->SmInit()); }},
        {"SmTerm", [&] { return static_cast<int32_t>(sm->SmTerm()); }},
        {"SmCreate", [&] { sm->SmCreate(hidl_vec<uint8_t>{1, 2, 3}, handle); return -1; }},
        {"SmDestroy", [&] { return static_cast<int32_t>(sm->SmDestroy(3)); }},
        {"SmAddResource", [&] { return static_cast<int32_t>(sm->SmAddResource(1, 2, hidl_vec<uint8_t>{1})); }},
        {"SmDelResource", [&] { return static_cast<int32_t>(sm->SmDelResource(1, 2, {})); }},
        {"SmGetHandleBySid", [&] { sm->SmGetHandleBySid(7, handle); return -1; }},
    };
    for (const Row& r : rows) {
        m_log.clear();
        EXPECT_EQ(-1, r.fn()) << r.pszName;
        EXPECT_TRUE(m_log.contains(std::string("[") + r.pszName + ":")) << r.pszName << "\n" << m_log.dump();
        EXPECT_EQ(1u, m_log.count("] pstDevice_sm is NULL")) << r.pszName;
    }
    EXPECT_EQ(2, nCb);
    EXPECT_TRUE(halctl::journal().empty());
}
