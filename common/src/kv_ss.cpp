// Clock and spread-spectrum controls: one request each on the system device, sent under
// the system lock by kv_sys_request (which fails while the device is closed).
#include "kv_ss.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include <kv_safestr.h>
#include <os/os_device.h>

#include "kv_ioctl_defs.h"
#include "kv_log.h"
#include "kv_sys_internal.h"

namespace {

// Binds exported setters and getters to request codes, with the work done in a few small helpers.
// DDR, GMAC and CI calls go straight through ss_set or ss_get, and I2C sends a two-word record of
// its own. The EMMC calls first pass ss_emmc_boot, which reads the kernel command line afresh on
// each call and lets the request through when it names the first MMC block device. The system
// device must have been opened beforehand, or the requests fail.
constexpr size_t kCmdlineBuf = 4096;

// The device gets the address of the parameter, a local copy, so the caller's value cannot change.
// No range is checked here.
int ss_set(unsigned long ulCode, int32_t s32Value) { return kv_sys_request(ulCode, &s32Value); }

// The caller's variable is written only when the device answered.
int ss_get(unsigned long ulCode, int32_t *ps32Value) {
    if (ps32Value == nullptr) {
        KV_ERR_COMMON("null pointer error\n");
        return -1;
    }
    int32_t s32Value = 0;
    int s32Ret = kv_sys_request(ulCode, &s32Value);
    if (s32Ret == 0) *ps32Value = s32Value;
    return s32Ret;
}

// The type check answers 0 for yes. A command line that cannot be read counts as no, with the
// message logged as well.
bool ss_emmc_boot(const char *pszMessage) {
    if (kv_ss_get_emmc_type() == 0) return true;
    KV_ERR_COMMON("%s", pszMessage);
    return false;
}

// Without eMMC boot this returns 0 and sends nothing, so a result of 0 does not prove that the
// setting was applied.
int ss_emmc_set(unsigned long ulCode, int32_t s32Value) {
    if (!ss_emmc_boot("Only support emmc device.\n")) return 0;
    return ss_set(ulCode, s32Value);
}

// The boot check comes before the null check in ss_get: without eMMC boot the result is 0 and the
// caller's variable keeps its old value.
int ss_emmc_get(unsigned long ulCode, int32_t *ps32Value, const char *pszMessage) {
    if (!ss_emmc_boot(pszMessage)) return 0;
    return ss_get(ulCode, ps32Value);
}

}  // namespace

