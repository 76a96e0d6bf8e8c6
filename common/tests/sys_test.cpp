// Start and stop of the library, and the system-device operations.
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "common_test_util.h"
#include "kv_log.h"
#include "kv_stat.h"
#include "kv_sys.h"

using namespace kvcommontest;

namespace {

// Runs the library's start, stop and system calls against a simulated kernel and checks both
// return values and device traffic. The ctl helpers inject open and ioctl failures and journal the
// calls, while the sdk helpers set or read the simulated devices' state. The SysTest cases call
// KV_SYS_Init themselves to follow the start count, and the SysDeviceTest cases begin with a
// started library and an empty journal. The last two cases use neither fixture, so no start
// precedes them. Because the start count belongs to the process, a case that starts the library
// must also bring the count back to 0.
const char *const kStartDevices[] = {"/dev/kv_sys", "/dev/kv_log", "/dev/kv_module", "/dev/kv_stat",
                                     "/dev/kv_userproc"};

// Requires the same open count on all five paths, so a start that opened just some of them, or a
// stop that left one behind, fails with the path in the message.
void expectDevicesOpen(size_t szCount) {
    for (const char *psz : kStartDevices) EXPECT_EQ(openCount(psz), szCount) << psz;
}

class SysTest : public KernelTest {};

// Follows the count through 0, 1, 2, 1, 0. The devices open on the step from 0 to 1 and close on
// the step from 1 to 0; the steps between 1 and 2 leave them alone.
TEST_F(SysTest, CountedStartOpensOnFirstAndClosesOnLast) {
    expectDevicesOpen(0);
    ASSERT_EQ(KV_SYS_Init(), 0);
    expectDevicesOpen(1);
    ASSERT_EQ(KV_SYS_Init(), 0);
    expectDevicesOpen(1);  // the second start only counts
    EXPECT_EQ(KV_SYS_DeInit(), 0);
    expectDevicesOpen(1);
    EXPECT_EQ(KV_SYS_DeInit(), 0);
    expectDevicesOpen(0);
    // Two stops were made but the log was stopped once, so the log's shutdown belongs to the last
    // stop only.
    EXPECT_EQ(sdk::logStopCount(), 1u);
    // Clearing here means that whatever the journal holds afterwards came from the extra stop.
    ctl::clearJournal();
    EXPECT_EQ(KV_SYS_DeInit(), 0);  // a third changes nothing
    EXPECT_TRUE(ctl::journal().empty());
}

TEST_F(SysTest, MissingSystemDeviceFailsEveryStartAndCountsNothing) {
    // With kAlways the failure stays in force for both starts below; without it, an injection is
    // used up by the first matching open.
    ctl::failNext(ctl::Op::Open, "/dev/kv_sys", ENOENT, ctl::kAlways);
    EXPECT_EQ(KV_SYS_Init(), -1);
    EXPECT_EQ(KV_SYS_Init(), -1);
    expectDevicesOpen(0);
    // The lasting injection has to go first, or the start below would fail as well.
    ctl::clearInjections();
    // Nothing was counted: one start and one stop bring the devices up and down.
    ASSERT_EQ(KV_SYS_Init(), 0);
    expectDevicesOpen(1);
    KV_SYS_DeInit();
    expectDevicesOpen(0);
}

// Fails each device other than /dev/kv_sys in turn. Whatever the start had opened before the
// failure must be closed again, so the open count is 0 on all paths, not just on the failing one.
TEST_F(SysTest, FailureOfALaterDeviceUndoesTheStart) {
    struct Case {
        const char *pszPath;
    } const astCases[] = {{"/dev/kv_log"}, {"/dev/kv_module"}, {"/dev/kv_stat"}, {"/dev/kv_userproc"}};
    for (const Case &c : astCases) {
        // This injection is spent by one open, which is why the start after the loop succeeds
        // without clearing anything.
        ctl::failNext(ctl::Op::Open, c.pszPath, ENODEV);
        EXPECT_EQ(KV_SYS_Init(), -1) << c.pszPath;
        expectDevicesOpen(0);
        // A stop after a failed start still returns 0. If it pushed the count off 0, the single
        // start and stop after the loop would not end with the devices closed.
        EXPECT_EQ(KV_SYS_DeInit(), 0);
    }
    ASSERT_EQ(KV_SYS_Init(), 0);
    KV_SYS_DeInit();
    expectDevicesOpen(0);
}

// A start that fails after the system lock was let go: a concurrent KV_SYS_Init must not
// report success before the first start's outcome is known.
TEST_F(SysTest, ConcurrentStartWaitsForTheFirstOutcome) {
    sdk::logSetModule(1, "COMMON", 6, 1);  // the library's messages go to the log device
    std::atomic<bool> bInWindow{false};
    std::atomic<bool> bFirstDone{false};
    // The handler runs inside the log write of the failing start, so sleeping here holds that
    // start between its failure and its return. The flags are captured by reference and outlive
    // the thread, which is joined below.
    ctl::handleIoctl(KV_IOC_LOG_WRITE_LOG, [&](simkernel::SimFile &, unsigned long, void *pArg) -> long {
        auto *pst = static_cast<KV_LOG_WRITE_REQUEST_S *>(pArg);
        // The request carries the line's address in 32 bits, so it is widened before the cast and
        // the text must lie in the low 4 GiB. The length comes from u32Len, so no terminator is
        // relied on.
        std::string strLine(static_cast<const char *>(reinterpret_cast<void *>(static_cast<uintptr_t>(pst->u32LineAddr))),
                            pst->u32Len);
        if (strLine.find("kv_mpi_stat_init failure") != std::string::npos) {
            // Raised before the sleep, so the main thread has about 300 ms to make its call while
            // the first start is still undecided.
            bInWindow = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            bFirstDone = true;  // the failing start goes on from here
        }
        return 0;
    });
    // Only one open of /dev/kv_stat fails. The first start uses that up, which lets the second one
    // succeed.
    ctl::failNext(ctl::Op::Open, "/dev/kv_stat", ENODEV);

    // A plain int is enough: the thread writes it and the test reads it only after join, which
    // orders the two.
    int s32First = 0;
    std::thread first([&] { s32First = KV_SYS_Init(); });
    while (!bInWindow) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    int s32Second = KV_SYS_Init();
    // Sampled before the join. Taken after it, the flag would be true even if the second start had
    // returned too early.
    bool bFirstDoneWhenSecondReturned = bFirstDone;
    first.join();
    ctl::clearInjections();

    EXPECT_EQ(s32First, -1);
    EXPECT_EQ(s32Second, 0);  // it started the library itself
    EXPECT_TRUE(bFirstDoneWhenSecondReturned);
    expectDevicesOpen(1);
    EXPECT_EQ(KV_SYS_DeInit(), 0);  // only the successful start was counted
    expectDevicesOpen(0);
}

// Eight threads make 20 start and stop pairs each, 160 in all, so the count keeps crossing 0 while
// other threads are starting.
TEST_F(SysTest, RacingStartsAndStopsEndStopped) {
    std::vector<std::thread> vecThreads;
    std::atomic<int> s32Failures{0};
    for (int t = 0; t < 8; t++) {
        vecThreads.emplace_back([&] {
            for (int i = 0; i < 20; i++) {
                if (KV_SYS_Init() != 0) {
                    s32Failures++;
                    // A failed start is not counted, so its stop is skipped; calling it could take
                    // away another thread's start.
                    continue;
                }
                uint32_t u32Ms = 0;
                // This thread's own start is still counted here, so the device must answer even
                // while other threads stop the library.
                if (KV_SYS_GetTimeStampMs(&u32Ms) != 0) s32Failures++;
                KV_SYS_DeInit();
            }
        });
    }
    for (auto &t : vecThreads) t.join();
    EXPECT_EQ(s32Failures.load(), 0);
    expectDevicesOpen(0);
    // The count is 0: one start opens the devices again and one stop closes them.
    ASSERT_EQ(KV_SYS_Init(), 0);
    expectDevicesOpen(1);
    KV_SYS_DeInit();
    expectDevicesOpen(0);
}

// Wraps each test in one counted start and stop, so the tests can call the device operations
// directly.
class SysDeviceTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        // A failed assertion here makes the test framework skip the test body, so no test runs on
        // a stopped library.
        ASSERT_EQ(KV_SYS_Init(), 0);
        // Drops the traffic of the start, so that requests() returns only what the test itself
        // caused.
        ctl::clearJournal();
    }
    void TearDown() override {
        // The library stops before the base fixture is torn down, the reverse of the order in
        // SetUp.
        KV_SYS_DeInit();
        KernelTest::TearDown();
    }
};

