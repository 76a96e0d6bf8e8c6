// The HAL runtime stand-in on its own: value types on the wire, Status and Return, the
// base stub and proxy, the task runner, the trace hook and the passthrough loader's checks.
#include <android/hidl/base/1.0/BnHwBase.h>
#include <android/hidl/base/1.0/BpHwBase.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlPassthroughSupport.h>
#include <hidl/HidlSupport.h>
#include <hidl/HidlTrace.h>
#include <hidl/HidlTransportConstants.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/ServiceManagement.h>
#include <hidl/Status.h>
#include <hidl/TaskRunner.h>
#include <hidl/test/HidlTestControl.h>
#include <hwbinder/HwServiceRegistry.h>
#include <hwbinder/Parcel.h>
#include <hwbinder/ProcessState.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using ::android::OK;
using ::android::sp;
using ::android::status_t;
using ::android::wp;
using namespace ::android::hardware;
using ::android::hidl::base::V1_0::BnHwBase;
using ::android::hidl::base::V1_0::BpHwBase;
using ::android::hidl::base::V1_0::IBase;

namespace {

// Sets up the in-process transport once, before the first test. If this assertion fails, gtest
// runs none of the tests, which depend on the loopback.
class LoopbackEnv : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(OK, ProcessState::initLoopback()); }
};
// The initializer runs before main, so the environment is registered in time; gtest owns the
// object and deletes it. The variable exists only to make that call happen.
const auto* const gEnv = ::testing::AddGlobalTestEnvironment(new LoopbackEnv);

// A local object as another process would hold it (loopback: registered, then read back).
sp<IBinder> remoteOf(const sp<IBinder>& local) {
    // Gives each call a fresh name, IRemote/1, IRemote/2 and so on, so that one test never finds
    // an object registered by another.
    static int counter = 0;
    std::string name = "kv.runtime@1.0::IRemote/" + std::to_string(++counter);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_EQ(OK, registry::addService(name, local));
    return registry::getService(name, false);
}

// Carries one parcel through the transport to a binder that hands what it received to
// `check`, the way a stub reads a request.
struct Inspector : public BHwBinder {
    std::function<void(const Parcel&)> check;
    status_t onTransact(uint32_t, const Parcel& data, Parcel* reply, uint32_t, TransactCallback) override {
        // An ASSERT that fails inside check leaves only check; the failure is recorded, and the
        // sender still gets a normal reply.
        check(data);
        return writeToParcel(Status::ok(), reply);
    }
};

void carry(const std::function<void(Parcel*)>& write, const std::function<void(const Parcel&)>& check) {
    sp<Inspector> in = new Inspector;
    in->check = check;
    sp<IBinder> remote = remoteOf(in);
    Parcel data, reply;
    write(&data);
    // Flags of 0 make this a two-way call, so check has finished on the other side when transact
    // returns, and the locals it refers to are still alive.
    ASSERT_EQ(OK, remote->transact(1, data, &reply, 0));
}

}  // namespace

// ------------------------------------------------------------------ value types
TEST(HidlTypes, StringKeepsNulsAndOwnsItsCopy) {
    // The length is given, since a plain literal would stop at the first NUL and keep one
    // character instead of five.
    std::string raw("a\0b\0c", 5);
    hidl_string s(raw);
    EXPECT_EQ(5u, s.size());
    EXPECT_EQ(raw, std::string(s));
    // The byte after the five counted ones is the terminator that copyFrom adds.
    EXPECT_EQ('\0', s.c_str()[5]);
    hidl_string copy(s);
    // Two buffers, so each string can free its own.
    EXPECT_NE(copy.c_str(), s.c_str());
    EXPECT_EQ(s, copy);
    hidl_string moved(std::move(copy));
    // Reading the source after the move is intended: it must be a usable empty string, not a
    // dangling one.
    EXPECT_TRUE(copy.empty());
    EXPECT_STREQ("", copy.c_str());
    EXPECT_EQ(s, moved);
    // The cast picks the const char* constructor, which leaves the string empty for null.
    hidl_string null(static_cast<const char*>(nullptr));
    EXPECT_TRUE(null.empty());
}