extern "C" {

// Returns 0 when the first line of the command line contains "mmcblk0:", and -1 when it does not
// or cannot be read.
int kv_ss_get_emmc_type(void) {
    char szLine[kCmdlineBuf];
    if (memset_s(szLine, sizeof(szLine), 0, sizeof(szLine)) != EOK) {
        KV_ERR_COMMON("secure func call error\n");
        return -1;
    }
    int s32Fd = os_open("/proc/cmdline", O_RDONLY | O_CLOEXEC);
    if (s32Fd < 0) {
        KV_ERR_COMMON("Failed to open '/proc/cmdline'.\n");
        return -1;
    }
    // The first line, at most 4095 characters; the buffer keeps its terminating NUL.
    size_t szGot = 0;
    // A read may return less than asked, so the loop goes on until a newline, the end of the file
    // or a full buffer. After 1000 bytes, for example, the next read may add at most 3095.
    while (szGot < sizeof(szLine) - 1) {
        ssize_t sRet = os_read(s32Fd, szLine + szGot, sizeof(szLine) - 1 - szGot);
        // An interrupted read is repeated; another error ends the loop, and the bytes already read
        // are still searched.
        if (sRet < 0 && errno == EINTR) continue;
        if (sRet <= 0) break;
        szGot += static_cast<size_t>(sRet);
        if (memchr(szLine, '\n', szGot) != nullptr) break;
    }
    os_close(s32Fd);
    if (szGot == 0) {
        KV_ERR_COMMON("Failed to fgets string.\n");
        return -1;
    }
    char *pszEnd = static_cast<char *>(memchr(szLine, '\n', szGot));
    // Cuts the text at the newline so that strstr sees the first line alone. Without a newline the
    // zeroed buffer already ends the string.
    if (pszEnd != nullptr) *pszEnd = '\0';
    // The colon matters: "blkdevparts=mmcblk0:1M(boot)" matches, while "root=/dev/mmcblk0p3" alone
    // does not.
    return strstr(szLine, "mmcblk0:") != nullptr ? 0 : -1;
}

int KV_SS_DDR_SetClkEn(int32_t s32Value) { return ss_set(KV_IOC_SS_DDR_SET_CLK_EN, s32Value); }
int KV_SS_DDR_SetSpreadEn(int32_t s32Value) { return ss_set(KV_IOC_SS_DDR_SET_SPREAD_EN, s32Value); }
int KV_SS_DDR_SetSpreadDown(int32_t s32Value) { return ss_set(KV_IOC_SS_DDR_SET_SPREAD_DOWN, s32Value); }
int KV_SS_DDR_SetSpreadRatio(int32_t s32Value) { return ss_set(KV_IOC_SS_DDR_SET_SPREAD_RATIO, s32Value); }
int KV_SS_DDR_SetSpreadFreq(int32_t s32Value) { return ss_set(KV_IOC_SS_DDR_SET_SPREAD_FREQ, s32Value); }
int KV_SS_DDR_GetSpreadEn(int32_t *ps32Value) { return ss_get(KV_IOC_SS_DDR_GET_SPREAD_EN, ps32Value); }
int KV_SS_DDR_GetSpreadRatio(int32_t *ps32Value) { return ss_get(KV_IOC_SS_DDR_GET_SPREAD_RATIO, ps32Value); }
int KV_SS_DDR_GetSpreadFreq(int32_t *ps32Value) { return ss_get(KV_IOC_SS_DDR_GET_SPREAD_FREQ, ps32Value); }

int KV_SS_GMAC_SetClkEn(int32_t s32Value) { return ss_set(KV_IOC_SS_GMAC_SET_CLK_EN, s32Value); }
int KV_SS_GMAC_SetSpreadEn(int32_t s32Value) { return ss_set(KV_IOC_SS_GMAC_SET_SPREAD_EN, s32Value); }
int KV_SS_GMAC_SetSpreadDown(int32_t s32Value) { return ss_set(KV_IOC_SS_GMAC_SET_SPREAD_DOWN, s32Value); }
int KV_SS_GMAC_SetSpreadRatio(int32_t s32Value) { return ss_set(KV_IOC_SS_GMAC_SET_SPREAD_RATIO, s32Value); }
int KV_SS_GMAC_SetSpreadFreq(int32_t s32Value) { return ss_set(KV_IOC_SS_GMAC_SET_SPREAD_FREQ, s32Value); }

// The EMMC setters share the boot check in ss_emmc_set and so return 0 on other boards without a
// request.
int KV_SS_EMMC_SetClkEn(int32_t s32Value) { return ss_emmc_set(KV_IOC_SS_EMMC_SET_CLK_EN, s32Value); }
int KV_SS_EMMC_SetSpreadEn(int32_t s32Value) { return ss_emmc_set(KV_IOC_SS_EMMC_SET_SPREAD_EN, s32Value); }
int KV_SS_EMMC_SetSpreadDown(int32_t s32Value) { return ss_emmc_set(KV_IOC_SS_EMMC_SET_SPREAD_DOWN, s32Value); }
int KV_SS_EMMC_SetSpreadRatio(int32_t s32Value) { return ss_emmc_set(KV_IOC_SS_EMMC_SET_SPREAD_RATIO, s32Value); }
int KV_SS_EMMC_SetSpreadFreq(int32_t s32Value) { return ss_emmc_set(KV_IOC_SS_EMMC_SET_SPREAD_FREQ, s32Value); }
int KV_SS_EMMC_GetSpreadEn(int32_t *ps32Value) {
    return ss_emmc_get(KV_IOC_SS_EMMC_GET_SPREAD_EN, ps32Value, "Only support emmc device.\n");
}
int KV_SS_EMMC_GetSpreadRatio(int32_t *ps32Value) {
    return ss_emmc_get(KV_IOC_SS_EMMC_GET_SPREAD_RATIO, ps32Value, "only support emmc device.\n");
}
int KV_SS_EMMC_GetSpreadFreq(int32_t *ps32Value) {
    return ss_emmc_get(KV_IOC_SS_EMMC_GET_SPREAD_FREQ, ps32Value, "only support emmc device.\n");
}

int KV_CI_SetClkEn(int32_t s32Value) { return ss_set(KV_IOC_CI_SET_CLK_EN, s32Value); }

// The arguments enter the record in reverse order: a call with (1, 0) sends {0, 1}.
int KV_I2C_SetClkEn(uint32_t u32Arg1, uint32_t u32Arg2) {
    KV_SYS_I2C_CLK_REQUEST_S stReq = {u32Arg2, u32Arg1};
    return kv_sys_request(KV_IOC_I2C_SET_CLK_EN, &stReq);
}

}  // extern "C"
