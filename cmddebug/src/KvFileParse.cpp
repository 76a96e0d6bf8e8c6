// The table grammar: blocks opened by "[title]" rows, filled by "key = value" rows, ended by
// any other row (which is then read again, so a title right after a block opens the next).
#include "KvFileParse.h"

#include <KvFile.h>
#include <kv_cust.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace android {

namespace {

// Loads the module table and the command table into two maps and answers lookups from them.
// parseBlocks drives both loads: the Is functions decide which key a row has, the matching Get
// functions take its value, and a finished block goes to StoreModule or StoreCmd. Modules must be
// loaded first, because StoreCmd turns a command's module name into that module's instruction, the
// key under which commands are kept. Command lookups therefore take the result of GetModInstruct.
constexpr size_t kMaxTitle = 256;     // a title row is shorter
constexpr size_t kMaxKeyPos = 256;    // the "=" stands below
constexpr size_t kMaxValue = 255;     // a value is shorter
constexpr size_t kPathBytes = 4097;

// Codes 9 to 13 are tab, line feed, vertical tab, form feed and carriage return. Bytes above 127
// never count as blanks, whether char is signed or not, so UTF-8 text stays whole.
bool isTrimmed(char ch) { return ch == ' ' || (ch >= 9 && ch <= 13); }

std::string trim(const std::string& str) {
    size_t u32Begin = 0;
    size_t u32End = str.size();
    while (u32Begin < u32End && isTrimmed(str[u32Begin])) ++u32Begin;
    while (u32End > u32Begin && isTrimmed(str[u32End - 1])) --u32End;
    return str.substr(u32Begin, u32End - u32Begin);
}

// The row's key is the keyword when both agree in their first n characters (n: the
// characters before the "=", blanks included; the ends of both texts count).
bool keyIs(const std::string& strRow, const char* pszKeyword, const char* pszTooFar) {
    size_t u32Pos = strRow.find('=');
    if (u32Pos == std::string::npos) return false;
    if (u32Pos >= kMaxKeyPos) {
        // The message text serves as the printf format for this one number, so a caller's text
        // needs exactly one %d.
        printf(pszTooFar, static_cast<int>(u32Pos));
        return false;
    }
    std::string strKey = trim(strRow.substr(0, u32Pos));
    // The length is the position of the "=". "command = x" compares 8 characters, terminator
    // included, and so needs the full key; "comm = x" compares 5 and fails, while "comm=x"
    // compares 4 and passes as command.
    return strncmp(pszKeyword, strKey.c_str(), u32Pos) == 0;
}

// The trimmed text after the first "="; false when there is none or it is too long (with
// the message).
bool valueAt(const std::string& strRow, const char* pszTooLong, std::string& strValue) {
    size_t u32Pos = strRow.find('=');
    if (u32Pos == std::string::npos) return false;
    // Only the first "=" splits the row, so a value may itself hold one: "print format = a=%d"
    // gives "a=%d".
    strValue = trim(strRow.substr(u32Pos + 1));
    if (strValue.size() >= kMaxValue) {
        printf(pszTooLong, static_cast<int>(strValue.size() + 1));
        return false;
    }
    return true;
}

std::string valueOf(const std::string& strRow, const char* pszTooLong) {
    std::string strValue;
    return valueAt(strRow, pszTooLong, strValue) ? strValue : std::string();
}

// strtol base 16 on a 32-bit long: sign, optional 0x, digits; the nearest limit beyond.
int hexValue(const std::string& strValue) {
    const char* pszBegin = strValue.c_str();
    char* pszEnd = nullptr;
    errno = 0;
    // Digits are hex even without a prefix: "10" gives 16. Reading stops at the first other
    // character, so "1f rest" gives 31. The wider type lets the limits below work: "80000000"
    // reads as 2147483648 and becomes INT_MAX.
    long long s64Value = strtoll(pszBegin, &pszEnd, 16);
    if (pszEnd == pszBegin) {
        printf("strtol:%s is not figure\n", pszBegin);
        return 0;
    }
    if (s64Value > INT_MAX) return INT_MAX;
    if (s64Value < INT_MIN) return INT_MIN;
    return static_cast<int>(s64Value);
}

}  // namespace

// parseBlocks reuses one object for the whole file, so a new field must be reset here or it would
// carry over into the next block. The -1 marks a block without an instruction row.
void KvFileParse::KvModuleInfo::Clear() {
    strName.clear();
    strCommand.clear();
    s32Instruction = -1;
    strDescription.clear();
}

