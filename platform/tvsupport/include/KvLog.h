// libkvtvsupport: the TV middleware's support library (stand-in). What the TV client library
// uses of it: the middleware logger KvLog::PrintLog.
#pragma once

namespace android {

// Middleware log priorities; the numbers are those of the Android log priorities.
typedef enum {
    ATV_LOG_VERBOSE = 2,
    ATV_LOG_DEBUG = 3,
    ATV_LOG_INFO = 4,
    ATV_LOG_WARN = 5,
    ATV_LOG_ERROR = 6,
} ATV_LOG_PRIO_E;

class KvLog {
public:
    // Formats the message and writes "[function:line] text" to the Android log under tag at
    // the priority of the same number (0 for a priority outside 2..6). 0 when written,
    // -1 for a null tag or format, or a failed format.
    static int PrintLog(ATV_LOG_PRIO_E enPrio, const char* pszTag, const char* pszFunction, unsigned int u32Line,
                        const char* pszFormat, ...) __attribute__((format(printf, 5, 6)));
};

}  // namespace android
