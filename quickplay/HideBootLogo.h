// Hides the boot logo through the system manager's IHwSysManager "default".
#pragma once

namespace android {

// The system manager's answer; -1 when the service is missing or the call fails in transport.
int HideBootLogo();

}  // namespace android
