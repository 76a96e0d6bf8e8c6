// The module registry and user proc: directories, entries, the worker and its callbacks,
// through the simulated kernel as a reader of /proc sees them.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include <kvtest/process.h>

#include "common_test_util.h"
#include "kv_module.h"
#include "kv_proc.h"
#include "kv_sys.h"

using namespace kvcommontest;

namespace {

// Drives the module registry and the user proc calls against the simulated kernel, checking both
// the results and the requests that reach the devices. Most cases run on this fixture, which
// starts the library before the test and stops it afterwards; cases about a stopped library, the
// stop itself or a second process use plain TEST and manage the start themselves. A proc case
// publishes an entry with a callback, reads or writes it through sdk::procRead or sdk::procWrite,
// then looks at what the callback recorded. Callbacks run outside the test's thread, so what they
// share with the test sits behind a mutex or in atomics.
class StartedTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        ASSERT_EQ(KV_SYS_Init(), 0);
        // Cleared after the start, so the requests KV_SYS_Init makes do not count in tests that
        // compare the number of requests.
        ctl::clearJournal();
        sdk::logSetModule(1, "COMMON", 6, 1);
        // Emptied last, so logged() finds only lines that appear from here on.
        sdk::logClearLines();
    }
    void TearDown() override {
        // The library stops before the base fixture is torn down, the reverse of the order in
        // SetUp.
        KV_SYS_DeInit();
        KernelTest::TearDown();
    }
    // Matches a part of a line, so callers need not know what the log puts before or after the
    // text.
    bool logged(const std::string &strText) {
        auto vec = sdk::logLines();
        return std::any_of(vec.begin(), vec.end(), [&](const std::string &s) { return s.find(strText) != std::string::npos; });
    }
};

// ---------------------------------------------------------------- module registry

using ModuleTest = StartedTest;

TEST_F(ModuleTest, RegisterByNameGivesOneIdPerName) {
    uint32_t u32First = 0, u32Again = 0, u32Other = 0;
    ASSERT_EQ(KV_MODULE_RegisterByName("kvdlna", &u32First), 0);
    ASSERT_EQ(KV_MODULE_RegisterByName("kvdlna", &u32Again), 0);
    EXPECT_EQ(u32First, u32Again);
    EXPECT_TRUE(logged("FIRST REGISTER kvdlna"));
    EXPECT_TRUE(logged("HAD_REGISTERED kvdlna"));
    ASSERT_EQ(KV_MODULE_RegisterByName("mediahal", &u32Other), 0);
    EXPECT_NE(u32Other, u32First);
    auto vec = sdk::modules();
    // Three registrations but two names, so the repeated "kvdlna" added no module.
    EXPECT_EQ(vec.size(), 2u);
    EXPECT_STREQ(kv_module_get_module_name(u32First), "kvdlna");
    EXPECT_EQ(kv_module_get_module_id("mediahal"), u32Other);
    EXPECT_EQ(kv_module_get_module_name(0x7777), nullptr);

    // A name another process registered comes back with its id.
    sdk::moduleAdd(0x4321, "elsewhere");
    uint32_t u32Elsewhere = 0;
    ASSERT_EQ(KV_MODULE_RegisterByName("elsewhere", &u32Elsewhere), 0);
    EXPECT_EQ(u32Elsewhere, 0x4321u);

    EXPECT_EQ(KV_MODULE_UnRegister(u32First), 0);
    // Of kvdlna, mediahal and elsewhere, the first is gone and two remain.
    EXPECT_EQ(sdk::modules().size(), 2u);
    EXPECT_EQ(kv_module_get_module_name(u32First), nullptr);
}

