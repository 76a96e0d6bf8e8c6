// The kernel service: the drivers of the device's modules, serving every process of the
// device. Each connection is one thread of a client (its pid and uid from SO_PEERCRED)
// and is served by a thread of its own, so a driver may block one caller as a kernel
// does. An open file is held by its handle: when every copy of the client's end is closed
// (closes, exits, SIGKILL) the file is released.
//
// Locks: the files lock and the controls lock are leaves, never held while a driver runs.
#include <simkernel/sim_remote.h>
#include <simkernel/sim_vfs.h>

#include "internal.h"

#include <linux/ioctl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include <log/log.h>

#undef LOG_TAG
#define LOG_TAG "kvkerneld"

namespace simkernel {
namespace {

namespace wire = detail::wire;

// What a client can make the service hold.
constexpr size_t kMaxChannels = 512;
constexpr size_t kMaxChannelsPerProcess = 128;  // one per thread that uses a device
constexpr size_t kMaxFiles = 4096;
constexpr size_t kMaxFilesPerProcess = 1024;
constexpr size_t kThreadStack = 512 * 1024;
// Epoll data of a process's pidfd; file tokens never have this bit.
constexpr uint64_t kProcessBit = 1ull << 63;

struct Held {
    int dfd;     // the file in the service's vfs
    int handle;  // the service's end of the handle
    uid_t uid;
    pid_t pid;   // the process that opened it
    int fd;      // its descriptor number there
};

struct Service {
    std::mutex mutex;  // guards the maps and counters
    std::map<uint64_t, Held> files;
    std::set<uint64_t> releasing;       // files taken out of `files` whose release still runs
    std::condition_variable released;  // a release has finished (with `mutex`)
    std::map<pid_t, size_t> perProcess;
    std::map<pid_t, size_t> channelsPerProcess;
    std::map<pid_t, int> watched;  // processes that made requests, with a pidfd each (-1: none)
    bool pidfds = true;            // the host has pidfds; else the watcher looks every 100 ms
    size_t channels = 0;
    int epoll = -1;
    uint64_t nextToken = 0;
};

Service &service() {
    static Service *s = new Service;  // never destroyed: the service ends with the process
    return *s;
}
// Made as the library loads, before threads use it (its first use then races nobody).
const bool g_bServiceMade = (service(), true);

struct Controls {
    std::mutex mutex;
    std::map<std::string, remote::ControlFn> fns;
};

Controls &controls() {
    static Controls *c = new Controls;
    return *c;
}
// Made as the library loads, before threads use it (its first use then races nobody).
const bool g_bControlsMade = (controls(), true);

// Releases the file of `token`, as the last close of a file does. The watcher sees the
// hang-up of a closed handle as soon as the closing client does: with `wait`, a release
// another thread has begun is waited for, so that a close returns with the file gone.
void release(uint64_t token, bool wait = false) {
    Service &s = service();
    Held held;
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        auto it = s.files.find(token);
        if (it == s.files.end()) {
            if (wait) s.released.wait(lock, [&] { return s.releasing.count(token) == 0; });
            return;
        }
        held = it->second;
        s.files.erase(it);
        s.releasing.insert(token);
        if (--s.perProcess[held.pid] == 0) s.perProcess.erase(held.pid);
    }
    epoll_ctl(s.epoll, EPOLL_CTL_DEL, held.handle, nullptr);
    ::close(held.handle);
    detail::Caller &c = detail::caller();
    const detail::Caller saved = c;
    c.active = true;
    c.pid = held.pid;
    c.uid = held.uid;
    c.fd = held.fd;
    c.channel = -1;  // nobody's memory: the process may be gone
    vfs::close(held.dfd);
    c = saved;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.releasing.erase(token);
    }
    s.released.notify_all();
}

// Whether `pid` has ended: gone, or a zombie waiting for its parent.
bool processGone(pid_t pid) {
    char path[32];
    snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE *file = fopen(path, "re");
    if (!file) return true;
    char line[512] = "";
    bool read = fgets(line, sizeof line, file) != nullptr;
    fclose(file);
    const char *state = read ? strrchr(line, ')') : nullptr;  // the name may hold anything
    return state && (state[2] == 'Z' || state[2] == 'X');
}

