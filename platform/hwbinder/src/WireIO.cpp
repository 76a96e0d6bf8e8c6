// Blocking message I/O for the process side of the transport.
#include <errno.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Wire.h"

namespace android {
namespace hardware {
namespace wire {

void InMessage::closeFds() {
    for (int fd : fds) close(fd);
    fds.clear();
}

// Descriptors received ahead, but not yet handed to a message, are still the reader's to close.
Reader::~Reader() {
    for (int fd : fds) close(fd);
}

// Sends header and payload as one run of bytes, looping over partial writes. The size limits are
// checked before anything is written, so FAILED_TRANSACTION leaves the stream usable, while
// DEAD_OBJECT may come after part of the message has gone.
status_t sendMessage(int fd, uint32_t cmd, const void* payload, size_t len, const int* fds, size_t nfds) {
    if (len > kMaxPayloadBytes || nfds > kMaxTransactionFds) return FAILED_TRANSACTION;
    MsgHeader hdr{kMagic, cmd, static_cast<uint32_t>(len), static_cast<uint32_t>(nfds)};
    iovec iov[2];
    iov[0].iov_base = &hdr;
    iov[0].iov_len = sizeof(hdr);
    iov[1].iov_base = const_cast<void*>(payload);
    iov[1].iov_len = len;
    size_t total = sizeof(hdr) + len, sent = 0;
    alignas(cmsghdr) char cbuf[CMSG_SPACE(sizeof(int) * kMaxTransactionFds)];
    bool first = true;
    while (sent < total) {
        // Skip what has gone already.
        iovec cur[2];
        int n = 0;
        size_t skip = sent;
        for (int i = 0; i < 2; i++) {
            // With a 16-byte header, a 100-byte payload and 40 bytes sent, the header is passed
            // over and the payload resumes at byte 24 with 76 left. An empty payload is passed
            // over too.
            if (skip >= iov[i].iov_len) {
                skip -= iov[i].iov_len;
                continue;
            }
            cur[n].iov_base = static_cast<char*>(iov[i].iov_base) + skip;
            cur[n].iov_len = iov[i].iov_len - skip;
            skip = 0;
            n++;
        }
        msghdr mh{};
        mh.msg_iov = cur;
        mh.msg_iovlen = n;
        // Descriptors go with the first successful write only; attached again to a later chunk,
        // they would arrive twice. After EINTR `first` is still true, so the retry carries them.
        if (first && nfds) {
            mh.msg_control = cbuf;
            mh.msg_controllen = CMSG_SPACE(sizeof(int) * nfds);
            cmsghdr* c = CMSG_FIRSTHDR(&mh);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int) * nfds);
            memcpy(CMSG_DATA(c), fds, sizeof(int) * nfds);
        }
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
        ssize_t r = sendmsg(fd, &mh, MSG_NOSIGNAL);
        if (r < 0) {
            if (errno == EINTR) continue;
            return DEAD_OBJECT;
        }
        first = false;
        sent += static_cast<size_t>(r);
    }
    return OK;
}

namespace {
// buf[start, end) holds received bytes not yet taken; buf only grows.
status_t fill(int fd, Reader* rd, size_t need) {
    alignas(cmsghdr) char cbuf[CMSG_SPACE(sizeof(int) * 253)];
    // Ends once `need` bytes are buffered from start, and may read past them into the next
    // message. A closed connection and a read error both give DEAD_OBJECT.
    while (rd->end - rd->start < need) {
        // With 65536 bytes of buffer, start 65000, end 65100 and need 1000, just 536 bytes lie
        // beyond start, so the 100 unread ones move to the front.
        if (rd->start > 0 && (rd->buf.size() - rd->start < need || rd->start == rd->end)) {
            memmove(rd->buf.data(), rd->buf.data() + rd->start, rd->end - rd->start);
            rd->end -= rd->start;
            rd->start = 0;
        }
        // Keeps free room behind end: a read into no space would return 0 and look like a closed
        // connection.
        if (rd->buf.size() < need || rd->buf.size() - rd->end < 4096) {
            rd->buf.resize(std::max(rd->buf.size() * 2, std::max<size_t>(need, 65536)));
        }
        iovec iov{rd->buf.data() + rd->end, rd->buf.size() - rd->end};
        msghdr mh{};
        mh.msg_iov = &iov;
        mh.msg_iovlen = 1;
        mh.msg_control = cbuf;
        mh.msg_controllen = sizeof(cbuf);
        ssize_t r = recvmsg(fd, &mh, MSG_CMSG_CLOEXEC);
        if (r <= 0) {
            if (r < 0 && errno == EINTR) continue;
            return DEAD_OBJECT;
        }
        rd->end += static_cast<size_t>(r);
        for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
                size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
                const unsigned char* p = CMSG_DATA(c);
                for (size_t i = 0; i < n; i++) {
                    int v;
                    memcpy(&v, p + i * sizeof(int), sizeof(int));
                    rd->fds.push_back(v);
                }
            }
        }
        // The descriptors that did arrive are already in rd->fds, so the reader closes them.
        if (mh.msg_flags & MSG_CTRUNC) return BAD_VALUE;  // descriptors lost: the stream is unusable
    }
    return OK;
}
}  // namespace

