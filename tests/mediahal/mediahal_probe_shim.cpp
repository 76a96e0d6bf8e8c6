// Preloaded into the HAL host by the media HAL's cross-process test: shows the media
// HAL's relation table and window table to the test on /dev/socket/kvmediahal_probe.
#include <ctlsock/ControlSocket.h>

#include "HwmediahalResmng.h"

#include <dlfcn.h>

#include <mutex>
#include <sstream>

namespace {

constexpr const char kSocket[] = "/dev/socket/kvmediahal_probe";
constexpr const char kLibrary[] = "/vendor/lib/hw/vendor.korvane.hardware.hwandroidmediahal@2.0-impl.so";

template <typename T>
T* symbol(const char* pszName) {
    void* h = dlopen(kLibrary, RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr) return nullptr;
    T* p = static_cast<T*>(dlsym(h, pszName));
    dlclose(h);
    return p;
}

// "relation": one line "pid av window track" per entry in use; "windows": one line
// "channel window" per window-table entry in use.
std::string execute(const std::string& strLine) {
    auto* pstRelation = symbol<HwAvRelationDat>("g_astAvRelation");
    auto* pstContext = symbol<HwVoutContextDat>("g_astVoutContext");
    auto* pRelationLock = symbol<std::mutex>("g_avRelationMutex");
    auto* pContextLock = symbol<std::mutex>("g_voutContextMutex");
    if (pstRelation == nullptr || pstContext == nullptr || pRelationLock == nullptr || pContextLock == nullptr) {
        return "error\n";
    }
    std::ostringstream out;
    std::lock_guard<std::mutex> l(*pRelationLock);
    std::lock_guard<std::mutex> l2(*pContextLock);
    if (strLine == "relation") {
        for (int i = 0; i < HW_AV_RELATION_MAX; i++) {
            const HwAvRelationDat& e = pstRelation[i];
            if (e.s32ClientPid == 0 && e.u32AvHdl == 0) continue;
            out << e.s32ClientPid << std::hex << ' ' << e.u32AvHdl << ' '
                << (e.pstVoutContext ? e.pstVoutContext->u32WinHdl : 0) << ' ' << e.u32TrackHdl << std::dec << '\n';
        }
        return out.str();
    }
    if (strLine == "windows") {
        for (int i = 0; i < HW_VOUT_CONTEXT_MAX; i++) {
            if (pstContext[i].u32WinHdl != 0) out << std::hex << pstContext[i].u32VoutHdl << ' ' << pstContext[i].u32WinHdl << '\n';
        }
        return out.str();
    }
    return "error\n";
}

__attribute__((constructor)) void startProbe() {
    android::ctlsock::ServerConfig stConfig;
    stConfig.pszPath = kSocket;
    stConfig.pszLogTag = "KvMediahalProbe";
    stConfig.fnExecute = execute;
    android::ctlsock::startServer(stConfig);
}

}  // namespace
