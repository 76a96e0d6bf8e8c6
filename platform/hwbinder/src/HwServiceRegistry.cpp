// Client side of the hardware service registry (the broker keeps it; loopback mode
// keeps it here).
#include <hwbinder/HwServiceRegistry.h>

#include <algorithm>
#include <chrono>

#include <unistd.h>

#include <hwbinder/IPCThreadState.h>
#include <hwbinder/Parcel.h>
#include <hwbinder/ProcessState.h>

#include "Transport.h"

namespace android {
namespace hardware {
namespace registry {

using namespace wire;

bool splitServiceName(const std::string& name, std::string* fqName, std::string* instance) {
    if (name.empty() || name.size() > kMaxServiceNameLength) return false;
    for (char c : name) {
        // Without the cast, bytes above 0x7f would be negative where char is signed and be refused
        // as control characters.
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return false;
    }
    size_t slash = name.rfind('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == name.size()) return false;
    std::string fq = name.substr(0, slash);
    size_t at = fq.find('@'), colons = fq.find("::");
    // Needs text before '@', '@' ahead of the first "::", and text after that "::".
    if (at == std::string::npos || at == 0 || colons == std::string::npos || colons < at || colons + 2 == fq.size()) {
        return false;
    }
    if (fqName) *fqName = fq;
    if (instance) *instance = name.substr(slash + 1);
    return true;
}

namespace {

// Turns a notice transaction from the broker into a call of the registered callback.
class RegistrationListener : public BHwBinder {
public:
    explicit RegistrationListener(RegistrationCallback cb) : mCallback(std::move(cb)) {}

protected:
    status_t onTransact(uint32_t code, const Parcel& data, Parcel* /*reply*/, uint32_t /*flags*/,
                        TransactCallback /*callback*/) override {
        if (code != kRegistrationNotificationCode) return UNKNOWN_TRANSACTION;
        if (!data.enforceInterface(kRegistrationListenerToken)) return BAD_TYPE;
        // Fields are read in the order name, instance, flag. The pointers point into data, which
        // outlives the callback.
        const char* fq = data.readCString();
        const char* instance = data.readCString();
        bool preexisting = false;
        if (!fq || !instance || data.readBool(&preexisting) != OK) return BAD_VALUE;
        mCallback(fq, instance, preexisting);
        return OK;
    }

private:
    RegistrationCallback mCallback;
};

// What a remote process would receive for obj.
sp<IBinder> loopDeliver(ProcessState::Internal* in, const sp<IBinder>& obj) {
    Parcel out, back;
    out.writeStrongBinder(obj);
    if (in->loopPass(out, &back) != OK) return nullptr;
    return back.readStrongBinder();
}

// An empty instance matches every instance of fq.
bool matches(const std::string& name, const std::string& fq, const std::string& instance) {
    std::string f, i;
    return splitServiceName(name, &f, &i) && f == fq && (instance.empty() || instance == i);
}

}  // namespace

// Checks the name here because addServiceIn does not; that one takes names of other forms as well.
status_t addService(const std::string& name, const sp<IBinder>& service) {
    if (!splitServiceName(name, nullptr, nullptr)) return BAD_VALUE;
    return addServiceIn(ProcessState::self().get(), name, service);
}

status_t addServiceIn(ProcessState* ps, const std::string& name, const sp<IBinder>& service) {
    if (service == nullptr) return BAD_VALUE;
    std::string fq, instance;
    // For a name that does not split, fq stays empty and equals no listener's name, as
    // registerForNotifications refuses an empty one.
    splitServiceName(name, &fq, &instance);  // listeners only exist for hardware names
    if (ps->isLoopback()) {
        ProcessState::Internal* in = ps->internal();
        std::vector<RegistrationCallback> notify;
        sp<IBinder> old;
        {
            std::lock_guard<std::mutex> lock(in->loopLock);
            // Keeps the replaced service alive until the function returns. Its destructor could
            // run code that needs loopLock, so it must not die inside this block.
            old = in->loopServices[name];
            in->loopServices[name] = service;
            // Callbacks are copied under the lock and run after it, so one that calls back into
            // the registry does not deadlock.
            for (auto& l : in->loopListeners) {
                if (l.fqName == fq && (l.instance.empty() || l.instance == instance)) notify.push_back(l.callback);
            }
            // Wakes all waiters, whatever name they wait for; each checks its own name again in
            // getServiceIn.
            in->loopRegistered.notify_all();
        }
        for (auto& cb : notify) cb(fq, instance, false);
        return OK;
    }
    Parcel d, r;
    d.writeCString(name.c_str());
    status_t err = d.writeStrongBinder(service);
    if (err != OK) return err;
    return IPCThreadState::selfForDomain(ps->domain())->transact(kBrokerHandle, SM_ADD, d, &r, 0);
}

sp<IBinder> getService(const std::string& name, bool waitForIt) {
    if (!splitServiceName(name, nullptr, nullptr)) return nullptr;
    return getServiceIn(ProcessState::self().get(), name, waitForIt);
}

sp<IBinder> getServiceIn(ProcessState* ps, const std::string& name, bool waitForIt) {
    if (ps->isLoopback()) {
        ProcessState::Internal* in = ps->internal();
        sp<IBinder> found;
        {
            std::unique_lock<std::mutex> lock(in->loopLock);
            // Runs with loopLock held, both inside wait_for and directly. A null entry counts as
            // absent.
            auto has = [&] {
                auto it = in->loopServices.find(name);
                return it != in->loopServices.end() && it->second != nullptr;
            };
            // Returns at once if the service is already there. The result is ignored because has()
            // decides again, so a timeout ends as null.
            if (waitForIt) in->loopRegistered.wait_for(lock, std::chrono::milliseconds(kServiceWaitTimeoutMs), has);
            if (has()) found = in->loopServices[name];
        }
        // Must come after the lock is released: loopPass exports the object, and loopExport takes
        // loopLock itself.
        return found == nullptr ? nullptr : loopDeliver(in, found);
    }
    Parcel d, r;
    d.writeCString(name.c_str());
    d.writeInt32(waitForIt ? 1 : 0);
    if (IPCThreadState::selfForDomain(ps->domain())->transact(kBrokerHandle, SM_GET, d, &r, 0) != OK) return nullptr;
    sp<IBinder> b;
    // Null means either that the broker has no such service or that the call failed; the caller
    // cannot tell these apart.
    if (r.readNullableStrongBinder(&b) != OK) return nullptr;
    return b;
}

std::vector<ServiceInfo> listServiceInfo() { return listServiceInfoIn(ProcessState::self().get()); }

std::vector<ServiceInfo> listServiceInfoIn(ProcessState* ps) {
    std::vector<ServiceInfo> out;
    if (ps->isLoopback()) {
        std::lock_guard<std::mutex> lock(ps->internal()->loopLock);
        for (auto& e : ps->internal()->loopServices) out.push_back(ServiceInfo{e.first, getpid()});
        return out;
    }
    Parcel d, r;
    if (IPCThreadState::selfForDomain(ps->domain())->transact(kBrokerHandle, SM_LIST, d, &r, 0) != OK) return out;
    int32_t n = 0;
    if (r.readInt32(&n) != OK || n < 0) return out;
    // The count comes from the reply, so it sizes nothing in advance. A short or bad entry ends
    // the loop and the entries before it are kept.
    for (int32_t i = 0; i < n; i++) {
        const char* name = r.readCString();
        int32_t pid = 0;
        if (!name || r.readInt32(&pid) != OK) break;
        out.push_back(ServiceInfo{name, pid});
    }
    std::sort(out.begin(), out.end(), [](const ServiceInfo& a, const ServiceInfo& b) { return a.name < b.name; });
    return out;
}

// Returns an empty list in loopback mode and on failure; a truncated reply gives the pids read so
// far.
std::vector<pid_t> listServiceClients(const std::string& name) {
    std::vector<pid_t> out;
    if (ProcessState::self()->isLoopback()) return out;
    Parcel d, r;
    d.writeCString(name.c_str());
    if (IPCThreadState::self()->transact(kBrokerHandle, SM_CLIENTS, d, &r, 0) != OK) return out;
    int32_t n = 0;
    if (r.readInt32(&n) != OK || n < 0) return out;
    for (int32_t i = 0; i < n; i++) {
        int32_t pid = 0;
        if (r.readInt32(&pid) != OK) break;
        out.push_back(pid);
    }
    return out;
}

std::vector<std::string> listServices() {
    std::vector<std::string> names;
    for (auto& i : listServiceInfo()) names.push_back(i.name);
    return names;
}

status_t registerForNotifications(const std::string& fqName, const std::string& instance,
                                  RegistrationCallback callback) {
    // An empty instance means any, so "x" fills its place to run the usual name check. The slash
    // test is needed because the split uses the last slash: "a@1::B/c" with instance "d" would
    // otherwise pass.
    if (!callback || !splitServiceName(fqName + "/" + (instance.empty() ? "x" : instance), nullptr, nullptr) ||
        fqName.find('/') != std::string::npos) {
        return BAD_VALUE;
    }
    sp<ProcessState> ps = ProcessState::self();
    if (ps->isLoopback()) {
        ProcessState::Internal* in = ps->internal();
        std::vector<std::string> existing;
        {
            std::lock_guard<std::mutex> lock(in->loopLock);
            // Adding the listener and collecting the present services happen under one lock. A
            // service added earlier is in existing, a later one is reported by addServiceIn, so
            // none is missed or told twice.
            in->loopListeners.push_back({fqName, instance, callback});
            for (auto& e : in->loopServices) {
                if (matches(e.first, fqName, instance)) existing.push_back(e.first);
            }
        }
        // Run without the lock, for the same reason as in addServiceIn; true marks services that
        // were there before the listener.
        for (auto& name : existing) callback(fqName, name.substr(name.rfind('/') + 1), true);
        return OK;
    }
    // Notices are transactions to our listener: someone must serve them.
    ps->startThreadPool();
    sp<IBinder> listener = new RegistrationListener(std::move(callback));
    Parcel d, r;
    d.writeCString(fqName.c_str());
    d.writeCString(instance.c_str());
    d.writeStrongBinder(listener);
    return IPCThreadState::self()->transact(kBrokerHandle, SM_NOTIFY, d, &r, 0);
}

}  // namespace registry
}  // namespace hardware
}  // namespace android
