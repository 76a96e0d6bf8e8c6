// The picture, audio, source, system, 3D and PC facades end to end: this test is the
// client, the HAL host (/vendor/bin/kvhalhost) serves the TV-middleware bridge with the
// simulated middleware inside it, whose settings model answers a getter with what its
// setter kept. A killed host fails the next request; a new host serves again.
#include <Audio.h>
#include <KvTVManager.h>
#include <PCSetting.h>
#include <Picture.h>
#include <SourceManager.h>
#include <SystemSetting.h>
#include <Video3D.h>

#include <kvtest/process.h>
#include <tvservice/TVServiceControl.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <list>
#include <string>

// POSIX leaves the declaration of environ to the program; it is passed on so that the host runs
// with the environment of this test.
extern char** environ;

using namespace android;
namespace ctl = ::android::tvservice_ctl;

namespace {

// The manifest is rewritten at each start, while the log is opened for appending, so a second
// host's output follows that of the first.
constexpr const char kManifest[] = "/tmp/facades_a.manifest";
constexpr const char kHostLog[] = "/tmp/facades_a_host.log";

// Returns the pid only once the new host answers requests, and -1 on failure, so a caller may use
// the service as soon as the result is positive.
pid_t startHost() {
    {
        // The inner scope closes the stream, which flushes the manifest to disk before the host is
        // spawned and reads it.
        std::ofstream m(kManifest);
        m << "vendor.korvane.hardware.hwtvmw@1.0::IHwtvmw default\n";
    }
    FILE* log = fopen(kHostLog, "a");
    if (log == nullptr) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Only standard error (2) goes to the log. The child gets its own copy of the descriptor, so
    // the parent can close the file after the spawn.
    posix_spawn_file_actions_adddup2(&fa, fileno(log), 2);
    const char* argv[] = {"/vendor/bin/kvhalhost", kManifest, nullptr};
    pid_t pid = -1;
    // posix_spawn returns the error number instead of setting errno, so the result itself is
    // checked.
    int err = posix_spawn(&pid, argv[0], &fa, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    fclose(log);
    if (err != 0) return -1;
    std::string strAnswer;
    // Comparing the answer with the spawned pid keeps another host that still answers from passing
    // for the new one.
    if (!kvtest::waitUntil([&] { return ctl::remote("pid", &strAnswer) && strAnswer == std::to_string(pid) + "\n"; },
                           std::chrono::seconds(10))) {
        return -1;
    }
    return pid;
}

void stopHost(pid_t pid) {
    // kill() with 0 or a negative pid addresses whole groups of processes, so a host that never
    // started must stop here.
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    // Reaping the child makes sure that it is gone, and not just signalled, before the caller goes
    // on.
    waitpid(pid, nullptr, 0);
}

// One host and one manager serve the whole suite; SetUp sends the clear command before each test.
class FacadesAAcrossProcesses : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sHost = startHost();
        ASSERT_GT(sHost, 0);
        sManager = new KvTVManager;
    }
    static void TearDownTestSuite() { stopHost(sHost); }
    void SetUp() override {
        ASSERT_GT(sHost, 0);
        std::string strAnswer;
        ASSERT_TRUE(ctl::remote("clear", &strAnswer));
    }

    static pid_t sHost;
    static sp<KvTVManager> sManager;
};
pid_t FacadesAAcrossProcesses::sHost = -1;
sp<KvTVManager> FacadesAAcrossProcesses::sManager;

