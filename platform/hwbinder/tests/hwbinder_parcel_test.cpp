// The parcel, its wire image and loopback mode, in one process.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include <hwbinder/Binder.h>
#include <hwbinder/BpHwBinder.h>
#include <hwbinder/HwBinderTestControl.h>
#include <hwbinder/HwServiceRegistry.h>
#include <hwbinder/IPCThreadState.h>
#include <hwbinder/Parcel.h>
#include <hwbinder/ProcessState.h>

#include "Transport.h"
#include "Wire.h"

using namespace android;
using namespace android::hardware;
using namespace android::hardware::wire;

namespace {

// ptr is at offset 0, which is why children of a string are attached at offset 0 of it. len leaves
// out the terminator, so the child buffer is len + 1 bytes long.
struct StringObj {  // the 16-byte string object of this build
    uint64_t ptr;
    uint32_t len;
    uint32_t owns;
};
// The tests write 16 as a literal length, so a change of layout has to stop the build.
static_assert(sizeof(StringObj) == 16, "string object");

// a takes bytes 0 to 15, x and pad bring the position to 24 for b, and the handle pointer follows
// at 40. These offsets are given to the parcel as the places of the embedded pointers.
struct Rec {  // a record with two embedded strings and a handle field
    StringObj a;
    int32_t x;
    int32_t pad;
    StringObj b;
    uint64_t handle;
};
static_assert(sizeof(Rec) == 48 && offsetof(Rec, b) == 24 && offsetof(Rec, handle) == 40, "record");

// Echoes whatever tree the request holds, read strictly, and records what it saw.
class Echo : public BHwBinder {
public:
    // Filled in by onTransact and read by the tests once transact has returned.
    std::string seenA, seenB;
    int seenFdIno = -1;
    sp<IBinder> seenBinder;
    pid_t seenPid = 0;

protected:
    // The token is checked before the code is looked at, so a foreign interface gets BAD_TYPE
    // whatever it asks for. Code 1 reads a record tree, code 2 passes binders, code 3 replies
    // through the callback.
    status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t, TransactCallback cb) override {
        if (!data.enforceInterface("kv.test@1.0::IEcho")) return BAD_TYPE;
        seenPid = IPCThreadState::self()->getCallingPid();
        if (code == 1) {
            size_t parent, ca, cbh;
            const void* p;
            // Objects can be read only in the order they were written: the record, string a,
            // string b, then the handle. Each child is checked against its parent and the offset
            // of its pointer field.
            status_t err = data.readBuffer(sizeof(Rec), &parent, &p);
            if (err != OK) return err;
            const Rec* r = static_cast<const Rec*>(p);
            const void* a;
            const void* b;
            // r points at the received record, so its length is already usable for asking after
            // the child; the extra byte is the terminator.
            if ((err = data.readEmbeddedBuffer(r->a.len + 1, &ca, parent, 0, &a)) != OK) return err;
            // For a null b the length is 0, so 1 is asked for, the same length the sender gave
            // with its null pointer.
            if ((err = data.readNullableEmbeddedBuffer(r->b.len + 1, &cbh, parent, offsetof(Rec, b), &b)) != OK) return err;
            const native_handle_t* h;
            if ((err = data.readNullableEmbeddedNativeHandle(parent, offsetof(Rec, handle), &h)) != OK) return err;
            // The pointers in the record must have been rewritten to the buffers just read. A null
            // child reads as null and compares equal to a 0 field.
            if (reinterpret_cast<uintptr_t>(a) != r->a.ptr || reinterpret_cast<uintptr_t>(b) != r->b.ptr) return UNKNOWN_ERROR;
            if (reinterpret_cast<uintptr_t>(h) != r->handle) return UNKNOWN_ERROR;
            seenA = static_cast<const char*>(a);
            seenB = b ? static_cast<const char*>(b) : "(null)";
            if (h && h->numFds == 1) {
                struct stat st;
                // A descriptor may get another number on its way, so the file is recognised by its
                // inode.
                fstat(h->data[0], &st);
                seenFdIno = static_cast<int>(st.st_ino);
            }
            reply->writeInt32(r->x * 2);
            return OK;
        }
        if (code == 2) {  // binder in, binder out
            sp<IBinder> in;
            // The nullable read accepts a null binder with OK, and seenBinder is then null as
            // well.
            status_t err = data.readNullableStrongBinder(&in);
            if (err != OK) return err;
            seenBinder = in;
            // Two binders go back, and callers must read them in this order: the one received,
            // then this stub.
            reply->writeStrongBinder(in);
            reply->writeStrongBinder(this);
            return OK;
        }
        if (code == 3) {  // reply through the callback, then keep working
            reply->writeInt32(42);
            // The caller's callback gets the reply before onTransact returns.
            cb(*reply);
            return OK;
        }
        return UNKNOWN_TRANSACTION;
    }
};

