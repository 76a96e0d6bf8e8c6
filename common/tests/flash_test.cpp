// Flash access over the chips of the boot arguments:
//   blkdevparts=mmcblk0:1M(fastboot),2M(misc),-(userdata);sdda:-(card) mtdparts=mtd0:1M(boot),4M(kernel),-(rest)
// with mtd0 64 MiB, mmcblk0 16 MiB and sdda 8 MiB. The chips' block devices are regular files that
// each test makes afresh under /dev/block; /dev/mtd/mtd0 is the simulated MTD device.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <mtd/mtd-abi.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "common_test_util.h"
#include "kv_flash.h"

using namespace kvcommontest;

namespace {

// Opens flash partitions by name, type or address, moves bytes through the returned handles, and
// checks the outcome in two places: the API's own return values and the backing files or the ioctl
// journal. An MTD erase is expected as a request to the MTD device, while reads, writes and the
// other chips' erases must leave that device alone. Handles live in a table shared by the whole
// process, so each test has to give its handles back. The refusal cases pair an error return with
// proof that no byte moved or no request was sent.
constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = 1024 * 1024;
const char kMtdBlock[] = "/dev/block/mtd0";
const char kEmmcBlock[] = "/dev/block/mmcblk0";
const char kSdBlock[] = "/dev/block/sdda";
const char kMtdDev[] = "/dev/mtd/mtd0";

// Truncating and then growing the file leaves a sparse file that reads as zeros, which is why
// tests can expect 0 in bytes nobody wrote. The mkdir result is ignored because the directory may
// already exist. A failed ASSERT here leaves only this helper, not the calling test.
void makeChip(const char *pszPath, uint64_t u64Size) {
    mkdir("/dev/block", 0755);
    int fd = open(pszPath, O_RDWR | O_CREAT | O_TRUNC | O_LARGEFILE | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << pszPath;
    ASSERT_EQ(ftruncate64(fd, static_cast<off64_t>(u64Size)), 0);
    close(fd);
}

// Reads the backing file through its own descriptor, so a wrong partition offset in the flash code
// cannot cancel itself out as it could in a write and read back. It uses EXPECT because ASSERT
// needs a function that returns void.
std::vector<uint8_t> chipBytes(const char *pszPath, uint64_t u64Offset, size_t szLen) {
    std::vector<uint8_t> vec(szLen);
    int fd = open(pszPath, O_RDONLY | O_LARGEFILE | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(pread64(fd, vec.data(), szLen, static_cast<off64_t>(u64Offset)), static_cast<ssize_t>(szLen));
    close(fd);
    return vec;
}

// Since i * 7 repeats every 256 bytes in a uint8_t, the i >> 8 term shifts each 256-byte stretch
// by one. With seed 1, byte 0 is 1 and byte 256 is 2, so data misplaced by 256 bytes does not
// compare equal.
std::vector<uint8_t> pattern(size_t szLen, uint8_t u8Seed) {
    std::vector<uint8_t> vec(szLen);
    for (size_t i = 0; i < szLen; i++) vec[i] = static_cast<uint8_t>(u8Seed + i * 7 + (i >> 8));
    return vec;
}

// Every journal entry of the MTD device (open, ioctl, close).
std::vector<ctl::Request> mtdRequests() {
    std::vector<ctl::Request> vec;
    for (auto &r : ctl::journal()) {
        // Matching on the path alone keeps opens and closes, which requests() drops. An empty
        // result therefore means the device was not even opened.
        if (r.path == kMtdDev) vec.push_back(r);
    }
    return vec;
}

// Gives each test zero-filled chips of known size, an empty journal and, through the sweep in
// TearDown, a handle table with no leftovers.
class FlashTest : public ::testing::Test {
protected:
    void SetUp() override {
        makeChip(kMtdBlock, 64 * kMiB);
        makeChip(kEmmcBlock, 16 * kMiB);
        makeChip(kSdBlock, 8 * kMiB);
        ctl::clearInjections();
        ctl::clearJournal();
    }
    void TearDown() override {
        // Sweeps all slots without tracking which are open, relying on kv_flash_close returning 0
        // for a closed one. A handle left behind would shift the numbers that ThirtyTwoHandles and
        // ConcurrentHandles expect to start at 0.
        for (int i = 0; i < KV_FLASH_HANDLE_MAX; i++) kv_flash_close(i);
        // An injected failure that no ioctl consumed would otherwise hit the next test.
        ctl::clearInjections();
    }
};

TEST_F(FlashTest, RestByNameIsTheRangeAfterBootAndKernel) {
    int h = kv_flash_open_by_name("rest");
    ASSERT_GE(h, 0);
    KV_FLASH_INFO_RECORD_S stInfo;
    ASSERT_EQ(kv_flash_get_info(h, &stInfo), 0);
    EXPECT_EQ(stInfo.u64ChipSize, 64 * kMiB);
    // The open-ended partition takes what the fixed ones leave: 64 - 1 - 4 = 59 MiB, starting at 5
    // MiB.
    EXPECT_EQ(stInfo.u64PartSize, 59 * kMiB);
    EXPECT_EQ(stInfo.u64BlockSize, 0x10000u);
    EXPECT_EQ(stInfo.u32FlashType, KV_FLASH_TYPE_MTD);

    // Its first and last bytes are the chip's bytes 5 MiB and 64 MiB - 1.
    const auto vecHead = pattern(4096, 1);
    const auto vecTail = pattern(16, 2);
    ASSERT_EQ(kv_flash_write(h, 0, vecHead.data(), vecHead.size(), KV_FLASH_WRITE_NORMAL), 4096);
    ASSERT_EQ(kv_flash_write(h, 59 * kMiB - 16, vecTail.data(), vecTail.size(), KV_FLASH_WRITE_NORMAL), 16);
    EXPECT_EQ(chipBytes(kMtdBlock, 5 * kMiB, 4096), vecHead);
    EXPECT_EQ(chipBytes(kMtdBlock, 5 * kMiB - 1, 1), std::vector<uint8_t>{0});  // kernel untouched
    EXPECT_EQ(chipBytes(kMtdBlock, 64 * kMiB - 16, 16), vecTail);

    std::vector<uint8_t> vecBack(4096);
    ASSERT_EQ(kv_flash_read(h, 0, vecBack.data(), vecBack.size()), 4096);
    EXPECT_EQ(vecBack, vecHead);
    // Shrinks the buffer and zeroes it, so bytes left from the first read cannot pass for the
    // tail.
    vecBack.assign(16, 0);
    ASSERT_EQ(kv_flash_read(h, 59 * kMiB - 16, vecBack.data(), 16), 16);
    EXPECT_EQ(vecBack, vecTail);
    EXPECT_TRUE(mtdRequests().empty());  // reads and writes use the block device only
}

TEST_F(FlashTest, TransfersStayInTheirRange) {
    int h = kv_flash_open_by_type_and_name(KV_FLASH_TYPE_MTD, "kernel");  // 4 MiB at 1 MiB
    ASSERT_GE(h, 0);
    struct Case {
        uint64_t u64Addr;
        uint32_t u32Len;
        int s32Ret;
    };
    // A range may end exactly at 4 MiB, and a zero length is accepted even at the end. The
    // wrapping pairs matter because their sums look small: UINT64_MAX - 0xfff plus 0x2000 gives
    // 0x1000, which a plain comparison of the sum with 4 MiB would let through.
    const Case astCases[] = {
        {0, 1, 1},
        {4 * kMiB - 1, 1, 1},           // the last byte
        {4 * kMiB - 1, 2, -1},          // one past it
        {4 * kMiB, 1, -1},
        {4 * kMiB, 0, 0},
        {UINT64_MAX, 2, -1},            // addr + len wraps to 1
        {UINT64_MAX - 0xfff, 0x2000, -1},
        {0, 0x80000000u, -1},           // above INT_MAX: never a transfer
        {0, UINT32_MAX, -1},
    };
    std::vector<uint8_t> vecBuf(0x2000);  // lengths above it must fail before the buffer is used
    for (const Case &c : astCases) {
        SCOPED_TRACE(std::to_string(c.u64Addr) + "+" + std::to_string(c.u32Len));
        EXPECT_EQ(kv_flash_write(h, c.u64Addr, vecBuf.data(), c.u32Len, KV_FLASH_WRITE_NORMAL), c.s32Ret);
        EXPECT_EQ(kv_flash_read(h, c.u64Addr, vecBuf.data(), c.u32Len), c.s32Ret);
    }
    // The last byte of the range is the chip's byte 5 MiB - 1.
    const uint8_t u8Mark = 0xa5;
    ASSERT_EQ(kv_flash_write(h, 4 * kMiB - 1, &u8Mark, 1, KV_FLASH_WRITE_NORMAL), 1);
    // Reads across the boundary: 0xa5 is the last byte of kernel, and the 0 after it is the first
    // byte of rest, still unwritten.
    EXPECT_EQ(chipBytes(kMtdBlock, 5 * kMiB - 1, 2), (std::vector<uint8_t>{0xa5, 0}));
}

TEST_F(FlashTest, EraseOutsideTheRangeSendsNoRequest) {
    int h = kv_flash_open_by_name("rest");  // 59 MiB at 5 MiB
    ASSERT_GE(h, 0);
    struct Case {
        uint64_t u64Addr;
        uint64_t u64Len;
    };
    // Both wrapping pairs are aligned to 64 KiB and add up to exactly 0, so neither an alignment
    // check nor a comparison of the sum would stop them. In the second case 58 MiB + 960 KiB + 128
    // KiB ends 64 KiB past the partition.
    const Case astCases[] = {
        {59 * kMiB, 64 * kKiB},                    // just past the end
        {58 * kMiB + 960 * kKiB, 128 * kKiB},      // over the end
        {0, 60 * kMiB},
        {UINT64_MAX - 0xffff, 0x10000},            // wraps
        {64 * kKiB, UINT64_MAX - 0xffff},          // wraps
        {0, 0x80000000ull},                        // above INT_MAX
        {0, UINT64_MAX},
        {32 * kKiB, 64 * kKiB},                    // inside but not on a 64 KiB block
        {0, 32 * kKiB},
    };
    for (const Case &c : astCases) {
        SCOPED_TRACE(std::to_string(c.u64Addr) + "+" + std::to_string(c.u64Len));
        EXPECT_EQ(kv_flash_erase(h, c.u64Addr, c.u64Len), -1);
    }
    // Checked once after the loop, since an open or ioctl caused by any of the cases would still
    // be in the journal.
    EXPECT_TRUE(mtdRequests().empty());
    StdoutCapture stOut;
    EXPECT_EQ(kv_flash_erase(h, 59 * kMiB, 64 * kKiB), -1);
    // Calling text() twice is fine: stdout is restored only the first time, and the captured file
    // is read again from its start.
    EXPECT_NE(stOut.text().find(" spi_flash_erase_check["), std::string::npos) << stOut.text();
}

TEST_F(FlashTest, EraseIsOneMtdRequestForTheChipRange) {
    int h = kv_flash_open_by_name("rest");
    ASSERT_GE(h, 0);
    const auto vecData = pattern(256 * kKiB, 3);
    ASSERT_EQ(kv_flash_write(h, 0, vecData.data(), vecData.size(), KV_FLASH_WRITE_NORMAL), 256 * 1024);
    // Drops what the setup logged, so the indexes 0 to 2 below refer to the erase alone.
    ctl::clearJournal();

    ASSERT_EQ(kv_flash_erase(h, 64 * kKiB, 128 * kKiB), 128 * 1024);
    auto vecReq = mtdRequests();
    ASSERT_EQ(vecReq.size(), 3u);
    EXPECT_EQ(vecReq[0].op, ctl::Op::Open);
    EXPECT_EQ(vecReq[1].op, ctl::Op::Ioctl);
    EXPECT_EQ(vecReq[1].request, static_cast<unsigned long>(MEMERASE64));
    // Decodes the ioctl argument from the journal; recordOf also checks that its size is that of
    // erase_info_user64. The start must be a chip address: handle offset 64 KiB becomes 5 MiB + 64
    // KiB.
    auto stErase = recordOf<erase_info_user64>(vecReq[1].before);
    EXPECT_EQ(stErase.start, 5 * kMiB + 64 * kKiB);
    EXPECT_EQ(stErase.length, 128 * kKiB);
    EXPECT_EQ(vecReq[1].result, 0);
    EXPECT_EQ(vecReq[2].op, ctl::Op::Close);

    std::vector<uint8_t> vecBack(256 * kKiB);
    ASSERT_EQ(kv_flash_read(h, 0, vecBack.data(), vecBack.size()), 256 * 1024);
    std::vector<uint8_t> vecWant = vecData;
    // Handle bytes 64 KiB up to 192 KiB become 0xff, while the 64 KiB on either side must keep the
    // pattern.
    std::fill(vecWant.begin() + 64 * kKiB, vecWant.begin() + 192 * kKiB, 0xff);
    EXPECT_TRUE(vecBack == vecWant);

    // A failed request is reported.
    ctl::failNextIoctl(MEMERASE64, EIO);
    EXPECT_EQ(kv_flash_erase(h, 0, 64 * kKiB), -1);
}

TEST_F(FlashTest, WriteCanEraseFirst) {
    int h = kv_flash_open_by_name("boot");
    ASSERT_GE(h, 0);
    // One whole 64 KiB block, because the erase that precedes the write has to be block-aligned on
    // MTD.
    const auto vecData = pattern(64 * kKiB, 4);
    ASSERT_EQ(kv_flash_write(h, 0, vecData.data(), vecData.size(), KV_FLASH_WRITE_ERASE_FIRST), 64 * 1024);
    auto vecReq = requests(kMtdDev, MEMERASE64);
    ASSERT_EQ(vecReq.size(), 1u);
    EXPECT_EQ(recordOf<erase_info_user64>(vecReq[0].before).length, 64 * kKiB);
    // Finding the data rather than 0xff shows that the erase came before the write.
    EXPECT_EQ(chipBytes(kMtdBlock, 0, vecData.size()), vecData);

    // Other flags are refused before anything happens.
    ctl::clearJournal();
    for (uint32_t u32Flags : {1u, 3u, 0x80000000u}) {
        EXPECT_EQ(kv_flash_write(h, 0, vecData.data(), 16, u32Flags), -1) << u32Flags;
    }
    EXPECT_TRUE(mtdRequests().empty());

    // A failed erase still writes, and says so.
    ctl::failNextIoctl(MEMERASE64, EIO);
    // Uses another seed than the first write, so old contents cannot pass for the new ones.
    const auto vecNew = pattern(64 * kKiB, 9);
    {
        // The inner scope ends the capture before the chip is compared, so a failure report from
        // that comparison reaches the real stdout.
        StdoutCapture stOut;
        EXPECT_EQ(kv_flash_write(h, 0, vecNew.data(), vecNew.size(), KV_FLASH_WRITE_ERASE_FIRST), 64 * 1024);
        EXPECT_NE(stOut.text().find("Failed to erase flash before writing, flash writing probably is not effect."),
                  std::string::npos);
    }
    EXPECT_EQ(chipBytes(kMtdBlock, 0, vecNew.size()), vecNew);
}

TEST_F(FlashTest, EmmcEraseWritesOnesOverTheRangeOnly) {
    int h = kv_flash_open_by_name("userdata");  // 13 MiB at 3 MiB of mmcblk0
    ASSERT_GE(h, 0);
    KV_FLASH_INFO_RECORD_S stInfo;
    ASSERT_EQ(kv_flash_get_info(h, &stInfo), 0);
    EXPECT_EQ(stInfo.u64ChipSize, 16 * kMiB);
    EXPECT_EQ(stInfo.u64PartSize, 13 * kMiB);
    EXPECT_EQ(stInfo.u64BlockSize, 512u);
    EXPECT_EQ(stInfo.u32FlashType, KV_FLASH_TYPE_EMMC);

    const auto vecData = pattern(20000, 5);
    ASSERT_EQ(kv_flash_write(h, 100, vecData.data(), vecData.size(), KV_FLASH_WRITE_NORMAL), 20000);
    ASSERT_EQ(kv_flash_erase(h, 1000, 9000), 9000);  // two whole pieces and a short one
    std::vector<uint8_t> vecWant = vecData;
    // The erase covers handle bytes 1000 up to 10000, and the pattern starts at handle byte 100,
    // hence indexes 900 to 9900. Comparing all 20000 bytes also checks that both sides survived.
    std::fill(vecWant.begin() + 900, vecWant.begin() + 9900, 0xff);
    EXPECT_TRUE(chipBytes(kEmmcBlock, 3 * kMiB + 100, vecData.size()) == vecWant);
    // Eleven bytes from 10 before the end go one byte too far, while the next call's ten fit
    // exactly. Unlike MTD, this chip takes erases at any byte position and length.
    EXPECT_EQ(kv_flash_erase(h, 13 * kMiB - 10, 11), -1);
    EXPECT_EQ(kv_flash_erase(h, 13 * kMiB - 10, 10), 10);
    // Starts one byte before the erased ten, so the leading 0 shows that the erase did not begin
    // early.
    EXPECT_EQ(chipBytes(kEmmcBlock, 16 * kMiB - 11, 11),
              (std::vector<uint8_t>{0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}));
    EXPECT_TRUE(mtdRequests().empty());
}

TEST_F(FlashTest, InformationPerFlashType) {
    struct Case {
        const char *pszName;
        uint32_t u32Type;
        uint64_t u64Chip;
        uint64_t u64Part;
        uint64_t u64Block;
    };
    const Case astCases[] = {
        {"boot", KV_FLASH_TYPE_MTD, 64 * kMiB, 1 * kMiB, 0x10000},
        {"misc", KV_FLASH_TYPE_EMMC, 16 * kMiB, 2 * kMiB, 512},
        {"card", KV_FLASH_TYPE_SD, 8 * kMiB, 8 * kMiB, 4096},
    };
    for (const Case &c : astCases) {
        int h = kv_flash_open_by_name(c.pszName);
        ASSERT_GE(h, 0) << c.pszName;
        KV_FLASH_INFO_RECORD_S stInfo;
        // Fills the record with a value no field should hold, so a field the call leaves unset
        // fails the comparison.
        memset(&stInfo, 0xee, sizeof(stInfo));
        ASSERT_EQ(kv_flash_get_info(h, &stInfo), 0);
        EXPECT_EQ(stInfo.u32FlashType, c.u32Type) << c.pszName;
        EXPECT_EQ(stInfo.u64ChipSize, c.u64Chip) << c.pszName;
        EXPECT_EQ(stInfo.u64PartSize, c.u64Part) << c.pszName;
        EXPECT_EQ(stInfo.u64BlockSize, c.u64Block) << c.pszName;
    }
    // SD erases as eMMC does: ones over the range, no MTD request.
    int h = kv_flash_open_by_type_and_name(KV_FLASH_TYPE_SD, "card");
    // A length of 4097 is not a multiple of the reported 4096-byte block, so SD erases need no
    // block alignment either.
    ASSERT_EQ(kv_flash_erase(h, 8 * kMiB - 4097, 4097), 4097);
    EXPECT_EQ(chipBytes(kSdBlock, 8 * kMiB - 4098, 2), (std::vector<uint8_t>{0, 0xff}));
    EXPECT_TRUE(mtdRequests().empty());
}

TEST_F(FlashTest, OpenByAddress) {
    // The arguments are start and length, so the handle covers chip bytes 1 MiB up to 3 MiB.
    int h = kv_flash_open_by_type_and_addr(KV_FLASH_TYPE_EMMC, 1 * kMiB, 2 * kMiB);
    ASSERT_GE(h, 0);
    KV_FLASH_INFO_RECORD_S stInfo;
    ASSERT_EQ(kv_flash_get_info(h, &stInfo), 0);
    EXPECT_EQ(stInfo.u64PartSize, 16 * kMiB);  // no partition: the chip's size
    const auto vecData = pattern(512, 6);
    ASSERT_EQ(kv_flash_write(h, 2 * kMiB - 512, vecData.data(), 512, KV_FLASH_WRITE_NORMAL), 512);
    EXPECT_EQ(chipBytes(kEmmcBlock, 3 * kMiB - 512, 512), vecData);
    // One byte later than the write above, so it would end at 2 MiB + 1. The chip has room there;
    // the limit is the length given at open.
    EXPECT_EQ(kv_flash_write(h, 2 * kMiB - 511, vecData.data(), 512, KV_FLASH_WRITE_NORMAL), -1);

    struct Case {
        uint32_t u32Type;
        uint64_t u64Addr;
        uint64_t u64Len;
    };
    // An empty range is refused here, although a transfer of length 0 is accepted. The wrapping
    // pairs add up to 0 and 1, so the sum alone would look as if it fitted the chip.
    const Case astCases[] = {
        {KV_FLASH_TYPE_ANY, 0, 1}, {9, 0, 1},
        {KV_FLASH_TYPE_MTD, 0, 0},
        {KV_FLASH_TYPE_MTD, 64 * kMiB, 1}, {KV_FLASH_TYPE_MTD, 0, 64 * kMiB + 1},
        {KV_FLASH_TYPE_MTD, 1, UINT64_MAX},           // wraps
        {KV_FLASH_TYPE_MTD, UINT64_MAX, 2},
        {KV_FLASH_TYPE_SD, 8 * kMiB - 1, 2},
    };
    for (const Case &c : astCases) {
        EXPECT_EQ(kv_flash_open_by_type_and_addr(c.u32Type, c.u64Addr, c.u64Len), -1)
            << c.u32Type << " " << c.u64Addr << "+" << c.u64Len;
    }
    // Exactly the chip's size is accepted, one byte more than that was refused above.
    int hAll = kv_flash_open_by_type_and_addr(KV_FLASH_TYPE_MTD, 0, 64 * kMiB);
    ASSERT_GE(hAll, 0);
    ASSERT_EQ(kv_flash_get_info(hAll, &stInfo), 0);
    EXPECT_EQ(stInfo.u32FlashType, KV_FLASH_TYPE_MTD);
    EXPECT_EQ(kv_flash_erase(hAll, 63 * kMiB, 1 * kMiB), 1024 * 1024);
}

TEST_F(FlashTest, ThirtyTwoHandles) {
    std::vector<int> vecHandles;
    for (int i = 0; i < KV_FLASH_HANDLE_MAX; i++) {
        int h = kv_flash_open_by_name(i % 2 ? "misc" : "kernel");
        // Slots are handed out from 0 upwards, so the handle equals the loop index only while the
        // table started empty.
        ASSERT_EQ(h, i);
        vecHandles.push_back(h);
    }
    {
        StdoutCapture stOut;
        EXPECT_EQ(kv_flash_open_by_name("kernel"), -1);
        EXPECT_NE(stOut.text().find("Failed to get valid handle"), std::string::npos);
    }
    EXPECT_EQ(kv_flash_close(5), 0);
    // Slot 5 is the only free one, so the next open must reuse it, whatever kind of open it is.
    EXPECT_EQ(kv_flash_open_by_type_and_addr(KV_FLASH_TYPE_MTD, 0, 1), 5);
    // Closing twice, or closing a number outside the table, still returns 0; the sweep in TearDown
    // depends on this.
    EXPECT_EQ(kv_flash_close(7), 0);
    EXPECT_EQ(kv_flash_close(7), 0);
    EXPECT_EQ(kv_flash_close(-1), 0);
    EXPECT_EQ(kv_flash_close(KV_FLASH_HANDLE_MAX), 0);

    uint8_t u8 = 0;
    KV_FLASH_INFO_RECORD_S stInfo;
    StdoutCapture stOut;
    EXPECT_EQ(kv_flash_read(7, 0, &u8, 1), -1);
    EXPECT_EQ(kv_flash_read(-1, 0, &u8, 1), -1);
    EXPECT_EQ(kv_flash_write(KV_FLASH_HANDLE_MAX, 0, &u8, 1, 0), -1);
    // The range is one valid block, which leaves the closed handle as the only reason to fail.
    // Likewise the null-pointer calls below use handle 0, which is still open.
    EXPECT_EQ(kv_flash_erase(7, 0, 0x10000), -1);
    EXPECT_EQ(kv_flash_get_info(7, &stInfo), -1);
    EXPECT_EQ(kv_flash_get_info(0, nullptr), -1);
    EXPECT_EQ(kv_flash_read(0, 0, nullptr, 1), -1);
    EXPECT_EQ(kv_flash_write(0, 0, nullptr, 1, 0), -1);
    std::string strText = stOut.text();
    // A closed slot and a number outside the table give different messages, so both kinds are
    // looked for.
    EXPECT_NE(strText.find("Input handle 7 is not opend!"), std::string::npos) << strText;
    EXPECT_NE(strText.find("Input handle -1 is invalid!"), std::string::npos) << strText;
    EXPECT_NE(strText.find("Input handle 32 is invalid!"), std::string::npos) << strText;
}

TEST_F(FlashTest, UnknownPartitionsAndMissingDevices) {
    EXPECT_EQ(kv_flash_open_by_name("nosuch"), -1);
    EXPECT_EQ(kv_flash_open_by_name(nullptr), -1);
    // The partition exists, but on the MTD chip: the type must match as well as the name.
    EXPECT_EQ(kv_flash_open_by_type_and_name(KV_FLASH_TYPE_EMMC, "rest"), -1);
    EXPECT_EQ(kv_flash_open_by_type_and_name(4, "rest"), -1);

    int hMmc = kv_flash_open_by_name("misc");
    int hMtd = kv_flash_open_by_name("kernel");
    ASSERT_GE(hMmc, 0);
    ASSERT_GE(hMtd, 0);
    // The files go away after the handles were opened. The calls below still fail because each
    // transfer opens the block device again rather than keeping a descriptor in the handle.
    ASSERT_EQ(unlink(kEmmcBlock), 0);
    ASSERT_EQ(unlink(kMtdBlock), 0);
    uint8_t au8[4] = {1, 2, 3, 4};
    StdoutCapture stOut;
    EXPECT_EQ(kv_flash_read(hMmc, 0, au8, 4), -1);
    EXPECT_EQ(kv_flash_write(hMmc, 0, au8, 4, 0), -1);
    EXPECT_EQ(kv_flash_erase(hMmc, 0, 4), -1);
    EXPECT_EQ(kv_flash_erase(hMtd, 0, 0x10000), -1);  // the MTD device has no chip behind it
    // Error 2 is ENOENT on Linux.
    EXPECT_NE(stOut.text().find("Failed to open '/dev/block/mmcblk0': errorno 2"), std::string::npos);
    struct stat st;
    EXPECT_NE(stat(kEmmcBlock, &st), 0);  // never created by a write
}

// Handles opened, used and closed from many threads at once.
TEST_F(FlashTest, ConcurrentHandles) {
    // Each thread holds one handle at a time, so eight threads stay far below the 32 slots and no
    // open should fail for lack of one.
    constexpr int kThreads = 8;
    std::vector<std::thread> vecThreads;
    for (int t = 0; t < kThreads; t++) {
        // The index is captured by value because the loop goes on changing it while the thread
        // runs.
        vecThreads.emplace_back([t] {
            const auto vecData = pattern(512, static_cast<uint8_t>(t * 31));
            for (int i = 0; i < 40; i++) {
                int h = kv_flash_open_by_name(t % 2 ? "kernel" : "misc");
                ASSERT_GE(h, 0);
                // Even threads share misc and odd ones share kernel, but 512-byte writes spaced
                // 4096 apart never overlap. A mismatch on reading back therefore means that
                // handles or offsets got mixed up.
                ASSERT_EQ(kv_flash_write(h, t * 4096, vecData.data(), 512, 0), 512);
                std::vector<uint8_t> vecBack(512);
                ASSERT_EQ(kv_flash_read(h, t * 4096, vecBack.data(), 512), 512);
                ASSERT_EQ(vecBack, vecData);
                kv_flash_close(h);
            }
        });
    }
    for (auto &t : vecThreads) t.join();
    // Opening every slot in order succeeds only if the threads gave all their handles back; a
    // leaked one would make a number skip.
    for (int i = 0; i < KV_FLASH_HANDLE_MAX; i++) EXPECT_EQ(kv_flash_open_by_name("misc"), i);
}

// ---------------------------------------------------------------- chips above 2 GiB
// Sparse block devices: mmcblk0 as large as /sys/block says, mtd0 smaller (an erase
// request that got through would be refused by the driver rather than write 2 GiB).
TEST(FlashBig, LengthsAboveIntMaxAreRefusedWithinALargeChip) {
    constexpr uint64_t kGiB = 1024 * kMiB;
    // This test runs without the FlashTest fixture, so it makes its chips, clears the journal and
    // closes its handles itself.
    makeChip(kEmmcBlock, 6 * kGiB);
    makeChip(kMtdBlock, 64 * kMiB);
    int h = kv_flash_open_by_name("bigemmc");
    ASSERT_GE(h, 0);

    // 64 KiB that the test owns, then a page nobody may touch.
    const size_t szPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t szBuf = 64 * kKiB;
    // Maps one page more than the buffer and then bars all access to it, so a copy running past
    // the 64 KiB crashes at once instead of silently reading or overwriting other memory.
    auto *pu8 = static_cast<uint8_t *>(mmap(nullptr, szBuf + szPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pu8, MAP_FAILED);
    ASSERT_EQ(mprotect(pu8 + szBuf, szPage, PROT_NONE), 0);
    memset(pu8, 0x5a, szBuf);
    auto untouched = [&] {
        for (size_t i = 0; i < szBuf; i++)
            if (pu8[i] != 0x5a) return false;
        return true;
    };

    // Within the chip's range, but more than one transfer may carry: nothing moves.
    for (uint32_t u32Len : {0x80000000u, 0xfffff000u}) {
        SCOPED_TRACE(u32Len);
        // Neither length fits a positive 32-bit int: 0xfffff000 would turn into -4096. The buffer
        // is far smaller than the length, so the refusal has to come before any byte is copied.
        EXPECT_EQ(kv_flash_read(h, 0, pu8, u32Len), -1);
        EXPECT_TRUE(untouched());
        EXPECT_EQ(kv_flash_write(h, 4 * kGiB, pu8, u32Len, KV_FLASH_WRITE_NORMAL), -1);
        EXPECT_EQ(chipBytes(kEmmcBlock, 4 * kGiB, 16), std::vector<uint8_t>(16, 0));
    }
    // Offsets above 4 GiB work.
    EXPECT_EQ(kv_flash_write(h, 5 * kGiB, pu8, 16, KV_FLASH_WRITE_NORMAL), 16);
    // An offset cut to 32 bits would turn 5 GiB into 1 GiB, and the write would still report 16;
    // only reading the chip file at 5 GiB tells the two apart.
    EXPECT_EQ(chipBytes(kEmmcBlock, 5 * kGiB, 16), std::vector<uint8_t>(16, 0x5a));
    munmap(pu8, szBuf + szPage);

    int hSpi = kv_flash_open_by_name("bigspi");
    ASSERT_GE(hSpi, 0);
    ctl::clearJournal();
    EXPECT_EQ(kv_flash_erase(hSpi, 0, 0x80000000ull), -1);
    // 0x100000000 becomes 0 when cut to 32 bits, so a narrowed length could pass for an empty
    // erase.
    EXPECT_EQ(kv_flash_erase(hSpi, 0, 0x100000000ull), -1);
    EXPECT_TRUE(mtdRequests().empty());
    // No TearDown closes these, and a slot left open would upset later tests in the same process
    // that count handles from 0.
    kv_flash_close(hSpi);
    kv_flash_close(h);
}

}  // namespace
