// The demultiplexer sub-service in this process over the libhal stand-in, its regions from
// the "ashmem" allocator registered in loopback mode (so every region crosses a flattened
// transaction as it would between processes).
#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwandroidmediahal.h>
#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwmediahalDemux.h>

#include <android/hidl/allocator/1.0/IAllocator.h>
#include <hal/hal_control.h>
#include <hal/hal_demux.h>
#include <hal/hal_demux_control.h>
#include <hidlmemory/mapping.h>
#include <hwbinder/ProcessState.h>
#include <kvtest/log_capture.h>

#include "Hwandroidmediahal.h"
#include "demux_client.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <cstring>
#include <atomic>
#include <fstream>
#include <thread>
#include <string>

using namespace vendor::korvane::hardware::hwandroidmediahal::V2_0;
using android::sp;
using android::hardware::hidl_memory;
using android::hardware::hidl_vec;
using android::hardware::mapMemory;
using android::hidl::allocator::V1_0::IAllocator;
using android::hidl::memory::V1_0::IMemory;

// Each test queues input or scripts statuses through halctl, calls the demux interface held by the
// fixture, and then compares the returned status with the mapped region, the journal of platform
// calls and the captured log. The allocator has to be registered before the first fixture is
// built, which the global environment takes care of. The service's entry tables outlive a single
// test, so tests that depend on free entries start with DmxInit. The first test is the exception:
// it needs the tables as the process starts with them, so reordering the tests breaks it.
extern "C" IAllocator* HIDL_FETCH_IAllocator(const char* name);

// The records travel as raw bytes, so both sides must agree on these offsets. The last three end
// in a 40-byte hidl_memory: 8 + 40 = 48, 16 + 40 = 56 and 32 + 40 = 72. The frame record ends in
// 24 attribute bytes instead: 48 + 24 = 72.
static_assert(offsetof(DmxEsframeInfoServer, au8Attr) == 48 && sizeof(DmxEsframeInfoServer) == 72, "ES frame record");
static_assert(offsetof(MediaBuffer, stMem) == 8 && sizeof(MediaBuffer) == 48, "TS buffer record");
static_assert(offsetof(TsChannelData, stMem) == 16 && sizeof(TsChannelData) == 56, "channel data record");
static_assert(offsetof(DmxFilterDataServer, stMem) == 32 && sizeof(DmxFilterDataServer) == 72, "filter record");

namespace {

// Size in bytes of one shared region, 10485760. It is also the largest length the service accepts,
// which is why the refusals below log 10485761, one byte more.
constexpr uint32_t kRegion = 0xA00000;
// Frame handle shared by the single-threaded tests. The racing test adds its own offset to it so
// that each thread has a separate frame queue.
constexpr uint32_t kAv = 0x31000001;

class Loopback : public ::testing::Environment {
public:
    void SetUp() override {
        // A failed assertion returns from SetUp at once, so the allocator is not registered unless
        // loopback mode is up.
        ASSERT_EQ(android::OK, android::hardware::ProcessState::initLoopback());
        sp<IAllocator> alloc = HIDL_FETCH_IAllocator("ashmem");
        ASSERT_EQ(android::OK, alloc->registerAsService("ashmem"));
    }
};
// The initializer runs before main, early enough for the environment to be set up ahead of every
// test. GoogleTest takes ownership of the object, so nothing here deletes it.
const auto* const gEnv = ::testing::AddGlobalTestEnvironment(new Loopback);

using dmxtest::allocate;
using dmxtest::ptrOf;
using dmxtest::word;

// Shared state for the tests: the demux interface, plus helpers that check the callback rules
// while returning the plain status. halctl is reset on both sides of each test; the service's own
// entries are not, and DmxInit is what clears them.
class DemuxTest : public kvtest::LogCaptureTest {
protected:
    void SetUp() override {
        halctl::reset();
        sp<IHwandroidmediahal> root = implementation::HIDL_FETCH_IHwandroidmediahal("default");
        // The callback has run by the time getDemux returns, so the pointer can be checked right
        // below. Without that check a missing sub-service would show up as a crash in some later
        // test.
        root->getDemux([&](int32_t, const sp<IHwmediahalDemux>& p) { dmx = p; });
        ASSERT_NE(nullptr, dmx.get());
    }
    void TearDown() override { halctl::reset(); }