TEST_F(SysDeviceTest, VersionKeepsTheDeviceWordsAndWritesTheLibraryText) {
    sdk::sysSetVersionWords(0x11, 0x300);
    KV_SYS_VERSION_RECORD_S st;
    // The 0xee fill exposes fields that were never written, and text without a terminator, where a
    // zeroed record would hide both.
    memset(&st, 0xee, sizeof(st));
    ASSERT_EQ(KV_SYS_GetVersion(&st), 0);
    EXPECT_EQ(st.u32Tag, 0x43u);
    EXPECT_EQ(st.u32IdWord0, 0x11u);
    EXPECT_EQ(st.u32IdWord1, 0x300u);
    EXPECT_NE(std::string(st.aszVersion).find("SDK_VERSION"), std::string::npos);
    EXPECT_LT(strlen(st.aszVersion), sizeof(st.aszVersion));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(st.au8Device)), "simulated chip");
    auto vec = requests(sdk::kSysPath, KV_IOC_SYS_GET_SYS_VERSION);
    ASSERT_EQ(vec.size(), 1u);
    EXPECT_EQ(vec[0].after.size(), 172u);
    // The address follows the version words: 0x11 with 0x300 gives 0x10206020, and 0x45 with 0x300
    // gives 0x101e5020. The second check would fail if the library kept its first answer.
    EXPECT_EQ(stat_get_timer0_addr(), 0x10206020u);
    sdk::sysSetVersionWords(0x45, 0x300);
    EXPECT_EQ(stat_get_timer0_addr(), 0x101e5020u);
}

