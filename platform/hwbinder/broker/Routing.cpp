// Routing: transactions and replies to the right thread, one-way order, failures.
#include "Broker.h"

namespace broker {

// The thread of `target` waiting on the chain of calls that led to t, if any. A link of
// the chain is a transaction being served, or a direct call (its caller waits on the channel).
Conn* Broker::chainThread(const Txn* start, Proc* target) {
    // The walk starts at what the calling thread was serving. If A calls B and B calls back into
    // A, the second call's parent is the first, whose from is A's waiting thread, and that thread
    // gets the call.
    uint64_t parent = start->fromParent;
    uint32_t via = start->viaChannel;
    // Bounds the walk; after 1000 steps the call is routed as if it had no chain.
    for (int guard = 0; guard < 1000; guard++) {
        if (parent) {
            auto it = mTxns.find(parent);
            // The parent has ended already, so the chain can't be followed further.
            if (it == mTxns.end()) return nullptr;
            const Txn* t = it->second;
            if (t->from && t->from->proc == target && !t->from->dead) return t->from;
            parent = t->fromParent;
            via = t->viaChannel;
            continue;
        }
        auto ch = via ? mChannels.find(via) : mChannels.end();
        if (ch == mChannels.end()) return nullptr;
        Conn* caller = ch->second.client;
        if (caller->dead || !caller->proc) return nullptr;
        if (caller->proc == target) return caller;
        // Past a direct call, the chain goes on with whatever its caller is itself serving.
        parent = caller->stack.empty() ? 0 : caller->stack.back()->seq;
        via = 0;
    }
    return nullptr;
}

Conn* Broker::idleLooper(Proc* p) {
    for (Conn* c : p->threads) {
        // Free means a looper that serves nothing, awaits no reply and has no lookup parked at the
        // broker.
        if (c->looper && !c->dead && c->stack.empty() && c->waiting.empty() && c->brokerWaits == 0) return c;
    }
    return nullptr;
}

// Makes t the innermost work of the thread. Payload and descriptors are moved out, so the Txn
// stays on as bookkeeping and finishTxn() won't close what was passed on.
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
    if (!t->oneway && t->from) thread = chainThread(t, target);
    if (!thread) thread = idleLooper(target);
    if (thread) {
        deliver(t, thread);
    } else {
        queued(t, target);
        target->todo.push_back(t);
    }
}

// Hands a free thread the oldest queued transaction. One is enough, as deliver() makes the thread
// busy again.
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

// Ends a transaction on every list that refers to its caller's wait and deletes it. Callers copy
// t->node or t->from beforehand if they need them afterwards.
void Broker::finishTxn(Txn* t) {
    // Descriptors are left here only if t was not delivered.
    for (int fd : t->fds) close(fd);
    if (t->from) {
        auto& w = t->from->waiting;
        w.erase(std::remove(w.begin(), w.end(), t), w.end());
    }
    if (t->node) releaseRef(t->node, 1);
    mTxns.erase(t->seq);
    delete t;
}

// Tells a live caller of a two-way call; a one-way call ends silently.
void Broker::failTxn(Txn* t, status_t err) {
    if (!t->oneway && t->from && !t->from->dead) {
        Conn* from = t->from;
        sendStatusReply(from, err);
        finishTxn(t);
        // Comes after finishTxn(), which takes t off from->waiting; before that the thread would
        // not count as idle.
        becameIdle(from);
        return;
    }
    finishTxn(t);
}

void Broker::startNextOneway(Node* n) {
    n->onewayBusy = false;
    // Stops once one call has been routed. For a dead node nothing is routed, and the whole queue
    // is dropped.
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
    // Read apart from validateTxn(), because even a malformed message must be refused in the form
    // its sender waits for; the length test keeps the read within the message.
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
    // A copy, since translate() rewrites the records in place.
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
    // Counts this message too: a total equal to the limit still passes.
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
    uint32_t via = c->stack.empty() ? servedChannel(c, hdr) : 0;
    auto* h = reinterpret_cast<TxnHeader*>(payload.data());
    h->u32Extra = 0;
    h->u32Target = 0;
    h->s32Status = OK;
    h->u64Node = node->id;
    // Taken from the connection, so whatever the sender wrote in these fields is replaced.
    h->s32SenderPid = c->pid;
    h->u32SenderUid = c->uid;
    Txn* t = new Txn;
    t->seq = mNextSeq++;
    t->oneway = oneway;
    t->node = node;
    t->payload = std::move(payload);
    t->fds.swap(fds);
    // Keeps the node until finishTxn(), even if the caller releases its handle meanwhile.
    node->refs++;
    mTxns[t->seq] = t;
    if (oneway) {
        // Says that the call was accepted, not that it has run.
        sendComplete(c, OK);
        // Keeps one-way calls to a node in order: even with four idle threads, a second call waits
        // for the first to finish.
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
    // The link that chainThread() follows.
    t->fromParent = c->stack.empty() ? 0 : c->stack.back()->seq;
    t->viaChannel = via;
    // Listed before route(), since a thread with nothing in waiting could pass for idle.
    c->waiting.push_back(t);
    route(t);
}

void Broker::onReply(Conn* c, const uint8_t* p, size_t len, std::vector<int>& fds) {
    // Replies answer the top of the stack, so nested calls are answered innermost first.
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

// The reply goes out first; then finishTxn() clears the caller's wait, so that both threads can
// take queued work. from is passed in because t is deleted on the way.
void Broker::onReplyBody(Conn* c, Txn* t, Conn* from, const uint8_t* p, size_t len, std::vector<int>& fds) {
    passReply(c, from, p, len, fds, 0);
    finishTxn(t);
    becameIdle(c);
    if (from && !from->dead) becameIdle(from);
}

// A reply from c to the thread `to` (null or dead: nobody waits); `channel` marks the reply
// to a direct call, which its caller waits for beside the channel.
void Broker::passReply(Conn* c, Conn* to, const uint8_t* p, size_t len, std::vector<int>& fds, uint64_t channel) {
    Conn* from = to;
    if (from && !from->dead) {
        TxnLayout lay;
        status_t err = validateTxn(p, len, fds.size(), &lay);
        if (err == OK) {
            std::vector<uint8_t> payload(p, p + len);
            auto* h = reinterpret_cast<TxnHeader*>(payload.data());
            // An error travels as a bare status; the payload isn't translated.
            if (h->s32Status != OK) {
                sendStatusReply(from, h->s32Status, channel);
            } else if ((err = translate(payload, lay, c->proc, from->proc, false, nullptr)) == OK) {
                h->s32SenderPid = c->pid;
                h->u32SenderUid = c->uid;
                h->u64Node = channel;
                h->u32Extra = 0;
                std::vector<int> out;
                // Moved out, so the caller's fds no longer holds descriptors handed to send().
                out.swap(fds);
                send(from, BR_REPLY, payload.data(), payload.size(), std::move(out));
            } else {
                sendStatusReply(from, err, channel);
            }
        } else {
            sendStatusReply(from, err, channel);
        }
    } else {
        // Nobody waits any more; still count what the replier exported so it can free it.
        TxnLayout lay;
        if (validateTxn(p, len, fds.size(), &lay) == OK) {
            std::vector<uint8_t> payload(p, p + len);
            // Without a receiver this counts the exports and touches their nodes, so that settle()
            // can report them.
            translate(payload, lay, c->proc, nullptr, false, nullptr);
        }
    }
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

}  // namespace broker