TEST(HidlTypes, HandleCopiesDuplicateDescriptors) {
    // One descriptor and one integer: data[0] is duplicated by a copy, data[1] is copied as a
    // plain number.
    native_handle_t* nh = native_handle_create(1, 1);
    nh->data[0] = open("/dev/null", O_RDONLY);
    nh->data[1] = 99;
    {
        hidl_handle ref(nh);  // refers only
        hidl_handle copy(ref);
        ASSERT_NE(nullptr, copy.getNativeHandle());
        EXPECT_NE(nh, copy.getNativeHandle());
        // Different numbers for the same open file show that the descriptor was duplicated and not
        // shared.
        EXPECT_NE(nh->data[0], copy->data[0]);
        EXPECT_EQ(99, copy->data[1]);
    }
    // F_GETFD gives 0 for an open descriptor without the close-on-exec flag and -1 for a closed
    // one. Both handles are gone by now, so an owning ref would have closed it.
    EXPECT_EQ(0, fcntl(nh->data[0], F_GETFD)) << "the referred handle stays open";
    // Neither hidl_handle took ownership of nh, so the test closes and deletes it.
    native_handle_close(nh);
    native_handle_delete(nh);
}

// Strings, vectors of strings, memory and handles cross inside buffers and read back in
// place, pointing into the received parcel.
TEST(HidlTypes, EmbeddedObjectsCrossAndReadInPlace) {
    // Three cases in one vector: plain text, text with an embedded NUL, and an empty string, which
    // still has to be written and read as an embedded buffer.
    hidl_vec<hidl_string> names = {"one", std::string("t\0o", 3), ""};
    int fd = open("/dev/null", O_RDONLY);
    native_handle_t* nh = native_handle_create(1, 0);
    nh->data[0] = fd;
    hidl_memory mem("region", nh, 8192);
    carry(
            [&](Parcel* p) {
                size_t parent = 0, child = 0, mparent = 0;
                // Parents go before children: first the vector object, then its element array hung
                // on it, then the characters of each string hung on that array.
                ASSERT_EQ(OK, p->writeBuffer(&names, sizeof(names), &parent));
                ASSERT_EQ(OK, writeEmbeddedToParcel(names, p, parent, 0, &child));
                for (size_t i = 0; i < names.size(); ++i) {
                    // The offset says which string in the array the characters belong to; element
                    // 2 lies at twice the size of a hidl_string.
                    ASSERT_EQ(OK, writeEmbeddedToParcel(names[i], p, child, i * sizeof(hidl_string)));
                }
                ASSERT_EQ(OK, p->writeBuffer(&mem, sizeof(mem), &mparent));
                ASSERT_EQ(OK, writeEmbeddedToParcel(mem, p, mparent, 0));
            },
            [&](const Parcel& p) {
                const hidl_vec<hidl_string>* v = nullptr;
                size_t parent = 0, child = 0, mparent = 0;
                // The reader must take the buffers in the order they were written, with the same
                // parents and offsets.
                ASSERT_EQ(OK, p.readBuffer(sizeof(*v), &parent, reinterpret_cast<const void**>(&v)));
                // Run before the elements are touched, because this call checks the array behind
                // the count that v claims.
                ASSERT_EQ(OK, readEmbeddedFromParcel(*v, p, parent, 0, &child));
                ASSERT_EQ(3u, v->size());
                for (size_t i = 0; i < v->size(); ++i) {
                    ASSERT_EQ(OK, readEmbeddedFromParcel((*v)[i], p, child, i * sizeof(hidl_string)));
                }
                EXPECT_NE(names.data(), v->data()) << "read in place, not the sender's memory";
                EXPECT_EQ("one", std::string((*v)[0]));
                // The size crossed with the object, so the NUL in the middle does not cut the
                // text.
                EXPECT_EQ(std::string("t\0o", 3), std::string((*v)[1]));
                EXPECT_EQ("", std::string((*v)[2]));
                const hidl_memory* m = nullptr;
                ASSERT_EQ(OK, p.readBuffer(sizeof(*m), &mparent, reinterpret_cast<const void**>(&m)));
                ASSERT_EQ(OK, readEmbeddedFromParcel(*m, p, mparent, 0));
                EXPECT_EQ(8192u, m->size());
                EXPECT_EQ("region", std::string(m->name()));
                ASSERT_NE(nullptr, m->handle());
                EXPECT_EQ(1, m->handle()->numFds);
                // Sender and receiver share one process here, so an equal number would mean the
                // very same descriptor and not a duplicate.
                EXPECT_NE(fd, m->handle()->data[0]) << "a descriptor of its own";
                EXPECT_NE(-1, fcntl(m->handle()->data[0], F_GETFD));
            });
    // The sender's handle is still the test's to release; sending duplicated its descriptor
    // instead of taking it.
    native_handle_close(nh);
    native_handle_delete(nh);
}

