// The OS device layer over the simulated kernel: routing, journal, injection, poll,
// mappings and concurrent use, with a small driver for "/dev/test_dev".
#include <os/os_device.h>
#include <simkernel/sim_control.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <linux/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

using namespace simkernel;
using control::Op;

namespace {

// The record is passed to the driver in place and compared byte by byte in the journal, so its
// layout matters: u32In at byte 0, u32Out at byte 4, u64Count at byte 8, with no padding whose
// contents would be undefined.
struct TestRecord {
    uint32_t u32In;
    uint32_t u32Out;
    alignas(8) uint64_t u64Count;
};
// sizeof(TestRecord) is encoded in the request numbers built below, and one test reads u32Out by
// its byte offset, so a layout change has to stop the build.
static_assert(sizeof(TestRecord) == 16 && offsetof(TestRecord, u64Count) == 8);

constexpr unsigned long kTestExchange = _IOWR('T', 1, TestRecord);  // u32Out = 2 * u32In, u64Count = calls
constexpr unsigned long kTestGetCalls = _IOR('T', 2, uint32_t);
constexpr unsigned long kTestSetReady = _IO('T', 3);  // the argument is the readiness
// TestDriver::ioctl has no case for this request, so it falls to the default and yields ENOTTY.
constexpr unsigned long kTestBadRecord = _IOW('T', 4, TestRecord);
const char kPath[] = "/dev/test_dev";

// One instance serves all open files of the path, and its counters are atomic because the
// concurrency test enters it from several threads at once.
class TestDriver : public SimDriver {
public:
    std::atomic<uint64_t> calls{0};
    std::atomic<int> opens{0}, releases{0};

    int open(SimFile &file) override {
        ++opens;
        return 0;
    }
    int release(SimFile &file) override {
        ++releases;
        return 0;
    }
    long ioctl(SimFile &file, unsigned long request, void *arg) override {
        // Counting comes before the switch, so refused requests count too. Keeping the result in n
        // gives each call its own number even when another thread increments in between.
        uint64_t n = ++calls;
        switch (request) {
        case kTestExchange: {
            auto *rec = static_cast<TestRecord *>(arg);
            rec->u32Out = rec->u32In * 2;
            rec->u64Count = n;
            return 0;
        }
        case kTestGetCalls: *static_cast<uint32_t *>(arg) = static_cast<uint32_t>(n); return 0;
        // The argument is the event mask itself, carried in the pointer's value, and must not be
        // dereferenced.
        case kTestSetReady: file.setPollEvents(static_cast<short>(reinterpret_cast<uintptr_t>(arg))); return 0;
        default: return -ENOTTY;
        }
    }
    ssize_t read(SimFile &file, void *buf, size_t len) override {
        const char text[] = "hello";
        // The terminating zero is left out, and no position is kept, so each read starts again at
        // "hello": a length of 8 yields 5 bytes, a length of 3 yields "hel".
        size_t n = std::min(len, sizeof text - 1);
        std::memcpy(buf, text, n);
        return static_cast<ssize_t>(n);
    }
    ssize_t write(SimFile &file, const void *buf, size_t len) override { return static_cast<ssize_t>(len); }
    // The offset is a physical address of physmem, as a media-memory device's is.
    void *mmap(SimFile &file, void *addr, size_t len, int prot, int flags, uint64_t offset, int *err) override {
        // Only offset and length decide the mapping; the address hint, protection and flags are
        // ignored. A null result needs *err set as well, since os_mmap copies it to errno when it
        // returns MAP_FAILED.
        void *mapped = physmem::map(offset, len);
        if (!mapped) *err = EINVAL;
        return mapped;
    }
};

class OsDeviceTest : public ::testing::Test {
protected:
    // A new driver per test starts the counters at zero. The journal and the injection rules live
    // outside the fixture, so they are cleared here, or entries from an earlier test would upset
    // the exact counts.
    void SetUp() override {
        driver = std::make_shared<TestDriver>();
        registerDriver(kPath, driver);
        control::clearJournal();
        control::clearInjections();
    }
    // Rules can outlive their test, such as the one set for "/dev/other_dev", which no call there
    // uses up.
    void TearDown() override {
        unregisterDriver(kPath);
        control::clearInjections();
    }
    // Copies the journal entries of one operation in journal order, so an index means "the n-th
    // call of this kind" and the result stays valid while further requests are made.
    std::vector<control::Request> requests(Op op) {
        std::vector<control::Request> out;
        for (auto &r : control::journal())
            if (r.op == op) out.push_back(r);
        return out;
    }
    std::shared_ptr<TestDriver> driver;
};

// The kernel's thread id, which is what the journal's tid is compared with; pthread_self() would
// give an unrelated value.
pid_t gettid_() { return static_cast<pid_t>(syscall(SYS_gettid)); }

std::vector<uint8_t> bytesOf(const TestRecord &rec) {
    auto *p = reinterpret_cast<const uint8_t *>(&rec);
    return {p, p + sizeof rec};
}

}  // namespace

