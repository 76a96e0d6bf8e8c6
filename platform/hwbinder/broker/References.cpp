// References: object records translated between processes, reference counts, releases.
#include "Broker.h"

namespace broker {

// Turns the object records of a message from the sender's terms into the receiver's, and counts
// who holds what. translate() maps each record to a Node, and writeBinderFor() writes it back as
// the owner's own id or as a handle of the receiver. Each handle written adds one to both the
// handle's count and node->refs, and onRelease() takes the same amount from both. Nodes whose refs
// may have reached zero are touched, and settle() later tells their owners and deletes them.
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

// Rewrites the records in place. A bad handle gives BAD_VALUE before any node is made or counted.
// lay must come from validateTxn(), as the offsets are used as they stand. With toBroker set or no
// receiver, exports are still counted but the records keep the sender's terms.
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
        // The range test precedes the cast: 0x100000005 would otherwise be cut to handle 5.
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
        // An id of 0 is a null binder: node stays null and a null record is written.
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
            // The first pass proved the handle exists, so [] inserts nothing here.
            node = sender->handles[static_cast<uint32_t>(b.u64Value)].node;
        }
        // A node that no receiver takes up still has refs 0; touching it lets settle() report it
        // to its owner and drop it.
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
    // Capped, so releasing 5 of 3 leaves 0 rather than wrapping round.
    n->refs -= std::min(n->refs, count);
    touch(n);
}

// Nodes whose last reference went: tell the owner (it may free the object), forget them.
void Broker::settle() {
    while (!mTouched.empty()) {
        std::vector<Node*> touched;
        touched.swap(mTouched);
        std::sort(touched.begin(), touched.end());
        // One node may be touched many times, and must be deleted once.
        touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
        for (Node* n : touched) {
            // A touch is just a hint; a node that is referenced again stays.
            if (n->refs != 0) continue;
            if (n->owner && !n->owner->dead) {
                if (n->pendingGen) {
                    NodeBody b{n->id, n->pendingGen};
                    send(n->owner->ctl, BR_NODE_RELEASED, &b, sizeof(b));
                }
                n->owner->nodes.erase(n->id);
            }
            // Freed by hand, since finishTxn() would touch the node that is about to be deleted.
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
    // A process gives back no more than it holds: with a count of 2, a release of 5 takes 2, and
    // the references of others stay.
    uint64_t n = std::min<uint64_t>(b.u32Count, it->second.count);
    it->second.count -= n;
    Node* node = it->second.node;
    if (it->second.count == 0) {
        auto& links = node->deathLinks;
        links.erase(std::remove(links.begin(), links.end(), std::make_pair(proc, b.u32Handle)), links.end());
        proc->handleOf.erase(node);
        proc->handles.erase(it);
        revokeGrants(proc, node);
    }
    releaseRef(node, n);
}

}  // namespace broker