// A vector whose count promises elements its buffer does not carry is refused.
TEST(HidlTypes, VectorCountBeyondItsBufferIsRefused) {
    carry(
            [&](Parcel* p) {
                // A buffer refers to the writer's memory until it is sent.
                static struct {
                    // Laid out like a hidl_vec: the pointer at 0, the count at 8 and the ownership
                    // flag after it.
                    uint64_t ptr;
                    uint32_t size;
                    uint32_t owns;
                } fake;
                // Claims 1000 elements of four bytes, 4000 in all, while the child buffer below
                // brings only 4 bytes.
                fake = {0, 1000, 1};
                size_t parent = 0, child = 0;
                p->writeBuffer(&fake, sizeof(fake), &parent);
                p->writeEmbeddedBuffer("abcd", 4, &child, parent, 0);
            },
            [&](const Parcel& p) {
                const hidl_vec<uint32_t>* v = nullptr;
                size_t parent = 0, child = 0;
                // The vector object itself is well formed and reads without error; only the array
                // behind it is short.
                ASSERT_EQ(OK, p.readBuffer(sizeof(*v), &parent, reinterpret_cast<const void**>(&v)));
                EXPECT_NE(OK, readEmbeddedFromParcel(*v, p, parent, 0, &child));
            });
}

// ------------------------------------------------------------------ Status and Return
TEST(HidlStatus, CrossesTheWireAndNeverReadsAFailureAsSuccess) {
    // Covers the four shapes: success, an exception with text, one without text, and a transport
    // error.
    const Status cases[] = {
            Status::ok(),
            Status::fromExceptionCode(Status::EX_ILLEGAL_ARGUMENT, "bad argument"),
            Status::fromExceptionCode(Status::EX_NULL_POINTER),
            Status::fromStatusT(::android::DEAD_OBJECT),
    };
    for (const Status& s : cases) {
        Parcel p;
        ASSERT_EQ(OK, writeToParcel(s, &p));
        // The same parcel is written and then read, so the position goes back to the start in
        // between.
        p.setDataPosition(0);
        // Starts as a failure that is not among the cases, so a read that reports OK without
        // filling it in would show.
        Status back = Status::fromExceptionCode(Status::EX_SECURITY);
        ASSERT_EQ(OK, readFromParcel(&back, p));
        EXPECT_EQ(s.exceptionCode(), back.exceptionCode()) << s.description();
        EXPECT_EQ(s.transactionError(), back.transactionError());
        EXPECT_STREQ(s.exceptionMessage().c_str(), back.exceptionMessage().c_str());
    }
    // A transaction failure claiming OK as its error still reads as a failure.
    Parcel p;
    // Written by hand, because Status itself turns OK into success and cannot produce this
    // combination.
    p.writeInt32(Status::EX_TRANSACTION_FAILED);
    p.writeInt32(OK);
    p.writeUint32(0);
    p.setDataPosition(0);
    Status back;
    ASSERT_EQ(OK, readFromParcel(&back, p));
    EXPECT_FALSE(back.isOk());
    // Truncated and oversized messages are refused.
    Parcel t;
    // Only the exception code is present, so the read runs out at the error code that should
    // follow.
    t.writeInt32(Status::EX_ILLEGAL_STATE);
    t.setDataPosition(0);
    EXPECT_NE(OK, readFromParcel(&back, t));
    Parcel big;
    big.writeInt32(Status::EX_ILLEGAL_STATE);
    big.writeInt32(0);
    // Far above the limit of 4096, so the length is refused before any text is looked for.
    big.writeUint32(0x7fffffff);
    big.setDataPosition(0);
    EXPECT_NE(OK, readFromParcel(&back, big));
}

