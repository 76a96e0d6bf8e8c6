// The test-process side shared by the cross-process transport tests: a fixture with a peer
// serving kv.test@1.0::IPeer, a callback object and a death recipient that records.
#pragma once

#include <pthread.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include <hwbinder/Binder.h>
#include <hwbinder/HwServiceRegistry.h>
#include <hwbinder/Parcel.h>
#include <hwbinder/ProcessState.h>

#include "TestPeer.h"

namespace kvtest {

using Clock = std::chrono::steady_clock;

inline std::string uniqueName(const char* base) {
    static int seq = 0;
    return std::string(base) + std::to_string(getpid()) + "_" + std::to_string(++seq);
}

// A temporary file (already unlinked) holding bytes; its descriptor.
inline int tempFileWith(const std::string& bytes) {
    char path[] = "/tmp/hwbfdXXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return -1;
    unlink(path);
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        close(fd);
        return -1;
    }
    return fd;
}

// The 16-byte string record ECHO_TREE takes, its characters in a child buffer.
struct TextObject {
    uint64_t ptr;
    uint32_t len;
    uint32_t pad;
};
static_assert(sizeof(TextObject) == 16, "the peer reads 16 bytes");

// Another peer program serving kv.test@1.0::IPeer/<name>; ended with the object.
struct OtherPeer {
    explicit OtherPeer(const char* base) : name(uniqueName(base)) {
        pid = spawnPeer({"server", name});
        svc = android::hardware::registry::getService(serviceName(name), true);
    }
    ~OtherPeer() { end(); }
    void end() {
        killPeer(pid);
        pid = -1;
    }
    std::string name;
    pid_t pid = -1;
    android::sp<android::hardware::IBinder> svc;
};

// Forks a child (no exec) that calls the inherited proxy, then looks the service up and calls
// it as itself. 0 when the inherited proxy failed and the child was seen as itself.
inline int forkedChildCalls(const android::sp<android::hardware::IBinder>& inherited, const std::string& name) {
    pid_t child = fork();
    if (child == 0) {
        android::hardware::Parcel d, r;
        d.writeInterfaceToken(kToken);
        int bad = inherited->transact(WHOAMI, d, &r) == android::OK ? 1 : 0;
        android::sp<android::hardware::IBinder> svc = android::hardware::registry::getService(serviceName(name), false);
        if (svc == nullptr) _exit(10);
        android::hardware::Parcel d2, r2;
        d2.writeInterfaceToken(kToken);
        if (svc->transact(WHOAMI, d2, &r2) != android::OK) _exit(11);
        _exit(r2.readInt32() == getpid() ? bad : 12);
    }
    int st = 0;
    if (child < 0 || waitpid(child, &st, 0) != child || !WIFEXITED(st)) return -1;
    return WEXITSTATUS(st);
}

// One peer program, started in the mode peerMode() names, and its service.
class PeerTest : public ::testing::Test {
protected:
    virtual const char* peerMode() const { return "server"; }
    void SetUp() override {
        android::hardware::ProcessState::self()->startThreadPool();
        mName = uniqueName("srv");
        mPid = spawnPeer({peerMode(), mName});
        mSvc = android::hardware::registry::getService(serviceName(mName), true);
        ASSERT_NE(mSvc, nullptr);
    }
    void TearDown() override { killPeer(mPid); }

    android::status_t call(uint32_t code, android::hardware::Parcel& d, android::hardware::Parcel* r,
                           uint32_t flags = 0) {
        return mSvc->transact(code, d, r, flags);
    }
    android::hardware::Parcel& req() {
        mReq.freeData();
        mReq.writeInterfaceToken(kToken);
        return mReq;
    }

    std::string mName;
    pid_t mPid = -1;
    android::sp<android::hardware::IBinder> mSvc;
    android::hardware::Parcel mReq;
};

// Answers CB_PING with v + 1000 and the serving thread's id.
class Callback : public android::hardware::BHwBinder {
public:
    std::atomic<int>* destroyed = nullptr;
    ~Callback() override {
        if (destroyed) (*destroyed)++;
    }

protected:
    android::status_t onTransact(uint32_t code, const android::hardware::Parcel& data,
                                 android::hardware::Parcel* reply, uint32_t, TransactCallback) override {
        if (!data.enforceInterface(kToken) || code != CB_PING) return android::BAD_TYPE;
        reply->writeInt32(data.readInt32() + 1000);
        reply->writeInt32(static_cast<int32_t>(syscall(SYS_gettid)));
        return android::OK;
    }
};

struct Recipient : public android::hardware::IBinder::DeathRecipient {
    std::mutex lock;
    std::condition_variable cv;
    bool died = false;
    Clock::time_point when;
    android::wp<android::hardware::IBinder> who;
    std::string thread;
    void binderDied(const android::wp<android::hardware::IBinder>& w) override {
        std::lock_guard<std::mutex> l(lock);
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        thread = name;
        died = true;
        who = w;
        when = Clock::now();
        cv.notify_all();
    }
    bool waitFor(std::chrono::milliseconds ms) {
        std::unique_lock<std::mutex> l(lock);
        return cv.wait_for(l, ms, [this] { return died; });
    }
};

}  // namespace kvtest
