// The simulated SDK drivers on their own, as a process sees them through the OS layer:
// the behaviour the common library and its tests rely on.
#include <simkernel/sdk_control.h>
#include <simkernel/sim_control.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <os/os_device.h>

#include "kv_ioctl_defs.h"

namespace sdk = simkernel::sdk;
namespace ctl = simkernel::control;

namespace {

// Opens the simulated devices through the os_ calls, sends them ioctls and compares the answers
// with what the sdk:: control calls report about the same driver state. The fixture drops the
// injection rules and resets the drivers before a test starts, so a test can count on fresh
// drivers whatever ran before it. Several request records carry user addresses as 32-bit words, so
// the buffers handed over must have addresses that fit in 32 bits.
class SdkDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A rule outlives the test that set it until its count runs out, and could otherwise
        // answer this test's requests in place of the driver.
        ctl::clearInjections();
        sdk::reset();
    }
};

// Asks with timeout 0, so it tells the readiness of this moment and does not wait. Nothing ready
// and a failed poll both give 0, which is why callers test for the POLLIN bit alone.
short pollIn(int s32Fd) {
    struct pollfd st = {s32Fd, POLLIN, 0};
    return os_poll(&st, 1, 0) > 0 ? st.revents : 0;
}

TEST_F(SdkDriverTest, LogTextIsReadableUntilReadBack) {
    int s32Fd = os_open("/dev/kv_log", O_RDWR | O_NONBLOCK);
    ASSERT_GE(s32Fd, 0);
    EXPECT_EQ(pollIn(s32Fd) & POLLIN, 0);
    const char szLine[] = "[ERROR-X]:f[1]:text\n";
    // The length leaves out the terminating NUL: 20 bytes for this line.
    KV_LOG_WRITE_REQUEST_S stWrite = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(szLine)),
                                      static_cast<uint32_t>(strlen(szLine))};
    ASSERT_EQ(os_ioctl(s32Fd, KV_IOC_LOG_WRITE_LOG, &stWrite), 0);
    // Pushed text can be read from the device like a written line, but logLines() below lists just
    // the line that came in through the ioctl.
    sdk::logPushText("other\n");
    EXPECT_NE(pollIn(s32Fd) & POLLIN, 0);
    EXPECT_EQ(sdk::logLines(), std::vector<std::string>{szLine});

    char acBuf[8] = {0};
    // The buffer is shorter than the 20-byte line, so this read has to split it. The status starts
    // at 9 so that the 0 expected below must come from the driver.
    KV_LOG_READ_REQUEST_S stRead = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(acBuf)), sizeof(acBuf), 0, 9};
    ASSERT_EQ(os_ioctl(s32Fd, KV_IOC_LOG_READ_LOG, &stRead), 0);
    EXPECT_EQ(stRead.u32CopiedLen, 8u);
    EXPECT_EQ(std::string(acBuf, 8), "[ERROR-X");
    EXPECT_EQ(stRead.u32Status, 0u);  // storing is off
    std::string strRest(64, '\0');
    // What is left is 20 - 8 = 12 bytes of the first line and the 6 of "other\n". One read returns
    // all 18, so reads run across line ends.
    stRead = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&strRest[0])), 64, 0, 0};
    ASSERT_EQ(os_ioctl(s32Fd, KV_IOC_LOG_READ_LOG, &stRead), 0);
    EXPECT_EQ(strRest.substr(0, stRead.u32CopiedLen), "]:f[1]:text\nother\n");
    EXPECT_EQ(pollIn(s32Fd) & POLLIN, 0);
    os_close(s32Fd);
}