    // The attribute word decides the copy mode of the put: with 0 the put copies the region into
    // the platform's buffer, with 1 it leaves the buffer alone. A failed creation is recorded but
    // does not stop the test.
    uint32_t createTs(uint32_t u32Mode = 0) {
        uint32_t h = 0;
        dmx->DmxTsbufferCreateEx(0, word(u32Mode), [&](int32_t s, uint32_t v) {
            EXPECT_EQ(0, s);
            h = v;
        });
        return h;
    }
    int32_t getTs(uint32_t h, uint32_t u32Len, MediaBuffer* pstOut = nullptr) {
        // 7 is a status no test expects, so a callback that never ran cannot pass for success. The
        // counter below also catches a callback that runs twice.
        int32_t s32 = 7;
        int n = 0;
        dmx->DmxTsbufferGetEx(h, u32Len, 0, [&](int32_t s, const MediaBuffer& b, int32_t) {
            n++;
            s32 = s;
            if (s != 0) {
                EXPECT_EQ(0u, b.u32Length);
                EXPECT_EQ(nullptr, b.stMem.handle()) << "a failed get hands out no region";
            }
            // The record is copied out because the reference belongs to the callback. Copying a
            // hidl_memory duplicates its handle, so the caller can map the region after the call
            // has ended.
            if (pstOut != nullptr) *pstOut = b;
        });
        EXPECT_EQ(1, n);
        return s32;
    }
    uint32_t openChannel() { return dmxtest::openChannel(dmx); }
    int32_t getBuf(uint32_t hChan, uint32_t u32Num, TsChannelData* pstOut = nullptr) {
        return dmxtest::getBuf(dmx, hChan, u32Num, pstOut);
    }
    int32_t getFrame(uint32_t hAv, DmxEsframeInfoServer* pstOut = nullptr) {
        return dmxtest::getFrame(dmx, hAv, pstOut);
    }
    // Picks the journal entries of one demux operation by its number, for example 59 for the TS
    // buffer put and 61 for the creation. The entries are copies, so they stay valid after the
    // journal is cleared.
    std::vector<halctl::Call> callsAt(int s32Word) {
        std::vector<halctl::Call> out;
        for (auto& c : halctl::journal()) {
            if (c.enArea == halctl::Area::kDemux && c.s32Word == s32Word) out.push_back(c);
        }
        return out;
    }