// Returns the parcel so that the first argument can be chained to the token.
Parcel& token(Parcel& p) {
    p.writeInterfaceToken("kv.test@1.0::IEcho");
    return p;
}

sp<IBinder> proxyFor(const sp<IBinder>& local) {
    // What another process would hold: in loopback, a registered object read back.
    static int n = 0;
    // Gives p1, p2 and so on, so a second proxy does not replace the registration of an earlier
    // one.
    std::string name = "kv.test@1.0::IEcho/p" + std::to_string(++n);
    EXPECT_EQ(registry::addService(name, local), OK);
    return registry::getService(name, false);
}

}  // namespace

TEST(FlatParcel, ScalarsRoundTripAndShortReadsDoNotMove) {
    Parcel p;
    p.writeInt8(-5);
    p.writeUint16(65535);
    p.writeInt32(-123456);
    p.writeUint32(0xdeadbeef);
    p.writeInt64(-0x123456789abcLL);
    p.writeUint64(0xfedcba9876543210ULL);
    p.writeFloat(1.5f);
    p.writeDouble(-2.25);
    p.writeBool(true);
    p.writeCString("text");
    p.writeString16(String16("wide"));
    // An int8 and the 5 bytes of "text" with its terminator are not multiples of 4 by themselves,
    // so writes must be padded.
    EXPECT_EQ(p.dataSize() % 4, 0u);
    // Reading starts from the front and must follow the order of the writes.
    p.setDataPosition(0);
    int8_t i8;
    uint16_t u16;
    int32_t i32;
    uint32_t u32;
    int64_t i64;
    uint64_t u64;
    float f;
    double d;
    bool b;
    String16 s16;
    ASSERT_EQ(p.readInt8(&i8), OK);
    ASSERT_EQ(p.readUint16(&u16), OK);
    ASSERT_EQ(p.readInt32(&i32), OK);
    ASSERT_EQ(p.readUint32(&u32), OK);
    ASSERT_EQ(p.readInt64(&i64), OK);
    ASSERT_EQ(p.readUint64(&u64), OK);
    ASSERT_EQ(p.readFloat(&f), OK);
    ASSERT_EQ(p.readDouble(&d), OK);
    ASSERT_EQ(p.readBool(&b), OK);
    EXPECT_STREQ(p.readCString(), "text");
    ASSERT_EQ(p.readString16(&s16), OK);
    EXPECT_EQ(i8, -5);
    EXPECT_EQ(u16, 65535);
    EXPECT_EQ(i32, -123456);
    EXPECT_EQ(u32, 0xdeadbeefu);
    EXPECT_EQ(i64, -0x123456789abcLL);
    EXPECT_EQ(u64, 0xfedcba9876543210ULL);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(d, -2.25);
    EXPECT_TRUE(b);
    EXPECT_EQ(s16, String16("wide"));
    // At the end a read into a pointer reports NOT_ENOUGH_DATA, while the forms that return the
    // value give 0 or null. None of them moves the position.
    size_t end = p.dataPosition();
    EXPECT_EQ(p.readInt32(&i32), NOT_ENOUGH_DATA);
    EXPECT_EQ(p.readInt64(), 0);
    EXPECT_EQ(p.readCString(), nullptr);
    EXPECT_EQ(p.dataPosition(), end);
    // A 64-bit read with only 4 bytes left fails without moving.
    p.setDataPosition(p.dataSize() - 4);
    EXPECT_EQ(p.readInt64(&i64), NOT_ENOUGH_DATA);
    EXPECT_EQ(p.dataPosition(), p.dataSize() - 4);
}

