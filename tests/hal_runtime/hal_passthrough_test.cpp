// The passthrough loader and the HAL host's manifest handling, in the client's process.
// The sandbox places the test implementation at the package's passthrough path.
#include <vendor/korvane/hardware/hwtvmw/1.0/IHwtvmw.h>

#include <hidl/HidlPassthroughSupport.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/ServiceManagement.h>
#include <kvtest/hal_host.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hidl::base::V1_0::IBase;
using ::vendor::korvane::hardware::hwtvmw::V1_0::IHwtvmw;
namespace details = ::android::hardware::details;

namespace {

// Runs the HAL host on a manifest; its exit status and what it logged.
int runHost(const std::string& manifestText, std::string* log) {
    kvtest::HalHost host("/tmp/pt.manifest", manifestText, "/tmp/pt.log");
    if (!host.started()) return -1;
    int status = host.waitExit();
    *log = host.log();
    return status;
}

}  // namespace

// getStub: the implementation straight from /vendor/lib/hw/<package>-impl.so, local and
// unwrapped; each fetch makes a new object whatever the instance name.
TEST(Passthrough, GetStubLoadsTheImplementationLibrary) {
    sp<IHwtvmw> a = IHwtvmw::getService("default", true);
    ASSERT_NE(nullptr, a.get());
    EXPECT_FALSE(a->isRemote());
    std::string echoed;
    ASSERT_TRUE(a->hwInvoke("in-process", [&](const hidl_string& r) { echoed = r; }).isOk());
    EXPECT_EQ("in-process", echoed);
    sp<IHwtvmw> b = IHwtvmw::getService("other-name", true);
    ASSERT_NE(nullptr, b.get());
    EXPECT_NE(a.get(), b.get());
    sp<IBase> c = details::loadPassthroughImpl("kvtest.hwtvmw@1.0-impl", "IHwtvmw", "x");
    ASSERT_NE(nullptr, c.get());
    EXPECT_NE(a.get(), c.get());
    // A library without the entry for that interface gives nothing.
    EXPECT_EQ(nullptr, details::loadPassthroughImpl("kvtest.hwtvmw@1.0-impl", "IHwtvmwCallback", "x").get());
}

// Without a service registered, the binder lookup does not fall back to passthrough.
TEST(Passthrough, BinderLookupWithoutAServiceIsNull) {
    EXPECT_EQ(nullptr, IHwtvmw::tryGetService("default").get());
}

TEST(HalHost, RefusesBadManifestsAndReportsMissingLibraries) {
    struct Case {
        const char* manifest;
        int status;
        const char* logged;
    };
    const Case cases[] = {
            {"", 2, "names no HAL"},
            {"# only a comment\n\n", 2, "names no HAL"},
            {"vendor.korvane.hardware.hwtvmw@1.0::IHwtvmw\n", 2, "want"},
            {"not-a-descriptor default\n", 2, "bad interface name"},
            {"a@1.0::IX default lib extra\n", 2, "want"},
            {"vendor.korvane.hardware.hwtvmw@1.0::IHwtvmw default no-such-impl\n", 1, "cannot load"},
            {"vendor.korvane.hardware.hwtvmw@1.0::IHwtvmw default ../lib/libhidlbase\n", 1, "cannot load"},
            {"vendor.korvane.hardware.hwtvmw@1.0::IHwtvmwCallback default kvtest.hwtvmw@1.0-impl\n", 1,
             "cannot load"},
    };
    for (const Case& c : cases) {
        std::string log;
        EXPECT_EQ(c.status, runHost(c.manifest, &log)) << c.manifest << log;
        EXPECT_NE(std::string::npos, log.find(c.logged)) << c.manifest << log;
    }
}
