// Direct channels: two-way calls between two processes the broker has introduced.
//
// A thread that calls a handle, serving nothing itself, asks the broker once for a channel
// to the handle's owner (CMD_DIRECT_OPEN). The broker hands it one end of a SOCK_SEQPACKET
// pair and the owner the other, with who the caller is and which node it may reach. Calls
// without binders then go over the channel: one hand-off each way, as with the kernel driver.
// The broker still sees everything else: one-way calls (their order per node), binders
// (a reply that carries them goes through it), calls made while serving a direct call (they
// name the channel, so a call back into the caller reaches its waiting thread, which waits
// on the channel and on its broker connection at once), and ends - the channel goes with
// the caller's handle or thread, the owner is told, and an owner's end shows as the
// channel's end, after which the caller asks the broker, which knows the truth.
//
// The owner serves its channels on direct loopers, one per pool thread, all waiting on one
// epoll set (each channel one-shot, so one looper reads a channel at a time).
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include <log/log.h>

#include <hwbinder/HwBinderTestControl.h>

#include "Transport.h"

#undef LOG_TAG
#define LOG_TAG "hwbinder"

namespace android {
namespace hardware {

using namespace wire;

namespace {

// A broker refusal is asked again after this; the owner may start serving meanwhile.
constexpr auto kRetryOpen = std::chrono::milliseconds(200);

// Binders never travel on a channel: the broker has not seen them.
ImportBinder nullBindersOnly() {
    return [](const BinderObject& rec, sp<IBinder>* out) -> status_t {
        if (rec.u32Type != OBJ_BINDER || rec.u64Value != 0) return BAD_VALUE;
        out->clear();
        return OK;
    };
}

}  // namespace

// ---------------------------------------------------------------- the caller's side

void ProcessState::Internal::dropRoutes(int32_t handle) {
    std::lock_guard<std::mutex> lock(routeLock);
    for (auto it = routes.begin(); it != routes.end();) {
        if (it->first.second == handle) {
            it = routes.erase(it);
        } else {
            ++it;
        }
    }
    routeRefused.erase(handle);
    closeEndedChannels(0);
}

// A channel no route uses any more whose owner has ended goes now: its thread may live on
// and never call there again. With no route its thread cannot be using it (a route is
// dropped only when no proxy of its handle is left, or by the thread itself). Under
// routeLock; `thread` 0: every thread's.
void ProcessState::Internal::closeEndedChannels(uint64_t thread) {
    for (auto it = thread ? channelFds.lower_bound({thread, 0}) : channelFds.begin();
         it != channelFds.end() && (!thread || it->first.first == thread);) {
        bool used = std::any_of(routes.begin(), routes.end(), [&](const std::pair<const std::pair<uint64_t, int32_t>, Route>& r) {
            return r.first.first == it->first.first && r.second.channel == it->first.second;
        });
        pollfd pf{it->second, POLLRDHUP, 0};
        if (!used && poll(&pf, 1, 0) > 0 && (pf.revents & (POLLHUP | POLLRDHUP | POLLERR))) {
            close(it->second);
            it = channelFds.erase(it);
        } else {
            ++it;
        }
    }
}

void ProcessState::Internal::dropThreadRoutes(uint64_t thread) {
    std::lock_guard<std::mutex> lock(routeLock);
    for (auto it = routes.lower_bound({thread, INT32_MIN}); it != routes.end() && it->first.first == thread;) {
        it = routes.erase(it);
    }
    for (auto it = channelFds.lower_bound({thread, 0}); it != channelFds.end() && it->first.first == thread;) {
        close(it->second);
        it = channelFds.erase(it);
    }
}

namespace {

// Asks the broker on this thread's connection for the handle's node on a channel. Nothing
// else can arrive there meanwhile but notices: the thread waits on no call.
bool openRoute(IPCThreadState* self, ProcessState::Internal* in, int32_t handle, ProcessState::Internal::Route* out,
               int* fd) {
    IPCThreadState::Conn* conn = ThreadStateAccess::conn(self);
    uint64_t thread = ThreadStateAccess::seq(self);
    {
        // Channels to owners that ended after their last proxy went.
        std::lock_guard<std::mutex> lock(in->routeLock);
        in->closeEndedChannels(thread);
    }
    HandleBody b{static_cast<uint32_t>(handle), 0};
    if (sendMessage(conn->fd, CMD_DIRECT_OPEN, &b, sizeof(b), nullptr, 0) != OK) return false;
    InMessage msg;
    for (;;) {
        if (recvMessage(conn->fd, &conn->reader, &msg) != OK) return false;
        if (msg.hdr.u32Cmd == BR_DEAD_BINDER) {
            in->deadBinder(msg);
            continue;
        }
        if (msg.hdr.u32Cmd != BR_DIRECT_CHANNEL) {
            msg.closeFds();
            continue;
        }
        ChannelBody cb{};
        if (msg.payload.size() == sizeof(cb)) memcpy(&cb, msg.payload.data(), sizeof(cb));
        std::lock_guard<std::mutex> lock(in->routeLock);
        auto known = in->channelFds.find({thread, cb.u32Channel});
        bool ok = msg.payload.size() == sizeof(cb) && cb.s32Status == OK && msg.fds.size() <= 1 &&
                  (msg.fds.size() == 1) != (known != in->channelFds.end());
        if (!ok) {
            msg.closeFds();
            in->routeRefused[handle] = std::chrono::steady_clock::now() + kRetryOpen;
            return false;
        }
        if (msg.fds.size() == 1) {
            known = in->channelFds.emplace(std::make_pair(thread, cb.u32Channel), msg.fds[0]).first;
            msg.fds.clear();
        }
        *out = ProcessState::Internal::Route{cb.u32Channel, cb.u64Node};
        *fd = known->second;
        in->routes[{thread, handle}] = *out;
        return true;
    }
}

// A channel that has ended (its owner gone, or it refused the channel) is forgotten with its
// routes; the broker is asked again only later.
void channelEnded(IPCThreadState* self, ProcessState::Internal* in, int32_t handle, uint32_t channel) {
    uint64_t thread = ThreadStateAccess::seq(self);
    std::lock_guard<std::mutex> lock(in->routeLock);
    auto it = in->channelFds.find({thread, channel});
    if (it != in->channelFds.end()) {
        close(it->second);
        in->channelFds.erase(it);
    }
    for (auto r = in->routes.lower_bound({thread, INT32_MIN}); r != in->routes.end() && r->first.first == thread;) {
        if (r->second.channel == channel) {
            r = in->routes.erase(r);
        } else {
            ++r;
        }
    }
    in->routeRefused[handle] = std::chrono::steady_clock::now() + kRetryOpen;
}

status_t takeReply(InMessage& msg, Parcel* reply, const ImportBinder& importer) {
    if (msg.payload.size() < sizeof(TxnHeader)) {
        msg.closeFds();
        return UNKNOWN_ERROR;
    }
    TxnHeader rh;
    memcpy(&rh, msg.payload.data(), sizeof(rh));
    if (rh.s32Status != OK) {
        msg.closeFds();
        return rh.s32Status;
    }
    Parcel scratch;
    return Codec::unflatten(reply ? reply : &scratch, msg.payload.data(), msg.payload.size(), &msg.fds, importer);
}

}  // namespace

status_t ThreadStateAccess::directTransact(IPCThreadState* self, ProcessState* ps, int32_t handle, OutMessage& m,
                                           Parcel* reply) {
    ProcessState::Internal* in = ps->internal();
    ProcessState::Internal::Route route{0, 0};
    int fd = -1;
    {
        std::lock_guard<std::mutex> lock(in->routeLock);
        auto it = in->routes.find({self->mSeq, handle});
        auto ch = it == in->routes.end() ? in->channelFds.end() : in->channelFds.find({self->mSeq, it->second.channel});
        if (ch != in->channelFds.end()) {
            route = it->second;
            fd = ch->second;
        } else {
            auto r = in->routeRefused.find(handle);
            if (r != in->routeRefused.end() && std::chrono::steady_clock::now() < r->second) return kTryBroker;
        }
    }
    if (fd < 0 && !openRoute(self, in, handle, &route, &fd)) return kTryBroker;
    auto* h = reinterpret_cast<TxnHeader*>(m.payload.data());
    h->u64Node = route.node;
    status_t sent = sendMessage(fd, CMD_TRANSACTION, m.payload.data(), m.payload.size(), m.fds.data(), m.fds.size());
    h->u64Node = 0;
    if (sent != OK) {
        channelEnded(self, in, handle, route.channel);
        return kTryBroker;
    }
    IPCThreadState::Conn* conn = self->mConn;
    InMessage msg;
    for (;;) {
        // The broker connection may hold a message read ahead; else wait on both.
        bool brokerReady = conn->reader.end > conn->reader.start;
        bool channelReady = false;
        if (!brokerReady) {
            pollfd pf[2] = {{fd, POLLIN, 0}, {conn->fd, POLLIN, 0}};
            if (poll(pf, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return DEAD_OBJECT;
            }
            channelReady = pf[0].revents != 0;
            brokerReady = pf[1].revents != 0;
        }
        if (channelReady) {
            status_t err = recvRecord(fd, &msg, true);
            if (err == WOULD_BLOCK) continue;
            if (err != OK || msg.hdr.u32Cmd != BR_REPLY) {
                // The owner's end (or a broken channel) before an answer: the owner never
                // ends a channel with a call it has read unanswered, so the broker tells
                // what is true now - normally that the node is dead.
                msg.closeFds();
                channelEnded(self, in, handle, route.channel);
                return kTryBroker;
            }
            in->directMade++;
            return takeReply(msg, reply, nullBindersOnly());
        }
        if (!brokerReady) continue;
        if (recvMessage(conn->fd, &conn->reader, &msg) != OK) return DEAD_OBJECT;
        switch (msg.hdr.u32Cmd) {
            case BR_TRANSACTION:
                // A call back into this process on the chain we wait on.
                executeTransaction(self, ps, conn->fd, &conn->reader, msg);
                break;
            case BR_REPLY: {
                TxnHeader rh{};
                if (msg.payload.size() >= sizeof(rh)) memcpy(&rh, msg.payload.data(), sizeof(rh));
                if (msg.payload.size() < sizeof(rh) || rh.u64Node != route.channel) {
                    msg.closeFds();  // not ours: a late reply of an earlier call
                    break;
                }
                // Our reply, carrying binders, translated by the broker.
                in->directMade++;
                return takeReply(msg, reply, brokerImporter(ps));
            }
            case BR_DEAD_BINDER:
                in->deadBinder(msg);
                break;
            default:
                msg.closeFds();
                break;
        }
    }
}

// ---------------------------------------------------------------- the owner's side

void ProcessState::Internal::addSlot() {
    {
        std::lock_guard<std::mutex> lock(slotLock);
        slots++;
        slotFreed.notify_one();
    }
    growLoopers();
}

// As many direct loopers as binder threads, once the process serves channels at all.
void ProcessState::Internal::growLoopers() {
    size_t want;
    {
        std::lock_guard<std::mutex> lock(slotLock);
        want = std::max<size_t>(slots, 1);
    }
    size_t first, spawn = 0;
    {
        std::lock_guard<std::mutex> lock(servedLock);
        if (directEpoll < 0 || directLoopers >= want) return;
        first = directLoopers;
        spawn = want - directLoopers;
        directLoopers = want;
    }
    for (size_t i = 0; i < spawn; i++) {
        size_t seq = first + i + 1;
        std::thread([this, seq] { directLoop(seq); }).detach();
    }
}

void ProcessState::Internal::takeSlot() {
    std::unique_lock<std::mutex> lock(slotLock);
    slotFreed.wait(lock, [this] { return slotsBusy < slots; });
    slotsBusy++;
}

void ProcessState::Internal::giveSlot() {
    std::lock_guard<std::mutex> lock(slotLock);
    slotsBusy--;
    slotFreed.notify_one();
}

void ProcessState::Internal::attachChannel(InMessage& msg) {
    AttachBody a;
    if (msg.payload.size() != sizeof(a) || msg.fds.size() != 1) return;
    memcpy(&a, msg.payload.data(), sizeof(a));
    int fd = msg.fds[0];
    msg.fds.clear();
    {
        std::lock_guard<std::mutex> lock(servedLock);
        if (directEpoll < 0) directEpoll = epoll_create1(EPOLL_CLOEXEC);
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLONESHOT;
        ev.data.u64 = a.u32Channel;
        if (directEpoll < 0 || served.size() >= kMaxDirectChannelsServed || served.count(a.u32Channel) ||
            epoll_ctl(directEpoll, EPOLL_CTL_ADD, fd, &ev) != 0) {
            // Closed unread: the caller goes through the broker.
            close(fd);
            return;
        }
        served[a.u32Channel] = Served{fd, a.s32CallerPid, a.u32CallerUid, {}};
    }
    growLoopers();
}

void ProcessState::Internal::directLoop(size_t seq) {
    std::string name = std::string(domain == kDomainHwBinder ? "HwBinder:" : "Binder:") + std::to_string(pid) + "_d" +
                       std::to_string(seq);
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    IPCThreadState* self = IPCThreadState::selfForDomain(domain);
    InMessage msg;
    // The channel just served stays with this looper, out of the epoll set, while nothing
    // else waits: its caller usually calls again soon, and a call then costs no epoll
    // re-arming. Any other channel's turn gives it back first.
    uint32_t kept = 0;
    int keptFd = -1;
    auto giveBack = [&] {
        epoll_event again{};
        again.events = EPOLLIN | EPOLLONESHOT;
        again.data.u64 = kept;
        std::lock_guard<std::mutex> lock(servedLock);
        if (epoll_ctl(directEpoll, EPOLL_CTL_MOD, keptFd, &again) != 0) {
            close(keptFd);
            served.erase(kept);
        }
        kept = 0;
    };
    for (;;) {
        uint32_t id = kept;
        if (kept) {
            pollfd pf[2] = {{keptFd, POLLIN, 0}, {directEpoll, POLLIN, 0}};
            if (poll(pf, 2, -1) < 0) continue;
            if (!pf[0].revents || pf[1].revents) {
                giveBack();
                continue;
            }
        } else {
            epoll_event ev{};
            if (epoll_wait(directEpoll, &ev, 1, -1) <= 0) continue;
            id = static_cast<uint32_t>(ev.data.u64);
        }
        int fd;
        pid_t callerPid;
        uid_t callerUid;
        {
            std::lock_guard<std::mutex> lock(servedLock);
            auto it = served.find(id);
            if (it == served.end()) continue;
            fd = it->second.fd;
            callerPid = it->second.pid;
            callerUid = it->second.uid;
        }
        pid_t writer;
        uid_t writerUid;
        status_t err = recvRecord(fd, &msg, true, &writer, &writerUid);
        bool call = false;
        if (err == OK) {
            GrantBody g{};
            if (msg.payload.size() == sizeof(g)) memcpy(&g, msg.payload.data(), sizeof(g));
            TxnHeader hdr{};
            if (msg.payload.size() >= sizeof(hdr)) memcpy(&hdr, msg.payload.data(), sizeof(hdr));
            std::lock_guard<std::mutex> lock(servedLock);
            auto& nodes = served[id].nodes;
            if (writer == brokerPid && msg.payload.size() == sizeof(g) && msg.hdr.u32Cmd == BR_DIRECT_GRANT) {
                nodes.insert(g.u64Node);
            } else if (writer == brokerPid && msg.payload.size() == sizeof(g) && msg.hdr.u32Cmd == BR_DIRECT_REVOKE) {
                nodes.erase(g.u64Node);
            } else if (writer == callerPid && writerUid == callerUid && msg.hdr.u32Cmd == CMD_TRANSACTION &&
                       msg.payload.size() >= sizeof(hdr) && nodes.count(hdr.u64Node)) {
                call = true;
            } else {
                ALOGW("refused a direct record (command %u) from pid %d", msg.hdr.u32Cmd, writer);
                sendStatusReply(fd, BAD_VALUE, BR_REPLY);
            }
        }
        if (call) {
            takeSlot();
            ThreadStateAccess::serveDirect(self, owner, id, fd, callerPid, callerUid, msg);
            giveSlot();
        }
        msg.closeFds();
        if (err != OK && err != WOULD_BLOCK) {
            // The caller's end: its thread has gone, or the broker shut the channel.
            std::lock_guard<std::mutex> lock(servedLock);
            close(fd);
            served.erase(id);
            kept = 0;
            continue;
        }
        kept = id;
        keptFd = fd;
    }
}

void ThreadStateAccess::serveDirect(IPCThreadState* self, ProcessState* ps, uint32_t channel, int fd, pid_t pid,
                                    uid_t uid, InMessage& msg) {
    ProcessState::Internal* in = ps->internal();
    TxnLayout lay;
    status_t err = msg.hdr.u32Cmd == CMD_TRANSACTION
                           ? validateTxn(msg.payload.data(), msg.payload.size(), msg.fds.size(), &lay)
                           : BAD_VALUE;
    TxnHeader hdr{};
    if (err == OK) {
        memcpy(&hdr, msg.payload.data(), sizeof(hdr));
        if (hdr.u32Flags & IBinder::FLAG_ONEWAY) err = BAD_VALUE;  // never sent here
    }
    Parcel data;
    if (err == OK) err = Codec::unflatten(&data, msg.payload.data(), msg.payload.size(), &msg.fds, nullBindersOnly());
    sp<BHwBinder> target = err == OK ? in->lookupNode(hdr.u64Node) : nullptr;
    if (err == OK && target == nullptr) err = BAD_VALUE;
    if (err != OK) {
        ALOGW("refused a direct transaction (code %u): %d", hdr.u32Code, err);
        sendStatusReply(fd, err, BR_REPLY);
        return;
    }
    pid_t oldPid;
    uid_t oldUid;
    setCaller(self, pid, uid, &oldPid, &oldUid);
    self->mServing++;
    uint32_t oldChannel = self->mServedChannel;
    self->mServedChannel = channel;
    Parcel reply;
    bool sent = false;
    auto answer = [&](const Parcel& r) {
        sent = true;
        OutMessage m;
        bool binders, handles;
        status_t e = flattenReply(ps, r, &m, &binders, &handles);
        if (e != OK) {
            sendStatusReply(fd, e, BR_REPLY);
        } else if (!binders && m.payload.size() <= kMaxDirectMessageBytes) {
            sendMessage(fd, BR_REPLY, m.payload.data(), m.payload.size(), m.fds.data(), m.fds.size());
        } else if (ensureConn(self)) {
            // The broker translates the binders (or carries what the channel cannot).
            sendFlatReply(self, ps, self->mConn->fd, &self->mConn->reader, m, handles, CMD_DIRECT_REPLY, channel);
        } else {
            sendStatusReply(fd, DEAD_OBJECT, BR_REPLY);
        }
    };
    err = target->transact(hdr.u32Code, data, &reply, hdr.u32Flags, [&](Parcel& r) {
        if (!sent) answer(r);
    });
    if (!sent) {
        if (err == OK) {
            answer(reply);
        } else {
            sendStatusReply(fd, err, BR_REPLY);
        }
    }
    in->directServed++;
    self->mServedChannel = oldChannel;
    self->mServing--;
    pid_t p;
    uid_t u;
    setCaller(self, oldPid, oldUid, &p, &u);
}

// ---------------------------------------------------------------- test control

namespace testctl {

uint64_t directCallsMade() { return ProcessState::self()->internal()->directMade.load(); }
uint64_t directCallsServed() { return ProcessState::self()->internal()->directServed.load(); }
size_t directChannelsOpen() {
    ProcessState::Internal* in = ProcessState::self()->internal();
    std::lock_guard<std::mutex> lock(in->servedLock);
    return in->served.size();
}

}  // namespace testctl

}  // namespace hardware
}  // namespace android
