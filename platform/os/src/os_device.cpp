// The host's OS device layer: claimed device nodes go to the simulated kernel, every
// other path and descriptor to the real system call.
#include <os/os_device.h>

#include <simkernel/sim_vfs.h>

#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace vfs = simkernel::vfs;

namespace {

// On the host a FIFO stands for an input event device (a test writes input_event records
// into it): its event-type probe answers "synchronisation and key events".
bool answerInputProbe(int fd, unsigned long request, void *arg) {
    if (_IOC_TYPE(request) != 'E' || _IOC_NR(request) != 0x20 || _IOC_DIR(request) != _IOC_READ) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode) || arg == nullptr) return false;
    const size_t len = _IOC_SIZE(request);
    memset(arg, 0, len);
    if (len > 0) static_cast<unsigned char *>(arg)[0] = (1u << 0) | (1u << 1);  // EV_SYN, EV_KEY
    return true;
}

// The absolute path with "//", "." and ".." folded, as drivers claim them. Symbolic links
// are not followed: claimed nodes exist only in the simulated kernel.
std::string normalise(const char *path) {
    std::string full;
    if (path[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd)) full = cwd;
        full += '/';
    }
    full += path;
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= full.size()) {
        size_t end = full.find('/', at);
        if (end == std::string::npos) end = full.size();
        std::string part = full.substr(at, end - at);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        at = end + 1;
    }
    std::string out;
    for (const auto &part : parts) out += "/" + part;
    return out.empty() ? "/" : out;
}

// Whether a simulated driver claims `path`; *claimed receives the normalised path.
bool claimed(const char *path, std::string *normalised) {
    if (!path || !*path) return false;
    *normalised = normalise(path);
    return vfs::claims(*normalised);
}

// A simulated call's result as the system call reports it.
template <typename T>
T sysResult(T rc) {
    if (rc < 0) {
        errno = static_cast<int>(-rc);
        return -1;
    }
    return rc;
}

}  // namespace

extern "C" {

int os_open(const char *pszPath, int s32Flags, ...) {
    mode_t mode = 0;
    if ((s32Flags & O_CREAT) || (s32Flags & O_TMPFILE) == O_TMPFILE) {
        va_list ap;
        va_start(ap, s32Flags);
        mode = static_cast<mode_t>(va_arg(ap, int));
        va_end(ap);
    }
    std::string path;
    if (claimed(pszPath, &path)) return sysResult(vfs::open(path, s32Flags));
    return ::open(pszPath, s32Flags, mode);
}

int os_close(int s32Fd) {
    if (vfs::isOpen(s32Fd)) return sysResult(vfs::close(s32Fd));
    return ::close(s32Fd);
}

int os_ioctl(int s32Fd, unsigned long ulRequest, ...) {
    va_list ap;
    va_start(ap, ulRequest);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    if (vfs::isOpen(s32Fd)) return static_cast<int>(sysResult(vfs::ioctl(s32Fd, ulRequest, arg)));
    if (answerInputProbe(s32Fd, ulRequest, arg)) return 0;
    return ::ioctl(s32Fd, ulRequest, arg);
}

ssize_t os_read(int s32Fd, void *pBuf, size_t szLen) {
    if (vfs::isOpen(s32Fd)) return sysResult(vfs::read(s32Fd, pBuf, szLen));
    return ::read(s32Fd, pBuf, szLen);
}

int64_t os_lseek(int s32Fd, int64_t s64Offset, int s32Whence) {
    // Simulated nodes are character devices: they do not seek.
    if (vfs::isOpen(s32Fd)) {
        errno = ESPIPE;
        return -1;
    }
    return lseek64(s32Fd, static_cast<off64_t>(s64Offset), s32Whence);
}

ssize_t os_write(int s32Fd, const void *pBuf, size_t szLen) {
    if (vfs::isOpen(s32Fd)) return sysResult(vfs::write(s32Fd, pBuf, szLen));
    return ::write(s32Fd, pBuf, szLen);
}

void *os_mmap(void *pAddr, size_t szLen, int s32Prot, int s32Flags, int s32Fd, uint64_t u64Offset) {
    if (!(s32Flags & MAP_ANONYMOUS) && vfs::isOpen(s32Fd)) {
        int err = 0;
        void *addr = vfs::mmap(s32Fd, pAddr, szLen, s32Prot, s32Flags, u64Offset, &err);
        if (!addr) {
            errno = err;
            return MAP_FAILED;
        }
        return addr;
    }
    return ::mmap64(pAddr, szLen, s32Prot, s32Flags, s32Fd, static_cast<off64_t>(u64Offset));
}

int os_munmap(void *pAddr, size_t szLen) {
    int rc = vfs::munmap(pAddr, szLen);
    if (rc == 1) return ::munmap(pAddr, szLen);
    return sysResult(rc);
}

int os_poll(struct pollfd *pstFds, nfds_t nFds, int s32TimeoutMs) {
    return sysResult(vfs::poll(pstFds, nFds, s32TimeoutMs));
}

int os_fstat(int s32Fd, struct stat *pstStat) {
    if (vfs::isOpen(s32Fd)) return sysResult(vfs::fstat(s32Fd, pstStat));
    return ::fstat(s32Fd, pstStat);
}

int os_stat(const char *pszPath, struct stat *pstStat) {
    std::string path;
    if (claimed(pszPath, &path)) return sysResult(vfs::stat(path, pstStat));
    return ::stat(pszPath, pstStat);
}

char *os_realpath(const char *pszPath, char *pszResolved) {
    std::string path;
    if (!claimed(pszPath, &path)) return ::realpath(pszPath, pszResolved);
    if (path.size() >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    if (!pszResolved) return strdup(path.c_str());
    std::memcpy(pszResolved, path.c_str(), path.size() + 1);
    return pszResolved;
}

}  // extern "C"
