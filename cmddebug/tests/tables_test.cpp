// The table grammar, one case per row: the two files' text and what the lookups answer.
#include "KvFileParse.h"

#include <KvFileControl.h>
#include <KvLogControl.h>
#include <kv_cust_control.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace android;

namespace {

// writeTables spells this path out again in its literals, so the two must change together.
const char* const kRoot = "/tmp/tables";

// Lays out the two tables for one case and points the lookup at them. A null text leaves that
// table missing, while "" creates an empty file; the tests tell these two situations apart. The
// mkdir results are ignored because the directories may remain from an earlier case.
void writeTables(const char* pszMods, const char* pszCmds) {
    mkdir(kRoot, 0770);
    mkdir("/tmp/tables/atv", 0770);
    mkdir("/tmp/tables/atv/dbg", 0770);
    // Removing the old tables first matters for a null text: otherwise the parser would read what
    // the previous case wrote.
    unlink("/tmp/tables/atv/dbg/mods.conf");
    unlink("/tmp/tables/atv/dbg/cmds.conf");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the parser opens it. Binary mode keeps the "\r\n" of the last case as written.
    if (pszMods != nullptr) std::ofstream("/tmp/tables/atv/dbg/mods.conf", std::ios::binary) << pszMods;
    if (pszCmds != nullptr) std::ofstream("/tmp/tables/atv/dbg/cmds.conf", std::ios::binary) << pszCmds;
    kvcust_ctl::setRoot(kRoot);
}

// Copies the elements into a vector that gtest can compare and print. The copy is complete before
// a temporary Array passed in by a getter goes away.
std::vector<std::string> list(const Array<std::string>& arr) { return {arr.m_list.begin(), arr.m_list.end()}; }

// One row of the grammar table. A null pszCmds means that cmds.conf does not exist, and a null
// check marks the row whose text the loop builds itself.
struct Case {
    const char* pszName;
    const char* pszMods;
    const char* pszCmds;
    int s32Failure;  // GetIOExceptionStatus after Init
    std::function<void(const KvFileParse&)> check;
};

// The titles stand in reverse name order, so a list in file order would give b before a and fail
// the first case.
const char* const kTwoMods =
    "[b]\ncommand = bw\ninstruction = 2\ndescription = the b\n"
    "[a]\ncommand = aw\ninstruction = 1\n";

}  // namespace

