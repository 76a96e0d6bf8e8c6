// Test helpers: capture what a process logs through liblog.
//
//   TEST(Foo, LogsTheFailure) {
//       kvtest::LogCapture stLog;              // or derive the test from kvtest::LogCaptureTest
//       run_the_code();
//       EXPECT_TRUE(stLog.contains(ANDROID_LOG_ERROR, "KvMW_TVClient", "open failed"));
//   }
//
// While a capture lives, every message sent to liblog in this process (any thread) is
// recorded, the minimum priority is lowered to verbose, and nothing reaches stderr except
// fatal messages: those are also written to stderr so that a death test (whose child
// aborts before the parent could read the record) still sees them. Captures nest; the
// innermost one records. The last one to go restores liblog's stderr logger (liblog offers
// no way to read the logger it had) and the minimum priority it found.
#pragma once

#include <android/log.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kvtest {

struct LogRecord {
    int s32Priority;  // android_LogPriority
    std::string strTag;
    std::string strText;
};

// A message matches when its priority equals s32Priority (ANDROID_LOG_UNKNOWN: any), its
// tag equals strTag ("" : any) and its text contains strText.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    bool contains(const std::string &strText) const;
    bool contains(int s32Priority, const std::string &strTag, const std::string &strText) const;
    std::optional<LogRecord> find(const std::string &strText) const;
    std::optional<LogRecord> find(int s32Priority, const std::string &strTag, const std::string &strText) const;
    size_t count(const std::string &strText) const;
    size_t count(int s32Priority, const std::string &strTag, const std::string &strText) const;

    std::vector<LogRecord> records() const;  // a copy, in the order logged
    void clear();
    std::string dump() const;  // "P/tag: text" lines, for failure messages

    // Called by the installed logger; public so that the record path can be tested.
    void record(int s32Priority, const char *pszTag, const char *pszText);

private:
    int m_s32PrevMinPriority;
    std::vector<LogRecord> m_vecRecords;  // guarded by the capture lock (see log_capture.cpp)
};

// Fixture form: every test of a suite derived from it runs with a capture in m_log.
class LogCaptureTest : public ::testing::Test {
protected:
    LogCapture m_log;
};

}  // namespace kvtest
