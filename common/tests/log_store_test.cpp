// The log-file store: text of the log device reaches /data/vendor/sdk/, one store thread,
// five files that rotate on disk, what the next start keeps, who may stop, name and size
// rules, safe file modes, and the store thread against a front end that stops under it.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common_test_util.h"
#include "kv_ioctl_defs.h"
#include "kv_log.h"
#include "kv_sys.h"

using namespace kvcommontest;

namespace {

const std::string kDir = "/data/vendor/sdk";
const std::string kLog = kDir + "/log.txt";

bool exists(const std::string &strPath) {
    struct stat st;
    return lstat(strPath.c_str(), &st) == 0;
}

std::string readFile(const std::string &strPath) {
    std::ifstream in(strPath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string &strPath, const std::string &strText) {
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    out << strText;
}

mode_t modeOf(const std::string &strPath) {
    struct stat st;
    return lstat(strPath.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

bool waitFor(const std::function<bool()> &fn, int s32Ms) {
    auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(s32Ms);
    while (!fn()) {
        if (std::chrono::steady_clock::now() > tEnd) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool fileHas(const std::string &strPath, const std::string &strText) {
    return readFile(strPath).find(strText) != std::string::npos;
}

size_t threadCount() {
    size_t n = 0;
    DIR *pDir = opendir("/proc/self/task");
    if (pDir == nullptr) return 0;
    while (struct dirent *pEnt = readdir(pDir)) {
        if (pEnt->d_name[0] != '.') n++;
    }
    closedir(pDir);
    return n;
}

bool linesHave(const std::string &strText) {
    for (const auto &s : sdk::logLines()) {
        if (s.find(strText) != std::string::npos) return true;
    }
    return false;
}

void removeStoreDir() {
    if (DIR *pDir = opendir(kDir.c_str())) {
        while (struct dirent *pEnt = readdir(pDir)) {
            if (strcmp(pEnt->d_name, ".") != 0 && strcmp(pEnt->d_name, "..") != 0) {
                unlink((kDir + "/" + pEnt->d_name).c_str());
            }
        }
        closedir(pDir);
    }
    rmdir(kDir.c_str());
}

// Text that arrives in the log device as another writer's, pushed in pieces the device
// keeps whole, each read back by the store before the next.
void pushDrained(const std::string &strText, size_t szChunk = 16 * 1024) {
    for (size_t off = 0; off < strText.size(); off += szChunk) {
        sdk::logPushText(strText.substr(off, szChunk));
        ASSERT_TRUE(waitFor([] { return sdk::logPendingBytes() == 0; }, 5000)) << "store stopped reading";
    }
}

// Numbered lines of 64 bytes: "L00001234" and padding.
std::string numberedLines(unsigned u32First, unsigned u32Count) {
    std::string str;
    str.reserve(static_cast<size_t>(u32Count) * 64);
    char ac[65];
    for (unsigned i = 0; i < u32Count; i++) {
        snprintf(ac, sizeof(ac), "L%08u %-53s\n", u32First + i, "store rotation text");
        str += ac;
    }
    return str;
}

// First and last line numbers of the whole numbered lines in a text; -1 when none.
std::pair<long, long> numberRange(const std::string &strText) {
    long lFirst = -1, lLast = -1;
    size_t pos = 0;
    while (pos < strText.size()) {
        size_t end = strText.find('\n', pos);
        if (end == std::string::npos) break;
        if (end - pos == 63 && strText[pos] == 'L') {
            long l = strtol(strText.substr(pos + 1, 8).c_str(), nullptr, 10);
            if (lFirst < 0) lFirst = l;
            lLast = l;
        }
        pos = end + 1;
    }
    return {lFirst, lLast};
}

// Module 1 (the library's own messages) goes to the log device, so the store sees them.
class StoreTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        removeStoreDir();
        ASSERT_EQ(KV_SYS_Init(), 0);
        sdk::logSetModule(1, "COMMON", KV_LOG_LEVEL_NOTICE, 1);
        sdk::logClearLines();
    }
    void TearDown() override {
        if (sdk::logStoreStatus().s32OwnerPid == getpid()) {
            EXPECT_EQ(KV_SYS_LogStore(0), 0);
        }
        KV_SYS_DeInit();
        sdk::logSetStoreStatus(0, 0, 0);
        KernelTest::TearDown();
    }
};

TEST_F(StoreTest, LoggedLineReachesTheFileWithin500msWithSafeModes) {
    mode_t uOld = umask(0);  // the modes must not depend on a permissive umask
    ASSERT_EQ(KV_SYS_LogStore(1), 0);
    umask(uOld);
    auto st = sdk::logStoreStatus();
    EXPECT_EQ(st.u32StoreActive, 1u);
    EXPECT_EQ(st.u32StoreClaimed, 1u);
    EXPECT_EQ(st.s32OwnerPid, getpid());

    auto t0 = std::chrono::steady_clock::now();
    kv_log_out(KV_LOG_LEVEL_NOTICE, 1, "probe", 7, "hello store\n");
    ASSERT_TRUE(waitFor([] { return fileHas(kLog, "[NOTICE-COMMON]:probe[7]:hello store\n"); }, 500))
        << readFile(kLog);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
    EXPECT_TRUE(fileHas(kLog, "enable store log to file.\n"));

    EXPECT_EQ(modeOf(kDir), 0750u);
    EXPECT_EQ(modeOf(kLog), 0640u);
    struct stat stFile;
    ASSERT_EQ(lstat(kLog.c_str(), &stFile), 0);
    EXPECT_TRUE(S_ISREG(stFile.st_mode));
}

TEST_F(StoreTest, SecondStartKeepsOneThreadAndOwnerStops) {
    size_t szBefore = threadCount();
    ASSERT_EQ(KV_SYS_LogStore(1), 0);
    EXPECT_EQ(threadCount(), szBefore + 1);
    EXPECT_EQ(KV_SYS_LogStore(1), 0);
    EXPECT_EQ(threadCount(), szBefore + 1);

    EXPECT_EQ(KV_SYS_LogStore(0), 0);
    // A joined thread may stay listed for a moment while the kernel ends it.
    EXPECT_TRUE(waitFor([&] { return threadCount() == szBefore; }, 500));
    auto st = sdk::logStoreStatus();
    EXPECT_EQ(st.u32StoreActive, 0u);
    EXPECT_EQ(st.u32StoreClaimed, 0u);
    EXPECT_TRUE(linesHave("disable store log to file.\n"));
    // Stopping again with nothing on is not refused.
    EXPECT_EQ(KV_SYS_LogStore(0), 0);
}

// The longest accepted name: every derived path ("<name>.4", "<name>.4.last") must fit.
const std::string kLongName = "abcdefghijklmnopqrstuvwxy.log";  // 29 characters

TEST_F(StoreTest, FiveFilesRotateOnDiskAndARestartKeepsTheTwoNewest) {
    ASSERT_EQ(kLongName.size(), 29u);
    const std::string strBase = kDir + "/" + kLongName;
    auto label = [&](unsigned k) { return k == 0 ? strBase : strBase + "." + std::to_string(k); };
    sdk::logSetModule(1, "COMMON", KV_LOG_LEVEL_WARN, 1);  // keep the store's text to the numbered lines
    ASSERT_EQ(kv_mpi_set_logfile_param(kLongName.c_str(), 1), 0);  // 1 MiB is taken as 2 MiB
    ASSERT_EQ(KV_SYS_LogStore(1), 0);

    // 12 MiB: five files of 2 MiB, then label 4 full once more.
    const unsigned kLines = 12u * 1024 * 1024 / 64;
    ASSERT_NO_FATAL_FAILURE(pushDrained(numberedLines(0, kLines)));
    ASSERT_TRUE(waitFor([&] { return numberRange(readFile(label(4))).second == long(kLines - 1); }, 2000));

    std::string astrText[5];
    long lPrevLast = -1;
    for (unsigned k = 0; k < 5; k++) {
        ASSERT_TRUE(exists(label(k))) << k;
        EXPECT_EQ(modeOf(label(k)), 0640u) << k;
        astrText[k] = readFile(label(k));
        if (k < 4) {
            EXPECT_GT(astrText[k].size(), 2u * 1024 * 1024) << k;
            EXPECT_LE(astrText[k].size(), 2u * 1024 * 1024 + 1024) << k;
        }
        auto range = numberRange(astrText[k]);
        ASSERT_GE(range.first, 0) << k;
        if (k > 0) {
            EXPECT_EQ(range.first, lPrevLast + 1) << "label " << k << " does not continue label " << k - 1;
        }
        lPrevLast = range.second;
    }
    EXPECT_EQ(lPrevLast, long(kLines - 1));  // the newest text is in the highest label
    // The oldest file was dropped; the newest text was never cut off.
    EXPECT_GT(numberRange(astrText[0]).first, 0);
    EXPECT_FALSE(exists(strBase + ".5"));

    // Restart: the two highest labels are kept as ".last", an earlier ".last" goes.
    ASSERT_EQ(KV_SYS_LogStore(0), 0);
    writeFile(strBase + ".last", "stale\n");
    ASSERT_EQ(kv_mpi_set_logfile_param(kLongName.c_str(), 2), 0);
    ASSERT_EQ(KV_SYS_LogStore(1), 0);
    EXPECT_FALSE(exists(strBase + ".last"));
    EXPECT_FALSE(exists(strBase + ".1.last"));
    EXPECT_FALSE(exists(strBase + ".2.last"));
    EXPECT_EQ(readFile(strBase + ".3.last"), astrText[3]);
    EXPECT_EQ(readFile(strBase + ".4.last"), astrText[4]);
    for (unsigned k = 1; k < 5; k++) EXPECT_FALSE(exists(label(k))) << k;
    ASSERT_TRUE(exists(strBase));
    EXPECT_LT(readFile(strBase).size(), 1024u);
}

TEST_F(StoreTest, OldFilesAtStartAreSetAside) {
    ASSERT_EQ(mkdir(kDir.c_str(), 0750), 0);
    writeFile(kLog, "first\n");
    writeFile(kLog + ".1", "second\n");
    writeFile(kLog + ".2", "third\n");
    writeFile(kLog + ".4.last", "from before\n");
    ASSERT_EQ(KV_SYS_LogStore(1), 0);
    EXPECT_FALSE(exists(kLog + ".last"));
    EXPECT_EQ(readFile(kLog + ".1.last"), "second\n");
    EXPECT_EQ(readFile(kLog + ".2.last"), "third\n");
    EXPECT_FALSE(exists(kLog + ".4.last"));
    EXPECT_FALSE(exists(kLog + ".1"));
    EXPECT_FALSE(exists(kLog + ".2"));
    EXPECT_FALSE(fileHas(kLog, "first"));
}

TEST_F(StoreTest, DeletedCurrentFileIsMadeAgainUnderTheSameLabel) {
    ASSERT_EQ(KV_SYS_LogStore(1), 0);
    kv_log_out(KV_LOG_LEVEL_NOTICE, 1, "f", 1, "before\n");
    ASSERT_TRUE(waitFor([] { return fileHas(kLog, "before\n"); }, 500));
    ASSERT_EQ(unlink(kLog.c_str()), 0);
    kv_log_out(KV_LOG_LEVEL_NOTICE, 1, "f", 2, "after\n");
    ASSERT_TRUE(waitFor([] { return fileHas(kLog, "after\n"); }, 500));
    EXPECT_FALSE(fileHas(kLog, "before\n"));
    EXPECT_FALSE(exists(kLog + ".1"));
    EXPECT_EQ(modeOf(kLog), 0640u);
}

// A link planted in place of the current file is never followed: the store gives up
// (after its five attempts) and the link's target is untouched.
TEST_F(StoreTest, ReplacedByASymlinkIsNotFollowed) {
    size_t szBefore = threadCount();
    ASSERT_EQ(KV_SYS_LogStore(1), 0);
    ASSERT_TRUE(waitFor([] { return fileHas(kLog, "enable store log"); }, 500));
    const std::string strTarget = "/data/vendor/target.txt";
    writeFile(strTarget, "keep\n");
    ASSERT_EQ(unlink(kLog.c_str()), 0);
    ASSERT_EQ(symlink(strTarget.c_str(), kLog.c_str()), 0);
    StdoutCapture stOut;
    kv_log_out(KV_LOG_LEVEL_NOTICE, 1, "f", 1, "must not reach the target\n");
    bool bGaveUp = waitFor([&] { return threadCount() == szBefore; }, 1000);
    std::string strOut = stOut.text();  // before any assertion, whose report would be captured
    ASSERT_TRUE(bGaveUp) << "store thread did not give up";
    EXPECT_NE(strOut.find("open log file failed,open times: 5"), std::string::npos) << strOut;
    EXPECT_NE(strOut.find("turn to next log file failed. "), std::string::npos) << strOut;
    EXPECT_EQ(readFile(strTarget), "keep\n");
    unlink(strTarget.c_str());
    // Storing stays claimed (the device was not told); the owner can still stop it.
    EXPECT_EQ(sdk::logStoreStatus().u32StoreClaimed, 1u);
}

void removeDirWithFiles(const std::string &strDir) {
    if (DIR *pDir = opendir(strDir.c_str())) {
        while (struct dirent *pEnt = readdir(pDir)) {
            if (pEnt->d_name[0] != '.') unlink((strDir + "/" + pEnt->d_name).c_str());
        }
        closedir(pDir);
    }
    rmdir(strDir.c_str());
}

// A link planted at the directory's path is never followed: storing does not start and
// the files of the directory it names are neither set aside nor removed.
TEST_F(StoreTest, DirectoryLinkIsRefused) {
    const std::string strOther = "/data/vendor/other";
    ASSERT_EQ(mkdir(strOther.c_str(), 0777), 0);
    const std::vector<std::string> vecNames = {"log.txt", "log.txt.1", "log.txt.4", "log.txt.2.last"};
    for (const std::string &n : vecNames) writeFile(strOther + "/" + n, n + "\n");
    ASSERT_EQ(symlink(strOther.c_str(), kDir.c_str()), 0);
    EXPECT_EQ(KV_SYS_LogStore(1), -1);
    EXPECT_TRUE(linesHave("mkdir /data/vendor/sdk/ failed!\n"));
    EXPECT_EQ(sdk::logStoreStatus().u32StoreClaimed, 0u);
    for (const std::string &n : vecNames) EXPECT_EQ(readFile(strOther + "/" + n), n + "\n") << n;
    EXPECT_FALSE(exists(strOther + "/log.txt.last"));
    EXPECT_FALSE(exists(strOther + "/log.txt.4.last"));
    ASSERT_EQ(unlink(kDir.c_str()), 0);
    removeDirWithFiles(strOther);
}

// The directory's own mode is set, also on a directory that was there before, and the
// files stay in the directory that was opened, whatever is planted at its path later.
TEST_F(StoreTest, FilesStayInTheOpenedDirectory) {
    ASSERT_EQ(mkdir(kDir.c_str(), 0700), 0);
    ASSERT_EQ(chmod(kDir.c_str(), 0777), 0);
    ASSERT_EQ(KV_SYS_LogStore(1), 0);
    EXPECT_EQ(modeOf(kDir), 0750u);
    kv_log_out(KV_LOG_LEVEL_NOTICE, 1, "f", 1, "first line\n");
    ASSERT_TRUE(waitFor([] { return fileHas(kLog, "first line\n"); }, 500));

    // The directory moves away and a link to another one takes its path.
    const std::string strMoved = "/data/vendor/sdk.moved";
    const std::string strOther = "/data/vendor/other";
    ASSERT_EQ(rename(kDir.c_str(), strMoved.c_str()), 0);
    ASSERT_EQ(mkdir(strOther.c_str(), 0777), 0);
    writeFile(strOther + "/new.txt", "keep\n");
    writeFile(strOther + "/new.txt.1", "keep 1\n");
    ASSERT_EQ(symlink(strOther.c_str(), kDir.c_str()), 0);

    kv_log_out(KV_LOG_LEVEL_NOTICE, 1, "f", 2, "second line\n");
    ASSERT_TRUE(waitFor([&] { return fileHas(strMoved + "/log.txt", "second line\n"); }, 1000))
        << readFile(strMoved + "/log.txt");
    EXPECT_FALSE(exists(strOther + "/log.txt"));
    // Preparing the files again goes through the path: refused, nothing of the other
    // directory touched.
    kv_mpi_set_logfile_param("new.txt", 2);
    EXPECT_TRUE(linesHave("call mpi_log_file_open failed.\n"));
    EXPECT_EQ(readFile(strOther + "/new.txt"), "keep\n");
    EXPECT_EQ(readFile(strOther + "/new.txt.1"), "keep 1\n");
    EXPECT_FALSE(exists(strOther + "/new.txt.1.last"));

    ASSERT_EQ(KV_SYS_LogStore(0), 0);
    ASSERT_EQ(unlink(kDir.c_str()), 0);
    removeDirWithFiles(strOther);
    removeDirWithFiles(strMoved);
}

TEST_F(StoreTest, NameAndSizeRules) {
    const struct {
        const char *pszName;
        uint32_t u32Size;
        int s32Ret;
        std::vector<std::string> vecMessages;
    } astCases[] = {
        {"a.log", 5, 0, {}},
        {"bad/name", 3, -1, {"file_name is invalid !", "call mpi_log_set_file_name failed", "The new size is smaller",
                             "set log file param failed"}},
        {"bad/name", 8, 0, {"set name was failed,but set size success!"}},
        {"b.log", 0, 0, {"size is invalid !", "call mpi_log_set_file_size failed", "set size was failed,but set name success!"}},
        {"c.log", 31, 0, {"Log file size too large,We will set as 30MB."}},
        {nullptr, 40, 0, {"file_name is null !", "Log file size too large", "set name was failed,but set size success!"}},
        {"nnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", 1, -1, {"log file path too long.", "set log file param failed"}},
        {".", 30, 0, {"file_name is invalid !", "set name was failed,but set size success!"}},
        {"..", 30, 0, {"file_name is invalid !", "set name was failed,but set size success!"}},
        {"", 30, 0, {"file_name is invalid !", "set name was failed,but set size success!"}},
        // 4096 MiB is 2^32 bytes: not "smaller" than 30 MiB.
        {"bad/name", 4096, 0, {"Log file size too large", "set name was failed,but set size success!"}},
        {"abcdefghijklmnopqrstuvwxy.log", 1, 0, {}},  // any size after a new name
        {"log", 1, 0, {}},                            // a prefix of an earlier name is a new name
    };
    for (const auto &c : astCases) {
        sdk::logClearLines();
        std::string strName = c.pszName ? c.pszName : "(null)";
        EXPECT_EQ(kv_mpi_set_logfile_param(c.pszName, c.u32Size), c.s32Ret) << strName << " " << c.u32Size;
        for (const auto &m : c.vecMessages) EXPECT_TRUE(linesHave(m)) << strName << ": " << m;
        if (c.vecMessages.empty()) {
            EXPECT_TRUE(sdk::logLines().empty()) << strName;
        }
    }
    // The last name set is the one the start uses.
    ASSERT_EQ(KV_SYS_LogStore(1), 0);
    EXPECT_TRUE(exists(kDir + "/log"));
    EXPECT_FALSE(exists(kLog));
}

// A new name with a refused size while storing keeps the limit in force: a limit of 0
// would move to a new file on every read.
TEST_F(StoreTest, RefusedSizeWhileStoringKeepsTheLimit) {
    ASSERT_EQ(KV_SYS_LogStore(1), 0);
    ASSERT_EQ(kv_mpi_set_logfile_param("new.log", 0), 0);
    const std::string strNew = kDir + "/new.log";
    for (int i = 0; i < 3; i++) {
        kv_log_out(KV_LOG_LEVEL_NOTICE, 1, "f", i, "line %d\n", i);
        ASSERT_TRUE(waitFor([&] { return fileHas(strNew, "line " + std::to_string(i) + "\n"); }, 500)) << i;
    }
    EXPECT_FALSE(exists(strNew + ".1"));
}

TEST_F(StoreTest, StopForgetsTheName) {
    ASSERT_EQ(kv_mpi_set_logfile_param("mine.log", 2), 0);
    ASSERT_EQ(KV_SYS_LogStore(1), 0);
    EXPECT_TRUE(exists(kDir + "/mine.log"));
    EXPECT_FALSE(exists(kLog));
    ASSERT_EQ(KV_SYS_LogStore(0), 0);
    ASSERT_EQ(KV_SYS_LogStore(1), 0);
    EXPECT_TRUE(exists(kLog));
}

TEST_F(StoreTest, ClaimedByAnotherProcessIsNotOursToStopOrChange) {
    size_t szBefore = threadCount();
    sdk::logSetStoreStatus(1, 1, 4242);
    EXPECT_EQ(KV_SYS_LogStore(0), 0);
    EXPECT_TRUE(linesHave("You can't stop this!\n"));
    auto st = sdk::logStoreStatus();
    EXPECT_EQ(st.u32StoreClaimed, 1u);
    EXPECT_EQ(st.s32OwnerPid, 4242);
    EXPECT_EQ(kv_mpi_set_logfile_param("other.log", 5), 0);
    EXPECT_TRUE(linesHave("You can't set log file param!\n"));
    // Already on elsewhere: a start here starts nothing.
    EXPECT_EQ(KV_SYS_LogStore(1), 0);
    EXPECT_EQ(threadCount(), szBefore);
    EXPECT_FALSE(exists(kDir));
    // A failed status query cannot tell who owns the store.
    ctl::failNextIoctl(KV_IOC_LOG_GET_STORE_STATUS, EIO);
    EXPECT_EQ(KV_SYS_LogStore(0), -1);
    EXPECT_TRUE(linesHave("check permission failed\n"));
    EXPECT_EQ(sdk::logStoreStatus().u32StoreClaimed, 1u);
}

// Waits for the child to end (killing it after a while); its exit status, or -1.
int reap(pid_t s32Pid, int s32Ms = 10000) {
    int s32Status = 0;
    auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(s32Ms);
    while (waitpid(s32Pid, &s32Status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > tEnd) {
            kill(s32Pid, SIGKILL);
            waitpid(s32Pid, &s32Status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(s32Status) ? WEXITSTATUS(s32Status) : -1;
}

TEST_F(StoreTest, ForkedChildOwnsTheStoreAndThisProcessCannotStopIt) {
    int aToParent[2], aToChild[2];
    ASSERT_EQ(pipe(aToParent), 0);
    ASSERT_EQ(pipe(aToChild), 0);
    // Forked with the library stopped (no worker threads, whose locks a child would
    // inherit held): the child starts the library of its own, as another process does.
    KV_SYS_DeInit();
    pid_t s32Child = fork();
    ASSERT_GE(s32Child, 0);
    if (s32Child == 0) {
        char c = 0;
        int s32Code = KV_SYS_Init() == 0 ? 0 : 9;
        if (s32Code == 0 && KV_SYS_LogStore(1) != 0) s32Code = 10;
        (void)!write(aToParent[1], "r", 1);
        (void)!read(aToChild[0], &c, 1);
        if (s32Code == 0 && KV_SYS_LogStore(0) != 0) s32Code = 11;
        if (s32Code == 0 && sdk::logStoreStatus().u32StoreClaimed != 0) s32Code = 12;
        KV_SYS_DeInit();
        _exit(s32Code);
    }
    ASSERT_EQ(KV_SYS_Init(), 0);
    char c = 0;
    ASSERT_EQ(read(aToParent[0], &c, 1), 1);
    auto st = sdk::logStoreStatus();
    EXPECT_EQ(st.u32StoreClaimed, 1u);
    EXPECT_EQ(st.s32OwnerPid, s32Child);

    EXPECT_EQ(KV_SYS_LogStore(0), 0);
    EXPECT_TRUE(linesHave("You can't stop this!\n"));
    EXPECT_EQ(sdk::logStoreStatus().s32OwnerPid, s32Child);
    EXPECT_EQ(sdk::logStoreStatus().u32StoreClaimed, 1u);
    EXPECT_EQ(kv_mpi_set_logfile_param("other.log", 5), 0);
    EXPECT_TRUE(linesHave("You can't set log file param!\n"));

    ASSERT_EQ(write(aToChild[1], "g", 1), 1);
    EXPECT_EQ(reap(s32Child), 0);
    EXPECT_EQ(sdk::logStoreStatus().u32StoreClaimed, 0u);
    EXPECT_TRUE(exists(kLog));  // the child's store wrote where every process does
    for (int fd : {aToParent[0], aToParent[1], aToChild[0], aToChild[1]}) close(fd);
}

TEST_F(StoreTest, ForkedChildCannotStopThisProcessesStore) {
    ASSERT_EQ(KV_SYS_LogStore(1), 0);
    kv_log_out(KV_LOG_LEVEL_NOTICE, 1, "f", 1, "before fork\n");
    ASSERT_TRUE(waitFor([] { return fileHas(kLog, "before fork\n"); }, 500));
    pid_t s32Child = fork();
    ASSERT_GE(s32Child, 0);
    if (s32Child == 0) {
        int s32Code = KV_SYS_LogStore(0) == 0 ? 0 : 20;
        auto st = sdk::logStoreStatus();
        if (s32Code == 0 && (st.u32StoreClaimed != 1 || st.s32OwnerPid != getppid())) s32Code = 21;
        if (s32Code == 0 && kv_mpi_set_logfile_param("child.log", 5) != 0) s32Code = 22;
        _exit(s32Code);
    }
    EXPECT_EQ(reap(s32Child), 0);
    EXPECT_EQ(sdk::logStoreStatus().s32OwnerPid, getpid());
    EXPECT_FALSE(exists(kDir + "/child.log"));
    kv_log_out(KV_LOG_LEVEL_NOTICE, 1, "f", 2, "after fork\n");
    ASSERT_TRUE(waitFor([] { return fileHas(kLog, "after fork\n"); }, 500));
    std::string strText = readFile(kLog);
    EXPECT_EQ(strText.find("before fork\n"), strText.rfind("before fork\n"));  // nothing written twice
}

// The store thread reports through standard output: a message of its own sent into the
// log device would be read back, stored, and make it spin on its own lines.
TEST_F(StoreTest, ThreadMessagesStayOutOfTheLogDevice) {
    sdk::logSetModule(1, "COMMON", KV_LOG_LEVEL_VERBOSE, 1);
    StdoutCapture stOut;
    int s32Start = KV_SYS_LogStore(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(350));  // several empty polls
    int s32Stop = KV_SYS_LogStore(0);
    std::string strOut = stOut.text();
    ASSERT_EQ(s32Start, 0);
    ASSERT_EQ(s32Stop, 0);
    EXPECT_NE(strOut.find("Poll time out!"), std::string::npos) << strOut;
    EXPECT_FALSE(linesHave("Poll time out!"));
    EXPECT_FALSE(linesHave("b_status"));
    EXPECT_FALSE(fileHas(kLog, "Poll time out!"));
    EXPECT_LT(readFile(kLog).size(), 512u);
}

// The front end stops while the store thread is inside a request on the log device: the
// descriptor is closed only after that request, never used afterwards, and the store
// waits without spinning until the library starts again.
TEST_F(StoreTest, FrontEndStopWhileTheThreadPollsNeverUsesAClosedDescriptor) {
    ASSERT_EQ(KV_SYS_LogStore(1), 0);
    ASSERT_TRUE(waitFor([] { return fileHas(kLog, "enable store log"); }, 500));
    std::atomic<bool> bInRead{false};
    ctl::handleIoctl(
        KV_IOC_LOG_READ_LOG,
        [&](simkernel::SimFile &, unsigned long, void *pArg) -> long {
            bInRead = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            auto *pst = static_cast<KV_LOG_READ_REQUEST_S *>(pArg);
            pst->u32CopiedLen = 0;
            pst->u32Status = 1;
            return 0;
        },
        1);
    auto vecFds = ctl::openFiles(sdk::kLogPath);
    ASSERT_EQ(vecFds.size(), 1u);
    int s32LogFd = vecFds[0];
    ctl::clearJournal();
    StdoutCapture stOut;
    sdk::logPushText("wake the store\n");
    bool bRead = waitFor([&] { return bInRead.load(); }, 1000);
    int s32DeInit = KV_SYS_DeInit();
    auto vecJournal = ctl::journal();

    // Stopped front end: no request at all, and hardly any processor time.
    ctl::clearJournal();
    struct timespec stCpu0, stCpu1;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &stCpu0);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &stCpu1);
    auto vecLater = ctl::journal();
    std::string strOut = stOut.text();  // before any assertion, whose report would be captured

    ASSERT_TRUE(bRead);
    EXPECT_EQ(s32DeInit, 0);
    int s32ReadAt = -1, s32CloseAt = -1;
    for (size_t i = 0; i < vecJournal.size(); i++) {
        const auto &r = vecJournal[i];
        if (r.path != sdk::kLogPath) continue;
        if (r.op == ctl::Op::Ioctl && r.request == KV_IOC_LOG_READ_LOG && s32ReadAt < 0) s32ReadAt = int(i);
        if (r.op == ctl::Op::Close && r.fd == s32LogFd) s32CloseAt = int(i);
    }
    ASSERT_GE(s32ReadAt, 0) << "the stop returned while the store's read was still running";
    ASSERT_GE(s32CloseAt, 0);
    EXPECT_LT(s32ReadAt, s32CloseAt) << "descriptor closed under the store's read";

    double dCpuMs = (stCpu1.tv_sec - stCpu0.tv_sec) * 1e3 + (stCpu1.tv_nsec - stCpu0.tv_nsec) / 1e6;
    EXPECT_LT(dCpuMs, 40.0);
    for (const auto &r : vecLater) EXPECT_NE(r.path, sdk::kLogPath) << "request after the stop";
    size_t szFirst = strOut.find("device not opened!");
    EXPECT_NE(szFirst, std::string::npos) << strOut;
    EXPECT_EQ(szFirst, strOut.rfind("device not opened!")) << "told more than once";

    // Storing outlives the library's stop; a new start feeds it again.
    EXPECT_EQ(sdk::logStoreStatus().u32StoreClaimed, 1u);
    ASSERT_EQ(KV_SYS_Init(), 0);
    sdk::logSetModule(1, "COMMON", KV_LOG_LEVEL_NOTICE, 1);
    kv_log_out(KV_LOG_LEVEL_NOTICE, 1, "f", 3, "after restart\n");
    EXPECT_TRUE(waitFor([] { return fileHas(kLog, "after restart\n"); }, 500)) << readFile(kLog);
}

// A new name while the thread writes: the files are prepared again between two writes,
// never under one.
TEST_F(StoreTest, RenameWhileWritingIsSerialisedWithTheThread) {
    ASSERT_EQ(KV_SYS_LogStore(1), 0);
    std::atomic<bool> bRun{true};
    std::thread stWriter([&] {
        unsigned n = 0;
        while (bRun) {
            kv_log_out(KV_LOG_LEVEL_NOTICE, 1, "writer", 1, "line %u of steady text to store\n", n++);
            if (n % 64 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const char *apszNames[] = {"a.log", "b.log"};
    for (int i = 0; i < 20; i++) {
        EXPECT_EQ(kv_mpi_set_logfile_param(apszNames[i % 2], 2), 0) << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    bRun = false;
    stWriter.join();
    // The last name set is the one being written.
    const std::string strCurrent = kDir + "/b.log";
    kv_log_out(KV_LOG_LEVEL_NOTICE, 1, "f", 1, "final line\n");
    EXPECT_TRUE(waitFor([&] { return fileHas(strCurrent, "final line\n"); }, 1000));
    EXPECT_TRUE(exists(kDir + "/a.log"));
    EXPECT_EQ(modeOf(strCurrent), 0640u);
    // Storing under the name already in use changes nothing.
    EXPECT_EQ(kv_mpi_set_logfile_param("b.log", 2), 0);
    EXPECT_TRUE(linesHave("set name was failed,but set size success!"));
}

}  // namespace