// Watches the end of a process that connects, once.
void watchProcess(pid_t pid) {
    Service &s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.watched.count(pid)) return;
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    s.watched[pid] = pidfd;
    if (pidfd < 0) return;
    struct epoll_event ev {};
    ev.events = EPOLLIN;
    ev.data.u64 = kProcessBit | static_cast<uint32_t>(pid);
    epoll_ctl(s.epoll, EPOLL_CTL_ADD, pidfd, &ev);
}

void processEnded(pid_t pid) {
    Service &s = service();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        auto it = s.watched.find(pid);
        if (it == s.watched.end()) return;
        epoll_ctl(s.epoll, EPOLL_CTL_DEL, it->second, nullptr);
        ::close(it->second);
        s.watched.erase(it);
    }
    for (const auto &driver : detail::allDrivers()) driver->processEnded(pid);
}

void *watch(void *) {
    Service &s = service();
    struct epoll_event events[32];
    for (;;) {
        int n = epoll_wait(s.epoll, events, 32, s.pidfds ? -1 : 100);
        if (!s.pidfds) {
            std::vector<pid_t> pids;
            {
                std::lock_guard<std::mutex> lock(s.mutex);
                for (const auto &[pid, fd] : s.watched) pids.push_back(pid);
            }
            for (pid_t pid : pids)
                if (processGone(pid)) processEnded(pid);
        }
        for (int i = 0; i < n; ++i) {
            const uint64_t data = events[i].data.u64;
            if (data & kProcessBit) {
                processEnded(static_cast<pid_t>(data & 0xffffffffu));
            } else {
                release(data);
            }
        }
    }
    return nullptr;
}

bool lookup(uint64_t token, Held *out) {
    Service &s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.files.find(token);
    if (it == s.files.end() || it->second.uid != detail::caller().uid) return false;
    *out = it->second;
    return true;
}

int64_t openFile(const wire::Header &h, const std::vector<uint8_t> &payload, std::vector<int> &fds,
                 std::vector<uint8_t> *out) {
    if (fds.size() != 2) return -EINVAL;
    std::string path(payload.begin(), payload.end());
    if (path.empty() || path.size() >= PATH_MAX || path.find('\0') != std::string::npos || path[0] != '/') return -EINVAL;
    detail::Caller &c = detail::caller();
    Service &s = service();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.files.size() >= kMaxFiles) return -ENFILE;
        if (s.perProcess[c.pid] >= kMaxFilesPerProcess) return -EMFILE;
        s.perProcess[c.pid]++;  // reserved; given back below if the open fails
    }
    const int handle = fds[1];
    int dfd = vfs::open(path, static_cast<int>(h.u64A), fds[0]);
    fds.clear();  // the eventfd is the file's now (closed with it); the handle is ours
    uint64_t token = 0;
    if (dfd >= 0) {
        std::lock_guard<std::mutex> lock(s.mutex);
        uint64_t random = 0;
        if (getrandom(&random, sizeof random, 0) != sizeof random) random = static_cast<uint64_t>(dfd) << 32;
        token = (random & ~0xffffull & ~kProcessBit) | (++s.nextToken & 0xffff);
        while (token == 0 || s.files.count(token)) token = (token + 0x10000) & ~kProcessBit;
        s.files[token] = {dfd, handle, c.uid, c.pid, h.s32Fd};
    }
    if (dfd < 0) {
        ::close(handle);
        std::lock_guard<std::mutex> lock(s.mutex);
        if (--s.perProcess[c.pid] == 0) s.perProcess.erase(c.pid);
        return dfd;
    }
    struct epoll_event ev {};
    ev.events = EPOLLRDHUP;  // a hang-up is always reported
    ev.data.u64 = token;
    if (epoll_ctl(s.epoll, EPOLL_CTL_ADD, handle, &ev) != 0) {
        release(token);
        return -ENOMEM;
    }
    out->resize(sizeof token);
    std::memcpy(out->data(), &token, sizeof token);
    return 0;
}

