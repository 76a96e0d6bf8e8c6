// Test control of the simulated middleware: the process-wide journal, scripted answers and
// delay, the registry of live services, and the control socket that lets a test in another
// process use all of it.
#include <tvservice/TVService.h>
#include <tvservice/TVServiceControl.h>

#include "ControlState.h"

#include <ctlsock/ControlSocket.h>

#define LOG_TAG "KvTVService"
#include <log/log.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace android {
namespace tvservice_ctl {

namespace {

// Limit on journal events; beyond it the oldest are dropped, so a long test should read or clear
// the journal in time.
constexpr size_t kJournalMax = 4096;

// Never destroyed: the control thread may still run while the process exits.
struct State {
    // Callbacks and service methods can come back into record() and other functions here that take
    // this mutex, which is not recursive; calling them with it held would deadlock.
    std::mutex mutex;  // guards everything below; never held while a service or peer is called
    std::deque<Event> journal;
    std::deque<Answer> answers;
    uint32_t u32DelayMs = 0;
    std::map<int32_t, uint32_t> commandDelays;  // command id -> extra delay
    uint32_t u32Active = 0;
    uint32_t u32Peak = 0;
    // Not reset by clear(), so a serial is not given to a second service while a test compares
    // journals.
    uint32_t u32NextSerial = 1;
    // Weak pointers, so being listed does not keep a service alive. The plain pointer is the key
    // because a destructor can still erase by it when the weak pointer can no longer be promoted.
    std::map<TVService*, wp<TVService>> services;
};

State& state() {
    static State* s_pState = new State;
    return *s_pState;
}

// Takes strong references under the lock and hands them out, so callers can use the services after
// it is released without their being destroyed meanwhile.
std::vector<sp<TVService>> liveServices() {
    std::vector<sp<TVService>> vecOut;
    std::lock_guard<std::mutex> lock(state().mutex);
    for (auto& kv : state().services) {
        sp<TVService> sp = kv.second.promote();
        // A service already being destroyed cannot be promoted and is left out. The copy in vecOut
        // outlives the lock, so dropping the local pointer cannot run a destructor that would wait
        // for this same mutex in unregisterService.
        if (sp != nullptr) vecOut.push_back(sp);
    }
    return vecOut;
}

}  // namespace

namespace detail {

uint32_t registerService(TVService* pService) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().services[pService] = wp<TVService>(pService);
    // Gives the current number and then advances it, so the first service gets 1.
    return state().u32NextSerial++;
}

void unregisterService(TVService* pService) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().services.erase(pService);
}

// Journal order is the order in which threads get the mutex here, which may differ slightly from
// the order in which the events began.
void record(Event stEvent) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().journal.push_back(std::move(stEvent));
    while (state().journal.size() > kJournalMax) state().journal.pop_front();
}

bool takeAnswer(Answer* pstAnswer) {
    std::lock_guard<std::mutex> lock(state().mutex);
    if (state().answers.empty()) return false;
    *pstAnswer = state().answers.front();
    // Each answer is handed out once, oldest first, even when several requests ask at the same
    // time. With none queued the caller's Answer stays untouched.
    state().answers.pop_front();
    return true;
}

uint32_t delayMs() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().u32DelayMs;
}

uint32_t commandDelayMs(int32_t s32Command) {
    std::lock_guard<std::mutex> lock(state().mutex);
    // Looked up with find, since operator[] would add an entry for every command that has no
    // delay.
    auto it = state().commandDelays.find(s32Command);
    return it == state().commandDelays.end() ? 0 : it->second;
}

// Count and peak change under one lock, so no overlap is missed: if a second request enters while
// the first still waits, this returns 2 and the peak becomes at least 2.
uint32_t enterInvoke() {
    std::lock_guard<std::mutex> lock(state().mutex);
    uint32_t u32Now = ++state().u32Active;
    if (u32Now > state().u32Peak) state().u32Peak = u32Now;
    return u32Now;
}

void leaveInvoke() {
    std::lock_guard<std::mutex> lock(state().mutex);
    --state().u32Active;
}

}  // namespace detail

std::vector<Event> journal() {
    std::lock_guard<std::mutex> lock(state().mutex);
    // A copy, so the caller can go through it while new events are being recorded.
    return std::vector<Event>(state().journal.begin(), state().journal.end());
}

// Starts a fresh measurement without disturbing what is running: live services, their kept
// settings and their callbacks stay as they are.
void clear() {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().journal.clear();
    state().answers.clear();
    state().u32DelayMs = 0;
    state().commandDelays.clear();
    // Requests still inside invoke will call leaveInvoke later, so the active count must stay. The
    // peak restarts from it: with 2 requests waiting it becomes 2, not 0.
    state().u32Peak = state().u32Active;
}

