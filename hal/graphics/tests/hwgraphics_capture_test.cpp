// Screen capture over the SDK stand-in: the snapshot, the blit records and the colour
// conversion block, and every failure answering 1 with everything given back.
#include "Hwgraphics.h"

#include <cutils/properties.h>
#include <kv_ioctl_defs.h>
#include <kvtest/log_capture.h>
#include <msp/msp_control.h>
#include <simkernel/sdk_control.h>
#include <simkernel/sim_control.h>
#include <simkernel/sim_driver.h>

#include <gtest/gtest.h>

#include <errno.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using ::android::sp;
using ::vendor::korvane::hardware::hwgraphics::V1_0::implementation::Hwgraphics;
namespace mc = ::msp::control;

namespace {

// Runs screen captures on a new service object per test against the simulated SDK and compares the
// order of SDK calls, the words of the blit records and the log lines. The simulation is reset
// once per process, since the first capture that reaches the engine leaves it open; between tests
// the journal, breaches and injections are cleared and the default snapshot is put back. After
// each test the fixture demands that no memory, snapshot, display reference or job is left. The
// conversion test expects the engine open in its call list, so no earlier capture in the process
// may have opened it.
constexpr uint32_t kDest = 0x9C000000;

// The BT.709 limited-range YCbCr-to-RGB matrix scaled by 1024, from its definition.
std::vector<uint32_t> bt709Block() {
    // Green takes what red and blue leave: 1 - 0.2126 - 0.0722 = 0.7152.
    const double kr = 0.2126, kb = 0.0722, kg = 1.0 - kr - kb;
    // Limited range has 219 steps of luma and 224 of chroma, stretched here to 255. The luma gain
    // is 255 / 219 = 1.1644, which becomes 1192 after scaling by 1024.
    const double ys = 255.0 / 219.0, cs = 255.0 / 224.0;
    // The rows give R, G and B; the columns are the weights of Y, Cb and Cr.
    const double rows[3][3] = {
        {ys, 0.0, 2.0 * (1.0 - kr) * cs},
        {ys, -2.0 * (1.0 - kb) * kb / kg * cs, -2.0 * (1.0 - kr) * kr / kg * cs},
        {ys, 2.0 * (1.0 - kb) * cs, 0.0},
    };
    std::vector<uint32_t> halves;
    // Negative weights are kept as 15-bit two's complement. The Cb weight of green is about
    // -0.2132, so it rounds to -218 and is stored as 0x7F26.
    for (auto &row : rows)
        for (double v : row) halves.push_back(static_cast<uint32_t>(std::lround(v * 1024.0)) & 0x7FFFu);
    // Nine weights do not fill whole words. The zero makes ten halves, so the pairing loop below
    // never reads past the end and yields five words.
    halves.push_back(0);
    // Offsets are 11-bit two's complement: -512 becomes 0x600 and -64 becomes 0x7C0, so the first
    // word is 0x86000600.
    auto offset11 = [](int v) { return static_cast<uint32_t>(v) & 0x7FFu; };
    std::vector<uint32_t> words = {
        0x80000000u | (offset11(-512) << 16) | offset11(-512),  // chroma offsets (10-bit), top bit on
        offset11(-64),                                          // luma offset
        0, 0};
    // The earlier weight goes into the low half of each word. With the four words above this gives
    // nine words, the 36 bytes that the blit options announce.
    for (size_t i = 0; i < halves.size(); i += 2) words.push_back(halves[i] | (halves[i + 1] << 16));
    return words;
}

class Capture : public ::testing::Test {
protected:
    void SetUp() override {
        // The engine stays open for the process (as the service remembers), so the SDK is
        // reset once only and cleared between tests.
        static const KV_UNF_VIDEO_FRAME_INFO_S sDefault = [] {
            // Runs in the first SetUp only; the snapshot taken right after the reset is the
            // default that later tests start from.
            mc::reset();
            return mc::snapshot();
        }();
        mc::clearJournal();
        mc::clearBreaches();
        mc::clearInjections();
        // Needed because a test may change the snapshot's pixel format, and that would otherwise
        // carry over into the next test.
        mc::setSnapshot(sDefault);
        // The engine sees media-memory addresses; the simulated memory is keyed by the
        // region's physical address behind it.
        mc::setPhysicalReader([](uint32_t addr, void *dst, size_t length) {
            uint64_t phys = 0;
            // The whole read must lie inside one region that has an SMMU address. The lower bound
            // is tested first so that the unsigned subtraction cannot wrap. In a region of 4096
            // bytes, 36 bytes at offset 4064 are refused, since 4064 + 36 = 4100.
            for (const auto &r : simkernel::sdk::mmzRegions())
                if (r.u32SmmuAddr != 0 && addr >= r.u32SmmuAddr && addr - r.u32SmmuAddr + length <= r.u32Size)
                    phys = r.u64PhyAddr + (addr - r.u32SmmuAddr);
            // Zero stands for no matching region, so the read is reported as failed instead of
            // mapping physical address 0.
            if (phys == 0) return false;
            void *p = simkernel::physmem::map(phys, length);
            if (p == nullptr) return false;
            std::memcpy(dst, p, length);
            simkernel::physmem::unmap(p, length);
            return true;
        });
        m_service = new Hwgraphics();
    }
    void TearDown() override {
        // The streamed front() is evaluated only when the check fails, so it is not called on an
        // empty list.
        EXPECT_TRUE(mc::breaches().empty()) << mc::breaches().front();
        for (const auto &r : simkernel::sdk::mmzAllocations()) ADD_FAILURE() << "kept: " << r.strName;
        EXPECT_FALSE(mc::state().snapshotHeld);
        // The count returns to zero only if each successful display init was paired with a deinit,
        // on failure paths too.
        EXPECT_EQ(0, mc::state().dispInit);
        EXPECT_TRUE(mc::state().openJobs.empty());
    }
    // The destination is the same for each capture, so tests can compare it with word 0 of the
    // destination record. The cast lets results be compared as unsigned 0 and 1.
    uint32_t capture(uint32_t mode, uint32_t w, uint32_t h) {
        return static_cast<uint32_t>(m_service->sfScreencapvideo(mode, w, h, kDest));
    }
    sp<Hwgraphics> m_service;
    kvtest::LogCapture m_log;
};

TEST_F(Capture, FormatZeroSnapshotIsConvertedWithTheBt709Block) {
    ASSERT_EQ(0u, capture(0, 1280, 720));
    EXPECT_EQ((std::vector<std::string>{"KV_UNF_DISP_Init", "KV_UNF_DISP_SetSnapShotAttr", "KV_UNF_DISP_AcquireSnapshot",
                                        "KV_TDE2_Open", "KV_TDE2_BeginJob", "KV_TDE2_Bitblit", "KV_TDE2_EndJob",
                                        "KV_UNF_DISP_ReleaseSnapshot", "KV_UNF_DISP_DeInit"}),
              mc::callNames());
    // Word 2 of the attributes follows the capture mode: 1 for mode 0 here, 0 for the mode 2
    // capture at the end of this test.
    mc::Call attr = mc::calls("KV_UNF_DISP_SetSnapShotAttr").at(0);
    EXPECT_EQ(1u, attr.args[0]);
    const mc::Record *a = attr.record("pstAttr");
    EXPECT_EQ(1280u, a->word(0));
    EXPECT_EQ(720u, a->word(1));
    EXPECT_EQ(1u, a->word(2));

    KV_UNF_VIDEO_FRAME_INFO_S snap = mc::snapshot();
    mc::Call blit = mc::calls("KV_TDE2_Bitblit").at(0);
    EXPECT_FALSE(blit.record("pstBackGround")->present);
    EXPECT_FALSE(blit.record("pstBackGroundRect")->present);
    const mc::Record *src = blit.record("pstForeGround");
    // Height comes before width in the surface record. Words 10 and 11 carry the chroma address
    // and stride, apart from the luma address in word 0 and its stride in word 4.
    const uint32_t expectSrc[12] = {snap.u32YAddr, 39, snap.u32Height, snap.u32Width, snap.u32YStride, 0, 0, 0, 0, 0,
                                    snap.u32CAddr, snap.u32CStride};
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(expectSrc[i], src->word(i)) << "source word " << i;
    const mc::Record *srcRect = blit.record("pstForeGroundRect");
    EXPECT_EQ((std::vector<uint32_t>{0, 0, snap.u32Width, snap.u32Height}),
              (std::vector<uint32_t>{srcRect->word(0), srcRect->word(1), srcRect->word(2), srcRect->word(3)}));
    const mc::Record *dst = blit.record("pstDst");
    // The destination has the requested size, not the snapshot's, and a stride of four bytes per
    // pixel: 4 * 1280 = 5120.
    const uint32_t expectDst[12] = {kDest, 21, 720, 1280, 4 * 1280, 0, 0, 1, 0, 0, 0, 0};
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(expectDst[i], dst->word(i)) << "destination word " << i;
    const mc::Record *dstRect = blit.record("pstDstRect");
    EXPECT_EQ(1280u, dstRect->word(2));
    EXPECT_EQ(720u, dstRect->word(3));
    const mc::Record *opt = blit.record("pstOpt");
    ASSERT_EQ(168u, opt->bytes.size());
    // 168 bytes are 42 words. Word 37 is the byte length of the conversion block and word 36 its
    // address, which depends on the allocation and is therefore only checked to be non-zero after
    // the loop.
    for (size_t i = 0; i < 42; ++i) {
        uint32_t expect = 0;
        if (i == 18 || i == 32 || i == 33) expect = 1;
        if (i == 37) expect = 36;
        if (i == 36) continue;
        EXPECT_EQ(expect, opt->word(i)) << "option word " << i;
    }
    EXPECT_NE(0u, opt->word(36));

    // The block is released before the capture returns, so its content has to come from the copy
    // recorded with the blit.
    const mc::Record *csc = blit.record("csc");
    ASSERT_NE(nullptr, csc) << "the block was not readable at its physical address during the blit";
    ASSERT_EQ(36u, csc->bytes.size());
    std::vector<uint32_t> expect = bt709Block();
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(expect[i], csc->word(i)) << "conversion word " << i;

    // The first argument must be the handle the blit was recorded under, which ties both calls to
    // one job.
    mc::Call end = mc::calls("KV_TDE2_EndJob").at(0);
    EXPECT_EQ((std::vector<uint32_t>{static_cast<uint32_t>(blit.args[0]), 0, 1, 50}), end.args);

    // The engine is opened once per process.
    ASSERT_EQ(0u, capture(2, 1920, 1080));
    // The journal was not cleared in between, so one open over two captures shows the reuse, and
    // index 1 picks the second capture's attributes.
    EXPECT_EQ(1u, mc::calls("KV_TDE2_Open").size());
    EXPECT_EQ(0u, mc::calls("KV_UNF_DISP_SetSnapShotAttr").at(1).record("pstAttr")->word(2));
}

TEST_F(Capture, PixelFormatsChooseColourFormatChromaAndConversion) {
    struct Case {
        uint32_t pixelFormat;
        uint32_t colorFormat;
        bool chroma;
        bool conversion;
    };
    // Chroma and conversion are separate choices: format 19 has neither, 20 and 7 have chroma
    // without conversion, and the other rows have both.
    const Case cases[] = {{19, 6, false, false}, {20, 6, true, false}, {0, 39, true, true}, {1, 41, true, true},
                          {2, 38, true, true},   {5, 45, true, true},  {7, 52, true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE("pixel format " + std::to_string(c.pixelFormat));
        // Without this, at(0) below would return the blit of the first case each time.
        mc::clearJournal();
        mc::setSnapshotFormat(c.pixelFormat);
        ASSERT_EQ(0u, capture(0, 640, 480));
        mc::Call blit = mc::calls("KV_TDE2_Bitblit").at(0);
        const mc::Record *src = blit.record("pstForeGround");
        EXPECT_EQ(c.colorFormat, src->word(1));
        EXPECT_EQ(c.chroma, src->word(10) != 0);
        EXPECT_EQ(c.chroma, src->word(11) != 0);
        const mc::Record *opt = blit.record("pstOpt");
        // The conversion switch, the block length and the block itself must agree; without
        // conversion the length is 0 and no block is recorded.
        EXPECT_EQ(c.conversion ? 1u : 0u, opt->word(32));
        EXPECT_EQ(c.conversion ? 36u : 0u, opt->word(37));
        EXPECT_EQ(c.conversion, blit.record("csc") != nullptr);
    }
}

// Each size is one pixel over the limit on one axis. Sizes are checked before the display is
// initialised, modes after it, so the two refusals leave different call lists.
TEST_F(Capture, RefusedSizesAndModesAnswerOne) {
    EXPECT_EQ(1u, capture(0, 1921, 1080));
    EXPECT_EQ(1u, capture(0, 1920, 1081));
    EXPECT_TRUE(mc::journal().empty()) << "an oversized capture must not touch the SDK";
    EXPECT_TRUE(m_log.contains("Timing > 1920*1080,not support capture screen!!"));
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, "HwgraphicsService", "captureScreen return error -1"));

