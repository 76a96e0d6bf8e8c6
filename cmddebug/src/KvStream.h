// The console's line editor: raw terminal mode, own echo, history and tab completion.
#pragma once

#include "KvTypes.h"

#include <termios.h>

#include <list>
#include <mutex>
#include <string>
#include <vector>

namespace android {

class KvStream {
public:
    struct ModInfo {
        std::string strTitle;
        unsigned u32Count = 0;
        char** ppszWords = nullptr;
    };

    KvStream();
    ~KvStream();

    int Init();
    int ResetTermios();
    // Re-applies raw mode after the process was continued and shows the prompt and the
    // pending line again; only when standard input is a terminal. Called by the signal watcher.
    int Resume();
    // The prompt that Resume shows again (the console prints it itself before each read).
    void SetPrompt(const std::string& strPrompt);

    const char* Gets();
    int RegistTab(const std::string& strTitle, unsigned u32Count, char** ppszWords, KV_BOOL bClear);

    const char* OnEnter();
    void OnBackspace();
    int OnTab();
    void OnUp();
    void OnDown();
    void ParseModeInfo(std::list<std::string>& lstOut);

private:
    void EraseLine();
    int ApplyRaw();

    // Lock order: the console's signal mutex, then m_mutex. m_mutex guards everything below;
    // the main thread holds it while it handles one key, never while it waits for one.
    std::mutex m_mutex;
    std::list<std::string> m_lstHistory;
    std::string m_strInbuffer;
    std::list<std::string>::iterator m_itHistory;
    struct termios m_stSaved;
    struct termios m_stRaw;
    bool m_bSaved = false;  // m_stSaved holds the terminal's settings
    std::vector<ModInfo> m_vecMods;
    std::string m_strPrompt;
};

}  // namespace android