TEST_F(OsDeviceTest, IoctlRecordsAppearInTheJournalPerDirection) {
    int fd = os_open(kPath, O_RDWR);
    ASSERT_GE(fd, 0) << strerror(errno);

    TestRecord rec{21, 0xdeadbeef, 0};
    // The driver overwrites rec in place, so the bytes sent have to be copied before the call to
    // check the journal's "before" record.
    const TestRecord sent = rec;
    ASSERT_EQ(0, os_ioctl(fd, kTestExchange, &rec));
    EXPECT_EQ(42u, rec.u32Out);
    uint32_t calls = 0;
    ASSERT_EQ(0, os_ioctl(fd, kTestGetCalls, &calls));
    // os_ioctl takes its variable argument as a void *, so the number is widened to pointer size
    // first; a plain int would not match that type.
    ASSERT_EQ(0, os_ioctl(fd, kTestSetReady, static_cast<uintptr_t>(0)));

    auto ioctls = requests(Op::Ioctl);
    ASSERT_EQ(3u, ioctls.size());
    // _IOWR: the record as given and as returned.
    EXPECT_EQ(kTestExchange, ioctls[0].request);
    EXPECT_EQ(kPath, ioctls[0].path);
    EXPECT_EQ(fd, ioctls[0].fd);
    EXPECT_EQ(bytesOf(sent), ioctls[0].before);
    EXPECT_EQ(bytesOf(rec), ioctls[0].after);
    EXPECT_EQ(0, ioctls[0].result);
    EXPECT_EQ(gettid_(), ioctls[0].tid);
    // _IOR: only what came back.
    EXPECT_TRUE(ioctls[1].before.empty());
    // This is the second ioctl on the driver, so the count is 2, stored as a little-endian 32-bit
    // value.
    EXPECT_EQ((std::vector<uint8_t>{2, 0, 0, 0}), ioctls[1].after);
    // _IO: no record, the argument as a number.
    EXPECT_TRUE(ioctls[2].before.empty() && ioctls[2].after.empty());
    EXPECT_EQ(0u, ioctls[2].arg);

    ASSERT_EQ(0, os_close(fd));
    auto opens = requests(Op::Open), closes = requests(Op::Close);
    ASSERT_EQ(1u, opens.size());
    EXPECT_EQ(fd, opens[0].result);
    ASSERT_EQ(1u, closes.size());
    EXPECT_EQ(1, driver->releases.load());
}

TEST_F(OsDeviceTest, DriverErrorsComeBackAsErrno) {
    int fd = os_open(kPath, O_RDWR);
    ASSERT_GE(fd, 0);
    TestRecord rec{};
    errno = 0;
    EXPECT_EQ(-1, os_ioctl(fd, kTestBadRecord, &rec));
    EXPECT_EQ(ENOTTY, errno);
    auto ioctls = requests(Op::Ioctl);
    ASSERT_EQ(1u, ioctls.size());
    EXPECT_EQ(-1, ioctls[0].result);
    EXPECT_EQ(ENOTTY, ioctls[0].err);
    EXPECT_EQ(bytesOf(rec), ioctls[0].before);  // _IOW: handed to the driver
    EXPECT_TRUE(ioctls[0].after.empty());
    os_close(fd);

    errno = 0;
    // With the descriptor no longer open in the simulated kernel, os_ioctl tries the input probe,
    // which declines because the request type is 'T' and not 'E', and then makes the real call.
    EXPECT_EQ(-1, os_ioctl(fd, kTestExchange, &rec));  // closed: the real call's EBADF
    EXPECT_EQ(EBADF, errno);
}

