// The log front end: filtering before and after the start, the line format, where lines
// go, the 191-character cut, and the settings.
#include <android/log.h>
#include <kvtest/log_capture.h>

#include <cstring>
#include <string>

#include "common_test_util.h"
#include "kv_log.h"
#include "kv_sys.h"

using namespace kvcommontest;

namespace {

// Before the start there is no table of module names or levels to consult, so the name prints as
// "Unknow" and a fixed limit applies: levels 0 to 3 (FATAL to NOTICE) pass, 4 and above are
// dropped.
TEST(LogBeforeStart, OnlyFatalToNoticeReachStandardOutput) {
    StdoutCapture stOut;
    kv_log_out(KV_LOG_LEVEL_ERROR, 1, "myfunc", 42, "bad %d\n", 7);
    kv_log_out(KV_LOG_LEVEL_NOTICE, 1, "myfunc", 43, "notice\n");
    kv_log_out(KV_LOG_LEVEL_INFO, 1, "myfunc", 44, "info\n");
    kv_log_out(KV_LOG_LEVEL_VERBOSE, 1, "myfunc", 45, "verbose\n");
    std::string str = stOut.text();
    // Comparing the whole captured text checks the order of the two lines and also that INFO and
    // VERBOSE left nothing behind.
    EXPECT_EQ(str, "[ERROR-Unknow]: myfunc[42]:bad 7\n[NOTICE-Unknow]: myfunc[43]:notice\n");
}

TEST(LogBeforeStart, OutOfRangeLevelAndModule) {
    StdoutCapture stOut;
    // Level 7 is one past VERBOSE (6). The message is replaced by a complaint about the level,
    // while the bad module number on the next call drops its message silently, even at FATAL.
    kv_log_out(7, 1, "f", 1, "x\n");
    kv_log_out(KV_LOG_LEVEL_FATAL, 512, "f", 1, "dropped\n");
    EXPECT_EQ(stOut.text(), "level = 7 is out of range ! \n");
    EXPECT_EQ(log_print_pos_get(1), 0);
    EXPECT_EQ(log_level_chk(3, 1), 1);
    EXPECT_EQ(log_level_chk(4, 1), 0);
    EXPECT_EQ(kv_mpi_log_level_set(1, 3), -1);  // not started
}

TEST(LogBeforeStart, TextIsCutTo191WithDotsAndNewline) {
    StdoutCapture stOut;
    std::string strLong(300, 'x');
    kv_log_out(KV_LOG_LEVEL_ERROR, 1, "f", 1, "%s", strLong.c_str());
    std::string str = stOut.text();
    const std::string strPrefix = "[ERROR-Unknow]: f[1]:";
    // This has to be an assertion that stops the test: substr below throws if the text is shorter
    // than the prefix.
    ASSERT_EQ(str.compare(0, strPrefix.size(), strPrefix), 0);
    std::string strText = str.substr(strPrefix.size());
    // Here the limit covers only the text after the prefix: 187 characters, three dots and the
    // newline make 191. After the start the prefix counts too, see LongLinesAreCutTo191.
    EXPECT_EQ(strText.size(), 191u);
    EXPECT_EQ(strText, std::string(187, 'x') + "...\n");
}

class LogTest : public KernelTest {
protected:
    // The lines are cleared last, so whatever the start itself logged cannot upset the line counts
    // in the tests.
    void SetUp() override {
        KernelTest::SetUp();
        ASSERT_EQ(KV_SYS_Init(), 0);
        sdk::logClearLines();
    }
    // Reverse order of SetUp: the library lets go of its devices before the simulated kernel under
    // it is taken down.
    void TearDown() override {
        KV_SYS_DeInit();
        KernelTest::TearDown();
    }
};

TEST_F(LogTest, DevicePositionWritesTheFormattedLine) {
    // The arguments are module, name, level and print position. With the level at INFO (4), WARN
    // (2) passes and DEBUG (5) is filtered; position 1 sends lines to the log device.
    sdk::logSetModule(7, "MYMOD", KV_LOG_LEVEL_INFO, 1);
    kv_log_out(KV_LOG_LEVEL_WARN, 7, "do_it", 99, "value %s\n", "ok");
    kv_log_out(KV_LOG_LEVEL_DEBUG, 7, "do_it", 100, "filtered\n");
    auto vec = sdk::logLines();
    ASSERT_EQ(vec.size(), 1u);
    EXPECT_EQ(vec[0], "[WARN-MYMOD]:do_it[99]:value ok\n");
    // The line also reached the device's buffer, for the store to read back.
    char acBuf[256] = {0};
    uint32_t u32Copied = 0;
    EXPECT_EQ(kv_mpi_log_read(acBuf, sizeof(acBuf), &u32Copied), 0);
    // The string is built from the reported count, so a wrong count fails the comparison even if
    // the bytes are right.
    EXPECT_EQ(std::string(acBuf, u32Copied), "[WARN-MYMOD]:do_it[99]:value ok\n");
    // A level set in the shared table applies to the next message.
    sdk::logSetModule(7, "MYMOD", KV_LOG_LEVEL_DEBUG, 2);
    kv_log_out(KV_LOG_LEVEL_DEBUG, 7, "do_it", 101, "now\n");
    // The same DEBUG level that was filtered above now passes, which brings the total to two
    // lines.
    EXPECT_EQ(sdk::logLines().size(), 2u);
}

TEST_F(LogTest, AndroidPositionLogsWithTheModuleNameAsTag) {
    kvtest::LogCapture stLog;
    // Android has fewer matching priorities, so NOTICE shares INFO's and VERBOSE shares DEBUG's.
    // For those pairs only the name in the line text tells the levels apart, which is why both are
    // checked.
    const struct {
        uint32_t u32Level;
        int s32Prio;
        const char *pszName;
    } astCases[] = {{0, ANDROID_LOG_FATAL, "FATAL"},  {1, ANDROID_LOG_ERROR, "ERROR"}, {2, ANDROID_LOG_WARN, "WARN"},
                    {3, ANDROID_LOG_INFO, "NOTICE"},  {4, ANDROID_LOG_INFO, "INFO"},   {5, ANDROID_LOG_DEBUG, "DEBUG"},
                    {6, ANDROID_LOG_DEBUG, "VERBOSE"}};
    sdk::logSetModule(9, "TAGGED", KV_LOG_LEVEL_VERBOSE, 0);
    for (const auto &c : astCases) {
        // Without clearing, a line from an earlier round could satisfy a later check.
        stLog.clear();
        kv_log_out(c.u32Level, 9, "fn", 5, "msg\n");
        std::string strLine = std::string("[") + c.pszName + "-TAGGED]:fn[5]:msg\n";
        EXPECT_TRUE(stLog.contains(c.s32Prio, "TAGGED", strLine)) << c.pszName << "\n" << stLog.dump();
    }
    // Position 0 is exclusive: none of the seven messages may also reach the device.
    EXPECT_TRUE(sdk::logLines().empty());
}

TEST_F(LogTest, EntryZeroSendsEveryModuleToTheDevice) {
    sdk::logSetModule(3, "ANDROIDMOD", KV_LOG_LEVEL_ERROR, 0);
    sdk::logSetAllToDevice(true);
    // Module 3 is set to position 0, yet 2 is reported while entry zero has the override on. Once
    // it is off, 0 comes back, so the override does not overwrite the module's own setting.
    EXPECT_EQ(log_print_pos_get(3), 2);
    kv_log_out(KV_LOG_LEVEL_ERROR, 3, "f", 1, "to device\n");
    sdk::logSetAllToDevice(false);
    EXPECT_EQ(log_print_pos_get(3), 0);
    auto vec = sdk::logLines();
    ASSERT_EQ(vec.size(), 1u);
    EXPECT_EQ(vec[0], "[ERROR-ANDROIDMOD]:f[1]:to device\n");
}

// Once started, the cut applies to the whole line. The prefix "[ERROR-M]:f[1]:" takes 15
// characters and the dots with the newline take 4, which leaves 172 for the text.
TEST_F(LogTest, LongLinesAreCutTo191) {
    sdk::logSetModule(4, "M", KV_LOG_LEVEL_ERROR, 1);
    kv_log_out(KV_LOG_LEVEL_ERROR, 4, "f", 1, "%s", std::string(300, 'y').c_str());
    auto vec = sdk::logLines();
    ASSERT_EQ(vec.size(), 1u);
    EXPECT_EQ(vec[0].size(), 191u);
    EXPECT_EQ(vec[0].substr(vec[0].size() - 4), "...\n");
    EXPECT_EQ(vec[0].compare(0, 16, "[ERROR-M]:f[1]:y"), 0);
}

TEST_F(LogTest, SettingsWriteTheSharedTable) {
    EXPECT_EQ(kv_mpi_log_level_set(20, 5), 0);
    EXPECT_EQ(sdk::logModule(20).u8Level, 5);
    EXPECT_EQ(KV_SYS_SetLogLevel(20, 2), 0);
    EXPECT_EQ(sdk::logModule(20).u8Level, 2);
    // Module 512 and level 7 are both just out of range. The refused level must leave the entry
    // alone: the checks at the end still find module 20 at level 2, passing 2 and stopping 3.
    EXPECT_EQ(kv_mpi_log_level_set(512, 1), -1);
    EXPECT_EQ(kv_mpi_log_level_set(20, 7), -1);
    EXPECT_EQ(kv_mpi_log_print_pos_set(20, 1), 0);
    EXPECT_EQ(sdk::logModule(20).u8PrintPos, 1);
    EXPECT_EQ(kv_mpi_log_print_pos_set(20, 3), 0);
    EXPECT_EQ(sdk::logModule(20).u8PrintPos, 0);  // 3 is stored as 0
    EXPECT_EQ(kv_mpi_log_print_pos_set(512, 1), -1);
    EXPECT_EQ(log_level_chk(2, 20), 1);
    EXPECT_EQ(log_level_chk(3, 20), 0);
}

// A second start of the front end reports itself through the front end: it must not do
// so while holding the log lock (the lock is not recursive).
TEST_F(LogTest, SecondStartLogsWithoutDeadlock) {
    // Module 1 is opened to all levels and pointed at the device, so that the report of the second
    // start shows up in the captured lines.
    sdk::logSetModule(1, "COMMON", KV_LOG_LEVEL_VERBOSE, 1);
    EXPECT_EQ(kv_mpi_log_init(), -1);
    auto vec = sdk::logLines();
    ASSERT_FALSE(vec.empty());
    EXPECT_NE(vec.back().find("Already initialized !"), std::string::npos);
}

TEST_F(LogTest, WritesAndReadsRejectBadArguments) {
    EXPECT_EQ(mpi_log_buffer_write(nullptr, 3), -1);
    // 9 is the length of the text without its terminating NUL. A raw write gets no level, module
    // or function prefix.
    EXPECT_EQ(mpi_log_buffer_write("raw line\n", 9), 0);
    EXPECT_EQ(sdk::logLines().back(), "raw line\n");
    uint32_t u32Copied = 0, u32Status = 0;
    char ac[8];
    EXPECT_EQ(kv_mpi_log_read(nullptr, 8, &u32Copied), -1);
    EXPECT_EQ(mpi_log_buffer_read(ac, 8, nullptr, &u32Status), -1);
    EXPECT_EQ(mpi_log_buffer_read(ac, 8, &u32Copied, nullptr), -1);
    EXPECT_EQ(log_print_to_buf("%s", ""), -1);  // an empty line is not sent
    EXPECT_EQ(log_print_to_buf("x%d\n", 1), 0);
    EXPECT_EQ(sdk::logLines().back(), "x1\n");
}

TEST_F(LogTest, StoreSwitchChecksWhoMayStop) {
    EXPECT_EQ(KV_SYS_LogStore(2), -1);
    // Claimed by another process: stopping from here is refused, without a failure.
    sdk::logSetStoreStatus(1, 1, 4242);
    EXPECT_EQ(KV_SYS_LogStore(0), 0);
    // The call returns 0 whether or not it stopped anything, so the claim that is still set is
    // what proves the refusal.
    EXPECT_EQ(sdk::logStoreStatus().u32StoreClaimed, 1u);
    sdk::logSetStoreStatus(0, 0, 0);
    EXPECT_EQ(KV_SYS_LogStore(0), 0);
    // Starting from 9 shows that the zeros below were written by the call.
    uint32_t u32Active = 9, u32Claimed = 9;
    EXPECT_EQ(mpi_log_get_status(&u32Active, &u32Claimed), 0);
    EXPECT_EQ(u32Active, 0u);
    EXPECT_EQ(u32Claimed, 0u);
}

// Stopping when nothing is running counts as success, but reading or printing in that state fails.
TEST(LogStopped, StopTwiceAndReadWithoutStart) {
    EXPECT_EQ(kv_mpi_log_de_init(), 0);
    char ac[8];
    uint32_t u32Copied = 0;
    EXPECT_EQ(kv_mpi_log_read(ac, sizeof(ac), &u32Copied), -1);
    EXPECT_EQ(log_print_to_buf("x\n"), -1);
}

}  // namespace
