// The libhal stand-in's control: null getters, empty slots, scripts, journal, live
// objects, the platform thread, and the same control over its socket.
#include <hal/hal_aout.h>
#include <hal/hal_av.h>
#include <hal/hal_control.h>
#include <hal/hal_vout.h>

#include <gtest/gtest.h>

#include <thread>

using halctl::Area;
using halctl::Obj;

class HalTest : public ::testing::Test {
protected:
    void SetUp() override { halctl::reset(); }
    void TearDown() override { halctl::reset(); }
};

TEST_F(HalTest, GettersAnswerTheirTablesUnlessToldNull) {
    _AOUT_DEVICE_S* a = getAOutDevice();
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(a, getAOutDevice());
    ASSERT_NE(nullptr, getVoutDevice());
    // Affects the video-output getter alone; the audio getter must go on answering the same
    // pointer.
    halctl::setGetterNull(Area::kVout, true);
    EXPECT_EQ(nullptr, getVoutDevice());
    EXPECT_EQ(a, getAOutDevice());
    halctl::reset();
    EXPECT_NE(nullptr, getVoutDevice());
    EXPECT_NE(nullptr, getAVDevice());
}

TEST_F(HalTest, SlotsEmptyAndComeBackOnReset) {
    _VOUT_DEVICE_S* v = getVoutDevice();
    ASSERT_NE(nullptr, v->vout_window_get_hdr_type);
    // 60 is the word of vout_window_get_hdr_type. The pointer taken earlier sees the change
    // because the getter hands out the live table, not a copy.
    halctl::setSlotEmpty(Area::kVout, 60, true);
    EXPECT_EQ(nullptr, v->vout_window_get_hdr_type);
    EXPECT_NE(nullptr, v->vout_window_close_hdr_path);
    halctl::reset();
    EXPECT_NE(nullptr, v->vout_window_get_hdr_type);
}

TEST_F(HalTest, LiveObjectsJournalAndScripts) {
    _AOUT_DEVICE_S* a = getAOutDevice();
    uint8_t attr[HAL_AOUT_ATTR_SIZE] = {1, 2, 3};
    uint32_t hOut = 0, hTrack = 0;
    ASSERT_EQ(0, a->aout_open(a, &hOut, attr));
    ASSERT_EQ(0, a->track_create(a, hOut, &hTrack, nullptr));
    EXPECT_EQ(std::vector<uint32_t>{hTrack}, halctl::live(Obj::kTrack));
    // hTrack + 1 was never created, so it stands for a dead handle.
    EXPECT_EQ(static_cast<int32_t>(HAL_ERR_INVALID_HANDLE), a->track_start(a, hTrack + 1));
    EXPECT_EQ(0, a->track_destroy(a, hTrack));
    EXPECT_TRUE(halctl::live(Obj::kTrack).empty());

    std::vector<halctl::Call> j = halctl::journal();
    // Open, create, start and destroy: the failed start is recorded too, while getters and live()
    // are not.
    ASSERT_EQ(4u, j.size());
    EXPECT_EQ(3, j[0].s32Word);
    EXPECT_EQ("aout_open", j[0].strOp);
    EXPECT_EQ(std::vector<uint8_t>(attr, attr + sizeof(attr)), j[0].vecRecord);
    // The null attributes appear as 0; the out pointer for the track is not among the arguments.
    EXPECT_EQ((std::vector<uint64_t>{hOut, 0}), j[1].vecArgs);
    EXPECT_EQ(static_cast<int32_t>(HAL_ERR_INVALID_HANDLE), j[2].s32Status);

    // A scripted status skips the work; scripted out-values land in the out parameters.
    halctl::scriptStatus(Area::kAout, 33, 0x1234);
    // Four bytes that read as 9 in a little-endian uint32_t.
    halctl::scriptOut(Area::kAout, 33, {9, 0, 0, 0});
    uint32_t u32Mode = 8;
    // Track 77 does not exist, so getting 0x1234 proves that the handle check was skipped.
    EXPECT_EQ(0x1234, a->track_get_channel_mode(a, 77, &u32Mode));
    EXPECT_EQ(9u, u32Mode);
    halctl::clearScript(Area::kAout, 33);
    EXPECT_EQ(static_cast<int32_t>(HAL_ERR_INVALID_HANDLE), a->track_get_channel_mode(a, 77, &u32Mode));
}

TEST_F(HalTest, PlatformThreadRunsJobsAndTheSocketServesTheControl) {
    std::thread::id id;
    halctl::onPlatformThread([&] { id = std::this_thread::get_id(); });
    // Reading id straight after the call also relies on onPlatformThread waiting for its job.
    EXPECT_NE(std::this_thread::get_id(), id);
    std::thread::id again;
    halctl::onPlatformThread([&] { again = std::this_thread::get_id(); });
    EXPECT_EQ(id, again);

    _VOUT_DEVICE_S* v = getVoutDevice();  // starts the socket
    ASSERT_TRUE(halctl::remote("status vout 28 0x80000001"));
    uint32_t hWin = 0;
    // Channel 1 was never opened; the status set over the socket replaces the invalid-handle
    // answer.
    EXPECT_EQ(static_cast<int32_t>(0x80000001), v->vout_window_create(v, 1, &hWin, nullptr));
    std::vector<halctl::Call> j;
    ASSERT_TRUE(halctl::remoteJournal(&j));
    // Only the table call is journaled, not the control commands.
    ASSERT_EQ(1u, j.size());
    EXPECT_EQ("vout_window_create", j[0].strOp);
    EXPECT_EQ(Area::kVout, j[0].enArea);
    // Also drops the scripted status.
    ASSERT_TRUE(halctl::remote("reset"));
    uint32_t hChan = 0;
    ASSERT_EQ(0, v->vout_open_channel(v, &hChan, nullptr));
    std::vector<uint32_t> live;
    ASSERT_TRUE(halctl::remoteLive(Obj::kChannel, &live));
    EXPECT_EQ(std::vector<uint32_t>{hChan}, live);
    EXPECT_FALSE(halctl::remote("bogus"));
}
