// Limits, time-outs and reserved values of the hardware-binder transport.
// Every other file takes these from here; nothing restates them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace android {
namespace hardware {

// Where the broker (/system/bin/hwbinderd) listens.
constexpr const char kHwBinderSocketPath[] = "/dev/socket/hwbinder";

// The broker keeps separate worlds, as the device keeps its binder devices apart: the
// hardware binder, the binder and the vendor binder. A process has a connection set, objects,
// handles and a service registry in each domain it uses; nothing crosses between them.
constexpr uint32_t kDomainHwBinder = 0;
constexpr uint32_t kDomainBinder = 1;
constexpr uint32_t kDomainVndBinder = 2;
constexpr uint32_t kDomainCount = 3;

// Largest transaction: the parcel's data plus the copies of all its buffers and
// native-handle ints. A bigger request or reply fails with FAILED_TRANSACTION.
constexpr size_t kMaxTransactionBytes = 1u << 20;  // 1 MiB

// Most objects (buffers, handles, binders) and file descriptors one transaction may carry.
constexpr size_t kMaxTransactionObjects = 4096;
constexpr size_t kMaxTransactionFds = 250;  // below the kernel's SCM_MAX_FD (253)

// What the broker keeps for one slow peer: bytes queued to one connection, and bytes of
// transactions waiting for one process. Past the first the connection is cut; past the
// second new calls to the process fail with FAILED_TRANSACTION.
constexpr size_t kMaxQueuedConnectionBytes = 16u << 20;
constexpr size_t kMaxQueuedProcessBytes = 16u << 20;
// Everything the broker holds for one process (by pid, all its domains and connections):
// output it has not read, transactions and registry notifications waiting for it. Past
// this the process is dropped - its connections cut, which is its end to the others.
constexpr size_t kMaxHeldProcessBytes = 32u << 20;

// Input the broker buffers: for one process (all its connections) and in total. A read
// that would pass either cuts the connection it came on.
constexpr size_t kMaxProcessInputBytes = 8u << 20;
constexpr size_t kMaxBufferedInputBytes = 64u << 20;

// Connections the broker accepts from one process (every kind, every domain).
constexpr size_t kMaxConnectionsPerProcess = 256;

// Direct channels (a calling thread to the owner of one node): most one process may hold as
// a caller, and most one process serves. Past either, calls go through the broker.
constexpr size_t kMaxDirectChannelsPerProcess = 64;
constexpr size_t kMaxDirectChannelsServed = 256;

// A new connection that has not said hello within this is dropped.
constexpr int kHelloTimeoutMs = 2000;

// How long a process waits for the broker to take its connection and answer its hello.
constexpr int kConnectTimeoutMs = 2000;

// How long a service lookup with waitForIt waits for the name to be registered.
constexpr int kServiceWaitTimeoutMs = 5000;

// Binder threads a process starts with ProcessState::startThreadPool() unless
// setThreadPoolConfiguration() says otherwise.
constexpr size_t kDefaultMaxBinderThreads = 4;

// Longest service name accepted by the registry ("package@1.0::IName/instance").
constexpr size_t kMaxServiceNameLength = 255;

// The broker's own calls travel as transactions on this handle; it never names a node.
constexpr uint32_t kBrokerHandle = 0;

// Transaction that the registry sends (one-way) to a registration listener; its data
// is written by the registry (see HwServiceRegistry.h).
constexpr uint32_t kRegistrationNotificationCode = 1;
constexpr const char kRegistrationListenerToken[] = "kv.hwbinder@1.0::IRegistrationListener";

}  // namespace hardware
}  // namespace android
