// The console's start, command loop, dispatch, help listing and signal watcher.
#include "KvCmdDebug.h"

#include "KvFileParse.h"

#include <KvMutex.h>
#include <KvUtils.h>

#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace android {

// Runs the console on two threads. Exec maps the page, installs the signal handlers, starts the
// watcher and enters DoWork, which registers completion words, reads a line and hands it to Proc.
// Proc changes the selected module, ends the loop or passes a command on to HandleCmd. Signals
// take another path: a handler stores a number, and the watcher takes it and acts under the mutex.
// LoadConfig must come first, since Exec does not enter the loop without tables.
KvCmdDebug* g_pCmdDebug = nullptr;

namespace {

enum : int { kSigQuit = 0, kSigSuspend = 1, kSigResume = 2, kSigNone = 3 };

// Written by the handlers, taken by the watcher.
std::atomic<int> g_s32SignalState{kSigNone};
static_assert(std::atomic<int>::is_always_lock_free, "signal state must be usable from handlers");

// Held during each signal action. Made at start and never destroyed: the watcher may still
// run while the process exits.
KvMutex& signalMutex() {
    static KvMutex* p = new KvMutex;
    return *p;
}

}  // namespace

void Release(const void* /*pArg*/) {}

KvCmdDebug::KvCmdDebug()
    : m_s32Running(0),
      m_s32Pid(0),
      m_pTables(nullptr),
      m_strPrompt("TV $"),
      m_pfnRelease(nullptr),
      m_watcher(&KvCmdDebug::SignalDectThread, this, nullptr) {
    signalMutex();
}

KvCmdDebug::~KvCmdDebug() { delete m_pTables; }

// A caller must check the result: after a failure the new, perhaps partly filled tables stay in
// m_pTables, while the name and word lists keep what they held before.
int KvCmdDebug::LoadConfig() {
    delete m_pTables;
    m_pTables = new KvFileParse();
    m_pTables->Init();
    if (m_pTables->GetIOExceptionStatus() != 0) {
        printf("ParseModules fail or ParseCmds fail.\n");
        return -1;
    }
    // Both lists walk the same module map, so entry i of one belongs to entry i of the other.
    // SelectModule depends on this.
    m_arrModNames = m_pTables->GetModNames();
    m_arrModCmds = m_pTables->GetModCmds();
    return 0;
}

void KvCmdDebug::RestoreTerminal() { m_stream.ResetTermios(); }

void KvCmdDebug::Exec() {
    // Taken before the handlers are installed, because OnQuit and OnSuspend send their signals to
    // this id.
    m_s32Pid = static_cast<int32_t>(getpid());
    if (MapPage() != 0) return;
    signal(SIGINT, &KvCmdDebug::QuitHandler);
    signal(SIGTSTP, &KvCmdDebug::SuspendHandler);
    signal(SIGCONT, &KvCmdDebug::ResumeHandler);
    m_watcher.Run(KvMWThread::KV_MW_THREAD_DETACHED);
    if (m_pTables == nullptr) {
        printf("please load cfg before call <%s>.\n", "Exec");
        return;
    }
    m_s32Running = 1;
    if (DoWork() != 0) return;
    RestoreTerminal();
    UnmapPage();
}

void KvCmdDebug::HoldWords(const Array<std::string>& arrWords, std::vector<std::string>& vecTexts,
                           std::vector<char*>& vecPtrs) {
    // The texts are copied in full before a pointer is taken: growing the vector afterwards could
    // move the strings and leave the pointers dangling.
    vecTexts.assign(arrWords.m_list.begin(), arrWords.m_list.end());
    vecPtrs.clear();
    for (std::string& str : vecTexts) vecPtrs.push_back(&str[0]);
}