TEST(HidlStatusDeathTest, TakingTheValueOfAFailedReturnAborts) {
    // Holds no usable value; asking for isDeadObject or a default is allowed, since neither takes
    // the value.
    Return<int32_t> failed(Status::fromStatusT(::android::DEAD_OBJECT));
    EXPECT_TRUE(failed.isDeadObject());
    EXPECT_EQ(7, failed.withDefault(7));
    // EXPECT_DEATH runs the statement in a child process, so the abort does not end the test, and
    // it matches the text against what the child wrote to stderr.
    EXPECT_DEATH((void)static_cast<int32_t>(failed), "Attempted to retrieve value from failed HIDL call");
    Return<void> v(Status::fromExceptionCode(Status::EX_ILLEGAL_STATE));
    // A Return<void> has no value to take, so assertOk is the call that insists on success.
    EXPECT_DEATH(v.assertOk(), "failed HIDL call");
    Return<int32_t> good(5);
    EXPECT_EQ(5, static_cast<int32_t>(good));
}

// ------------------------------------------------------------------ base stub and proxy
TEST(HidlBase, BaseProxyAndStubAnswerTheBaseOperations) {
    sp<IBase> impl = new IBase;
    // Calls go from the proxy through the loopback to the stub and on to impl, so each answer
    // below has crossed in a parcel.
    sp<BpHwBase> proxy = new BpHwBase(remoteOf(new BnHwBase(impl)));
    std::vector<std::string> chain;
    ASSERT_TRUE(proxy->interfaceChain([&](const hidl_vec<hidl_string>& c) {
                         for (const auto& d : c) chain.push_back(d);
                     }).isOk());
    // The plain base object has no parents, so its chain is its own descriptor and nothing more.
    EXPECT_EQ(std::vector<std::string>{IBase::descriptor}, chain);
    std::vector<uint8_t> hash;
    // Copies the 32 bytes of the first hash during the callback, because the vector is only lent
    // to it.
    ASSERT_TRUE(proxy->getHashChain([&](const auto& h) { hash.assign(h[0].data(), h[0].data() + 32); }).isOk());
    EXPECT_EQ(std::vector<uint8_t>(IBase::kInterfaceHash, IBase::kInterfaceHash + 32), hash);
    EXPECT_TRUE(proxy->ping().isOk());
    EXPECT_TRUE(proxy->notifySyspropsChanged().isOk());
    // The proxy answers for itself here: the implementation it stands for says the opposite.
    EXPECT_TRUE(proxy->isRemote());
    EXPECT_FALSE(impl->isRemote());
    Return<bool> castable = details::canCastInterface(proxy.get(), "android.hidl.base@1.0::IBase");
    EXPECT_TRUE(castable.isOk() && static_cast<bool>(castable));
    // An interface the object does not have is a successful call with the answer false, not a
    // failed call; that is why isOk is checked apart from the value.
    Return<bool> other = details::canCastInterface(proxy.get(), "kv.other@1.0::IOther");
    EXPECT_TRUE(other.isOk());
    EXPECT_FALSE(static_cast<bool>(other));
}

