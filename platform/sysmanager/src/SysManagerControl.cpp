// Test control of the simulated system manager: the process-wide journal, count and
// answer, and the control socket that lets a test in another process use them.
#include <sysmanager/SysManagerControl.h>

#include "SysManagerState.h"

#include <ctlsock/ControlSocket.h>

// Keeps one journal, one count and one settable answer for the whole process behind a single
// mutex. Service calls enter through the detail functions, and tests through the public ones,
// either directly or as text lines that the control socket passes to execute. Both ways meet in
// the same locked functions, so they see the same values.
#define LOG_TAG "KvSysManager"
#include <log/log.h>

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <sstream>

namespace android {
namespace sysmanager_ctl {

namespace {

// Beyond this many calls the oldest entries are dropped, while the closeBootLogo count goes on.
constexpr size_t kJournalMax = 4096;

// Never destroyed: the control thread may still run while the process exits.
struct State {
    std::mutex mutex;  // guards everything below; never held while anything else is called
    std::deque<Call> journal;
    uint32_t u32Count = 0;
    int32_t s32Answer = 0;
};

// The local static is initialised once even when several threads arrive together.
State& state() {
    static State* s_pState = new State;
    return *s_pState;
}

// The caller must hold the mutex; it is not recursive, so locking here again would deadlock.
void recordLocked(const char* pszMethod, pid_t s32Caller, int32_t s32Answer) {
    state().journal.push_back(Call{pszMethod, s32Caller, s32Answer});
    while (state().journal.size() > kJournalMax) state().journal.pop_front();
}

// Must run without the mutex, as the functions it calls take it themselves. A known command with
// the wrong number of arguments falls through to the unknown command error.
std::string execute(const std::string& strLine) {
    std::string strCmd;
    std::vector<std::string> vecArgs;
    ctlsock::splitCommand(strLine, &strCmd, &vecArgs);
    std::ostringstream out;
    if (strCmd == "pid" && vecArgs.empty()) {
        out << getpid() << "\n";
    } else if (strCmd == "count" && vecArgs.empty()) {
        out << closeBootLogoCount() << "\n";
    } else if (strCmd == "journal" && vecArgs.empty()) {
        for (const Call& c : journal()) out << c.strMethod << " " << c.s32CallerPid << " " << c.s32Answer << "\n";
    } else if (strCmd == "answer" && vecArgs.size() == 1) {
        char* pEnd = nullptr;
        errno = 0;
        // Base 0 also accepts hex and octal: "0x10" gives 16 and "010" gives 8. For "x" nothing is
        // parsed, pEnd stays on the 'x' and the line is refused. The explicit range check is
        // needed where long is wider than 32 bits.
        long lValue = strtol(vecArgs[0].c_str(), &pEnd, 0);
        if (errno != 0 || *pEnd != '\0' || lValue < INT32_MIN || lValue > INT32_MAX) {
            return "error: answer <int32>\n";
        }
        setCloseBootLogoAnswer(static_cast<int32_t>(lValue));
        out << "ok\n";
    } else if (strCmd == "clear" && vecArgs.empty()) {
        clear();
        out << "ok\n";
    } else {
        return "error: unknown command\n";
    }
    return out.str();
}

}  // namespace

namespace detail {

void record(const char* pszMethod, pid_t s32Caller, int32_t s32Answer) {
    std::lock_guard<std::mutex> lock(state().mutex);
    recordLocked(pszMethod, s32Caller, s32Answer);
}

int32_t closeBootLogo(pid_t s32Caller) {
    std::lock_guard<std::mutex> lock(state().mutex);
    // Count, journal entry and answer are handled under one lock, so a clear or a new answer falls
    // wholly before or after this call.
    ++state().u32Count;
    recordLocked("closeBootLogo", s32Caller, state().s32Answer);
    return state().s32Answer;
}

void startServer() {
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        ctlsock::ServerConfig stConfig;
        stConfig.pszPath = kControlSocket;
        stConfig.pszLogTag = LOG_TAG;
        stConfig.fnExecute = execute;
        ctlsock::startServer(stConfig);
    });
}

}  // namespace detail

std::vector<Call> journal() {
    std::lock_guard<std::mutex> lock(state().mutex);
    // Returns a copy, so callers can go through it without the lock while new calls arrive.
    return std::vector<Call>(state().journal.begin(), state().journal.end());
}

uint32_t closeBootLogoCount() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().u32Count;
}

void setCloseBootLogoAnswer(int32_t s32Answer) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().s32Answer = s32Answer;
}

void clear() {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().journal.clear();
    state().u32Count = 0;
    state().s32Answer = 0;
}

bool remote(const std::string& strLine, std::string* pstrAnswer) {
    return ctlsock::remote(kControlSocket, strLine, pstrAnswer);
}

}  // namespace sysmanager_ctl
}  // namespace android
