// kvlogcat: reads the device log, in the manner of logcat.
//
//   kvlogcat [-d] [-s] [-v FORMAT] [-L FILE] [TAG[:PRIO] ...]
//
// Self-contained (no device library), so the host can read a kept log with it too.
#include <kvlog/device_log.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

namespace {

const char kUsage[] =
    "usage: kvlogcat [options] [TAG[:PRIO] ...]\n"
    "Prints the device log, then follows it as it grows (Ctrl-C ends).\n"
    "  -d            print what is there and end\n"
    "  -s            show only the tags named (as \"*:S\" first)\n"
    "  -v FORMAT     brief, process, tag, raw, time or threadtime (default)\n"
    "  -L FILE       read FILE instead of /dev/kvlog/device.log (e.g. a kept log)\n"
    "  -h, --help    this text\n"
    "TAG:PRIO shows TAG from priority PRIO up: V D I W E F, S for nothing; \"*\" is every\n"
    "other tag; TAG alone is TAG:V. Without any, every tag from V up.\n";

// Returns the exit status for wrong arguments, so callers can pass it straight on; 1 is kept for a
// log that cannot be read.
int usage_error(const char *pszWhy, const char *pszWhat) {
    fprintf(stderr, "kvlogcat: %s%s\n%s", pszWhy, pszWhat, kUsage);
    return 2;
}

// The position in the letters plus 2 is the liblog priority: V gives 0 + 2 = 2, E gives 4 + 2 = 6,
// S gives 6 + 2 = 8. Either case is taken; anything but a single known letter gives -1. strchr
// also matches the terminating NUL, hence the test of *psz.
int level_of(const std::string &strLetter) {
    static const char kLetters[] = "VDIWEFS";
    if (strLetter.size() != 1) return -1;
    const char *psz = strchr(kLetters, toupper(static_cast<unsigned char>(strLetter[0])));
    return psz && *psz ? static_cast<int>(psz - kLetters) + 2 : -1;
}

// The inverse of level_of: the two leading question marks let the priority be the index, so 5
// gives W. A parsed record may carry a priority up to 9, which the range check turns into '?'.
char letter_of(int s32Prio) {
    static const char kLetters[] = "??VDIWEFS";
    return s32Prio >= 0 && s32Prio <= 8 ? kLetters[s32Prio] : '?';
}

enum class Format { Brief, Process, Tag, Raw, Time, ThreadTime };

struct Options {
    bool bDump = false;
    Format eFormat = Format::ThreadTime;
    std::string strFile = kvlog::kDeviceLogPath;
    int s32Default = 2;  // "*:V"
    // Maps a tag to the lowest priority shown for it. 8 stands for S and lies above fatal (7), so
    // it hides the ordinary levels.
    std::map<std::string, int> mapTags;
};

// A tag's own filter replaces the default, whichever is lower: with "*:V" and "x:E", an info
// record of x (4) is hidden because 4 < 6.
bool shown(const Options &stOpt, const kvlog::Record &stRec) {
    auto it = stOpt.mapTags.find(stRec.strTag);
    int s32Need = it != stOpt.mapTags.end() ? it->second : stOpt.s32Default;
    return stRec.s32Prio >= s32Need;
}

void print(const Options &stOpt, const kvlog::Record &stRec) {
    char szTime[32] = "";
    if (stOpt.eFormat == Format::Time || stOpt.eFormat == Format::ThreadTime) {
        time_t tSec = static_cast<time_t>(stRec.s64Sec);
        struct tm stTm;
        localtime_r(&tSec, &stTm);
        size_t szLen = strftime(szTime, sizeof(szTime), "%m-%d %H:%M:%S", &stTm);
        // Milliseconds are cut, not rounded: 123999999 ns prints as ".123".
        snprintf(szTime + szLen, sizeof(szTime) - szLen, ".%03d", stRec.s32Nsec / 1000000);
    }
    const char *pszTag = stRec.strTag.c_str();
    const char *pszText = stRec.strText.c_str();
    char c = letter_of(stRec.s32Prio);
    switch (stOpt.eFormat) {
        case Format::Brief: printf("%c/%-8s(%5d): %s\n", c, pszTag, stRec.s32Pid, pszText); break;
        case Format::Process: printf("%c(%5d) %s  (%s)\n", c, stRec.s32Pid, pszText, pszTag); break;
        case Format::Tag: printf("%c/%-8s: %s\n", c, pszTag, pszText); break;
        case Format::Raw: printf("%s\n", pszText); break;
        case Format::Time: printf("%s %c/%-8s(%5d): %s\n", szTime, c, pszTag, stRec.s32Pid, pszText); break;
        case Format::ThreadTime:
            printf("%s %5d %5d %c %-8s: %s\n", szTime, stRec.s32Pid, stRec.s32Tid, c, pszTag, pszText);
            break;
    }
}

// Returns -1 when the program should go on, otherwise the status to exit with: 0 after the help
// text, 2 after a wrong argument.
int parse_args(int argc, char **argv, Options *pstOpt) {
    static const std::map<std::string, Format> kFormats = {
        {"brief", Format::Brief}, {"process", Format::Process}, {"tag", Format::Tag},
        {"raw", Format::Raw},     {"time", Format::Time},       {"threadtime", Format::ThreadTime}};
    bool bSilent = false;
    for (int i = 1; i < argc; ++i) {
        std::string strArg = argv[i];
        if (strArg == "-h" || strArg == "--help") {
            fputs(kUsage, stdout);
            return 0;
        } else if (strArg == "-d") {
            pstOpt->bDump = true;
        } else if (strArg == "-s") {
            bSilent = true;
        } else if (strArg == "-v" || strArg == "-L") {
            if (i + 1 >= argc) return usage_error("missing argument of ", argv[i]);
            // Steps over the option's value, so that the loop does not take it for a tag filter.
            std::string strVal = argv[++i];
            if (strArg == "-L") {
                pstOpt->strFile = strVal;
            } else {
                auto it = kFormats.find(strVal);
                if (it == kFormats.end()) return usage_error("unknown format ", strVal.c_str());
                pstOpt->eFormat = it->second;
            }
        } else if (strArg.size() > 1 && strArg[0] == '-') {
            return usage_error("unknown option ", strArg.c_str());
        } else {
            // The last colon separates the priority, so a tag may hold colons itself: "a:b:W" is
            // tag "a:b" from W up. Such a tag needs its priority spelled out, since in "a:b" the
            // "b" is read as the letter and refused.
            size_t szColon = strArg.rfind(':');
            std::string strTag = szColon == std::string::npos ? strArg : strArg.substr(0, szColon);
            int s32Level = szColon == std::string::npos ? 2 : level_of(strArg.substr(szColon + 1));
            if (strTag.empty() || s32Level < 0) return usage_error("bad filter ", strArg.c_str());
            if (strTag == "*") {
                pstOpt->s32Default = s32Level;
            } else {
                pstOpt->mapTags[strTag] = s32Level;
            }
        }
    }
    // Applied after the loop, so -s wins over a "*:PRIO" wherever the two stand on the command
    // line.
    if (bSilent) pstOpt->s32Default = 8;
    return -1;
}

}  // namespace