// The death-recipient adapter holds its proxy weakly, so a proxy with linked recipients
// still goes away with its last reference; unlinking removes the newest matching adapter.
TEST(HidlBase, LinkedRecipientsDoNotKeepTheProxyAlive) {
    struct Recipient : public hidl_death_recipient {
        void serviceDied(uint64_t, const wp<IBase>&) override {}
    };
    sp<Recipient> r = new Recipient;
    sp<IBinder> remote = remoteOf(new BnHwBase(new IBase));
    wp<IBase> weak;
    {
        sp<BpHwBase> proxy = new BpHwBase(remote);
        // Watches the proxy without holding it, so that the check after the block can tell whether
        // anything else does.
        weak = proxy;
        proxy->linkToDeath(r, 1);
        proxy->linkToDeath(r, 2);
        // A recipient that was never linked is not found; the two links of r stay in place while
        // the proxy goes away.
        EXPECT_FALSE(static_cast<bool>(proxy->unlinkToDeath(new Recipient)));
    }
    // Promotion fails only when no strong reference is left, so neither link kept one.
    EXPECT_EQ(nullptr, weak.promote().get());
}

TEST(HidlBase, DeathRecipientListUnlinksNewestFirst) {
    struct Recipient : public hidl_death_recipient {
        void serviceDied(uint64_t, const wp<IBase>&) override {}
    };
    struct Remote : public BHwBinder {
        // Raw pointers, compared but never followed, so this record does not keep the adapters
        // alive.
        std::vector<IBinder::DeathRecipient*> linked;
        status_t linkToDeath(const sp<DeathRecipient>& d, void*, uint32_t) override {
            linked.push_back(d.get());
            return OK;
        }
        status_t unlinkToDeath(const wp<DeathRecipient>& d, void*, uint32_t, wp<DeathRecipient>*) override {
            for (auto it = linked.begin(); it != linked.end(); ++it) {
                // Identity of the adapter decides, not its recipient, since both adapters made
                // below serve the same one.
                if (*it == d.unsafe_get()) {
                    linked.erase(it);
                    return OK;
                }
            }
            return ::android::NAME_NOT_FOUND;
        }
    };
    sp<Remote> remote = new Remote;
    sp<Recipient> r = new Recipient;
    sp<IBase> base = new IBase;
    details::DeathRecipientList list;
    // The same recipient is linked twice with different cookies, which gives two adapters.
    EXPECT_TRUE(list.link(remote.get(), r, 1, base));
    EXPECT_TRUE(list.link(remote.get(), r, 2, base));
    ASSERT_EQ(2u, remote->linked.size());
    // Remembered from the order of linking, to tell which of the two is left after one unlink.
    IBinder::DeathRecipient* older = remote->linked[0];
    EXPECT_TRUE(list.unlink(remote.get(), r));
    ASSERT_EQ(1u, remote->linked.size());
    EXPECT_EQ(older, remote->linked[0]) << "the later adapter goes first";
    EXPECT_TRUE(list.unlink(remote.get(), r));
    // Both links are used up, so a third request finds nothing and reports false.
    EXPECT_FALSE(list.unlink(remote.get(), r));
    EXPECT_EQ(0u, list.size());
}

// The adapter reports the cookie it was made with, and nothing once its recipient is gone.
TEST(HidlBase, AdapterPassesTheCookie) {
    struct Recipient : public hidl_death_recipient {
        uint64_t cookie = 0;
        void serviceDied(uint64_t c, const wp<IBase>&) override { cookie = c; }
    };
    sp<Recipient> r = new Recipient;
    sp<IBase> base = new IBase;
    // The cookie needs 48 bits, so a cut to 32 would show up as 0xef012345.
    sp<hidl_binder_death_recipient> adapter = new hidl_binder_death_recipient(r, 0xabcdef012345ull, base);
    adapter->binderDied(nullptr);
    EXPECT_EQ(0xabcdef012345ull, r->cookie);
    EXPECT_EQ(r.get(), adapter->getRecipient().promote().get());
    wp<hidl_death_recipient> weak = r;
    // Drops the last strong reference to the recipient; the adapter's own must not count.
    r.clear();
    EXPECT_EQ(nullptr, weak.promote().get()) << "the adapter holds its recipient weakly";
    // The recipient can no longer be reached, so this call has to end quietly.
    adapter->binderDied(nullptr);
}

