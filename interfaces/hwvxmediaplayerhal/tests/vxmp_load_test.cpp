// Loading and unloading the media player libraries: each registers the stub and wrapper
// factories of its own interfaces beside the other's and takes only its own away.
#include <hidl/Static.h>
#include <android/hidl/base/1.0/IBase.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

namespace {

using ::android::hardware::details::getBnConstructorMap;
using ::android::hardware::details::getBsConstructorMap;

const char kLib10[] = "/vendor/lib/vendor.hardware.hwvxmediaplayerhal@1.0.so";
const char kLib11[] = "/vendor/lib/vendor.hardware.hwvxmediaplayerhal@1.1.so";

const std::vector<std::string> k10 = {"IVxMediaPlayer", "IVxMediaPlayerStore", "IVxPlayerMetadata",
                                      "IVxPlayerMetadataStore", "IMediaCallBack"};
const std::vector<std::string> k11 = {"IVxMediaPlayer", "IVxMediaPlayerStore", "IVxPlayerMetadata",
                                      "IVxPlayerMetadataStore"};

// Entries of one version present in both tables (each must be in both or neither).
size_t entries(const char* version, const std::vector<std::string>& names) {
    size_t n = 0;
    for (const std::string& i : names) {
        std::string d = std::string("vendor.hardware.hwvxmediaplayerhal@") + version + "::" + i;
        bool bn = static_cast<bool>(getBnConstructorMap().get(d));
        bool bs = static_cast<bool>(getBsConstructorMap().get(d));
        EXPECT_EQ(bn, bs) << d;
        n += bn ? 1 : 0;
    }
    return n;
}

TEST(VxLoad, FactoriesComeAndGoWithTheirLibrary) {
    const size_t bnBefore = getBnConstructorMap().size();
    const size_t bsBefore = getBsConstructorMap().size();
    EXPECT_EQ(0u, entries("1.0", k10));

    void* h10 = dlopen(kLib10, RTLD_NOW);
    ASSERT_NE(nullptr, h10) << dlerror();
    EXPECT_EQ(5u, entries("1.0", k10));
    // 1.0 brings the buffer queue package along, with its producer's entries.
    const bool producer = static_cast<bool>(
            getBnConstructorMap().get("android.hardware.graphics.bufferqueue@2.0::IGraphicBufferProducer"));
    EXPECT_TRUE(producer);
    const size_t bnWith10 = getBnConstructorMap().size();
    const size_t bsWith10 = getBsConstructorMap().size();
    EXPECT_EQ(bnBefore + 6, bnWith10);

    void* h11 = dlopen(kLib11, RTLD_NOW);
    ASSERT_NE(nullptr, h11) << dlerror();
    EXPECT_EQ(5u, entries("1.0", k10));
    EXPECT_EQ(4u, entries("1.1", k11));
    EXPECT_EQ(bnWith10 + 4, getBnConstructorMap().size());
    EXPECT_EQ(bsWith10 + 4, getBsConstructorMap().size());

    ASSERT_EQ(0, dlclose(h11));
    EXPECT_EQ(nullptr, dlopen(kLib11, RTLD_NOW | RTLD_NOLOAD));  // really gone
    EXPECT_EQ(0u, entries("1.1", k11));
    EXPECT_EQ(5u, entries("1.0", k10));
    EXPECT_EQ(bnWith10, getBnConstructorMap().size());
    EXPECT_EQ(bsWith10, getBsConstructorMap().size());

    ASSERT_EQ(0, dlclose(h10));
    EXPECT_EQ(nullptr, dlopen(kLib10, RTLD_NOW | RTLD_NOLOAD));
    EXPECT_EQ(0u, entries("1.0", k10));
    EXPECT_EQ(bnBefore, getBnConstructorMap().size());
    EXPECT_EQ(bsBefore, getBsConstructorMap().size());

    // Loading 1.1 alone brings 1.0 with it, and unloading it takes both.
    h11 = dlopen(kLib11, RTLD_NOW);
    ASSERT_NE(nullptr, h11) << dlerror();
    EXPECT_EQ(5u, entries("1.0", k10));
    EXPECT_EQ(4u, entries("1.1", k11));
    ASSERT_EQ(0, dlclose(h11));
    EXPECT_EQ(bnBefore, getBnConstructorMap().size());
}

}  // namespace
