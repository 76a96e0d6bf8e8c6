// libkvtvsupport: the text reader and the blank test.
#include <KvFile.h>
#include <KvFileControl.h>
#include <KvUtils.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace android {

namespace {

// A configuration file larger than this is taken for a wrong file.
constexpr long kMaxFileBytes = 1L << 20;

// Guards the list of opened paths. Allocated once and never freed, so it can still be used while
// the process exits.
std::mutex& ctlLock() {
    static auto* p = new std::mutex;
    return *p;
}
std::vector<std::string>& ctlOpened() {
    static auto* p = new std::vector<std::string>;
    return *p;
}
std::atomic<int> g_s32FailRollBack{0};

}  // namespace

namespace kvfile_ctl {
std::vector<std::string> opened() {
    std::lock_guard<std::mutex> g(ctlLock());
    return ctlOpened();
}
void failRollBack(int n) { g_s32FailRollBack.store(n); }
void clear() {
    std::lock_guard<std::mutex> g(ctlLock());
    ctlOpened().clear();
    g_s32FailRollBack.store(0);
}
}  // namespace kvfile_ctl

KvFile::KvFile() = default;
KvFile::~KvFile() = default;

int KvFile::Init(const char* pszPath, const char* pszMode) {
    Close();
    {
        std::lock_guard<std::mutex> g(ctlLock());
        // Recorded before any check, so refused and failed opens are listed too, a null path as
        // "(null)".
        ctlOpened().push_back(pszPath != nullptr ? pszPath : "(null)");
    }
    if (pszPath == nullptr || pszMode == nullptr || strcmp(pszMode, "r") != 0) {
        m_s32IOException = 1;
        return -1;
    }
    FILE* pFile = fopen(pszPath, "re");
    if (pFile == nullptr) {
        m_s32IOException = 1;
        return -1;
    }
    std::string strAll;
    char achBuf[4096];
    size_t u32Got = 0;
    while ((u32Got = fread(achBuf, 1, sizeof(achBuf), pFile)) > 0) {
        strAll.append(achBuf, u32Got);
        // Stops reading once past the limit; a file of exactly 1048576 bytes is still accepted.
        if (static_cast<long>(strAll.size()) > kMaxFileBytes) break;
    }
    bool bFailed = ferror(pFile) != 0 || static_cast<long>(strAll.size()) > kMaxFileBytes;
    fclose(pFile);
    if (bFailed) {
        m_s32IOException = 1;
        return -1;
    }
    m_bEmpty = strAll.empty();
    size_t u32Start = 0;
    // A line feed ends a row and doesn't start another: "a\n\nb\n" gives "a", "" and "b". A last
    // row without a line feed is kept as well.
    while (u32Start < strAll.size()) {
        size_t u32End = strAll.find('\n', u32Start);
        if (u32End == std::string::npos) u32End = strAll.size();
        m_vecRows.push_back(strAll.substr(u32Start, u32End - u32Start));
        u32Start = u32End + 1;
    }
    return 0;
}

void KvFile::Close() {
    m_vecRows.clear();
    m_u32Next = 0;
    m_s32IOException = 0;
    m_bEmpty = true;
}

std::string KvFile::NextRow() {
    // An empty row also returns "", so only IsEOF tells the end. The position stays put here, and
    // a RollBack afterwards returns to the last row.
    if (m_u32Next >= m_vecRows.size()) return std::string();
    return m_vecRows[m_u32Next++];
}

int KvFile::RollBack() {
    int s32Fail = g_s32FailRollBack.load();
    // Takes one forced failure from the counter. A failed exchange reloads s32Fail, so with one
    // failure left and two threads calling, only one of them gets it. The row position is not
    // touched.
    while (s32Fail > 0 && !g_s32FailRollBack.compare_exchange_weak(s32Fail, s32Fail - 1)) {
    }
    if (s32Fail > 0) return -1;
    if (m_u32Next == 0) return -1;
    --m_u32Next;
    return 0;
}

bool IsBlank(const char* pszText) {
    if (pszText == nullptr) return true;
    for (const char* p = pszText; *p != '\0'; ++p) {
        // Bytes above 127 count as text whether char is signed or not: they are either below 9 or
        // above 13.
        if (*p != ' ' && (*p < 9 || *p > 13)) return false;
    }
    return true;
}

}  // namespace android
