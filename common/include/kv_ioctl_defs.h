/*
 * Requests and records of the SDK's kernel devices (/dev/kv_sys, /dev/kv_log,
 * /dev/kv_module, /dev/kv_userproc, /dev/mmz_userdev, /dev/kv_stat, /dev/kv_memmgr).
 *
 * These are the kernel's wire format: little-endian, 32-bit fields, addresses as 32-bit
 * words (the platform is ILP32). Every record's size and the field offsets the library
 * relies on are pinned below, and every request code is checked against the Linux _IOC
 * encoding of its record, so a layout slip fails the build instead of the device.
 */
#ifndef KV_IOCTL_DEFS_H
#define KV_IOCTL_DEFS_H

#include <stddef.h>
#include <stdint.h>
#include <linux/ioctl.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------ system device */
#define KV_SYS_DEVICE_PATH "/dev/kv_sys"

// Three words and two 80-byte areas make 172 bytes, the 0xac in KV_IOC_SYS_GET_SYS_VERSION.
// Resizing the version text would change that code and move au8Device away from offset 92.
typedef struct {
    uint32_t u32Tag;      /* set to 0x43 by the library after a successful read */
    uint32_t u32IdWord0;
    uint32_t u32IdWord1;
    char aszVersion[80];  /* the library's own version text */
    uint8_t au8Device[80];
} KV_SYS_VERSION_RECORD_S;

// Shared by the set and the get request, which identify the window through different fields:
// setting uses u32WinIndex at offset 4, reading uses u32Window at offset 12. The size is 16 + 12 +
// 32 = 60 bytes.
typedef struct {
    uint32_t u32Reserved0;
    uint32_t u32WinIndex;  /* set request: 0 to 254 */
    uint32_t u32Word2;     /* second word of the set request */
    uint32_t u32Window;    /* key of the read request */
    // These bytes keep au8Strategy at offset 28, so they must stay even though they carry no value
    // here.
    uint8_t au8Reserved[12];
    uint8_t au8Strategy[32];
} KV_SYS_HDR_STRATEGY_REQUEST_S;

typedef struct {
    uint32_t au32Word[3];  /* built by the caller, passed through */
} KV_SYS_WIN_ATTACH_INFO_S;

// Used for setting and for getting. The get code is encoded in both directions, so the words
// filled in by the caller reach the kernel before the answer overwrites the record.
typedef struct {
    uint32_t u32PolicyType;
    uint32_t au32Policy[2];
} KV_SYS_POLICY_REQUEST_S;

// For a read, the address goes in and the value comes back in the same record, which is why the
// read code has both directions and the write code just one.
typedef struct {
    uint32_t u32Addr;
    uint32_t u32Value;
} KV_SYS_REGISTER_REQUEST_S;

// The words are in the opposite order to the arguments of KV_I2C_SetClkEn. Both are 32-bit, so
// neither the size nor the code check would notice a swap.
typedef struct {
    uint32_t u32Word0;  /* second argument of KV_I2C_SetClkEn */
    uint32_t u32Word1;  /* first argument */
} KV_SYS_I2C_CLK_REQUEST_S;

// In these codes the top two bits give the direction seen from the caller (first digit 4 writes, 8
// reads, c does both), then come the record size, the device's type byte and the request number.
// 0x40040102 thus writes 4 bytes as request 2 of type 1.
#define KV_IOC_SYS_SET_CONF          0x40040102u
#define KV_IOC_SYS_GET_CONF          0x80040103u
#define KV_IOC_SYS_GET_SYS_VERSION   0x80ac0104u
#define KV_IOC_SYS_GET_TIMESTAMPMS   0x80040105u
// The capability requests are not numbered in one run: 0x0a, between CAP3 and CAP4, belongs to the
// memory configuration. An index from 0 to 5 therefore cannot simply be added to the first code.
#define KV_IOC_SYS_GET_CAP0          0x80040106u
#define KV_IOC_SYS_GET_CAP1          0x80040107u
#define KV_IOC_SYS_GET_CAP2          0x80040108u
#define KV_IOC_SYS_GET_CAP3          0x80040109u
#define KV_IOC_SYS_GET_MEM_CONFIG    0x8008010au
#define KV_IOC_SYS_GET_CAP4          0x8004010bu
#define KV_IOC_SYS_GET_CAP5          0x8004010cu
#define KV_IOC_SYS_GET_DIE_ID        0x8008010du
// The numbers continue at 0x26 on the next line because 0x0f to 0x25 are taken by the
// spread-spectrum and clock controls below.
#define KV_IOC_SYS_SET_HDR_STRATEGY  0x403c010eu
#define KV_IOC_SYS_ADD_WIN_ATTACH    0x400c0126u
#define KV_IOC_SYS_DEL_WIN_ATTACH    0x400c0127u
// Encoded in both directions because the window key goes in with the record that brings the
// strategy back. Its size digits 0x3c are the same 60 bytes as in the set request.
#define KV_IOC_SYS_GET_HDR_STRATEGY  0xc03c0128u
#define KV_IOC_SYS_SET_POLICY        0x400c0129u
#define KV_IOC_SYS_GET_POLICY        0xc00c012au
#define KV_IOC_SYS_WRITE_REGISTER    0x4008012bu
#define KV_IOC_SYS_READ_REGISTER     0xc008012cu