    sp<IHwmediahalDemux> dmx;
};

// Runs first: the process's tables start with no entry free, and the regions were made once.
TEST_F(DemuxTest, BeforeTheFirstInitNoEntryIsFreeAndRefusedPacketsGoBack) {
    // Ten regions per pool match the ten entries of each table: later tests see ten creations or
    // ten outstanding gets succeed and the eleventh fail.
    EXPECT_EQ(10u, m_log.count(ANDROID_LOG_DEBUG, "", "_QTX_AV_GetShareMemory g_demux_server_hidl_memory success"));
    EXPECT_EQ(10u, m_log.count(ANDROID_LOG_DEBUG, "", "_QTX_AV_GetShareMemory  g_demux_chanelbuf_hidl_memory success"));
    uint32_t hChan = openChannel();
    dmx->DmxTsbufferCreateEx(0, word(0), [&](int32_t s, uint32_t h) {
        EXPECT_EQ(-1, s);
        EXPECT_EQ(0u, h);
    });
    EXPECT_TRUE(m_log.contains("out of range dmx id number"));
    // With a packet waiting, the platform's get can succeed, so the -1 below comes from the
    // service's full table and not from an empty queue.
    halctl::demuxQueuePacket(hChan, {1, 2, 3}, 9);
    EXPECT_EQ(-1, getBuf(hChan, 1));
    EXPECT_TRUE(m_log.contains("out of range chanel data number"));
    EXPECT_EQ(0u, halctl::demuxHeld(hChan)) << "the refused get gives its packets back";
    halctl::demuxQueueFrame(kAv, std::vector<uint8_t>(10, 1), 5, std::vector<uint8_t>(24, 2));
    EXPECT_EQ(-1, getFrame(kAv));
    EXPECT_EQ(0u, halctl::demuxHeld(kAv)) << "the refused get gives its frame back";
    EXPECT_EQ(0, static_cast<int32_t>(dmx->DmxInit()));
}

// A TS buffer: the client fills its region, the put copies the valid bytes only; the limits
// of the get and the put.
TEST_F(DemuxTest, TsBufferGetAndPutCopyOnlyTheValidLength) {
    ASSERT_EQ(0, static_cast<int32_t>(dmx->DmxInit()));
    uint32_t hTs = createTs(0);
    MediaBuffer stBuf;
    ASSERT_EQ(0, getTs(hTs, 1 << 20, &stBuf));
    ASSERT_EQ(1u << 20, stBuf.u32Length);
    sp<IMemory> m = mapMemory(stBuf.stMem);
    ASSERT_NE(nullptr, m.get());
    ASSERT_EQ(uint64_t{kRegion}, static_cast<uint64_t>(m->getSize()));
    uint8_t* p = ptrOf(m);
    // The loop runs up to and including u32Length, so the byte just past the requested length must
    // be 0 as well. It still lies inside the region, since 1 MiB is well below 10 MiB.
    for (uint32_t i = 0; i <= stBuf.u32Length; i++) ASSERT_EQ(0, p[i]) << i;
    // 1048576 - 100 = 1048476 valid bytes. The last 100 are written by the client too, so a put
    // that copied the whole buffer would overwrite the platform's fill value and be noticed.
    const uint32_t u32Valid = (1 << 20) - 100;
    // Neighbouring bytes differ (3, 10, 17 and so on), so a copy that starts at the wrong offset
    // does not compare equal.
    for (uint32_t i = 0; i < stBuf.u32Length; i++) p[i] = static_cast<uint8_t>(i * 7 + 3);
    ASSERT_EQ(0, static_cast<int32_t>(dmx->DmxTsbufferPut(hTs, u32Valid)));
    std::vector<uint8_t> vecPlatform;
    uint32_t u32Put = 0;
    ASSERT_TRUE(halctl::demuxTsBuffer(hTs, &vecPlatform, &u32Put));
    ASSERT_EQ(1u << 20, vecPlatform.size());
    EXPECT_EQ(u32Valid, u32Put);
    EXPECT_EQ(0, memcmp(p, vecPlatform.data(), u32Valid));
    for (uint32_t i = u32Valid; i < vecPlatform.size(); i++) ASSERT_EQ(halctl::kTsUntouched, vecPlatform[i]) << i;

    // Limits: the largest get is the region; a valid length beyond the buffer is refused.
    ASSERT_EQ(0, getTs(hTs, kRegion));
    EXPECT_EQ(0, static_cast<int32_t>(dmx->DmxTsbufferPut(hTs, kRegion)));
    // The limit for a put is the length of the latest get, not the region: after a get of 4096, a
    // put of 4097 is refused although the region could hold it.
    ASSERT_EQ(0, getTs(hTs, 4096));
    EXPECT_EQ(-1, static_cast<int32_t>(dmx->DmxTsbufferPut(hTs, 4097)));
    EXPECT_TRUE(m_log.contains("src size:4097 is lager than dst size:4096.return"));
    EXPECT_EQ(-1, getTs(hTs, kRegion + 1));
    EXPECT_TRUE(m_log.contains("totallen is large:10485761"));

    // A put before any get of the buffer; a copy mode other than 0 skips the copy only.
    uint32_t hRaw = createTs(1);
    EXPECT_EQ(-1, static_cast<int32_t>(dmx->DmxTsbufferPut(hRaw, 1)));
    // The two calls are the accepted puts on hTs, of 1048476 and 10485760 bytes. The put of 4097
    // and the put before any get were refused before reaching the platform.
    EXPECT_TRUE(callsAt(59).size() == 2u);
    ASSERT_EQ(0, getTs(hRaw, 64));
    // The length check applies in copy mode 1 too: 65 is refused after a get of 64, while 64
    // passes.
    EXPECT_EQ(-1, static_cast<int32_t>(dmx->DmxTsbufferPut(hRaw, 65)));
    EXPECT_EQ(0, static_cast<int32_t>(dmx->DmxTsbufferPut(hRaw, 64)));
    ASSERT_TRUE(halctl::demuxTsBuffer(hRaw, &vecPlatform, &u32Put));
    EXPECT_EQ(std::vector<uint8_t>(64, halctl::kTsUntouched), vecPlatform);

    // A buffer the platform knows and the service's table does not: -1 after the platform's get.
    _DEMUX_DEVICE_S* pstDev = getDemuxDevice();
    uint32_t hOther = 0;
    uint32_t u32Attr = 0;
    // Creating the buffer directly on the device bypasses the service, so the handle is valid for
    // the platform but has no table entry.
    ASSERT_EQ(0, pstDev->dmx_tsbuffer_create_ex(pstDev, 0, &u32Attr, &hOther));
    EXPECT_EQ(-1, getTs(hOther, 16));
    EXPECT_TRUE(m_log.contains("out of range dmx id number TsbufId["));

    EXPECT_EQ(0, static_cast<int32_t>(dmx->DmxTsbufferDestroy(hTs)));
    EXPECT_EQ(0, static_cast<int32_t>(dmx->DmxTsbufferDestroy(hRaw)));
    // The destroy released the entry, so the old handle is no longer found.
    EXPECT_EQ(-1, static_cast<int32_t>(dmx->DmxTsbufferPut(hTs, 1)));
}

// Failed creations keep no entry; a short attribute vector never reaches the platform.
TEST_F(DemuxTest, FailedCreationsKeepNoEntry) {
    ASSERT_EQ(0, static_cast<int32_t>(dmx->DmxInit()));
    halctl::scriptStatus(halctl::Area::kDemux, 61, 0x80110009);
    // Twelve failures exceed the ten entries. If a failed creation kept its entry, the eleventh
    // would return the table's -1 instead of the scripted status.
    for (int i = 0; i < 12; i++) {
        dmx->DmxTsbufferCreateEx(0, word(0), [&](int32_t s, uint32_t) { EXPECT_EQ(static_cast<int32_t>(0x80110009), s); });
    }
    EXPECT_TRUE(m_log.contains("TsbufId =0 "));
    halctl::clearScript(halctl::Area::kDemux, 61);
    std::vector<uint32_t> hs;
    // All ten entries must still be available after the failures; the creation after this loop is
    // the one that finds the table full.
    for (int i = 0; i < 10; i++) hs.push_back(createTs());
    dmx->DmxTsbufferCreateEx(0, word(0), [&](int32_t s, uint32_t) { EXPECT_EQ(-1, s); });
    for (uint32_t h : hs) EXPECT_EQ(0, static_cast<int32_t>(dmx->DmxTsbufferDestroy(h)));
    size_t n = callsAt(61).size();
    // Three bytes cannot hold the attribute word. The journal count taken just before must stay
    // the same, which shows the refusal happened in the service.
    dmx->DmxTsbufferCreateEx(0, {1, 2, 3}, [&](int32_t s, uint32_t h) {
        EXPECT_EQ(-1, s);
        EXPECT_EQ(0u, h);
    });
    EXPECT_EQ(n, callsAt(61).size());
}

// Packets: descriptors and data back to back, a 0 byte at the total; the release passes the
// acquired count at most; the packet-count, total and table limits.
TEST_F(DemuxTest, ChannelPacketsLayoutReleaseAndLimits) {
    ASSERT_EQ(0, static_cast<int32_t>(dmx->DmxInit()));
    uint32_t hChan = openChannel();
    const std::vector<std::vector<uint8_t>> packets = {{1, 2, 3, 4, 5}, std::vector<uint8_t>(188, 0x47), {9}};
    for (size_t i = 0; i < packets.size(); i++) halctl::demuxQueuePacket(hChan, packets[i], 0x100 + i);
    TsChannelData stData;
    ASSERT_EQ(0, getBuf(hChan, 3, &stData));
    EXPECT_EQ(3u, stData.u32PackNum);
    // Three 12-byte descriptors and 5 + 188 + 1 data bytes make 36 + 194 = 230.
    ASSERT_EQ(3 * 12 + 5 + 188 + 1u, stData.u32TotalLen);
    sp<IMemory> m = mapMemory(stData.stMem);
    ASSERT_NE(nullptr, m.get());
    const uint8_t* p = ptrOf(m);
    size_t off = 0;
    std::vector<uint8_t> vecDescriptors;
    for (size_t i = 0; i < packets.size(); i++) {
        HAL_DMX_PACKET_S d;
        // Descriptors follow data of any length, so they can be unaligned: they start at 0, 17 and
        // 217 here. Copying them out avoids a misaligned read.
        memcpy(&d, p + off, 12);
        // The descriptors are kept because the release has to hand the same bytes back to the
        // platform, without the packet data between them.
        vecDescriptors.insert(vecDescriptors.end(), p + off, p + off + 12);
        EXPECT_EQ(packets[i].size(), d.u32Len);
        EXPECT_EQ(0x100 + i, d.u32Word3);
        off += 12;
        EXPECT_EQ(0, memcmp(packets[i].data(), p + off, d.u32Len));
        off += d.u32Len;
    }
    EXPECT_EQ(stData.u32TotalLen, off);
    EXPECT_EQ(0, p[off]);
    // The packets stay held by the platform until the client releases them; copying them into the
    // region is not enough.
    EXPECT_EQ(3u, halctl::demuxHeld(hChan));

    halctl::clearJournal();
    EXPECT_EQ(0, static_cast<int32_t>(dmx->DmxChannelReleaseBuf(hChan, 8)));
    auto rel = callsAt(20);
    ASSERT_EQ(1u, rel.size());
    EXPECT_EQ((std::vector<uint64_t>{hChan, 3}), rel[0].vecArgs) << "the acquired count, not the client's";
    EXPECT_EQ(vecDescriptors, rel[0].vecRecord);
    EXPECT_EQ(0u, halctl::demuxHeld(hChan));
    // The first release gave up the entry, so a second one finds nothing to release.
    EXPECT_EQ(-1, static_cast<int32_t>(dmx->DmxChannelReleaseBuf(hChan, 1)));

    // 33 packets are refused before the platform is asked; 32 proceed.
    EXPECT_EQ(-1, getBuf(hChan, 33));
    EXPECT_TRUE(m_log.contains("acqPackNum is 33, max is 32."));
    for (int i = 0; i < 32; i++) halctl::demuxQueuePacket(hChan, {static_cast<uint8_t>(i)}, 0);
    ASSERT_EQ(0, getBuf(hChan, 32, &stData));
    EXPECT_EQ(32u, stData.u32PackNum);
    EXPECT_EQ(0, static_cast<int32_t>(dmx->DmxChannelReleaseBuf(hChan, 32)));

    // A total of exactly the region is accepted, one byte more refused and given back.
    halctl::demuxQueuePacket(hChan, std::vector<uint8_t>(kRegion - 12, 0x11), 0);
    ASSERT_EQ(0, getBuf(hChan, 1, &stData));
    EXPECT_EQ(kRegion, stData.u32TotalLen);
    EXPECT_EQ(0, static_cast<int32_t>(dmx->DmxChannelReleaseBuf(hChan, 1)));
    halctl::demuxQueuePacket(hChan, std::vector<uint8_t>(kRegion - 11, 0x11), 0);
    EXPECT_EQ(-1, getBuf(hChan, 1));
    EXPECT_TRUE(m_log.contains("totallen is large:10485761"));
    EXPECT_EQ(0u, halctl::demuxHeld(hChan));

    // Ten outstanding gets fill the table; the eleventh is refused and its packet given back.
    for (int i = 0; i < 11; i++) halctl::demuxQueuePacket(hChan, {static_cast<uint8_t>(i)}, 0);
    for (int i = 0; i < 10; i++) ASSERT_EQ(0, getBuf(hChan, 1)) << i;
    // The same text may have been logged earlier, so the log is emptied to tie the message to the
    // eleventh get.
    m_log.clear();
    EXPECT_EQ(-1, getBuf(hChan, 1));
    EXPECT_TRUE(m_log.contains("out of range chanel data number"));
    EXPECT_EQ(10u, halctl::demuxHeld(hChan));
    // Init frees every entry with the arrays they hold (the leak check sees them otherwise).
    EXPECT_EQ(0, static_cast<int32_t>(dmx->DmxInit()));
    // Ten gets were outstanding before DmxInit. The refusal shows that none of their entries
    // survived it.
    EXPECT_EQ(-1, static_cast<int32_t>(dmx->DmxChannelReleaseBuf(hChan, 1)));
}

// An ES frame: data at byte 0 and a 0 after it, the attributes at 48..71; the release hands
// back the client's length and attributes with the platform's address and frame word.
TEST_F(DemuxTest, EsFrameAttributesTravelBothWays) {
    ASSERT_EQ(0, static_cast<int32_t>(dmx->DmxInit()));
    std::vector<uint8_t> data(1000), attr(24);
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i * 3);
    // The 24 values run from 0xA0 to 0xB7 without repeats, so a shifted or swapped attribute byte
    // is visible.
    for (size_t i = 0; i < attr.size(); i++) attr[i] = static_cast<uint8_t>(0xA0 + i);
    halctl::demuxQueueFrame(kAv, data, 0x5150, attr);
    DmxEsframeInfoServer stFrame;
    ASSERT_EQ(0, getFrame(kAv, &stFrame));
    EXPECT_EQ(1000u, stFrame.u32Len);
    // The attributes are compared at their raw byte offset and not through the member, which
    // checks the layout a client on the other side would read.
    uint8_t au8Wire[sizeof(DmxEsframeInfoServer)];
    memcpy(au8Wire, &stFrame, sizeof(au8Wire));
    EXPECT_EQ(0, memcmp(attr.data(), au8Wire + 48, 24));
    sp<IMemory> m = mapMemory(stFrame.stMem);
    ASSERT_NE(nullptr, m.get());
    EXPECT_EQ(0, memcmp(data.data(), ptrOf(m), data.size()));
    EXPECT_EQ(0, ptrOf(m)[1000]);
    HAL_DMX_ESFRAME_S stGot;
    auto gets = callsAt(49);
    ASSERT_EQ(1u, gets.size());
    // The journal holds the record the platform filled in for the get. Its address is needed
    // later, to show that the release passes the same one back.
    memcpy(&stGot, gets[0].vecRecord.data(), sizeof(stGot));

