// The factory, analogue-channel, CEC, HDMI-output and customer facades end to end: this
// test is the client, the HAL host (/vendor/bin/kvhalhost) serves the TV-middleware bridge
// with the simulated middleware inside it, whose control socket shows what it was asked
// and scripts answers. Blobs, lists and records make the round trip through the model.
#include <AtvChannel.h>
#include <CusEx.h>
#include <Factory.h>
#include <HdmiCEC.h>
#include <HdmiTx.h>
#include <KvTVManager.h>

#include <kvtest/process.h>
#include <tvservice/TVServiceControl.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <list>
#include <sstream>
#include <string>
#include <vector>

// The child is started with this process's own environment, so the HAL host sees the same
// variables as the test.
extern char** environ;

using namespace android;
namespace ctl = ::android::tvservice_ctl;

namespace {

constexpr const char kManifest[] = "/tmp/facades_b.manifest";
constexpr const char kHostLog[] = "/tmp/facades_b_host.log";

// Packs each value as four bytes, lowest first: 0x602A becomes 2A 60 00 00. The cast to unsigned
// comes before the shift, so negative values split into their two's complement bytes.
std::string le32(std::initializer_list<int32_t> list) {
    std::string out;
    for (int32_t v : list) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xff));
    }
    return out;
}
std::string text16(const std::u16string& s) {
    std::string out = le32({static_cast<int32_t>(s.size())});
    for (char16_t c : s) {
        out.push_back(static_cast<char>(c & 0xff));
        out.push_back(static_cast<char>(c >> 8));
    }
    out.append(2, '\0');
    while (out.size() % 4) out.push_back('\0');
    return out;
}

// Uses EXPECT rather than ASSERT because a function that returns a value cannot hold a fatal
// assertion. After a failure the test goes on with whatever answer there is.
std::string remoteOk(const std::string& strLine) {
    std::string strAnswer;
    EXPECT_TRUE(ctl::remote(strLine, &strAnswer)) << strLine;
    return strAnswer;
}

// The request images the middleware was given since the last clear.
std::vector<std::string> invokes() {
    std::vector<std::string> out;
    std::istringstream in(remoteOk("journal"));
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string kind, service, pos, active, cb, tid, hex, bytes;
        // The hex image is the seventh word of a journal line. The words between the kind and the
        // image are read just to step over them.
        words >> kind >> service >> pos >> active >> cb >> tid >> hex;
        if (kind != "invoke") continue;
        EXPECT_TRUE(ctl::fromHex(hex, &bytes)) << line;
        out.push_back(bytes);
    }
    return out;
}

class FacadesBAcrossProcesses : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        {
            // The inner block closes the stream, which flushes the manifest to disk before the
            // host is started and reads it.
            std::ofstream m(kManifest);
            m << "vendor.korvane.hardware.hwtvmw@1.0::IHwtvmw default\n";
        }
        FILE* log = fopen(kHostLog, "w");
        ASSERT_NE(nullptr, log);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // Sends the host's stderr to the log file; its stdout stays that of the test.
        posix_spawn_file_actions_adddup2(&fa, fileno(log), 2);
        const char* argv[] = {"/vendor/bin/kvhalhost", kManifest, nullptr};
        // posix_spawn returns the error number itself. It is kept so that the file actions and the
        // log handle are released before the assertion can leave the function.
        int err = posix_spawn(&sHost, argv[0], &fa, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&fa);
        fclose(log);
        ASSERT_EQ(0, err);
        std::string strPid;
        // A successful spawn says only that the process exists. Polling until the control socket
        // answers makes sure the host is up before the manager is created and the first facade
        // call is made.
        ASSERT_TRUE(kvtest::waitUntil([&] { return ctl::remote("pid", &strPid); }, std::chrono::seconds(10)));
        sManager = new KvTVManager;
    }
    static void TearDownTestSuite() {
        // The pid stays -1 when nothing was spawned, and kill with -1 would signal every process
        // the test may reach. The waitpid afterwards reaps the killed host.
        if (sHost > 0) {
            kill(sHost, SIGKILL);
            waitpid(sHost, nullptr, 0);
        }
    }
    // Empties the journal so that each test sees its own requests. Values the model has stored
    // survive a clear, as the customer blob test relies on, and the tests share one host.
    void SetUp() override { ASSERT_EQ("ok\n", remoteOk("clear")); }

    static IFactory* F() { return sManager->getFactory(); }
    static IAtvChannel* A() { return sManager->getAtvChannel(); }
    static IHdmiCEC* C() { return sManager->getHdmiCEC(); }
    static IHdmiTx* T() { return sManager->getHdmiTx(); }
    static ICusEx* X() { return sManager->getCusEx(); }

    static pid_t sHost;
    static sp<KvTVManager> sManager;
};
pid_t FacadesBAcrossProcesses::sHost = -1;
sp<KvTVManager> FacadesBAcrossProcesses::sManager;