/* Spread-spectrum and clock controls: one int32 each (sets write, gets read). */
#define KV_IOC_SS_DDR_SET_CLK_EN       0x4004010fu
#define KV_IOC_SS_DDR_SET_SPREAD_EN    0x40040110u
#define KV_IOC_SS_DDR_SET_SPREAD_DOWN  0x40040111u
#define KV_IOC_SS_DDR_SET_SPREAD_RATIO 0x40040112u
#define KV_IOC_SS_DDR_SET_SPREAD_FREQ  0x40040113u
// Enable, ratio and frequency can be read back; the clock enable and the spread direction have no
// get request.
#define KV_IOC_SS_DDR_GET_SPREAD_EN    0x80040114u
#define KV_IOC_SS_DDR_GET_SPREAD_RATIO 0x80040115u
#define KV_IOC_SS_DDR_GET_SPREAD_FREQ  0x80040116u
// The GMAC group has the same five sets as DDR but no gets, so a caller that needs the current
// values has to remember what it set.
#define KV_IOC_SS_GMAC_SET_CLK_EN       0x40040117u
#define KV_IOC_SS_GMAC_SET_SPREAD_EN    0x40040118u
#define KV_IOC_SS_GMAC_SET_SPREAD_DOWN  0x40040119u
#define KV_IOC_SS_GMAC_SET_SPREAD_RATIO 0x4004011au
#define KV_IOC_SS_GMAC_SET_SPREAD_FREQ  0x4004011bu
#define KV_IOC_SS_EMMC_SET_CLK_EN       0x4004011cu
#define KV_IOC_SS_EMMC_SET_SPREAD_EN    0x4004011du
#define KV_IOC_SS_EMMC_SET_SPREAD_DOWN  0x4004011eu
#define KV_IOC_SS_EMMC_SET_SPREAD_RATIO 0x4004011fu
#define KV_IOC_SS_EMMC_SET_SPREAD_FREQ  0x40040120u
#define KV_IOC_SS_EMMC_GET_SPREAD_EN    0x80040121u
#define KV_IOC_SS_EMMC_GET_SPREAD_RATIO 0x80040122u
#define KV_IOC_SS_EMMC_GET_SPREAD_FREQ  0x80040123u
#define KV_IOC_CI_SET_CLK_EN            0x40040124u
// Unlike its neighbours this request carries two words, hence the size 8 in the code. Passing a
// single int32 would let the kernel read past it.
#define KV_IOC_I2C_SET_CLK_EN           0x40080125u

/* ------------------------------------------------------------------ log device */
#define KV_LOG_DEVICE_DIR "/dev/"
// Kept apart from the directory; the two strings join to "/dev/kv_log".
#define KV_LOG_DEVICE_NAME "kv_log"
// With 32-byte entries, a table of this many modules takes 512 * 32 = 16384 bytes.
#define KV_LOG_MODULE_MAX 512u

// The name and four single bytes make exactly 32 bytes without padding. The three settings are
// adjacent bytes of the same type, so their offsets are pinned one by one below; the size alone
// would not reveal a swap.
typedef struct {
    char aszModuleName[28];
    uint8_t u8Level;        /* messages of this level and below are written */
    uint8_t u8PrintPos;     /* 1 or 2: log device; else the Android log */
    uint8_t u8AllToDevice;  /* entry 0 only: 1 sends every module to the device */
    uint8_t u8Reserved;
} KV_LOG_MODULE_CONFIG_S;