TEST_F(ModuleTest, NameLengthLimits) {
    // Both calls want at least one character, but their upper limits differ: 15 by name and 27 by
    // id. A name of 16 is therefore refused by the first and accepted by the second.
    const struct {
        size_t szLen;
        int s32ByName;
        int s32ById;
    } astCases[] = {{0, -1, -1}, {1, 0, 0}, {15, 0, 0}, {16, -1, 0}, {27, -1, 0}, {28, -1, -1}};
    uint32_t u32NextId = 0x9000;
    for (const auto &c : astCases) {
        // The two calls use different letters and each row takes a fresh id, so a refusal can come
        // from the length alone and not from a name or id already in use.
        std::string strA(c.szLen, 'a'), strB(c.szLen, 'b');
        uint32_t u32Id = 0;
        EXPECT_EQ(KV_MODULE_RegisterByName(strA.c_str(), &u32Id), c.s32ByName) << c.szLen;
        EXPECT_EQ(KV_MODULE_Register(u32NextId++, strB.c_str()), c.s32ById) << c.szLen;
    }
    EXPECT_EQ(KV_MODULE_RegisterByName("x", nullptr), -1);
    EXPECT_EQ(KV_MODULE_RegisterByName(nullptr, &u32NextId), -1);
    EXPECT_EQ(KV_MODULE_Register(1, nullptr), -1);
}

TEST_F(ModuleTest, UnregisterOfAnUnknownIdSendsNoDelete) {
    EXPECT_NE(KV_MODULE_UnRegister(0x5555), 0);
    // The id is looked up before it is deleted: one GET goes out, finds nothing, and the DEL is
    // not sent.
    EXPECT_EQ(requests(sdk::kModulePath, KV_IOC_MODULE_GET).size(), 1u);
    EXPECT_TRUE(requests(sdk::kModulePath, KV_IOC_MODULE_DEL).empty());
    EXPECT_EQ(KV_MODULE_Register(0x77, "dup"), 0);
    EXPECT_EQ(KV_MODULE_Register(0x77, "dup2"), -1);  // the id is taken
    EXPECT_TRUE(logged("add module fail"));
}

TEST_F(ModuleTest, ConcurrentRegistrationsOfOneNameAgree) {
    std::vector<std::thread> vec;
    uint32_t au32Id[6] = {0};
    int as32Ret[6] = {0};
    for (int i = 0; i < 6; i++) {
        // The index is captured by value because the loop goes on changing it. Each thread writes
        // its own array slots, which are read only after the joins, so no lock is needed.
        vec.emplace_back([&, i] { as32Ret[i] = KV_MODULE_RegisterByName("shared", &au32Id[i]); });
    }
    for (auto &t : vec) t.join();
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(as32Ret[i], 0);
        EXPECT_EQ(au32Id[i], au32Id[0]);
    }
}

TEST(ModuleStopped, RegisterByNameOpensTheDeviceItself) {
    sdk::reset();
    uint32_t u32Id = 0;
    EXPECT_EQ(KV_MODULE_UnRegister(1), -1);  // closed device, no message
    ASSERT_EQ(KV_MODULE_RegisterByName("early", &u32Id), 0);
    // No KV_SYS_Init has run, so this one open comes from the registration.
    EXPECT_EQ(openCount(sdk::kModulePath), 1u);
    EXPECT_EQ(KV_MODULE_UnRegister(u32Id), 0);
    // With no KV_SYS_DeInit in this test, the device is closed through the module layer directly,
    // and the open count falls from 1 to 0.
    kv_module_de_init();
    EXPECT_EQ(openCount(sdk::kModulePath), 0u);
}

// ---------------------------------------------------------------- user proc

struct Seen {
    // Guards the fields below, which a callback fills on its own thread while the test may want to
    // read them.
    std::mutex mutex;
    pthread_t stThread{};
    int s32Calls = 0;
    // Starts at a value a fresh buffer would not have, so finding 0 later proves that the callback
    // stored it.
    uint32_t u32Offset = 99;
    bool bCleared = false;
    // Copies of the words, so they stay valid after the callback's argument array is gone.
    std::vector<std::string> vecWords;
    uint32_t u32Argc = 0;
};

