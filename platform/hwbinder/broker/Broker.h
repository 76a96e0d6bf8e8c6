// The broker (hwbinderd), shared by its parts: one file per concern - Connections.cpp,
// References.cpp, Routing.cpp, Ends.cpp, Registry.cpp - and hwbinderd.cpp, the main loop.
//
// hwbinderd: the hardware-binder broker. It plays the kernel driver's part for every
// process of the device: routes transactions to a thread of the node's owner (a call
// back into a process waiting on the chain goes to the waiting thread), stamps the
// caller's pid/uid from SO_PEERCRED, turns nodes into per-process handles and back,
// counts references, passes descriptors, keeps one-way calls to a node in order, and on
// a process's end marks its nodes dead and sends the death notices. It also keeps the
// hardware service registry.
//
// Two processes it has introduced (a direct channel: a socket pair between a calling
// thread and a node's owner, see Channels.cpp) call each other without it; it still keeps
// their references, the registry and their ends, and routes whatever carries binders.
//
// One thread, one epoll loop: no locks. Every message is validated before it is used;
// a peer that breaks the framing is disconnected (for a process connection that is the
// process's end), a malformed request gets an error status back.
#pragma once
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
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
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <hwbinder/FlatData.h>
#include <hwbinder/HwServiceRegistry.h>
#include <hwbinder/IBinder.h>
#include <hwbinder/Parcel.h>

#include "Wire.h"

namespace broker {

using namespace android;
using namespace android::hardware;
using namespace android::hardware::wire;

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
    uint32_t viaChannel = 0;     // sent while `from` served a direct call on this channel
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
    uint64_t id = 0;             // never reused
    int fd = -1;
    pid_t pid = 0;
    uid_t uid = 0;
    Kind kind = Kind::New;
    uint32_t domain = 0;         // said in its hello
    Proc* proc = nullptr;
    bool dead = false;
    // input: the bytes not parsed yet (in[inStart, inEnd), inEnd == in.size())
    std::vector<uint8_t> in;
    size_t inStart = 0, inEnd = 0;
    size_t inCharged = 0;        // in's capacity as counted in the peer's and the total input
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
    bool direct = false;         // serves direct channels (said in its hello)
    size_t channelsOut = 0;      // direct channels its threads call on
    size_t channelsIn = 0;       // direct channels it serves
};

// A direct channel: `client` (a thread) calls the granted nodes of `owner` on it without
// the broker. `fd` is the broker's copy of the client's end, for grants and revokes.
struct Channel {
    Conn* client;
    Proc* clientProc;
    Proc* owner;
    int fd;
    std::set<uint64_t> nodes;  // ids in the owner
};

// What one process (pid) has at the broker, over all its connections and domains.
struct Peer {
    size_t conns = 0;
    size_t inBytes = 0;
    size_t outBytes = 0;
    bool dropped = false;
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
    void refuseAtDescriptorLimit();
    void expireHellos();
    int nextTimeoutMs();
    void chargeInput(Conn* c);
    void checkHeld(pid_t pid);  // drops the process past kMaxHeldProcessBytes
    void dropPeer(pid_t pid, const char* why);
    void onReadable(Conn* c);
    void flush(Conn* c);
    void kill(Conn* c);
    void reap();
    void parse(Conn* c);
    void dispatch(Conn* c, uint32_t cmd, const uint8_t* p, size_t len, std::vector<int>& fds);
    void send(Conn* c, uint32_t cmd, const void* p, size_t len, std::vector<int> fds = {});
    void sendStatusReply(Conn* c, status_t err, uint64_t channel = 0);
    void sendComplete(Conn* c, status_t err);
    void updateEpoll(Conn* c);

    // transactions
    void onTransaction(Conn* c, const uint8_t* p, size_t len, std::vector<int>& fds);
    void onReply(Conn* c, const uint8_t* p, size_t len, std::vector<int>& fds);
    void onReplyBody(Conn* c, Txn* t, Conn* from, const uint8_t* p, size_t len, std::vector<int>& fds);
    void passReply(Conn* c, Conn* to, const uint8_t* p, size_t len, std::vector<int>& fds, uint64_t channel);
    void onOnewayDone(Conn* c);
    void onRelease(Proc* proc, const uint8_t* p, size_t len);
    status_t translate(std::vector<uint8_t>& payload, const TxnLayout& lay, Proc* sender, Proc* receiver,
                       bool toBroker, std::vector<std::pair<uint32_t, Node*>>* objs);
    void writeBinderFor(Proc* receiver, Node* node, BinderObject* rec);
    Conn* chainThread(const Txn* t, Proc* target);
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

    // direct channels
    void onDirectOpen(Conn* c, const uint8_t* p, size_t len);
    void onDirectReply(Conn* c, const uint8_t* p, size_t len, std::vector<int>& fds);
    uint32_t servedChannel(Conn* c, const TxnHeader& hdr);
    void revokeGrants(Proc* proc, Node* node);
    // Forgets the channels `pred` picks and shuts them: both ends see them end.
    void dropChannels(const std::function<bool(const Channel&)>& pred);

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
    int mSpare = -1;             // given up to accept and close a peer at the descriptor limit
    bool mListenPaused = false;
    std::chrono::steady_clock::time_point mListenResume;
    std::chrono::steady_clock::time_point mLastLimitLog;
    uint64_t mNextConnId = 1;
    std::map<pid_t, Peer> mPeers;
    size_t mInBytes = 0;         // input buffered over all connections
    std::vector<uint8_t> mScratch;  // one read's bytes, before they join a connection's input
    struct HelloWait {
        std::chrono::steady_clock::time_point deadline;
        int fd;
        uint64_t id;
    };
    std::deque<HelloWait> mHellos;  // new connections in accept order
    pid_t mPid = getpid();
    uid_t mUid = getuid();
    uint64_t mNextSeq = 1;
    uint32_t mNextHandle = 1;
    std::map<int, Conn*> mConns;
    std::map<std::pair<pid_t, uint32_t>, Proc*> mProcs;  // by pid and domain
    std::map<uint64_t, Txn*> mTxns;
    std::map<uint32_t, Channel> mChannels;
    uint32_t mNextChannel = 1;
    std::vector<Node*> mTouched;
    std::vector<Conn*> mGraveyard;
    std::deque<Conn*> mDoomed;
    std::map<std::string, Registration> mServices[kDomainCount];
    std::vector<Subscription> mSubscriptions;  // hardware domain only
    std::vector<Waiter> mWaiters;
};


}  // namespace broker
