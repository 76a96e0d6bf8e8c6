// The middleware log tool. The print level is asked once per process, so each level
// scenario runs in a child process of its own (this executable again, one disabled test
// at a time) against that child's own TV-middleware service.
#include "core_fake_service.h"
#include "core_test_util.h"

#include <ITVClient.h>
#include <KvLogControl.h>
#include <KvMwLogTool.h>
#include <KvTVManager.h>
#include <TVCreator.h>

#include <hidl/Status.h>
#include <kvtest/log_capture.h>
#include <kvtest/process.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

using namespace ::android;
using kvtvtest::words;

namespace {

// When set, the system-settings facade cannot be had (this executable's factory stands in
// for the library's and otherwise hands the library's own facade out).
bool g_bNoSystemSetting = false;

constexpr int kGetPrintLevel = 0x8025;

// Counts the requests that are exactly the four bytes of this command id; one with arguments would
// not match. The count starts again when clear empties the fake's list.
size_t levelQueries() {
    size_t n = 0;
    for (const auto& r : kvtvtest::fakeService().requests()) {
        if (r == words({kGetPrintLevel})) ++n;
    }
    return n;
}

}  // namespace

namespace android {
TVFacadeRef<ISystemSetting> createSystemSetting(const sp<KvTVManager>& manager) {
    if (g_bNoSystemSetting) return {};
    using Factory = TVFacadeRef<ISystemSetting> (*)(const sp<KvTVManager>&);
    // RTLD_NEXT searches the libraries after this executable, so it finds the library's definition
    // and not this one, which would recurse. dlsym matches the mangled name, so the string has to
    // follow any change to the function's name or parameter types. The static keeps the result,
    // found or null.
    static Factory next = reinterpret_cast<Factory>(dlsym(RTLD_NEXT, "_ZN7android19createSystemSettingERKNS_2spINS_11KvTVManagerEEE"));
    return next ? next(manager) : TVFacadeRef<ISystemSetting>{};
}
}  // namespace android

namespace {

// ---------------------------------------------------------------- before any manager

TEST(LogTool, BeforeAnyManagerEveryPriorityIsWritten) {
    // The check comes first because the outcome depends on there being no manager: with none,
    // PrintLog writes even priority 1, which a known level of 2 drops in AnswerOutsideTheRange.
    ASSERT_EQ(nullptr, TVCreator::mITVManager.load()) << "this process must not make a manager";
    kvtest::LogCapture log;
    struct Row {
        ATV_LOG_PRIO_E enPrio;
        int s32Android;
        const char* pszLine;
    };
    // Info, warning and error lines are wrapped in a terminal colour and its reset; the others
    // stay plain. Priorities 7 and 1 have no Android counterpart here and come out as
    // ANDROID_LOG_UNKNOWN.
    const Row rows[] = {
        {ATV_LOG_VERBOSE, ANDROID_LOG_VERBOSE, "[fn:11] text 2"},
        {ATV_LOG_DEBUG, ANDROID_LOG_DEBUG, "[fn:11] text 3"},
        {ATV_LOG_INFO, ANDROID_LOG_INFO, "\033[36m[fn:11] text 4\033[0m"},
        {ATV_LOG_WARN, ANDROID_LOG_WARN, "\033[35m[fn:11] text 5\033[0m"},
        {ATV_LOG_ERROR, ANDROID_LOG_ERROR, "\033[31m[fn:11] text 6\033[0m"},
        {static_cast<ATV_LOG_PRIO_E>(7), ANDROID_LOG_UNKNOWN, "[fn:11] text 7"},
        {static_cast<ATV_LOG_PRIO_E>(1), ANDROID_LOG_UNKNOWN, "[fn:11] text 1"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.pszLine);
        log.clear();
        EXPECT_EQ(0, KvMwLogTool::PrintLog(r.enPrio, "KvTag", "fn", 11, "text %d", static_cast<int>(r.enPrio)));
        auto recs = log.records();
        ASSERT_EQ(1u, recs.size()) << log.dump();
        EXPECT_EQ(r.s32Android, recs[0].s32Priority);
        EXPECT_EQ("KvTag", recs[0].strTag);
        EXPECT_EQ(r.pszLine, recs[0].strText);
    }
    EXPECT_EQ(nullptr, TVCreator::mITVManager.load()) << "logging made a manager";
}

TEST(LogTool, TextMustFitTheLineBufferAndATagIsNeeded) {
    kvtest::LogCapture log;
    // The limit is 1024 bytes with the ending zero: 1023 letters fit, while 1024 are refused whole
    // and not cut. The "[fn:1] " prefix does not count towards it, as the first call still writes
    // its 7 characters plus all 1023 letters.
    std::string str1023(1023, 'a'), str1024(1024, 'b');
    EXPECT_EQ(0, KvMwLogTool::PrintLog(ATV_LOG_DEBUG, "KvTag", "fn", 1, "%s", str1023.c_str()));
    EXPECT_TRUE(log.contains(ANDROID_LOG_DEBUG, "KvTag", "[fn:1] " + str1023)) << log.dump().substr(0, 200);
    log.clear();
    EXPECT_EQ(-1, KvMwLogTool::PrintLog(ATV_LOG_DEBUG, "KvTag", "fn", 1, "%s", str1024.c_str()));
    EXPECT_EQ(-1, KvMwLogTool::PrintLog(ATV_LOG_ERROR, nullptr, "fn", 1, "lost"));
    EXPECT_TRUE(log.records().empty()) << log.dump();
}

// ---------------------------------------------------------------- level scenarios (children)

struct Scenario {
    // Name of the child test without its DISABLED_ prefix; it also becomes the suffix of the
    // parameterized test's name.
    const char* pszChild;
};

class LevelInChild : public ::testing::TestWithParam<Scenario> {};

TEST_P(LevelInChild, Passes) {
    // The child needs both flags: the filter picks one test, and a disabled test would be left out
    // even when the filter names it.
    kvtest::ProcessResult r = kvtest::runProcess({kvtest::selfExe(), "--gtest_also_run_disabled_tests",
                                                  std::string("--gtest_filter=LogLevelChild.DISABLED_") +
                                                      GetParam().pszChild});
    ASSERT_TRUE(r.bExited) << r.strStdout << r.strStderr;
    EXPECT_EQ(0, r.s32ExitCode) << r.strStdout << r.strStderr;
    // A filter that matches nothing can also end with exit code 0, so the summary line has to show
    // that one test really ran.
    EXPECT_NE(std::string::npos, r.strStdout.find("[  PASSED  ] 1 test")) << r.strStdout;
    if (r.strStdout.find("[  SKIPPED ]") != std::string::npos) GTEST_SKIP() << r.strStdout;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, LevelInChild,
                         ::testing::Values(Scenario{"Level4"}, Scenario{"AnswerOutsideTheRange"},
                                           Scenario{"FailedQuery"}, Scenario{"NoSystemSettingFacade"}),
                         [](const ::testing::TestParamInfo<Scenario>& i) { return std::string(i.param.pszChild); });

// Its tests are disabled so that a plain run of this executable passes over them; there they would
// share one process, and the first would fix the print level for the rest.
class LogLevelChild : public ::testing::Test {
protected:
    void SetUp() override {
        kvtvtest::fakeService().clear();
        // The flag has to be right before the first getSystemSetting call, since the factory reads
        // it at the moment the facade is made.
        g_bNoSystemSetting = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())
                                 .find("NoSystemSetting") != std::string::npos;
        if (!g_bNoSystemSetting && kvtvtest::processManager().getSystemSetting() == nullptr) {
            GTEST_SKIP() << "no system-settings facade in this build";
        }
    }
};