// Notes the thread and the state of the buffer it was given, then prints two lines. The running
// count makes the text of successive reads differ, so a test can tell a new run of the callback
// from text left over from an earlier one.
int show_hello(kvPROC_SHOW_BUFFER_S *pstBuf, void *pPriv) {
    auto *pst = static_cast<Seen *>(pPriv);
    std::lock_guard<std::mutex> lock(pst->mutex);
    pst->stThread = pthread_self();
    pst->s32Calls++;
    pst->u32Offset = pstBuf->u32Offset;
    // Has to come before the first print, which would put text into the bytes checked here.
    pst->bCleared = std::all_of(pstBuf->pu8Buf, pstBuf->pu8Buf + pstBuf->u32Size, [](uint8_t u) { return u == 0; });
    KV_PROC_Printf(pstBuf, "hello %s\n", "proc");
    KV_PROC_Printf(pstBuf, "count=%d\n", pst->s32Calls);
    return 0;
}

// Stores the words of the latest command only, replacing those of the one before, and prints their
// number so that the writer's returned text can be checked against the recorded words.
int cmd_record(kvPROC_SHOW_BUFFER_S *pstBuf, uint32_t u32Argc, char **ppszArgv, void *pPriv) {
    auto *pst = static_cast<Seen *>(pPriv);
    std::lock_guard<std::mutex> lock(pst->mutex);
    pst->stThread = pthread_self();
    pst->s32Calls++;
    pst->u32Argc = u32Argc;
    pst->vecWords.clear();
    for (uint32_t i = 0; i < u32Argc; i++) pst->vecWords.push_back(ppszArgv[i]);
    KV_PROC_Printf(pstBuf, "argc=%u\n", u32Argc);
    return 0;
}

using ProcTest = StartedTest;

TEST_F(ProcTest, ReadingAnEntryRunsItsShowCallbackOnTheWorker) {
    Seen stSeen;
    ASSERT_EQ(KV_PROC_AddDir("kvtest"), 0);
    // The fields are entry name, directory, show callback, command callback and the private
    // pointer handed to both callbacks.
    KV_PROC_ENTRY_S stEntry = {"status", "kvtest", show_hello, nullptr, &stSeen};
    ASSERT_EQ(KV_PROC_AddEntry(0x100, &stEntry), 0);
    auto vecEntries = sdk::procEntries();
    ASSERT_EQ(vecEntries.size(), 1u);
    EXPECT_EQ(vecEntries[0].strDir, "kvtest");
    // The record holds 32 bits, so a 64-bit build compares just the low half of the address.
    EXPECT_EQ(vecEntries[0].u32PrivData, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&stSeen)));

    std::string strText, strError;
    ASSERT_TRUE(sdk::procRead("kvtest", "status", &strText, 3000, &strError)) << strError;
    EXPECT_EQ(strText, "hello proc\ncount=1\n");
    ASSERT_TRUE(sdk::procRead("kvtest", "status", &strText));
    // The second read ran the callback once more, and nothing of the first text remains in front
    // of or behind the new one.
    EXPECT_EQ(strText, "hello proc\ncount=2\n");
    {
        std::lock_guard<std::mutex> lock(stSeen.mutex);
        // The callback ran on some other thread than the one reading here.
        EXPECT_FALSE(pthread_equal(stSeen.stThread, pthread_self()));
        EXPECT_EQ(stSeen.u32Offset, 0u);
        EXPECT_TRUE(stSeen.bCleared);
    }
    // The acknowledgement of a read is the show report (journaled once its call returns).
    EXPECT_TRUE(kvtest::waitUntil([] { return requests(sdk::kUprocPath, KV_IOC_UPROC_WAKE_READ).size() == 2u; },
                                  std::chrono::seconds(2)));

    ASSERT_EQ(KV_PROC_RemoveEntry(0x100, &stEntry), 0);
    // Nobody is left to serve the entry, so the read is expected to fail; the small limit keeps
    // that from taking long.
    EXPECT_FALSE(sdk::procRead("kvtest", "status", &strText, 200, &strError));
    ASSERT_EQ(KV_PROC_RemoveDir("kvtest"), 0);
    EXPECT_TRUE(sdk::procDirs().empty());
}