TEST(FlatParcel, InterfaceTokenIsEnforced) {
    Parcel p;
    p.writeInterfaceToken("a.b@1.0::IFoo");
    p.writeInt32(7);
    p.setDataPosition(0);
    EXPECT_FALSE(p.enforceInterface("a.b@1.0::IBar"));
    // "IFo" is a prefix of the written name, so this fails only if the full length is compared.
    EXPECT_FALSE(p.enforceInterface("a.b@1.0::IFo"));
    // A failed check leaves the position at the token, so the right name can still be accepted
    // afterwards; success moves on to the int.
    EXPECT_EQ(p.dataPosition(), 0u);
    EXPECT_TRUE(p.enforceInterface("a.b@1.0::IFoo"));
    EXPECT_EQ(p.readInt32(), 7);
}

// Buffers stay checked objects inside the parcel: a read must match the kind, length, parent and
// offset that were written, and a mismatch must consume nothing.
TEST(FlatParcel, ObjectReadsCheckWhatWasWritten) {
    char chars[] = "abc";
    StringObj s{reinterpret_cast<uintptr_t>(chars), 3, 0};
    Parcel p;
    size_t parent, child;
    ASSERT_EQ(p.writeBuffer(&s, sizeof(s), &parent), OK);
    ASSERT_EQ(p.writeEmbeddedBuffer(chars, 4, &child, parent, 0), OK);
    // The parent is 16 bytes long, and an 8-byte pointer at 12 would end at 20.
    EXPECT_EQ(p.writeEmbeddedBuffer(chars, 4, &child, parent, 12), BAD_VALUE);  // no 8-byte field there
    // Object 9 does not exist. Neither refused write adds an object, so the count below is still
    // 2.
    EXPECT_EQ(p.writeEmbeddedBuffer(chars, 4, &child, 9, 0), BAD_VALUE);
    EXPECT_EQ(p.ipcObjectsCount(), 2u);
    const void* out;
    struct Case {
        const char* what;
        std::function<status_t()> read;
        status_t expect;
    };
    std::vector<Case> cases = {
        {"wrong length", [&] { return p.readBuffer(15, &parent, &out); }, BAD_VALUE},
        {"embedded read of a top buffer", [&] { return p.readEmbeddedBuffer(16, &child, 0, 0, &out); }, BAD_VALUE},
        {"native handle where a buffer is", [&] { const native_handle_t* h; return p.readNullableNativeHandleNoDup(&h); }, BAD_VALUE},
        {"binder where a buffer is", [&] { sp<IBinder> b; return p.readNullableStrongBinder(&b); }, BAD_VALUE},
        {"scalar read is fine", [&] { int32_t v; return p.readInt32(&v); }, OK},
    };
    for (auto& c : cases) {
        // A refused read should not move, but the scalar read does, so every case starts from the
        // front.
        p.setDataPosition(0);
        EXPECT_EQ(c.read(), c.expect) << c.what;
        if (c.expect != OK) {
            EXPECT_EQ(p.dataPosition(), 0u) << c.what;
        }
    }
    p.setDataPosition(0);
    ASSERT_EQ(p.readBuffer(16, &parent, &out), OK);
    // Nothing has been sent yet, so the read gives back the original address: the parcel refers to
    // the buffer and the copy is made on the way out.
    EXPECT_EQ(out, static_cast<const void*>(&s));
    // The child was attached at offset 0. These two refusals leave it unread, so the correct read
    // after them still finds it.
    EXPECT_EQ(p.readEmbeddedBuffer(4, &child, parent, 8, &out), BAD_VALUE);  // wrong offset
    EXPECT_EQ(p.readEmbeddedBuffer(4, &child, parent + 1, 0, &out), BAD_VALUE);  // wrong parent
    ASSERT_EQ(p.readEmbeddedBuffer(4, &child, parent, 0, &out), OK);
    EXPECT_EQ(out, static_cast<const void*>(chars));
    EXPECT_EQ(p.readBuffer(16, &parent, &out), NOT_ENOUGH_DATA);

    Parcel n;
    n.writeBuffer(nullptr, 16, &parent);
    n.setDataPosition(0);
    // The strict read refuses a null without consuming it, so the nullable read on the next line
    // gets the same object.
    EXPECT_EQ(n.readBuffer(16, &parent, &out), UNEXPECTED_NULL);
    ASSERT_EQ(n.readNullableBuffer(16, &parent, &out), OK);
    EXPECT_EQ(out, nullptr);
}

