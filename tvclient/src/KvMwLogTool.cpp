// The middleware log tool: bounded formatting, filtering by the middleware's print level
// and coloured Android log lines.
//
// Locks: PrintLog takes none; getLogLevel takes TVCreator::mITVManagerLock only to test
// and create the manager, then the system-settings getter's lock (inside the getter). The
// level query itself runs without a lock of ours and its path logs only through the
// support library's logger, so it never comes back here; should a facade on that path log
// through this tool anyway, the per-thread guard below lets the message through instead
// of taking the getter's lock a second time.
#include <KvMwLogTool.h>

#include <KvTVManager.h>
#include <TVCreator.h>

#include <SystemSetting.h>

#include <android/log.h>
#include <kv_safestr.h>

#include <atomic>
#include <cstdarg>
#include <string>

namespace android {

namespace {

constexpr int kLevelUnasked = 8;
constexpr int kLevelMin = 2;
constexpr int kLevelMax = 6;
constexpr size_t kLineSize = 1024;

std::atomic<int> g_s32PrintLevel{kLevelUnasked};
thread_local bool g_bInLevelQuery = false;

ITVManager* processManager() {
    Mutex::Autolock _l(TVCreator::mITVManagerLock);
    if (TVCreator::mITVManager == nullptr) TVCreator::mITVManager = new KvTVManager();
    return TVCreator::mITVManager;
}

// Priority 0 lies below every level liblog lets through its print calls; the line is
// written to the logger directly.
void writeUnknownPriority(const char* tag, const char* pszLine) {
    __android_logger_data stData = {sizeof(__android_logger_data), LOG_ID_DEFAULT, ANDROID_LOG_UNKNOWN, tag,
                                    nullptr, 0};
    __android_log_write_logger_data(&stData, pszLine);
}

}  // namespace

int KvMwLogTool::getLogLevel() {
    ITVManager* pstManager = processManager();
    ISystemSetting* pstSystem = pstManager->getSystemSetting();
    if (pstSystem == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, nullptr, "[%s %d] getSystemSetting failure\n", "getLogLevel",
                            __LINE__);
        return -1;
    }
    if (g_s32PrintLevel.load() == kLevelUnasked) g_s32PrintLevel.store(pstSystem->getPrintLevel());
    int s32Level = g_s32PrintLevel.load();
    if (s32Level < kLevelMin || s32Level > kLevelMax) {
        g_s32PrintLevel.store(kLevelMin);
        return kLevelMin;
    }
    return s32Level;
}

int KvMwLogTool::PrintLog(ATV_LOG_PRIO_E prio, const char* tag, const char* function, unsigned int line,
                          const char* format, ...) {
    if (tag == nullptr) return -1;
    if (TVCreator::mITVManager != nullptr && !g_bInLevelQuery) {
        g_bInLevelQuery = true;
        int s32Level = getLogLevel();
        g_bInLevelQuery = false;
        // Without a system-settings facade the level cannot be asked: take the lowest.
        if (s32Level < 0) s32Level = kLevelMin;
        if (s32Level > static_cast<int>(prio)) return -1;
    }
    if (format == nullptr) return -1;

    char szText[kLineSize];
    if (memset_s(szText, sizeof(szText), 0, sizeof(szText)) != EOK) return -1;
    va_list args;
    va_start(args, format);
    int n = vsnprintf_s(szText, sizeof(szText), sizeof(szText) - 1, format, args);
    va_end(args);
    if (n < 0) return -1;

    // The whole line is made here and written as it is: liblog's own formatting would cut
    // it at 1024 bytes, prefix and colours included.
    const char* pszFunction = function ? function : "";
    std::string strLine = "[" + std::string(pszFunction) + ":" + std::to_string(line) + "] " + szText;
    switch (prio) {
        case ATV_LOG_VERBOSE:
        case ATV_LOG_DEBUG:
            __android_log_write(prio, tag, strLine.c_str());
            break;
        case ATV_LOG_INFO:
            __android_log_write(ANDROID_LOG_INFO, tag, ("\033[36m" + strLine + "\033[0m").c_str());
            break;
        case ATV_LOG_WARN:
            __android_log_write(ANDROID_LOG_WARN, tag, ("\033[35m" + strLine + "\033[0m").c_str());
            break;
        case ATV_LOG_ERROR:
            __android_log_write(ANDROID_LOG_ERROR, tag, ("\033[31m" + strLine + "\033[0m").c_str());
            break;
        default:
            writeUnknownPriority(tag, strLine.c_str());
            break;
    }
    return 0;
}

}  // namespace android