TEST_F(ProcTest, WrittenLinesAreSplitAtBlanks) {
    Seen stSeen;
    // A null directory is accepted, and the entry is then addressed with an empty directory name
    // in procRead and procWrite.
    KV_PROC_ENTRY_S stEntry = {"ctl", nullptr, show_hello, cmd_record, &stSeen};
    ASSERT_EQ(KV_PROC_AddEntry(1, &stEntry), 0);
    const std::string strWord200(200, 'w');
    // Rules the rows pin down: a run of blanks separates once, leading blanks give no word, and a
    // trailing blank gives an empty last word, so "a b " has three. At most eight words are kept,
    // so both the ninth word and an empty one after the eighth are dropped. A word is cut to 127
    // characters, and a newline is not a separator but stays in its word.
    const struct {
        std::string strLine;
        std::vector<std::string> vecWords;
    } astCases[] = {
        {"a  b ", {"a", "b", ""}},
        {"a  b", {"a", "b"}},
        {"a b ", {"a", "b", ""}},
        {"  a", {"a"}},
        {"1 2 3 4 5 6 7 8 9", {"1", "2", "3", "4", "5", "6", "7", "8"}},
        {"1 2 3 4 5 6 7 8 ", {"1", "2", "3", "4", "5", "6", "7", "8"}},
        {strWord200 + " x", {std::string(127, 'w'), "x"}},
        {"__read x", {"__read", "x"}},
        {"line\n", {"line\n"}},
    };
    for (const auto &c : astCases) {
        std::string strText, strError;
        ASSERT_TRUE(sdk::procWrite("", "ctl", c.strLine, &strText, 3000, &strError)) << c.strLine << ": " << strError;
        // The command callback takes the same mutex, so the recorded words cannot change during
        // the comparison.
        std::lock_guard<std::mutex> lock(stSeen.mutex);
        EXPECT_EQ(stSeen.vecWords, c.vecWords) << "'" << c.strLine << "'";
        EXPECT_EQ(strText, "argc=" + std::to_string(c.vecWords.size()) + "\n");
        EXPECT_FALSE(pthread_equal(stSeen.stThread, pthread_self()));
    }
    // "__read" written on its own is a read.
    std::string strText;
    ASSERT_TRUE(sdk::procWrite("", "ctl", "__read", &strText));
    // Compares the first line only. Both callbacks share one counter, so after the nine writes
    // above the second line reads count=10.
    EXPECT_EQ(strText.compare(0, 11, "hello proc\n"), 0);
    // One acknowledgement for each table row, including "__read x", which counts as a command
    // because a second word follows. The lone "__read" adds none. The wait is needed because a
    // request may enter the journal after the writer already has its text.
    EXPECT_TRUE(kvtest::waitUntil(
        [&] { return requests(sdk::kUprocPath, KV_IOC_UPROC_WAKE_WRITE).size() == std::size(astCases); },
        std::chrono::seconds(2)));
    KV_PROC_RemoveEntry(1, &stEntry);
}

