// The DTV plug-in host across processes on a device whose DVB plug-in cannot be loaded
// (this run's /vendor/lib/libkv_dtvplg.so lacks destroyInstance): the host runs with no
// plug-in and answers every command with -2 and an empty reply, its own commands too.
#include "dtv_host.h"

using namespace dtvtest;

namespace {

TEST(DtvHostWithoutPlugin, EveryCommandGivesMinusTwoAndAnEmptyReply) {
    writeSystemFile(nullptr);
    Host host("default");
    ASSERT_NE(nullptr, host.service().get()) << host.log();
    ASSERT_TRUE(host.waitLog("dlsym err: ")) << host.log();

    for (int32_t s32Command : {1, 2, 0x2201, ctl::kCmdAntennaType, ctl::kCmdFastPlay, 0x7777}) {
        SCOPED_TRACE(s32Command);
        Answer a = invoke(host.service(), request(s32Command, {1, 2, 1}));
        ASSERT_TRUE(a.bOk);
        EXPECT_EQ(-2, a.s32Ret);
        EXPECT_EQ("", a.strReply);
    }
    Answer a = invoke(host.service(), "");
    EXPECT_EQ(-2, a.s32Ret);
    EXPECT_EQ("", a.strReply);
    EXPECT_TRUE(host.waitLog("invoke the PluginList is KV_NULL"));
    // Command 1 did not run: the system file stays missing.
    EXPECT_EQ("", readFile(kSystemFile));
    struct stat st {};
    EXPECT_NE(0, stat(kSystemFile, &st));
    // No plug-in object serves the control socket.
    std::string strAnswer;
    EXPECT_FALSE(ctl::remote("pid", &strAnswer));
}

}  // namespace
