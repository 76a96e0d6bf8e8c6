// The DLNA service in its client's process: the lookup loads the implementation library
// and hands it out inside its passthrough wrapper; its proc entries and virtual-input
// events are this process's.
#include <vendor/korvane/hardware/hwdlnaservice/1.0/BsHwDlnaService.h>
#include <vendor/korvane/hardware/hwdlnaservice/1.0/IHwDlnaService.h>

#include <simkernel/sdk_control.h>
#include <simkernel/vinput_control.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

using ::android::sp;
using ::android::hardware::Return;
using ::vendor::korvane::hardware::hwdlnaservice::V1_0::BsHwDlnaService;
using ::vendor::korvane::hardware::hwdlnaservice::V1_0::IHwDlnaService;
namespace sdk = ::simkernel::sdk;
namespace vin = ::simkernel::vinput;

namespace {

// A call that fails in transport fails the test here and comes back as INT32_MIN. None of the
// results expected below, 0 and -1, equals that, so the caller's own comparison fails as well.
int32_t ok(const Return<int32_t>& ret) {
    EXPECT_TRUE(ret.isOk()) << ret.description();
    return ret.isOk() ? static_cast<int32_t>(ret) : INT32_MIN;
}

TEST(DlnaPassthrough, StateSetThroughTheWrapperIsPublishedHere) {
    sp<IHwDlnaService> service = IHwDlnaService::getService("default");
    ASSERT_NE(nullptr, service.get());
    EXPECT_FALSE(service->isRemote());
    EXPECT_NE(nullptr, dynamic_cast<BsHwDlnaService*>(service.get())) << "handed out inside its wrapper";

    ASSERT_EQ(0, ok(service->KV_Proc_Init()));
    size_t szEntries = 0;
    // Each comparison adds 0 or 1, so entries of other directories do not disturb the count.
    for (const auto& e : sdk::procEntries()) szEntries += e.strDir == "kvdlna";
    EXPECT_EQ(4u, szEntries) << "the entries are this process's";

    EXPECT_EQ(0, ok(service->setProcURI("http://host/p.mp4")));
    EXPECT_EQ(0, ok(service->setProcDMCAction("Stop", "now")));
    std::string strText;
    ASSERT_TRUE(sdk::procRead("kvdlna", "URI", &strText));
    EXPECT_EQ("##############################URI#########################\nhttp://host/p.mp4\n", strText);
    ASSERT_TRUE(sdk::procRead("kvdlna", "Action", &strText));
    // The stored line has the second argument first, so ("Stop", "now") reads "now,Stop". The
    // newlines around it in the search text make it match a whole line and not part of a longer
    // one.
    EXPECT_NE(std::string::npos, strText.find("\nnow,Stop\n")) << strText;

    vin::clearEvents();
    // With no driver open the report is refused with -1 and must leave no event. The journal is
    // cleared just before, so the single event counted below can only come from the report made
    // between open and close.
    EXPECT_EQ(-1, ok(service->reportVinput(3, 7)));
    ASSERT_EQ(0, ok(service->openVinput(vin::kVinputPath)));
    EXPECT_EQ(0, ok(service->reportVinput(3, 7)));
    EXPECT_EQ(0, ok(service->closeVinput()));
    auto vec = vin::events();
    ASSERT_EQ(1u, vec.size());
    // The implementation runs in this process, so the driver sees this pid and not that of a
    // separate host.
    EXPECT_EQ(getpid(), vec[0].s32Pid);
    EXPECT_EQ(3, vec[0].word(0));
    EXPECT_EQ(7, vec[0].word(1));

    EXPECT_EQ(0, ok(service->KV_Proc_DeInit()));
    EXPECT_FALSE(sdk::procRead("kvdlna", "URI", &strText, 300));
}

}  // namespace
