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
    WHOAMI = 2,        // -> int32 calling pid, int32 calling uid, int32 own pid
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
    CB_PING = 20,      // on callbacks: int32 v -> int32 v + 1000, int32 gettid of the serving thread
    CB_NOTE = 21,      // on callbacks: one-way int32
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
