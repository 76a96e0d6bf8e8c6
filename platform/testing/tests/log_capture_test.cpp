// Checks LogCapture with real liblog calls: what a record holds, how nested captures share out
// messages, searching while other threads log, and fatal messages reaching stderr. The fixture
// test uses the m_log it inherits, while the others create captures on the stack, whose scopes
// decide when each one ends. Both macros must come before log/log.h, which reads them.
#define LOG_NDEBUG 0  // keep ALOGV in a release build
#define LOG_TAG "KvTestTag"
#include <kvtest/log_capture.h>

#include <log/log.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using kvtest::LogCapture;

class LogCaptureFixtureTest : public kvtest::LogCaptureTest {};

TEST_F(LogCaptureFixtureTest, RecordsPriorityTagAndTextDownToVerbose) {
    ALOGV("verbose %d", 1);
    ALOGE("open of %s failed", "/dev/kv_sys");
    __android_log_write(ANDROID_LOG_WARN, "Other", "plain text");

    std::vector<kvtest::LogRecord> vecRecs = m_log.records();
    // An ASSERT, because the indexing below needs the records to exist.
    ASSERT_EQ(vecRecs.size(), 3u) << m_log.dump();
    EXPECT_EQ(vecRecs[0].s32Priority, ANDROID_LOG_VERBOSE);
    EXPECT_EQ(vecRecs[0].strTag, "KvTestTag");
    EXPECT_EQ(vecRecs[0].strText, "verbose 1");
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, "KvTestTag", "/dev/kv_sys failed"));
    EXPECT_FALSE(m_log.contains(ANDROID_LOG_WARN, "KvTestTag", "/dev/kv_sys"));  // wrong priority
    EXPECT_FALSE(m_log.contains(ANDROID_LOG_ERROR, "Other", "/dev/kv_sys"));     // wrong tag
    ASSERT_TRUE(m_log.find("plain").has_value());
    EXPECT_EQ(m_log.find("plain")->strTag, "Other");
    // Empty text matches every record, so this counts them all.
    EXPECT_EQ(m_log.count(""), 3u);

    m_log.clear();
    EXPECT_EQ(m_log.count(""), 0u);
    EXPECT_FALSE(m_log.find("plain").has_value());
}

TEST(LogCapture, NestsAndRestoresTheMinimumPriority) {
    int s32Before = __android_log_get_minimum_priority();
    {
        LogCapture stOuter;
        ALOGI("to outer");
        {
            LogCapture stInner;
            ALOGI("to inner");
            EXPECT_TRUE(stInner.contains("to inner"));
            EXPECT_FALSE(stInner.contains("to outer"));
        }
        ALOGI("outer again");
        // "to outer" and "outer again" both contain "outer"; the message logged in between went to
        // stInner alone.
        EXPECT_EQ(stOuter.count(ANDROID_LOG_INFO, "", "outer"), 2u);
        EXPECT_FALSE(stOuter.contains("to inner"));
        EXPECT_EQ(__android_log_get_minimum_priority(), ANDROID_LOG_VERBOSE);
    }
    EXPECT_EQ(__android_log_get_minimum_priority(), s32Before);
}

TEST(LogCapture, ThreadsLogConcurrently) {
    LogCapture stLog;
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    std::vector<std::thread> vecThreads;
    for (int t = 0; t < kThreads; ++t) {
        vecThreads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) {
                __android_log_print(ANDROID_LOG_DEBUG, "T", "thread %d line %d", t, i);
            }
        });
    }
    // Waits for half of the 4 * 500 lines, that is 1000, so the searches really overlap with the
    // writing.
    while (stLog.count("line") < static_cast<size_t>(kThreads * kEach) / 2) {
        stLog.find("thread 0");  // reads while the threads write
    }
    for (std::thread &th : vecThreads) th.join();
    EXPECT_EQ(stLog.count(ANDROID_LOG_DEBUG, "T", "line"), static_cast<size_t>(kThreads * kEach));
    // Exactly one match: the line numbers stop at 499, so no longer number can begin with the same
    // digits.
    EXPECT_EQ(stLog.count("thread 3 line 499"), 1u);
}

TEST(LogCaptureDeathTest, FatalMessageReachesStderr) {
    // In this style the death-test child runs the test binary afresh instead of continuing from a
    // bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    LogCapture stLog;
    // The capture is active in the dying child too, so the text reaches stderr only because
    // capture_logger also prints fatal messages there.
    EXPECT_DEATH(LOG_ALWAYS_FATAL("fatal because %s", "reasons"), "fatal because reasons");
    EXPECT_DEATH(__android_log_assert("cond", "KvTestTag", "assert text %d", 7), "assert text 7");
}

}  // namespace
