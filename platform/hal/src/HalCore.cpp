// The stand-in's journal, scripts, live objects, platform thread and control socket.
//
// Locks: the state's mutex guards every table of this file and is a leaf (never held while an
// operation's work, a table function or a platform-thread job runs). The platform
// thread's queue has its own leaf lock.
#include "HalCore.h"

#include <hal/hal_common.h>

#include <ctlsock/ControlSocket.h>
#include <hwbinder/IPCThreadState.h>

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace halcore {
namespace {

using halctl::Area;
using halctl::Obj;

// When full, each new call pushes out the oldest one, so a long run keeps its most recent 100000
// calls.
constexpr size_t kMaxJournal = 100000;  // oldest calls dropped beyond this
// With 1024 handles of a kind live, the next addLive of that kind returns 0 and createLive turns
// that into the no-resource status. Removing a handle makes room again.
constexpr size_t kMaxLivePerKind = 1024;

// The two halves are independent. With bStatus the operation's work is skipped and s32Status is
// returned; with bOut the bytes of vecOut overwrite the outs afterwards, whether or not the work
// ran.
struct Script {
    bool bStatus = false;
    int32_t s32Status = 0;
    bool bOut = false;
    std::vector<uint8_t> vecOut;
};

// Allocated once and never destroyed: the platform's callers may run while the process
// exits.
struct State {
    std::mutex mutex;
    std::deque<halctl::Call> journal;
    // Keyed by area index and table word, so a script stays in force for each call of that slot
    // until it is cleared or reset.
    std::map<std::pair<int, int>, Script> scripts;
    std::set<uint32_t> live[halctl::kObjCount];
    // Last number given out per kind. It is not rewound by reset(), so a handle kept from before a
    // reset does not match a newly created object until the 24-bit count wraps.
    uint32_t nextHandle[halctl::kObjCount] = {};
    bool getterNull[halctl::kAreaCount] = {};
    TableInfo tables[halctl::kAreaCount] = {};
};

// Built on first use, so static initialisers of other files may call in here whatever order they
// run in.
State& state() {
    static State* s = new State;
    return *s;
}


int areaIndex(Area e) { return static_cast<int>(e); }

struct Extension {
    std::string strCommand;
    std::function<std::string(const std::string&)> fnCommand;
    std::function<void()> fnReset;
};

// Filled while the library loads, read-only afterwards.
std::vector<Extension>& extensions() {
    // registerControl runs from static initialisers, possibly before those of this file, so the
    // vector is created on demand and not as a plain global.
    static auto* s = new std::vector<Extension>;
    return *s;
}

}  // namespace

// Takes no lock, so it must run during loading, before the control socket or reset() can walk the
// vector. A null fnReset is allowed. If two registrations share a command word, the first one
// answers.
void registerControl(const char* pszCommand, std::function<std::string(const std::string&)> fnCommand,
                     std::function<void()> fnReset) {
    extensions().push_back(Extension{pszCommand, std::move(fnCommand), std::move(fnReset)});
}

void registerTable(Area enArea, const TableInfo& stInfo) {
    std::lock_guard<std::mutex> l(state().mutex);
    state().tables[areaIndex(enArea)] = stInfo;
}

bool getterAnswers(Area enArea) {
    std::lock_guard<std::mutex> l(state().mutex);
    return !state().getterNull[areaIndex(enArea)];
}

// Copies the script first, then works without the lock, then journals under it again. The entry is
// added once the call has finished, so overlapping calls appear in order of completion. A scripted
// status skips fnWork, which means no handle is created or removed by that call.
int32_t run(Area enArea, int s32Word, const char* pszOp, std::initializer_list<uint64_t> args, In stIn,
            std::initializer_list<Out> outs, const std::function<int32_t()>& fnWork) {
    Script stScript;
    {
        std::lock_guard<std::mutex> l(state().mutex);
        auto it = state().scripts.find({areaIndex(enArea), s32Word});
        if (it != state().scripts.end()) stScript = it->second;
    }
    halctl::Call stCall{enArea, s32Word, pszOp, std::vector<uint64_t>(args), {}, 0};
    stCall.s32CallerPid = android::hardware::IPCThreadState::self()->getCallingPid();
    // The input is copied before the work runs, so the journal shows what the caller passed even
    // if the work changes that memory.
    if (stIn.p != nullptr) {
        const auto* p = static_cast<const uint8_t*>(stIn.p);
        stCall.vecRecord.assign(p, p + stIn.n);
    }
    int32_t s32Status = stScript.bStatus ? stScript.s32Status : fnWork();
    // Scripted bytes are dealt across the outs in order. With two 4-byte outs and 6 scripted
    // bytes, the first out gets 4 and the second gets 2, its last two bytes staying as they were.
    // A null out takes no share of the bytes.
    if (stScript.bOut) {
        size_t off = 0;
        for (const Out& o : outs) {
            if (o.p == nullptr || off >= stScript.vecOut.size()) continue;
            size_t n = std::min(o.n, stScript.vecOut.size() - off);
            memcpy(o.p, stScript.vecOut.data() + off, n);
            off += o.n;
        }
    }
    // Without an input the record is the outs, read after work and script so that it holds what
    // the caller receives. They are read on failure too, when they may still hold the caller's
    // earlier contents.
    if (stIn.p == nullptr) {
        for (const Out& o : outs) {
            if (o.p == nullptr) continue;
            const auto* p = static_cast<const uint8_t*>(o.p);
            stCall.vecRecord.insert(stCall.vecRecord.end(), p, p + o.n);
        }
    }
    stCall.s32Status = s32Status;
    std::lock_guard<std::mutex> l(state().mutex);
    state().journal.push_back(std::move(stCall));
    if (state().journal.size() > kMaxJournal) state().journal.pop_front();
    return s32Status;
}

uint32_t addLive(Obj enObj) {
    int k = static_cast<int>(enObj);
    std::lock_guard<std::mutex> l(state().mutex);
    if (state().live[k].size() >= kMaxLivePerKind) return 0;
    // The top byte is the kind plus one and the rest a running number, so the first handle of kind
    // 2 is 0x03000001. Adding one keeps the top byte non-zero, which leaves 0 free to mean that
    // the kind is full.
    uint32_t u32Handle = (static_cast<uint32_t>(k + 1) << 24) | (++state().nextHandle[k] & 0xFFFFFF);
    state().live[k].insert(u32Handle);
    return u32Handle;
}

// The pointer is tested before a handle is made, so a null one leaves no live object that nobody
// can close. On either failure *pu32Handle is not written.
int32_t createLive(Obj enObj, uint32_t* pu32Handle) {
    if (pu32Handle == nullptr) return static_cast<int32_t>(HAL_ERR_NULL_PTR);
    uint32_t u32Handle = addLive(enObj);
    if (u32Handle == 0) return static_cast<int32_t>(HAL_ERR_NO_RESOURCE);
    *pu32Handle = u32Handle;
    return 0;
}

// The erase result doubles as the liveness test, so of two closes of one handle, even at the same
// time, one succeeds.
bool removeLive(Obj enObj, uint32_t u32Handle) {
    std::lock_guard<std::mutex> l(state().mutex);
    return state().live[static_cast<int>(enObj)].erase(u32Handle) != 0;
}

bool isLive(Obj enObj, uint32_t u32Handle) {
    std::lock_guard<std::mutex> l(state().mutex);
    return state().live[static_cast<int>(enObj)].count(u32Handle) != 0;
}

void fillPattern(void* p, size_t n, int s32Word) {
    auto* pu8 = static_cast<uint8_t*>(p);
    // The cast wraps: for word 3 the bytes start 4, 5, 6 and byte 252 is 0.
    for (size_t i = 0; i < n; i++) pu8[i] = static_cast<uint8_t>(s32Word + i + 1);
}

// The dash stands in for an empty value because journal lines are split on blanks; an empty field
// would vanish and shift the ones after it. Bytes 0x0a 0xff give "0aff".
std::string hexBytes(const std::vector<uint8_t>& v) {
    static const char kHex[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : v) {
        s += kHex[b >> 4];
        s += kHex[b & 15];
    }
    return s.empty() ? "-" : s;
}

// Reverses hexBytes. An odd length such as "abc" is refused at once; a bad pair further in returns
// false with the earlier bytes already in *pv.
bool unhexBytes(const std::string& s, std::vector<uint8_t>* pv) {
    pv->clear();
    if (s == "-") return true;
    if (s.size() % 2 != 0) return false;
    for (size_t i = 0; i < s.size(); i += 2) {
        unsigned v = 0;
        if (sscanf(s.substr(i, 2).c_str(), "%2x", &v) != 1) return false;
        pv->push_back(static_cast<uint8_t>(v));
    }
    return true;
}

// ---------------------------------------------------------------- control socket
namespace {

// Indexed by the enum value in both directions, here and in kObjNames: parsing casts the index
// back to the enum. The order must therefore follow the enums.
const char* const kAreaNames[halctl::kAreaCount] = {"aout", "vout", "demux", "av", "system"};
const char* const kObjNames[halctl::kObjCount] = {"output", "track", "channel", "window", "player", "injecter"};

bool parseArea(const std::string& s, Area* pe) {
    for (int i = 0; i < halctl::kAreaCount; i++) {
        if (s == kAreaNames[i]) {
            *pe = static_cast<Area>(i);
            return true;
        }
    }
    return false;
}

bool parseObj(const std::string& s, Obj* pe) {
    for (int i = 0; i < halctl::kObjCount; i++) {
        if (s == kObjNames[i]) {
            *pe = static_cast<Obj>(i);
            return true;
        }
    }
    return false;
}

// Commands: reset | getter AREA null|table | slot AREA WORD empty|set |
// status AREA WORD VALUE | out AREA WORD HEX | clear AREA WORD | journal | journal-clear |
// live KIND. Answers "ok", data lines, or "error".
std::string execute(const std::string& strLine) {
    std::istringstream in(strLine);
    std::string cmd, a, b, c;
    in >> cmd >> a >> b >> c;
    Area enArea{};
    if (cmd == "reset") {
        halctl::reset();
        return "ok\n";
    }
    // Extensions get the whole line, since their arguments may go beyond the three words split off
    // above. They are asked before the built-in commands, apart from reset.
    for (const Extension& e : extensions()) {
        if (cmd == e.strCommand) return e.fnCommand(strLine);
    }
    if (cmd == "journal") {
        std::ostringstream out;
        // One line per call: area, word, operation, arguments in hex joined by commas, record,
        // status, caller pid. For example "demux 10 dmx_channel_set_pid 3000001,64 - 0 1234" has
        // pid argument 100. remoteJournal parses this same layout, so change both together.
        for (const halctl::Call& call : halctl::journal()) {
            out << kAreaNames[areaIndex(call.enArea)] << ' ' << call.s32Word << ' ' << call.strOp << ' ';
            if (call.vecArgs.empty()) out << '-';
            for (size_t i = 0; i < call.vecArgs.size(); i++) out << (i ? "," : "") << std::hex << call.vecArgs[i];
            out << std::dec << ' ' << hexBytes(call.vecRecord) << ' ' << call.s32Status << ' ' << call.s32CallerPid
                << '\n';
        }
        return out.str();
    }
    if (cmd == "journal-clear") {
        halctl::clearJournal();
        return "ok\n";
    }
    if (cmd == "live") {
        Obj enObj{};
        if (!parseObj(a, &enObj)) return "error\n";
        std::ostringstream out;
        for (uint32_t h : halctl::live(enObj)) out << std::hex << h << '\n';
        return out.str();
    }
    if (!parseArea(a, &enArea)) return "error\n";
    if (cmd == "getter" && (b == "null" || b == "table")) {
        halctl::setGetterNull(enArea, b == "null");
        return "ok\n";
    }
    int s32Word = atoi(b.c_str());
    if (cmd == "slot" && (c == "empty" || c == "set")) {
        halctl::setSlotEmpty(enArea, s32Word, c == "empty");
        return "ok\n";
    }
    if (cmd == "status" && !c.empty()) {
        // Base 0 accepts decimal and 0x forms. Parsing in 64 bits lets a status with the top bit
        // set through: 0xA0000001 becomes -1610612735 instead of being clamped to the largest
        // positive value.
        halctl::scriptStatus(enArea, s32Word, static_cast<int32_t>(strtoll(c.c_str(), nullptr, 0)));
        return "ok\n";
    }
    std::vector<uint8_t> vecBytes;
    if (cmd == "out" && unhexBytes(c, &vecBytes)) {
        halctl::scriptOut(enArea, s32Word, vecBytes);
        return "ok\n";
    }
    if (cmd == "clear") {
        halctl::clearScript(enArea, s32Word);
        return "ok\n";
    }
    return "error\n";
}

}  // namespace

void ensureControl() {
    // Getters may race on their first call; call_once lets one start the server while the others
    // wait for it.
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        android::ctlsock::ServerConfig stConfig;
        stConfig.pszPath = HALCTL_SOCKET;
        stConfig.pszLogTag = "KvHalStandIn";
        stConfig.fnExecute = execute;
        android::ctlsock::startServer(stConfig);
    });
}

}  // namespace halcore

