// Shared between the parts of the simulated kernel.
//
// Lock order: there is none to keep, because every lock of the framework is a leaf: the
// registry, file table, mapping table, poll, journal and physmem locks are each held only
// for a lookup or an update of their own tables (and the system calls that go with them),
// never while another of them is taken, and never while a driver or an injected handler
// runs. Objects whose destruction calls a driver (OpenFile) are released after unlocking.
#ifndef SIMKERNEL_INTERNAL_H
#define SIMKERNEL_INTERNAL_H

#include <simkernel/sim_control.h>

#include <cstdint>
#include <string>

namespace simkernel {
namespace detail {

// Loads the driver modules once per process; a call from inside the loading (a module's
// registration) returns at once.
void ensureModulesLoaded();

// The request layout of <linux/ioctl.h>, which the device's kernel shares.
namespace ioc {
constexpr unsigned kNrBits = 8, kTypeBits = 8, kSizeBits = 14, kDirBits = 2;
constexpr unsigned kSizeShift = kNrBits + kTypeBits;
constexpr unsigned kDirShift = kSizeShift + kSizeBits;
constexpr unsigned kWrite = 1;  // the caller hands the record to the driver
constexpr unsigned kRead = 2;   // the driver hands the record back
constexpr unsigned dir(unsigned long request) { return (request >> kDirShift) & ((1u << kDirBits) - 1); }
constexpr size_t size(unsigned long request) { return (request >> kSizeShift) & ((1u << kSizeBits) - 1); }
}  // namespace ioc

// What an injection rule makes of a request.
struct Injected {
    enum Kind { None, Error, Result, Handler } kind = None;
    long value = 0;  // Error: the errno; Result: the value
    control::IoctlHandler handler;
};
// Takes (and counts down) the first rule that matches; `request` only counts for ioctls.
Injected takeInjection(control::Op op, const std::string &path, unsigned long request);
void record(control::Request &&request);
pid_t currentTid();

}  // namespace detail
}  // namespace simkernel

#endif