    // 1920 by 1080 is still within the limit, so this call gets past the size check and is refused
    // for its mode. The display it initialised must be released again.
    EXPECT_EQ(1u, capture(1, 1920, 1080));
    EXPECT_EQ((std::vector<std::string>{"KV_UNF_DISP_Init", "KV_UNF_DISP_DeInit"}), mc::callNames());
    EXPECT_TRUE(m_log.contains("capture mode unsupported yet type=1"));
}

// Every failure answers 1; what was acquired is given back and a failed blit is cancelled.
TEST_F(Capture, FailuresAnswerOneAndGiveEverythingBack) {
    const int32_t kStatus = static_cast<int32_t>(0x80100004u);
    struct Case {
        const char *name;
        std::function<void()> inject;
        std::vector<std::string> calls;
    };
    const std::vector<std::string> head = {"KV_UNF_DISP_Init", "KV_UNF_DISP_SetSnapShotAttr",
                                           "KV_UNF_DISP_AcquireSnapshot"};
    // Builds the call list of a failure that comes after the snapshot was acquired. An empty
    // middle gives five calls: the three of the head, then release and deinit.
    auto with = [&](std::vector<std::string> mid) {
        std::vector<std::string> v = head;
        v.insert(v.end(), mid.begin(), mid.end());
        v.push_back("KV_UNF_DISP_ReleaseSnapshot");
        v.push_back("KV_UNF_DISP_DeInit");
        return v;
    };
    // Both conversion block failures expect no job call, so the block has to be ready before a job
    // begins. A failed blit cancels its job, while a failed job end is not followed by a cancel.
    const std::vector<Case> cases = {
        {"display init", [&] { mc::failCall("KV_UNF_DISP_Init", kStatus); }, {"KV_UNF_DISP_Init"}},
        {"snapshot attributes", [&] { mc::failCall("KV_UNF_DISP_SetSnapShotAttr", kStatus); },
         {"KV_UNF_DISP_Init", "KV_UNF_DISP_SetSnapShotAttr", "KV_UNF_DISP_DeInit"}},
        {"snapshot", [&] { mc::failCall("KV_UNF_DISP_AcquireSnapshot", kStatus); },
         {"KV_UNF_DISP_Init", "KV_UNF_DISP_SetSnapShotAttr", "KV_UNF_DISP_AcquireSnapshot", "KV_UNF_DISP_DeInit"}},
        {"conversion block allocation",
         [&] { simkernel::control::failNextIoctl(KV_IOC_MMB_ALLOC, ENOMEM); }, with({})},
        {"conversion block mapping",
         [&] { simkernel::control::failNextIoctl(KV_IOC_MMB_USER_REMAP, ENOMEM); }, with({})},
        {"job start", [&] { mc::failCall("KV_TDE2_BeginJob", static_cast<int32_t>(0xA0648005u)); },
         with({"KV_TDE2_BeginJob"})},
        {"blit", [&] { mc::failCall("KV_TDE2_Bitblit", static_cast<int32_t>(0xA0648004u)); },
         with({"KV_TDE2_BeginJob", "KV_TDE2_Bitblit", "KV_TDE2_CancelJob"})},
        {"job end", [&] { mc::failCall("KV_TDE2_EndJob", static_cast<int32_t>(0xA0648006u)); },
         with({"KV_TDE2_BeginJob", "KV_TDE2_Bitblit", "KV_TDE2_EndJob"})},
    };
    // Open the engine first so that every case sees the same calls.
    ASSERT_EQ(0u, capture(0, 640, 480));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        mc::clearJournal();
        m_log.clear();
        // Injected only after the journal and log are cleared, so what is checked below belongs to
        // this case alone.
        c.inject();
        EXPECT_EQ(1u, capture(0, 640, 480));
        EXPECT_EQ(c.calls, mc::callNames());
        EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, "HwgraphicsService", "captureScreen return error -1"));
        EXPECT_TRUE(mc::breaches().empty()) << mc::breaches().front();
        // Checked here as well as in TearDown so that a leak is reported under the name of its
        // case. For the mapping failure it shows that the block already allocated was freed.
        EXPECT_TRUE(simkernel::sdk::mmzAllocations().empty());
        EXPECT_FALSE(mc::state().snapshotHeld);
        // Drops an injection the capture did not use up, which would otherwise fail a call in the
        // next case.
        simkernel::control::clearInjections();
        mc::clearInjections();
    }
    // A failed release is only logged: the picture was made.
    mc::failCall("KV_UNF_DISP_ReleaseSnapshot", kStatus);
    EXPECT_EQ(0u, capture(0, 640, 480));
    EXPECT_TRUE(m_log.contains("snapshot_release failed Ret = "));
}

TEST_F(Capture, DebugPropertyTurnsTimingLogsOnForGood) {
    EXPECT_EQ(0u, capture(0, 640, 480));
    EXPECT_FALSE(m_log.contains("the cost time of capture_screen is"));
    ASSERT_EQ(0, property_set("display.capture.debug", "true"));
    EXPECT_EQ(0u, capture(0, 640, 480));
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_DEBUG, "", "captureInfoRect [Width = 640 . Height = 480]"));
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_DEBUG, "", "the cost time of capture_screen is"));
    ASSERT_EQ(0, property_set("display.capture.debug", "false"));
    // The log is emptied so that the match below can only come from the capture made after the
    // property went back to false.
    m_log.clear();
    EXPECT_EQ(0u, capture(0, 640, 480));
    EXPECT_TRUE(m_log.contains("the cost time of capture_screen is"));
}

}  // namespace
