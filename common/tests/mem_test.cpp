// Media memory over simulated physical memory, statistics and the memory utilities.
#include <sys/time.h>

#include <cstring>
#include <thread>

#include "common_test_util.h"
#include "kv_mem.h"
#include "kv_mmz.h"
#include "kv_stat.h"
#include "kv_sys.h"

using namespace kvcommontest;

namespace {

class MmzTest : public KernelTest {
protected:
    // Closing the allocator first makes each test open the device afresh, and the cleared journal
    // lets tests count requests from zero.
    void SetUp() override {
        KernelTest::SetUp();
        kv_mpi_mmz_close();
        ctl::clearJournal();
    }
};

// Follows one buffer through allocate, map, look up, unmap and free, first by its visible effects
// and then by the requests the allocator device recorded.
TEST_F(MmzTest, NewMapUnmapDeleteRoundTripThroughPhysicalMemory) {
    uint32_t u32Addr = KV_MMZ_New(36, 4, nullptr, "TDE_CSC");
    ASSERT_NE(u32Addr, 0u);
    auto vecAlloc = sdk::mmzAllocations();
    ASSERT_EQ(vecAlloc.size(), 1u);
    EXPECT_EQ(vecAlloc[0].u32SmmuAddr, u32Addr);
    EXPECT_EQ(vecAlloc[0].strName, "TDE_CSC");
    // A null zone name becomes "iommu".
    EXPECT_EQ(vecAlloc[0].strZone, "iommu");

    auto *pu8 = static_cast<uint8_t *>(KV_MMZ_Map(u32Addr, 0));
    ASSERT_NE(pu8, nullptr);
    // Each byte gets its own value, 0xa0 to 0xc3, so a shifted or partial mapping would fail the
    // comparison below.
    for (int i = 0; i < 36; i++) pu8[i] = static_cast<uint8_t>(0xa0 + i);
    // The bytes are in the physical memory itself: another mapping of it sees them.
    void *pOther = simkernel::physmem::map(vecAlloc[0].u64PhyAddr, 36);
    ASSERT_NE(pOther, nullptr);
    EXPECT_EQ(memcmp(pOther, pu8, 36), 0);
    simkernel::physmem::unmap(pOther, 36);
    uint32_t u32Back = 0, u32Size = 0;
    // A pointer into the middle of the mapping is enough: the answer is the start address and full
    // size of the buffer, not the address 8 bytes in.
    EXPECT_EQ(KV_MMZ_GetPhyaddr(pu8 + 8, &u32Back, &u32Size), 0);
    EXPECT_EQ(u32Back, u32Addr);
    EXPECT_EQ(u32Size, 36u);
    EXPECT_EQ(sdk::mmzAllocations()[0].u32Maps, 1u);

    EXPECT_EQ(KV_MMZ_Unmap(u32Addr), 0);
    EXPECT_EQ(KV_MMZ_Delete(u32Addr), 0);
    EXPECT_TRUE(sdk::mmzAllocations().empty());
    // The address is stale by now, so both calls must fail.
    EXPECT_NE(KV_MMZ_Unmap(u32Addr), 0);
    EXPECT_EQ(KV_MMZ_Delete(u32Addr), -1);

    // The requests as the allocator device got them.
    auto vecReq = requests(sdk::kMmzPath);
    // Five requests come from the successful steps; the failed unmap and the failed delete add one
    // each, so those errors come from the device and not from a check made earlier.
    ASSERT_EQ(vecReq.size(), 7u);
    // "before" is the record as the library passed it in, "after" is the same record once the
    // device had filled it.
    auto stAlloc = recordOf<KV_MMB_USER_REQUEST_S>(vecReq[0].before);
    EXPECT_EQ(vecReq[0].request, KV_IOC_MMB_ALLOC);
    EXPECT_EQ(stAlloc.u32Align, 4096u);  // not the 4 asked for
    EXPECT_EQ(stAlloc.u32Size, 36u);
    EXPECT_STREQ(stAlloc.aszBufName, "TDE_CSC");
    EXPECT_STREQ(stAlloc.aszZoneName, "iommu");
    EXPECT_EQ(recordOf<KV_MMB_USER_REQUEST_S>(vecReq[0].after).u32SmmuAddr, u32Addr);
    EXPECT_EQ(vecReq[1].request, KV_IOC_MMB_USER_REMAP);
    auto stMap = recordOf<KV_MMB_USER_REQUEST_S>(vecReq[1].before);
    EXPECT_EQ(stMap.u32SmmuAddr, u32Addr);
    // Only the low twenty bits are compared; higher flag bits may differ without failing the test.
    EXPECT_EQ(stMap.u32Flags & 0xfffffu, 0x103u);
    // The record holds the user address in 32 bits, so the pointer is narrowed in the same way
    // before comparing.
    EXPECT_EQ(recordOf<KV_MMB_USER_REQUEST_S>(vecReq[1].after).u32UserAddr,
              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pu8)));
    EXPECT_EQ(vecReq[2].request, KV_IOC_MMB_USER_GETPHYADDR);
    EXPECT_EQ(vecReq[3].request, KV_IOC_MMB_USER_UNMAP);
    EXPECT_EQ(recordOf<KV_MMB_USER_REQUEST_S>(vecReq[3].before).u32SmmuAddr, u32Addr);
    EXPECT_EQ(vecReq[4].request, KV_IOC_MMB_FREE);
    EXPECT_EQ(recordOf<KV_MMB_USER_REQUEST_S>(vecReq[4].before).u32SmmuAddr, u32Addr);
    EXPECT_EQ(vecReq[4].result, 0);
}

