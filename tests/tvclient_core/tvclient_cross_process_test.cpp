// The TV client library end to end: manager, transport and a facade in this process, the
// HAL host with the TV-middleware bridge and the simulated middleware in another, whose
// control socket scripts answers and shows what it received.
#include <Audio.h>
#include <KvLogControl.h>
#include <KvMwLogTool.h>
#include <KvTVManager.h>
#include <Picture.h>
#include <TVCreator.h>

#include <kvtest/process.h>
#include <tvservice/TVServiceControl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

using namespace ::android;
namespace ctl = ::android::tvservice_ctl;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char kManifest[] = "/tmp/tvclient.manifest";

// Packs each value as four bytes, lowest first, whatever the machine's byte order: {0x1002, 50}
// becomes 02 10 00 00 32 00 00 00. The cast to unsigned keeps the shifts well defined for negative
// values, so -1 gives four ff bytes.
std::string words(std::initializer_list<int32_t> list) {
    std::string out;
    for (int32_t v : list) {
        uint32_t u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xff));
    }
    return out;
}

std::string remoteOk(const std::string& strLine) {
    std::string strAnswer;
    EXPECT_TRUE(ctl::remote(strLine, &strAnswer)) << strLine;
    return strAnswer;
}

// The request bytes of every invoke the middleware saw since the last clear.
std::vector<std::string> invokes() {
    // Only the first and last of the seven blank-separated fields matter here. Lines of another
    // kind, or whose hex does not decode, are dropped without a failure, so the result can be
    // shorter than the journal.
    std::vector<std::string> out;
    std::istringstream in(remoteOk("journal"));
    for (std::string line; std::getline(in, line);) {
        std::istringstream w(line);
        std::string kind, service, pos, active, cb, tid, hex;
        w >> kind >> service >> pos >> active >> cb >> tid >> hex;
        std::string bytes;
        if (kind == "invoke" && ctl::fromHex(hex, &bytes)) out.push_back(bytes);
    }
    return out;
}

// Creates the manager on first use under the lock, so two threads arriving together cannot make
// two of them. The last test relies on this, since it calls here from an async thread as well.
KvTVManager& manager() {
    {
        Mutex::Autolock _l(TVCreator::mITVManagerLock);
        if (TVCreator::mITVManager == nullptr) TVCreator::mITVManager = new KvTVManager();
    }
    return *static_cast<KvTVManager*>(TVCreator::mITVManager.load());
}

class TvClientAcrossProcesses : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The temporary stream closes with this statement, so the manifest is complete on disk
        // before the host is started.
        std::ofstream(kManifest) << "vendor.korvane.hardware.hwtvmw@1.0::IHwtvmw default\n";
        startHost();
        // The log tool asks the middleware for its print level once; let that happen now.
        KvMwLogTool::getLogLevel();
    }
    static void TearDownTestSuite() { sHost.reset(); }
    // Returns once the control socket answers, because scripts sent earlier would fail. The
    // assignment builds the new ChildProcess before it destroys the old one, so a restart has to
    // kill and reap the previous host first.
    static void startHost() {
        sHost = std::make_unique<kvtest::ChildProcess>(std::vector<std::string>{"/vendor/bin/kvhalhost", kManifest});
        std::string strPid;
        ASSERT_TRUE(kvtest::waitUntil([&] { return ctl::remote("pid", &strPid); }, std::chrono::seconds(10)))
            << sHost->stderrText();
    }
    void SetUp() override {
        ASSERT_TRUE(sHost && sHost->started());
        ASSERT_EQ("ok\n", remoteOk("clear"));
        kvlog_ctl::clear();
    }
    static std::unique_ptr<kvtest::ChildProcess> sHost;
};
std::unique_ptr<kvtest::ChildProcess> TvClientAcrossProcesses::sHost;

TEST_F(TvClientAcrossProcesses, APictureSettingIsSetAndReadBack) {
    IPicture* pstPicture = manager().getPicture();
    ASSERT_NE(nullptr, pstPicture);
    EXPECT_EQ(0, pstPicture->setBrightness(50));
    EXPECT_EQ(50, pstPicture->getBrightness());
    // The raw form uses the same command ids as the facade: the journal below shows
    // setBrightness(50) sent as {0x1002, 50}.
    EXPECT_EQ(0, manager().exeCmdSet(0x1002, 37));
    EXPECT_EQ(37, manager().exeCmdGet(0x1003));
    auto seen = invokes();
    ASSERT_EQ(4u, seen.size());
    EXPECT_EQ(words({0x1002, 50}), seen[0]);
    EXPECT_EQ(words({0x1003}), seen[1]);

    IAudio* pstAudio = manager().getAudio();
    ASSERT_NE(nullptr, pstAudio);
    EXPECT_EQ(0, pstAudio->setVolume(1, 23));
    EXPECT_EQ(23, pstAudio->getVolume(1));
}

