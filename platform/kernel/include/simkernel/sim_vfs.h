/*
 * The simulated kernel's file layer, as the host OS device layer calls it. Every function
 * returns what the system call would, with the error as -errno instead of errno. Paths are
 * absolute and normalised by the caller.
 */
#ifndef SIMKERNEL_SIM_VFS_H
#define SIMKERNEL_SIM_VFS_H

#include <poll.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace simkernel {
namespace vfs {

// Whether a driver claims `path`.
bool claims(const std::string &path);
// Whether `fd` is an open simulated descriptor.
bool isOpen(int fd);

// -ENOENT when no driver claims `path`. The kernel service hands over the eventfd that is
// the caller's descriptor (`efd`, owned by the file from then on); -1 makes one.
int open(const std::string &path, int flags, int efd = -1);
int close(int fd);
long ioctl(int fd, unsigned long request, void *arg);
ssize_t read(int fd, void *buf, size_t len);
ssize_t write(int fd, const void *buf, size_t len);
// Returns the address, or nullptr with *err set.
void *mmap(int fd, void *addr, size_t len, int prot, int flags, uint64_t offset, int *err);
// Returns 1 when `addr` was not mapped from a simulated node (the caller unmaps it itself).
int munmap(void *addr, size_t len);
// Any mix of simulated and real descriptors.
int poll(struct pollfd *fds, nfds_t nfds, int timeoutMs);
int fstat(int fd, struct stat *st);
int stat(const std::string &path, struct stat *st);

}  // namespace vfs
}  // namespace simkernel

#endif
