// The demultiplexer across processes: this process is the client, the HAL host serves the
// media HAL (libhal inside, its control on /dev/socket/kvhal) and the "ashmem" allocator whose
// regions the service hands out.
#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwandroidmediahal.h>
#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwmediahalDemux.h>

#include <android/hidl/allocator/1.0/IAllocator.h>
#include <hal/hal_control.h>
#include <hal/hal_demux.h>
#include <hal/hal_demux_control.h>
#include <hidlmemory/mapping.h>
#include <kvtest/hal_host.h>

#include "demux_client.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

using namespace vendor::korvane::hardware::hwandroidmediahal::V2_0;
using android::sp;
using android::hardware::hidl_memory;
using android::hardware::hidl_vec;
using android::hardware::mapMemory;
using android::hidl::allocator::V1_0::IAllocator;
using android::hidl::memory::V1_0::IMemory;

namespace {

using dmxtest::allocate;
using dmxtest::ptrOf;
using dmxtest::word;

// Drives the demultiplexer of a separate host process from two sides: HIDL calls made as its
// client, and text commands that queue packets or frames in the platform and read back what it
// recorded. Payloads travel in shared regions that the test maps itself, so a test compares the
// bytes it sees there with the platform's journal, held count or buffer summary. The host and the
// root proxy live for the whole suite, while the demux proxy is fetched anew for each test, after
// which the platform is reset and DmxInit is called.
constexpr const char kManifest[] = "/tmp/mediahal_demux.manifest";
constexpr const char kHostLog[] = "/tmp/mediahal_demux_host.log";
// The size in bytes that a mapped TS region reports, 10485760. It is also the upper limit of a
// request: a TS buffer of exactly kRegion is granted, while kRegion + 1 is refused for a TS buffer
// and for an ES frame alike.
constexpr uint32_t kRegion = 0xA00000;
constexpr uint32_t kAv = 0x31000002;

// Writes two lowercase digits per byte, high nibble first, so {0x47, 1} becomes "4701". An empty
// vector becomes "-", which keeps a word in that place of the command; queueFrame puts two more
// fields after it.
std::string hex(const std::vector<uint8_t>& v) {
    static const char k[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : v) {
        s += k[b >> 4];
        s += k[b & 15];
    }
    return s.empty() ? "-" : s;
}

// The handle goes out in hex but the count comes back as decimal text. EXPECT is used because
// ASSERT can only stand in a function that returns void.
size_t held(uint32_t h) {
    char line[32];
    snprintf(line, sizeof(line), "dmx-held %x", h);
    std::string strAnswer;
    EXPECT_TRUE(halctl::remote(line, &strAnswer));
    return static_cast<size_t>(atoi(strAnswer.c_str()));
}

// Only the handle and the word pass through the fixed buffer, where they need at most 29
// characters; the payload is appended as a std::string and may be longer than 64. A failing ASSERT
// here ends this helper and not the test that called it.
void queuePacket(uint32_t hChan, const std::vector<uint8_t>& data, uint32_t u32Word3) {
    char line[64];
    snprintf(line, sizeof(line), "dmx-packet %x %x ", hChan, u32Word3);
    ASSERT_TRUE(halctl::remote(line + hex(data)));
}

// std::hex stays set for the numbers that follow, so a length of 65536 is sent as 10000. The
// payload itself is not sent, only its length and a seed: byte i of the frame is then expected to
// be seed + i, cut to 8 bits.
void queueFrame(uint32_t hAv, uint32_t u32Word, const std::vector<uint8_t>& attr, uint32_t u32Len, uint32_t u32Seed) {
    std::ostringstream s;
    s << std::hex << "dmx-frame " << hAv << ' ' << u32Word << ' ' << hex(attr) << ' ' << u32Len << ' ' << u32Seed;
    ASSERT_TRUE(halctl::remote(s.str()));
}

// Filters the whole journal down to the demux calls with this number. Tests that count the result
// send "journal-clear" just before the call they look at, so that earlier calls with the same
// number are not counted.
std::vector<halctl::Call> callsAt(int s32Word) {
    std::vector<halctl::Call> calls, out;
    EXPECT_TRUE(halctl::remoteJournal(&calls));
    for (auto& c : calls) {
        if (c.enArea == halctl::Area::kDemux && c.s32Word == s32Word) out.push_back(c);
    }
    return out;
}

class DemuxAcrossProcesses : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sHost = std::make_unique<kvtest::HalHost>(kManifest,
                                                  "android.hidl.allocator@1.0::IAllocator ashmem\n"
                                                  "vendor.korvane.hardware.hwandroidmediahal@2.0::IHwandroidmediahal default\n",
                                                  kHostLog);
        ASSERT_TRUE(sHost->started());
        sRoot = IHwandroidmediahal::getService("default");
    }
    static void TearDownTestSuite() {
        // The proxy is released while its host still runs; in the other order it would outlive the
        // process it points to.
        sRoot = nullptr;
        sHost.reset();
    }
    void SetUp() override {
        ASSERT_NE(nullptr, sRoot.get()) << "no service; host:\n" << sHost->log();
        // Rules out an implementation loaded into this process, with which the tests could pass
        // without crossing a process boundary.
        ASSERT_TRUE(sRoot->isRemote());
        sRoot->getDemux([&](int32_t s, const sp<IHwmediahalDemux>& p) {
            EXPECT_EQ(0, s);
            dmx = p;
        });
        // HIDL runs the callback before getDemux returns, so dmx is already set here. gtest builds
        // a new fixture object per test, so a proxy from an earlier test cannot hide a failed
        // fetch.
        ASSERT_NE(nullptr, dmx.get());
        ASSERT_TRUE(halctl::remote("reset")) << sHost->log();
        ASSERT_EQ(0, static_cast<int32_t>(dmx->DmxInit()));
    }
    uint32_t openChannel() { return dmxtest::openChannel(dmx); }
    int32_t getBuf(uint32_t hChan, uint32_t u32Num, TsChannelData* pstOut = nullptr) {
        return dmxtest::getBuf(dmx, hChan, u32Num, pstOut);
    }
    int32_t getFrame(uint32_t hAv, DmxEsframeInfoServer* pstOut = nullptr) {
        return dmxtest::getFrame(dmx, hAv, pstOut);
    }

    static std::unique_ptr<kvtest::HalHost> sHost;
    static sp<IHwandroidmediahal> sRoot;
    sp<IHwmediahalDemux> dmx;
};

