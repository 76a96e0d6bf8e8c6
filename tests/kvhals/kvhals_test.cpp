// The service listing across processes: a HAL host serving, clients that take a
// reference and one killed with SIGKILL; a second broker refused while one answers.
#include <hwbinder/HwServiceRegistry.h>
#include <hwbinder/ProcessState.h>

#include <kvtest/hal_host.h>
#include <kvtest/process.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace android::hardware;
using namespace std::chrono_literals;

namespace {

// Runs the kvhals tool as a child process against a freshly started HAL host and checks the row it
// prints for one service. A row is split into words: the name, the transport, the server's pid,
// then one pid per client, so the word count tells how many clients are listed. The test process
// and a copy of itself started with --hold act as the clients. That copy goes through main's early
// branch, which takes a reference and sleeps until it is killed.
const std::string kName = "vendor.korvane.hardware.hwdlnaservice@1.0::IHwDlnaService/default";

kvtest::ProcessResult kvhals(const std::vector<std::string>& vecArgs = {}) {
    std::vector<std::string> vecArgv{"/system/bin/kvhals"};
    vecArgv.insert(vecArgv.end(), vecArgs.begin(), vecArgs.end());
    return kvtest::runProcess(vecArgv, 20s);
}

// The words of kvhals' line for kName, "" when there is none.
std::vector<std::string> rowOf(const std::string& strOut) {
    // Splitting on whitespace makes the checks independent of column padding. The whole first word
    // must equal kName, so the header and other services are passed over.
    std::istringstream lines(strOut);
    for (std::string strLine; std::getline(lines, strLine);) {
        std::istringstream words(strLine);
        std::vector<std::string> vecWords;
        for (std::string w; words >> w;) vecWords.push_back(w);
        if (!vecWords.empty() && vecWords[0] == kName) return vecWords;
    }
    return {};
}

class KvhalsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_host.reset(new kvtest::HalHost("/tmp/kvhals.manifest",
                                         "vendor.korvane.hardware.hwdlnaservice@1.0::IHwDlnaService default\n",
                                         "/tmp/kvhals.host.log"));
        ASSERT_TRUE(m_host->started());
        // Waits for the host's log to report the service, since a started process may not have
        // registered it yet. A failed assertion here keeps the test body from running.
        ASSERT_TRUE(m_host->waitLog("serving " + kName, 10s)) << m_host->log();
    }
    std::unique_ptr<kvtest::HalHost> m_host;
};

TEST_F(KvhalsTest, ListsServerTransportAndClients) {
    kvtest::ProcessResult stRes = kvhals();
    ASSERT_EQ(stRes.s32ExitCode, 0) << stRes.strStderr;
    EXPECT_EQ(stRes.strStdout.compare(0, 10, "Interface "), 0) << stRes.strStdout;
    std::vector<std::string> vecRow = rowOf(stRes.strStdout);
    ASSERT_EQ(vecRow.size(), 3u) << stRes.strStdout;  // no clients yet
    EXPECT_EQ(vecRow[1], "hwbinder");
    EXPECT_EQ(vecRow[2], std::to_string(m_host->pid()));

    // This process, then a second one take a reference.
    ProcessState::self()->startThreadPool();
    // Held in a local until the test ends, so this process stays listed as a client through all
    // the later checks.
    android::sp<IBinder> service = registry::getService(kName, true);
    ASSERT_NE(service, nullptr);
    kvtest::ChildProcess other({kvtest::selfExe(), "--hold"});
    ASSERT_TRUE(other.started());
    // The child prints this after it has its reference, so the listing that follows can't run too
    // early.
    ASSERT_TRUE(kvtest::waitUntil([&] { return other.stdoutText() == "holding\n"; }, 10s)) << other.stderrText();
    std::string strMe = std::to_string(getpid()), strOther = std::to_string(other.pid());
    vecRow = rowOf(kvhals({"-n"}).strStdout);
    ASSERT_EQ(vecRow.size(), 5u);
    // Five words are name, transport, server and two clients; either order of the client pids is
    // accepted.
    EXPECT_TRUE((vecRow[3] == strMe && vecRow[4] == strOther) || (vecRow[3] == strOther && vecRow[4] == strMe));

    // A client killed outright is no client any more.
    ASSERT_TRUE(other.kill(SIGKILL));
    other.wait(10s);
    // The listing may lag behind the kill, so kvhals is run again until one client is left: 3
    // fixed words plus 1 pid makes 4.
    EXPECT_TRUE(kvtest::waitUntil([&] { return rowOf(kvhals({"-n"}).strStdout).size() == 4u; }, 10s));
    vecRow = rowOf(kvhals({"-n"}).strStdout);
    ASSERT_EQ(vecRow.size(), 4u);
    EXPECT_EQ(vecRow[3], strMe);

    // Columns asked for, without the header.
    stRes = kvhals({"-c", "-i", "-n"});
    // With two columns selected the row shrinks to the name and the client pid. The name still
    // comes first although -c was given before -i, which rowOf relies on.
    vecRow = rowOf(stRes.strStdout);
    ASSERT_EQ(vecRow.size(), 2u) << stRes.strStdout;
    EXPECT_EQ(vecRow[1], strMe);
    EXPECT_EQ(stRes.strStdout.find("Interface"), std::string::npos);
    // Without -n the header stays, so the server's pid must stand alone on the line right after
    // it.
    EXPECT_NE(kvhals({"-p"}).strStdout.find("Server\n" + std::to_string(m_host->pid()) + "\n"), std::string::npos);
}

TEST_F(KvhalsTest, HelpAndBadArguments) {
    kvtest::ProcessResult stRes = kvhals({"--help"});
    EXPECT_EQ(stRes.s32ExitCode, 0);
    EXPECT_NE(stRes.strStdout.find("usage: kvhals"), std::string::npos);
    stRes = kvhals({"--bogus"});
    // Bad usage exits with 2 and prints the usage text to stderr, whereas --help prints it to
    // stdout and exits with 0.
    EXPECT_EQ(stRes.s32ExitCode, 2);
    EXPECT_NE(stRes.strStderr.find("unknown argument --bogus"), std::string::npos);
    EXPECT_NE(stRes.strStderr.find("usage: kvhals"), std::string::npos);
}

TEST_F(KvhalsTest, SecondBrokerIsRefused) {
    kvtest::ProcessResult stRes = kvtest::runProcess({"/system/bin/hwbinderd"}, 20s);
    EXPECT_EQ(stRes.s32ExitCode, 1);
    EXPECT_NE(stRes.strStderr.find("a broker already answers on /dev/socket/hwbinder"), std::string::npos)
        << stRes.strStderr;
    // The device keeps its services, and new processes still reach them.
    EXPECT_EQ(rowOf(kvhals({"-n"}).strStdout).size(), 3u);
    EXPECT_NE(registry::getService(kName, false), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    // Checked before GoogleTest starts, so the child runs no tests.
    if (argc == 2 && std::string(argv[1]) == "--hold") {
        ProcessState::self()->startThreadPool();
        android::sp<IBinder> service = registry::getService(kName, true);
        if (service == nullptr) return 1;
        printf("holding\n");
        // Stdout to a pipe is fully buffered and this process never exits normally, so without the
        // flush the parent would wait in vain.
        fflush(stdout);
        // pause returns after a handled signal, hence the loop; service stays in scope and keeps
        // the reference.
        for (;;) pause();
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
