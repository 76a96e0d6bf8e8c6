// Simulated physical memory: addresses, sharing between maps, exhaustion, threads.
#include <simkernel/sim_control.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace simkernel;

TEST(PhysmemTest, AllocationsArePageAlignedHighAndDistinct) {
    // 100 bytes take one page and 3 * 4096 + 1 take four, which is where the distances in the
    // overlap check below come from.
    uint64_t a = physmem::alloc(100), b = physmem::alloc(3 * 4096 + 1);
    ASSERT_NE(0u, a);
    ASSERT_NE(0u, b);
    EXPECT_GE(a, 0x80000000u);
    EXPECT_LT(b, 0x100000000ull);
    EXPECT_EQ(0u, a % 4096);
    EXPECT_EQ(0u, b % 4096);
    EXPECT_TRUE(b >= a + 4096 || a >= b + 4 * 4096);
    // A request for nothing gives 0, the same value as a failed allocation.
    EXPECT_EQ(0u, physmem::alloc(0));
    physmem::free(a);
    physmem::free(b);
    physmem::free(a);  // twice: ignored
}

TEST(PhysmemTest, MapsOfOneRangeShareBytes) {
    uint64_t phys = physmem::alloc(3 * 4096);
    ASSERT_NE(0u, phys);
    auto *whole = static_cast<uint8_t *>(physmem::map(phys, 3 * 4096));
    // Starts 16 bytes into the second page, so both the page offset and the offset within the page
    // must be honoured.
    auto *tail = static_cast<uint8_t *>(physmem::map(phys + 4096 + 16, 100));  // not page-aligned
    ASSERT_NE(nullptr, whole);
    ASSERT_NE(nullptr, tail);
    EXPECT_EQ(0, whole[5]);  // fresh memory is zero
    // Seven bytes include the terminator, which the string comparison through the other map relies
    // on.
    std::memcpy(whole + 4096 + 16, "shared", 7);
    EXPECT_STREQ("shared", reinterpret_cast<char *>(tail));
    tail[0] = 'S';
    EXPECT_EQ('S', whole[4096 + 16]);

    // Ranges outside the allocation are refused.
    EXPECT_EQ(nullptr, physmem::map(phys + 3 * 4096, 1));
    // Starts inside the last page but is one byte too long: 2 * 4096 + 4097 is 3 * 4096 + 1.
    EXPECT_EQ(nullptr, physmem::map(phys + 2 * 4096, 4097));
    EXPECT_EQ(nullptr, physmem::map(phys - 4096, 4096));
    EXPECT_EQ(nullptr, physmem::map(phys, 0));

    EXPECT_TRUE(physmem::isMapped(tail));
    physmem::unmap(tail, 100);
    EXPECT_FALSE(physmem::isMapped(tail));
    // Freed while whole is still mapped: new maps are refused from here on, but the existing one
    // must stay usable.
    physmem::free(phys);
    EXPECT_EQ(nullptr, physmem::map(phys, 4096));  // freed
    EXPECT_EQ('S', whole[4096 + 16]);              // a map in place keeps its bytes
    physmem::unmap(whole, 3 * 4096);
}

TEST(PhysmemTest, TheLimitBoundsWhatIsHandedOut) {
    const size_t saved = control::physmemLimit();
    EXPECT_EQ(256u << 20, saved);
    // Memory may already be in use, so the limit is set relative to it and leaves exactly 1 MiB,
    // which big then takes entirely.
    const size_t base = control::physmemInUse();
    control::setPhysmemLimit(base + (1u << 20));
    uint64_t big = physmem::alloc(1u << 20);
    ASSERT_NE(0u, big);
    EXPECT_EQ(0u, physmem::alloc(4096));  // exhausted
    physmem::free(big);
    uint64_t again = physmem::alloc(4096);
    EXPECT_EQ(big, again);  // the freed range is reused first
    physmem::free(again);
    EXPECT_EQ(base, control::physmemInUse());
    // Put back so that later tests in the same process do not run under the small limit.
    control::setPhysmemLimit(saved);
}

TEST(PhysmemTest, ConcurrentAllocationsNeverOverlap) {
    constexpr int kThreads = 4, kRounds = 100;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < kRounds; ++i) {
                // Sizes cycle through one, two and three pages, so freed ranges of different
                // lengths get reused.
                uint64_t phys = physmem::alloc(4096 * (1 + i % 3));
                auto *p = static_cast<uint8_t *>(physmem::map(phys, 4096));
                if (!p) {
                    ++wrong;
                    continue;
                }
                // Each thread writes its own value, 1 to 4, so an overlap shows as a foreign byte.
                // Zero is avoided because fresh memory holds it.
                std::memset(p, t + 1, 4096);
                // Gives the other threads a chance to write between the fill and the check.
                std::this_thread::yield();
                for (int k = 0; k < 4096; ++k)
                    if (p[k] != t + 1) {
                        ++wrong;
                        break;
                    }
                physmem::unmap(p, 4096);
                physmem::free(phys);
            }
        });
    }
    for (auto &t : threads) t.join();
    EXPECT_EQ(0, wrong.load());
}
