// Registry: the service names of each domain, lookups that wait, notifications, death links.
#include "Broker.h"

namespace broker {

// Answers the calls addressed to the broker itself and keeps the names of each domain.
// onBrokerCall() has translate() turn the object records into nodes, reads the arguments in order
// and acts on the code. A registration and a subscription each hold one node reference until they
// are replaced or the node dies. An SM_GET for an absent name may be parked as a Waiter, which a
// later SM_ADD answers with the node or expireWaiters() with null; until then brokerWaits keeps
// its thread from being given other work.
void Broker::replyParcel(Conn* c, const Parcel& parcel) {
    OutMessage m;
    // The broker's own parcels carry plain data; a binder in one would make flatten() fail.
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

// Builds a reply with a single object record. A null node gives a record of value 0, which is how
// a name that was not found is answered.
void Broker::replyBinder(Conn* c, Node* node) {
    // Header, the padded record, then 8 bytes that hold its one 4-byte offset.
    std::vector<uint8_t> payload(sizeof(TxnHeader) + pad8(sizeof(BinderObject)) + 8, 0);
    auto* h = reinterpret_cast<TxnHeader*>(payload.data());
    h->u32DataSize = sizeof(BinderObject);
    h->u32ObjectCount = 1;
    h->s32SenderPid = mPid;
    h->u32SenderUid = mUid;
    BinderObject b{OBJ_BINDER, 0, 0, 0};
    // writeBinderFor() counts a reference for the receiver and needs c->proc, so a dead connection
    // is left out.
    if (node && !c->dead) writeBinderFor(c->proc, node, &b);
    memcpy(payload.data() + sizeof(TxnHeader), &b, sizeof(b));
    // offsets[0] = 0 already
    if (node) touch(node);
    send(c, BR_REPLY, payload.data(), payload.size());
}

// Queues a one-way call made by the broker itself, under the same ordering as those from
// onTransaction(). No from is set, so no thread waits for it. preexisting is true for names found
// at subscription and false for later registrations.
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
    // Held for the transaction; finishTxn() gives it back.
    listener->refs++;
    mTxns[t->seq] = t;
    pid_t owner = listener->ownerPid;
    // One one-way call per node runs at a time; startNextOneway() takes up the queue when it ends.
    if (listener->onewayBusy) {
        queued(t, listener->owner);
        listener->onewayQueue.push_back(t);
    } else {
        listener->onewayBusy = true;
        route(t);
    }
    // A subscriber that never takes its notices must not make the broker hold them without end.
    checkHeld(owner);
}

namespace {
// True when the process's connection to the broker has been closed (it has ended, and the
// broker has not read that yet).
bool hungUp(const Proc* p) {
    // A node whose process is gone has a null owner, which counts as hung up too.
    if (!p || !p->ctl || p->ctl->dead) return true;
    pollfd pf{p->ctl->fd, POLLRDHUP, 0};
    // The zero timeout makes this a mere look: it neither blocks nor reads anything.
    return poll(&pf, 1, 0) > 0 && (pf.revents & (POLLHUP | POLLRDHUP | POLLERR));
}
}  // namespace

// Hardware names are "package@1.0::IName/instance"; binder names ("media.player") are
// any printable text without blanks.
bool validName(uint32_t domain, const std::string& name) {
    if (domain == kDomainHwBinder) return registry::splitServiceName(name, nullptr, nullptr);
    if (name.empty() || name.size() > kMaxServiceNameLength) return false;
    for (char ch : name) {
        // The cast matters where char is signed. '!' to '~' pass; a tab (9), a blank (32), DEL
        // (127) and bytes such as 0xC3 are refused.
        if (static_cast<unsigned char>(ch) <= ' ' || static_cast<unsigned char>(ch) >= 0x7f) return false;
    }
    return true;
}

// Each path sends the caller one answer, except an SM_GET that is parked to wait. Calls that carry
// file descriptors are refused.
void Broker::onBrokerCall(Conn* c, const TxnHeader& hdr, std::vector<uint8_t>& payload, const TxnLayout& lay,
                          std::vector<int>& fds) {
    std::vector<std::pair<uint32_t, Node*>> objs;
    if (!fds.empty()) {
        sendStatusReply(c, BAD_VALUE);
        return;
    }
    // No receiver: the payload stays as sent, and objs gets the offset and node of each binder
    // record.
    status_t err = translate(payload, lay, c->proc, nullptr, true, &objs);
    if (err != OK) {
        sendStatusReply(c, err);
        return;
    }
    flat::FlatData in;
    in.setData(payload.data() + lay.dataOffset, hdr.u32DataSize);
    // Yields a binder only where the reader stands exactly at a record listed in the offsets, so
    // plain bytes are not taken for one, then moves past it. The node can still be null, for a
    // null binder, so callers test that as well.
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
            // A copy of the name, used as the map key and to match the waiters.
            std::string key(name), fq, instance;
            registry::splitServiceName(key, &fq, &instance);
            auto it = services.find(key);
            if (it != services.end()) {
                // The device lets a later registration replace an earlier one (every HAL
                // registration replaces its interface chain's names, IBase's among them);
                // another process taking a live name is said, so that an impostor shows.
                const Registration& old = it->second;
                if (old.node != node && c->pid != old.pid && !old.node->dead && !hungUp(old.node->owner)) {
                    fprintf(stderr, "hwbinderd: pid %d takes \"%s\" over from pid %d\n", c->pid, name, old.pid);
                }
                // With the same node registered again, refs may go from 1 to 0 and back to 1
                // below. That is harmless, as releaseRef() deletes nothing and settle() looks at
                // the count later.
                releaseRef(old.node, 1);
            }
            node->refs++;
            services[key] = Registration{node, node->ownerPid};
            sendStatusReply(c, OK);
            for (auto w = mWaiters.begin(); w != mWaiters.end();) {
                if (w->domain == domain && w->name == key) {
                    Conn* wc = w->conn;
                    // Lowered before the answer, as the thread no longer waits on the broker.
                    wc->brokerWaits--;
                    w = mWaiters.erase(w);
                    replyBinder(wc, node);
                } else {
                    ++w;
                }
            }
            // Subscriptions exist in the hardware domain alone; SM_NOTIFY refuses the others.
            if (domain != kDomainHwBinder) return;
            // Walks a copy, because nodeDied() erases from mSubscriptions.
            for (auto& s : std::vector<Subscription>(mSubscriptions)) {
                // An empty instance subscribes to every instance of the interface.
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
                // A dead node is not met here, since nodeDied() removes its names.
                replyBinder(c, it->second.node);
            } else if (wait && validName(domain, name)) {
                // Makes idleLooper() and becameIdle() pass this thread over; there is no Txn in
                // c->waiting to do so.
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
            // A missing or unknown name gives an empty list, not an error.
            auto it = name ? services.find(name) : services.end();
            Parcel r;
            std::vector<int32_t> pids;
            if (it != services.end()) {
                for (auto& p : mProcs) {
                    // The owner isn't listed for its own node: writeBinderFor() gives it the
                    // object, not a handle.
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
            // The subscriber gets its answer before the notices about names that exist already.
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
                // nodeDied() has already sent its notices and cleared the links, so a new link
                // would never fire.
                if (n->dead) {
                    sendStatusReply(c, DEAD_OBJECT);
                    return;
                }
                // Linking twice keeps one link, hence one notice.
                if (!it->second.deathLinked) {
                    n->deathLinks.push_back(link);
                    it->second.deathLinked = true;
                }
            } else {
                // Unlinking what was not linked also answers OK.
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

// Answers overdue lookups with null. The main loop runs it after each wake-up, and nextTimeoutMs()
// limits the sleep to the nearest deadline.
void Broker::expireWaiters() {
    auto now = std::chrono::steady_clock::now();
    for (auto w = mWaiters.begin(); w != mWaiters.end();) {
        if (w->deadline <= now) {
            Conn* c = w->conn;
            c->brokerWaits--;
            w = mWaiters.erase(w);
            replyBinder(c, nullptr);
            // Work may have queued up while the thread waited; brokerWaits must be lowered first
            // or becameIdle() would return at once.
            becameIdle(c);
        } else {
            ++w;
        }
    }
}

}  // namespace broker
