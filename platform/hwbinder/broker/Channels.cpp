// Direct channels: the broker introduces a calling thread to the owner of a node it holds a
// handle to, with a socket pair (one per thread and owner process), and grants it the node
// on it. Two-way calls without binders then go between the two processes directly; the
// broker keeps the rest - references (the caller's handle keeps the node; when the handle
// goes, so does the grant), a reply that carries binders (translated here and passed on),
// the call chain (a call made while serving a direct call names the channel, so a call back
// into the caller's process reaches its waiting thread), and ends: the channel goes with
// the caller's thread or the owner.
#include "Broker.h"

namespace broker {

namespace {
// A grant or revoke on the broker's copy of the caller's end; never blocks.
bool writeGrant(int fd, uint32_t cmd, uint64_t node) {
    struct {
        MsgHeader h;
        GrantBody g;
    } rec{{kMagic, cmd, sizeof(GrantBody), 0}, {node}};
    return ::send(fd, &rec, sizeof(rec), MSG_DONTWAIT | MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof(rec));
}
}  // namespace

void Broker::onDirectOpen(Conn* c, const uint8_t* p, size_t len) {
    auto answer = [&](status_t err, uint32_t id, uint64_t node, std::vector<int> fds) {
        ChannelBody b{err, id, node};
        send(c, BR_DIRECT_CHANNEL, &b, sizeof(b), std::move(fds));
    };
    HandleBody b;
    if (len != sizeof(b)) return answer(BAD_VALUE, 0, 0, {});
    memcpy(&b, p, sizeof(b));
    Proc* proc = c->proc;
    auto hit = proc->handles.find(b.u32Handle);
    if (hit == proc->handles.end()) return answer(BAD_VALUE, 0, 0, {});
    Node* node = hit->second.node;
    Proc* owner = node->owner;
    if (node->dead || !owner || owner->dead || owner == proc || !owner->direct || !owner->ctl || owner->ctl->dead) {
        return answer(INVALID_OPERATION, 0, 0, {});
    }
    // Until the owner serves at all, its callers wait in the broker's queue, as before.
    bool serving = std::any_of(owner->threads.begin(), owner->threads.end(),
                               [](const Conn* t) { return t->looper && !t->dead; });
    if (!serving) return answer(WOULD_BLOCK, 0, 0, {});
    auto it = std::find_if(mChannels.begin(), mChannels.end(),
                           [&](const std::pair<const uint32_t, Channel>& e) {
                               return e.second.client == c && e.second.owner == owner;
                           });
    std::vector<int> give;
    if (it == mChannels.end()) {
        if (proc->channelsOut >= kMaxDirectChannelsPerProcess || owner->channelsIn >= kMaxDirectChannelsServed) {
            return answer(NO_MEMORY, 0, 0, {});
        }
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return answer(NO_MEMORY, 0, 0, {});
        int on = 1;
        setsockopt(sv[1], SOL_SOCKET, SO_PASSCRED, &on, sizeof(on));
        int keep = fcntl(sv[0], F_DUPFD_CLOEXEC, 0);
        if (keep < 0) {
            close(sv[0]);
            close(sv[1]);
            return answer(NO_MEMORY, 0, 0, {});
        }
        uint32_t id = mNextChannel++;
        if (mNextChannel == 0) mNextChannel = 1;
        AttachBody a{id, c->pid, c->uid, 0};
        send(owner->ctl, BR_DIRECT_ATTACH, &a, sizeof(a), {sv[1]});
        it = mChannels.emplace(id, Channel{c, proc, owner, keep, {}}).first;
        proc->channelsOut++;
        owner->channelsIn++;
        give.push_back(sv[0]);
    }
    Channel& ch = it->second;
    if (!ch.nodes.count(node->id)) {
        // Written before the caller can send anything for the node, so the owner reads it first.
        if (!writeGrant(ch.fd, BR_DIRECT_GRANT, node->id)) {
            // The owner has closed its end or does not read: the channel is of no use.
            for (int fd : give) close(fd);
            Channel* dead = &ch;
            dropChannels([dead](const Channel& x) { return &x == dead; });
            return answer(NO_MEMORY, 0, 0, {});
        }
        ch.nodes.insert(node->id);
    }
    answer(OK, it->first, node->id, std::move(give));
}

// The caller's handle of the node has gone: so does its grant on every channel of its threads.
void Broker::revokeGrants(Proc* proc, Node* node) {
    for (auto& e : mChannels) {
        Channel& ch = e.second;
        if (ch.clientProc != proc || ch.owner != node->owner || !ch.nodes.erase(node->id)) continue;
        if (!writeGrant(ch.fd, BR_DIRECT_REVOKE, node->id)) {
            // The owner does not read: the channel is of no use any more.
            shutdown(ch.fd, SHUT_RDWR);
        }
    }
}

// The reply to a direct call, sent here because it carries binders.
void Broker::onDirectReply(Conn* c, const uint8_t* p, size_t len, std::vector<int>& fds) {
    if (len < sizeof(TxnHeader)) return;
    TxnHeader h;
    memcpy(&h, p, sizeof(h));
    if (h.u32Extra & TXNX_ACK_REPLY) sendComplete(c, OK);
    auto it = h.u64Node <= UINT32_MAX ? mChannels.find(static_cast<uint32_t>(h.u64Node)) : mChannels.end();
    Conn* to = nullptr;
    if (it != mChannels.end() && it->second.owner == c->proc) to = it->second.client;
    passReply(c, to, p, len, fds, h.u64Node);
}

// The channel a call was made on behalf of, when its sender serves a direct call on one of
// its own process's channels; 0 otherwise.
uint32_t Broker::servedChannel(Conn* c, const TxnHeader& hdr) {
    if (!(hdr.u32Extra & TXNX_VIA_CHANNEL) || hdr.u64Node > UINT32_MAX) return 0;
    auto it = mChannels.find(static_cast<uint32_t>(hdr.u64Node));
    return it != mChannels.end() && it->second.owner == c->proc ? it->first : 0;
}

void Broker::dropChannels(const std::function<bool(const Channel&)>& pred) {
    for (auto it = mChannels.begin(); it != mChannels.end();) {
        if (!pred(it->second)) {
            ++it;
            continue;
        }
        it->second.clientProc->channelsOut--;
        it->second.owner->channelsIn--;
        // Shut for both ends: a caller whose thread connection was cut cannot go on using it.
        shutdown(it->second.fd, SHUT_RDWR);
        close(it->second.fd);
        it = mChannels.erase(it);
    }
}

}  // namespace broker
