// The device log: records from several processes, per-tag levels from the properties, and
// the reader's filters, formats and following.
#include <kvlog/device_log.h>

#include <kvtest/process.h>

#include <android/log.h>
#include <cutils/properties.h>
#include <properties/prop_control.h>

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

const std::string kReader = "/system/bin/kvlogcat";

// Collects a tag's records in file order. The log is not emptied between tests, so each test
// writes under tags of its own and can count on them.
std::vector<kvlog::Record> recordsOf(const std::string &strTag) {
    std::vector<kvlog::Record> vecOut;
    std::ifstream in(kvlog::kDeviceLogPath);
    std::string strLine;
    while (std::getline(in, strLine)) {
        kvlog::Record stRec;
        if (kvlog::parseRecord(strLine, &stRec) && stRec.strTag == strTag) vecOut.push_back(stRec);
    }
    return vecOut;
}

// Callers pass -d or arguments that end the program at once; otherwise the reader would go on
// following the log.
kvtest::ProcessResult reader(const std::vector<std::string> &vecArgs) {
    std::vector<std::string> vecArgv{kReader};
    vecArgv.insert(vecArgv.end(), vecArgs.begin(), vecArgs.end());
    return kvtest::runProcess(vecArgv, 20s);
}

// Pads like the reader's own "%5d", so a pid of 42 becomes three spaces and "42", and the expected
// output matches for short pids too.
std::string padded(int s32Pid) {
    char sz[16];
    snprintf(sz, sizeof(sz), "%5d", s32Pid);
    return sz;
}

class DeviceLogTest : public ::testing::Test {
protected:
    // Level properties left by an earlier test would change which messages are logged, so each
    // test starts from a reset store.
    void SetUp() override { ASSERT_TRUE(kvprop::reset()); }
};

TEST_F(DeviceLogTest, RecordsOfEveryProcessWithTheirHeader) {
    // The tab must become a space, the inner newline must split the message, and the last newline
    // must not add an empty record: two records in all.
    __android_log_print(ANDROID_LOG_WARN, "kvlt.rec", "one\ttab and\nsecond line\n");
    pid_t pid = fork();
    if (pid == 0) {
        __android_log_write(ANDROID_LOG_ERROR, "kvlt.rec", "from the child");
        _exit(0);
    }
    ASSERT_GT(pid, 0);
    int s32Status = 0;
    // Once the child has ended its record is in the file. The parent wrote its message before the
    // fork, so the child's record is the third.
    ASSERT_EQ(waitpid(pid, &s32Status, 0), pid);
    std::vector<kvlog::Record> vecRec = recordsOf("kvlt.rec");
    ASSERT_EQ(vecRec.size(), 3u);
    EXPECT_EQ(vecRec[0].strText, "one tab and");
    EXPECT_EQ(vecRec[1].strText, "second line");  // a line of its own, the same header
    EXPECT_EQ(vecRec[0].s32Pid, getpid());
    EXPECT_EQ(vecRec[0].s32Tid, static_cast<int32_t>(syscall(SYS_gettid)));
    // The logger takes the time once per message, so the seconds agree even if the clock ticks
    // over between the two lines.
    EXPECT_EQ(vecRec[1].s64Sec, vecRec[0].s64Sec);
    EXPECT_EQ(vecRec[0].s32Prio, ANDROID_LOG_WARN);
    EXPECT_EQ(vecRec[2].strText, "from the child");
    EXPECT_EQ(vecRec[2].s32Pid, pid);
    EXPECT_EQ(vecRec[2].s32Prio, ANDROID_LOG_ERROR);
    EXPECT_NEAR(static_cast<double>(vecRec[2].s64Sec), static_cast<double>(time(nullptr)), 60.0);
}

