// /dev/kv_stat: shared statistics records, events and the tick; /dev/kv_memmgr: the
// module-memory records.
#include <cerrno>
#include <cstring>
#include <ctime>

#include "sdk_internal.h"

namespace simkernel {
namespace sdk {

// Keeps what user code sends to two simulated devices so that other code can read it back. An
// ioctl appends to or updates lists in one driver object per device, and the free functions below
// read, preset or clear those lists under the same mutex. Statistics records live in physical
// memory: the driver keeps their addresses, and statRecords maps them to read the current
// contents. Most accessors try remote::forward first and touch the local driver when it yields
// nothing. statReset and reset return the state to its start.
class StatDriver : public SimDriver {
public:
    long ioctl(SimFile &, unsigned long ulReq, void *pArg) override {
        switch (ulReq) {
        case KV_IOC_STAT_REGISTER: {
            if (pArg == nullptr) return -EFAULT;
            uint64_t u64Phys = regionAlloc(sizeof(KV_STAT_SHARED_RECORD_S), "stat", "stat_record");
            // Address 0 means the allocation failed, so nothing is recorded and the caller's
            // buffer stays untouched.
            if (u64Phys == 0) return -ENOMEM;
            uint32_t u32Phys = static_cast<uint32_t>(u64Phys);
            // The reply is 4 bytes wide, while m_vecRecords keeps the full 64-bit address for
            // later mapping.
            memcpy(pArg, &u32Phys, 4);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_vecRecords.push_back(u64Phys);
            return 0;
        }
        case KV_IOC_STAT_RESETALL: {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Counts the request and nothing more: records and events stay until statReset.
            m_u32ResetAll++;
            return 0;
        }
        case KV_IOC_STAT_EVENT: {
            if (pArg == nullptr) return -EFAULT;
            const auto *pst = static_cast<const KV_STAT_EVENT_REQUEST_S *>(pArg);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_vecEvents.emplace_back(pst->u32EventId, pst->u32Value);
            return 0;
        }
        case KV_IOC_STAT_GETTICK: {
            if (pArg == nullptr) return -EFAULT;
            std::lock_guard<std::mutex> lock(m_mutex);
            uint32_t u32Tick = m_u32Tick;
            // A tick fixed by statSetTick wins over the clock. The separate flag lets 0 be a valid
            // fixed tick.
            if (!m_bTickSet) {
                struct timespec ts;
                clock_gettime(CLOCK_MONOTONIC, &ts);
                // Whole milliseconds, fraction dropped: 12 s and 345678901 ns give 12000 + 345 =
                // 12345. The cast keeps the low 32 bits, so the tick wraps to 0 after 4294967295.
                u32Tick = static_cast<uint32_t>(ts.tv_sec * 1000u + ts.tv_nsec / 1000000);
            }
            memcpy(pArg, &u32Tick, 4);
            return 0;
        }
        case KV_IOC_STAT_LD_EVENT: {
            if (pArg == nullptr) return -EFAULT;
            const auto *pu8 = static_cast<const uint8_t *>(pArg);
            std::lock_guard<std::mutex> lock(m_mutex);
            // Stored as raw bytes, so pArg must span a whole KV_STAT_LD_EVENT_S.
            m_vecLdEvents.emplace_back(pu8, pu8 + sizeof(KV_STAT_LD_EVENT_S));
            return 0;
        }
        default: return -ENOTTY;
        }
    }

    std::mutex m_mutex;
    std::vector<uint64_t> m_vecRecords;
    std::vector<std::pair<uint32_t, uint32_t>> m_vecEvents;
    std::vector<std::vector<uint8_t>> m_vecLdEvents;
    unsigned m_u32ResetAll = 0;
    uint32_t m_u32Tick = 0;
    bool m_bTickSet = false;
};

// Holds module records as uninterpreted byte copies. The copy is made before the request is looked
// at, so pArg must cover a full record even for a delete, which compares just 4 bytes. Adding does
// not check for duplicates, and a delete drops the first match, so a module added twice needs two
// deletes.
class MemmgrDriver : public SimDriver {
public:
    long ioctl(SimFile &, unsigned long ulReq, void *pArg) override {
        if (pArg == nullptr) return -EFAULT;
        const auto *pu8 = static_cast<const uint8_t *>(pArg);
        std::vector<uint8_t> vec(pu8, pu8 + sizeof(KV_MEMMGR_MODULE_RECORD_S));
        std::lock_guard<std::mutex> lock(m_mutex);
        switch (ulReq) {
        case KV_IOC_MEMMGR_ADD_MODULE: m_vecRecords.push_back(vec); return 0;
        case KV_IOC_MEMMGR_DEL_MODULE:
            for (auto it = m_vecRecords.begin(); it != m_vecRecords.end(); ++it) {
                if (memcmp(it->data(), vec.data(), 4) == 0) {  // by the record's first word
                    m_vecRecords.erase(it);
                    return 0;
                }
            }
            return -ENOENT;
        default: return -ENOTTY;
        }
    }

