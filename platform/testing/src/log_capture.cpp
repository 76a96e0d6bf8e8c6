// The capturing liblog logger.
//
// Lock: g_captureLock guards the stack of live captures and every capture's records. It is
// recursive because the logger holds it while it calls LogCapture::record, which takes it
// too. Nothing else is locked while it is held.
#include <kvtest/log_capture.h>

#include <algorithm>
#include <mutex>
#include <sstream>

namespace kvtest {
namespace {

// Routes liblog messages into a stack of captures that tests can search. Constructing a LogCapture
// pushes it and installs capture_logger, which gives each message to the innermost capture alone.
// The destructor takes it off and puts back the minimum priority it had found, so captures must
// end in the reverse order of their creation; when the stack is empty, the stderr logger is set
// again.
std::recursive_mutex g_captureLock;
std::vector<LogCapture *> g_vecCaptures;  // innermost last

void capture_logger(const struct __android_logger_data *pstData, const char *pszMsg) {
    // A fatal message is followed by an abort: give it to stderr as well, where a death
    // test looks for it.
    if (pstData->priority >= ANDROID_LOG_FATAL) {
        __android_log_stderr_logger(pstData, pszMsg);
    }
    std::lock_guard<std::recursive_mutex> lock(g_captureLock);
    if (g_vecCaptures.empty()) {
        // A fatal message was already printed above; without this test it would appear twice.
        if (pstData->priority < ANDROID_LOG_FATAL) {
            __android_log_stderr_logger(pstData, pszMsg);
        }
        return;
    }
    g_vecCaptures.back()->record(pstData->priority, pstData->tag, pszMsg);
}

// ANDROID_LOG_UNKNOWN and an empty tag match anything. The text is a substring search, so an empty
// strText matches every record.
bool matches(const LogRecord &stRec, int s32Priority, const std::string &strTag, const std::string &strText) {
    return (s32Priority == ANDROID_LOG_UNKNOWN || stRec.s32Priority == s32Priority) &&
           (strTag.empty() || stRec.strTag == strTag) && stRec.strText.find(strText) != std::string::npos;
}

char priority_letter(int s32Priority) {
    // Indexed by liblog priority: 2 (verbose) gives 'V', 8 (silent) gives 'S'. The bound of 9 is
    // the number of letters and must change with them.
    static const char kLetters[] = "??VDIWEFS";
    return s32Priority >= 0 && s32Priority < 9 ? kLetters[s32Priority] : '?';
}

}  // namespace

LogCapture::LogCapture() {
    std::lock_guard<std::recursive_mutex> lock(g_captureLock);
    g_vecCaptures.push_back(this);
    // A nested capture finds VERBOSE here and later restores just that; the outermost one restores
    // the level from before any capture.
    m_s32PrevMinPriority = __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
    __android_log_set_logger(capture_logger);
}

LogCapture::~LogCapture() {
    std::lock_guard<std::recursive_mutex> lock(g_captureLock);
    g_vecCaptures.erase(std::remove(g_vecCaptures.begin(), g_vecCaptures.end(), this), g_vecCaptures.end());
    __android_log_set_minimum_priority(m_s32PrevMinPriority);
    if (g_vecCaptures.empty()) {
        __android_log_set_logger(__android_log_stderr_logger);
    }
}

void LogCapture::record(int s32Priority, const char *pszTag, const char *pszText) {
    std::lock_guard<std::recursive_mutex> lock(g_captureLock);
    // A null tag or text is stored as an empty string, since std::string cannot be built from
    // null.
    m_vecRecords.push_back({s32Priority, pszTag ? pszTag : "", pszText ? pszText : ""});
}

bool LogCapture::contains(const std::string &strText) const { return count(ANDROID_LOG_UNKNOWN, "", strText) > 0; }

bool LogCapture::contains(int s32Priority, const std::string &strTag, const std::string &strText) const {
    return find(s32Priority, strTag, strText).has_value();
}

std::optional<LogRecord> LogCapture::find(const std::string &strText) const {
    return find(ANDROID_LOG_UNKNOWN, "", strText);
}

std::optional<LogRecord> LogCapture::find(int s32Priority, const std::string &strTag,
                                          const std::string &strText) const {
    std::lock_guard<std::recursive_mutex> lock(g_captureLock);
    for (const LogRecord &stRec : m_vecRecords) {
        if (matches(stRec, s32Priority, strTag, strText)) {
            // The oldest match wins, and it is returned as a copy, so it outlives clear().
            return stRec;
        }
    }
    return std::nullopt;
}

size_t LogCapture::count(const std::string &strText) const { return count(ANDROID_LOG_UNKNOWN, "", strText); }

size_t LogCapture::count(int s32Priority, const std::string &strTag, const std::string &strText) const {
    std::lock_guard<std::recursive_mutex> lock(g_captureLock);
    return static_cast<size_t>(std::count_if(m_vecRecords.begin(), m_vecRecords.end(), [&](const LogRecord &stRec) {
        return matches(stRec, s32Priority, strTag, strText);
    }));
}

std::vector<LogRecord> LogCapture::records() const {
    std::lock_guard<std::recursive_mutex> lock(g_captureLock);
    return m_vecRecords;
}

void LogCapture::clear() {
    std::lock_guard<std::recursive_mutex> lock(g_captureLock);
    m_vecRecords.clear();
}

std::string LogCapture::dump() const {
    std::ostringstream oss;
    // Walks a copy from records(), so the lock is not held while formatting. A line looks like
    // "E/KvTestTag: some text".
    for (const LogRecord &stRec : records()) {
        oss << priority_letter(stRec.s32Priority) << '/' << stRec.strTag << ": " << stRec.strText << '\n';
    }
    return oss.str();
}

}  // namespace kvtest