// Which priorities of the tag "kvlt.lvl" reach the log under the given properties.
TEST_F(DeviceLogTest, LevelsPerTagFromProperties) {
    struct {
        const char *pszWhat;
        std::vector<std::pair<std::string, std::string>> vecProps;
        std::string strShown;  // the letters of V D I W E that are logged
    } astCases[] = {
        {"nothing set: from info up", {}, "IWE"},
        {"log.tag.<TAG>", {{"log.tag.kvlt.lvl", "D"}}, "DIWE"},
        {"lower case, only the first letter counts", {{"log.tag.kvlt.lvl", "warn"}}, "WE"},
        {"persist.log.tag.<TAG>", {{"persist.log.tag.kvlt.lvl", "V"}}, "VDIWE"},
        {"the tag's own before persist", {{"log.tag.kvlt.lvl", "E"}, {"persist.log.tag.kvlt.lvl", "V"}}, "E"},
        {"persist.log.tag for every tag", {{"persist.log.tag", "W"}}, "WE"},
        {"log.tag before persist.log.tag", {{"log.tag", "D"}, {"persist.log.tag", "E"}}, "DIWE"},
        {"the tag's own before the global one", {{"persist.log.tag", "S"}, {"log.tag.kvlt.lvl", "I"}}, "IWE"},
        {"S silences", {{"log.tag.kvlt.lvl", "S"}}, ""},
        {"an unknown letter is no setting", {{"log.tag.kvlt.lvl", "x"}}, "IWE"},
    };
    // The letters follow the priorities upward from verbose, so index i belongs to
    // ANDROID_LOG_VERBOSE + i.
    const char kLetters[] = "VDIWE";
    for (const auto &stCase : astCases) {
        SCOPED_TRACE(stCase.pszWhat);
        // Each case needs a clean store, or the properties of the case before would still count.
        ASSERT_TRUE(kvprop::reset());
        for (const auto &prop : stCase.vecProps) ASSERT_EQ(property_set(prop.first.c_str(), prop.second.c_str()), 0);
        // Records of earlier cases stay in the log; only those past this index belong to the
        // current one.
        size_t szBefore = recordsOf("kvlt.lvl").size();
        std::string strAsked;
        for (int i = 0; i < 5; ++i) {
            // Each message is its own level's letter, so the logged texts joined together spell
            // the levels that got through.
            __android_log_print(ANDROID_LOG_VERBOSE + i, "kvlt.lvl", "%c", kLetters[i]);
            // The question is also asked directly, because callers may test before they build a
            // message, and both ways must agree. Asking with a verbose default still gives "IWE"
            // when nothing is set, as the default is raised to info.
            if (__android_log_is_loggable(ANDROID_LOG_VERBOSE + i, "kvlt.lvl", ANDROID_LOG_VERBOSE)) {
                strAsked += kLetters[i];
            }
        }
        std::string strLogged;
        std::vector<kvlog::Record> vecRec = recordsOf("kvlt.lvl");
        for (size_t i = szBefore; i < vecRec.size(); ++i) strLogged += vecRec[i].strText;
        EXPECT_EQ(strLogged, stCase.strShown);
        EXPECT_EQ(strAsked, stCase.strShown);
    }
}

// A minimum priority the process sets and a tag's level: the lower counts.
TEST_F(DeviceLogTest, ProcessMinimumAndTagLevel) {
    // The minimum belongs to the whole process, so the old value is kept and put back for the
    // tests that follow.
    int s32Prev = __android_log_set_minimum_priority(ANDROID_LOG_WARN);
    // No property names this tag yet, so the minimum decides alone: info (4) is below warn (5).
    EXPECT_FALSE(__android_log_is_loggable(ANDROID_LOG_INFO, "kvlt.min", ANDROID_LOG_VERBOSE));
    ASSERT_EQ(property_set("log.tag.kvlt.min", "D"), 0);
    // With D (3) for the tag and warn (5) for the process, the need is 3: debug passes and verbose
    // (2) does not.
    EXPECT_TRUE(__android_log_is_loggable(ANDROID_LOG_DEBUG, "kvlt.min", ANDROID_LOG_VERBOSE));
    EXPECT_FALSE(__android_log_is_loggable(ANDROID_LOG_VERBOSE, "kvlt.min", ANDROID_LOG_VERBOSE));
    __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
    // Now the process's value is the lower one: the need is min(3, 2) = 2, so verbose passes
    // although the tag says D.
    EXPECT_TRUE(__android_log_is_loggable(ANDROID_LOG_VERBOSE, "kvlt.min", ANDROID_LOG_VERBOSE));
    __android_log_set_minimum_priority(s32Prev);
}

