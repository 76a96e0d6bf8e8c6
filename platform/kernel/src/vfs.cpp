// Open files of simulated nodes: descriptors, dispatch to the drivers with journal and
// injection, mappings, and poll readiness.
#include <simkernel/sim_vfs.h>

#include "internal.h"

#include <simkernel/sim_remote.h>

#include <linux/ioctl.h>
#include <sys/eventfd.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace simkernel {

// The decoding of request codes must be the kernel's.
static_assert(detail::ioc::kDirShift == _IOC_DIRSHIFT && detail::ioc::kSizeShift == _IOC_SIZESHIFT);
static_assert(detail::ioc::kSizeBits == _IOC_SIZEBITS && detail::ioc::kDirBits == _IOC_DIRBITS);
static_assert(detail::ioc::kWrite == _IOC_WRITE && detail::ioc::kRead == _IOC_READ);
// uint64_t[3] is 24 bytes, so the decoded size must be 24 and both direction bits must be set.
static_assert(detail::ioc::dir(_IOWR('k', 7, uint64_t[3])) == (_IOC_READ | _IOC_WRITE));
static_assert(detail::ioc::size(_IOWR('k', 7, uint64_t[3])) == 24);
static_assert(detail::ioc::dir(_IOR('k', 1, int)) == _IOC_READ && detail::ioc::size(_IOR('k', 1, int)) == 4);
// 0x3fff is fourteen one bits, so a narrower size mask or a wrong shift would lose part of the
// size and fail here.
static_assert(detail::ioc::dir(_IOW('k', 1, char[0x3fff])) == _IOC_WRITE &&
              detail::ioc::size(_IOW('k', 1, char[0x3fff])) == 0x3fff);
static_assert(detail::ioc::dir(_IO('k', 1)) == _IOC_NONE && detail::ioc::size(_IO('k', 1)) == 0);

namespace {

using control::Op;
using control::Request;

// ---------------------------------------------------------------- poll state
// Readiness of every open file, and the waiters of os_poll calls in progress. A change of
// readiness wakes every waiter, which samples its descriptors again.
struct PollState {
    std::mutex mutex;  // guards SimFile::pollEvents_, the maps below and the eventfd counters
    // OpenFile's constructor adds the entry and its destructor removes it, so a raw pointer used
    // as a key does not outlive its file.
    std::map<const SimFile *, int> eventFds;  // framework files and their descriptors
    std::set<int> waiters;                    // eventfds of the pollers waiting now
};

PollState &pollState() {
    static PollState *p = new PollState;  // never destroyed: see registry()
    return *p;
}
// Made as the library loads, before threads use it (its first use then races nobody).
const bool g_bPollStateMade = (pollState(), true);

// Input readiness that a real poll() or select() on the descriptor should see.
constexpr short kReadable = POLLIN | POLLPRI | POLLRDNORM | POLLRDBAND | POLLERR | POLLHUP;

// Adds 1 to the eventfd's counter, which keeps the descriptor readable until drain() takes the
// count.
void signal(int efd) {
    uint64_t one = 1;
    (void)!::write(efd, &one, sizeof one);
}

// On an eventfd made here, one read takes the whole count and leaves zero, so a single drain
// undoes several signals, and a drain with nothing pending returns at once.
void drain(int efd) {
    uint64_t count;
    (void)!::read(efd, &count, sizeof count);
}

// ---------------------------------------------------------------- open files
struct OpenFile {
    SimFile file;
    // Held for the life of the file, so replacing or removing the driver in the registry does not
    // affect files already open.
    std::shared_ptr<SimDriver> driver;
    int eventFd = -1;   // the descriptor number, owned here (file.fd is the driver's copy)
    bool opened = false;  // the driver's open succeeded, so release is due
    // Order of opening, given out by vfs::open(). Descriptor numbers are reused, so openFiles()
    // sorts by this instead.
    uint64_t serial = 0;