TEST_F(OsDeviceTest, InjectedResultsReplaceTheDriver) {
    int fd = os_open(kPath, O_RDWR);
    ASSERT_GE(fd, 0);
    TestRecord rec{1, 0, 0};

    // The rules for one request are expected to be used up in the order they are set: two
    // failures, one fixed value, one handler call. After those four calls the fifth reaches the
    // driver.
    control::failNextIoctl(kTestExchange, EIO, 2);
    control::returnNextIoctl(kTestExchange, 7);
    control::handleIoctl(
        kTestExchange,
        [](SimFile &file, unsigned long, void *arg) {
            static_cast<TestRecord *>(arg)->u32Out = 99;
            return 0L;
        },
        1);
    control::failNextIoctl(kTestExchange, EPERM, 1, "/dev/other_dev");  // another device's rule

    // Expected outcome of each call in turn. driverCalls is a running total, so it stays 0 through
    // the four injected answers and becomes 1 on the fifth call.
    struct Step {
        int result;
        int err;
        uint32_t out;
        uint64_t driverCalls;
    } steps[] = {
        {-1, EIO, 0, 0}, {-1, EIO, 0, 0},  // failed twice
        {7, 0, 0, 0},                      // a value, driver untouched
        {0, 0, 99, 0},                     // the handler's answer
        {0, 0, 2, 1},                      // the driver again
    };
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
        SCOPED_TRACE(i);
        // The record is reused, so u32Out is reset each round; otherwise the handler's 99 or an
        // earlier result could pass for a new answer.
        rec.u32Out = 0;
        errno = 0;
        EXPECT_EQ(steps[i].result, os_ioctl(fd, kTestExchange, &rec));
        // errno means something only after a failure; a successful call need not leave it at zero.
        if (steps[i].result < 0) {
            EXPECT_EQ(steps[i].err, errno);
        }
        EXPECT_EQ(steps[i].out, rec.u32Out);
        EXPECT_EQ(steps[i].driverCalls, driver->calls.load());
    }
    auto ioctls = requests(Op::Ioctl);
    ASSERT_EQ(5u, ioctls.size());
    EXPECT_EQ(EIO, ioctls[0].err);
    EXPECT_EQ(7, ioctls[2].result);
    // Byte 4 is the lowest byte of u32Out on a little-endian machine, and 99 fits in that one
    // byte.
    EXPECT_EQ(99u, ioctls[3].after[4]);

    // Other operations fail by path.
    control::failNext(Op::Read, kPath, EAGAIN);
    char buf[8];
    errno = 0;
    EXPECT_EQ(-1, os_read(fd, buf, sizeof buf));
    EXPECT_EQ(EAGAIN, errno);
    // The injected EAGAIN was used up by the first read, so this one reaches the driver and gets 5
    // bytes into the 8-byte buffer.
    EXPECT_EQ(5, os_read(fd, buf, sizeof buf));
    EXPECT_EQ(0, std::memcmp(buf, "hello", 5));
    EXPECT_EQ(3, os_write(fd, "abc", 3));
    os_close(fd);

    control::failNext(Op::Open, kPath, EBUSY);
    errno = 0;
    EXPECT_EQ(-1, os_open(kPath, O_RDWR));
    EXPECT_EQ(EBUSY, errno);
    EXPECT_EQ(1, driver->opens.load());  // the failed open never reached the driver

    auto reads = requests(Op::Read), writes = requests(Op::Write);
    // The failed read is journaled too, so the successful one is at index 1. Its record holds the
    // 5 bytes returned, not the 8 asked for.
    ASSERT_EQ(2u, reads.size());
    EXPECT_EQ((std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}), reads[1].after);
    ASSERT_EQ(1u, writes.size());
    EXPECT_EQ((std::vector<uint8_t>{'a', 'b', 'c'}), writes[0].before);
}

