// Clock and spread-spectrum controls: each one request on the system device. The eMMC
// controls are tested in a device booted from eMMC (SsEmmcBoot) and in one booted from
// SPI flash (SsOtherBoot, a run of its own).
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common_test_util.h"
#include "kv_ioctl_defs.h"
#include "kv_ss.h"
#include "kv_sys.h"

using namespace kvcommontest;

namespace {

// Checks the clock and spread-spectrum controls by table: a row ties a control to the request code
// it must send, and expectRequests runs through the rows. For a set it compares the journaled
// record with the value passed in; for a get, answerGets first plants a handler whose word the
// control must hand back. The fixture counts its starts so that teardown stops the library as
// often as a test left it started. The eMMC rows are kept apart because they send requests only in
// a device booted from eMMC; elsewhere they return 0 and send nothing.
struct SetOp {
    const char *pszName;
    int (*pfn)(int32_t);
    unsigned long ulCode;
};
struct GetOp {
    const char *pszName;
    int (*pfn)(int32_t *);
    unsigned long ulCode;
};

// Keeps the control's name as text for failure messages. The braces fit both row types, so the get
// tables use it too. Codes are given as plain numbers, so a changed constant in the header shows
// up as a mismatch.
#define KV_SET(name, code) {#name, name, code}
const SetOp g_astSets[] = {
    KV_SET(KV_SS_DDR_SetClkEn, 0x4004010f),       KV_SET(KV_SS_DDR_SetSpreadEn, 0x40040110),
    KV_SET(KV_SS_DDR_SetSpreadDown, 0x40040111),  KV_SET(KV_SS_DDR_SetSpreadRatio, 0x40040112),
    KV_SET(KV_SS_DDR_SetSpreadFreq, 0x40040113),  KV_SET(KV_SS_GMAC_SetClkEn, 0x40040117),
    KV_SET(KV_SS_GMAC_SetSpreadEn, 0x40040118),   KV_SET(KV_SS_GMAC_SetSpreadDown, 0x40040119),
    KV_SET(KV_SS_GMAC_SetSpreadRatio, 0x4004011a), KV_SET(KV_SS_GMAC_SetSpreadFreq, 0x4004011b),
    KV_SET(KV_CI_SetClkEn, 0x40040124),
};
const SetOp g_astEmmcSets[] = {
    KV_SET(KV_SS_EMMC_SetClkEn, 0x4004011c),      KV_SET(KV_SS_EMMC_SetSpreadEn, 0x4004011d),
    KV_SET(KV_SS_EMMC_SetSpreadDown, 0x4004011e), KV_SET(KV_SS_EMMC_SetSpreadRatio, 0x4004011f),
    KV_SET(KV_SS_EMMC_SetSpreadFreq, 0x40040120),
};
const GetOp g_astGets[] = {
    KV_SET(KV_SS_DDR_GetSpreadEn, 0x80040114),
    KV_SET(KV_SS_DDR_GetSpreadRatio, 0x80040115),
    KV_SET(KV_SS_DDR_GetSpreadFreq, 0x80040116),
};
const GetOp g_astEmmcGets[] = {
    KV_SET(KV_SS_EMMC_GetSpreadEn, 0x80040121),
    KV_SET(KV_SS_EMMC_GetSpreadRatio, 0x80040122),
    KV_SET(KV_SS_EMMC_GetSpreadFreq, 0x80040123),
};
#undef KV_SET

// The bytes of a value as a little-endian record holds them: 0x01020300 becomes 00 03 02 01.
std::vector<uint8_t> word(uint32_t u32) {
    return {static_cast<uint8_t>(u32), static_cast<uint8_t>(u32 >> 8), static_cast<uint8_t>(u32 >> 16),
            static_cast<uint8_t>(u32 >> 24)};
}

std::vector<ctl::Request> sysIoctls() { return requests(sdk::kSysPath); }

// The device answers each get with a value of its own: 0x5a000000 + the request number.
void answerGets(const GetOp *pstOps, size_t szCount) {
    for (size_t i = 0; i < szCount; i++) {
        ctl::handleIoctl(pstOps[i].ulCode, [](simkernel::SimFile &, unsigned long ulReq, void *pArg) -> long {
            // Derived from the request itself, so one handler serves all codes: 0x80040114 ends in
            // 0x14 and is answered with 0x5a000014.
            int32_t s32 = static_cast<int32_t>(0x5a000000u + (ulReq & 0xff));
            memcpy(pArg, &s32, sizeof(s32));
            return 0;
        });
    }
}

// Every set carries its value in its 4-byte record, every get returns the device's word.
void expectRequests(const SetOp *pstSets, size_t szSets, const GetOp *pstGets, size_t szGets) {
    for (size_t i = 0; i < szSets; i++) {
        const SetOp &op = pstSets[i];
        SCOPED_TRACE(op.pszName);
        // Emptied for each control, so the single request expected below is its own.
        ctl::clearJournal();
        // Differs from row to row and between its bytes, so a constant, a shortened value or a
        // wrong byte order is noticed. The third row, for instance, sends 0x01020302.
        const int32_t s32Value = static_cast<int32_t>(0x01020300u + i);
        EXPECT_EQ(op.pfn(s32Value), 0);
        auto vec = sysIoctls();
        ASSERT_EQ(vec.size(), 1u);
        EXPECT_EQ(vec[0].request, op.ulCode);
        EXPECT_EQ(vec[0].before, word(static_cast<uint32_t>(s32Value)));
    }
    answerGets(pstGets, szGets);
    for (size_t i = 0; i < szGets; i++) {
        const GetOp &op = pstGets[i];
        SCOPED_TRACE(op.pszName);
        ctl::clearJournal();
        // A value the device does not answer with, so a variable left untouched is recognised.
        int32_t s32Value = -7;
        EXPECT_EQ(op.pfn(&s32Value), 0);
        const uint32_t u32Want = 0x5a000000u + (op.ulCode & 0xff);
        EXPECT_EQ(static_cast<uint32_t>(s32Value), u32Want);
        auto vec = sysIoctls();
        ASSERT_EQ(vec.size(), 1u);
        EXPECT_EQ(vec[0].request, op.ulCode);
        // For a get the record matters after the call, when the device has filled it; for a set it
        // was the content before.
        EXPECT_EQ(vec[0].after, word(u32Want));
        // A null variable is refused before any request.
        ctl::clearJournal();
        EXPECT_EQ(op.pfn(nullptr), -1);
        EXPECT_TRUE(sysIoctls().empty());
    }
}

class SsTest : public KernelTest {
protected:
    void TearDown() override {
        // Stops once per start still open. A test that stops the library itself has to lower the
        // count as well.
        while (m_s32Starts > 0) {
            KV_SYS_DeInit();
            m_s32Starts--;
        }
        KernelTest::TearDown();
    }
    void start() {
        ASSERT_EQ(KV_SYS_Init(), 0);
        // Reached only if the start succeeded, since ASSERT_EQ returns from this helper on
        // failure; teardown then has nothing to stop.
        m_s32Starts++;
        ctl::clearJournal();
    }
    int m_s32Starts = 0;
};

TEST_F(SsTest, BeforeTheStartEveryControlFails) {
    for (const SetOp &op : g_astSets) EXPECT_EQ(op.pfn(1), -1) << op.pszName;
    for (const GetOp &op : g_astGets) {
        int32_t s32Value = -7;
        EXPECT_EQ(op.pfn(&s32Value), -1) << op.pszName;
        // A refused get must leave the caller's variable as it was.
        EXPECT_EQ(s32Value, -7) << op.pszName;
    }
    EXPECT_EQ(KV_I2C_SetClkEn(1, 1), -1);
    EXPECT_TRUE(sysIoctls().empty());
}

TEST_F(SsTest, EachControlIsOneRequestWithItsValue) {
    start();
    expectRequests(g_astSets, std::size(g_astSets), g_astGets, std::size(g_astGets));
}

TEST_F(SsTest, I2cRecordCarriesTheSecondArgumentFirst) {
    start();
    EXPECT_EQ(KV_I2C_SetClkEn(3, 1), 0);
    auto vec = sysIoctls();
    ASSERT_EQ(vec.size(), 1u);
    EXPECT_EQ(vec[0].request, 0x40080125ul);
    // Called with (3, 1), the record holds 1 in its first word and 3 in its second. The simulated
    // device reports the same order below.
    EXPECT_EQ(vec[0].before, (std::vector<uint8_t>{1, 0, 0, 0, 3, 0, 0, 0}));
    uint32_t u32Word0 = 0, u32Word1 = 0;
    ASSERT_TRUE(sdk::sysI2cClock(&u32Word0, &u32Word1));
    EXPECT_EQ(u32Word0, 1u);
    EXPECT_EQ(u32Word1, 3u);
}

TEST_F(SsTest, DeviceResultsPassThrough) {
    start();
    ctl::failNextIoctl(KV_IOC_SS_DDR_SET_CLK_EN, EIO);
    // The caller sees -1 and not the error number.
    EXPECT_EQ(KV_SS_DDR_SetClkEn(1), -1);
    ctl::returnNextIoctl(KV_IOC_SS_GMAC_SET_SPREAD_EN, 5);
    // A positive result is handed on unchanged, not reduced to success or failure.
    EXPECT_EQ(KV_SS_GMAC_SetSpreadEn(1), 5);
    ctl::failNextIoctl(KV_IOC_SS_DDR_GET_SPREAD_RATIO, EINVAL);
    int32_t s32Value = -7;
    EXPECT_EQ(KV_SS_DDR_GetSpreadRatio(&s32Value), -1);
    EXPECT_EQ(s32Value, -7);  // a failed get leaves the variable alone
    // The real driver answers a get with the value of its set.
    ctl::clearInjections();
    ASSERT_EQ(KV_SS_DDR_SetSpreadFreq(33), 0);
    ASSERT_EQ(KV_SS_DDR_GetSpreadFreq(&s32Value), 0);
    EXPECT_EQ(s32Value, 33);
    KV_SYS_DeInit();
    // Balances the stop just made, so that TearDown does not stop the library a second time.
    m_s32Starts--;
    EXPECT_EQ(KV_SS_DDR_SetClkEn(1), -1);  // closed again
}

// Adds nothing to the fixture; the separate name lets a test filter pick this suite for the
// matching boot.
class SsEmmcBoot : public SsTest {};

TEST_F(SsEmmcBoot, EmmcControlsAreRequestsToo) {
    // Ends the test at once in a device that was not booted from eMMC, where the requests expected
    // below would not be sent.
    ASSERT_EQ(kv_ss_get_emmc_type(), 0);
    start();
    expectRequests(g_astEmmcSets, std::size(g_astEmmcSets), g_astEmmcGets, std::size(g_astEmmcGets));
}

class SsOtherBoot : public SsTest {};

TEST_F(SsOtherBoot, EmmcControlsDoNothing) {
    EXPECT_EQ(kv_ss_get_emmc_type(), -1);
    {
        // Before the start the library's messages go to standard output.
        StdoutCapture stOut;
        EXPECT_EQ(KV_SS_EMMC_SetClkEn(1), 0);
        int32_t s32Value = -7;
        EXPECT_EQ(KV_SS_EMMC_GetSpreadRatio(&s32Value), 0);
        std::string strText = stOut.text();
        // Two messages that differ in their first letter; the set and the get together must
        // produce both.
        EXPECT_NE(strText.find("Only support emmc device."), std::string::npos) << strText;
        EXPECT_NE(strText.find("only support emmc device."), std::string::npos) << strText;
    }
    start();
    // Success is reported although nothing is sent, so a caller cannot tell from the result that
    // the control had no effect. For the gets below, the sign is the variable that keeps its -7.
    for (const SetOp &op : g_astEmmcSets) EXPECT_EQ(op.pfn(1), 0) << op.pszName;
    for (const GetOp &op : g_astEmmcGets) {
        int32_t s32Value = -7;
        EXPECT_EQ(op.pfn(&s32Value), 0) << op.pszName;
        EXPECT_EQ(s32Value, -7) << op.pszName;
    }
    EXPECT_TRUE(sysIoctls().empty());
    // The other controls work as ever.
    EXPECT_EQ(KV_SS_DDR_SetSpreadEn(1), 0);
    // Exactly one request in the journal also confirms that the eMMC controls before it added
    // none.
    EXPECT_EQ(sysIoctls().size(), 1u);
}

}  // namespace