void pushAnswer(const Answer& stAnswer) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().answers.push_back(stAnswer);
}

void setDelay(uint32_t u32Ms) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().u32DelayMs = u32Ms;
}

void setCommandDelay(int32_t s32Command, uint32_t u32Ms) {
    std::lock_guard<std::mutex> lock(state().mutex);
    if (u32Ms == 0) {
        state().commandDelays.erase(s32Command);
    } else {
        state().commandDelays[s32Command] = u32Ms;
    }
}

void setSetting(uint16_t u16Getter, const std::string& strKey, const std::string& strValue) {
    // Reaches only the services alive now; one constructed later starts without this value.
    for (const sp<TVService>& s : liveServices()) s->setSetting(u16Getter, strKey, strValue);
}

uint32_t peakConcurrency() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().u32Peak;
}

uint32_t serviceCount() { return static_cast<uint32_t>(liveServices().size()); }

size_t callbackCount() {
    size_t u32Count = 0;
    for (const sp<TVService>& s : liveServices()) u32Count += s->callbackCount();
    return u32Count;
}

// Notifies one service after another, waiting for each to finish, so one slow callback holds up
// the rest. Replies are grouped by service, in the registry's pointer order and not by serial.
int notifyAll(uint32_t u32Type, const std::string& strArg1, const std::string& strArg2,
              std::vector<std::string>* pvecReplies) {
    int s32Sent = 0;
    for (const sp<TVService>& s : liveServices()) s32Sent += s->notify(u32Type, strArg1, strArg2, pvecReplies);
    return s32Sent;
}

const char* kindName(EventKind enKind) {
    switch (enKind) {
        case EventKind::kConstruct: return "construct";
        case EventKind::kInvoke: return "invoke";
        case EventKind::kSetCallback: return "setcallback";
        case EventKind::kDisconnect: return "disconnect";
        case EventKind::kNotify: return "notify";
    }
    // Reached only by a value outside the enum. Without a default label the compiler can warn when
    // a new kind has no name here.
    return "?";
}

std::string toHex(const std::string& strBytes) {
    if (strBytes.empty()) return "-";
    static const char kDigits[] = "0123456789abcdef";
    std::string strOut;
    strOut.reserve(strBytes.size() * 2);
    // Read as unsigned, because a byte of 0x80 or more could otherwise be negative and give an
    // index outside kDigits. 0x3f becomes "3f".
    for (unsigned char c : strBytes) {
        strOut += kDigits[c >> 4];
        strOut += kDigits[c & 0xF];
    }
    return strOut;
}

// Replaces the output's old content. False for an odd number of digits or a character that is not
// a hex digit; in the second case the bytes decoded so far stay in the output, so it should be
// used only on true.
bool fromHex(const std::string& strHex, std::string* pstrBytes) {
    pstrBytes->clear();
    if (strHex == "-") return true;
    if (strHex.size() % 2 != 0) return false;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < strHex.size(); i += 2) {
        int hi = digit(strHex[i]), lo = digit(strHex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        // The first digit is the high half: "3f" gives 3 << 4 | 15 = 63.
        pstrBytes->push_back(static_cast<char>(hi << 4 | lo));
    }
    return true;
}

