// The other process of the binder's cross-process tests.
//   server NAME [DELAY_MS [DRIVER]]   wait, register the test service as NAME and serve
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <binder/IPCThreadState.h>
#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>

#include "BinderPeer.h"

using namespace android;
using namespace kvbtest;

namespace kvbtest {
IMPLEMENT_META_INTERFACE(Peer, "kv.test.IPeer")
}

namespace {

// Serves the calls directly from onTransact, unpacking and packing parcels by hand. The typed
// values() has no part in that and only reports INVALID_OPERATION.
class Peer : public BnInterface<IPeer> {
public:
    status_t values(int32_t, int64_t, float, double, const String16&, int, Parcel*) override { return INVALID_OPERATION; }

protected:
    // FUZZ is handled before the range and interface checks, so malformed data reaches the read
    // calls instead of being turned away. The other codes must lie in VALUES to GET_RECORD and
    // carry the IPeer token.
    status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) override {
        if (code == FUZZ) {
            // Whatever arrives is read as every kind of item; nothing may break.
            data.enforceInterface(IPeer::descriptor);
            // The count bounds the loop because a failed read may leave the position unchanged, in
            // which case dataAvail() would never reach 0.
            for (int i = 0; i < 64 && data.dataAvail() > 0; i++) {
                switch (i % 6) {
                    case 0: data.readInt32(); break;
                    case 1: data.readInt64(); break;
                    case 2: data.readString16(); break;
                    case 3: data.readStrongBinder(); break;
                    case 4: data.readFileDescriptor(); break;
                    default: {
                        size_t n;
                        data.readString16Inplace(&n);
                        break;
                    }
                }
            }
            return OK;
        }
        // Codes outside the range go to BBinder, which answers the standard binder transactions.
        if (code < VALUES || code > GET_RECORD) return BBinder::onTransact(code, data, reply, flags);
        // This also moves the position past the token; the arguments start right behind it.
        if (!data.enforceInterface(IPeer::descriptor)) return BAD_TYPE;
        switch (code) {
            case VALUES: {
                int32_t i;
                int64_t l;
                float f;
                double d;
                String16 s;
                status_t err;
                // The reads follow the sender's order, and the chain stops at the first failure
                // with that read's status in err.
                if ((err = data.readInt32(&i)) != OK || (err = data.readInt64(&l)) != OK ||
                    (err = data.readFloat(&f)) != OK || (err = data.readDouble(&d)) != OK ||
                    (err = data.readString16(&s)) != OK) {
                    return err;
                }
                // The parcel keeps ownership of this descriptor, so it is not closed here.
                int fd = data.readFileDescriptor();
                if (fd < 0) return fd;
                char buf[256];
                // Reading at offset 0 with pread leaves the file offset alone, which a duplicated
                // descriptor shares with the sender's.
                ssize_t n = pread(fd, buf, sizeof(buf), 0);
                if (n < 0) return -errno;
                reply->writeInt32(i + 1);
                reply->writeInt64(l + 1);
                reply->writeFloat(f * 2);
                reply->writeDouble(d * 2);
                reply->writeString16(s);
                // The count goes first because write pads to four bytes: 5 bytes of content occupy
                // 8 in the reply, and only the count tells the reader where they end.
                reply->writeInt32(static_cast<int32_t>(n));
                reply->write(buf, static_cast<size_t>(n));
                return OK;
            }
            case WHOAMI:
                reply->writeInt32(IPCThreadState::self()->getCallingPid());
                reply->writeInt32(static_cast<int32_t>(IPCThreadState::self()->getCallingUid()));
                reply->writeInt32(getpid());
                return OK;
            // Calls back into the sender's binder while the sender's own transaction is still
            // open, then returns that same binder followed by the two integers the callback
            // answered.
            case BOUNCE: {
                sp<IBinder> b;
                status_t err = data.readStrongBinder(&b);
                if (err != OK) return err;
                Parcel d2, r2;
                d2.writeInterfaceToken(IPeer::descriptor);
                // The integer lies behind the binder in data, so it can only be read after
                // readStrongBinder.
                d2.writeInt32(data.readInt32());
                err = b->transact(CB_PING, d2, &r2);
                if (err != OK) return err;
                reply->writeStrongBinder(b);
                reply->writeInt32(r2.readInt32());
                reply->writeInt32(r2.readInt32());
                return OK;
            }
            case NOTIFY: {
                sp<IBinder> b;
                String16 token;
                int32_t type, n;
                status_t err;
                if ((err = data.readStrongBinder(&b)) != OK || (err = data.readString16(&token)) != OK ||
                    (err = data.readInt32(&type)) != OK || (err = data.readInt32(&n)) != OK || n < 0) {
                    // A negative n arrives here with err still OK, so it needs a status of its
                    // own.
                    return err != OK ? err : BAD_VALUE;
                }
                const void* bytes = data.readInplace(static_cast<size_t>(n));
                if (n > 0 && !bytes) return BAD_VALUE;
                // The bytes exactly as given, unpadded, as a notifying sender lays them out.
                Parcel head, d2, r2;
                // Token and type are built in a parcel, then the payload is appended in a plain
                // string. Parcel::write would round a 5-byte payload up to 8, whereas the string
                // grows by exactly 5.
                head.writeInterfaceToken(token);
                head.writeInt32(type);
                std::string image(reinterpret_cast<const char*>(head.data()), head.dataSize());
                if (n > 0) image.append(static_cast<const char*>(bytes), static_cast<size_t>(n));
                d2.setData(reinterpret_cast<const uint8_t*>(image.data()), image.size());
                status_t st = b->transact(1, d2, &r2);
                // A one-way sender gets no reply, so the status is kept for a later GET_RECORD.
                if (flags & IBinder::FLAG_ONEWAY) {
                    std::lock_guard<std::mutex> lock(mLock);
                    mRecord.push_back(st);
                }
                reply->writeInt32(st);
                return OK;
            }
            case FD_COUNT:
                reply->writeInt32(countOpenFds());
                return OK;
            case RECORD: {
                std::lock_guard<std::mutex> lock(mLock);
                mRecord.push_back(data.readInt32());
                return OK;
            }
            case GET_RECORD: {
                std::lock_guard<std::mutex> lock(mLock);
                reply->writeInt32(static_cast<int32_t>(mRecord.size()));
                for (int32_t v : mRecord) reply->writeInt32(v);
                return OK;
            }
        }
        return UNKNOWN_TRANSACTION;
    }

private:
    // Guards mRecord, since pool threads can run transactions at the same time.
    std::mutex mLock;
    // Statuses of one-way NOTIFY calls and values sent with RECORD, in the order they were added.
    // GET_RECORD sends the count and then the values, and does not empty the list.
    std::vector<int32_t> mRecord;
};

}  // namespace

int main(int argc, char** argv) {
    // Each failing step has its own exit status: 2 for arguments, 3 for the driver, 4 for the
    // service manager and 5 for the registration.
    if (argc < 3 || std::string(argv[1]) != "server") return 2;
    if (argc > 3) std::this_thread::sleep_for(std::chrono::milliseconds(atoi(argv[3])));
    // The driver has to be chosen before defaultServiceManager(), which would otherwise set the
    // process up with the default one.
    if (argc > 4 && ProcessState::initWithDriver(argv[4]) == nullptr) return 3;
    sp<IServiceManager> sm = defaultServiceManager();
    if (sm == nullptr) return 4;
    // Threads are started before the name is registered, so a client that finds the service at
    // once also finds it being served.
    ProcessState::self()->startThreadPool();
    if (sm->addService(String16(argv[2]), new Peer) != OK) return 5;
    // The main thread becomes a binder worker too, which keeps the process alive.
    IPCThreadState::self()->joinThreadPool();
    return 0;
}
