// Process-side state of the transport, private to platform/hwbinder.
//
// Lock order: ProcessState::mLock, then Internal::proxyLock / nodeLock / loopLock / poolLock
// (never two of these at once), then routeLock, then ctlWriteLock; servedLock and slotLock
// are leaves; BpHwBinder::mLock may be held across a
// call to the broker (death links) and is never taken under the others. No lock is held while a binder's last strong
// reference may be dropped or while a transaction is served.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <thread>
#include <vector>

#include <hwbinder/Binder.h>
#include <hwbinder/BpHwBinder.h>
#include <hwbinder/HwServiceRegistry.h>
#include <hwbinder/IPCThreadState.h>
#include <hwbinder/ProcessState.h>

#include "Wire.h"

namespace android {
namespace hardware {

struct ProcessState::Internal {
    pid_t pid = 0;
    uid_t uid = 0;
    uint32_t domain = kDomainHwBinder;
    ProcessState* owner = nullptr;

    // ---- broker mode
    int ctlFd = -1;
    // The notice thread's input, kept here rather than on its stack: a process that exits
    // while the thread reads still holds it (a leak checker at exit sees it).
    wire::Reader ctlReader;
    bool connected = false;
    std::mutex ctlWriteLock;
    std::mutex poolLock;
    std::vector<int> poolFds;  // looper connections, for stopProcess
    std::atomic<bool> stopping{false};

    // Exported local objects: id -> object, held while the broker counts remote references.
    struct NodeEntry {
        sp<BHwBinder> strong;
        int64_t count;  // our sends + home deliveries - what the broker has released
    };
    std::mutex nodeLock;
    std::map<uint64_t, NodeEntry> nodes;
    std::map<BHwBinder*, uint64_t> nodeIds;
    uint64_t nextNodeId = 1;

    // Proxies by handle (one per handle at a time).
    std::mutex proxyLock;
    std::map<int32_t, wp<BpHwBinder>> proxies;

    // ---- direct channels (Direct.cpp)
    bool directOk = false;  // the broker knows this process serves direct channels
    // Ours as a caller: a channel per calling thread and owner process, for the thread's
    // life; a route per thread and handle, while the handle is held.
    struct Route {
        uint32_t channel;
        uint64_t node;  // in the owner
    };
    std::mutex routeLock;
    std::map<std::pair<uint64_t, int32_t>, Route> routes;        // (thread, handle)
    std::map<std::pair<uint64_t, uint32_t>, int> channelFds;     // (thread, channel) -> our end
    std::map<int32_t, std::chrono::steady_clock::time_point> routeRefused;  // handle -> retry after
    // Ours as the owner: served by the direct loopers from one epoll set.
    pid_t brokerPid = -1;  // who may write grants on a channel
    struct Served {
        int fd;
        pid_t pid;  // the calling process
        uid_t uid;
        std::set<uint64_t> nodes;  // granted by the broker
    };
    std::mutex servedLock;
    std::map<uint32_t, Served> served;
    int directEpoll = -1;
    size_t directLoopers = 0;
    // Serving slots, one per pool thread, shared by pool threads and direct loopers: the
    // process serves no more calls at once than its pool has threads.
    std::mutex slotLock;
    std::condition_variable slotFreed;
    size_t slots = 0, slotsBusy = 0;
    std::atomic<uint64_t> directMade{0}, directServed{0};

    void attachChannel(wire::InMessage& msg);
    void directLoop(size_t seq);
    void dropRoutes(int32_t handle);      // under proxyLock: the handle's last proxy is gone
    void dropThreadRoutes(uint64_t thread);
    void closeEndedChannels(uint64_t thread);
    void growLoopers();
    void addSlot();
    void takeSlot();
    void giveSlot();

    // ---- loopback mode: local objects seen through loopback handles
    struct LoopNode {
        sp<BHwBinder> local;
        uint32_t count;
    };
    std::mutex loopLock;
    std::map<int32_t, LoopNode> loopNodes;
    std::map<BHwBinder*, int32_t> loopIds;
    int32_t nextLoopHandle = 1;
    // in-process registry
    std::condition_variable loopRegistered;
    std::map<std::string, sp<IBinder>> loopServices;  // the registered local objects
    struct LoopListener {
        std::string fqName, instance;
        registry::RegistrationCallback callback;
    };
    std::vector<LoopListener> loopListeners;
    // test control (HwBinderTestControl.h)
    std::vector<std::tuple<int32_t, uint32_t, uint32_t, size_t, size_t, status_t>> loopJournal;
    status_t loopFailNext = OK;
    std::set<int32_t> loopDead;

