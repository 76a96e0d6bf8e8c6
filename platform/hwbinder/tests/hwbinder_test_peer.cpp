// The other process of the cross-process transport tests.
//   server NAME    register kv.test@1.0::IPeer/NAME and serve
//   client NAME    send a callback object to NAME (HOLD) and wait to be killed
//   register NAME DELAY_MS   wait, then register NAME and serve
//   idle NAME      register NAME and never serve (no binder threads)
//   single NAME    register NAME and serve with a pool of one thread
//   caller NAME MS PATH   call SLEEP_MARKED(MS, PATH) on NAME (no binder threads), then exit
//   hog NAME N     call NAME once from each of N threads (a direct channel each), which stay
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <hwbinder/Binder.h>
#include <hwbinder/HwBinderTestControl.h>
#include <hwbinder/HwServiceRegistry.h>
#include <hwbinder/IPCThreadState.h>
#include <hwbinder/Parcel.h>
#include <hwbinder/ProcessState.h>

#include "TestPeer.h"

using namespace android;
using namespace android::hardware;
using namespace kvtest;

namespace {

// Calls in progress in this process, over every object (STATS reports them).
std::mutex gStatsLock;
// All three are guarded by gStatsLock. gMostAtOnce is a high-water mark and never goes down.
int32_t gInFlight = 0, gMostAtOnce = 0, gFinished = 0;

// Calls b with code(int32 v) and passes on the two int32 of its reply.
status_t callInt(const sp<IBinder>& b, uint32_t code, int32_t v, Parcel* reply) {
    // CALL_HELD reaches this when nothing is held, so its caller sees NO_INIT rather than a crash.
    if (b == nullptr) return NO_INIT;
    Parcel d, r;
    d.writeInterfaceToken(kToken);
    d.writeInt32(v);
    status_t err = b->transact(code, d, &r);
    if (err != OK) return err;
    // Only the first two int32 are passed on; anything further in r is dropped. Callers may append
    // their own values to reply after this returns OK.
    reply->writeInt32(r.readInt32());
    reply->writeInt32(r.readInt32());
    return OK;
}

// The record, the held binder and the last handle sent belong to one Peer, so objects made by
// SPAWN start empty. The call counts are shared by the whole process.
class Peer : public BHwBinder {
public:
    // Made once, so that each GET_OBJECT on this Peer hands out the same object.
    Peer() { mObject = new BHwBinder; }
    ~Peer() override {
        // No later reply will replace the last handle sent, so it is released here. Closing
        // releases the descriptors and deleting frees the struct; both are needed.
        if (mSent) {
            native_handle_close(mSent);
            native_handle_delete(mSent);
        }
    }

protected:
    status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags,
                        TransactCallback callback) override {
        {
            std::lock_guard<std::mutex> lock(gStatsLock);
            // The increment comes first, so the call counts itself: two overlapping calls give 2.
            gMostAtOnce = std::max(gMostAtOnce, ++gInFlight);
        }
        // gStatsLock must not be held here. Calls would run one at a time, and STATS, which takes
        // the same non-recursive lock, would deadlock.
        status_t err = serve(code, data, reply, flags, callback);
        std::lock_guard<std::mutex> lock(gStatsLock);
        gInFlight--;
        // STATS is left out so that polling does not change the number it reads. Calls that return
        // an error are counted.
        if (code != STATS) gFinished++;
        return err;
    }

private:
    status_t serve(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags, TransactCallback callback) {
        // The token is at the front of the parcel, so this check also moves the read position to
        // the arguments. It must stay ahead of every case.
        if (!data.enforceInterface(kToken)) return BAD_TYPE;
        switch (code) {
            case ECHO_TREE: {
                size_t parent, child;
                const void* obj;
                // The 16-byte parent holds an 8-byte pointer at offset 0 and a 4-byte length at
                // offset 8. The last 4 bytes are echoed without being looked at.
                status_t err = data.readBuffer(16, &parent, &obj);
                if (err != OK) return err;
                uint64_t ptr;
                uint32_t len;
                memcpy(&ptr, obj, 8);
                memcpy(&len, static_cast<const uint8_t*>(obj) + 8, 4);
                const void* chars;
                // The 0 is the offset within the parent of the pointer that refers to these
                // characters.
                err = data.readNullableEmbeddedBuffer(len, &child, parent, 0, &chars);
                if (err != OK) return err;
                // The received parent must point at the received characters.
                if (reinterpret_cast<uintptr_t>(chars) != ptr) return UNKNOWN_ERROR;
                size_t h;
                // h names the parent within the reply, not the received one. The child is tied to
                // h at offset 0, so the parent must be written first.
                reply->writeBuffer(obj, 16, &h);
                reply->writeEmbeddedBuffer(chars, len, &child, h, 0);
                return OK;
            }
            case WHOAMI:
                // The reply order is caller pid, caller uid, own pid, serving thread id.
                reply->writeInt32(IPCThreadState::self()->getCallingPid());
                reply->writeInt32(static_cast<int32_t>(IPCThreadState::self()->getCallingUid()));
                reply->writeInt32(getpid());
                reply->writeInt32(static_cast<int32_t>(syscall(SYS_gettid)));
                return OK;
            case CALL_BACK: {
                sp<IBinder> cb;
                int32_t v;
                if (data.readStrongBinder(&cb) != OK || data.readInt32(&v) != OK) return BAD_VALUE;
                // The callback is made on the serving thread while the original caller still waits
                // for its reply. No lock is held, so the callback may call into this object again.
                return callInt(cb, CB_PING, v, reply);
            }
            case RECORD: {
                std::lock_guard<std::mutex> lock(mLock);
                mRecord.push_back(data.readInt32());
                return OK;
            }
            case GET_RECORD: {
                std::lock_guard<std::mutex> lock(mLock);
                // The count goes first: after RECORD of 5 and 7 the reply is 2, 5, 7.
                reply->writeInt32(static_cast<int32_t>(mRecord.size()));
                for (int32_t v : mRecord) reply->writeInt32(v);
                return OK;
            }
            case READ_FD: {
                const native_handle_t* h = nullptr;
                // The handle still belongs to data, so it must not be closed or deleted here.
                status_t err = data.readNativeHandleNoDup(&h);
                if (err != OK) return err;
                if (h->numFds != 1) return BAD_VALUE;
                char buf[64];
                ssize_t n = read(h->data[0], buf, sizeof(buf));
                // n is sent even when it is 0 (end of file) or -1 (read failed); bytes follow only
                // when it is positive. At most 64 bytes are returned.
                reply->writeInt32(static_cast<int32_t>(n));
                if (n > 0) reply->write(buf, static_cast<size_t>(n));
                return OK;
            }
            case GET_OBJECT:
                return reply->writeStrongBinder(mObject);
            case RETURN_BINDER: {
                sp<IBinder> b;
                if (data.readStrongBinder(&b) != OK) return BAD_VALUE;
                std::lock_guard<std::mutex> lock(mLock);
                // This compares object pointers, so it tells whether the same binder arrives as
                // the same local object twice running. mLastSeen keeps the earlier object alive;
                // otherwise a new one could reuse its address and look equal.
                bool same = mLastSeen == b;
                mLastSeen = b;
                reply->writeStrongBinder(b);
                reply->writeInt32(same ? 1 : 0);
                return OK;
            }
            case RELAY: {
                sp<IBinder> b;
                if (data.readStrongBinder(&b) != OK) return BAD_VALUE;
                // Unlike RETURN_BINDER, no reference is kept once the call ends.
                return reply->writeStrongBinder(b);
            }
            case HOLD: {
                sp<IBinder> b;
                if (data.readStrongBinder(&b) != OK) return BAD_VALUE;
                std::lock_guard<std::mutex> lock(mLock);
                mHeld = b;
                return OK;
            }
            case DROP: {
                // Declared outside the inner block so that it outlives the lock. If this is the
                // last reference, the object's destructor then runs without mLock held.
                sp<IBinder> old;
                {
                    std::lock_guard<std::mutex> lock(mLock);
                    old = mHeld;
                    mHeld.clear();
                }
                return OK;
            }
            case SLEEP_MS:
                usleep(static_cast<useconds_t>(data.readInt32()) * 1000);
                return OK;
            case SLEEP_MARKED: {
                int32_t ms = data.readInt32();
                const char* path = data.readCString();
                if (path == nullptr) return BAD_VALUE;
                // The file is created before the sleep, so its presence shows that the call is
                // being served. Only its existence matters: the descriptor is closed at once, and
                // a failed open does not stop the sleep.
                int fd = open(path, O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
                if (fd >= 0) close(fd);
                usleep(static_cast<useconds_t>(ms) * 1000);
                return OK;
            }
            case PIPE_FDS: {
                int32_t n = data.readInt32();
                if (n < 1 || n > 8) return BAD_VALUE;
                native_handle_t* h = native_handle_create(n, 0);
                for (int32_t i = 0; i < n; i++) {
                    int p[2];
                    if (pipe(p) != 0) {
                        // Only slots below i hold open descriptors. If the third pipe fails, i is
                        // 2 and numFds becomes 2, so the later close does not touch slots that
                        // were never filled.
                        h->numFds = i;
                        keepUntilNext(h);
                        return NO_MEMORY;
                    }
                    std::string text = "fd" + std::to_string(i);
                    (void)!write(p[1], text.data(), text.size());
                    // With the write end closed, a reader gets "fd0", "fd1" and so on, then end of
                    // file instead of blocking.
                    close(p[1]);
                    h->data[i] = p[0];
                }
                // The NoDup write below does not take ownership of h; mSent does, and keeps the
                // descriptors open while the reply is sent.
                keepUntilNext(h);
                return reply->writeNativeHandleNoDup(h);
            }
            case BIG_REPLY: {
                int32_t n = data.readInt32();
                if (n < 0) return BAD_VALUE;
                // The space is reserved inside the reply and filled there, so no second buffer of
                // n bytes is needed.
                void* p = reply->writeInplace(static_cast<size_t>(n));
                if (!p) return NO_MEMORY;
                memset(p, 0x5a, static_cast<size_t>(n));
                return OK;
            }
            case CALL_HELD: {
                // The reference is copied under mLock and called without it. The callback may come
                // back to this object with a call that needs mLock, and the copy stays valid if
                // DROP runs meanwhile.
                sp<IBinder> cb;
                {
                    std::lock_guard<std::mutex> lock(mLock);
                    cb = mHeld;
                }
                status_t err = callInt(cb, CB_PING, data.readInt32(), reply);
                // With v = 5 and a held Callback, the reply is 1005, the callback's thread id,
                // then this thread's id.
                if (err == OK) reply->writeInt32(static_cast<int32_t>(syscall(SYS_gettid)));
                return err;
            }
            case GET_HELD: {
                std::lock_guard<std::mutex> lock(mLock);
                return reply->writeStrongBinder(mHeld);
            }
            case STATS: {
                using namespace android::hardware::testctl;
                // The lock makes the three counts one consistent snapshot. The STATS call is
                // itself in progress, so gInFlight is at least 1 here.
                std::lock_guard<std::mutex> lock(gStatsLock);
                reply->writeInt32(gInFlight);
                reply->writeInt32(gMostAtOnce);
                reply->writeInt32(gFinished);
                reply->writeUint64(directCallsMade());
                reply->writeUint64(directCallsServed());
                reply->writeUint64(directChannelsOpen());
                return OK;
            }
            case FORWARD: {
                const char* name = data.readCString();
                int32_t v = data.readInt32();
                if (name == nullptr) return BAD_VALUE;
                sp<IBinder> next = registry::getService(serviceName(name), false);
                if (next == nullptr) return NAME_NOT_FOUND;
                // CALL_HELD answers with three int32 but callInt passes on two, so the middle
                // process's thread id is lost. The third value in this reply is the thread id of
                // the forwarding process.
                status_t err = callInt(next, CALL_HELD, v, reply);
                if (err == OK) reply->writeInt32(static_cast<int32_t>(syscall(SYS_gettid)));
                return err;
            }
            case CB_PING:  // the peer's objects answer as callbacks too
                reply->writeInt32(data.readInt32() + 1000);
                reply->writeInt32(static_cast<int32_t>(syscall(SYS_gettid)));
                return OK;
            case SPAWN:
                return reply->writeStrongBinder(new Peer);
            case ECHO: {
                int32_t n = data.readInt32();
                if (n < 0) return BAD_VALUE;
                const void* bytes = data.readInplace(static_cast<size_t>(n));
                // A null pointer is accepted only for n = 0; otherwise it means the parcel held
                // fewer than n bytes.
                if (n > 0 && bytes == nullptr) return BAD_VALUE;
                reply->writeInt32(n);
                if (n > 0) reply->write(bytes, static_cast<size_t>(n));
                return OK;
            }
            default:
                return BHwBinder::onTransact(code, data, reply, flags, callback);
        }
    }

    // A handle in a reply must outlive the reply's sending: it goes with the next one.
    void keepUntilNext(native_handle_t* h) {
        // Also takes a partly filled handle from a failed PIPE_FDS, so there is one place that
        // releases them.
        std::lock_guard<std::mutex> lock(mLock);
        if (mSent) {
            native_handle_close(mSent);
            native_handle_delete(mSent);
        }
        mSent = h;
    }

    std::mutex mLock;
    // Owned by this object, descriptors included; null until the first PIPE_FDS.
    native_handle_t* mSent = nullptr;
    std::vector<int32_t> mRecord;
    sp<IBinder> mObject;
    sp<IBinder> mLastSeen;
    // Set by HOLD, cleared by DROP, and read by CALL_HELD and GET_HELD; guarded by mLock.
    sp<IBinder> mHeld;
};

// What the client mode hands over with HOLD. It answers CB_PING the same way Peer does, 5 giving
// 1005, and refuses other codes.
class Callback : public BHwBinder {
protected:
    status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t, TransactCallback) override {
        if (!data.enforceInterface(kToken)) return BAD_TYPE;
        if (code != CB_PING) return UNKNOWN_TRANSACTION;
        reply->writeInt32(data.readInt32() + 1000);
        reply->writeInt32(static_cast<int32_t>(syscall(SYS_gettid)));
        return OK;
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Exit codes: 2 for bad arguments, 3 for failed setup or registration, 4 for a service not
    // found, 5 for a failed call.
    if (argc < 3) {
        fprintf(stderr, "usage: %s server|client|register|idle|single|caller|hog NAME [DELAY_MS | MS PATH | N]\n", argv[0]);
        return 2;
    }
    std::string mode = argv[1], name = argv[2];
    sp<ProcessState> ps = ProcessState::self();
    if (mode == "server" || mode == "register") {
        if (mode == "register" && argc > 3) usleep(static_cast<useconds_t>(atoi(argv[3])) * 1000);
        sp<IBinder> peer = new Peer;
        if (registry::addService(serviceName(name), peer) != OK) return 3;
        ps->startThreadPool();
        // The main thread serves calls too, beside the pool's own threads.
        IPCThreadState::self()->joinThreadPool();
        return 0;
    }
    if (mode == "single") {
        // The false says that the main thread will not join the pool, so the one pool thread is
        // the only server and main just pauses. The limit is set before the pool starts.
        if (ps->setThreadPoolConfiguration(1, false) != OK) return 3;
        sp<IBinder> peer = new Peer;
        if (registry::addService(serviceName(name), peer) != OK) return 3;
        ps->startThreadPool();
        for (;;) pause();
    }
    if (mode == "caller" && argc > 4) {
        sp<IBinder> svc = registry::getService(serviceName(name), true);
        if (svc == nullptr) return 4;
        Parcel d, r;
        d.writeInterfaceToken(kToken);
        d.writeInt32(atoi(argv[3]));
        d.writeCString(argv[4]);
        // The call blocks until the server has slept, and its outcome becomes the exit code.
        return svc->transact(SLEEP_MARKED, d, &r) == OK ? 0 : 5;
    }
    if (mode == "hog" && argc > 3) {
        sp<IBinder> svc = registry::getService(serviceName(name), true);
        if (svc == nullptr) return 4;
        for (int i = 0; i < atoi(argv[3]); i++) {
            // svc is captured by value, giving each detached thread its own reference.
            std::thread([svc] {
                Parcel d, r;
                d.writeInterfaceToken(kToken);
                svc->transact(WHOAMI, d, &r);
                for (;;) pause();  // the thread keeps its channel
            }).detach();
        }
        for (;;) pause();
    }
    if (mode == "idle") {
        sp<IBinder> peer = new Peer;
        if (registry::addService(serviceName(name), peer) != OK) return 3;
        // The name can be found, but no thread here takes calls, so a caller waiting for a reply
        // keeps waiting.
        for (;;) pause();
    }
    if (mode == "client") {
        // The pool must run because main only pauses after HOLD, and calls to cb need a thread to
        // serve them.
        ps->startThreadPool();
        sp<IBinder> svc = registry::getService(serviceName(name), true);
        if (svc == nullptr) return 4;
        sp<IBinder> cb = new Callback;
        Parcel d, r;
        d.writeInterfaceToken(kToken);
        d.writeStrongBinder(cb);
        if (svc->transact(HOLD, d, &r) != OK) return 5;
        // Printed only after HOLD succeeded, so a reader knows the server has the callback. The
        // flush is needed because stdout to a pipe is buffered and this process never exits by
        // itself.
        printf("ready\n");
        fflush(stdout);
        for (;;) pause();
    }
    // Reached for an unknown mode, or for caller and hog with too few arguments.
    return 2;
}