TEST_F(OsDeviceTest, UnclaimedPathsReachTheRealSystemCalls) {
    const char file[] = "/tmp/os_device_test.txt";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is opened for reading.
    std::ofstream(file) << "real bytes";
    int fd = os_open(file, O_RDONLY);
    ASSERT_GE(fd, 0) << strerror(errno);
    char buf[32] = {};
    EXPECT_EQ(10, os_read(fd, buf, sizeof buf));
    EXPECT_STREQ("real bytes", buf);
    EXPECT_EQ(5, os_lseek(fd, 5, SEEK_SET));
    char tail[8] = {};
    // Ten bytes less the seek to 5 leaves five to read; the last array element is kept out of the
    // read so that tail stays terminated.
    EXPECT_EQ(5, os_read(fd, tail, sizeof tail - 1));
    EXPECT_STREQ("bytes", tail);
    TestRecord rec{};
    errno = 0;
    EXPECT_EQ(-1, os_ioctl(fd, kTestExchange, &rec));
    EXPECT_EQ(ENOTTY, errno);  // the real kernel's answer for a regular file
    struct stat st;
    ASSERT_EQ(0, os_fstat(fd, &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(10, st.st_size);
    void *map = os_mmap(nullptr, 10, PROT_READ, MAP_PRIVATE, fd, 0);
    ASSERT_NE(MAP_FAILED, map);
    EXPECT_EQ(0, std::memcmp(map, "real", 4));
    EXPECT_EQ(0, os_munmap(map, 10));
    EXPECT_EQ(0, os_close(fd));

    // A link left by an earlier run would make symlink() fail with EEXIST. The result is ignored
    // because usually there is nothing to remove.
    unlink("/tmp/os_device_link");
    ASSERT_EQ(0, symlink(file, "/tmp/os_device_link"));
    // With a null buffer realpath() allocates the result, which the caller must free.
    char *resolved = os_realpath("/tmp/os_device_link", nullptr);
    ASSERT_NE(nullptr, resolved);
    EXPECT_STREQ(file, resolved);
    free(resolved);

    errno = 0;
    // The name begins with the claimed path, which shows that a claim covers the whole path and
    // not a prefix.
    EXPECT_EQ(-1, os_open("/dev/test_dev_unclaimed", O_RDWR));
    EXPECT_EQ(ENOENT, errno);
    EXPECT_EQ(-1, os_stat("/dev/test_dev_unclaimed", &st));
    EXPECT_TRUE(control::journal().empty());  // nothing reached the simulated kernel
}

TEST_F(OsDeviceTest, ClaimedPathsLookLikeCharacterDevices) {
    struct stat st;
    ASSERT_EQ(0, os_stat(kPath, &st));
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    // Spellings of the claimed path reach the driver; realpath gives the normal form.
    for (const char *spelling : {"/dev//test_dev", "/dev/./test_dev", "/dev/input/../test_dev"}) {
        SCOPED_TRACE(spelling);
        char resolved[PATH_MAX];
        // The caller's own buffer must come back. For "/dev/input/../test_dev" the ".." drops
        // "input", leaving "/dev/test_dev"; folding works on the text alone, so "/dev/input" need
        // not exist.
        ASSERT_EQ(resolved, os_realpath(spelling, resolved));
        EXPECT_STREQ(kPath, resolved);
        int fd = os_open(spelling, O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(0, os_fstat(fd, &st));
        EXPECT_TRUE(S_ISCHR(st.st_mode));
        errno = 0;
        EXPECT_EQ(-1, os_lseek(fd, 0, SEEK_SET));  // character devices do not seek
        EXPECT_EQ(ESPIPE, errno);
        EXPECT_EQ(0, os_close(fd));
    }
    EXPECT_EQ(3, driver->releases.load());
}

TEST_F(OsDeviceTest, PollWakesWhenTheDriverReportsReadiness) {
    int fd = os_open(kPath, O_RDWR);
    ASSERT_GE(fd, 0);
    // A real pipe is polled next to the simulated descriptor to show that one call can wait on
    // both kinds.
    int pipeFds[2];
    ASSERT_EQ(0, pipe(pipeFds));

    // Nothing ready: the timeout runs out.
    struct pollfd fds[2] = {{fd, POLLIN, 0}, {pipeFds[0], POLLIN, 0}};
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, os_poll(fds, 2, 50));
    // The bound is 5 ms below the timeout to allow for timing granularity. There is no upper
    // bound, since a loaded machine may wake late.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));

    // Readiness the poller did not ask for does not end the wait; POLLIN set from
    // another thread does.
    std::thread trigger([fd] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        control::setPollEvents(fd, POLLOUT);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        os_ioctl(fd, kTestSetReady, static_cast<uintptr_t>(POLLIN | POLLOUT));
    });
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(1, os_poll(fds, 2, 5000));
    // The two sleeps add up to about 60 ms, whereas a wait ended by POLLOUT alone would return
    // after about 30.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(55));
    trigger.join();
    // POLLOUT is set as well, but revents reports only what was asked for.
    EXPECT_EQ(POLLIN, fds[0].revents);
    EXPECT_EQ(0, fds[1].revents);

    // The descriptor is a real one: a plain poll() sees it readable, and then not.
    struct pollfd raw = {fd, POLLIN, 0};
    EXPECT_EQ(1, ::poll(&raw, 1, 0));
    // Setting readiness replaces the previous set, so passing POLLOUT alone withdraws POLLIN.
    ASSERT_EQ(0, os_ioctl(fd, kTestSetReady, static_cast<uintptr_t>(POLLOUT)));
    EXPECT_EQ(0, ::poll(&raw, 1, 0));

    // A real descriptor in the same call wakes it too.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(1, ::write(pipeFds[1], "x", 1));
    });
    // The simulated descriptor now has only POLLOUT, so the pipe alone can end this wait. The
    // POLLIN left in fds[0].revents by the earlier poll must also be reset to 0.
    EXPECT_EQ(1, os_poll(fds, 2, 5000));
    writer.join();
    EXPECT_EQ(0, fds[0].revents);
    EXPECT_EQ(POLLIN, fds[1].revents);

    close(pipeFds[0]);
    close(pipeFds[1]);
    os_close(fd);
}

