// The transport's hardware service registry. The broker keeps it (in loopback mode it is
// kept in-process); the HAL runtime's defaultServiceManager, getRawServiceInternal and
// registerAsServiceInternal are built on these calls.
//
// Names are "package@major.minor::IName/instance". An entry lasts until it is replaced
// or the process that owns its object ends.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include <hwbinder/HwBinderConstants.h>
#include <hwbinder/IBinder.h>

namespace android {
namespace hardware {
namespace registry {

// Registers (or replaces) name -> service. BAD_VALUE for a malformed name or a null
// service; DEAD_OBJECT without a broker.
status_t addService(const std::string& name, const sp<IBinder>& service);

// The service registered under name, or null. With waitForIt a missing name is waited
// for up to kServiceWaitTimeoutMs.
sp<IBinder> getService(const std::string& name, bool waitForIt);

// Registered names, sorted.
std::vector<std::string> listServices();

struct ServiceInfo {
    std::string name;
    pid_t pid;  // of the process owning the object
};
std::vector<ServiceInfo> listServiceInfo();
// The processes other than its owner that hold a reference to the named service's object
// (none when it is not registered; this process itself in loopback mode is not counted).
std::vector<pid_t> listServiceClients(const std::string& name);

// Told (on a binder thread of this process; the pool is started) of each registration of
// fqName ("package@1.0::IName") with the given instance ("" for every instance): first
// once for each existing registration with preexisting true, then for each new one with
// preexisting false, in order. The subscription lasts as long as this process.
using RegistrationCallback =
        std::function<void(const std::string& fqName, const std::string& instance, bool preexisting)>;
status_t registerForNotifications(const std::string& fqName, const std::string& instance,
                                  RegistrationCallback callback);

// Splits "fqName/instance"; false when the name has no such form.
bool splitServiceName(const std::string& name, std::string* fqName, std::string* instance);

}  // namespace registry
}  // namespace hardware
}  // namespace android
