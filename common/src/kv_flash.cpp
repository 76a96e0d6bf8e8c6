// Flash access through small integer handles.
//
// g_stFlashMutex guards the handle table. A transfer copies its handle's context under
// the lock and runs without it, on a descriptor of its own, so a close while another
// thread transfers never pulls state from under it. Chip lookups (kv_bootargs.cpp, which
// has its own lock) run before the flash lock is taken, never under it.
#include "kv_flash.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/ioctl.h>
#include <mtd/mtd-abi.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <kv_safestr.h>
#include <os/os_device.h>

#include "kv_log.h"

// The kernel reads this record by its raw layout, so the build stops if the header's version
// differs: start at byte 0, length at byte 8, 16 bytes in all. The request code carries the same
// size: in 0x40104d14 the 0x10 is the 16 bytes, 0x4d is 'M' and 0x14 is request 20.
static_assert(sizeof(struct erase_info_user64) == 16, "MEMERASE64 record");
static_assert(offsetof(struct erase_info_user64, start) == 0, "MEMERASE64 record");
static_assert(offsetof(struct erase_info_user64, length) == 8, "MEMERASE64 record");
static_assert(MEMERASE64 == 0x40104d14u, "MEMERASE64 code");

namespace {

// alloc_handle joins this with the chip name, so a chip named "mmcblk0" is opened as
// "/dev/block/mmcblk0".
constexpr char kBlockDevDir[] = "/dev/block/";
// MTD erases go to this fixed node, while reads and writes of the same range go through the
// context's own path. Both take offsets from the start of the chip.
constexpr char kMtdDevice[] = "/dev/mtd/mtd0";
constexpr size_t kDevPathLen = 4096;
// Also the size of the static 0xFF buffer in block_erase, so a single piece can never be longer
// than this.
constexpr uint32_t kEraseChunk = 4096;

struct FlashContext;

// The operations of one kind of flash. Addresses are relative to the opened range, and each
// function tests the range itself. The result is the full length in bytes or -1, never a partial
// count; callers have already limited the length to INT_MAX so that it fits.
struct FlashOps {
    int (*pfnRead)(const FlashContext &stCtx, uint64_t u64Addr, uint8_t *pu8Buf, uint32_t u32Len);
    int (*pfnWrite)(const FlashContext &stCtx, uint64_t u64Addr, const uint8_t *pu8Buf, uint32_t u32Len);
    int (*pfnErase)(const FlashContext &stCtx, uint64_t u64Addr, uint64_t u64Len);
};

// Plain data with the path held inline, so memset clears a slot and a simple assignment makes a
// full copy. With its 4096-byte path, each copy that a transfer keeps on its stack is a little
// over 4 KiB.
struct FlashContext {
    uint32_t u32FlashType;
    uint64_t u64Start;   // of the range in the chip
    uint64_t u64Length;  // of the range
    // Zero marks a free slot. The calloc of the table, a close and a failed open leave it at zero.
    uint32_t u32InUse;
    char aszDevPath[kDevPathLen];
    const FlashOps *pstOps;
    // Borrowed from the chip lookup and never freed here. kv_flash_get_info follows it through a
    // copied context after the lock is released, so the chip and partition records must outlive
    // the handle.
    const KV_FLASH_CHIP_INFO_S *pstChip;
    const KV_FLASH_PART_INFO_S *pstPart;  // nullptr for a range opened by address
};

pthread_mutex_t g_stFlashMutex = PTHREAD_MUTEX_INITIALIZER;
// Allocated by the first open and kept from then on. Until that open it is null, which snapshot
// and kv_flash_close have to allow for.
FlashContext *g_pstHandleList = nullptr;  // KV_FLASH_HANDLE_MAX contexts, guarded by g_stFlashMutex

// Gives the log calls the exact type that %llx expects, whatever type uint64_t is on the platform.
unsigned long long ull(uint64_t u64) { return static_cast<unsigned long long>(u64); }

// [addr, addr + len) within [0, range): written so that nothing can wrap.
bool range_ok(uint64_t u64Addr, uint64_t u64Len, uint64_t u64Range) {
    // The subtraction is reached only when addr <= range, so it cannot go below zero. With range
    // 0x1000 and addr 0xf00, a length of 0x100 passes and 0x101 fails; addr 0x1000 passes only
    // with length 0.
    return u64Addr <= u64Range && u64Len <= u64Range - u64Addr;
}

// The range test, its failure logged under the caller's function name.
bool check_range_as(const char *pszFunction, const FlashContext &stCtx, uint64_t u64Addr, uint64_t u64Len) {
    if (range_ok(u64Addr, u64Len, stCtx.u64Length)) return true;
    // Calls the log function directly so that the name passed in appears in the message instead of
    // this helper's own.
    kv_log_out(KV_LOG_LEVEL_ERROR, KV_LOG_MODULE_COMMON, pszFunction, __LINE__,
               "Invalid input address range [%llx, %llx], valid range is [0,%llx)\n", ull(u64Addr),
               ull(u64Addr + u64Len), ull(stCtx.u64Length));
    return false;
}

bool check_range(const FlashContext &stCtx, uint64_t u64Addr, uint64_t u64Len) {
    return check_range_as(__FUNCTION__, stCtx, u64Addr, u64Len);
}

// Transfers return their length as an int with negative values for failure, so a length must fit:
// 0x7fffffff passes and 0x80000000 is refused.
bool check_length(uint64_t u64Len) {
    if (u64Len <= static_cast<uint64_t>(INT_MAX)) return true;
    KV_ERR_COMMON("Invalid length 0x%llx, at most 0x%x at a time\n", ull(u64Len), static_cast<unsigned>(INT_MAX));
    return false;
}

// Opens the block device at start + addr of the range; -1 when it cannot.
int open_at(const FlashContext &stCtx, uint64_t u64Addr, int s32Flags) {
    // Each call opens a new descriptor, so parallel transfers on one handle have separate file
    // positions and cannot disturb each other's seek.
    int s32Fd = os_open(stCtx.aszDevPath, s32Flags | O_LARGEFILE | O_CLOEXEC);
    if (s32Fd < 0) {
        KV_ERR_COMMON("Failed to open '%s': errorno %d\n", stCtx.aszDevPath, errno);
        return -1;
    }
    // Turns the address within the range into one on the chip: a range starting at 0x100000 and
    // address 0x2000 give 0x102000. Callers test the range first, so the sum stays inside what the
    // handle covers.
    uint64_t u64Offset = stCtx.u64Start + u64Addr;
    int64_t s64Ret = os_lseek(s32Fd, static_cast<int64_t>(u64Offset), SEEK_SET);
    // The position must be exactly the one asked for, since the transfer that follows starts
    // wherever the descriptor stands. The caller only receives -1, so the descriptor has to be
    // closed here.
    if (s64Ret < 0 || static_cast<uint64_t>(s64Ret) != u64Offset) {
        KV_ERR_COMMON("Failed to seek %s to 0x%llx ret=0x%llx, errorno %d.\n", stCtx.aszDevPath, ull(u64Offset),
                      static_cast<unsigned long long>(s64Ret), errno);
        os_close(s32Fd);
        return -1;
    }
    return s32Fd;
}

// Moves the whole length, resuming after short transfers; the bytes moved.
uint32_t read_all(int s32Fd, uint8_t *pu8Buf, uint32_t u32Len) {
    uint32_t u32Done = 0;
    // A request for 1000 bytes that first yields 600 goes on with the remaining 400 at buffer
    // offset 600. With length 0 the loop does not run and the result is 0.
    while (u32Done < u32Len) {
        ssize_t sRet = os_read(s32Fd, pu8Buf + u32Done, u32Len - u32Done);
        // A signal interrupted the call before anything moved, so the same piece is tried again.
        if (sRet < 0 && errno == EINTR) continue;
        // Zero means the end of the device and a negative value an error. Both stop the loop, and
        // the caller notices by comparing the count with the length it asked for.
        if (sRet <= 0) break;
        u32Done += static_cast<uint32_t>(sRet);
    }
    return u32Done;
}

uint32_t write_all(int s32Fd, const uint8_t *pu8Buf, uint32_t u32Len) {
    uint32_t u32Done = 0;
    while (u32Done < u32Len) {
        ssize_t sRet = os_write(s32Fd, pu8Buf + u32Done, u32Len - u32Done);
        if (sRet < 0 && errno == EINTR) continue;
        // A write that moves nothing also ends the loop; trying it again could spin forever.
        if (sRet <= 0) break;
        u32Done += static_cast<uint32_t>(sRet);
    }
    return u32Done;
}

// Succeeds only when the whole length was read. After a failure the buffer may already hold the
// first part of the data.
int normal_read(const FlashContext &stCtx, uint64_t u64Addr, uint8_t *pu8Buf, uint32_t u32Len) {
    if (!check_range(stCtx, u64Addr, u32Len)) return -1;
    int s32Fd = open_at(stCtx, u64Addr, O_RDONLY);
    if (s32Fd < 0) return -1;
    uint32_t u32Done = read_all(s32Fd, pu8Buf, u32Len);
    // Taken before the close, which may overwrite errno, so that the message below reports the
    // read's own error.
    int s32Errno = errno;
    os_close(s32Fd);
    if (u32Done != u32Len) {
        KV_ERR_COMMON("Failed to read addr=0x%llx len=0x%llx, ret=0x%llx, errorno %d.\n", ull(u64Addr), ull(u32Len),
                      ull(u32Done), s32Errno);
        return -1;
    }
    return static_cast<int>(u32Len);
}

int normal_write(const FlashContext &stCtx, uint64_t u64Addr, const uint8_t *pu8Buf, uint32_t u32Len) {
    if (!check_range(stCtx, u64Addr, u32Len)) return -1;
    // O_SYNC makes a write return only once the data has been handed to the device, so success
    // here does not just mean that it reached the page cache.
    int s32Fd = open_at(stCtx, u64Addr, O_RDWR | O_SYNC);
    if (s32Fd < 0) return -1;
    uint32_t u32Done = write_all(s32Fd, pu8Buf, u32Len);
    int s32Errno = errno;
    os_close(s32Fd);
    if (u32Done != u32Len) {
        KV_ERR_COMMON("Failed to write addr=0x%llx len=0x%llx, ret=0x%llx, errorno %d.\n", ull(u64Addr), ull(u32Len),
                      ull(u32Done), s32Errno);
        // Nothing is rolled back: the bytes written before the failure stay on the flash.
        return -1;
    }
    return static_cast<int>(u32Len);
}

// Keeps a name of its own so that range errors of an MTD erase can be told apart in the log from
// those of other transfers, which appear under check_range.
bool spi_flash_erase_check(const FlashContext &stCtx, uint64_t u64Addr, uint64_t u64Len) {
    return check_range_as(__FUNCTION__, stCtx, u64Addr, u64Len);
}

// MTD: the erase request of the MTD device, on whole 64 KiB blocks.
int spi_erase(const FlashContext &stCtx, uint64_t u64Addr, uint64_t u64Len) {
    if (!spi_flash_erase_check(stCtx, u64Addr, u64Len)) return -1;
    uint64_t u64Offset = stCtx.u64Start + u64Addr;
    // Alignment is tested on the chip offset, not on the caller's address, because the device
    // erases blocks of the chip. With a range starting at 0x8000, address 0 fails while address
    // 0x8000 gives 0x10000 and passes. The length must be a multiple of 64 KiB as well.
    if (u64Offset % KV_FLASH_MTD_BLOCK_SIZE != 0 || u64Len % KV_FLASH_MTD_BLOCK_SIZE != 0) {
        KV_ERR_COMMON("Invalid input address %llx, len %llx, must align by 0x%x\n", ull(u64Offset), ull(u64Len),
                      KV_FLASH_MTD_BLOCK_SIZE);
        return -1;
    }
    int s32Fd = os_open(kMtdDevice, O_RDWR | O_SYNC | O_CLOEXEC);
    if (s32Fd < 0) {
        KV_ERR_COMMON("Failed to open '%s': errorno %d\n", kMtdDevice, errno);
        return -1;
    }
    struct erase_info_user64 stErase = {};
    stErase.start = u64Offset;
    stErase.length = u64Len;
    int s32Ret = os_ioctl(s32Fd, MEMERASE64, &stErase);
    // Saved before the close for the same reason as in the transfers.
    int s32Errno = errno;
    os_close(s32Fd);
    if (s32Ret != 0) {
        KV_ERR_COMMON("Failed to erase addr=0x%llx len=0x%llx, ret=%d, errorno %d.\n", ull(u64Offset), ull(u64Len),
                      s32Ret, s32Errno);
        return -1;
    }
    return static_cast<int>(u64Len);
}

// eMMC and SD: 0xFF bytes over the range, 4 KiB at a time.
int block_erase(const FlashContext &stCtx, uint64_t u64Addr, uint64_t u64Len) {
    if (!check_range(stCtx, u64Addr, u64Len)) return -1;
    int s32Fd = open_at(stCtx, u64Addr, O_RDWR | O_SYNC);
    if (s32Fd < 0) return -1;
    // Built once, on the first erase; C++ makes that initialization thread-safe. Later calls share
    // the buffer and only read it. The constructor is needed because a plain static array would
    // start out as zeros.
    static const struct Ones {
        uint8_t au8[kEraseChunk];
        Ones() { memset(au8, 0xff, sizeof(au8)); }
    } s_stOnes;
    uint64_t u64Done = 0;
    // Assumes success and is replaced by -1 when a piece fails, so one return serves both
    // outcomes.
    int s32Ret = static_cast<int>(u64Len);
    while (u64Done < u64Len) {
        // Full chunks first, then the rest: a length of 10000 is written as 4096, 4096 and 1808
        // bytes.
        uint32_t u32Piece = static_cast<uint32_t>(u64Len - u64Done < kEraseChunk ? u64Len - u64Done : kEraseChunk);
        uint32_t u32Written = write_all(s32Fd, s_stOnes.au8, u32Piece);
        if (u32Written != u32Piece) {
            KV_ERR_COMMON("Failed to erase addr=0x%llx len=0x%llx.ret=0x%llx\n", ull(u64Addr + u64Done), ull(u32Piece),
                          ull(u32Written));
            s32Ret = -1;
            // Leaves the loop instead of returning, so that the descriptor is still closed below.
            // Pieces already written keep their 0xFF bytes.
            break;
        }
        u64Done += u32Piece;
    }
    os_close(s32Fd);
    return s32Ret;
}

// The two tables differ only in the erase: an MTD range needs the device's erase request, a block
// device is overwritten.
const FlashOps g_stMtdOps = {normal_read, normal_write, spi_erase};
const FlashOps g_stBlockOps = {normal_read, normal_write, block_erase};

const FlashOps *ops_of_type(uint32_t u32Type) {
    switch (u32Type) {
    case KV_FLASH_TYPE_MTD: return &g_stMtdOps;
    case KV_FLASH_TYPE_EMMC:
    case KV_FLASH_TYPE_SD: return &g_stBlockOps;
    // A type without operations makes alloc_handle fail, so an open handle never has a null table.
    default: return nullptr;
    }
}

// Takes a free handle for the range; -1 when none is left or the context cannot be set.
int alloc_handle(const KV_FLASH_CHIP_INFO_S *pstChip, const KV_FLASH_PART_INFO_S *pstPart, uint64_t u64Start,
                 uint64_t u64Length) {
    KV_DBG_COMMON("Get Info: type=%d, name=%s\n", static_cast<int>(pstChip->u32FlashType), pstChip->aszName);
    pthread_mutex_lock(&g_stFlashMutex);
    if (g_pstHandleList == nullptr) {
        // calloc leaves each slot with u32InUse at zero, so the new table starts with all handles
        // free.
        g_pstHandleList = static_cast<FlashContext *>(calloc(KV_FLASH_HANDLE_MAX, sizeof(FlashContext)));
        if (g_pstHandleList == nullptr) {
            pthread_mutex_unlock(&g_stFlashMutex);
            KV_ERR_COMMON("Failed to alloc memory for handle_list\n");
            return -1;
        }
    }
    // The lowest free slot wins, so numbers are reused: with 0, 1 and 2 open, closing 1 makes the
    // next open return 1. A caller that keeps a closed handle may therefore reach someone else's
    // range.
    int s32Handle = 0;
    while (s32Handle < KV_FLASH_HANDLE_MAX && g_pstHandleList[s32Handle].u32InUse != 0) s32Handle++;
    if (s32Handle == KV_FLASH_HANDLE_MAX) {
        pthread_mutex_unlock(&g_stFlashMutex);
        KV_ERR_COMMON("Failed to get valid handle\n");
        return -1;
    }
    FlashContext &stCtx = g_pstHandleList[s32Handle];
    memset(&stCtx, 0, sizeof(stCtx));
    // Only the text is chosen under the lock. It is logged after the unlock, so the flash lock is
    // not held while the log takes its own.
    const char *pszError = nullptr;
    if (snprintf_s(stCtx.aszDevPath, sizeof(stCtx.aszDevPath), sizeof(stCtx.aszDevPath) - 1, "%s%s", kBlockDevDir,
                   pstChip->aszName) < 0) {
        pszError = "snprintf_s error!\n";
    } else if ((stCtx.pstOps = ops_of_type(pstChip->u32FlashType)) == nullptr) {
        pszError = "Set flash context error!\n";
    }
    if (pszError != nullptr) {
        // Removes the half-filled context so that the slot is free for the next open.
        memset(&stCtx, 0, sizeof(stCtx));
        pthread_mutex_unlock(&g_stFlashMutex);
        KV_ERR_COMMON("%s", pszError);
        return -1;
    }
    stCtx.u32FlashType = pstChip->u32FlashType;
    stCtx.u64Start = u64Start;
    stCtx.u64Length = u64Length;
    stCtx.pstChip = pstChip;
    stCtx.pstPart = pstPart;
    // The slot is filled and marked within one hold of the lock, so snapshot sees it either free
    // or complete.
    stCtx.u32InUse = 1;
    pthread_mutex_unlock(&g_stFlashMutex);
    return s32Handle;
}

// A copy of an open handle's context; false (logged) for an invalid or closed handle.
bool snapshot(int s32Handle, FlashContext *pstCtx) {
    if (s32Handle < 0 || s32Handle >= KV_FLASH_HANDLE_MAX) {
        KV_ERR_COMMON("Input handle %d is invalid!\n", s32Handle);
        return false;
    }
    pthread_mutex_lock(&g_stFlashMutex);
    bool bOpen = g_pstHandleList != nullptr && g_pstHandleList[s32Handle].u32InUse != 0;
    // Copies the whole context by value, so a close or a reuse of the slot afterwards does not
    // change what the caller works with.
    if (bOpen) *pstCtx = g_pstHandleList[s32Handle];
    pthread_mutex_unlock(&g_stFlashMutex);
    if (!bOpen) KV_ERR_COMMON("Input handle %d is not opend!\n", s32Handle);
    return bOpen;
}

}  // namespace

