// Preloaded into the HAL host by the media HAL's cross-process tests: shows the media
// HAL's relation table, window table, AV contexts and client-check thread to the test on
// /dev/socket/kvmediahal_probe.
#include <ctlsock/ControlSocket.h>

#include "HwmediahalAVdevice.h"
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

// "checktask": the client-check thread's id (0: none runs); "avcontexts": one line
// "pid av injecter injecter" per AV context with an owner.
std::string executeAv(const std::string& strLine) {
    auto* pTask = symbol<std::atomic<pthread_t>>("g_resourceCheckTask");
    auto* pstAv = symbol<HwAvContextDat>("g_astAvContext");
    auto* pAvLock = symbol<std::mutex>("g_avContextMutex");
    if (pTask == nullptr || pstAv == nullptr || pAvLock == nullptr) return "error\n";
    std::ostringstream out;
    if (strLine == "checktask") {
        out << static_cast<unsigned long>(pTask->load()) << '\n';
        return out.str();
    }
    std::lock_guard<std::mutex> l(*pAvLock);
    for (int i = 0; i < HW_AV_CONTEXT_MAX; i++) {
        const HwAvContextDat& c = pstAv[i];
        if (c.s32ClientPid == 0) continue;
        out << c.s32ClientPid << std::hex << ' ' << c.u32AvHdl << ' ' << c.au32InjecterHdl[0] << ' '
            << c.au32InjecterHdl[1] << std::dec << '\n';
    }
    return out.str();
}

// "relation": one line "pid av window track" per entry in use; "windows": one line
// "channel window" per window-table entry in use.
std::string execute(const std::string& strLine) {
    if (strLine == "checktask" || strLine == "avcontexts") return executeAv(strLine);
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
