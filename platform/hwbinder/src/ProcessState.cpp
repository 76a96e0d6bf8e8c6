#include <hwbinder/ProcessState.h>

#include <errno.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <log/log.h>

#include <hwbinder/IPCThreadState.h>

#include "Transport.h"

#undef LOG_TAG
#define LOG_TAG "hwbinder"

namespace android {
namespace hardware {

using namespace wire;

namespace {
std::mutex g_processLock;
ProcessState* g_process = nullptr;  // one strong reference held for the process's life
pid_t g_processPid = 0;
bool g_loopbackRequested = false;
}  // namespace

sp<ProcessState> ProcessState::self() {
    std::lock_guard<std::mutex> lock(g_processLock);
    if (g_process && g_processPid == getpid()) return g_process;
    // First use, or a child after fork(): the parent's connections are not ours. The
    // parent's state is left alone (its threads do not exist here).
    g_processPid = getpid();
    g_process = new ProcessState(g_loopbackRequested);
    g_process->incStrong(&g_process);
    return g_process;
}

status_t ProcessState::initLoopback() {
    std::lock_guard<std::mutex> lock(g_processLock);
    if (g_process && g_processPid == getpid()) return g_process->mLoopback ? OK : INVALID_OPERATION;
    g_loopbackRequested = true;
    g_processPid = getpid();
    g_process = new ProcessState(true);
    g_process->incStrong(&g_process);
    return OK;
}

ProcessState::ProcessState(bool loopback)
    : mLoopback(loopback), mInternal(new Internal), mMaxThreads(kDefaultMaxBinderThreads) {
    mInternal->pid = getpid();
    mInternal->uid = getuid();
    if (!mLoopback && !mInternal->connect()) {
        ALOGE("cannot reach the hardware-binder broker at %s", kHwBinderSocketPath);
    }
}

ProcessState::~ProcessState() {
    // Never runs: the process keeps its ProcessState.
}

bool ProcessState::isConnected() const { return mLoopback || mInternal->connected; }

bool ProcessState::Internal::connect() {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, kHwBinderSocketPath, sizeof(addr.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        close(fd);
        return false;
    }
    HelloBody hello{kProtocolVersion, 0};
    if (sendMessage(fd, CMD_HELLO_PROCESS, &hello, sizeof(hello), nullptr, 0) != OK) {
        close(fd);
        return false;
    }
    Reader rd;
    InMessage msg;
    if (recvMessage(fd, &rd, &msg) != OK || msg.hdr.u32Cmd != BR_WELCOME || msg.payload.size() != sizeof(WelcomeBody)) {
        close(fd);
        return false;
    }
    ctlFd = fd;
    connected = true;
    // Notices (released nodes, deaths) arrive on the process connection.
    std::thread([this] { ctlLoop(); }).detach();
    return true;
}

void ProcessState::Internal::ctlLoop() {
    pthread_setname_np(pthread_self(), "HwBinder:notice");
    Reader rd;
    InMessage msg;
    while (recvMessage(ctlFd, &rd, &msg) == OK) {
        switch (msg.hdr.u32Cmd) {
            case BR_NODE_RELEASED: {
                if (msg.payload.size() != sizeof(NodeBody)) break;
                NodeBody b;
                memcpy(&b, msg.payload.data(), sizeof(b));
                nodeReleased(b.u64Node, b.u64Count);
                break;
            }
            case BR_DEAD_BINDER:
                deadBinder(msg);
                break;
            default:
                break;
        }
        msg.closeFds();
    }
    ALOGE("the hardware-binder broker has gone");
}

void ProcessState::Internal::deadBinder(const InMessage& msg) {
    if (msg.payload.size() != sizeof(HandleBody)) return;
    HandleBody b;
    memcpy(&b, msg.payload.data(), sizeof(b));
    sp<BpHwBinder> proxy;
    {
        std::lock_guard<std::mutex> lock(proxyLock);
        auto it = proxies.find(static_cast<int32_t>(b.u32Handle));
        if (it != proxies.end()) proxy = it->second.promote();
    }
    if (proxy != nullptr) proxy->sendObituary();
}

status_t ProcessState::Internal::exportNode(BHwBinder* local, uint64_t* id) {
    std::lock_guard<std::mutex> lock(nodeLock);
    auto it = nodeIds.find(local);
    if (it != nodeIds.end()) {
        NodeEntry& e = nodes[it->second];
        e.count++;
        *id = it->second;
        return OK;
    }
    uint64_t nid = nextNodeId++;
    nodes[nid] = NodeEntry{local, 1};
    nodeIds[local] = nid;
    *id = nid;
    return OK;
}

status_t ProcessState::Internal::importHome(uint64_t id, sp<IBinder>* out) {
    sp<BHwBinder> drop;
    std::lock_guard<std::mutex> lock(nodeLock);
    auto it = nodes.find(id);
    if (it == nodes.end()) return BAD_VALUE;
    *out = it->second.strong;
    if (++it->second.count == 0) {
        // The broker released every reference before this delivery was read.
        drop = it->second.strong;
        nodeIds.erase(it->second.strong.get());
        nodes.erase(it);
    }
    // `drop` cannot be the last reference: *out holds one.
    return OK;
}

sp<BHwBinder> ProcessState::Internal::lookupNode(uint64_t id) {
    std::lock_guard<std::mutex> lock(nodeLock);
    auto it = nodes.find(id);
    return it == nodes.end() ? nullptr : it->second.strong;
}

void ProcessState::Internal::nodeReleased(uint64_t id, uint64_t count) {
    sp<BHwBinder> drop;  // released after the lock
    {
        std::lock_guard<std::mutex> lock(nodeLock);
        auto it = nodes.find(id);
        if (it == nodes.end()) return;
        it->second.count -= static_cast<int64_t>(count);
        if (it->second.count == 0) {
            drop = it->second.strong;
            nodeIds.erase(it->second.strong.get());
            nodes.erase(it);
        }
    }
}

void ProcessState::Internal::releaseHandle(int32_t handle, uint32_t count) {
    if (count == 0 || !connected) return;
    ReleaseBody b{static_cast<uint32_t>(handle), count};
    std::lock_guard<std::mutex> lock(ctlWriteLock);
    sendMessage(ctlFd, CMD_RELEASE, &b, sizeof(b), nullptr, 0);
}

sp<IBinder> ProcessState::getStrongProxyForHandle(int32_t handle) {
    std::lock_guard<std::mutex> lock(mInternal->proxyLock);
    auto it = mInternal->proxies.find(handle);
    if (it != mInternal->proxies.end()) {
        sp<BpHwBinder> p = it->second.promote();
        if (p != nullptr) return p;
    }
    sp<BpHwBinder> p = new BpHwBinder(handle);
    mInternal->proxies[handle] = p;
    return p;
}

void ProcessState::startThreadPool() {
    std::lock_guard<std::mutex> lock(mLock);
    if (mThreadPoolStarted || mLoopback) {
        mThreadPoolStarted = true;
        return;
    }
    mThreadPoolStarted = true;
    size_t n = mMaxThreads;
    if (mCallerJoins && n > 0) n--;
    if (n == 0) n = 1;
    for (size_t i = 0; i < n; i++) spawnPooledThread(i == 0);
}

status_t ProcessState::setThreadPoolConfiguration(size_t maxThreads, bool callerJoinsPool) {
    std::lock_guard<std::mutex> lock(mLock);
    if (maxThreads == 0 || maxThreads > 64) return BAD_VALUE;
    if (mThreadPoolStarted) return INVALID_OPERATION;
    mMaxThreads = maxThreads;
    mCallerJoins = callerJoinsPool;
    return OK;
}

size_t ProcessState::getMaxThreads() {
    std::lock_guard<std::mutex> lock(mLock);
    return mMaxThreads;
}

void ProcessState::giveThreadPoolName() {
    std::string name = "HwBinder:" + std::to_string(getpid()) + "_main";
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

void ProcessState::spawnPooledThread(bool /*isMain*/) {
    uint32_t seq = ++mThreadSeq;
    std::thread([seq] {
        std::string name = "HwBinder:" + std::to_string(getpid()) + "_" + std::to_string(seq);
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        IPCThreadState::self()->joinThreadPool(false);
    }).detach();
}

}  // namespace hardware
}  // namespace android
