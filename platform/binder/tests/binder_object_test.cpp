// Binder objects, descriptors and the service manager in one process (loopback mode:
// every parcel is flattened and rebuilt as by the broker).
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

#include <binder/BpBinder.h>
#include <binder/IInterface.h>
#include <binder/IPCThreadState.h>
#include <binder/IServiceManager.h>
#include <binder/Parcel.h>
#include <binder/ProcessState.h>

using namespace android;

namespace {

class ICounter : public IInterface {
public:
    DECLARE_META_INTERFACE(Counter)
    enum { ADD = IBinder::FIRST_CALL_TRANSACTION };
    virtual int32_t add(int32_t v) = 0;
};

// Turns add into a transaction. A failed call gives -1, which a real total could also be, so the
// tests use positive sums.
class BpCounter : public BpInterface<ICounter> {
public:
    explicit BpCounter(const sp<IBinder>& remote) : BpInterface<ICounter>(remote) {}
    int32_t add(int32_t v) override {
        Parcel d, r;
        d.writeInterfaceToken(ICounter::descriptor);
        d.writeInt32(v);
        if (remote()->transact(ADD, d, &r) != OK) return -1;
        return r.readInt32();
    }
};

IMPLEMENT_META_INTERFACE(Counter, "kv.test.ICounter")

class Counter : public BnInterface<ICounter> {
public:
    int32_t total = 0;
    pid_t caller = 0;
    int32_t add(int32_t v) override { return total += v; }

protected:
    // The token must be checked before the argument is read, as enforceInterface leaves the
    // position just behind it.
    status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) override {
        if (code != ADD) return BBinder::onTransact(code, data, reply, flags);
        if (!data.enforceInterface(ICounter::descriptor)) return BAD_TYPE;
        // Taken inside the call, while the transport knows who is calling; the test compares it
        // afterwards.
        caller = IPCThreadState::self()->getCallingPid();
        reply->writeInt32(add(data.readInt32()));
        return OK;
    }
};

// What another process would receive for b.
sp<IBinder> deliver(const sp<IBinder>& b) {
    // Registers b and looks it up again, so it makes a round trip through the service manager.
    // Each delivery uses a new name and so does not replace an earlier one. Null means that
    // registration or lookup failed.
    sp<IServiceManager> sm = defaultServiceManager();
    static int seq = 0;
    String16 name(("kv.test.deliver." + std::to_string(++seq)).c_str());
    if (sm->addService(name, b) != OK) return nullptr;
    return sm->checkService(name);
}

TEST(BinderObjects, InterfaceCallsCrossAndObjectsKeepIdentity) {
    sp<Counter> local = new Counter;
    sp<IBinder> seen = deliver(local);
    ASSERT_NE(seen, nullptr);
    // A local object seen from elsewhere is a proxy; the proxy gives the interface proxy.
    ASSERT_NE(nullptr, seen->remoteBinder());
    sp<ICounter> c = interface_cast<ICounter>(seen);
    ASSERT_NE(c, nullptr);
    // The total lives in the one Counter behind the proxy: 0 + 5 gives 5, then 5 + 2 gives 7.
    EXPECT_EQ(5, c->add(5));
    EXPECT_EQ(7, c->add(2));
    // In loopback mode caller and server are the same process.
    EXPECT_EQ(getpid(), local->caller);
    // The same local object asked for as itself gives itself.
    EXPECT_EQ(static_cast<ICounter*>(local.get()), interface_cast<ICounter>(sp<IBinder>(local)).get());
    EXPECT_EQ(ICounter::descriptor, seen->getInterfaceDescriptor());
    EXPECT_EQ(OK, seen->pingBinder());
    // One proxy per object; and the proxy comes home as the object.
    EXPECT_EQ(seen, deliver(local));
    // Handing over the proxy must give the object it stands for, not a proxy to a proxy.
    EXPECT_EQ(sp<IBinder>(local), deliver(seen));
    // Local objects deliver no death notices.
    EXPECT_EQ(INVALID_OPERATION, sp<IBinder>(local)->linkToDeath(nullptr));
}