status_t recvMessage(int fd, Reader* rd, InMessage* msg) {
    msg->closeFds();
    status_t err = fill(fd, rd, sizeof(MsgHeader));
    if (err != OK) return err;
    memcpy(&msg->hdr, rd->buf.data() + rd->start, sizeof(MsgHeader));
    // Checked before u32Size is used, as the next fill() grows the buffer to fit it.
    if (msg->hdr.u32Magic != kMagic || msg->hdr.u32Size > kMaxPayloadBytes || msg->hdr.u32Fds > kMaxTransactionFds) {
        return BAD_VALUE;
    }
    err = fill(fd, rd, sizeof(MsgHeader) + msg->hdr.u32Size);
    if (err != OK) return err;
    // Taken after the second fill(), which can move or reallocate the buffer.
    const uint8_t* p = rd->buf.data() + rd->start + sizeof(MsgHeader);
    msg->payload.assign(p, p + msg->hdr.u32Size);
    rd->start += sizeof(MsgHeader) + msg->hdr.u32Size;
    if (rd->start == rd->end) rd->start = rd->end = 0;
    if (rd->fds.size() < msg->hdr.u32Fds) return BAD_VALUE;
    // Descriptors queue in message order, so this message owns the first u32Fds of them and the
    // rest stay for later ones.
    msg->fds.assign(rd->fds.begin(), rd->fds.begin() + msg->hdr.u32Fds);
    rd->fds.erase(rd->fds.begin(), rd->fds.begin() + msg->hdr.u32Fds);
    return OK;
}

// Each read takes one whole record, so no Reader is needed. On WOULD_BLOCK and DEAD_OBJECT the
// sender outputs are left untouched.
status_t recvRecord(int fd, InMessage* msg, bool dontWait, pid_t* senderPid, uid_t* senderUid) {
    msg->closeFds();
    // One byte more than the largest record shows a bigger one as truncated.
    thread_local std::vector<uint8_t> buf;
    buf.resize(sizeof(MsgHeader) + kMaxDirectMessageBytes + 1);
    alignas(cmsghdr) char cbuf[CMSG_SPACE(sizeof(int) * 253) + CMSG_SPACE(sizeof(ucred))];
    iovec iov{buf.data(), buf.size()};
    msghdr mh{};
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    mh.msg_control = cbuf;
    mh.msg_controllen = sizeof(cbuf);
    ssize_t r;
    do {
        r = recvmsg(fd, &mh, MSG_CMSG_CLOEXEC | (dontWait ? MSG_DONTWAIT : 0));
    } while (r < 0 && errno == EINTR);
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return WOULD_BLOCK;
    if (r <= 0) return DEAD_OBJECT;
    if (senderPid) *senderPid = -1;
    if (senderUid) *senderUid = static_cast<uid_t>(-1);
    for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
            ucred cr;
            memcpy(&cr, CMSG_DATA(c), sizeof(cr));
            if (senderPid) *senderPid = cr.pid;
            if (senderUid) *senderUid = cr.uid;
            continue;
        }
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < n; i++) {
            int v;
            memcpy(&v, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
            msg->fds.push_back(v);
        }
    }
    size_t got = static_cast<size_t>(r);
    // Tested after the control data is walked, so that descriptors of a rejected record are known
    // and can be closed.
    if ((mh.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) || got < sizeof(MsgHeader)) {
        msg->closeFds();
        return BAD_VALUE;
    }
    memcpy(&msg->hdr, buf.data(), sizeof(MsgHeader));
    // A record of 64 bytes must state a payload of 48. The descriptor count must match exactly
    // too, as nothing from another message can be mixed in.
    if (msg->hdr.u32Magic != kMagic || msg->hdr.u32Size != got - sizeof(MsgHeader) ||
        msg->hdr.u32Fds != msg->fds.size()) {
        msg->closeFds();
        return BAD_VALUE;
    }
    msg->payload.assign(buf.data() + sizeof(MsgHeader), buf.data() + got);
    return OK;
}

}  // namespace wire
}  // namespace hardware
}  // namespace android
