// Helpers of the boot-video run tests: the device's services as processes of their own
// (the media player service, the TV middleware's HAL host), the display mode, the test
// videos, the property journal and the middleware's requests.
#pragma once

#include <cutils/properties.h>
#include <kvtest/hal_host.h>
#include <kvtest/process.h>
#include <mediaplayer/mediaplayer_control.h>
#include <properties/prop_control.h>
#include <surfaceflinger/composer_control.h>
#include <tvservice/TVServiceControl.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace bvtest {

namespace tvctl = ::android::tvservice_ctl;
namespace mpctl = ::android::mediaplayer_control;

// Sends one command line to the middleware process and returns its answer. The run tests clear its
// journal with it, and mwRequests reads the journal back through it. The call's own result is
// dropped, so a caller sees only the text.
inline std::string mw(const std::string& strLine) {
    std::string strAnswer;
    tvctl::remote(strLine, &strAnswer);
    return strAnswer;
}

// The index counts 4-byte words: index 2 needs at least 12 bytes, and shorter input gives 0.
// memcpy avoids an unaligned read and keeps the byte order of the host.
inline int32_t wordAt(const std::string& strBytes, size_t u32Index) {
    int32_t v = 0;
    if (strBytes.size() >= (u32Index + 1) * 4) memcpy(&v, strBytes.data() + u32Index * 4, 4);
    return v;
}

// The middleware's requests, as their words.
inline std::vector<std::vector<int32_t>> mwRequests() {
    std::vector<std::vector<int32_t>> out;
    std::istringstream in(mw("journal"));
    for (std::string line; std::getline(in, line);) {
        std::istringstream w(line);
        std::string kind, service, position, active, callback, tid, hex, bytes;
        w >> kind >> service >> position >> active >> callback >> tid >> hex;
        // Journal lines of another kind, or whose hex field does not decode, are left out without
        // an error.
        if (kind != "invoke" || !tvctl::fromHex(hex, &bytes)) continue;
        std::vector<int32_t> words;
        // The division drops an incomplete last word: 10 bytes give 2 words.
        for (size_t i = 0; i < bytes.size() / 4; i++) words.push_back(wordAt(bytes, i));
        out.push_back(words);
    }
    return out;
}
// The first word of a request is compared as its command. Requests without a whole word are
// skipped before r[0] is read.
inline std::vector<std::vector<int32_t>> mwRequestsOf(int32_t s32Command) {
    std::vector<std::vector<int32_t>> out;
    for (const auto& r : mwRequests()) {
        if (!r.empty() && r[0] == s32Command) out.push_back(r);
    }
    return out;
}

// The search goes on one character after each hit, so overlapping hits count: "aa" is found twice
// in "aaa".
inline size_t countOf(const std::string& strText, const std::string& strNeedle) {
    size_t n = 0;
    for (size_t pos = strText.find(strNeedle); pos != std::string::npos; pos = strText.find(strNeedle, pos + 1)) ++n;
    return n;
}

inline std::vector<std::string> mediaJournal() {
    std::vector<std::string> lines;
    mpctl::journal(&lines);
    return lines;
}
// Compares from the start of each line only. The prefix "start 1" also matches a line "start 12",
// so end it with a space where the number matters.
inline bool journalHas(const std::vector<std::string>& lines, const std::string& strPrefix) {
    for (const auto& l : lines) {
        if (l.compare(0, strPrefix.size(), strPrefix) == 0) return true;
    }
    return false;
}

// The property writes since u32Seq of the given names, as "name=value".
inline std::vector<std::string> propWrites(uint32_t u32Seq, const std::vector<std::string>& vecNames) {
    std::vector<std::string> out;
    // The journal is the outer loop, so the result keeps the order of the writes, not that of
    // vecNames. A property written twice appears twice.
    for (const kvprop::JournalEntry& e : kvprop::journalSince(u32Seq)) {
        for (const auto& n : vecNames) {
            if (e.strName == n) out.push_back(e.strName + "=" + e.strValue);
        }
    }
    return out;
}

// A failed ASSERT leaves only this helper. The test records the failure but carries on after the
// call.
inline void setProp(const char* pszName, const char* pszValue) { ASSERT_EQ(0, property_set(pszName, pszValue)); }

