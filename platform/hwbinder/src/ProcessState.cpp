/*
 * Hands out one ProcessState per binder domain and keeps its link to the broker, or in loopback
 * mode does without one. The constructor connects, and a detached notice thread then reads the
 * process connection for node releases, deaths and direct channels. Local objects sent out are
 * held in a table under numeric ids until the broker's releases balance the deliveries, while
 * remote handles map to weakly held proxies. Loopback must be chosen before a domain connects to
 * the broker, and the pool size before the pool starts.
 */
#include <hwbinder/ProcessState.h>

#include <errno.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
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
// One per domain, each with a strong reference held for the process's life.
ProcessState* g_process[kDomainCount] = {};
pid_t g_processPid[kDomainCount] = {};
bool g_loopbackRequested = false;

const char* threadPrefix(uint32_t domain) { return domain == kDomainHwBinder ? "HwBinder:" : "Binder:"; }
}  // namespace

namespace {
std::atomic<pid_t> g_pid{0};
void renewPid() { g_pid.store(getpid()); }
}  // namespace

// The fork handler is registered before the first pid is stored. In the other order, a fork in
// between would leave the child with its parent's pid.
pid_t processId() {
    pid_t p = g_pid.load(std::memory_order_relaxed);
    if (p == 0) {
        static std::once_flag once;
        std::call_once(once, [] { pthread_atfork(nullptr, nullptr, renewPid); });
        renewPid();
        p = g_pid.load();
    }
    return p;
}

sp<ProcessState> ProcessState::self() { return selfForDomain(kDomainHwBinder); }

sp<ProcessState> ProcessState::selfForDomain(uint32_t domain) {
    if (domain >= kDomainCount) return nullptr;
    std::lock_guard<std::mutex> lock(g_processLock);
    ProcessState*& ps = g_process[domain];
    // After pid 100 forks child 120, the child finds 100 recorded here, which does not match, and
    // builds its own state.
    if (ps && g_processPid[domain] == processId()) return ps;
    // First use, or a child after fork(): the parent's connections are not ours. The
    // parent's state is left alone (its threads do not exist here).
    g_processPid[domain] = getpid();
    // The object is kept even when connecting failed, so later calls return the same one and
    // isConnected() tells the difference.
    ps = new ProcessState(g_loopbackRequested, domain);
    ps->incStrong(&g_process);
    return ps;
}

// The first pass refuses before anything changes if a domain already runs against the broker in
// this process. The second fills in the other domains and skips those already in loopback, so a
// repeated call returns OK.
status_t ProcessState::initLoopback() {
    std::lock_guard<std::mutex> lock(g_processLock);
    for (uint32_t d = 0; d < kDomainCount; d++) {
        if (g_process[d] && g_processPid[d] == getpid() && !g_process[d]->mLoopback) return INVALID_OPERATION;
    }
    g_loopbackRequested = true;
    for (uint32_t d = 0; d < kDomainCount; d++) {
        if (g_process[d] && g_processPid[d] == getpid()) continue;
        g_processPid[d] = getpid();
        g_process[d] = new ProcessState(true, d);
        g_process[d]->incStrong(&g_process);
    }
    return OK;
}

ProcessState::ProcessState(bool loopback, uint32_t domain)
    : mLoopback(loopback), mDomain(domain), mInternal(new Internal), mMaxThreads(kDefaultMaxBinderThreads) {
    mInternal->pid = getpid();
    mInternal->uid = getuid();
    mInternal->domain = domain;
    mInternal->owner = this;
    if (!mLoopback && !mInternal->connect()) {
        ALOGE("cannot reach the binder broker at %s (domain %u)", kHwBinderSocketPath, domain);
    }
}

ProcessState::~ProcessState() {
    // Never runs: the process keeps its ProcessState.
}

bool ProcessState::isConnected() const { return mLoopback || mInternal->connected; }

