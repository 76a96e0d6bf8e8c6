// The console's request building, reply printing and page handshake, in one process.
#include "KvCmdDebug.h"
#include "KvFileParse.h"
#include "Printer.h"

#include <kv_cust_control.h>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace android;

namespace {

// Gives the parcel's raw contents, so a comparison covers value order, width and padding at once.
std::string bytesOf(const Parcel& p) { return std::string(reinterpret_cast<const char*>(p.data()), p.dataSize()); }

// Runs Fmt and Flush under one capture, so messages printed during formatting come before the rows
// in the result.
std::string printed(const Parcel& reply, const char* pszFmt, std::vector<std::string> vecTags, int* ps32Ret = nullptr) {
    Array<std::string> arrTags;
    for (auto& s : vecTags) arrTags.Add(s);
    // Writing leaves the position at the end of the parcel; without the rewind the printer would
    // find no data. It also lets one parcel be printed several times.
    reply.setDataPosition(0);
    testing::internal::CaptureStdout();
    Printer printer(reply);
    int s32Ret = printer.Fmt(pszFmt, arrTags);
    printer.Flush();
    if (ps32Ret != nullptr) *ps32Ret = s32Ret;
    return testing::internal::GetCapturedStdout();
}

const std::string kFrame = "===========================\n";

}  // namespace

TEST(PrinterTest, RowsBetweenFrames) {
    Parcel reply;
    reply.writeInt32(7);
    reply.writeString16(String16("abc"));
    reply.writeInt32(8);
    reply.writeString16(String16("xy"));
    EXPECT_EQ(kFrame + "id:7\tname:abc\t\nid:8\tname:xy\t\n" + kFrame, printed(reply, "ds", {"id", "name"}));

    Parcel empty;
    // An empty reply is a success with no rows, while the two calls below are refused before the
    // frames are added.
    EXPECT_EQ(kFrame + kFrame, printed(empty, "ds", {"id", "name"}));
    EXPECT_EQ("", printed(empty, "", {"id"}));
    EXPECT_EQ("", printed(empty, "d", {}));

    Parcel two;
    two.writeInt32(1);
    two.writeInt32(2);
    EXPECT_EQ(kFrame + "v:1\t\nv:2\t\n" + kFrame, printed(two, "dd", {"v"}));  // letters beyond the tags unused
    // The "d" is read first and its item started; the "q" then discards it, so not even the frames
    // appear.
    EXPECT_EQ("invalid fmt info!\n", printed(two, "dq", {"a", "b"}));

    // The values are written in the order of the format's letters. "S" has no value here because
    // it reads nothing, and "s" uses the last bytes, so one pass is enough.
    Parcel num;
    num.writeDouble(1.5);
    num.writeFloat(1.5f);
    num.writeInt64(-1);
    num.writeInt32(-1);
    // The two bytes c3 a9 are one character in UTF-8. It becomes UTF-16 in the parcel and must
    // come back as the same two bytes.
    num.writeString16(String16("h\xc3\xa9llo"));
    std::string strOut = printed(num, "FfDdsS", {"F", "f", "D", "d", "s", "S"});
    EXPECT_EQ("current is no support 'S' format\n" + kFrame + "F:        1.500000\tf:1.500000\tD:-1\td:-1\ts:h\xc3\xa9llo\t\n" +
                  kFrame,
              strOut);
}

