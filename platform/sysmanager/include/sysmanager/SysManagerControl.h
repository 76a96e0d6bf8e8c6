// Test control of the simulated system manager (vendor.korvane.hardware.hwsysmanager@1.0-impl,
// served by the HAL host as IHwSysManager "default"); never included by the system's code.
//
// closeBootLogo answers the value set here (0 at start) and is counted and journaled; the
// thirteen other methods answer -1 and are journaled.
//
// In-process: the functions below act on the service objects of the calling process.
// Across processes: the first service object made in a process serves the same functions on
// the unix stream socket kControlSocket ("/dev/socket/kvsysmanager"), peers of the same uid
// only. One command line per connection; the answer is text, the connection closes.
//   pid              -> the serving process id
//   count            -> the number of closeBootLogo calls since the last clear
//   journal          -> one line per call, oldest first: "<method> <caller pid> <answer>"
//   answer <int32>   -> "ok"  closeBootLogo answers this from now on
//   clear            -> "ok"  (count, journal, answer back to 0)
// Anything else answers "error: ...". remote() below is the client side.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace android {
namespace sysmanager_ctl {

constexpr char kControlSocket[] = "/dev/socket/kvsysmanager";

struct Call {
    std::string strMethod;  // "closeBootLogo", "reserved01", ...
    pid_t s32CallerPid = 0; // the calling process (this process for an in-process call)
    int32_t s32Answer = 0;
};

std::vector<Call> journal();
uint32_t closeBootLogoCount();
void setCloseBootLogoAnswer(int32_t s32Answer);
void clear();

bool remote(const std::string& strLine, std::string* pstrAnswer);

}  // namespace sysmanager_ctl
}  // namespace android