int64_t ioctlFile(const Held &held, const wire::Header &h, const std::vector<uint8_t> &payload,
                  std::vector<uint8_t> *out) {
    const unsigned long request = static_cast<unsigned long>(h.u64A);
    const size_t size = _IOC_SIZE(request);
    detail::caller().userArg = h.u64B;
    void *arg = reinterpret_cast<void *>(static_cast<uintptr_t>(h.u64B));
    std::vector<uint8_t> record;
    if (size && h.u64B) {
        if (payload.size() != size) return -EFAULT;
        record = payload;
        arg = record.data();
    }
    long rc = vfs::ioctl(held.dfd, request, arg);
    if (!record.empty() && (_IOC_DIR(request) & _IOC_READ)) *out = std::move(record);
    return rc;
}

int64_t dispatch(const wire::Header &h, const std::vector<uint8_t> &payload, std::vector<int> &fds,
                 std::vector<uint8_t> *out, int *replyFd) {
    Held held{};
    switch (h.u32Type) {
    case wire::Paths: {
        std::string text;
        for (const auto &[path, mode] : detail::claimedPaths()) {
            char line[32];
            snprintf(line, sizeof line, "%o ", static_cast<unsigned>(mode));
            text += line + path + "\n";
        }
        out->assign(text.begin(), text.end());
        return 0;
    }
    case wire::Open: return openFile(h, payload, fds, out);
    case wire::Close: {
        Service &s = service();
        int handle = -1;
        {
            std::unique_lock<std::mutex> lock(s.mutex);
            auto it = s.files.find(h.u64Token);
            if (it == s.files.end()) {
                // The watcher may have taken it already: the close ends with its release.
                s.released.wait(lock, [&] { return s.releasing.count(h.u64Token) == 0; });
                return 0;
            }
            if (it->second.uid != detail::caller().uid) return 0;
            handle = it->second.handle;
        }
        // The caller closed its end before asking: a hang-up now means it was the last.
        struct pollfd p = {handle, POLLRDHUP, 0};
        if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLRDHUP))) release(h.u64Token, true);
        return 0;
    }
    case wire::Ioctl:
        if (!lookup(h.u64Token, &held)) return -EBADF;
        return ioctlFile(held, h, payload, out);
    case wire::Read: {
        if (!lookup(h.u64Token, &held)) return -EBADF;
        out->resize(std::min<uint64_t>(h.u64A, wire::kMaxIo));
        ssize_t rc = vfs::read(held.dfd, out->data(), out->size());
        out->resize(rc > 0 ? static_cast<size_t>(rc) : 0);
        return rc;
    }
    case wire::Write:
        if (!lookup(h.u64Token, &held)) return -EBADF;
        return vfs::write(held.dfd, payload.data(), payload.size());
    case wire::Mmap: {
        if (!lookup(h.u64Token, &held)) return -EBADF;
        int err = 0;
        void *addr = vfs::mmap(held.dfd, nullptr, static_cast<size_t>(h.u64A), static_cast<int>(h.u64B & 0xffffffffu),
                               static_cast<int>(h.u64B >> 32), h.u64C, &err);
        return addr ? static_cast<int64_t>(reinterpret_cast<uintptr_t>(addr)) : -err;
    }
    case wire::Munmap: {
        int rc = vfs::munmap(reinterpret_cast<void *>(static_cast<uintptr_t>(h.u64A)), static_cast<size_t>(h.u64B));
        return rc == 1 ? -EINVAL : rc;
    }
    case wire::PollEvents: {
        if (!lookup(h.u64Token, &held)) return -EBADF;
        short events = 0;
        if (!control::withFile(held.dfd, [&](SimFile &file) { events = file.pollEvents(); })) return -EBADF;
        return events;
    }
    case wire::Control: {
        if (h.u64A > payload.size()) return -EINVAL;
        std::string name(payload.begin(), payload.begin() + static_cast<long>(h.u64A));
        remote::ControlFn fn;
        {
            Controls &c = controls();
            std::lock_guard<std::mutex> lock(c.mutex);
            auto it = c.fns.find(name);
            if (it == c.fns.end()) return -ENOSYS;
            fn = it->second;
        }
        std::vector<uint8_t> args(payload.begin() + static_cast<long>(h.u64A), payload.end());
        remote::Reader in(args);
        remote::Writer result;
        detail::replyFd() = -1;
        fn(in, result);
        *replyFd = detail::replyFd();
        detail::replyFd() = -1;
        *out = std::move(result.bytes);
        return 0;
    }
    default: return -EINVAL;
    }
}