TEST_F(MmzTest, CachedArgumentAndFlush) {
    uint32_t u32Addr = KV_MMZ_New(8192, 0, "zone", "buf");
    ASSERT_NE(u32Addr, 0u);
    // Drops the allocation request, so that the empty journal after the bad map shows that no
    // request was sent for it.
    ctl::clearJournal();
    // The cached argument accepts 0 or 1; 2 is refused.
    EXPECT_EQ(KV_MMZ_Map(u32Addr, 2), nullptr);
    EXPECT_TRUE(requests(sdk::kMmzPath).empty());
    void *p = KV_MMZ_Map(u32Addr, 1);
    ASSERT_NE(p, nullptr);
    // An argument of 1 selects a different request from the plain remap used for 0.
    EXPECT_EQ(requests(sdk::kMmzPath, KV_IOC_MMB_USER_REMAP_CACHED).size(), 1u);
    memset(p, 0x5a, 8192);  // the whole buffer is mapped
    EXPECT_EQ(KV_MMZ_Flush(u32Addr), 0);
    // Address 0 means flush everything here, whereas Unmap treats 0 as an error further down.
    EXPECT_EQ(KV_MMZ_Flush(0), 0);
    auto vecFlush = requests(sdk::kMmzPath, KV_IOC_MMB_FLUSH);
    ASSERT_EQ(vecFlush.size(), 2u);
    EXPECT_EQ(vecFlush[1].arg, 0u);  // everything: a null argument
    // A count of one shows that the flush of a single buffer was not widened to all memory.
    EXPECT_EQ(sdk::mmzFlushAllCount(), 1u);
    EXPECT_EQ(KV_MMZ_Unmap(u32Addr), 0);
    EXPECT_EQ(KV_MMZ_Delete(u32Addr), 0);
    EXPECT_EQ(KV_MMZ_Unmap(0), -1);
    // A zero size or a missing name gives address 0, which is how the allocation calls report
    // failure.
    EXPECT_EQ(KV_MMZ_New(0, 0, nullptr, "x"), 0u);
    EXPECT_EQ(KV_MMZ_New(16, 0, nullptr, nullptr), 0u);
}

TEST_F(MmzTest, MissingDeviceGivesZeroAddresses) {
    // kAlways keeps the open failing for all the calls below, not just for the first one.
    ctl::failNext(ctl::Op::Open, sdk::kMmzPath, ENOENT, ctl::kAlways);
    EXPECT_EQ(KV_MMZ_New(64, 0, nullptr, "none"), 0u);
    EXPECT_EQ(KV_MMZ_Map(0x10000000u, 0), nullptr);
    EXPECT_EQ(kv_mpi_mmz_new(64, 4096, nullptr, nullptr), 0u);
    EXPECT_EQ(kv_mpi_mmz_map(0x80000000u, 0), nullptr);
    EXPECT_EQ(kv_mpi_mmz_delete(0x80000000u), -1);
    KV_MMZ_BUFFER_RECORD_S stBuf{};
    snprintf(stBuf.aszBufName, sizeof(stBuf.aszBufName), "b");
    stBuf.u32Size = 64;
    EXPECT_EQ(KV_MMZ_Malloc(&stBuf), -1);
    EXPECT_EQ(kv_mpi_mmz_malloc(&stBuf), -1);
    // No call may go on to send a request after its open failed.
    EXPECT_TRUE(requests(sdk::kMmzPath).empty());
}

