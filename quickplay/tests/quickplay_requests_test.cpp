// Quick play's request classes driven directly against the device's HAL hosts: what each
// TV-middleware and DTV command sends and how its reply is read, failures included, the
// digital-source rule, and the boot-logo call.
#include "quickplay_support.h"

#include "DtvManager.h"
#include "HideBootLogo.h"
#include "TVManager.h"
#include "TVManagerHal.h"

#include <kvtest/log_capture.h>

#include <climits>
#include <functional>

using namespace qptest;
using namespace std::chrono_literals;
using ::android::DtvManager;
using ::android::Parcel;
using ::android::sp;
using ::android::TVManager;
using ::android::TVManagerHal;
using ::android::WakeupInfo;

namespace {

// Tests drive TVManagerHal, DtvManager and HideBootLogo in this process while the services they
// call run in host processes. A test queues raw reply words over a host's control socket, makes
// the call, then compares the result with the journal of requests the host received, so answers
// must be queued before the call they are for. The fixture starts and clears the hosts before each
// test and drops them after it, which lets a test kill a host without affecting the next one. Log
// capture covers the failures that differ only in their message.
class QuickPlayRequests : public kvtest::LogCaptureTest {
protected:
    void SetUp() override {
        m_hosts.reset(new DeviceHosts());
        // An unserved control socket gives an empty answer, so these checks also prove that each
        // host is reachable before the test body runs.
        ASSERT_EQ("ok\n", mw("clear"));
        ASSERT_EQ("ok\n", dtv("clear"));
        ASSERT_EQ("ok\n", sysmgr("clear"));
    }
    void TearDown() override { m_hosts.reset(); }