    // Takes ownership of efd. The driver sees the active caller's descriptor number if there is
    // one, else efd itself. The file enters eventFds here, before the driver's open runs, so
    // readiness set during that open already reaches the descriptor.
    OpenFile(const std::string &path, int flags, std::shared_ptr<SimDriver> d, int efd) : driver(std::move(d)), eventFd(efd) {
        const detail::Caller &c = detail::caller();
        file.fd = c.active ? c.fd : efd;
        file.pid = callerPid();
        file.flags = flags;
        file.path = path;
        PollState &p = pollState();
        std::lock_guard<std::mutex> lock(p.mutex);
        p.eventFds[&file] = efd;
    }
    // The last reference (a descriptor, a mapping, a call in progress) is gone: the kernel's release.
    ~OpenFile() {
        // Runs before the entry is erased and the eventfd closed, so a driver that changes
        // readiness in release still finds a live descriptor. The poll mutex must not be held
        // here, because setPollEvents() takes it.
        if (opened) driver->release(file);
        {
            PollState &p = pollState();
            // The entry goes before the descriptor is closed; otherwise setPollEvents() could
            // signal a number that already belongs to something else.
            std::lock_guard<std::mutex> lock(p.mutex);
            p.eventFds.erase(&file);
        }
        ::close(eventFd);
    }
};
using FilePtr = std::shared_ptr<OpenFile>;

struct Files {
    std::mutex mutex;  // guards the maps and the serial
    // Keyed by the eventfd's number. A file that a mapping keeps alive after close() has no entry
    // here but still owns its eventfd, so that number cannot be handed out again meanwhile.
    std::map<int, FilePtr> byFd;
    std::map<uintptr_t, std::pair<FilePtr, size_t>> mappings;  // start -> file, length
    uint64_t serial = 0;
};

Files &files() {
    static Files *f = new Files;  // never destroyed: see registry()
    return *f;
}
// Made as the library loads, before threads use it (its first use then races nobody).
const bool g_bFilesMade = (files(), true);

// Returns a counted reference, so the file outlives a close() by another thread during the call.
// The table lock is dropped on return, which lets drivers run without it.
FilePtr lookup(int fd) {
    Files &f = files();
    std::lock_guard<std::mutex> lock(f.mutex);
    auto it = f.byFd.find(fd);
    return it == f.byFd.end() ? nullptr : it->second;
}

// Fills in the fields common to requests on an open file. The path and descriptor come from the
// file, while thread and process are those of the caller making this request, not of the opener.
Request begin(Op op, const OpenFile &of) {
    Request r;
    r.op = op;
    r.path = of.file.path;
    r.fd = of.file.fd;
    const detail::Caller &c = detail::caller();
    r.tid = c.active ? c.tid : detail::currentTid();
    r.pid = callerPid();
    return r;
}

// Journals the outcome and returns it.
template <typename T>
T finish(Request &r, T result) {
    // Failures travel as negative errno values: -EBADF is journalled as result -1 with err EBADF,
    // while the caller still gets -EBADF back.
    if (result < 0) {
        r.result = -1;
        r.err = static_cast<int>(-result);
    } else {
        r.result = static_cast<int64_t>(result);
    }
    // The request is moved away, so it must be complete by now and must not be used after
    // finish().
    detail::record(std::move(r));
    return result;
}

// The monotonic clock does not jump when the wall time is set, so poll deadlines hold. For
// example, 2 s and 345678901 ns give 2345.
int64_t monotonicMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// One waiter per thread, made on its first poll of a simulated descriptor.
struct Waiter {
    // Non-blocking, so drain() cannot hang on it.
    int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ~Waiter() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

// ---------------------------------------------------------------- SimFile
void SimFile::setPollEvents(short events) {
    PollState &p = pollState();
    std::lock_guard<std::mutex> lock(p.mutex);
    const short old = pollEvents_;
    // An unchanged mask wakes nobody and leaves the counter alone.
    if (old == events) return;
    pollEvents_ = events;
    auto it = p.eventFds.find(this);
    if (it != p.eventFds.end()) {  // a SimFile of a test's own making has no descriptor
        // The eventfd follows only the edges of input readiness: 0 to POLLIN signals it, POLLIN to
        // POLLIN | POLLPRI leaves it as it is, and POLLIN to POLLOUT drains it.
        const bool was = (old & kReadable) != 0, is = (events & kReadable) != 0;
        if (is && !was) signal(it->second);
        if (was && !is) drain(it->second);
    }
    // Waiters are woken for any change, including output readiness that the eventfd does not show,
    // because vfs::poll() samples the full mask itself.
    for (int w : p.waiters) signal(w);
}

short SimFile::pollEvents() const {
    PollState &p = pollState();
    std::lock_guard<std::mutex> lock(p.mutex);
    return pollEvents_;
}

namespace vfs {

bool claims(const std::string &path) {
    return findDriver(path) != nullptr || (remote::active() && detail::client::claims(path, nullptr));
}

bool isOpen(int fd) { return lookup(fd) != nullptr || detail::client::isOpen(fd); }

// Returns the table's descriptor or a negative errno. A non-negative efd belongs to this call from
// the start: it is closed on failure, and from make_shared onwards OpenFile's destructor does
// that. Passing one also rules out forwarding to the client.
int open(const std::string &path, int flags, int efd) {
    std::shared_ptr<SimDriver> driver = findDriver(path);
    if (!driver && efd < 0 && remote::active() && detail::client::claims(path, nullptr))
        return detail::client::open(path, flags);
    if (!driver) {
        if (efd >= 0) ::close(efd);
        return -ENOENT;
    }
    const detail::Caller &c = detail::caller();
    Request r;
    r.op = Op::Open;
    r.path = path;
    r.arg = static_cast<uint64_t>(flags);
    r.fd = c.active ? c.fd : -1;
    r.tid = c.active ? c.tid : detail::currentTid();
    r.pid = callerPid();
    // Taken before any file is made, so with an injected error the driver never sees the open.
    detail::Injected inj = detail::takeInjection(Op::Open, path, 0);
    if (inj.kind == detail::Injected::Error) {
        if (efd >= 0) ::close(efd);
        return finish(r, -static_cast<int>(inj.value));
    }

    // Simulated nodes do not survive an exec, as a close-on-exec descriptor.
    if (efd < 0) efd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (efd < 0) return finish(r, -errno);
    auto of = std::make_shared<OpenFile>(path, flags, driver, efd);
    r.fd = efd;
    Files &f = files();
    {
        // In the table before the driver's open, which may already report readiness.
        std::lock_guard<std::mutex> lock(f.mutex);
        // Numbers start at 1; 0 means the file has not entered the table.
        of->serial = ++f.serial;
        f.byFd[efd] = of;
    }
    // Called without the table lock, so the driver may use functions that look up files.
    int rc = driver->open(of->file);
    if (rc < 0) {
        {
            std::lock_guard<std::mutex> lock(f.mutex);
            f.byFd.erase(efd);
        }
        // With opened still false, the destructor closes the eventfd but does not call the
        // driver's release.
        of.reset();
        return finish(r, rc);
    }
    of->opened = true;
    // The journal gets the number the active caller knows, while the function returns the one that
    // keys the table.
    finish(r, c.active ? c.fd : efd);
    return efd;
}

int close(int fd) {
    Files &f = files();
    FilePtr of;
    {
        std::lock_guard<std::mutex> lock(f.mutex);
        auto it = f.byFd.find(fd);
        if (it == f.byFd.end()) return detail::client::isOpen(fd) ? detail::client::close(fd) : -EBADF;
        // Moved out so that the destructor, and with it the driver's release, runs after the table
        // is unlocked.
        of = std::move(it->second);
        f.byFd.erase(it);
    }
    // Filled in while the file is still held. It is journalled after the reset, so a release
    // caused by this close comes before the Close record.
    Request r = begin(Op::Close, *of);
    of.reset();  // releases now unless a mapping or a call in progress still holds the file
    return finish(r, 0);
}

long ioctl(int fd, unsigned long request, void *arg) {
    FilePtr of = lookup(fd);
    if (!of) return detail::client::isOpen(fd) ? detail::client::ioctl(fd, request, arg) : -EBADF;
    Request r = begin(Op::Ioctl, *of);
    r.request = request;
    r.arg = detail::caller().active ? detail::caller().userArg : reinterpret_cast<uintptr_t>(arg);
    const size_t size = detail::ioc::size(request);
    const unsigned dir = detail::ioc::dir(request);
    const auto *bytes = static_cast<const uint8_t *>(arg);
    // Copied before the call, because the driver may overwrite the same buffer. The length comes
    // from the request code: _IOWR with uint64_t[3] copies 24 bytes, and a plain code such as 1
    // copies none.
    if (bytes && size && (dir & detail::ioc::kWrite)) r.before.assign(bytes, bytes + size);

    long rc;
    // An injection replaces the driver's call altogether: an errno to negate, a fixed result, or a
    // handler that also gets the file and the argument.
    detail::Injected inj = detail::takeInjection(Op::Ioctl, of->file.path, request);
    switch (inj.kind) {
    case detail::Injected::Error: rc = -inj.value; break;
    case detail::Injected::Result: rc = inj.value; break;
    case detail::Injected::Handler: rc = inj.handler(of->file, request, arg); break;
    default: rc = of->driver->ioctl(of->file, request, arg); break;
    }
    // Does not depend on rc, so the journal shows the buffer after a failed request as well.
    if (bytes && size && (dir & detail::ioc::kRead)) r.after.assign(bytes, bytes + size);
    return finish(r, rc);
}

ssize_t read(int fd, void *buf, size_t len) {
    FilePtr of = lookup(fd);
    if (!of) return detail::client::isOpen(fd) ? detail::client::read(fd, buf, len) : -EBADF;
    Request r = begin(Op::Read, *of);
    // The length asked for, so a short read shows as arg 100 with result 10.
    r.arg = len;
    detail::Injected inj = detail::takeInjection(Op::Read, of->file.path, 0);
    ssize_t rc = inj.kind == detail::Injected::Error ? -inj.value : of->driver->read(of->file, buf, len);
    // Capped at len, so a driver that reports more than it was asked for cannot make the copy run
    // past the buffer.
    if (rc > 0) r.after.assign(static_cast<const uint8_t *>(buf), static_cast<const uint8_t *>(buf) + std::min<size_t>(rc, len));
    return finish(r, rc);
}

ssize_t write(int fd, const void *buf, size_t len) {
    FilePtr of = lookup(fd);
    if (!of) return detail::client::isOpen(fd) ? detail::client::write(fd, buf, len) : -EBADF;
    Request r = begin(Op::Write, *of);
    r.arg = len;
    // Saved before the injection is looked at, so a write that fails by injection still shows its
    // bytes.
    if (buf && len) r.before.assign(static_cast<const uint8_t *>(buf), static_cast<const uint8_t *>(buf) + len);
    detail::Injected inj = detail::takeInjection(Op::Write, of->file.path, 0);
    ssize_t rc = inj.kind == detail::Injected::Error ? -inj.value : of->driver->write(of->file, buf, len);
    return finish(r, rc);
}

void *mmap(int fd, void *addr, size_t len, int prot, int flags, uint64_t offset, int *err) {
    FilePtr of = lookup(fd);
    if (!of) {
        if (detail::client::isOpen(fd)) return detail::client::mmap(fd, addr, len, prot, flags, offset, err);
        *err = EBADF;
        return nullptr;
    }
    Request r = begin(Op::Mmap, *of);
    r.arg = offset;
    detail::Injected inj = detail::takeInjection(Op::Mmap, of->file.path, 0);
    void *mapped = nullptr;
    *err = 0;
    if (inj.kind == detail::Injected::Error) {
        *err = static_cast<int>(inj.value);
    } else if (len == 0) {
        *err = EINVAL;
    } else {
        mapped = of->driver->mmap(of->file, addr, len, prot, flags, offset, err);
        // A driver may return null without a reason; ENOMEM stands in, so a null result comes with
        // a nonzero *err.
        if (!mapped && *err == 0) *err = ENOMEM;
    }
    if (!mapped) {
        finish(r, -*err);
        return nullptr;
    }
    {
        // The mapping holds the file, as the kernel's does: release waits for the munmap.
        Files &f = files();
        std::lock_guard<std::mutex> lock(f.mutex);
        // The length is kept as asked, not rounded up to pages; munmap() uses it to decide whether
        // an address belongs to this mapping.
        f.mappings[reinterpret_cast<uintptr_t>(mapped)] = {of, len};
    }
    finish(r, static_cast<int64_t>(reinterpret_cast<uintptr_t>(mapped)));
    return mapped;
}

int munmap(void *addr, size_t len) {
    Files &f = files();
    const auto start = reinterpret_cast<uintptr_t>(addr);
    FilePtr of;
    bool whole = false;
    {
        std::lock_guard<std::mutex> lock(f.mutex);
        // upper_bound gives the first mapping that starts after the address, so the one before it
        // is the only candidate. With a mapping at 0x1000 of length 0x2000, 0x1800 is inside,
        // while 0x3000 is at offset 0x2000 and goes to the client.
        auto it = f.mappings.upper_bound(start);
        if (it == f.mappings.begin()) return detail::client::munmap(addr, len);
        --it;
        if (start - it->first >= it->second.second) return detail::client::munmap(addr, len);
        of = it->second.first;
        // Only an unmap at the recorded start drops the record; one further in reaches the driver,
        // but the file stays held.
        whole = start == it->first;
    }
    Request r = begin(Op::Munmap, *of);
    r.arg = start;
    int rc = of->driver->munmap(addr, len);
    if (rc == 0 && whole) {
        // Declared before the lock and therefore destroyed after it.
        FilePtr held;  // released after unlocking
        std::lock_guard<std::mutex> lock(f.mutex);
        // Looked up again because the table was unlocked during the driver's call and may have
        // changed.
        auto it = f.mappings.find(start);
        if (it != f.mappings.end()) {
            held = std::move(it->second.first);
            f.mappings.erase(it);
        }
    }
    // This may be the last reference, in which case the driver's release runs before the Munmap
    // record is written.
    of.reset();
    return finish(r, rc);
}

int poll(struct pollfd *fds, nfds_t nfds, int timeoutMs) {
    // These references keep the simulated files alive for the whole wait, even if another thread
    // closes their descriptors.
    std::vector<FilePtr> sim(nfds);
    std::vector<bool> far(nfds);  // descriptors of the kernel service: their eventfd is readable while they are
    bool any = false;
    for (nfds_t i = 0; i < nfds; ++i) {
        if (fds[i].fd < 0) continue;
        if ((sim[i] = lookup(fds[i].fd))) any = true;
        else if (detail::client::isOpen(fds[i].fd)) any = far[i] = true;
    }
    // With no simulated descriptor in the set, the system's poll does it all; only the error
    // convention is changed, from errno to a negative result.
    if (!any) {
        int rc = ::poll(fds, nfds, timeoutMs);
        return rc < 0 ? -errno : rc;
    }

    static thread_local Waiter waiter;
    if (waiter.fd < 0) return -ENOMEM;
    PollState &p = pollState();
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        // Registered before the first sampling, so no change can slip between looking and
        // sleeping: it leaves the eventfd readable and ::poll returns at once.
        p.waiters.insert(waiter.fd);
    }
    // A fixed end time, so wakeups do not stretch the wait: with a timeout of 100 ms, a wakeup
    // after 30 ms leaves 70.
    const int64_t deadline = timeoutMs < 0 ? -1 : monotonicMs() + timeoutMs;
    std::vector<struct pollfd> real(nfds + 1);
    // A service descriptor that is readable but ready for nothing asked (POLLPRI only, say)
    // is asked again every 10 ms rather than waking the poll at once.
    std::vector<bool> quiet(nfds);
    constexpr int kQuietMs = 10;
    int ready = 0;
    for (;;) {
        // Sampled under the poll lock: a change after it signals the waiter.
        bool simReady = false;
        {
            std::lock_guard<std::mutex> lock(p.mutex);
            for (nfds_t i = 0; i < nfds; ++i) {
                if (!sim[i]) continue;
                // Reads the field directly, since pollEvents() would lock the same mutex again.
                // POLLERR and POLLHUP are reported unasked, as poll(2) does.
                fds[i].revents = static_cast<short>(sim[i]->file.pollEvents_ & (fds[i].events | POLLERR | POLLHUP));
                simReady = simReady || fds[i].revents != 0;
            }
        }
        for (nfds_t i = 0; i < nfds; ++i) {
            // Simulated files are hidden from ::poll by a descriptor of -1; their readiness was
            // sampled above, and the waiter reports later changes.
            real[i] = sim[i] ? pollfd{-1, 0, 0} : fds[i];
            if (far[i]) real[i] = quiet[i] ? pollfd{-1, 0, 0} : pollfd{fds[i].fd, POLLIN, 0};
        }
        real[nfds] = {waiter.fd, POLLIN, 0};
        int wait = 0;
        // When a simulated file is ready the wait is 0, so the real descriptors are still checked
        // once and counted in the same result.
        if (!simReady) wait = deadline < 0 ? -1 : static_cast<int>(std::max<int64_t>(0, deadline - monotonicMs()));
        const bool anyQuiet = std::find(quiet.begin(), quiet.end(), true) != quiet.end();
        if (anyQuiet && (wait < 0 || wait > kQuietMs)) wait = kQuietMs;
        std::fill(quiet.begin(), quiet.end(), false);
        int rc = ::poll(real.data(), nfds + 1, wait);
        if (rc < 0) {
            ready = -errno;
            break;
        }
        // Drained before the next sampling, never after it; otherwise a change signalled in
        // between would be lost.
        if (real[nfds].revents) drain(waiter.fd);
        ready = 0;
        for (nfds_t i = 0; i < nfds; ++i) {
            if (far[i]) {
                // A quiet descriptor was left out of this ::poll, so it counts as readable and the
                // service is asked again.
                const bool readable = real[i].fd >= 0 ? (real[i].revents & POLLIN) != 0 : anyQuiet;
                int events = readable ? detail::client::pollEvents(fds[i].fd) : 0;
                if (events < 0) events = POLLNVAL;
                fds[i].revents = static_cast<short>(events & (fds[i].events | POLLERR | POLLHUP | POLLNVAL));
                // An answer without input readiness means the condition has passed, so the
                // descriptor goes back to being watched normally.
                quiet[i] = readable && fds[i].revents == 0 && (events & kReadable) != 0;
            } else if (!sim[i]) {
                fds[i].revents = real[i].revents;
            }
            if (fds[i].revents) ++ready;
        }
        // With nothing ready, only a zero wait ends the loop. A wait cut to 10 ms or a wakeup for
        // an unwanted event goes round again until the deadline brings the wait down to 0.
        if (ready > 0 || wait == 0) break;
    }
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        p.waiters.erase(waiter.fd);
    }
    return ready;
}

namespace {
void fillStat(mode_t mode, const std::string &path, struct stat *st) {
    std::memset(st, 0, sizeof *st);
    st->st_mode = mode;
    st->st_nlink = 1;
    // Derived from the path, so repeated calls for one node in a process agree without any stored
    // numbering.
    st->st_ino = std::hash<std::string>()(path);
    st->st_blksize = 4096;
    // The minor is the low byte of the inode number, so different paths can share one: an inode
    // ending in 0x2f gives 47.
    if (S_ISCHR(st->st_mode) || S_ISBLK(st->st_mode)) st->st_rdev = makedev(10, st->st_ino & 0xff);
}
}  // namespace

int fstat(int fd, struct stat *st) {
    FilePtr of = lookup(fd);
    if (of) {
        // The mode comes from the driver the file was opened with, even if the path has since been
        // given another.
        fillStat(of->driver->mode(), of->file.path, st);
        return 0;
    }
    std::string path = detail::client::pathOf(fd);
    mode_t mode = 0;
    if (path.empty() || !detail::client::claims(path, &mode)) return -EBADF;
    fillStat(mode, path, st);
    return 0;
}

int stat(const std::string &path, struct stat *st) {
    std::shared_ptr<SimDriver> driver = findDriver(path);
    mode_t mode = 0;
    if (driver) {
        mode = driver->mode();
    } else if (!remote::active() || !detail::client::claims(path, &mode)) {
        return -ENOENT;
    }
    fillStat(mode, path, st);
    return 0;
}

}  // namespace vfs

