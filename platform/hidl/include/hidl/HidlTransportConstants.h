// HAL runtime: every number the runtime chooses for itself, in one place.
//
// The interface packages number their own methods from FIRST_CALL_TRANSACTION (1)
// upwards; an interface may use codes up to LAST_CALL_TRANSACTION (0x00ffffff). The base
// operations of IBase that cross the binder use the reserved codes below, which lie above
// that range, so an interface's own codes and the base codes never meet.
#pragma once

#include <cstddef>
#include <cstdint>

#include <utils/Errors.h>

#include <hwbinder/HwBinderConstants.h>

namespace android {
namespace hardware {

// Reserved transaction codes of the base operations, handled by BnHwBase::onTransact.
// linkToDeath and unlinkToDeath never cross: a proxy links to its remote binder itself.
enum : uint32_t {
    HIDL_FIRST_RESERVED_TRANSACTION = 0x0f000000,
    HIDL_INTERFACE_CHAIN_TRANSACTION = 0x0f000001,
    HIDL_DEBUG_TRANSACTION = 0x0f000002,
    HIDL_INTERFACE_DESCRIPTOR_TRANSACTION = 0x0f000003,
    HIDL_GET_HASH_CHAIN_TRANSACTION = 0x0f000004,
    HIDL_SET_HAL_INSTRUMENTATION_TRANSACTION = 0x0f000005,
    HIDL_PING_TRANSACTION = 0x0f000006,
    HIDL_GET_DEBUG_INFO_TRANSACTION = 0x0f000007,
    HIDL_NOTIFY_SYSPROPS_CHANGED_TRANSACTION = 0x0f000008,
    HIDL_LAST_RESERVED_TRANSACTION = 0x0f0000ff,
};

// The base stub's answer for a code that no operation of the interface owns.
constexpr status_t kHidlUnknownCodeAnswer = UNKNOWN_TRANSACTION;

// How long a lookup with the retry flag set waits for a service to be registered before
// it answers null (the registry's own wait). A lookup without the flag answers at once.
constexpr int kServiceLookupRetryTimeoutMs = kServiceWaitTimeoutMs;

// One-way calls that a passthrough wrapper's task runner holds at most.
constexpr size_t kPassthroughOnewayQueueLimit = 3000;

// The HAL trace tag: bit 11 of the enabled trace tags.
constexpr uint64_t kHalTraceTag = 0x800;

// Largest transaction the transport carries (its own limit; a larger one fails with
// FAILED_TRANSACTION). Kept here so callers that size requests see the figure.
constexpr size_t kHidlTransactionSizeCap = kMaxTransactionBytes;

// Where the passthrough loader finds implementations: DIR + "<package>@<ver>" + SUFFIX + ".so",
// with the fetch entry "HIDL_FETCH_" + interface name.
constexpr const char kPassthroughLibDir[] = "/vendor/lib/hw/";
constexpr const char kPassthroughLibSuffix[] = "-impl";
constexpr const char kPassthroughFetchPrefix[] = "HIDL_FETCH_";

// The device's list of HALs used in their clients' processes (passthrough transport):
// one "<package>@<ver>::<IName> <instance>" a line, '#' starts a comment. A lookup of a
// listed HAL (get-stub flag clear) loads the implementation into the caller and hands it
// out inside its passthrough wrapper; every other HAL is looked up over the binder.
constexpr const char kPassthroughManifestPath[] = "/vendor/etc/kvhal_passthrough.manifest";

// Status messages that the generated code builds for failures of its own; both carry
// Status::EX_TRANSACTION_FAILED (-129).
constexpr const char kOnewayQueueFullMessage[] = "Passthrough oneway function queue exceeds maximum size.";
constexpr const char kCannotWrapMessage[] = "Cannot wrap passthrough interface.";

// DebugInfo.arch of every process of this build.
constexpr int32_t kDebugInfoArch32Bit = 2;

}  // namespace hardware
}  // namespace android