    std::unique_ptr<DeviceHosts> m_hosts;
};

// Joins the fields as type, value, reserved, so that one string comparison covers the whole
// struct.
std::string show(const WakeupInfo& w) {
    return std::to_string(w.s32Type) + "," + std::to_string(w.s32Value) + "," + std::to_string(w.s64Reserved);
}

// Every command: its request image, and its result for a good reply, a failed status, a
// reply that stops after the status (or before it), and no reply bytes at all.
TEST_F(QuickPlayRequests, TvCommandsSendTheirImageAndReadTheirReply) {
    struct Case {
        const char* pszName;
        std::function<std::string(TVManagerHal&)> fnCall;
        std::string strRequest;
        std::string strGood;
        std::string strGoodResult;
        // Shorter than the words the command reads: for a getter the value is missing or cut, for
        // a command that gives only a status the status itself is cut to two bytes.
        std::string strShort;  // a reply that stops before the last word read
        std::string strFailedResult;
    };
    // Status 0, type 7, value 23, then the 64-bit reserved field as low word 5 and high word 0.
    // Its first 16 bytes stop halfway through the reserved field, and the expected "0,0,0" shows
    // that no field is filled from a partial reply.
    const std::string kWake = words({0, 7, 23, 5, 0});
    // The first request word is the command and the rest are its arguments. SelectSource is
    // spelled out byte by byte, which pins the little-endian layout independently of words().
    // GetSrcLockEnable turns the reply value 2 into 1, and gives 0 when it fails.
    const Case cases[] = {
        {"GetWakeup", [](TVManagerHal& h) { WakeupInfo w; h.GetWakeup(&w); return show(w); }, words({0x8011}),
         kWake, "7,23,5", kWake.substr(0, 16), "0,0,0"},
        {"GetSelectedSourceId", [](TVManagerHal& h) { return std::to_string(h.GetSelectedSourceId()); },
         words({0x7005}), words({0, 12}), "12", words({0}), "-1"},
        {"GetCurrentSourceId", [](TVManagerHal& h) { return std::to_string(h.GetCurrentSourceId(0)); },
         words({0x7002, 0}), words({0, 4}), "4", words({0}), "-1"},
        {"DeselectSource", [](TVManagerHal& h) { return std::to_string(h.DeselectSource(4, 1)); },
         words({0x7001, 4, 1}), words({0}), "0", std::string("\0\0", 2), "-1"},
        {"SelectSource", [](TVManagerHal& h) { return std::to_string(h.SelectSource(20, 0, -1)); },
         std::string("\x00\x70\x00\x00\x14\x00\x00\x00\x00\x00\x00\x00\xff\xff\xff\xff", 16), words({0}), "0",
         std::string("\0\0", 2), "-1"},
        {"GetSignalStatus", [](TVManagerHal& h) { return std::to_string(h.GetSignalStatus()); }, words({0x700B}),
         words({0, 1}), "1", words({0}), "-1"},
        {"GetSrcLockEnable", [](TVManagerHal& h) { return std::to_string(h.GetSrcLockEnable(6)); },
         words({0x8018, 6}), words({0, 2}), "1", words({0}), "0"},
    };
    sp<TVManagerHal> hal = new TVManagerHal();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        ASSERT_EQ("ok\n", mw("clear"));
        // Answers are used up in the order queued: good, status 5, short, silent. The four calls
        // below rely on that order.
        ASSERT_EQ("ok\n", mw("answer " + tvctl::toHex(c.strGood)));
        ASSERT_EQ("ok\n", mw("answer " + tvctl::toHex(words({5}))));
        ASSERT_EQ("ok\n", mw("answer " + tvctl::toHex(c.strShort)));
        ASSERT_EQ("ok\n", mw("silent"));
        EXPECT_EQ(c.strGoodResult, c.fnCall(*hal));
        // A failed status passes on where the command gives the status, else fails the getter.
        std::string strFailed = c.fnCall(*hal);
        bool bGivesStatus = std::string(c.pszName) == "SelectSource" || std::string(c.pszName) == "DeselectSource";
        EXPECT_EQ(bGivesStatus ? "5" : c.strFailedResult, strFailed);
        // The short reply, then the silent one. Even SelectSource and DeselectSource give -1 here,
        // because no whole status word arrived to pass on.
        EXPECT_EQ(c.strFailedResult, c.fnCall(*hal));
        EXPECT_EQ(c.strFailedResult, c.fnCall(*hal));
        std::vector<std::string> vecRequests = mwRequests();
        ASSERT_EQ(4u, vecRequests.size());
        // Compared as hex because the images contain zero bytes, which would make a failure
        // message unreadable.
        for (const std::string& r : vecRequests) EXPECT_EQ(tvctl::toHex(c.strRequest), tvctl::toHex(r));
    }
}

TEST_F(QuickPlayRequests, DeadMiddlewareFailsEveryRequest) {
    sp<TVManagerHal> hal = new TVManagerHal();
    // Holds back the reply to this command, so the call below can end only through the death of
    // the host.
    ASSERT_EQ("ok\n", mw("delay 60000 " + std::to_string(0x700B)));
    std::thread killer([&] {
        // Waiting for the request to reach the journal puts the kill inside the call and not
        // before it. If the wait times out the host is killed all the same, so the join cannot
        // hang on it.
        kvtest::waitUntil([] { return !mwCommands().empty(); }, 30s, 10ms);
        m_hosts->killMiddleware();
    });
    EXPECT_EQ(-1, hal->GetSignalStatus());  // in flight when the host died
    killer.join();
    ::android::hardware::Parcel request, reply;
    request.writeInt32(0x700B);
    EXPECT_EQ(-1, hal->Invoke(request, &reply));  // the dead reference
    EXPECT_EQ(0u, reply.dataSize());
    EXPECT_EQ(0, hal->GetSrcLockEnable(1));
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, "kvquickplay_TVManager", "TV middleware request failed")) << m_log.dump();
}