inline void copyFile(const std::string& strFrom, const std::string& strTo) {
    std::ifstream in(strFrom, std::ios::binary);
    ASSERT_TRUE(in.good()) << strFrom;
    std::ofstream out(strTo, std::ios::binary | std::ios::trunc);
    // Inserting an empty stream buffer sets the fail bit, so an empty source file fails the check
    // below.
    out << in.rdbuf();
    ASSERT_TRUE(out.good()) << strTo;
}
inline void writeFile(const std::string& strPath, const std::string& strText) {
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    out << strText;
    ASSERT_TRUE(out.good()) << strPath;
}
inline std::string video(const std::string& strName) { return std::string(KV_TEST_VIDEOS) + "/" + strName; }

// The device's services of a boot-video run.
class RunDevice {
public:
    // Each service must answer before the constructor goes on: the middleware host by its log
    // line, the media player by a player count that is not negative. A run started sooner could
    // find a service not yet there.
    RunDevice() {
        m_mw.reset(new kvtest::HalHost("/tmp/bv_tvmw.manifest", "vendor.korvane.hardware.hwtvmw@1.0::IHwtvmw default\n",
                                       "/tmp/bv_tvmw_host.log"));
        EXPECT_TRUE(m_mw->waitLog("serving vendor.korvane.hardware.hwtvmw@1.0::IHwtvmw/default",
                                  std::chrono::seconds(20)))
            << m_mw->log();
        m_media.reset(new kvtest::ChildProcess({"/system/bin/kvmediaplayer"}));
        EXPECT_TRUE(kvtest::waitUntil([] { return mpctl::players() >= 0; }, std::chrono::seconds(20)))
            << m_media->stderrText();
        EXPECT_TRUE(android::composer_control::setDisplayMode(1920, 1080));
        // The results are ignored because the directories may already exist. The parent has to
        // come first.
        mkdir("/data/local", 0755);
        mkdir("/data/local/data", 0755);
    }
    std::string mediaLog() const { return m_media ? m_media->stderrText() : ""; }
    std::string mwLog() const { return m_mw ? m_mw->log() : ""; }

private:
    // Members are destroyed in reverse order, so the media player process object goes before the
    // middleware host.
    std::unique_ptr<kvtest::HalHost> m_mw;
    std::unique_ptr<kvtest::ChildProcess> m_media;
};

}  // namespace bvtest

#include <fcntl.h>
#include <linux/input.h>
#include <sys/time.h>

namespace bvtest {

// An input event device of the sandbox: a FIFO /dev/input/eventN that this helper writes
// input_event records into. writer() waits until the device has a reader.
class KeyDevice {
public:
    explicit KeyDevice(int s32Index) : m_strPath("/dev/input/event" + std::to_string(s32Index)) {
        mkdir("/dev/input", 0755);
        // mkfifo fails if the path exists, so a leftover node is removed first.
        unlink(m_strPath.c_str());
        EXPECT_EQ(0, mkfifo(m_strPath.c_str(), 0644)) << m_strPath;
    }
    ~KeyDevice() {
        hangUp();
        unlink(m_strPath.c_str());
    }
    // Opening a FIFO for writing with O_NONBLOCK fails while nobody reads it, so the open is
    // repeated until a reader appears or the time is up. After a timeout the descriptor is still
    // -1.
    bool open(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        return kvtest::waitUntil(
            [this] {
                // O_CLOEXEC keeps the write end out of programs started later. A copy held there
                // would stop the reader from seeing the end of the file after hangUp.
                m_s32Fd = ::open(m_strPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                return m_s32Fd >= 0;
            },
            timeout);
    }
    // Setting -1 makes a second call harmless; the destructor calls this again after a test has
    // done so.
    void hangUp() {
        if (m_s32Fd >= 0) close(m_s32Fd);
        m_s32Fd = -1;
    }
    // Needs a successful open() first. The record goes out in one write, small enough for a pipe
    // to keep it whole.
    void event(uint16_t u16Type, uint16_t u16Code, int32_t s32Value) {
        struct input_event ev = {};
        gettimeofday(&ev.time, nullptr);
        ev.type = u16Type;
        ev.code = u16Code;
        ev.value = s32Value;
        ASSERT_EQ(static_cast<ssize_t>(sizeof(ev)), write(m_s32Fd, &ev, sizeof(ev)));
    }
    // A value of 1 is a press, 0 a release and 2 a repeat. The SYN_REPORT event closes the group,
    // as readers of input devices expect.
    void key(uint16_t u16Code, int32_t s32Value) {
        event(EV_KEY, u16Code, s32Value);
        event(EV_SYN, SYN_REPORT, 0);
    }

private:
    std::string m_strPath;
    int m_s32Fd = -1;
};

}  // namespace bvtest