// ---------------------------------------------------------------- triggers
namespace control {

std::vector<int> openFiles(const std::string &path) {
    // A forwarded answer is final; the local table is read only when there is none.
    if (auto fds = remote::forward<std::vector<int>>("sim.openFiles", path)) return *fds;
    std::vector<std::pair<uint64_t, int>> found;
    {
        Files &f = files();
        std::lock_guard<std::mutex> lock(f.mutex);
        const pid_t who = callerPid();
        for (const auto &[fd, of] : f.byFd)
            if (of->file.path == path && of->file.pid == who) found.emplace_back(of->serial, of->file.fd);
    }
    // Pairs compare by serial first, so the result is in order of opening: descriptor 7 opened
    // before 5 gives 7, 5.
    std::sort(found.begin(), found.end());
    std::vector<int> fds;
    for (const auto &entry : found) fds.push_back(entry.second);
    return fds;
}

// Runs fn without the table lock but with the file held, so fn may call setPollEvents(). The
// reference is good only during the call.
bool withFile(int fd, const std::function<void(SimFile &)> &fn) {
    FilePtr of = lookup(fd);
    if (!of) return false;
    fn(of->file);
    return true;
}

bool setPollEvents(int fd, short events) {
    return withFile(fd, [events](SimFile &file) { file.setPollEvents(events); });
}

}  // namespace control

namespace {
const bool g_bound = [] {
    // The name must match the one openFiles() forwards under.
    remote::bind("sim.openFiles", &control::openFiles);
    return true;
}();
}  // namespace
}  // namespace simkernel