std::unique_ptr<kvtest::HalHost> DemuxAcrossProcesses::sHost;
sp<IHwandroidmediahal> DemuxAcrossProcesses::sRoot;

// The client fills a 1 MiB TS buffer in the host's region; the platform buffer receives the
// valid bytes exactly and nothing after them.
TEST_F(DemuxAcrossProcesses, TsBufferOfOneMebibyteReachesThePlatform) {
    uint32_t hTs = 0;
    dmx->DmxTsbufferCreateEx(0, word(0), [&](int32_t s, uint32_t h) {
        ASSERT_EQ(0, s);
        hTs = h;
    });
    MediaBuffer stBuf;
    // 7 is neither success (0) nor refusal (-1), so a callback that does not run also fails the
    // check below.
    int32_t s32 = 7;
    dmx->DmxTsbufferGetEx(hTs, 1 << 20, 0, [&](int32_t s, const MediaBuffer& b, int32_t) {
        s32 = s;
        stBuf = b;
    });
    ASSERT_EQ(0, s32) << sHost->log();
    ASSERT_EQ(1u << 20, stBuf.u32Length);
    sp<IMemory> m = mapMemory(stBuf.stMem);
    ASSERT_NE(nullptr, m.get());
    EXPECT_EQ(uint64_t{kRegion}, static_cast<uint64_t>(m->getSize()));
    uint8_t* p = ptrOf(m);
    // The loop includes index u32Length, the first byte past the granted length. That is still
    // inside the mapping, which is 10 MiB for a 1 MiB buffer.
    for (uint32_t i = 0; i <= stBuf.u32Length; i++) ASSERT_EQ(0, p[i]) << i;
    // 1048576 - 1000 = 1047576 bytes are declared valid, yet the pattern below fills the full
    // length. Copying too much would therefore carry nonzero bytes into the platform's tail.
    const uint32_t u32Valid = (1 << 20) - 1000;
    // Mixing in the second byte of the offset keeps the pattern from repeating every 256 bytes:
    // offset 1 gives 1, but offset 257 gives 0. Data shifted by 256 bytes would thus change the
    // hash.
    for (uint32_t i = 0; i < stBuf.u32Length; i++) p[i] = static_cast<uint8_t>((i >> 8) ^ i);
    // Ends the client's writes to the shared memory, and so has to come before the put that makes
    // the service read them.
    m->commit();
    ASSERT_EQ(0, static_cast<int32_t>(dmx->DmxTsbufferPut(hTs, u32Valid))) << sHost->log();
    halctl::TsSummary st;
    ASSERT_TRUE(halctl::remoteDemuxTs(hTs, &st));
    EXPECT_EQ(1u << 20, st.u32Length);
    EXPECT_EQ(u32Valid, st.u32Valid);
    EXPECT_EQ(halctl::fnv1a(p, u32Valid), st.u64Fnv) << "the platform holds the client's pattern";
    EXPECT_TRUE(st.bTailUntouched) << "only the valid length was copied";
    EXPECT_EQ(0, static_cast<int32_t>(dmx->DmxTsbufferDestroy(hTs)));
}

