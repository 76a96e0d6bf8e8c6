// Connections: accepting peers, framing their input, queueing output, hellos, teardown.
#include "Broker.h"

namespace broker {

// EPOLLOUT is asked for only while output is queued: an idle socket is nearly always writable, so
// level-triggered epoll would otherwise wake the loop without end. wantOut remembers what epoll
// was last told, which saves a system call when nothing has changed.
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

// Takes peers until accept4 fails. A taken peer starts as Kind::New and must say hello before
// anything else is accepted from it; only its credentials, its place in mPeers and its hello
// deadline are settled here.
void Broker::accept() {
    for (;;) {
        int fd = accept4(mListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE) refuseAtDescriptorLimit();
            return;
        }
        ucred cred{};
        socklen_t len = sizeof(cred);
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != mUid) {
            // Only peers of the broker's own uid share the device's binder.
            fprintf(stderr, "hwbinderd: refused a peer (uid %u)\n", cred.uid);
            close(fd);
            continue;
        }
        // The dropped flag lasts until reap() has torn down the pid's last connection and erased
        // its Peer, so a dropped process cannot come back while its old connections still await
        // teardown.
        Peer& peer = mPeers[cred.pid];
        if (peer.conns >= kMaxConnectionsPerProcess || peer.dropped) {
            auto now = std::chrono::steady_clock::now();
            if (now - mLastLimitLog > std::chrono::seconds(1)) {
                mLastLimitLog = now;
                fprintf(stderr, "hwbinderd: pid %d has %zu connections; refused another\n", cred.pid, peer.conns);
            }
            close(fd);
            continue;
        }
        Conn* c = new (std::nothrow) Conn;
        if (!c) {
            close(fd);
            continue;
        }
        c->id = mNextConnId++;
        c->fd = fd;
        c->pid = cred.pid;
        c->uid = cred.uid;
        mConns[fd] = c;
        peer.conns++;
        // The timeout is the same for each connection, so mHellos is sorted by deadline and
        // expireHellos() can stop at the first entry that is not due. The id goes along because
        // the descriptor number may be reused before then.
        mHellos.push_back(HelloWait{std::chrono::steady_clock::now() + std::chrono::milliseconds(kHelloTimeoutMs),
                                    fd, c->id});
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        epoll_ctl(mEpoll, EPOLL_CTL_ADD, fd, &ev);
    }
}

// Out of descriptors, the listener stays readable: take the waiting peer with the spare
// descriptor and close it at once (its connect then fails instead of hanging), or, without
// a spare, stop listening for a moment rather than spin.
void Broker::refuseAtDescriptorLimit() {
    auto now = std::chrono::steady_clock::now();
    if (now - mLastLimitLog > std::chrono::seconds(1)) {
        mLastLimitLog = now;
        fprintf(stderr, "hwbinderd: out of descriptors; refusing new connections\n");
    }
    // Each round frees one descriptor slot, uses it to take and close one peer, then tries to get
    // the spare back. If the reopen fails, the next round finds no spare and falls through to the
    // pause below.
    for (;;) {
        if (mSpare < 0) break;
        close(mSpare);
        mSpare = -1;
        int fd = accept4(mListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) close(fd);
        mSpare = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;  // nobody else waits
    }
    // The listener leaves epoll for 100 ms; expireHellos() puts it back once mListenResume has
    // passed.
    if (!mListenPaused) {
        epoll_ctl(mEpoll, EPOLL_CTL_DEL, mListen, nullptr);
        mListenPaused = true;
        mListenResume = now + std::chrono::milliseconds(100);
    }
}

void Broker::expireHellos() {
    auto now = std::chrono::steady_clock::now();
    while (!mHellos.empty() && mHellos.front().deadline <= now) {
        HelloWait w = mHellos.front();
        mHellos.pop_front();
        // By now the descriptor may be closed, or belong to a newer connection with the same
        // number. Only a matching id proves that this is the connection the deadline was set for.
        auto it = mConns.find(w.fd);
        if (it == mConns.end() || it->second->id != w.id) continue;
        Conn* c = it->second;
        if (c->kind == Kind::New && !c->dead) kill(c);  // said nothing in time
    }
    if (mListenPaused && now >= mListenResume) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = mListen;
        epoll_ctl(mEpoll, EPOLL_CTL_ADD, mListen, &ev);
        mListenPaused = false;
    }
}

