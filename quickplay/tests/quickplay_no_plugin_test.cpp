// kvquickplay on a device whose DTV plug-in does not load: the DTV host owns no command, so
// fast play fails as an invoke failure of the host's -2 and quick play goes on to the
// signal and the logo.
#include "quickplay_support.h"

using namespace qptest;
using namespace std::chrono_literals;

namespace {

TEST(QuickPlayNoPlugin, DigitalSourceLogsTheHostsInvokeFailureAndGoesOn) {
    ASSERT_TRUE(kvprop::reset());
    DeviceHosts hosts;
    setProp("prop.service.bootop.type", "quickplay");
    setProp("prop.atv.init", "true");
    setProp("prop.dtv.init", "true");
    setWakeup(7, 20);
    kvtest::ProcessResult stRes = kvtest::runProcess(quickPlayArgv(), 120s);
    ASSERT_TRUE(stRes.bExited) << stRes.strStderr;
    EXPECT_EQ(0, stRes.s32ExitCode) << stRes.strStderr;
    EXPECT_NE(std::string::npos, stRes.strStderr.find("func:[GetAntennaType] invoke failure(-2)")) << stRes.strStderr;
    EXPECT_NE(std::string::npos, stRes.strStderr.find("GetAntennaType is failure"));
    EXPECT_EQ(std::string::npos, stRes.strStderr.find("FastPlayDtv"));  // never sent
    EXPECT_NE(std::string::npos, stRes.strStderr.find("dtv kvquickplay close logo ret is 0"));
    EXPECT_EQ("1\n", sysmgr("count"));
}

}  // namespace
