// hwbinderd: the hardware-binder broker. It plays the kernel driver's part for every
// process of the device: routes transactions to a thread of the node's owner (a call
// back into a process waiting on the chain goes to the waiting thread), stamps the
// caller's pid/uid from SO_PEERCRED, turns nodes into per-process handles and back,
// counts references, passes descriptors, keeps one-way calls to a node in order, and on
// a process's end marks its nodes dead and sends the death notices. It also keeps the
// hardware service registry.
//
// One thread, one epoll loop: no locks. Every message is validated before it is used;
// a peer that breaks the framing is disconnected (for a process connection that is the
// process's end), a malformed request gets an error status back.
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <hwbinder/FlatData.h>
#include <hwbinder/HwServiceRegistry.h>
#include <hwbinder/IBinder.h>
#include <hwbinder/Parcel.h>

#include "Wire.h"

using namespace android;
using namespace android::hardware;
using namespace android::hardware::wire;

namespace {

// Descriptors received ahead of their messages; a message too big to take is skipped up to
// this size (answered FAILED_TRANSACTION), a bigger one ends the connection.
constexpr size_t kMaxPendingFds = 4 * kMaxTransactionFds;
constexpr size_t kMaxSkip = kMaxQueuedConnectionBytes;

struct Conn;
struct Proc;
struct Node;

struct Txn {
    uint64_t seq = 0;
    bool oneway = false;
    Conn* from = nullptr;        // waiting thread (two-way), null once it is gone
    uint64_t fromParent = 0;     // seq of what `from` was serving when it called
    Conn* to = nullptr;
    Node* node = nullptr;
    std::vector<uint8_t> payload;
    std::vector<int> fds;        // owned until delivered
    Proc* queuedIn = nullptr;    // waiting in that process's todo or a node's one-way queue
};

struct Node {
    uint64_t id = 0;
    Proc* owner = nullptr;       // null once the owner has ended
    pid_t ownerPid = 0;
    uint32_t domain = 0;
    bool dead = false;
    uint64_t refs = 0;           // handle deliveries + registry holds + active transactions
    uint64_t pendingGen = 0;     // owner sends and home deliveries since the last release notice
    bool onewayBusy = false;
    std::deque<Txn*> onewayQueue;
    std::vector<std::pair<Proc*, uint32_t>> deathLinks;
};

struct HandleRef {
    Node* node;
    uint64_t count;
    bool deathLinked;
};

struct Out {
    std::vector<uint8_t> bytes;
    std::vector<int> fds;
};

enum class Kind { New, Process, Thread };

struct Conn {
    int fd = -1;
    pid_t pid = 0;
    uid_t uid = 0;
    Kind kind = Kind::New;
    uint32_t domain = 0;         // said in its hello
    Proc* proc = nullptr;
    bool dead = false;
    // input
    std::vector<uint8_t> in;
    size_t inStart = 0, inEnd = 0;
    std::deque<int> inFds;
    size_t skip = 0, skipFds = 0;
    // output
    std::deque<Out> out;
    size_t outOff = 0, outBytes = 0;
    bool wantOut = false;
    // thread state
    bool looper = false;
    std::vector<Txn*> stack;     // transactions this thread serves, innermost last
    std::vector<Txn*> waiting;   // its own two-way calls, innermost last
    int brokerWaits = 0;
};

// A process in one domain (a process using both binders is two of these).
struct Proc {
    pid_t pid = 0;
    uid_t uid = 0;
    uint32_t domain = 0;
    Conn* ctl = nullptr;
    bool dead = false;
    std::set<Conn*> threads;
    std::map<uint64_t, Node*> nodes;
    std::map<uint32_t, HandleRef> handles;
    std::map<Node*, uint32_t> handleOf;
    std::deque<Txn*> todo;
    size_t queuedBytes = 0;      // of transactions waiting for it (todo and one-way queues)
};

struct Registration {
    Node* node;
    pid_t pid;
};

struct Subscription {
    std::string fqName, instance;
    Node* node;
};

struct Waiter {
    Conn* conn;
    uint32_t domain;
    std::string name;
    std::chrono::steady_clock::time_point deadline;
};

class Broker {
public:
    int run();

private:
    // connections
    void accept();
    void onReadable(Conn* c);
    void flush(Conn* c);
    void kill(Conn* c);
    void reap();
    void parse(Conn* c);
    void dispatch(Conn* c, uint32_t cmd, const uint8_t* p, size_t len, std::vector<int>& fds);
    void send(Conn* c, uint32_t cmd, const void* p, size_t len, std::vector<int> fds = {});
    void sendStatusReply(Conn* c, status_t err);
    void sendComplete(Conn* c, status_t err);
    void updateEpoll(Conn* c);

    // transactions
    void onTransaction(Conn* c, const uint8_t* p, size_t len, std::vector<int>& fds);
    void onReply(Conn* c, const uint8_t* p, size_t len, std::vector<int>& fds);
    void onReplyBody(Conn* c, Txn* t, Conn* from, const uint8_t* p, size_t len, std::vector<int>& fds);
    void onOnewayDone(Conn* c);
    void onRelease(Proc* proc, const uint8_t* p, size_t len);
    status_t translate(std::vector<uint8_t>& payload, const TxnLayout& lay, Proc* sender, Proc* receiver,
                       bool toBroker, std::vector<std::pair<uint32_t, Node*>>* objs);
    void writeBinderFor(Proc* receiver, Node* node, BinderObject* rec);
    Conn* chainThread(Conn* c, Proc* target);
    Conn* idleLooper(Proc* p);
    void route(Txn* t);
    void deliver(Txn* t, Conn* thread);
    void becameIdle(Conn* c);
    void finishTxn(Txn* t);
    void failTxn(Txn* t, status_t err);
    void startNextOneway(Node* n);
    void touch(Node* n) { mTouched.push_back(n); }
    static void queued(Txn* t, Proc* p) {
        t->queuedIn = p;
        p->queuedBytes += t->payload.size();
    }
    static void unqueued(Txn* t) {
        if (!t->queuedIn) return;
        t->queuedIn->queuedBytes -= std::min(t->queuedIn->queuedBytes, t->payload.size());
        t->queuedIn = nullptr;
    }
    void settle();
    void releaseRef(Node* n, uint64_t count);