TEST_F(MmzTest, NamesAreCutToFifteen) {
    // Exactly at the limit: 15 characters fit whole beside the NUL. The next name has 16 and loses
    // its last character, but the allocation still succeeds.
    uint32_t u32Addr = KV_MMZ_New(64, 0, nullptr, "exactly15chars_");
    ASSERT_NE(u32Addr, 0u);
    uint32_t u32Cut = KV_MMZ_New(64, 0, nullptr, "sixteen_chars_16");
    ASSERT_NE(u32Cut, 0u);
    auto vec = sdk::mmzAllocations();
    ASSERT_EQ(vec.size(), 2u);
    EXPECT_EQ(vec[0].strName, "exactly15chars_");
    EXPECT_EQ(vec[1].strName, "sixteen_chars_1");
    KV_MMZ_Delete(u32Addr);
    KV_MMZ_Delete(u32Cut);

    KV_MMZ_BUFFER_RECORD_S stBuf{};
    // Unlike a long string given to KV_MMZ_New, which is cut, a record whose name field has no
    // terminator is refused.
    memset(stBuf.aszBufName, 'n', sizeof(stBuf.aszBufName));  // 16 characters, no NUL
    stBuf.u32Size = 128;
    EXPECT_EQ(kv_mpi_mmz_malloc(&stBuf), -1);
}

TEST_F(MmzTest, BufferRecordsAllocateAndMapInOneCall) {
    KV_MMZ_BUFFER_RECORD_S stBuf{};
    snprintf(stBuf.aszBufName, sizeof(stBuf.aszBufName), "rec");
    stBuf.u32Size = 100;
    // A leftover value, so that the zero expected below proves the call sets this field.
    stBuf.u32StartKernelAddr = 9;
    ASSERT_EQ(KV_MMZ_Malloc(&stBuf), 0);
    EXPECT_NE(stBuf.u32StartPhyAddr, 0u);
    EXPECT_EQ(stBuf.u32StartKernelAddr, 0u);
    ASSERT_NE(stBuf.pu8StartVirAddr, nullptr);
    // The first threshold starts at the buffer size and the second at zero.
    EXPECT_EQ(stBuf.u32Threshold0, 100u);
    EXPECT_EQ(stBuf.u32Threshold1, 0u);
    memset(stBuf.pu8StartVirAddr, 1, 100);
    // The record carries all that the release needs: one call undoes both the mapping and the
    // allocation.
    EXPECT_EQ(KV_MMZ_Free(&stBuf), 0);
    EXPECT_TRUE(sdk::mmzAllocations().empty());

    KV_MMZ_BUFFER_RECORD_S stPhys{};
    snprintf(stPhys.aszBufName, sizeof(stPhys.aszBufName), "phys");
    stPhys.u32Size = 4096;
    ASSERT_EQ(kv_mpi_mmz_malloc(&stPhys), 0);
    auto vec = sdk::mmzAllocations();
    ASSERT_EQ(vec.size(), 1u);
    // This variant hands back the physical address itself, and the allocation has no SMMU address.
    // One is obtained separately below, and is unmapped again before the buffer is freed.
    EXPECT_EQ(vec[0].u64PhyAddr, stPhys.u32StartPhyAddr);
    EXPECT_EQ(vec[0].u32SmmuAddr, 0u);
    uint32_t u32Phys = 0, u32Size = 0;
    EXPECT_EQ(kv_mpi_mmz_get_phy_addr(stPhys.pu8StartVirAddr, &u32Phys, &u32Size), 0);
    EXPECT_EQ(u32Phys, stPhys.u32StartPhyAddr);
    uint32_t u32Smmu = 0;
    EXPECT_EQ(kv_mpi_smmu_map_phyto_smmu(u32Phys, &u32Smmu), 0);
    EXPECT_NE(u32Smmu, 0u);
    EXPECT_EQ(kv_mpi_smmu_unmap_phyfrom_smmu(u32Smmu), 0);
    EXPECT_EQ(kv_mpi_mmz_free(&stPhys), 0);
    EXPECT_TRUE(sdk::mmzAllocations().empty());
    uint8_t au8Sec[52] = {0};
    EXPECT_EQ(kv_mpi_secmem_alloc(au8Sec), 0);
    EXPECT_EQ(kv_mpi_secmem_free(au8Sec), 0);
    EXPECT_EQ(kv_mpi_secmem_alloc(nullptr), -1);
}

