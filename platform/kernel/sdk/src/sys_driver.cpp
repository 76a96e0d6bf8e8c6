// /dev/kv_sys: version, capabilities, configuration, policies, registers, HDR strategy
// and window attach records, and the clock and spread-spectrum controls.
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>

#include "sdk_internal.h"

namespace simkernel {
namespace sdk {

// Simulates a system control device as a store of settings: set requests save values in members
// and maps, and get requests copy them back into the caller's buffer. One mutex is held for the
// whole ioctl, and the free functions below take the same mutex to preset or inspect the state
// directly. Requests with a case of their own are served by the switch; the rest fall through to
// two range checks that share m_mapControl. reset supplies the starting values, both at
// construction and through sysReset. Accessors other than sysReset first offer the call to
// remote::forward.
class SysDriver : public SimDriver {
public:
    long ioctl(SimFile &, unsigned long ulReq, void *pArg) override {
        // Checked once for all requests, so even an unknown request with a null argument gives
        // -EFAULT, not -ENOTTY.
        if (pArg == nullptr) return -EFAULT;
        std::lock_guard<std::mutex> lock(m_mutex);
        switch (ulReq) {
        case KV_IOC_SYS_GET_SYS_VERSION: {
            auto *pst = static_cast<KV_SYS_VERSION_RECORD_S *>(pArg);
            // Zeroes the record first, so fields not set below and the bytes after each string
            // reach the caller as 0.
            memset(pst, 0, sizeof(*pst));
            pst->u32IdWord0 = m_u32Version0;
            pst->u32IdWord1 = m_u32Version1;
            snprintf(pst->aszVersion, sizeof(pst->aszVersion), "kernel sdk version");
            snprintf(reinterpret_cast<char *>(pst->au8Device), sizeof(pst->au8Device), "simulated chip");
            return 0;
        }
        // The configuration is an opaque 4-byte value, stored without a range check.
        case KV_IOC_SYS_SET_CONF: memcpy(&m_u32Conf, pArg, 4); return 0;
        case KV_IOC_SYS_GET_CONF: memcpy(pArg, &m_u32Conf, 4); return 0;
        case KV_IOC_SYS_GET_TIMESTAMPMS: {
            struct timespec ts;
            clock_gettime(CLOCK_MONOTONIC, &ts);
            // Seconds become milliseconds and nanoseconds are cut to whole milliseconds: 2 s and
            // 999999 ns give 2000. The result wraps at 32 bits.
            uint32_t u32Ms = static_cast<uint32_t>(ts.tv_sec * 1000u + ts.tv_nsec / 1000000);
            memcpy(pArg, &u32Ms, 4);
            return 0;
        }
        case KV_IOC_SYS_GET_CAP0: case KV_IOC_SYS_GET_CAP1: case KV_IOC_SYS_GET_CAP2:
        case KV_IOC_SYS_GET_CAP3: case KV_IOC_SYS_GET_CAP4: case KV_IOC_SYS_GET_CAP5:
            // Six request codes share this line, and capIndex picks the slot: GET_CAP3 reads
            // m_au32Cap[3], which is 0x103 after a reset.
            memcpy(pArg, &m_au32Cap[capIndex(ulReq)], 4);
            return 0;
        case KV_IOC_SYS_GET_MEM_CONFIG: {
            const uint8_t au8Conf[8] = {0x01, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x40};
            memcpy(pArg, au8Conf, 8);
            return 0;
        }
        case KV_IOC_SYS_GET_DIE_ID: memcpy(pArg, &m_u64DieId, 8); return 0;
        case KV_IOC_SYS_SET_HDR_STRATEGY: {
            const auto *pst = static_cast<const KV_SYS_HDR_STRATEGY_REQUEST_S *>(pArg);
            // Indexes 0 to 254 are accepted, and 255 is the first one refused.
            if (pst->u32WinIndex > 254) return -EINVAL;
            // assign replaces an earlier strategy for the same index, so the stored vector has
            // exactly 32 bytes, the length the get request copies.
            m_mapHdr[pst->u32WinIndex].assign(pst->au8Strategy, pst->au8Strategy + 32);
            return 0;
        }
        case KV_IOC_SYS_GET_HDR_STRATEGY: {
            auto *pst = static_cast<KV_SYS_HDR_STRATEGY_REQUEST_S *>(pArg);
            auto it = m_mapHdr.find(pst->u32Window);
            // A window without a stored strategy is an error here, unlike policies and registers,
            // which read as 0 when unset.
            if (it == m_mapHdr.end()) return -ENOENT;
            memcpy(pst->au8Strategy, it->second.data(), 32);
            return 0;
        }
        case KV_IOC_SYS_ADD_WIN_ATTACH: {
            const auto *pu8 = static_cast<const uint8_t *>(pArg);
            m_vecAttach.emplace_back(pu8, pu8 + sizeof(KV_SYS_WIN_ATTACH_INFO_S));
            return 0;
        }
        case KV_IOC_SYS_DEL_WIN_ATTACH: {
            const auto *pu8 = static_cast<const uint8_t *>(pArg);
            std::vector<uint8_t> vec(pu8, pu8 + sizeof(KV_SYS_WIN_ATTACH_INFO_S));
            for (auto it = m_vecAttach.begin(); it != m_vecAttach.end(); ++it) {
                // The whole record must match byte for byte, padding included. Equal records may
                // be attached more than once, and one request removes just the first of them.
                if (*it == vec) {
                    m_vecAttach.erase(it);
                    return 0;
                }
            }
            return -ENOENT;
        }
        case KV_IOC_SYS_SET_POLICY: {
            const auto *pst = static_cast<const KV_SYS_POLICY_REQUEST_S *>(pArg);
            if (pst->u32PolicyType > 6) return -EINVAL;
            // Types 0 to 6 are valid, and a second set for a type overwrites both words.
            m_mapPolicy[pst->u32PolicyType] = {pst->au32Policy[0], pst->au32Policy[1]};
            return 0;
        }
        case KV_IOC_SYS_GET_POLICY: {
            auto *pst = static_cast<KV_SYS_POLICY_REQUEST_S *>(pArg);
            if (pst->u32PolicyType > 6) return -EINVAL;
            // A type that was never set gets a new entry here, with both words 0, so the caller
            // reads 0 and 0 and no error.
            auto &pol = m_mapPolicy[pst->u32PolicyType];
            pst->au32Policy[0] = pol.first;
            pst->au32Policy[1] = pol.second;
            return 0;
        }
        case KV_IOC_SYS_WRITE_REGISTER: {
            const auto *pst = static_cast<const KV_SYS_REGISTER_REQUEST_S *>(pArg);
            m_mapReg[pst->u32Addr] = pst->u32Value;
            return 0;
        }
        case KV_IOC_SYS_READ_REGISTER: {
            auto *pst = static_cast<KV_SYS_REGISTER_REQUEST_S *>(pArg);
            // A register never written reads as 0, and the lookup leaves an entry with that value
            // in the map.
            pst->u32Value = m_mapReg[pst->u32Addr];
            return 0;
        }
        case KV_IOC_I2C_SET_CLK_EN: {
            const auto *pst = static_cast<const KV_SYS_I2C_CLK_REQUEST_S *>(pArg);
            // The flag tells a request that carried two zero words from no request at all;
            // sysI2cClock depends on it.
            m_bI2c = true;
            m_u32I2c0 = pst->u32Word0;
            m_u32I2c1 = pst->u32Word1;
            return 0;
        }
        default: break;
        }
        // Clock and spread-spectrum controls: sets keep the value, gets return the value
        // of the matching set.
        unsigned long ulNr = ulReq & 0xff;
        // The mask drops the low byte, which is tested on its own. Request 0x40040114 passes with
        // number 0x14, while 0x40040125 has number 0x25 and ends in -ENOTTY. The value is stored
        // under the full request code, the key that getToSet and sysControlValue look up.
        if ((ulReq & 0xffffff00ul) == 0x40040100ul && ulNr >= 0x0f && ulNr <= 0x24) {
            memcpy(&m_mapControl[ulReq], pArg, 4);
            return 0;
        }
        if ((ulReq & 0xffffff00ul) == 0x80040100ul && ulNr >= 0x14 && ulNr <= 0x23) {
            // A get code without a partner maps to 0. No stored key is 0, because stored codes
            // begin with 0x400401, so such a get returns 0, as does a get whose set was never
            // called.
            unsigned long ulSet = getToSet(ulReq);
            int32_t s32Value = 0;
            auto it = m_mapControl.find(ulSet);
            if (it != m_mapControl.end()) s32Value = it->second;
            memcpy(pArg, &s32Value, 4);
            return 0;
        }
        return -ENOTTY;
    }