// Packets: the client walks the descriptors in its mapping; the limits and the release count.
TEST_F(DemuxAcrossProcesses, ChannelPacketsCrossAndTheLimitsHold) {
    uint32_t hChan = openChannel();
    const std::vector<std::vector<uint8_t>> packets = {{0x47, 1, 2}, std::vector<uint8_t>(188, 0x47), {7, 7, 7, 7}};
    for (size_t i = 0; i < packets.size(); i++) queuePacket(hChan, packets[i], 0x300 + i);
    TsChannelData stData;
    ASSERT_EQ(0, getBuf(hChan, 3, &stData)) << sHost->log();
    EXPECT_EQ(3u, stData.u32PackNum);
    sp<IMemory> m = mapMemory(stData.stMem);
    ASSERT_NE(nullptr, m.get());
    const uint8_t* p = ptrOf(m);
    // Each packet is a 12-byte descriptor with its payload directly behind it and no padding. With
    // payloads of 3, 188 and 4 bytes the descriptors sit at 0, 15 and 215 and the walk ends at
    // 231, which is also u32TotalLen. The descriptor is copied out because an offset such as 15 is
    // not aligned.
    size_t off = 0;
    for (size_t i = 0; i < packets.size(); i++) {
        HAL_DMX_PACKET_S d;
        memcpy(&d, p + off, 12);
        ASSERT_EQ(packets[i].size(), d.u32Len);
        EXPECT_EQ(0x300 + i, d.u32Word3);
        off += 12;
        EXPECT_EQ(0, memcmp(packets[i].data(), p + off, d.u32Len));
        off += d.u32Len;
    }
    EXPECT_EQ(stData.u32TotalLen, off);
    EXPECT_EQ(0, p[off]);
    ASSERT_TRUE(halctl::remote("journal-clear"));
    // The client asks to release 20 packets but holds 3. The platform must be told 3, with a
    // record of 36 bytes, which is three descriptors of 12.
    EXPECT_EQ(0, static_cast<int32_t>(dmx->DmxChannelReleaseBuf(hChan, 20)));
    auto rel = callsAt(20);
    ASSERT_EQ(1u, rel.size());
    EXPECT_EQ((std::vector<uint64_t>{hChan, 3}), rel[0].vecArgs);
    EXPECT_EQ(36u, rel[0].vecRecord.size());
    EXPECT_EQ(0u, held(hChan));

    EXPECT_EQ(-1, getBuf(hChan, 33));
    EXPECT_TRUE(sHost->waitLog("acqPackNum is 33, max is 32.")) << sHost->log();
    // Eleven packets for ten permitted gets: the eleventh get is refused while a packet is still
    // waiting, so the refusal comes from the limit and not from an empty queue.
    for (int i = 0; i < 11; i++) queuePacket(hChan, {static_cast<uint8_t>(i)}, 0);
    for (int i = 0; i < 10; i++) ASSERT_EQ(0, getBuf(hChan, 1)) << i;
    EXPECT_EQ(-1, getBuf(hChan, 1));
    EXPECT_TRUE(sHost->waitLog("out of range chanel data number")) << sHost->log();
    EXPECT_EQ(10u, held(hChan)) << "the refused get gave its packet back";
    for (int i = 0; i < 10; i++) EXPECT_EQ(0, static_cast<int32_t>(dmx->DmxChannelReleaseBuf(hChan, 1)));
    EXPECT_EQ(0u, held(hChan));
}