int KvCmdDebug::DoWork() {
    HoldWords(m_arrModCmds, m_vecModWordTexts, m_vecModWords);
    unsigned u32ModCount = static_cast<unsigned>(m_vecModWords.size());
    if (m_s32Running == 0) return 0;
    for (;;) {
        char** ppszCmds = nullptr;
        unsigned u32CmdCount = 0;
        std::string strShown;
        if (!m_strSelectedModule.empty()) {
            strShown = m_strSelectedModule + "@" + m_strPrompt;
            printf("%s@%s", m_strSelectedModule.c_str(), m_strPrompt.c_str());
            GetSupportCmds(&ppszCmds, &u32CmdCount);
        } else {
            strShown = m_strPrompt;
            printf("%s", m_strPrompt.c_str());
        }
        fflush(stdout);
        m_stream.SetPrompt(strShown);
        std::vector<char*> vecList;
        if (u32CmdCount + u32ModCount == 0) {
            printf("Error:modCount+cmdCount=0\n");
        } else {
            // One list for both kinds, modules first: with 3 modules and 5 commands it has 8
            // entries, and the commands start at index 3.
            vecList.resize(u32CmdCount + u32ModCount);
        }
        if (DoWorkSub(u32CmdCount, u32ModCount, vecList.empty() ? nullptr : vecList.data(), ppszCmds,
                      m_vecModWords.empty() ? nullptr : m_vecModWords.data()) != 0) {
            return -1;
        }
        const char* pszLine = m_stream.Gets();
        // A null line ends the loop with 0, just like a quit, so Exec still restores the terminal
        // and unmaps the page.
        if (pszLine != nullptr && !IsBlank(pszLine) && strcmp(pszLine, "TAB") != 0) Proc(pszLine);
        if (pszLine == nullptr || m_s32Running == 0) return 0;
    }
}

// A zero count skips its half without an error. A count above zero with a null list or source
// gives -1, which ends DoWork.
int KvCmdDebug::DoWorkSub(unsigned u32CmdCount, unsigned u32ModCount, char** ppszRegList, char** ppszCmds,
                          char** ppszMods) {
    if (u32ModCount > 0) {
        if (ppszRegList == nullptr) {
            printf("regList is null\n");
            return -1;
        }
        if (ppszMods == nullptr) return -1;
        memcpy(ppszRegList, ppszMods, u32ModCount * sizeof(char*));
        m_stream.RegistTab(" all mods ", u32ModCount, ppszRegList, KV_TRUE);
    }
    if (u32CmdCount == 0) return 0;
    if (ppszRegList == nullptr) {
        printf("regList is null\n");
        return -1;
    }
    if (ppszCmds == nullptr) return -1;
    memcpy(ppszRegList + u32ModCount, ppszCmds, u32CmdCount * sizeof(char*));
    m_stream.RegistTab(m_strSelectedModule + " cmds", u32CmdCount, ppszRegList + u32ModCount, KV_FALSE);
    return 0;
}

// The pointers handed out belong to this object and hold only until the next call rebuilds them.
// On -1 the outputs are untouched, so DoWork sets them to null and 0 beforehand.
int KvCmdDebug::GetSupportCmds(char*** pppszCmds, unsigned* pu32Count) {
    if (pppszCmds == nullptr || pu32Count == nullptr || m_pTables == nullptr) return -1;
    m_arrModHoldCmds = m_pTables->GetModHoldCmds(m_pTables->GetModInstruct(m_strSelectedModule));
    HoldWords(m_arrModHoldCmds, m_vecCmdWordTexts, m_vecCmdWords);
    *pu32Count = static_cast<unsigned>(m_vecCmdWords.size());
    *pppszCmds = m_vecCmdWords.empty() ? nullptr : m_vecCmdWords.data();
    return 0;
}

void KvCmdDebug::SelectModule(int s32Index) {
    m_strSelectedModule = m_arrModNames[s32Index];
    if (m_pTables != nullptr) {
        m_arrModHoldCmds = m_pTables->GetModHoldCmds(m_pTables->GetModInstruct(m_strSelectedModule));
    }
}

