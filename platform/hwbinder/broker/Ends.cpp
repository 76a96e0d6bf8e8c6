// Ends: a thread's or a process's end, a node's death and its notices.
#include "Broker.h"

namespace broker {

// Unwinds what a thread, a node or a process leaves behind when it ends, so that callers get an
// error and the bookkeeping about it goes. processGone() drives the rest: it marks the process
// dead, ends its nodes through nodeDied(), fails its queued work, ends its threads through
// threadGone() and gives back its handles. On the way references are just lowered; settle(),
// called near the end, frees the nodes nobody counts any more.
void Broker::threadGone(Conn* c) {
    Proc* proc = c->proc;
    c->proc = nullptr;
    // Must come before startNextOneway() below, which may look for an idle thread in this very
    // list.
    if (proc) proc->threads.erase(c);
    dropChannels([c](const Channel& ch) { return ch.client == c; });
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
    // These calls go on in their servers; with from null, a later reply finds nobody to pass to.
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
            // The reference that SM_ADD took for the name.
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
    dropChannels([p](const Channel& ch) { return ch.owner == p; });
    // nodeDied() leaves p->nodes itself alone, so this walk stays valid.
    for (auto& e : p->nodes) nodeDied(e.second);
    while (!p->todo.empty()) {
        Txn* t = p->todo.front();
        p->todo.pop_front();
        unqueued(t);
        failTxn(t, DEAD_OBJECT);
    }
    // A copy, because threadGone() erases from p->threads.
    std::vector<Conn*> threads(p->threads.begin(), p->threads.end());
    for (Conn* c : threads) {
        kill(c);
        threadGone(c);  // now, while p exists
    }
    for (auto& h : p->handles) {
        Node* n = h.second.node;
        auto& links = n->deathLinks;
        // The links hold p as a raw pointer, so they go before it is deleted.
        links.erase(std::remove(links.begin(), links.end(), std::make_pair(p, h.first)), links.end());
        releaseRef(n, h.second.count);
    }
    p->handles.clear();
    p->handleOf.clear();
    for (auto& e : p->nodes) {
        // Nodes still held by others outlive p as dead nodes without an owner.
        e.second->owner = nullptr;
        touch(e.second);
    }
    p->nodes.clear();
    settle();
    delete p;
}

}  // namespace broker
