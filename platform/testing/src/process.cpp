// Child processes for cross-process tests.
#include <kvtest/process.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

namespace kvtest {

// Runs a child program with stdin from /dev/null and gathers its output on a reader thread, so a
// full pipe does not stall it. The constructor forks, learns whether exec worked, and then starts
// the reader; wait() polls for the exit, kills on timeout, stops the reader and builds the result.
// m_mutex guards the gathered text and m_bReadDone, which both threads use, and an eventfd tells
// the reader to stop. After a failed start m_pid is not positive, and wait() returns
// m_strSpawnError as the stderr text.
ChildProcess::ChildProcess(const std::vector<std::string> &vecArgv) {
    if (vecArgv.empty()) {
        m_strSpawnError = "no program";
        return;
    }
    // Everything the child needs is prepared before fork: between fork and exec it may
    // only make async-signal-safe calls (the test may have other threads).
    std::vector<char *> vecArgs;
    for (const std::string &strArg : vecArgv) {
        // The pointers borrow vecArgv's strings, which outlive the fork; exec does not write to
        // them.
        vecArgs.push_back(const_cast<char *>(strArg.c_str()));
    }
    vecArgs.push_back(nullptr);
    int as32Out[2] = {-1, -1};
    int as32Err[2] = {-1, -1};
    int as32Exec[2] = {-1, -1};  // carries the exec errno back; closed by a successful exec
    int s32Null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (s32Null < 0 || pipe2(as32Out, O_CLOEXEC) != 0 || pipe2(as32Err, O_CLOEXEC) != 0 ||
        pipe2(as32Exec, O_CLOEXEC) != 0) {
        m_strSpawnError = std::string("pipe: ") + strerror(errno);
        for (int s32Fd : {s32Null, as32Out[0], as32Out[1], as32Err[0], as32Err[1], as32Exec[0], as32Exec[1]}) {
            if (s32Fd >= 0) close(s32Fd);
        }
        return;
    }
    pid_t pid = fork();
    if (pid == 0) {
        // The dup2 copies lose close-on-exec, so the child's program gets these three and none of
        // the originals.
        dup2(s32Null, STDIN_FILENO);
        dup2(as32Out[1], STDOUT_FILENO);
        dup2(as32Err[1], STDERR_FILENO);
        execvp(vecArgs[0], vecArgs.data());
        int s32Errno = errno;
        ssize_t sRet = write(as32Exec[1], &s32Errno, sizeof(s32Errno));
        (void)sRet;
        _exit(127);
    }
    // Saved first, because the close calls below may overwrite errno.
    int s32ForkErrno = errno;
    close(s32Null);
    close(as32Out[1]);
    close(as32Err[1]);
    // The parent's write end has to be closed before the read below, or that read would never see
    // end of file after a successful exec.
    close(as32Exec[1]);
    if (pid < 0) {
        m_strSpawnError = std::string("fork: ") + strerror(s32ForkErrno);
        close(as32Out[0]);
        close(as32Err[0]);
        close(as32Exec[0]);
        return;
    }
    m_pid = pid;
    int s32ExecErrno = 0;
    ssize_t sGot;
    do {
        sGot = read(as32Exec[0], &s32ExecErrno, sizeof(s32ExecErrno));
    } while (sGot < 0 && errno == EINTR);
    close(as32Exec[0]);
    // A successful exec closes the pipe and the read gives 0 bytes; a full int means that exec
    // failed with that errno.
    if (sGot == static_cast<ssize_t>(sizeof(s32ExecErrno))) {
        m_strSpawnError = "exec " + vecArgv[0] + ": " + strerror(s32ExecErrno);
        waitpid(m_pid, &m_s32Status, 0);
        m_bReaped = true;
        m_pid = -1;
        close(as32Out[0]);
        close(as32Err[0]);
        return;
    }
    m_s32OutFd = as32Out[0];
    m_s32ErrFd = as32Err[0];
    m_s32StopFd = eventfd(0, EFD_CLOEXEC);
    m_reader = std::thread(&ChildProcess::readLoop, this);
}

ChildProcess::~ChildProcess() {
    if (m_pid > 0 && !m_bReaped) {
        // A zero timeout looks at the child once and kills it if it still runs, so the child does
        // not outlive this object.
        wait(std::chrono::milliseconds(0));
    }
    if (m_reader.joinable()) {
        uint64_t u64One = 1;
        ssize_t sRet = write(m_s32StopFd, &u64One, sizeof(u64One));
        (void)sRet;
        m_reader.join();
    }
    for (int s32Fd : {m_s32OutFd, m_s32ErrFd, m_s32StopFd}) {
        if (s32Fd >= 0) close(s32Fd);
    }
}

void ChildProcess::readLoop() {
    readPipes();
    std::lock_guard<std::mutex> lock(m_mutex);
    // Set under the lock, so wait() cannot miss the notification between testing the flag and
    // going to sleep.
    m_bReadDone = true;
    m_cvDone.notify_all();
}

void ChildProcess::readPipes() {
    bool bOutOpen = true;
    bool bErrOpen = true;
    char acBuf[4096];
    while (bOutOpen || bErrOpen) {
        // poll skips a negative descriptor and reports no events for it, so a closed pipe drops
        // out while the indexes stay the same.
        struct pollfd astFds[3] = {{bOutOpen ? m_s32OutFd : -1, POLLIN, 0},
                                   {bErrOpen ? m_s32ErrFd : -1, POLLIN, 0},
                                   {m_s32StopFd, POLLIN, 0}};
        if (poll(astFds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, a hang-up included: the read then returns what is left,
            // or 0 at end of file, which closes that side.
            if (astFds[i].revents == 0) continue;
            ssize_t sLen = read(astFds[i].fd, acBuf, sizeof(acBuf));
            if (sLen > 0) {
                std::lock_guard<std::mutex> lock(m_mutex);
                (i == 0 ? m_strOut : m_strErr).append(acBuf, static_cast<size_t>(sLen));
            } else if (sLen == 0 || errno != EINTR) {
                (i == 0 ? bOutOpen : bErrOpen) = false;
            }
        }
        // Tested after the pipes, so output that was ready in the same round is still kept.
        if (astFds[2].revents != 0) {
            return;
        }
    }
}

std::string ChildProcess::stdoutText() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strOut;
}

std::string ChildProcess::stderrText() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strErr;
}

