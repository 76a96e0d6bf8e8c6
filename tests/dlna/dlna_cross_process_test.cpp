// The DLNA service across processes: this test is the client, the HAL host
// (/vendor/bin/kvhalhost) serves vendor.korvane.hardware.hwdlnaservice@1.0-impl as
// "default". The service's proc entries are read through the device's simulated kernel
// (here and with the shell tool kvproc), which reaches them in the host's process; its
// virtual-input events through the driver's journal, which the processes of the run share.
#include <vendor/korvane/hardware/hwdlnaservice/1.0/IHwDlnaService.h>

#include <kvtest/hal_host.h>
#include <kvtest/process.h>
#include <simkernel/sdk_control.h>
#include <simkernel/vinput_control.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using ::android::sp;
using ::android::hardware::Return;
using ::vendor::korvane::hardware::hwdlnaservice::V1_0::IHwDlnaService;
namespace sdk = ::simkernel::sdk;
namespace vin = ::simkernel::vinput;

namespace {

constexpr const char kManifest[] = "/tmp/dlna.manifest";
constexpr const char kHostLog[] = "/tmp/dlna_host.log";

std::vector<std::string> lines(const std::string& strText) {
    std::vector<std::string> vec;
    std::istringstream in(strText);
    for (std::string line; std::getline(in, line);) vec.push_back(line);
    return vec;
}

int32_t ok(const Return<int32_t>& ret) {
    EXPECT_TRUE(ret.isOk()) << ret.description();
    return ret.isOk() ? static_cast<int32_t>(ret) : INT32_MIN;
}

class DlnaAcrossProcesses : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sHost = new kvtest::HalHost(kManifest, "vendor.korvane.hardware.hwdlnaservice@1.0::IHwDlnaService default\n",
                                    kHostLog);
        sService = IHwDlnaService::getService("default");
    }
    static void TearDownTestSuite() {
        sService = nullptr;
        delete sHost;
        sHost = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(sHost->started());
        ASSERT_NE(nullptr, sService.get()) << "no service; host log:\n" << sHost->log();
        vin::clearEvents();
    }
    static std::string read(const std::string& strEntry) {
        std::string strText, strErr;
        EXPECT_TRUE(sdk::procRead("kvdlna", strEntry, &strText, 3000, &strErr)) << strEntry << ": " << strErr;
        return strText;
    }

    static kvtest::HalHost* sHost;
    static sp<IHwDlnaService> sService;
};
kvtest::HalHost* DlnaAcrossProcesses::sHost = nullptr;
sp<IHwDlnaService> DlnaAcrossProcesses::sService;

