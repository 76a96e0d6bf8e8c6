// kvprop: get, set, wait for and list the device's properties, and show the journal of
// writes of this run.
#include <cutils/properties.h>
#include <properties/base_properties.h>
#include <properties/prop_control.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Runs one property command chosen by the first argument and reports the outcome in the exit
// status: 0 for success, 1 when the store refuses or a wait times out, 2 for wrong usage. Values
// go to standard output and complaints to standard error, so scripts can capture the former alone.
int usage() {
    fprintf(stderr,
            "usage: kvprop get NAME [DEFAULT]\n"
            "       kvprop set NAME VALUE\n"
            "       kvprop wait NAME VALUE [TIMEOUT_S]\n"
            "       kvprop dump\n"
            "       kvprop journal\n");
    return 2;
}

void collect(const char *pszKey, const char *pszValue, void *pCookie) {
    // The cookie must be the vector that dump passes in. The strings are copied into it, so they
    // outlast the callback.
    static_cast<std::vector<std::pair<std::string, std::string>> *>(pCookie)->emplace_back(pszKey, pszValue);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return usage();
    std::string strCmd = argv[1];
    if (strCmd == "get" && (argc == 3 || argc == 4)) {
        char szValue[PROPERTY_VALUE_MAX];
        property_get(argv[2], szValue, argc == 4 ? argv[3] : "");
        printf("%s\n", szValue);
        return 0;
    }
    if (strCmd == "set" && argc == 4) {
        // Cleared so that a failure which sets no errno is not explained by an older one.
        errno = 0;
        if (property_set(argv[2], argv[3]) != 0) {
            // Saved at once, before later library calls can change it.
            int s32Errno = errno;
            const char *pszWhy = strerror(s32Errno);
            if (s32Errno == EINVAL) {
                // EINVAL stands for a bad name or a bad value; the length tells them apart, as 92
                // bytes include the NUL and leave 91 characters.
                pszWhy = strlen(argv[3]) >= PROPERTY_VALUE_MAX
                             ? "value longer than 91 characters"
                             : "not a property name (1 to 255 of A-Z a-z 0-9 _ . : @ -, no leading, "
                               "trailing or double dot)";
            } else if (s32Errno == EROFS) {
                pszWhy = "read-only property already set";
            } else if (s32Errno == ENOSPC) {
                pszWhy = "the property store is full";
            } else if (s32Errno == ENODEV) {
                pszWhy = "the property store is not available";
            }
            fprintf(stderr, "kvprop: cannot set %s: %s\n", argv[2], pszWhy);
            return 1;
        }
        return 0;
    }
    if (strCmd == "wait" && (argc == 4 || argc == 5)) {
        // Without a TIMEOUT_S argument the wait has no practical limit.
        auto timeout = std::chrono::milliseconds::max();
        if (argc == 5) {
            char *pszEnd = nullptr;
            double dSeconds = strtod(argv[4], &pszEnd);
            // Refuses empty or trailing text, and the negated comparison also catches NaN. The
            // upper bound keeps the product with 1000 well inside int64_t.
            if (pszEnd == argv[4] || *pszEnd != '\0' || !(dSeconds >= 0) || dSeconds > 1e9) return usage();
            // Rounds up, so 0.0004 seconds becomes 1 ms and not 0.
            timeout = std::chrono::milliseconds(static_cast<int64_t>(std::ceil(dSeconds * 1000)));
        }
        if (!android::base::WaitForProperty(argv[2], argv[3], timeout)) {
            fprintf(stderr, "kvprop: timed out waiting for %s=%s\n", argv[2], argv[3]);
            return 1;
        }
        return 0;
    }
    if (strCmd == "dump" && argc == 2) {
        std::vector<std::pair<std::string, std::string>> vecProps;
        if (property_list(collect, &vecProps) != 0) {
            fprintf(stderr, "kvprop: the property store is not available\n");
            return 1;
        }
        // Orders by name, so the listing does not depend on the order of the callbacks.
        std::sort(vecProps.begin(), vecProps.end());
        for (const auto &prop : vecProps) printf("[%s]: [%s]\n", prop.first.c_str(), prop.second.c_str());
        return 0;
    }
    if (strCmd == "journal" && argc == 2) {
        // SEQ PID WHO NAME VALUE RESULT, tab-separated; RESULT is 0 or -errno.
        for (const kvprop::JournalEntry &stEnt : kvprop::journal()) {
            printf("%u\t%d\t%s\t%s\t%s\t%d\n", stEnt.u32Seq, stEnt.s32Pid, stEnt.strWho.c_str(),
                   stEnt.strName.c_str(), stEnt.strValue.c_str(), stEnt.s32Result);
        }
        return 0;
    }
    // Reached by an unknown command and by a known one with the wrong number of arguments.
    return usage();
}