// ------------------------------------------------------------------ task runner
TEST(HidlTaskRunner, RunsInOrderOnItsOwnThreadAndBoundsTheQueue) {
    // Guards release, runnerThread and order, which the test and the worker both use.
    std::mutex lock;
    std::condition_variable cond;
    bool release = false;
    std::vector<int> order;
    std::thread::id runnerThread;
    // Allocated by hand so that it can be destroyed in the middle of the test, while its tasks are
    // still waiting.
    auto* runner = new details::TaskRunner;
    // Before start there is no queue to put a task in, so push refuses it.
    EXPECT_FALSE(runner->push([] {})) << "not started";
    runner->start(kPassthroughOnewayQueueLimit);
    // The first task holds the runner, so the next ones wait.
    ASSERT_TRUE(runner->push([&] {
        std::unique_lock<std::mutex> g(lock);
        runnerThread = std::this_thread::get_id();
        // Waiting gives up the lock, so the test can look at runnerThread while this task still
        // blocks the worker.
        cond.wait(g, [&] { return release; });
    }));
    // Wait until the first task runs (it no longer counts as waiting).
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard<std::mutex> g(lock);
            // A default thread id means that no task has run yet. The worker takes a task off the
            // queue before running it, so from here on the queue is empty.
            if (runnerThread != std::thread::id()) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Fills the queue exactly to its limit, with the running task not counted.
    for (int i = 0; i < static_cast<int>(kPassthroughOnewayQueueLimit); ++i) {
        ASSERT_TRUE(runner->push([&, i] {
            std::lock_guard<std::mutex> g(lock);
            order.push_back(i);
        })) << i;
    }
    // The queue size now equals the limit, and push refuses at that point. The task never runs, so
    // its append without the lock does no harm.
    EXPECT_FALSE(runner->push([&] { order.push_back(-1); })) << "the 3001st waiting task";
    // The runner goes; what it queued still runs.
    delete runner;
    {
        std::lock_guard<std::mutex> g(lock);
        // Set only after the runner was deleted, so all the waiting tasks run without it; the
        // worker's shared pointer keeps the queue alive.
        release = true;
    }
    cond.notify_all();
    // Polls for up to 400 times 5 ms, about two seconds, and leaves early once all tasks have run.
    for (int i = 0; i < 400; ++i) {
        {
            std::lock_guard<std::mutex> g(lock);
            if (order.size() == kPassthroughOnewayQueueLimit) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::lock_guard<std::mutex> g(lock);
    ASSERT_EQ(kPassthroughOnewayQueueLimit, order.size());
    // Position i must hold i, which shows first-in, first-out order with nothing lost or repeated.
    for (size_t i = 0; i < order.size(); ++i) ASSERT_EQ(static_cast<int>(i), order[i]);
    EXPECT_NE(std::this_thread::get_id(), runnerThread);
}

// ------------------------------------------------------------------ trace hook
TEST(HidlTrace, SectionsOpenOnlyWhileTheHalTagIsEnabled) {
    kv::hidltest::startTraceJournal();
    // With no forced tag the answer is left to the platform's trace library, which reports none
    // here.
    kv::hidltest::setForcedTraceTags(0);
    { details::ScopedHidlTrace t("HIDL::IX::off::client"); }
    EXPECT_TRUE(kv::hidltest::takeTraceJournal().empty());
    kv::hidltest::setForcedTraceTags(kHalTraceTag);
    { details::ScopedHidlTrace t("HIDL::IX::on::client"); }
    // Taking empties the journal but leaves it recording, so the next part starts from nothing.
    auto j = kv::hidltest::takeTraceJournal();
    ASSERT_EQ(2u, j.size());
    EXPECT_EQ("B:HIDL::IX::on::client", j[0].text);
    EXPECT_EQ("E", j[1].text);
    // Read anew at each point: enabled at the start only opens, never closes.
    details::hidlTraceBegin("HIDL::IX::half::server");
    // The tag goes off between begin and end, so the end finds it disabled and writes no "E"; a
    // single record remains.
    kv::hidltest::setForcedTraceTags(0);
    details::hidlTraceEnd();
    j = kv::hidltest::takeTraceJournal();
    ASSERT_EQ(1u, j.size());
    // The journal is shared by the whole process, so it is switched off and emptied for the tests
    // that follow.
    kv::hidltest::stopTraceJournal();
}

// ------------------------------------------------------------------ lookup and loader
TEST(HidlServiceManagement, PassthroughNamesAreCheckedBeforeUse) {
    std::string pkg, iface;
    EXPECT_TRUE(details::splitDescriptor("vendor.korvane.hardware.hwtvmw@1.0::IHwtvmw", &pkg, &iface));
    EXPECT_EQ("vendor.korvane.hardware.hwtvmw@1.0", pkg);
    EXPECT_EQ("IHwtvmw", iface);
    // Each entry breaks one rule: no separator, no '@', nothing after the separator, no separator
    // after a version, then a slash in the package, in the interface and in the package again.
    for (const char* bad : {"", "noversion::IX", "a@1.0::", "a@1.0", "../../x@1.0::IX", "a@1.0::I/X", "a/b@1.0::IX"}) {
        EXPECT_FALSE(details::splitDescriptor(bad, nullptr, nullptr)) << bad;
    }
    // Refused for its slash before any path is built, so the library loader is not asked.
    EXPECT_EQ(nullptr, details::loadPassthroughImpl("../lib/libc", "IX", "default").get());
    // The name is well formed, so this one gets as far as opening the library and fails there.
    EXPECT_EQ(nullptr, details::loadPassthroughImpl("missing-impl", "IX", "default").get());
    // Asks for the stub, so the request goes to the loader without a look at the manifest or the
    // registry.
    EXPECT_EQ(nullptr, details::getRawServiceInternal("kv.none@1.0::INone", "default", false, true).get());
}

TEST(HidlServiceManagement, LookupOfAnAbsentNameIsNullAtOnce) {
    auto t0 = std::chrono::steady_clock::now();
    // Neither retry nor stub: an absent name must come back as null without waiting for it to
    // appear.
    EXPECT_EQ(nullptr, details::getRawServiceInternal("kv.none@1.0::INone", "default", false, false).get());
    // A generous bound on a clock that cannot be set back, so a slow machine passes while a
    // waiting lookup does not.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
}

TEST(HidlServiceManagement, ManagerListsAndNotifiesRegistrations) {
    sp<IBase> impl = new IBase;
    ASSERT_EQ(OK, details::registerAsServiceInternal(impl, "listed"));
    std::vector<std::string> names;
    ASSERT_TRUE(defaultServiceManager()->list([&](const auto& l) {
                                           for (const auto& n : l) names.push_back(n);
                                       }).isOk());
    // The registered name is the descriptor from the chain, a slash and the instance.
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "android.hidl.base@1.0::IBase/listed"));
    sp<IBase> got = defaultServiceManager()->get(IBase::descriptor, "listed");
    EXPECT_NE(nullptr, got.get());
    EXPECT_EQ(::android::UNEXPECTED_NULL, details::registerAsServiceInternal(nullptr, "x"));

    struct Notified : public ::android::hidl::manager::V1_0::IServiceNotification {
        // The notification may arrive on another thread than the test's, so seen is guarded.
        std::mutex lock;
        std::vector<std::string> seen;
        Return<void> onRegistration(const hidl_string& fq, const hidl_string& name, bool pre) override {
            std::lock_guard<std::mutex> g(lock);
            seen.push_back(std::string(fq) + "/" + std::string(name) + (pre ? " pre" : " new"));
            return Void();
        }
    };
    sp<Notified> n = new Notified;
    // Asked for before the service exists, so the report must say "new" and not "pre".
    Return<bool> ok = defaultServiceManager()->registerForNotifications(IBase::descriptor, "notified", n);
    ASSERT_TRUE(ok.isOk() && static_cast<bool>(ok));
    // A null callback is refused before it reaches the registry.
    EXPECT_FALSE(static_cast<bool>(defaultServiceManager()->registerForNotifications(IBase::descriptor, "x", nullptr)));
    ASSERT_EQ(OK, details::registerAsServiceInternal(new IBase, "notified"));
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard<std::mutex> g(n->lock);
            // Waits up to a second for the report, holding the lock only for each look so that the
            // callback can get in.
            if (!n->seen.empty()) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::lock_guard<std::mutex> g(n->lock);
    // Exactly one entry: the instance "listed" from above has the same interface but another name
    // and must not appear.
    EXPECT_EQ(std::vector<std::string>{"android.hidl.base@1.0::IBase/notified new"}, n->seen);
}

