// The driver registry and the simulated kernel's file layer seen from a driver's side.
#include <simkernel/sim_control.h>
#include <simkernel/sim_vfs.h>

#include <gtest/gtest.h>

#include <fcntl.h>

using namespace simkernel;

namespace {

struct NamedDriver : SimDriver {
    explicit NamedDriver(long id = 0) : id(id) {}
    long ioctl(SimFile &, unsigned long, void *) override { return id; }
    // A block device mode, so the fstat check below can tell that the mode really comes from the
    // driver.
    mode_t mode() const override { return S_IFBLK | 0660; }
    long id;
};

// Registered before main, as the SDK's drivers are.
SIMKERNEL_REGISTER_DRIVER("/dev/static_dev", NamedDriver);

}  // namespace

TEST(RegistryTest, StaticRegistrationReplacementAndRemoval) {
    ASSERT_NE(nullptr, findDriver("/dev/static_dev"));

    auto first = std::make_shared<NamedDriver>(1), second = std::make_shared<NamedDriver>(2);
    registerDriver("/dev/reg_dev", first);
    int fd = vfs::open("/dev/reg_dev", O_RDWR);
    ASSERT_GE(fd, 0);
    registerDriver("/dev/reg_dev", second);
    EXPECT_EQ(1, vfs::ioctl(fd, 0, nullptr));  // an open file keeps the driver it was opened with
    int fd2 = vfs::open("/dev/reg_dev", O_RDWR);
    // A new open gets the replacement, while fd above still answers 1.
    EXPECT_EQ(2, vfs::ioctl(fd2, 0, nullptr));

    struct stat st;
    ASSERT_EQ(0, vfs::fstat(fd, &st));
    EXPECT_TRUE(S_ISBLK(st.st_mode));

    unregisterDriver("/dev/reg_dev");
    EXPECT_FALSE(vfs::claims("/dev/reg_dev"));
    EXPECT_EQ(-ENOENT, vfs::open("/dev/reg_dev", O_RDWR));
    // Both files outlive the removal of their path, because each holds its own driver.
    EXPECT_EQ(0, vfs::close(fd));
    EXPECT_EQ(0, vfs::close(fd2));
    // The first close took the descriptor out of the table, so a second one fails.
    EXPECT_EQ(-EBADF, vfs::close(fd));
}

TEST(RegistryTest, TheJournalKeepsTheNewestRequests) {
    registerDriver("/dev/reg_dev", std::make_shared<NamedDriver>(5));
    int fd = vfs::open("/dev/reg_dev", O_RDWR);
    ASSERT_GE(fd, 0);
    // Drops the record of the open, leaving only the ioctls below to count.
    control::clearJournal();
    control::setJournalLimit(3);
    // Five requests against a limit of three: codes 1 and 2 are pushed out, and 3, 4 and 5 remain,
    // oldest first.
    for (unsigned long code = 1; code <= 5; ++code) vfs::ioctl(fd, code, nullptr);
    auto j = control::journal();
    ASSERT_EQ(3u, j.size());
    EXPECT_EQ(3u, j[0].request);
    EXPECT_EQ(5u, j[2].request);
    // The three records already kept must go as well, not just request 6.
    control::setJournalLimit(0);  // off
    vfs::ioctl(fd, 6, nullptr);
    EXPECT_TRUE(control::journal().empty());
    // The limit outlives this test, so journalling is turned on again for those that follow.
    control::setJournalLimit(10000);
    vfs::close(fd);
    unregisterDriver("/dev/reg_dev");
}
