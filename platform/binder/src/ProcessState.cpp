// android::ProcessState and IPCThreadState: the binder's face of the transport's state in
// this process's binder domain.
#include <binder/IPCThreadState.h>
#include <binder/ProcessState.h>

#include <cstring>
#include <mutex>

#include <hwbinder/HwBinderConstants.h>
#include <hwbinder/IPCThreadState.h>

#include "Objects.h"

namespace android {

namespace {
// Guards the three variables below. It is not recursive, so code holding it must not call domain()
// or self().
std::mutex g_lock;
ProcessState* g_self = nullptr;  // held for the process's life
uint32_t g_domain = hardware::kDomainBinder;
// Set by the first domain() call; after that g_domain no longer changes.
bool g_domainFixed = false;

// Matches the whole path exactly and leaves out untouched when it returns false.
bool driverDomain(const char* driver, uint32_t* out) {
    if (!driver) return false;
    if (strcmp(driver, "/dev/binder") == 0) {
        *out = hardware::kDomainBinder;
    } else if (strcmp(driver, "/dev/vndbinder") == 0) {
        *out = hardware::kDomainVndBinder;
    } else {
        return false;
    }
    return true;
}
}  // namespace

namespace binderobj {
uint32_t domain() {
    std::lock_guard<std::mutex> lock(g_lock);
    // Even a plain query fixes the domain, because the caller may go on to use the transport with
    // the answer.
    g_domainFixed = true;
    return g_domain;
}
sp<hardware::ProcessState> transport() { return hardware::ProcessState::selfForDomain(domain()); }
}  // namespace binderobj

sp<ProcessState> ProcessState::self() {
    // Fetched before the lock is taken, since domain() takes g_lock itself and would deadlock
    // below.
    uint32_t d = binderobj::domain();
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_self) {
        g_self = new ProcessState(d);
        // This extra strong reference is never dropped. Without it the object would be deleted
        // when the last sp returned to a caller went away, leaving g_self dangling.
        g_self->incStrong(&g_self);
    }
    return g_self;
}

sp<ProcessState> ProcessState::initWithDriver(const char* driver) {
    uint32_t d;
    if (!driverDomain(driver, &d)) return nullptr;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        // Naming the domain already in use is accepted, so repeated calls with the same driver
        // work. Once /dev/binder is fixed, asking for /dev/vndbinder gives null.
        if (g_domainFixed && g_domain != d) return nullptr;
        g_domain = d;
    }
    // Reached after the inner scope has released g_lock, which self() takes again.
    return self();
}

status_t ProcessState::initLoopback() { return hardware::ProcessState::initLoopback(); }

// Looks up the transport's state as soon as this object is made. The result is not kept; each
// method looks it up again by mDomain. This runs under g_lock when called from self().
ProcessState::ProcessState(uint32_t domain) : mDomain(domain) { hardware::ProcessState::selfForDomain(mDomain); }
ProcessState::~ProcessState() {}

bool ProcessState::isLoopback() const { return hardware::ProcessState::selfForDomain(mDomain)->isLoopback(); }
bool ProcessState::isConnected() const { return hardware::ProcessState::selfForDomain(mDomain)->isConnected(); }
const char* ProcessState::getDriverName() const {
    return mDomain == hardware::kDomainVndBinder ? "/dev/vndbinder" : "/dev/binder";
}

void ProcessState::startThreadPool() { hardware::ProcessState::selfForDomain(mDomain)->startThreadPool(); }

// Zero is raised to one, so 0 and 1 ask for the same pool.
status_t ProcessState::setThreadPoolMaxThreadCount(size_t maxThreads) {
    return hardware::ProcessState::selfForDomain(mDomain)->setThreadPoolConfiguration(maxThreads ? maxThreads : 1,
                                                                                      false);
}

size_t ProcessState::getThreadPoolMaxTotalThreadCount() const {
    return hardware::ProcessState::selfForDomain(mDomain)->getMaxThreads();
}

void ProcessState::giveThreadPoolName() { hardware::ProcessState::selfForDomain(mDomain)->giveThreadPoolName(); }

// ---------------------------------------------------------------- IPCThreadState

IPCThreadState* IPCThreadState::self() {
    // One object per thread, gone when the thread exits, so the pointer must not be kept for use
    // by another thread.
    static thread_local IPCThreadState state;
    return &state;
}

pid_t IPCThreadState::getCallingPid() const {
    // The transport state is looked up at each call, and the lookup fixes the domain if nothing
    // has done so yet.
    return hardware::IPCThreadState::selfForDomain(binderobj::domain())->getCallingPid();
}

uid_t IPCThreadState::getCallingUid() const {
    return hardware::IPCThreadState::selfForDomain(binderobj::domain())->getCallingUid();
}

void IPCThreadState::joinThreadPool(bool isMain) {
    // Makes sure the process object exists before this thread starts serving calls.
    ProcessState::self();
    hardware::IPCThreadState::selfForDomain(binderobj::domain())->joinThreadPool(isMain);
}

void IPCThreadState::stopProcess(bool immediate) {
    hardware::IPCThreadState::selfForDomain(binderobj::domain())->stopProcess(immediate);
}

}  // namespace android
