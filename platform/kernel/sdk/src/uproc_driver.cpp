// /dev/kv_userproc: the user proc tree (directories and entries registered by processes)
// and the queue of commands that readers and writers of the entries start. A command
// carries a show buffer of physical memory; the process's worker fetches the command,
// its callback fills the buffer and the acknowledgement hands the text to the reader.
// Directories and entries belong to the file that added them: its release removes them,
// as a process's entries go with it.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <set>

#include "sdk_internal.h"

namespace simkernel {
namespace sdk {

namespace {

// Lets a process publish named entries and answer reads and writes of them through a worker. run
// queues a command for an entry and sleeps; the worker's GET_CMD moves it to the fetched list, and
// a WAKE request or a release ends it and wakes run, which collects the text from the show buffer.
// Entries, directories and both command lists share one mutex, and one condition variable serves
// both waiting workers and waiting callers. The proc functions at the end are the entry points and
// forward the call first where a remote side answers.
struct Entry {
    uint32_t u32ShowFn = 0;
    uint32_t u32CmdFn = 0;
    uint32_t u32PrivData = 0;
    const SimFile *pOwner = nullptr;
};

// A command moves from Queued to Fetched and then to Done or Failed; it may also fail straight
// from Queued. Queued commands sit in m_dqQueue and fetched ones in m_vecFetched. Code that ends a
// command must also take it off its list.
enum class CmdState { Queued, Fetched, Done, Failed };

// One read or write in progress. run and the list that holds the command share ownership, so it
// stays valid for run after a worker or a release takes it off the list.
struct Command {
    uint32_t u32Seq = 0;
    std::string strDir, strEntry, strText;
    // A copy taken when the command is created, so the worker gets the same callbacks even if the
    // entry is removed before the fetch.
    Entry stEntry;
    uint64_t u64ShowPhys = 0;
    uint32_t u32ShowSize = 0;
    bool bRead = false;
    CmdState enState = CmdState::Queued;
    pid_t s32Owner = 0;  // the process whose entry it is: only its worker fetches it
    // Null until the fetch. Acknowledgement and release compare it with their own file by address,
    // so one descriptor cannot finish a command fetched through another.
    SimFile *pFetcher = nullptr;
    std::string strResult;
    std::string strError;
};

using Key = std::pair<std::string, std::string>;  // (dir, entry)

// Reads at most szMax characters, so a field that lacks a terminator does not run into the next
// one.
std::string fixed(const char *psz, size_t szMax) { return std::string(psz, strnlen(psz, szMax)); }

}  // namespace

class UprocDriver : public SimDriver {
public:
    int release(SimFile &file) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A command fetched and never acknowledged by this descriptor fails its reader.
        for (auto &pCmd : m_vecFetched) {
            if (pCmd->pFetcher == &file && pCmd->enState == CmdState::Fetched) {
                pCmd->enState = CmdState::Failed;
                pCmd->strError = "worker closed the device";
            }
        }
        // The failed commands leave the list in a second pass; run still holds them and reads the
        // error from there.
        m_vecFetched.erase(std::remove_if(m_vecFetched.begin(), m_vecFetched.end(),
                                          [&](const std::shared_ptr<Command> &p) { return p->pFetcher == &file; }),
                           m_vecFetched.end());
        for (auto it = m_mapEntries.begin(); it != m_mapEntries.end();) {
            if (it->second.pOwner != &file) {
                ++it;
                continue;
            }
            // A command still queued for the entry fails its reader now.
            for (auto itCmd = m_dqQueue.begin(); itCmd != m_dqQueue.end();) {
                if ((*itCmd)->strDir != it->first.first || (*itCmd)->strEntry != it->first.second) {
                    ++itCmd;
                    continue;
                }
                (*itCmd)->enState = CmdState::Failed;
                (*itCmd)->strError = "no such entry";
                itCmd = m_dqQueue.erase(itCmd);
            }
            it = m_mapEntries.erase(it);
        }
        // Runs after the entries are gone, because a directory counts as used while any entry
        // remains in it. A directory of this file that still holds another file's entries
        // therefore stays.
        for (auto it = m_mapDirs.begin(); it != m_mapDirs.end();) {
            bool bUsed = false;
            for (const auto &[key, stEntry] : m_mapEntries) bUsed = bUsed || key.first == it->first;
            it = it->second == &file && !bUsed ? m_mapDirs.erase(it) : std::next(it);
        }
        // Wakes callers sleeping in run, which would otherwise notice the failure only when their
        // timeout expires.
        m_cond.notify_all();
        return 0;
    }