// ---------------------------------------------------------------- halctl
namespace halctl {

using namespace halcore;

namespace {

// Slots are read by the platform's callers without a lock: a slot is written only when it
// changes, which a test does while no call is in flight.
void restoreSlot(const TableInfo& t, int s32Word, const void* pValue) {
    if (t.ppWords[s32Word] != pValue) t.ppWords[s32Word] = const_cast<void*>(pValue);
}

}  // namespace

// The tables are copied under the lock, but slots are restored and extension resets run after it
// is released. Those resets take locks of their own, and the state's mutex must stay a leaf. Table
// registrations and handle counters survive.
void reset() {
    TableInfo tables[kAreaCount];
    {
        std::lock_guard<std::mutex> l(state().mutex);
        state().journal.clear();
        state().scripts.clear();
        for (auto& s : state().live) s.clear();
        for (bool& b : state().getterNull) b = false;
        for (int i = 0; i < kAreaCount; i++) tables[i] = state().tables[i];
    }
    for (const TableInfo& t : tables) {
        // An area whose table was not registered has a null ppWords and is skipped.
        for (int w = 0; t.ppWords != nullptr && w < t.s32Words; w++) restoreSlot(t, w, t.ppDefaults[w]);
    }
    for (const Extension& e : extensions()) {
        if (e.fnReset) e.fnReset();
    }
}

void setGetterNull(Area enArea, bool bNull) {
    std::lock_guard<std::mutex> l(state().mutex);
    state().getterNull[areaIndex(enArea)] = bNull;
}

void setSlotEmpty(Area enArea, int s32Word, bool bEmpty) {
    TableInfo t;
    {
        std::lock_guard<std::mutex> l(state().mutex);
        t = state().tables[areaIndex(enArea)];
    }
    // Ignores an area without a registered table and words outside 0 to s32Words - 1, which would
    // otherwise write past the table.
    if (t.ppWords == nullptr || s32Word < 0 || s32Word >= t.s32Words) return;
    restoreSlot(t, s32Word, bEmpty ? nullptr : t.ppDefaults[s32Word]);
}

void scriptStatus(Area enArea, int s32Word, int32_t s32Status) {
    std::lock_guard<std::mutex> l(state().mutex);
    // Finds or creates the entry, so a status adds to an earlier out script for the same slot and
    // the other way round; clearScript drops both.
    Script& s = state().scripts[{areaIndex(enArea), s32Word}];
    s.bStatus = true;
    s.s32Status = s32Status;
}

void scriptOut(Area enArea, int s32Word, const std::vector<uint8_t>& vecBytes) {
    std::lock_guard<std::mutex> l(state().mutex);
    Script& s = state().scripts[{areaIndex(enArea), s32Word}];
    s.bOut = true;
    s.vecOut = vecBytes;
}

void clearScript(Area enArea, int s32Word) {
    std::lock_guard<std::mutex> l(state().mutex);
    state().scripts.erase({areaIndex(enArea), s32Word});
}

std::vector<Call> journal() {
    std::lock_guard<std::mutex> l(state().mutex);
    return std::vector<Call>(state().journal.begin(), state().journal.end());
}

void clearJournal() {
    std::lock_guard<std::mutex> l(state().mutex);
    state().journal.clear();
}

// The set is sorted, so handles of a kind come back in creation order until the counter wraps.
std::vector<uint32_t> live(Obj enObj) {
    std::lock_guard<std::mutex> l(state().mutex);
    const auto& s = state().live[static_cast<int>(enObj)];
    return std::vector<uint32_t>(s.begin(), s.end());
}

namespace {

// The mutex guards all fields. One thread takes jobs from the front, so they run one at a time in
// the order queued.
struct PlatformThread {
    std::mutex mutex;
    std::condition_variable cond;
    std::deque<std::function<void()>> jobs;
    std::thread::id id;
    bool bStarted = false;
};

PlatformThread& platformThread() {
    static PlatformThread* s = new PlatformThread;  // lives for the process: jobs may run at exit
    return *s;
}

}  // namespace

void onPlatformThread(const std::function<void()>& fn) {
    PlatformThread& t = platformThread();
    std::unique_lock<std::mutex> l(t.mutex);
    // A job that calls back in here runs fn directly; queueing it would make the thread wait for
    // itself. The lock is dropped first so that fn can queue or nest further calls.
    if (t.bStarted && std::this_thread::get_id() == t.id) {
        l.unlock();
        fn();
        return;
    }
    if (!t.bStarted) {
        t.bStarted = true;
        std::thread th([&t] {
            std::unique_lock<std::mutex> lk(t.mutex);
            for (;;) {
                // The predicate is tested before sleeping, so a job queued before this thread
                // first gets the lock is not missed.
                t.cond.wait(lk, [&t] { return !t.jobs.empty(); });
                std::function<void()> job = std::move(t.jobs.front());
                t.jobs.pop_front();
                // The job locks this mutex to set bDone, so running it with the lock held would
                // deadlock.
                lk.unlock();
                job();
                lk.lock();
            }
        });
        // Set while the lock is still held. The new thread needs that lock before its first job,
        // so no job can run before id is known.
        t.id = th.get_id();
        th.detach();
    }
    bool bDone = false;
    std::condition_variable done;
    // Capturing locals by reference works because the caller blocks below until bDone. The notify
    // happens under the lock so that the caller cannot wake, return and destroy the condition
    // variable while it is still being signalled.
    t.jobs.push_back([&] {
        fn();
        std::lock_guard<std::mutex> lk(t.mutex);
        bDone = true;
        done.notify_all();
    });
    t.cond.notify_all();
    done.wait(l, [&] { return bDone; });
}

// False means that the exchange failed or the answer starts with "error"; in the second case
// *pstrAnswer still receives the text. An empty answer counts as success, as with an empty
// journal.
bool remote(const std::string& strLine, std::string* pstrAnswer) {
    std::string strAnswer;
    if (!android::ctlsock::remote(HALCTL_SOCKET, strLine, &strAnswer)) return false;
    if (pstrAnswer != nullptr) *pstrAnswer = strAnswer;
    return strAnswer.compare(0, 5, "error") != 0;
}

// The list is cleared once an answer has arrived, so a failed exchange leaves the old contents. A
// malformed line returns false with the calls before it already stored.
bool remoteJournal(std::vector<Call>* pvecCalls) {
    std::string strAnswer;
    if (!remote("journal", &strAnswer)) return false;
    pvecCalls->clear();
    std::istringstream in(strAnswer);
    std::string strLine;
    while (std::getline(in, strLine)) {
        std::istringstream ls(strLine);
        std::string area, args, record;
        Call c{};
        ls >> area >> c.s32Word >> c.strOp >> args >> record >> c.s32Status >> c.s32CallerPid;
        if (!parseArea(area, &c.enArea) || !unhexBytes(record, &c.vecRecord)) return false;
        std::istringstream as(args == "-" ? "" : args);
        std::string one;
        while (std::getline(as, one, ',')) c.vecArgs.push_back(strtoull(one.c_str(), nullptr, 16));
        pvecCalls->push_back(std::move(c));
    }
    return true;
}

// Handles arrive in hex without a prefix, hence base 16.
bool remoteLive(Obj enObj, std::vector<uint32_t>* pvecHandles) {
    std::string strAnswer;
    if (!remote(std::string("live ") + kObjNames[static_cast<int>(enObj)], &strAnswer)) return false;
    pvecHandles->clear();
    std::istringstream in(strAnswer);
    std::string one;
    while (in >> one) pvecHandles->push_back(static_cast<uint32_t>(strtoul(one.c_str(), nullptr, 16)));
    return true;
}

}  // namespace halctl
