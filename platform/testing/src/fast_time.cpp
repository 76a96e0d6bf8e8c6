// Sped-up time for a child program, through libfaketime.
#include <kvtest/fast_time.h>

#include <cstdlib>

namespace kvtest {

// Builds an argv that starts the program through env with libfaketime preloaded, leaving the
// test's own environment alone. The order matters: env reads the NAME=value words first, a later
// one replacing an earlier, so stOptions.vecEnv can override the built-in entries, and vecArgv
// comes last as the command.
std::vector<std::string> fastTimeArgv(const std::vector<std::string> &vecArgv, const FastTimeOptions &stOptions) {
    std::string strPreload = kFakeTimeLibrary;
    for (const std::string &strLib : stOptions.vecPreload) strPreload += ":" + strLib;
    const char *pszAsan = getenv("ASAN_OPTIONS");
    std::string strAsan = std::string("ASAN_OPTIONS=") + (pszAsan != nullptr && *pszAsan != '\0' ? pszAsan : "");
    // An inherited "a=1" needs the colon before the next option; an unset variable does not.
    if (strAsan.back() != '=') strAsan += ":";
    strAsan += "verify_asan_link_order=0";

    std::vector<std::string> vecOut = {"/usr/bin/env", "LD_PRELOAD=" + strPreload,
                                       // from now on, u32Rate times as fast
                                       "FAKETIME=+0 x" + std::to_string(stOptions.u32Rate),
                                       "FAKETIME_NO_CACHE=1", strAsan};
    vecOut.insert(vecOut.end(), stOptions.vecEnv.begin(), stOptions.vecEnv.end());
    vecOut.insert(vecOut.end(), vecArgv.begin(), vecArgv.end());
    return vecOut;
}

}  // namespace kvtest