bool ProcessState::Internal::connect() {
    int fd = connectBroker(CMD_HELLO_PROCESS, domain);
    if (fd < 0) return false;
    // The welcome is waited for a bounded time too.
    timeval tv{kConnectTimeoutMs / 1000, (kConnectTimeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    Reader rd;
    InMessage msg;
    if (recvMessage(fd, &rd, &msg) != OK || msg.hdr.u32Cmd != BR_WELCOME || msg.payload.size() != sizeof(WelcomeBody)) {
        ALOGE("the binder broker at %s did not welcome this process", kHwBinderSocketPath);
        close(fd);
        return false;
    }
    // Zero means wait forever again. With the timeout left on, a quiet spell would fail the notice
    // thread's read and end its loop as if the broker had gone.
    tv = timeval{0, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    ctlFd = fd;
    connected = true;
    ucred cred{};
    socklen_t clen = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &clen) == 0) {
        brokerPid = cred.pid;
        directOk = true;
    }
    // Notices (released nodes, deaths) arrive on the process connection.
    std::thread([this] { ctlLoop(); }).detach();
    return true;
}

void ProcessState::Internal::ctlLoop() {
    pthread_setname_np(pthread_self(), (std::string(threadPrefix(domain)) + "notice").c_str());
    InMessage msg;
    while (recvMessage(ctlFd, &ctlReader, &msg) == OK) {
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
            case BR_DIRECT_ATTACH:
                attachChannel(msg);
                break;
            default:
                break;
        }
        msg.closeFds();
    }
    ALOGE("the binder broker has gone (domain %u)", domain);
}

void ProcessState::Internal::deadBinder(const InMessage& msg) {
    if (msg.payload.size() != sizeof(HandleBody)) return;
    HandleBody b;
    memcpy(&b, msg.payload.data(), sizeof(b));
    sp<BpHwBinder> proxy;
    {
        // The lock covers just the lookup. The obituary runs after it, because a death recipient
        // may ask for a proxy and take proxyLock again.
        std::lock_guard<std::mutex> lock(proxyLock);
        auto it = proxies.find(static_cast<int32_t>(b.u32Handle));
        if (it != proxies.end()) proxy = it->second.promote();
    }
    if (proxy != nullptr) proxy->sendObituary();
}

// Each export of an object counts as one delivery and reuses its id. Exported three times, an
// object keeps one id with count 3; a release of 2 leaves 1, and one more removes the entry.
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
    // The count can be negative here: exported once (1), then a release of 2 that covers this
    // delivery as well gives -1, and the increment brings it to 0.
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
        // Tested for exactly 0, since a negative count means a delivery home is still unread and
        // importHome() needs the entry.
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
    // A message may take several writes, so the lock keeps those of different threads from mixing
    // on the connection. A failed send is ignored.
    std::lock_guard<std::mutex> lock(ctlWriteLock);
    sendMessage(ctlFd, CMD_RELEASE, &b, sizeof(b), nullptr, 0);
}

// Lookup and creation share one lock hold, so two callers cannot make two proxies for a handle. If
// the old proxy can no longer be promoted, a new one takes its place in the map.
sp<IBinder> ProcessState::getStrongProxyForHandle(int32_t handle) {
    std::lock_guard<std::mutex> lock(mInternal->proxyLock);
    auto it = mInternal->proxies.find(handle);
    if (it != mInternal->proxies.end()) {
        sp<BpHwBinder> p = it->second.promote();
        if (p != nullptr) return p;
    }
    sp<BpHwBinder> p = new BpHwBinder(handle, mDomain);
    mInternal->proxies[handle] = p;
    return p;
}

void ProcessState::startThreadPool() {
    std::lock_guard<std::mutex> lock(mLock);
    // Loopback spawns no threads but still counts as started, which closes
    // setThreadPoolConfiguration() to later changes.
    if (mThreadPoolStarted || mLoopback) {
        mThreadPoolStarted = true;
        return;
    }
    mThreadPoolStarted = true;
    size_t n = mMaxThreads;
    // With a maximum of 4 and a joining caller, 3 threads are spawned. With 1 the result would be
    // 0, so it is raised to 1.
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
    std::string name = threadPrefix(mDomain) + std::to_string(getpid()) + "_main";
    // Linux refuses thread names over 15 characters, so HwBinder:12345_main is cut to
    // HwBinder:12345_.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

void ProcessState::spawnPooledThread(bool /*isMain*/) {
    uint32_t seq = ++mThreadSeq;
    uint32_t domain = mDomain;
    std::thread([seq, domain] {
        std::string name = threadPrefix(domain) + std::to_string(getpid()) + "_" + std::to_string(seq);
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        IPCThreadState::selfForDomain(domain)->joinThreadPool(false);
    }).detach();
}

}  // namespace hardware
}  // namespace android