TEST_F(LogLevelChild, DISABLED_Level4) {
    kvtvtest::fakeService().setDefaultReply(words({0, 4}));
    kvtest::LogCapture log;
    // The first call asks for the level and gets 4. Debug is 3 and is dropped with -1; info is 4
    // and passes, as the comparison includes the level itself.
    EXPECT_EQ(-1, KvMwLogTool::PrintLog(ATV_LOG_DEBUG, "KvTag", "fn", 1, "dropped"));
    EXPECT_EQ(0, KvMwLogTool::PrintLog(ATV_LOG_INFO, "KvTag", "fn", 2, "kept"));
    EXPECT_EQ(0, KvMwLogTool::PrintLog(ATV_LOG_ERROR, "KvTag", "fn", 3, "kept too"));
    EXPECT_EQ(-1, KvMwLogTool::PrintLog(ATV_LOG_VERBOSE, "KvTag", "fn", 4, "dropped too"));
    EXPECT_FALSE(log.contains("dropped"));
    EXPECT_TRUE(log.contains(ANDROID_LOG_INFO, "KvTag", "\033[36m[fn:2] kept\033[0m")) << log.dump();
    EXPECT_EQ(4, KvMwLogTool::getLogLevel());
    EXPECT_EQ(1u, levelQueries());
}

TEST_F(LogLevelChild, DISABLED_AnswerOutsideTheRange) {
    kvtvtest::fakeService().setDefaultReply(words({0, 9}));
    // 9 is no usable level, so 2 is taken instead, the number of ATV_LOG_VERBOSE.
    EXPECT_EQ(2, KvMwLogTool::getLogLevel());
    kvtvtest::fakeService().setDefaultReply(words({0, 5}));
    // The fake would now answer a valid 5, but the level stays 2: a rejected answer is settled for
    // the process just like a good one.
    EXPECT_EQ(2, KvMwLogTool::getLogLevel());
    EXPECT_EQ(0, KvMwLogTool::PrintLog(ATV_LOG_VERBOSE, "KvTag", "fn", 1, "verbose passes"));
    EXPECT_EQ(-1, KvMwLogTool::PrintLog(static_cast<ATV_LOG_PRIO_E>(1), "KvTag", "fn", 1, "below every level"));
    EXPECT_EQ(1u, levelQueries());
}

TEST_F(LogLevelChild, DISABLED_FailedQuery) {
    // Just one failure is queued. A second query would get the default reply and would show up in
    // the count at the end.
    kvtvtest::fakeService().push(
        {kvtvtest::FakeAnswer::kFail, "", ::android::hardware::Status::fromStatusT(DEAD_OBJECT)});
    EXPECT_EQ(2, KvMwLogTool::getLogLevel());
    EXPECT_EQ(0, KvMwLogTool::PrintLog(ATV_LOG_DEBUG, "KvTag", "fn", 1, "debug passes"));
    EXPECT_EQ(1u, levelQueries());
}

TEST_F(LogLevelChild, DISABLED_NoSystemSettingFacade) {
    kvtest::LogCapture log;
    EXPECT_EQ(nullptr, kvtvtest::processManager().getSystemSetting());
    // Without the facade no query is sent and the level is reported as -1, unlike the 2 of a
    // failed query.
    EXPECT_EQ(-1, KvMwLogTool::getLogLevel());
    EXPECT_TRUE(log.contains(ANDROID_LOG_ERROR, "", "getSystemSetting failure")) << log.dump();
    // Taken as the lowest level: everything from verbose up is written.
    EXPECT_EQ(0, KvMwLogTool::PrintLog(ATV_LOG_VERBOSE, "KvTag", "fn", 1, "written"));
    EXPECT_TRUE(log.contains(ANDROID_LOG_VERBOSE, "KvTag", "written"));
    EXPECT_EQ(0u, levelQueries());
}

}  // namespace
