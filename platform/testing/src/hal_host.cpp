// The HAL host for cross-process tests.
#include <kvtest/hal_host.h>

#include <kvtest/process.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

// Runs the HAL host as a child process with a manifest written for it and its stderr going to a
// log file, which a test can then watch. The constructor writes the manifest, opens the log,
// builds the environment and spawns. A positive m_pid stands for a child not yet reaped; stop()
// and waitExit() both reset it, so whichever comes second does nothing. The log is read by path,
// so it can still be read after the child has ended.
extern char **environ;

namespace kvtest {

namespace {

constexpr const char kHalHostPath[] = "/vendor/bin/kvhalhost";

// Starts from the caller's environment. With a preload, an inherited LD_PRELOAD is dropped and
// ASAN_OPTIONS extended: "ASAN_OPTIONS=a=1" becomes "ASAN_OPTIONS=a=1:verify_asan_link_order=0".
// Without one, both pass through unchanged.
std::vector<std::string> hostEnvironment(const HalHostOptions &stOptions) {
    std::vector<std::string> vecEnv;
    std::string strAsan = "ASAN_OPTIONS=verify_asan_link_order=0";
    bool bPreload = !stOptions.strPreload.empty();
    for (char **ppszEnv = environ; *ppszEnv != nullptr; ++ppszEnv) {
        if (bPreload && strncmp(*ppszEnv, "ASAN_OPTIONS=", 13) == 0) {
            strAsan = std::string(*ppszEnv) + ":verify_asan_link_order=0";
        } else if (!bPreload || strncmp(*ppszEnv, "LD_PRELOAD=", 11) != 0) {
            vecEnv.emplace_back(*ppszEnv);
        }
    }
    if (bPreload) {
        vecEnv.push_back(strAsan);
        vecEnv.push_back("LD_PRELOAD=" + stOptions.strPreload);
    }
    // An added entry replaces one of the same name.
    for (const std::string &strAdd : stOptions.vecEnv) {
        // The '=' is part of the compared name, so adding "A=1" removes "A=0" but keeps "AB=0".
        std::string strName = strAdd.substr(0, strAdd.find('=') + 1);
        for (auto it = vecEnv.begin(); it != vecEnv.end();) {
            it = it->compare(0, strName.size(), strName) == 0 ? vecEnv.erase(it) : it + 1;
        }
        vecEnv.push_back(strAdd);
    }
    return vecEnv;
}

}  // namespace

HalHost::HalHost(const std::string &strManifestPath, const std::string &strManifestText,
                 const std::string &strLogPath, const HalHostOptions &stOptions)
    : m_strLog(strLogPath) {
    {
        // The block closes the stream, and so flushes the text, before the host is spawned.
        std::ofstream manifest(strManifestPath, std::ios::trunc);
        manifest << strManifestText;
        if (!manifest) return;
    }
    int s32Log = open(strLogPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (s32Log < 0) return;
    std::vector<std::string> vecEnv = hostEnvironment(stOptions);
    std::vector<char *> vecEnvp;
    // These pointers lead into vecEnv, which must stay unchanged until posix_spawn has returned.
    for (std::string &strEntry : vecEnv) vecEnvp.push_back(&strEntry[0]);
    vecEnvp.push_back(nullptr);
    std::string strProgram = kHalHostPath;
    std::string strManifest = strManifestPath;
    char *apszArgv[] = {&strProgram[0], &strManifest[0], nullptr};
    posix_spawn_file_actions_t stActions;
    posix_spawn_file_actions_init(&stActions);
    // The copy made by dup2 survives exec, while s32Log itself is closed by O_CLOEXEC.
    posix_spawn_file_actions_adddup2(&stActions, s32Log, STDERR_FILENO);
    pid_t pid = -1;
    int s32Err = posix_spawn(&pid, kHalHostPath, &stActions, nullptr, apszArgv, vecEnvp.data());
    posix_spawn_file_actions_destroy(&stActions);
    close(s32Log);
    m_pid = s32Err == 0 ? pid : -1;
}

HalHost::~HalHost() { stop(); }

void HalHost::stop() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

// Blocks without a time limit. Returns -1 when there is no child or when a signal ended it.
int HalHost::waitExit() {
    if (m_pid <= 0) return -1;
    int s32Status = 0;
    pid_t pid = waitpid(m_pid, &s32Status, 0);
    m_pid = -1;
    return pid > 0 && WIFEXITED(s32Status) ? WEXITSTATUS(s32Status) : -1;
}

std::string HalHost::log() const {
    std::ifstream in(m_strLog);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool HalHost::waitLog(const std::string &strText, std::chrono::milliseconds timeout,
                      std::chrono::milliseconds interval) const {
    return waitUntil([&] { return logHas(strText); }, timeout, interval);
}

}  // namespace kvtest
