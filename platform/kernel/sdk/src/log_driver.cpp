// /dev/kv_log: the module table shared with every process (simulated physical memory),
// the buffer of written lines that the log-file store reads back, and the store status.
//
// The table and the store status live in physical memory, which every process maps.
// The claim of the store is its owner process's: the owner may stop the library (and so close
// its descriptors) and keep storing, so the claim ends when the owner switches storing off or
// ends (SIGKILL included), which the kernel service tells the driver.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <set>

#include "sdk_internal.h"

namespace simkernel {
namespace sdk {

namespace {
// The table is one fixed array with an entry for each module index, so an index must be below
// KV_LOG_MODULE_MAX before it is used.
constexpr size_t kTableBytes = KV_LOG_MODULE_MAX * sizeof(KV_LOG_MODULE_CONFIG_S);
constexpr size_t kBufferLimit = 64 * 1024;  // unread text kept; older text is dropped

// Other processes map this record, and m_mutex does not reach them, so the fields are read and
// written with atomic builtins. Each field is stored on its own: a reader can see a new u32Active
// beside a u32Claimed that has not changed yet.
struct StoreShared {
    uint32_t u32Active;
    uint32_t u32Claimed;
    // Pid that holds the claim, 0 for none; processEnded() compares it with the pid that ended.
    int32_t s32Owner;
};
}  // namespace

// A written line goes two ways: m_vecLines keeps it for logLines(), and m_strBuffer joins it to a
// byte stream that KV_IOC_LOG_READ_LOG consumes. The descriptors in m_setFiles are readable while
// that stream holds text. Members are public, and the control functions further down lock m_mutex
// and use them directly.
class LogDriver : public SimDriver {
public:
    // The table and the store status are made on first use, so that loading the driver
    // module takes no physical memory. Caller holds m_mutex.
    bool ensureLocked() {
        // The two pointers are tested one by one, so a call after a partial failure retries what
        // is missing and does not reset a table that is already in use.
        if (m_pstTable != nullptr && m_pstStore != nullptr) return true;
        if (m_pstTable == nullptr) {
            m_u64TablePhys = regionAlloc(kTableBytes, "log", "log_table");
            m_pstTable = static_cast<KV_LOG_MODULE_CONFIG_S *>(physmem::map(m_u64TablePhys, kTableBytes));
            // The defaults must be in place before open() returns and the caller can ask for the
            // table's address.
            resetTable();
        }
        if (m_pstStore == nullptr) {
            m_u64StorePhys = regionAlloc(sizeof(StoreShared), "log", "log_store");
            // regionAlloc() rounds the small record up to one page of 4096 bytes, and the map
            // covers that page.
            m_pstStore = static_cast<StoreShared *>(physmem::map(m_u64StorePhys, 4096));
        }
        return m_pstTable != nullptr && m_pstStore != nullptr;
    }

    // Restores the defaults in place. The physical address stays the same, so a process that has
    // mapped the table sees the reset through its existing mapping. Caller holds m_mutex.
    void resetTable() {
        if (m_pstTable == nullptr) return;
        for (uint32_t i = 0; i < KV_LOG_MODULE_MAX; i++) {
            KV_LOG_MODULE_CONFIG_S &st = m_pstTable[i];
            // Clears u8AllToDevice too, and the tail of a longer earlier name that a shorter new
            // one would leave behind.
            memset(&st, 0, sizeof(st));
            if (i == 0) {
                snprintf(st.aszModuleName, sizeof(st.aszModuleName), "SYS");
            } else if (i == 1) {
                snprintf(st.aszModuleName, sizeof(st.aszModuleName), "COMMON");
            } else {
                // Index 5 becomes MODULE_5; snprintf cuts the text to the field and keeps the
                // terminator.
                snprintf(st.aszModuleName, sizeof(st.aszModuleName), "MODULE_%u", i);
            }
            st.u8Level = 1;
            st.u8PrintPos = 0;
        }
    }

    int open(SimFile &file) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The requests in ioctl() read m_pstStore without testing it. They rely on this call,
        // which lets no descriptor open unless both parts exist.
        if (!ensureLocked()) return -ENOMEM;
        m_setFiles.insert(&file);
        // A descriptor opened while text is waiting has to start as readable, since pollLocked()
        // reached only the files that were in the set at the time.
        file.setPollEvents(m_strBuffer.empty() ? 0 : POLLIN);
        return 0;
    }

    int release(SimFile &file) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The set borrows its pointers, so a file must leave it before it goes away, or
        // pollLocked() would call into a dead object.
        m_setFiles.erase(&file);
        return 0;
    }

