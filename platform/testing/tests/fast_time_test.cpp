#include <kvtest/fast_time.h>
#include <kvtest/process.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace std::chrono_literals;

// 100 rounds of three 200 ms sleeps and one of 1 s: a minute of the program's time.
TEST(FastTime, AMinuteOfSleepsRunsAtSpeedAndTheProgramSeesItWhole) {
    auto t0 = std::chrono::steady_clock::now();
    kvtest::ProcessResult stRes = kvtest::runProcess(kvtest::fastTimeArgv({KV_SLEEPER, "100"}), 120s);
    auto real = std::chrono::steady_clock::now() - t0;
    ASSERT_TRUE(stRes.bExited) << stRes.strStderr;
    EXPECT_EQ(0, stRes.s32ExitCode) << stRes.strStderr;
    EXPECT_EQ("", stRes.strStderr);
    EXPECT_GE(atoll(stRes.strStdout.c_str()), 61000) << stRes.strStdout;
    // Unsped it takes 61 s; a loaded machine still runs it well under half of that.
    EXPECT_LT(real, 30s);
}

TEST(FastTime, ArgvKeepsTheProgramAndAddsTheEnvironment) {
    kvtest::FastTimeOptions stOptions;
    stOptions.u32Rate = 50;
    stOptions.vecPreload = {"/x/shim.so"};
    stOptions.vecEnv = {"A=1"};
    std::vector<std::string> vecArgv = kvtest::fastTimeArgv({"/vendor/bin/prog", "arg"}, stOptions);
    ASSERT_GE(vecArgv.size(), 4u);
    EXPECT_EQ("/usr/bin/env", vecArgv.front());
    EXPECT_EQ("arg", vecArgv.back());
    EXPECT_EQ("/vendor/bin/prog", vecArgv[vecArgv.size() - 2]);
    EXPECT_EQ("A=1", vecArgv[vecArgv.size() - 3]);
    EXPECT_EQ(std::string("LD_PRELOAD=") + kvtest::kFakeTimeLibrary + ":/x/shim.so", vecArgv[1]);
    EXPECT_EQ("FAKETIME=+0 x50", vecArgv[2]);
}

}  // namespace
