// The HAL host (/vendor/bin/kvhalhost) as a test runs it: a manifest written for it, its
// stderr kept in a log file the test can read and wait on, its environment adjusted.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace kvtest {

struct HalHostOptions {
    // "NAME=value" entries added to the host's environment.
    std::vector<std::string> vecEnv;
    // A library put in the host's LD_PRELOAD instead of the test's. Under the sanitizer
    // it comes before the runtime, so the runtime's link-order check is turned off.
    std::string strPreload;
};

class HalHost {
public:
    // Writes strManifestText to strManifestPath and starts the host on it, its stderr in
    // strLogPath (truncated). started() tells whether that worked.
    HalHost(const std::string &strManifestPath, const std::string &strManifestText, const std::string &strLogPath,
            const HalHostOptions &stOptions = HalHostOptions());
    ~HalHost();  // stop()
    HalHost(const HalHost &) = delete;
    HalHost &operator=(const HalHost &) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    // Kills the host (SIGKILL) and reaps it; nothing when it is not running.
    void stop();
    // Waits for the host to end by itself; its exit status, or -1 when it did not exit
    // (not started, or ended by a signal).
    int waitExit();

    std::string log() const;
    bool logHas(const std::string &strText) const { return log().find(strText) != std::string::npos; }
    bool waitLog(const std::string &strText, std::chrono::milliseconds timeout = std::chrono::seconds(5),
                 std::chrono::milliseconds interval = std::chrono::milliseconds(20)) const;

private:
    std::string m_strLog;
    pid_t m_pid = -1;
};

}  // namespace kvtest