void KvFileParse::KvCmdInfo::Clear() {
    strName.clear();
    strCommand.clear();
    strBelongModule.clear();
    s32Instruction = -1;
    strParaFormat.clear();
    strPrintFormat.clear();
    arrPrintTags.Clear();
    strDescription.clear();
}

KvFileParse::KvFileParse() = default;

// A failed module load does not stop the command load. Either failure sets the flag, which is not
// cleared here; LoadConfig makes a new object for a reload.
void KvFileParse::Init() {
    if (ParseModules() != 0) {
        printf("ParseModules fail\n");
        m_s32LoadFailure = 1;
    }
    if (ParseCmds() != 0) {
        printf("ParseCmds fail\n");
        m_s32LoadFailure = 1;
    }
}

// Opens one of the console's tables; false (with the message) when it is missing or empty.
static bool openTable(const char* pszName, const char* pszLabel, const char* pszEmpty, KvFile& file) {
    char achPath[kPathBytes] = {0};
    const char* pszPath = kv_get_one_cfg_file(pszName, CUST_TYPE_CONFIG, achPath);
    printf("kv_get_one_cfg_file. %s:%s\n", pszLabel, pszPath != nullptr ? pszPath : "(null)");
    if (pszPath == nullptr) {
        printf("kv_get_one_cfg_file failed. filePath:%s\n", achPath);
        return false;
    }
    file.Init(pszPath, "r");
    if (file.GetIOExceptionStatus() != 0) {
        printf("file path error or open file failure\n");
        return false;
    }
    if (file.IsEmpty()) {
        if (pszEmpty != nullptr) printf("%s", pszEmpty);
        return false;
    }
    return true;
}

int KvFileParse::ParseModules() {
    KvFile file;
    if (!openTable("atv/dbg/mods.conf", "modsPath", "mods.conf is empty!\n", file)) return -1;
    if (ParseModulePtr(file) != 0) {
        printf("ParseModulePtr call failed ,ret = %d\n", -1);
        return -1;
    }
    // Needed on success only: when a rollback fails, parseBlocks has already closed the file.
    file.Close();
    return 0;
}

int KvFileParse::ParseCmds() {
    KvFile file;
    if (!openTable("atv/dbg/cmds.conf", "cmdsPath", nullptr, file)) return -1;
    if (ParseCmdPtr(file) != 0) {
        printf("ParseCmdPtr call failed ,ret = %d\n", -1);
        return -1;
    }
    file.Close();
    return 0;
}

// Runs the block grammar over the file: readKey(row, info) takes a row of the block's keys
// and says whether it was one; store(info) keeps a finished block.
template <typename Info, typename ReadKey, typename Store>
static int parseBlocks(KvFile& file, ReadKey readKey, Store store) {
    Info stInfo;
    bool bInBlock = false;
    while (!file.IsEOF()) {
        std::string strRow = file.NextRow();
        // Empty rows are passed over before the state is looked at, so they don't end a block.
        if (strRow.empty()) continue;
        if (!bInBlock) {
            if (KvFileParse::IsBlockTitile(strRow)) {
                stInfo.strName = KvFileParse::GetBlockTitile(strRow);
                bInBlock = true;
            }
            continue;
        }
        // An unknown row ends the block, and key rows after it are ignored until the next title.
        // Take "[a]", "command = x", "[b]": the third row is no key, so block a is stored, the row
        // is rolled back, and its second read opens block b. Without the rollback that title would
        // be lost.
        if (!readKey(strRow, stInfo)) {
            store(stInfo);
            stInfo.Clear();
            bInBlock = false;
            if (file.RollBack() != 0) {
                printf("rollBack failed\n");
                file.Close();
                return -1;
            }
        }
    }
    // The last block may have no row after it to end it, so it is stored here.
    if (bInBlock) store(stInfo);
    return 0;
}

int KvFileParse::ParseModulePtr(KvFile& file) {
    auto readKey = [](const std::string& strRow, KvModuleInfo& stModule) {
        if (IsCommand(strRow)) {
            stModule.strCommand = GetCommand(strRow);
        } else if (IsInstruction(strRow)) {
            stModule.s32Instruction = GetInstruction(strRow);
        } else if (IsDescription(strRow)) {
            stModule.strDescription = GetDescription(strRow);
        } else {
            return false;
        }
        return true;
    };
    return parseBlocks<KvModuleInfo>(file, readKey, [this](const KvModuleInfo& stModule) { StoreModule(stModule); });
}