// Wrapping: null and remote objects pass unchanged; a local object without a registered
// wrapper factory cannot be wrapped.
TEST(HidlPassthrough, WrapWithoutAFactoryGivesNull) {
    EXPECT_EQ(nullptr, details::wrapPassthroughInternal(nullptr).get());
    sp<IBase> remote = new BpHwBase(remoteOf(new BnHwBase(new IBase)));
    // The same pointer comes back, not a second proxy around it.
    EXPECT_EQ(remote.get(), details::wrapPassthroughInternal(remote).get());
    // A local object needs a factory for its descriptor, and none is registered for the base
    // interface at this point.
    EXPECT_EQ(nullptr, details::wrapPassthroughInternal(new IBase).get());
    sp<IBase> wrapper = new IBase;
    // Ignores the object it is given and returns a known one, so the next check can tell that the
    // factory was used.
    details::getBsConstructorMap().set(IBase::descriptor, [wrapper](void*) { return wrapper; });
    EXPECT_EQ(wrapper.get(), details::wrapPassthroughInternal(new IBase).get());
    // The table is process-wide, so the entry has to go or later tests would find a factory here.
    details::getBsConstructorMap().erase(IBase::descriptor);
    details::getBsConstructorMap().erase(IBase::descriptor);  // a second erase does nothing
}

