// android::IPCThreadState: the calling thread's part of the binder - who is calling while it
// serves a transaction, and joining the thread pool.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include <utils/Errors.h>

namespace android {

class Parcel;

class IPCThreadState {
public:
    static IPCThreadState* self();

    // The caller of the transaction this thread serves (stamped by the broker from the
    // caller's socket credentials); this process's own ids when it serves none.
    pid_t getCallingPid() const;
    uid_t getCallingUid() const;

    // Serves incoming binder transactions on this thread until the pool is stopped.
    void joinThreadPool(bool isMain = true);
    void flushCommands() {}
    void stopProcess(bool immediate = true);

private:
    IPCThreadState() = default;
};

}  // namespace android