TEST_F(ProcTest, ShowBufferOverflowKeepsTheOffset) {
    sdk::procSetShowBufferSize(16);
    // Static because the callback is a plain function pointer: a lambda that converts to one
    // cannot capture locals.
    static std::atomic<int> s_s32Results[3];
    auto fill = [](kvPROC_SHOW_BUFFER_S *pstBuf, void *) -> int {
        // Sixteen characters and a terminator need 17 bytes. The buffer has 16, so 15 characters
        // stay, and the call still reports 0.
        s_s32Results[0] = KV_PROC_Printf(pstBuf, "0123456789abcdef");  // cut to 15
        uint32_t u32Offset = pstBuf->u32Offset;
        // No room is left beside the terminator, so this one reports -1 and must not move the
        // offset; otherwise the offset would run past the text actually stored.
        s_s32Results[1] = KV_PROC_Printf(pstBuf, "more");
        s_s32Results[2] = pstBuf->u32Offset == u32Offset ? 1 : 0;
        return 0;
    };
    KV_PROC_ENTRY_S stEntry = {"full", nullptr, fill, nullptr, nullptr};
    ASSERT_EQ(KV_PROC_AddEntry(1, &stEntry), 0);
    std::string strText;
    ASSERT_TRUE(sdk::procRead("", "full", &strText));
    EXPECT_EQ(strText, "0123456789abcde");
    EXPECT_EQ(s_s32Results[0], 0);
    EXPECT_EQ(s_s32Results[1], -1);
    EXPECT_EQ(s_s32Results[2], 1);
    EXPECT_TRUE(logged("userproc log buffer(size:16) overflow."));
    KV_PROC_RemoveEntry(1, &stEntry);

    // Claims a size of 10 without any memory behind it; the print has to check the pointer and not
    // just the size.
    kvPROC_SHOW_BUFFER_S stNull = {nullptr, 10, 0};
    EXPECT_EQ(KV_PROC_Printf(&stNull, "x"), -1);
    EXPECT_EQ(KV_PROC_Printf(nullptr, "x"), -1);
}

TEST_F(ProcTest, InvalidRequestsNeverReachTheDevice) {
    Seen stSeen;
    // The longest accepted name and the shortest refused one, used for entries and directories
    // alike.
    const std::string str127(127, 'd'), str128(128, 'd');
    KV_PROC_ENTRY_S stNoFn = {"e", nullptr, nullptr, nullptr, nullptr};
    KV_PROC_ENTRY_S stOk = {"e", nullptr, show_hello, nullptr, &stSeen};
    KV_PROC_ENTRY_S stEmptyName = {"", nullptr, show_hello, nullptr, nullptr};
    // An empty directory name is refused, whereas a null one is valid and means no directory.
    KV_PROC_ENTRY_S stEmptyDir = {"e", "", show_hello, nullptr, nullptr};
    KV_PROC_ENTRY_S stLongDir = {"e", str128.c_str(), show_hello, nullptr, nullptr};
    KV_PROC_ENTRY_S stLongName = {str128.c_str(), nullptr, show_hello, nullptr, nullptr};
    EXPECT_EQ(KV_PROC_AddEntry(1, &stNoFn), -1);
    // The entry itself is valid, so the refusal can only come from the id.
    EXPECT_EQ(KV_PROC_AddEntry(0xFFFFFFFFu, &stOk), -1);
    EXPECT_EQ(KV_PROC_AddEntry(1, nullptr), -1);
    EXPECT_EQ(KV_PROC_AddEntry(1, &stEmptyName), -1);
    EXPECT_EQ(KV_PROC_AddEntry(1, &stEmptyDir), -1);
    EXPECT_EQ(KV_PROC_AddEntry(1, &stLongDir), -1);
    EXPECT_EQ(KV_PROC_AddEntry(1, &stLongName), -1);
    EXPECT_EQ(KV_PROC_AddDir(str128.c_str()), -1);
    EXPECT_EQ(KV_PROC_AddDir(""), -1);
    EXPECT_EQ(KV_PROC_AddDir(nullptr), -1);
    // No request in the journal shows that the calls above were refused in the library and not by
    // the kernel.
    EXPECT_TRUE(requests(sdk::kUprocPath, KV_IOC_UPROC_ADD_ENTRY).empty());
    EXPECT_TRUE(requests(sdk::kUprocPath, KV_IOC_UPROC_ADD_DIR).empty());
    EXPECT_TRUE(logged("need one valid func at least!"));

    ASSERT_EQ(KV_PROC_AddDir(str127.c_str()), 0);
    // One string serves as directory and entry name, so a single request tests both name fields at
    // full length.
    KV_PROC_ENTRY_S stInLong = {str127.c_str(), str127.c_str(), show_hello, nullptr, &stSeen};
    ASSERT_EQ(KV_PROC_AddEntry(1, &stInLong), 0);
    auto vecReq = requests(sdk::kUprocPath, KV_IOC_UPROC_ADD_ENTRY);
    ASSERT_EQ(vecReq.size(), 1u);
    auto stReq = recordOf<KV_UPROC_ENTRY_REQUEST_S>(vecReq[0].before);
    // The conversion stops at the terminator, so equality also requires one right after the 127th
    // character.
    EXPECT_EQ(std::string(stReq.aszEntryName), str127);
    EXPECT_EQ(std::string(stReq.aszDirName), str127);
    EXPECT_EQ(stReq.u32ShowFn, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&show_hello)));
    // A missing command callback travels as 0.
    EXPECT_EQ(stReq.u32CmdFn, 0u);
    // The kernel refuses what it cannot do; the result is passed on.
    EXPECT_NE(KV_PROC_AddEntry(1, &stInLong), 0);
    EXPECT_NE(KV_PROC_AddDir(str127.c_str()), 0);
    KV_PROC_ENTRY_S stNoDir = {"e", "nodir", show_hello, nullptr, nullptr};
    // The directory was not added first, and adding an entry does not create it.
    EXPECT_NE(KV_PROC_AddEntry(1, &stNoDir), 0);
    EXPECT_EQ(KV_PROC_RemoveEntry(1, &stInLong), 0);
    EXPECT_EQ(KV_PROC_RemoveDir(str127.c_str()), 0);
}

