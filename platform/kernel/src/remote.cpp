// A process's side of the kernel service: which mode this process runs in, its
// connections (one per thread), the descriptors it holds in the service, and the answers
// to the service's requests for its memory.
#include <simkernel/sim_remote.h>

#include "internal.h"

#include <fcntl.h>
#include <linux/ioctl.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

namespace simkernel {
namespace {

namespace wire = detail::wire;
namespace client = detail::client;

// Settles whether this process uses its own drivers or those of the kernel service, and carries
// the messages between the two. A client call finds the descriptor's token in the table, fills a
// Header and gives it to transact(), which sends it and answers the service's memory requests
// until the Reply comes. In the service, the user:: functions are the other end: they send those
// memory requests over the caller's connection and wait for UserDone. A thread has one request
// under way on its connection, so replies need no numbers to match them.
enum Mode { Unknown, InProcess, Client, Server };
// Leaves Unknown by compare-exchange, so the first decision stands; becomeService() alone
// overwrites it.
std::atomic<int> g_mode{Unknown};

int connectService() {
    // SOCK_SEQPACKET keeps message boundaries: what one sendmsg() sends, one recvmsg() gets.
    int sock = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (sock < 0) return -1;
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // The structure is zeroed and the last byte is not copied to, so the path stays terminated.
    std::strncpy(addr.sun_path, remote::kSocketPath, sizeof addr.sun_path - 1);
    while (connect(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        if (errno == EINTR) continue;
        ::close(sock);
        return -1;
    }
    return sock;
}

// This thread's connection; a forked child makes its own.
struct Channel {
    int sock = -1;
    // The process that connected. A fork copies this object, and the differing pid shows that the
    // socket is the parent's.
    pid_t pid = 0;
    ~Channel() {
        if (sock >= 0) ::close(sock);
        sock = -1;  // a request made while the thread ends connects again
    }
};

Channel &channel() {
    static thread_local Channel ch;
    const pid_t self = getpid();
    // On a shared socket parent and child could take each other's replies.
    if (ch.sock >= 0 && ch.pid != self) {
        ::close(ch.sock);  // the parent's: it keeps its own copy
        ch.sock = -1;
    }
    // Reached also after transact() has dropped a dead connection, so a later request tries to
    // connect once more.
    if (ch.sock < 0) {
        ch.sock = connectService();
        ch.pid = self;
    }
    return ch;
}

int decide() {
    int expected = Unknown;
    const char *env = std::getenv("KV_SIMKERNEL");
    // The environment setting wins without a connection attempt. Otherwise a service that accepts
    // the connection makes this a client, and the thread keeps that connection for its requests.
    int mode = (env && std::strcmp(env, "inprocess") == 0) ? InProcess : (channel().sock >= 0 ? Client : InProcess);
    // Another thread or runInProcess() may have decided meanwhile. The stored mode is returned,
    // not ours, so all threads agree.
    g_mode.compare_exchange_strong(expected, mode);
    return g_mode.load();
}

// ---------------------------------------------------------------- the caller's memory
using detail::pageSize;

// Our own memory, with a bad address an error instead of a crash.
bool readSelf(void *dst, uint64_t addr, size_t len) {
    if (len == 0) return true;
    struct iovec local = {dst, len};
    struct iovec far = {reinterpret_cast<void *>(static_cast<uintptr_t>(addr)), len};
    // The kernel checks the address and reports an error for a bad one. A transfer that stops
    // partway counts as a failure too.
    return process_vm_readv(getpid(), &local, 1, &far, 1, 0) == static_cast<ssize_t>(len);
}

bool writeSelf(uint64_t addr, const void *src, size_t len) {
    if (len == 0) return true;
    struct iovec local = {const_cast<void *>(src), len};
    struct iovec far = {reinterpret_cast<void *>(static_cast<uintptr_t>(addr)), len};
    return process_vm_writev(getpid(), &local, 1, &far, 1, 0) == static_cast<ssize_t>(len);
}

// Answers one request of the service for this process's memory.
void answerUser(int sock, const wire::Header &h, const std::vector<uint8_t> &payload, std::vector<int> &fds) {
    wire::Header done{};
    done.u32Type = wire::UserDone;
    std::vector<uint8_t> out;
    switch (h.u32Type) {
    case wire::CopyFrom:
        // Checked before the buffer is allocated, as the answer has to fit one message.
        if (h.u64B > wire::kMaxPayload) {
            done.s64Result = -EINVAL;
            break;
        }
        out.resize(static_cast<size_t>(h.u64B));
        done.s64Result = readSelf(out.data(), h.u64A, out.size()) ? 0 : -EFAULT;
        if (done.s64Result != 0) out.clear();
        break;
    case wire::CopyTo: done.s64Result = writeSelf(h.u64A, payload.data(), payload.size()) ? 0 : -EFAULT; break;
    case wire::MapUser: {
        if (fds.empty()) {
            done.s64Result = -EINVAL;
            break;
        }
        // A mapping starts on a page, so `lead` bytes before the wanted range are mapped as well.
        // With 4 KiB pages, 0x20 bytes at offset 0x1010 come as offset 0x1000 and lead 0x10: 0x30
        // bytes are mapped and base + 0x10 is returned.
        const size_t lead = static_cast<size_t>(h.u64C), len = static_cast<size_t>(h.u64B);
        void *base = ::mmap(nullptr, len + lead, PROT_READ | PROT_WRITE, MAP_SHARED, fds[0], static_cast<off_t>(h.u64A));
        done.s64Result = base == MAP_FAILED ? -errno : static_cast<int64_t>(reinterpret_cast<uintptr_t>(base) + lead);
        break;
    }
    case wire::UnmapUser: {
        const uintptr_t addr = static_cast<uintptr_t>(h.u64A);
        // Undoes MapUser: rounds down to the page and adds the distance to the length, so an
        // address ending in 0x010 with length 0x20 unmaps 0x30 bytes from the page start.
        const uintptr_t base = addr & ~(pageSize() - 1);
        done.s64Result = ::munmap(reinterpret_cast<void *>(base), static_cast<size_t>(h.u64B) + (addr - base)) == 0 ? 0 : -errno;
        break;
    }
    default: done.s64Result = -EINVAL; break;
    }
    // A mapping made above stays valid after its descriptor is closed.
    for (int fd : fds) ::close(fd);
    fds.clear();
    wire::send(sock, done, out.data(), out.size());
}

// One request and its reply, answering the service's memory requests meanwhile.
int64_t transact(wire::Header h, const void *payload, size_t len, std::vector<uint8_t> *reply = nullptr,
                 const int *fds = nullptr, int nfds = 0, std::vector<int> *replyFds = nullptr) {
    Channel &ch = channel();
    if (ch.sock < 0) return -EIO;
    h.s32Tid = detail::currentTid();
    if (!wire::send(ch.sock, h, payload, len, fds, nfds)) return -EIO;
    // The service may ask for memory any number of times before it replies. It waits for the
    // answers on this connection, so this thread has to give them while it waits itself.
    for (;;) {
        wire::Header in{};
        std::vector<uint8_t> data;
        std::vector<int> got;
        if (!wire::recv(ch.sock, &in, &data, &got)) {
            ::close(ch.sock);  // the service has gone: later calls fail at once
            ch.sock = -1;
            return -EIO;
        }
        if (in.u32Type == wire::Reply) {
            if (reply) *reply = std::move(data);
            // Descriptors that the caller did not ask for are closed here, or they would stay open
            // in this process.
            if (replyFds) {
                *replyFds = std::move(got);
            } else {
                for (int fd : got) ::close(fd);
            }
            return in.s64Result;
        }
        answerUser(ch.sock, in, data, got);
    }
}

// ---------------------------------------------------------------- descriptors
struct RemoteFile {
    // The service's number for the open file, received from Open and sent back with later
    // requests.
    uint64_t token;
    int handle;  // our end of the file's handle: the service releases the file when every copy is closed
    std::string path;
};

struct Table {
    std::mutex mutex;  // a leaf: guards the maps
    std::map<int, RemoteFile> files;
    std::map<uintptr_t, std::pair<int, size_t>> mappings;  // address -> descriptor, length
};

Table &table() {
    static Table *t = new Table;  // never destroyed: descriptors may be closed while the process exits
    return *t;
}

// Hands out a copy, so the caller can talk to the service without the lock even if another thread
// closes the descriptor meanwhile.
bool lookup(int fd, RemoteFile *out) {
    Table &t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.files.find(fd);
    if (it == t.files.end()) return false;
    *out = it->second;
    return true;
}

wire::Header request(wire::Type type, int fd, uint64_t token) {
    wire::Header h{};
    h.u32Type = type;
    h.s32Fd = fd;
    h.u64Token = token;
    return h;
}

const std::map<std::string, mode_t> &servicePaths() {
    // Asked of the service at the first use and kept for the life of the process. A failed request
    // gives an empty list.
    static std::map<std::string, mode_t> *paths = [] {
        auto *p = new std::map<std::string, mode_t>;
        std::vector<uint8_t> text;
        if (transact(request(wire::Paths, -1, 0), nullptr, 0, &text) < 0) return p;
        std::string all(text.begin(), text.end());
        size_t at = 0;
        while (at < all.size()) {
            size_t end = all.find('\n', at);
            if (end == std::string::npos) end = all.size();
            // A line is an octal mode, a space and the path: "20666 /dev/x" gives mode 020666 for
            // "/dev/x". It is split at the first space, so a path may hold spaces itself; a line
            // without one is skipped.
            std::string line = all.substr(at, end - at);
            size_t space = line.find(' ');
            if (space != std::string::npos)
                (*p)[line.substr(space + 1)] = static_cast<mode_t>(std::strtoul(line.c_str(), nullptr, 8));
            at = end + 1;
        }
        return p;
    }();
    return *paths;
}

}  // namespace

// ---------------------------------------------------------------- mode
namespace remote {

// The first call may connect to the service in order to decide; later ones just read the mode.
bool active() {
    int mode = g_mode.load();
    if (mode == Unknown) mode = decide();
    return mode == Client;
}

bool runInProcess() {
    int expected = Unknown;
    // Succeeds also when the mode was already InProcess. When the exchange fails, `expected` holds
    // the mode found, so a process that is already a client or the service gets false.
    return g_mode.compare_exchange_strong(expected, InProcess) || expected == InProcess;
}

bool call(const std::string &name, const std::vector<uint8_t> &in, std::vector<uint8_t> *out) {
    return client::control(name, in, out, nullptr);
}

}  // namespace remote

namespace detail {

// Stored without a comparison. active() is false from then on, so the service runs the local path
// of its calls and does not connect to itself.
void becomeService() { g_mode.store(Server); }

Caller &caller() {
    // One per thread, so threads that serve different callers do not mix them up.
    static thread_local Caller c;
    return c;
}

}  // namespace detail

// While a request is served for another process this is that process's identity, otherwise our
// own.
pid_t callerPid() { return detail::caller().active ? detail::caller().pid : getpid(); }
uid_t callerUid() { return detail::caller().active ? detail::caller().uid : getuid(); }

// ---------------------------------------------------------------- the caller's memory
namespace user {
namespace {
// A request for the memory of the caller being served; its result.
int64_t ask(wire::Header h, const void *payload, size_t len, std::vector<uint8_t> *reply, int fd = -1) {
    // The caller's thread is waiting in transact() for its reply, so it is there to answer on this
    // same connection.
    const int sock = detail::caller().channel;
    if (sock < 0) return -EFAULT;
    if (!wire::send(sock, h, payload, len, fd >= 0 ? &fd : nullptr, fd >= 0 ? 1 : 0)) return -EFAULT;
    wire::Header in{};
    std::vector<uint8_t> data;
    std::vector<int> fds;
    // A lost connection or a message of another type is reported as a bad address, like memory
    // that cannot be reached.
    if (!wire::recv(sock, &in, &data, &fds) || in.u32Type != wire::UserDone) return -EFAULT;
    for (int f : fds) ::close(f);
    if (reply) *reply = std::move(data);
    return in.s64Result;
}
// Whether the request being served is another process's (its memory is reached through its
// connection; a release after the process has gone has none, and nothing to reach).
bool remoteCaller() { return detail::caller().active; }
}  // namespace

namespace {
// Copies between our memory (`local`) and the caller's (`far`), in pieces a message holds.
int copy(wire::Type type, uint8_t *local, uintptr_t far, size_t len) {
    // A length of 2.5 times kMaxPayload goes as three messages. When one fails, the pieces before
    // it have already been copied.
    for (size_t done = 0; done < len;) {
        const size_t n = std::min(len - done, wire::kMaxPayload);
        wire::Header h{};
        h.u32Type = type;
        h.u64A = far + done;
        h.u64B = n;
        std::vector<uint8_t> data;
        if (type == wire::CopyFrom) {
            // The size is checked as well, because a short answer would make the memcpy() below
            // read past its end.
            if (ask(h, nullptr, 0, &data) != 0 || data.size() != n) return -EFAULT;
            std::memcpy(local + done, data.data(), n);
        } else if (ask(h, local + done, n, nullptr) != 0) {
            return -EFAULT;
        }
        done += n;
    }
    return 0;
}
}  // namespace

int copyFrom(void *dst, const void *src, size_t len) {
    if (remoteCaller()) return copy(wire::CopyFrom, static_cast<uint8_t *>(dst), reinterpret_cast<uintptr_t>(src), len);
    // memcpy() must not be given null pointers even for length 0, which callers may pass.
    if (len) std::memcpy(dst, src, len);
    return 0;
}

int copyTo(void *dst, const void *src, size_t len) {
    // The cast below drops const just to fit copy()'s signature; for CopyTo it reads the local
    // buffer and does not write it.
    if (remoteCaller())
        return copy(wire::CopyTo, static_cast<uint8_t *>(const_cast<void *>(src)), reinterpret_cast<uintptr_t>(dst), len);
    if (len) std::memcpy(dst, src, len);
    return 0;
}

// For a remote caller the result is an address in that process. It is to be handed back, not used
// as a pointer here.
void *map(uint64_t phys, size_t size) {
    if (!remoteCaller()) return physmem::map(phys, size);
    int memfd = -1;
    uint64_t offset = 0;
    size_t lead = 0;
    // On success `memfd` is a duplicate that belongs to us. It is closed once the caller has
    // answered.
    if (size == 0 || !detail::physBacking(phys, size, &memfd, &offset, &lead)) return nullptr;
    wire::Header h{};
    h.u32Type = wire::MapUser;
    h.u64A = offset;
    h.u64B = size;
    h.u64C = lead;
    int64_t rc = ask(h, nullptr, 0, nullptr, memfd);
    ::close(memfd);
    return rc <= 0 ? nullptr : reinterpret_cast<void *>(static_cast<uintptr_t>(rc));
}

// A driver serving a remote ioctl works on a copy of the record; this gives the address the caller
// passed. Without a remote caller, or when that address is 0, it returns `arg` unchanged.
void *argument(void *arg) {
    const detail::Caller &c = detail::caller();
    return c.active && c.userArg ? reinterpret_cast<void *>(static_cast<uintptr_t>(c.userArg)) : arg;
}

void unmap(void *addr, size_t size) {
    if (!remoteCaller()) {
        physmem::unmap(addr, size);
        return;
    }
    wire::Header h{};
    h.u32Type = wire::UnmapUser;
    h.u64A = reinterpret_cast<uintptr_t>(addr);
    h.u64B = size;
    ask(h, nullptr, 0, nullptr);
}
}  // namespace user

// ---------------------------------------------------------------- messages
namespace detail {
namespace wire {

bool send(int sock, const Header &h, const void *payload, size_t len, const int *fds, int nfds) {
    // The descriptor limit also keeps the copy into `control` below within its size.
    if (sock < 0 || len > kMaxPayload || nfds > kMaxFds) return false;
    // Header and payload leave as one packet without being joined in a buffer first. The second
    // part is left out when empty, as `payload` may be null then.
    struct iovec iov[2] = {{const_cast<Header *>(&h), sizeof h}, {const_cast<void *>(payload), len}};
    struct msghdr msg {};
    msg.msg_iov = iov;
    msg.msg_iovlen = len ? 2 : 1;
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFds)];
    if (nfds > 0) {
        msg.msg_control = control;
        // CMSG_SPACE counts the padding after the data, while cmsg_len below must be the length
        // without it.
        msg.msg_controllen = CMSG_SPACE(sizeof(int) * nfds);
        struct cmsghdr *cm = CMSG_FIRSTHDR(&msg);
        cm->cmsg_level = SOL_SOCKET;
        cm->cmsg_type = SCM_RIGHTS;
        cm->cmsg_len = CMSG_LEN(sizeof(int) * nfds);
        std::memcpy(CMSG_DATA(cm), fds, sizeof(int) * nfds);
    }
    for (;;) {
        // MSG_NOSIGNAL turns a peer that has gone into an error return; without it SIGPIPE could
        // end the process.
        ssize_t n = sendmsg(sock, &msg, MSG_NOSIGNAL);
        if (n >= 0) return static_cast<size_t>(n) == sizeof h + len;
        if (errno != EINTR) return false;
    }
}

bool recv(int sock, Header *h, std::vector<uint8_t> *payload, std::vector<int> *fds) {
    if (sock < 0) return false;
    // Holds the largest message there can be, and is kept per thread so it is not allocated for
    // every message. Longer packets set MSG_TRUNC.
    static thread_local std::vector<uint8_t> buf(sizeof(Header) + kMaxPayload);
    struct iovec iov = {buf.data(), buf.size()};
    struct msghdr msg {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFds)];
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    do {
        // Received descriptors get close-on-exec at once, leaving no gap in which another thread's
        // exec could inherit them.
        n = recvmsg(sock, &msg, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    fds->clear();
    // Descriptors are collected before the message is judged, since they are already open here and
    // must be closed if it is rejected.
    for (struct cmsghdr *cm = CMSG_FIRSTHDR(&msg); n >= 0 && cm; cm = CMSG_NXTHDR(&msg, cm)) {
        if (cm->cmsg_level != SOL_SOCKET || cm->cmsg_type != SCM_RIGHTS) continue;
        // The length includes the control header: for three descriptors, 12 bytes are left after
        // subtracting it, and 12 / 4 gives 3.
        const size_t count = (cm->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(cm) + i * sizeof(int), sizeof fd);
            fds->push_back(fd);
        }
    }
    // Covers a receive error, a closed peer (0 bytes), a packet shorter than a header, and data or
    // descriptors that did not fit.
    if (n < static_cast<ssize_t>(sizeof(Header)) || (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC))) {
        for (int fd : *fds) ::close(fd);
        fds->clear();
        return false;
    }
    std::memcpy(h, buf.data(), sizeof *h);
    payload->assign(buf.begin() + sizeof(Header), buf.begin() + n);
    return true;
}

}  // namespace wire