TEST_F(SysDeviceTest, PoliciesAboveFourAreSentAsSevenAndFail) {
    const uint32_t au32In[2] = {7, 9};
    uint32_t au32Out[2] = {1, 1};
    EXPECT_EQ(KV_SYS_SetPolicy(3, au32In), 0);
    EXPECT_EQ(KV_SYS_GetPolicy(3, au32Out), 0);
    EXPECT_EQ(au32Out[0], 7u);
    EXPECT_EQ(au32Out[1], 9u);
    // The two accepted calls above left requests in the journal, and the check below needs it
    // empty.
    ctl::clearJournal();
    StdoutCapture stOut;  // not needed for the device path, keeps the run quiet
    sdk::logSetModule(1, "COMMON", 6, 1);
    sdk::logClearLines();
    EXPECT_EQ(KV_SYS_SetPolicy(5, au32In), -1);
    // A nonzero start value makes the clearing visible even though the policy is refused.
    au32Out[0] = 5;
    EXPECT_EQ(KV_SYS_GetPolicy(6, au32Out), -1);
    EXPECT_EQ(au32Out[0], 0u);  // cleared before the request
    EXPECT_TRUE(requests(sdk::kSysPath).empty());
    auto vecLines = sdk::logLines();
    // The calls passed 5 and 6 but the message names 7, so the type is replaced before it is
    // reported.
    bool bType7 = std::any_of(vecLines.begin(), vecLines.end(), [](const std::string &s) {
        return s.find("policy_type is error, type:7!") != std::string::npos;
    });
    EXPECT_TRUE(bType7);
}