    DmxEsframeInfoServer stBack = stFrame;
    // Length and first attribute are changed on purpose: 777 and 0x42 must arrive in the platform,
    // while the other 23 attribute bytes stay as they were.
    stBack.u32Len = 777;
    stBack.au8Attr[0] = 0x42;
    EXPECT_EQ(0, static_cast<int32_t>(dmx->DmxAvfilterReleaseEsframe(kAv, stBack)));
    auto rel = callsAt(51);
    ASSERT_EQ(1u, rel.size());
    HAL_DMX_ESFRAME_S stRel;
    ASSERT_EQ(sizeof(stRel), rel[0].vecRecord.size());
    memcpy(&stRel, rel[0].vecRecord.data(), sizeof(stRel));
    EXPECT_EQ(stGot.u32Addr, stRel.u32Addr);
    EXPECT_EQ(0x5150u, stRel.u32FrameWord);
    EXPECT_EQ(777u, stRel.u32Len);
    EXPECT_EQ(0u, stRel.u32Released);
    EXPECT_EQ(0x42, stRel.au8Attr[0]);
    EXPECT_EQ(0, memcmp(attr.data() + 1, stRel.au8Attr + 1, 23));
    EXPECT_EQ(0u, halctl::demuxHeld(kAv));
    // The frame was already given back, so releasing the same record again is refused.
    EXPECT_EQ(-1, static_cast<int32_t>(dmx->DmxAvfilterReleaseEsframe(kAv, stBack)));