// The caller fills in the buffer address and size, and the kernel answers in the last two words,
// so the code needs both directions. The buffer itself is reached through the address and is not
// part of the 16 bytes.
typedef struct {
    uint32_t u32BufAddr;
    uint32_t u32BufSize;
    uint32_t u32CopiedLen;  /* answer */
    uint32_t u32Status;     /* answer: the store-active flag */
} KV_LOG_READ_REQUEST_S;

// The line is passed by address with an explicit length. The code is write-only, so nothing comes
// back in the record.
typedef struct {
    uint32_t u32LineAddr;
    uint32_t u32Len;
} KV_LOG_WRITE_REQUEST_S;

// The two flags are separate questions: whether storing runs now, and whether some process has
// taken it over.
typedef struct {
    uint32_t u32StoreActive;   /* the store thread reads and writes only while non-zero */
    uint32_t u32StoreClaimed;  /* 1 when some process has switched storing on */
} KV_LOG_STORE_STATUS_S;

#define KV_IOC_LOG_GET_CONF_PHYADDR  0x80040300u
// No argument is transferred, so the direction and size bits are zero and just type 3 and number 1
// remain.
#define KV_IOC_LOG_DEINIT            0x00000301u
#define KV_IOC_LOG_READ_LOG          0xc0100302u /* UMAP_CMPI_LOG_READ_LOG */
#define KV_IOC_LOG_WRITE_LOG         0x40080303u /* UMAP_CMPI_LOG_WRITE_LOG */
#define KV_IOC_LOG_STORE_ENABLE      0x40040304u /* UMAP_CMPI_LOG_STORE_ENABLE */
#define KV_IOC_LOG_GET_STORE_STATUS  0x80080305u /* UMAP_CMPI_LOG_GET_STORE_STATUS */

/* ------------------------------------------------------------------ module device */
#define KV_MODULE_DEVICE_PATH "/dev/kv_module"

// 4 + 28 + 24 = 56 bytes, the 0x38 in the add, delete and get codes. The reserved tail belongs to
// the wire size and cannot be dropped.
typedef struct {
    uint32_t u32ModuleID;
    char aszModuleName[28];
    uint8_t au8Reserved[24];
} KV_MODULE_REQUEST_S;

// Starts like KV_MODULE_REQUEST_S, but offset 32 holds the status here and reserved bytes there,
// and the record is 36 bytes long instead of 56. The two are not interchangeable. With status 0
// the id is merely offered; adding the module is a separate request.
typedef struct {
    uint32_t u32ModuleID;  /* answer */
    char aszModuleName[28];
    uint32_t u32Status;    /* answer: 0 free id offered, 1 already registered */
} KV_MODULE_NAME_LOOKUP_S;

#define KV_IOC_MODULE_ADD     0xc0380201u
#define KV_IOC_MODULE_DEL     0x40380202u
#define KV_IOC_MODULE_GET     0xc0380203u
#define KV_IOC_MODULE_LOOKUP  0xc0240208u

/* ------------------------------------------------------------------ user proc device */
#define KV_UPROC_DEVICE_PATH "/dev/kv_userproc"
// The records below write 128 and 256 as plain numbers, so changing one of these lengths does not
// change the layout along with it.
#define KV_UPROC_NAME_LEN 128u
#define KV_UPROC_CMD_LEN 256u
#define KV_UPROC_READ_CMD "__read"

// Adding and removing an entry use the same 288-byte record. The two functions and the private
// data travel as 32-bit words, so an address wider than that would be cut off.
typedef struct {
    char aszEntryName[128];
    char aszDirName[128];
    uint32_t u32ShowFn;
    uint32_t u32CmdFn;
    uint32_t u32PrivData;
    uint8_t au8Reserved[20];
} KV_UPROC_ENTRY_REQUEST_S;

// Repeats the names and the three caller words of KV_UPROC_ENTRY_REQUEST_S at other offsets:
// u32ShowFn is at 256 there and at 520 here, after 8 bytes of words and 256 of command text. Copy
// field by field, not as a block.
typedef struct {
    uint32_t u32Reserved0;
    uint32_t u32Word4;
    char aszCmd[256];
    char aszEntryName[128];
    char aszDirName[128];
    uint32_t u32ShowFn;
    uint32_t u32CmdFn;
    uint32_t u32PrivData;
    uint8_t au8Reserved[8];
    // Named after its byte offset, as is u32Word4 above. Inserting a field before it would make
    // the name wrong and break the pinned offset.
    uint32_t u32Word540;
    uint32_t u32ShowBufPhyAddr;
    uint32_t u32ShowBufSize;
} KV_UPROC_COMMAND_S;