TEST_F(OsDeviceTest, MappingsShareThePhysicalBytesAndHoldTheFile) {
    uint64_t phys = physmem::alloc(8192);
    ASSERT_NE(0u, phys);
    int fd = os_open(kPath, O_RDWR);
    ASSERT_GE(fd, 0);
    auto *a = static_cast<uint8_t *>(os_mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_SHARED, fd, phys));
    ASSERT_NE(MAP_FAILED, a);
    auto *b = static_cast<uint8_t *>(os_mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, phys + 4096));
    ASSERT_NE(MAP_FAILED, b);
    // The first mapping covers all 8192 bytes and the second starts 4096 bytes in, so a[4096] and
    // b[0] are the same physical byte.
    a[4096] = 0x5a;
    EXPECT_EQ(0x5a, b[0]);

    // Taken before the failing calls below, so just the two successful mappings are counted. For
    // mmap the journal's arg is the offset.
    auto maps = requests(Op::Mmap);
    ASSERT_EQ(2u, maps.size());
    EXPECT_EQ(phys + 4096, maps[1].arg);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b), static_cast<uintptr_t>(maps[1].result));

    // A range the driver refuses, and an injected failure.
    errno = 0;
    // The offset is the first byte past the 8192 allocated, so physmem::map gives null and the
    // driver answers EINVAL.
    EXPECT_EQ(MAP_FAILED, os_mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, phys + 8192));
    EXPECT_EQ(EINVAL, errno);
    // The next call uses a valid offset, so ENOMEM can come only from the injected rule.
    control::failNext(Op::Mmap, kPath, ENOMEM);
    EXPECT_EQ(MAP_FAILED, os_mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, phys));
    EXPECT_EQ(ENOMEM, errno);

    // Closing keeps the mappings (and the file) until they are unmapped, as a kernel does.
    ASSERT_EQ(0, os_close(fd));
    EXPECT_EQ(0, driver->releases.load());
    EXPECT_EQ(0x5a, b[0]);
    EXPECT_EQ(0, os_munmap(a, 8192));
    EXPECT_FALSE(physmem::isMapped(a));
    // One mapping is still left, so the file must stay open; the release comes with the last
    // munmap.
    EXPECT_EQ(0, driver->releases.load());
    EXPECT_EQ(0, os_munmap(b, 4096));
    EXPECT_EQ(1, driver->releases.load());
    EXPECT_EQ(2u, requests(Op::Munmap).size());
    physmem::free(phys);
}