TEST(KvFileParseTest, Grammar) {
    const std::vector<Case> cases = {
        {"titles in name order, fields, description", kTwoMods, "[c]\ncommand = x\nbelong module = a\n", 0,
         [](const KvFileParse& t) {
             EXPECT_EQ((std::vector<std::string>{"a", "b"}), list(t.GetModNames()));
             EXPECT_EQ((std::vector<std::string>{"aw", "bw"}), list(t.GetModCmds()));
             EXPECT_EQ("bw", t.GetModToCmd("b"));
             EXPECT_EQ("the b", t.GetModDescrip("b"));
             EXPECT_EQ(2, t.GetModInstruct("b"));
             // An unknown module answers -1, not 0, because 0 is what a present instruction
             // without digits gives.
             EXPECT_EQ(-1, t.GetModInstruct("zz"));
             EXPECT_EQ("", t.GetModToCmd("zz"));
         }},
        {"a title keeps the blanks inside its brackets; [] names the empty module",
         "  [ audio ]  \ncommand = au\ninstruction = 3\n[]\ncommand = e\ninstruction = 4\n", "[x]\n", 0,
         [](const KvFileParse& t) {
             // The blanks outside the brackets are dropped, those inside belong to the name, and
             // the empty name sorts first.
             EXPECT_EQ((std::vector<std::string>{"", " audio "}), list(t.GetModNames()));
             EXPECT_EQ(3, t.GetModInstruct(" audio "));
         }},
        {"comm=x sets the word, comm = x ends the block", "[m]\ncommand = m\ninstruction = 5\n",
         "[one]\nbelong module = m\ncomm=x\ninstruction = 10\n"
         "[two]\nbelong module = m\ncommand = y\ncomm = z\ninstruction = 11\n",
         0,
         [](const KvFileParse& t) {
             // A shortened key directly against the = is taken as command, so the first block
             // holds x. With a blank before the = the key must match in full, so "comm = z" does
             // not replace y.
             EXPECT_EQ((std::vector<std::string>{"x", "y"}), list(t.GetModHoldCmds(5)));
             // The value is read as hexadecimal: "10" is 16.
             EXPECT_EQ(16, t.GetCmdInstruct(5, "x"));
             EXPECT_EQ(-1, t.GetCmdInstruct(5, "y"));  // the block ended before its instruction
         }},
        {"an empty key against the = is the first keyword; a key with blanks is exact only",
         "[m]\n=mw\ninstruction = 1\n  instruction   =   2  \n", "[x]\n", 0,
         [](const KvFileParse& t) {
             EXPECT_EQ("mw", t.GetModToCmd("m"));
             EXPECT_EQ(2, t.GetModInstruct("m"));  // a later row of the same key replaces
         }},
        {"the first block of a name wins whole", "[m]\ncommand = first\n[m]\ncommand = second\ninstruction = 7\n",
         "[x]\n", 0,
         [](const KvFileParse& t) {
             // The second [m] is ignored as a whole. Its instruction 7 is not merged into the
             // first block, which therefore still answers -1.
             EXPECT_EQ("first", t.GetModToCmd("m"));
             EXPECT_EQ(-1, t.GetModInstruct("m"));
         }},
        {"instructions: hex with or without 0x, clamped, signed, no digits",
         "[a]\ninstruction = 1A\n[b]\ninstruction = 0x1a\n[c]\ninstruction = 80000000\n[d]\ninstruction = ffffffff\n"
         "[e]\ninstruction = -1\n[f]\ninstruction = zz\n[g]\ninstruction = -80000001\n",
         "[x]\n", 0,
         [](const KvFileParse& t) {
             // "1A" is 1 * 16 + 10 = 26, and the 0x prefix in the next block changes nothing.
             EXPECT_EQ(26, t.GetModInstruct("a"));
             EXPECT_EQ(26, t.GetModInstruct("b"));
             // 0x80000000 is one above the largest int, so it is clamped to 0x7fffffff instead of
             // wrapping to a negative number.
             EXPECT_EQ(0x7fffffff, t.GetModInstruct("c"));
             EXPECT_EQ(0x7fffffff, t.GetModInstruct("d"));
             // A written -1 cannot be told apart from the answer for a missing instruction.
             EXPECT_EQ(-1, t.GetModInstruct("e"));
             EXPECT_EQ(0, t.GetModInstruct("f"));
             // -0x80000001 is one below the smallest int and is clamped to it. The cast is needed
             // because the literal 0x80000000 is unsigned.
             EXPECT_EQ(static_cast<int>(0x80000000), t.GetModInstruct("g"));
         }},
        {"command fields; tags split at commas, not trimmed", "[m]\ncommand = m\ninstruction = 2\n",
         "[get]\ncommand = get\nbelong module = m\ninstruction = 2007\npara format = dDfFsS\n"
         "print format = ds\nprint tags = name, age\ndescription = get it\n"
         "[t]\ncommand = t\nbelong module = m\nprint tags = a,\n"
         "[u]\ncommand = u\nbelong module = m\nprint tags =\n",
         0,
         [](const KvFileParse& t) {
             EXPECT_EQ("dDfFsS", t.GetCmdParaFmt(2, "get"));
             EXPECT_EQ("ds", t.GetCmdPrintFmt(2, "get"));
             // The split is at the comma alone, so the second tag keeps its leading blank.
             EXPECT_EQ((std::vector<std::string>{"name", " age"}), list(t.GetCmdPrintTags(2, "get")));
             EXPECT_EQ(0x2007, t.GetCmdInstruct(2, "get"));
             EXPECT_EQ("get it", t.GetCmdDescrip(2, "get"));
             // A trailing comma yields an empty last tag, and an empty value yields one empty tag
             // rather than an empty list.
             EXPECT_EQ((std::vector<std::string>{"a", ""}), list(t.GetCmdPrintTags(2, "t")));
             EXPECT_EQ((std::vector<std::string>{""}), list(t.GetCmdPrintTags(2, "u")));
             EXPECT_EQ(-1, t.GetCmdInstruct(2, "t"));
             EXPECT_EQ("", t.GetCmdParaFmt(3, "get"));
         }},
        {"commands of an unknown module or a module without instruction are dropped; shared instructions share",
         "[m]\ncommand = m\ninstruction = 2\n[n]\ncommand = n\ninstruction = 2\n[o]\ncommand = o\n",
         "[a]\ncommand = a\nbelong module = m\n[b]\ncommand = b\nbelong module = zz\n"
         "[c]\ncommand = c\nbelong module = o\n[d]\nbelong module = n\n[a2]\ncommand = a\nbelong module = n\n"
         "description = second\n",
         0,
         [](const KvFileParse& t) {
             // Modules m and n share instruction 2, so their commands form one list. Block d has
             // no command row and is held under the empty word; b names an unknown module and c a
             // module without instruction, so both are dropped.
             EXPECT_EQ((std::vector<std::string>{"", "a"}), list(t.GetModHoldCmds(2)));
             EXPECT_EQ("", t.GetCmdDescrip(2, "a"));  // the first word wins
             // Module o answers -1 for its missing instruction, yet its command must not become
             // reachable under that number.
             EXPECT_TRUE(list(t.GetModHoldCmds(-1)).empty());
         }},
        {"a row of blanks or a comment ends the block; rows after it wait for a title",
         "[m]\ncommand = m\n   \ninstruction = 9\n[n]\n# note\ninstruction = 3\n", "[x]\n", 0,
         [](const KvFileParse& t) {
             // The row of blanks closed m before its instruction was read, and the comment row did
             // the same to n. What came before the closing row is still stored.
             EXPECT_EQ(-1, t.GetModInstruct("m"));
             EXPECT_EQ(-1, t.GetModInstruct("n"));
             EXPECT_EQ("m", t.GetModToCmd("m"));
         }},
        {"a value of 255 characters is set empty, 254 is kept",
         nullptr, nullptr, 0, nullptr},  // filled below
        {"a missing cmds.conf still lists the modules", kTwoMods, nullptr, 1,
         [](const KvFileParse& t) {
             // A failure in the second table sets the status but does not discard the first.
             EXPECT_EQ((std::vector<std::string>{"a", "b"}), list(t.GetModNames()));
             EXPECT_TRUE(list(t.GetModHoldCmds(1)).empty());
         }},
        {"an empty mods.conf fails, the commands are still read", "", "[x]\ncommand = x\n", 1,
         [](const KvFileParse& t) { EXPECT_TRUE(list(t.GetModNames()).empty()); }},
        {"the end of the file stores the open block", "[m]\ncommand = m\r\ninstruction = 2", "[c]\ncommand = c\nbelong module = m", 0,
         [](const KvFileParse& t) {
             EXPECT_EQ("m", t.GetModToCmd("m"));  // the carriage return is trimmed
             // Neither file ends in a newline, so both the module and the command depend on the
             // open block being stored at the end of the file.
             EXPECT_EQ((std::vector<std::string>{"c"}), list(t.GetModHoldCmds(2)));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Constructing a std::string from a null pointer is undefined, so null becomes "" here and
        // bNoCmds remembers that cmds.conf must be missing. No such flag exists for mods.conf: a
        // null pszMods would give an empty file.
        std::string strMods = c.pszMods != nullptr ? c.pszMods : "";
        std::string strCmds = c.pszCmds != nullptr ? c.pszCmds : "";
        std::function<void(const KvFileParse&)> check = c.check;
        bool bNoCmds = c.pszCmds == nullptr;
        // The row with the long values has no literals to point at, so its texts are built here.
        // Its null pszCmds would otherwise suppress cmds.conf, hence the reset of bNoCmds.
        if (c.check == nullptr) {
            strMods = "[m]\ncommand = " + std::string(254, 'k') + "\ndescription = " + std::string(255, 'd') +
                      "\ninstruction = " + std::string(250, '0') + "12345\n";
            strCmds = "[x]\n";
            bNoCmds = false;
            check = [](const KvFileParse& t) {
                EXPECT_EQ(std::string(254, 'k'), t.GetModToCmd("m"));
                EXPECT_EQ("", t.GetModDescrip("m"));
                // 250 zeros and "12345" make 255 characters, so the value is set empty. The key
                // was present, which gives 0 and not -1.
                EXPECT_EQ(0, t.GetModInstruct("m"));
            };
        }
        writeTables(strMods.c_str(), bNoCmds ? nullptr : strCmds.c_str());
        // A fresh parser per row keeps blocks of an earlier row out of the lookups.
        KvFileParse t;
        t.Init();
        EXPECT_EQ(c.s32Failure, t.GetIOExceptionStatus());
        check(t);
    }
    kvcust_ctl::clear();
}

TEST(KvFileParseTest, KeyAndTitleLimits) {
    // Blank, bracket, 251 letters, bracket and blank make 255 characters, the longest row accepted
    // here; the outer blanks count towards the limit.
    EXPECT_TRUE(KvFileParse::IsBlockTitile(" [" + std::string(251, 'a') + "] "));
    EXPECT_FALSE(KvFileParse::IsBlockTitile("[" + std::string(254, 'a') + "]"));  // 256 characters
    // 248 blanks and the 7 letters of the keyword put the = at index 255, counted from 0.
    EXPECT_TRUE(KvFileParse::IsCommand(std::string(248, ' ') + "command=x"));      // "=" at 255
    EXPECT_FALSE(KvFileParse::IsCommand(std::string(249, ' ') + "command=x"));     // "=" at 256
    EXPECT_FALSE(KvFileParse::IsCommand("command x"));
    EXPECT_TRUE(KvFileParse::IsBelongMod("belong module=m"));
    // The blank inside the keyword is compared literally, so two blanks do not match.
    EXPECT_FALSE(KvFileParse::IsBelongMod("belong  module=m"));
}

// Block a was complete when the step back failed, so it stays stored, while b is not reached. The
// status reports the failure although a lookup of a still works.
TEST(KvFileParseTest, AFailedStepBackEndsTheTableWithWhatWasStored) {
    writeTables("[a]\ncommand = aw\ninstruction = 1\n[b]\ncommand = bw\n", "[x]\n");
    kvfile_ctl::failRollBack(1);
    // Capturing starts after the setup, so the text holds the output of the parser run alone.
    testing::internal::CaptureStdout();
    KvFileParse t;
    t.Init();
    std::string strOut = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, strOut.find("rollBack failed\nParseModulePtr call failed ,ret = -1\nParseModules fail\n"))
        << strOut;
    EXPECT_EQ(1, t.GetIOExceptionStatus());
    EXPECT_EQ((std::vector<std::string>{"a"}), list(t.GetModNames()));
    kvcust_ctl::clear();
}

// The device tree's own tables load; a table found nowhere prints its path as "(null)".
TEST(KvFileParseTest, TheDeviceTablesAndATableFoundNowhere) {
    kvcust_ctl::clear();
    testing::internal::CaptureStdout();
    KvFileParse device;
    device.Init();
    std::string strOut = testing::internal::GetCapturedStdout();
    EXPECT_EQ(0, device.GetIOExceptionStatus()) << strOut;
    EXPECT_NE(std::string::npos, strOut.find("kv_get_one_cfg_file. modsPath:/atv/dbg/mods.conf\n")) << strOut;
    // The two lookups chain: the instruction of the module is the key under which its commands are
    // found.
    EXPECT_EQ(0x2007, device.GetCmdInstruct(device.GetModInstruct("audio"), "getvol"));

    kvcust_ctl::setRoot("/tmp/none");
    testing::internal::CaptureStdout();
    KvFileParse none;
    none.Init();
    strOut = testing::internal::GetCapturedStdout();
    // The whole output is compared, which also proves that a missing mods.conf does not keep the
    // parser from trying cmds.conf.
    EXPECT_EQ("kv_get_one_cfg_file. modsPath:(null)\n"
              "kv_get_one_cfg_file failed. filePath:/tmp/none/atv/dbg/mods.conf\n"
              "ParseModules fail\n"
              "kv_get_one_cfg_file. cmdsPath:(null)\n"
              "kv_get_one_cfg_file failed. filePath:/tmp/none/atv/dbg/cmds.conf\n"
              "ParseCmds fail\n",
              strOut);
    // Two failed tables still give 1: the status is a flag, not a count.
    EXPECT_EQ(1, none.GetIOExceptionStatus());
    kvcust_ctl::clear();
}

TEST(ArrayTest, IndexPastTheEndReadsTheLastAndAnEmptyListAnEmptyValue) {
    // Messages from earlier tests could otherwise satisfy the log checks below.
    kvlog_ctl::clear();
    Array<std::string> arr;
    EXPECT_EQ("", arr[0]);
    EXPECT_TRUE(kvlog_ctl::contains("KvMW_Kv_cmd_pri",
                                    "kv_mw_array: remove pos:0, m_list size is 0, operator fail, return null value"));
    arr.Add("a");
    arr.Add("b");
    EXPECT_EQ("a", arr[0]);
    // Index 5 in a list of 2 answers the last element and logs the index, instead of reading past
    // the end.
    EXPECT_EQ("b", arr[5]);
    EXPECT_TRUE(kvlog_ctl::contains("KvMW_Kv_cmd_pri", "kv_mw_array: index:5, arry max size:2"));
    // The copy owns its elements, so clearing the source must leave both in it.
    Array<std::string> copy = arr;
    arr.Clear();
    EXPECT_EQ(2u, copy.Size());
    // The empty value stays valid after the call (a reference to a temporary would not).
    const std::string& strRef = Array<std::string>()[0];
    EXPECT_EQ("", strRef);
}
