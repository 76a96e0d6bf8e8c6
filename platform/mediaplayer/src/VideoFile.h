// What the media player stand-in knows of a video file: its duration from an MP4 header,
// or a scripted test form ("#kvvideo" then one directive a line) that also says how the
// player answers:
//   duration MS                              3000 when not given
//   prepare ok|never|MSG EXT1 [DELAY_MS]     what prepareAsync brings (ok: prepared)
//   start ok|never|MSG EXT1 [DELAY_MS]       what start brings (ok: frames, first frame);
//                                            never and a notice: no frames at all
//   at MS MSG EXT1                           a notice when the play position reaches MS
//   position fail                            the position query fails
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace android {
namespace mediaplayer {

struct Notice {
    int32_t s32Msg = 0;
    int32_t s32Ext1 = 0;
};

// What a step answers: its event (after delayMs), nothing at all ("never"), or a notice.
struct Answer {
    enum Kind { kOk, kNever, kNotice } enKind = kOk;
    Notice stNotice;
    int32_t s32DelayMs = 20;
};

struct TimedNotice {
    int32_t s32AtMs = 0;  // play position
    Notice stNotice;
};

struct VideoFile {
    bool bKnown = false;  // an MP4 with a movie header, or the test form
    bool bScripted = false;
    int32_t s32DurationMs = 0;
    Answer stPrepare;
    Answer stStart;
    std::vector<TimedNotice> vecAt;
    bool bPositionFails = false;  // "position fail": the position query fails
};

// Reads the file behind fd from offset (pread: the caller's position is not moved).
// Unknown content gives bKnown false; the error text says why.
VideoFile readVideoFile(int fd, int64_t offset, std::string* error);

}  // namespace mediaplayer
}  // namespace android