// Groups the tests that send transactions inside this one process; main switches that mode on
// before any of them runs.
class Loopback : public ::testing::Test {};

// A record with one real string, one null string and a native handle goes through the transport to
// Echo, which reads it strictly and checks the rewritten pointers. The test then compares what
// Echo saw.
TEST_F(Loopback, TreeWithNullChildAndHandleCrossesWithFixup) {
    sp<Echo> echo = new Echo;
    sp<IBinder> proxy = proxyFor(echo);
    ASSERT_NE(proxy, nullptr);
    // It has to be a proxy: a call on echo itself would skip the wire image and the pointer
    // rewriting.
    ASSERT_NE(proxy->remoteBinder(), nullptr);
    char path[] = "/tmp/hwbloopXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The file lives on through the open descriptor, so there is nothing to clean up if the test
    // ends early.
    unlink(path);
    native_handle_t* h = native_handle_create(1, 0);
    h->data[0] = fd;
    std::string a = "first string";
    Rec rec{};
    // len is 12 for "first string", and the child written below is 13 bytes with the terminator.
    rec.a = {reinterpret_cast<uintptr_t>(a.c_str()), static_cast<uint32_t>(a.size()), 0};
    rec.b = {0, 0, 0};
    rec.x = 21;
    rec.handle = reinterpret_cast<uintptr_t>(h);
    Parcel d, r;
    token(d);
    size_t parent, c1, c2;
    // The record goes first since the others name it as parent, and the children follow in the
    // order in which Echo reads them.
    ASSERT_EQ(d.writeBuffer(&rec, sizeof(rec), &parent), OK);
    ASSERT_EQ(d.writeEmbeddedBuffer(a.c_str(), a.size() + 1, &c1, parent, 0), OK);
    // A null child still has an entry in the parcel, with the length of 1 that Echo asks for.
    ASSERT_EQ(d.writeEmbeddedBuffer(nullptr, 1, &c2, parent, offsetof(Rec, b)), OK);
    ASSERT_EQ(d.writeEmbeddedNativeHandle(h, parent, offsetof(Rec, handle)), OK);
    ASSERT_EQ(proxy->transact(1, d, &r), OK);
    EXPECT_EQ(r.readInt32(), 42);
    EXPECT_EQ(echo->seenA, a);
    EXPECT_EQ(echo->seenB, "(null)");
    struct stat st;
    fstat(fd, &st);
    EXPECT_EQ(echo->seenFdIno, static_cast<int>(st.st_ino));
    EXPECT_EQ(echo->seenPid, getpid());
    // Closes fd as well, which is in data[0].
    native_handle_close(h);
    native_handle_delete(h);
}

TEST_F(Loopback, BindersCrossAsProxiesAndComeHome) {
    sp<Echo> echo = new Echo;
    sp<IBinder> proxy = proxyFor(echo);
    sp<IBinder> mine = new BHwBinder;
    Parcel d, r;
    token(d).writeStrongBinder(mine);
    ASSERT_EQ(proxy->transact(2, d, &r), OK);
    // The stub saw a proxy for our object; in the reply it is ours again.
    ASSERT_NE(echo->seenBinder, nullptr);
    EXPECT_NE(echo->seenBinder->remoteBinder(), nullptr);
    // Echo writes back the received binder first and itself second, and the reads follow that
    // order.
    EXPECT_EQ(r.readStrongBinder(), mine);
    // The stub itself leaves as a proxy: the same proxy object we hold.
    EXPECT_EQ(r.readStrongBinder(), proxy);
    // Fresh parcels, so nothing from the first exchange is left in them; Echo must overwrite its
    // earlier seenBinder with null.
    Parcel d2, r2;
    token(d2).writeStrongBinder(nullptr);
    ASSERT_EQ(proxy->transact(2, d2, &r2), OK);
    EXPECT_EQ(echo->seenBinder, nullptr);
}

