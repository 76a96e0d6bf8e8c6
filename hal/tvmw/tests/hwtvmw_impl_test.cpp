// The bridge in its own process: requests reach the hosted service byte for byte, replies
// come back whole, callbacks are handed on and dropped when their owner dies, and the
// capture buffer is handed out as the platform gives it.
#include "Hwtvmw.h"

#include <capturebuffer/CaptureBufferControl.h>
#include <kvtest/log_capture.h>
#include <tvservice/TVServiceControl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using ::android::sp;
using ::android::hardware::hidl_death_recipient;
using ::android::hardware::hidl_memory;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::vendor::korvane::hardware::hwtvmw::V1_0::IHwtvmw;
using ::vendor::korvane::hardware::hwtvmw::V1_0::IHwtvmwCallback;
using ::vendor::korvane::hardware::hwtvmw::V1_0::implementation::HIDL_FETCH_IHwtvmw;
using ::vendor::korvane::hardware::hwtvmw::V1_0::implementation::Hwtvmw;
namespace tvctl = ::android::tvservice_ctl;
namespace capctl = ::android::capturebuffer_ctl;

namespace {

// The expectations on log output filter by this tag, and exactCount compares it with ==, so the
// bridge has to log under exactly this string.
constexpr const char kTag[] = "KvMW@Hwtvmw";

// A client callback in this process; it keeps what the bridge linked to its death so a
// test can play the death notice.
struct FakeCallback : public IHwtvmwCallback {
    // linkToDeath answers this after it has stored the recipient. False plays a client whose death
    // cannot be watched.
    bool bLinkOk = true;
    // Null until linkToDeath runs. The strong reference keeps the recipient alive until the test
    // plays the death.
    sp<hidl_death_recipient> recipient;
    uint64_t u64Cookie = 0;
    Return<bool> linkToDeath(const sp<hidl_death_recipient>& r, uint64_t cookie) override {
        recipient = r;
        u64Cookie = cookie;
        return bLinkOk;
    }
    // The fixed answer lets a test recognise this callback in the replies that the service's
    // notify collects.
    Return<void> hwNotify(uint32_t, const hidl_string&, const hidl_string&, hwNotify_cb cb) override {
        cb("seen");
        return Void();
    }
    // Needs a registration first, because recipient is null before linkToDeath. The dead object is
    // passed as null, so the bridge has to find the owner by the cookie alone.
    void die() { recipient->serviceDied(u64Cookie, nullptr); }
};

// Filters the shared journal by kind and by service serial. The serial matters because one process
// can host several services at once, as when two more are fetched beside the fixture's own. The
// journal's order is kept.
std::vector<tvctl::Event> eventsOf(tvctl::EventKind enKind, uint32_t u32Service) {
    std::vector<tvctl::Event> out;
    for (const auto& e : tvctl::journal()) {
        if (e.enKind == enKind && e.u32Service == u32Service) out.push_back(e);
    }
    return out;
}

class HwtvmwTest : public kvtest::LogCaptureTest {
protected:
    void SetUp() override {
        // Clearing has to come before the bridge is built. The service journals its own
        // construction, and a later clear would erase the event that the construction test counts.
        tvctl::clear();
        // The capture buffer test ends with the buffer absent, so presence is set again for each
        // test.
        capctl::setPresent(true);
        m_bridge = new Hwtvmw();
        ASSERT_NE(nullptr, m_bridge->m_pTVSerice.get());
        // The serial picks this bridge's events out of the journal. It is kept as a number, so it
        // stays usable while a test has the service pointer set to null.
        m_u32Service = m_bridge->m_pTVSerice->serial();
    }
    void TearDown() override { tvctl::clear(); }

    // Calls hwInvoke and checks that the result callback ran exactly once.
    std::string invoke(const std::string& strRequest) {
        // The counter and the reply are locals, so threads that call this helper at the same time
        // do not share them. The lambda may hold them by reference because the count is checked as
        // soon as hwInvoke returns.
        int s32Calls = 0;
        std::string strReply;
        // The length is passed explicitly. Built from the pointer alone, the string would stop at
        // the first NUL, and a request of 00 00 01 00 ff would arrive empty.
        Return<void> ret = m_bridge->hwInvoke(hidl_string(strRequest.data(), strRequest.size()),
                                              [&](const hidl_string& r) {
                                                  ++s32Calls;
                                                  strReply.assign(r.c_str(), r.size());
                                              });
        EXPECT_TRUE(ret.isOk());
        // An empty reply and a callback that never ran both leave strReply empty. The count tells
        // them apart.
        EXPECT_EQ(1, s32Calls);
        return strReply;
    }