// A reply whose rest makes no whole row ends with what was printed and a count of the rest.
TEST(PrinterTest, AnUnderRunOrAnSOnlyFormatEnds) {
    Parcel reply;
    reply.writeInt32(7);
    reply.writeString16(String16("abc"));
    reply.writeInt32(8);
    // Two extra bytes are too few for another integer, so they can be neither read nor skipped.
    reply.setDataSize(reply.dataSize() + 2);
    int s32Ret = 0;
    std::string strOut = printed(reply, "ds", {"id", "name"}, &s32Ret);
    // The second pass reads 8 and finds no string, so its row has one item. The third pass reads
    // nothing and the two bytes are reported.
    EXPECT_EQ(kFrame + "id:7\tname:abc\t\nid:8\t\n" + kFrame + "reply: 2 bytes left unread\n", strOut);
    EXPECT_EQ(-1, s32Ret);

    Parcel bogus;
    bogus.writeInt32(0x7ffffff0);  // a String16 length far beyond the payload
    bogus.writeInt32(0);
    strOut = printed(bogus, "s", {"name"}, &s32Ret);
    // All 8 bytes are expected to be left: the failed string read must not use up its length
    // field.
    EXPECT_EQ(kFrame + kFrame + "reply: 8 bytes left unread\n", strOut);

    Parcel one;
    one.writeInt32(1);
    strOut = printed(one, "S", {"x"}, &s32Ret);
    EXPECT_EQ("current is no support 'S' format\n" + kFrame + kFrame + "reply: 4 bytes left unread\n", strOut);
}

// Loads a small command table and selects module "m" before each test, because the commands are
// looked up in the selected module.
class ConsoleTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdir makes one level at a time, so the parents come first. The results are ignored
        // because the directories may remain from an earlier test.
        mkdir("/tmp/t", 0770);
        mkdir("/tmp/t/atv", 0770);
        mkdir("/tmp/t/atv/dbg", 0770);
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before LoadConfig reads it.
        std::ofstream("/tmp/t/atv/dbg/mods.conf") << "[m]\ncommand = m\ninstruction = 2\n";
        // Each block covers one case: every letter, two integers, one integer, a long with a
        // double, an unknown letter, and a command with neither instruction nor format.
        std::ofstream("/tmp/t/atv/dbg/cmds.conf")
            << "[a]\ncommand = all\nbelong module = m\ninstruction = 10\npara format = dDfFsS\n"
               "[b]\ncommand = dd\nbelong module = m\ninstruction = 11\npara format = dd\ndescription = dd <a> <b>\n"
               "[c]\ncommand = d\nbelong module = m\ninstruction = 12\npara format = d\n"
               "[e]\ncommand = D\nbelong module = m\ninstruction = 13\npara format = DF\n"
               "[f]\ncommand = q\nbelong module = m\ninstruction = 14\npara format = dq\n"
               "[g]\ncommand = none\nbelong module = m\n";
        // Must come before LoadConfig, which finds the two files below this root.
        kvcust_ctl::setRoot("/tmp/t");
        testing::internal::CaptureStdout();
        m_console.LoadConfig();
        m_console.Proc("m");
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override { kvcust_ctl::clear(); }

    // The request of one line and what was printed; "" when nothing could be built.
    std::pair<std::string, std::string> request(const char* pszCmd, const char* pszArgs) {
        // With a blank at the end, a formatted read of the last argument stops there and not at
        // the end of the stream.
        std::string strArgs = std::string(pszArgs) + " ";
        std::istringstream args(strArgs);
        Parcel req;
        testing::internal::CaptureStdout();
        int s32Ret = m_console.ParseCmd(pszCmd, req, args);
        std::string strOut = testing::internal::GetCapturedStdout();
        // A request that was built holds at least the instruction, so an empty string can stand
        // for failure.
        return {s32Ret == 0 ? bytesOf(req) : std::string(), strOut};
    }

    // The four bytes in the machine's own order, as Parcel stores an integer.
    static std::string i32(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

    KvCmdDebug m_console;
};