// Looked up before the middleware came up, the service is looked up again when asked.
TEST_F(QuickPlayRequests, MiddlewareMissingAtStartIsLookedUpAgain) {
    // Must come before the TVManagerHal is built, because SetUp has already started the middleware
    // and the constructor would find it.
    m_hosts->killMiddleware();
    sp<TVManagerHal> hal = new TVManagerHal();  // waits for the lookup, then has none
    ::android::hardware::Parcel request, reply;
    request.writeInt32(0x7005);
    EXPECT_EQ(-1, hal->Invoke(request, &reply));  // still none
    EXPECT_EQ(0u, reply.dataSize());
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, "kvquickplay_TVManager", "no TV middleware service, request not sent"));
    m_hosts->startMiddleware();
    ASSERT_EQ("ok\n", mw("clear"));
    // Nothing is queued, so the middleware's own answer comes back as 0, distinct from the -1 of a
    // failed request.
    EXPECT_EQ(0, hal->GetSelectedSourceId());
    EXPECT_EQ(0, hal->GetSignalStatus());
    // One message for two requests: the second uses the service that the first one found.
    EXPECT_EQ(1u, m_log.count(ANDROID_LOG_INFO, "kvquickplay_TVManager", "looking it up again"));
    EXPECT_EQ((std::vector<int32_t>{0x7005, 0x700B}), mwCommands());
}

TEST_F(QuickPlayRequests, EmptyRequestIsNotSent) {
    sp<TVManagerHal> hal = new TVManagerHal();
    ::android::hardware::Parcel request, reply;
    // A marker: the reply must still hold 77 afterwards, showing that an empty request returns 0
    // without touching it.
    reply.writeInt32(77);
    EXPECT_EQ(0, hal->Invoke(request, &reply));
    EXPECT_EQ(words({77}), std::string(reinterpret_cast<const char*>(reply.data()), reply.dataSize()));
    EXPECT_TRUE(mwCommands().empty());
}

TEST(QuickPlayRules, DigitalSourcesAreExactlyOneTwoAndEighteenToTwentyOne) {
    for (int id : {1, 2, 18, 19, 20, 21}) EXPECT_TRUE(TVManager::IsDtvSource(id)) << id;
    // 33 and -31 would name bit 1 if the shift count were taken modulo 32.
    for (int id : {0, 3, 17, 22, 31, 32, 33, 34, 50, -1, -31, -30, INT_MIN, INT_MAX}) {
        // Taken modulo 32, 34 and -30 would also pass as 2, and 50 as 18. The ids 0, 3, 17 and 22
        // border the accepted ranges.
        EXPECT_FALSE(TVManager::IsDtvSource(id)) << id;
    }
}