// ---------------------------------------------------------------- client requests
namespace client {

bool claims(const std::string &path, mode_t *mode) {
    const auto &paths = servicePaths();
    auto it = paths.find(path);
    if (it == paths.end()) return false;
    if (mode) *mode = it->second;
    return true;
}

bool isOpen(int fd) {
    // Reads the mode without deciding it, so asking about some unrelated descriptor does not
    // connect to the service.
    if (fd < 0 || g_mode.load() != Client) return false;
    Table &t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.files.count(fd) != 0;
}

std::string pathOf(int fd) {
    RemoteFile file;
    return lookup(fd, &file) ? file.path : std::string();
}

int open(const std::string &path, int flags) {
    // Our descriptor is an eventfd that the service signals as the file's readiness
    // changes; the handle's other end tells the service when the file is gone.
    int efd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (efd < 0) return -errno;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        int err = errno;
        ::close(efd);
        return -err;
    }
    // The service receives duplicates of these two. We keep the eventfd as the caller's descriptor
    // and pair[0] as the handle.
    const int fds[2] = {efd, pair[1]};
    wire::Header h = request(wire::Open, efd, 0);
    h.u64A = static_cast<uint32_t>(flags);
    std::vector<uint8_t> reply;
    int64_t rc = transact(h, path.data(), path.size(), &reply, fds, 2);
    ::close(pair[1]);
    // A good reply is exactly the token. With anything else both descriptors are given up, and a
    // wrong size without an error code becomes -EIO.
    if (rc < 0 || reply.size() != sizeof(uint64_t)) {
        ::close(pair[0]);
        ::close(efd);
        return rc < 0 ? static_cast<int>(rc) : -EIO;
    }
    RemoteFile file{0, pair[0], path};
    std::memcpy(&file.token, reply.data(), sizeof file.token);
    Table &t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.files[efd] = file;
    return efd;
}