extern "C" {

int kv_flash_open_by_type_and_addr(uint32_t u32FlashType, uint64_t u64Addr, uint64_t u64Len) {
    // An address means nothing without a particular chip, so KV_FLASH_TYPE_ANY is refused here,
    // unlike in the open by name. An empty range is refused too.
    if (u32FlashType >= KV_FLASH_TYPE_ANY || u64Len == 0) {
        KV_ERR_COMMON("Invalid input parameters\n");
        return -1;
    }
    KV_FLASH_CHIP_INFO_S *pstChip = nullptr;
    if (cmdline_get_info(u32FlashType, nullptr, &pstChip, nullptr) != 0) {
        KV_ERR_COMMON("Failed to get valid chip info by flash_type=%d\n", static_cast<int>(u32FlashType));
        return -1;
    }
    // Checking once against the chip size is what lets later transfers test only against the
    // length of the range.
    if (!range_ok(u64Addr, u64Len, pstChip->u64Size)) {
        KV_ERR_COMMON("Invalid addr=%llx, len=%llx is out of chip size %llx\n", ull(u64Addr), ull(u64Len),
                      ull(pstChip->u64Size));
        return -1;
    }
    return alloc_handle(pstChip, nullptr, u64Addr, u64Len);
}

int kv_flash_open_by_type_and_name(uint32_t u32FlashType, const char *pszPartName) {
    // KV_FLASH_TYPE_ANY itself is allowed, and kv_flash_open_by_name relies on that.
    if (u32FlashType > KV_FLASH_TYPE_ANY || pszPartName == nullptr) {
        KV_ERR_COMMON("Invalid input parameters\n");
        return -1;
    }
    KV_FLASH_CHIP_INFO_S *pstChip = nullptr;
    KV_FLASH_PART_INFO_S *pstPart = nullptr;
    if (cmdline_get_info(u32FlashType, pszPartName, &pstChip, &pstPart) != 0) {
        KV_ERR_COMMON("Failed to get valid partition info by flash_type=%d, partition_name=%s\n",
                      static_cast<int>(u32FlashType), pszPartName);
        return -1;
    }
    return alloc_handle(pstChip, pstPart, pstPart->u64StartAddr, pstPart->u64Size);
}

int kv_flash_open_by_name(const char *pszPartName) {
    return kv_flash_open_by_type_and_name(KV_FLASH_TYPE_ANY, pszPartName);
}

// Returns 0 in every case, also for a number out of range or a handle that is already closed.
int kv_flash_close(int s32Handle) {
    if (s32Handle < 0 || s32Handle >= KV_FLASH_HANDLE_MAX) return 0;
    pthread_mutex_lock(&g_stFlashMutex);
    // Clearing the whole slot also clears u32InUse, which frees the handle. A transfer under way
    // continues on its own copy.
    if (g_pstHandleList != nullptr) memset(&g_pstHandleList[s32Handle], 0, sizeof(FlashContext));
    pthread_mutex_unlock(&g_stFlashMutex);
    return 0;
}

int kv_flash_read(int s32Handle, uint64_t u64Addr, uint8_t *pu8Buf, uint32_t u32Len) {
    if (pu8Buf == nullptr) {
        KV_ERR_COMMON("Invalid input parameters\n");
        return -1;
    }
    if (!check_length(u32Len)) return -1;
    // Left uninitialized because snapshot fills it completely or returns false, and then it is not
    // used.
    FlashContext stCtx;
    if (!snapshot(s32Handle, &stCtx)) return -1;
    return stCtx.pstOps->pfnRead(stCtx, u64Addr, pu8Buf, u32Len);
}

// With KV_FLASH_WRITE_ERASE_FIRST the same range is erased before it is written. The result is
// that of the write alone.
int kv_flash_write(int s32Handle, uint64_t u64Addr, const uint8_t *pu8Buf, uint32_t u32Len, uint32_t u32Flags) {
    if (pu8Buf == nullptr) {
        KV_ERR_COMMON("Invalid input parameters\n");
        return -1;
    }
    if (u32Flags != KV_FLASH_WRITE_NORMAL && u32Flags != KV_FLASH_WRITE_ERASE_FIRST) {
        KV_ERR_COMMON("Invalid input parameters flags:%u\n", u32Flags);
        return -1;
    }
    if (!check_length(u32Len)) return -1;
    FlashContext stCtx;
    if (!snapshot(s32Handle, &stCtx)) return -1;
    // A failed erase is logged but does not stop the write. On MTD, for example, a length of 100
    // is refused by the alignment test, and the 100 bytes are then written without an erase.
    if (u32Flags == KV_FLASH_WRITE_ERASE_FIRST &&
        stCtx.pstOps->pfnErase(stCtx, u64Addr, u32Len) != static_cast<int>(u32Len)) {
        KV_ERR_COMMON("Failed to erase flash before writing, flash writing probably is not effect.\n");
    }
    return stCtx.pstOps->pfnWrite(stCtx, u64Addr, pu8Buf, u32Len);
}

int kv_flash_erase(int s32Handle, uint64_t u64Addr, uint64_t u64Len) {
    // Here the length is 64 bits wide, so this test also keeps the erase result from being cut
    // when it is returned as an int.
    if (!check_length(u64Len)) return -1;
    FlashContext stCtx;
    if (!snapshot(s32Handle, &stCtx)) return -1;
    return stCtx.pstOps->pfnErase(stCtx, u64Addr, u64Len);
}

int kv_flash_get_info(int s32Handle, KV_FLASH_INFO_RECORD_S *pstInfo) {
    if (pstInfo == nullptr) {
        KV_ERR_COMMON("Invalid input parameters\n");
        return -1;
    }
    FlashContext stCtx;
    if (!snapshot(s32Handle, &stCtx)) return -1;
    uint64_t u64BlockSize = 0;
    switch (stCtx.u32FlashType) {
    case KV_FLASH_TYPE_MTD: u64BlockSize = KV_FLASH_MTD_BLOCK_SIZE; break;
    case KV_FLASH_TYPE_EMMC: u64BlockSize = KV_FLASH_EMMC_BLOCK_SIZE; break;
    case KV_FLASH_TYPE_SD: u64BlockSize = KV_FLASH_SD_BLOCK_SIZE; break;
    default:
        KV_ERR_COMMON("Invalid flash type %d\n", static_cast<int>(stCtx.u32FlashType));
        return -1;
    }
    // Field by field: a caller's record may end at the last field.
    pstInfo->u64ChipSize = stCtx.pstChip->u64Size;
    // A range opened by address has no partition, so the chip size is reported, not the length
    // that was given at the open.
    pstInfo->u64PartSize = stCtx.pstPart != nullptr ? stCtx.pstPart->u64Size : stCtx.pstChip->u64Size;
    pstInfo->u64BlockSize = u64BlockSize;
    pstInfo->u32FlashType = stCtx.u32FlashType;
    return 0;
}

}  // extern "C"