TEST_F(Loopback, ReplyCallbackAndUnknownCode) {
    sp<Echo> echo = new Echo;
    sp<IBinder> proxy = proxyFor(echo);
    Parcel d, r;
    token(d);
    int calls = 0;
    // The reply goes to the lambda instead of being read from r. Echo returns OK after calling it,
    // and the count makes sure that this return does not deliver the reply a second time.
    ASSERT_EQ(proxy->transact(3, d, &r, 0, [&](Parcel& reply) {
        calls++;
        EXPECT_EQ(reply.readInt32(), 42);
    }),
              OK);
    EXPECT_EQ(calls, 1);
    Parcel d2, r2;
    token(d2);
    // The token is right, so the call gets past the interface check and fails on its code.
    EXPECT_EQ(proxy->transact(99, d2, &r2), UNKNOWN_TRANSACTION);
    Parcel d3, r3;
    // Code 1 exists, but the foreign token is refused before the code matters.
    d3.writeInterfaceToken("other@1.0::IOther");
    EXPECT_EQ(proxy->transact(1, d3, &r3), BAD_TYPE);
}

TEST_F(Loopback, SizeCapFails) {
    sp<IBinder> proxy = proxyFor(new Echo);
    Parcel d, r;
    token(d);
    // The token is already in the parcel, so this many more bytes take it over the cap. The error
    // is the transport's own, as Echo has no path of its own to it.
    ASSERT_NE(d.writeInplace(kMaxTransactionBytes), nullptr);
    EXPECT_EQ(proxy->transact(1, d, &r), FAILED_TRANSACTION);
}

// A listener is told of "one", which was there before, and of "two", which another thread adds
// while this one is blocked in getService.
TEST_F(Loopback, RegistryWaitsAndNotifies) {
    std::vector<std::pair<std::string, bool>> seen;
    sp<IBinder> a = new BHwBinder;
    ASSERT_EQ(registry::addService("kv.loop@1.0::IThing/one", a), OK);
    ASSERT_EQ(registry::registerForNotifications("kv.loop@1.0::IThing", "",
                                                 [&](const std::string&, const std::string& i, bool pre) {
                                                     seen.push_back({i, pre});
                                                 }),
              OK);
    std::thread later([&] {
        // 200 ms give the lookup below time to start waiting, so it is woken by the registration
        // and does not simply find the name.
        usleep(200000);
        registry::addService("kv.loop@1.0::IThing/two", new BHwBinder);
    });
    sp<IBinder> two = registry::getService("kv.loop@1.0::IThing/two", true);
    // seen has no lock, so it is read only after the registering thread has ended.
    later.join();
    EXPECT_NE(two, nullptr);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(std::string("one"), true));
    EXPECT_EQ(seen[1], std::make_pair(std::string("two"), false));
    EXPECT_EQ(registry::getService("kv.loop@1.0::IThing/three", false), nullptr);
    EXPECT_EQ(registry::listServices().size() >= 2, true);
}

