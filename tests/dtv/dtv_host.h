// Helpers of the DTV cross-process tests: requests, hwInvoke, and a HAL host process
// serving the DTV plug-in host under one instance name.
#pragma once

#include <vendor/korvane/hardware/hwdtv/1.0/IHwdtv.h>

#include <binder/Parcel.h>
#include <dtvplugin/DtvPluginControl.h>
#include <kvtest/process.h>
#include <utils/String16.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace dtvtest {

using ::android::Parcel;
using ::android::sp;
using ::android::String16;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using ::vendor::korvane::hardware::hwdtv::V1_0::IHwdtv;
namespace ctl = ::android::dtvplugin_ctl;

constexpr const char kSystemFile[] = "/data/vendor/dtvdata/dtvsystem.ini";

inline std::string words(std::initializer_list<int32_t> list) {
    std::string out;
    for (int32_t v : list) out.append(reinterpret_cast<const char*>(&v), 4);
    return out;
}

inline std::string request(int32_t s32Command, std::initializer_list<int32_t> args = {}) {
    Parcel p;
    p.writeInterfaceToken(String16("korv.dtv.IDTVService"));
    p.writeInt32(s32Command);
    for (int32_t v : args) p.writeInt32(v);
    return std::string(reinterpret_cast<const char*>(p.data()), p.dataSize());
}

struct Answer {
    bool bOk = false;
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
    a.bOk = ret.isOk() && s32Calls == 1;
    return a;
}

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
class Host {
public:
    explicit Host(const std::string& strInstance) : m_strLog("/tmp/dtv_host_" + strInstance + ".log") {
        std::string strManifest = "/tmp/dtv_" + strInstance + ".manifest";
        {
            std::ofstream m(strManifest);
            m << "vendor.korvane.hardware.hwdtv@1.0::IHwdtv " << strInstance << "\n";
        }
        // The host runs with the shim that lets its debug messages through; in the
        // sanitizer build the shim comes before the sanitizer runtime, which is fine.
        std::vector<std::string> env;
        std::string strAsan = "ASAN_OPTIONS=verify_asan_link_order=0";
        for (char** e = environ; *e != nullptr; ++e) {
            if (strncmp(*e, "ASAN_OPTIONS=", 13) == 0) {
                strAsan = std::string(*e) + ":verify_asan_link_order=0";
            } else if (strncmp(*e, "LD_PRELOAD=", 11) != 0) {
                env.emplace_back(*e);
            }
        }
        env.push_back(strAsan);
        env.emplace_back(std::string("LD_PRELOAD=") + KV_LOGLEVEL_SHIM);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(&e[0]);
        envp.push_back(nullptr);
        FILE* log = fopen(m_strLog.c_str(), "w");
        if (log == nullptr) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fileno(log), 2);
        const char* argv[] = {"/vendor/bin/kvhalhost", strManifest.c_str(), nullptr};
        int err = posix_spawn(&m_pid, argv[0], &fa, nullptr, const_cast<char**>(argv), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        fclose(log);
        if (err != 0) {
            m_pid = -1;
            return;
        }
        m_service = IHwdtv::getService(strInstance);
    }
    ~Host() { stop(); }
    void stop() {
        m_service = nullptr;
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    const sp<IHwdtv>& service() const { return m_service; }
    pid_t pid() const { return m_pid; }
    std::string log() const { return readFile(m_strLog.c_str()); }
    bool logHas(const std::string& strText) const { return log().find(strText) != std::string::npos; }
    bool waitLog(const std::string& strText) const {
        return kvtest::waitUntil([&] { return logHas(strText); }, std::chrono::seconds(5), std::chrono::milliseconds(20));
    }

private:
    std::string m_strLog;
    pid_t m_pid = -1;
    sp<IHwdtv> m_service;
};


inline void writeSystemFile(const std::string* pstrContent) {
    mkdir("/data/vendor", 0775);
    mkdir("/data/vendor/dtvdata", 0775);
    unlink(kSystemFile);
    if (pstrContent == nullptr) return;
    std::ofstream out(kSystemFile, std::ios::binary);
    out.write(pstrContent->data(), static_cast<std::streamsize>(pstrContent->size()));
}

}  // namespace dtvtest