TEST_F(TvClientAcrossProcesses, ScriptedAnswersReachTheCaller) {
    // The first word of an answer is the status and the next one the value, so {0, 1234} comes
    // back as 1234.
    ASSERT_EQ("ok\n", remoteOk("answer " + ctl::toHex(words({0, 1234}))));
    EXPECT_EQ(1234, manager().exeCmdGet(0x1005));
    ASSERT_EQ("ok\n", remoteOk("answer " + ctl::toHex(words({0, 7, 8, 9}))));
    Parcel out;
    // With a Parcel, the return value carries the status and the parcel only what follows it: {0,
    // 7, 8, 9} leaves the 12 bytes of 7, 8 and 9.
    EXPECT_EQ(0, manager().exeCmdGet(0x1013, out));
    EXPECT_EQ(words({7, 8, 9}), std::string(reinterpret_cast<const char*>(out.data()), out.dataSize()));
    // No reply bytes at all read as status 0, value 0.
    ASSERT_EQ("ok\n", remoteOk("silent"));
    EXPECT_EQ(0, manager().exeCmdGet(0x1005));
}

TEST_F(TvClientAcrossProcesses, AStatusOfMinusOneFailsEveryForm) {
    // The 5 after the status shows that a failed get returns -1 and not the value. The answer is
    // scripted anew before each call so that every form meets the same bytes.
    const std::string strFail = "answer " + ctl::toHex(words({-1, 5}));
    Parcel out;
    ASSERT_EQ("ok\n", remoteOk(strFail));
    EXPECT_EQ(-1, manager().exeCmdGet(0x1003));
    ASSERT_EQ("ok\n", remoteOk(strFail));
    EXPECT_EQ(-1, manager().exeCmdSet(0x1002, 3));
    ASSERT_EQ("ok\n", remoteOk(strFail));
    EXPECT_EQ(-1, manager().exeCmdGet(0x1013, out));
    ASSERT_EQ("ok\n", remoteOk(strFail));
    EXPECT_EQ(-1, manager().exeCmdGet(0x8032, "name", out));
    // The text payload form fails on -1 only.
    ASSERT_EQ("ok\n", remoteOk("answer " + ctl::toHex(words({3, 5}))));
    // Status 3 is not -1, so the call returns 0 rather than 3 and the payload word 5 still
    // arrives.
    EXPECT_EQ(0, manager().exeCmdGet(0x8032, "name", out));
    EXPECT_EQ(words({5}), std::string(reinterpret_cast<const char*>(out.data()), out.dataSize()));
}

// Last: the host dies with a request inside it, nothing serves for a while, then a new
// host serves again.
TEST_F(TvClientAcrossProcesses, ZzAKilledHostFailsTheRequestAndARestartedOneServes) {
    // The journal shows a request while its reply is still held back, so the test can wait for the
    // entry and kill the host with the call inside it.
    ASSERT_EQ("ok\n", remoteOk("delay 3000"));
    auto pending = std::async(std::launch::async, [] { return manager().exeCmdGet(0x1003); });
    ASSERT_TRUE(kvtest::waitUntil([] { return invokes().size() == 1; }, std::chrono::seconds(5)));
    ASSERT_TRUE(sHost->kill(SIGKILL));
    sHost->wait();
    // Readiness is checked with a limit first, because get() alone would block for as long as the
    // call did.
    ASSERT_EQ(std::future_status::ready, pending.wait_for(std::chrono::seconds(5)));
    EXPECT_EQ(-1, pending.get());
    EXPECT_TRUE(kvlog_ctl::contains("KvMW_TVClient", "Error, hwInvoke failed, service is a DEAD_OBJECT."));

    // No service: -1 after the lookup's wait, not a hang.
    kvlog_ctl::clear();
    auto t0 = Clock::now();
    IPicture* pstPicture = manager().getPicture();
    ASSERT_NE(nullptr, pstPicture);
    EXPECT_EQ(-1, pstPicture->setBrightness(10));
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(8));
    EXPECT_TRUE(kvlog_ctl::contains("KvMW_TVClient",
                                    "getService failed. please check hwtvmw@1.0-service start or not."));

    startHost();
    // The facade obtained while no service was up is used again here, so the client has to find
    // the new host by itself.
    EXPECT_EQ(0, pstPicture->setBrightness(61));
    EXPECT_EQ(61, pstPicture->getBrightness());
}

}  // namespace