// Keeps a connection's input counted for its process and in total, by the memory it holds.
void Broker::chargeInput(Conn* c) {
    // Capacity is counted, not size, because a vector keeps its memory after its bytes are erased.
    // The old charge is replaced by the new: with inBytes 10000, of which this connection's share
    // is 4096, growth to 65536 gives 10000 - 4096 + 65536 = 71440. Call this after each change to
    // c->in's memory, or the limits in onReadable() work on stale totals.
    size_t now = c->in.capacity();
    Peer& peer = mPeers[c->pid];
    peer.inBytes = peer.inBytes - c->inCharged + now;
    mInBytes = mInBytes - c->inCharged + now;
    c->inCharged = now;
}

void Broker::checkHeld(pid_t pid) {
    auto pit = mPeers.find(pid);
    if (pit == mPeers.end() || pit->second.dropped) return;
    // What a process holds is the unsent output of all its connections plus the transactions
    // queued for it in each domain. send() limits a single connection; this sum also catches a
    // process that spreads its backlog over many.
    size_t held = pit->second.outBytes;
    for (uint32_t d = 0; d < kDomainCount; d++) {
        auto it = mProcs.find({pid, d});
        if (it != mProcs.end()) held += it->second->queuedBytes;
    }
    if (held > kMaxHeldProcessBytes) dropPeer(pid, "does not read what it is sent");
}

void Broker::dropPeer(pid_t pid, const char* why) {
    Peer& peer = mPeers[pid];
    if (peer.dropped) return;
    // Set before the kills, so a repeated call returns early. kill() only marks connections and
    // leaves mConns alone, which keeps the loop below valid.
    peer.dropped = true;
    fprintf(stderr, "hwbinderd: pid %d %s; dropped\n", pid, why);
    for (auto& e : mConns) {
        if (e.second->pid == pid) kill(e.second);
    }
}

// Takes ownership of fds on each path: they are closed here if the connection is dead, by flush()
// once sent, or by kill() if still queued. The connection may be dead when this returns, so
// callers that go on using it must check.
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
    size_t n = o.bytes.size();
    c->out.push_back(std::move(o));
    // Counted before the limit is checked, so that kill(), which subtracts c->outBytes from the
    // peer's total, takes off exactly what was added.
    c->outBytes += n;
    mPeers[c->pid].outBytes += n;
    if (c->outBytes > kMaxQueuedConnectionBytes) {
        fprintf(stderr, "hwbinderd: pid %d stopped reading; cut off\n", c->pid);
        kill(c);
        return;
    }
    flush(c);
    if (!c->dead && c->outBytes) checkHeld(c->pid);
}

void Broker::flush(Conn* c) {
    while (!c->dead && !c->out.empty()) {
        Out& o = c->out.front();
        iovec iov{o.bytes.data() + c->outOff, o.bytes.size() - c->outOff};
        msghdr mh{};
        mh.msg_iov = &iov;
        mh.msg_iovlen = 1;
        alignas(cmsghdr) char cbuf[CMSG_SPACE(sizeof(int) * kMaxTransactionFds)];
        // Descriptors go with the first byte only; attaching them again after a partial write
        // would deliver them twice. A message must not carry more than kMaxTransactionFds, as cbuf
        // has room for no more.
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
        // Even a partial write has handed the descriptors to the kernel, which holds its own
        // references, so the broker's copies can go. Clearing the list keeps kill() from closing
        // the same numbers again.
        if (c->outOff == 0) {
            for (int fd : o.fds) close(fd);
            o.fds.clear();
        }
        // outBytes drops only when a whole message has left. If 60 of 100 bytes are written,
        // outOff becomes 60 and all 100 stay counted; the next 40 bytes complete the message and
        // take off the 100.
        c->outOff += static_cast<size_t>(r);
        if (c->outOff == o.bytes.size()) {
            c->outBytes -= o.bytes.size();
            mPeers[c->pid].outBytes -= o.bytes.size();
            c->out.pop_front();
            c->outOff = 0;
        }
    }
    if (!c->dead) updateEpoll(c);
}