// An ES frame's attributes reach the client at bytes 48..71 and go back with its length; a
// refused get gives the frame back.
TEST_F(DemuxAcrossProcesses, EsFrameAttributesCrossBothWays) {
    std::vector<uint8_t> attr(24);
    for (size_t i = 0; i < 24; i++) attr[i] = static_cast<uint8_t>(0xC0 + i);
    queueFrame(kAv, 0x77, attr, 65536, 5);
    DmxEsframeInfoServer stFrame;
    ASSERT_EQ(0, getFrame(kAv, &stFrame)) << sHost->log();
    EXPECT_EQ(65536u, stFrame.u32Len);
    // The attributes are checked by byte offset in the raw struct rather than by field, so a
    // changed layout is noticed even if both sides were built with it.
    uint8_t au8Wire[72];
    static_assert(sizeof(stFrame) == sizeof(au8Wire), "72 bytes");
    memcpy(au8Wire, &stFrame, sizeof(au8Wire));
    EXPECT_EQ(0, memcmp(attr.data(), au8Wire + 48, 24));
    sp<IMemory> m = mapMemory(stFrame.stMem);
    ASSERT_NE(nullptr, m.get());
    for (uint32_t i = 0; i < 65536; i++) ASSERT_EQ(static_cast<uint8_t>(5 + i), ptrOf(m)[i]) << i;
    EXPECT_EQ(0, ptrOf(m)[65536]);
    ASSERT_TRUE(halctl::remote("journal-clear"));
    // Keeps the attributes and memory of the received frame but changes the length from 65536 to
    // 1234. The record below then shows that the client's length was passed on, not the one the
    // frame was queued with.
    DmxEsframeInfoServer stBack = stFrame;
    stBack.u32Len = 1234;
    EXPECT_EQ(0, static_cast<int32_t>(dmx->DmxAvfilterReleaseEsframe(kAv, stBack)));
    auto rel = callsAt(51);
    ASSERT_EQ(1u, rel.size());
    HAL_DMX_ESFRAME_S stRel;
    ASSERT_EQ(sizeof(stRel), rel[0].vecRecord.size());
    memcpy(&stRel, rel[0].vecRecord.data(), sizeof(stRel));
    EXPECT_EQ(0x77u, stRel.u32FrameWord);
    EXPECT_EQ(1234u, stRel.u32Len);
    EXPECT_EQ(0, memcmp(attr.data(), stRel.au8Attr, 24));
    EXPECT_EQ(0u, held(kAv));

    queueFrame(kAv, 1, attr, kRegion + 1, 0);
    EXPECT_EQ(-1, getFrame(kAv));
    EXPECT_EQ(0u, held(kAv)) << "the refused get gave its frame back";
}

