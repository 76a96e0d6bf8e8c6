/*
 * Checks that a log call reaches both the captured device log and the kvlog_ctl journal, that long
 * text is kept whole and that a null tag is refused. The fixture empties the journal before each
 * test, which the expected count of one record relies on.
 */
#include <KvLog.h>
#include <KvLogControl.h>

#include <kvtest/log_capture.h>

#include <gtest/gtest.h>

#include <string>

using namespace android;

class KvLogTest : public kvtest::LogCaptureTest {
protected:
    void SetUp() override { kvlog_ctl::clear(); }
};

TEST_F(KvLogTest, WritesFunctionLineAndTextAtTheSamePriority) {
    EXPECT_EQ(0, KvLog::PrintLog(ATV_LOG_WARN, "KvMW_TVClient", "invoke", 12, "cmd = 0x%x", 0x1002));
    auto rec = m_log.find("cmd = 0x1002");
    ASSERT_TRUE(rec.has_value()) << m_log.dump();
    EXPECT_EQ(ANDROID_LOG_WARN, rec->s32Priority);
    EXPECT_EQ("KvMW_TVClient", rec->strTag);
    // The device log text carries function and line as a prefix; the journal keeps them in fields
    // of their own.
    EXPECT_EQ("[invoke:12] cmd = 0x1002", rec->strText);
    auto j = kvlog_ctl::journal();
    ASSERT_EQ(1u, j.size());
    EXPECT_EQ(ATV_LOG_WARN, j[0].s32Prio);
    EXPECT_EQ("invoke", j[0].strFunction);
    EXPECT_EQ(12u, j[0].u32Line);
    EXPECT_EQ("cmd = 0x1002", j[0].strText);
}

TEST_F(KvLogTest, LongTextIsWrittenWholeAndBadCallsAreRefused) {
    std::string strLong(3000, 'x');
    EXPECT_EQ(0, KvLog::PrintLog(ATV_LOG_INFO, "T", "f", 1, "%s", strLong.c_str()));
    EXPECT_TRUE(kvlog_ctl::contains("T", strLong));
    EXPECT_EQ(-1, KvLog::PrintLog(ATV_LOG_INFO, nullptr, "f", 1, "x"));
    // A priority outside the known ones is still written and shows up as ANDROID_LOG_UNKNOWN.
    EXPECT_EQ(0, KvLog::PrintLog(static_cast<ATV_LOG_PRIO_E>(9), "T", "f", 1, "odd"));
    auto rec = m_log.find("odd");
    ASSERT_TRUE(rec.has_value());
    EXPECT_EQ(ANDROID_LOG_UNKNOWN, rec->s32Priority);
}
