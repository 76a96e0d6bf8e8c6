// Process-side state of the transport, private to platform/hwbinder.
//
// Lock order: ProcessState::mLock, then Internal::proxyLock / nodeLock / loopLock / poolLock
// (never two of these at once), then ctlWriteLock; BpHwBinder::mLock may be held across a
// call to the broker (death links) and is never taken under the others. No lock is held while a binder's last strong
// reference may be dropped or while a transaction is served.
#pragma once

#include <sys/types.h>

#include <atomic>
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

// Who IPCThreadState reports as the caller; set while a transaction is served.
struct ThreadStateAccess {
    static void setCaller(IPCThreadState* s, pid_t pid, uid_t uid, pid_t* oldPid, uid_t* oldUid);
    static IPCThreadState* make(uint32_t domain);
    static void destroy(IPCThreadState* s);
    static bool ensureConn(IPCThreadState* s);
    static void registerPoolFd(ProcessState* ps, int fd);
    static void shutdownPool(ProcessState* ps);
};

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