// The order of the tests sets the priority: help and quit, then module words, then commands of the
// selected module. A module word therefore wins over an equal command word and switches modules
// directly, without a quit in between.
void KvCmdDebug::Proc(const char* pszLine) {
    if (pszLine == nullptr) return;
    if (strcasecmp(pszLine, "help") == 0 || strcmp(pszLine, "?") == 0) {
        PrintHelp();
        return;
    }
    if (strcasecmp(pszLine, "q") == 0 || strcasecmp(pszLine, "quit") == 0) {
        // Quit goes up one level: the first q inside a module clears the selection, the next one
        // ends the loop.
        if (!m_strSelectedModule.empty()) {
            m_strSelectedModule.clear();
        } else {
            m_s32Running = 0;
        }
        return;
    }
    int s32Index = 0;
    for (const std::string& strWord : m_arrModCmds.m_list) {
        if (strWord == pszLine) {
            SelectModule(s32Index);
            return;
        }
        ++s32Index;
    }
    if (m_strSelectedModule.empty()) {
        printf("Error:Illegal Command.\n");
        return;
    }
    std::string strCmd;
    std::string strArgs;
    if (SeparateCmd(pszLine, &strCmd, &strArgs, 0, 0) == 0) {
        for (const std::string& strWord : m_arrModHoldCmds.m_list) {
            if (strWord == strCmd) {
                HandleCmd(strCmd.c_str(), strArgs.c_str(), 0, 0);
                return;
            }
        }
    }
    printf("Error:Illegal Command.\n");
}

void KvCmdDebug::PrintHelp() {
    printf("======= Command ============== Description ============\n");
    if (m_pTables == nullptr) return;
    if (m_strSelectedModule.empty()) {
        for (const std::string& strName : m_arrModNames.m_list) {
            printf("\t%s\t\t%s\n", m_pTables->GetModToCmd(strName).c_str(), m_pTables->GetModDescrip(strName).c_str());
        }
        return;
    }
    int s32Instruct = m_pTables->GetModInstruct(m_strSelectedModule);
    for (const std::string& strCmd : m_pTables->GetModHoldCmds(s32Instruct).m_list) {
        printf("\t%s\t\t%s\n", strCmd.c_str(), m_pTables->GetCmdDescrip(s32Instruct, strCmd).c_str());
    }
}

// The handlers only store a number. Taking the mutex here could deadlock, since a handler may
// interrupt the very thread that holds it.
void KvCmdDebug::QuitHandler(int) { g_s32SignalState.store(kSigQuit); }
void KvCmdDebug::SuspendHandler(int) { g_s32SignalState.store(kSigSuspend); }
void KvCmdDebug::ResumeHandler(int) { g_s32SignalState.store(kSigResume); }

void KvCmdDebug::OnQuit() {
    KvAutoLock lock(signalMutex());
    if (m_pfnRelease != nullptr) m_pfnRelease(nullptr);
    // SIGKILL ends the process without exit handlers or destructors, so the hook and the terminal
    // must come before it.
    RestoreTerminal();
    if (kill(m_s32Pid, SIGKILL) != 0) perror("OnQuit process failed\n");
}

// The terminal goes back to the shell's settings while the console is stopped.
void KvCmdDebug::OnSuspend() {
    KvAutoLock lock(signalMutex());
    RestoreTerminal();
    // SIGTSTP is caught by SuspendHandler and would not stop the process, while SIGSTOP can't be
    // caught. It halts this thread too; the lock is released only once the process continues.
    if (kill(m_s32Pid, SIGSTOP) != 0) perror("OnSuspend process failed\n");
}

// The process already runs again: raw mode back and the prompt shown, no further signal.
void KvCmdDebug::OnResume() {
    KvAutoLock lock(signalMutex());
    m_stream.Resume();
}

void KvCmdDebug::SignalDectThread(const void* pArg) {
    auto* pConsole = static_cast<KvCmdDebug*>(const_cast<void*>(pArg));
    for (;;) {
        // Reading and clearing are one step, so a signal that lands between them can't be wiped
        // out by a separate reset.
        switch (g_s32SignalState.exchange(kSigNone)) {
            case kSigResume: pConsole->OnResume(); break;
            case kSigSuspend: pConsole->OnSuspend(); break;
            case kSigQuit: pConsole->OnQuit(); break;
            default: break;
        }
        struct timespec stNap = {0, 10 * 1000 * 1000};
        nanosleep(&stNap, nullptr);
    }
}

}  // namespace android
