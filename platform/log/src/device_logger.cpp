// libkvlog: the device's logger for liblog. Every program of the device loads it (the
// build links it ahead of liblog), so on load it installs the logger that appends each
// message to the device log, and it answers liblog's loggability question from the
// properties, as the platform does:
//   log.tag.<TAG>, then persist.log.tag.<TAG>, then log.tag, then persist.log.tag;
//   the first letter of the value: V D I W E F (A as F), S for nothing.
// With a minimum priority set in the process as well, the lower of the two counts; with
// neither, messages from info up are logged.
//
// Locks: none of its own. The property store's lock is taken (and released) inside each
// lookup; the store logs its own troubles only once it holds no lock, and a lookup that
// logs on this thread answers from the default instead of looking again.
#include <kvlog/device_log.h>

#include <android/log.h>
#include <cutils/properties.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kDefaultLevel = ANDROID_LOG_INFO;
thread_local bool t_bLookingUp = false;

int level_letter(char c) {
    switch (c) {
        case 'V': case 'v': return ANDROID_LOG_VERBOSE;
        case 'D': case 'd': return ANDROID_LOG_DEBUG;
        case 'I': case 'i': return ANDROID_LOG_INFO;
        case 'W': case 'w': return ANDROID_LOG_WARN;
        case 'E': case 'e': return ANDROID_LOG_ERROR;
        case 'F': case 'f': case 'A': case 'a': return ANDROID_LOG_FATAL;
        case 'S': case 's': return ANDROID_LOG_SILENT;
        default: return -1;
    }
}

int property_level(const std::string &strName) {
    char szValue[PROPERTY_VALUE_MAX];
    if (property_get(strName.c_str(), szValue, "") <= 0) return -1;
    return level_letter(szValue[0]);
}

// The level the properties give a tag, or -1 when none does.
int tag_level(const char *pszTag, size_t szLen) {
    if (t_bLookingUp) return -1;
    t_bLookingUp = true;
    int s32Level = -1;
    if (pszTag != nullptr && szLen > 0) {
        std::string strTag(pszTag, strnlen(pszTag, szLen));
        s32Level = property_level("log.tag." + strTag);
        if (s32Level < 0) s32Level = property_level("persist.log.tag." + strTag);
    }
    if (s32Level < 0) s32Level = property_level("log.tag");
    if (s32Level < 0) s32Level = property_level("persist.log.tag");
    t_bLookingUp = false;
    return s32Level;
}

int device_log_fd() {
    static const int s_s32Fd = open(kvlog::kDeviceLogPath, O_WRONLY | O_APPEND | O_CLOEXEC);
    return s_s32Fd;
}

void append_clean(std::string *pstrOut, const char *psz, size_t szLen, bool bTag) {
    for (size_t i = 0; i < szLen; ++i) {
        char c = psz[i];
        pstrOut->push_back(c == '\t' || (bTag && (c == '\n' || c == '\r')) ? ' ' : c);
    }
}

void write_records(int s32Prio, const char *pszTag, const char *pszMsg) {
    int s32Fd = device_log_fd();
    if (s32Fd < 0) return;
    struct stat st;
    if (fstat(s32Fd, &st) != 0 || static_cast<size_t>(st.st_size) >= kvlog::kDeviceLogMaxBytes) return;
    struct timespec stNow;
    clock_gettime(CLOCK_REALTIME, &stNow);
    char szHead[96];
    int s32Head = snprintf(szHead, sizeof(szHead), "%lld.%09ld\t%d\t%d\t%d\t", static_cast<long long>(stNow.tv_sec),
                           stNow.tv_nsec, static_cast<int>(getpid()), static_cast<int>(syscall(SYS_gettid)),
                           s32Prio);
    std::string strTag;
    append_clean(&strTag, pszTag, strlen(pszTag), true);
    std::string strOut;
    // One record per line of the message; a trailing newline makes no empty record.
    for (const char *psz = pszMsg;;) {
        const char *pszEnd = strchr(psz, '\n');
        size_t szLen = pszEnd ? static_cast<size_t>(pszEnd - psz) : strlen(psz);
        strOut.append(szHead, s32Head).append(strTag).push_back('\t');
        append_clean(&strOut, psz, szLen, false);
        strOut.push_back('\n');
        if (pszEnd == nullptr || pszEnd[1] == '\0') break;
        psz = pszEnd + 1;
    }
    // One write: O_APPEND keeps the records of concurrent writers whole.
    ssize_t sRet;
    do {
        sRet = write(s32Fd, strOut.data(), strOut.size());
    } while (sRet < 0 && errno == EINTR);
}

void device_logger(const struct __android_logger_data *pstData, const char *pszMsg) {
    const char *pszTag = pstData->tag ? pstData->tag : program_invocation_short_name;
    write_records(pstData->priority, pszTag, pszMsg ? pszMsg : "");
    // Standard error keeps its lines too, for those who watch a program's own output.
    __android_log_stderr_logger(pstData, pszMsg);
}

__attribute__((constructor)) void install_device_logger() { __android_log_set_logger(device_logger); }

}  // namespace

extern "C" {

int __android_log_is_loggable_len(int prio, const char *tag, size_t len, int default_prio) {
    int s32Tag = tag_level(tag, len);
    int s32Min = __android_log_get_minimum_priority();
    int s32Need;
    if (s32Tag >= 0 && s32Min != ANDROID_LOG_DEFAULT) {
        s32Need = s32Tag < s32Min ? s32Tag : s32Min;
    } else if (s32Tag >= 0) {
        s32Need = s32Tag;
    } else if (s32Min != ANDROID_LOG_DEFAULT) {
        s32Need = s32Min;
    } else {
        s32Need = default_prio > kDefaultLevel ? default_prio : kDefaultLevel;
    }
    return prio >= s32Need ? 1 : 0;
}

int __android_log_is_loggable(int prio, const char *tag, int default_prio) {
    return __android_log_is_loggable_len(prio, tag, tag ? strlen(tag) : 0, default_prio);
}

}  // extern "C"
