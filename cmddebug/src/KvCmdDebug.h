// The debug console: modules and commands from the tables, requests to the middleware
// through the shared page, replies printed by the command's print format.
#pragma once

#include "Array.h"
#include "KvStream.h"
#include "KvTypes.h"

#include <KvMWThread.h>
#include <binder/Parcel.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace android {

class KvFileParse;

class KvCmdDebug {
public:
    KvCmdDebug();
    // The program's console is never destroyed; a console that is (in a test) must not
    // have started its watcher.
    ~KvCmdDebug();

    int LoadConfig();
    void Exec();
    int DoWork();
    int DoWorkSub(unsigned u32CmdCount, unsigned u32ModCount, char** ppszRegList, char** ppszCmds, char** ppszMods);
    int GetSupportCmds(char*** pppszCmds, unsigned* pu32Count);
    void Proc(const char* pszLine);

    int SeparateCmd(const char* pszLine, std::string* pstrCmd, std::string* pstrArgs, unsigned u32CmdMax,
                    unsigned u32ArgMax);
    int HandleCmd(const char* pszCmd, const char* pszArgs, unsigned u32CmdMax, unsigned u32ArgMax);
    int ParseCmd(const char* pszCmd, Parcel& request, std::istringstream& args);
    int ParseCmdImp(std::string strParaFmt, KV_BOOL& bParse, Parcel& request, std::istringstream& args);
    int ParseIntegerCmd(KV_BOOL bWide, KV_BOOL& bParse, std::istringstream& args, Parcel& request);
    int ParseStringCmd(KV_BOOL bWide, KV_BOOL& bParse, std::istringstream& args, Parcel& request);
    int ParseCmdSub(char chLetter, KV_BOOL& bParse, std::istringstream& args, Parcel& request);
    int CopyCmdToBuf(const char* pszCmd, const Parcel& request);
    int FlushCmd(const Parcel& reply, const std::string& strCmd);

    // The page's life (the first and last steps of Exec): 0 when mapped / unmapped.
    int MapPage();
    int UnmapPage();
    // Puts the terminal's saved settings back (every way out of the console).
    void RestoreTerminal();

    static void QuitHandler(int s32Sig);
    static void SuspendHandler(int s32Sig);
    static void ResumeHandler(int s32Sig);
    void OnQuit();
    void OnSuspend();
    void OnResume();
    static void SignalDectThread(const void* pArg);

    void SetReleaseHook(void (*pfnRelease)(const void*)) { m_pfnRelease = pfnRelease; }
    void SetRunning(int32_t s32Running) { m_s32Running = s32Running; }
    KvStream& Stream() { return m_stream; }
    KvFileParse* Tables() const { return m_pTables; }
    const std::string& SelectedModule() const { return m_strSelectedModule; }

private:
    void PrintHelp();
    void SelectModule(int s32Index);
    // Keeps the texts that the completion lists point to until the next registration.
    static void HoldWords(const Array<std::string>& arrWords, std::vector<std::string>& vecTexts,
                          std::vector<char*>& vecPtrs);

    Array<std::string> m_arrModNames;
    Array<std::string> m_arrModCmds;
    Array<std::string> m_arrModHoldCmds;
    std::string m_strSelectedModule;
    int32_t m_s32Running;
    KvStream m_stream;
    int32_t m_s32Pid;
    KvFileParse* m_pTables;
    std::string m_strPrompt;
    void (*m_pfnRelease)(const void*);
    KvMWThread m_watcher;

    // The module-word and command-word tables grow with the tables.
    std::vector<std::string> m_vecModWordTexts;
    std::vector<char*> m_vecModWords;
    std::vector<std::string> m_vecCmdWordTexts;
    std::vector<char*> m_vecCmdWords;
};

// The process's console (never destroyed once made).
extern KvCmdDebug* g_pCmdDebug;
void Release(const void* pArg);

// The shared page, as both processes see it.
struct CmdSwapHeader {
    uint8_t u8Flags;  // bit 0 requestReady (console), bit 1 replyReady (middleware)
    uint8_t au8Reserved[3];
    uint32_t u32Size;  // payload bytes
};
static_assert(sizeof(CmdSwapHeader) == 8, "page header");
static_assert(offsetof(CmdSwapHeader, u32Size) == 4, "page header size field");

constexpr size_t kCmdSwapPageBytes = 4096;
constexpr size_t kCmdSwapPayloadMax = kCmdSwapPageBytes - sizeof(CmdSwapHeader);  // 4088
constexpr uint8_t kCmdRequestReady = 0x01;
constexpr uint8_t kCmdReplyReady = 0x02;

struct CmdSwapPage {
    CmdSwapHeader stHeader;
    uint8_t au8Payload[kCmdSwapPayloadMax];
};
static_assert(sizeof(CmdSwapPage) == 4096, "page");
static_assert(offsetof(CmdSwapPage, au8Payload) == 8, "page payload");

// The console's mapping of the page (MAP_FAILED when not mapped) and its path.
extern CmdSwapPage* g_pCmdSwapPage;
extern const char* const g_pszCmdSwapPath;

}  // namespace android