int close(int fd) {
    RemoteFile file;
    {
        Table &t = table();
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.files.find(fd);
        if (it == t.files.end()) return -EBADF;
        file = it->second;
        // Erased before the descriptor is closed: its number may be reused by another thread's
        // open() at once, and that new entry must not be removed. Of two racing closes, the second
        // gets -EBADF.
        t.files.erase(it);
    }
    ::close(file.handle);
    ::close(fd);
    // The service releases the file now if this was its last descriptor, as close() does.
    transact(request(wire::Close, fd, file.token), nullptr, 0);
    return 0;
}

long ioctl(int fd, unsigned long request, void *arg) {
    RemoteFile file;
    if (!lookup(fd, &file)) return -EBADF;
    // The record's size is encoded in the request number. With size 0 the argument is passed on as
    // a plain value and nothing is read from it.
    const size_t size = _IOC_SIZE(request);
    std::vector<uint8_t> record;
    if (arg && size) {
        record.resize(size);
        // Read whatever the direction bits say, so a bad pointer gives -EFAULT before the service
        // is asked.
        if (!readSelf(record.data(), reinterpret_cast<uintptr_t>(arg), size)) return -EFAULT;
    }
    // Qualified, because the parameter `request` hides the function.
    wire::Header h = simkernel::request(wire::Ioctl, fd, file.token);
    h.u64A = request;
    // The original address goes along with the copied record, which lets user::argument() return
    // it in the service.
    h.u64B = reinterpret_cast<uintptr_t>(arg);
    std::vector<uint8_t> back;
    int64_t rc = transact(h, record.data(), record.size(), &back);
    // Depends on the direction bit and a full-sized record, not on `rc`, so a record can come back
    // with an error too. If it cannot be written, -EFAULT replaces the driver's result.
    if (arg && size && (_IOC_DIR(request) & _IOC_READ) && back.size() == size &&
        !writeSelf(reinterpret_cast<uintptr_t>(arg), back.data(), size))
        return -EFAULT;
    return static_cast<long>(rc);
}

