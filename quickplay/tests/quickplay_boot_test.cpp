// kvquickplay end to end on the simulated device: run as a child process the way init runs
// it, at 100 times the speed, against the HAL hosts with the TV-middleware bridge and the
// simulated middleware, the DTV host with the simulated plug-in and the simulated system
// manager; what it did is read from their control sockets, the property journal and its log.
#include "quickplay_support.h"

#include <kvlog/device_log.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

using namespace qptest;
using namespace std::chrono_literals;

namespace {

constexpr int32_t kWakeupToSource6 = 9;
constexpr int32_t kWakeupNamesSource = 7;

// The next requests get these replies, in order.
void answerNext(std::initializer_list<std::string> replies) {
    // Replies are used up in request order, so a list must follow the order in which the program
    // asks. A failed ASSERT leaves only this helper, not the calling test.
    for (const std::string& r : replies) ASSERT_EQ("ok\n", mw("answer " + tvctl::toHex(r)));
}

std::vector<kvlog::Record> deviceLog() {
    std::vector<kvlog::Record> out;
    std::ifstream in(kvlog::kDeviceLogPath);
    kvlog::Record r;
    for (std::string line; std::getline(in, line);) {
        // Lines that do not parse are skipped. The result covers every process that logged, so
        // callers filter by pid.
        if (kvlog::parseRecord(line, &r)) out.push_back(r);
    }
    return out;
}

// Gives each test reset properties, newly started hosts and cleared journals, so counts and
// command lists start from nothing. Tests that loop over cases get this only once and must clear
// between cases themselves.
class QuickPlayBoot : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kvprop::reset());
        m_hosts.reset(new DeviceHosts());
        ASSERT_EQ("ok\n", mw("clear"));
        ASSERT_EQ("ok\n", dtv("clear"));
        ASSERT_EQ("ok\n", sysmgr("clear"));
    }
    // Hosts go away with each test, so a middleware killed in one test is not missing in the next.
    void TearDown() override { m_hosts.reset(); }

    // A boot configured for quick play with the middleware ready.
    void quickPlayBoot() {
        // The provisioned flag stays absent, which the program reads as "1". The DTV flag stays
        // absent too, so a test with a digital source sets it or runs into the timeout.
        setProp("prop.service.bootop.type", "quickplay");
        setProp("prop.atv.init", "true");
    }
    kvtest::ProcessResult run(std::chrono::milliseconds timeout = 120s) {
        // Marked after the test's own property writes and before the program starts, so
        // propWritesSince leaves the setup out. A test that starts the child itself has to take
        // the mark itself.
        m_u32Seq = kvprop::lastSeq();
        kvtest::ProcessResult stRes = kvtest::runProcess(quickPlayArgv(), timeout);
        EXPECT_TRUE(stRes.bExited) << stRes.strStderr;
        return stRes;
    }
    // The leading "0" turns an empty answer into 0, where stoul would throw; an answer of "1"
    // becomes "01", still 1.
    uint32_t logoCalls() { return static_cast<uint32_t>(std::stoul("0" + sysmgr("count"))); }

    std::unique_ptr<DeviceHosts> m_hosts;
    uint32_t m_u32Seq = 0;
};

TEST_F(QuickPlayBoot, WakeupNineSelectsSourceSixAndHidesTheLogoOnce) {
    quickPlayBoot();
    // Type 9 ignores its value, so 33 must not turn up as the selected source.
    setWakeup(kWakeupToSource6, 33);
    // Signal value 0 ends the polling at the first check, hence a single 0x700B in the list below.
    setAnswer(0x700B, "", {0});
    m_u32Seq = kvprop::lastSeq();
    // Started directly instead of through run() because the child's pid is needed for the journal
    // check.
    kvtest::ChildProcess child(quickPlayArgv());
    kvtest::ProcessResult stRes = child.wait(120s);
    ASSERT_TRUE(stRes.bExited) << stRes.strStderr;
    EXPECT_EQ(0, stRes.s32ExitCode) << stRes.strStderr;

    std::vector<std::string> vecRequests = mwRequests();
    std::vector<int32_t> vecCommands;
    for (const std::string& r : vecRequests) vecCommands.push_back(wordAt(r, 0));
    // The order is wake-up, lock, current source, deselect, select, signal. 0x7005 is absent
    // because the wake-up already decided the source.
    EXPECT_EQ((std::vector<int32_t>{0x8011, 0x8018, 0x7002, 0x7001, 0x7000, 0x700B}), vecCommands);
    ASSERT_EQ(6u, vecRequests.size());
    EXPECT_EQ(words({0x8018, 6}), vecRequests[1]);
    EXPECT_EQ(words({0x7002, 0}), vecRequests[2]);
    EXPECT_EQ(words({0x7001, 0, 1}), vecRequests[3]);  // the model's current source was 0
    EXPECT_EQ(words({0x7000, 6, 0, -1}), vecRequests[4]);
    EXPECT_EQ(1u, logoCalls());
    // The pid in the journal ties the logo call to this child.
    EXPECT_EQ("closeBootLogo " + std::to_string(child.pid()) + " 0\n", sysmgr("journal"));
    EXPECT_TRUE(dtvRequests().empty());  // 6 is analogue
    EXPECT_NE(std::string::npos, stRes.strStderr.find("TV source id = 6"));
    EXPECT_NE(std::string::npos, stRes.strStderr.find("atv kvquickplay close logo ret is 0")) << stRes.strStderr;
    // A successful run writes no property, so the boot animation is not asked for.
    EXPECT_TRUE(propWritesSince(m_u32Seq).empty());
}