    long ioctl(SimFile &file, unsigned long ulReq, void *pArg) override {
        switch (ulReq) {
        case KV_IOC_UPROC_ADD_DIR:
        case KV_IOC_UPROC_RM_DIR: {
            if (pArg == nullptr) return -EFAULT;
            // The limit is one less than the field, which leaves room for the terminator when
            // GET_CMD sends the name back.
            std::string strDir = fixed(static_cast<const char *>(pArg), KV_UPROC_NAME_LEN - 1);
            if (strDir.empty()) return -EINVAL;
            std::lock_guard<std::mutex> lock(m_mutex);
            if (ulReq == KV_IOC_UPROC_ADD_DIR) {
                // emplace does not replace an existing directory, so a repeated add gives -EEXIST
                // and the first owner stays.
                return m_mapDirs.emplace(strDir, &file).second ? 0 : -EEXIST;
            }
            if (!m_mapDirs.count(strDir)) return -ENOENT;
            for (const auto &[key, stEntry] : m_mapEntries) {
                if (key.first == strDir) return -EBUSY;  // its entries go first
            }
            m_mapDirs.erase(strDir);
            return 0;
        }
        case KV_IOC_UPROC_ADD_ENTRY:
        case KV_IOC_UPROC_RM_ENTRY: {
            if (pArg == nullptr) return -EFAULT;
            const auto *pst = static_cast<const KV_UPROC_ENTRY_REQUEST_S *>(pArg);
            Key key{fixed(pst->aszDirName, KV_UPROC_NAME_LEN - 1), fixed(pst->aszEntryName, KV_UPROC_NAME_LEN - 1)};
            if (key.second.empty()) return -EINVAL;
            std::lock_guard<std::mutex> lock(m_mutex);
            // An empty directory name means the top level and needs no directory. Any other name
            // must have been added first.
            if (!key.first.empty() && !m_mapDirs.count(key.first)) return -ENOENT;
            if (ulReq == KV_IOC_UPROC_RM_ENTRY) {
                return m_mapEntries.erase(key) ? 0 : -ENOENT;
            }
            // An entry needs at least one of the two callbacks. The check comes after the remove
            // branch, so a remove request may leave both at 0.
            if (pst->u32ShowFn == 0 && pst->u32CmdFn == 0) return -EINVAL;
            if (m_mapEntries.count(key)) return -EEXIST;
            m_mapEntries[key] = {pst->u32ShowFn, pst->u32CmdFn, pst->u32PrivData, &file};
            return 0;
        }
        case KV_IOC_UPROC_GET_CMD: {
            if (pArg == nullptr) return -EFAULT;
            auto *pst = static_cast<KV_UPROC_COMMAND_S *>(pArg);
            std::unique_lock<std::mutex> lock(m_mutex);
            auto itCmd = m_dqQueue.end();
            // The lock is released while waiting, so run can queue a command. The search is
            // repeated on each wake-up because other threads may have changed the queue and made
            // an older iterator invalid.
            m_cond.wait_for(lock, std::chrono::milliseconds(m_s32FetchWaitMs), [&] {
                // Commands are matched by process, not by descriptor: a worker may fetch through a
                // different open file than the one that added the entry. The first match is the
                // oldest, as run appends at the back.
                itCmd = std::find_if(m_dqQueue.begin(), m_dqQueue.end(),
                                     [&](const std::shared_ptr<Command> &p) { return p->s32Owner == file.pid; });
                return itCmd != m_dqQueue.end();
            });
            // Clears the reply even on a timeout. The worker then gets 0 with an all-zero record
            // and has to ask again.
            memset(pst, 0, sizeof(*pst));
            if (itCmd == m_dqQueue.end()) return 0;  // nothing to do: an empty command
            // Takes a share before the erase below, which invalidates itCmd and drops the queue's
            // own share.
            std::shared_ptr<Command> pCmd = *itCmd;
            m_dqQueue.erase(itCmd);
            pCmd->enState = CmdState::Fetched;
            pCmd->pFetcher = &file;
            m_vecFetched.push_back(pCmd);
            pst->u32Word4 = pCmd->u32Seq;
            // snprintf cuts text that does not fit and still terminates it.
            snprintf(pst->aszCmd, sizeof(pst->aszCmd), "%s", pCmd->strText.c_str());
            snprintf(pst->aszEntryName, sizeof(pst->aszEntryName), "%s", pCmd->strEntry.c_str());
            snprintf(pst->aszDirName, sizeof(pst->aszDirName), "%s", pCmd->strDir.c_str());
            pst->u32ShowFn = pCmd->stEntry.u32ShowFn;
            pst->u32CmdFn = pCmd->stEntry.u32CmdFn;
            pst->u32PrivData = pCmd->stEntry.u32PrivData;
            // The sequence number goes out twice, here and in u32Word4.
            pst->u32Word540 = pCmd->u32Seq;
            pst->u32ShowBufPhyAddr = static_cast<uint32_t>(pCmd->u64ShowPhys);
            pst->u32ShowBufSize = pCmd->u32ShowSize;
            return 0;
        }
        case KV_IOC_UPROC_WAKE_READ:
        case KV_IOC_UPROC_WAKE_WRITE: {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Acknowledges the oldest command this descriptor fetched.
            for (auto it = m_vecFetched.begin(); it != m_vecFetched.end(); ++it) {
                auto &pCmd = *it;
                if (pCmd->pFetcher != &file) continue;
                // True when the kind of acknowledgement fits the command: WAKE_READ with bRead
                // true, or WAKE_WRITE with bRead false. A mismatch still ends the command, so the
                // worker cannot retry with the other request.
                bool bMatch = (ulReq == KV_IOC_UPROC_WAKE_READ) == pCmd->bRead;
                pCmd->enState = bMatch ? CmdState::Done : CmdState::Failed;
                if (!bMatch) pCmd->strError = "acknowledged with the wrong request";
                // Destroys the element that pCmd refers to, so pCmd must not be used from here on;
                // the return value relies on bMatch alone.
                m_vecFetched.erase(it);
                m_cond.notify_all();
                return bMatch ? 0 : -EINVAL;
            }
            // This descriptor has no fetched command, for instance because run timed out and
            // withdrew it.
            return -EINVAL;
        }
        default: return -ENOTTY;
        }
    }