    // A frame larger than the region is refused and given back in the platform.
    halctl::demuxQueueFrame(kAv, std::vector<uint8_t>(kRegion + 1), 1, attr);
    EXPECT_EQ(-1, getFrame(kAv));
    EXPECT_TRUE(m_log.contains("es frame totallen is large:10485761"));
    EXPECT_EQ(0u, halctl::demuxHeld(kAv));
}

// A client in this process may call the demux from inside the frame callback.
TEST_F(DemuxTest, FrameCallbackMayCallTheDemux) {
    ASSERT_EQ(0, static_cast<int32_t>(dmx->DmxInit()));
    halctl::demuxQueueFrame(kAv, {1, 2, 3}, 1, std::vector<uint8_t>(24, 0));
    // Stays 7 if the callback does not run or its assertion returns early, so the check after the
    // call fails in both cases.
    int32_t s32Release = 7;
    dmx->DmxAvfilterGetEsframe(kAv, [&](int32_t s, const DmxEsframeInfoServer& f) {
        ASSERT_EQ(0, s);
        // The release runs while the get is still on the stack. A non-recursive lock held across
        // the callback and needed by the release would hang the test here.
        s32Release = dmx->DmxAvfilterReleaseEsframe(kAv, f);
    });
    EXPECT_EQ(0, s32Release);
    EXPECT_EQ(0u, halctl::demuxHeld(kAv));
}

