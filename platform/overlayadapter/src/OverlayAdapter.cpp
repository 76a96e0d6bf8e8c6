// The overlay adapter stand-in. One library lock (g_lock) guards the journal, the injections
// and the fences; nothing else is locked, and no call blocks while holding it.
#include <overlayadapter/overlay_control.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <string>

using overlayadapter::control::FdIdentity;
using overlayadapter::control::FenceMode;
using overlayadapter::control::Op;
using overlayadapter::control::Request;

namespace {

// Keeps a process-wide record of what every adapter was asked and answers each call with success,
// an argument error or an injected result. A public adapter call takes the one lock, fills a
// Request, looks for an injected result, and hands the request to log, which numbers and stores
// it. A queued buffer that passes the checks also gets a fence made from a pipe, whose write end
// is either signalled at once or parked until later. The control functions read and change the
// same state under the same lock. That lock is not recursive, so helpers called with it held must
// not take it.
constexpr size_t kJournalLimit = 20000;
// Only the latest 1024 fences are remembered, so fencesStillOpen cannot count an older one.
constexpr size_t kFencesRemembered = 1024;
constexpr int kMaxHandleValues = 1024;  // a handle claiming more is treated as corrupt

// The library owns writeFd until signal closes it; the adapter number lets a destructor release
// just its own fences.
struct PendingFence {
    uint32_t adapter;
    int writeFd;
};
// The descriptor belongs to the caller, who may close it at any time, so the inode is kept to
// recognise a reused number.
struct HandedFence {
    int fd;
    uint64_t ino;
};

struct Library {
    std::mutex lock;
    std::deque<Request> journal;
    // Neither clearJournal nor reset rewinds this, so sequence numbers keep rising for the life of
    // the process.
    uint64_t nextSeq = 1;
    uint32_t nextAdapter = 1;
    size_t live = 0;
    // Per operation, a queue of results with the number of uses left, consumed from the front.
    std::map<Op, std::deque<std::pair<int32_t, unsigned>>> injections;
    FenceMode fenceMode = FenceMode::Signalled;
    std::vector<PendingFence> pending;
    std::deque<HandedFence> handed;
    // Stays -1 when no journal file is named or it cannot be opened; log then keeps the journal in
    // memory only.
    int journalFd = -1;
};

// The environment is read once, on the first call from any adapter or control function, so the
// variable must be set before that.
Library &lib() {
    static Library *l = [] {
        Library *p = new Library;  // never destroyed: adapters may outlive static destruction
        if (const char *path = getenv("KV_OVERLAY_JOURNAL"))
            p->journalFd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        return p;
    }();
    return *l;
}

const char *opName(Op op) {
    switch (op) {
    case Op::Create: return "Create";
    case Op::Destroy: return "Destroy";
    case Op::Prepare: return "Prepare";
    case Op::Queue: return "Queue";
    case Op::SetPosition: return "SetPosition";
    case Op::SetCrop: return "SetCrop";
    case Op::SetTransform: return "SetTransform";
    }
    return "?";
}

// Caller holds lib().lock.
bool injected(Library &l, Op op, int32_t *result) {
    auto it = l.injections.find(op);
    // A used-up queue stays in the map as an empty one, so both cases mean that nothing is
    // injected.
    if (it == l.injections.end() || it->second.empty()) return false;
    *result = it->second.front().first;
    // An entry {-5, 2} becomes {-5, 1} on the first use and is removed on the second.
    if (--it->second.front().second == 0) it->second.pop_front();
    return true;
}

void describeBuffer(Request &r, const native_handle_t *buffer) {
    r.hasBuffer = buffer != nullptr;
    if (!buffer) return;
    r.numFds = buffer->numFds;
    r.numInts = buffer->numInts;
    // The claimed counts are already recorded, but the values of a handle with impossible counts
    // are not read, since its data may not reach that far.
    if (buffer->numFds < 0 || buffer->numInts < 0 || buffer->numFds > kMaxHandleValues ||
        buffer->numInts > kMaxHandleValues)
        return;
    // Identities are taken during the call because the caller may close the descriptors
    // afterwards.
    for (int i = 0; i < buffer->numFds; ++i) r.fds.push_back(overlayadapter::control::identify(buffer->data[i]));
    // The integers follow the descriptors in data: with two of each they sit at indexes 2 and 3.
    for (int i = 0; i < buffer->numInts; ++i) r.ints.push_back(buffer->data[buffer->numFds + i]);
}

bool validBuffer(const native_handle_t *buffer) {
    return buffer && buffer->numFds >= 0 && buffer->numInts >= 0 && buffer->numFds <= kMaxHandleValues &&
           buffer->numInts <= kMaxHandleValues;
}

// Caller holds lib().lock.
void log(Library &l, Request r) {
    // Numbering and appending happen under one hold of the lock, so journal order and sequence
    // order agree.
    r.seq = l.nextSeq++;
    r.tid = static_cast<pid_t>(syscall(SYS_gettid));
    if (l.journalFd >= 0) {
        char head[160];
        snprintf(head, sizeof(head), "%d adapter=%u %s result=%d%s", getpid(), r.adapter, opName(r.op), r.result,
                 r.injected ? " injected" : "");
        std::string line = head;
        if (r.op == Op::Prepare)
            line += " flag=" + std::to_string(r.flag) + " layer=" + std::to_string(r.layerId) +
                    " param=" + std::to_string(r.adapterParam);
        if (r.op == Op::Prepare || r.op == Op::Queue) {
            line += r.hasBuffer ? " buffer" : " buffer=null";
            for (const FdIdentity &f : r.fds)
                line += " fd=" + std::to_string(f.fd) + ":" + std::to_string(f.dev) + ":" + std::to_string(f.ino);
        }
        if (r.op == Op::SetPosition || r.op == Op::SetCrop)
            line += " rect=" + std::to_string(r.rect.s32Left) + "," + std::to_string(r.rect.s32Top) + "," +
                    std::to_string(r.rect.s32Right) + "," + std::to_string(r.rect.s32Bottom);
        if (r.op == Op::SetTransform) line += " transform=" + std::to_string(r.transform);
        if (r.op == Op::Queue)
            line += " fence=" + std::to_string(r.fence) + ":" + std::to_string(r.fenceIdentity.ino);
        // Counts pending fences after the request took effect: a pending Queue includes its own
        // fence, and a Destroy no longer includes those it released.
        line += " held=" + std::to_string(l.pending.size()) + "\n";
        // The line goes out in one write, newline included; a failure here does not alter the
        // result of the adapter call.
        ssize_t n = ::write(l.journalFd, line.data(), line.size());
        (void)n;
    }
    l.journal.push_back(std::move(r));
    while (l.journal.size() > kJournalLimit) l.journal.pop_front();
}

// The byte stays in the pipe after the write end is closed, so the fence is readable even if the
// caller polls it later.
void signal(int writeFd) {
    const char byte = 1;
    ssize_t n = ::write(writeFd, &byte, 1);
    (void)n;
    ::close(writeFd);
}

// A fresh fence: the read end of a pipe, readable once signalled. Caller holds lib().lock.
int makeFence(Library &l, uint32_t adapter) {
    if (l.fenceMode == FenceMode::None) return -1;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    // A signalled fence leaves no descriptor with the library; a pending one leaves its write end
    // in the list.
    if (l.fenceMode == FenceMode::Signalled) signal(fds[1]);
    else l.pending.push_back({adapter, fds[1]});
    struct stat st;
    if (::fstat(fds[0], &st) == 0) {
        l.handed.push_back({fds[0], static_cast<uint64_t>(st.st_ino)});
        while (l.handed.size() > kFencesRemembered) l.handed.pop_front();
    }
    return fds[0];
}

}  // namespace

