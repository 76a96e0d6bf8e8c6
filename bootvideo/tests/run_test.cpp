// The boot-video run end to end: the boot host loads lib_bootreel with the real loader and
// plays through the media player service; the properties, the player's journal and the
// middleware's requests show what happened.
#include "run_support.h"

#include <kvtest/fast_time.h>

#include <algorithm>

using namespace bvtest;

namespace {

// The tests compare property writes with exact lists, and these names select which writes are
// looked at. Each test prepares files and properties, starts the boot host as a child process,
// waits for its exit and then reads the journals. This group holds the properties a normal run
// changes; the next holds those of the fall back to the boot animation.
const std::vector<std::string> kRunProps = {
    "persist.vendor.vxplayer.local_switch_black", "persist.vendor.vxplayer.switch_black",
    "persist.prop.bootvideo.status"};
const std::vector<std::string> kFallBackProps = {"prop.service.bootop.type", "service.bootanim.exit", "ctl.start",
                                                 "prop.bootvideo.play"};
// The expected writes in their order, since the comparison with propWrites is of whole vectors.
const std::vector<std::string> kFallBack = {"prop.service.bootop.type=bootanim", "service.bootanim.exit=0",
                                            "ctl.start=bootanim", "prop.bootvideo.play=false"};

class Run : public ::testing::Test {
protected:
    // Removes what an earlier test left: the configured videos, the properties and both journals.
    // The sequence number is taken last, so that the property writes made here are not counted as
    // the run's.
    void SetUp() override {
        unlink("/data/local/data/bootvideo.mp4");
        unlink("/data/local/data/bootvideosnd.mp4");
        setProp("sys.boot_completed", "1");
        setProp("prop.bootanim.wait.end", "1");
        setProp("sys.str.enable", "");
        mpctl::clearJournal();
        mw("clear");
        m_u32Seq = kvprop::lastSeq();
    }
    // The arguments follow the program's path; with an empty list the host finds the video by
    // itself. A timeout is recorded as a failure, but the result is still returned, so the tests
    // check bExited too.
    kvtest::ProcessResult runHost(const std::vector<std::string>& vecArgs,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(90)) {
        std::vector<std::string> argv = {"/vendor/bin/kvbootvideo"};
        argv.insert(argv.end(), vecArgs.begin(), vecArgs.end());
        kvtest::ProcessResult r = kvtest::runProcess(argv, timeout);
        EXPECT_FALSE(r.bTimedOut) << r.strStderr;
        return r;
    }