// The filter arrays against their memory, lengths summed without wrapping.
TEST_F(DemuxTest, FilterArraysMustFitTheirMemory) {
    uint32_t hChan = openChannel();
    hidl_memory mem = allocate(16);
    struct Case {
        uint32_t l0, l1, l2;
        bool bSent;
    };
    // The memory is 16 bytes: 8 + 8 + 1 = 17 is refused and 8 + 8 + 0 fits exactly. The last three
    // rows would each sum to 0 in 32 bits, for example 0xFFFFFFF0 + 0x10, and would then look
    // small enough, so the sum has to be wider.
    const Case cases[] = {
        {8, 8, 1, false}, {8, 8, 0, true}, {0, 0, 0, true}, {16, 0, 0, true}, {0, 0, 16, true},
        {0xFFFFFFFF, 0xFFFFFFFF, 2, false}, {0x80000000, 0x80000000, 0, false}, {0xFFFFFFF0, 0x10, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.l0) + "/" + std::to_string(c.l1) + "/" + std::to_string(c.l2));
        DmxFilterDataServer f{};
        f.u32Value0 = 0x11;
        f.u32Value1 = 0x22;
        f.u32Len0 = c.l0;
        f.u32Len1 = c.l1;
        f.u32Len2 = c.l2;
        f.stMem = mem;
        halctl::clearJournal();
        m_log.clear();
        int32_t s32 = 7;
        uint32_t hFilter = 0;
        dmx->DmxChannelAddFilter(hChan, f, [&](int32_t s, uint32_t h) {
            s32 = s;
            hFilter = h;
        });
        auto calls = callsAt(23);
        if (!c.bSent) {
            EXPECT_EQ(-1, s32);
            EXPECT_EQ(0u, hFilter);
            EXPECT_TRUE(m_log.contains("totalsize is err, size:16")) << m_log.dump();
            EXPECT_TRUE(calls.empty());
            // Setting a filter applies the same size check as adding one, and it too must refuse
            // before the platform is called.
            EXPECT_EQ(-1, static_cast<int32_t>(dmx->DmxChannelSetFilter(hChan, 1, f)));
            EXPECT_TRUE(callsAt(24).empty());
            continue;
        }
        ASSERT_EQ(0, s32);
        ASSERT_EQ(1u, calls.size());
        HAL_DMX_FILTER_S r;
        ASSERT_EQ(sizeof(r), calls[0].vecRecord.size());
        memcpy(&r, calls[0].vecRecord.data(), sizeof(r));
        EXPECT_EQ(0x11u, r.u32Value0);
        EXPECT_EQ(0x22u, r.u32Value1);
        // An array of length 0 is passed as a null pointer, not as an address inside the memory.
        EXPECT_EQ(c.l0 == 0, r.pu8Array0 == nullptr);
        EXPECT_EQ(c.l1 == 0, r.pu8Array1 == nullptr);
        EXPECT_EQ(c.l2 == 0, r.pu8Array2 == nullptr);
        // The arrays lie back to back, so the second starts where the first ends. The 8 is the
        // first length of the one sent row with both arrays present; a new row with another length
        // needs this changed. The pointers are compared but not read, since the mapping may be
        // gone by now.
        if (c.l0 != 0 && c.l1 != 0) EXPECT_EQ(8, r.pu8Array1 - r.pu8Array0);
        EXPECT_EQ(0, static_cast<int32_t>(dmx->DmxChannelSetFilter(hChan, hFilter, f)));
        EXPECT_EQ(0, static_cast<int32_t>(dmx->DmxChannelDestroyFilter(hChan, hFilter)));
    }
    // Memory that cannot be mapped.
    DmxFilterDataServer empty{};
    dmx->DmxChannelAddFilter(hChan, empty, [&](int32_t s, uint32_t h) {
        EXPECT_EQ(-1, s);
        EXPECT_EQ(0u, h);
    });
}