TEST_F(ProcTest, WorkerOutlastsFailedFetchesAndMaps) {
    Seen stSeen;
    KV_PROC_ENTRY_S stEntry = {"flaky", nullptr, show_hello, nullptr, &stSeen};
    ASSERT_EQ(KV_PROC_AddEntry(1, &stEntry), 0);
    // Three fetches in a row fail. A worker that gave up on the first error would leave the reads
    // below without an answer.
    ctl::failNextIoctl(KV_IOC_UPROC_GET_CMD, EIO, 3);
    std::string strText, strError;
    EXPECT_TRUE(sdk::procRead("", "flaky", &strText, 3000, &strError)) << strError;
    // (a fetch already waiting when the failures were set may have served the read)
    EXPECT_TRUE(kvtest::waitUntil([&] { return logged("proc get_cmd fail."); }, std::chrono::seconds(3)));
    EXPECT_TRUE(sdk::procRead("", "flaky", &strText, 3000, &strError)) << strError;
    // A show buffer that cannot be mapped: no callback runs and nothing is acknowledged.
    ctl::failNextIoctl(KV_IOC_MMB_USER_REMAP, ENOMEM, 1, sdk::kMmzPath);
    int s32Calls = 0;
    {
        std::lock_guard<std::mutex> lock(stSeen.mutex);
        // The count before the failed map, to be compared with the count after it.
        s32Calls = stSeen.s32Calls;
    }
    // Nothing acknowledges this read, so it runs into its limit.
    EXPECT_FALSE(sdk::procRead("", "flaky", &strText, 300, &strError));
    EXPECT_TRUE(logged("map usrproc log buffer failed."));
    {
        std::lock_guard<std::mutex> lock(stSeen.mutex);
        EXPECT_EQ(stSeen.s32Calls, s32Calls);
    }
    // The injected map failure applied once and is used up; the same worker serves the next read.
    EXPECT_TRUE(sdk::procRead("", "flaky", &strText, 3000, &strError)) << strError;
    KV_PROC_RemoveEntry(1, &stEntry);
}

// A reader in one process reaches an entry that another process of the device published.
int show_pid(kvPROC_SHOW_BUFFER_S *pstBuf, void *) {
    // Names the process that ran the callback, which the reader compares with the child's pid.
    KV_PROC_Printf(pstBuf, "served by %d\n", static_cast<int>(getpid()));
    return 0;
}

