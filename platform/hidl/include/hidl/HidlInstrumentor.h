// HAL runtime: the per-object instrumentor of proxies, stubs and passthrough wrappers.
//
// Generated code reads the enable flag once per call and walks the callback list at each
// event. The callbacks come from the process's instrumentation registry; configuring an
// instrumentor (setHALInstrumentation) takes a fresh copy of it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace android {
namespace hardware {
namespace details {

enum InstrumentationEvent {
    SERVER_API_ENTRY = 0,
    SERVER_API_EXIT,
    CLIENT_API_ENTRY,
    CLIENT_API_EXIT,
    SYNC_CALLBACK_ENTRY,
    SYNC_CALLBACK_EXIT,
    ASYNC_CALLBACK_ENTRY,
    ASYNC_CALLBACK_EXIT,
    PASSTHROUGH_ENTRY,
    PASSTHROUGH_EXIT,
};

// (event, package without version, version, interface, method, addresses of the
// arguments or results in declaration order)
using InstrumentationCallback = std::function<void(const InstrumentationEvent event, const char* package,
                                                   const char* version, const char* interface,
                                                   const char* method, std::vector<void*>* args)>;

class HidlInstrumentor {
public:
    // package: name with version ("vendor.korvane.hardware.hwtvmw@1.0"); interface: "IHwtvmw".
    HidlInstrumentor(const std::string& package, const std::string& interface);
    virtual ~HidlInstrumentor();

    bool isInstrumentationEnabled() const { return mEnableInstrumentation; }
    const std::vector<InstrumentationCallback>& getInstrumentationCallbacks() const {
        return mInstrumentationCallbacks;
    }

protected:
    // Reloads the callbacks registered for this package; with log_extension the
    // reconfiguration is logged.
    void configureInstrumentation(bool log_extension = true);

    bool mEnableInstrumentation;
    std::vector<InstrumentationCallback> mInstrumentationCallbacks;
    std::string mInstrumentationLibPackage;
    std::string mInterfaceName;
};

}  // namespace details
}  // namespace hardware
}  // namespace android
