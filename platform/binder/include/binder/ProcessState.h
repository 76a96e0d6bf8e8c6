// android::ProcessState: this process's link to the binder. The first self() connects to
// the broker in the binder's domain; initWithDriver chooses the device first
// ("/dev/binder", the default, or "/dev/vndbinder": separate worlds with their own
// objects and service managers).
//
// Loopback mode (unit tests, one process, no broker): initLoopback() before first use,
// as for the hardware binder (<hwbinder/ProcessState.h>); every object then looks remote to
// whoever reads it and comes home as itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include <utils/RefBase.h>
#include <utils/StrongPointer.h>

namespace android {

class ProcessState : public virtual RefBase {
public:
    static sp<ProcessState> self();
    // Before self(): the binder device this process uses. Null for an unknown device or
    // once self() has chosen another one.
    static sp<ProcessState> initWithDriver(const char* driver);
    static status_t initLoopback();
    bool isLoopback() const;
    // False when the broker could not be reached (every call then fails with DEAD_OBJECT).
    bool isConnected() const;
    const char* getDriverName() const;

    // Starts the binder threads (once).
    void startThreadPool();
    status_t setThreadPoolMaxThreadCount(size_t maxThreads);
    size_t getThreadPoolMaxTotalThreadCount() const;
    void giveThreadPoolName();

    // Transport internals: the broker domain of this process's binder.
    uint32_t domain() const { return mDomain; }

private:
    explicit ProcessState(uint32_t domain);
    ~ProcessState() override;
    const uint32_t mDomain;
};

}  // namespace android