TEST_F(OsDeviceTest, ConcurrentRequestsKeepTheirOwnRecords) {
    constexpr int kThreads = 6, kCalls = 300;
    // The limit is 6 * 300 * 2 + 100 = 3700, which leaves room for the 1800 exchanges and the
    // other requests, since the final count needs every exchange to be kept.
    control::setJournalLimit(kThreads * kCalls * 2 + 100);
    // The worker threads only count their failures here; the main thread checks the total after
    // joining them.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &wrong] {
            int fd = os_open(kPath, O_RDWR);
            if (fd < 0) {
                ++wrong;
                return;
            }
            for (int i = 0; i < kCalls; ++i) {
                // Each thread has its own number range, so a mixed-up record shows: thread 2, call
                // 7 sends 200007 and must get 400014.
                TestRecord rec{static_cast<uint32_t>(t * 100000 + i), 0, 0};
                if (os_ioctl(fd, kTestExchange, &rec) != 0 || rec.u32Out != rec.u32In * 2) ++wrong;
                if (i % 50 == 0) {  // readiness changes and polls race with the requests
                    // i is a multiple of 50 here, so readiness alternates: cleared at 0, 100 and
                    // 200, POLLIN at 50, 150 and 250.
                    os_ioctl(fd, kTestSetReady, static_cast<uintptr_t>(i % 100 ? POLLIN : 0));
                    struct pollfd p = {fd, POLLIN, 0};
                    if (os_poll(&p, 1, 0) < 0) ++wrong;
                }
            }
            os_close(fd);
        });
    }
    for (auto &t : threads) t.join();
    EXPECT_EQ(0, wrong.load());
    EXPECT_EQ(kThreads, driver->releases.load());

    // Every request is journaled once, with its own thread's record.
    size_t exchanges = 0;
    for (auto &r : requests(Op::Ioctl)) {
        if (r.request != kTestExchange) continue;
        ++exchanges;
        TestRecord before, after;
        ASSERT_EQ(sizeof before, r.before.size());
        // The journal keeps plain bytes, so they are copied into a real record before its fields
        // are read. u64Count is not compared, as it depends on how the threads interleave.
        std::memcpy(&before, r.before.data(), sizeof before);
        std::memcpy(&after, r.after.data(), sizeof after);
        EXPECT_EQ(before.u32In * 2, after.u32Out);
    }
    EXPECT_EQ(static_cast<size_t>(kThreads * kCalls), exchanges);
    // SetUp does not touch the limit, so this test has to set it again for those that follow.
    control::setJournalLimit(10000);
}

TEST_F(OsDeviceTest, TriggersReachOpenFiles) {
    // The two files differ in access mode, so the flags read below show which one withFile picked.
    int a = os_open(kPath, O_RDWR), b = os_open(kPath, O_RDONLY);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ((std::vector<int>{a, b}), control::openFiles(kPath));
    int flags = -1;
    EXPECT_TRUE(control::withFile(b, [&](SimFile &file) { flags = file.flags; }));
    // O_RDONLY is 0, so the access mode has to be masked out and compared; it cannot be tested as
    // a bit. The initial -1 would fail here if the callback had not run.
    EXPECT_EQ(O_RDONLY, flags & O_ACCMODE);
    // A negative number is never an open descriptor, so withFile has to report that it found no
    // file.
    EXPECT_FALSE(control::withFile(-5, [](SimFile &) {}));
    os_close(a);
    EXPECT_EQ((std::vector<int>{b}), control::openFiles(kPath));
    os_close(b);
}