TEST_F(MmzTest, FailedMapsReleaseTheAllocation) {
    KV_MMZ_BUFFER_RECORD_S stBuf{};
    snprintf(stBuf.aszBufName, sizeof(stBuf.aszBufName), "fail");
    stBuf.u32Size = 256;
    // The allocation succeeds and only the mapping step fails. The caller gets -1 and no usable
    // buffer, so the call itself has to free the memory or it would leak.
    ctl::failNextIoctl(KV_IOC_MMB_USER_REMAP, ENOMEM);
    EXPECT_EQ(KV_MMZ_Malloc(&stBuf), -1);
    EXPECT_TRUE(sdk::mmzAllocations().empty());
    ctl::failNextIoctl(KV_IOC_MMB_USER_REMAP, ENOMEM);
    EXPECT_EQ(kv_mpi_mmz_malloc(&stBuf), -1);
    EXPECT_TRUE(sdk::mmzAllocations().empty());
    // A buffer whose unmap fails is not freed under its mapping.
    ASSERT_EQ(KV_MMZ_Malloc(&stBuf), 0);
    ctl::failNextIoctl(KV_IOC_MMB_USER_UNMAP, EINVAL);
    EXPECT_EQ(KV_MMZ_Free(&stBuf), -1);
    // Freeing memory that is still mapped would leave the process with a pointer into pages that
    // may be handed out again, so the allocation stays.
    EXPECT_EQ(sdk::mmzAllocations().size(), 1u);
    // The retry works with the same record, so the failed attempt must have left its addresses in
    // place.
    EXPECT_EQ(KV_MMZ_Free(&stBuf), 0);
    EXPECT_TRUE(sdk::mmzAllocations().empty());
}

// ---------------------------------------------------------------- statistics

class StatTest : public KernelTest {
protected:
    // The system has to be started first: the tick and event calls fail without it, as StatStopped
    // shows.
    void SetUp() override {
        KernelTest::SetUp();
        ASSERT_EQ(KV_SYS_Init(), 0);
    }
    void TearDown() override {
        KV_SYS_DeInit();
        KernelTest::TearDown();
    }
};

