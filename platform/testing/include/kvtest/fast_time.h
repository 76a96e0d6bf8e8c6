// Device programs whose waits add up to minutes, run at speed: Debian's libfaketime (its
// 32-bit library, as our programs are 32-bit) is preloaded into the program, so its clocks
// run u32Rate times as fast and each of its sleeps and timed waits takes 1/u32Rate of the
// time. The program's own logic is unchanged; only the child's time is sped up.
//
//   kvtest::ChildProcess child(kvtest::fastTimeArgv({"/vendor/bin/kvquickplay"}));
#pragma once

#include <string>
#include <vector>

namespace kvtest {

constexpr const char kFakeTimeLibrary[] = "/usr/lib/i386-linux-gnu/faketime/libfaketimeMT.so.1";

struct FastTimeOptions {
    unsigned u32Rate = 100;
    // Further libraries for the program's LD_PRELOAD (after libfaketime).
    std::vector<std::string> vecPreload;
    // "NAME=value" entries added to the program's environment.
    std::vector<std::string> vecEnv;
};

// The argv that runs vecArgv (argv[0] a path) through /usr/bin/env with the fast clock.
// Under the sanitizer the runtime's link-order check is turned off, as the preloaded
// libraries come before it.
std::vector<std::string> fastTimeArgv(const std::vector<std::string> &vecArgv,
                                      const FastTimeOptions &stOptions = FastTimeOptions());

}  // namespace kvtest