// The filter arrays against a client's 16 bytes, and the get/put limits, across the stub.
TEST_F(DemuxAcrossProcesses, FilterAndLimitTable) {
    uint32_t hChan = openChannel();
    hidl_memory mem = allocate(16);
    struct Case {
        uint32_t l0, l1, l2;
        int32_t s32Want;
    };
    // 8 + 8 fills the 16 bytes exactly and one more byte is too many. The last two cases add up to
    // 0 in 32-bit arithmetic: 0xFFFFFFFF twice plus 2, and 0x80000000 twice. A sum that wrapped
    // would look like the accepted 0/0/0 case, so they must be refused.
    for (const Case& c : {Case{8, 8, 1, -1}, Case{8, 8, 0, 0}, Case{0, 0, 0, 0}, Case{0xFFFFFFFF, 0xFFFFFFFF, 2, -1},
                          Case{0x80000000, 0x80000000, 0, -1}}) {
        SCOPED_TRACE(std::to_string(c.l0) + "/" + std::to_string(c.l1) + "/" + std::to_string(c.l2));
        DmxFilterDataServer f{};
        f.u32Len0 = c.l0;
        f.u32Len1 = c.l1;
        f.u32Len2 = c.l2;
        f.stMem = mem;
        int32_t s32 = 7;
        dmx->DmxChannelAddFilter(hChan, f, [&](int32_t s, uint32_t) { s32 = s; });
        EXPECT_EQ(c.s32Want, s32);
    }
    EXPECT_TRUE(sHost->waitLog("totalsize is err, size:16")) << sHost->log();

    uint32_t hTs = 0;
    dmx->DmxTsbufferCreateEx(0, word(0), [&](int32_t s, uint32_t h) {
        ASSERT_EQ(0, s);
        hTs = h;
    });
    EXPECT_EQ(-1, static_cast<int32_t>(dmx->DmxTsbufferPut(hTs, 1))) << "a put before any get";
    for (uint32_t u32Len : {kRegion, kRegion + 1}) {
        int32_t s32 = 7;
        bool bMem = false;
        dmx->DmxTsbufferGetEx(hTs, u32Len, 0, [&](int32_t s, const MediaBuffer& b, int32_t) {
            s32 = s;
            bMem = b.stMem.handle() != nullptr;
        });
        EXPECT_EQ(u32Len == kRegion ? 0 : -1, s32) << u32Len;
        EXPECT_EQ(u32Len == kRegion, bMem) << u32Len;
    }
    // The last get in the loop was refused, so a granted one is made before the put of a full
    // region.
    dmx->DmxTsbufferGetEx(hTs, kRegion, 0, [&](int32_t s, const MediaBuffer&, int32_t) { EXPECT_EQ(0, s); });
    EXPECT_EQ(0, static_cast<int32_t>(dmx->DmxTsbufferPut(hTs, kRegion)));
    EXPECT_EQ(0, static_cast<int32_t>(dmx->DmxTsbufferDestroy(hTs)));
}

// 10,000 get/release cycles leave the service's descriptors and mappings where they were.
TEST_F(DemuxAcrossProcesses, TenThousandCyclesLeaveTheServiceFlat) {
    uint32_t hChan = openChannel();
    hidl_memory mem = allocate(16);
    DmxFilterDataServer f{};
    f.u32Len0 = 4;
    f.stMem = mem;
    // Every hundredth call queues 100 packets, and that call and the next 99 take one each, so the
    // queue is empty again at the next refill. Those same calls also pass one frame and one filter
    // through the service.
    auto cycle = [&](int i) {
        if (i % 100 == 0) {
            for (int k = 0; k < 100; k++) queuePacket(hChan, {1, 2, 3}, 0);
            queueFrame(kAv, 0, {}, 100 * 64, 0);
        }
        ASSERT_EQ(0, getBuf(hChan, 1));
        ASSERT_EQ(0, static_cast<int32_t>(dmx->DmxChannelReleaseBuf(hChan, 1)));
        if (i % 100 == 0) {
            DmxEsframeInfoServer fr;
            ASSERT_EQ(0, getFrame(kAv, &fr));
            ASSERT_EQ(0, static_cast<int32_t>(dmx->DmxAvfilterReleaseEsframe(kAv, fr)));
            dmx->DmxChannelAddFilter(hChan, f, [&](int32_t s, uint32_t h) {
                ASSERT_EQ(0, s);
                dmx->DmxChannelDestroyFilter(hChan, h);
            });
            ASSERT_TRUE(halctl::remote("journal-clear"));
        }
    };
    // These 200 cycles run before the counts are taken, so that whatever the service opens on
    // first use is not mistaken for growth.
    for (int i = 0; i < 200; i++) cycle(i);
    const size_t u32Fds = dmxtest::fdsOf(std::to_string(sHost->pid()));
    const size_t u32Maps = dmxtest::sharedMappingsOf(std::to_string(sHost->pid()));
    // A count of 0 would mean the host's descriptors could not be read, and comparing 0 with 0 at
    // the end would prove nothing.
    ASSERT_GT(u32Fds, 0u);
    // An ASSERT inside cycle leaves only the lambda; HasFatalFailure is what stops the loop.
    for (int i = 0; i < 10000 && !HasFatalFailure(); i++) cycle(i);
    EXPECT_EQ(u32Fds, dmxtest::fdsOf(std::to_string(sHost->pid())));
    EXPECT_EQ(u32Maps, dmxtest::sharedMappingsOf(std::to_string(sHost->pid())));
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