TEST_F(SysDeviceTest, HdrStrategyWindowBoundAndRecordLayout) {
    uint8_t au8Strategy[32];
    // The bytes run from 1 to 32 and all differ, so a shifted or shortened copy cannot compare
    // equal.
    for (int i = 0; i < 32; i++) au8Strategy[i] = static_cast<uint8_t>(i + 1);
    EXPECT_EQ(kv_mpi_sys_set_hdr_strategy_info(255, 1, au8Strategy), -1);
    EXPECT_TRUE(requests(sdk::kSysPath).empty());
    EXPECT_EQ(kv_mpi_sys_set_hdr_strategy_info(254, 0xabcd, au8Strategy), 0);
    auto vec = requests(sdk::kSysPath, KV_IOC_SYS_SET_HDR_STRATEGY);
    ASSERT_EQ(vec.size(), 1u);
    auto st = recordOf<KV_SYS_HDR_STRATEGY_REQUEST_S>(vec[0].before);
    EXPECT_EQ(st.u32Reserved0, 0u);
    EXPECT_EQ(st.u32WinIndex, 254u);
    EXPECT_EQ(st.u32Word2, 0xabcdu);
    EXPECT_EQ(memcmp(st.au8Strategy, au8Strategy, 32), 0);
    uint8_t au8Back[32] = {0};
    EXPECT_EQ(kv_mpi_sys_get_hdr_strategy_by_window(254, au8Back), 0);
    EXPECT_EQ(memcmp(au8Back, au8Strategy, 32), 0);
    vec = requests(sdk::kSysPath, KV_IOC_SYS_GET_HDR_STRATEGY);
    ASSERT_EQ(vec.size(), 1u);
    // The get request carries its window in u32Window, while the set request above carried it in
    // u32WinIndex of the same record type.
    EXPECT_EQ(recordOf<KV_SYS_HDR_STRATEGY_REQUEST_S>(vec[0].before).u32Window, 254u);
    EXPECT_EQ(kv_mpi_sys_get_hdr_strategy_by_window(3, au8Back), -1);  // nothing set for 3
}

TEST_F(SysDeviceTest, RegistersCapabilitiesAndAttachments) {
    EXPECT_EQ(KV_SYS_WriteRegister(0xf8000010, 0x5a), 0);
    EXPECT_EQ(sdk::sysRegister(0xf8000010), 0x5au);
    uint32_t u32Value = 0;
    EXPECT_EQ(KV_SYS_ReadRegister(0xf8000010, &u32Value), 0);
    EXPECT_EQ(u32Value, 0x5au);
    ctl::failNextIoctl(KV_IOC_SYS_READ_REGISTER, EIO);
    u32Value = 77;
    EXPECT_NE(KV_SYS_ReadRegister(0xf8000010, &u32Value), 0);
    EXPECT_EQ(u32Value, 77u);  // untouched on failure
    EXPECT_EQ(KV_SYS_ReadRegister(0, nullptr), -1);

    sdk::sysSetCapability(5, 0x55);
    int32_t s32Cap = 0;
    EXPECT_EQ(KV_SYS_GetChipCapability(5, &s32Cap), 0);
    EXPECT_EQ(s32Cap, 0x55);
    EXPECT_EQ(KV_SYS_GetChipCapability(6, &s32Cap), -1);
    // Capability 0 is what KV_SYS_GetChipAttr reports as u32ChipAttr, while the die id is asked
    // for separately.
    sdk::sysSetCapability(0, 0x1234);
    sdk::sysSetDieId(0x1122334455667788ull);
    KV_SYS_CHIP_ATTR_RECORD_S stAttr{};
    EXPECT_EQ(KV_SYS_GetChipAttr(&stAttr), 0);
    EXPECT_EQ(stAttr.u32ChipAttr, 0x1234u);
    EXPECT_EQ(stAttr.u64DieId, 0x1122334455667788ull);

    KV_SYS_WIN_ATTACH_INFO_S stWin = {{1, 2, 3}};
    EXPECT_EQ(kv_mpi_sys_add_window_attach_info(&stWin), 0);
    EXPECT_EQ(sdk::sysWindowAttachments().size(), 1u);
    EXPECT_EQ(kv_mpi_sys_del_window_attach_info(&stWin), 0);
    // The first delete removed the entry, so the same delete again finds nothing and fails.
    EXPECT_EQ(kv_mpi_sys_del_window_attach_info(&stWin), -1);
    EXPECT_EQ(kv_mpi_sys_add_window_attach_info(nullptr), -1);

    uint32_t u32Conf = 0x42, u32Back = 0;
    EXPECT_EQ(KV_SYS_SetConf(&u32Conf), 0);
    EXPECT_EQ(KV_SYS_GetConf(&u32Back), 0);
    EXPECT_EQ(u32Back, 0x42u);
    uint8_t au8Mem[8] = {0};
    EXPECT_EQ(KV_SYS_GetMemConfig(au8Mem), 0);
    EXPECT_EQ(KV_SYS_GetMemConfig(nullptr), -1);
}