    // Being a member of the fixture, the device is built anew for each test, before SetUp talks to
    // its services.
    RunDevice m_device;
    uint32_t m_u32Seq = 0;
};

TEST_F(Run, ConfiguredVideoPlaysToItsEndAfterTheBootCompleted) {
    copyFile(video("bootvideo.mp4"), "/data/local/data/bootvideo.mp4");
    kvtest::ProcessResult r = runHost({});
    ASSERT_TRUE(r.bExited) << r.strStderr;
    EXPECT_EQ(0, r.s32ExitCode) << r.strStdout << r.strStderr << m_device.mediaLog();
    EXPECT_NE(std::string::npos, r.strStdout.find("StartBootVideo returned 0"));
    // The order matters: both black switches go off before the status becomes 1, and come back on
    // only after it is 0 again.
    EXPECT_EQ((std::vector<std::string>{"persist.vendor.vxplayer.local_switch_black=false",
                                        "persist.vendor.vxplayer.switch_black=false",
                                        "persist.prop.bootvideo.status=1", "persist.prop.bootvideo.status=0",
                                        "persist.vendor.vxplayer.local_switch_black=true",
                                        "persist.vendor.vxplayer.switch_black=true"}),
              propWrites(m_u32Seq, kRunProps))
        << r.strStderr;
    EXPECT_TRUE(propWrites(m_u32Seq, kFallBackProps).empty());
    // The service read the duration from the file's header, rendered on the player layer
    // and reported in order: prepared, first frame; the run stopped it at its end.
    std::vector<std::string> j = mediaJournal();
    std::string all;
    // The lines are joined into one text so that the offsets of two entries tell which came first.
    for (const auto& l : j) all += l + "\n";
    EXPECT_TRUE(journalHas(j, "setDataSource 1 size")) << all;
    EXPECT_NE(std::string::npos, all.find("duration 2500")) << all;
    EXPECT_NE(std::string::npos, all.find("length 549755813887")) << all;
    EXPECT_NE(std::string::npos, all.find("x1080")) << all;
    // Gives the offset of the first occurrence only.
    const auto at = [&](const std::string& s) { return all.find(s); };
    ASSERT_NE(std::string::npos, at("notify 1 1 0")) << all;
    ASSERT_NE(std::string::npos, at("notify 1 200 3")) << all;
    EXPECT_LT(at("notify 1 1 0"), at("start 1")) << all;
    EXPECT_LT(at("start 1"), at("notify 1 200 3")) << all;
    EXPECT_LT(at("frame 1 0 queued"), at("notify 1 200 3")) << all;
    EXPECT_LT(at("notify 1 200 3"), at("stop 1")) << all;
}

TEST_F(Run, UnreadablePathFallsBackToTheBootAnimationUnlessSuspendBoot) {
    kvtest::ProcessResult r = runHost({"/data/local/data/missing.mp4"});
    ASSERT_TRUE(r.bExited);
    EXPECT_EQ(1, r.s32ExitCode) << r.strStdout << r.strStderr;
    EXPECT_NE(std::string::npos, r.strStdout.find("StartBootVideo returned -1"));
    EXPECT_EQ(kFallBack, propWrites(m_u32Seq, kFallBackProps)) << r.strStderr;
    // An empty player journal shows that the run gave up before it asked the service for anything.
    EXPECT_TRUE(mediaJournal().empty()) << r.strStderr;

    setProp("sys.str.enable", "true");
    setProp("persist.service.strbootop.type", "bootvideo");
    // Taken again so that the fall back of the first run is not counted. The second run fails with
    // the same exit code but must write none of those properties.
    m_u32Seq = kvprop::lastSeq();
    r = runHost({"/data/local/data/missing.mp4"});
    EXPECT_EQ(1, r.s32ExitCode);
    EXPECT_TRUE(propWrites(m_u32Seq, kFallBackProps).empty());
}

// The launcher never reports ready: after 1201 reads 100 ms apart (about 2 minutes, here
// at 100 times the speed) the run ends anyway.
TEST_F(Run, TheLauncherWaitEndsAfterTwelveHundredAndOneReads) {
    writeFile("/data/local/data/bootvideo.mp4", "#kvvideo\nduration 1000\n");
    // With 0 here the launcher never counts as ready, so only the limit on the reads can end the
    // run.
    setProp("prop.bootanim.wait.end", "0");
    const auto t0 = std::chrono::steady_clock::now();
    kvtest::ProcessResult r = kvtest::runProcess(kvtest::fastTimeArgv({"/vendor/bin/kvbootvideo"}),
                                                 std::chrono::seconds(90));
    ASSERT_TRUE(r.bExited) << r.strStderr;
    EXPECT_EQ(0, r.s32ExitCode) << r.strStderr;
    // 1201 reads of 100 ms take 120.1 s at normal speed and about 1.2 s at 100 times that. The
    // test's own clock is not sped up, so staying under 60 s shows that the faster time was in
    // effect.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60));
    EXPECT_EQ(1u, countOf(r.strStderr, "will stop play,wait the launcher ready"));
    EXPECT_NE(std::string::npos, r.strStderr.find("exit bootvideo,the launcher is ready")) << r.strStderr;
    // No read gave 1, so the exit message above came from the limit and not from a ready launcher.
    EXPECT_EQ(std::string::npos, r.strStderr.find("succ to get prop launcher ready:1"));
    EXPECT_EQ(1201u, countOf(r.strStderr, "succ to get prop launcher ready:0"));
}

}  // namespace
