/*
 * Turns single bytes from standard input into edited lines and echoes them itself, because Init
 * switches the terminal's own echo and line buffering off. Gets reads a byte without the lock,
 * then takes it and passes the byte to a key handler; the handlers share the pending line and the
 * history cursor. Tab compares the pending line with the word lists given to RegistTab. A finished
 * line is handed out in one static buffer, which the next Enter overwrites. The destructor puts
 * the saved terminal settings back.
 */
#include "KvStream.h"

#include <kv_safestr.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace android {

namespace {

constexpr size_t kLineBytes = 1024;
constexpr size_t kHistoryMax = 10000;
char g_achLine[kLineBytes];

const char* const kHeaderRule = "==================================";

bool stdinIsTty() { return isatty(STDIN_FILENO) == 1; }

// Flushes each time because most echoes carry no newline and would otherwise stay in the stdout
// buffer. The flush also runs after a short write, and either failure gives false.
bool echo(const char* pszText, size_t u32Len) {
    bool bOk = fwrite(pszText, 1, u32Len, stdout) == u32Len;
    return fflush(stdout) == 0 && bOk;
}
bool echo(const std::string& str) { return echo(str.data(), str.size()); }
bool echoChar(char ch) { return echo(&ch, 1); }

}  // namespace

// The cursor at end() means that no history line is recalled. The list is declared before the
// cursor, so it already exists here.
KvStream::KvStream() : m_itHistory(m_lstHistory.end()) {
    memset(&m_stSaved, 0, sizeof(m_stSaved));
    memset(&m_stRaw, 0, sizeof(m_stRaw));
}

KvStream::~KvStream() {
    ResetTermios();
}

int KvStream::Init() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (stdinIsTty()) {
        int s32Ret = tcgetattr(STDIN_FILENO, &m_stSaved);
        if (s32Ret != 0) {
            printf("error:set tcgetattr fail, ret:)0x%x !!! errno = %d\n", s32Ret, errno);
        } else {
            m_bSaved = true;
        }
    }
    // Starting from the saved settings keeps the other flags, such as signal keys, as the user had
    // them.
    m_stRaw = m_stSaved;
    m_stRaw.c_lflag &= ~(ICANON | ECHO);
    // A read waits for one byte with no timeout. With a minimum of 0 it could return 0 bytes,
    // which Gets takes as the end of input.
    m_stRaw.c_cc[VMIN] = 1;
    m_stRaw.c_cc[VTIME] = 0;
    int s32Ret = ApplyRaw();
    m_itHistory = m_lstHistory.end();
    return s32Ret;
}

// Takes no lock: Init and Resume call it while they hold m_mutex. Without a terminal or saved
// settings it changes nothing and returns 0.
int KvStream::ApplyRaw() {
    if (!stdinIsTty() || !m_bSaved) return 0;
    int s32Ret = tcsetattr(STDIN_FILENO, TCSANOW, &m_stRaw);
    if (s32Ret != 0) printf("error:set tcsetattr fail, ret:)0x%x !!! errno = %d\n", s32Ret, errno);
    return s32Ret;
}

// Only settings that were read are put back: a terminal whose settings could not be read
// is left as it is.
int KvStream::ResetTermios() {
    if (!stdinIsTty() || !m_bSaved) return 0;
    int s32Ret = tcsetattr(STDIN_FILENO, TCSANOW, &m_stSaved);
    if (s32Ret != 0) printf("error:set tcsetattr fail, ret:)0x%x !!! errno = %d\n", s32Ret, errno);
    return s32Ret;
}

int KvStream::Resume() {
    if (!stdinIsTty()) return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    int s32Ret = ApplyRaw();
    echo("\r\n" + m_strPrompt + m_strInbuffer);
    return s32Ret;
}

void KvStream::SetPrompt(const std::string& strPrompt) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strPrompt = strPrompt;
}

// Returns the finished line, or "TAB" after a completion list was printed, or nullptr when input
// ends, a read or echo fails, or the line is too long.
const char* KvStream::Gets() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // After "TAB" the pending text is kept, so it is shown again behind the prompt the console
        // has just printed.
        if (!m_strInbuffer.empty()) echo(m_strInbuffer);
    }
    for (;;) {
        unsigned char u8Byte = 0;
        ssize_t s32Got = read(STDIN_FILENO, &u8Byte, 1);
        // A signal can interrupt the read; without the retry it would look like the end of input.
        if (s32Got < 0 && errno == EINTR) continue;
        if (s32Got <= 0) return nullptr;
        std::lock_guard<std::mutex> lock(m_mutex);
        // An arrow key arrives as three bytes, for example 27 91 65 for Up. The first two are
        // dropped and the third acts; no state is kept between bytes, so 65 alone acts as Up too.
        switch (u8Byte) {
            case 27:
            case 91:
                break;
            case 8:
                OnBackspace();
                break;
            case 9:
                if (OnTab() == 0) return "TAB";
                break;
            case 10:
                return OnEnter();
            case 32:
                m_strInbuffer += ' ';
                echoChar(' ');
                break;
            case 65:
                OnUp();
                break;
            case 66:
                OnDown();
                break;
            case 67:
            case 68:
                break;
            default:
                if (!echoChar(static_cast<char>(u8Byte))) return nullptr;
                m_strInbuffer += static_cast<char>(u8Byte);
                break;
        }
    }
}