TEST_F(FacadesBAcrossProcesses, FactorySettingsAndRecordsRoundTrip) {
    EXPECT_EQ(0, F()->setLvdsSpreadRatio(7));
    EXPECT_EQ(7, F()->getLvdsSpreadRatio());
    KV_TV_RGB_GAIN_OFFSET_S stRgb = {100, 200, 300, -4, -5, -6};
    EXPECT_EQ(0, F()->setColorTemp(2, stRgb));
    KV_TV_RGB_GAIN_OFFSET_S stBack = F()->getColorTemp(2);
    EXPECT_EQ(0, memcmp(&stRgb, &stBack, sizeof(stRgb)));
    KV_TV_RGB_GAIN_OFFSET_S stOther = F()->getColorTemp(3);  // nothing kept: an empty payload
    KV_TV_RGB_GAIN_OFFSET_S stZero = {};
    EXPECT_EQ(0, memcmp(&stZero, &stOther, sizeof(stZero)));
    KV_TV_RECT_S stRect = {1, 2, 3, 4};
    EXPECT_EQ(0, F()->setOverscan(stRect));
    // The width is the third member of the rectangle, so {1, 2, 3, 4} must give 3.
    EXPECT_EQ(3, F()->getOverscan().s32Width);
    EXPECT_STREQ("KVSIM 1920x1080 60Hz", F()->getPanelDescription());
    EXPECT_EQ(0, F()->setMacAddress("02:11:22:33:44:55"));
    EXPECT_STREQ("02:11:22:33:44:55", F()->getMacAddress());

    // The VBO map operations belong to the class and not to the interface, so the facade has to be
    // cast down first.
    Factory* pFactory = dynamic_cast<Factory*>(F());
    ASSERT_NE(nullptr, pFactory);
    EXPECT_EQ(0, pFactory->setVBOMap(3));
    EXPECT_EQ(3, pFactory->getVBOMap());
    EXPECT_EQ(50, F()->getMrvFactoryDrvBlDef());
}

TEST_F(FacadesBAcrossProcesses, UartListRoundTrips) {
    std::list<int> lstIn = {5, -6, 7};
    EXPECT_EQ(0, F()->setUartData(&lstIn, 3));
    // A successful send drains the caller's list, while the read below appends behind what the
    // list already holds: the 1 stays in front.
    EXPECT_TRUE(lstIn.empty());
    std::list<int> lstOut = {1};
    EXPECT_EQ(0, F()->getUartData(&lstOut, 3));
    EXPECT_EQ((std::list<int>{1, 5, -6, 7}), lstOut);
}

TEST_F(FacadesBAcrossProcesses, CustomerInformationRoundTrips) {
    // 1001 is not a multiple of four, so the exact length must survive padding. The step of 31 is
    // odd, so the pattern runs through all 256 byte values, zeros included, and a copy that
    // stopped at a zero byte would show.
    std::string strBlob(1001, '\0');
    for (size_t i = 0; i < strBlob.size(); ++i) strBlob[i] = static_cast<char>((i * 31) % 256);
    EXPECT_EQ(0, F()->setMrvFactoryInfo("cal", strBlob.data(), static_cast<int>(strBlob.size())));
    unsigned char* pu8 = nullptr;
    ASSERT_EQ(1001, F()->getMrvFactoryInfoArray("cal", &pu8));
    ASSERT_NE(nullptr, pu8);
    EXPECT_EQ(strBlob, std::string(reinterpret_cast<char*>(pu8), 1001));
    // The array was allocated for the caller, who releases it with free.
    free(pu8);

    EXPECT_EQ(0, F()->setMrvFactoryInfo("name", "T\xc3\xa9l\xc3\xa9"));
    EXPECT_STREQ("T\xc3\xa9l\xc3\xa9", F()->getMrvFactoryInfoString("name"));
    EXPECT_EQ(0, F()->setMrvFactoryInfo("count", 42LL));
    EXPECT_EQ(42LL, F()->getMrvFactoryInfo("count"));
    EXPECT_EQ(nullptr, F()->getMrvFactoryInfoString("missing"));  // the model answers -1

    // A blob the in-place form cannot carry never reaches the middleware.
    remoteOk("clear");
    std::string strBig(16385, 'b');
    EXPECT_EQ(-1, F()->setMrvFactoryInfo("cal", strBig.data(), 16385));
    EXPECT_TRUE(invokes().empty());
    pu8 = nullptr;
    ASSERT_EQ(1001, F()->getMrvFactoryInfoArray("cal", &pu8));  // the earlier blob is kept
    free(pu8);
}