    // ends
    void threadGone(Conn* c);
    void processGone(Proc* p);
    void nodeDied(Node* n);

    // broker calls
    void onBrokerCall(Conn* c, const TxnHeader& hdr, std::vector<uint8_t>& payload, const TxnLayout& lay,
                      std::vector<int>& fds);
    void replyBinder(Conn* c, Node* node);
    void replyParcel(Conn* c, const Parcel& parcel);
    void notifyListener(Node* listener, const std::string& fq, const std::string& instance, bool preexisting);
    void expireWaiters();

    int mEpoll = -1;
    int mListen = -1;
    pid_t mPid = getpid();
    uid_t mUid = getuid();
    uint64_t mNextSeq = 1;
    uint32_t mNextHandle = 1;
    std::map<int, Conn*> mConns;
    std::map<std::pair<pid_t, uint32_t>, Proc*> mProcs;  // by pid and domain
    std::map<uint64_t, Txn*> mTxns;
    std::vector<Node*> mTouched;
    std::vector<Conn*> mGraveyard;
    std::deque<Conn*> mDoomed;
    std::map<std::string, Registration> mServices[kDomainCount];
    std::vector<Subscription> mSubscriptions;  // hardware domain only
    std::vector<Waiter> mWaiters;
};

// ---------------------------------------------------------------- connections

void Broker::updateEpoll(Conn* c) {
    epoll_event ev{};
    ev.events = EPOLLIN | (c->out.empty() ? 0u : uint32_t(EPOLLOUT));
    ev.data.fd = c->fd;
    bool want = !c->out.empty();
    if (want != c->wantOut) {
        c->wantOut = want;
        epoll_ctl(mEpoll, EPOLL_CTL_MOD, c->fd, &ev);
    }
}

void Broker::accept() {
    for (;;) {
        int fd = accept4(mListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        ucred cred{};
        socklen_t len = sizeof(cred);
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != mUid) {
            // Only peers of the broker's own uid share the device's binder.
            fprintf(stderr, "hwbinderd: refused a peer (uid %u)\n", cred.uid);
            close(fd);
            continue;
        }
        Conn* c = new Conn;
        c->fd = fd;
        c->pid = cred.pid;
        c->uid = cred.uid;
        mConns[fd] = c;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        epoll_ctl(mEpoll, EPOLL_CTL_ADD, fd, &ev);
    }
}

void Broker::send(Conn* c, uint32_t cmd, const void* p, size_t len, std::vector<int> fds) {
    if (!c || c->dead) {
        for (int fd : fds) close(fd);
        return;
    }
    Out o;
    o.bytes.resize(sizeof(MsgHeader) + len);
    MsgHeader h{kMagic, cmd, static_cast<uint32_t>(len), static_cast<uint32_t>(fds.size())};
    memcpy(o.bytes.data(), &h, sizeof(h));
    if (len) memcpy(o.bytes.data() + sizeof(h), p, len);
    o.fds = std::move(fds);
    c->outBytes += o.bytes.size();
    c->out.push_back(std::move(o));
    if (c->outBytes > kMaxQueuedConnectionBytes) {
        fprintf(stderr, "hwbinderd: pid %d stopped reading; cut off\n", c->pid);
        kill(c);
        return;
    }
    flush(c);
}

void Broker::flush(Conn* c) {
    while (!c->dead && !c->out.empty()) {
        Out& o = c->out.front();
        iovec iov{o.bytes.data() + c->outOff, o.bytes.size() - c->outOff};
        msghdr mh{};
        mh.msg_iov = &iov;
        mh.msg_iovlen = 1;
        alignas(cmsghdr) char cbuf[CMSG_SPACE(sizeof(int) * kMaxTransactionFds)];
        if (c->outOff == 0 && !o.fds.empty()) {
            mh.msg_control = cbuf;
            mh.msg_controllen = CMSG_SPACE(sizeof(int) * o.fds.size());
            cmsghdr* cm = CMSG_FIRSTHDR(&mh);
            cm->cmsg_level = SOL_SOCKET;
            cm->cmsg_type = SCM_RIGHTS;
            cm->cmsg_len = CMSG_LEN(sizeof(int) * o.fds.size());
            memcpy(CMSG_DATA(cm), o.fds.data(), sizeof(int) * o.fds.size());
        }
        ssize_t r = sendmsg(c->fd, &mh, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            kill(c);
            return;
        }
        if (c->outOff == 0) {
            for (int fd : o.fds) close(fd);
            o.fds.clear();
        }
        c->outOff += static_cast<size_t>(r);
        if (c->outOff == o.bytes.size()) {
            c->outBytes -= o.bytes.size();
            c->out.pop_front();
            c->outOff = 0;
        }
    }
    if (!c->dead) updateEpoll(c);
}

// Marks a connection for teardown. The teardown itself (a process's end, a thread's end)
// runs from the main loop, never inside the code that found the fault.
void Broker::kill(Conn* c) {
    if (c->dead) return;
    c->dead = true;
    epoll_ctl(mEpoll, EPOLL_CTL_DEL, c->fd, nullptr);
    for (auto& o : c->out) {
        for (int fd : o.fds) close(fd);
    }
    c->out.clear();
    mDoomed.push_back(c);
}

void Broker::reap() {
    for (;;) {
        while (!mDoomed.empty()) {
            Conn* c = mDoomed.front();
            mDoomed.pop_front();
            if (c->kind == Kind::Process && c->proc) {
                processGone(c->proc);
            } else if (c->kind == Kind::Thread && c->proc) {
                threadGone(c);
            }
            c->proc = nullptr;
            for (int fd : c->inFds) close(fd);
            c->inFds.clear();
            mConns.erase(c->fd);
            close(c->fd);
            mGraveyard.push_back(c);
        }
        settle();
        if (mDoomed.empty()) return;
    }
}

void Broker::onReadable(Conn* c) {
    alignas(cmsghdr) char cbuf[CMSG_SPACE(sizeof(int) * 253)];
    for (;;) {
        if (c->in.size() - c->inEnd < 65536) {
            if (c->inStart > 0) {
                memmove(c->in.data(), c->in.data() + c->inStart, c->inEnd - c->inStart);
                c->inEnd -= c->inStart;
                c->inStart = 0;
            }
            if (c->in.size() - c->inEnd < 65536) c->in.resize(c->inEnd + 65536 * 2);
        }
        iovec iov{c->in.data() + c->inEnd, c->in.size() - c->inEnd};
        msghdr mh{};
        mh.msg_iov = &iov;
        mh.msg_iovlen = 1;
        mh.msg_control = cbuf;
        mh.msg_controllen = sizeof(cbuf);
        ssize_t r = recvmsg(c->fd, &mh, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (r <= 0) {
            kill(c);
            return;
        }
        c->inEnd += static_cast<size_t>(r);
        for (cmsghdr* cm = CMSG_FIRSTHDR(&mh); cm; cm = CMSG_NXTHDR(&mh, cm)) {
            if (cm->cmsg_level == SOL_SOCKET && cm->cmsg_type == SCM_RIGHTS) {
                size_t n = (cm->cmsg_len - CMSG_LEN(0)) / sizeof(int);
                for (size_t i = 0; i < n; i++) {
                    int v;
                    memcpy(&v, CMSG_DATA(cm) + i * sizeof(int), sizeof(int));
                    c->inFds.push_back(v);
                }
            }
        }
        if ((mh.msg_flags & MSG_CTRUNC) || c->inFds.size() > kMaxPendingFds) {
            kill(c);
            return;
        }
        parse(c);
        if (c->dead) return;
        // Keep a fast peer from starving the others.
        if (static_cast<size_t>(r) < iov.iov_len) break;
    }
}

void Broker::parse(Conn* c) {
    while (!c->dead) {
        size_t avail = c->inEnd - c->inStart;
        if (c->skip) {
            size_t n = std::min(avail, c->skip);
            c->inStart += n;
            c->skip -= n;
            if (c->skip) return;
            for (size_t i = 0; i < c->skipFds && !c->inFds.empty(); i++) {
                close(c->inFds.front());
                c->inFds.pop_front();
            }
            c->skipFds = 0;
            continue;
        }
        if (avail < sizeof(MsgHeader)) break;
        MsgHeader h;
        memcpy(&h, c->in.data() + c->inStart, sizeof(h));
        if (h.u32Magic != kMagic || h.u32Fds > kMaxTransactionFds) {
            kill(c);
            return;
        }
        if (h.u32Size > kMaxPayloadBytes) {
            if (h.u32Size > kMaxSkip || h.u32Cmd != CMD_TRANSACTION) {
                kill(c);
                return;
            }
            // Too big to take: drop it and say so.
            c->inStart += sizeof(h);
            c->skip = h.u32Size;
            c->skipFds = h.u32Fds;
            sendStatusReply(c, FAILED_TRANSACTION);
            continue;
        }
        if (avail < sizeof(h) + h.u32Size) {
            if (c->in.size() < sizeof(h) + h.u32Size) c->in.reserve(sizeof(h) + h.u32Size);
            break;
        }
        if (c->inFds.size() < h.u32Fds) {
            kill(c);  // descriptors travel with the message's first byte
            return;
        }
        std::vector<int> fds(c->inFds.begin(), c->inFds.begin() + h.u32Fds);
        c->inFds.erase(c->inFds.begin(), c->inFds.begin() + h.u32Fds);
        // Copy out: dispatch may send and kill, and the buffer may move.
        std::vector<uint8_t> body(c->in.begin() + static_cast<long>(c->inStart + sizeof(h)),
                                  c->in.begin() + static_cast<long>(c->inStart + sizeof(h) + h.u32Size));
        c->inStart += sizeof(h) + h.u32Size;
        if (c->inStart == c->inEnd) c->inStart = c->inEnd = 0;
        dispatch(c, h.u32Cmd, body.data(), body.size(), fds);
        for (int fd : fds) close(fd);  // whatever dispatch did not take
        settle();
    }
}

void Broker::dispatch(Conn* c, uint32_t cmd, const uint8_t* p, size_t len, std::vector<int>& fds) {
    switch (c->kind) {
        case Kind::New: {
            HelloBody hello{};
            if ((cmd != CMD_HELLO_PROCESS && cmd != CMD_HELLO_THREAD) || len != sizeof(hello)) {
                kill(c);
                return;
            }
            memcpy(&hello, p, sizeof(hello));
            if (hello.u32Version != kProtocolVersion || hello.u32Domain >= kDomainCount) {
                kill(c);
                return;
            }
            c->domain = hello.u32Domain;
            auto it = mProcs.find({c->pid, c->domain});
            if (cmd == CMD_HELLO_PROCESS) {
                if (it != mProcs.end()) {
                    kill(c);
                    return;
                }
                Proc* proc = new Proc;
                proc->pid = c->pid;
                proc->uid = c->uid;
                proc->domain = c->domain;
                proc->ctl = c;
                mProcs[{c->pid, c->domain}] = proc;
                c->kind = Kind::Process;
                c->proc = proc;
                WelcomeBody w{c->pid, c->uid};
                send(c, BR_WELCOME, &w, sizeof(w));
            } else {
                if (it == mProcs.end()) {
                    kill(c);  // a thread of a process that has not said hello
                    return;
                }
                c->kind = Kind::Thread;
                c->proc = it->second;
                it->second->threads.insert(c);
            }
            return;
        }
        case Kind::Process:
            if (cmd == CMD_RELEASE) onRelease(c->proc, p, len);
            return;
        case Kind::Thread:
            switch (cmd) {
                case CMD_TRANSACTION: onTransaction(c, p, len, fds); return;
                case CMD_REPLY: onReply(c, p, len, fds); return;
                case CMD_ONEWAY_DONE: onOnewayDone(c); return;
                case CMD_ENTER_LOOPER:
                    c->looper = true;
                    becameIdle(c);
                    return;
                case CMD_RELEASE: onRelease(c->proc, p, len); return;
                default: return;
            }
    }
}

void Broker::sendStatusReply(Conn* c, status_t err) {
    TxnHeader h{};
    h.s32Status = err;
    send(c, BR_REPLY, &h, sizeof(h));
}

void Broker::sendComplete(Conn* c, status_t err) {
    StatusBody s{err, 0};
    send(c, BR_COMPLETE, &s, sizeof(s));
}

// ---------------------------------------------------------------- references

void Broker::writeBinderFor(Proc* receiver, Node* node, BinderObject* rec) {
    rec->u32Flags = 0;
    rec->u64Reserved = 0;
    if (receiver == node->owner) {
        rec->u32Type = OBJ_BINDER;  // home: the owner gets its own object
        rec->u64Value = node->id;
        node->pendingGen++;
        return;
    }
    uint32_t h;
    auto it = receiver->handleOf.find(node);
    if (it != receiver->handleOf.end()) {
        h = it->second;
    } else {
        // Handles are unique across processes and never reused, so a handle that leaks
        // into another process (a child after fork) can never name a node there.
        h = mNextHandle++;
        if (mNextHandle > INT32_MAX) mNextHandle = 1;
        receiver->handleOf[node] = h;
        receiver->handles[h] = HandleRef{node, 0, false};
    }
    receiver->handles[h].count++;
    node->refs++;
    rec->u32Type = OBJ_HANDLE;
    rec->u64Value = h;
}

status_t Broker::translate(std::vector<uint8_t>& payload, const TxnLayout& lay, Proc* sender, Proc* receiver,
                           bool toBroker, std::vector<std::pair<uint32_t, Node*>>* objs) {
    const TxnHeader* hdr = reinterpret_cast<const TxnHeader*>(payload.data());
    size_t count = hdr->u32ObjectCount;
    uint8_t* data = payload.data() + lay.dataOffset;
    const uint8_t* offs = payload.data() + lay.offsetsOffset;
    // First look: every handle must be the sender's, before anything is counted.
    for (size_t i = 0; i < count; i++) {
        uint32_t off;
        memcpy(&off, offs + i * 4, 4);
        BinderObject b;
        memcpy(&b.u32Type, data + off, 4);
        if (b.u32Type != OBJ_HANDLE) continue;
        memcpy(&b, data + off, sizeof(b));
        if (b.u64Value > UINT32_MAX || !sender->handles.count(static_cast<uint32_t>(b.u64Value))) return BAD_VALUE;
    }
    for (size_t i = 0; i < count; i++) {
        uint32_t off;
        memcpy(&off, offs + i * 4, 4);
        uint32_t type;
        memcpy(&type, data + off, 4);
        if (type != OBJ_BINDER && type != OBJ_HANDLE) continue;
        BinderObject b;
        memcpy(&b, data + off, sizeof(b));
        Node* node = nullptr;
        if (type == OBJ_BINDER && b.u64Value != 0) {
            auto it = sender->nodes.find(b.u64Value);
            if (it == sender->nodes.end()) {
                node = new Node;
                node->id = b.u64Value;
                node->owner = sender;
                node->ownerPid = sender->pid;
                node->domain = sender->domain;
                sender->nodes[node->id] = node;
            } else {
                node = it->second;
            }
            node->pendingGen++;
        } else if (type == OBJ_HANDLE) {
            node = sender->handles[static_cast<uint32_t>(b.u64Value)].node;
        }
        if (node) touch(node);
        if (objs) objs->push_back({off, node});
        if (toBroker || !receiver) continue;
        if (!node) {
            b = BinderObject{OBJ_BINDER, 0, 0, 0};
        } else {
            writeBinderFor(receiver, node, &b);
        }
        memcpy(data + off, &b, sizeof(b));
    }
    return OK;
}

void Broker::releaseRef(Node* n, uint64_t count) {
    n->refs -= std::min(n->refs, count);
    touch(n);
}

// Nodes whose last reference went: tell the owner (it may free the object), forget them.
void Broker::settle() {
    while (!mTouched.empty()) {
        std::vector<Node*> touched;
        touched.swap(mTouched);
        std::sort(touched.begin(), touched.end());
        touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
        for (Node* n : touched) {
            if (n->refs != 0) continue;
            if (n->owner && !n->owner->dead) {
                if (n->pendingGen) {
                    NodeBody b{n->id, n->pendingGen};
                    send(n->owner->ctl, BR_NODE_RELEASED, &b, sizeof(b));
                }
                n->owner->nodes.erase(n->id);
            }
            for (Txn* t : n->onewayQueue) {
                unqueued(t);
                for (int fd : t->fds) close(fd);
                mTxns.erase(t->seq);
                delete t;
            }
            delete n;
        }
    }
}

void Broker::onRelease(Proc* proc, const uint8_t* p, size_t len) {
    ReleaseBody b;
    if (len != sizeof(b)) return;
    memcpy(&b, p, sizeof(b));
    auto it = proc->handles.find(b.u32Handle);
    if (it == proc->handles.end()) return;
    uint64_t n = std::min<uint64_t>(b.u32Count, it->second.count);
    it->second.count -= n;
    Node* node = it->second.node;
    if (it->second.count == 0) {
        auto& links = node->deathLinks;
        links.erase(std::remove(links.begin(), links.end(), std::make_pair(proc, b.u32Handle)), links.end());
        proc->handleOf.erase(node);
        proc->handles.erase(it);
    }
    releaseRef(node, n);
}

// ---------------------------------------------------------------- routing

Conn* Broker::chainThread(Conn* c, Proc* target) {
    Txn* t = c->stack.empty() ? nullptr : c->stack.back();
    int guard = 0;
    while (t && guard++ < 1000) {
        if (t->from && t->from->proc == target && !t->from->dead) return t->from;
        auto it = mTxns.find(t->fromParent);
        t = it == mTxns.end() ? nullptr : it->second;
    }
    return nullptr;
}

Conn* Broker::idleLooper(Proc* p) {
    for (Conn* c : p->threads) {
        if (c->looper && !c->dead && c->stack.empty() && c->waiting.empty() && c->brokerWaits == 0) return c;
    }
    return nullptr;
}

void Broker::deliver(Txn* t, Conn* thread) {
    t->to = thread;
    thread->stack.push_back(t);
    std::vector<uint8_t> payload;
    payload.swap(t->payload);
    std::vector<int> fds;
    fds.swap(t->fds);
    send(thread, BR_TRANSACTION, payload.data(), payload.size(), std::move(fds));
}

void Broker::route(Txn* t) {
    Proc* target = t->node->owner;
    Conn* thread = nullptr;
    if (!t->oneway && t->from) thread = chainThread(t->from, target);
    if (!thread) thread = idleLooper(target);
    if (thread) {
        deliver(t, thread);
    } else {
        queued(t, target);
        target->todo.push_back(t);
    }
}

void Broker::becameIdle(Conn* c) {
    if (c->dead || !c->looper || !c->stack.empty() || !c->waiting.empty() || c->brokerWaits) return;
    Proc* p = c->proc;
    if (!p->todo.empty()) {
        Txn* t = p->todo.front();
        p->todo.pop_front();
        unqueued(t);
        deliver(t, c);
    }
}

void Broker::finishTxn(Txn* t) {
    for (int fd : t->fds) close(fd);
    if (t->from) {
        auto& w = t->from->waiting;
        w.erase(std::remove(w.begin(), w.end(), t), w.end());
    }
    if (t->node) releaseRef(t->node, 1);
    mTxns.erase(t->seq);
    delete t;
}

void Broker::failTxn(Txn* t, status_t err) {
    if (!t->oneway && t->from && !t->from->dead) {
        Conn* from = t->from;
        sendStatusReply(from, err);
        finishTxn(t);
        becameIdle(from);
        return;
    }
    finishTxn(t);
}

void Broker::startNextOneway(Node* n) {
    n->onewayBusy = false;
    while (!n->onewayQueue.empty() && !n->onewayBusy) {
        Txn* next = n->onewayQueue.front();
        n->onewayQueue.pop_front();
        unqueued(next);
        if (n->dead || !n->owner) {
            finishTxn(next);
            continue;
        }
        n->onewayBusy = true;
        route(next);
    }
}

void Broker::onTransaction(Conn* c, const uint8_t* p, size_t len, std::vector<int>& fds) {
    TxnLayout lay;
    status_t err = validateTxn(p, len, fds.size(), &lay);
    bool oneway = len >= sizeof(TxnHeader) && (reinterpret_cast<const TxnHeader*>(p)->u32Flags & IBinder::FLAG_ONEWAY);
    auto refuse = [&](status_t e) {
        if (oneway) {
            sendComplete(c, e);
        } else {
            sendStatusReply(c, e);
        }
    };
    if (err != OK) {
        refuse(err);
        return;
    }
    std::vector<uint8_t> payload(p, p + len);
    TxnHeader hdr;
    memcpy(&hdr, payload.data(), sizeof(hdr));
    Proc* proc = c->proc;
    if (hdr.u32Target == kBrokerHandle) {
        if (oneway) {
            refuse(INVALID_OPERATION);
            return;
        }
        onBrokerCall(c, hdr, payload, lay, fds);
        return;
    }
    auto hit = proc->handles.find(hdr.u32Target);
    if (hit == proc->handles.end()) {
        refuse(BAD_VALUE);
        return;
    }
    Node* node = hit->second.node;
    if (node->dead || !node->owner || node->owner->dead) {
        // Still count the objects the sender exported, so it can free them.
        if (translate(payload, lay, proc, nullptr, false, nullptr) != OK) {
            refuse(BAD_VALUE);
            return;
        }
        refuse(DEAD_OBJECT);
        return;
    }
    Proc* target = node->owner;
    if (target->queuedBytes + len > kMaxQueuedProcessBytes) {
        // The process does not keep up; like a full async space, the call fails.
        if (translate(payload, lay, proc, nullptr, false, nullptr) != OK) {
            refuse(BAD_VALUE);
            return;
        }
        refuse(FAILED_TRANSACTION);
        return;
    }
    err = translate(payload, lay, proc, target, false, nullptr);
    if (err != OK) {
        refuse(err);
        return;
    }
    auto* h = reinterpret_cast<TxnHeader*>(payload.data());
    h->u32Target = 0;
    h->s32Status = OK;
    h->u64Node = node->id;
    h->s32SenderPid = c->pid;
    h->u32SenderUid = c->uid;
    Txn* t = new Txn;
    t->seq = mNextSeq++;
    t->oneway = oneway;
    t->node = node;
    t->payload = std::move(payload);
    t->fds.swap(fds);
    node->refs++;
    mTxns[t->seq] = t;
    if (oneway) {
        sendComplete(c, OK);
        if (node->onewayBusy) {
            queued(t, node->owner);
            node->onewayQueue.push_back(t);
        } else {
            node->onewayBusy = true;
            route(t);
        }
        return;
    }
    t->from = c;
    t->fromParent = c->stack.empty() ? 0 : c->stack.back()->seq;
    c->waiting.push_back(t);
    route(t);
}

void Broker::onReply(Conn* c, const uint8_t* p, size_t len, std::vector<int>& fds) {
    if (c->stack.empty() || c->stack.back()->oneway) return;  // nothing to answer
    Txn* t = c->stack.back();
    c->stack.pop_back();
    Conn* from = t->from;
    // The replier waits for this before it may drop the handles of its reply; sent first,
    // the translation below still happens before anything else the replier sends is read.
    if (len >= sizeof(TxnHeader) && (reinterpret_cast<const TxnHeader*>(p)->u32Extra & TXNX_ACK_REPLY)) {
        sendComplete(c, OK);
    }
    onReplyBody(c, t, from, p, len, fds);
}

void Broker::onReplyBody(Conn* c, Txn* t, Conn* from, const uint8_t* p, size_t len, std::vector<int>& fds) {
    if (from && !from->dead) {
        TxnLayout lay;
        status_t err = validateTxn(p, len, fds.size(), &lay);
        if (err == OK) {
            std::vector<uint8_t> payload(p, p + len);
            auto* h = reinterpret_cast<TxnHeader*>(payload.data());
            if (h->s32Status != OK) {
                sendStatusReply(from, h->s32Status);
            } else if ((err = translate(payload, lay, c->proc, from->proc, false, nullptr)) == OK) {
                h->s32SenderPid = c->pid;
                h->u32SenderUid = c->uid;
                h->u64Node = 0;
                std::vector<int> out;
                out.swap(fds);
                send(from, BR_REPLY, payload.data(), payload.size(), std::move(out));
            } else {
                sendStatusReply(from, err);
            }
        } else {
            sendStatusReply(from, err);
        }
    } else {
        // Nobody waits any more; still count what the replier exported so it can free it.
        TxnLayout lay;
        if (validateTxn(p, len, fds.size(), &lay) == OK) {
            std::vector<uint8_t> payload(p, p + len);
            translate(payload, lay, c->proc, nullptr, false, nullptr);
        }
    }
    finishTxn(t);
    becameIdle(c);
    if (from && !from->dead) becameIdle(from);
}

void Broker::onOnewayDone(Conn* c) {
    if (c->stack.empty() || !c->stack.back()->oneway) return;
    Txn* t = c->stack.back();
    c->stack.pop_back();
    Node* n = t->node;
    finishTxn(t);
    startNextOneway(n);
    becameIdle(c);
}

// ---------------------------------------------------------------- ends

void Broker::threadGone(Conn* c) {
    Proc* proc = c->proc;
    c->proc = nullptr;
    if (proc) proc->threads.erase(c);
    // What it was serving fails; its callers hear of it.
    while (!c->stack.empty()) {
        Txn* t = c->stack.back();
        c->stack.pop_back();
        if (t->oneway) {
            Node* n = t->node;
            finishTxn(t);
            startNextOneway(n);
        } else {
            failTxn(t, DEAD_OBJECT);
        }
    }
    for (Txn* t : c->waiting) t->from = nullptr;
    c->waiting.clear();
    mWaiters.erase(std::remove_if(mWaiters.begin(), mWaiters.end(), [c](const Waiter& w) { return w.conn == c; }),
                   mWaiters.end());
}

void Broker::nodeDied(Node* n) {
    if (n->dead) return;
    n->dead = true;
    for (auto& link : n->deathLinks) {
        Proc* r = link.first;
        if (r->dead) continue;
        auto it = r->handles.find(link.second);
        if (it != r->handles.end()) it->second.deathLinked = false;
        HandleBody b{link.second, 0};
        // On a binder thread of the process when one is free, else on its notice thread.
        Conn* looper = idleLooper(r);
        send(looper ? looper : r->ctl, BR_DEAD_BINDER, &b, sizeof(b));
    }
    n->deathLinks.clear();
    while (!n->onewayQueue.empty()) {
        Txn* t = n->onewayQueue.front();
        n->onewayQueue.pop_front();
        unqueued(t);
        finishTxn(t);
    }
    auto& services = mServices[n->domain];
    for (auto it = services.begin(); it != services.end();) {
        if (it->second.node == n) {
            releaseRef(n, 1);
            it = services.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = mSubscriptions.begin(); it != mSubscriptions.end();) {
        if (it->node == n) {
            releaseRef(n, 1);
            it = mSubscriptions.erase(it);
        } else {
            ++it;
        }
    }
    touch(n);
}

void Broker::processGone(Proc* p) {
    if (p->dead) return;
    p->dead = true;
    mProcs.erase({p->pid, p->domain});
    for (auto& e : p->nodes) nodeDied(e.second);
    while (!p->todo.empty()) {
        Txn* t = p->todo.front();
        p->todo.pop_front();
        unqueued(t);
        failTxn(t, DEAD_OBJECT);
    }
    std::vector<Conn*> threads(p->threads.begin(), p->threads.end());
    for (Conn* c : threads) {
        kill(c);
        threadGone(c);  // now, while p exists
    }
    for (auto& h : p->handles) {
        Node* n = h.second.node;
        auto& links = n->deathLinks;
        links.erase(std::remove(links.begin(), links.end(), std::make_pair(p, h.first)), links.end());
        releaseRef(n, h.second.count);
    }
    p->handles.clear();
    p->handleOf.clear();
    for (auto& e : p->nodes) {
        e.second->owner = nullptr;
        touch(e.second);
    }
    p->nodes.clear();
    settle();
    delete p;
}

// ---------------------------------------------------------------- registry

void Broker::replyParcel(Conn* c, const Parcel& parcel) {
    OutMessage m;
    ExportBinder none = [](const sp<IBinder>&, BinderObject*) { return BAD_TYPE; };
    status_t err = Codec::flatten(parcel, &m, none);
    if (err != OK) {
        sendStatusReply(c, err);
        return;
    }
    auto* h = reinterpret_cast<TxnHeader*>(m.payload.data());
    h->s32SenderPid = mPid;
    h->u32SenderUid = mUid;
    send(c, BR_REPLY, m.payload.data(), m.payload.size());
}

void Broker::replyBinder(Conn* c, Node* node) {
    std::vector<uint8_t> payload(sizeof(TxnHeader) + pad8(sizeof(BinderObject)) + 8, 0);
    auto* h = reinterpret_cast<TxnHeader*>(payload.data());
    h->u32DataSize = sizeof(BinderObject);
    h->u32ObjectCount = 1;
    h->s32SenderPid = mPid;
    h->u32SenderUid = mUid;
    BinderObject b{OBJ_BINDER, 0, 0, 0};
    if (node && !c->dead) writeBinderFor(c->proc, node, &b);
    memcpy(payload.data() + sizeof(TxnHeader), &b, sizeof(b));
    // offsets[0] = 0 already
    if (node) touch(node);
    send(c, BR_REPLY, payload.data(), payload.size());
}

void Broker::notifyListener(Node* listener, const std::string& fq, const std::string& instance, bool preexisting) {
    if (listener->dead || !listener->owner) return;
    Parcel d;
    d.writeInterfaceToken(kRegistrationListenerToken);
    d.writeCString(fq.c_str());
    d.writeCString(instance.c_str());
    d.writeBool(preexisting);
    OutMessage m;
    ExportBinder none = [](const sp<IBinder>&, BinderObject*) { return BAD_TYPE; };
    if (Codec::flatten(d, &m, none) != OK) return;
    auto* h = reinterpret_cast<TxnHeader*>(m.payload.data());
    h->u32Code = kRegistrationNotificationCode;
    h->u32Flags = IBinder::FLAG_ONEWAY;
    h->u64Node = listener->id;
    h->s32SenderPid = mPid;
    h->u32SenderUid = mUid;
    Txn* t = new Txn;
    t->seq = mNextSeq++;
    t->oneway = true;
    t->node = listener;
    t->payload = std::move(m.payload);
    listener->refs++;
    mTxns[t->seq] = t;
    if (listener->onewayBusy) {
        queued(t, listener->owner);
        listener->onewayQueue.push_back(t);
    } else {
        listener->onewayBusy = true;
        route(t);
    }
}

// Hardware names are "package@1.0::IName/instance"; binder names ("media.player") are
// any printable text without blanks.
bool validName(uint32_t domain, const std::string& name) {
    if (domain == kDomainHwBinder) return registry::splitServiceName(name, nullptr, nullptr);
    if (name.empty() || name.size() > kMaxServiceNameLength) return false;
    for (char ch : name) {
        if (static_cast<unsigned char>(ch) <= ' ' || static_cast<unsigned char>(ch) >= 0x7f) return false;
    }
    return true;
}

void Broker::onBrokerCall(Conn* c, const TxnHeader& hdr, std::vector<uint8_t>& payload, const TxnLayout& lay,
                          std::vector<int>& fds) {
    std::vector<std::pair<uint32_t, Node*>> objs;
    if (!fds.empty()) {
        sendStatusReply(c, BAD_VALUE);
        return;
    }
    status_t err = translate(payload, lay, c->proc, nullptr, true, &objs);
    if (err != OK) {
        sendStatusReply(c, err);
        return;
    }
    flat::FlatData in;
    in.setData(payload.data() + lay.dataOffset, hdr.u32DataSize);
    auto binderAt = [&](size_t pos, Node** out) -> bool {
        for (auto& o : objs) {
            if (o.first == pos) {
                *out = o.second;
                in.setDataPosition(pos + sizeof(BinderObject));
                return true;
            }
        }
        return false;
    };
    const uint32_t domain = c->domain;
    auto& services = mServices[domain];
    switch (hdr.u32Code) {
        case SM_ADD: {
            const char* name = in.readCString();
            Node* node = nullptr;
            if (!name || !binderAt(in.dataPosition(), &node) || !node || node->dead || !validName(domain, name)) {
                sendStatusReply(c, BAD_VALUE);
                return;
            }
            std::string key(name), fq, instance;
            registry::splitServiceName(key, &fq, &instance);
            auto it = services.find(key);
            if (it != services.end()) releaseRef(it->second.node, 1);
            node->refs++;
            services[key] = Registration{node, node->ownerPid};
            sendStatusReply(c, OK);
            for (auto w = mWaiters.begin(); w != mWaiters.end();) {
                if (w->domain == domain && w->name == key) {
                    Conn* wc = w->conn;
                    wc->brokerWaits--;
                    w = mWaiters.erase(w);
                    replyBinder(wc, node);
                } else {
                    ++w;
                }
            }
            if (domain != kDomainHwBinder) return;
            for (auto& s : std::vector<Subscription>(mSubscriptions)) {
                if (s.fqName == fq && (s.instance.empty() || s.instance == instance)) {
                    notifyListener(s.node, fq, instance, false);
                }
            }
            return;
        }
        case SM_GET: {
            const char* name = in.readCString();
            int32_t wait = 0;
            if (!name || in.readInt32(&wait) != OK) {
                sendStatusReply(c, BAD_VALUE);
                return;
            }
            auto it = services.find(name);
            if (it != services.end()) {
                replyBinder(c, it->second.node);
            } else if (wait && validName(domain, name)) {
                c->brokerWaits++;
                mWaiters.push_back(Waiter{c, domain, name, std::chrono::steady_clock::now() +
                                                           std::chrono::milliseconds(kServiceWaitTimeoutMs)});
            } else {
                replyBinder(c, nullptr);
            }
            return;
        }
        case SM_LIST: {
            Parcel r;
            r.writeInt32(static_cast<int32_t>(services.size()));
            for (auto& e : services) {
                r.writeCString(e.first.c_str());
                r.writeInt32(e.second.pid);
            }
            replyParcel(c, r);
            return;
        }
        case SM_CLIENTS: {
            // The other processes that hold a handle to the service's node.
            const char* name = in.readCString();
            auto it = name ? services.find(name) : services.end();
            Parcel r;
            std::vector<int32_t> pids;
            if (it != services.end()) {
                for (auto& p : mProcs) {
                    if (!p.second->dead && p.second->handleOf.count(it->second.node)) pids.push_back(p.first.first);
                }
            }
            r.writeInt32(static_cast<int32_t>(pids.size()));
            for (int32_t pid : pids) r.writeInt32(pid);
            replyParcel(c, r);
            return;
        }
        case SM_NOTIFY: {
            const char* fq = in.readCString();
            std::string fqs = fq ? fq : "";
            const char* instance = in.readCString();
            std::string inst = instance ? instance : "";
            Node* node = nullptr;
            if (domain != kDomainHwBinder || !fq || !instance || !binderAt(in.dataPosition(), &node) || !node ||
                node->dead ||
                fqs.find('/') != std::string::npos ||
                !registry::splitServiceName(fqs + "/" + (inst.empty() ? "x" : inst), nullptr, nullptr)) {
                sendStatusReply(c, BAD_VALUE);
                return;
            }
            node->refs++;
            mSubscriptions.push_back(Subscription{fqs, inst, node});
            sendStatusReply(c, OK);
            for (auto& e : services) {
                std::string f, i;
                registry::splitServiceName(e.first, &f, &i);
                if (f == fqs && (inst.empty() || inst == i)) notifyListener(node, f, i, true);
            }
            return;
        }
        case DEATH_LINK:
        case DEATH_UNLINK: {
            uint32_t handle;
            if (in.readUint32(&handle) != OK) {
                sendStatusReply(c, BAD_VALUE);
                return;
            }
            Proc* proc = c->proc;
            auto it = proc->handles.find(handle);
            if (it == proc->handles.end()) {
                sendStatusReply(c, BAD_VALUE);
                return;
            }
            Node* n = it->second.node;
            auto link = std::make_pair(proc, handle);
            if (hdr.u32Code == DEATH_LINK) {
                if (n->dead) {
                    sendStatusReply(c, DEAD_OBJECT);
                    return;
                }
                if (!it->second.deathLinked) {
                    n->deathLinks.push_back(link);
                    it->second.deathLinked = true;
                }
            } else {
                n->deathLinks.erase(std::remove(n->deathLinks.begin(), n->deathLinks.end(), link), n->deathLinks.end());
                it->second.deathLinked = false;
            }
            sendStatusReply(c, OK);
            return;
        }
        default:
            sendStatusReply(c, UNKNOWN_TRANSACTION);
            return;
    }
}

void Broker::expireWaiters() {
    auto now = std::chrono::steady_clock::now();
    for (auto w = mWaiters.begin(); w != mWaiters.end();) {
        if (w->deadline <= now) {
            Conn* c = w->conn;
            c->brokerWaits--;
            w = mWaiters.erase(w);
            replyBinder(c, nullptr);
            becameIdle(c);
        } else {
            ++w;
        }
    }
}

// ---------------------------------------------------------------- main loop

int Broker::run() {
    signal(SIGPIPE, SIG_IGN);
    mListen = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (mListen < 0) {
        perror("hwbinderd: socket");
        return 1;
    }
    // Bind under a temporary name and rename: the socket appears only once it listens.
    std::string tmp = std::string(kHwBinderSocketPath) + ".new";
    unlink(tmp.c_str());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, tmp.c_str(), sizeof(addr.sun_path) - 1);
    if (bind(mListen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(mListen, 128) != 0) {
        perror("hwbinderd: bind");
        return 1;
    }
    chmod(tmp.c_str(), 0660);
    if (rename(tmp.c_str(), kHwBinderSocketPath) != 0) {
        perror("hwbinderd: rename");
        return 1;
    }
    mEpoll = epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = mListen;
    epoll_ctl(mEpoll, EPOLL_CTL_ADD, mListen, &ev);
    epoll_event events[64];
    for (;;) {
        int timeout = -1;
        if (!mWaiters.empty()) {
            auto next = mWaiters.front().deadline;
            for (auto& w : mWaiters) next = std::min(next, w.deadline);
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - std::chrono::steady_clock::now()).count();
            timeout = ms < 0 ? 0 : static_cast<int>(ms) + 1;
        }
        int n = epoll_wait(mEpoll, events, 64, timeout);
        if (n < 0 && errno != EINTR) {
            perror("hwbinderd: epoll_wait");
            return 1;
        }
        for (int i = 0; i < n; i++) {
            int fd = events[i].data.fd;
            if (fd == mListen) {
                accept();
                continue;
            }
            auto it = mConns.find(fd);
            if (it == mConns.end()) continue;
            Conn* c = it->second;
            if (events[i].events & EPOLLOUT) flush(c);
            if (!c->dead && (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR))) onReadable(c);
            reap();
        }
        expireWaiters();
        reap();
        for (Conn* c : mGraveyard) delete c;
        mGraveyard.clear();
    }
}

}  // namespace

// A broker that falls over takes every process's binder with it: leave a trace.
void onFatalSignal(int sig) {
    void* frames[64];
    int n = backtrace(frames, 64);
    static const char msg[] = "hwbinderd: fatal signal, backtrace:\n";
    (void)!write(2, msg, sizeof(msg) - 1);
    backtrace_symbols_fd(frames, n, 2);
    signal(sig, SIG_DFL);
    raise(sig);
}

// True when a broker answers on the socket already: a second one would take the socket
// over and cut the device off every service the first one holds.
bool brokerAnswers() {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, kHwBinderSocketPath, sizeof(addr.sun_path) - 1);
    bool answers = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    close(fd);
    return answers;
}

int main() {
    for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) signal(sig, onFatalSignal);
    if (brokerAnswers()) {
        fprintf(stderr, "hwbinderd: a broker already answers on %s; not starting another\n", kHwBinderSocketPath);
        return 1;
    }
    Broker broker;
    return broker.run();
}
