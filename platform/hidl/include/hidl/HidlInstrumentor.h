// HAL runtime: the per-object instrumentor of proxies, stubs and passthrough wrappers.
//
// Generated code reads the enable flag once per call and walks the callback list at each
// event. The callbacks come from the process's instrumentation registry; configuring an
// instrumentor (setHALInstrumentation) takes a fresh copy of it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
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

// The callbacks as one configuration gave them. A reconfiguration (setHALInstrumentation,
// possibly on another thread while calls are under way) publishes a new list; a call
// keeps the one it took, so no list changes under a reader.
class InstrumentationCallbackList {
public:
    InstrumentationCallbackList() = default;
    explicit InstrumentationCallbackList(std::shared_ptr<const std::vector<InstrumentationCallback>> list)
        : mList(std::move(list)) {}
    std::vector<InstrumentationCallback>::const_iterator begin() const { return list().begin(); }
    std::vector<InstrumentationCallback>::const_iterator end() const { return list().end(); }
    size_t size() const { return list().size(); }
    bool empty() const { return list().empty(); }

private:
    const std::vector<InstrumentationCallback>& list() const {
        static const std::vector<InstrumentationCallback> kNone;
        return mList ? *mList : kNone;
    }
    std::shared_ptr<const std::vector<InstrumentationCallback>> mList;
};

class HidlInstrumentor {
public:
    // package: name with version ("vendor.korvane.hardware.hwtvmw@1.0"); interface: "IHwtvmw".
    HidlInstrumentor(const std::string& package, const std::string& interface);
    virtual ~HidlInstrumentor();

    bool isInstrumentationEnabled() const { return mEnableInstrumentation.load(std::memory_order_acquire); }
    // A snapshot: valid and unchanged for as long as the caller holds it.
    InstrumentationCallbackList getInstrumentationCallbacks() const {
        return InstrumentationCallbackList(std::atomic_load(&mInstrumentationCallbacks));
    }

protected:
    // Reloads the callbacks registered for this package; with log_extension the
    // reconfiguration is logged. Safe against calls reading the state at the same time.
    void configureInstrumentation(bool log_extension = true);

    std::atomic<bool> mEnableInstrumentation;
    std::shared_ptr<const std::vector<InstrumentationCallback>> mInstrumentationCallbacks;  // atomic_load/store only
    std::string mInstrumentationLibPackage;
    std::string mInterfaceName;
};

}  // namespace details
}  // namespace hardware
}  // namespace android
