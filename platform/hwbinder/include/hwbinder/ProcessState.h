// ProcessState: this process's link to the hardware-binder transport.
//
// Normal mode: the first ProcessState::self() connects to the broker at
// kHwBinderSocketPath (one process connection, whose close tells the broker this process
// has ended; each thread that transacts opens a connection of its own).
//
// Loopback mode (unit tests, one process, no broker): call ProcessState::initLoopback()
// before anything else uses the transport. Every object then looks remote to whoever
// reads it: a local BHwBinder written into a parcel reads back as a BpHwBinder, and a
// BpHwBinder written reads back as its local BHwBinder ("comes home"). A transaction on
// such a proxy is flattened exactly as for the broker (buffers copied and fixed up, fds
// duplicated, binders translated), served on the calling thread, and the reply is
// flattened back. The service registry works in-process. No thread pool is needed.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <utils/RefBase.h>

#include <hwbinder/IBinder.h>

namespace android {
namespace hardware {

class BpHwBinder;

class ProcessState : public virtual RefBase {
public:
    static sp<ProcessState> self();
    // This process's state in a domain of the broker (self() is kDomainHwBinder's); the
    // binder library keeps its objects in kDomainBinder. Null for an unknown domain.
    static sp<ProcessState> selfForDomain(uint32_t domain);
    uint32_t domain() const { return mDomain; }
    // Switches this process to loopback mode; fails (INVALID_OPERATION) once self() has
    // connected to a broker.
    static status_t initLoopback();
    bool isLoopback() const { return mLoopback; }
    // False when the broker could not be reached (every call then fails with DEAD_OBJECT).
    bool isConnected() const;

    // Starts the binder threads (once): maxThreads of them, one fewer when the caller
    // said it joins the pool itself.
    void startThreadPool();
    status_t setThreadPoolConfiguration(size_t maxThreads, bool callerJoinsPool);
    size_t getMaxThreads();
    void giveThreadPoolName();

    // The one proxy of this process for a handle (created when needed).
    sp<IBinder> getStrongProxyForHandle(int32_t handle);

    // Transport internals.
    struct Internal;
    Internal* internal() const { return mInternal; }

private:
    ProcessState(bool loopback, uint32_t domain);
    ~ProcessState() override;
    void spawnPooledThread(bool isMain);

    const bool mLoopback;
    const uint32_t mDomain;
    Internal* mInternal;
    std::mutex mLock;
    bool mThreadPoolStarted = false;
    size_t mMaxThreads;
    bool mCallerJoins = false;
    uint32_t mThreadSeq = 0;
};

}  // namespace hardware
}  // namespace android