TEST_F(QuickPlayBoot, MiddlewareNeverReadyHandsOverToTheBootAnimation) {
    setProp("prop.service.bootop.type", "quickplay");
    // The full wait is 200 times 200 ms, or 40 s on the program's clock and about 0.4 s at 100
    // times the speed.
    kvtest::ProcessResult stRes = run();
    // This timeout ends with 0, unlike the DTV timeout and the missing source, which end with 255.
    EXPECT_EQ(0, stRes.s32ExitCode) << stRes.strStderr;
    EXPECT_EQ(200u, countOf(stRes.strStderr, "waiting atv init")) << stRes.strStderr;
    EXPECT_NE(std::string::npos, stRes.strStderr.find("wait atv init timeout"));
    EXPECT_NE(std::string::npos, stRes.strStderr.find("error, exit and start bootanim"));
    EXPECT_EQ((std::vector<std::string>{"prop.service.bootop.type=bootanim", "vendor.prop.restart_bootanim=1"}),
              propWritesSince(m_u32Seq));
    // The readiness wait comes before the first question, so a timeout leaves the middleware
    // unasked.
    EXPECT_TRUE(mwCommands().empty());
    EXPECT_EQ(0u, logoCalls());
}

TEST_F(QuickPlayBoot, DigitalSourceStartsFastPlayOnTheAntennaTypeThePlugInGave) {
    quickPlayBoot();
    setProp("prop.dtv.init", "true");
    setWakeup(kWakeupNamesSource, 20);
    // Status 0 and antenna type 3 for the first DTV request, which is command 260.
    ASSERT_EQ("ok\n", dtv("answer " + dtvctl::toHex(words({0, 3}))));
    kvtest::ProcessResult stRes = run();
    EXPECT_EQ(0, stRes.s32ExitCode) << stRes.strStderr;

    std::vector<DtvRequest> vecDtv = dtvRequests();
    ASSERT_EQ(2u, vecDtv.size()) << dtv("journal");
    EXPECT_EQ(260, vecDtv[0].s32Command);
    EXPECT_EQ(60u, vecDtv[0].u32Position);  // the command word follows the 60-byte token
    EXPECT_EQ(words({260}), vecDtv[0].strBytes);
    EXPECT_EQ(511, vecDtv[1].s32Command);
    EXPECT_EQ(60u, vecDtv[1].u32Position);
    // The 3 from the first reply comes back as the argument of fast play.
    EXPECT_EQ(words({511, 3}), vecDtv[1].strBytes);
    EXPECT_EQ((std::vector<int32_t>{0x8011, 0x8018, 0x7002, 0x7001, 0x7000, 0x700B}), mwCommands());
    // Index 4 is the select, fifth in the command order checked above.
    EXPECT_EQ(words({0x7000, 20, 0, -1}), mwRequests()[4]);
    EXPECT_EQ(1u, logoCalls());
    EXPECT_NE(std::string::npos, stRes.strStderr.find("func:[FastPlayDtv] is success")) << stRes.strStderr;
    EXPECT_NE(std::string::npos, stRes.strStderr.find("dtv kvquickplay close logo ret is 0")) << stRes.strStderr;
}

