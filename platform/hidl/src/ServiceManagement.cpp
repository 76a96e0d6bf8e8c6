// Service lookup and registration over the transport's registry, the passthrough loader
// and the thread-pool and scheduling helpers.
#include <hidl/ServiceManagement.h>

#include <android/hidl/base/1.0/BpHwBase.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlPassthroughSupport.h>
#include <hidl/HidlTransportConstants.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/Static.h>
#include <hidl/test/HidlTestControl.h>
#include <hwbinder/HwServiceRegistry.h>
#include <hwbinder/IPCThreadState.h>
#include <hwbinder/ProcessState.h>
#include <log/log.h>

#include <dlfcn.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

// Finds and registers HAL services by "descriptor/instance" names. A lookup goes to the
// passthrough loader when a stub is asked for or the manifest lists the name, and to the
// transport's registry otherwise; a registration puts one binder in the registry under each
// descriptor of the service's interface chain. The loader checks the names, opens a library, calls
// its fetch function and has the result wrapped by a factory from the process-wide table.
// Per-service scheduling and caller-identity settings sit in maps under one lock, while a second
// lock guards the journal and the failures that tests inject.
#define LOG_TAG_SM "HidlServiceManagement"

namespace android {
namespace hardware {

using ::android::hidl::base::V1_0::BnHwBase;
using ::android::hidl::base::V1_0::BpHwBase;
using ::android::hidl::base::V1_0::IBase;
using ::android::hidl::manager::V1_0::IServiceManager;
using ::android::hidl::manager::V1_0::IServiceNotification;

namespace {

// The object behind a binder from the registry: a stub of this process gives its
// implementation; anything else is reached through a base proxy.
sp<IBase> baseFromBinder(const sp<IBinder>& binder) {
    if (binder == nullptr) return nullptr;
    // Both tests are needed before the cast: the binder must live in this process, and its stub
    // must descend from the base interface, or the static_cast would read a foreign object as a
    // BnHwBase.
    if (binder->localBinder() != nullptr && binder->checkSubclass(IBase::descriptor)) {
        return static_cast<BnHwBase*>(binder.get())->getImpl();
    }
    return new BpHwBase(binder);
}

// Collects the descriptors of the service's interface chain. On failure *err is never OK: a failed
// call without a transport error of its own becomes UNKNOWN_ERROR, so callers need to test only
// err.
std::vector<std::string> chainOf(const sp<IBase>& service, status_t* err) {
    std::vector<std::string> chain;
    Return<void> ret = service->interfaceChain([&](const hidl_vec<hidl_string>& c) {
        // Copied with an explicit size into strings of our own, since the vector is only lent for
        // the callback.
        for (const auto& d : c) chain.emplace_back(d.c_str(), d.size());
    });
    *err = ret.isOk() ? OK : (ret.getStatus().transactionError() != OK ? ret.getStatus().transactionError()
                                                                       : UNKNOWN_ERROR);
    return chain;
}

class ServiceManager : public IServiceManager {
public:
    Return<sp<IBase>> get(const hidl_string& fqName, const hidl_string& name) override {
        // Looks in the registry alone, without a retry: neither the passthrough manifest nor the
        // injected lookup failure applies on this path.
        return baseFromBinder(registry::getService(std::string(fqName) + "/" + std::string(name), false));
    }

    Return<bool> add(const hidl_string& name, const sp<IBase>& service) override {
        // The status is reduced to true or false here; the detail reaches the log only where the
        // registration itself reports it.
        return details::registerAsServiceInternal(service, name) == OK;
    }

    Return<void> list(list_cb _hidl_cb) override {
        std::vector<std::string> names = registry::listServices();
        hidl_vec<hidl_string> out(names.size());
        // Each element copies its name, so out no longer depends on names when the callback reads
        // it.
        for (size_t i = 0; i < names.size(); ++i) out[i] = names[i];
        _hidl_cb(out);
        return Void();
    }