bool ChildProcess::kill(int s32Signal) {
    // Once the child is reaped its pid may belong to another process, so no signal is sent.
    if (m_pid <= 0 || m_bReaped) return false;
    return ::kill(m_pid, s32Signal) == 0;
}

ProcessResult ChildProcess::wait(std::chrono::milliseconds timeout) {
    ProcessResult stRes;
    if (m_pid <= 0) {
        stRes.strStderr = m_strSpawnError;
        return stRes;
    }
    stRes.bStarted = true;
    if (!m_bReaped) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            pid_t ret = waitpid(m_pid, &m_s32Status, WNOHANG);
            if (ret == m_pid || (ret < 0 && errno != EINTR)) break;
            if (std::chrono::steady_clock::now() >= deadline) {
                stRes.bTimedOut = true;
                ::kill(m_pid, SIGKILL);
                // Collects the killed child, so the status normally shows SIGKILL. If the child
                // ended just before the kill, its own exit status appears beside bTimedOut.
                waitpid(m_pid, &m_s32Status, 0);
                break;
            }
            usleep(2000);
        }
        // Makes a second wait() skip the polling and report the stored status and text again.
        m_bReaped = true;
    }
    if (m_reader.joinable()) {
        // The output is complete at EOF on both pipes; a grandchild that keeps them open
        // only gets a short grace.
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_cvDone.wait_for(lock, std::chrono::milliseconds(500), [this] { return m_bReadDone; });
        }
        // An eventfd takes exactly eight bytes. If the reader has already finished, the write
        // changes nothing and the join returns at once.
        uint64_t u64One = 1;
        ssize_t sRet = write(m_s32StopFd, &u64One, sizeof(u64One));
        (void)sRet;
        m_reader.join();
    }
    stRes.bExited = WIFEXITED(m_s32Status);
    // "exit 3" gives bExited with code 3 and signal 0; a SIGKILL gives code -1 and signal 9.
    stRes.s32ExitCode = stRes.bExited ? WEXITSTATUS(m_s32Status) : -1;
    stRes.s32Signal = WIFSIGNALED(m_s32Status) ? WTERMSIG(m_s32Status) : 0;
    stRes.strStdout = stdoutText();
    stRes.strStderr = stderrText();
    return stRes;
}

ProcessResult runProcess(const std::vector<std::string> &vecArgv, std::chrono::milliseconds timeout) {
    ChildProcess child(vecArgv);
    return child.wait(timeout);
}

bool waitUntil(const std::function<bool()> &fnPred, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Tested before the deadline, so a zero timeout still checks once, and there is one last
        // check after the final sleep.
        if (fnPred()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(interval);
    }
}

std::string selfExe() {
    char acPath[PATH_MAX];
    ssize_t sLen = readlink("/proc/self/exe", acPath, sizeof(acPath) - 1);
    if (sLen <= 0) return std::string();
    // readlink adds no terminating null, so the length it returned sets the end of the string.
    return std::string(acPath, static_cast<size_t>(sLen));
}

}  // namespace kvtest