// The order of the tests settles short keys, since keyIs compares only as far as the "=":
// "print=x" agrees with both print format and print tags and is taken as the format, which is
// asked first.
int KvFileParse::ParseCmdPtr(KvFile& file) {
    auto readKey = [](const std::string& strRow, KvCmdInfo& stCmd) {
        if (IsCommand(strRow)) {
            stCmd.strCommand = GetCommand(strRow);
        } else if (IsBelongMod(strRow)) {
            stCmd.strBelongModule = GetBelongMod(strRow);
        } else if (IsInstruction(strRow)) {
            stCmd.s32Instruction = GetInstruction(strRow);
        } else if (IsParaFormat(strRow)) {
            stCmd.strParaFormat = GetParaFormat(strRow);
        } else if (IsPrintFmt(strRow)) {
            stCmd.strPrintFormat = GetPrintFmt(strRow);
        } else if (IsPrintTags(strRow)) {
            stCmd.arrPrintTags = GetPrintTags(strRow);
        } else if (IsDescription(strRow)) {
            stCmd.strDescription = GetDescription(strRow);
        } else {
            return false;
        }
        return true;
    };
    return parseBlocks<KvCmdInfo>(file, readKey, [this](const KvCmdInfo& stCmd) { StoreCmd(stCmd); });
}

void KvFileParse::StoreModule(const KvModuleInfo& stModule) {
    auto it = m_mapModules.emplace(stModule.strName, stModule).first;  // the first of a name wins
    // Creates the module's command set even if no command follows. Modules with equal instructions
    // share one set, and -1 becomes the key 4294967295, which StoreCmd never fills.
    m_mapCmds[static_cast<unsigned>(it->second.s32Instruction)];
}

void KvFileParse::StoreCmd(const KvCmdInfo& stCmd) {
    auto itMod = m_mapModules.find(stCmd.strBelongModule);
    // Commands of an unknown module, or of one without an instruction, are dropped without a
    // message. The name must equal the module's block title, not its command word.
    if (itMod == m_mapModules.end() || itMod->second.s32Instruction == -1) return;
    // The key is the command word, not the block title, and the first command with a given word
    // wins within one instruction.
    m_mapCmds[static_cast<unsigned>(itMod->second.s32Instruction)].emplace(stCmd.strCommand, stCmd);
}

bool KvFileParse::IsBlockTitile(const std::string& strRow) {
    // The limit applies to the row before trimming: 255 characters pass, 256 don't. An overlong
    // title opens no block, so the key rows under it are skipped.
    if (strRow.size() >= kMaxTitle) {
        printf("str size:%d too large, max len:%d\n", static_cast<int>(strRow.size()), static_cast<int>(kMaxTitle));
        return false;
    }
    std::string str = trim(strRow);
    return str.size() >= 2 && str.front() == '[' && str.back() == ']';
}

std::string KvFileParse::GetBlockTitile(const std::string& strRow) {
    std::string str = trim(strRow);
    // The size test keeps size() - 2 from wrapping around. Blanks inside the brackets stay: "[ tv
    // ]" gives the name " tv ".
    return str.size() >= 2 ? str.substr(1, str.size() - 2) : std::string();
}

bool KvFileParse::IsCommand(const std::string& strRow) {
    return keyIs(strRow, "command", "IsCommand string str.size(): %d\n");
}
std::string KvFileParse::GetCommand(const std::string& strRow) {
    return valueOf(strRow, "GetCommand string size: %d\n");
}
bool KvFileParse::IsInstruction(const std::string& strRow) {
    return keyIs(strRow, "instruction", "IsInstruction string str.size(): %d\n");
}
// A row whose value is overlong or no figure gives 0, while Clear leaves -1 for a block without
// such a row.
int KvFileParse::GetInstruction(const std::string& strRow) {
    std::string strValue;
    return valueAt(strRow, "GetInstruction string size: %d\n", strValue) ? hexValue(strValue) : 0;
}
bool KvFileParse::IsDescription(const std::string& strRow) {
    return keyIs(strRow, "description", "IsDescription string str.size(): %d\n");
}
std::string KvFileParse::GetDescription(const std::string& strRow) {
    return valueOf(strRow, "GetDescription string size: %d\n");
}
bool KvFileParse::IsBelongMod(const std::string& strRow) {
    return keyIs(strRow, "belong module", "IsBelongMod string str.size(): %d]\n");
}
std::string KvFileParse::GetBelongMod(const std::string& strRow) {
    return valueOf(strRow, "GetBelongMod string size: %d\n");
}
bool KvFileParse::IsParaFormat(const std::string& strRow) {
    return keyIs(strRow, "para format", "IsParaFormat string str.size(): %d\n");
}
std::string KvFileParse::GetParaFormat(const std::string& strRow) {
    return valueOf(strRow, "GetParaFormat string size: %d\n");
}
bool KvFileParse::IsPrintFmt(const std::string& strRow) {
    return keyIs(strRow, "print format", "IsPrintFmt string str.size(): %d\n");
}
std::string KvFileParse::GetPrintFmt(const std::string& strRow) {
    return valueOf(strRow, "GetPrintFmt string size: %d\n");
}
bool KvFileParse::IsPrintTags(const std::string& strRow) {
    return keyIs(strRow, "print tags", "IsPrintTags string str.size(): %d\n");
}
// Splits at commas and keeps the pieces untrimmed: "a, b" gives "a" and " b", "a,,b" has an empty
// tag in the middle, and an empty value gives one empty tag. An overlong value gives no tags.
Array<std::string> KvFileParse::GetPrintTags(const std::string& strRow) {
    Array<std::string> arrTags;
    std::string strValue;
    if (!valueAt(strRow, "GetPrintTags string size: %d\n", strValue)) return arrTags;
    size_t u32Start = 0;
    for (;;) {
        size_t u32Comma = strValue.find(',', u32Start);
        if (u32Comma == std::string::npos) {
            arrTags.Add(strValue.substr(u32Start));
            break;
        }
        arrTags.Add(strValue.substr(u32Start, u32Comma - u32Start));
        u32Start = u32Comma + 1;
    }
    return arrTags;
}

