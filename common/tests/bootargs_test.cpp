// Boot arguments and the chip list. The sandbox's /proc/cmdline names
//   blkdevparts=mmcblk0:1M(fastboot),2M(misc),-(userdata);sdda:-(card) mtdparts=mtd0:1M(boot),4M(kernel),-(rest)
// and its /sys/block sizes mtd0 (64 MiB), mmcblk0 (16 MiB), sdda (8 MiB), mtd5 (1 MiB)
// and a few broken ones (mtd1 0, mtd2 "12abc", mtd3 too many digits, mtd4 and mtd6 too large).
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common_test_util.h"
#include "kv_bootargs.h"
#include "kv_bootargs_internal.h"

using namespace kvcommontest;

namespace {

// Checks boot argument handling at three levels: reading the raw text, building a chip list from a
// given string, and lookups by type and name. The build and describe helpers turn a whole list
// into one line of text, so a table row can state its outcome. The lookups depend on the sandbox's
// real command line and share one list per process, so the racing test has to run before the other
// lookups to meet the first build. The last test needs a process whose command line has no
// partition argument.
constexpr uint64_t kMiB = 1024 * 1024;

std::string procCmdline() {
    std::ifstream in("/proc/cmdline");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// "chip/type/size:part@start+size,...;" in hex, for whole-list comparisons.
std::string describe(const KV_FLASH_CHIP_INFO_S *pstChip) {
    // Follows pstNext from the given chip to the end, so a chip from the middle of a list prints
    // its successors too, and a null list gives the empty string. Sizes and offsets are hex
    // without a prefix: 64 MiB prints as 4000000.
    std::string str;
    char ac[160];
    for (; pstChip != nullptr; pstChip = pstChip->pstNext) {
        snprintf(ac, sizeof(ac), "%s/%u/%llx:", pstChip->aszName, pstChip->u32FlashType,
                 static_cast<unsigned long long>(pstChip->u64Size));
        str += ac;
        for (const KV_FLASH_PART_INFO_S *pstPart = pstChip->pstPartList; pstPart; pstPart = pstPart->pstNext) {
            snprintf(ac, sizeof(ac), "%s@%llx+%llx%s", pstPart->aszName,
                     static_cast<unsigned long long>(pstPart->u64StartAddr),
                     static_cast<unsigned long long>(pstPart->u64Size), pstPart->pstNext ? "," : "");
            str += ac;
        }
        str += ";";
    }
    return str;
}

std::string build(const std::string &strArgs) {
    // The list belongs to the caller, and its text is copied out before it is freed. A refused
    // input sends a null list through both helpers.
    KV_FLASH_CHIP_INFO_S *pstList = kv_bootargs_build_chip_list(strArgs.c_str());
    std::string str = describe(pstList);
    kv_bootargs_free_chip_list(pstList);
    return str;
}

TEST(Bootargs, ReadsTheCommandLineAlwaysTerminated) {
    const std::string strCmdline = procCmdline();
    ASSERT_GT(strCmdline.size(), 8u);
    ASSERT_EQ(strCmdline.back(), '\n');

    char acBuf[1024];
    // The filler makes a missing terminator or a write past the size visible, which a zeroed
    // buffer could hide.
    memset(acBuf, 'x', sizeof(acBuf));
    ASSERT_EQ(get_bootargs(acBuf, sizeof(acBuf)), 0);
    EXPECT_EQ(std::string(acBuf), strCmdline);  // terminated right after the text

    memset(acBuf, 'x', sizeof(acBuf));
    ASSERT_EQ(get_bootargs(acBuf, 8), 0);
    EXPECT_EQ(std::string(acBuf), strCmdline.substr(0, 7));
    EXPECT_EQ(acBuf[8], 'x');  // nothing written past the size

    // A one-byte buffer reads one byte and holds the empty text.
    memset(acBuf, 'x', sizeof(acBuf));
    EXPECT_EQ(get_bootargs(acBuf, 1), 0);
    EXPECT_EQ(acBuf[0], '\0');
    EXPECT_EQ(acBuf[1], 'x');

    EXPECT_EQ(get_bootargs(nullptr, 16), -1);
    EXPECT_EQ(get_bootargs(acBuf, 0), -1);
    EXPECT_EQ(get_bootargs(acBuf, -5), -1);
}

TEST(Bootargs, InitClearsAChipRecord) {
    KV_FLASH_PART_INFO_S stPart{};
    KV_FLASH_CHIP_INFO_S stChip;
    memset(&stChip, 0x5a, sizeof(stChip));
    // The part lives on the stack, so init_chip_info may only drop the pointer; freeing an old
    // part list is not its job.
    stChip.pstPartList = &stPart;
    init_chip_info(&stChip);
    EXPECT_STREQ(stChip.aszName, "");
    EXPECT_EQ(stChip.u64Size, 0u);
    EXPECT_EQ(stChip.u32FlashType, KV_FLASH_TYPE_ANY);
    EXPECT_EQ(stChip.pstPartList, nullptr);
    init_chip_info(nullptr);
}

TEST(Bootargs, ChipSizeFromSysBlock) {
    struct Case {
        const char *pszChip;
        int s32Ret;
        uint64_t u64Size;
    };
    // The number read is a count of 512-byte blocks, so 64 MiB stands for 131072 of them, and a
    // count is refused when its product would not fit 64 bits.
    const Case astCases[] = {
        {"mtd0", 0, 64 * kMiB},   {"mmcblk0", 0, 16 * kMiB}, {"mtd5", 0, 1 * kMiB},  // blanks around the number
        {"nosuch", -1, 0},        {"mtd1", -1, 0},           {"mtd2", -1, 0},
        {"mtd3", -1, 0},          {"mtd4", -1, 0},  // 2^55 blocks: 2^64 bytes
        {"mtd6", -1, 0},  // 2^55 + 1 blocks: 2^64 + 512 bytes, 512 if the product wrapped
    };
    for (const Case &c : astCases) {
        KV_FLASH_CHIP_INFO_S stChip;
        init_chip_info(&stChip);
        snprintf(stChip.aszName, sizeof(stChip.aszName), "%s", c.pszChip);
        // A value that no good case yields: on failure the record must keep it, so a refused size
        // does not leak into the record.
        stChip.u64Size = 7;
        EXPECT_EQ(parse_flash_size(&stChip), c.s32Ret) << c.pszChip;
        EXPECT_EQ(stChip.u64Size, c.s32Ret == 0 ? c.u64Size : 7u) << c.pszChip;
    }
    EXPECT_EQ(parse_flash_size(nullptr), -1);
}

TEST(Bootargs, PartitionTables) {
    // 31 characters is the longest accepted name: the table takes it for a partition and refuses
    // 32 for both a partition and a chip.
    const std::string str31(31, 'n');
    struct Case {
        std::string strArgs;
        std::string strChips;  // "" for no list
    };
    // Worked through for the first row: boot takes 1 MiB at 0, kernel 4 MiB at 100000, and the
    // dash takes what is left of the 64 MiB chip, 59 MiB or 3b00000 at 500000. A partition must
    // fit behind its predecessors, so 60M followed by 8M is refused (68 of 64 MiB), and so is 1M
    // after a dash, which leaves no room. An error drops its whole chip and the chips after it.
    const Case astCases[] = {
        // The rest of the chip, and a value that ends at the command line's newline.
        {"mtdparts=mtd0:1M(boot),4M(kernel),-(rest)\n",
         "mtd0/0/4000000:boot@0+100000,kernel@100000+400000,rest@500000+3b00000;"},
        {"console=ttyS0 mtdparts=mtd0:1M(boot),-(rest) quiet", "mtd0/0/4000000:boot@0+100000,rest@100000+3f00000;"},
        // Both arguments, blkdevparts first whatever their order; several chips per argument.
        {"mtdparts=mtd0:1M(boot) blkdevparts=mmcblk0:2M(misc)", "mmcblk0/1/1000000:misc@0+200000;mtd0/0/4000000:boot@0+100000;"},
        {"blkdevparts=mmcblk0:1M(a);sdda:4096K(b);", "mmcblk0/1/1000000:a@0+100000;sdda/2/800000:b@0+400000;"},
        {"blkdevparts=mmcblk0:1024k(a),1m(b),1g(c)", ""},  // 1 GiB does not fit 16 MiB
        {"blkdevparts=mmcblk0:1024k(a),1m(b),14M(c)", "mmcblk0/1/1000000:a@0+100000,b@100000+100000,c@200000+e00000;"},
        {"mtdparts=mtd0:64M(all)", "mtd0/0/4000000:all@0+4000000;"},
        {"mtdparts=mtd0:1M(boot)ro,-(rest)", "mtd0/0/4000000:boot@0+100000,rest@100000+3f00000;"},
        {"mtdparts=mtd0:1M(" + str31 + ")", "mtd0/0/4000000:" + str31 + "@0+100000;"},
        // A bad chip ends the parse; the chips before it stay.
        {"blkdevparts=mmcblk0:1M(a) mtdparts=mtd0:10X(bad)", "mmcblk0/1/1000000:a@0+100000;"},
        {"blkdevparts=mmcblk0:10X(a);sdda:1M(b)", ""},
        {"blkdevparts=mmcblk0:1M(a);nand0:1M(b);sdda:1M(c)", "mmcblk0/1/1000000:a@0+100000;"},
        // Sizes that overflow, wrap or do not fit the chip.
        {"mtdparts=mtd0:99999999999G(huge)", ""},
        {"mtdparts=mtd0:17179869184G(wrap)", ""},  // 2^64 bytes
        {"mtdparts=mtd0:17592186044417M(wrap)", ""},  // 2^64 + 1 MiB: 1 MiB if the shift wrapped
        {"mtdparts=mtd0:184467440737095516160K(wrap)", ""},
        {"mtdparts=mtd0:32M(a),16777215G(b)", ""},
        {"mtdparts=mtd0:60M(a),8M(b)", ""},
        {"mtdparts=mtd0:60M(a),-(b),1M(c)", ""},
        {"mtdparts=mtd0:0M(zero)", ""},
        {"mtdparts=mtd0:1048576(nounit)", ""},
        {"mtdparts=mtd0:M(nonumber)", ""},
        {"mtdparts=mtd0:1Mx(trailing)", ""},
        {"mtdparts=mtd0:-1M(negative)", ""},
        // Malformed partitions and chips.
        {"mtdparts=mtd0:1M(boot", ""},
        {"mtdparts=mtd0:1Mboot)", ""},
        {"mtdparts=mtd0:(boot)", ""},
        {"mtdparts=mtd0:1M()", ""},
        {"mtdparts=mtd0:1M)boot(", ""},
        {"mtdparts=mtd0:1M(a),,1M(b)", ""},
        {"mtdparts=mtd0:", ""},
        {"mtdparts=mtd0", ""},
        {"mtdparts=mtd0:1M(" + str31 + "x)", ""},
        {"mtdparts=mtd0" + std::string(28, 'a') + ":1M(a)", ""},  // 32-character chip name
        {"blkdevparts=nand0:1M(a)", ""},
        // Chips whose size cannot be had.
        {"blkdevparts=mmcblk1:1M(a)", ""},
        {"mtdparts=mtd1:1M(a)", ""},
        {"mtdparts=mtd2:1M(a)", ""},
        {"mtdparts=mtd3:1M(a)", ""},
        {"mtdparts=mtd4:1M(a)", ""},
        // No partition argument.
        {"console=ttyS0 root=/dev/mtdblock2\n", ""},
        {"androidboot.mtdparts=mtd0:1M(boot) xblkdevparts=mmcblk0:1M(a)", ""},
        {"mtdparts= blkdevparts=", ""},
        {"", ""},
    };
    for (const Case &c : astCases) EXPECT_EQ(build(c.strArgs), c.strChips) << c.strArgs;
    EXPECT_EQ(kv_bootargs_build_chip_list(nullptr), nullptr);
}

TEST(Bootargs, PartitionTextBeyondTheBufferIsRefused) {
    // Each added name contains the current length, which keeps the names distinct, and the 1K
    // partitions add up to far less than the chip. Only the length of the text can then cause the
    // refusal.
    std::string strBlk = "blkdevparts=mmcblk0:1M(a)";
    while (strBlk.size() < 600) strBlk += ",1K(p" + std::to_string(strBlk.size()) + ")";
    std::string strMtd = "mtdparts=mtd0:1M(boot)";
    while (strMtd.size() < 600) strMtd += ",1K(p" + std::to_string(strMtd.size()) + ")";
    // Each value counts without its key but with one extra byte, and one more byte is added for
    // the whole. The values have at least 588 and 591 characters, so together they exceed 1024
    // while either one alone stays below it.
    const size_t szNeed = (strBlk.size() - strlen("blkdevparts=") + 1) + (strMtd.size() - strlen("mtdparts=") + 1) + 1;

    StdoutCapture stOut;
    EXPECT_EQ(build(strBlk + " " + strMtd), "");
    std::string strText = stOut.text();
    EXPECT_NE(strText.find("chips_args buf size 1024 is too small, need " + std::to_string(szNeed) + " at least!"),
              std::string::npos)
        << strText;
    EXPECT_NE(strText.find("Get parts args from bootargs failed."), std::string::npos) << strText;
    // Each alone fits.
    EXPECT_NE(build(strBlk), "");
    EXPECT_NE(build(strMtd), "");
}

TEST(Bootargs, BadSizeIsNamedInTheMessage) {
    StdoutCapture stOut;
    EXPECT_EQ(build("mtdparts=mtd0:10X(bad)"), "");
    // The three messages follow one failure outwards: the size text up to the parenthesis, the
    // whole partition text, then the list that was given up.
    std::string strText = stOut.text();
    EXPECT_NE(strText.find("Failed to change [10X] to size number"), std::string::npos) << strText;
    EXPECT_NE(strText.find("Failed to create new part node by 10X(bad)"), std::string::npos) << strText;
    EXPECT_NE(strText.find("create_part_list fail"), std::string::npos) << strText;
}

// The first lookups of a process race to build the list: all see one list.
TEST(BootargsLookup, ConcurrentFirstLookupsShareOneList) {
    // One element per thread, so the results need no lock; they are read only after the joins.
    std::vector<KV_FLASH_CHIP_INFO_S *> vecChip(8, nullptr);
    std::vector<std::thread> vecThreads;
    for (size_t i = 0; i < vecChip.size(); i++) {
        vecThreads.emplace_back([&vecChip, i] {
            KV_FLASH_PART_INFO_S *pstPart = nullptr;
            EXPECT_EQ(cmdline_get_info(KV_FLASH_TYPE_ANY, "rest", &vecChip[i], &pstPart), 0);
        });
    }
    for (auto &t : vecThreads) t.join();
    for (auto *pst : vecChip) EXPECT_EQ(pst, vecChip[0]);
    // Equality alone would also hold if every lookup had left a null pointer.
    ASSERT_NE(vecChip[0], nullptr);
}

TEST(BootargsLookup, RestOfTheMtdChip) {
    KV_FLASH_CHIP_INFO_S *pstChip = nullptr;
    KV_FLASH_PART_INFO_S *pstPart = nullptr;
    ASSERT_EQ(cmdline_get_info(KV_FLASH_TYPE_MTD, "rest", &pstChip, &pstPart), 0);
    EXPECT_STREQ(pstChip->aszName, "mtd0");
    EXPECT_EQ(pstChip->u32FlashType, KV_FLASH_TYPE_MTD);
    EXPECT_EQ(pstChip->u64Size, 64 * kMiB);
    EXPECT_STREQ(pstPart->aszName, "rest");
    // boot and kernel take 1 + 4 MiB, so rest starts at 5 MiB and gets 64 - 5 = 59 MiB.
    EXPECT_EQ(pstPart->u64StartAddr, 5 * kMiB);
    EXPECT_EQ(pstPart->u64Size, 59 * kMiB);
    // describe follows the chain, so a single chip in the text also shows that mtd0 is last: the
    // blkdevparts chips come before it.
    EXPECT_EQ(describe(pstChip),
              "mtd0/0/4000000:boot@0+100000,kernel@100000+400000,rest@500000+3b00000;");
}

TEST(BootargsLookup, Rules) {
    struct Case {
        uint32_t u32Type;
        const char *pszName;
        bool bPartOut;
        int s32Ret;
        const char *pszChip;
        const char *pszPart;
    };
    // With a partition out pointer the name is required and must match exactly, within the given
    // type or across all chips for KV_FLASH_TYPE_ANY. Without that pointer the name is ignored and
    // the first chip of the type is the answer, so the type must be a concrete one: "boot" with
    // KV_FLASH_TYPE_ANY then fails.
    const Case astCases[] = {
        {KV_FLASH_TYPE_ANY, "userdata", true, 0, "mmcblk0", "userdata"},
        {KV_FLASH_TYPE_ANY, "boot", true, 0, "mtd0", "boot"},
        {KV_FLASH_TYPE_EMMC, "misc", true, 0, "mmcblk0", "misc"},
        {KV_FLASH_TYPE_EMMC, "rest", true, -1, nullptr, nullptr},   // on the MTD chip
        {KV_FLASH_TYPE_ANY, "res", true, -1, nullptr, nullptr},     // names match exactly
        {KV_FLASH_TYPE_ANY, "rest\n", true, -1, nullptr, nullptr},
        {KV_FLASH_TYPE_MTD, "anything", false, 0, "mtd0", nullptr}, // no partition out: the first chip of the type
        {KV_FLASH_TYPE_EMMC, nullptr, false, 0, "mmcblk0", nullptr},
        {KV_FLASH_TYPE_SD, nullptr, false, 0, "sdda", nullptr},
        {KV_FLASH_TYPE_SD, "card", true, 0, "sdda", "card"},
        {7, "boot", true, -1, nullptr, nullptr},
        {KV_FLASH_TYPE_ANY, nullptr, true, -1, nullptr, nullptr},
        {KV_FLASH_TYPE_ANY, "boot", false, -1, nullptr, nullptr},
        {KV_FLASH_TYPE_MTD, nullptr, true, -1, nullptr, nullptr},
    };
    for (const Case &c : astCases) {
        SCOPED_TRACE(std::to_string(c.u32Type) + " " + (c.pszName ? c.pszName : "(null)") +
                     (c.bPartOut ? " part" : ""));
        KV_FLASH_CHIP_INFO_S *pstChip = nullptr;
        KV_FLASH_PART_INFO_S *pstPart = nullptr;
        EXPECT_EQ(cmdline_get_info(c.u32Type, c.pszName, &pstChip, c.bPartOut ? &pstPart : nullptr), c.s32Ret);
        if (c.pszChip) {
            ASSERT_NE(pstChip, nullptr);
            EXPECT_STREQ(pstChip->aszName, c.pszChip);
        } else {
            // A failed lookup must not hand out a chip, even when the type matched and only the
            // name was missing.
            EXPECT_EQ(pstChip, nullptr);
        }
        if (c.pszPart) {
            ASSERT_NE(pstPart, nullptr);
            EXPECT_STREQ(pstPart->aszName, c.pszPart);
        } else {
            EXPECT_EQ(pstPart, nullptr);
        }
    }
    KV_FLASH_PART_INFO_S *pstPart = nullptr;
    // The chip out pointer is required even by a caller that wants only the partition; "boot" on
    // the MTD chip would otherwise be found.
    EXPECT_EQ(cmdline_get_info(KV_FLASH_TYPE_MTD, "boot", nullptr, &pstPart), -1);
}

TEST(BootargsLookup, MissedNameIsReported) {
    StdoutCapture stOut;
    KV_FLASH_CHIP_INFO_S *pstChip = nullptr;
    KV_FLASH_PART_INFO_S *pstPart = nullptr;
    // boot exists, but on the MTD chip; the type limits the search, so asking for it on the SD
    // chip misses.
    EXPECT_EQ(cmdline_get_info(KV_FLASH_TYPE_SD, "boot", &pstChip, &pstPart), -1);
    EXPECT_EQ(cmdline_get_info(7, nullptr, &pstChip, nullptr), -1);
    std::string strText = stOut.text();
    EXPECT_NE(strText.find("Get info with flash_type=2, partition_name=boot failed."), std::string::npos) << strText;
    EXPECT_NE(strText.find("Get info with flash_type=7, partition_name=(null) failed."), std::string::npos) << strText;
}

// Run in a device whose command line has no partition argument (only a look-alike).
TEST(NoPartArgs, EveryLookupFails) {
    StdoutCapture stOut;
    // The second round shows that the failure is stable: a first attempt that found no partitions
    // must not leave state that lets a later lookup succeed.
    for (int i = 0; i < 2; i++) {
        KV_FLASH_CHIP_INFO_S *pstChip = nullptr;
        KV_FLASH_PART_INFO_S *pstPart = nullptr;
        EXPECT_EQ(cmdline_get_info(KV_FLASH_TYPE_ANY, "boot", &pstChip, &pstPart), -1);
        EXPECT_EQ(cmdline_get_info(KV_FLASH_TYPE_MTD, nullptr, &pstChip, nullptr), -1);
        EXPECT_EQ(pstChip, nullptr);
    }
    std::string strText = stOut.text();
    EXPECT_NE(strText.find("Can't get any part arg, please check bootargs."), std::string::npos) << strText;
    EXPECT_NE(strText.find("Get chip_info_list failed."), std::string::npos) << strText;
}

}  // namespace
