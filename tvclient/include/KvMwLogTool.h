// android::KvMwLogTool: the TV client library's log front end. Lines "[function:line] text"
// go to the Android log at the priority of the same number (info cyan, warn magenta,
// error red); once the process-wide manager exists, messages below the middleware's print
// level are dropped. The level is asked once through the system-settings facade.
#pragma once

#include <KvLog.h>  // ATV_LOG_PRIO_E

namespace android {

class KvMwLogTool {
public:
    // 0 when the line was written; -1 for a null tag, a message below the print level, or
    // a text that does not fit 1023 characters.
    static int PrintLog(ATV_LOG_PRIO_E prio, const char* tag, const char* function, unsigned int line,
                        const char* format, ...) __attribute__((format(printf, 5, 6)));
    // The middleware's print level (2..6; 2 when it answered anything else), or -1 when the
    // system-settings facade cannot be had.
    static int getLogLevel();
};

}  // namespace android
