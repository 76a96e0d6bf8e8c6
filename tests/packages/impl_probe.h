// What a test implementation saw, shared with the test that loaded it into its own
// process (passthrough): each library exports kvtest_impl_probe(). Calls are recorded
// as "<method>@<tid>"; notifySyspropsChanged waits while the gate is closed, so a test
// can hold the wrapper's task thread and fill its queue.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace kvtest {

inline long threadId() { return syscall(SYS_gettid); }

struct ImplProbe {
    std::mutex lock;  // guards everything below
    std::condition_variable cond;
    std::vector<std::string> log;
    bool gateClosed = false;
    int waitingAtGate = 0;

    void record(const std::string& what) {
        std::lock_guard<std::mutex> g(lock);
        log.push_back(what + "@" + std::to_string(threadId()));
        cond.notify_all();
    }

    void syspropsChanged() {
        std::unique_lock<std::mutex> g(lock);
        log.push_back("notifySyspropsChanged@" + std::to_string(threadId()));
        ++waitingAtGate;
        cond.notify_all();
        cond.wait(g, [&] { return !gateClosed; });
        --waitingAtGate;
    }

    std::vector<std::string> takeLog() {
        std::lock_guard<std::mutex> g(lock);
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }
};

}  // namespace kvtest

extern "C" kvtest::ImplProbe* kvtest_impl_probe();

// Defines the library's probe and its exported entry.
#define KVTEST_DEFINE_PROBE()                                           \
    namespace {                                                         \
    kvtest::ImplProbe gProbe;                                           \
    }                                                                   \
    extern "C" __attribute__((visibility("default"))) kvtest::ImplProbe* kvtest_impl_probe() { \
        return &gProbe;                                                 \
    }
