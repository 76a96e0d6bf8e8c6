// The capture buffer is one shared region per process; every value handed out maps the
// same pages.
#include <capturebuffer/CaptureBufferControl.h>
#include <capturebuffer/HidlMemory.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

using ::android::HidlMemory;
using ::android::getHidlMemoryInstance;
using ::android::hardware::hidl_memory;
namespace ctl = ::android::capturebuffer_ctl;

namespace {

// Maps the whole region shared, so a write through one mapping shows in another. MAP_FAILED is not
// a null pointer, hence the conversion for the callers' null checks. The caller unmaps with the
// same size.
uint8_t* mapRegion(const hidl_memory& mem) {
    void* p = mmap(nullptr, mem.size(), PROT_READ | PROT_WRITE, MAP_SHARED, mem.handle()->data[0], 0);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

}  // namespace

TEST(CaptureBuffer, OneRegionPerProcessSharedByEveryValue) {
    // Presence and counters are process-wide, so both are set to a known state before anything is
    // counted.
    ctl::setPresent(true);
    ctl::clearJournal();
    HidlMemory* pstMem = getHidlMemoryInstance();
    ASSERT_NE(nullptr, pstMem);
    EXPECT_EQ(pstMem, getHidlMemoryInstance());

    hidl_memory stFirst = pstMem->getMemoryHandle();
    ASSERT_NE(nullptr, stFirst.handle());
    ASSERT_EQ(1, stFirst.handle()->numFds);
    EXPECT_EQ(ctl::kCaptureBufferSize, stFirst.size());
    EXPECT_EQ(std::string(ctl::kCaptureBufferName), std::string(stFirst.name()));
    struct stat st {};
    ASSERT_EQ(0, fstat(stFirst.handle()->data[0], &st));
    EXPECT_EQ(static_cast<off_t>(ctl::kCaptureBufferSize), st.st_size);
    // Sealed, so no holder can shrink it under another's mapping.
    int s32Seals = fcntl(stFirst.handle()->data[0], F_GET_SEALS);
    EXPECT_EQ(F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL, s32Seals & (F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL));

    // A copy owns a duplicate descriptor of the same region.
    hidl_memory stCopy = stFirst;
    ASSERT_NE(nullptr, stCopy.handle());
    // Different descriptor numbers show that the copy did not merely borrow the first value's
    // handle.
    EXPECT_NE(stFirst.handle()->data[0], stCopy.handle()->data[0]);
    uint8_t* pu8A = mapRegion(stFirst);
    uint8_t* pu8B = mapRegion(stCopy);
    ASSERT_NE(nullptr, pu8A);
    ASSERT_NE(nullptr, pu8B);
    EXPECT_EQ(0, memcmp(pu8A, ctl::kCaptureBufferMagic, 8));
    // The last byte, index 8294399, is used so that the check covers the full length of both
    // mappings.
    pu8A[ctl::kCaptureBufferSize - 1] = 0x5A;
    EXPECT_EQ(0x5A, pu8B[ctl::kCaptureBufferSize - 1]);
    munmap(pu8A, stFirst.size());
    munmap(pu8B, stCopy.size());

    ctl::Journal stJ = ctl::journal();
    // The two instance calls are the one that set pstMem and the one compared with it. Copying
    // stFirst does not go through getMemoryHandle, so that count stays at 1.
    EXPECT_EQ(2u, stJ.u32InstanceCalls);
    EXPECT_EQ(1u, stJ.u32HandleCalls);
}

TEST(CaptureBuffer, AbsentPlatformBufferGivesNull) {
    ctl::setPresent(false);
    EXPECT_EQ(nullptr, getHidlMemoryInstance());
    // Turns the process-wide switch back on, both for the check below and for tests that run
    // later.
    ctl::setPresent(true);
    EXPECT_NE(nullptr, getHidlMemoryInstance());
}