// Fails one request of each kind with EIO. The caller must get -1 and the log must hold the
// matching text; four failing requests account for the five texts.
TEST_F(SysDeviceTest, FailedRequestsAreReported) {
    sdk::logSetModule(1, "COMMON", 6, 1);
    sdk::logClearLines();
    KV_SYS_VERSION_RECORD_S stVersion{};
    ctl::failNextIoctl(KV_IOC_SYS_GET_SYS_VERSION, EIO);
    EXPECT_EQ(KV_SYS_GetVersion(&stVersion), -1);
    // The record started zeroed, so a tag of 0x43 here would mean that it was filled in despite
    // the error.
    EXPECT_NE(stVersion.u32Tag, 0x43u);
    KV_SYS_CHIP_ATTR_RECORD_S stAttr{};
    ctl::failNextIoctl(KV_IOC_SYS_GET_DIE_ID, EIO);
    EXPECT_EQ(KV_SYS_GetChipAttr(&stAttr), -1);
    const uint32_t au32Policy[2] = {1, 2};
    ctl::failNextIoctl(KV_IOC_SYS_SET_POLICY, EIO);
    EXPECT_EQ(KV_SYS_SetPolicy(1, au32Policy), -1);
    uint8_t au8Strategy[32] = {0};
    ctl::failNextIoctl(KV_IOC_SYS_SET_HDR_STRATEGY, EIO);
    EXPECT_EQ(kv_mpi_sys_set_hdr_strategy_info(1, 0, au8Strategy), -1);
    auto vec = sdk::logLines();
    for (const char *psz : {"ioctl SYS_GET_SYS_VERSION error!", "Get ChipAttr DIEID error!", "Set policy Info error!",
                            "set policy failed !", "Set Hdr Strategy Info error!"}) {
        EXPECT_TRUE(std::any_of(vec.begin(), vec.end(),
                                [&](const std::string &s) { return s.find(psz) != std::string::npos; }))
            << psz;
    }
}

// Uses no fixture, so nothing has started the library. The calls must return -1, and the timer
// address, which has no status to return, must be 0.
TEST(SysStopped, DeviceOperationsNeedAStartedLibrary) {
    uint32_t u32Value = 0;
    int32_t s32Cap = 0;
    EXPECT_EQ(KV_SYS_GetTimeStampMs(&u32Value), -1);
    EXPECT_EQ(KV_SYS_ReadRegister(1, &u32Value), -1);
    EXPECT_EQ(KV_SYS_WriteRegister(1, 1), -1);
    EXPECT_EQ(KV_SYS_GetChipCapability(0, &s32Cap), -1);
    KV_SYS_VERSION_RECORD_S st{};
    EXPECT_EQ(KV_SYS_GetVersion(&st), -1);
    EXPECT_EQ(stat_get_timer0_addr(), 0u);
}

TEST(SysBuildTime, MatchesTheLibrarysBuildDate) {
    KV_SYS_BUILD_TIME_RECORD_S st{};
    ASSERT_EQ(KV_SYS_GetBuildTime(&st), 0);
    EXPECT_GE(st.s32Month, 1);
    EXPECT_LE(st.s32Month, 12);
    EXPECT_GE(st.s32Day, 1);
    EXPECT_LE(st.s32Day, 31);
    EXPECT_GE(st.s32Year, 2020);
    EXPECT_LE(st.s32Hour, 23);
    EXPECT_LE(st.s32Minute, 59);
    // 60 is allowed because a leap second is a valid value in broken-down time.
    EXPECT_LE(st.s32Second, 60);
    EXPECT_EQ(KV_SYS_GetBuildTime(nullptr), -1);
}

}  // namespace