    sp<Hwtvmw> m_bridge;
    uint32_t m_u32Service = 0;
};

// Compares the whole text, not a part of it. After a death the summary "after delete callback
// count = 1" also contains "delete callback", so a substring count would give 3 where two entries
// were dropped.
size_t exactCount(const kvtest::LogCapture& log, const std::string& strText) {
    size_t n = 0;
    for (const auto& r : log.records()) n += (r.strTag == kTag && r.strText == strText) ? 1 : 0;
    return n;
}

// Packs each value as four bytes in the machine's own byte order, with no padding or count.
// words({0x1002, 7}) is 8 bytes, starting 02 10 00 00 on a little-endian device.
std::string words(std::initializer_list<int32_t> list) {
    std::string out;
    for (int32_t v : list) out.append(reinterpret_cast<const char*>(&v), 4);
    return out;
}

TEST_F(HwtvmwTest, ConstructionHostsItsOwnServiceEachFetch) {
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_WARN, kTag, "Hwtvmw constructor"));
    EXPECT_EQ(1u, eventsOf(tvctl::EventKind::kConstruct, m_u32Service).size());

    // The two names differ, and neither may lead to a shared instance: bridge and service are both
    // new on each fetch.
    sp<IHwtvmw> a = HIDL_FETCH_IHwtvmw("default");
    sp<IHwtvmw> b = HIDL_FETCH_IHwtvmw("ignored");
    ASSERT_NE(nullptr, a.get());
    ASSERT_NE(nullptr, b.get());
    // The downcast holds because the fetch function returns the implementation itself in this
    // process, not a proxy.
    auto* pA = static_cast<Hwtvmw*>(a.get());
    auto* pB = static_cast<Hwtvmw*>(b.get());
    EXPECT_NE(pA, pB);
    EXPECT_NE(pA->m_pTVSerice.get(), pB->m_pTVSerice.get());
    // Registering with the first bridge must leave the second untouched, both in the bridge's own
    // list and in the service it hosts.
    sp<FakeCallback> cb = new FakeCallback;
    ASSERT_EQ(0, static_cast<int32_t>(a->hwRegistCallback(cb)));
    EXPECT_EQ(1u, pA->m_vecCallbacks.size());
    EXPECT_EQ(0u, pB->m_vecCallbacks.size());
    EXPECT_EQ(1u, pA->m_pTVSerice->callbackCount());
    EXPECT_EQ(0u, pB->m_pTVSerice->callbackCount());
}

// What the service sees and what the client gets back, for requests and replies with NUL
// bytes, odd lengths and none at all.
TEST_F(HwtvmwTest, RequestAndReplyCrossByteForByte) {
    std::string strLong(301, '\0');
    // 37 is odd and so shares no factor with 256, which makes the first 256 positions take each
    // byte value exactly once. For example, i = 7 gives 259 % 256 = 3.
    for (size_t i = 0; i < strLong.size(); ++i) strLong[i] = static_cast<char>((i * 37) % 256);
    struct Case {
        std::string strRequest;
        std::string strReply;
    } cases[] = {
        {words({0x1002, 7}), words({0})},
        {std::string("\0\0\x01\0\xff", 5), std::string("\0a\0", 3)},
        {strLong, strLong + std::string(1, '\0')},
        {std::string(), words({5, 0, 9})},
    };
    for (const Case& c : cases) {
        // Starts each case with an empty journal, so the single kInvoke event found below belongs
        // to this request.
        tvctl::clear();
        tvctl::pushAnswer(tvctl::Answer{false, c.strReply, 0});
        EXPECT_EQ(c.strReply, invoke(c.strRequest));
        auto seen = eventsOf(tvctl::EventKind::kInvoke, m_u32Service);
        ASSERT_EQ(1u, seen.size());
        EXPECT_EQ(c.strRequest, seen[0].strBytes);
        EXPECT_EQ(c.strRequest.size(), seen[0].strBytes.size());
        // The recorded position has to be 0 whatever the request's length, which runs from 0 to
        // 301 bytes here.
        EXPECT_EQ(0u, seen[0].u32Position);
    }
}

