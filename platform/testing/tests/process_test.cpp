/*
 * Exercises the child-process helpers with real commands: output, exit codes, signals, timeouts, a
 * failed exec and output larger than a pipe. The first three tests go through runProcess(); the
 * fourth drives a ChildProcess itself, to read its output and signal it while it runs.
 */
#include <kvtest/process.h>

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(Process, CollectsOutputAndExitCode) {
    kvtest::ProcessResult stRes = kvtest::runProcess({"/bin/sh", "-c", "echo out; echo err >&2; exit 3"});
    EXPECT_TRUE(stRes.bStarted);
    EXPECT_TRUE(stRes.bExited);
    EXPECT_EQ(stRes.s32ExitCode, 3);
    EXPECT_EQ(stRes.strStdout, "out\n");
    EXPECT_EQ(stRes.strStderr, "err\n");
}

TEST(Process, ReportsSignalTimeoutAndExecFailure) {
    // The shell expands $$ to its own pid, so it dies by the signal instead of exiting.
    kvtest::ProcessResult stSig = kvtest::runProcess({"/bin/sh", "-c", "kill -SEGV $$"});
    EXPECT_FALSE(stSig.bExited);
    EXPECT_EQ(stSig.s32Signal, SIGSEGV);

    auto start = std::chrono::steady_clock::now();
    kvtest::ProcessResult stSlow = kvtest::runProcess({"/bin/sleep", "20"}, 200ms);
    EXPECT_TRUE(stSlow.bTimedOut);
    EXPECT_EQ(stSlow.s32Signal, SIGKILL);
    // Far below the 20 s sleep, so the timeout must have cut it short.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

    kvtest::ProcessResult stMissing = kvtest::runProcess({"/no/such/program"});
    EXPECT_FALSE(stMissing.bStarted);
    EXPECT_NE(stMissing.strStderr.find("/no/such/program"), std::string::npos);
}

TEST(Process, LargeOutputDoesNotBlockTheChild) {
    // More than a pipe holds, written before anyone waits.
    kvtest::ProcessResult stRes = kvtest::runProcess({"/bin/sh", "-c", "head -c 300000 /dev/zero | tr '\\0' a >&2"});
    EXPECT_EQ(stRes.s32ExitCode, 0);
    EXPECT_EQ(stRes.strStderr.size(), 300000u);
}

TEST(Process, RunningChildCanBeWatchedAndKilled) {
    // exec lets sleep take over the shell's pid, so the signal reaches it directly and no
    // grandchild holds the pipes open.
    kvtest::ChildProcess child({"/bin/sh", "-c", "echo ready >&2; exec sleep 30"});
    ASSERT_TRUE(child.started());
    EXPECT_TRUE(kvtest::waitUntil([&] { return child.stderrText() == "ready\n"; }, 5s));
    EXPECT_TRUE(child.kill(SIGTERM));
    kvtest::ProcessResult stRes = child.wait(5s);
    EXPECT_EQ(stRes.s32Signal, SIGTERM);
    // wait() has reaped the child, so kill() refuses.
    EXPECT_FALSE(child.kill(SIGTERM));
}

TEST(Process, WaitUntilTimesOut) {
    std::atomic<int> s32Count{0};
    // With 5 ms pauses, 30 ms cannot reach a million calls; the count only shows repeated polling.
    EXPECT_FALSE(kvtest::waitUntil([&] { return ++s32Count > 1000000; }, 30ms, 5ms));
    EXPECT_GT(s32Count.load(), 1);
    EXPECT_TRUE(kvtest::waitUntil([] { return true; }, 0ms));
    EXPECT_FALSE(kvtest::selfExe().empty());
}

}  // namespace
