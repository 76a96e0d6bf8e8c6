// Test control of the transport: in loopback mode (ProcessState::initLoopback()) a journal
// of the transactions made and ways to inject failures and deaths; across processes, what
// went over direct channels. For tests only; the
// system's code never includes this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <hwbinder/IBinder.h>

namespace android {
namespace hardware {
namespace testctl {

struct TransactionRecord {
    int32_t handle;
    uint32_t code;
    uint32_t flags;
    size_t dataSize;
    size_t objectCount;
    status_t result;  // what transact answered
};

// Every loopback transaction since the last clear, in order.
std::vector<TransactionRecord> loopbackJournal();
void clearLoopbackJournal();

// The next loopback transaction answers err without reaching the object.
void failNextLoopbackTransaction(status_t err);

// As if the process owning the object had ended: its proxies' death recipients run (on
// this thread), calls to it answer DEAD_OBJECT and its registrations are removed.
// Takes the object or a proxy of it; false when it is not known to the transport.
bool killLoopbackNode(const sp<IBinder>& binder);

// Across processes (hardware domain): two-way calls this process made on direct channels,
// calls it served on them, and the channels it serves now.
uint64_t directCallsMade();
uint64_t directCallsServed();
size_t directChannelsOpen();

}  // namespace testctl
}  // namespace hardware
}  // namespace android
