// libkvcust: the device keeps customised configuration files in /data/vendor/cust (a
// customer's override) and in the read-only tree's root /atv (the build's tables).
#include <kv_cust.h>
#include <kv_cust_control.h>

#include <kv_safestr.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

extern "C" const int CUST_TYPE_CONFIG = KV_CUST_TYPE_CONFIG;

namespace {

// The size counts the terminating NUL, so the longest path that fits has 4096 characters.
constexpr size_t kPathBytes = 4097;
// The order is the precedence: the override is tried first. The empty root stands for "/", since
// the lookup joins root, "/" and name: "" with "atv/dbg/mods.conf" gives "/atv/dbg/mods.conf".
const char* const kRoots[] = {"/data/vendor/cust", ""};

// This object and the two below are created on first use and never destroyed, so they stay valid
// for callers that run during static initialisation or at exit. The root and the list are touched
// only with this lock held.
std::mutex& ctlLock() {
    static auto* p = new std::mutex;
    return *p;
}
std::string& ctlRoot() {
    static auto* p = new std::string;
    return *p;
}
std::vector<std::string>& ctlAsked() {
    static auto* p = new std::vector<std::string>;
    return *p;
}

// A relative name of plain segments: no "..", no empty segment, no leading "/".
bool nameIsSafe(const char* pszName) {
    if (pszName == nullptr || pszName[0] == '\0' || pszName[0] == '/') return false;
    std::string strName(pszName);
    size_t u32Start = 0;
    // The bound is inclusive so that a trailing slash is noticed: for "atv/dbg/" the last start is
    // 8, equal to the length, and the segment found there is empty.
    while (u32Start <= strName.size()) {
        size_t u32End = strName.find('/', u32Start);
        if (u32End == std::string::npos) u32End = strName.size();
        std::string strSeg = strName.substr(u32Start, u32End - u32Start);
        if (strSeg.empty() || strSeg == "." || strSeg == "..") return false;
        u32Start = u32End + 1;
    }
    return true;
}

bool isReadableFile(const std::string& strPath) {
    struct stat st;
    return stat(strPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(strPath.c_str(), R_OK) == 0;
}

}  // namespace

namespace kvcust_ctl {
void setRoot(const std::string& strRoot) {
    std::lock_guard<std::mutex> g(ctlLock());
    ctlRoot() = strRoot;
}
std::vector<std::string> asked() {
    std::lock_guard<std::mutex> g(ctlLock());
    return ctlAsked();
}
void clear() {
    std::lock_guard<std::mutex> g(ctlLock());
    ctlAsked().clear();
    ctlRoot().clear();
}
}  // namespace kvcust_ctl

extern "C" char* kv_get_one_cfg_file(const char* pszName, int s32Type, char* pszPath) {
    std::string strTestRoot;
    {
        std::lock_guard<std::mutex> g(ctlLock());
        // The name is noted before any check, so refused and null names are listed too.
        ctlAsked().push_back(pszName != nullptr ? pszName : "(null)");
        strTestRoot = ctlRoot();
    }
    if (pszPath == nullptr) return nullptr;
    pszPath[0] = '\0';
    if (s32Type != CUST_TYPE_CONFIG || !nameIsSafe(pszName)) return nullptr;
    std::vector<std::string> vecRoots;
    if (!strTestRoot.empty()) {
        vecRoots.push_back(strTestRoot);
    } else {
        for (const char* pszRoot : kRoots) vecRoots.push_back(pszRoot);
    }
    for (const std::string& strRoot : vecRoots) {
        std::string strPath = strRoot + "/" + pszName;
        if (strPath.size() >= kPathBytes) continue;
        // The candidate is written before it is probed; that leaves the last place tried in the
        // buffer when nothing is found.
        strncpy_s(pszPath, kPathBytes, strPath.c_str(), strPath.size());
        if (isReadableFile(strPath)) return pszPath;
    }
    return nullptr;
}
