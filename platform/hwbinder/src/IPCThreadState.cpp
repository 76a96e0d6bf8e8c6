/*
 * Carries calls between this process's threads and the binder broker over Unix stream sockets. A
 * thread has one state per domain, made on first use by selfForDomain, and its connection is
 * opened when ensureConn first needs it. transact flattens a parcel, sends it and reads messages
 * until its reply comes, serving calls that arrive meanwhile through executeTransaction; pool
 * threads do the same serving from joinThreadPool. Binders are translated by brokerExporter on the
 * way out and brokerImporter on the way in, using tables in ProcessState::Internal. In loopback
 * mode transact turns to loopTransact before any socket is used.
 */
#include <hwbinder/IPCThreadState.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include <log/log.h>

#include <hwbinder/ProcessState.h>

#include "Transport.h"

#undef LOG_TAG
#define LOG_TAG "hwbinder"

namespace android {
namespace hardware {

using namespace wire;

namespace {

// Numbers the thread states of the process; the destructor uses the number to name the routes to
// drop. Atomic because threads create states concurrently.
std::atomic<uint64_t> g_threadSeq{1};

// Owns the calling thread's states and deletes them at thread exit. Domains the thread never used
// stay null.
struct ThreadHolder {
    IPCThreadState* state[kDomainCount] = {};
    ~ThreadHolder();
};
thread_local ThreadHolder t_holder;

IPCThreadState::Conn* openConn(uint32_t domain) {
    int fd = connectBroker(CMD_HELLO_THREAD, domain);
    if (fd < 0) return nullptr;
    auto* c = new IPCThreadState::Conn;
    c->fd = fd;
    // Remembered so that ensureConn and the destructor can tell a connection inherited through
    // fork() from one opened here.
    c->pid = getpid();
    return c;
}

}  // namespace

// A broker that does not take connections (its backlog full) would leave a blocking
// connect waiting for ever: connect without blocking and retry until kConnectTimeoutMs.
int connectBroker(uint32_t cmd, uint32_t domain) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    // The flag travels in the domain field of the hello, and only for the process connection.
    if (cmd == CMD_HELLO_PROCESS) domain |= kHelloDirect;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies one byte less than the field; the struct was zeroed, so the path stays terminated.
    strncpy(addr.sun_path, kHwBinderSocketPath, sizeof(addr.sun_path) - 1);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
    while (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        int err = errno;
        // A full backlog shows as EAGAIN on a non-blocking Unix socket. Other errors, such as a
        // missing socket file, end the attempt without waiting for the deadline.
        if ((err == EAGAIN || err == EINTR) && std::chrono::steady_clock::now() < deadline) {
            usleep(5000);
            continue;
        }
        ALOGE("cannot connect to the binder broker at %s: %s", kHwBinderSocketPath,
              err == EAGAIN ? "it takes no connections (timed out)" : strerror(err));
        close(fd);
        return -1;
    }
    // Only the connect had to be non-blocking. With the flag left on, a read with nothing waiting
    // would fail at once and not wait for a message.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The hello goes out before the descriptor is handed to anyone, so it is the first message on
    // the connection.
    HelloBody hello{kProtocolVersion, domain};
    if (sendMessage(fd, cmd, &hello, sizeof(hello), nullptr, 0) != OK) {
        close(fd);
        return -1;
    }
    return fd;
}

ThreadHolder::~ThreadHolder() {
    for (IPCThreadState* s : state) {
        if (s) ThreadStateAccess::destroy(s);
    }
}

// Installs a new calling identity and returns the old one, so that nested calls can restore it in
// reverse order.
void ThreadStateAccess::setCaller(IPCThreadState* s, pid_t pid, uid_t uid, pid_t* oldPid, uid_t* oldUid) {
    *oldPid = s->mCallingPid;
    *oldUid = s->mCallingUid;
    s->mCallingPid = pid;
    s->mCallingUid = uid;
}

IPCThreadState* ThreadStateAccess::make(uint32_t domain) { return new IPCThreadState(domain); }
// Records the socket of a pool thread so that shutdownPool can wake it from a blocked read.
void ThreadStateAccess::registerPoolFd(ProcessState* ps, int fd) {
    std::lock_guard<std::mutex> lock(ps->internal()->poolLock);
    ps->internal()->poolFds.push_back(fd);
}
void ThreadStateAccess::shutdownPool(ProcessState* ps) {
    std::lock_guard<std::mutex> lock(ps->internal()->poolLock);
    // shutdown() ends the blocked reads but leaves the descriptor number taken, so it cannot be
    // reused while its thread still holds it.
    for (int fd : ps->internal()->poolFds) shutdown(fd, SHUT_RDWR);
    ps->internal()->poolFds.clear();
}
void ThreadStateAccess::destroy(IPCThreadState* s) { delete s; }
// Must succeed before mConn is used. After a failure mConn stays null, so the next call tries to
// connect again.
bool ThreadStateAccess::ensureConn(IPCThreadState* s) {
    if (s->mConn && s->mConn->pid != processId()) {
        // Inherited across fork(): the connection belongs to the parent's thread.
        s->mConn->fd = -1;
        s->mConn = nullptr;
    }
    if (!s->mConn) s->mConn = openConn(s->mDomain);
    return s->mConn != nullptr;
}

IPCThreadState* IPCThreadState::self() { return selfForDomain(kDomainHwBinder); }

// Null for a domain out of range. The state belongs to the calling thread and dies with it, so it
// must not be kept by others.
IPCThreadState* IPCThreadState::selfForDomain(uint32_t domain) {
    if (domain >= kDomainCount) return nullptr;
    // A reference to the slot, so the assignment below stores the new state for later calls.
    IPCThreadState*& s = t_holder.state[domain];
    if (!s) s = ThreadStateAccess::make(domain);
    return s;
}

// Outside a served call the calling identity is this process itself.
IPCThreadState::IPCThreadState(uint32_t domain)
    : mDomain(domain), mSeq(g_threadSeq++), mConn(nullptr), mCallingPid(getpid()), mCallingUid(getuid()) {}

IPCThreadState::~IPCThreadState() {
    sp<ProcessState> ps = ProcessState::selfForDomain(mDomain);
    // Skipped for a connection inherited through fork(), whose routes are those of the parent's
    // thread.
    if (ps != nullptr && mConn && mConn->pid == getpid()) ps->internal()->dropThreadRoutes(mSeq);
    delete mConn;
}

pid_t IPCThreadState::getCallingPid() const { return mCallingPid; }
uid_t IPCThreadState::getCallingUid() const { return mCallingUid; }

// Has nothing to do, as transact sends its message before it returns.
void IPCThreadState::flushCommands() {}

// ---------------------------------------------------------------- binder translation

ExportBinder brokerExporter(ProcessState::Internal* in) {
    return [in](const sp<IBinder>& b, BinderObject* rec) -> status_t {
        // These defaults are the encoding of a null binder: OBJ_BINDER with value 0, which
        // brokerImporter turns back into null.
        rec->u32Type = OBJ_BINDER;
        rec->u32Flags = 0;
        rec->u64Value = 0;
        if (b == nullptr) return OK;
        // An object of this process leaves as its node id, a proxy as its handle. The branch below
        // overwrites the type for the proxy.
        if (BHwBinder* local = b->localBinder()) {
            return in->exportNode(local, &rec->u64Value);
        }
        if (BpHwBinder* proxy = b->remoteBinder()) {
            rec->u32Type = OBJ_HANDLE;
            rec->u64Value = static_cast<uint32_t>(proxy->handle());
            return OK;
        }
        return BAD_TYPE;
    };
}

ImportBinder brokerImporter(ProcessState* ps) {
    return [ps](const BinderObject& rec, sp<IBinder>* out) -> status_t {
        // OBJ_BINDER on the way in means one of our own objects coming home, found again by its
        // node id.
        if (rec.u32Type == OBJ_BINDER) {
            if (rec.u64Value == 0) {
                out->clear();
                return OK;
            }
            return ps->internal()->importHome(rec.u64Value, out);
        }
        // A handle has to lie between 1 and INT32_MAX, since it is narrowed to int32_t next.
        if (rec.u64Value == 0 || rec.u64Value > INT32_MAX) return BAD_VALUE;
        sp<IBinder> p = ps->getStrongProxyForHandle(static_cast<int32_t>(rec.u64Value));
        p->remoteBinder()->acquireDelivery();
        *out = p;
        return OK;
    };
}

// ---------------------------------------------------------------- calls

status_t sendStatusReply(int fd, status_t status, uint32_t cmd, uint32_t channel) {
    TxnHeader h{};
    h.s32Status = status;
    // Non-zero marks the answer to a direct call; transact skips such replies when it waits for
    // one from the broker.
    h.u64Node = channel;
    return sendMessage(fd, cmd, &h, sizeof(h), nullptr, 0);
}

// Flattens a reply and tells whether it holds non-null binders and whether it holds handles;
// sendFlatReply needs the second.
status_t flattenReply(ProcessState* ps, const Parcel& reply, OutMessage* m, bool* binders, bool* handles) {
    *binders = *handles = false;
    ExportBinder exporter = brokerExporter(ps->internal());
    return Codec::flatten(reply, m, [&](const sp<IBinder>& b, BinderObject* rec) {
        status_t e = exporter(b, rec);
        if (b != nullptr) *binders = true;
        // Read after the exporter has run, because the exporter sets the type.
        if (rec->u32Type == OBJ_HANDLE) *handles = true;
        return e;
    });
}

// Sends a flattened reply. With handles in it, the call returns only once the broker has
// confirmed, so reply and its proxies must stay alive in the caller until then.
status_t sendFlatReply(IPCThreadState* self, ProcessState* ps, int fd, Reader* reader, OutMessage& m, bool handles,
                       uint32_t cmd, uint32_t channel) {
    // A flattened payload begins with its TxnHeader, so the header is filled in where it lies.
    auto* h = reinterpret_cast<TxnHeader*>(m.payload.data());
    h->u64Node = channel;
    if (handles) h->u32Extra = TXNX_ACK_REPLY;
    status_t err = sendMessage(fd, cmd, m.payload.data(), m.payload.size(), m.fds.data(), m.fds.size());
    if (err != OK || !handles) return err;
    // Our proxies in the reply must outlive the broker's reading of it.
    InMessage in;
    // Other messages can arrive on this socket before the confirmation. Transactions are served
    // here, since their senders would otherwise wait on a thread that is itself waiting.
    for (;;) {
        if (recvMessage(fd, reader, &in) != OK) return DEAD_OBJECT;
        if (in.hdr.u32Cmd == BR_COMPLETE) return OK;
        if (in.hdr.u32Cmd == BR_TRANSACTION) {
            executeTransaction(self, ps, fd, reader, in);
        } else if (in.hdr.u32Cmd == BR_DEAD_BINDER) {
            ps->internal()->deadBinder(in);
        } else {
            in.closeFds();
        }
    }
}

namespace {
status_t sendParcelReply(IPCThreadState* self, ProcessState* ps, int fd, Reader* reader, const Parcel& reply) {
    OutMessage m;
    bool binders, handles;
    status_t err = flattenReply(ps, reply, &m, &binders, &handles);
    // The caller still gets an answer when the reply cannot be flattened; it would otherwise keep
    // waiting.
    if (err != OK) return sendStatusReply(fd, err);
    return sendFlatReply(self, ps, fd, reader, m, handles, CMD_REPLY, 0);
}
}  // namespace

// Serves one transaction delivered to this thread.
void executeTransaction(IPCThreadState* self, ProcessState* ps, int fd, Reader* reader, InMessage& msg) {
    // Too short to hold the flags, so it cannot be told whether an answer is expected; only the
    // descriptors are closed.
    if (msg.payload.size() < sizeof(TxnHeader)) {
        msg.closeFds();
        return;
    }
    TxnHeader hdr;
    memcpy(&hdr, msg.payload.data(), sizeof(hdr));
    bool oneway = (hdr.u32Flags & IBinder::FLAG_ONEWAY) != 0;
    Parcel data;
    status_t err = Codec::unflatten(&data, msg.payload.data(), msg.payload.size(), &msg.fds, brokerImporter(ps));
    sp<BHwBinder> target = ps->internal()->lookupNode(hdr.u64Node);
    // An unflatten error takes precedence over a missing target.
    if (err == OK && target == nullptr) err = BAD_VALUE;
    if (err != OK) {
        ALOGW("refused an incoming transaction (code %u): %d", hdr.u32Code, err);
        // A refused call is answered too: a two-way caller blocks in transact until a reply comes,
        // and a one-way call still has to be reported done.
        if (oneway) {
            sendMessage(fd, CMD_ONEWAY_DONE, nullptr, 0, nullptr, 0);
        } else {
            sendStatusReply(fd, err);
        }
        return;
    }
    pid_t oldPid;
    uid_t oldUid;
    // While the target runs, getCallingPid and getCallingUid give the sender named in the header.
    ThreadStateAccess::setCaller(self, hdr.s32SenderPid, hdr.u32SenderUid, &oldPid, &oldUid);
    ThreadStateAccess::serving(self)++;
    Parcel reply;
    bool sent = false;
    IBinder::TransactCallback cb = nullptr;
    if (!oneway) {
        // Lets the target reply before its transact returns. Later calls do nothing. It captures
        // locals by reference, so it must not be kept after this function ends.
        cb = [&](Parcel& r) {
            if (sent) return;
            sent = true;
            sendParcelReply(self, ps, fd, reader, r);
        };
    }
    err = target->transact(hdr.u32Code, data, &reply, hdr.u32Flags, cb);
    if (oneway) {
        sendMessage(fd, CMD_ONEWAY_DONE, nullptr, 0, nullptr, 0);
    } else if (!sent) {
        if (err == OK) {
            sendParcelReply(self, ps, fd, reader, reply);
        } else {
            sendStatusReply(fd, err);
        }
    }
    ThreadStateAccess::serving(self)--;
    pid_t p;
    uid_t u;
    // Puts back the identity of the outer call, because this function can run inside transact on
    // the same thread.
    ThreadStateAccess::setCaller(self, oldPid, oldUid, &p, &u);
}

status_t IPCThreadState::transact(int32_t handle, uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) {
    sp<ProcessState> ps = ProcessState::selfForDomain(mDomain);
    if (ps->isLoopback()) return ps->internal()->loopTransact(handle, code, data, reply, flags);
    if (!ps->isConnected() || !ThreadStateAccess::ensureConn(this)) return DEAD_OBJECT;
    bool oneway = (flags & IBinder::FLAG_ONEWAY) != 0;
    OutMessage m;
    bool binders = false;
    ExportBinder exporter = brokerExporter(ps->internal());
    // Wraps the exporter only to note whether the parcel holds a non-null binder, which rules out
    // the direct route below.
    status_t err = Codec::flatten(data, &m, [&](const sp<IBinder>& b, BinderObject* rec) {
        if (b != nullptr) binders = true;
        return exporter(b, rec);
    });
    if (err != OK) return err;
    auto* h = reinterpret_cast<TxnHeader*>(m.payload.data());
    h->u32Target = static_cast<uint32_t>(handle);
    h->u32Code = code;
    h->u32Flags = flags;
    // A call from a thread serving nothing, without binders, goes straight to the owner
    // once the broker has introduced them; the rest keeps the broker's routing.
    if (!oneway && !binders && mServing == 0 && !mInPool && handle != static_cast<int32_t>(kBrokerHandle) &&
        m.payload.size() <= kMaxDirectMessageBytes && ps->internal()->directOk) {
        err = ThreadStateAccess::directTransact(this, ps.get(), handle, m, reply);
        // kTryBroker means the direct route did not settle the call, so the message goes on to the
        // broker; other results, errors included, are final.
        if (err != kTryBroker) return err;
    }
    if (mServedChannel && handle != static_cast<int32_t>(kBrokerHandle)) {
        h->u32Extra |= TXNX_VIA_CHANNEL;  // the broker finds the chain through our caller
        h->u64Node = mServedChannel;
    }
    int fd = mConn->fd;
    if (sendMessage(fd, CMD_TRANSACTION, m.payload.data(), m.payload.size(), m.fds.data(), m.fds.size()) != OK) {
        return DEAD_OBJECT;
    }
    InMessage in;
    for (;;) {
        // Runs until an answer or a broken connection; messages of other kinds are handled and the
        // wait goes on.
        if (recvMessage(fd, &mConn->reader, &in) != OK) return DEAD_OBJECT;
        switch (in.hdr.u32Cmd) {
            case BR_TRANSACTION:
                // A call back into this process on the chain we wait on.
                executeTransaction(this, ps.get(), fd, &mConn->reader, in);
                continue;
            case BR_COMPLETE: {
                StatusBody s{};
                if (in.payload.size() == sizeof(s)) memcpy(&s, in.payload.data(), sizeof(s));
                // For a one-way call this message ends the wait and carries the result. A two-way
                // call passes over it and waits for BR_REPLY.
                if (oneway) return in.payload.size() == sizeof(s) ? s.s32Status : UNKNOWN_ERROR;
                continue;
            }
            case BR_REPLY: {
                if (in.payload.size() < sizeof(TxnHeader)) return UNKNOWN_ERROR;
                TxnHeader rh;
                memcpy(&rh, in.payload.data(), sizeof(rh));
                if (rh.u64Node != 0) {
                    in.closeFds();  // a late reply to an earlier direct call
                    continue;
                }
                if (rh.s32Status != OK) {
                    in.closeFds();
                    return rh.s32Status;
                }
                // With no reply parcel the payload is still unflattened, so a malformed reply
                // shows in the status.
                Parcel scratch;
                Parcel* target = reply ? reply : &scratch;
                return Codec::unflatten(target, in.payload.data(), in.payload.size(), &in.fds, brokerImporter(ps.get()));
            }
            case BR_DEAD_BINDER:
                // Sent to us as a free binder thread while we were busy with a notice.
                ps->internal()->deadBinder(in);
                continue;
            default:
                in.closeFds();
                continue;
        }
    }
}

void IPCThreadState::joinThreadPool(bool /*isMain*/) {
    sp<ProcessState> ps = ProcessState::selfForDomain(mDomain);
    if (ps->isLoopback() || !ps->isConnected()) {
        // Nothing will ever arrive; the caller stays in the pool as it asked.
        for (;;) pause();
    }
    if (!ThreadStateAccess::ensureConn(this)) return;
    int fd = mConn->fd;
    // Registered before the first blocking read, so stopProcess can reach this thread.
    ThreadStateAccess::registerPoolFd(ps.get(), fd);
    mInPool = true;
    ps->internal()->addSlot();
    if (sendMessage(fd, CMD_ENTER_LOOPER, nullptr, 0, nullptr, 0) != OK) return;
    InMessage in;
    // The flag is looked at between messages; a thread blocked in recvMessage leaves when
    // shutdownPool breaks its socket.
    while (!ps->internal()->stopping.load()) {
        if (recvMessage(fd, &mConn->reader, &in) != OK) break;
        if (in.hdr.u32Cmd == BR_TRANSACTION) {
            // The slot is held just while a transaction is served, and given back before the next
            // read.
            ps->internal()->takeSlot();
            executeTransaction(this, ps.get(), fd, &mConn->reader, in);
            ps->internal()->giveSlot();
        } else if (in.hdr.u32Cmd == BR_DEAD_BINDER) {
            ps->internal()->deadBinder(in);
        } else {
            in.closeFds();
        }
    }
}

void IPCThreadState::stopProcess(bool /*immediate*/) {
    sp<ProcessState> ps = ProcessState::selfForDomain(mDomain);
    // Set before the sockets are shut down, so a thread finishing a call sees it before it reads
    // again.
    ps->internal()->stopping = true;
    ThreadStateAccess::shutdownPool(ps.get());
}

}  // namespace hardware
}  // namespace android