#define KV_IOC_UPROC_ADD_ENTRY   0xc1200401u
#define KV_IOC_UPROC_RM_ENTRY    0x41200402u
// The directory requests take a bare 128-byte name (0x80 in the code) instead of a record. Pass a
// full buffer of that size, since a shorter string would be read past its end.
#define KV_IOC_UPROC_ADD_DIR     0x40800403u
#define KV_IOC_UPROC_RM_DIR      0x40800404u
// The size digits 0x228 are the 552 bytes of KV_UPROC_COMMAND_S, the largest record in this
// header.
#define KV_IOC_UPROC_GET_CMD     0x82280405u
// The code still declares a 4-byte argument. Rebuilding it with _IO because the argument is null
// would give 0x00000406, a different request.
#define KV_IOC_UPROC_WAKE_READ   0x40040406u /* null argument */
#define KV_IOC_UPROC_WAKE_WRITE  0x40040407u /* null argument */

/* ------------------------------------------------------------------ media memory */
#define KV_MMZ_DEVICE_PATH "/dev/mmz_userdev"
#define KV_MMZ_MAP_FLAGS 0x103u
// Covers the low 20 bits, so KV_MMZ_MAP_FLAGS passes through it unchanged.
#define KV_MMZ_MAP_FLAGS_MASK 0xfffffu

// One 60-byte record serves the allocate, free, map, address and flush requests, although they
// differ in the fields they need. The first six fields are all 32-bit words: exchanging u32Align
// and u32Size, for example, keeps the size and the codes, and just the offset checks catch it.
typedef struct {
    uint32_t u32PhyAddr;
    uint32_t u32SmmuAddr;
    uint32_t u32Align;
    uint32_t u32Size;
    uint32_t u32UserAddr;
    uint32_t u32Flags;
    // Buffer and zone names have 16 bytes each, so a terminated name holds at most 15 characters.
    char aszBufName[16];
    char aszZoneName[16];
    uint32_t u32Reserved;
} KV_MMB_USER_REQUEST_S;

// The library does not interpret these bytes. Just their number matters here, because 52 is the
// 0x34 in both secure-memory codes.
typedef struct {
    uint8_t au8Data[52];  /* secure-memory record, passed through */
} KV_SECMEM_REQUEST_S;

#define KV_IOC_MMB_ALLOC              0xc03c6d0au
// The one request of this group without an answer: its record goes to the kernel and is not
// written back.
#define KV_IOC_MMB_FREE               0x403c6d0cu
#define KV_IOC_MMB_USER_REMAP         0xc03c6d14u
#define KV_IOC_MMB_USER_REMAP_CACHED  0xc03c6d15u
#define KV_IOC_MMB_USER_UNMAP         0xc03c6d16u
#define KV_IOC_MMB_USER_GETPHYADDR    0xc03c6d17u
#define KV_IOC_MMB_MAP_PHY_TO_SMMU    0xc03c6d19u
#define KV_IOC_MMB_UNMAP_PHY_FROM_SMMU 0xc03c6d1au
// The type byte is 0x63 ('c') here, not the 0x6d ('m') of the requests above, although the record
// is the same.
#define KV_IOC_MMB_FLUSH              0xc03c6328u
#define KV_IOC_SECMEM_ALLOC           0xc034730cu
#define KV_IOC_SECMEM_FREE            0xc034730du

/* ------------------------------------------------------------------ statistics device */
#define KV_STAT_DEVICE_PATH "/dev/kv_stat"

// No request below carries this 80-byte record: KV_IOC_STAT_REGISTER moves a single word. The four
// words put the thread name at offset 16.
typedef struct {
    uint32_t u32Reserved0;
    uint32_t u32MinInterval;  /* us */
    uint32_t u32MaxInterval;  /* us */
    uint32_t u32AvgInterval;  /* us */
    char aszThreadName[64];
} KV_STAT_SHARED_RECORD_S;

typedef struct {
    uint32_t u32EventId;
    uint32_t u32Value;
} KV_STAT_EVENT_REQUEST_S;