TEST(HidlServiceManagement, ControlJournalsRequestsAndInjectsFailures) {
    kv::hidltest::startServiceJournal();
    sp<IBase> impl = new IBase;
    ASSERT_EQ(OK, details::registerAsServiceInternal(impl, "journaled"));
    EXPECT_NE(nullptr, details::getRawServiceInternal(IBase::descriptor, "journaled", false, false).get());
    // Both failures are switched on together: lookups give null and registrations return this
    // error.
    kv::hidltest::setServiceFailure(true, ::android::PERMISSION_DENIED);
    // Fails although the service is registered, yet still reaches the journal, with retry=1 to
    // tell it from the first lookup.
    EXPECT_EQ(nullptr, details::getRawServiceInternal(IBase::descriptor, "journaled", true, false).get());
    EXPECT_EQ(::android::PERMISSION_DENIED, details::registerAsServiceInternal(impl, "journaled"));
    // The switches outlast the test, so they are reset before anything else registers or looks up.
    kv::hidltest::setServiceFailure(false, OK);
    // Four requests in call order, the two that failed included, because journaling comes before
    // the injected failure is applied.
    EXPECT_EQ((std::vector<std::string>{"register android.hidl.base@1.0::IBase/journaled",
                                        "get android.hidl.base@1.0::IBase/journaled retry=0 stub=0",
                                        "get android.hidl.base@1.0::IBase/journaled retry=1 stub=0",
                                        "register android.hidl.base@1.0::IBase/journaled"}),
              kv::hidltest::takeServiceJournal());
    kv::hidltest::stopServiceJournal();
}