    Return<bool> registerForNotifications(const hidl_string& fqName, const hidl_string& name,
                                          const sp<IServiceNotification>& callback) override {
        if (callback == nullptr) return false;
        // Captured by value in the lambda, this strong reference keeps the callback alive for as
        // long as the registry holds the lambda.
        sp<IServiceNotification> keep = callback;
        status_t err = registry::registerForNotifications(
                fqName, name, [keep](const std::string& fq, const std::string& instance, bool preexisting) {
                    // The outcome is dropped: a callback that fails does not undo or delay the
                    // registration it was told about.
                    keep->onRegistration(fq, instance, preexisting).isOk();
                });
        return err == OK;
    }
};

// Test control (HidlTestControl.h). Leaf lock: nothing is called while it is held.
std::mutex gTestLock;  // guards the four below
bool gJournalOn = false;
std::vector<std::string> gJournal;
bool gLookupsFail = false;
status_t gRegisterError = OK;

// Records a line only between start and stop of the journal. The lock is taken here, so callers
// must not hold gTestLock.
void journal(const std::string& line) {
    std::lock_guard<std::mutex> lock(gTestLock);
    if (gJournalOn) gJournal.push_back(line);
}
bool lookupsFail() {
    std::lock_guard<std::mutex> lock(gTestLock);
    return gLookupsFail;
}
status_t registerError() {
    std::lock_guard<std::mutex> lock(gTestLock);
    return gRegisterError;
}

// Read at each lookup, so that a device's list takes effect without a restart.
bool isPassthroughHal(const std::string& descriptor, const std::string& instance) {
    // A file that cannot be opened yields no lines, so every name then counts as not passthrough.
    std::ifstream in(kPassthroughManifestPath);
    std::string line;
    while (std::getline(in, line)) {
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string d, i, extra;
        if (!(words >> d >> i)) continue;
        // Exactly two words make an entry; a third one voids the whole line, even if the first two
        // match.
        if (words >> extra) continue;  // not a line of this list
        if (d == descriptor && i == instance) return true;
    }
    return false;
}

std::mutex gSchedLock;  // guards the two maps below
// The keys are weak, so a setting made for a service does not keep that service alive.
std::map<wp<IBase>, details::SchedPrio> gServicePrio;
std::map<wp<IBase>, bool> gServiceSid;

}  // namespace

sp<IServiceManager> defaultServiceManager() {
    // Created once, at the first call, under the language's own guard for concurrent callers; the
    // static reference keeps it until the process ends.
    static sp<IServiceManager> manager = new ServiceManager();
    return manager;
}

namespace details {

int32_t getPidIfSharable() { return getpid(); }

sp<IBase> getRawServiceInternal(const std::string& descriptor, const std::string& instance, bool retry,
                                bool getStub) {
    // Journaled before the injected failure is tested, so that a test also sees the requests that
    // were made to fail.
    journal("get " + descriptor + "/" + instance + " retry=" + (retry ? "1" : "0") + " stub=" + (getStub ? "1" : "0"));
    if (lookupsFail()) return nullptr;
    // Asking for the stub skips the manifest and returns the bare implementation, with no wrapper
    // around it.
    if (getStub) return getPassthroughImpl(descriptor, instance);
    if (isPassthroughHal(descriptor, instance)) {
        sp<IBase> impl = getPassthroughImpl(descriptor, instance);
        if (impl == nullptr) return nullptr;
        // A manifest entry must come back wrapped. Without a factory for its descriptor the lookup
        // gives null instead of the bare object.
        sp<IBase> wrapped = wrapPassthroughInternal(impl);
        if (wrapped == nullptr) ALOGE("passthrough: cannot wrap %s/%s", descriptor.c_str(), instance.c_str());
        return wrapped;
    }
    // Only this route honours retry; the passthrough routes answer at once whatever its value.
    return baseFromBinder(registry::getService(descriptor + "/" + instance, retry));
}

status_t registerAsServiceInternal(const sp<IBase>& service, const std::string& name) {
    if (service == nullptr) return UNEXPECTED_NULL;
    {
        std::string descriptor;
        // Needed only for the journal: if the call fails, the descriptor stays empty and the
        // registration goes on to the checks below.
        service->interfaceDescriptor([&](const hidl_string& d) { descriptor = d; }).isOk();
        journal("register " + descriptor + "/" + name);
    }
    if (registerError() != OK) return registerError();
    // All names of the chain share this one binder, so a lookup under a parent interface reaches
    // the same object as one under the most derived.
    sp<IBinder> binder = getOrCreateCachedBinder(service.get());
    if (binder == nullptr) return BAD_VALUE;
    status_t err = OK;
    std::vector<std::string> chain = chainOf(service, &err);
    if (err != OK) return err;
    // With no descriptor there is no name to register, and the loop below would report success for
    // nothing.
    if (chain.empty()) return BAD_VALUE;
    // The registry keys each name; the most derived descriptor last, so that a lookup of
    // the interface itself never sees a half-made registration.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        err = registry::addService(*it + "/" + name, binder);
        if (err != OK) {
            ALOGE("registerAsService %s/%s: %s", it->c_str(), name.c_str(), statusString(err).c_str());
            return err;
        }
    }
    return OK;
}

bool splitDescriptor(const std::string& descriptor, std::string* packageAndVersion, std::string* interfaceName) {
    size_t sep = descriptor.find("::");
    if (sep == std::string::npos || sep == 0 || descriptor.find('@') == std::string::npos ||
        descriptor.find('@') > sep || sep + 2 >= descriptor.size()) {
        return false;
    }
    std::string pkg = descriptor.substr(0, sep);
    std::string iface = descriptor.substr(sep + 2);
    // Names only: the result becomes part of a path and a symbol.
    for (char c : pkg) {
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '@' || c == '_')) return false;
    }
    for (char c : iface) {
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    }
    if (packageAndVersion) *packageAndVersion = pkg;
    if (interfaceName) *interfaceName = iface;
    return true;
}