Array<std::string> KvFileParse::GetModNames() const {
    Array<std::string> arr;
    for (const auto& kv : m_mapModules) arr.Add(kv.first);
    return arr;
}

Array<std::string> KvFileParse::GetModCmds() const {
    Array<std::string> arr;
    // Empty and repeated words are kept: leaving one out would shift the positions that
    // SelectModule uses in the name list.
    for (const auto& kv : m_mapModules) arr.Add(kv.second.strCommand);
    return arr;
}

std::string KvFileParse::GetModToCmd(const std::string& strModule) const {
    auto it = m_mapModules.find(strModule);
    return it != m_mapModules.end() ? it->second.strCommand : std::string();
}

std::string KvFileParse::GetModDescrip(const std::string& strModule) const {
    auto it = m_mapModules.find(strModule);
    return it != m_mapModules.end() ? it->second.strDescription : std::string();
}

int KvFileParse::GetModInstruct(const std::string& strModule) const {
    auto it = m_mapModules.find(strModule);
    // The -1 can go straight into the command lookups: StoreCmd files no command under it, so they
    // find nothing.
    return it != m_mapModules.end() ? it->second.s32Instruction : -1;
}

Array<std::string> KvFileParse::GetModHoldCmds(int s32Instruction) const {
    Array<std::string> arr;
    auto it = m_mapCmds.find(static_cast<unsigned>(s32Instruction));
    if (it == m_mapCmds.end()) return arr;
    for (const auto& kv : it->second) arr.Add(kv.first);
    return arr;
}

// The pointer leads into the map and is good only as long as this object lives; the getters below
// return copies of what it points to.
const KvFileParse::KvCmdInfo* KvFileParse::FindCmd(int s32Instruction, const std::string& strCmd) const {
    auto it = m_mapCmds.find(static_cast<unsigned>(s32Instruction));
    if (it == m_mapCmds.end()) return nullptr;
    auto itCmd = it->second.find(strCmd);
    return itCmd != it->second.end() ? &itCmd->second : nullptr;
}

std::string KvFileParse::GetCmdParaFmt(int s32Instruction, const std::string& strCmd) const {
    const KvCmdInfo* p = FindCmd(s32Instruction, strCmd);
    return p != nullptr ? p->strParaFormat : std::string();
}

std::string KvFileParse::GetCmdPrintFmt(int s32Instruction, const std::string& strCmd) const {
    const KvCmdInfo* p = FindCmd(s32Instruction, strCmd);
    return p != nullptr ? p->strPrintFormat : std::string();
}

Array<std::string> KvFileParse::GetCmdPrintTags(int s32Instruction, const std::string& strCmd) const {
    const KvCmdInfo* p = FindCmd(s32Instruction, strCmd);
    return p != nullptr ? p->arrPrintTags : Array<std::string>();
}

// Two different numbers meet here: the argument is the module's instruction, the result is the
// command's own.
int KvFileParse::GetCmdInstruct(int s32Instruction, const std::string& strCmd) const {
    const KvCmdInfo* p = FindCmd(s32Instruction, strCmd);
    return p != nullptr ? p->s32Instruction : -1;
}

std::string KvFileParse::GetCmdDescrip(int s32Instruction, const std::string& strCmd) const {
    const KvCmdInfo* p = FindCmd(s32Instruction, strCmd);
    return p != nullptr ? p->strDescription : std::string();
}

}  // namespace android
