// Test helpers for cross-process tests: run a program in the current device sandbox (a
// plain fork and exec, the sandbox is inherited) and collect its output and exit status;
// wait until a condition holds.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kvtest {

struct ProcessResult {
    bool bStarted = false;   // false: fork or exec failed (see strStderr)
    bool bTimedOut = false;  // killed with SIGKILL after the timeout
    bool bExited = false;    // ended through exit(): s32ExitCode is valid
    int s32ExitCode = -1;
    int s32Signal = 0;       // the signal that ended it, or 0
    std::string strStdout;
    std::string strStderr;
};

// A running child. Its stdin is /dev/null; stdout and stderr are collected by a thread of
// this object as they arrive, so a test can wait for a line a server prints.
class ChildProcess {
public:
    // argv[0] is a path, or a name looked up in PATH.
    explicit ChildProcess(const std::vector<std::string> &vecArgv);
    ~ChildProcess();  // kills (SIGKILL) and reaps a child still running
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    pid_t pid() const { return m_pid; }
    bool started() const { return m_pid > 0; }
    std::string stdoutText() const;
    std::string stderrText() const;
    bool kill(int s32Signal);  // false when it has already been reaped
    // Waits for the child to end; on timeout kills it with SIGKILL.
    ProcessResult wait(std::chrono::milliseconds timeout = std::chrono::seconds(30));

private:
    void readLoop();
    void readPipes();

    pid_t m_pid = -1;
    bool m_bReaped = false;
    int m_s32Status = 0;
    std::string m_strSpawnError;
    int m_s32OutFd = -1;
    int m_s32ErrFd = -1;
    int m_s32StopFd = -1;  // eventfd that ends readLoop when the pipes stay open
    std::thread m_reader;
    mutable std::mutex m_mutex;  // guards the two texts and m_bReadDone
    std::condition_variable m_cvDone;
    bool m_bReadDone = false;
    std::string m_strOut;
    std::string m_strErr;
};

// Runs argv to its end (or the timeout) and returns what it did.
ProcessResult runProcess(const std::vector<std::string> &vecArgv,
                         std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Polls fnPred every interval until it returns true (true) or timeout passes (false).
bool waitUntil(const std::function<bool()> &fnPred, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval = std::chrono::milliseconds(5));

// The running test executable, to run it again as a helper process.
std::string selfExe();

}  // namespace kvtest