    // pArg is the request record itself, but the addresses inside it are 32-bit user addresses,
    // which pass through toPtr() and the user:: copy functions. Failures are returned as negative
    // errno values.
    long ioctl(SimFile &file, unsigned long ulReq, void *pArg) override {
        switch (ulReq) {
        case KV_IOC_LOG_GET_CONF_PHYADDR: {
            if (pArg == nullptr || m_pstTable == nullptr) return -EFAULT;
            uint32_t u32Phys = static_cast<uint32_t>(m_u64TablePhys);
            memcpy(pArg, &u32Phys, 4);
            return 0;
        }
        case KV_IOC_LOG_DEINIT: {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_u32Stops++;
            return 0;
        }
        case KV_IOC_LOG_WRITE_LOG: {
            if (pArg == nullptr) return -EFAULT;
            const auto *pst = static_cast<const KV_LOG_WRITE_REQUEST_S *>(pArg);
            // Lengths from 1 to 4096 pass. The limit also bounds the string that is allocated next
            // from the caller's number.
            if (pst->u32LineAddr == 0 || pst->u32Len == 0 || pst->u32Len > 4096) return -EINVAL;
            std::string strLine(pst->u32Len, '\0');
            // The copy comes before the lock and the lists, so a bad user address fails with
            // nothing recorded.
            if (user::copyFrom(&strLine[0], toPtr(pst->u32LineAddr), pst->u32Len) != 0) return -EFAULT;
            // Cuts the line at its first zero byte: a request of 6 bytes with a zero at offset 4
            // gives a line of 4. With no zero, all u32Len bytes stay.
            strLine.resize(strnlen(strLine.data(), pst->u32Len));
            std::lock_guard<std::mutex> lock(m_mutex);
            m_vecLines.push_back(strLine);
            appendLocked(strLine);
            return 0;
        }
        case KV_IOC_LOG_READ_LOG: {
            if (pArg == nullptr) return -EFAULT;
            auto *pst = static_cast<KV_LOG_READ_REQUEST_S *>(pArg);
            if (pst->u32BufAddr == 0) return -EFAULT;
            std::lock_guard<std::mutex> lock(m_mutex);
            // Takes what fits and leaves the rest: with 100 bytes waiting and room for 64, 64 go
            // out and 36 stay. The cut counts bytes, so a line can be split over two reads. An
            // empty buffer gives a length of 0 without waiting.
            size_t szCopy = std::min<size_t>(pst->u32BufSize, m_strBuffer.size());
            if (user::copyTo(toPtr(pst->u32BufAddr), m_strBuffer.data(), szCopy) != 0) return -EFAULT;
            // Text is removed after the copy succeeded, so a failed read loses nothing and can be
            // repeated.
            m_strBuffer.erase(0, szCopy);
            pst->u32CopiedLen = static_cast<uint32_t>(szCopy);
            pst->u32Status = __atomic_load_n(&m_pstStore->u32Active, __ATOMIC_SEQ_CST);
            // After a partial read the descriptors stay readable for the remaining bytes.
            if (m_strBuffer.empty()) pollLocked(0);
            return 0;
        }
        case KV_IOC_LOG_STORE_ENABLE: {
            if (pArg == nullptr) return -EFAULT;
            uint32_t u32On;
            memcpy(&u32On, pArg, 4);
            if (u32On > 1) return -EINVAL;
            std::lock_guard<std::mutex> lock(m_mutex);
            __atomic_store_n(&m_pstStore->u32Active, u32On, __ATOMIC_SEQ_CST);
            __atomic_store_n(&m_pstStore->u32Claimed, u32On, __ATOMIC_SEQ_CST);
            // Switching on records the caller, so that processEnded() can end its claim; switching
            // off writes 0, which leaves no owner to match.
            __atomic_store_n(&m_pstStore->s32Owner, u32On ? static_cast<int32_t>(callerPid()) : 0, __ATOMIC_SEQ_CST);
            return 0;
        }
        case KV_IOC_LOG_GET_STORE_STATUS: {
            if (pArg == nullptr) return -EFAULT;
            KV_LOG_STORE_STATUS_S st;
            st.u32StoreActive = __atomic_load_n(&m_pstStore->u32Active, __ATOMIC_SEQ_CST);
            st.u32StoreClaimed = __atomic_load_n(&m_pstStore->u32Claimed, __ATOMIC_SEQ_CST);
            memcpy(pArg, &st, sizeof(st));
            return 0;
        }
        default: return -ENOTTY;
        }
    }