sp<IBase> loadPassthroughImpl(const std::string& libraryName, const std::string& interfaceName,
                              const std::string& instance) {
    // A bare name: the library comes from the passthrough directory and nowhere else.
    if (libraryName.empty() || libraryName.find('/') != std::string::npos || libraryName[0] == '.') {
        ALOGE("passthrough: bad library name %s", libraryName.c_str());
        return nullptr;
    }
    // Checked again because this function can be called directly, without splitDescriptor having
    // seen the name.
    for (char c : interfaceName) {
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '_')) {
            ALOGE("passthrough: bad interface name %s", interfaceName.c_str());
            return nullptr;
        }
    }
    std::string path = std::string(kPassthroughLibDir) + libraryName + ".so";
    // No path here calls dlclose: the object handed out runs code from this library, which must
    // stay mapped while it is used.
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (lib == nullptr) {
        ALOGE("passthrough: cannot load %s: %s", path.c_str(), dlerror());
        return nullptr;
    }
    std::string sym = std::string(kPassthroughFetchPrefix) + interfaceName;
    using Fetch = IBase* (*)(const char* name);
    Fetch fetch = reinterpret_cast<Fetch>(dlsym(lib, sym.c_str()));
    if (fetch == nullptr) {
        ALOGE("passthrough: %s has no %s", path.c_str(), sym.c_str());
        return nullptr;
    }
    // The entry hands out a fresh object with no reference taken; this takes the first.
    sp<IBase> impl = fetch(instance.c_str());
    if (impl == nullptr) ALOGE("passthrough: %s(%s) gave no object", sym.c_str(), instance.c_str());
    return impl;
}