    static unsigned capIndex(unsigned long ulReq) {
        switch (ulReq) {
        case KV_IOC_SYS_GET_CAP0: return 0;
        case KV_IOC_SYS_GET_CAP1: return 1;
        case KV_IOC_SYS_GET_CAP2: return 2;
        case KV_IOC_SYS_GET_CAP3: return 3;
        case KV_IOC_SYS_GET_CAP4: return 4;
        // Reached just for GET_CAP5, since the caller passes no codes but the six capability
        // requests.
        default: return 5;
        }
    }
    // Pairs each listed get code with the set code under which its value is stored. A new get
    // control needs a line here, or it will read as 0.
    static unsigned long getToSet(unsigned long ulGet) {
        switch (ulGet) {
        case KV_IOC_SS_DDR_GET_SPREAD_EN: return KV_IOC_SS_DDR_SET_SPREAD_EN;
        case KV_IOC_SS_DDR_GET_SPREAD_RATIO: return KV_IOC_SS_DDR_SET_SPREAD_RATIO;
        case KV_IOC_SS_DDR_GET_SPREAD_FREQ: return KV_IOC_SS_DDR_SET_SPREAD_FREQ;
        case KV_IOC_SS_EMMC_GET_SPREAD_EN: return KV_IOC_SS_EMMC_SET_SPREAD_EN;
        case KV_IOC_SS_EMMC_GET_SPREAD_RATIO: return KV_IOC_SS_EMMC_SET_SPREAD_RATIO;
        case KV_IOC_SS_EMMC_GET_SPREAD_FREQ: return KV_IOC_SS_EMMC_SET_SPREAD_FREQ;
        default: return 0;
        }
    }