TEST_F(ConsoleTest, ArgumentsBecomeRequestValues) {
    Parcel want;
    // A request starts with the instruction, then the arguments in format order. The file's "10"
    // is hexadecimal, hence 16.
    want.writeInt32(16);
    want.writeInt32(-5);
    want.writeInt64(123456789012LL);
    want.writeFloat(1000.0f);
    want.writeDouble(2.5);
    want.writeString16(String16("h\xc3\xa9llo"));
    // Six letters meet five arguments: "S" takes none and prints its message, so the request is
    // still built.
    auto r = request("all", " -5 123456789012 1e3 2.5 h\xc3\xa9llo");
    EXPECT_EQ(bytesOf(want), r.first);
    EXPECT_EQ("current is no support 'S' format\n", r.second);

    struct {
        const char* pszArg;
        // A 0x prefix switches to hexadecimal. Without it reading stops at the first character
        // that is no decimal digit, so "1F" gives 1 and "abc" gives 0. A value too large for 32
        // bits is held at the maximum.
        int32_t s32Value;
    } ints[] = {{"0x1F", 31}, {"0X1f", 31}, {"31", 31}, {"1F", 1}, {"abc", 0}, {"-5", -5}, {"99999999999", 0x7fffffff}};
    for (auto& c : ints) EXPECT_EQ(i32(18) + i32(c.s32Value), request("d", c.pszArg).first) << c.pszArg;

    // Arguments beyond the format are ignored; 17 is the file's hexadecimal 11.
    EXPECT_EQ(i32(17) + i32(1) + i32(2), request("dd", " 1 2 junk").first);
    // One argument is missing, so nothing is built and the command's description is printed as
    // help.
    r = request("dd", " 1");
    EXPECT_EQ("", r.first);
    EXPECT_EQ("parse para err. dd help info: \n\tdd <a> <b>\n", r.second);
    EXPECT_EQ("", request("D", " 0x10").first);  // D reads 0, then F meets "x10"
    r = request("q", " 1");
    EXPECT_EQ("", r.first);
    EXPECT_EQ("para format err.\n", r.second);
    // No format means that the arguments are not looked at, and the missing instruction goes out
    // as -1.
    EXPECT_EQ(i32(-1), request("none", " whatever").first);
}

TEST_F(ConsoleTest, LinesAndArgumentLimits) {
    std::string strCmd, strArgs;
    // Leading blanks are skipped, but the blank between the word and its arguments stays with the
    // arguments.
    EXPECT_EQ(0, m_console.SeparateCmd("  dd 1 2", &strCmd, &strArgs, 0, 0));
    EXPECT_EQ("dd", strCmd);
    EXPECT_EQ(" 1 2", strArgs);
    EXPECT_EQ(-1, m_console.SeparateCmd(nullptr, &strCmd, &strArgs, 0, 0));
    // A first word over 255 characters is no command.
    std::string strLong(300, 'w');
    EXPECT_EQ(-1, m_console.SeparateCmd(strLong.c_str(), &strCmd, &strArgs, 0, 0));
    testing::internal::CaptureStdout();
    m_console.Proc(strLong.c_str());
    EXPECT_EQ("Error:Illegal Command.\n", testing::internal::GetCapturedStdout());
    // 254 characters of arguments pass the limit, 255 do not.
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, m_console.HandleCmd("dd", std::string(255, ' ').c_str(), 0, 0));
    EXPECT_EQ("Error:arg size:255 too large\n", testing::internal::GetCapturedStdout());
    testing::internal::CaptureStdout();
    // The blanks pass the length check and then fail because "dd" needs two integers. The
    // different message shows which check stopped the line.
    EXPECT_EQ(-1, m_console.HandleCmd("dd", std::string(254, ' ').c_str(), 0, 0));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("parse para err."));
}