TEST_F(QuickPlayRequests, DtvCommandsCarryTheTokenAndReadTheirReply) {
    sp<DtvManager> dtvManager = DtvManager::GetInstance();
    ASSERT_EQ("ok\n", dtv("answer " + dtvctl::toHex(words({0, 2}))));
    int32_t s32Antenna = -1;
    EXPECT_TRUE(dtvManager->GetAntennaType(&s32Antenna));
    EXPECT_EQ(2, s32Antenna);
    EXPECT_TRUE(dtvManager->FastPlayDtv(2));
    std::vector<DtvRequest> vecDtv = dtvRequests();
    ASSERT_EQ(2u, vecDtv.size());
    EXPECT_EQ(60u, vecDtv[0].u32Position);
    // strBytes starts after the token, so the command is its first word: 260 stands alone, while
    // 511 is followed by the antenna type.
    EXPECT_EQ(words({260}), vecDtv[0].strBytes);
    EXPECT_EQ(words({511, 2}), vecDtv[1].strBytes);

    // The request image: the token of "korv.dtv.IDTVService" as the binder parcel writes it.
    Parcel token;
    token.writeInterfaceToken(::android::String16("korv.dtv.IDTVService"));
    // The text has 20 UTF-16 characters; with the terminator that is 42 bytes, padded to 44. The
    // length word adds 4 and the header words before it 12, making 60.
    EXPECT_EQ(60u, token.dataSize());

    struct Case {
        const char* pszName;
        std::string strReply;
        const char* pszLog;
    };
    const Case cases[] = {
        {"failed status", words({5}), "func:[GetAntennaType] is failure(5)"},
        {"no antenna type", words({0}), "func:[GetAntennaType] is failure(-1)"},
        {"no reply bytes", "", "func:[GetAntennaType] is failure(-1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Two cases expect the same -1 message, so a line left from the case before would hide a
        // missing one.
        m_log.clear();
        ASSERT_EQ("ok\n", dtv("answer " + dtvctl::toHex(c.strReply)));
        s32Antenna = 9;
        // StartDtv asks for the antenna type first, so a bad reply there is enough to fail it.
        EXPECT_FALSE(dtvManager->StartDtv());
        EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, "kvquickplay_DtvManager", c.pszLog)) << m_log.dump();
        EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, "kvquickplay_DtvManager", "GetAntennaType is failure"));
    }
    m_log.clear();
    // One answer for each step of StartDtv: antenna type 4 with status 0, then status 3 for fast
    // play. The type read in the first step must reappear in the second request.
    ASSERT_EQ("ok\n", dtv("answer " + dtvctl::toHex(words({0, 4}))));
    ASSERT_EQ("ok\n", dtv("answer " + dtvctl::toHex(words({3}))));
    EXPECT_FALSE(dtvManager->StartDtv());
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, "kvquickplay_DtvManager", "func:[FastPlayDtv] is failure(3)"));
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, "kvquickplay_DtvManager", "FastPlayDtv is failure"));
    EXPECT_EQ(words({511, 4}), dtvRequests().back().strBytes);
}

// A DTV host that dies under a request is a failure, not a success with an empty reply.
TEST_F(QuickPlayRequests, DeadDtvServiceIsAnInvokeFailure) {
    sp<DtvManager> dtvManager = DtvManager::GetInstance();
    // The held-back reply is a good one, so only the host's death can turn this call into a
    // failure.
    ASSERT_EQ("ok\n", dtv("answer " + dtvctl::toHex(words({0, 2})) + " 60000"));
    std::thread killer([&] {
        kvtest::waitUntil([] { return !dtvRequests().empty(); }, 30s, 10ms);
        m_hosts->killDtv();
    });
    Parcel request, reply;
    request.writeInterfaceToken(::android::String16("korv.dtv.IDTVService"));
    request.writeInt32(260);
    // Writing leaves the position at the end of the parcel; rewinding lets a reader start at the
    // token.
    request.setDataPosition(0);
    EXPECT_EQ(-1, dtvManager->Invoke(request, &reply));
    killer.join();
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, "kvquickplay_DtvManager", "isDeadObject true")) << m_log.dump();
    // With no service left: the lookup fails.
    m_log.clear();
    EXPECT_EQ(-1, dtvManager->Invoke(request, &reply));
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, "kvquickplay_DtvManager", "DTVClient invoke error!!"));
    int32_t s32Antenna = 0;
    EXPECT_FALSE(dtvManager->GetAntennaType(&s32Antenna));
    // "invoke failure" marks a call that never got through, unlike "is failure", which reports a
    // bad status or an incomplete reply.
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, "kvquickplay_DtvManager", "func:[GetAntennaType] invoke failure(-1)"));
}

TEST_F(QuickPlayRequests, HideBootLogoGivesTheSystemManagersAnswer) {
    ASSERT_EQ("ok\n", sysmgr("answer 7"));
    EXPECT_EQ(7, ::android::HideBootLogo());
    EXPECT_EQ("1\n", sysmgr("count"));
    // The system manager shares its host process with DTV, so this ends it too. The count is read
    // beforehand because the control socket goes with the host.
    m_hosts->killDtv();
    EXPECT_EQ(-1, ::android::HideBootLogo());
}

}  // namespace
