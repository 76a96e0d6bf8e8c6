/*
 * Test control of the simulated kernel: what the drivers were asked (the journal), answers
 * and failures a test injects, and the triggers of what a kernel would start on its own.
 * Only tests and the simulated drivers include this header, never the system's code.
 */
#ifndef SIMKERNEL_SIM_CONTROL_H
#define SIMKERNEL_SIM_CONTROL_H

#include <simkernel/sim_driver.h>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace simkernel {
namespace control {

// The journal, the injection rules, the open files and physical memory are the device's:
// in a process whose drivers run in the kernel service, these calls act there (a test sees
// and injects into the requests of every process). Handlers, withFile and setPollEvents
// act on the drivers of the calling process only (its own, or all in the in-process mode).

// ---------------------------------------------------------------- journal
enum class Op { Open, Close, Read, Write, Ioctl, Mmap, Munmap };

// One request to a simulated driver, in the order the requests ended.
struct Request {
    Op op = Op::Ioctl;
    std::string path;
    int fd = -1;
    unsigned long request = 0;  // ioctl: the request code
    uint64_t arg = 0;           // ioctl: the argument as a number; mmap: the offset; read/write: the length
    // ioctl: the record (_IOC_SIZE bytes at the argument) as the driver was given it
    // (direction _IOC_WRITE) and as the caller got it back (_IOC_READ); write: the data
    // written (before); read: the data read (after).
    std::vector<uint8_t> before;
    std::vector<uint8_t> after;
    int64_t result = 0;  // what the call returned (an mmap: the address), -1 on failure
    int err = 0;         // errno when result is -1
    pid_t tid = 0;
    pid_t pid = 0;  // the process that made the request
};
template <typename A>
void fields(A &a, Request &r) {
    a(r.op, r.path, r.fd, r.request, r.arg, r.before, r.after, r.result, r.err, r.tid, r.pid);
}

// A copy of the journal, oldest first. It keeps the newest `journalLimit()` requests.
std::vector<Request> journal();
void clearJournal();
void setJournalLimit(size_t entries);  // default 10000
size_t journalLimit();

// ---------------------------------------------------------------- injection
// Rules are kept per request code in the order given; a request takes the first rule
// that matches it. An empty `path` matches every path. Injected requests are journaled.
constexpr unsigned kAlways = ~0u;

// The next `count` ioctls with `request` fail with `err` (the driver is not called).
void failNextIoctl(unsigned long request, int err, unsigned count = 1, const std::string &path = "");
// The next `count` ioctls with `request` return `value` (>= 0; the driver is not called).
void returnNextIoctl(unsigned long request, long value, unsigned count = 1, const std::string &path = "");
// The next `count` ioctls with `request` are answered by `handler` instead of the driver;
// it returns what the driver would (>= 0 or -errno) and runs with no framework lock held.
using IoctlHandler = std::function<long(SimFile &file, unsigned long request, void *arg)>;
void handleIoctl(unsigned long request, IoctlHandler handler, unsigned count = kAlways, const std::string &path = "");
// The next `count` opens, reads, writes or mmaps (op) of `path` fail with `err`.
void failNext(Op op, const std::string &path, int err, unsigned count = 1);
void clearInjections();

// ---------------------------------------------------------------- triggers
// Descriptors of the calling process open on `path`, in the order they were opened.
std::vector<int> openFiles(const std::string &path);
// Runs `fn` on the open file of `fd` (with no framework lock held); false if `fd` is not
// an open simulated descriptor.
bool withFile(int fd, const std::function<void(SimFile &)> &fn);
// Sets the readiness of `fd` as its driver would, waking its pollers.
bool setPollEvents(int fd, short events);

// ---------------------------------------------------------------- physical memory
// Total bytes physmem::alloc hands out at most (default 256 MiB); lowering it below what
// is in use only makes later allocations fail.
void setPhysmemLimit(size_t bytes);
size_t physmemLimit();
size_t physmemInUse();

}  // namespace control
}  // namespace simkernel

#endif
