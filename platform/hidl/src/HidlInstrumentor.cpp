// The instrumentor: its callbacks come from the process's instrumentation registry (on
// the device, libraries that a property names; here, the test control).
#include <hidl/HidlInstrumentor.h>
#include <hidl/test/HidlTestControl.h>

#include <log/log.h>

#include <mutex>

namespace {
std::mutex gRegistryLock;  // guards gRegistry
std::vector<android::hardware::details::InstrumentationCallback> gRegistry;
}  // namespace

namespace android {
namespace hardware {
namespace details {

HidlInstrumentor::HidlInstrumentor(const std::string& package, const std::string& interface)
    : mEnableInstrumentation(false), mInstrumentationLibPackage(package), mInterfaceName(interface) {
    configureInstrumentation(false);
}

HidlInstrumentor::~HidlInstrumentor() {}

void HidlInstrumentor::configureInstrumentation(bool log_extension) {
    std::vector<InstrumentationCallback> callbacks;
    {
        std::lock_guard<std::mutex> lock(gRegistryLock);
        callbacks = gRegistry;
    }
    const bool enable = !callbacks.empty();
    // The list first: a reader that sees the flag set finds a list that goes with it.
    std::atomic_store(&mInstrumentationCallbacks, std::shared_ptr<const std::vector<InstrumentationCallback>>(
                                                          std::make_shared<std::vector<InstrumentationCallback>>(std::move(callbacks))));
    mEnableInstrumentation.store(enable, std::memory_order_release);
    if (log_extension) {
        __android_log_print(ANDROID_LOG_INFO, "HidlInstrumentor", "%s::%s instrumentation %s",
                            mInstrumentationLibPackage.c_str(), mInterfaceName.c_str(),
                            enable ? "enabled" : "disabled");
    }
}

}  // namespace details
}  // namespace hardware
}  // namespace android

namespace kv {
namespace hidltest {
void setInstrumentationCallbacks(const std::vector<android::hardware::details::InstrumentationCallback>& callbacks) {
    std::lock_guard<std::mutex> lock(gRegistryLock);
    gRegistry = callbacks;
}
}  // namespace hidltest
}  // namespace kv
