// Helpers of the quick-play tests: the device's HAL hosts (the TV-middleware bridge with
// the simulated middleware in one, DTV and the system manager in another, so the middleware
// can die alone), their control sockets, and kvquickplay run as init runs it, at speed.
#pragma once

#include <cutils/properties.h>
#include <dtvplugin/DtvPluginControl.h>
#include <kvtest/fast_time.h>
#include <kvtest/hal_host.h>
#include <kvtest/process.h>
#include <properties/prop_control.h>
#include <sysmanager/SysManagerControl.h>
#include <tvservice/TVServiceControl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace qptest {

namespace tvctl = ::android::tvservice_ctl;
namespace dtvctl = ::android::dtvplugin_ctl;
namespace sysctl = ::android::sysmanager_ctl;

inline std::string words(std::initializer_list<int32_t> list) {
    std::string out;
    for (int32_t v : list) out.append(reinterpret_cast<const char*>(&v), 4);
    return out;
}

inline int32_t wordAt(const std::string& strBytes, size_t u32Index) {
    int32_t v = 0;
    if (strBytes.size() >= (u32Index + 1) * 4) memcpy(&v, strBytes.data() + u32Index * 4, 4);
    return v;
}

// One control line; the answer (empty when nobody serves the socket).
template <bool (*Remote)(const std::string&, std::string*)>
inline std::string ask(const std::string& strLine) {
    std::string strAnswer;
    Remote(strLine, &strAnswer);
    return strAnswer;
}
inline std::string mw(const std::string& strLine) { return ask<tvctl::remote>(strLine); }
inline std::string dtv(const std::string& strLine) { return ask<dtvctl::remote>(strLine); }
inline std::string sysmgr(const std::string& strLine) { return ask<sysctl::remote>(strLine); }

// The middleware's getter answers, as a setter would keep them.
inline void setWakeup(int32_t s32Type, int32_t s32Value) {
    ASSERT_EQ("ok\n", mw("set 0x8011 - " + tvctl::toHex(words({s32Type, s32Value, 0, 0}))));
}
inline void setAnswer(int32_t s32Getter, const std::string& strKey, std::initializer_list<int32_t> value) {
    ASSERT_EQ("ok\n", mw("set " + std::to_string(s32Getter) + " " + tvctl::toHex(strKey) + " " +
                         tvctl::toHex(words(value))));
}

// The requests the middleware received: the request bytes, oldest first.
inline std::vector<std::string> mwRequests() {
    std::vector<std::string> out;
    std::istringstream in(mw("journal"));
    for (std::string line; std::getline(in, line);) {
        std::istringstream w(line);
        std::string kind, service, position, active, callback, tid, hex, bytes;
        w >> kind >> service >> position >> active >> callback >> tid >> hex;
        if (kind == "invoke" && tvctl::fromHex(hex, &bytes)) out.push_back(bytes);
    }
    return out;
}
inline std::vector<int32_t> mwCommands() {
    std::vector<int32_t> out;
    for (const std::string& r : mwRequests()) out.push_back(wordAt(r, 0));
    return out;
}

// What the DTV plug-ins were asked: the command, the read position it was found at (after
// the token) and the request from there on.
struct DtvRequest {
    int32_t s32Command = 0;
    uint32_t u32Position = 0;
    std::string strBytes;
};
inline std::vector<DtvRequest> dtvRequests() {
    std::vector<DtvRequest> out;
    std::istringstream in(dtv("journal"));
    for (std::string line; std::getline(in, line);) {
        std::istringstream w(line);
        std::string kind, plugin, instance, tid, hex;
        DtvRequest r;
        w >> kind >> plugin >> instance >> r.s32Command >> r.u32Position >> tid >> hex;
        if (kind == "invoke" && dtvctl::fromHex(hex, &r.strBytes)) out.push_back(r);
    }
    return out;
}

inline void setProp(const char* pszName, const char* pszValue) { ASSERT_EQ(0, property_set(pszName, pszValue)); }

// The HAL hosts of the device: the middleware's and the one of DTV and the system manager.
class DeviceHosts {
public:
    explicit DeviceHosts(bool bMiddleware = true, bool bDtv = true) {
        if (bMiddleware) startMiddleware();
        if (bDtv) {
            m_dtv.reset(new kvtest::HalHost(
                "/tmp/qp_dtv.manifest",
                "vendor.korvane.hardware.hwdtv@1.0::IHwdtv default\n"
                "vendor.korvane.hardware.hwsysmanager@1.0::IHwSysManager default\n",
                "/tmp/qp_dtv_host.log"));
            EXPECT_TRUE(m_dtv->waitLog("serving vendor.korvane.hardware.hwsysmanager@1.0::IHwSysManager/default",
                                       std::chrono::seconds(20)))
                << m_dtv->log();
        }
    }
    void startMiddleware() {
        m_mw.reset(new kvtest::HalHost("/tmp/qp_tvmw.manifest", "vendor.korvane.hardware.hwtvmw@1.0::IHwtvmw default\n",
                                       "/tmp/qp_tvmw_host.log"));
        EXPECT_TRUE(m_mw->waitLog("serving vendor.korvane.hardware.hwtvmw@1.0::IHwtvmw/default",
                                  std::chrono::seconds(20)))
            << m_mw->log();
    }
    void killMiddleware() { m_mw.reset(); }
    void killDtv() { m_dtv.reset(); }
    std::string log() const { return (m_mw ? m_mw->log() : "") + (m_dtv ? m_dtv->log() : ""); }

private:
    std::unique_ptr<kvtest::HalHost> m_mw;
    std::unique_ptr<kvtest::HalHost> m_dtv;
};

// kvquickplay as init starts it (no arguments), with its clock at 100 times the speed and
// its debug lines on stderr.
inline std::vector<std::string> quickPlayArgv(unsigned u32Rate = 100) {
    kvtest::FastTimeOptions stOptions;
    stOptions.u32Rate = u32Rate;
    stOptions.vecPreload = {KV_LOGLEVEL_SHIM};
    return kvtest::fastTimeArgv({"/vendor/bin/kvquickplay"}, stOptions);
}

inline size_t countOf(const std::string& strText, const std::string& strNeedle) {
    size_t n = 0;
    for (size_t pos = strText.find(strNeedle); pos != std::string::npos; pos = strText.find(strNeedle, pos + 1)) ++n;
    return n;
}

// The property writes since u32Seq, as "name=value".
inline std::vector<std::string> propWritesSince(uint32_t u32Seq) {
    std::vector<std::string> out;
    for (const kvprop::JournalEntry& e : kvprop::journalSince(u32Seq)) out.push_back(e.strName + "=" + e.strValue);
    return out;
}

}  // namespace qptest