int main(int argc, char **argv) {
    Options stOpt;
    int s32Ret = parse_args(argc, argv, &stOpt);
    if (s32Ret >= 0) return s32Ret;
    int s32Fd = open(stOpt.strFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (s32Fd < 0) {
        fprintf(stderr, "kvlogcat: cannot read %s: %s\n", stOpt.strFile.c_str(), strerror(errno));
        return 1;
    }
    // Holds the start of a line whose LF has not been read yet; a chunk of the file can end
    // anywhere in a record.
    std::string strPending;
    off_t offRead = 0;
    char achBuf[65536];
    for (;;) {
        // Reads at an offset of its own, so the lseek below, used to learn the file's size, does
        // not move the reading position.
        ssize_t sLen = pread(s32Fd, achBuf, sizeof(achBuf), offRead);
        if (sLen < 0 && errno == EINTR) continue;
        if (sLen < 0) {
            fprintf(stderr, "kvlogcat: %s: %s\n", stOpt.strFile.c_str(), strerror(errno));
            return 1;
        }
        if (sLen == 0) {
            if (stOpt.bDump) break;
            // Output to a pipe or file is buffered, so it is pushed out before the wait; otherwise
            // someone following would not see the latest lines.
            fflush(stdout);
            // A file shorter than what was already read has been cut or restarted: reading begins
            // again at 0, and the half line kept from the old content is dropped so that it is not
            // joined to the new.
            if (lseek(s32Fd, 0, SEEK_END) < offRead) offRead = 0, strPending.clear();  // started over
            usleep(100 * 1000);
            continue;
        }
        offRead += sLen;
        strPending.append(achBuf, static_cast<size_t>(sLen));
        size_t szStart = 0;
        // Handles each complete line and leaves the rest: "ab\ncd" processes "ab" and keeps "cd"
        // for the next chunk. Lines that are no record are skipped silently.
        for (size_t szNl; (szNl = strPending.find('\n', szStart)) != std::string::npos; szStart = szNl + 1) {
            kvlog::Record stRec;
            if (kvlog::parseRecord(strPending.substr(szStart, szNl - szStart), &stRec) && shown(stOpt, stRec)) {
                print(stOpt, stRec);
            }
        }
        // Erasing once per chunk, not once per line, avoids moving the remaining text again and
        // again.
        strPending.erase(0, szStart);
    }
    return 0;
}