// An empty vector and a null one both have size 0 and differ only in the pointer. A child of
// length 0 with a real address must therefore arrive with a non-null address.
TEST_F(Loopback, EmptyVectorElementsStayPresentAndNullStaysNull) {
    struct Vec {
        uint64_t ptr;
        uint32_t size;
        uint32_t owns;
    };
    // Supplies an address for zero elements.
    static char none[1];
    Vec v{reinterpret_cast<uintptr_t>(none), 0, 0};
    Parcel d, r;
    size_t parent, child;
    d.writeBuffer(&v, sizeof(v), &parent);
    d.writeEmbeddedBuffer(none, 0, &child, parent, 0);
    // Sends d through the transport's conversion straight into r, with no proxy or stub involved.
    ASSERT_EQ(ProcessState::self()->internal()->loopPass(d, &r), OK);
    const void* got;
    const void* elems;
    ASSERT_EQ(r.readBuffer(sizeof(Vec), &parent, &got), OK);
    // The strict read takes length 0 as valid; for a null child it would fail with
    // UNEXPECTED_NULL.
    ASSERT_EQ(r.readEmbeddedBuffer(0, &child, parent, 0, &elems), OK);
    EXPECT_NE(elems, nullptr);
    EXPECT_EQ(static_cast<const Vec*>(got)->ptr, reinterpret_cast<uintptr_t>(elems));
}

struct LoopRecipient : public IBinder::DeathRecipient {
    int calls = 0;
    void* cookie = nullptr;
    void binderDied(const wp<IBinder>&) override { calls++; }
};

// The test hooks record transactions, make the next one fail, and end a node as if its process had
// died, so death can be tried without a second process.
TEST_F(Loopback, TestControlJournalsInjectsAndKills) {
    sp<Echo> echo = new Echo;
    sp<IBinder> proxy = proxyFor(echo);
    // Earlier tests ran transactions too, and the sizes and indexes below count from an empty
    // journal.
    testctl::clearLoopbackJournal();
    Parcel d, r;
    token(d).writeStrongBinder(nullptr);
    ASSERT_EQ(proxy->transact(2, d, &r), OK);
    // Applies to the next transaction only, and that one is still journaled with the injected
    // status as its result.
    testctl::failNextLoopbackTransaction(FAILED_TRANSACTION);
    EXPECT_EQ(proxy->transact(2, d, &r), FAILED_TRANSACTION);
    auto j = testctl::loopbackJournal();
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0].code, 2u);
    // The null binder counts: it is written as an object like any other.
    EXPECT_EQ(j[0].objectCount, 1u);
    EXPECT_EQ(j[0].result, OK);
    EXPECT_EQ(j[1].result, FAILED_TRANSACTION);

    sp<LoopRecipient> rec = new LoopRecipient;
    ASSERT_EQ(proxy->linkToDeath(rec), OK);
    // Takes the local object, not the proxy. The call count is read right after it, so the
    // recipient must have run by the time this returns.
    ASSERT_TRUE(testctl::killLoopbackNode(echo));
    EXPECT_EQ(rec->calls, 1);
    EXPECT_EQ(proxy->transact(2, d, &r), DEAD_OBJECT);
    // A dead node takes no new links, so this recipient is never registered.
    EXPECT_EQ(proxy->linkToDeath(new LoopRecipient), DEAD_OBJECT);
}

// ---------------------------------------------------------------- the receiver's checks

namespace {

// A valid payload: token, a record buffer with a child, a native handle with one fd.
std::vector<uint8_t> validPayload(std::vector<int>* fdsOut) {
    static char chars[] = "hello";
    static StringObj s{reinterpret_cast<uintptr_t>(chars), 5, 0};
    Parcel p;
    token(p);
    size_t parent, child;
    p.writeBuffer(&s, sizeof(s), &parent);
    p.writeEmbeddedBuffer(chars, 6, &child, parent, 0);
    // Built once and kept. Its descriptor is 0, which the process does not give up, so the handle
    // is never closed.
    static native_handle_t* h = [] {
        native_handle_t* n = native_handle_create(1, 1);
        n->data[0] = 0;
        n->data[1] = 5;
        return n;
    }();
    p.writeNativeHandleNoDup(h);
    p.writeInt32(9);
    OutMessage m;
    // This payload holds no binder, so the exporter is not needed; if it were called, flatten
    // would fail and the test would notice.
    ExportBinder none = [](const sp<IBinder>&, BinderObject*) { return BAD_TYPE; };
    EXPECT_EQ(Codec::flatten(p, &m, none), OK);
    *fdsOut = m.fds;
    return m.payload;
}

// unflatten takes over the descriptors it is handed, so callers pass duplicates and keep their
// own.
std::vector<int> dupAll(const std::vector<int>& fds) {
    std::vector<int> out;
    for (int fd : fds) out.push_back(dup(fd));
    return out;
}

// With this importer any binder record makes the payload fail, including one that random damage
// happens to create.
ImportBinder refuseBinders() {
    return [](const BinderObject&, sp<IBinder>*) { return BAD_VALUE; };
}

}  // namespace

