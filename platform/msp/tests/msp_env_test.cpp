// Driving the SDK stand-in from outside its process: the environment names a journal file
// and a cast tone before the SDK is first used.
#include <msp/msp_control.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char *const kJournal = "/tmp/msp_journal.txt";

// Gives an empty list if the file cannot be opened, which the size check in the test then reports.
std::vector<std::string> lines() {
    std::ifstream in(kJournal);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(MspEnvironment, CallsAndBreachesReachTheJournalFile) {
    KV_UNF_DISP_INTF_S intf = {9, 0};
    KV_UNF_DISP_Init();
    KV_UNF_DISP_AttachIntf(KV_UNF_DISPLAY1, &intf, 1);
    KV_UNF_DISP_Close(KV_UNF_DISPLAY1);  // not open: a breach
    std::vector<std::string> l = lines();
    // Three calls and one breach. The count includes whatever this process journaled before, so
    // this test has to run ahead of the cast test below.
    ASSERT_EQ(l.size(), 4u);
    const std::string pid = std::to_string(getpid()) + " ";
    EXPECT_EQ(l[0], pid + "KV_UNF_DISP_Init() = 0");
    char address[16];
    // The journal prints pointers as 32-bit hex, so the address is cut to the same width before
    // the comparison.
    snprintf(address, sizeof(address), "%#x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(&intf)));
    EXPECT_EQ(l[1], pid + "KV_UNF_DISP_AttachIntf(0x1, " + address + ", 0x1) = 0 pstIntf=[0x9 0]");
    // The breach is written while the call is still being handled, so it comes before that call's
    // own line.
    EXPECT_EQ(l[2], pid + "BREACH KV_UNF_DISP_Close(0x1): display not open");
    // rfind with position 0 matches at the start only, so text after the result code is not
    // compared.
    EXPECT_EQ(l[3].rfind(pid + "KV_UNF_DISP_Close(0x1) = 0x80100006", 0), 0u) << l[3];
}

TEST(MspEnvironment, CastsPlayTheToneTheEnvironmentNames) {
    msp::control::setCastRealTime(false);
    // 4800 samples at 48 kHz are 100 ms, so a single frame holds enough periods to count.
    KV_UNF_SND_CAST_ATTR_S attr = {8, 4800, 48000, 16, KV_FALSE, 0};
    KV_HANDLE h = 0;
    ASSERT_EQ(KV_UNF_SND_CreateCast(KV_UNF_SND_0, &attr, &h), KV_SUCCESS);
    KV_UNF_AO_FRAMEINFO_S f{};
    ASSERT_EQ(KV_UNF_SND_AcquireCastFrame(h, &f, 0), KV_SUCCESS);
    const int16_t *s = reinterpret_cast<const int16_t *>(f.ps32PcmBuffer);
    int rising = 0;
    for (uint32_t i = 1; i < f.u32PcmSamplesPerFrame; ++i) rising += s[2 * (i - 1)] < 0 && s[2 * i] >= 0;
    EXPECT_NEAR(rising, 100, 1);  // 100 ms of 1 kHz
    KV_UNF_SND_ReleaseCastFrame(h, &f);
    KV_UNF_SND_DestroyCast(h);
}

}  // namespace

int main(int argc, char **argv) {
    // The last argument replaces a value inherited from the shell. Both variables are set before
    // any test can make an SDK call.
    setenv("KV_MSP_JOURNAL", kJournal, 1);
    setenv("KV_MSP_CAST_TONE", "1000", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
