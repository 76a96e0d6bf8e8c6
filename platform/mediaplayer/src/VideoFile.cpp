/*
 * Works out how long a video is, and how a player should behave, from an open descriptor and a
 * start offset. readVideoFile() looks at the first bytes: a text with the test marker goes to
 * readScript(), anything else is searched for an MP4 movie header with findBox(). All content is
 * read through readAt() at explicit positions, so no step depends on the descriptor's file
 * position. Failures return a default VideoFile and a reason in error, which has to point to a
 * string.
 */
#include "VideoFile.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace android {
namespace mediaplayer {

namespace {

// A longer script is cut here, possibly in the middle of a line.
constexpr size_t kMaxScript = 64 * 1024;
constexpr int kMaxBoxes = 4096;  // boxes looked at before the file counts as unknown
constexpr size_t kMaxNotices = 64;

bool readAt(int fd, int64_t at, void* out, size_t len) {
    size_t done = 0;
    while (done < len) {
        ssize_t n = pread(fd, static_cast<char*>(out) + done, len - done, at + static_cast<int64_t>(done));
        // pread may deliver less than asked, hence the loop. End of file and a read error both
        // count as failure, so out is complete only when this returns true.
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint64_t be64(const uint8_t* p) { return (uint64_t(be32(p)) << 32) | be32(p + 4); }

// Finds the box `type` among the boxes in [begin, end); its payload range on success.
bool findBox(int fd, int64_t begin, int64_t end, const char* type, int64_t* payload, int64_t* payloadEnd,
             int* budget) {
    int64_t at = begin;
    // Eight bytes are the smallest box header. The budget is shared by both searches of a file, so
    // a file full of tiny boxes cannot keep the caller busy.
    while (at + 8 <= end && (*budget)-- > 0) {
        uint8_t head[16];
        if (!readAt(fd, at, head, 8)) return false;
        uint64_t size = be32(head);
        int64_t headLen = 8;
        // A size of 1 means that the real size follows in eight more bytes, and 0 means that the
        // box reaches to the end of the range.
        if (size == 1) {
            if (at + 16 > end || !readAt(fd, at + 8, head + 8, 8)) return false;
            size = be64(head + 8);
            headLen = 16;
        } else if (size == 0) {
            size = static_cast<uint64_t>(end - at);
        }
        // A size below the header length would stall the walk or make the payload negative, and
        // one past the end would leave the parent box.
        if (size < static_cast<uint64_t>(headLen) || size > static_cast<uint64_t>(end - at)) return false;
        if (memcmp(head + 4, type, 4) == 0) {
            *payload = at + headLen;
            *payloadEnd = at + static_cast<int64_t>(size);
            return true;
        }
        at += static_cast<int64_t>(size);
    }
    return false;
}

// Reads "ok", "never", or a message number with its first argument, each with an optional delay:
// "100 1 50" is message 100, argument 1, after 50 ms.
bool parseAnswer(std::istringstream& in, Answer* answer) {
    std::string word;
    if (!(in >> word)) return false;
    if (word == "ok") {
        answer->enKind = Answer::kOk;
    } else if (word == "never") {
        answer->enKind = Answer::kNever;
    } else {
        answer->enKind = Answer::kNotice;
        answer->stNotice.s32Msg = atoi(word.c_str());
        if (!(in >> answer->stNotice.s32Ext1)) return false;
    }
    int32_t delay;
    // A missing delay or one outside 0 to 60000 ms is not an error; the default stays.
    if (in >> delay && delay >= 0 && delay <= 60000) answer->s32DelayMs = delay;
    return true;
}

// One bad line or unknown key discards the whole script, so a typing error shows up as an unknown
// file and not as a half-applied test. Blank lines and lines starting with # are skipped.
VideoFile readScript(const std::string& text, std::string* error) {
    VideoFile video;
    video.bKnown = video.bScripted = true;
    video.s32DurationMs = 3000;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);  // the marker
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string key;
        if (!(in >> key) || key[0] == '#') continue;
        bool good = true;
        if (key == "duration") {
            good = static_cast<bool>(in >> video.s32DurationMs) && video.s32DurationMs >= 0;
        } else if (key == "prepare") {
            good = parseAnswer(in, &video.stPrepare);
        } else if (key == "start") {
            good = parseAnswer(in, &video.stStart);
        } else if (key == "position") {
            std::string how;
            good = static_cast<bool>(in >> how) && how == "fail";
            video.bPositionFails = good;
        } else if (key == "at") {
            TimedNotice t;
            good = static_cast<bool>(in >> t.s32AtMs >> t.stNotice.s32Msg >> t.stNotice.s32Ext1) &&
                   video.vecAt.size() < kMaxNotices;
            if (good) video.vecAt.push_back(t);
        } else {
            good = false;
        }
        if (!good) {
            *error = "bad test-video line: " + line;
            return VideoFile();
        }
    }
    return video;
}

}  // namespace

VideoFile readVideoFile(int fd, int64_t offset, std::string* error) {
    // Gives the file size; input that cannot seek, such as a pipe, returns -1 and is refused.
    off_t size = lseek(fd, 0, SEEK_END);
    if (size < 0 || offset < 0 || offset > size) {
        *error = "not a readable file";
        return VideoFile();
    }
    const int64_t end = size;
    char marker[9] = {};
    if (end - offset >= 8 && readAt(fd, offset, marker, 8) && memcmp(marker, "#kvvideo", 8) == 0) {
        size_t len = static_cast<size_t>(std::min<int64_t>(end - offset, kMaxScript));
        std::string text(len, '\0');
        if (!readAt(fd, offset, &text[0], len)) {
            *error = "short read";
            return VideoFile();
        }
        return readScript(text, error);
    }
    int budget = kMaxBoxes;
    int64_t moov, moovEnd, mvhd, mvhdEnd;
    if (!findBox(fd, offset, end, "moov", &moov, &moovEnd, &budget) ||
        !findBox(fd, moov, moovEnd, "mvhd", &mvhd, &mvhdEnd, &budget)) {
        *error = "no movie header";
        return VideoFile();
    }
    uint8_t h[32];
    // The first byte, the version, is read alone because it decides how long the header has to be.
    if (mvhdEnd - mvhd < 20 || !readAt(fd, mvhd, h, 1)) {
        *error = "short movie header";
        return VideoFile();
    }
    uint64_t timescale, duration;
    if (h[0] == 1) {
        // Version 1 has 64-bit times, which moves the time scale from byte 12 to 20 and the
        // duration from 16 to 24.
        if (mvhdEnd - mvhd < 32 || !readAt(fd, mvhd, h, 32)) {
            *error = "short movie header";
            return VideoFile();
        }
        timescale = be32(h + 20);
        duration = be64(h + 24);
    } else {
        if (!readAt(fd, mvhd, h, 20)) {
            *error = "short movie header";
            return VideoFile();
        }
        timescale = be32(h + 12);
        duration = be32(h + 16);
    }
    if (timescale == 0) {
        *error = "movie header without time scale";
        return VideoFile();
    }
    const uint64_t secs = duration / timescale;
    // Seconds and remainder are converted apart so that duration * 1000 cannot overflow: 1500
    // units at scale 600 are 2 s and 300 units, so 2500 ms. Longer times are capped at the int32
    // maximum.
    const uint64_t ms = secs > 0x7fffffffu ? 0x7fffffffu : secs * 1000 + (duration % timescale) * 1000 / timescale;
    VideoFile video;
    video.bKnown = true;
    video.s32DurationMs = ms > 0x7fffffff ? 0x7fffffff : static_cast<int32_t>(ms);
    return video;
}

}  // namespace mediaplayer
}  // namespace android