TEST_F(DeviceLogTest, ReaderFiltersAndFormats) {
    __android_log_write(ANDROID_LOG_INFO, "kvlt.a", "a info");
    __android_log_write(ANDROID_LOG_ERROR, "kvlt.a", "a error");
    __android_log_write(ANDROID_LOG_WARN, "kvlt.b", "b warn");
    __android_log_write(ANDROID_LOG_INFO, "kvlt.c", "c info");
    // The output is compared exactly, so each case hides the tags it does not name, by -s or by
    // "*:S"; the log also holds records of other tests. The tag is padded to 8 characters, which
    // puts two spaces after "kvlt.b".
    struct {
        std::vector<std::string> vecArgs;
        std::string strOut;
    } astCases[] = {
        {{"-d", "-v", "raw", "-s", "kvlt.a"}, "a info\na error\n"},
        {{"-d", "-v", "raw", "-s", "kvlt.a:E", "kvlt.b:W"}, "a error\nb warn\n"},
        {{"-d", "-v", "raw", "kvlt.a:S", "kvlt.b:S", "*:S", "kvlt.c"}, "c info\n"},
        {{"-d", "-v", "tag", "-s", "kvlt.b"}, "W/kvlt.b  : b warn\n"},
        {{"-d", "-v", "brief", "-s", "kvlt.b"}, "W/kvlt.b  (" + padded(getpid()) + "): b warn\n"},
    };
    for (const auto &stCase : astCases) {
        kvtest::ProcessResult stRes = reader(stCase.vecArgs);
        EXPECT_EQ(stRes.s32ExitCode, 0) << stRes.strStderr;
        EXPECT_EQ(stRes.strStdout, stCase.strOut) << stCase.vecArgs.back();
    }
    // The usual line: date, time, pid, tid, priority, tag, text.
    std::string strOut = reader({"-d", "-s", "kvlt.b"}).strStdout;
    // The pid and tid are padded to five places, so the pattern allows several spaces before each.
    // Matching the whole output also proves that exactly one line was printed.
    std::regex reLine("[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} +" + std::to_string(getpid()) + " +" +
                      std::to_string(syscall(SYS_gettid)) + " W kvlt.b  : b warn\n");
    EXPECT_TRUE(std::regex_match(strOut, reLine)) << strOut;
}

TEST_F(DeviceLogTest, ReaderFollowsNewLines) {
    // Without -d the reader prints what is there and then keeps waiting for more.
    kvtest::ChildProcess follower({kReader, "-v", "raw", "-s", "kvlt.follow"});
    ASSERT_TRUE(follower.started());
    // It does not matter whether the reader has opened the log yet: it starts at the beginning of
    // the file, and -s keeps other tags out.
    __android_log_write(ANDROID_LOG_INFO, "kvlt.follow", "first");
    EXPECT_TRUE(kvtest::waitUntil([&] { return follower.stdoutText() == "first\n"; }, 10s));
    std::this_thread::sleep_for(200ms);  // the reader has reached the end and waits
    // The second line comes from another process, so the reader must notice growth of the file
    // itself.
    pid_t pid = fork();
    if (pid == 0) {
        __android_log_write(ANDROID_LOG_INFO, "kvlt.follow", "second, from another process");
        _exit(0);
    }
    waitpid(pid, nullptr, 0);
    EXPECT_TRUE(kvtest::waitUntil(
        [&] { return follower.stdoutText() == "first\nsecond, from another process\n"; }, 10s))
        << follower.stdoutText();
    // A following reader does not end by itself, so the test has to stop it.
    EXPECT_TRUE(follower.kill(SIGTERM));
}

TEST_F(DeviceLogTest, ReaderRefusesBadArguments) {
    // Wrong arguments end with 2, and an unreadable log with 1. Q is none of the priority letters,
    // so "tag:Q" is refused as a filter and not taken as a tag with a colon in it.
    struct {
        std::vector<std::string> vecArgs;
        int s32Exit;
        std::string strErr;
    } astCases[] = {
        {{"--bogus"}, 2, "unknown option --bogus"},
        {{"-v"}, 2, "missing argument of -v"},
        {{"-v", "fancy"}, 2, "unknown format fancy"},
        {{"-d", "tag:Q"}, 2, "bad filter tag:Q"},
        {{"-d", "-L", "/no/such/log"}, 1, "cannot read /no/such/log"},
    };
    for (const auto &stCase : astCases) {
        kvtest::ProcessResult stRes = reader(stCase.vecArgs);
        EXPECT_EQ(stRes.s32ExitCode, stCase.s32Exit) << stCase.strErr;
        EXPECT_NE(stRes.strStderr.find(stCase.strErr), std::string::npos) << stRes.strStderr;
    }
    // Help that was asked for is no error: it goes to standard output with status 0, while the
    // same text after a wrong argument goes to standard error.
    kvtest::ProcessResult stRes = reader({"--help"});
    EXPECT_EQ(stRes.s32ExitCode, 0);
    EXPECT_NE(stRes.strStdout.find("usage: kvlogcat"), std::string::npos);
}

}  // namespace