    // What a reader or writer of the entry does; see procRead.
    bool run(const std::string &strDir, const std::string &strEntry, const std::string &strText, bool bRead,
             std::string *pstrText, int s32TimeoutMs, std::string *pstrError) {
        auto pCmd = std::make_shared<Command>();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_mapEntries.find({strDir, strEntry});
            if (it == m_mapEntries.end()) {
                if (pstrError) *pstrError = "no such entry";
                return false;
            }
            // Incremented before use, so the first command has number 1.
            pCmd->u32Seq = ++m_u32Seq;
            pCmd->strDir = strDir;
            pCmd->strEntry = strEntry;
            pCmd->strText = strText;
            pCmd->stEntry = it->second;
            pCmd->s32Owner = it->second.pOwner ? it->second.pOwner->pid : 0;
            pCmd->bRead = bRead;
            // Fixes the size for this command. A later procSetShowBufferSize cannot make the map
            // and unmap below disagree with the allocation.
            pCmd->u32ShowSize = m_u32ShowSize;
        }
        pCmd->u64ShowPhys = regionAlloc(pCmd->u32ShowSize, "uproc", "proc_show");
        if (pCmd->u64ShowPhys == 0) {
            if (pstrError) *pstrError = "no memory for the show buffer";
            return false;
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        m_dqQueue.push_back(pCmd);
        m_cond.notify_all();
        // The condition variable also signals new commands and the end of other commands, so the
        // predicate checks the state of this one.
        bool bEnded = m_cond.wait_for(lock, std::chrono::milliseconds(s32TimeoutMs), [&] {
            return pCmd->enState == CmdState::Done || pCmd->enState == CmdState::Failed;
        });
        if (!bEnded) {
            // Withdrawn: a late acknowledgement finds nothing.
            m_dqQueue.erase(std::remove(m_dqQueue.begin(), m_dqQueue.end(), pCmd), m_dqQueue.end());
            m_vecFetched.erase(std::remove(m_vecFetched.begin(), m_vecFetched.end(), pCmd), m_vecFetched.end());
            // The message depends on the state reached so far, so it must be chosen before the
            // next line overwrites that state.
            pCmd->strError = pCmd->enState == CmdState::Queued ? "nobody fetched the command" : "not acknowledged";
            pCmd->enState = CmdState::Failed;
        }
        lock.unlock();
        // Read without the lock: by now the command is on neither list, so no ioctl can find it
        // and change it.
        bool bOk = pCmd->enState == CmdState::Done;
        if (bOk && pstrText) {
            void *p = physmem::map(pCmd->u64ShowPhys, pCmd->u32ShowSize);
            // The text ends at the first zero byte or at the buffer size, whichever comes first.
            // If mapping fails, the text is empty but the call still succeeds.
            pstrText->assign(p ? static_cast<const char *>(p) : "",
                             p ? strnlen(static_cast<const char *>(p), pCmd->u32ShowSize) : 0);
            if (p) physmem::unmap(p, pCmd->u32ShowSize);
        }
        if (!bOk && pstrError) *pstrError = pCmd->strError;
        // Reached by success, failure and timeout alike, so each buffer allocated above is freed
        // once.
        regionFree(pCmd->u64ShowPhys);
        return bOk;
    }

    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::map<std::string, const SimFile *> m_mapDirs;  // with the file that added each
    std::map<Key, Entry> m_mapEntries;
    std::deque<std::shared_ptr<Command>> m_dqQueue;
    std::vector<std::shared_ptr<Command>> m_vecFetched;
    uint32_t m_u32Seq = 0;
    uint32_t m_u32ShowSize = 4096;
    // How long GET_CMD waits for a command before it returns an empty one, in milliseconds.
    int m_s32FetchWaitMs = 20;
};

namespace {
std::shared_ptr<UprocDriver> &uprocDriver() {
    static auto *p = new std::shared_ptr<UprocDriver>(std::make_shared<UprocDriver>());
    return *p;
}
DriverRegistrar g_stUprocRegistrar(kUprocPath, uprocDriver());
}  // namespace

// Restores the two settings to the same values the members start with, so a change to a default
// has to be made in both places.
void uprocReset() {
    auto &d = *uprocDriver();
    std::lock_guard<std::mutex> lock(d.m_mutex);
    d.m_mapDirs.clear();
    d.m_mapEntries.clear();
    d.m_u32ShowSize = 4096;
    d.m_s32FetchWaitMs = 20;
}

std::vector<std::string> procDirs() {
    if (auto r = remote::forward<std::vector<std::string>>("sdk.procDirs")) return *r;

    auto &d = *uprocDriver();
    std::lock_guard<std::mutex> lock(d.m_mutex);
    std::vector<std::string> vec;
    for (const auto &[strDir, pOwner] : d.m_mapDirs) vec.push_back(strDir);
    return vec;
}

// The order is that of the map: by directory, then by entry, with top-level entries first because
// their directory name is empty.
std::vector<ProcEntry> procEntries() {
    if (auto r = remote::forward<std::vector<ProcEntry>>("sdk.procEntries")) return *r;

    auto &d = *uprocDriver();
    std::lock_guard<std::mutex> lock(d.m_mutex);
    std::vector<ProcEntry> vec;
    for (const auto &[key, st] : d.m_mapEntries) {
        vec.push_back({key.first, key.second, st.u32ShowFn, st.u32CmdFn, st.u32PrivData});
    }
    return vec;
}

namespace {
// Unpacks a forwarded result by the same rule as run: text on success, error on failure, null
// pointers skipped. A failure that carries no message is reported as a missing kernel service.
bool procResult(const ProcResult &stResult, std::string *pstrText, std::string *pstrError) {
    if (stResult.bOk && pstrText) *pstrText = stResult.strText;
    if (!stResult.bOk && pstrError) *pstrError = stResult.strError.empty() ? "no kernel service" : stResult.strError;
    return stResult.bOk;
}
}  // namespace

// The read command text reaches the worker as the command line, and bRead makes WAKE_READ the
// acknowledgement that completes it.
bool procRead(const std::string &strDir, const std::string &strEntry, std::string *pstrText, int s32TimeoutMs,
              std::string *pstrError) {
    if (auto r = remote::forward<ProcResult>("sdk.procRead", strDir, strEntry, s32TimeoutMs))
        return procResult(*r, pstrText, pstrError);
    return uprocDriver()->run(strDir, strEntry, KV_UPROC_READ_CMD, true, pstrText, s32TimeoutMs, pstrError);
}

bool procWrite(const std::string &strDir, const std::string &strEntry, const std::string &strLine,
               std::string *pstrText, int s32TimeoutMs, std::string *pstrError) {
    if (auto r = remote::forward<ProcResult>("sdk.procWrite", strDir, strEntry, strLine, s32TimeoutMs))
        return procResult(*r, pstrText, pstrError);
    // Applies to the local path; a forwarded line is passed on before this check. The size must
    // stay below KV_UPROC_CMD_LEN so that the terminator fits too.
    if (strLine.empty() || strLine.size() >= KV_UPROC_CMD_LEN) {
        if (pstrError) *pstrError = "a written line has 1 to 255 characters";
        return false;
    }
    // A written line equal to the read command must therefore be acknowledged with WAKE_READ;
    // WAKE_WRITE would fail it.
    bool bRead = strLine == KV_UPROC_READ_CMD;  // the worker takes it for a read
    return uprocDriver()->run(strDir, strEntry, strLine, bRead, pstrText, s32TimeoutMs, pstrError);
}

void procSetShowBufferSize(uint32_t u32Bytes) {
    if (remote::forward("sdk.procSetShowBufferSize", u32Bytes)) return;

    auto &d = *uprocDriver();
    std::lock_guard<std::mutex> lock(d.m_mutex);
    // 0 restores the default and larger values are capped: 0 gives 4096, 1000 stays 1000 and
    // 100000 becomes 65536. Commands already created keep their size.
    d.m_u32ShowSize = u32Bytes == 0 ? 4096 : std::min<uint32_t>(u32Bytes, 64 * 1024);
}

void procSetFetchWaitMs(int s32Ms) {
    if (remote::forward("sdk.procSetFetchWaitMs", s32Ms)) return;

    auto &d = *uprocDriver();
    std::lock_guard<std::mutex> lock(d.m_mutex);
    // Negative values become 0, with which GET_CMD checks the queue and returns without waiting
    // for new commands.
    d.m_s32FetchWaitMs = s32Ms < 0 ? 0 : s32Ms;
}

}  // namespace sdk
}  // namespace simkernel