ssize_t read(int fd, void *buf, size_t len) {
    RemoteFile file;
    if (!lookup(fd, &file)) return -EBADF;
    wire::Header h = request(wire::Read, fd, file.token);
    // A longer read is cut to kMaxIo, and the caller sees a short count as with any read().
    h.u64A = std::min(len, wire::kMaxIo);
    std::vector<uint8_t> data;
    int64_t rc = transact(h, nullptr, 0, &data);
    if (rc < 0) return static_cast<ssize_t>(rc);
    // The result is bounded by the bytes that really arrived and by the caller's buffer, so
    // neither is overrun.
    const size_t n = std::min({static_cast<size_t>(rc), data.size(), len});
    if (n && !writeSelf(reinterpret_cast<uintptr_t>(buf), data.data(), n)) return -EFAULT;
    return static_cast<ssize_t>(n);
}

ssize_t write(int fd, const void *buf, size_t len) {
    RemoteFile file;
    if (!lookup(fd, &file)) return -EBADF;
    // A longer write is cut in the same way; the count returned tells the caller how much was
    // taken.
    std::vector<uint8_t> data(std::min(len, wire::kMaxIo));
    if (!data.empty() && !readSelf(data.data(), reinterpret_cast<uintptr_t>(buf), data.size())) return -EFAULT;
    return static_cast<ssize_t>(transact(request(wire::Write, fd, file.token), data.data(), data.size()));
}