TEST_F(FacadesBAcrossProcesses, AnalogueChannelsAndProgrammeRecords) {
    EXPECT_EQ(866250, A()->getMaxTuneFreq());
    std::list<int> lst = {9};
    EXPECT_EQ(0, A()->getMtsModeList(&lst));
    EXPECT_EQ((std::list<int>{9, 0, 1}), lst);
    EXPECT_EQ(0, A()->setVolOffset(1, 5));
    EXPECT_EQ(5, A()->getVolOffset(1));
    EXPECT_EQ(0, A()->enableLock(4, false));
    EXPECT_FALSE(A()->isLockEnable(4));

    std::string strProg;
    // One record is seventeen words, the name, then an eighteenth word. Sending it twice after the
    // status word checks that reading the first record ends exactly where the second begins.
    for (int i = 1; i <= 17; ++i) strProg += le32({i});
    strProg += text16(u"Kan\u00e4l Eins Zwei Drei") + le32({18});
    ASSERT_EQ("ok\n", remoteOk("answer " + ctl::toHex(le32({0}) + strProg + strProg)));
    auto lstProg = A()->getProgList();
    ASSERT_EQ(2u, lstProg.size());
    EXPECT_STREQ("Kan\xc3\xa4l Eins Zwei D", lstProg.back().aszProgName);  // 18 bytes
    EXPECT_EQ(17, lstProg.back().s32Value17);
    EXPECT_EQ(18, lstProg.back().s32Value18);

    EXPECT_EQ(0, A()->rename(2, "N\xc3\xa9"));
    auto vecSent = invokes();
    ASSERT_FALSE(vecSent.empty());
    // A text argument follows the operation code and the programme number. The last request is
    // compared because the journal also holds the earlier calls of this test.
    EXPECT_EQ(le32({0x602A, 2}) + text16(u"N\u00e9"), vecSent.back());
}

TEST_F(FacadesBAcrossProcesses, CecDevicesAndMessages) {
    EXPECT_EQ(0, C()->setUIStatus(2, true));
    EXPECT_TRUE(C()->getUIStatus(2));
    EXPECT_EQ(0, C()->setUIStatus(2, false));
    EXPECT_FALSE(C()->getUIStatus(2));

    // The reply is the status 0, then one record: the values 4 and 1, the name, and the value 7.
    ASSERT_EQ("ok\n", remoteOk("answer " + ctl::toHex(le32({0, 4, 1}) + text16(u"Recorder") + le32({7}))));
    auto lstDev = C()->getDeviceList();
    ASSERT_EQ(1u, lstDev.size());
    EXPECT_EQ(4, lstDev.front().s32Value1);
    EXPECT_STREQ("Recorder", lstDev.front().aszOsdName);
    EXPECT_EQ(7, lstDev.front().s32Value3);

    ASSERT_EQ("ok\n", remoteOk("answer " + ctl::toHex(le32({0, 3}))));
    int s32Port = -1;
    EXPECT_EQ(0, C()->getHdmiPortNum(2, &s32Port));
    EXPECT_EQ(3, s32Port);

    // The earlier calls are in the journal too; without this clear the count of one request below
    // would fail.
    remoteOk("clear");
    kvTV_CEC_CMD_S stMsg = {1, 2, 3, {0x44, 0x55}, 2};
    EXPECT_EQ(0, C()->sendMessage(stMsg));
    auto vecSent = invokes();
    ASSERT_EQ(1u, vecSent.size());
    // The first member of the message, 1, does not travel. The image is the code, the second and
    // third values, the operand count and then that many operands.
    EXPECT_EQ(le32({0x5009, 2, 3, 2, 0x44, 0x55}), vecSent[0]);
}

TEST_F(FacadesBAcrossProcesses, HdmiOutputAndCustomerExtension) {
    EXPECT_EQ(0, T()->setTimmingFormat(3));
    EXPECT_EQ(3, T()->getTimmingFormat());
    ASSERT_EQ("ok\n", remoteOk("answer " + ctl::toHex(le32({0, 7, 8, 9}))));
    std::list<int> lst = {1, 2};
    EXPECT_EQ(0, dynamic_cast<HdmiTx*>(T())->getHdcpCapability(&lst));
    EXPECT_EQ((std::list<int>{1, 2, 7, 8, 9}), lst);
    EXPECT_EQ(0, T()->setHdmiFormat(1));
    EXPECT_EQ(le32({0xA009, 1}), invokes().back());

    // The setter answers false when the middleware accepts the value, so false is the good result
    // here.
    EXPECT_FALSE(X()->cus_set_xxx(4));
    EXPECT_EQ(4, X()->cus_get_xxx());
}

}  // namespace
