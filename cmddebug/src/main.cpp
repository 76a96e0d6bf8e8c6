// kv_cmd_debug: the interactive middleware command console.
#include "KvCmdDebug.h"

#include <cstdio>
#include <ios>
#include <stdexcept>

using android::KvCmdDebug;

int main() {
    try {
        if (android::g_pCmdDebug == nullptr) {
            android::g_pCmdDebug = new KvCmdDebug();
            android::g_pCmdDebug->Stream().Init();
        }
        android::g_pCmdDebug->LoadConfig();
        android::g_pCmdDebug->SetReleaseHook(&android::Release);
        android::g_pCmdDebug->Exec();
    } catch (const std::length_error& e) {
        printf("lenth of para is too loog ,e = %s\n", e.what());
    } catch (const std::ios_base::failure& e) {
        printf("catch ios_base failure ,e = %s\n", e.what());
    }
    // Every way out leaves the terminal as the console found it.
    if (android::g_pCmdDebug != nullptr) android::g_pCmdDebug->RestoreTerminal();
    fflush(stdout);
    return 0;
}