sp<IBase> getPassthroughImpl(const std::string& descriptor, const std::string& instance) {
    std::string pkg, iface;
    if (!splitDescriptor(descriptor, &pkg, &iface)) {
        ALOGE("passthrough: bad descriptor %s", descriptor.c_str());
        return nullptr;
    }
    // The package names the library and the interface names the symbol in it, so one library can
    // serve several interfaces of its package.
    sp<IBase> impl = loadPassthroughImpl(pkg + kPassthroughLibSuffix, iface, instance);
    if (impl == nullptr) return nullptr;
    Return<bool> ok = canCastInterface(impl.get(), descriptor.c_str(), true);
    // The call result is tested before the value is taken, since taking the value of a failed
    // Return ends the process.
    if (!ok.isOk() || !static_cast<bool>(ok)) {
        ALOGE("passthrough: %s(%s) is not a %s", iface.c_str(), instance.c_str(), descriptor.c_str());
        return nullptr;
    }
    return impl;
}

sp<IBase> wrapPassthroughInternal(sp<IBase> iface) {
    // Null passes through, and a proxy needs no wrapper because its calls already cross the
    // transport.
    if (iface == nullptr || iface->isRemote()) return iface;
    std::string descriptor;
    Return<void> ret = iface->interfaceDescriptor([&](const hidl_string& d) { descriptor = d; });
    if (!ret.isOk()) return nullptr;
    std::function<sp<IBase>(void*)> factory;
    // Two cases give null: no entry for the descriptor, and an entry that holds an empty function.
    if (!getBsConstructorMap().find(descriptor, &factory) || !factory) return nullptr;
    return factory(static_cast<void*>(iface.get()));
}

SchedPrio getMinSchedulerPolicy(const sp<IBase>& service) {
    std::lock_guard<std::mutex> lock(gSchedLock);
    auto it = gServicePrio.find(service);
    // A service without a setting gets policy 0 and priority 0, and the lookup adds no entry.
    return it == gServicePrio.end() ? SchedPrio{0, 0} : it->second;
}

bool getRequestingSid(const sp<IBase>& service) {
    std::lock_guard<std::mutex> lock(gSchedLock);
    auto it = gServiceSid.find(service);
    // Absent and set to false read the same.
    return it != gServiceSid.end() && it->second;
}

}  // namespace details

bool setMinSchedulerPolicy(const sp<IBase>& service, int policy, int priority) {
    if (service == nullptr) return false;
    std::lock_guard<std::mutex> lock(gSchedLock);
    // A later call for the same service replaces the earlier setting.
    gServicePrio[service] = details::SchedPrio{policy, priority};
    return true;
}

bool setRequestingSid(const sp<IBase>& service, bool requesting) {
    if (service == nullptr) return false;
    std::lock_guard<std::mutex> lock(gSchedLock);
    gServiceSid[service] = requesting;
    return true;
}

void configureRpcThreadpool(size_t maxThreads, bool callerWillJoin) {
    ProcessState::self()->setThreadPoolConfiguration(maxThreads, callerWillJoin);
}

// The pool's other threads start here, so the caller's thread is one of maxThreads.
void joinRpcThreadpool() {
    ProcessState::self()->startThreadPool();
    IPCThreadState::self()->joinThreadPool(true);
}

}  // namespace hardware
}  // namespace android

namespace kv {
namespace hidltest {

void startServiceJournal() {
    std::lock_guard<std::mutex> lock(android::hardware::gTestLock);
    android::hardware::gJournal.clear();
    android::hardware::gJournalOn = true;
}

std::vector<std::string> takeServiceJournal() {
    std::lock_guard<std::mutex> lock(android::hardware::gTestLock);
    std::vector<std::string> out;
    // Swapping empties the journal but leaves recording on, so consecutive calls return
    // consecutive stretches.
    out.swap(android::hardware::gJournal);
    return out;
}

void stopServiceJournal() {
    std::lock_guard<std::mutex> lock(android::hardware::gTestLock);
    android::hardware::gJournalOn = false;
    android::hardware::gJournal.clear();
}

// Sets both switches at once and they stay until the next call; false with OK restores normal
// service.
void setServiceFailure(bool lookupsFail, int registerError) {
    std::lock_guard<std::mutex> lock(android::hardware::gTestLock);
    android::hardware::gLookupsFail = lookupsFail;
    android::hardware::gRegisterError = registerError;
}

}  // namespace hidltest
}  // namespace kv