void *mmap(int fd, void *addr, size_t len, int prot, int flags, uint64_t offset, int *err) {
    RemoteFile file;
    if (!lookup(fd, &file)) {
        *err = EBADF;
        return nullptr;
    }
    wire::Header h = request(wire::Mmap, fd, file.token);
    h.u64A = len;
    // Two values share one word, protection low and flags high: PROT_READ | PROT_WRITE (3) with
    // MAP_SHARED (1) gives 0x100000003.
    h.u64B = static_cast<uint32_t>(prot) | static_cast<uint64_t>(static_cast<uint32_t>(flags)) << 32;
    h.u64C = offset;
    // When the driver maps through user::map(), answerUser() makes the mapping during this call,
    // so the result is already an address in this process.
    int64_t rc = transact(h, nullptr, 0);
    if (rc <= 0) {
        *err = rc < 0 ? static_cast<int>(-rc) : ENOMEM;
        return nullptr;
    }
    Table &t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.mappings[static_cast<uintptr_t>(rc)] = {fd, len};
    return reinterpret_cast<void *>(static_cast<uintptr_t>(rc));
}

// Looks for the exact address that mmap() returned; one inside a mapping is not found and gives 1,
// so the caller can treat it as a range of its own.
int munmap(void *addr, size_t len) {
    int fd = -1;
    {
        Table &t = table();
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.mappings.find(reinterpret_cast<uintptr_t>(addr));
        if (it == t.mappings.end()) return 1;
        fd = it->second.first;
        t.mappings.erase(it);
    }
    // The mapping table keeps the descriptor but no token, so the service gets 0 for it and goes
    // by address and length.
    wire::Header h = request(wire::Munmap, fd, 0);
    h.u64A = reinterpret_cast<uintptr_t>(addr);
    h.u64B = len;
    return static_cast<int>(transact(h, nullptr, 0));
}