// Plain forwarders pass the platform's status on and log the operation by name.
TEST_F(DemuxTest, ForwardersPassStatusesOn) {
    uint32_t hChan = openChannel();
    struct Row {
        int s32Word;
        const char* pszOp;
        std::function<int32_t()> fnCall;
    };
    // Each status is scripted, so the arguments need not name real objects; buffer 5 and filter 1
    // were not created here.
    const Row rows[] = {
        {0, "dmx_init", [&] { return static_cast<int32_t>(dmx->DmxInit()); }},
        {1, "dmx_term", [&] { return static_cast<int32_t>(dmx->DmxTerm()); }},
        {2, "dmx_set_source_params", [&] { return static_cast<int32_t>(dmx->DmxSetSourceParams(0, {})); }},
        {4, "dmx_disconnect", [&] { return static_cast<int32_t>(dmx->DmxDisconnect(0)); }},
        {9, "dmx_channel_close", [&] { return static_cast<int32_t>(dmx->DmxChannelClose(hChan)); }},
        {10, "dmx_channel_set_pid", [&] { return static_cast<int32_t>(dmx->DmxChannelSetPid(hChan, 0x100)); }},
        {12, "dmx_channel_enable", [&] { return static_cast<int32_t>(dmx->DmxChannelEnable(hChan)); }},
        {13, "dmx_channel_disable", [&] { return static_cast<int32_t>(dmx->DmxChannelDisable(hChan)); }},
        {26, "dmx_channel_destroy_filter", [&] { return static_cast<int32_t>(dmx->DmxChannelDestroyFilter(hChan, 1)); }},
        {28, "dmx_channel_enable_filter", [&] { return static_cast<int32_t>(dmx->DmxChannelEnableFilter(hChan, 1)); }},
        {29, "dmx_channel_disable_filter", [&] { return static_cast<int32_t>(dmx->DmxChannelDisableFilter(hChan, 1)); }},
        {60, "dmx_tsbuffer_destroy", [&] { return static_cast<int32_t>(dmx->DmxTsbufferDestroy(5)); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pszOp);
        // The operation number is part of the status, so each row expects a different one, such as
        // 0x8000003c for 60. A call forwarded to the wrong operation would return something else.
        int32_t s32 = static_cast<int32_t>(0x80000000u | r.s32Word);
        halctl::scriptStatus(halctl::Area::kDemux, r.s32Word, s32);
        m_log.clear();
        EXPECT_EQ(s32, r.fnCall());
        char text[64];
        snprintf(text, sizeof(text), "%s failed:0x%x", r.pszOp, static_cast<unsigned>(s32));
        EXPECT_TRUE(m_log.contains(text)) << m_log.dump();
    }
    // Drops the scripted failures, so that the remaining calls get the platform's ordinary
    // answers.
    halctl::reset();
    int n = 0;
    dmx->DmxGetSourceParams(3, [&](int32_t s, const hidl_vec<uint8_t>& v) {
        n++;
        EXPECT_EQ(0, s);
        ASSERT_EQ(260u, v.size());
        EXPECT_EQ(4, v[0]);
    });
    EXPECT_EQ(1, n);
    EXPECT_EQ(0, static_cast<int32_t>(dmx->DmxTerm()));
}

// Many cycles leave this process's descriptors and mappings where they were.
TEST_F(DemuxTest, GetReleaseCyclesLeaveFdsAndMappingsFlat) {
    ASSERT_EQ(0, static_cast<int32_t>(dmx->DmxInit()));
    uint32_t hChan = openChannel();
    uint32_t hTs = createTs();
    hidl_memory mem = allocate(16);
    DmxFilterDataServer f{};
    f.u32Len0 = 4;
    f.stMem = mem;
    sp<IMemory> spHeld = mapMemory(mem);  // the count sees a mapping that stays
    // One get and release of each kind, plus a filter added and destroyed. An assertion that fails
    // in here leaves only the lambda, which is why the long loop below also tests HasFatalFailure.
    auto cycle = [&] {
        halctl::demuxQueuePacket(hChan, {1, 2, 3}, 0);
        halctl::demuxQueueFrame(kAv, {4, 5}, 0, {});
        ASSERT_EQ(0, getBuf(hChan, 1));
        ASSERT_EQ(0, static_cast<int32_t>(dmx->DmxChannelReleaseBuf(hChan, 1)));
        DmxEsframeInfoServer fr;
        ASSERT_EQ(0, getFrame(kAv, &fr));
        ASSERT_EQ(0, static_cast<int32_t>(dmx->DmxAvfilterReleaseEsframe(kAv, fr)));
        ASSERT_EQ(0, getTs(hTs, 188));
        ASSERT_EQ(0, static_cast<int32_t>(dmx->DmxTsbufferPut(hTs, 188)));
        dmx->DmxChannelAddFilter(hChan, f, [&](int32_t s, uint32_t h) {
            ASSERT_EQ(0, s);
            dmx->DmxChannelDestroyFilter(hChan, h);
        });
    };
    // Ten cycles first, so that anything set up once on first use is already in the baseline
    // counts.
    for (int i = 0; i < 10; i++) cycle();
    halctl::clearJournal();
    size_t u32Fds = dmxtest::fdsOf("self");
    size_t u32Maps = dmxtest::sharedMappingsOf("self");
    // A counter that finds nothing would make the final comparison 0 against 0, so at least the
    // held mapping must be seen.
    ASSERT_GT(u32Maps, 0u);
    for (int i = 0; i < 2000 && !HasFatalFailure(); i++) {
        cycle();
        // The journal grows with each platform call; emptying it every 500 cycles keeps the memory
        // use of the long run bounded.
        if (i % 500 == 0) halctl::clearJournal();
    }
    EXPECT_EQ(u32Fds, dmxtest::fdsOf("self"));
    EXPECT_EQ(u32Maps, dmxtest::sharedMappingsOf("self"));
}

}  // namespace