OverlayAdapter::OverlayAdapter() {
    Library &l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    mId = l.nextAdapter++;
    ++l.live;
    Request r;
    r.adapter = mId;
    r.op = Op::Create;
    log(l, r);
}

OverlayAdapter::~OverlayAdapter() {
    Library &l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    // Whatever this layer still showed is released with it.
    for (auto it = l.pending.begin(); it != l.pending.end();) {
        // Fences of other adapters stay pending.
        if (it->adapter == mId) {
            signal(it->writeFd);
            it = l.pending.erase(it);
        } else {
            ++it;
        }
    }
    --l.live;
    Request r;
    r.adapter = mId;
    r.op = Op::Destroy;
    log(l, r);
}

int32_t OverlayAdapter::PrepareOverlayLayer(const LayerInfo &info) {
    Library &l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    Request r;
    r.adapter = mId;
    r.op = Op::Prepare;
    r.flag = info.u32Flag;
    r.layerId = info.s32LayerId;
    r.adapterParam = info.u32AdapterParam;
    describeBuffer(r, info.pBuffer);
    // An injected result takes precedence over the buffer check. Without one, a null buffer is
    // accepted here, unlike in QueueBuffer.
    r.injected = injected(l, Op::Prepare, &r.result);
    if (!r.injected && info.pBuffer && !validBuffer(info.pBuffer)) r.result = -EINVAL;
    int32_t result = r.result;
    log(l, std::move(r));
    return result;
}