    // Broker mode helpers.
    bool connect();
    void ctlLoop();
    void deadBinder(const wire::InMessage& msg);  // runs the proxy's death recipients
    status_t exportNode(BHwBinder* local, uint64_t* id);
    status_t importHome(uint64_t id, sp<IBinder>* out);
    sp<BHwBinder> lookupNode(uint64_t id);
    void nodeReleased(uint64_t id, uint64_t count);
    void releaseHandle(int32_t handle, uint32_t count);  // proxy gone

    // Loopback helpers.
    int32_t loopExport(BHwBinder* local);
    sp<BHwBinder> loopLocal(int32_t handle);
    status_t loopPass(const Parcel& from, Parcel* to);
    status_t loopTransact(int32_t handle, uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags);
    status_t loopTransactInner(int32_t handle, uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags);
};

// A thread's connection to the broker.
struct IPCThreadState::Conn {
    int fd = -1;
    pid_t pid = 0;
    wire::Reader reader;
    ~Conn() {
        if (fd >= 0) close(fd);
    }
};

// Who IPCThreadState reports as the caller; set while a transaction is served.
struct ThreadStateAccess {
    static void setCaller(IPCThreadState* s, pid_t pid, uid_t uid, pid_t* oldPid, uid_t* oldUid);
    static IPCThreadState* make(uint32_t domain);
    static void destroy(IPCThreadState* s);
    static bool ensureConn(IPCThreadState* s);
    static void registerPoolFd(ProcessState* ps, int fd);
    static void shutdownPool(ProcessState* ps);
    // A two-way call on a direct channel; kTryBroker when the call must take the broker.
    static status_t directTransact(IPCThreadState* s, ProcessState* ps, int32_t handle, wire::OutMessage& m,
                                   Parcel* reply);
    static void serveDirect(IPCThreadState* s, ProcessState* ps, uint32_t channel, int fd, pid_t pid, uid_t uid,
                            wire::InMessage& msg);
    static IPCThreadState::Conn* conn(IPCThreadState* s) { return s->mConn; }
    static int& serving(IPCThreadState* s) { return s->mServing; }
    static bool& inPool(IPCThreadState* s) { return s->mInPool; }
    static uint32_t& servedChannel(IPCThreadState* s) { return s->mServedChannel; }
    static uint64_t seq(const IPCThreadState* s) { return s->mSeq; }
};
constexpr status_t kTryBroker = 1;  // never a transport status

// Serving one transaction on this thread (IPCThreadState.cpp), for the direct loopers too.
void executeTransaction(IPCThreadState* self, ProcessState* ps, int fd, wire::Reader* reader, wire::InMessage& msg);
// A reply flattened for the broker; *binders when it carries non-null binders, *handles
// when some are handles (the broker must then acknowledge it, see TXNX_ACK_REPLY).
status_t flattenReply(ProcessState* ps, const Parcel& reply, wire::OutMessage* m, bool* binders, bool* handles);
// Sends a flattened reply as `cmd` on fd (tagged with a direct channel when not 0); with
// handles, waits for the broker's acknowledgement, serving what arrives meanwhile.
status_t sendFlatReply(IPCThreadState* self, ProcessState* ps, int fd, wire::Reader* reader, wire::OutMessage& m,
                       bool handles, uint32_t cmd, uint32_t channel);
status_t sendStatusReply(int fd, status_t status, uint32_t cmd = wire::CMD_REPLY, uint32_t channel = 0);

// This process's id, kept across calls (getpid is a system call on every call path) and
// renewed in a child after fork().
pid_t processId();

// A connection to the broker that has said hello (cmd: CMD_HELLO_PROCESS or
// CMD_HELLO_THREAD) in a domain; -1 when the broker cannot be reached.
int connectBroker(uint32_t cmd, uint32_t domain);

wire::ExportBinder brokerExporter(ProcessState::Internal* in);

// The registry calls of HwServiceRegistry.h in the domain of ps; the caller has checked
// the name against its domain's rules (the broker checks again).
namespace registry {
status_t addServiceIn(ProcessState* ps, const std::string& name, const sp<IBinder>& service);
sp<IBinder> getServiceIn(ProcessState* ps, const std::string& name, bool waitForIt);
std::vector<ServiceInfo> listServiceInfoIn(ProcessState* ps);
}  // namespace registry
wire::ImportBinder brokerImporter(ProcessState* ps);

}  // namespace hardware
}  // namespace android