// Each case damages one thing in a good payload and expects a refusal. The unchanged payload is
// decoded at the end, which shows that the refusals come from the damage.
TEST(WireImage, MalformedPayloadsAreRefused) {
    std::vector<int> fds;
    std::vector<uint8_t> good = validPayload(&fds);
    const size_t dataOff = sizeof(TxnHeader);
    auto hdr = [](std::vector<uint8_t>& v) { return reinterpret_cast<TxnHeader*>(v.data()); };
    // The payload is the header, the data padded to 8 bytes, then a table of 4-byte offsets, one
    // per object. It reads the data size from the header, so it must be called before that field
    // is altered.
    auto offsets = [&](std::vector<uint8_t>& v) { return v.data() + dataOff + pad8(hdr(v)->u32DataSize); };
    // Follows entry i of the table to the object itself. Object 0 is the 16-byte buffer, 1 its
    // child and 2 the native handle.
    auto objAt = [&](std::vector<uint8_t>& v, int i) {
        uint32_t off;
        memcpy(&off, offsets(v) + i * 4, 4);
        return v.data() + dataOff + off;
    };
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&, size_t&)> mutate;  // payload, number of fds
    };
    // In a buffer object the cases write the length at byte 16, the parent's index at 24 and the
    // offset in the parent at 32; in the handle object the counts of descriptors and ints are at
    // 16 and 20. For the offset case, 12 + 8 = 20 lies past the 16-byte parent.
    std::vector<Case> cases = {
        {"truncated", [](std::vector<uint8_t>& v, size_t&) { v.resize(v.size() - 8); }},
        {"no header", [](std::vector<uint8_t>& v, size_t&) { v.resize(10); }},
        {"data size too big", [&](std::vector<uint8_t>& v, size_t&) { hdr(v)->u32DataSize += 8; }},
        {"over the cap", [&](std::vector<uint8_t>& v, size_t&) { hdr(v)->u32DataSize = kMaxTransactionBytes + 8; }},
        {"offset past data", [&](std::vector<uint8_t>& v, size_t&) { uint32_t o = 0xfff0; memcpy(offsets(v), &o, 4); }},
        {"unaligned offset", [&](std::vector<uint8_t>& v, size_t&) { uint32_t o; memcpy(&o, offsets(v), 4); o += 2; memcpy(offsets(v), &o, 4); }},
        {"overlapping objects", [&](std::vector<uint8_t>& v, size_t&) { uint32_t o; memcpy(&o, offsets(v), 4); memcpy(offsets(v) + 4, &o, 4); }},
        {"unknown type", [&](std::vector<uint8_t>& v, size_t&) { uint32_t t = 0x1234; memcpy(objAt(v, 0), &t, 4); }},
        {"unknown flag", [&](std::vector<uint8_t>& v, size_t&) { uint32_t f = 0x80; memcpy(objAt(v, 0) + 4, &f, 4); }},
        {"buffer longer than blob", [&](std::vector<uint8_t>& v, size_t&) { uint64_t l = 4096; memcpy(objAt(v, 1) + 16, &l, 8); }},
        {"parent not earlier", [&](std::vector<uint8_t>& v, size_t&) { uint64_t pa = 1; memcpy(objAt(v, 1) + 24, &pa, 8); }},
        {"parent offset outside", [&](std::vector<uint8_t>& v, size_t&) { uint64_t po = 12; memcpy(objAt(v, 1) + 32, &po, 8); }},
        {"parent on a top buffer", [&](std::vector<uint8_t>& v, size_t&) { uint64_t po = 8; memcpy(objAt(v, 0) + 32, &po, 8); }},
        {"more fds claimed", [&](std::vector<uint8_t>& v, size_t&) { uint32_t n = 2; memcpy(objAt(v, 2) + 16, &n, 4); }},
        {"fewer fds sent", [&](std::vector<uint8_t>&, size_t& n) { n = 0; }},
        {"extra fd sent", [&](std::vector<uint8_t>&, size_t& n) { n = 2; }},
        {"ints past blob", [&](std::vector<uint8_t>& v, size_t&) { uint32_t n = 100; memcpy(objAt(v, 2) + 20, &n, 4); }},
        {"object count too big", [&](std::vector<uint8_t>& v, size_t&) { hdr(v)->u32ObjectCount = 9; }},
    };
    for (auto& c : cases) {
        std::vector<uint8_t> v = good;
        size_t nfds = fds.size();
        // Two cases change the number of descriptors instead of the bytes, which is why it is
        // passed by reference before they are made.
        c.mutate(v, nfds);
        std::vector<int> got;
        // Duplicates of descriptor 0 stand in for received ones, as their number matters here and
        // not what they refer to.
        for (size_t i = 0; i < nfds; i++) got.push_back(dup(0));
        Parcel p;
        status_t err = Codec::unflatten(&p, v.data(), v.size(), &got, refuseBinders());
        EXPECT_TRUE(err == BAD_VALUE || err == FAILED_TRANSACTION) << c.what << ": " << err;
        EXPECT_TRUE(got.empty()) << c.what;  // descriptors closed, not leaked
        // A refused payload must leave the parcel empty, not half filled.
        EXPECT_EQ(p.dataSize(), 0u) << c.what;
    }
    std::vector<int> got = dupAll(fds);
    Parcel p;
    ASSERT_EQ(Codec::unflatten(&p, good.data(), good.size(), &got, refuseBinders()), OK);
    EXPECT_TRUE(p.enforceInterface("kv.test@1.0::IEcho"));
}