// Marks a connection for teardown. The teardown itself (a process's end, a thread's end)
// runs from the main loop, never inside the code that found the fault.
void Broker::kill(Conn* c) {
    // A connection must enter mDoomed only once, or reap() would close its descriptor twice and
    // count it off its peer twice.
    if (c->dead) return;
    c->dead = true;
    epoll_ctl(mEpoll, EPOLL_CTL_DEL, c->fd, nullptr);
    for (auto& o : c->out) {
        for (int fd : o.fds) close(fd);
    }
    // This destroys the message flush() may be working on, so flush() returns right after calling
    // kill(). The descriptor itself stays open and in mConns until reap(), so its number cannot go
    // to a new peer in the meantime.
    c->out.clear();
    mPeers[c->pid].outBytes -= c->outBytes;
    c->outBytes = 0;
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
            // Swapping with an empty vector frees the memory, where clear() would keep it, so
            // chargeInput() brings the charge down to zero. This has to come before the Peer is
            // erased, since chargeInput() would create the entry anew.
            std::vector<uint8_t>().swap(c->in);
            chargeInput(c);
            auto pit = mPeers.find(c->pid);
            if (pit != mPeers.end() && --pit->second.conns == 0) mPeers.erase(pit);
            mConns.erase(c->fd);
            close(c->fd);
            mGraveyard.push_back(c);
        }
        // settle() can doom further connections, so the outer loop runs until a pass leaves none.
        settle();
        if (mDoomed.empty()) return;
    }
}