typedef struct {
    uint32_t au32Word[4];  /* low-delay event, the caller's record */
} KV_STAT_LD_EVENT_S;

// One word travels both ways, so the variable passed in is overwritten by the answer.
#define KV_IOC_STAT_REGISTER   0xc0040665u /* UMAPC_CMPI_STAT_REGISTER */
#define KV_IOC_STAT_RESETALL   0x00000667u /* UMAPC_CMPI_STAT_RESETALL */
#define KV_IOC_STAT_EVENT      0x40080668u /* UMAPC_CMPI_STAT_EVENT */
#define KV_IOC_STAT_GETTICK    0x80040669u /* UMAPC_CMPI_STAT_GETTICK */
#define KV_IOC_STAT_LD_EVENT   0x4010066au /* UMAPC_CMPI_STAT_LD_EVENT */

/* ------------------------------------------------------------------ module memory */
#define KV_MEMMGR_DEVICE_PATH "/dev/kv_memmgr"

// As long as KV_MODULE_REQUEST_S, which is why the codes below come out equal to those of the
// module device.
typedef struct {
    uint8_t au8Data[56];  /* module record, passed through */
} KV_MEMMGR_MODULE_RECORD_S;

// These two values are identical to KV_IOC_MODULE_ADD and KV_IOC_MODULE_DEL. The opened device
// decides which driver receives them, so a mixed-up descriptor is not noticed from the code.
#define KV_IOC_MEMMGR_ADD_MODULE 0xc0380201u
#define KV_IOC_MEMMGR_DEL_MODULE 0x40380202u

#ifdef __cplusplus
}  /* extern "C" */

