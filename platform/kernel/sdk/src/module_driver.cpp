// /dev/kv_module: module ids under names, shared by every user of the device.
#include <cerrno>
#include <cstring>
#include <map>

#include "sdk_internal.h"

namespace simkernel {
namespace sdk {

namespace {
// Where the search for an unused id starts in KV_IOC_MODULE_LOOKUP; KV_IOC_MODULE_ADD also takes
// lower ids.
constexpr uint32_t kFirstFreeId = 0x100;

// Stops at szMax when the field holds no terminator.
std::string nameOf(const char *psz, size_t szMax) { return std::string(psz, strnlen(psz, szMax)); }
}  // namespace

// A lookup reports a module's id or proposes an unused one, an add claims an id, a get resolves a
// name or an id, and a delete gives the id up. One lock spans each request, so no other caller can
// come between the check for duplicates and the insert.
class ModuleDriver : public SimDriver {
public:
    long ioctl(SimFile &, unsigned long ulReq, void *pArg) override {
        if (pArg == nullptr) return -EFAULT;
        std::lock_guard<std::mutex> lock(m_mutex);
        switch (ulReq) {
        case KV_IOC_MODULE_ADD: {
            auto *pst = static_cast<KV_MODULE_REQUEST_S *>(pArg);
            std::string strName = nameOf(pst->aszModuleName, sizeof(pst->aszModuleName) - 1);
            // 0xFFFFFFFF is what idOfLocked() returns for "not found", so it cannot serve as an id
            // here.
            if (strName.empty() || pst->u32ModuleID == 0xFFFFFFFFu) return -EINVAL;
            // Both the id and the name must be new; a clash in either one refuses the request.
            if (m_mapById.count(pst->u32ModuleID) || idOfLocked(strName) != 0xFFFFFFFFu) return -EEXIST;
            m_mapById[pst->u32ModuleID] = strName;
            return 0;
        }
        case KV_IOC_MODULE_DEL: {
            const auto *pst = static_cast<const KV_MODULE_REQUEST_S *>(pArg);
            // Deletes by id alone; the name in the request is not looked at.
            return m_mapById.erase(pst->u32ModuleID) ? 0 : -ENOENT;
        }
        case KV_IOC_MODULE_GET: {
            // By name when one is given, else by id.
            auto *pst = static_cast<KV_MODULE_REQUEST_S *>(pArg);
            std::string strName = nameOf(pst->aszModuleName, sizeof(pst->aszModuleName) - 1);
            // An unknown name turns into 0xFFFFFFFF, which KV_IOC_MODULE_ADD refuses as an id, so
            // the search below ends in -ENOENT.
            uint32_t u32Id = strName.empty() ? pst->u32ModuleID : idOfLocked(strName);
            auto it = m_mapById.find(u32Id);
            if (it == m_mapById.end()) return -ENOENT;
            pst->u32ModuleID = it->first;
            memset(pst->aszModuleName, 0, sizeof(pst->aszModuleName));
            memcpy(pst->aszModuleName, it->second.data(), std::min(it->second.size(), sizeof(pst->aszModuleName) - 1));
            return 0;
        }
        case KV_IOC_MODULE_LOOKUP: {
            auto *pst = static_cast<KV_MODULE_NAME_LOOKUP_S *>(pArg);
            std::string strName = nameOf(pst->aszModuleName, 15);
            if (strName.empty()) return -EINVAL;
            uint32_t u32Id = idOfLocked(strName);
            if (u32Id != 0xFFFFFFFFu) {
                pst->u32ModuleID = u32Id;
                pst->u32Status = 1;
            } else {
                // The proposed id is not reserved: with 0x100 and 0x101 taken, two lookups in a
                // row both get 0x102 until someone adds it. u32Status tells the cases apart, 1 for
                // an existing module and 0 for a proposal.
                uint32_t u32Free = kFirstFreeId;
                while (m_mapById.count(u32Free)) u32Free++;
                pst->u32ModuleID = u32Free;
                pst->u32Status = 0;
            }
            return 0;
        }
        default: return -ENOTTY;
        }
    }

    // Walks the map, since it is ordered by id and not by name; if two ids share a name, the
    // lowest wins. Caller holds m_mutex.
    uint32_t idOfLocked(const std::string &strName) const {
        for (const auto &[id, name] : m_mapById) {
            if (name == strName) return id;
        }
        return 0xFFFFFFFFu;
    }

    std::mutex m_mutex;
    std::map<uint32_t, std::string> m_mapById;
};

namespace {
std::shared_ptr<ModuleDriver> &moduleDriver() {
    static auto *p = new std::shared_ptr<ModuleDriver>(std::make_shared<ModuleDriver>());
    return *p;
}
DriverRegistrar g_stModuleRegistrar(kModulePath, moduleDriver());
}  // namespace

void moduleReset() {
    auto &d = *moduleDriver();
    std::lock_guard<std::mutex> lock(d.m_mutex);
    d.m_mapById.clear();
}

std::vector<std::pair<uint32_t, std::string>> modules() {
    if (auto r = remote::forward<std::vector<std::pair<uint32_t, std::string>>>("sdk.modules")) return *r;

    auto &d = *moduleDriver();
    std::lock_guard<std::mutex> lock(d.m_mutex);
    return {d.m_mapById.begin(), d.m_mapById.end()};
}

// Unlike the device request, this gives an id that is already present a new name and does not look
// for duplicate names. Names are cut to 27 characters.
void moduleAdd(uint32_t u32Id, const std::string &strName) {
    if (remote::forward("sdk.moduleAdd", u32Id, strName)) return;

    auto &d = *moduleDriver();
    std::lock_guard<std::mutex> lock(d.m_mutex);
    d.m_mapById[u32Id] = strName.substr(0, 27);
}

}  // namespace sdk
}  // namespace simkernel