// Input grows only by the bytes that arrive: a header announcing a large body reserves
// nothing until the body comes.
void Broker::onReadable(Conn* c) {
    alignas(cmsghdr) char cbuf[CMSG_SPACE(sizeof(int) * 253)];
    constexpr size_t kRead = 65536;
    if (mScratch.size() < kRead) mScratch.resize(kRead);
    for (;;) {
        iovec iov{mScratch.data(), kRead};
        msghdr mh{};
        mh.msg_iov = &iov;
        mh.msg_iovlen = 1;
        mh.msg_control = cbuf;
        mh.msg_controllen = sizeof(cbuf);
        ssize_t r = recvmsg(c->fd, &mh, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // Received descriptors are stored before any of the checks below, so that when one of them
        // kills the connection, reap() finds them in inFds and closes them.
        for (cmsghdr* cm = CMSG_FIRSTHDR(&mh); r > 0 && cm; cm = CMSG_NXTHDR(&mh, cm)) {
            if (cm->cmsg_level == SOL_SOCKET && cm->cmsg_type == SCM_RIGHTS) {
                size_t n = (cm->cmsg_len - CMSG_LEN(0)) / sizeof(int);
                for (size_t i = 0; i < n; i++) {
                    int v;
                    memcpy(&v, CMSG_DATA(cm) + i * sizeof(int), sizeof(int));
                    c->inFds.push_back(v);
                }
            }
        }
        if (r <= 0) {
            kill(c);
            return;
        }
        // With MSG_CTRUNC some descriptors were lost, and the rest could no longer be matched to
        // their messages, which is done by order and count alone.
        if ((mh.msg_flags & MSG_CTRUNC) || c->inFds.size() > kMaxPendingFds) {
            kill(c);
            return;
        }
        size_t got = static_cast<size_t>(r);
        const Peer& peer = mPeers[c->pid];
        // The least extra memory these bytes need: with 60000 bytes held, a capacity of 65536 and
        // 10000 arriving, grow is 70000 - 65536 = 4464. The vector may take more than that;
        // chargeInput() then counts the real capacity.
        size_t grow = c->in.size() + got > c->in.capacity() ? c->in.size() + got - c->in.capacity() : 0;
        if (peer.inBytes + grow > kMaxProcessInputBytes || mInBytes + grow > kMaxBufferedInputBytes) {
            fprintf(stderr, "hwbinderd: pid %d sent more than the broker buffers; cut off\n", c->pid);
            kill(c);
            return;
        }
        c->in.insert(c->in.end(), mScratch.data(), mScratch.data() + got);
        c->inEnd = c->in.size();
        chargeInput(c);
        parse(c);
        if (c->dead) return;
        // Drop what has been parsed; give back memory a large message left behind.
        if (c->inStart > 0) {
            c->in.erase(c->in.begin(), c->in.begin() + static_cast<long>(c->inStart));
            c->inEnd -= c->inStart;
            c->inStart = 0;
        }
        // The slack of kRead keeps small buffers from being reallocated on each read. With 100000
        // bytes left, the limit is 265536, so a capacity of 1000000 is cut down and one of 200000
        // stays.
        if (c->in.capacity() > 2 * c->in.size() + kRead) {
            std::vector<uint8_t>(c->in).swap(c->in);
        }
        chargeInput(c);
        // Keep a fast peer from starving the others.
        if (got < kRead) break;
    }
}

// Consumes as many whole messages as the buffer holds by moving inStart; onReadable() erases the
// consumed bytes afterwards, once per read. A header stays unconsumed until its body is complete,
// so it is read and checked again on the next call.
void Broker::parse(Conn* c) {
    while (!c->dead) {
        size_t avail = c->inEnd - c->inStart;
        // Dropping an oversized body can take several reads: with 100 bytes to skip and 60 at
        // hand, skip falls to 40 and parsing waits. The message's descriptors are closed at the
        // end, when they have all arrived and stand at the front of inFds.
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
        // Checked on the header alone, so a peer that has not said hello cannot make the broker
        // buffer a large body.
        if (c->kind == Kind::New &&
            ((h.u32Cmd != CMD_HELLO_PROCESS && h.u32Cmd != CMD_HELLO_THREAD) || h.u32Size != sizeof(HelloBody))) {
            kill(c);  // the first message is a hello, nothing else
            return;
        }
        if (h.u32Size > kMaxPayloadBytes) {
            if (h.u32Size > kMaxSkip || h.u32Cmd != CMD_TRANSACTION) {
                kill(c);
                return;
            }
            // Too big to take: drop it and say so.
            c->inStart += sizeof(h);
            // Nonzero here, as the size is above kMaxPayloadBytes, so the skip branch at the top
            // of the loop is sure to run and drop the descriptors too. The error is sent at once,
            // without waiting for the body.
            c->skip = h.u32Size;
            c->skipFds = h.u32Fds;
            sendStatusReply(c, FAILED_TRANSACTION);
            continue;
        }
        if (avail < sizeof(h) + h.u32Size) break;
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
        if (c->inStart == c->inEnd) {
            c->in.clear();
            c->inStart = c->inEnd = 0;
        }
        // Handlers get fds by reference and must remove from it what they keep; a descriptor left
        // in it is closed right after.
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
            // One hello word holds both the domain and the flags. Unknown flags end the
            // connection, as do flags on a thread's hello.
            uint32_t domain = hello.u32Domain & kHelloDomainMask;
            uint32_t flags = hello.u32Domain & ~kHelloDomainMask;
            if (hello.u32Version != kProtocolVersion || domain >= kDomainCount || (flags & ~kHelloDirect) ||
                (flags && cmd != CMD_HELLO_PROCESS)) {
                kill(c);
                return;
            }
            c->domain = domain;
            // The pid comes from the socket's credentials, not from the hello, so a thread can
            // only join its own process.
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
                proc->direct = (flags & kHelloDirect) != 0;
                mProcs[{c->pid, c->domain}] = proc;
                // Kind and proc are set before the welcome is sent: if that send kills the
                // connection, reap() needs both to run processGone().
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
            // Other commands on a process connection are ignored, and parse() closes any
            // descriptors they brought.
            if (cmd == CMD_RELEASE) onRelease(c->proc, p, len);
            return;
        case Kind::Thread:
            switch (cmd) {
                case CMD_TRANSACTION: onTransaction(c, p, len, fds); return;
                case CMD_REPLY: onReply(c, p, len, fds); return;
                case CMD_ONEWAY_DONE: onOnewayDone(c); return;
                case CMD_ENTER_LOOPER:
                    // From here on onDirectOpen() sees the process as serving and stops answering
                    // its callers WOULD_BLOCK on that account.
                    c->looper = true;
                    becameIdle(c);
                    return;
                case CMD_RELEASE: onRelease(c->proc, p, len); return;
                case CMD_DIRECT_OPEN: onDirectOpen(c, p, len); return;
                case CMD_DIRECT_REPLY: onDirectReply(c, p, len, fds); return;
                default: return;
            }
    }
}

// A reply of a bare header, with no payload. The channel number travels in u64Node; 0 means none,
// since onDirectOpen() never gives out that id.
void Broker::sendStatusReply(Conn* c, status_t err, uint64_t channel) {
    TxnHeader h{};
    h.s32Status = err;
    h.u64Node = channel;
    send(c, BR_REPLY, &h, sizeof(h));
}

// Unlike a status reply, this tells a thread how its own message fared; onDirectReply() uses it to
// acknowledge a reply whose sender asked for that.
void Broker::sendComplete(Conn* c, status_t err) {
    StatusBody s{err, 0};
    send(c, BR_COMPLETE, &s, sizeof(s));
}

}  // namespace broker
