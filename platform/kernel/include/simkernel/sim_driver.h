/*
 * Simulated kernel drivers for the host. A driver claims a device path; the OS device
 * layer (<os/os_device.h>) hands every operation on that path, and on descriptors opened
 * from it, to the driver. Drivers keep the state a kernel would keep: the drivers of the
 * device's modules run in the kernel service, one for the device (<simkernel/sim_remote.h>),
 * so they reach the caller's memory only through `user::` below, as a kernel's copy to
 * and from user space. Tests drive them through <simkernel/sim_control.h>.
 */
#ifndef SIMKERNEL_SIM_DRIVER_H
#define SIMKERNEL_SIM_DRIVER_H

#include <poll.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <string>

namespace simkernel {

// One open descriptor of a simulated node. `fd` is a real, unique descriptor number
// (an eventfd), so poll() and select() on it work; drivers signal readiness through
// `setReadable`/`setWritable`-style helpers of SimFile.
struct SimFile {
    int fd = -1;     // the opener's descriptor number
    pid_t pid = 0;   // the process that opened it
    int flags = 0;
    std::string path;
    void *priv = nullptr;  // the driver's per-open state

    // Poll readiness as the driver reports it; wakes pollers of this descriptor.
    void setPollEvents(short events);
    short pollEvents() const;

    // The framework's copy of the readiness; read and write it only through the two
    // functions above (they hold the framework's poll lock).
    short pollEvents_ = 0;
};

class SimDriver {
public:
    virtual ~SimDriver() = default;
    // Each returns what the system call would: >= 0 on success, or -errno.
    virtual int open(SimFile &file) { return 0; }
    virtual int release(SimFile &file) { return 0; }
    virtual long ioctl(SimFile &file, unsigned long request, void *arg) { return -25 /* ENOTTY */; }
    virtual ssize_t read(SimFile &file, void *buf, size_t len) { return -22 /* EINVAL */; }
    virtual ssize_t write(SimFile &file, const void *buf, size_t len) { return -22; }
    // Returns the address to hand back, or nullptr with *err set to an errno.
    virtual void *mmap(SimFile &file, void *addr, size_t len, int prot, int flags, uint64_t offset, int *err) {
        *err = 19 /* ENODEV */;
        return nullptr;
    }
    // Default: unmaps a range that physmem::map handed out, else -EINVAL.
    virtual int munmap(void *addr, size_t len);
    // Mode reported by fstat/stat (default: a character device).
    virtual mode_t mode() const { return S_IFCHR | 0666; }
    // In the kernel service: a process that made requests has ended (its files are released
    // as well, before or after). What a driver keeps for a process beyond its files goes here.
    virtual void processEnded(pid_t pid) {}
};

// Claims `path` for `driver` in this process (replacing an earlier claim). Thread-safe. A
// driver that a program or test registers itself serves that process only, ahead of the
// module drivers of the same path.
// Drivers are called from any thread, concurrently, as a kernel's are, and with no lock of
// the framework held: each driver locks its own state.
void registerDriver(const std::string &path, std::shared_ptr<SimDriver> driver);
void unregisterDriver(const std::string &path);
std::shared_ptr<SimDriver> findDriver(const std::string &path);
// A driver of a module (registered when the module loads). The module drivers serve where
// the kernel runs: in the kernel service, or in a process of the in-process mode, which
// loads every module of /vendor/lib/simkernel/ on first use.
void registerModuleDriver(const std::string &path, std::shared_ptr<SimDriver> driver);

// The process and user making the request being served (the kernel's `current`); this
// process outside a request.
pid_t callerPid();
uid_t callerUid();

// The caller's memory, as a kernel reaches it.
namespace user {
// 0, or -EFAULT when the caller's range cannot be read or written.
int copyFrom(void *dst, const void *user, size_t len);
int copyTo(void *user, const void *src, size_t len);
// Maps physical memory into the caller (shared with every other mapping of the range);
// nullptr when it cannot.
void *map(uint64_t phys, size_t size);
// Unmaps what map() returned in the caller.
void unmap(void *user, size_t size);
// The caller's own address of an ioctl's argument: the driver is handed a copy of the
// record that the request code sizes, and reads more from here.
void *argument(void *arg);
}  // namespace user

// Simulated physical memory that drivers hand out and map: allocations are real shared
// mappings, so two mmaps of one physical range see the same bytes.
namespace physmem {
// Returns a page-aligned physical address, or 0 when `size` cannot be had.
uint64_t alloc(size_t size);
void free(uint64_t phys);
// Address in this process of the physical range, or nullptr when it is not allocated
// (outside the kernel service, the service's memory is mapped).
void *map(uint64_t phys, size_t size);
// Unmaps the mapping that map() returned at `addr` (any other address is left alone).
void unmap(void *addr, size_t size);
// Whether `addr` is an address that map() returned and that is still mapped.
bool isMapped(const void *addr);
}  // namespace physmem

// Registers a module's driver type for `path` when the module loads:
//   SIMKERNEL_REGISTER_DRIVER("/dev/kv_sys", KvSysDriver);
struct DriverRegistrar {
    DriverRegistrar(const char *path, std::shared_ptr<SimDriver> driver) { registerModuleDriver(path, std::move(driver)); }
};
#define SIMKERNEL_CAT2(a, b) a##b
#define SIMKERNEL_CAT(a, b) SIMKERNEL_CAT2(a, b)
#define SIMKERNEL_REGISTER_DRIVER(path, Type) \
    static ::simkernel::DriverRegistrar SIMKERNEL_CAT(g_simkernelRegistrar, __LINE__)(path, std::make_shared<Type>())

}  // namespace simkernel

#endif