    // Takes m_mutex, which is not recursive, so it must not be called from ioctl or with the lock
    // held. The two I2C words keep their old values, but a false m_bI2c hides them.
    void reset() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_u32Version0 = 0x45;
        m_u32Version1 = 0x300;
        m_u32Conf = 0;
        m_u64DieId = 0x0123456789abcdefull;
        for (unsigned i = 0; i < 6; i++) m_au32Cap[i] = 0x100 + i;
        m_mapHdr.clear();
        m_vecAttach.clear();
        m_mapPolicy.clear();
        m_mapReg.clear();
        m_mapControl.clear();
        m_bI2c = false;
    }

    // Members without an initialiser, such as the version words and capabilities, get their first
    // values from reset.
    SysDriver() { reset(); }

    std::mutex m_mutex;
    uint32_t m_u32Version0, m_u32Version1, m_u32Conf;
    uint64_t m_u64DieId;
    uint32_t m_au32Cap[6];
    std::map<uint32_t, std::vector<uint8_t>> m_mapHdr;
    std::vector<std::vector<uint8_t>> m_vecAttach;
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> m_mapPolicy;
    std::map<uint32_t, uint32_t> m_mapReg;
    std::map<unsigned long, int32_t> m_mapControl;
    bool m_bI2c;
    uint32_t m_u32I2c0 = 0, m_u32I2c1 = 0;
};

namespace {
std::shared_ptr<SysDriver> &sysDriver() {
    static auto *p = new std::shared_ptr<SysDriver>(std::make_shared<SysDriver>());
    return *p;
}
DriverRegistrar g_stSysRegistrar(kSysPath, sysDriver());
}  // namespace

void sysReset() { sysDriver()->reset(); }

void sysSetVersionWords(uint32_t u32Word0, uint32_t u32Word1) {
    if (remote::forward("sdk.sysSetVersionWords", u32Word0, u32Word1)) return;

    auto &d = *sysDriver();
    std::lock_guard<std::mutex> lock(d.m_mutex);
    d.m_u32Version0 = u32Word0;
    d.m_u32Version1 = u32Word1;
}

// A type of 6 or more is ignored without any sign to the caller.
void sysSetCapability(uint32_t u32Type, uint32_t u32Value) {
    if (remote::forward("sdk.sysSetCapability", u32Type, u32Value)) return;

    auto &d = *sysDriver();
    std::lock_guard<std::mutex> lock(d.m_mutex);
    if (u32Type < 6) d.m_au32Cap[u32Type] = u32Value;
}

void sysSetDieId(uint64_t u64DieId) {
    if (remote::forward("sdk.sysSetDieId", u64DieId)) return;

    auto &d = *sysDriver();
    std::lock_guard<std::mutex> lock(d.m_mutex);
    d.m_u64DieId = u64DieId;
}

// Uses find, so looking at an unwritten register returns 0 without adding an entry, unlike the
// read request.
uint32_t sysRegister(uint32_t u32Addr) {
    if (auto r = remote::forward<uint32_t>("sdk.sysRegister", u32Addr)) return *r;

    auto &d = *sysDriver();
    std::lock_guard<std::mutex> lock(d.m_mutex);
    auto it = d.m_mapReg.find(u32Addr);
    return it == d.m_mapReg.end() ? 0 : it->second;
}

void sysSetRegister(uint32_t u32Addr, uint32_t u32Value) {
    if (remote::forward("sdk.sysSetRegister", u32Addr, u32Value)) return;

    auto &d = *sysDriver();
    std::lock_guard<std::mutex> lock(d.m_mutex);
    d.m_mapReg[u32Addr] = u32Value;
}

// ulSetCode is the full set request code, not the get code. It returns false if that control was
// never set, and *ps32Value then stays unchanged. A null pointer is allowed when the caller just
// wants to know whether the control was set.
bool sysControlValue(unsigned long ulSetCode, int32_t *ps32Value) {
    if (auto r = remote::forward<std::pair<bool, int32_t>>("sdk.sysControlValue", static_cast<uint32_t>(ulSetCode))) {
        if (r->first && ps32Value) *ps32Value = r->second;
        return r->first;
    }
    auto &d = *sysDriver();
    std::lock_guard<std::mutex> lock(d.m_mutex);
    auto it = d.m_mapControl.find(ulSetCode);
    if (it == d.m_mapControl.end()) return false;
    if (ps32Value) *ps32Value = it->second;
    return true;
}

bool sysI2cClock(uint32_t *pu32Word0, uint32_t *pu32Word1) {
    if (auto r = remote::forward<std::vector<uint32_t>>("sdk.sysI2cClock")) {
        // The forwarded reply is a flag followed by the two words: {1, 5, 7} yields true with 5
        // and 7. A zero flag or any other length counts as not set.
        if (r->size() != 3 || (*r)[0] == 0) return false;
        if (pu32Word0) *pu32Word0 = (*r)[1];
        if (pu32Word1) *pu32Word1 = (*r)[2];
        return true;
    }
    auto &d = *sysDriver();
    std::lock_guard<std::mutex> lock(d.m_mutex);
    if (!d.m_bI2c) return false;
    if (pu32Word0) *pu32Word0 = d.m_u32I2c0;
    if (pu32Word1) *pu32Word1 = d.m_u32I2c1;
    return true;
}

// Returns a copy in the order of attachment; later changes in the driver do not affect it.
std::vector<std::vector<uint8_t>> sysWindowAttachments() {
    if (auto r = remote::forward<std::vector<std::vector<uint8_t>>>("sdk.sysWindowAttachments")) return *r;

    auto &d = *sysDriver();
    std::lock_guard<std::mutex> lock(d.m_mutex);
    return d.m_vecAttach;
}

}  // namespace sdk
}  // namespace simkernel
