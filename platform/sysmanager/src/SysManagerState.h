// What HwSysManager.cpp shares with the control side (SysManagerControl.cpp).
#pragma once

#include <sysmanager/SysManagerControl.h>

namespace android {
namespace sysmanager_ctl {
namespace detail {

void record(const char* pszMethod, pid_t s32Caller, int32_t s32Answer);
// Counts and journals one closeBootLogo call; gives the answer to return.
int32_t closeBootLogo(pid_t s32Caller);
void startServer();  // once per process; a socket served by another process is left alone

}  // namespace detail
}  // namespace sysmanager_ctl
}  // namespace android
