/*
 * OS device layer: the only way the system's code reaches device nodes.
 *
 * On the device these are the system calls of the same name. On a host, a node that a
 * simulated driver has claimed (see <simkernel/sim_driver.h>) is served by that driver,
 * in the device's kernel service (<simkernel/sim_remote.h>); every other path and
 * descriptor goes to the real system call.
 * Errors follow the system calls: -1 (or MAP_FAILED / NULL) with errno set.
 */
#ifndef OS_OS_DEVICE_H
#define OS_OS_DEVICE_H

#include <poll.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

int os_open(const char *pszPath, int s32Flags, ...);
int os_close(int s32Fd);
int os_ioctl(int s32Fd, unsigned long ulRequest, ...);
ssize_t os_read(int s32Fd, void *pBuf, size_t szLen);
ssize_t os_write(int s32Fd, const void *pBuf, size_t szLen);
/* 64-bit offsets: flash partitions lie beyond 2 GiB. */
int64_t os_lseek(int s32Fd, int64_t s64Offset, int s32Whence);
/* The offset is 64-bit: physical addresses of media memory may lie above 2 GiB. */
void *os_mmap(void *pAddr, size_t szLen, int s32Prot, int s32Flags, int s32Fd, uint64_t u64Offset);
int os_munmap(void *pAddr, size_t szLen);
int os_poll(struct pollfd *pstFds, nfds_t nFds, int s32TimeoutMs);
int os_fstat(int s32Fd, struct stat *pstStat);
int os_stat(const char *pszPath, struct stat *pstStat);
char *os_realpath(const char *pszPath, char *pszResolved);

#ifdef __cplusplus
}
#endif

#endif