// The server half of the cross-process test. GoogleTest skips names starting with DISABLED_, so an
// ordinary run passes it by and the child process asks for it explicitly.
TEST(ProcServer, DISABLED_PublishUntilKilled) {
    ASSERT_EQ(KV_SYS_Init(), 0);
    ASSERT_EQ(KV_PROC_AddDir("kvsrv"), 0);
    KV_PROC_ENTRY_S stEntry = {"who", "kvsrv", show_pid, nullptr, nullptr};
    ASSERT_EQ(KV_PROC_AddEntry(1, &stEntry), 0);
    fprintf(stdout, "ready\n");
    // Output that does not go to a terminal is usually held in a buffer, and the parent waits for
    // this word before it reads.
    fflush(stdout);
    // Keeps the entry published while the parent works, yet lets the child end by itself if the
    // parent does not kill it.
    std::this_thread::sleep_for(std::chrono::seconds(30));
}

TEST(ProcCrossProcess, ReaderReachesAnotherProcesssEntry) {
    sdk::reset();
    // Runs this same test program again, limited to the server case.
    kvtest::ChildProcess child({kvtest::selfExe(), "--gtest_filter=ProcServer.DISABLED_PublishUntilKilled",
                                "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.started());
    // The child prints its word after adding the entry, so reading any earlier could fail just
    // because the entry is not there yet.
    ASSERT_TRUE(kvtest::waitUntil([&] { return child.stdoutText().find("ready") != std::string::npos; },
                                  std::chrono::seconds(10)))
        << child.stdoutText() << child.stderrText();
    std::string strText, strError;
    ASSERT_TRUE(sdk::procRead("kvsrv", "who", &strText, 3000, &strError)) << strError;
    EXPECT_EQ(strText, "served by " + std::to_string(child.pid()) + "\n");
    EXPECT_FALSE(sdk::procRead("kvsrv", "nobody", &strText, 300, &strError));
    // An unknown entry is reported as such, which sets it apart from an entry whose owner does not
    // answer.
    EXPECT_EQ(strError, "no such entry");
    // SIGKILL cannot be caught, so the child has no chance to remove its entry or stop the
    // library. Waiting for its end makes sure the last read does not race with it.
    child.kill(SIGKILL);
    child.wait();
    EXPECT_FALSE(sdk::procRead("kvsrv", "who", &strText, 300, &strError));  // its process has gone
}

TEST(ProcStopped, RequestsBeforeTheStartFailWithoutTheDevice) {
    sdk::reset();
    ctl::clearJournal();
    KV_PROC_ENTRY_S stEntry = {"e", nullptr, show_hello, nullptr, nullptr};
    EXPECT_EQ(KV_PROC_AddEntry(1, &stEntry), -1);
    EXPECT_EQ(KV_PROC_AddDir("d"), -1);
    EXPECT_EQ(KV_PROC_RemoveDir("d"), -1);
    // The refusals happen before any request is made.
    EXPECT_TRUE(ctl::journal().empty());
}

// A callback that calls back into the library while the library stops: the last
// KV_SYS_DeInit waits for the worker without holding the locks the callback needs.
std::atomic<bool> g_bInSlowCallback{false};
// Both results start at 1, which is neither of the expected values 0 and -1, so a callback that
// did not run cannot pass for one that did.
std::atomic<int> g_s32CallbackVersion{1};
std::atomic<int> g_s32CallbackAdd{1};

// Raises the flag first, so the test can begin the stop while this callback sleeps, and calls into
// the library once the stop should be under way. The text is printed last, so a reader that
// receives it knows the callback ran to its end.
int show_slow(kvPROC_SHOW_BUFFER_S *pstBuf, void *) {
    g_bInSlowCallback = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    KV_SYS_VERSION_RECORD_S st;
    g_s32CallbackVersion = KV_SYS_GetVersion(&st);
    KV_PROC_ENTRY_S stEntry = {"late", nullptr, show_slow, nullptr, nullptr};
    g_s32CallbackAdd = KV_PROC_AddEntry(1, &stEntry);
    KV_PROC_Printf(pstBuf, "slow\n");
    return 0;
}

TEST(ProcStop, CallbackUsingTheLibraryDuringTheLastStopDoesNotDeadlock) {
    sdk::reset();
    ASSERT_EQ(KV_SYS_Init(), 0);
    KV_PROC_ENTRY_S stEntry = {"slow", nullptr, show_slow, nullptr, nullptr};
    ASSERT_EQ(KV_PROC_AddEntry(1, &stEntry), 0);
    std::string strText;
    bool bRead = false;
    // Reads on a thread of its own, because this thread has to stop the library while the read is
    // still open. The result and text are looked at after the join.
    std::thread reader([&] { bRead = sdk::procRead("", "slow", &strText, 5000); });
    while (!g_bInSlowCallback) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto tStart = std::chrono::steady_clock::now();
    EXPECT_EQ(KV_SYS_DeInit(), 0);  // waits for the callback, which finishes
    auto tWaited = std::chrono::steady_clock::now() - tStart;
    reader.join();
    EXPECT_TRUE(bRead);
    EXPECT_EQ(strText, "slow\n");
    EXPECT_EQ(g_s32CallbackVersion, 0);  // the system device was still open for it
    EXPECT_EQ(g_s32CallbackAdd, -1);  // refused while user proc stops, not blocked
    // The callback sleeps for 200 ms, so a stop near three seconds would mean something was
    // blocked.
    EXPECT_LT(tWaited, std::chrono::seconds(3));
    EXPECT_EQ(openCount(sdk::kUprocPath), 0u);
    EXPECT_EQ(openCount(sdk::kSysPath), 0u);
}

// The rule is that callbacks never stop the library; one that does must not hang it.
std::atomic<int> g_s32StopFromCallback{1};
// Runs on the worker, so a stop that simply waited for the worker to end would wait for its own
// thread. The print afterwards shows that the show buffer is still usable once the stop has
// returned.
int show_stop(kvPROC_SHOW_BUFFER_S *pstBuf, void *) {
    g_s32StopFromCallback = KV_SYS_DeInit();
    KV_PROC_Printf(pstBuf, "stopped\n");
    return 0;
}

TEST(ProcStop, StopFromACallbackEndsTheWorker) {
    sdk::reset();
    ASSERT_EQ(KV_SYS_Init(), 0);
    KV_PROC_ENTRY_S stEntry = {"stop", nullptr, show_stop, nullptr, nullptr};
    ASSERT_EQ(KV_PROC_AddEntry(1, &stEntry), 0);
    std::string strText;
    EXPECT_TRUE(sdk::procRead("", "stop", &strText, 5000));
    EXPECT_EQ(strText, "stopped\n");
    EXPECT_EQ(g_s32StopFromCallback, 0);
    // Polled, because the reader may have its text before the worker has left the callback and
    // closed the device.
    EXPECT_TRUE(kvtest::waitUntil([] { return openCount(sdk::kUprocPath) == 0; }, std::chrono::seconds(3)));
    // The library starts again with a worker of its own.
    ASSERT_EQ(KV_SYS_Init(), 0);
    Seen stSeen;
    KV_PROC_ENTRY_S stAgain = {"again", nullptr, show_hello, nullptr, &stSeen};
    ASSERT_EQ(KV_PROC_AddEntry(1, &stAgain), 0);
    EXPECT_TRUE(sdk::procRead("", "again", &strText, 3000));
    // A count of 1 comes from the new Seen and shows that the new entry's callback ran once.
    EXPECT_EQ(strText, "hello proc\ncount=1\n");
    KV_PROC_RemoveEntry(1, &stAgain);
    KV_PROC_RemoveEntry(1, &stEntry);
    EXPECT_EQ(KV_SYS_DeInit(), 0);
    // Checked without polling: a stop from outside the worker has closed the device by the time it
    // returns.
    EXPECT_EQ(openCount(sdk::kUprocPath), 0u);
}

}  // namespace