struct ChannelArgs {
    int sock;
    struct ucred cred;
};

void *serveChannel(void *p) {
    std::unique_ptr<ChannelArgs> args(static_cast<ChannelArgs *>(p));
    detail::Caller &c = detail::caller();
    c.active = true;
    c.pid = args->cred.pid;
    c.uid = args->cred.uid;
    c.channel = args->sock;
    for (;;) {
        wire::Header h{};
        std::vector<uint8_t> payload, out;
        std::vector<int> fds;
        if (!wire::recv(args->sock, &h, &payload, &fds)) break;
        c.tid = h.s32Tid;
        c.fd = h.s32Fd;
        c.userArg = 0;
        int replyFd = -1;
        wire::Header reply{};
        reply.u32Type = wire::Reply;
        reply.s64Result = dispatch(h, payload, fds, &out, &replyFd);
        for (int fd : fds) ::close(fd);
        if (out.size() > wire::kMaxPayload) {
            out.clear();
            reply.s64Result = -E2BIG;
        }
        bool sent = wire::send(args->sock, reply, out.data(), out.size(), replyFd >= 0 ? &replyFd : nullptr,
                               replyFd >= 0 ? 1 : 0);
        if (replyFd >= 0) ::close(replyFd);
        if (!sent) break;
    }
    ::close(args->sock);
    Service &s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.channels--;
    if (--s.channelsPerProcess[args->cred.pid] == 0) s.channelsPerProcess.erase(args->cred.pid);
    return nullptr;
}

bool spawn(void *(*fn)(void *), void *arg) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kThreadStack);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    bool ok = pthread_create(&thread, &attr, fn, arg) == 0;
    pthread_attr_destroy(&attr);
    return ok;
}

}  // namespace

namespace detail {
int &replyFd() {
    static thread_local int fd = -1;
    return fd;
}
}  // namespace detail

namespace remote {

void registerControl(const std::string &name, ControlFn fn) {
    Controls &c = controls();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.fns[name] = std::move(fn);
}

bool serve() {
    detail::becomeService();
    signal(SIGPIPE, SIG_IGN);
    detail::claimedPaths();  // loads the driver modules
    Service &s = service();
    s.epoll = epoll_create1(EPOLL_CLOEXEC);
    int self = static_cast<int>(syscall(SYS_pidfd_open, getpid(), 0));
    s.pidfds = self >= 0;
    if (self >= 0) ::close(self);
    if (s.epoll < 0 || !spawn(watch, nullptr)) return false;

    int sock = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (sock < 0) return false;
    // Bound under a temporary name and renamed once listening: whoever sees the socket can connect.
    const std::string temp = std::string(kSocketPath) + ".new";
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, temp.c_str(), sizeof addr.sun_path - 1);
    unlink(temp.c_str());
    if (bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(sock, 128) != 0 ||
        rename(temp.c_str(), kSocketPath) != 0) {
        ALOGE("cannot listen on %s: %s", kSocketPath, strerror(errno));
        return false;
    }
    for (;;) {
        int conn = accept4(sock, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) {
                if (errno == EMFILE || errno == ENFILE) usleep(10000);
                continue;
            }
            return false;
        }
        auto *args = new ChannelArgs{conn, {}};
        socklen_t len = sizeof args->cred;
        bool ok = getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &args->cred, &len) == 0 && args->cred.uid == getuid();
        if (ok) {
            std::lock_guard<std::mutex> lock(s.mutex);
            ok = s.channels < kMaxChannels && s.channelsPerProcess[args->cred.pid] < kMaxChannelsPerProcess;
            if (ok) {
                s.channels++;
                s.channelsPerProcess[args->cred.pid]++;
            } else if (s.channelsPerProcess[args->cred.pid] == 0) {
                s.channelsPerProcess.erase(args->cred.pid);
            }
        }
        if (ok) watchProcess(args->cred.pid);
        if (ok && !spawn(serveChannel, args)) {
            std::lock_guard<std::mutex> lock(s.mutex);
            s.channels--;
            if (--s.channelsPerProcess[args->cred.pid] == 0) s.channelsPerProcess.erase(args->cred.pid);
            ok = false;
        }
        if (!ok) {
            ::close(conn);
            delete args;
        }
    }
}

}  // namespace remote
}  // namespace simkernel