// Module and command lists larger than any fixed table still register and complete.
TEST(ConsoleWordsTest, ManyModulesAndCommands) {
    mkdir("/tmp/w", 0770);
    mkdir("/tmp/w/atv", 0770);
    mkdir("/tmp/w/atv/dbg", 0770);
    {
        // The inner block closes both streams, so their contents are on disk before the console
        // loads them.
        std::ofstream mods("/tmp/w/atv/dbg/mods.conf");
        // The instruction is written in hexadecimal, as the parser reads it. std::dec must follow,
        // or the next round's module name would be hexadecimal too: "ma" in place of "m10".
        for (int i = 0; i < 300; ++i) mods << "[m" << i << "]\ncommand = m" << i << "\ninstruction = " << std::hex << i + 1 << std::dec << "\n";
        std::ofstream cmds("/tmp/w/atv/dbg/cmds.conf");
        for (int i = 0; i < 300; ++i) cmds << "[c" << i << "]\ncommand = c" << i << "\nbelong module = m0\n";
    }
    kvcust_ctl::setRoot("/tmp/w");
    KvCmdDebug console;
    testing::internal::CaptureStdout();
    ASSERT_EQ(0, console.LoadConfig());
    console.Proc("m0");
    char** ppszCmds = nullptr;
    unsigned u32Count = 0;
    ASSERT_EQ(0, console.GetSupportCmds(&ppszCmds, &u32Count));
    EXPECT_EQ(300u, u32Count);
    // One slot for each of the 300 commands and 300 modules.
    std::vector<char*> vecList(u32Count + 300);
    std::vector<std::string> vecMods;
    std::vector<char*> vecModPtrs;
    for (int i = 0; i < 300; ++i) vecMods.push_back("m" + std::to_string(i));
    // Pointers are taken after the vector is complete: a push_back may move the strings and leave
    // earlier pointers dangling. The strings must then live until ParseModeInfo has read them.
    for (auto& s : vecMods) vecModPtrs.push_back(&s[0]);
    EXPECT_EQ(0, console.DoWorkSub(u32Count, 300, vecList.data(), ppszCmds, vecModPtrs.data()));
    std::list<std::string> lstItems;
    console.Stream().ParseModeInfo(lstItems);
    testing::internal::GetCapturedStdout();
    // The pending line is empty, so each word matches: one header for each of the two groups and
    // 600 words.
    EXPECT_EQ(2u + 600u, lstItems.size());
    // The last command is match 299 of its group. 299 % 10 is 9, so it has a tab before it, and
    // the 300th match closes the row with a newline.
    EXPECT_EQ("\t" + std::string(ppszCmds[299]) + "\n", lstItems.back());  // ten to a line
    kvcust_ctl::clear();
}

// Maps a new swap file for each test, so no flags or sizes carry over from an earlier one.
class PageTest : public testing::Test {
protected:
    void SetUp() override {
        unlink("/data/vendor/.tv");
        testing::internal::CaptureStdout();
        m_console.LoadConfig();
        int s32Mapped = m_console.MapPage();
        testing::internal::GetCapturedStdout();
        // Checked after the capture has ended, so a failure message is not swallowed by it.
        ASSERT_EQ(0, s32Mapped);
    }
    void TearDown() override { m_console.UnmapPage(); }
    static uint8_t* page() { return reinterpret_cast<uint8_t*>(g_pCmdSwapPage); }

    KvCmdDebug m_console;
};

