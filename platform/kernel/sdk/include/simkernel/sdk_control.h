/*
 * Test control of the simulated SDK kernel drivers (/dev/kv_sys, /dev/kv_log,
 * /dev/kv_module, /dev/kv_userproc, /dev/mmz_userdev, /dev/kv_stat, /dev/kv_memmgr):
 * their state as a kernel keeps it, and what the kernel would do on its own (a reader of
 * /proc reading or writing an entry, log text arriving). The request journal, injected
 * failures and open descriptors are <simkernel/sim_control.h>'s. The state is the
 * device's: in a process whose drivers run in the kernel service, every call acts there.
 *
 * Link a test with kv_sdk_sim. Only tests include this header, never the system's code.
 */
#ifndef SIMKERNEL_SDK_CONTROL_H
#define SIMKERNEL_SDK_CONTROL_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace simkernel {
namespace sdk {

// Device paths.
extern const char kSysPath[];      // "/dev/kv_sys"
extern const char kLogPath[];      // "/dev/kv_log"
extern const char kModulePath[];   // "/dev/kv_module"
extern const char kUprocPath[];    // "/dev/kv_userproc"
extern const char kMmzPath[];      // "/dev/mmz_userdev"
extern const char kStatPath[];     // "/dev/kv_stat"
extern const char kMemmgrPath[];   // "/dev/kv_memmgr"

// Forgets every driver's state (modules, proc tree, log lines and table, regions that no
// process holds, statistics, system values); the log table goes back to its defaults.
void reset();

// ---------------------------------------------------------------- user proc
struct ProcEntry {
    std::string strDir;    // "" for an entry at the top
    std::string strEntry;
    uint32_t u32ShowFn;
    uint32_t u32CmdFn;
    uint32_t u32PrivData;
};
std::vector<std::string> procDirs();
std::vector<ProcEntry> procEntries();

// What a reader of /proc/<dir>/<entry> sees: the driver queues the command ("__read" for
// a read, else the written line), the library's worker fetches it, runs the callback
// into the show buffer and acknowledges; the text of the show buffer comes back.
// False (with *pstrError set) when the entry does not exist, or nobody acknowledges
// within the time (the command is then withdrawn).
// The tree is the device's: an entry that any process of the device added is read through
// that process's worker. A directory or entry goes when the file that added it is released
// (its process closed the device or ended).
bool procRead(const std::string &strDir, const std::string &strEntry, std::string *pstrText,
              int s32TimeoutMs = 3000, std::string *pstrError = nullptr);
bool procWrite(const std::string &strDir, const std::string &strEntry, const std::string &strLine,
               std::string *pstrText = nullptr, int s32TimeoutMs = 3000, std::string *pstrError = nullptr);
// Size of the show buffer of each command (default 4096 bytes, at most 64 KiB).
void procSetShowBufferSize(uint32_t u32Bytes);
// How long a fetch waits for a command before it returns an empty one (default 20 ms).
void procSetFetchWaitMs(int s32Ms);

// ---------------------------------------------------------------- log
struct LogModule {
    std::string strName;
    uint8_t u8Level;
    uint8_t u8PrintPos;
    uint8_t u8AllToDevice;  // meaningful in entry 0
};
// The table's defaults: entry 0 "SYS", entry 1 "COMMON", entry i "MODULE_<i>", level 1
// (ERROR), print position 0 (Android log).
LogModule logModule(uint32_t u32Index);
void logSetModule(uint32_t u32Index, const std::string &strName, uint8_t u8Level, uint8_t u8PrintPos);
void logSetAllToDevice(bool bOn);
// Lines written to the device (UMAP_CMPI_LOG_WRITE_LOG), oldest first.
std::vector<std::string> logLines();
void logClearLines();
// Text that arrives in the device's buffer as if some other writer had logged it.
void logPushText(const std::string &strText);
// Bytes in the buffer not yet read back.
size_t logPendingBytes();
struct LogStoreStatus {
    uint32_t u32StoreActive;
    uint32_t u32StoreClaimed;
    pid_t s32OwnerPid;  // process that switched storing on, 0 when off
};
// The store status; the claim ends when its owner switches storing off or ends.
LogStoreStatus logStoreStatus();
void logSetStoreStatus(uint32_t u32Active, uint32_t u32Claimed, pid_t s32OwnerPid);
// Times the stop request (0x301) was received.
unsigned logStopCount();

// ---------------------------------------------------------------- modules
std::vector<std::pair<uint32_t, std::string>> modules();
// Registers a module as another process would.
void moduleAdd(uint32_t u32Id, const std::string &strName);

// ---------------------------------------------------------------- media memory
struct MmzRegion {
    uint64_t u64PhyAddr;
    uint32_t u32SmmuAddr;   // 0 when it has none
    uint32_t u32Size;       // as asked
    std::string strName;
    std::string strZone;
    std::string strOwner;   // "mmz" (allocated), "log", "uproc", "stat"
    unsigned u32Maps;       // mappings in place
};
std::vector<MmzRegion> mmzRegions();
// Allocated regions only (those of KV_IOC_MMB_ALLOC), in address order.
std::vector<MmzRegion> mmzAllocations();
unsigned mmzFlushAllCount();

// ---------------------------------------------------------------- statistics
struct StatRecord {
    uint32_t u32PhyAddr;
    std::string strName;
    uint32_t u32Min;
    uint32_t u32Max;
    uint32_t u32Avg;
};
std::vector<StatRecord> statRecords();
std::vector<std::pair<uint32_t, uint32_t>> statEvents();
std::vector<std::vector<uint8_t>> statLowDelayEvents();
unsigned statResetAllCount();
void statSetTick(uint32_t u32Tick);

// ---------------------------------------------------------------- system device
void sysSetVersionWords(uint32_t u32Word0, uint32_t u32Word1);
void sysSetCapability(uint32_t u32Type, uint32_t u32Value);
void sysSetDieId(uint64_t u64DieId);
uint32_t sysRegister(uint32_t u32Addr);
void sysSetRegister(uint32_t u32Addr, uint32_t u32Value);
// The last value a control request (spread spectrum, clocks; by its set code) carried;
// false when none came. The I2C clock control keeps its two words.
bool sysControlValue(unsigned long ulSetCode, int32_t *ps32Value);
bool sysI2cClock(uint32_t *pu32Word0, uint32_t *pu32Word1);
std::vector<std::vector<uint8_t>> sysWindowAttachments();

// ---------------------------------------------------------------- module memory
std::vector<std::vector<uint8_t>> memmgrRecords();

}  // namespace sdk
}  // namespace simkernel

#endif
