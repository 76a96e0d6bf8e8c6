// The media HAL through the passthrough loader: the -impl library opened from
// /vendor/lib/hw and its fetch entry called, as a HAL host or an in-process client does.
#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwandroidmediahal.h>

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <thread>
#include <vector>

using namespace vendor::korvane::hardware::hwandroidmediahal::V2_0;
using android::sp;

namespace {

// The seven sub-services of a root, in getter order; each getter answered exactly once.
std::array<const void*, 7> subServices(const sp<IHwandroidmediahal>& root) {
    std::array<const void*, 7> out{};
    int n = 0;
    auto take = [&](int i) {
        return [&, i](int32_t ret, const auto& p) {
            EXPECT_EQ(0, ret);
            out[i] = static_cast<const void*>(p.get());
            n++;
        };
    };
    EXPECT_TRUE(root->getAout(take(0)).isOk());
    EXPECT_TRUE(root->getVout(take(1)).isOk());
    EXPECT_TRUE(root->getDemux(take(2)).isOk());
    EXPECT_TRUE(root->getAVdevice(take(3)).isOk());
    EXPECT_TRUE(root->getSysDevice(take(4)).isOk());
    EXPECT_TRUE(root->getSMDevice(take(5)).isOk());
    EXPECT_TRUE(root->getKvCommon(take(6)).isOk());
    EXPECT_EQ(7, n);
    return out;
}

}  // namespace

// Eight threads asking at once for every kind, each through its own root, in the first
// requests of the process: one object per kind.
TEST(MediahalLoader, RacingGettersMakeOneObjectPerKind) {
    constexpr int kThreads = 8;
    std::vector<sp<IHwandroidmediahal>> roots;
    for (int i = 0; i < kThreads; i++) roots.push_back(IHwandroidmediahal::getService("race", true));
    std::vector<std::array<const void*, 7>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; i++) {
        threads.emplace_back([&, i] { seen[i] = subServices(roots[i]); });
    }
    for (auto& t : threads) t.join();
    for (int i = 1; i < kThreads; i++) EXPECT_EQ(seen[0], seen[i]) << "thread " << i;
}

TEST(MediahalLoader, TwoFetchesGiveTwoRootsSharingTheSevenSubServices) {
    sp<IHwandroidmediahal> a = IHwandroidmediahal::getService("default", true);
    sp<IHwandroidmediahal> b = IHwandroidmediahal::getService("x", true);
    ASSERT_NE(nullptr, a.get());
    ASSERT_NE(nullptr, b.get());
    EXPECT_FALSE(a->isRemote());
    EXPECT_NE(a.get(), b.get());
    std::array<const void*, 7> sa = subServices(a);
    std::array<const void*, 7> sb = subServices(b);
    EXPECT_EQ(sa, sb);
    EXPECT_EQ(sa, subServices(a));  // a second call gives the same objects
    EXPECT_EQ(7u, std::set<const void*>(sa.begin(), sa.end()).size());
    for (const void* p : sa) EXPECT_NE(nullptr, p);
}