TEST_F(PageTest, ARequestAboveThePayloadLeavesThePageUntouched) {
    // The pattern makes a write to any byte of the page visible, including one to the header.
    memset(page(), 0xAB, 4096);
    Parcel big;
    // One byte more than the page can carry: 4096 less the 8 header bytes is 4088.
    big.setDataSize(4089);
    EXPECT_EQ(-1, m_console.CopyCmdToBuf("x", big));
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(0xAB, page()[i]) << i;

    // 4088 bytes go, payload and header, and the reply is read after replyReady.
    Parcel full;
    full.setDataSize(4088);
    memset(const_cast<uint8_t*>(full.data()), 0x5A, 4088);
    std::atomic<bool> bSeen{false};
    // Plays the other side of the handshake: waits for the request flag, checks the page and
    // writes a reply. It polls every 2 ms and gives up after about 10 seconds, so a missing
    // request cannot hang the test.
    std::thread peer([&] {
        for (int i = 0; i < 5000; ++i) {
            // The acquire load pairs with the flag's publication, so the size and payload written
            // before it can be read after it.
            if (__atomic_load_n(page(), __ATOMIC_ACQUIRE) == 0x01) {
                uint32_t u32Size = 0;
                memcpy(&u32Size, page() + 4, 4);
                // The payload starts at byte 8, so 4088 bytes end at byte 4095. Checking both ends
                // shows that the whole request arrived, and bytes 1 to 3 must be zero.
                bSeen = u32Size == 4088 && page()[8] == 0x5A && page()[4095] == 0x5A && page()[1] == 0 &&
                        page()[2] == 0 && page()[3] == 0;
                uint32_t u32Reply = 4;
                memset(page() + 8, 0, 4);
                memcpy(page() + 4, &u32Reply, 4);
                // Stored last and with release order: the console may read the reply as soon as it
                // sees this flag.
                __atomic_store_n(page(), 0x02, __ATOMIC_RELEASE);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    testing::internal::CaptureStdout();
    int s32Ret = m_console.CopyCmdToBuf("x", full);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(0, s32Ret);
    // Joined before the checks, so the peer's result is final and it no longer touches the page.
    peer.join();
    EXPECT_TRUE(bSeen.load());
    EXPECT_EQ(0x02, page()[0]);  // the reply's flags stay until the next request
}

TEST(PageFileTest, TheFixedPathOnlyARegularFileExtendedToAPage) {
    KvCmdDebug console;
    unlink("/data/vendor/.tv");
    // A planted link is not followed.
    ASSERT_EQ(0, symlink("/data/vendor/victim", "/data/vendor/.tv"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, console.MapPage());
    std::string strOut = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, strOut.find("can't open swap file /data/vendor/.tv, errno = " + std::to_string(ELOOP)))
        << strOut;
    struct stat st;
    // The link's target did not exist, and it must not have been created through the link.
    EXPECT_NE(0, lstat("/data/vendor/victim", &st));
    unlink("/data/vendor/.tv");
    // A FIFO is refused.
    ASSERT_EQ(0, mkfifo("/data/vendor/.tv", 0660));
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, console.MapPage());
    EXPECT_EQ("swap file /data/vendor/.tv is not a regular file\n", testing::internal::GetCapturedStdout());
    unlink("/data/vendor/.tv");
    // A short file is extended to the page, and the whole page is usable.
    std::ofstream("/data/vendor/.tv") << "abc";
    testing::internal::CaptureStdout();
    ASSERT_EQ(0, console.MapPage());
    EXPECT_EQ("swap file /data/vendor/.tv held 3 bytes, extended to 4096\n", testing::internal::GetCapturedStdout());
    ASSERT_EQ(0, stat("/data/vendor/.tv", &st));
    EXPECT_EQ(4096, st.st_size);
    // Extending the file must keep the bytes it already held.
    EXPECT_EQ(0, memcmp(g_pCmdSwapPage, "abc", 3));
    reinterpret_cast<uint8_t*>(g_pCmdSwapPage)[4095] = 1;
    EXPECT_EQ(0, console.UnmapPage());
    // A missing directory is not made.
    ASSERT_EQ(0, rename("/data/vendor", "/data/vendor.away"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, console.MapPage());
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("errno = " + std::to_string(ENOENT)));
    // Looked up while the directory is still moved away, since the rename below would hide a newly
    // made one.
    EXPECT_NE(0, lstat("/data/vendor", &st));
    // Other tests use the same directory, so it has to be back in place.
    ASSERT_EQ(0, rename("/data/vendor.away", "/data/vendor"));
}

// The line editor's keys, fed through a pipe in place of standard input.
class StreamTest : public testing::Test {
protected:
    // Keeps a duplicate of the real standard input and puts the pipe's read end on descriptor 0. A
    // pipe is no terminal, so the editor leaves the terminal settings alone.
    void SetUp() override {
        ASSERT_EQ(0, pipe(m_as32Pipe));
        m_s32SavedIn = dup(0);
        dup2(m_as32Pipe[0], 0);
        close(m_as32Pipe[0]);
    }
    void TearDown() override {
        if (m_as32Pipe[1] >= 0) close(m_as32Pipe[1]);
        dup2(m_s32SavedIn, 0);
        close(m_s32SavedIn);
    }
    // Bytes wait in the pipe until Gets reads them, so keys can be fed before the call. More than
    // the pipe holds would block here until someone reads.
    void feed(const std::string& str) { ASSERT_EQ(static_cast<ssize_t>(str.size()), write(m_as32Pipe[1], str.data(), str.size())); }
    // Closing the write end makes the next read on an empty pipe return 0, which ends the input.
    // The -1 keeps TearDown from closing the descriptor twice.
    void endInput() {
        close(m_as32Pipe[1]);
        m_as32Pipe[1] = -1;
    }
    // The next line and what the editor echoed while reading it.
    std::pair<std::string, std::string> next(KvStream& stream) {
        testing::internal::CaptureStdout();
        const char* psz = stream.Gets();
        std::string strEcho = testing::internal::GetCapturedStdout();
        // The line is copied into a std::string here, because the editor's buffer is reused by the
        // next Enter.
        return {psz != nullptr ? psz : "<null>", strEcho};
    }

    int m_as32Pipe[2] = {-1, -1};
    int m_s32SavedIn = -1;
};

TEST_F(StreamTest, KeysHistoryAndCompletion) {
    KvStream stream;
    stream.Init();
    // The literal is split because "\x08c" would be read as one longer hexadecimal escape. The
    // echo is "ab", then back, blank, back for the erased "b", then "c" and the line end.
    feed("ab\x08" "c\n");  // backspace erases
    EXPECT_EQ(std::make_pair(std::string("ac"), std::string("ab\b \bc\n\r")), next(stream));
    feed("x\x1b[Cy\x7f\n");  // escape and "[" dropped, Right ignored, Delete stored
    EXPECT_EQ("xy\x7f", next(stream).first);
    feed("A\n");  // a capital A is the Up key: the newest line comes back
    EXPECT_EQ("xy\x7f", next(stream).first);
    // The history holds "ac" and twice "xy\x7f". Three Ups reach "ac", the fourth is ignored, and
    // Down steps to the next newer line.
    feed("\x1b[A\x1b[A\x1b[A\x1b[A\x1b[B\n");  // Up stops at the oldest; Down goes newer
    EXPECT_EQ("xy\x7f", next(stream).first);
    feed("q\x1b[B\n");  // Down with nothing recalled changes nothing
    EXPECT_EQ("q", next(stream).first);
    feed(std::string(1023, 'w') + "\n");
    EXPECT_EQ(std::string(1023, 'w'), next(stream).first);

    std::vector<std::string> vecMods = {"audio", "picture"};
    std::vector<std::string> vecCmds = {"getvol", "setvol"};
    // The editor keeps these pointers, so the strings and vectors must live as long as it is used
    // here.
    std::vector<char*> vecModPtrs = {&vecMods[0][0], &vecMods[1][0]};
    std::vector<char*> vecCmdPtrs = {&vecCmds[0][0], &vecCmds[1][0]};
    // KV_TRUE clears earlier groups and KV_FALSE adds to them, so both lists are registered
    // afterwards.
    stream.RegistTab(" all mods ", 2, vecModPtrs.data(), KV_TRUE);
    stream.RegistTab("audio cmds", 2, vecCmdPtrs.data(), KV_FALSE);
    // Just "getvol" starts with "g", so "etvol" is echoed and the same line takes " 1" before
    // Enter.
    feed("g\t 1\n");  // one match completes in place
    EXPECT_EQ(std::make_pair(std::string("getvol 1"), std::string("getvol 1\n\r")), next(stream));
    // An empty line is a prefix of all four words, so both groups are listed.
    feed("\t");  // everything listed, then "TAB"; the pending line is shown again by the next read
    auto r = next(stream);
    EXPECT_EQ("TAB", r.first);
    const std::string strRule(34, '=');
    EXPECT_EQ("\n" + strRule + " all mods " + strRule + "\naudio\tpicture\n" + strRule + "audio cmds" + strRule +
                  "\ngetvol\tsetvol\n",
              r.second);
    feed("\n");
    EXPECT_EQ("", next(stream).first);
    // One character more than the buffer can hold with its terminator.
    feed(std::string(1024, 'w') + "\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(nullptr, stream.Gets());
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("Error:m_strInbuffer too large"));
    endInput();
    testing::internal::CaptureStdout();
    EXPECT_EQ(nullptr, stream.Gets());
    testing::internal::GetCapturedStdout();
}

TEST_F(StreamTest, TheHistoryKeepsTheNewest10000Lines) {
    KvStream stream;
    stream.Init();
    // The keys come to about 89,000 bytes, more than the 65,536 a Linux pipe holds by default.
    // Writing them on this thread would block before the first Gets.
    std::thread writer([&] {
        std::string strAll;
        for (int i = 0; i < 10001; ++i) strAll += "l" + std::to_string(i) + "\n";
        // From the end of a full history, 10000 steps reach exactly the oldest entry.
        for (int i = 0; i < 10000; ++i) strAll += "\x1b[A";  // Up as far as it goes
        strAll += "\n";
        feed(strAll);
    });
    testing::internal::CaptureStdout();
    // The 10001st Enter finds 10000 stored lines and removes the oldest before it adds its own.
    for (int i = 0; i < 10001; ++i) ASSERT_NE(nullptr, stream.Gets());
    std::string strOldest = stream.Gets();
    testing::internal::GetCapturedStdout();
    writer.join();
    EXPECT_EQ("l1", strOldest);  // l0 was dropped
}

TEST(ConsoleDispatchTest, HelpQuitAndModuleWords) {
    mkdir("/tmp/p", 0770);
    mkdir("/tmp/p/atv", 0770);
    mkdir("/tmp/p/atv/dbg", 0770);
    // The blocks stand in reverse order, so the sorted help shows that the order does not come
    // from the file.
    std::ofstream("/tmp/p/atv/dbg/mods.conf") << "[zeta]\ncommand = z\ninstruction = 1\ndescription = last\n"
                                                 "[alpha]\ncommand = a\ninstruction = 2\ndescription = first\n";
    std::ofstream("/tmp/p/atv/dbg/cmds.conf") << "[y]\ncommand = yy\nbelong module = alpha\ndescription = why\n"
                                                 "[x]\ncommand = xx\nbelong module = alpha\ndescription = ex\n";
    kvcust_ctl::setRoot("/tmp/p");
    KvCmdDebug console;
    testing::internal::CaptureStdout();
    console.LoadConfig();
    testing::internal::GetCapturedStdout();
    // Returns just what this one line printed; the selected module carries over from call to call,
    // so the order of the checks matters.
    auto proc = [&](const char* pszLine) {
        testing::internal::CaptureStdout();
        console.Proc(pszLine);
        return testing::internal::GetCapturedStdout();
    };
    const std::string strHead = "======= Command ============== Description ============\n";
    // With no module selected, help lists the modules by their command words, and the word itself
    // is matched without regard to case.
    EXPECT_EQ(strHead + "\ta\t\tfirst\n\tz\t\tlast\n", proc("HeLp"));  // modules in name order
    EXPECT_EQ(strHead + "\ta\t\tfirst\n\tz\t\tlast\n", proc("?"));
    EXPECT_EQ("Error:Illegal Command.\n", proc("help "));
    EXPECT_EQ("Error:Illegal Command.\n", proc("a "));  // a module word is matched whole
    EXPECT_EQ("", proc("a"));
    EXPECT_EQ("alpha", console.SelectedModule());
    EXPECT_EQ(strHead + "\txx\t\tex\n\tyy\t\twhy\n", proc("help"));  // commands in word order
    // Command words do depend on case, unlike help.
    EXPECT_EQ("Error:Illegal Command.\n", proc("XX"));
    EXPECT_EQ("", proc("z"));  // another module's word switches at once
    EXPECT_EQ("zeta", console.SelectedModule());
    // Quitting inside a module prints nothing and clears the selection.
    EXPECT_EQ("", proc("Q"));
    EXPECT_EQ("", console.SelectedModule());
    kvcust_ctl::clear();
}
