// Boot arguments and the flash chip list.
//
// The list is built once, under g_stBootargsMutex, by the first lookup that finds none;
// after that it is never changed nor freed, so the records handed out stay valid. Lock
// order: the flash lock (kv_flash.cpp) is never held while a lookup runs here.
#include "kv_bootargs.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include <kv_safestr.h>
#include <os/os_device.h>

#include "kv_bootargs_internal.h"
#include "kv_log.h"

namespace {

// get_bootargs keeps one byte for the NUL, so at most 1023 characters of the command line are
// parsed.
constexpr size_t kBootargsBuf = 1024;
// Also the size of the buffers for one chip entry and one partition, so any piece cut out of the
// collected text fits them without a further check.
constexpr size_t kPartsArgsBuf = 1024;
constexpr size_t kSizeFileRead = 128;
constexpr size_t kSizeTextBuf = 32;  // "99999999999G" and the like
constexpr uint64_t kRestOfChip = UINT64_MAX;  // size of a "-" partition until it is laid out

// The order matters: chips from the first argument come first in the list, and lookups return the
// first match.
const char *const g_apszPartArgs[] = {"blkdevparts=", "mtdparts="};

// Initialised statically, so a lookup can be the first call into this code from any thread.
pthread_mutex_t g_stBootargsMutex = PTHREAD_MUTEX_INITIALIZER;
KV_FLASH_CHIP_INFO_S *g_pstChipList = nullptr;  // guarded by g_stBootargsMutex

// The cast is needed because isspace is undefined for negative values, which a plain char above
// 127 can have.
bool is_blank(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

// The value of the argument that starts with pszKey ("mtdparts="), up to the next white
// space (the command line ends in a newline); nullptr when no argument starts so.
const char *find_arg(const char *pszArgs, const char *pszKey, size_t *pszLen) {
    // Walks the text argument by argument and compares only at the start of each, so a key in the
    // middle of another argument is not found. The returned value points into pszArgs and is not
    // NUL-terminated at its end; callers must use *pszLen. When an argument is repeated, the first
    // one counts.
    size_t szKey = strlen(pszKey);
    const char *psz = pszArgs;
    while (*psz != '\0') {
        while (*psz != '\0' && is_blank(*psz)) psz++;
        const char *pszEnd = psz;
        while (*pszEnd != '\0' && !is_blank(*pszEnd)) pszEnd++;
        if (static_cast<size_t>(pszEnd - psz) >= szKey && strncmp(psz, pszKey, szKey) == 0) {
            *pszLen = static_cast<size_t>(pszEnd - psz) - szKey;
            return psz + szKey;
        }
        psz = pszEnd;
    }
    return nullptr;
}

// The partition texts of both arguments, each ending in ';'.
int collect_parts_args(const char *pszArgs, char *pszOut, size_t szOut) {
    // Appends to pszOut, which must therefore start as an empty string. For
    // "blkdevparts=mmcblk0:4M(boot),-(data)" the result is "mmcblk0:4M(boot),-(data);". One
    // argument of the two is enough; it fails when neither has a value.
    pszOut[0] = '\0';
    bool bAny = false;
    for (const char *pszKey : g_apszPartArgs) {
        size_t szLen = 0;
        const char *pszValue = find_arg(pszArgs, pszKey, &szLen);
        // An argument with an empty value counts as absent, which also keeps the look at its last
        // character below within the value.
        if (pszValue == nullptr || szLen == 0) {
            KV_INFO_COMMON("Bootargs doesn't has %s arg.\n", pszKey);
            continue;
        }
        size_t szHave = strlen(pszOut);
        // The closing ';' is added only when the value lacks one, because
        // kv_bootargs_build_chip_list relies on finding a ';' after every entry.
        bool bSemicolon = pszValue[szLen - 1] != ';';
        size_t szNeed = szHave + szLen + (bSemicolon ? 1 : 0);
        // Text that does not fit fails as a whole instead of being cut, since a cut could turn one
        // partition into a different valid one. With 1024 bytes, up to 1023 characters are
        // accepted, the added ';' included.
        if (szNeed > szOut - 1) {
            KV_ERR_COMMON("chips_args buf size %zu is too small, need %zu at least!\n", szOut, szNeed + 1);
            return -1;
        }
        if (strncat_s(pszOut, szOut, pszValue, szLen) != EOK ||
            (bSemicolon && strncat_s(pszOut, szOut, ";", 1) != EOK)) {
            KV_ERR_COMMON("strncat_s error from %s , len = %u!\n", pszKey, static_cast<unsigned>(szLen));
            return -1;
        }
        bAny = true;
    }
    if (!bAny) {
        KV_ERR_COMMON("Can't get any part arg, please check bootargs.\n");
        return -1;
    }
    return 0;
}

void free_parts(KV_FLASH_PART_INFO_S *pstPart) {
    while (pstPart != nullptr) {
        KV_FLASH_PART_INFO_S *pstNext = pstPart->pstNext;
        delete pstPart;
        pstPart = pstNext;
    }
}

// "<digits><K|M|G>" (either case) in bytes, or "-" for the rest of the chip. 0 on a bad
// unit, a size of 0 or a size that does not fit 64 bits.
uint64_t parse_part_size(const char *pszText) {
    // The marker cannot collide with a written size: every such size is shifted left by at least
    // 10 bits, so its low bits are zero.
    if (strcmp(pszText, "-") == 0) return kRestOfChip;
    size_t szLen = strlen(pszText);
    char cUnit = szLen > 0 ? pszText[szLen - 1] : '\0';
    // A unit alone, such as "M", has no digits and is refused. So is a size with an offset, such
    // as "4M@1M", because everything before the last character must be a digit.
    bool bDigits = szLen > 1;
    for (size_t i = 0; i + 1 < szLen; i++) {
        if (!isdigit(static_cast<unsigned char>(pszText[i]))) bDigits = false;
    }
    unsigned uShift = 0;
    switch (cUnit) {
    case 'K': case 'k': uShift = 10; break;
    case 'M': case 'm': uShift = 20; break;
    case 'G': case 'g': uShift = 30; break;
    default: bDigits = false; break;
    }
    uint64_t u64Number = 0;
    if (bDigits) {
        for (size_t i = 0; i + 1 < szLen; i++) {
            unsigned uDigit = static_cast<unsigned>(pszText[i] - '0');
            // Both steps check for overflow, and a number too large becomes 0, which takes the
            // same error path as a malformed one.
            if (__builtin_mul_overflow(u64Number, 10u, &u64Number) ||
                __builtin_add_overflow(u64Number, uDigit, &u64Number)) {
                u64Number = 0;
                break;
            }
        }
    }
    uint64_t u64Size = 0;
    // Comparing with the shifted-down maximum before shifting keeps bits from being lost. "4M"
    // gives 4 << 20 = 4194304, while for G the largest number accepted is 17179869183, as one more
    // would need 2^64 bytes.
    if (u64Number != 0 && u64Number <= (UINT64_MAX >> uShift)) u64Size = u64Number << uShift;
    if (u64Size == 0) {
        // The number and its unit as written.
        char szNumber[kSizeTextBuf] = {0};
        (void)strncpy_s(szNumber, sizeof(szNumber), pszText, szLen > 0 ? szLen - 1 : 0);
        KV_ERR_COMMON("Failed to change [%s%c] to size number\n", szNumber, cUnit);
    }
    return u64Size;
}

// One "size(name)" of a chip; nullptr on a malformed one.
KV_FLASH_PART_INFO_S *create_part(const char *pszArg) {
    // Uses the first '(' and the first ')', and needs at least one character before and between
    // them. Text after the ')' is ignored, so "4M(boot)ro" is read like "4M(boot)". The caller
    // owns the returned node, whose start address is set later by improve_part_list.
    const char *pszOpen = strchr(pszArg, '(');
    const char *pszClose = strchr(pszArg, ')');
    if (pszOpen == nullptr || pszClose == nullptr || pszClose < pszOpen || pszOpen == pszArg ||
        pszClose == pszOpen + 1) {
        KV_ERR_COMMON("Part arg: %s is invalid format, please check bootargs config.\n", pszArg);
        return nullptr;
    }
    int s32SizeLen = static_cast<int>(pszOpen - pszArg);
    char szSize[kSizeTextBuf] = {0};
    // The length is checked before the copy so that an overlong size is rejected here rather than
    // passed on to the string function.
    if (static_cast<size_t>(s32SizeLen) >= sizeof(szSize) ||
        strncpy_s(szSize, sizeof(szSize), pszArg, static_cast<size_t>(s32SizeLen)) != EOK) {
        KV_ERR_COMMON("Failed to strncpy from %s, count %d\n", pszArg, s32SizeLen);
        return nullptr;
    }
    uint64_t u64Size = parse_part_size(szSize);
    if (u64Size == 0) return nullptr;

    auto *pstPart = new (std::nothrow) KV_FLASH_PART_INFO_S();
    if (pstPart == nullptr) {
        KV_ERR_COMMON("Alloc memory for flash_part_info failed.\n");
        return nullptr;
    }
    int s32NameLen = static_cast<int>(pszClose - pszOpen - 1);
    // Starts as an error, so a name too long for aszName skips the copy and still reaches the
    // failure path below. A name must leave room for its NUL.
    errno_t s32Err = ERANGE;
    if (static_cast<size_t>(s32NameLen) < sizeof(pstPart->aszName)) {
        s32Err = strncpy_s(pstPart->aszName, sizeof(pstPart->aszName), pszOpen + 1, static_cast<size_t>(s32NameLen));
    }
    if (s32Err != EOK) {
        KV_ERR_COMMON("Failed to strncpy from %s, count %d, ret = 0x%x\n", pszArg, s32NameLen,
                      static_cast<unsigned>(s32Err));
        delete pstPart;
        return nullptr;
    }
    pstPart->u64Size = u64Size;
    return pstPart;
}

// The comma-separated partitions after "chip:".
int create_part_list(KV_FLASH_CHIP_INFO_S *pstChip, const char *pszParts) {
    // Links each node into the chip as soon as it is made, in the order of the text, which
    // improve_part_list needs for the addresses. On failure the nodes made so far stay on the
    // chip, and the caller must free them with it. An empty piece, as after a trailing comma,
    // fails the whole list.
    KV_FLASH_PART_INFO_S **ppstTail = &pstChip->pstPartList;
    const char *psz = pszParts;
    for (;;) {
        const char *pszEnd = strchr(psz, ',');
        size_t szLen = pszEnd != nullptr ? static_cast<size_t>(pszEnd - psz) : strlen(psz);
        char szArg[kPartsArgsBuf] = {0};
        (void)strncpy_s(szArg, sizeof(szArg), psz, szLen);  // the text came from a buffer of this size
        KV_FLASH_PART_INFO_S *pstPart = create_part(szArg);
        if (pstPart == nullptr) {
            KV_ERR_COMMON("Failed to create new part node by %s\n", szArg);
            return -1;
        }
        *ppstTail = pstPart;
        ppstTail = &pstPart->pstNext;
        if (pszEnd == nullptr) return 0;
        psz = pszEnd + 1;
    }
}

// Lays the partitions out one after another from address 0; each must end in the chip.
int improve_part_list(KV_FLASH_CHIP_INFO_S *pstChip) {
    uint64_t u64Start = 0;  // never above the chip size
    for (KV_FLASH_PART_INFO_S *pstPart = pstChip->pstPartList; pstPart != nullptr; pstPart = pstPart->pstNext) {
        pstPart->u64StartAddr = u64Start;
        // Resolves the "-" marker to what is left. On an 8 MiB chip, "4M(boot),-(data)" puts boot
        // at 0 and data at 0x400000 with 4194304 bytes. Any sized partition after a "-" then finds
        // 0 bytes left and fails the check below.
        if (pstPart->u64Size == kRestOfChip) pstPart->u64Size = pstChip->u64Size - u64Start;
        // Compares with the remaining space rather than adding start and size, because that sum
        // could wrap around 64 bits and pass.
        if (pstPart->u64Size > pstChip->u64Size - u64Start) {
            KV_ERR_COMMON("BUG: part:%s start address: %llx, size: %llx is large than chip size %llx\n",
                          pstPart->aszName, static_cast<unsigned long long>(u64Start),
                          static_cast<unsigned long long>(pstPart->u64Size),
                          static_cast<unsigned long long>(pstChip->u64Size));
            return -1;
        }
        u64Start += pstPart->u64Size;
    }
    return 0;
}

// One "chip:parts" entry; nullptr when it is malformed or its chip unusable.
KV_FLASH_CHIP_INFO_S *create_chip(const char *pszSpec) {
    // Splits at the first ':', finds the type from the chip name, reads the real size and only
    // then lays out the partitions, since the layout needs the size. The caller owns the result;
    // its pstNext is still null.
    const char *pszColon = strchr(pszSpec, ':');
    if (pszColon == nullptr) {
        KV_ERR_COMMON("Error format of chip_args: %s\n", pszSpec);
        return nullptr;
    }
    auto *pstChip = new (std::nothrow) KV_FLASH_CHIP_INFO_S;
    if (pstChip == nullptr) {
        KV_ERR_COMMON("Alloc memory for flash_part_info failed.\n");
        return nullptr;
    }
    // The node is allocated without value initialisation, so this must run before any field is
    // read or the node is freed through the list function.
    init_chip_info(pstChip);
    size_t szName = static_cast<size_t>(pszColon - pszSpec);
    if (szName >= sizeof(pstChip->aszName) ||
        strncpy_s(pstChip->aszName, sizeof(pstChip->aszName), pszSpec, szName) != EOK) {
        KV_ERR_COMMON("Strncpy from %s, size %u failed!\n", pszSpec, static_cast<unsigned>(szName));
        delete pstChip;
        return nullptr;
    }
    // The type comes from a substring of the name, tested in this order: "mmcblk0" contains "mmc"
    // and is taken as eMMC. A name with none of the three is refused.
    if (strstr(pstChip->aszName, "mmc") != nullptr) {
        pstChip->u32FlashType = KV_FLASH_TYPE_EMMC;
    } else if (strstr(pstChip->aszName, "sdd") != nullptr) {
        pstChip->u32FlashType = KV_FLASH_TYPE_SD;
    } else if (strstr(pstChip->aszName, "mtd") != nullptr) {
        pstChip->u32FlashType = KV_FLASH_TYPE_MTD;
    } else {
        KV_ERR_COMMON("Unknow flash type by chip name:%s.\n", pstChip->aszName);
        delete pstChip;
        return nullptr;
    }
    // Until here the chip has no partitions, so a plain delete is enough; the failures after it
    // must use kv_bootargs_free_chip_list, which also releases the partitions already linked.
    if (parse_flash_size(pstChip) != 0) {
        delete pstChip;
        return nullptr;
    }
    if (create_part_list(pstChip, pszColon + 1) != 0) {
        KV_ERR_COMMON("create_part_list fail\n");
        kv_bootargs_free_chip_list(pstChip);
        return nullptr;
    }
    if (improve_part_list(pstChip) != 0) {
        KV_ERR_COMMON("improve_part_list fail\n");
        kv_bootargs_free_chip_list(pstChip);
        return nullptr;
    }
    return pstChip;
}

// Accepts null, which prints nothing, so the caller need not check for an empty list.
void log_chip_list(const KV_FLASH_CHIP_INFO_S *pstChip) {
    for (; pstChip != nullptr; pstChip = pstChip->pstNext) {
        KV_DBG_COMMON("Chip Name: %s\nChip Size:%llx\nChip Type:%d\n", pstChip->aszName,
                      static_cast<unsigned long long>(pstChip->u64Size), static_cast<int>(pstChip->u32FlashType));
        for (const KV_FLASH_PART_INFO_S *pstPart = pstChip->pstPartList; pstPart != nullptr;
             pstPart = pstPart->pstNext) {
            KV_DBG_COMMON("\tPart Name: %s, Part Address:%llx, Size:%llx\n", pstPart->aszName,
                          static_cast<unsigned long long>(pstPart->u64StartAddr),
                          static_cast<unsigned long long>(pstPart->u64Size));
        }
    }
}

// Compares the whole name, case included, and returns the first partition that matches. *ppstPart
// is left untouched when there is none.
bool has_part(const KV_FLASH_CHIP_INFO_S *pstChip, const char *pszName, KV_FLASH_PART_INFO_S **ppstPart) {
    for (KV_FLASH_PART_INFO_S *pstPart = pstChip->pstPartList; pstPart != nullptr; pstPart = pstPart->pstNext) {
        if (strcmp(pstPart->aszName, pszName) == 0) {
            *ppstPart = pstPart;
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" {

// Turns command-line text into a new list that the caller owns and releases with
// kv_bootargs_free_chip_list. Returns null when there is no partition text or the first entry is
// unusable.
KV_FLASH_CHIP_INFO_S *kv_bootargs_build_chip_list(const char *pszBootargs) {
    if (pszBootargs == nullptr) return nullptr;
    char szParts[kPartsArgsBuf] = {0};
    if (collect_parts_args(pszBootargs, szParts, sizeof(szParts)) != 0) {
        KV_ERR_COMMON("Get parts args from bootargs failed.\n");
        return nullptr;
    }
    KV_DBG_COMMON("parts_args:%s\n", szParts);

    KV_FLASH_CHIP_INFO_S *pstHead = nullptr;
    // Points at the link to fill next, the head at first, so chips are appended in text order
    // without a special case for the first one.
    KV_FLASH_CHIP_INFO_S **ppstTail = &pstHead;
    const char *psz = szParts;
    while (*psz != '\0') {
        const char *pszEnd = strchr(psz, ';');  // every entry ends in one
        size_t szLen = static_cast<size_t>(pszEnd - psz);
        char szSpec[kPartsArgsBuf] = {0};
        (void)strncpy_s(szSpec, sizeof(szSpec), psz, szLen);
        // Moved on before the entry is examined, so that the continue for an empty entry cannot
        // loop on the same ';'.
        psz = pszEnd + 1;
        if (szLen == 0) continue;  // ";;"
        KV_FLASH_CHIP_INFO_S *pstChip = create_chip(szSpec);
        if (pstChip == nullptr) {
            KV_INFO_COMMON("Failed to create new chip node by %s\n", szSpec);
            // Stops at the first bad entry: the chips already linked are kept and returned, and
            // the entries after it are not tried.
            break;
        }
        *ppstTail = pstChip;
        ppstTail = &pstChip->pstNext;
    }
    log_chip_list(pstHead);
    return pstHead;
}

// Releases partitions before their chip, because deleting the chip does not release them. Null is
// accepted. Never call it on records from cmdline_get_info, which belong to the shared list and
// stay in use by other callers.
void kv_bootargs_free_chip_list(KV_FLASH_CHIP_INFO_S *pstList) {
    while (pstList != nullptr) {
        KV_FLASH_CHIP_INFO_S *pstNext = pstList->pstNext;
        free_parts(pstList->pstPartList);
        delete pstList;
        pstList = pstNext;
    }
}

// Fills pszBuf with the kernel command line, reading until the end of the file or a full buffer.
// Returns 0 once at least one byte was read and -1 otherwise; a line longer than the buffer is cut
// without an error.
int get_bootargs(char *pszBuf, int s32Size) {
    if (pszBuf == nullptr) {
        KV_ERR_COMMON("bootargs is null.\n");
        return -1;
    }
    if (s32Size <= 0) {
        KV_ERR_COMMON("Invalid bootargs size %d.\n", s32Size);
        return -1;
    }
    int s32Fd = os_open("/proc/cmdline", O_RDONLY | O_CLOEXEC);
    if (s32Fd < 0) {
        KV_ERR_COMMON("Failed to open '/proc/cmdline': errno %d\n", errno);
        return -1;
    }
    // Up to s32Size bytes; the text always ends in NUL (at the buffer's last byte when
    // the read filled it).
    size_t szMax = static_cast<size_t>(s32Size);
    size_t szGot = 0;
    ssize_t sRet = 0;
    int s32Errno = 0;
    while (szGot < szMax) {
        sRet = os_read(s32Fd, pszBuf + szGot, szMax - szGot);
        // A read interrupted by a signal has delivered nothing and is repeated at the same offset.
        if (sRet < 0 && errno == EINTR) continue;
        if (sRet <= 0) {
            // Kept now because os_close may change errno before the message is printed.
            s32Errno = errno;
            break;
        }
        szGot += static_cast<size_t>(sRet);
    }
    os_close(s32Fd);
    pszBuf[szGot < szMax ? szGot : szMax - 1] = '\0';
    if (szGot == 0) {
        KV_ERR_COMMON("Failed to read '/proc/cmdline': ret = 0x%x, errno %d.\n", static_cast<unsigned>(sRet), s32Errno);
        return -1;
    }
    KV_DBG_COMMON("bootargs:%s\n", pszBuf);
    return 0;
}

void init_chip_info(KV_FLASH_CHIP_INFO_S *pstChip) {
    if (pstChip == nullptr) return;
    pstChip->u32FlashType = KV_FLASH_TYPE_ANY;
    memset(pstChip->aszName, 0, sizeof(pstChip->aszName));
    pstChip->u64Size = 0;
    pstChip->pstPartList = nullptr;
    pstChip->pstNext = nullptr;
}

// Stores the chip's size in bytes, taken from the block device named aszName; the name must be set
// before the call. u64Size is written only on success.
int parse_flash_size(KV_FLASH_CHIP_INFO_S *pstChip) {
    if (pstChip == nullptr) return -1;
    // This and szReal below put two PATH_MAX buffers on the stack of whichever thread makes the
    // first lookup, on top of the text buffers of its callers.
    char szPath[PATH_MAX] = {0};
    if (snprintf_s(szPath, sizeof(szPath), sizeof(szPath) - 1, "/sys/block/%s/size", pstChip->aszName) < 0) {
        KV_ERR_COMMON("secure func call error\n");
        return -1;
    }
    char szReal[PATH_MAX] = {0};
    // Entries under /sys/block are symbolic links, so the path is resolved first; this also fails
    // early when no such device exists.
    if (os_realpath(szPath, szReal) == nullptr) {
        KV_INFO_COMMON("Failed to realpath by %s, errno %d\n", szPath, errno);
        return -1;
    }
    int s32Fd = os_open(szReal, O_RDONLY | O_CLOEXEC);
    if (s32Fd < 0) {
        KV_INFO_COMMON("Failed to open %s: errno %d\n", szReal, errno);
        return -1;
    }
    // The extra byte is never read into, so the text ends in a NUL even when the read returns all
    // 128 bytes.
    char szText[kSizeFileRead + 1] = {0};
    ssize_t sRet = os_read(s32Fd, szText, kSizeFileRead);
    int s32Errno = errno;
    os_close(s32Fd);
    if (sRet <= 0) {
        KV_ERR_COMMON("Failed to read %s: ret = 0x%x, errno %d.\n", szReal, static_cast<unsigned>(sRet), s32Errno);
        return -1;
    }
    // A decimal count of 512-byte blocks, optionally framed by white space.
    const char *psz = szText;
    while (is_blank(*psz)) psz++;
    uint64_t u64Blocks = 0;
    bool bOk = isdigit(static_cast<unsigned char>(*psz)) != 0;
    for (; bOk && isdigit(static_cast<unsigned char>(*psz)); psz++) {
        if (__builtin_mul_overflow(u64Blocks, 10u, &u64Blocks) ||
            __builtin_add_overflow(u64Blocks, static_cast<unsigned>(*psz - '0'), &u64Blocks)) {
            bOk = false;
        }
    }
    while (bOk && is_blank(*psz)) psz++;
    // Anything left after the number and its white space makes the text invalid, so "8192 x" is
    // refused.
    if (*psz != '\0') bOk = false;
    uint64_t u64Size = 0;
    // "8192\n" gives 8192 * 512 = 4194304 bytes. A product above 64 bits is an error, and so is a
    // size of 0, on which no partition could be placed.
    if (bOk && __builtin_mul_overflow(u64Blocks, 512u, &u64Size)) bOk = false;
    if (!bOk || u64Size == 0) {
        size_t szEnd = strlen(szText);
        while (szEnd > 0 && is_blank(szText[szEnd - 1])) szText[--szEnd] = '\0';
        KV_ERR_COMMON("Failed to change %s to number.\n", szText);
        return -1;
    }
    pstChip->u64Size = u64Size;
    return 0;
}

// Finds a chip by type, a partition by name, or a partition on a chip of a given type. With
// KV_FLASH_TYPE_ANY both the name and ppstPart are required. With a type but no ppstPart, the name
// plays no part in the search and the first chip of that type is returned. The records belong to
// the shared list and must not be freed or changed.
int cmdline_get_info(uint32_t u32FlashType, const char *pszPartName, KV_FLASH_CHIP_INFO_S **ppstChip,
                     KV_FLASH_PART_INFO_S **ppstPart) {
    if (ppstChip == nullptr || (u32FlashType == KV_FLASH_TYPE_ANY && pszPartName == nullptr)) {
        KV_ERR_COMMON("Invalid input!\n");
        return -1;
    }
    if ((ppstPart != nullptr && pszPartName == nullptr) || (u32FlashType == KV_FLASH_TYPE_ANY && ppstPart == nullptr)) {
        KV_ERR_COMMON("Invalid partition_name or part_info\n");
        return -1;
    }

    pthread_mutex_lock(&g_stBootargsMutex);
    // A failed build leaves the pointer null, so the next lookup tries again. Holding the mutex
    // across the build makes simultaneous first lookups wait for one list instead of each making
    // its own.
    if (g_pstChipList == nullptr) {
        char szArgs[kBootargsBuf] = {0};
        if (get_bootargs(szArgs, sizeof(szArgs)) != 0) {
            KV_ERR_COMMON("Failed to get bootargs.\n");
        } else {
            g_pstChipList = kv_bootargs_build_chip_list(szArgs);
        }
    }
    // Only the head pointer needs the mutex; the walk below runs without it because a finished
    // list does not change.
    KV_FLASH_CHIP_INFO_S *pstList = g_pstChipList;
    pthread_mutex_unlock(&g_stBootargsMutex);
    if (pstList == nullptr) {
        KV_ERR_COMMON("Get chip_info_list failed.\n");
        return -1;
    }

    for (KV_FLASH_CHIP_INFO_S *pstChip = pstList; pstChip != nullptr; pstChip = pstChip->pstNext) {
        if (ppstPart != nullptr) {
            // KV_FLASH_TYPE_ANY skips this filter, so every chip is searched. When two chips have
            // a partition of the same name, the one earlier in the list wins.
            if (u32FlashType != KV_FLASH_TYPE_ANY && pstChip->u32FlashType != u32FlashType) continue;
            KV_FLASH_PART_INFO_S *pstPart = nullptr;
            if (!has_part(pstChip, pszPartName, &pstPart)) continue;
            *ppstChip = pstChip;
            *ppstPart = pstPart;
            return 0;
        }
        if (pstChip->u32FlashType == u32FlashType) {
            *ppstChip = pstChip;
            return 0;
        }
    }
    KV_ERR_COMMON("Get info with flash_type=%d, partition_name=%s failed.\n", static_cast<int>(u32FlashType),
                  pszPartName != nullptr ? pszPartName : "(null)");
    return -1;
}

}  // extern "C"
