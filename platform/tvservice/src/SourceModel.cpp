// The source side of the simulated middleware's model: selecting a source makes it the
// selected source (0x7005) and the current source of the window named by the second
// argument (0x7002); tests set any other getter's answer directly.
#include <tvservice/TVService.h>

#define LOG_TAG "KvTVService"
#include <log/log.h>

#include <cstring>

namespace android {

namespace {

constexpr uint16_t kSelectSource = 0x7000;
constexpr uint16_t kGetCurSourceId = 0x7002;
constexpr uint16_t kGetSelectSourceId = 0x7005;

}  // namespace

void TVService::setSetting(uint16_t u16Getter, const std::string& strKey, const std::string& strValue) {
    std::lock_guard<std::mutex> lock(m_mutexSettings);
    m_mapSettings[{u16Getter, strKey}] = strValue;
}

void TVService::onAction(uint16_t u16Id, const uint8_t* pu8Args, size_t u32ArgLen) {
    if (u16Id != kSelectSource || u32ArgLen < 4) return;
    std::string strSource(reinterpret_cast<const char*>(pu8Args), 4);
    int32_t s32Source = 0;
    memcpy(&s32Source, pu8Args, 4);
    setSetting(kGetSelectSourceId, std::string(), strSource);
    if (u32ArgLen >= 8) {
        int32_t s32Window = 0;
        memcpy(&s32Window, pu8Args + 4, 4);
        setSetting(kGetCurSourceId, std::string(reinterpret_cast<const char*>(pu8Args) + 4, 4), strSource);
        ALOGI("source %d selected on window %d", s32Source, s32Window);
    } else {
        ALOGI("source %d selected", s32Source);
    }
}

}  // namespace android
