// A typed command line becomes a request: the instruction, then one value per letter of the
// command's para format, read from the argument text.
#include "KvCmdDebug.h"

#include "KvFileParse.h"

#include <kv_safestr.h>
#include <utils/String16.h>

#include <cstdio>
#include <cstring>

namespace android {

namespace {

constexpr size_t kCmdMax = 255;   // characters of a command word
// Size of the argument buffer, terminator included. HandleCmd also appends a space, so the longest
// argument text it accepts is 254 characters: 254 + 1 + 1 = 256.
constexpr size_t kArgBytes = 256;

// strchr also finds the terminating zero of its string, so '\0' has to be ruled out first or it
// would count as a letter.
bool isParaLetter(char ch) { return ch != '\0' && strchr("DFSdfs", ch) != nullptr; }

}  // namespace

// A first word too long for any table entry is refused (-1), as a line that names no command.
int KvCmdDebug::SeparateCmd(const char* pszLine, std::string* pstrCmd, std::string* pstrArgs, unsigned, unsigned) {
    // Splits at the first whitespace after the word, where whitespace is a space or the codes 9 to
    // 13. The arguments keep their leading space: "vol 1 2" gives "vol" and " 1 2". A blank line
    // gives an empty word and still returns 0.
    if (pszLine == nullptr || pstrCmd == nullptr || pstrArgs == nullptr) return -1;
    const char* p = pszLine;
    while (*p == ' ' || (*p >= 9 && *p <= 13)) ++p;
    const char* pszWord = p;
    while (*p != '\0' && *p != ' ' && !(*p >= 9 && *p <= 13)) ++p;
    // Checked before either output is assigned, so a refused line leaves both strings as they
    // were.
    if (static_cast<size_t>(p - pszWord) > kCmdMax) return -1;
    pstrCmd->assign(pszWord, static_cast<size_t>(p - pszWord));
    // Longer text is cut to 255 characters, which is still over HandleCmd's limit of 254. An
    // overlong line is therefore refused there rather than run with its arguments cut short.
    pstrArgs->assign(p, strnlen(p, kArgBytes - 1));
    return 0;
}

// Parses the arguments into a Parcel and passes it to CopyCmdToBuf only if the whole parse
// succeeded, so a request with missing values is not handed on.
int KvCmdDebug::HandleCmd(const char* pszCmd, const char* pszArgs, unsigned, unsigned) {
    if (pszCmd == nullptr || pszArgs == nullptr) return -1;
    size_t u32Len = strlen(pszArgs);
    if (u32Len >= kArgBytes - 1) {
        printf("Error:arg size:%d too large\n", static_cast<int>(u32Len));
        return -1;
    }
    char achArgs[kArgBytes] = {0};
    if (strncpy_s(achArgs, sizeof(achArgs), pszArgs, u32Len) != 0) return -1;
    // The parsers test args.good() after each read. Reading the last value right up to the end of
    // the text would set eofbit and look like a missing argument; with the added space, "5"
    // becomes "5 ", the read stops at the space and good() holds.
    if (strncat_s(achArgs, sizeof(achArgs), " ", 1) != 0) return -1;
    std::istringstream args{std::string(achArgs)};
    Parcel request;
    int s32Ret = ParseCmd(pszCmd, request, args);
    if (s32Ret == 0) {
        if (CopyCmdToBuf(pszCmd, request) != 0) {
            printf("call failed\n");
            return -1;
        }
        return 0;
    }
    printf("call failed\n");
    return s32Ret;
}

// Two kinds of failure come back from ParseCmdImp. A nonzero result is a format or write error and
// is returned as it is; a result of 0 with bParse cleared means an argument was missing or
// unreadable, and only then is the command's help printed.
int KvCmdDebug::ParseCmd(const char* pszCmd, Parcel& request, std::istringstream& args) {
    if (m_pTables == nullptr || pszCmd == nullptr) return -1;
    KV_BOOL bParse = KV_TRUE;
    int s32Module = m_pTables->GetModInstruct(m_strSelectedModule);
    std::string strParaFmt = m_pTables->GetCmdParaFmt(s32Module, pszCmd);
    // The instruction must be written before the parameters, since a Parcel is read back in the
    // order it was written.
    request.writeInt32(m_pTables->GetCmdInstruct(s32Module, pszCmd));
    int s32Ret = ParseCmdImp(strParaFmt, bParse, request, args);
    if (s32Ret == 0 && !bParse) {
        printf("parse para err. %s help info: \n", pszCmd);
        printf("\t%s\n", m_pTables->GetCmdDescrip(s32Module, pszCmd).c_str());
        return -1;
    }
    return s32Ret;
}

// Walks the format one letter at a time, taking the next value from args for each, so the stream
// position carries over between the helpers. An empty format adds nothing, and the request then
// holds just the instruction.
int KvCmdDebug::ParseCmdImp(std::string strParaFmt, KV_BOOL& bParse, Parcel& request, std::istringstream& args) {
    if (strParaFmt.empty() || !bParse) return 0;
    for (size_t i = 0; i < strParaFmt.size(); ++i) {
        char ch = strParaFmt[i];
        if (!isParaLetter(ch)) {
            printf("para format err.\n");
            return -1;
        }
        if (ch == 'D') {
            long long s64Value = 0;
            args >> s64Value;
            if (!args.good()) {
                bParse = KV_FALSE;
            } else if (request.writeInt64(static_cast<int64_t>(s64Value)) != OK) {
                printf("call failed\n");
                return -1;
            }
        } else if (ch == 'd') {
            int s32Ret = ParseIntegerCmd(KV_FALSE, bParse, args, request);
            if (s32Ret != 0) {
                printf("call failed\n");
                return s32Ret;
            }
        } else {
            int s32Ret = ParseCmdSub(ch, bParse, args, request);
            if (s32Ret != 0) return s32Ret;
        }
        // Stops at the first argument that could not be read. The 0 is not success by itself: the
        // caller has to look at bParse as well.
        if (!bParse) return 0;
    }
    return 0;
}

int KvCmdDebug::ParseIntegerCmd(KV_BOOL bWide, KV_BOOL& bParse, std::istringstream& args, Parcel& request) {
    if (bWide) {
        long long s64Value = 0;
        args >> s64Value;
        if (!args.good()) {
            bParse = KV_FALSE;
            return 0;
        }
        return request.writeInt64(static_cast<int64_t>(s64Value)) == OK ? 0 : -1;
    }
    std::string strToken;
    args >> strToken;
    // The token gets its own stream so that the switch to hexadecimal applies to this value alone
    // and args stays decimal for the next one. "0x1F" is written as 31, "31" likewise.
    std::istringstream conv(strToken);
    if (strToken.size() >= 2 && strToken[0] == '0' && (strToken[1] == 'x' || strToken[1] == 'X')) conv >> std::hex;
    int32_t s32Value = 0;
    conv >> s32Value;
    if (!args.good()) {
        bParse = KV_FALSE;
        return 0;
    }
    return request.writeInt32(s32Value) == OK ? 0 : -1;
}

int KvCmdDebug::ParseStringCmd(KV_BOOL bWide, KV_BOOL& bParse, std::istringstream& args, Parcel& request) {
    if (bWide) {
        printf("current is no support 'S' format\n");
        return 0;
    }
    std::string strToken;
    // Takes one word up to the next whitespace, so a string argument cannot contain spaces; quotes
    // are kept as ordinary characters.
    args >> strToken;
    if (!args.good()) {
        bParse = KV_FALSE;
        return 0;
    }
    String16 str16(strToken.c_str());
    return request.writeString16(str16) == OK ? 0 : -1;
}

// One number of the arguments into the request: a missing one ends the parse, a failed
// write is an error.
template <typename T>
static int writeNumber(std::istringstream& args, KV_BOOL& bParse, Parcel& request, status_t (Parcel::*pfnWrite)(T)) {
    T value = 0;
    args >> value;
    if (!args.good()) {
        bParse = KV_FALSE;
        return 0;
    }
    // The caller picks the Parcel method together with T, so 'F' is written as a double and 'f' as
    // a float through the same code.
    if ((request.*pfnWrite)(value) != OK) {
        printf("call failed\n");
        return -1;
    }
    return 0;
}

// Handles the letters ParseCmdImp does not treat itself; 'D' and 'd' are dealt with before this
// call. The number cases print their own error in writeNumber, while the 's' case prints it here.
int KvCmdDebug::ParseCmdSub(char chLetter, KV_BOOL& bParse, std::istringstream& args, Parcel& request) {
    switch (chLetter) {
        case 'F':
            return writeNumber<double>(args, bParse, request, &Parcel::writeDouble);
        case 'f':
            return writeNumber<float>(args, bParse, request, &Parcel::writeFloat);
        case 's': {
            int s32Ret = ParseStringCmd(KV_FALSE, bParse, args, request);
            if (s32Ret != 0) printf("call failed\n");
            return s32Ret;
        }
        case 'S':
            return ParseStringCmd(KV_TRUE, bParse, args, request);
        default:
            return -1;
    }
}

}  // namespace android