/* Layouts and codes, checked when any C++ unit includes this header. */
namespace kv_ioctl_check {
// Sizes and offsets are checked separately because they catch different slips: a size check finds
// an added or widened field, an offset check finds two fields of equal size that changed places.
static_assert(sizeof(KV_SYS_VERSION_RECORD_S) == 172, "version record");
static_assert(offsetof(KV_SYS_VERSION_RECORD_S, aszVersion) == 12, "version text");
static_assert(offsetof(KV_SYS_VERSION_RECORD_S, au8Device) == 92, "version tail");
static_assert(sizeof(KV_SYS_HDR_STRATEGY_REQUEST_S) == 60, "hdr request");
static_assert(offsetof(KV_SYS_HDR_STRATEGY_REQUEST_S, u32WinIndex) == 4, "hdr index");
static_assert(offsetof(KV_SYS_HDR_STRATEGY_REQUEST_S, u32Word2) == 8, "hdr word");
static_assert(offsetof(KV_SYS_HDR_STRATEGY_REQUEST_S, u32Window) == 12, "hdr window");
// 16 bytes of words and 12 reserved bytes give 28; the 32 strategy bytes then end at 60.
static_assert(offsetof(KV_SYS_HDR_STRATEGY_REQUEST_S, au8Strategy) == 28, "hdr strategy");
static_assert(sizeof(KV_SYS_WIN_ATTACH_INFO_S) == 12, "win attach");
static_assert(sizeof(KV_SYS_POLICY_REQUEST_S) == 12, "policy");
static_assert(sizeof(KV_SYS_REGISTER_REQUEST_S) == 8, "register");
static_assert(sizeof(KV_SYS_I2C_CLK_REQUEST_S) == 8, "i2c clock");

// The macros take the size from the record type, so a literal and its record cannot drift apart.
// If the version record grew by 4 bytes, its code would come out as 0x80b00104 and the build would
// stop.
static_assert(KV_IOC_SYS_SET_CONF == _IOW(0x01, 0x02, uint32_t), "code");
static_assert(KV_IOC_SYS_GET_CONF == _IOR(0x01, 0x03, uint32_t), "code");
static_assert(KV_IOC_SYS_GET_SYS_VERSION == _IOR(0x01, 0x04, KV_SYS_VERSION_RECORD_S), "code");
static_assert(KV_IOC_SYS_GET_TIMESTAMPMS == _IOR(0x01, 0x05, uint32_t), "code");
static_assert(KV_IOC_SYS_GET_CAP0 == _IOR(0x01, 0x06, uint32_t), "code");
static_assert(KV_IOC_SYS_GET_CAP1 == _IOR(0x01, 0x07, uint32_t), "code");
static_assert(KV_IOC_SYS_GET_CAP2 == _IOR(0x01, 0x08, uint32_t), "code");
static_assert(KV_IOC_SYS_GET_CAP3 == _IOR(0x01, 0x09, uint32_t), "code");
// There is no record for this answer; the array type just supplies the size 8 to the macro.
static_assert(KV_IOC_SYS_GET_MEM_CONFIG == _IOR(0x01, 0x0a, uint8_t[8]), "code");
static_assert(KV_IOC_SYS_GET_CAP4 == _IOR(0x01, 0x0b, uint32_t), "code");
static_assert(KV_IOC_SYS_GET_CAP5 == _IOR(0x01, 0x0c, uint32_t), "code");
static_assert(KV_IOC_SYS_GET_DIE_ID == _IOR(0x01, 0x0d, uint64_t), "code");
static_assert(KV_IOC_SYS_SET_HDR_STRATEGY == _IOW(0x01, 0x0e, KV_SYS_HDR_STRATEGY_REQUEST_S), "code");
static_assert(KV_IOC_SYS_ADD_WIN_ATTACH == _IOW(0x01, 0x26, KV_SYS_WIN_ATTACH_INFO_S), "code");
static_assert(KV_IOC_SYS_DEL_WIN_ATTACH == _IOW(0x01, 0x27, KV_SYS_WIN_ATTACH_INFO_S), "code");
static_assert(KV_IOC_SYS_GET_HDR_STRATEGY == _IOWR(0x01, 0x28, KV_SYS_HDR_STRATEGY_REQUEST_S), "code");
static_assert(KV_IOC_SYS_SET_POLICY == _IOW(0x01, 0x29, KV_SYS_POLICY_REQUEST_S), "code");
static_assert(KV_IOC_SYS_GET_POLICY == _IOWR(0x01, 0x2a, KV_SYS_POLICY_REQUEST_S), "code");
static_assert(KV_IOC_SYS_WRITE_REGISTER == _IOW(0x01, 0x2b, KV_SYS_REGISTER_REQUEST_S), "code");
static_assert(KV_IOC_SYS_READ_REGISTER == _IOWR(0x01, 0x2c, KV_SYS_REGISTER_REQUEST_S), "code");
static_assert(KV_IOC_SS_DDR_SET_CLK_EN == _IOW(0x01, 0x0f, int32_t), "code");
static_assert(KV_IOC_SS_DDR_GET_SPREAD_FREQ == _IOR(0x01, 0x16, int32_t), "code");
static_assert(KV_IOC_SS_EMMC_GET_SPREAD_FREQ == _IOR(0x01, 0x23, int32_t), "code");
static_assert(KV_IOC_CI_SET_CLK_EN == _IOW(0x01, 0x24, int32_t), "code");
static_assert(KV_IOC_I2C_SET_CLK_EN == _IOW(0x01, 0x25, KV_SYS_I2C_CLK_REQUEST_S), "code");

// 28 bytes of name and 4 single bytes. Widening one of the settings to a word would add padding or
// length and fail here.
static_assert(sizeof(KV_LOG_MODULE_CONFIG_S) == 32, "log module entry");
static_assert(offsetof(KV_LOG_MODULE_CONFIG_S, u8Level) == 28, "log level");
static_assert(offsetof(KV_LOG_MODULE_CONFIG_S, u8PrintPos) == 29, "log print position");
static_assert(offsetof(KV_LOG_MODULE_CONFIG_S, u8AllToDevice) == 30, "log all to device");
static_assert(sizeof(KV_LOG_READ_REQUEST_S) == 16, "log read");
static_assert(sizeof(KV_LOG_WRITE_REQUEST_S) == 8, "log write");
static_assert(sizeof(KV_LOG_STORE_STATUS_S) == 8, "log store status");
static_assert(KV_IOC_LOG_GET_CONF_PHYADDR == _IOR(0x03, 0x00, uint32_t), "code");
// _IO takes no type, so there is no record size to verify, just the type and number.
static_assert(KV_IOC_LOG_DEINIT == _IO(0x03, 0x01), "code");
static_assert(KV_IOC_LOG_READ_LOG == _IOWR(0x03, 0x02, KV_LOG_READ_REQUEST_S), "code");
static_assert(KV_IOC_LOG_WRITE_LOG == _IOW(0x03, 0x03, KV_LOG_WRITE_REQUEST_S), "code");
static_assert(KV_IOC_LOG_STORE_ENABLE == _IOW(0x03, 0x04, uint32_t), "code");
static_assert(KV_IOC_LOG_GET_STORE_STATUS == _IOR(0x03, 0x05, KV_LOG_STORE_STATUS_S), "code");

static_assert(sizeof(KV_MODULE_REQUEST_S) == 56, "module request");
static_assert(offsetof(KV_MODULE_REQUEST_S, aszModuleName) == 4, "module name");
static_assert(offsetof(KV_MODULE_REQUEST_S, au8Reserved) == 32, "module tail");
static_assert(sizeof(KV_MODULE_NAME_LOOKUP_S) == 36, "module lookup");
static_assert(offsetof(KV_MODULE_NAME_LOOKUP_S, u32Status) == 32, "module lookup status");
static_assert(KV_IOC_MODULE_ADD == _IOWR(0x02, 0x01, KV_MODULE_REQUEST_S), "code");
static_assert(KV_IOC_MODULE_DEL == _IOW(0x02, 0x02, KV_MODULE_REQUEST_S), "code");
static_assert(KV_IOC_MODULE_GET == _IOWR(0x02, 0x03, KV_MODULE_REQUEST_S), "code");
static_assert(KV_IOC_MODULE_LOOKUP == _IOWR(0x02, 0x08, KV_MODULE_NAME_LOOKUP_S), "code");

static_assert(sizeof(KV_UPROC_ENTRY_REQUEST_S) == 288, "uproc entry");
static_assert(offsetof(KV_UPROC_ENTRY_REQUEST_S, aszDirName) == 128, "uproc entry dir");
static_assert(offsetof(KV_UPROC_ENTRY_REQUEST_S, u32ShowFn) == 256, "uproc entry show");
static_assert(offsetof(KV_UPROC_ENTRY_REQUEST_S, u32CmdFn) == 260, "uproc entry cmd");
static_assert(offsetof(KV_UPROC_ENTRY_REQUEST_S, u32PrivData) == 264, "uproc entry data");
// 8 + 256 + 128 + 128 = 520 for the fields up to u32ShowFn, 12 more for the caller words, 8
// reserved and 3 words give 552.
static_assert(sizeof(KV_UPROC_COMMAND_S) == 552, "uproc command");
static_assert(offsetof(KV_UPROC_COMMAND_S, aszCmd) == 8, "uproc cmd text");
static_assert(offsetof(KV_UPROC_COMMAND_S, aszEntryName) == 264, "uproc cmd entry");
static_assert(offsetof(KV_UPROC_COMMAND_S, aszDirName) == 392, "uproc cmd dir");
static_assert(offsetof(KV_UPROC_COMMAND_S, u32ShowFn) == 520, "uproc cmd show");
static_assert(offsetof(KV_UPROC_COMMAND_S, u32PrivData) == 528, "uproc cmd data");
static_assert(offsetof(KV_UPROC_COMMAND_S, u32Word540) == 540, "uproc cmd word");
static_assert(offsetof(KV_UPROC_COMMAND_S, u32ShowBufPhyAddr) == 544, "uproc cmd buffer");
static_assert(offsetof(KV_UPROC_COMMAND_S, u32ShowBufSize) == 548, "uproc cmd size");
static_assert(KV_IOC_UPROC_ADD_ENTRY == _IOWR(0x04, 0x01, KV_UPROC_ENTRY_REQUEST_S), "code");
static_assert(KV_IOC_UPROC_RM_ENTRY == _IOW(0x04, 0x02, KV_UPROC_ENTRY_REQUEST_S), "code");
// The type must be the array: with char* the macro would take the size of a pointer instead of
// 128.
static_assert(KV_IOC_UPROC_ADD_DIR == _IOW(0x04, 0x03, char[128]), "code");
static_assert(KV_IOC_UPROC_RM_DIR == _IOW(0x04, 0x04, char[128]), "code");
static_assert(KV_IOC_UPROC_GET_CMD == _IOR(0x04, 0x05, KV_UPROC_COMMAND_S), "code");
static_assert(KV_IOC_UPROC_WAKE_READ == _IOW(0x04, 0x06, uint32_t), "code");
static_assert(KV_IOC_UPROC_WAKE_WRITE == _IOW(0x04, 0x07, uint32_t), "code");

static_assert(sizeof(KV_MMB_USER_REQUEST_S) == 60, "mmb request");
static_assert(offsetof(KV_MMB_USER_REQUEST_S, u32SmmuAddr) == 4, "mmb iommu");
static_assert(offsetof(KV_MMB_USER_REQUEST_S, u32Align) == 8, "mmb align");
static_assert(offsetof(KV_MMB_USER_REQUEST_S, u32Size) == 12, "mmb size");
static_assert(offsetof(KV_MMB_USER_REQUEST_S, u32UserAddr) == 16, "mmb user");
static_assert(offsetof(KV_MMB_USER_REQUEST_S, u32Flags) == 20, "mmb flags");
static_assert(offsetof(KV_MMB_USER_REQUEST_S, aszBufName) == 24, "mmb name");
static_assert(offsetof(KV_MMB_USER_REQUEST_S, aszZoneName) == 40, "mmb zone");
static_assert(sizeof(KV_SECMEM_REQUEST_S) == 52, "secmem");
// A character as the type byte is its ASCII value: 'm' is 0x6d, which is why the literals read 6d
// in the third pair of digits.
static_assert(KV_IOC_MMB_ALLOC == _IOWR('m', 0x0a, KV_MMB_USER_REQUEST_S), "code");
static_assert(KV_IOC_MMB_FREE == _IOW('m', 0x0c, KV_MMB_USER_REQUEST_S), "code");
static_assert(KV_IOC_MMB_USER_REMAP == _IOWR('m', 0x14, KV_MMB_USER_REQUEST_S), "code");
static_assert(KV_IOC_MMB_USER_REMAP_CACHED == _IOWR('m', 0x15, KV_MMB_USER_REQUEST_S), "code");
static_assert(KV_IOC_MMB_USER_UNMAP == _IOWR('m', 0x16, KV_MMB_USER_REQUEST_S), "code");
static_assert(KV_IOC_MMB_USER_GETPHYADDR == _IOWR('m', 0x17, KV_MMB_USER_REQUEST_S), "code");
static_assert(KV_IOC_MMB_MAP_PHY_TO_SMMU == _IOWR('m', 0x19, KV_MMB_USER_REQUEST_S), "code");
static_assert(KV_IOC_MMB_UNMAP_PHY_FROM_SMMU == _IOWR('m', 0x1a, KV_MMB_USER_REQUEST_S), "code");
static_assert(KV_IOC_MMB_FLUSH == _IOWR('c', 0x28, KV_MMB_USER_REQUEST_S), "code");
static_assert(KV_IOC_SECMEM_ALLOC == _IOWR('s', 0x0c, KV_SECMEM_REQUEST_S), "code");
static_assert(KV_IOC_SECMEM_FREE == _IOWR('s', 0x0d, KV_SECMEM_REQUEST_S), "code");

// No code depends on this record, so these two checks are what pins its layout.
static_assert(sizeof(KV_STAT_SHARED_RECORD_S) == 80, "stat record");
static_assert(offsetof(KV_STAT_SHARED_RECORD_S, aszThreadName) == 16, "stat name");
static_assert(sizeof(KV_STAT_EVENT_REQUEST_S) == 8, "stat event");
static_assert(sizeof(KV_STAT_LD_EVENT_S) == 16, "stat ld event");
static_assert(KV_IOC_STAT_REGISTER == _IOWR(0x06, 0x65, uint32_t), "code");
static_assert(KV_IOC_STAT_RESETALL == _IO(0x06, 0x67), "code");
static_assert(KV_IOC_STAT_EVENT == _IOW(0x06, 0x68, KV_STAT_EVENT_REQUEST_S), "code");
static_assert(KV_IOC_STAT_GETTICK == _IOR(0x06, 0x69, uint32_t), "code");
static_assert(KV_IOC_STAT_LD_EVENT == _IOW(0x06, 0x6a, KV_STAT_LD_EVENT_S), "code");

static_assert(sizeof(KV_MEMMGR_MODULE_RECORD_S) == 56, "memmgr record");
// Type and number equal those of the module device; with both records at 56 bytes the whole code
// does too.
static_assert(KV_IOC_MEMMGR_ADD_MODULE == _IOWR(0x02, 0x01, KV_MEMMGR_MODULE_RECORD_S), "code");
static_assert(KV_IOC_MEMMGR_DEL_MODULE == _IOW(0x02, 0x02, KV_MEMMGR_MODULE_RECORD_S), "code");
}  // namespace kv_ioctl_check
#endif

#endif
