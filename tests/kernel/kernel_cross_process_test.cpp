// The simulated kernel is one for the device: processes that share nothing else (each
// started from this program's file, none forked from another) see the same log device,
// user proc tree, module registry and media memory, and a process's end releases what
// it held, as a kernel releases a killed process's files.
#include <kv_ioctl_defs.h>
#include <kv_log.h>
#include <kv_mmz.h>
#include <kv_module.h>
#include <kv_proc.h>
#include <kv_sys.h>

#include <kvtest/process.h>
#include <os/os_device.h>
#include <simkernel/sdk_control.h>
#include <simkernel/sim_control.h>
#include <simkernel/sim_remote.h>
#include <simkernel/sim_wire.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace sdk = simkernel::sdk;
namespace ctl = simkernel::control;
using namespace std::chrono_literals;

namespace {

// ---------------------------------------------------------------- the other processes
void say(const char *pszFmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char *pszFmt, ...) {
    va_list ap;
    va_start(ap, pszFmt);
    vprintf(pszFmt, ap);
    va_end(ap);
    fflush(stdout);
}

[[noreturn]] void stay() {
    for (;;) pause();
}

constexpr const char kStoreFile[] = "/data/vendor/sdk/log.txt";

std::string fileText(const char *pszPath) {
    std::string strText;
    if (FILE *pFile = fopen(pszPath, "re")) {
        char acBuf[4096];
        size_t n;
        while ((n = fread(acBuf, 1, sizeof(acBuf), pFile)) > 0) strText.append(acBuf, n);
        fclose(pFile);
    }
    return strText;
}

int g_s32State = 0;

int showState(kvPROC_SHOW_BUFFER_S *pstBuf, void *) {
    KV_PROC_Printf(pstBuf, "peer %d state %d\n", getpid(), g_s32State);
    return 0;
}

int setState(kvPROC_SHOW_BUFFER_S *pstBuf, uint32_t u32Argc, char **ppszArgv, void *) {
    if (u32Argc < 2) return -1;
    g_s32State = atoi(ppszArgv[1]);
    KV_PROC_Printf(pstBuf, "state set to %d\n", g_s32State);
    return 0;
}

int peer(const std::string &strMode, const char *pszArg) {
    if (KV_SYS_Init() != 0) {
        say("init failed\n");
        return 1;
    }
    if (strMode == "store-owner") {
        say("store %d\n", KV_SYS_LogStore(1));
        // A line of the owner's through the device into the store's file.
        sdk::logSetModule(1, "COMMON", KV_LOG_LEVEL_NOTICE, 1);
        kv_log_out(KV_LOG_LEVEL_NOTICE, 1, "owner", 1, "a line of the owner\n");
        if (!kvtest::waitUntil([] { return fileText(kStoreFile).find("a line of the owner") != std::string::npos; }, 10s))
            say("line not stored\n");
        say("ready\n");
        stay();
    }
    if (strMode == "store-second") {
        int s32Start = KV_SYS_LogStore(1);
        sdk::LogStoreStatus st = sdk::logStoreStatus();
        say("start %d owner %d\n", s32Start, st.s32OwnerPid);
        int s32Stop = KV_SYS_LogStore(0);
        st = sdk::logStoreStatus();
        say("stop %d owner %d claimed %u\n", s32Stop, st.s32OwnerPid, st.u32StoreClaimed);
        say("waiting\n");
        if (!kvtest::waitUntil([] { return sdk::logStoreStatus().u32StoreClaimed == 0; }, 20s)) {
            say("never released\n");
            return 1;
        }
        s32Start = KV_SYS_LogStore(1);
        st = sdk::logStoreStatus();
        say("claim %d owner %d self %d\n", s32Start, st.s32OwnerPid, getpid());
        return KV_SYS_LogStore(0) == 0 ? 0 : 1;
    }
    if (strMode == "module") {
        uint32_t u32Id = 0;
        int s32Ret = KV_MODULE_RegisterByName(pszArg, &u32Id);
        say("module %d %u\n", s32Ret, u32Id);
        say("ready\n");
        stay();
    }
    if (strMode == "mmz") {
        KV_MMZ_BUFFER_RECORD_S stBuf{};
        snprintf(stBuf.aszBufName, sizeof(stBuf.aszBufName), "peerbuf");
        stBuf.u32Size = 8192;
        if (kv_mpi_mmz_malloc(&stBuf) != 0 || stBuf.pu8StartVirAddr == nullptr) {
            say("malloc failed\n");
            return 1;
        }
        snprintf(reinterpret_cast<char *>(stBuf.pu8StartVirAddr) + 4096, 64, "written by %d", getpid());
        say("mmz 0x%x\n", stBuf.u32StartPhyAddr);
        say("ready\n");
        // The test writes the first bytes; they come back through this process's mapping.
        if (!kvtest::waitUntil([&] { return stBuf.pu8StartVirAddr[0] != 0; }, 20s)) return 1;
        say("seen %.32s\n", reinterpret_cast<char *>(stBuf.pu8StartVirAddr));
        stay();
    }
    if (strMode == "proc") {
        uint32_t u32Id = 0;
        static KV_PROC_ENTRY_S stEntry = {"State", "kvpeer", showState, setState, nullptr};
        if (KV_MODULE_RegisterByName("kvpeer", &u32Id) != 0 || KV_PROC_AddDir("kvpeer") != 0 ||
            KV_PROC_AddEntry(u32Id, &stEntry) != 0) {
            say("proc failed\n");
            return 1;
        }
        say("ready\n");
        stay();
    }
    say("unknown mode %s\n", strMode.c_str());
    return 2;
}

// ---------------------------------------------------------------- the test's side
struct Peer {
    std::unique_ptr<kvtest::ChildProcess> child;
    explicit Peer(const std::string &strMode, const std::string &strArg = "") {
        std::vector<std::string> vecArgv = {kvtest::selfExe(), "--peer", strMode};
        if (!strArg.empty()) vecArgv.push_back(strArg);
        child = std::make_unique<kvtest::ChildProcess>(vecArgv);
    }
    bool said(const std::string &strText, std::chrono::milliseconds timeout = 10s) const {
        return kvtest::waitUntil([&] { return child->stdoutText().find(strText) != std::string::npos; }, timeout);
    }
    std::string out() const { return child->stdoutText() + child->stderrText(); }
    pid_t pid() const { return child->pid(); }
};

class Kernel : public ::testing::Test {
protected:
    void SetUp() override {
        sdk::reset();
        ctl::clearJournal();
        ctl::clearInjections();
    }
};

// Two processes start the log store: the first claims it, the second is refused (its
// start finds storing claimed and leaves the owner's file alone, its stop is not the
// owner's), and once the owner is killed the claim is released and the second claims it.
TEST_F(Kernel, TheLogStoreIsClaimedOnceAndReleasedByTheOwnersEnd) {
    Peer stOwner("store-owner");
    ASSERT_TRUE(stOwner.said("ready\n")) << stOwner.out();
    EXPECT_NE(stOwner.out().find("store 0\n"), std::string::npos) << stOwner.out();
    EXPECT_EQ(stOwner.out().find("line not stored"), std::string::npos) << stOwner.out();
    sdk::LogStoreStatus st = sdk::logStoreStatus();
    EXPECT_EQ(1u, st.u32StoreClaimed);
    EXPECT_EQ(stOwner.pid(), st.s32OwnerPid);

    Peer stSecond("store-second");
    ASSERT_TRUE(stSecond.said("waiting\n")) << stSecond.out();
    const std::string strOwner = std::to_string(stOwner.pid());
    EXPECT_NE(stSecond.out().find("start 0 owner " + strOwner + "\n"), std::string::npos) << stSecond.out();
    EXPECT_NE(stSecond.out().find("stop 0 owner " + strOwner + " claimed 1\n"), std::string::npos) << stSecond.out();
    // The second start left the owner's file alone.
    EXPECT_NE(fileText(kStoreFile).find("a line of the owner\n"), std::string::npos) << fileText(kStoreFile);

    ASSERT_TRUE(stOwner.child->kill(SIGKILL));
    stOwner.child->wait();
    kvtest::ProcessResult stResult = stSecond.child->wait(30s);
    EXPECT_TRUE(stResult.bExited && stResult.s32ExitCode == 0) << stSecond.out();
    const std::string strSecond = std::to_string(stSecond.pid());
    EXPECT_NE(stResult.strStdout.find("claim 0 owner " + strSecond + " self " + strSecond + "\n"), std::string::npos)
        << stSecond.out();
}

// A proc entry of another process: read and written through the kernel as /proc's reader
// does, listed and read with the shell tool, and gone with its process.
TEST_F(Kernel, AProcEntryOfAnotherProcessIsReadWrittenAndReleased) {
    Peer stPeer("proc");
    ASSERT_TRUE(stPeer.said("ready\n")) << stPeer.out();
    const std::string strPid = std::to_string(stPeer.pid());

    std::string strText, strError;
    ASSERT_TRUE(sdk::procRead("kvpeer", "State", &strText, 20000, &strError)) << strError;  // a loaded peer
    EXPECT_EQ("peer " + strPid + " state 0\n", strText);

    kvtest::ProcessResult stLs = kvtest::runProcess({"/system/bin/kvproc", "ls"});
    EXPECT_EQ(0, stLs.s32ExitCode) << stLs.strStderr;
    EXPECT_NE(stLs.strStdout.find("kvpeer/\n"), std::string::npos) << stLs.strStdout;
    EXPECT_NE(stLs.strStdout.find("kvpeer/State\n"), std::string::npos) << stLs.strStdout;
    kvtest::ProcessResult stEcho = kvtest::runProcess({"/system/bin/kvproc", "echo", "kvpeer/State", "set", "42"});
    EXPECT_EQ(0, stEcho.s32ExitCode) << stEcho.strStderr;
    EXPECT_EQ("state set to 42\n", stEcho.strStdout);
    kvtest::ProcessResult stCat = kvtest::runProcess({"/system/bin/kvproc", "cat", "kvpeer/State"});
    EXPECT_EQ(0, stCat.s32ExitCode) << stCat.strStderr;
    EXPECT_EQ("peer " + strPid + " state 42\n", stCat.strStdout);
    kvtest::ProcessResult stMissing = kvtest::runProcess({"/system/bin/kvproc", "cat", "kvpeer/Nothing"});
    EXPECT_EQ(1, stMissing.s32ExitCode);
    EXPECT_NE(stMissing.strStderr.find("no such entry"), std::string::npos) << stMissing.strStderr;

    ASSERT_TRUE(stPeer.child->kill(SIGKILL));
    stPeer.child->wait();
    EXPECT_TRUE(kvtest::waitUntil([] { return sdk::procEntries().empty() && sdk::procDirs().empty(); }, 20s));
    EXPECT_FALSE(sdk::procRead("kvpeer", "State", &strText, 500, &strError));
    EXPECT_EQ("no such entry", strError);
}

// A module registered by one process is found by another's registry query; the journal
// shows the other process's requests, and a failure injected here reaches it.
TEST_F(Kernel, ModulesJournalAndInjectionAreTheDevices) {
    Peer stPeer("module", "peermod");
    ASSERT_TRUE(stPeer.said("ready\n")) << stPeer.out();
    unsigned u32Id = 0;
    ASSERT_EQ(1, sscanf(stPeer.out().substr(stPeer.out().find("module 0 ")).c_str(), "module 0 %u", &u32Id))
        << stPeer.out();
    ASSERT_EQ(0, KV_SYS_Init());
    EXPECT_EQ(u32Id, kv_module_get_module_id("peermod"));
    bool bSeen = false;
    for (const ctl::Request &r : ctl::journal()) {
        if (r.op == ctl::Op::Ioctl && r.request == KV_IOC_MODULE_ADD && r.pid == stPeer.pid()) bSeen = true;
    }
    EXPECT_TRUE(bSeen) << "the peer's registration is not in the journal";

    // The peer's start opens the system device: refused here, it reports the failure.
    ctl::failNext(ctl::Op::Open, sdk::kSysPath, ENODEV);
    Peer stRefused("module", "refusedmod");
    kvtest::ProcessResult stResult = stRefused.child->wait(30s);
    EXPECT_TRUE(stResult.bExited && stResult.s32ExitCode == 1) << stRefused.out();
    EXPECT_NE(stResult.strStdout.find("init failed\n"), std::string::npos) << stRefused.out();
    EXPECT_EQ(KV_MODULE_INVALID_ID, kv_module_get_module_id("refusedmod"));
    KV_SYS_DeInit();
}

// Media memory allocated by one process is seen and written by another, both ways; a
// process's mappings end with it.
TEST_F(Kernel, MediaMemoryIsSharedBetweenProcesses) {
    Peer stPeer("mmz");
    ASSERT_TRUE(stPeer.said("ready\n")) << stPeer.out();
    unsigned u32Phys = 0;
    ASSERT_EQ(1, sscanf(stPeer.out().substr(stPeer.out().find("mmz ")).c_str(), "mmz 0x%x", &u32Phys)) << stPeer.out();
    ASSERT_EQ(1u, sdk::mmzAllocations().size());
    EXPECT_EQ("peerbuf", sdk::mmzAllocations()[0].strName);

    ASSERT_EQ(0, KV_SYS_Init());
    auto *pu8 = static_cast<uint8_t *>(kv_mpi_mmz_map(u32Phys, 0));
    ASSERT_NE(nullptr, pu8);
    EXPECT_EQ("written by " + std::to_string(stPeer.pid()), std::string(reinterpret_cast<char *>(pu8) + 4096));
    std::strcpy(reinterpret_cast<char *>(pu8), "written by the test");
    EXPECT_TRUE(stPeer.said("seen written by the test\n")) << stPeer.out();
    EXPECT_EQ(0, kv_mpi_mmz_unmap(u32Phys));
    KV_SYS_DeInit();
    // The peer's mapping goes with the peer.
    ASSERT_EQ(1u, sdk::mmzAllocations().size());
    EXPECT_EQ(1u, sdk::mmzAllocations()[0].u32Maps);
    ASSERT_TRUE(stPeer.child->kill(SIGKILL));
    stPeer.child->wait();
    EXPECT_TRUE(kvtest::waitUntil([] { return sdk::mmzAllocations().at(0).u32Maps == 0; }, 5s));
}

// A descriptor's last close releases its file at once; a process's end releases the files
// it held; the device nodes are seen under /dev.
TEST_F(Kernel, FilesAreReleasedByTheLastCloseAndByTheProcesssEnd) {
    int s32Fd = os_open(sdk::kLogPath, O_RDWR);
    ASSERT_GE(s32Fd, 0);
    EXPECT_EQ(1u, ctl::openFiles(sdk::kLogPath).size());
    EXPECT_EQ(0, os_close(s32Fd));
    EXPECT_TRUE(ctl::openFiles(sdk::kLogPath).empty());
    bool bClosed = false;
    for (const ctl::Request &r : ctl::journal()) bClosed = bClosed || (r.op == ctl::Op::Close && r.fd == s32Fd);
    EXPECT_TRUE(bClosed);

    Peer stPeer("module", "holder");
    ASSERT_TRUE(stPeer.said("ready\n")) << stPeer.out();
    auto peerOpens = [&] {
        size_t n = 0;
        for (const ctl::Request &r : ctl::journal()) {
            if (r.pid != stPeer.pid()) continue;
            if (r.op == ctl::Op::Open && r.result >= 0) n++;
            if (r.op == ctl::Op::Close) n--;
        }
        return n;
    };
    EXPECT_GT(peerOpens(), 0u);
    ASSERT_TRUE(stPeer.child->kill(SIGKILL));
    stPeer.child->wait();
    EXPECT_TRUE(kvtest::waitUntil([&] { return peerOpens() == 0; }, 5s)) << peerOpens() << " files still held";

    for (const char *pszNode : {sdk::kSysPath, sdk::kLogPath, sdk::kModulePath, sdk::kUprocPath, sdk::kMmzPath,
                                sdk::kStatPath, sdk::kMemmgrPath}) {
        struct stat st;
        EXPECT_EQ(0, ::stat(pszNode, &st)) << pszNode;
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << pszNode;
    }
}

// Requests as the OS device layer sends them (a header, then the payload): the service
// answers malformed ones with an error, or drops the connection, and goes on
// serving.
using WireHeader = simkernel::detail::wire::Header;
namespace wire = simkernel::detail::wire;

int connectKernel() {
    int s32Sock = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    struct sockaddr_un stAddr {};
    stAddr.sun_family = AF_UNIX;
    std::strcpy(stAddr.sun_path, simkernel::remote::kSocketPath);
    if (connect(s32Sock, reinterpret_cast<sockaddr *>(&stAddr), sizeof(stAddr)) != 0) {
        close(s32Sock);
        return -1;
    }
    return s32Sock;
}

// The reply's result, or 1 when the service closed the connection.
int64_t ask(int s32Sock, const WireHeader &stReq, const std::string &strPayload = "") {
    std::string strMsg(reinterpret_cast<const char *>(&stReq), sizeof(stReq));
    strMsg += strPayload;
    if (send(s32Sock, strMsg.data(), strMsg.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(strMsg.size())) return 1;
    std::vector<char> vecBuf(256 * 1024);
    ssize_t n = recv(s32Sock, vecBuf.data(), vecBuf.size(), 0);
    if (n < static_cast<ssize_t>(sizeof(WireHeader))) return 1;
    WireHeader stReply;
    std::memcpy(&stReply, vecBuf.data(), sizeof(stReply));
    return stReply.u32Type == wire::Reply ? stReply.s64Result : 1;
}

TEST_F(Kernel, MalformedRequestsAreRefusedAndServingGoesOn) {
    int s32Sock = connectKernel();
    ASSERT_GE(s32Sock, 0);
    struct Case {
        const char *pszWhat;
        uint32_t u32Type;
        uint64_t u64Token, u64A;
        std::string strPayload;
        int64_t s64Want;
    } astCases[] = {
        {"unknown request", 77, 0, 0, "", -EINVAL},
        {"open without its descriptors", wire::Open, 0, O_RDWR, "/dev/kv_log", -EINVAL},
        {"ioctl of a file never opened", wire::Ioctl, 0x1234567812345678ull, KV_IOC_SYS_GET_CONF, "abcd", -EBADF},
        {"read of a file never opened", wire::Read, 42, 16, "", -EBADF},
        {"readiness of a file never opened", wire::PollEvents, 42, 0, "", -EBADF},
        {"control name longer than the message", wire::Control, 0, 1000, "sim.journal", -EINVAL},
        {"unknown control", wire::Control, 0, 7, "nothing", -ENOSYS},
        {"a reply where a request belongs", wire::Reply, 0, 0, "", -EINVAL},
    };
    for (const Case &c : astCases) {
        WireHeader stReq{};
        stReq.u32Type = c.u32Type;
        stReq.u64Token = c.u64Token;
        stReq.u64A = c.u64A;
        EXPECT_EQ(c.s64Want, ask(s32Sock, stReq, c.strPayload)) << c.pszWhat;
    }
    // A message shorter than a header ends the connection.
    ASSERT_EQ(3, send(s32Sock, "abc", 3, MSG_NOSIGNAL));
    char c;
    EXPECT_EQ(0, recv(s32Sock, &c, 1, 0));
    close(s32Sock);

    int s32Fd = os_open(sdk::kSysPath, O_RDWR);
    ASSERT_GE(s32Fd, 0);
    uint32_t u32Conf = 0;
    EXPECT_EQ(0, os_ioctl(s32Fd, KV_IOC_SYS_GET_CONF, &u32Conf));
    // A record the caller cannot read is a fault, as the kernel's copy from user space.
    EXPECT_EQ(-1, os_ioctl(s32Fd, KV_IOC_SYS_SET_CONF, reinterpret_cast<void *>(16)));
    EXPECT_EQ(EFAULT, errno);
    EXPECT_EQ(0, os_close(s32Fd));
}

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--peer") == 0) return peer(argv[2], argc > 3 ? argv[3] : "");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