TEST(BinderObjects, DescriptorsAreDuplicatedAndClosedWithTheParcel) {
    int fd = memfd_create("binder-object-test", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(3, write(fd, "abc", 3));
    // Declared outside the block so that the number can be tested after the parcel holding it is
    // gone.
    int received = -1;
    {
        // A loopback service echoing its request: the reply is what a peer would read.
        class Echo : public BBinder {
            status_t onTransact(uint32_t, const Parcel& data, Parcel* reply, uint32_t) override {
                int f = data.readFileDescriptor();
                // A negative result is an error status and is passed on as the outcome of the
                // call.
                if (f < 0) return f;
                // The descriptor read belongs to the request parcel, so the reply gets a duplicate
                // of its own.
                return reply->writeDupFileDescriptor(f);
            }
        };
        sp<IBinder> echo = deliver(new Echo);
        Parcel d, r;
        d.writeFileDescriptor(fd);
        ASSERT_EQ(OK, echo->transact(1, d, &r));
        received = r.readFileDescriptor();
        ASSERT_GE(received, 0);
        // Both are open at this moment, so a different number shows that the reader got a
        // duplicate.
        EXPECT_NE(fd, received);
        char buf[4] = {};
        // Duplicates share one file offset, and the write above left it at 3. A plain read would
        // find the end of the file; pread at 0 does not depend on the offset.
        EXPECT_EQ(3, pread(received, buf, 3, 0));
        EXPECT_STREQ("abc", buf);
    }
    // r has been destroyed with the block, and nothing has opened a file since that could have
    // reused the number.
    EXPECT_EQ(-1, fcntl(received, F_GETFD));  // closed with its parcel
    EXPECT_NE(-1, fcntl(fd, F_GETFD));        // the writer's own stays open
    {
        Parcel p;
        int d2 = dup(fd);
        // Here the parcel takes the descriptor over, so freeData must close it without waiting for
        // the destructor.
        ASSERT_EQ(OK, p.writeFileDescriptor(d2, true));
        p.freeData();
        EXPECT_EQ(-1, fcntl(d2, F_GETFD));
    }
    close(fd);
}

TEST(BinderObjects, BadItemsFailTheReadAndDoNotMove) {
    // write fills a parcel with something other than what readFails then asks for; readFails
    // returns true when the read was refused.
    struct Case {
        const char* what;
        std::function<void(Parcel&)> write;
        std::function<bool(const Parcel&)> readFails;
    };
    // Covers plain data read as objects, one kind of object read as the other, string lengths that
    // are negative or beyond the data, and reads at the end of an empty parcel.
    std::vector<Case> cases = {
        {"binder from an int", [](Parcel& p) { p.writeInt32(1); p.writeInt32(2); },
         [](const Parcel& p) { sp<IBinder> b; return p.readNullableStrongBinder(&b) != OK; }},
        {"fd from an int", [](Parcel& p) { p.writeInt64(5); p.writeInt64(6); },
         [](const Parcel& p) { return p.readFileDescriptor() < 0; }},
        {"fd from a binder", [](Parcel& p) { p.writeStrongBinder(new BBinder); },
         [](const Parcel& p) { return p.readFileDescriptor() < 0; }},
        {"binder from an fd", [](Parcel& p) { p.writeFileDescriptor(0); },
         [](const Parcel& p) { sp<IBinder> b; return p.readNullableStrongBinder(&b) != OK; }},
        {"string16 longer than the data", [](Parcel& p) { p.writeInt32(1000); p.writeInt32(0); },
         [](const Parcel& p) { String16 s; return p.readString16(&s) != OK; }},
        {"string16 of negative length", [](Parcel& p) { p.writeInt32(-7); p.writeInt32(0); },
         [](const Parcel& p) { String16 s; return p.readString16(&s) != OK; }},
        {"empty parcel", [](Parcel&) {},
         [](const Parcel& p) { sp<IBinder> b; return p.readStrongBinder(&b) != OK && p.readFileDescriptor() < 0; }},
    };
    for (auto& c : cases) {
        Parcel p;
        c.write(p);
        p.setDataPosition(0);
        EXPECT_TRUE(c.readFails(p)) << c.what;
        // A refused read must leave the position where it was, so the caller can still try the
        // item as another type.
        EXPECT_EQ(0u, p.dataPosition()) << c.what;
    }
    // A null binder crosses as null; appendFrom will not copy a range with an object.
    Parcel p, q;
    p.writeStrongBinder(nullptr);
    p.setDataPosition(0);
    // Starts out non-null, so the null expected below must have been stored by the read.
    sp<IBinder> b = new BBinder;
    EXPECT_EQ(OK, p.readNullableStrongBinder(&b));
    EXPECT_EQ(nullptr, b);
    p.setDataPosition(0);
    // The same item read as a required binder: null is now an error.
    EXPECT_EQ(UNEXPECTED_NULL, p.readStrongBinder(&b));
    // Even a null binder is written as an object, so the range is refused.
    EXPECT_EQ(BAD_VALUE, q.appendFrom(&p, 0, p.dataSize()));
}

TEST(BinderServiceManager, InProcessRegistryAddsListsAndChecks) {
    sp<IServiceManager> sm = defaultServiceManager();
    ASSERT_NE(sm, nullptr);
    sp<IBinder> a = new Counter;
    ASSERT_EQ(OK, sm->addService(String16("kv.test.a"), a));
    // Differs from the call above in the blank alone, so the name is what gets refused.
    EXPECT_EQ(BAD_VALUE, sm->addService(String16("bad name"), a));
    EXPECT_EQ(nullptr, sm->checkService(String16("kv.test.none")));
    bool found = false;
    // Other tests in this process may have registered names too, so the list is searched instead
    // of compared as a whole.
    for (auto& n : sm->listServices()) found = found || n == String16("kv.test.a");
    EXPECT_TRUE(found);
    EXPECT_NE(nullptr, sm->getService(String16("kv.test.a")));
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Loopback has to be chosen before any test touches the binder; if it cannot be set up, no
    // test is run and the program fails.
    if (ProcessState::initLoopback() != OK) return 1;
    return RUN_ALL_TESTS();
}
