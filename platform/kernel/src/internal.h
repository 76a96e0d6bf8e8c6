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
#include <simkernel/sim_wire.h>

#include <stddef.h>

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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
size_t pageSize();

// The registry: this process's drivers first, then (withModules) the modules' drivers.
std::shared_ptr<SimDriver> findDriver(const std::string &path, bool withModules);
// Every path a driver claims here, with the mode stat reports.
std::vector<std::pair<std::string, mode_t>> claimedPaths();
// Every driver once (a driver may claim several paths).
std::vector<std::shared_ptr<SimDriver>> allDrivers();

// ---------------------------------------------------------------- the kernel service
// The request the service is serving on this thread (none in a client or in-process).
struct Caller {
    bool active = false;
    pid_t pid = 0;
    uid_t uid = 0;
    pid_t tid = 0;
    int fd = -1;             // the caller's descriptor number
    uint64_t userArg = 0;    // an ioctl's argument as the caller gave it
    int channel = -1;        // the caller's connection, for its memory
};
Caller &caller();
// This process is the kernel service (set before it serves).
void becomeService();
// A descriptor that a control call hands back with its result (the service closes it).
int &replyFd();

namespace wire {
// One message; false when the peer has gone or the message is malformed.
bool send(int sock, const Header &h, const void *payload, size_t len, const int *fds = nullptr, int nfds = 0);
bool recv(int sock, Header *h, std::vector<uint8_t> *payload, std::vector<int> *fds);
}  // namespace wire

// The client side: requests of a process whose drivers run in the service.
namespace client {
bool claims(const std::string &path, mode_t *mode);
bool isOpen(int fd);
std::string pathOf(int fd);  // "" when `fd` is not the service's
int open(const std::string &path, int flags);
int close(int fd);
long ioctl(int fd, unsigned long request, void *arg);
ssize_t read(int fd, void *buf, size_t len);
ssize_t write(int fd, const void *buf, size_t len);
void *mmap(int fd, void *addr, size_t len, int prot, int flags, uint64_t offset, int *err);
int munmap(void *addr, size_t len);  // 1 when the range is not a mapping of the service
int pollEvents(int fd);              // the readiness, or -errno
// A control call; `fd` receives a descriptor the service sent with the result (or -1).
bool control(const std::string &name, const std::vector<uint8_t> &in, std::vector<uint8_t> *out, int *fd);
}  // namespace client

// Physical memory's backing: a duplicate of the memfd holding `phys`, its page-aligned
// offset there and the distance of `phys` from it. False when `size` bytes are not there.
bool physBacking(uint64_t phys, size_t size, int *memfd, uint64_t *offset, size_t *lead);
// Records a mapping that the service's memory gave this process (physmem::unmap and
// isMapped know it).
void physAdopt(void *addr, void *base, size_t length);

}  // namespace detail
}  // namespace simkernel

#endif