    // Trims from the front: 65000 waiting bytes and 1000 new ones make 66000, so the oldest 464 go
    // to keep 65536. The cut can fall inside a line. Caller holds m_mutex.
    void appendLocked(const std::string &strText) {
        m_strBuffer += strText;
        if (m_strBuffer.size() > kBufferLimit) m_strBuffer.erase(0, m_strBuffer.size() - kBufferLimit);
        // Empty text added to an empty buffer must not make the descriptors readable.
        pollLocked(m_strBuffer.empty() ? 0 : POLLIN);
    }

    // Caller holds m_mutex, because open() and release() change the set.
    void pollLocked(short sEvents) {
        for (SimFile *pFile : m_setFiles) pFile->setPollEvents(sEvents);
    }

    std::mutex m_mutex;
    uint64_t m_u64TablePhys = 0;
    KV_LOG_MODULE_CONFIG_S *m_pstTable = nullptr;
    uint64_t m_u64StorePhys = 0;
    StoreShared *m_pstStore = nullptr;
    std::set<SimFile *> m_setFiles;
    // The owner ended (SIGKILL included): its claim ends with it.
    void processEnded(pid_t s32Pid) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Without a store record no claim can exist, and the end of a process that is not the
        // owner changes nothing.
        if (m_pstStore == nullptr || __atomic_load_n(&m_pstStore->s32Owner, __ATOMIC_SEQ_CST) != s32Pid) return;
        __atomic_store_n(&m_pstStore->u32Active, 0u, __ATOMIC_SEQ_CST);
        __atomic_store_n(&m_pstStore->u32Claimed, 0u, __ATOMIC_SEQ_CST);
        __atomic_store_n(&m_pstStore->s32Owner, 0, __ATOMIC_SEQ_CST);
    }
    // History of the written lines. Reads do not consume it and kBufferLimit does not trim it; it
    // grows until logClearLines() or logReset().
    std::vector<std::string> m_vecLines;
    std::string m_strBuffer;
    unsigned m_u32Stops = 0;
};

namespace {
// The static inside the function gives the registrar and later callers the same driver, whichever
// comes first. The holder is not deleted, so the driver is still there during static destruction.
std::shared_ptr<LogDriver> &logDriver() {
    static auto *p = new std::shared_ptr<LogDriver>(std::make_shared<LogDriver>());
    return *p;
}
DriverRegistrar g_stLogRegistrar(kLogPath, logDriver());

// Makes the table if needed and returns a pointer into it, or null for an index past the end or
// when there is no table. The lock ends before the return, so logSetModule() can take the same
// non-recursive mutex itself.
KV_LOG_MODULE_CONFIG_S *entry(uint32_t u32Index) {
    auto &d = *logDriver();
    {
        std::lock_guard<std::mutex> lock(d.m_mutex);
        d.ensureLocked();
    }
    return u32Index < KV_LOG_MODULE_MAX && d.m_pstTable ? &d.m_pstTable[u32Index] : nullptr;
}
}  // namespace

// Clears what exists and creates nothing: with no table or store record yet, those steps are
// skipped. Open descriptors stay in the set and merely stop being readable.
void logReset() {
    auto &d = *logDriver();
    std::lock_guard<std::mutex> lock(d.m_mutex);
    d.resetTable();
    d.m_vecLines.clear();
    d.m_strBuffer.clear();
    d.m_u32Stops = 0;
    if (d.m_pstStore) memset(d.m_pstStore, 0, sizeof(*d.m_pstStore));
    d.pollLocked(0);
}

// From here on the control functions first offer the call to remote::forward; they work on the
// local driver when it does not take the call.
LogModule logModule(uint32_t u32Index) {
    if (auto r = remote::forward<LogModule>("sdk.logModule", u32Index)) return *r;

    KV_LOG_MODULE_CONFIG_S *pst = entry(u32Index);
    if (pst == nullptr) return {};
    // Other processes can write the table, so the name may lack a terminator and strnlen keeps the
    // read inside the field.
    return {std::string(pst->aszModuleName, strnlen(pst->aszModuleName, sizeof(pst->aszModuleName))),
            __atomic_load_n(&pst->u8Level, __ATOMIC_RELAXED), __atomic_load_n(&pst->u8PrintPos, __ATOMIC_RELAXED),
            __atomic_load_n(&pst->u8AllToDevice, __ATOMIC_RELAXED)};
}