    std::mutex m_mutex;
    std::vector<std::vector<uint8_t>> m_vecRecords;
};

namespace {
std::shared_ptr<StatDriver> &statDriver() {
    // Built on first use, so the registrars below get a live driver whatever the order of static
    // initialisation. The pointer is never deleted, which keeps the driver usable during program
    // exit.
    static auto *p = new std::shared_ptr<StatDriver>(std::make_shared<StatDriver>());
    return *p;
}
std::shared_ptr<MemmgrDriver> &memmgrDriver() {
    static auto *p = new std::shared_ptr<MemmgrDriver>(std::make_shared<MemmgrDriver>());
    return *p;
}
DriverRegistrar g_stStatRegistrar(kStatPath, statDriver());
DriverRegistrar g_stMemmgrRegistrar(kMemmgrPath, memmgrDriver());
}  // namespace

// Leaves m_u32Tick as it is, because clearing m_bTickSet already makes GETTICK ignore it. The
// inner block ends before the second driver is locked, so the two mutexes are never held together
// here.
void statReset() {
    auto &d = *statDriver();
    {
        std::lock_guard<std::mutex> lock(d.m_mutex);
        d.m_vecEvents.clear();
        d.m_vecLdEvents.clear();
        d.m_u32ResetAll = 0;
        d.m_bTickSet = false;
        d.m_vecRecords.clear();
    }
    regionReset("stat");
    auto &m = *memmgrDriver();
    std::lock_guard<std::mutex> lock(m.m_mutex);
    m.m_vecRecords.clear();
}

std::vector<StatRecord> statRecords() {
    if (auto r = remote::forward<std::vector<StatRecord>>("sdk.statRecords")) return *r;

    std::vector<uint64_t> vecPhys;
    {
        auto &d = *statDriver();
        std::lock_guard<std::mutex> lock(d.m_mutex);
        // Copies the addresses so that the mapping below runs without holding up ioctl callers.
        vecPhys = d.m_vecRecords;
    }
    std::vector<StatRecord> vec;
    for (uint64_t u64Phys : vecPhys) {
        // An address whose region can no longer be found is skipped, so the result may be shorter
        // than the list of registrations.
        if (!regionFind(u64Phys, nullptr, nullptr)) continue;
        auto *pst = static_cast<KV_STAT_SHARED_RECORD_S *>(physmem::map(u64Phys, sizeof(KV_STAT_SHARED_RECORD_S)));
        if (pst == nullptr) continue;
        // strnlen bounds the name by its array, so a name that fills it without a terminator is
        // still read correctly. The strings and numbers are copied out before the unmap.
        vec.push_back({static_cast<uint32_t>(u64Phys),
                       std::string(pst->aszThreadName, strnlen(pst->aszThreadName, sizeof(pst->aszThreadName))),
                       pst->u32MinInterval, pst->u32MaxInterval, pst->u32AvgInterval});
        physmem::unmap(pst, sizeof(KV_STAT_SHARED_RECORD_S));
    }
    return vec;
}

std::vector<std::pair<uint32_t, uint32_t>> statEvents() {
    if (auto r = remote::forward<std::vector<std::pair<uint32_t, uint32_t>>>("sdk.statEvents")) return *r;

    auto &d = *statDriver();
    std::lock_guard<std::mutex> lock(d.m_mutex);
    return d.m_vecEvents;
}

std::vector<std::vector<uint8_t>> statLowDelayEvents() {
    if (auto r = remote::forward<std::vector<std::vector<uint8_t>>>("sdk.statLowDelayEvents")) return *r;

    auto &d = *statDriver();
    std::lock_guard<std::mutex> lock(d.m_mutex);
    return d.m_vecLdEvents;
}

unsigned statResetAllCount() {
    if (auto r = remote::forward<unsigned>("sdk.statResetAllCount")) return *r;

    auto &d = *statDriver();
    std::lock_guard<std::mutex> lock(d.m_mutex);
    return d.m_u32ResetAll;
}

// Freezes the tick: GETTICK repeats this value until the next call here or statReset.
void statSetTick(uint32_t u32Tick) {
    if (remote::forward("sdk.statSetTick", u32Tick)) return;

    auto &d = *statDriver();
    std::lock_guard<std::mutex> lock(d.m_mutex);
    d.m_u32Tick = u32Tick;
    d.m_bTickSet = true;
}

std::vector<std::vector<uint8_t>> memmgrRecords() {
    if (auto r = remote::forward<std::vector<std::vector<uint8_t>>>("sdk.memmgrRecords")) return *r;

    auto &m = *memmgrDriver();
    std::lock_guard<std::mutex> lock(m.m_mutex);
    return m.m_vecRecords;
}

void sysReset();
void logReset();
void moduleReset();
void uprocReset();
void mmzReset();

// When the call is forwarded, no local state is reset. The local branch clears one driver after
// another, not as one atomic step, so calls running meanwhile can see a partly reset system.
void reset() {
    if (remote::forward("sdk.reset")) return;

    sysReset();
    logReset();
    moduleReset();
    uprocReset();
    mmzReset();
    statReset();
}

}  // namespace sdk
}  // namespace simkernel