int32_t OverlayAdapter::QueueBuffer(const native_handle *buffer, int32_t &fence) {
    Library &l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    // Set before anything can fail, so a refused or injected call never leaves the caller's old
    // value in place.
    fence = -1;
    Request r;
    r.adapter = mId;
    r.op = Op::Queue;
    describeBuffer(r, buffer);
    r.injected = injected(l, Op::Queue, &r.result);
    if (!r.injected) {
        if (!validBuffer(buffer)) {
            r.result = -EINVAL;
        } else {
            fence = makeFence(l, mId);
            r.fence = fence;
            // Taken before returning, while the caller cannot yet have closed the fence.
            if (fence >= 0) r.fenceIdentity = overlayadapter::control::identify(fence);
        }
    }
    int32_t result = r.result;
    log(l, std::move(r));
    return result;
}

int32_t OverlayAdapter::SetPosition(const OverlayRect &rect) {
    Library &l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    Request r;
    r.adapter = mId;
    r.op = Op::SetPosition;
    r.rect = rect;
    r.injected = injected(l, Op::SetPosition, &r.result);
    int32_t result = r.result;
    log(l, std::move(r));
    return result;
}

int32_t OverlayAdapter::SetCrop(const OverlayRect &rect) {
    Library &l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    Request r;
    r.adapter = mId;
    r.op = Op::SetCrop;
    r.rect = rect;
    r.injected = injected(l, Op::SetCrop, &r.result);
    int32_t result = r.result;
    log(l, std::move(r));
    return result;
}

int32_t OverlayAdapter::SetTransform(uint32_t transform) {
    Library &l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    Request r;
    r.adapter = mId;
    r.op = Op::SetTransform;
    r.transform = transform;
    r.injected = injected(l, Op::SetTransform, &r.result);
    // 7 is all three bits set (1 + 2 + 4), so 8 is the first value refused. The refused value is
    // still journaled.
    if (!r.injected && transform > 7) r.result = -EINVAL;
    int32_t result = r.result;
    log(l, std::move(r));
    return result;
}

namespace overlayadapter {
namespace control {

// Takes no lock, because describeBuffer and QueueBuffer call it with the lock held.
FdIdentity identify(int fd) {
    FdIdentity id;
    id.fd = fd;
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0) {
        id.valid = true;
        id.dev = static_cast<uint64_t>(st.st_dev);
        id.ino = static_cast<uint64_t>(st.st_ino);
    }
    return id;
}

// Returns a copy, so the caller can walk it while other threads go on adding requests.
std::vector<Request> journal() {
    Library &l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    return std::vector<Request>(l.journal.begin(), l.journal.end());
}

std::vector<Request> requests(Op op) {
    Library &l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    std::vector<Request> out;
    for (const Request &r : l.journal)
        if (r.op == op) out.push_back(r);
    return out;
}

void clearJournal() {
    Library &l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    l.journal.clear();
}

void failNext(Op op, int32_t result, unsigned count) {
    // A stored count of 0 would wrap round when injected decrements it and keep the entry in use
    // almost without end.
    if (count == 0) return;
    Library &l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    l.injections[op].push_back({result, count});
}

void clearInjections() {
    Library &l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    l.injections.clear();
}

// Affects fences made from now on; those already pending remain so.
void setFenceMode(FenceMode mode) {
    Library &l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    l.fenceMode = mode;
}

size_t signalFences() {
    Library &l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    size_t n = l.pending.size();
    for (const PendingFence &p : l.pending) signal(p.writeFd);
    // signal has closed these descriptors, so keeping the entries would lead to a second close of
    // numbers that may be in use again.
    l.pending.clear();
    return n;
}

size_t openDescriptors() {
    Library &l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    // An open journal file counts as one more descriptor besides the pending write ends.
    return l.pending.size() + (l.journalFd >= 0 ? 1 : 0);
}

size_t liveAdapters() {
    Library &l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    return l.live;
}

size_t fencesStillOpen() {
    Library &l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    size_t n = 0;
    for (const HandedFence &f : l.handed) {
        struct stat st;
        // An open number alone proves nothing, as it may have been reused; it must still be a pipe
        // with the remembered inode.
        if (::fstat(f.fd, &st) == 0 && S_ISFIFO(st.st_mode) && static_cast<uint64_t>(st.st_ino) == f.ino) ++n;
    }
    return n;
}

// Adapter numbers, the live count and the open journal file carry on unchanged; fences handed out
// earlier are no longer counted.
void reset() {
    Library &l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    for (const PendingFence &p : l.pending) signal(p.writeFd);
    l.pending.clear();
    l.handed.clear();
    l.journal.clear();
    l.injections.clear();
    l.fenceMode = FenceMode::Signalled;
}

}  // namespace control
}  // namespace overlayadapter
