// The simulated virtual-input node: a character device that journals its report records,
// also those that another process of the run sent.
#include <simkernel/vinput_control.h>

#include <os/os_device.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace vin = simkernel::vinput;

namespace {

// The journal belongs to the driver and outlasts a single test, so it is emptied before each one;
// the exact counts and indexes below depend on that.
class VinputDriver : public ::testing::Test {
protected:
    void SetUp() override { vin::clearEvents(); }
};

TEST_F(VinputDriver, IsACharacterDeviceThatJournalsReports) {
    struct stat st {};
    ASSERT_EQ(0, os_stat(vin::kVinputPath, &st));
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    int s32Fd = os_open(vin::kVinputPath, O_RDONLY | O_CLOEXEC);
    ASSERT_GE(s32Fd, 0);
    ASSERT_EQ(0, os_fstat(s32Fd, &st));
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    int32_t as32Rec[4] = {3, 7, 0, 0};
    EXPECT_EQ(0, os_ioctl(s32Fd, vin::kReportRequest, as32Rec));
    errno = 0;
    // Any request other than kReportRequest is answered with ENOTTY before the argument is looked
    // at, so a valid record pointer makes no difference.
    EXPECT_EQ(-1, os_ioctl(s32Fd, 0x40046902ul, as32Rec));
    EXPECT_EQ(ENOTTY, errno);
    errno = 0;
    EXPECT_EQ(-1, os_ioctl(s32Fd, vin::kReportRequest, nullptr));
    EXPECT_EQ(EFAULT, errno);

    // Refused requests are journalled as well, in call order: the accepted report, the ENOTTY, the
    // EFAULT, hence three entries for one success. lResult keeps the driver's negative value where
    // the caller saw -1 and errno.
    auto vec = vin::events();
    ASSERT_EQ(3u, vec.size());
    EXPECT_EQ(getpid(), vec[0].s32Pid);
    EXPECT_EQ(s32Fd, vec[0].s32Fd);
    EXPECT_EQ(vin::kReportRequest, vec[0].ulRequest);
    ASSERT_EQ(16u, vec[0].vecRecord.size());
    EXPECT_EQ(3, vec[0].word(0));
    EXPECT_EQ(7, vec[0].word(1));
    EXPECT_EQ(0, vec[0].word(2));
    EXPECT_EQ(0, vec[0].word(3));
    EXPECT_EQ(0, vec[0].lResult);
    EXPECT_EQ(-ENOTTY, vec[1].lResult);
    EXPECT_TRUE(vec[1].vecRecord.empty());
    EXPECT_EQ(-EFAULT, vec[2].lResult);
    EXPECT_EQ(0, os_close(s32Fd));

    vin::clearEvents();
    EXPECT_TRUE(vin::events().empty());
}

TEST_F(VinputDriver, EventsOfAnotherProcessAreSeen) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int s32Fd = os_open(vin::kVinputPath, O_RDONLY);
        // A negative word and the largest positive one show that all 32 bits come through
        // unchanged.
        int32_t as32Rec[4] = {-1, 0x7fffffff, 0, 0};
        // The child reports through its exit status, because a failed expectation in it would not
        // reach the parent's test result.
        _exit(s32Fd >= 0 && os_ioctl(s32Fd, vin::kReportRequest, as32Rec) == 0 ? 0 : 1);
    }
    int s32Status = 0;
    // Waiting first makes sure that the child's request is journalled before the events are read.
    ASSERT_EQ(pid, waitpid(pid, &s32Status, 0));
    ASSERT_TRUE(WIFEXITED(s32Status) && WEXITSTATUS(s32Status) == 0);
    auto vec = vin::events();
    ASSERT_EQ(1u, vec.size());
    EXPECT_EQ(pid, vec[0].s32Pid);
    EXPECT_EQ(-1, vec[0].word(0));
    EXPECT_EQ(0x7fffffff, vec[0].word(1));
}

}  // namespace
