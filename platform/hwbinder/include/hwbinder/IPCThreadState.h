// IPCThreadState: the calling thread's part of the transport - its connection to the
// broker, and who is calling while it serves a transaction.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include <hwbinder/IBinder.h>
#include <hwbinder/Parcel.h>

namespace android {
namespace hardware {

class IPCThreadState {
public:
    static IPCThreadState* self();
    // The thread's state in a domain of the broker (see ProcessState::selfForDomain).
    static IPCThreadState* selfForDomain(uint32_t domain);

    // The caller of the transaction this thread serves (stamped by the broker from the
    // caller's socket credentials); this process's own ids when it serves none.
    pid_t getCallingPid() const;
    uid_t getCallingUid() const;

    // Serves incoming transactions on this thread until the process stops the pool.
    void joinThreadPool(bool isMain = true);
    // Every command is written at once; kept for the runtime's callers.
    void flushCommands();
    // Ends the thread pool: pooled threads leave joinThreadPool.
    void stopProcess(bool immediate = true);

    status_t transact(int32_t handle, uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags);

    struct Conn;  // internal
    Conn* conn() const { return mConn; }

private:
    friend struct ThreadStateAccess;
    explicit IPCThreadState(uint32_t domain);
    ~IPCThreadState();

    const uint32_t mDomain;
    const uint64_t mSeq;       // this thread, process-wide; names its direct channels
    Conn* mConn;
    pid_t mCallingPid;
    uid_t mCallingUid;
    int mServing = 0;          // transactions this thread is serving now
    bool mInPool = false;      // in joinThreadPool
    uint32_t mServedChannel = 0;  // the direct channel whose call it serves (0: none)
};

}  // namespace hardware
}  // namespace android