// Keeps the pointer and not the words: the array and its strings must stay valid while the group
// is registered, since each Tab reads them.
int KvStream::RegistTab(const std::string& strTitle, unsigned u32Count, char** ppszWords, KV_BOOL bClear) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (bClear) m_vecMods.clear();
    ModInfo stInfo;
    stInfo.strTitle = strTitle;
    stInfo.u32Count = u32Count;
    stInfo.ppszWords = ppszWords;
    m_vecMods.push_back(stInfo);
    return 0;
}

const char* KvStream::OnEnter() {
    if (m_lstHistory.size() >= kHistoryMax) m_lstHistory.pop_front();
    if (!m_strInbuffer.empty()) m_lstHistory.push_back(m_strInbuffer);
    if (!echo("\n\r", 2)) return nullptr;
    // The buffer needs one byte for the terminator, so 1023 characters is the longest line that
    // passes.
    if (m_strInbuffer.size() >= kLineBytes) {
        printf("Error:m_strInbuffer too large\n");
        fflush(stdout);
        return nullptr;
    }
    errno_t rc = strncpy_s(g_achLine, sizeof(g_achLine), m_strInbuffer.c_str(), m_strInbuffer.size());
    if (rc != 0) {
        printf("strncpy_s failed, rc = %d", rc);
        fflush(stdout);
        return nullptr;
    }
    m_strInbuffer.clear();
    m_itHistory = m_lstHistory.end();
    return g_achLine;
}

void KvStream::OnBackspace() {
    if (m_strInbuffer.empty()) return;
    m_strInbuffer.pop_back();
    echo("\b \b", 3);
}

void KvStream::EraseLine() {
    while (!m_strInbuffer.empty()) OnBackspace();
}

void KvStream::OnUp() {
    if (m_lstHistory.empty() || m_itHistory == m_lstHistory.begin()) return;
    --m_itHistory;
    EraseLine();
    m_strInbuffer = *m_itHistory;
    echo(m_strInbuffer);
}

// Stepping past the newest entry puts the cursor at end() but leaves the line as it is; the next
// Up then recalls the newest entry again.
void KvStream::OnDown() {
    if (m_lstHistory.empty() || m_itHistory == m_lstHistory.end()) return;
    ++m_itHistory;
    if (m_itHistory == m_lstHistory.end()) return;
    EraseLine();
    m_strInbuffer = *m_itHistory;
    echo(m_strInbuffer);
}

// A group with a match adds one header item and then one item per word. OnTab relies on this when
// it counts the items. An empty pending line matches each non-null word.
void KvStream::ParseModeInfo(std::list<std::string>& lstOut) {
    for (const ModInfo& stInfo : m_vecMods) {
        unsigned u32Matches = 0;
        for (unsigned i = 0; i < stInfo.u32Count; ++i) {
            const char* pszWord = stInfo.ppszWords != nullptr ? stInfo.ppszWords[i] : nullptr;
            if (pszWord == nullptr || strncmp(pszWord, m_strInbuffer.c_str(), m_strInbuffer.size()) != 0) continue;
            if (u32Matches == 0) {
                lstOut.push_back(std::string("\n") + kHeaderRule + stInfo.strTitle + kHeaderRule + "\n");
            }
            // Ten words go on a row: the first has no tab before it, and the tenth, at count 9,
            // gets both a tab and a closing newline.
            std::string strItem = (u32Matches % 10 == 0) ? std::string(pszWord) : "\t" + std::string(pszWord);
            ++u32Matches;
            if (u32Matches % 10 == 0) strItem += "\n";
            lstOut.push_back(strItem);
        }
    }
}

int KvStream::OnTab() {
    std::list<std::string> lstItems;
    ParseModeInfo(lstItems);
    if (lstItems.empty()) return -1;
    // Two items are one header and one word, so the match is unique. With "g" typed and "getvol"
    // found, "etvol" is echoed and editing goes on.
    if (lstItems.size() == 2) {
        std::string strWord = lstItems.back();
        if (strWord.size() >= m_strInbuffer.size()) echo(strWord.substr(m_strInbuffer.size()));
        m_strInbuffer = strWord;
        return -1;
    }
    for (const std::string& str : lstItems) echo(str);
    echo("\n", 1);
    return 0;
}

}  // namespace android
