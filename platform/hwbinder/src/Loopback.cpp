// Loopback mode: transactions between the two sides of one process, through the same
// flattening as the broker's transport (see ProcessState.h).
#include <fcntl.h>
#include <unistd.h>

#include <hwbinder/HwBinderTestControl.h>
#include <hwbinder/IPCThreadState.h>
#include <hwbinder/Parcel.h>

#include "Transport.h"

namespace android {
namespace hardware {

using namespace wire;

// Gives an object its handle: the same one each time, with the count raised by one per export. A
// first export leaves the count at 1, a second at 2.
int32_t ProcessState::Internal::loopExport(BHwBinder* local) {
    std::lock_guard<std::mutex> lock(loopLock);
    auto it = loopIds.find(local);
    int32_t h;
    if (it != loopIds.end()) {
        h = it->second;
    } else {
        h = nextLoopHandle++;
        loopIds[local] = h;
        // The node keeps the object alive as long as it is in the table.
        loopNodes[h] = LoopNode{local, 0};
    }
    loopNodes[h].count++;
    return h;
}

// Returns a strong pointer taken under the lock, so the object stays valid after the lock is gone.
// Null for an unknown handle.
sp<BHwBinder> ProcessState::Internal::loopLocal(int32_t handle) {
    std::lock_guard<std::mutex> lock(loopLock);
    auto it = loopNodes.find(handle);
    return it == loopNodes.end() ? nullptr : it->second.local;
}

// What the broker does between two processes, done at once: a local object leaves as a
// handle, a proxy comes home as its object; descriptors are duplicated as SCM_RIGHTS would.
status_t ProcessState::Internal::loopPass(const Parcel& from, Parcel* to) {
    ExportBinder exporter = [this](const sp<IBinder>& b, BinderObject* rec) -> status_t {
        rec->u32Type = OBJ_BINDER;
        rec->u32Flags = 0;
        rec->u64Value = 0;
        if (b == nullptr) return OK;
        if (BHwBinder* local = b->localBinder()) {
            rec->u32Type = OBJ_HANDLE;
            rec->u64Value = static_cast<uint32_t>(loopExport(local));
            return OK;
        }
        if (BpHwBinder* proxy = b->remoteBinder()) {
            // The type stays OBJ_BINDER, but the value is the loopback handle and not a node id;
            // the importer below looks it up with loopLocal.
            rec->u64Value = static_cast<uint32_t>(proxy->handle());  // home
            return OK;
        }
        return BAD_TYPE;
    };
    OutMessage m;
    status_t err = Codec::flatten(from, &m, exporter);
    if (err != OK) return err;
    std::vector<int> fds;
    // The sender keeps its own descriptors, and the receiving parcel gets duplicates.
    for (int fd : m.fds) {
        int d = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (d < 0) {
            // Closes the duplicates made so far, which nobody else owns yet.
            for (int x : fds) close(x);
            return FAILED_TRANSACTION;
        }
        fds.push_back(d);
    }
    sp<ProcessState> ps = owner;
    ImportBinder importer = [this, &ps](const BinderObject& rec, sp<IBinder>* out) -> status_t {
        // Value 0 with OBJ_BINDER is the null binder written by the exporter above.
        if (rec.u64Value == 0 && rec.u32Type == OBJ_BINDER) {
            out->clear();
            return OK;
        }
        if (rec.u64Value > INT32_MAX) return BAD_VALUE;
        int32_t h = static_cast<int32_t>(rec.u64Value);
        if (rec.u32Type == OBJ_BINDER) {
            sp<BHwBinder> local = loopLocal(h);
            // Refuses a value that names no node in the table.
            if (local == nullptr) return BAD_VALUE;
            *out = local;
            return OK;
        }
        sp<IBinder> p = ps->getStrongProxyForHandle(h);
        p->remoteBinder()->acquireDelivery();
        *out = p;
        return OK;
    };
    Parcel scratch;
    // A null to still goes through unflattening, so errors in the parcel are reported either way.
    return Codec::unflatten(to ? to : &scratch, m.payload.data(), m.payload.size(), &fds, importer);
}

status_t ProcessState::Internal::loopTransact(int32_t handle, uint32_t code, const Parcel& data, Parcel* reply,
                                              uint32_t flags) {
    status_t err = loopTransactInner(handle, code, data, reply, flags);
    std::lock_guard<std::mutex> lock(loopLock);
    // Failed calls are recorded as well, including injected failures. The entry is added after the
    // call, so a nested call appears before the one that made it.
    loopJournal.emplace_back(handle, code, flags, data.dataSize(), data.ipcObjectsCount(), err);
    return err;
}

status_t ProcessState::Internal::loopTransactInner(int32_t handle, uint32_t code, const Parcel& data, Parcel* reply,
                                                   uint32_t flags) {
    bool oneway = (flags & IBinder::FLAG_ONEWAY) != 0;
    {
        std::lock_guard<std::mutex> lock(loopLock);
        // Used once, by the next transaction whatever its handle, since it is checked before the
        // target is looked up.
        if (loopFailNext != OK) {
            status_t e = loopFailNext;
            loopFailNext = OK;
            return e;
        }
        // A killed node stays in loopNodes, so this set is what makes calls to it fail.
        if (loopDead.count(handle)) return DEAD_OBJECT;
    }
    sp<BHwBinder> target = loopLocal(handle);
    if (target == nullptr) return DEAD_OBJECT;
    Parcel in;
    // loopLock must be free by now, because loopPass may take it for each binder in the parcel.
    status_t err = loopPass(data, &in);
    if (err != OK) return err;
    Parcel served;
    bool sent = false;
    status_t replyErr = OK;
    IBinder::TransactCallback cb = nullptr;
    if (!oneway) {
        // An early reply is passed across at once and its status kept for the end; later calls do
        // nothing.
        cb = [&](Parcel& r) {
            if (sent) return;
            sent = true;
            replyErr = loopPass(r, reply);
        };
    }
    pid_t oldPid, p;
    uid_t oldUid, u;
    IPCThreadState* self = IPCThreadState::selfForDomain(domain);
    ThreadStateAccess::setCaller(self, getpid(), getuid(), &oldPid, &oldUid);
    // Runs on the caller's own thread, one-way calls included, so the caller waits for the target
    // and nested calls go deeper on the same stack.
    err = target->transact(code, in, &served, flags, cb);
    ThreadStateAccess::setCaller(self, oldPid, oldUid, &p, &u);
    if (oneway) return OK;  // the receiver's outcome never reaches a one-way caller
    // An early reply outranks the status returned by the target, as in executeTransaction.
    if (sent) return replyErr;
    if (err != OK) return err;
    return loopPass(served, reply);
}

namespace testctl {

// Returns a copy made under the lock, so later transactions do not change it.
std::vector<TransactionRecord> loopbackJournal() {
    ProcessState::Internal* in = ProcessState::self()->internal();
    std::lock_guard<std::mutex> lock(in->loopLock);
    std::vector<TransactionRecord> out;
    for (auto& e : in->loopJournal) {
        out.push_back(TransactionRecord{std::get<0>(e), std::get<1>(e), std::get<2>(e), std::get<3>(e), std::get<4>(e),
                                        std::get<5>(e)});
    }
    return out;
}

void clearLoopbackJournal() {
    ProcessState::Internal* in = ProcessState::self()->internal();
    std::lock_guard<std::mutex> lock(in->loopLock);
    in->loopJournal.clear();
}

// Setting OK cancels a failure that has not been used yet.
void failNextLoopbackTransaction(status_t err) {
    ProcessState::Internal* in = ProcessState::self()->internal();
    std::lock_guard<std::mutex> lock(in->loopLock);
    in->loopFailNext = err;
}

// Marks a node dead, removes its services and tells its proxy. Takes either the object or a proxy
// to it; returns false, changing nothing, outside loopback or for a local object never exported.
bool killLoopbackNode(const sp<IBinder>& binder) {
    sp<ProcessState> ps = ProcessState::self();
    ProcessState::Internal* in = ps->internal();
    if (binder == nullptr || !ps->isLoopback()) return false;
    int32_t handle = -1;
    std::vector<sp<IBinder>> dropped;  // released after the lock
    {
        std::lock_guard<std::mutex> lock(in->loopLock);
        BHwBinder* local = binder->localBinder();
        if (BpHwBinder* proxy = binder->remoteBinder()) {
            handle = proxy->handle();
            auto it = in->loopNodes.find(handle);
            // Finds the object behind the proxy, so that its services can be removed below; a
            // handle without a node leaves local null and removes none.
            local = it == in->loopNodes.end() ? nullptr : it->second.local.get();
        } else if (local) {
            auto it = in->loopIds.find(local);
            if (it != in->loopIds.end()) handle = it->second;
        }
        if (handle < 0) return false;
        in->loopDead.insert(handle);
        for (auto it = in->loopServices.begin(); it != in->loopServices.end();) {
            if (local && it->second.get() == static_cast<IBinder*>(local)) {
                dropped.push_back(it->second);
                // erase() returns the next valid position, so the loop steps forward by hand only
                // when nothing was erased.
                it = in->loopServices.erase(it);
            } else {
                ++it;
            }
        }
    }
    sp<BpHwBinder> proxy;
    {
        // Taken only after loopLock is released, so the two locks are not held together here.
        std::lock_guard<std::mutex> lock(in->proxyLock);
        auto it = in->proxies.find(handle);
        // The table does not keep proxies alive; if nobody holds this one, promote() gives null
        // and no obituary is sent.
        if (it != in->proxies.end()) proxy = it->second.promote();
    }
    // Called with no lock held, so code run by the obituary may make calls or use the registry.
    if (proxy != nullptr) proxy->sendObituary();
    return true;
}

}  // namespace testctl

}  // namespace hardware
}  // namespace android
