/*
 * Formats middleware log messages, writes them to the Android log and keeps a copy of each call in
 * a journal that tests can search. A call fills its entry first, writes the line if the format
 * works, and stores the entry last, whatever the outcome. The journal is shared by the whole
 * process, and its lock is taken only to store, copy, search or clear entries, not while
 * formatting or writing.
 */
#include <KvLog.h>
#include <KvLogControl.h>

#include <android/log.h>

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>

namespace android {

namespace {

// The journal keeps the newest entries only, so a long-running process does not grow.
constexpr size_t kJournalMax = 4096;

std::mutex& journalLock() {
    static std::mutex* p = new std::mutex;  // never destroyed: threads may log at exit
    return *p;
}
std::deque<kvlog_ctl::Entry>& journalEntries() {
    static auto* p = new std::deque<kvlog_ctl::Entry>;
    return *p;
}

void remember(kvlog_ctl::Entry&& stEntry) {
    std::lock_guard<std::mutex> g(journalLock());
    auto& entries = journalEntries();
    // The oldest entry makes room first, so call 4097 pushes out call 1.
    if (entries.size() >= kJournalMax) entries.pop_front();
    entries.push_back(std::move(stEntry));
}

}  // namespace

int KvLog::PrintLog(ATV_LOG_PRIO_E enPrio, const char* pszTag, const char* pszFunction, unsigned int u32Line,
                    const char* pszFormat, ...) {
    kvlog_ctl::Entry stEntry;
    stEntry.s32Prio = enPrio;
    stEntry.strTag = pszTag ? pszTag : "";
    stEntry.strFunction = pszFunction ? pszFunction : "";
    stEntry.u32Line = u32Line;
    int s32Ret = -1;
    if (pszTag != nullptr && pszFormat != nullptr) {
        va_list args;
        va_start(args, pszFormat);
        va_list copy;
        // Measuring the length uses up an argument list, so the first pass works on a copy and the
        // second on the original.
        va_copy(copy, args);
        int n = vsnprintf(nullptr, 0, pszFormat, copy);
        va_end(copy);
        if (n >= 0) {
            // One byte more for the terminator, cut off again below: "v=%d" with 42 measures 4, is
            // written into 5 and ends as 4.
            stEntry.strText.resize(static_cast<size_t>(n) + 1);
            vsnprintf(&stEntry.strText[0], stEntry.strText.size(), pszFormat, args);
            stEntry.strText.resize(static_cast<size_t>(n));
            std::string strLine = "[" + stEntry.strFunction + ":" + std::to_string(u32Line) + "] " + stEntry.strText;
            if (enPrio >= ATV_LOG_VERBOSE && enPrio <= ATV_LOG_ERROR) {
                __android_log_write(enPrio, pszTag, strLine.c_str());
            } else {
                // Priority 0 is below what liblog's write calls let through: straight to the logger.
                __android_logger_data stData = {sizeof(__android_logger_data), LOG_ID_DEFAULT, ANDROID_LOG_UNKNOWN,
                                                pszTag, nullptr, 0};
                __android_log_write_logger_data(&stData, strLine.c_str());
            }
            s32Ret = 0;
        }
        va_end(args);
    }
    // Calls with a null tag or a failed format get here too, with an empty text and -1 returned.
    remember(std::move(stEntry));
    return s32Ret;
}

namespace kvlog_ctl {

std::vector<Entry> journal() {
    std::lock_guard<std::mutex> g(journalLock());
    // Returns a copy, so the caller can go through it while other threads keep logging.
    return std::vector<Entry>(journalEntries().begin(), journalEntries().end());
}

void clear() {
    std::lock_guard<std::mutex> g(journalLock());
    journalEntries().clear();
}

bool contains(const std::string& strTag, const std::string& strText) {
    std::lock_guard<std::mutex> g(journalLock());
    for (const auto& e : journalEntries()) {
        // An empty strText is found in every text, so it matches on the tag alone.
        if ((strTag.empty() || e.strTag == strTag) && e.strText.find(strText) != std::string::npos) return true;
    }
    return false;
}

}  // namespace kvlog_ctl
}  // namespace android