namespace {

// Threads of one process share the ten channel entries: no entry is ever handed to two gets
// at once (each thread finds its own bytes), and every release frees what its get claimed.
TEST_F(DemuxTest, RacingGetsNeverShareAnEntry) {
    ASSERT_EQ(0, static_cast<int32_t>(dmx->DmxInit()));
    constexpr int kThreads = 4;
    constexpr int kRounds = 100;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; t++) {
        // t is captured by value because the loop changes it while earlier threads are running.
        // The rest is shared by reference, so the threads must be joined before this scope ends.
        threads.emplace_back([&, t] {
            // Each thread has its own channel and frame handle, which leaves the service's entries
            // as the shared part. A thread has at most two gets outstanding, eight in all, so ten
            // entries suffice and no refusal is expected.
            uint32_t hChan = openChannel();
            uint32_t hAv = kAv + 0x100 + t;
            for (int r = 0; r < kRounds; r++) {
                // The upper four bits carry the thread and the lower four the round: thread 2 in
                // round 19 writes 0x23. Bytes from another thread therefore cannot match.
                std::vector<uint8_t> data(64, static_cast<uint8_t>(t * 16 + r % 16));
                halctl::demuxQueuePacket(hChan, data, t);
                halctl::demuxQueueFrame(hAv, data, t, {});
                TsChannelData stData;
                if (getBuf(hChan, 1, &stData) != 0) {
                    failures++;
                    continue;
                }
                sp<IMemory> m = mapMemory(stData.stMem);
                // The packet data starts after its 12-byte descriptor. Errors are counted instead
                // of asserted, since an assertion would leave only this thread's function.
                if (m == nullptr || memcmp(ptrOf(m) + 12, data.data(), data.size()) != 0) failures++;
                DmxEsframeInfoServer stFrame;
                if (getFrame(hAv, &stFrame) != 0) {
                    failures++;
                } else {
                    sp<IMemory> f = mapMemory(stFrame.stMem);
                    if (f == nullptr || memcmp(ptrOf(f), data.data(), data.size()) != 0) failures++;
                    if (dmx->DmxAvfilterReleaseEsframe(hAv, stFrame) != 0) failures++;
                }
                // Checked again after the frame get, while the channel entry is still claimed: had
                // another get been given this entry meanwhile, its bytes would have replaced
                // these.
                if (m == nullptr || memcmp(ptrOf(m) + 12, data.data(), data.size()) != 0) failures++;
                // The release comes after the last read, because from here on another thread may
                // claim the entry and overwrite its region.
                if (dmx->DmxChannelReleaseBuf(hChan, 1) != 0) failures++;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(0, failures.load());
}

}  // namespace
