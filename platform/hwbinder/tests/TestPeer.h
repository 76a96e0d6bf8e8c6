// The raw test service shared by the cross-process tests and their peer program.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <hwbinder/IBinder.h>

namespace kvtest {

constexpr char kToken[] = "kv.test@1.0::IPeer";
inline std::string serviceName(const std::string& instance) { return std::string("kv.test@1.0::IPeer/") + instance; }

enum Code : uint32_t {
    ECHO_TREE = 1,     // buffer(16: u64 ptr, u32 len, u32 pad) + embedded chars -> same back
    WHOAMI = 2,        // -> int32 calling pid, int32 calling uid, int32 own pid, int32 serving tid
    CALL_BACK = 3,     // binder cb, int32 v -> calls cb CB_PING(v) and returns its int32
    RECORD = 4,        // one-way int32 -> appended to the record
    GET_RECORD = 5,    // -> int32 n, n x int32
    READ_FD = 6,       // native handle (1 fd) -> int32 bytes read, the bytes
    GET_OBJECT = 7,    // -> binder (the peer's own object)
    RETURN_BINDER = 8, // binder -> the same binder back, int32 1 when it is the proxy seen last time
    HOLD = 9,          // binder -> kept (and linked to death)
    DROP = 10,         // drops the kept binder
    SLEEP_MS = 11,     // int32 ms
    BIG_REPLY = 12,    // int32 n -> n bytes
    RELAY = 13,        // binder -> the same binder back, nothing kept
    CALL_HELD = 14,    // int32 v -> calls the HOLD binder CB_PING(v): its two int32, the serving tid
    GET_HELD = 15,     // -> the HOLD binder
    STATS = 16,        // -> Stats (below)
    FORWARD = 17,      // cstring NAME, int32 v -> CALL_HELD(v) on service NAME: its two int32, the serving tid
    SPAWN = 18,        // -> binder (a new object serving these codes, not kept)
    ECHO = 19,         // int32 n, n bytes -> the same back
    SLEEP_MARKED = 22, // int32 ms, cstring path -> creates the file at path, then sleeps
    PIPE_FDS = 23,     // int32 n (1..8) -> native handle of n pipes' read ends, pipe i holding "fd<i>"
    CB_PING = 20,      // on callbacks and the peer's objects: int32 v -> int32 v + 1000, int32 serving tid
    CB_NOTE = 21,      // on callbacks: one-way int32
};

// What STATS answers: the peer's calls in progress (the STATS call included), the most it has
// served at once, the calls it has finished (STATS excluded) and its direct-path counters.
struct Stats {
    int32_t inFlight = 0;
    int32_t mostAtOnce = 0;
    int32_t finished = 0;
    uint64_t directMade = 0;
    uint64_t directServed = 0;
    uint64_t directOpen = 0;
};

#ifdef KV_TEST_PEER
// fork/exec of the peer program with arguments; returns its pid.
inline pid_t spawnPeer(const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        std::string prog = KV_TEST_PEER;
        argv.push_back(const_cast<char*>(prog.c_str()));
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(prog.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

inline void killPeer(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    int st;
    waitpid(pid, &st, 0);
}
#endif

}  // namespace kvtest
