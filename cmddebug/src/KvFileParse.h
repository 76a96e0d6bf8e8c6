// The console's module and command tables, read from "atv/dbg/mods.conf" and
// "atv/dbg/cmds.conf" (located by the customisation library).
#pragma once

#include "Array.h"

#include <map>
#include <string>

namespace android {

class KvFile;

class KvFileParse {
public:
    struct KvModuleInfo {
        std::string strName;
        std::string strCommand;
        // Stays -1 until an instruction is set, which keeps a module without one apart from a
        // module numbered 0.
        int s32Instruction = -1;
        std::string strDescription;
        void Clear();
    };
    struct KvCmdInfo {
        std::string strName;
        std::string strCommand;
        // Holds the module's block title, not its command word: the console test writes "belong
        // module = alpha" for the module whose command is "a".
        std::string strBelongModule;
        int s32Instruction = -1;
        std::string strParaFormat;
        // One letter per value of a reply, in the order the values lie there. Printer::Fmt takes
        // D, d, F, f, S and s.
        std::string strPrintFormat;
        // Paired with strPrintFormat by position, so tag 0 labels the first letter. Format letters
        // beyond the last tag are not used.
        Array<std::string> arrPrintTags;
        std::string strDescription;
        void Clear();
    };

    KvFileParse();
    void Init();
    int GetIOExceptionStatus() const { return m_s32LoadFailure; }

    Array<std::string> GetModNames() const;
    Array<std::string> GetModCmds() const;
    std::string GetModToCmd(const std::string& strModule) const;
    std::string GetModDescrip(const std::string& strModule) const;
    int GetModInstruct(const std::string& strModule) const;
    Array<std::string> GetModHoldCmds(int s32Instruction) const;
    std::string GetCmdParaFmt(int s32Instruction, const std::string& strCmd) const;
    std::string GetCmdPrintFmt(int s32Instruction, const std::string& strCmd) const;
    Array<std::string> GetCmdPrintTags(int s32Instruction, const std::string& strCmd) const;
    int GetCmdInstruct(int s32Instruction, const std::string& strCmd) const;
    std::string GetCmdDescrip(int s32Instruction, const std::string& strCmd) const;

    // The pieces the tables are built with (public for their tests).
    int ParseModules();
    int ParseCmds();
    int ParseModulePtr(KvFile& file);
    int ParseCmdPtr(KvFile& file);
    static bool IsBlockTitile(const std::string& strRow);
    static std::string GetBlockTitile(const std::string& strRow);
    static bool IsCommand(const std::string& strRow);
    static std::string GetCommand(const std::string& strRow);
    static bool IsInstruction(const std::string& strRow);
    // Numbers in the files are hexadecimal: the console test's "instruction = 10" goes out as 16
    // at the head of the request.
    static int GetInstruction(const std::string& strRow);
    static bool IsDescription(const std::string& strRow);
    static std::string GetDescription(const std::string& strRow);
    static bool IsBelongMod(const std::string& strRow);
    static std::string GetBelongMod(const std::string& strRow);
    static bool IsParaFormat(const std::string& strRow);
    static std::string GetParaFormat(const std::string& strRow);
    static bool IsPrintFmt(const std::string& strRow);
    static std::string GetPrintFmt(const std::string& strRow);
    static bool IsPrintTags(const std::string& strRow);
    static Array<std::string> GetPrintTags(const std::string& strRow);

private:
    const KvCmdInfo* FindCmd(int s32Instruction, const std::string& strCmd) const;
    void StoreModule(const KvModuleInfo& stModule);
    void StoreCmd(const KvCmdInfo& stCmd);

    std::map<std::string, KvModuleInfo> m_mapModules;
    // The number selects the outer entry and the command word the inner one, so one word can occur
    // under several numbers. The key is unsigned, so an instruction of -1 used here becomes
    // 4294967295.
    std::map<unsigned, std::map<std::string, KvCmdInfo>> m_mapCmds;
    int m_s32LoadFailure = 0;
};

}  // namespace android