TEST_F(FacadesAAcrossProcesses, PictureSettingsRoundTrip) {
    IPicture* pPicture = sManager->getPicture();
    ASSERT_NE(nullptr, pPicture);
    EXPECT_EQ(0, pPicture->setBrightness(50));
    EXPECT_EQ(50, pPicture->getBrightness());
    KV_TV_RGB_GAIN_OFFSET_S stRgb = {100, 200, 300, -4, -5, -6};
    EXPECT_EQ(0, pPicture->setColorTempPara(stRgb));
    KV_TV_RGB_GAIN_OFFSET_S stBack = pPicture->getColorTempPara();
    EXPECT_EQ(0, memcmp(&stRgb, &stBack, sizeof(stRgb)));
    // This record is compared field by field: a bool before ints leaves padding bytes that memcmp
    // would also compare.
    KV_TV_HDR_FIXMODE_S stHdr = {true, 3, 4};
    EXPECT_EQ(0, pPicture->setHdrFixMode(stHdr));
    KV_TV_HDR_FIXMODE_S stHdrBack = pPicture->getHdrFixMode();
    EXPECT_TRUE(stHdrBack.bEnable);
    EXPECT_EQ(3, stHdrBack.s32Mode);
    EXPECT_EQ(4, stHdrBack.s32Value);
    EXPECT_EQ(0, pPicture->enableGameMode(true));
    EXPECT_TRUE(pPicture->isGameModeEnable());
    EXPECT_EQ(0, pPicture->enableGameMode(false));
    EXPECT_FALSE(pPicture->isGameModeEnable());
}

TEST_F(FacadesAAcrossProcesses, AudioVolumeAndMutePerChannel) {
    IAudio* pAudio = sManager->getAudio();
    ASSERT_NE(nullptr, pAudio);
    // Different values on two channels show that the second setter does not overwrite the first.
    EXPECT_EQ(0, pAudio->setVolume(0, 30));
    EXPECT_EQ(0, pAudio->setVolume(1, 12));
    EXPECT_EQ(30, pAudio->getVolume(0));
    EXPECT_EQ(12, pAudio->getVolume(1));
    EXPECT_EQ(0, pAudio->setMute(0, true, 0));
    EXPECT_TRUE(pAudio->getMute(0));
    EXPECT_EQ(0, pAudio->setMute(0, false, 0));
    EXPECT_FALSE(pAudio->getMute(0));
}

TEST_F(FacadesAAcrossProcesses, SourceSystem3DAndPCSettingsRoundTrip) {
    EXPECT_EQ(0, sManager->getSourceManager()->setBootSource(5));
    EXPECT_EQ(5, sManager->getSourceManager()->getBootSource());

    ISystemSetting* pSystem = sManager->getSystemSetting();
    EXPECT_EQ(0, pSystem->setCountry(7));
    EXPECT_EQ(7, pSystem->getCountry());
    std::list<int> lstLock = {5, 6};
    EXPECT_EQ(0, pSystem->setParentLock(2, &lstLock));
    // The 1 already in the list must survive, since the getter appends: {1} and the stored {5, 6}
    // give {1, 5, 6}.
    std::list<int> lstBack = {1};
    EXPECT_EQ(0, pSystem->getParentLock(2, &lstBack));
    EXPECT_EQ((std::list<int>{1, 5, 6}), lstBack);
    EXPECT_STREQ("KVSIM-BOOT-1.0", pSystem->getBootVersion());
    EXPECT_EQ(0, pSystem->UpdateBootLogo("/vendor/etc/logo.img"));

    EXPECT_EQ(0, sManager->getVideo3D()->setDepth(9));
    EXPECT_EQ(9, sManager->getVideo3D()->getDepth());
    EXPECT_EQ(0, sManager->getPCSetting()->setHPosition(12));
    EXPECT_EQ(12, sManager->getPCSetting()->getHPosition());
}

// Runs last: it replaces the host.
TEST_F(FacadesAAcrossProcesses, ZzKilledHostFailsTheRequestAndANewHostServes) {
    IPicture* pPicture = sManager->getPicture();
    ASSERT_EQ(0, pPicture->setContrast(40));
    stopHost(sHost);
    // If the restart below fails, teardown must not signal a pid that has already been reaped.
    sHost = -1;
    // Each lookup of a missing service waits for it a while, so only two requests here.
    EXPECT_EQ(-1, pPicture->getContrast());
    EXPECT_TRUE(sManager->getAudio()->getMute(0));  // a failed request reads as true

    sHost = startHost();
    ASSERT_GT(sHost, 0);
    // The facade obtained before the kill is used again, so it has to find the new host by itself.
    EXPECT_EQ(0, pPicture->setContrast(41));
    EXPECT_EQ(41, pPicture->getContrast());
}

}  // namespace
