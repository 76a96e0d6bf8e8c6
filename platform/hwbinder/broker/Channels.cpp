// Direct channels: the broker introduces a calling thread to the owner of a node it holds a
// handle to, with a socket pair. Two-way calls without binders then go between the two
// processes directly; the broker keeps the rest - references (the caller's handle keeps the
// node), a reply that carries binders (translated here and passed on), the call chain (a
// call made while serving a direct call names the channel, so a call back into the caller's
// process reaches its waiting thread), and ends: a channel goes when the caller's handle or
// thread goes, and its owner is told.
#include "Broker.h"

namespace broker {

void Broker::onDirectOpen(Conn* c, const uint8_t* p, size_t len) {
    auto answer = [&](status_t err, uint32_t id, std::vector<int> fds) {
        ChannelBody b{err, id};
        send(c, BR_DIRECT_CHANNEL, &b, sizeof(b), std::move(fds));
    };
    HandleBody b;
    if (len != sizeof(b)) return answer(BAD_VALUE, 0, {});
    memcpy(&b, p, sizeof(b));
    Proc* proc = c->proc;
    auto hit = proc->handles.find(b.u32Handle);
    if (hit == proc->handles.end()) return answer(BAD_VALUE, 0, {});
    Node* node = hit->second.node;
    Proc* owner = node->owner;
    if (node->dead || !owner || owner->dead || owner == proc || !owner->direct || !owner->ctl || owner->ctl->dead) {
        return answer(INVALID_OPERATION, 0, {});
    }
    // Until the owner serves at all, its callers wait in the broker's queue, as before.
    bool serving = std::any_of(owner->threads.begin(), owner->threads.end(),
                               [](const Conn* t) { return t->looper && !t->dead; });
    if (!serving) return answer(WOULD_BLOCK, 0, {});
    if (proc->channelsOut >= kMaxDirectChannelsPerProcess || owner->channelsIn >= kMaxDirectChannelsServed) {
        return answer(NO_MEMORY, 0, {});
    }
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return answer(NO_MEMORY, 0, {});
    uint32_t id = mNextChannel++;
    if (mNextChannel == 0) mNextChannel = 1;
    AttachBody a{node->id, id, c->pid, c->uid, 0};
    send(owner->ctl, BR_DIRECT_ATTACH, &a, sizeof(a), {sv[1]});
    mChannels[id] = Channel{c, proc, owner, node};
    proc->channelsOut++;
    owner->channelsIn++;
    answer(OK, id, {sv[0]});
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

// The channel a call was made on behalf of, when its sender serves a direct call of its own
// process's; 0 otherwise.
uint32_t Broker::servedChannel(Conn* c, const TxnHeader& hdr) {
    if (!(hdr.u32Extra & TXNX_VIA_CHANNEL) || hdr.u64Node > UINT32_MAX) return 0;
    auto it = mChannels.find(static_cast<uint32_t>(hdr.u64Node));
    return it != mChannels.end() && it->second.owner == c->proc ? it->first : 0;
}

void Broker::dropChannels(const std::function<bool(const Channel&)>& pred, bool revoke) {
    for (auto it = mChannels.begin(); it != mChannels.end();) {
        if (!pred(it->second)) {
            ++it;
            continue;
        }
        Channel& ch = it->second;
        ch.clientProc->channelsOut--;
        ch.owner->channelsIn--;
        if (revoke && !ch.owner->dead && ch.owner->ctl && !ch.owner->ctl->dead) {
            ChannelBody b{OK, it->first};
            send(ch.owner->ctl, BR_DIRECT_REVOKE, &b, sizeof(b));
        }
        it = mChannels.erase(it);
    }
}

}  // namespace broker