// A probe measures the time since the previous one, so two probes give one interval, and minimum,
// maximum and average must then be equal.
TEST_F(StatTest, ProbesMeasureIntervalsInTheSharedRecord) {
    KV_STAT_HANDLE_S *pstHandle = nullptr;
    ASSERT_EQ(kv_mpi_stat_thread_register("decoder", &pstHandle), 0);
    ASSERT_NE(pstHandle, nullptr);
    auto vec = sdk::statRecords();
    ASSERT_EQ(vec.size(), 1u);
    EXPECT_EQ(vec[0].strName, "decoder");
    EXPECT_EQ(kv_mpi_stat_thread_probe(pstHandle), 0);  // only stores the time
    EXPECT_EQ(pstHandle->u32Count, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(kv_mpi_stat_thread_probe(pstHandle), 0);
    // The records are fetched again because the first vector is a snapshot taken before the
    // probes.
    vec = sdk::statRecords();
    // Values are in microseconds. The sleep is 20 ms and the bound 15 ms, to allow for clock
    // granularity; there is no upper bound, since a busy machine may sleep longer.
    EXPECT_GE(vec[0].u32Min, 15000u);
    EXPECT_EQ(vec[0].u32Min, vec[0].u32Max);
    EXPECT_EQ(vec[0].u32Avg, vec[0].u32Max);
    EXPECT_EQ(kv_mpi_stat_thread_reset(pstHandle), 0);
    EXPECT_EQ(sdk::statRecords()[0].u32Max, 0u);
    // The stored time is cleared along with the figures, so an interval cannot span the reset.
    EXPECT_EQ(pstHandle->u32LastSec, 0u);
    // Unregistering takes the address of the handle so that it can set it to null; the repeated
    // call below then sees null and fails instead of using a released record.
    EXPECT_EQ(kv_mpi_stat_thread_unregister(&pstHandle), 0);
    EXPECT_EQ(pstHandle, nullptr);
    EXPECT_EQ(kv_mpi_stat_thread_unregister(&pstHandle), -1);
    EXPECT_EQ(kv_mpi_stat_thread_register(nullptr, &pstHandle), -1);
    EXPECT_EQ(kv_mpi_stat_thread_register("x", nullptr), -1);
    EXPECT_EQ(kv_mpi_stat_thread_probe(nullptr), -1);
}

// The probe count is 32-bit: when it wraps the average must not divide by zero.
TEST_F(StatTest, WrappingProbeCountKeepsTheAverage) {
    KV_STAT_HANDLE_S *pstHandle = nullptr;
    ASSERT_EQ(kv_mpi_stat_thread_register("wrap", &pstHandle), 0);
    // Stores a start time; without it the probe after the sleep would only store the time and
    // measure nothing.
    kv_mpi_stat_thread_probe(pstHandle);
    // One more probe takes the count from its maximum to 0, which would be the divisor of the
    // average.
    pstHandle->u32Count = UINT32_MAX;
    pstHandle->u64TotalUs = 123;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(kv_mpi_stat_thread_probe(pstHandle), 0);
    // The count carries on at 1 instead of 0, and an average over one probe is the total itself.
    EXPECT_EQ(pstHandle->u32Count, 1u);
    auto vec = sdk::statRecords();
    EXPECT_EQ(vec[0].u32Avg, static_cast<uint32_t>(pstHandle->u64TotalUs));
    // A clock that went back counts as no time, never as a huge interval.
    pstHandle->u32LastSec += 100;
    // The last probe now seems to lie about 100 seconds in the future. In unsigned arithmetic that
    // difference would become enormous; it must count as 0, which then shows as the minimum.
    EXPECT_EQ(kv_mpi_stat_thread_probe(pstHandle), 0);
    EXPECT_EQ(sdk::statRecords()[0].u32Min, 0u);
    kv_mpi_stat_thread_unregister(&pstHandle);
}

TEST_F(StatTest, FailedRegistrationLeavesNoHandle) {
    // A non-null marker that is never dereferenced: finding null afterwards proves the failed call
    // wrote the handle.
    KV_STAT_HANDLE_S *pstHandle = reinterpret_cast<KV_STAT_HANDLE_S *>(0x1);
    ctl::failNextIoctl(KV_IOC_STAT_REGISTER, EIO);
    EXPECT_EQ(kv_mpi_stat_thread_register("t", &pstHandle), -1);
    EXPECT_EQ(pstHandle, nullptr);
    // Here the registration goes through and mapping the shared record fails; the caller must see
    // the same result, -1 and a null handle.
    ctl::failNextIoctl(KV_IOC_MMB_USER_REMAP, ENOMEM);
    EXPECT_EQ(kv_mpi_stat_thread_register("t", &pstHandle), -1);
    EXPECT_EQ(pstHandle, nullptr);
    ctl::failNextIoctl(KV_IOC_STAT_GETTICK, EIO);
    // The tick call has no separate error code, so a failed request reads as 0.
    EXPECT_EQ(kv_mpi_stat_get_tick(), 0u);
}

TEST_F(StatTest, EventsTickAndResetAll) {
    EXPECT_EQ(kv_mpi_stat_event(3, 44), 0);
    auto vec = sdk::statEvents();
    ASSERT_EQ(vec.size(), 1u);
    EXPECT_EQ(vec[0], std::make_pair(3u, 44u));
    sdk::statSetTick(777);
    EXPECT_EQ(kv_mpi_stat_get_tick(), 777u);
    const uint32_t au32Ld[4] = {1, 2, 3, 4};
    EXPECT_EQ(kv_mpi_stat_notify_low_delay_event(au32Ld), 0);
    EXPECT_EQ(sdk::statLowDelayEvents().size(), 1u);
    EXPECT_EQ(kv_mpi_stat_notify_low_delay_event(nullptr), -1);
    EXPECT_EQ(kv_mpi_stat_thread_reset_all(), 0);
    EXPECT_EQ(sdk::statResetAllCount(), 1u);
}

// Resetting everything works without a start, while the tick and event calls fail. It opens the
// device for itself, and the open count of 0 shows that it closes it again.
TEST(StatStopped, ResetAllOpensAndClosesTheDevice) {
    sdk::reset();
    EXPECT_EQ(kv_mpi_stat_get_tick(), 0u);
    EXPECT_EQ(kv_mpi_stat_event(1, 1), -1);
    EXPECT_EQ(kv_mpi_stat_thread_reset_all(), 0);
    EXPECT_EQ(sdk::statResetAllCount(), 1u);
    EXPECT_EQ(openCount(sdk::kStatPath), 0u);
}

// ---------------------------------------------------------------- memory utilities

TEST(MemUtils, HeapFunctionsAndPools) {
    // A size of zero gives null rather than a unique pointer, and so does a zero element size in
    // KV_CALLOC.
    EXPECT_EQ(KV_MALLOC(1, 0), nullptr);
    EXPECT_EQ(KV_CALLOC(1, 4, 0), nullptr);
    auto *pu8 = static_cast<uint8_t *>(KV_CALLOC(1, 4, 8));
    ASSERT_NE(pu8, nullptr);
    // Four elements of 8 bytes: all 32 must be zero.
    EXPECT_TRUE(std::all_of(pu8, pu8 + 32, [](uint8_t u) { return u == 0; }));
    KV_FREE(1, pu8);
    void *p = KV_MEM_Malloc(2, 10);
    EXPECT_NE(p, nullptr);
    KV_MEM_Free(2, p);
    EXPECT_EQ(KV_MEM_Map(), 0);

    // A pool with room for two items.
    KV_MEM_POOL_S *pstPool = mem_utils_init(2, KV_MEM_POOL_ADP);
    ASSERT_NE(pstPool, nullptr);
    void *pA = mem_utils_malloc(pstPool);
    void *pB = mem_utils_malloc(pstPool);
    EXPECT_NE(pA, nullptr);
    EXPECT_NE(pB, nullptr);
    // Consecutive items lie 28 bytes apart in one block.
    EXPECT_EQ(static_cast<uint8_t *>(pB) - static_cast<uint8_t *>(pA), 28);
    // A full pool returns null; it does not grow. The item number checked next is the count of
    // items in use.
    EXPECT_EQ(mem_utils_malloc(pstPool), nullptr);
    EXPECT_EQ(mem_utils_get_item_no(pstPool), 2u);
    mem_utils_free(pstPool, pA);
    EXPECT_EQ(mem_utils_get_item_no(pstPool), 1u);
    mem_utils_free(pstPool, pA);  // a second free of one item counts once
    EXPECT_EQ(mem_utils_get_item_no(pstPool), 1u);
    // A pointer one byte into an item does not match the start of any item, so the free is ignored
    // and the count stays.
    mem_utils_free(pstPool, reinterpret_cast<uint8_t *>(pA) + 1);  // not an item
    EXPECT_EQ(mem_utils_get_item_no(pstPool), 1u);
    // The freed slot is used again, which also shows that the repeated free did not damage the
    // pool.
    EXPECT_EQ(mem_utils_malloc(pstPool), pA);
    mem_utils_deinit(pstPool);

    // Kind 3 is not known. The pool is still created, marked as unknown, and every allocation from
    // it fails, so callers must check the items as well as the pool.
    KV_MEM_POOL_S *pstNone = mem_utils_init(4, 3);
    ASSERT_NE(pstNone, nullptr);
    EXPECT_EQ(pstNone->u32Kind, KV_MEM_POOL_UNKNOWN);
    EXPECT_EQ(mem_utils_malloc(pstNone), nullptr);
    mem_utils_deinit(pstNone);
    EXPECT_EQ(mem_utils_get_item_no(nullptr), 0u);
    EXPECT_EQ(mem_utils_malloc(nullptr), nullptr);
}

// Records can be added only between init and deinit. The same record is used to add and to delete,
// and deleting it twice fails because the entry is already gone.
TEST(MemUtils, ModuleMemoryRecords) {
    sdk::reset();
    uint8_t au8Rec[56] = {7, 0, 0, 0, 'm'};
    EXPECT_EQ(module_mem_add_module_info(au8Rec), -1);  // not open
    ASSERT_EQ(module_mem_adp_init(), 0);
    EXPECT_EQ(module_mem_add_module_info(au8Rec), 0);
    EXPECT_EQ(sdk::memmgrRecords().size(), 1u);
    EXPECT_EQ(module_mem_del_module_info(au8Rec), 0);
    EXPECT_EQ(module_mem_del_module_info(au8Rec), -1);
    EXPECT_EQ(module_mem_adp_deinit(), 0);
    // Deinit must close the device, leaving no descriptor open for later tests.
    EXPECT_EQ(openCount(sdk::kMemmgrPath), 0u);
}

}  // namespace