TEST_F(HwtvmwTest, ServiceThatWritesNothingGivesOneEmptyReply) {
    // Unlike the answers queued in the byte-for-byte test, this one sets the first field to true.
    // The client must still get its callback, which invoke counts.
    tvctl::pushAnswer(tvctl::Answer{true, "", 0});
    EXPECT_EQ("", invoke(words({0x1003})));
}

TEST_F(HwtvmwTest, MissingServiceIsLoggedAndAnswersEmpty) {
    // This reference keeps the service alive while the bridge's pointer is null, so the same
    // object can be put back at the end.
    sp<::android::TVService> keep = m_bridge->m_pTVSerice;
    m_bridge->m_pTVSerice = nullptr;
    // Even without a service the call has to succeed and run the callback once, since invoke
    // checks both. A client waiting for a reply is not left without one.
    EXPECT_EQ("", invoke(words({0x1003})));
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, kTag, "m_pTVSerice is null"));
    m_bridge->m_pTVSerice = keep;
}

TEST_F(HwtvmwTest, SettingsModelAnswersThroughTheBridge) {
    // No answer is queued, so the replies come from the service's own model. The first request
    // carries 63 and gets a lone 0. The second gets 0 followed by 63, so the value must persist
    // between the calls, and their order matters.
    EXPECT_EQ(words({0}), invoke(words({0x1002, 63})));
    EXPECT_EQ(words({0, 63}), invoke(words({0x1003})));
}

TEST_F(HwtvmwTest, RequestsReachTheServiceConcurrently) {
    // Four calls of 300 ms take at least 1200 ms one after another, which breaks the 1000 ms limit
    // below. Overlapping, they take little more than 300 ms. The peak of 4 shows that all of them
    // were inside the service together.
    tvctl::setDelay(300);
    auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([&] { invoke(words({0x1005})); });
    for (auto& t : threads) t.join();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(tvctl::peakConcurrency(), 4u);
    EXPECT_LT(ms, 1000);
}

TEST_F(HwtvmwTest, RegistrationLinksWithTheCallbackAddressAndHandsItOn) {
    sp<FakeCallback> cb = new FakeCallback;
    EXPECT_EQ(0, static_cast<int32_t>(m_bridge->hwRegistCallback(cb)));
    // The 148 is matched as plain text, so a message with another number fails here.
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_DEBUG, kTag, "registCallback, line:148"));
    // The cookie is the callback's address. A death notice carries nothing else that identifies
    // the owner, so this value is what ties the notice to the entries to drop.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(cb.get()), cb->u64Cookie);
    EXPECT_EQ(m_bridge->m_pDeathRecipient.get(), cb->recipient.get());
    auto handed = eventsOf(tvctl::EventKind::kSetCallback, m_u32Service);
    ASSERT_EQ(1u, handed.size());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(cb.get()), handed[0].uptrCallback);

    // The service's notifications reach it.
    std::vector<std::string> replies;
    // One callback is registered, so notify returns 1 and collects one reply, the "seen" from
    // FakeCallback.
    EXPECT_EQ(1, m_bridge->m_pTVSerice->notify(3, "a", "b", &replies));
    EXPECT_EQ(std::vector<std::string>{"seen"}, replies);
}

TEST_F(HwtvmwTest, NullOrUnlinkableCallbackIsRefused) {
    EXPECT_EQ(-1, static_cast<int32_t>(m_bridge->hwRegistCallback(nullptr)));
    sp<FakeCallback> cb = new FakeCallback;
    cb->bLinkOk = false;
    // A failed link must leave no trace in either list. An entry whose death is never reported
    // would stay there after its owner is gone.
    EXPECT_EQ(-1, static_cast<int32_t>(m_bridge->hwRegistCallback(cb)));
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, kTag, "setCallback Failed to register death notification"));
    EXPECT_TRUE(m_bridge->m_vecCallbacks.empty());
    EXPECT_TRUE(eventsOf(tvctl::EventKind::kSetCallback, m_u32Service).empty());
    EXPECT_EQ(0u, m_bridge->m_pTVSerice->callbackCount());
}

