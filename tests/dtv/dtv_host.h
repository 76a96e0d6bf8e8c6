// Helpers of the DTV cross-process tests: requests, hwInvoke, and a HAL host process
// serving the DTV plug-in host under one instance name.
#pragma once

#include <vendor/korvane/hardware/hwdtv/1.0/IHwdtv.h>

#include <binder/Parcel.h>
#include <dtvplugin/DtvPluginControl.h>
#include <kvtest/hal_host.h>
#include <kvtest/process.h>
#include <utils/String16.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace dtvtest {

using ::android::Parcel;
using ::android::sp;
using ::android::String16;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using ::vendor::korvane::hardware::hwdtv::V1_0::IHwdtv;
namespace ctl = ::android::dtvplugin_ctl;

// Builds the byte strings a DTV client sends, passes them through hwInvoke and gathers the
// outcome, so a test can compare plain values. A test puts the system file in its wanted state
// with writeSystemFile, then constructs Host, which starts the process and looks up the service.
// request supplies the bytes for invoke, whose Answer joins transport state, status and reply.
// remoteOk goes past hwInvoke and talks over the control channel instead.
constexpr const char kSystemFile[] = "/data/vendor/dtvdata/dtvsystem.ini";

// Each value keeps its four bytes in the machine's own order: on a little-endian CPU words({1}) is
// 01 00 00 00. The explicit length keeps the zero bytes.
inline std::string words(std::initializer_list<int32_t> list) {
    std::string out;
    for (int32_t v : list) out.append(reinterpret_cast<const char*>(&v), 4);
    return out;
}

// Token, command and arguments go in reading order; {1, 2, 1} puts four 32-bit values after the
// token. The bytes are copied out because the Parcel ends with this function.
inline std::string request(int32_t s32Command, std::initializer_list<int32_t> args = {}) {
    Parcel p;
    p.writeInterfaceToken(String16("korv.dtv.IDTVService"));
    p.writeInt32(s32Command);
    for (int32_t v : args) p.writeInt32(v);
    return std::string(reinterpret_cast<const char*>(p.data()), p.dataSize());
}

struct Answer {
    bool bOk = false;
    // The start value shows when no callback ran; 0 would look like a real answer.
    int32_t s32Ret = 99;
    std::string strReply;
};

inline Answer invoke(const sp<IHwdtv>& service, const std::string& strRequest) {
    Answer a;
    int s32Calls = 0;
    Return<void> ret = service->hwInvoke(hidl_string(strRequest.data(), strRequest.size()),
                                         [&](int32_t s32Ret, const hidl_string& r) {
                                             ++s32Calls;
                                             a.s32Ret = s32Ret;
                                             a.strReply.assign(r.c_str(), r.size());
                                         });
    // A successful transport is not enough: a callback that ran twice or not at all also makes bOk
    // false.
    a.bOk = ret.isOk() && s32Calls == 1;
    return a;
}

// A missing file reads as "", just like an empty one; use stat to tell them apart.
inline std::string readFile(const char* pszPath) {
    std::ifstream in(pszPath, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string remoteOk(const std::string& strLine) {
    std::string strAnswer;
    EXPECT_TRUE(ctl::remote(strLine, &strAnswer)) << strLine;
    return strAnswer;
}

// A HAL host serving the DTV host under one instance name, its stderr in a log file.
// The host runs with the shim that lets its debug messages through.
class Host {
public:
    explicit Host(const std::string& strInstance)
        : m_host("/tmp/dtv_" + strInstance + ".manifest", "vendor.korvane.hardware.hwdtv@1.0::IHwdtv " + strInstance + "\n",
                 "/tmp/dtv_host_" + strInstance + ".log", options()) {
        if (m_host.started()) m_service = IHwdtv::getService(strInstance);
    }
    ~Host() { stop(); }
    // The proxy is released before its process ends. After an explicit stop() the destructor runs
    // both steps again.
    void stop() {
        m_service = nullptr;
        m_host.stop();
    }
    const sp<IHwdtv>& service() const { return m_service; }
    pid_t pid() const { return m_host.pid(); }
    std::string log() const { return m_host.log(); }
    bool logHas(const std::string& strText) const { return m_host.logHas(strText); }
    bool waitLog(const std::string& strText) const { return m_host.waitLog(strText); }

private:
    // Static, because the constructor calls it before any member exists.
    static kvtest::HalHostOptions options() {
        kvtest::HalHostOptions stOptions;
        stOptions.strPreload = KV_LOGLEVEL_SHIM;
        return stOptions;
    }

    kvtest::HalHost m_host;
    sp<IHwdtv> m_service;
};

// Null leaves no file at all, while a pointer to "" creates an empty one.
inline void writeSystemFile(const std::string* pstrContent) {
    mkdir("/data/vendor", 0775);
    mkdir("/data/vendor/dtvdata", 0775);
    unlink(kSystemFile);
    if (pstrContent == nullptr) return;
    std::ofstream out(kSystemFile, std::ios::binary);
    out.write(pstrContent->data(), static_cast<std::streamsize>(pstrContent->size()));
}

}  // namespace dtvtest
