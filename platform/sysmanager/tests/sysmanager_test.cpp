// The simulated system manager in process: closeBootLogo answers what the control set and
// is counted and journaled; the other methods answer -1; the control socket serves the same.
#include "HwSysManager.h"

#include <sysmanager/SysManagerControl.h>

#include <gtest/gtest.h>

#include <unistd.h>

using ::android::sp;
using namespace ::vendor::korvane::hardware::hwsysmanager::V1_0;
namespace ctl = ::android::sysmanager_ctl;

namespace {

// Calls the service in the test's own process and compares its answers with the journal, first
// through the direct control functions and then through the socket, which the service's
// constructor has started. The journal is process-wide, so the test clears it first, and later
// checks depend on the order of the calls before them.
TEST(SysManagerSim, CloseBootLogoIsCountedJournaledAndAnswersTheSetValue) {
    ctl::clear();
    sp<IHwSysManager> service = implementation::HIDL_FETCH_IHwSysManager("default");
    ASSERT_NE(nullptr, service.get());
    EXPECT_EQ(0, static_cast<int32_t>(service->closeBootLogo()));
    ctl::setCloseBootLogoAnswer(-7);
    EXPECT_EQ(-7, static_cast<int32_t>(service->closeBootLogo()));
    EXPECT_EQ(-1, static_cast<int32_t>(service->reserved01()));
    EXPECT_EQ(-1, static_cast<int32_t>(service->reserved13()));
    // Four calls are journaled but only the two closeBootLogo calls are counted.
    EXPECT_EQ(2u, ctl::closeBootLogoCount());
    auto calls = ctl::journal();
    ASSERT_EQ(4u, calls.size());
    EXPECT_EQ("closeBootLogo", calls[0].strMethod);
    EXPECT_EQ(getpid(), calls[0].s32CallerPid);
    EXPECT_EQ(0, calls[0].s32Answer);
    EXPECT_EQ(-7, calls[1].s32Answer);
    EXPECT_EQ("reserved01", calls[2].strMethod);
    EXPECT_EQ("reserved13", calls[3].strMethod);

    std::string strAnswer;
    ASSERT_TRUE(ctl::remote("count", &strAnswer));
    EXPECT_EQ("2\n", strAnswer);
    ASSERT_TRUE(ctl::remote("answer 5", &strAnswer));
    EXPECT_EQ("ok\n", strAnswer);
    EXPECT_EQ(5, static_cast<int32_t>(service->closeBootLogo()));
    ASSERT_TRUE(ctl::remote("journal", &strAnswer));
    // Searches for one line, since the journal still holds the four earlier calls.
    EXPECT_NE(std::string::npos, strAnswer.find("closeBootLogo " + std::to_string(getpid()) + " 5\n")) << strAnswer;
    ASSERT_TRUE(ctl::remote("answer x", &strAnswer));
    // Position 0 means the answer begins with "error".
    EXPECT_EQ(0u, strAnswer.find("error")) << strAnswer;
    ASSERT_TRUE(ctl::remote("clear", &strAnswer));
    EXPECT_EQ(0u, ctl::closeBootLogoCount());
    // The 0 shows that clear also dropped the answer 5 set over the socket.
    EXPECT_EQ(0, static_cast<int32_t>(service->closeBootLogo()));
}

}  // namespace