TEST_F(QuickPlayBoot, DtvNeverReadyFallsBackWithExitStatus255) {
    quickPlayBoot();
    // Source 20 is digital, so the program waits for prop.dtv.init, which this test leaves unset.
    setWakeup(kWakeupNamesSource, 20);
    kvtest::ProcessResult stRes = run();
    // main returns -1, and an exit status keeps only the low eight bits: 255.
    EXPECT_EQ(255, stRes.s32ExitCode) << stRes.strStderr;
    EXPECT_EQ(200u, countOf(stRes.strStderr, "waiting dtv init"));
    EXPECT_NE(std::string::npos, stRes.strStderr.find("wait dtv init timeout"));
    EXPECT_EQ((std::vector<std::string>{"prop.service.bootop.type=bootanim", "vendor.prop.restart_bootanim=1"}),
              propWritesSince(m_u32Seq));
    EXPECT_EQ(0u, logoCalls());
}

TEST_F(QuickPlayBoot, NoBootSourceFallsBackWithExitStatus255) {
    struct Case {
        const char* pszName;
        std::function<void()> fnSetUp;
    };
    // Each case reaches -1 by another route. With {-1} the wake-up becomes all zero, so 0x7005 is
    // asked, and its status 5 fails. With {0, 9} the type is read but the value is missing, so the
    // 9 is dropped with the rest; the following {0} has a good status but no value.
    const Case cases[] = {
        // the wake-up names nothing and no source was ever selected
        {"selected id -1", [] { setAnswer(0x7005, "", {-1}); }},
        // the wake-up question fails, then the selected-source question fails
        {"failed status", [] { answerNext({words({-1}), words({5})}); }},
        // replies that stop short of their values (read as zeros, 9 would name source 6)
        {"short replies", [] { answerNext({words({0, 9}), words({0})}); }},
        {"no reply bytes", [] {
             // One for each of the two questions the run asks; an empty reply already fails at its
             // status word.
             ASSERT_EQ("ok\n", mw("silent"));
             ASSERT_EQ("ok\n", mw("silent"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Empties the command journal, so the list checked below belongs to this case alone.
        ASSERT_EQ("ok\n", mw("clear"));
        // Needed in every round: the previous case's fallback has set the boot type to "bootanim",
        // which would end the next run at once.
        quickPlayBoot();
        c.fnSetUp();
        kvtest::ProcessResult stRes = run();
        EXPECT_EQ(255, stRes.s32ExitCode) << stRes.strStderr;
        EXPECT_NE(std::string::npos, stRes.strStderr.find("error last source id = -1")) << stRes.strStderr;
        EXPECT_EQ((std::vector<std::string>{"prop.service.bootop.type=bootanim", "vendor.prop.restart_bootanim=1"}),
                  propWritesSince(m_u32Seq));
        // Nothing follows the two questions: without a source there is no lock check and no
        // select.
        EXPECT_EQ((std::vector<int32_t>{0x8011, 0x7005}), mwCommands());
        // Puts a valid answer back, so the -1 of the first case is not left standing for the later
        // ones.
        setAnswer(0x7005, "", {0});
    }
    // The logo count is not cleared inside the loop, so this one check covers all four runs.
    EXPECT_EQ(0u, logoCalls());
}

// No middleware at all: every question fails instead of reading as zeros (which would
// select source 0 and hide the logo without a signal).
TEST_F(QuickPlayBoot, NoMiddlewareMeansNoSourceAndNoLogoCall) {
    // Killed before the program starts, so the lookup at creation and the later ones both find
    // nothing. The ready flag is still set below, so the run gets past its wait.
    m_hosts->killMiddleware();
    quickPlayBoot();
    kvtest::ProcessResult stRes = run();
    EXPECT_EQ(255, stRes.s32ExitCode) << stRes.strStderr;
    EXPECT_NE(std::string::npos, stRes.strStderr.find("error last source id = -1")) << stRes.strStderr;
    // The message appears once although two requests look the service up again, because
    // mLookedUpAgain is set at the first.
    EXPECT_EQ(1u, countOf(stRes.strStderr, "looking it up again"));
    // One for the wake-up question and one for the selected source.
    EXPECT_EQ(2u, countOf(stRes.strStderr, "no TV middleware service, request not sent"));
    EXPECT_EQ(0u, logoCalls());
}

TEST_F(QuickPlayBoot, MiddlewareKilledBeforeTheSignalCheckLeavesTheLogo) {
    quickPlayBoot();
    ASSERT_EQ("ok\n", mw("delay 60000 " + std::to_string(0x7000)));  // holds the select
    kvtest::ChildProcess child(quickPlayArgv());
    // The kill has to hit the select while it is held, so the test waits until 0x7000 is the last
    // command received.
    ASSERT_TRUE(kvtest::waitUntil(
        [] {
            std::vector<int32_t> v = mwCommands();
            return !v.empty() && v.back() == 0x7000;
        },
        30s, 20ms));
    m_hosts->killMiddleware();
    kvtest::ProcessResult stRes = child.wait(120s);
    ASSERT_TRUE(stRes.bExited) << stRes.strStderr;
    EXPECT_EQ(0, stRes.s32ExitCode) << stRes.strStderr;
    EXPECT_NE(std::string::npos, stRes.strStderr.find("SelectSource failure")) << stRes.strStderr;
    EXPECT_NE(std::string::npos, stRes.strStderr.find("TV middleware request failed")) << stRes.strStderr;
    // The failed select does not end the run. Every later signal question fails as -1, which
    // counts as no signal, so all 150 checks are used up and the logo stays.
    EXPECT_EQ(150u, countOf(stRes.strStderr, "check signal ret is -1")) << stRes.strStderr;
    EXPECT_EQ(150u, countOf(stRes.strStderr, "signal is off, wait for signal on"));
    EXPECT_EQ(0u, logoCalls());
}

TEST_F(QuickPlayBoot, NoSignalWithin150ChecksLeavesLogoAndProperties) {
    quickPlayBoot();
    // Only 0 means a signal, so the value 1 keeps the program polling to the end, about 30 s on
    // its own clock.
    setAnswer(0x700B, "", {1});
    kvtest::ProcessResult stRes = run();
    EXPECT_EQ(0, stRes.s32ExitCode);
    EXPECT_EQ(150u, countOf(stRes.strStderr, "signal is off, wait for signal on"));
    EXPECT_EQ(150u, countOf(stRes.strStderr, "check signal ret is 1"));
    EXPECT_EQ(0u, logoCalls());
    // A missing signal is not a fallback case: the source stays selected and no property changes.
    EXPECT_TRUE(propWritesSince(m_u32Seq).empty());
}

// Times on the program's own clock (sped up with it), from its lines in the device log: an
// analogue source's logo call comes 500 ms after the signal was seen, a digital source's
// logo call comes first and the program ends 2 s after it.
TEST_F(QuickPlayBoot, LogoWaitsOfAnalogueAndDigitalSources) {
    struct Case {
        int32_t s32Source;
        const char* pszFrom;
        const char* pszTo;
        // Only a lower bound, since a sleep may last longer than asked but not shorter.
        int64_t s64AtLeastMs;
    };
    // Source 5 is analogue and is timed from the signal to the logo call. Source 20 is timed from
    // the logo call to the manager's destructor, a static object's, which runs after main has
    // returned and so after the 2 s sleep.
    const Case cases[] = {
        {5, "check signal ret is 0", "atv kvquickplay close logo ret is 0", 500},
        {20, "dtv kvquickplay close logo ret is 0", "TVManager destroyed", 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.s32Source);
        quickPlayBoot();
        // Set for both cases, though only source 20 makes the program look at it.
        setProp("prop.dtv.init", "true");
        setWakeup(kWakeupNamesSource, c.s32Source);
        kvtest::ChildProcess child(quickPlayArgv());
        kvtest::ProcessResult stRes = child.wait(120s);
        ASSERT_TRUE(stRes.bExited);
        EXPECT_EQ(0, stRes.s32ExitCode) << stRes.strStderr;
        int64_t s64From = -1, s64To = -1;
        for (const kvlog::Record& r : deviceLog()) {
            // The log also holds other processes and the earlier case, whose lines carry the same
            // texts.
            if (r.s32Pid != child.pid()) continue;
            // Seconds and nanoseconds are joined into one 64-bit count, so a difference across a
            // second boundary comes out right.
            int64_t s64Ns = r.s64Sec * 1000000000LL + r.s32Nsec;
            if (r.strText.find(c.pszFrom) != std::string::npos) s64From = s64Ns;
            if (r.strText.find(c.pszTo) != std::string::npos) s64To = s64Ns;
        }
        // -1 means the line was not found. Without this check a missing start line would make the
        // difference huge and let the test pass.
        ASSERT_GE(s64From, 0) << stRes.strStderr;
        ASSERT_GE(s64To, 0) << stRes.strStderr;
        EXPECT_GE(s64To - s64From, c.s64AtLeastMs * 1000000LL);
    }
}

// Which boots quick play acts on, and the locked source that stops it before selecting.
TEST_F(QuickPlayBoot, StartConditions) {
    struct Case {
        const char* pszBootOp;      // nullptr: absent
        const char* pszProvisioned; // nullptr: absent
        bool bLocked;
        bool bRuns;                 // selects a source and hides the logo
        const char* pszLog;
    };
    // An absent boot type reads as "bootanim" and an absent provisioned flag as "1". "quickplayX"
    // runs because only the prefix is compared, and "10" runs because only a leading 0 stops the
    // program.
    const Case cases[] = {
        {nullptr, nullptr, false, false, "func:[main][177], quickplay[bootanim]"},
        {"bootanim", nullptr, false, false, "func:[main][177], quickplay[bootanim]"},
        {"quickplayX", nullptr, false, true, "atv kvquickplay close logo ret is 0"},
        {"quickplay", "0", false, false, "persist.sys.device.provisioned = 0,quickpaly return"},
        {"quickplay", "0abc", false, false, "persist.sys.device.provisioned = 0,quickpaly return"},
        {"quickplay", "10", false, true, "atv kvquickplay close logo ret is 0"},
        {"quickplay", "1", true, false, "SrcLockEnable is locked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pszBootOp ? c.pszBootOp : "(absent)") + " / " +
                     (c.pszProvisioned ? c.pszProvisioned : "(absent)") + (c.bLocked ? " / locked" : ""));
        // Each row needs a full reset, since an absent property must not keep its value from the
        // row before.
        ASSERT_TRUE(kvprop::reset());
        ASSERT_EQ("ok\n", mw("clear"));
        ASSERT_EQ("ok\n", sysmgr("clear"));
        setProp("prop.atv.init", "trueish");  // only the first four characters count
        if (c.pszBootOp) setProp("prop.service.bootop.type", c.pszBootOp);
        if (c.pszProvisioned) setProp("persist.sys.device.provisioned", c.pszProvisioned);
        // The value 1 makes GetSrcLockEnable report a lock, and the program leaves before the
        // select.
        setAnswer(0x8018, words({0}), {c.bLocked ? 1 : 0});
        kvtest::ProcessResult stRes = run();
        EXPECT_EQ(0, stRes.s32ExitCode) << stRes.strStderr;
        EXPECT_NE(std::string::npos, stRes.strStderr.find(c.pszLog)) << stRes.strStderr;
        std::vector<int32_t> vecCommands = mwCommands();
        bool bSelected = std::find(vecCommands.begin(), vecCommands.end(), 0x7000) != vecCommands.end();
        EXPECT_EQ(c.bRuns, bSelected);
        EXPECT_EQ(c.bRuns ? 1u : 0u, logoCalls());
        EXPECT_TRUE(propWritesSince(m_u32Seq).empty());
        // A locked row has already asked for the boot source and the lock. The other rows that do
        // not run leave before any question, so their list must be empty.
        if (!c.bRuns && !c.bLocked) {
            EXPECT_TRUE(vecCommands.empty());
        }
    }
}

// With the keystone on, quick play waits for the plug-in server without limit, saying so
// every 50 retries, and goes on once it runs.
TEST_F(QuickPlayBoot, KeystoneWaitsForThePluginServer) {
    quickPlayBoot();
    setProp("persist.korv.keystone.enable", "true");
    kvtest::ChildProcess child(quickPlayArgv());
    // Retry 150 comes after 149 sleeps of 100 ms, about 14.9 s on the program's clock and well
    // inside the 60 s limit at its raised speed.
    ASSERT_TRUE(kvtest::waitUntil([&] { return child.stderrText().find("WaitKvpluginserver: retry[150]") != std::string::npos; },
                                  60s, 20ms))
        << child.stderrText();
    // The boot source and lock questions may have been sent by now, but the select must wait for
    // the server.
    std::vector<int32_t> vecCommands = mwCommands();
    EXPECT_EQ(vecCommands.end(), std::find(vecCommands.begin(), vecCommands.end(), 0x7000));
    std::string strSoFar = child.stderrText();
    EXPECT_NE(std::string::npos, strSoFar.find("WaitKvpluginserver: retry[50]\n"));
    EXPECT_NE(std::string::npos, strSoFar.find("WaitKvpluginserver: retry[100]\n"));
    // 49 is not a multiple of 50, so that retry passes without a message.
    EXPECT_EQ(std::string::npos, strSoFar.find("WaitKvpluginserver: retry[49]"));
    // The next poll finds the prefix "running" and ends the wait.
    setProp("init.svc.kvpluginserver", "running");
    kvtest::ProcessResult stRes = child.wait(120s);
    EXPECT_EQ(0, stRes.s32ExitCode) << stRes.strStderr;
    // Read again, because the earlier list was taken before the select was sent.
    vecCommands = mwCommands();
    EXPECT_NE(vecCommands.end(), std::find(vecCommands.begin(), vecCommands.end(), 0x7000));
    EXPECT_EQ(1u, logoCalls());
}

}  // namespace