namespace {

// Takes the whole word as one number in C notation: "4098" and "0x1002" give the same value, and a
// leading 0 means octal. The output is written only on success.
bool parseU32(const std::string& strWord, uint32_t* pu32Out) {
    if (strWord.empty()) return false;
    char* pEnd = nullptr;
    errno = 0;
    unsigned long ulValue = strtoul(strWord.c_str(), &pEnd, 0);
    // Refuses overflow, trailing characters and, where long has 64 bits, values above 32 bits. The
    // minus sign needs its own test because strtoul accepts "-1" and turns it into a large number.
    if (errno != 0 || *pEnd != '\0' || ulValue > 0xFFFFFFFFul || strWord[0] == '-') return false;
    *pu32Out = static_cast<uint32_t>(ulValue);
    return true;
}

// Runs one command line through the public functions above and gives the text to send back.
// Arguments are parsed in full before anything is changed, so a malformed line has no effect. A
// known command with the wrong number of arguments ends in the last branch as unknown.
std::string execute(const std::string& strLine) {
    std::string strCmd;
    std::vector<std::string> vecArgs;
    ctlsock::splitCommand(strLine, &strCmd, &vecArgs);
    std::ostringstream out;
    if (strCmd == "pid" && vecArgs.empty()) {
        out << getpid() << "\n";
    } else if (strCmd == "journal" && vecArgs.empty()) {
        for (const Event& e : journal()) {
            char szCallback[16];
            snprintf(szCallback, sizeof(szCallback), "0x%lx", static_cast<unsigned long>(e.uptrCallback));
            out << kindName(e.enKind) << " " << e.u32Service << " " << e.u32Position << " " << e.u32Active << " "
                << szCallback << " " << e.s32Tid << " " << toHex(e.strBytes) << "\n";
        }
    } else if (strCmd == "clear" && vecArgs.empty()) {
        clear();
        out << "ok\n";
    } else if (strCmd == "answer" && (vecArgs.size() == 1 || vecArgs.size() == 2)) {
        Answer stAnswer;
        if (!fromHex(vecArgs[0], &stAnswer.strReply) ||
            (vecArgs.size() == 2 && !parseU32(vecArgs[1], &stAnswer.u32DelayMs))) {
            return "error: answer <hex|-> [<delay-ms>]\n";
        }
        pushAnswer(stAnswer);
        out << "ok\n";
    } else if (strCmd == "silent" && vecArgs.size() <= 1) {
        Answer stAnswer;
        // Differs from "answer -", which puts an empty reply in place: here the reply parcel is
        // not touched.
        stAnswer.bSilent = true;
        if (vecArgs.size() == 1 && !parseU32(vecArgs[0], &stAnswer.u32DelayMs)) return "error: silent [<delay-ms>]\n";
        pushAnswer(stAnswer);
        out << "ok\n";
    } else if (strCmd == "delay" && (vecArgs.size() == 1 || vecArgs.size() == 2)) {
        uint32_t u32Ms = 0, u32Command = 0;
        if (!parseU32(vecArgs[0], &u32Ms) || (vecArgs.size() == 2 && !parseU32(vecArgs[1], &u32Command))) {
            return "error: delay <ms> [<command>]\n";
        }
        if (vecArgs.size() == 2) {
            // Command words are signed in the request, so 0xFFFFFFFF given here matches a command
            // word of -1.
            setCommandDelay(static_cast<int32_t>(u32Command), u32Ms);
        } else {
            setDelay(u32Ms);
        }
        out << "ok\n";
    } else if (strCmd == "set" && vecArgs.size() == 3) {
        uint32_t u32Getter = 0;
        std::string strKey, strValue;
        // Getter ids have 16 bits; a larger number is refused, as the cast below would turn it
        // into another id.
        if (!parseU32(vecArgs[0], &u32Getter) || u32Getter > 0xFFFF || !fromHex(vecArgs[1], &strKey) ||
            !fromHex(vecArgs[2], &strValue)) {
            return "error: set <getter> <key hex|-> <value hex|->\n";
        }
        setSetting(static_cast<uint16_t>(u32Getter), strKey, strValue);
        out << "ok\n";
    } else if (strCmd == "peak" && vecArgs.empty()) {
        out << peakConcurrency() << "\n";
    } else if (strCmd == "services" && vecArgs.empty()) {
        out << serviceCount() << "\n";
    } else if (strCmd == "callbacks" && vecArgs.empty()) {
        out << callbackCount() << "\n";
    } else if (strCmd == "notify" && vecArgs.size() == 3) {
        uint32_t u32Type = 0;
        std::string strArg1, strArg2;
        if (!parseU32(vecArgs[0], &u32Type) || !fromHex(vecArgs[1], &strArg1) || !fromHex(vecArgs[2], &strArg2)) {
            return "error: notify <type> <hex|-> <hex|->\n";
        }
        std::vector<std::string> vecReplies;
        // The connection gets its answer only after all callbacks have been called. The number
        // comes first, so the reader knows how many reply lines follow.
        out << notifyAll(u32Type, strArg1, strArg2, &vecReplies) << "\n";
        for (const std::string& r : vecReplies) out << toHex(r) << "\n";
    } else {
        return "error: unknown command\n";
    }
    return out.str();
}

}  // namespace

namespace detail {

// Every TVService constructor calls this; the flag lets the first call through and makes the
// others return without effect, also when two services are made at the same time.
void startServer() {
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        ctlsock::ServerConfig stConfig;
        stConfig.pszPath = kControlSocket;
        stConfig.pszLogTag = LOG_TAG;
        stConfig.s32TimeoutSec = 10;
        stConfig.enDispatch = ctlsock::Dispatch::kInline;
        stConfig.fnExecute = execute;
        ctlsock::startServer(stConfig);
    });
}

}  // namespace detail

// Goes through the socket even when the calling process is the one serving it, so the answer
// describes the serving process and not necessarily the caller.
bool remote(const std::string& strLine, std::string* pstrAnswer) {
    return ctlsock::remote(kControlSocket, strLine, pstrAnswer);
}

}  // namespace tvservice_ctl
}  // namespace android
