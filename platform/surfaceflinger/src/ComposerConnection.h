// One socket to the composer. Requests on it are serialised by its lock.
#pragma once

#include "ComposerWire.h"

#include <utils/Errors.h>
#include <utils/Mutex.h>
#include <utils/RefBase.h>

namespace android {

class ComposerConnection : public virtual RefBase {
public:
    // A new connection, or null when the composer cannot be reached.
    static sp<ComposerConnection> connect();
    // The process-wide connection used by the static calls and transactions.
    static sp<ComposerConnection> shared();

    ~ComposerConnection() override;

    // Sends one request (changes follow it when u32ChangeCount says so; fdPass >= 0 travels
    // with it) and waits for the reply. DEAD_OBJECT when the composer is gone.
    status_t call(const composer::WireRequest &request, const composer::WireChange *changes,
                  int fdPass, composer::WireReply *reply);

private:
    explicit ComposerConnection(int fd) : m_s32Fd(fd) {}

    Mutex m_lock;  // one exchange at a time
    int m_s32Fd;
};

}  // namespace android