// The store status is kernel state: a forked child that switches storing on is seen by
// its parent, with the child as the owner, until the child ends.
TEST_F(SdkDriverTest, StoreStatusIsSharedWithAForkedChild) {
    int s32Fd = os_open("/dev/kv_log", O_RDWR);
    ASSERT_GE(s32Fd, 0);
    // Both pipes exist before the fork, so parent and child hold the same ends and can keep each
    // other in step.
    int aUp[2], aDown[2];  // child to parent, parent to child
    ASSERT_EQ(pipe(aUp), 0);
    ASSERT_EQ(pipe(aDown), 0);
    pid_t s32Child = fork();
    if (s32Child == 0) {
        uint32_t u32On = 1;
        // The result goes to the parent as a byte, because a failed expectation in the child would
        // not be counted in the parent's test run.
        char c = os_ioctl(s32Fd, KV_IOC_LOG_STORE_ENABLE, &u32On) == 0 ? 'y' : 'n';
        (void)!write(aUp[1], &c, 1);
        (void)!read(aDown[0], &c, 1);  // until the parent has looked
        // Leaves without running exit handlers or flushing stdio buffers, which are copies of the
        // parent's.
        _exit(0);
    }
    char c = 0;
    // Blocks until the child has made its request, so the status is not read too early.
    ASSERT_EQ(read(aUp[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    KV_LOG_STORE_STATUS_S st = {0, 0};
    ASSERT_EQ(os_ioctl(s32Fd, KV_IOC_LOG_GET_STORE_STATUS, &st), 0);
    EXPECT_EQ(st.u32StoreActive, 1u);
    EXPECT_EQ(st.u32StoreClaimed, 1u);
    EXPECT_EQ(sdk::logStoreStatus().s32OwnerPid, s32Child);
    // Lets the child leave its read and exit; until here it had to live, as its end releases the
    // claim.
    ASSERT_EQ(write(aDown[1], "x", 1), 1);
    int s32Status = 0;
    ASSERT_EQ(waitpid(s32Child, &s32Status, 0), s32Child);
    EXPECT_EQ(WEXITSTATUS(s32Status), 0);
    for (int s32Pipe : {aUp[0], aUp[1], aDown[0], aDown[1]}) close(s32Pipe);
    // The owner's end ends the claim, as the kernel's does.
    auto released = [] { return sdk::logStoreStatus().u32StoreClaimed == 0; };
    // The release may come a little after waitpid() returns, so this looks again every 10 ms, for
    // 5 s at most.
    for (int i = 0; i < 500 && !released(); i++) usleep(10000);
    EXPECT_TRUE(released());
    EXPECT_EQ(sdk::logStoreStatus().s32OwnerPid, 0);
    // The argument is a switch, and a value other than 0 or 1 such as this one is refused.
    uint32_t u32Bad = 2;
    EXPECT_NE(os_ioctl(s32Fd, KV_IOC_LOG_STORE_ENABLE, &u32Bad), 0);
    os_close(s32Fd);
}

TEST_F(SdkDriverTest, ModuleLookupOffersAFreeIdUntilTheNameIsAdded) {
    int s32Fd = os_open("/dev/kv_module", O_RDWR);
    ASSERT_GE(s32Fd, 0);
    KV_MODULE_NAME_LOOKUP_S stLookup{};
    snprintf(stLookup.aszModuleName, sizeof(stLookup.aszModuleName), "abc");
    ASSERT_EQ(os_ioctl(s32Fd, KV_IOC_MODULE_LOOKUP, &stLookup), 0);
    // Status 0 means that the name is not registered and the ID is merely an offer; after the add
    // below the same lookup gives 1.
    EXPECT_EQ(stLookup.u32Status, 0u);
    KV_MODULE_REQUEST_S stAdd{};
    stAdd.u32ModuleID = stLookup.u32ModuleID;
    snprintf(stAdd.aszModuleName, sizeof(stAdd.aszModuleName), "abc");
    ASSERT_EQ(os_ioctl(s32Fd, KV_IOC_MODULE_ADD, &stAdd), 0);
    EXPECT_NE(os_ioctl(s32Fd, KV_IOC_MODULE_ADD, &stAdd), 0);
    // A fresh zeroed record, so that the ID compared below has to come from the driver and not
    // from the first lookup.
    KV_MODULE_NAME_LOOKUP_S stAgain{};
    snprintf(stAgain.aszModuleName, sizeof(stAgain.aszModuleName), "abc");
    ASSERT_EQ(os_ioctl(s32Fd, KV_IOC_MODULE_LOOKUP, &stAgain), 0);
    EXPECT_EQ(stAgain.u32Status, 1u);
    EXPECT_EQ(stAgain.u32ModuleID, stLookup.u32ModuleID);
    os_close(s32Fd);
}

TEST_F(SdkDriverTest, MediaMemoryMapsAnyDriversRegionByItsAddress) {
    int s32Log = os_open("/dev/kv_log", O_RDWR);
    int s32Mmz = os_open("/dev/mmz_userdev", O_RDWR);
    ASSERT_GE(s32Log, 0);
    ASSERT_GE(s32Mmz, 0);
    uint32_t u32Phys = 0;
    ASSERT_EQ(os_ioctl(s32Log, KV_IOC_LOG_GET_CONF_PHYADDR, &u32Phys), 0);
    KV_MMB_USER_REQUEST_S stMap{};
    stMap.u32PhyAddr = u32Phys;
    EXPECT_NE(os_ioctl(s32Mmz, KV_IOC_MMB_USER_REMAP, &stMap), 0);  // the flags must say 0x103
    stMap.u32Flags = KV_MMZ_MAP_FLAGS;
    ASSERT_EQ(os_ioctl(s32Mmz, KV_IOC_MMB_USER_REMAP, &stMap), 0);
    // The address returned is valid in this process. The table is indexed by module ID, so entry 1
    // is the module that logSetModule() changes below.
    auto *pstTable = reinterpret_cast<KV_LOG_MODULE_CONFIG_S *>(static_cast<uintptr_t>(stMap.u32UserAddr));
    EXPECT_STREQ(pstTable[1].aszModuleName, "COMMON");
    sdk::logSetModule(1, "COMMON", 5, 1);
    EXPECT_EQ(pstTable[1].u8Level, 5);  // the same bytes
    KV_MMB_USER_REQUEST_S stUnmap{};
    // The unmap request names the region by its physical address; the user address stays 0. The
    // second try fails as the mapping is gone.
    stUnmap.u32PhyAddr = u32Phys;
    EXPECT_EQ(os_ioctl(s32Mmz, KV_IOC_MMB_USER_UNMAP, &stUnmap), 0);
    EXPECT_NE(os_ioctl(s32Mmz, KV_IOC_MMB_USER_UNMAP, &stUnmap), 0);
    os_close(s32Mmz);
    os_close(s32Log);
}

TEST_F(SdkDriverTest, ProcReadWithoutAWorkerIsWithdrawn) {
    int s32Fd = os_open("/dev/kv_userproc", O_RDWR);
    ASSERT_GE(s32Fd, 0);
    KV_UPROC_ENTRY_REQUEST_S stEntry{};
    snprintf(stEntry.aszEntryName, sizeof(stEntry.aszEntryName), "e");
    // No command is fetched while the entry is being read in this test, so this value is not
    // called as a function.
    stEntry.u32ShowFn = 0x1234;
    ASSERT_EQ(os_ioctl(s32Fd, KV_IOC_UPROC_ADD_ENTRY, &stEntry), 0);
    std::string strText, strError;
    EXPECT_FALSE(sdk::procRead("", "e", &strText, 100, &strError));
    EXPECT_EQ(strError, "nobody fetched the command");
    EXPECT_FALSE(sdk::procRead("", "none", &strText, 100, &strError));
    EXPECT_EQ(strError, "no such entry");
    // An empty fetch when nothing is queued; the withdrawn command is gone.
    KV_UPROC_COMMAND_S stCmd;
    // Filled with 0xff so that the empty command string below must have been written by the
    // driver.
    memset(&stCmd, 0xff, sizeof(stCmd));
    ASSERT_EQ(os_ioctl(s32Fd, KV_IOC_UPROC_GET_CMD, &stCmd), 0);
    EXPECT_EQ(stCmd.aszCmd[0], '\0');
    EXPECT_NE(os_ioctl(s32Fd, KV_IOC_UPROC_WAKE_READ, nullptr), 0);  // nothing fetched
    os_close(s32Fd);
}

}  // namespace