int pollEvents(int fd) {
    RemoteFile file;
    if (!lookup(fd, &file)) return -EBADF;
    return static_cast<int>(transact(request(wire::PollEvents, fd, file.token), nullptr, 0));
}

bool control(const std::string &name, const std::vector<uint8_t> &in, std::vector<uint8_t> *out, int *fd) {
    if (fd) *fd = -1;
    std::vector<uint8_t> payload(name.begin(), name.end());
    payload.insert(payload.end(), in.begin(), in.end());
    wire::Header h = request(wire::Control, -1, 0);
    // Tells the service where the name ends: "sim.journal" with 4 argument bytes makes a payload
    // of 15 bytes and sends 11 here.
    h.u64A = name.size();
    std::vector<int> fds;
    int64_t rc = transact(h, payload.data(), payload.size(), out, nullptr, 0, &fds);
    // The first descriptor passes to the caller, who must close it. Further ones, or all of them
    // when `fd` is null, are closed below.
    if (fd && !fds.empty()) {
        *fd = fds[0];
        fds.erase(fds.begin());
    }
    for (int f : fds) ::close(f);
    // `out` must not be null. It is emptied on failure, so no partial result is taken for an
    // answer.
    if (rc < 0) out->clear();
    return rc >= 0;
}

}  // namespace client
}  // namespace detail
}  // namespace simkernel