// The whole life of the proc module in the host, in one test since its state is the
// host's for its whole life.
TEST_F(DlnaAcrossProcesses, ProcEntriesShowWhatTheClientSet) {
    EXPECT_TRUE(sService->isRemote());
    std::string strText, strErr;
    EXPECT_FALSE(sdk::procRead("kvdlna", "URI", &strText, 500, &strErr)) << "entries before KV_Proc_Init";

    ASSERT_EQ(0, ok(sService->KV_Proc_Init()));
    EXPECT_EQ("##############################URI#########################\nNone\n", read("URI"));
    EXPECT_EQ("###########################URIMetaData######################\nNone\n", read("URIMetaData"));
    std::vector<std::string> vecWant = {"###########################DMC Action######################"};
    for (int i = 0; i < 10; ++i) vecWant.push_back(",");
    EXPECT_EQ(vecWant, lines(read("Action"))) << "slots never written print a lone comma";

    // A 2000-character URI is cut to 1024; an empty text crosses as empty.
    std::string strUri = "http://host/" + std::string(1988, 'u');
    EXPECT_EQ(0, ok(sService->setProcURI(strUri)));
    EXPECT_EQ(strUri.substr(0, 1024), lines(read("URI"))[1]);
    EXPECT_EQ(0, ok(sService->setProcURIMetaData("")));
    EXPECT_EQ("###########################URIMetaData######################\n\n", read("URIMetaData"));

    // Eleven actions: the header and the last ten, oldest first.
    for (int i = 1; i <= 11; ++i) {
        EXPECT_EQ(0, ok(sService->setProcDMCAction("Action" + std::to_string(i), "x" + std::to_string(i))));
    }
    EXPECT_EQ(0, ok(sService->setProcDMCActionAppend("-tail")));
    vecWant.resize(1);
    for (int i = 2; i <= 11; ++i) vecWant.push_back("x" + std::to_string(i) + ",Action" + std::to_string(i));
    vecWant.back() += "-tail";
    EXPECT_EQ(vecWant, lines(read("Action")));
    // The same text from a shell of the device.
    kvtest::ProcessResult stCat = kvtest::runProcess({"/system/bin/kvproc", "cat", "kvdlna/Action"});
    EXPECT_EQ(0, stCat.s32ExitCode) << stCat.strStderr;
    EXPECT_EQ(vecWant, lines(stCat.strStdout));

    // Player marks move under "#old:" when a value with "playurl:" arrives.
    EXPECT_EQ(0, ok(sService->DlnaJavaSetProcValue("PlayerTimer", "playurl:http://host/v.mp4", "100")));
    EXPECT_EQ(0, ok(sService->DlnaJavaSetProcValue("PlayerTimer", "prepared", "110")));
    EXPECT_EQ(0, ok(sService->DlnaJavaSetProcValue("PlayerTimer", "started", "120")));
    EXPECT_EQ(0, ok(sService->DlnaJavaSetProcValue("PlayerTimer", "PlayUrl:http://host/w.mp4", "200")));
    std::vector<std::string> vec = lines(read("PlayerTimer"));
    ASSERT_EQ(25u, vec.size());
    EXPECT_EQ("#old:", vec[1]);
    EXPECT_EQ("100,playurl:http://host/v.mp4", vec[2]);
    EXPECT_EQ("110,prepared", vec[11]);
    EXPECT_EQ("120,started", vec[12]);
    EXPECT_EQ("#new:", vec[13]);
    EXPECT_EQ("200,PlayUrl:http://host/w.mp4", vec[14]);
    for (size_t i = 15; i < 25; ++i) EXPECT_EQ(",", vec[i]);

    // Stopped, the entries are gone; the texts are kept for the next start.
    EXPECT_EQ(0, ok(sService->KV_Proc_DeInit()));
    EXPECT_FALSE(sdk::procRead("kvdlna", "URI", &strText, 500, &strErr));
    EXPECT_EQ(0, ok(sService->KV_Proc_Init()));
    EXPECT_EQ(strUri.substr(0, 1024), lines(read("URI"))[1]);
    EXPECT_EQ(0, ok(sService->KV_Proc_DeInit()));
}

TEST_F(DlnaAcrossProcesses, ReportsReachTheDriverInTheHost) {
    EXPECT_EQ(-1, ok(sService->reportVinput(3, 7))) << "before openVinput";
    EXPECT_EQ(-1, ok(sService->openVinput("/tmp")));  // not a character device
    EXPECT_EQ(-1, ok(sService->reportVinput(3, 7)));
    ASSERT_EQ(0, ok(sService->openVinput(vin::kVinputPath)));
    EXPECT_EQ(0, ok(sService->reportVinput(3, 7)));
    EXPECT_EQ(0, ok(sService->closeVinput()));
    EXPECT_EQ(-1, ok(sService->reportVinput(4, 8)));

    auto vec = vin::events();
    ASSERT_EQ(1u, vec.size());
    EXPECT_EQ(sHost->pid(), vec[0].s32Pid);
    EXPECT_EQ(0x40046901ul, vec[0].ulRequest);
    const uint8_t au8Want[16] = {3, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(au8Want, au8Want + 16), vec[0].vecRecord);
    EXPECT_EQ(0, vec[0].lResult);
}

}  // namespace