TEST_F(HwtvmwTest, DeathDropsEveryEntryOfThatOwnerOnly) {
    sp<FakeCallback> twice = new FakeCallback;
    sp<FakeCallback> other = new FakeCallback;
    ASSERT_EQ(0, static_cast<int32_t>(m_bridge->hwRegistCallback(twice)));
    ASSERT_EQ(0, static_cast<int32_t>(m_bridge->hwRegistCallback(other)));
    // Registering the same callback again adds another entry instead of being merged, which leaves
    // the list as twice, other, twice.
    ASSERT_EQ(0, static_cast<int32_t>(m_bridge->hwRegistCallback(twice)));
    EXPECT_EQ(3u, m_bridge->m_vecCallbacks.size());
    EXPECT_EQ(3u, eventsOf(tvctl::EventKind::kSetCallback, m_u32Service).size());

    // Drops the registration messages, so the matches below come from the death alone.
    m_log.clear();
    twice->die();
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, kTag, "serviceDied cookie = 0x"));
    EXPECT_EQ(2u, exactCount(m_log, "delete callback"));
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_DEBUG, kTag, "after delete callback count = 1"));
    ASSERT_EQ(1u, m_bridge->m_vecCallbacks.size());
    // The survivor stood between the two removed entries, so the removal has to go on past the
    // first match without skipping or losing a neighbour.
    EXPECT_EQ(other.get(), m_bridge->m_vecCallbacks[0].get());
    // The service hands out one disconnect for each removed entry, so a callback registered twice
    // is disconnected twice.
    auto gone = eventsOf(tvctl::EventKind::kDisconnect, m_u32Service);
    ASSERT_EQ(2u, gone.size());
    for (const auto& e : gone) EXPECT_EQ(reinterpret_cast<uintptr_t>(twice.get()), e.uptrCallback);
    EXPECT_EQ(1u, m_bridge->m_pTVSerice->callbackCount());

    // A cookie that matches nothing changes nothing.
    m_log.clear();
    // The bridge is called directly with a cookie that belongs to no entry. It still logs the
    // remaining count, but removes and disconnects nothing.
    m_bridge->onObjectDeath(0x1234);
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_DEBUG, kTag, "after delete callback count = 1"));
    EXPECT_EQ(0u, exactCount(m_log, "delete callback"));
    EXPECT_EQ(2u, eventsOf(tvctl::EventKind::kDisconnect, m_u32Service).size());

    other->die();
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_DEBUG, kTag, "after delete callback count = 0"));
    EXPECT_EQ(0u, m_bridge->m_pTVSerice->callbackCount());
}

TEST_F(HwtvmwTest, CaptureBufferIsHandedOutOnceEachCall) {
    // The same bridge is asked with the buffer present and then absent, so a result remembered
    // from the first call would fail the second.
    for (bool bPresent : {true, false}) {
        capctl::setPresent(bPresent);
        int s32Calls = 0;
        hidl_memory stMem;
        ASSERT_TRUE(m_bridge->getCapBuffer(7, [&](const hidl_memory& m) {
                                 ++s32Calls;
                                 // The argument is only lent for the duration of the callback, so
                                 // it is copied for the checks that follow.
                                 stMem = m;
                             }).isOk());
        EXPECT_EQ(1, s32Calls);
        if (bPresent) {
            ASSERT_NE(nullptr, stMem.handle());
            EXPECT_EQ(1, stMem.handle()->numFds);
            EXPECT_EQ(capctl::kCaptureBufferSize, stMem.size());
            EXPECT_EQ(std::string(capctl::kCaptureBufferName), std::string(stMem.name()));
        } else {
            // A missing buffer is no transport error. The call succeeds and the callback runs
            // once, with a null handle, size 0 and an empty name.
            EXPECT_EQ(nullptr, stMem.handle());
            EXPECT_EQ(0u, stMem.size());
            EXPECT_EQ("", std::string(stMem.name()));
        }
    }
    // One message for each pass of the loop, with the id 7 as it was passed in.
    EXPECT_EQ(2u, m_log.count(ANDROID_LOG_DEBUG, kTag, "Hwtvmw getCapBuffer   id = 7"));
}

}  // namespace