TEST(WireImage, RandomCorruptionNeverCrashesTheReceiver) {
    std::vector<int> fds;
    std::vector<uint8_t> good = validPayload(&fds);
    std::mt19937 rng(1234);
    int accepted = 0;
    for (int round = 0; round < 20000; round++) {
        std::vector<uint8_t> v = good;
        int flips = 1 + static_cast<int>(rng() % 4);
        // Unlike a cut, this may hit any byte, the header and the object table included. A byte
        // can also keep its old value by chance.
        for (int i = 0; i < flips; i++) v[rng() % v.size()] = static_cast<uint8_t>(rng());
        // One payload in eight is cut to anything from nothing up to its full size.
        if (rng() % 8 == 0) v.resize(rng() % (v.size() + 1));
        std::vector<int> got;
        // The good payload needs one descriptor, so 0 and 2 are wrong numbers and about a third of
        // the rounds can pass that check.
        size_t nfds = rng() % 3;
        for (size_t i = 0; i < nfds; i++) got.push_back(dup(0));
        Parcel p;
        if (Codec::unflatten(&p, v.data(), v.size(), &got, refuseBinders()) == OK) {
            accepted++;
            // Whatever was accepted can be read strictly without harm.
            p.enforceInterface("kv.test@1.0::IEcho");
            size_t parent, child;
            const void* out;
            // The results are used only to go on: damage may have changed the length, and a
            // refusal is as good as a success here.
            if (p.readBuffer(16, &parent, &out) == OK) {
                p.readNullableEmbeddedBuffer(6, &child, parent, 0, &out);
            }
            const native_handle_t* h;
            p.readNullableNativeHandleNoDup(&h);
        }
        // Holds for accepted payloads too: the descriptors then belong to the parcel and go with
        // it.
        EXPECT_TRUE(got.empty());
    }
    EXPECT_GT(accepted, 0);  // flips in plain data still pass
}

int main(int argc, char** argv) {
    // Before anything touches the transport.
    if (ProcessState::initLoopback() != OK) return 1;
    ::testing::InitGoogleTest(&argc, argv);
    // Reached only when loopback mode is on, so no test in this program talks to a broker.
    return RUN_ALL_TESTS();
}
