// The stand-in's system-event table: init and term answer 0; system_evt_config keeps
// (event, key, function) registrations, which a platform event calls on the platform's
// event thread.
//
// Locks: the registration lock is a leaf, never held while a registered function runs.
#include <hal/hal_system.h>

#include "HalTable.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>
#include <vector>

namespace {

using halcore::err;
using halcore::In;
using halcore::kNoIn;
using halcore::ptrArg;
using halcore::run;
using halctl::Area;

constexpr Area A = Area::kSystem;

// One (event, key) pair with the function it calls. configure() keeps each pair unique, so
// registering a pair again replaces its function.
struct Registration {
    uint32_t u32Event;
    uint32_t u32Key;
    HAL_SYS_EVT_CALLBACK pfnCallback;
};

struct Registrations {
    std::mutex mutex;
    std::vector<Registration> vec;
};

// Never destroyed: events may be raised while the process exits.
Registrations& registrations() {
    static auto* s = new Registrations;
    return *s;
}

// Reads the record by byte offset: event at 0, action byte at 4, key at 8, function address at 12.
// memcpy avoids any alignment demand on the caller's buffer. The caller must have ruled out null.
// The function address is 32 bits wide and is zero-extended to a pointer.
int32_t configure(const uint8_t* pu8Config) {
    uint32_t u32Event, u32Key, u32Fn;
    memcpy(&u32Event, pu8Config, 4);
    memcpy(&u32Key, pu8Config + 8, 4);
    memcpy(&u32Fn, pu8Config + 12, 4);
    if (u32Event == SYS_EVT_NONE || u32Event >= SYS_EVT_BUTT) return err(HAL_ERR_INVALID_PARAM);
    auto pfn = reinterpret_cast<HAL_SYS_EVT_CALLBACK>(static_cast<uintptr_t>(u32Fn));
    Registrations& r = registrations();
    // Held over both the search and the change, because another thread's insert or erase would
    // invalidate the iterator.
    std::lock_guard<std::mutex> l(r.mutex);
    auto it = r.vec.begin();
    while (it != r.vec.end() && !(it->u32Event == u32Event && it->u32Key == u32Key)) ++it;
    // Action 1 adds or replaces. Action 0 removes, and removing a pair that is not registered
    // still answers 0.
    if (pu8Config[4] == 1) {
        if (pfn == nullptr) return err(HAL_ERR_NULL_PTR);
        if (it != r.vec.end()) {
            it->pfnCallback = pfn;
        } else {
            // The limit applies to new pairs only; a full table still accepts a new function for a
            // pair it holds.
            if (r.vec.size() >= HAL_SYS_EVT_REG_MAX) return err(HAL_ERR_NO_RESOURCE);
            r.vec.push_back(Registration{u32Event, u32Key, pfn});
        }
    } else if (pu8Config[4] == 0 && it != r.vec.end()) {
        r.vec.erase(it);
    }
    return 0;
}

int32_t system_init(_SYSTEM_DEVICE_S*, void* p) {
    return run(A, 0, "system_init", {ptrArg(p)}, kNoIn, {}, [] { return 0; });
}

int32_t system_term(_SYSTEM_DEVICE_S*, void* p) {
    return run(A, 1, "system_term", {ptrArg(p)}, kNoIn, {}, [] { return 0; });
}

int32_t system_evt_config(_SYSTEM_DEVICE_S*, const void* pConfig) {
    In stIn{pConfig, pConfig == nullptr ? 0 : static_cast<size_t>(HAL_SYS_EVT_CONFIG_SIZE)};
    return run(A, 2, "system_evt_config", {ptrArg(pConfig)}, stIn, {}, [=] {
        // Checked inside run, so that a call with a null record still goes through run like every
        // other call.
        if (pConfig == nullptr) return err(HAL_ERR_NULL_PTR);
        return configure(static_cast<const uint8_t*>(pConfig));
    });
}

_SYSTEM_DEVICE_S makeTable() {
    _SYSTEM_DEVICE_S t{};
    t.system_init = system_init;
    t.system_term = system_term;
    t.system_evt_config = system_evt_config;
    return t;
}

const _SYSTEM_DEVICE_S g_stDefaults = makeTable();
_SYSTEM_DEVICE_S g_stTable = g_stDefaults;

// "system-event N": raises event N; answers "ok" and the results.
std::string commandRaise(const std::string& strLine) {
    std::istringstream in(strLine);
    std::string cmd;
    uint32_t u32Event = 0;
    // The command word is read only to step over it; a missing or non-numeric event answers
    // "error".
    if (!(in >> cmd >> u32Event)) return "error\n";
    std::ostringstream out;
    out << "ok";
    for (int32_t s : halctl::raiseSystemEvent(u32Event)) out << ' ' << s;
    out << '\n';
    return out.str();
}

// Registers the command during static initialisation, with a function that empties the
// registrations under their lock.
const bool g_bControl = [] {
    halcore::registerControl("system-event", commandRaise, [] {
        Registrations& r = registrations();
        std::lock_guard<std::mutex> l(r.mutex);
        r.vec.clear();
    });
    return true;
}();

}  // namespace

extern "C" _SYSTEM_DEVICE_S* getSystemDevice(void) {
    return halcore::serveTable<_SYSTEM_DEVICE_S, HAL_SYSTEM_WORDS>(A, &g_stTable, &g_stDefaults);
}

namespace halctl {

// Copies the matching registrations under the lock and calls them after releasing it, so a called
// function may itself register or remove. Results follow registration order: with (5,1,f),
// (6,1,g), (5,2,h), event 5 calls f, then h. The local vectors captured by reference rely on
// onPlatformThread returning only after the job has run.
std::vector<int32_t> raiseSystemEvent(uint32_t u32Event) {
    std::vector<int32_t> vecResults;
    onPlatformThread([&] {
        std::vector<Registration> vecCalled;
        {
            Registrations& r = registrations();
            std::lock_guard<std::mutex> l(r.mutex);
            for (const Registration& g : r.vec) {
                if (g.u32Event == u32Event) vecCalled.push_back(g);
            }
        }
        for (const Registration& g : vecCalled) {
            void* pKey = reinterpret_cast<void*>(static_cast<uintptr_t>(g.u32Key));
            vecResults.push_back(g.pfnCallback(pKey, static_cast<_SYS_EVT_E>(u32Event), 0));
        }
    });
    return vecResults;
}

// Parses what commandRaise writes: "ok 0 -1" yields {0, -1} and true, "error" yields an empty
// vector and false. If the exchange itself fails, the caller's vector is left untouched.
bool remoteRaiseSystemEvent(uint32_t u32Event, std::vector<int32_t>* pvecResults) {
    std::string strAnswer;
    if (!remote("system-event " + std::to_string(u32Event), &strAnswer)) return false;
    std::istringstream in(strAnswer);
    std::string ok;
    in >> ok;
    pvecResults->clear();
    int32_t s = 0;
    while (in >> s) pvecResults->push_back(s);
    return ok == "ok";
}

}  // namespace halctl