void logSetModule(uint32_t u32Index, const std::string &strName, uint8_t u8Level, uint8_t u8PrintPos) {
    if (remote::forward("sdk.logSetModule", u32Index, strName, u8Level, u8PrintPos)) return;

    KV_LOG_MODULE_CONFIG_S *pst = entry(u32Index);
    if (pst == nullptr) return;
    std::lock_guard<std::mutex> lock(logDriver()->m_mutex);
    memset(pst->aszModuleName, 0, sizeof(pst->aszModuleName));
    // At most the field size less one is copied into the cleared field, so a long name is cut and
    // still ends in a zero.
    memcpy(pst->aszModuleName, strName.data(), std::min(strName.size(), sizeof(pst->aszModuleName) - 1));
    __atomic_store_n(&pst->u8Level, u8Level, __ATOMIC_RELAXED);
    __atomic_store_n(&pst->u8PrintPos, u8PrintPos, __ATOMIC_RELAXED);
}

// The switch is kept in entry 0 alone, whatever module a caller has in mind.
void logSetAllToDevice(bool bOn) {
    if (remote::forward("sdk.logSetAllToDevice", bOn)) return;

    KV_LOG_MODULE_CONFIG_S *pst = entry(0);
    if (pst) __atomic_store_n(&pst->u8AllToDevice, static_cast<uint8_t>(bOn ? 1 : 0), __ATOMIC_RELAXED);
}

std::vector<std::string> logLines() {
    if (auto r = remote::forward<std::vector<std::string>>("sdk.logLines")) return *r;

    auto &d = *logDriver();
    std::lock_guard<std::mutex> lock(d.m_mutex);
    return d.m_vecLines;
}

// Drops the history; text not yet read through the device stays in m_strBuffer.
void logClearLines() {
    if (remote::forward("sdk.logClearLines")) return;

    auto &d = *logDriver();
    std::lock_guard<std::mutex> lock(d.m_mutex);
    d.m_vecLines.clear();
}

// Gives the reader text that does not appear in logLines(). The buffer limit and the poll events
// apply as for a written line.
void logPushText(const std::string &strText) {
    if (remote::forward("sdk.logPushText", strText)) return;

    auto &d = *logDriver();
    std::lock_guard<std::mutex> lock(d.m_mutex);
    d.appendLocked(strText);
}

size_t logPendingBytes() {
    if (auto r = remote::forward<size_t>("sdk.logPendingBytes")) return *r;

    auto &d = *logDriver();
    std::lock_guard<std::mutex> lock(d.m_mutex);
    return d.m_strBuffer.size();
}

LogStoreStatus logStoreStatus() {
    if (auto r = remote::forward<LogStoreStatus>("sdk.logStoreStatus")) return *r;

    auto &d = *logDriver();
    {
        std::lock_guard<std::mutex> lock(d.m_mutex);
        d.ensureLocked();
    }
    if (d.m_pstStore == nullptr) return {};
    return {__atomic_load_n(&d.m_pstStore->u32Active, __ATOMIC_SEQ_CST),
            __atomic_load_n(&d.m_pstStore->u32Claimed, __ATOMIC_SEQ_CST),
            static_cast<pid_t>(__atomic_load_n(&d.m_pstStore->s32Owner, __ATOMIC_SEQ_CST))};
}

// Stores the three values as given, without the range check or the caller's pid of
// KV_IOC_LOG_STORE_ENABLE, so a claim can be set up for another process.
void logSetStoreStatus(uint32_t u32Active, uint32_t u32Claimed, pid_t s32OwnerPid) {
    if (remote::forward("sdk.logSetStoreStatus", u32Active, u32Claimed, s32OwnerPid)) return;

    auto &d = *logDriver();
    {
        std::lock_guard<std::mutex> lock(d.m_mutex);
        d.ensureLocked();
    }
    if (d.m_pstStore == nullptr) return;
    __atomic_store_n(&d.m_pstStore->u32Active, u32Active, __ATOMIC_SEQ_CST);
    __atomic_store_n(&d.m_pstStore->u32Claimed, u32Claimed, __ATOMIC_SEQ_CST);
    __atomic_store_n(&d.m_pstStore->s32Owner, static_cast<int32_t>(s32OwnerPid), __ATOMIC_SEQ_CST);
}

unsigned logStopCount() {
    if (auto r = remote::forward<unsigned>("sdk.logStopCount")) return *r;

    auto &d = *logDriver();
    std::lock_guard<std::mutex> lock(d.m_mutex);
    return d.m_u32Stops;
}

}  // namespace sdk
}  // namespace simkernel
