// The bespoke operations of the picture, audio, source, system and 3D facades: list
// bounds and counts, forwarding, kept texts, texts and lists in parcels, and null
// arguments, against the simulated middleware in this process.
#include "facades_a_support.h"

#include <Audio.h>
#include <Picture.h>
#include <SourceManager.h>
#include <SystemSetting.h>
#include <Video3D.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <list>
#include <string>
#include <thread>
#include <vector>

using namespace android;
using namespace fatest;

namespace {

// Builds a success reply: status 0, the count, then values from 101 upward. The announced count
// and the number of values are separate arguments, so a reply can promise more or less than it
// holds: counted(3, 1) gives 0, 3, 101.
std::string counted(uint32_t u32Count, int s32Values) {
    std::string out = words({0, static_cast<int32_t>(u32Count)});
    for (int i = 1; i <= s32Values; ++i) out += words({100 + i});
    return out;
}

// The list that a complete read of counted() yields, with the same values from 101 on: upTo(2) is
// {101, 102}.
std::list<int> upTo(int s32Values) {
    std::list<int> lst;
    for (int i = 1; i <= s32Values; ++i) lst.push_back(100 + i);
    return lst;
}

// Fetches each facade through the manager's getter at every use, so the tests call the interfaces
// as a client would.
class FacadeEdges : public FacadeTest {
protected:
    IPicture* picture() { return manager().getPicture(); }
    IAudio* audio() { return manager().getAudio(); }
    ISourceManager* source() { return manager().getSourceManager(); }
    ISystemSetting* system() { return manager().getSystemSetting(); }
};

// Counted lists with a bound: up to the bound the values are appended; above it the
// message goes to standard output and nothing is appended.
TEST_F(FacadeEdges, BoundedListsAppendUpToTheirBound) {
    // The message is compared exactly, and the two differ: the histogram's ends with a line break,
    // the source list's does not.
    struct Row {
        const char* pszName;
        std::function<int(std::list<int>*)> fnCall;
        uint32_t u32Bound;
        const char* pszMessage;
    } astRows[] = {
        {"getBrightnessHistogram", [this](std::list<int>* p) { return picture()->getBrightnessHistogram(p); }, 32,
         "invalid length..length:33\n"},
        {"getSourceList", [this](std::list<int>* p) { return source()->getSourceList(p); }, 22,
         "invalid length..length:23"},
    };
    for (const Row& row : astRows) {
        SCOPED_TRACE(row.pszName);
        std::list<int> lst;
        // A count equal to the bound is still accepted: 32 values for the histogram, 22 for the
        // source list.
        answer(counted(row.u32Bound, row.u32Bound));
        EXPECT_EQ(0, row.fnCall(&lst));
        EXPECT_EQ(upTo(row.u32Bound), lst);

        // The 9 shows that a refused reply neither appends to the list nor clears it. One value
        // above the bound, 33 or 23, is enough for the refusal.
        lst = {9};
        answer(counted(row.u32Bound + 1, row.u32Bound + 1));
        // Capturing has to start before the call, and fetching the captured text ends it, so each
        // row captures just its own message.
        testing::internal::CaptureStdout();
        EXPECT_EQ(-1, row.fnCall(&lst));
        EXPECT_EQ(row.pszMessage, testing::internal::GetCapturedStdout());
        EXPECT_EQ(std::list<int>{9}, lst);

        // A count the payload does not hold: only the values that came are appended.
        lst.clear();
        answer(counted(3, 1));
        EXPECT_EQ(0, row.fnCall(&lst));
        EXPECT_EQ(upTo(1), lst);
    }
}

// The number of values appended is the smaller of the count and what the payload holds. The list
// is not reset between the steps, so each expectation includes what the earlier ones added.
TEST_F(FacadeEdges, PixelDistributionTakesItsCountButNoMoreThanThePayload) {
    std::list<int> lst = {1};
    answer(counted(0, 2));
    EXPECT_EQ(0, picture()->getPixNumDistr(&lst));
    EXPECT_EQ(std::list<int>{1}, lst);
    // A negative count appends nothing, although a value follows it, and the call still succeeds.
    answer(words({0, -4, 7}));
    EXPECT_EQ(0, picture()->getPixNumDistr(&lst));
    EXPECT_EQ(std::list<int>{1}, lst);
    answer(counted(2, 3));
    EXPECT_EQ(0, picture()->getPixNumDistr(&lst));
    EXPECT_EQ((std::list<int>{1, 101, 102}), lst);
    // The count asks for five, but two values came, so 101 and 102 are appended a second time and
    // the result is 0.
    answer(counted(5, 2));
    EXPECT_EQ(0, picture()->getPixNumDistr(&lst));
    EXPECT_EQ((std::list<int>{1, 101, 102, 101, 102}), lst);
}

// These replies have no count word: whatever follows the status is appended up to the end of the
// payload. A reply with a status alone therefore leaves the list as it was and still returns 0.
TEST_F(FacadeEdges, DrainedListsAppendToWhatTheListHolds) {
    std::list<int> lst = {1, 2};
    answer(words({0, 7, 8}));
    EXPECT_EQ(0, picture()->getAvailAspectList(&lst));
    EXPECT_EQ((std::list<int>{1, 2, 7, 8}), lst);
    answer(words({0}));
    EXPECT_EQ(0, system()->isCurrentLocked(&lst));
    EXPECT_EQ((std::list<int>{1, 2, 7, 8}), lst);
}

// A null list is refused before anything is sent.
TEST_F(FacadeEdges, NullListsSendNothing) {
    // Covers the list arguments of getters and of setParentLock, and the text argument of
    // UpdateBootLogo; other arguments are ordinary values, so the null alone decides the result.
    std::vector<std::pair<const char*, std::function<int()>>> vecCalls = {
        {"getAvailAspectList", [this] { return picture()->getAvailAspectList(nullptr); }},
        {"getBrightnessHistogram", [this] { return picture()->getBrightnessHistogram(nullptr); }},
        {"getPixNumDistr", [this] { return picture()->getPixNumDistr(nullptr); }},
        {"getLocalDimmingData", [this] { return picture()->getLocalDimmingData(nullptr); }},
        {"getMicroDimmingData", [this] { return picture()->getMicroDimmingData(1, 2, nullptr); }},
        {"getHistgram", [this] { return picture()->getHistgram(nullptr); }},
        {"getDciCfHeBsCurve", [this] { return picture()->getDciCfHeBsCurve(nullptr); }},
        {"getDynamicCurveData", [this] { return picture()->getDynamicCurveData(nullptr); }},
        {"getSourceList", [this] { return source()->getSourceList(nullptr); }},
        {"getAvailSourceList", [this] { return source()->getAvailSourceList(nullptr); }},
        {"isCurrentLocked", [this] { return system()->isCurrentLocked(nullptr); }},
        {"setParentLock", [this] { return system()->setParentLock(2, nullptr); }},
        {"getParentLock", [this] { return system()->getParentLock(2, nullptr); }},
        {"UpdateBootLogo", [this] { return system()->UpdateBootLogo(nullptr); }},
    };
    for (const auto& call : vecCalls) {
        SCOPED_TRACE(call.first);
        // Forgets earlier requests, so that an empty record afterwards proves that this very call
        // sent nothing.
        clear();
        EXPECT_EQ(-1, call.second());
        EXPECT_TRUE(requests().empty());
    }
}

TEST_F(FacadeEdges, ListsAndTextsInParcels) {
    // Each row pairs a call with the exact request it must produce, since the layout differs by
    // operation: one list carries a count, the other does not.
    struct Row {
        const char* pszName;
        std::function<int()> fnCall;
        std::string strRequest;
    } astRows[] = {
        {"setMutiChannlVolume empty", [this] { return audio()->setMutiChannlVolume({}, 5); }, words({0x2044, 0, 5})},
        {"setMutiChannlVolume",
         [this] {
             // The count is 3 and the trailing argument 1, so the two cannot be confused in the
             // expected words.
             return audio()->setMutiChannlVolume({10, 20, 30}, 1);
         },
         words({0x2044, 3, 10, 20, 30, 1})},
        {"setParentLock",
         [this] {
             // Unlike the volume list, this one is sent without a count: the lock number 2 is
             // followed by 5 and 6, and the end of the parcel ends the list. An empty list
             // therefore leaves just the command and the 2.
             std::list<int> lst = {5, 6};
             return system()->setParentLock(2, &lst);
         },
         words({0x8019, 2, 5, 6})},
        {"setParentLock empty",
         [this] {
             std::list<int> lst;
             return system()->setParentLock(2, &lst);
         },
         words({0x8019, 2})},
        // Four letters: 16 bytes of text; three: 12, no padding after the zero unit.
        {"UpdateBootLogo four", [this] { return system()->UpdateBootLogo("logo"); }, words({0x803E}) + text16("logo")},
        {"UpdateBootLogo three", [this] { return system()->UpdateBootLogo("img"); }, words({0x803E}) + text16("img")},
        // UTF-8 text travels as UTF-16: U+00E9 is one code unit.
        {"UpdateBootLogo UTF-8", [this] { return system()->UpdateBootLogo("\xC3\xA9"); },
         words({0x803E, 1}) + std::string("\xE9\x00\x00\x00", 4)},
    };
    for (const Row& row : astRows) {
        SCOPED_TRACE(row.pszName);
        clear();
        answer(words({0}));
        EXPECT_EQ(0, row.fnCall());
        EXPECT_EQ(std::vector<std::string>{row.strRequest}, requests());
    }
    // A text is a four-byte length, two bytes per code unit and a two-byte zero, padded to a
    // multiple of four. For "logo" that is 4 + 8 + 2 = 14, padded to 16; for "img" 4 + 6 + 2 = 12,
    // which needs no padding.
    EXPECT_EQ(16u, text16("logo").size());
    EXPECT_EQ(12u, text16("img").size());
}

// The boot version stays valid while other operations run and is replaced by the next
// call; a failed call answers null.
TEST_F(FacadeEdges, BootVersionIsKeptUntilTheNextCall) {
    answer(words({0}) + text16("V1.2"));
    const char* psz = system()->getBootVersion();
    ASSERT_NE(nullptr, psz);
    std::string strFirst = psz;
    EXPECT_EQ("V1.2", strFirst);
    answer(words({0, 4}));
    EXPECT_EQ(4, system()->getCountry());
    // Reads through the old pointer on purpose: another operation has run since, and the text must
    // still be there. The pointer is not used after the next getBootVersion call, which replaces
    // the text.
    EXPECT_STREQ("V1.2", psz);

    answer(words({0}) + text16("V2.0-long-version"));
    EXPECT_STREQ("V2.0-long-version", system()->getBootVersion());
    // The status decides before the text does: V3 is present but the answer is null. Status 0
    // without a text gives an empty string instead, so callers can tell a failure from an empty
    // version.
    answer(words({1}) + text16("V3"));
    EXPECT_EQ(nullptr, system()->getBootVersion());
    answer(words({0}));
    EXPECT_STREQ("", system()->getBootVersion());
}

// The two-argument form goes through the interface to the three-argument one.
TEST_F(FacadeEdges, SelectSourceForwardsThroughTheInterface) {
    // Overriding the three-argument form shows where the two-argument call ends up. The
    // using-declaration is there because an override hides the base class's other overloads of the
    // same name.
    struct Spy : public SourceManager {
        explicit Spy(const sp<KvTVManager>& m) : SourceManager(m) {}
        int selectSource(int a, int b, int c) override {
            // Packs the three arguments into one number, so a single comparison checks their
            // values and their order.
            s32Seen = a * 10000 + b * 100 + c;
            return 77;
        }
        using SourceManager::selectSource;
        int s32Seen = 0;
    };
    sp<Spy> spy = new Spy(&manager());
    ISourceManager* p = spy.get();
    EXPECT_EQ(77, p->selectSource(3, 4));
    // 3 and 4 give 30000 + 400, and the forwarded third argument must be -1, which makes 30399.
    // The 77 above shows that the override's result comes back unchanged.
    EXPECT_EQ(30400 - 1, spy->s32Seen);
    EXPECT_TRUE(requests().empty());
}

// An int getter returns the 2 as it is, while a bool getter or bool field takes any nonzero word
// as true. The getMute pair separates the two ways to true: a value of 2 with status 0, and a
// failure status with value 0.
TEST_F(FacadeEdges, ValuesPassedThroughAsTheyCome) {
    answer(words({0, 2}));
    EXPECT_EQ(2, audio()->getDolbyEnable());
    answer(words({0, 2}));
    EXPECT_TRUE(audio()->getMute(0));
    answer(words({1, 0}));
    EXPECT_TRUE(audio()->getMute(0));
    answer(words({0, 2}));
    EXPECT_TRUE(manager().getVideo3D()->get3dto2d());
    answer(words({0, 5}));
    EXPECT_TRUE(picture()->getLumvexLight(1).bEnable);
    answer(words({0, 1, 2, 3}));  // fewer than nine fields: the rest stay 0
    KV_TV_TRACK_INFO_S stTrack = audio()->getTrackInfo(0);
    EXPECT_EQ(3, stTrack.s32Field2);
    EXPECT_EQ(0, stTrack.s32Field3);
    EXPECT_EQ(0, stTrack.s32Field8);
    answer(words({0}));  // status only: an all-zero record
    KV_TV_RGB_GAIN_OFFSET_S stRgb = picture()->getColorTempPara();
    EXPECT_EQ(0, stRgb.s32RedGain);
    EXPECT_EQ(0, stRgb.s32BlueOffset);
    answer(words({0, 1, 2, 3, 7}));
    EXPECT_TRUE(source()->getTimingInfo().bFlag3);
}

// A record's bool field reaches the middleware as its lowest bit, whatever byte the
// caller's record holds there.
TEST_F(FacadeEdges, RecordBoolFieldsTravelAsTheirLowestBit) {
    // Even bytes must arrive as 0 and odd ones as 1: 2 and 0xfe give 0, 3 and 0xff give 1. Testing
    // for nonzero would send 1 for 2 and fail here.
    for (uint8_t u8Byte : {0, 1, 2, 3, 0xfe, 0xff}) {
        SCOPED_TRACE(static_cast<int>(u8Byte));
        const int32_t s32Bit = u8Byte & 1;
        KV_TV_HDR_FIXMODE_S stHdr{};
        // The byte is copied in because assigning it to a bool would turn each nonzero value into
        // 1 and lose the case under test.
        memcpy(&stHdr.bEnable, &u8Byte, 1);
        stHdr.s32Mode = 5;
        stHdr.s32Value = 6;
        // The record starts zeroed and just its last field is set, so the request shows both the
        // untouched fields as 0 and the 9 in its proper place at the end.
        KV_TV_DISP_REGION_ATTR_S stRegion{};
        memcpy(&stRegion.bEnable, &u8Byte, 1);
        stRegion.s32Field3 = 9;
        KV_TV_DISP_AREA_ATTR_S stArea{};
        memcpy(&stArea.bEnable, &u8Byte, 1);
        stArea.s32Field5 = 11;
        struct Row {
            std::function<int()> fnCall;
            std::string strRequest;
        };
        const Row rows[] = {
            {[&] { return picture()->setHdrFixMode(stHdr); }, words({0x1045, s32Bit, 5, 6})},
            {[&] { return picture()->setLumvexLight(4, stRegion); }, words({0x105D, 4, s32Bit, 0, 0, 0, 9})},
            {[&] { return picture()->setEuropeLumvexLight(7, stArea); }, words({0x1064, 7, s32Bit, 0, 0, 0, 0, 0, 11})},
        };
        for (const Row& row : rows) {
            clear();
            answer(words({0}));
            EXPECT_EQ(0, row.fnCall());
            EXPECT_EQ(std::vector<std::string>{row.strRequest}, requests());
        }
    }
}

TEST_F(FacadeEdges, GettersHandOutOneObjectEach) {
    // Four threads ask for the facade at the same time and must all receive the object that a
    // later call returns; the joins come before the comparison so that each slot has been written.
    std::vector<std::thread> vecThreads;
    std::atomic<IAudio*> apSeen[4] = {};
    for (auto& seen : apSeen) vecThreads.emplace_back([&seen] { seen = manager().getAudio(); });
    for (auto& t : vecThreads) t.join();
    for (auto& seen : apSeen) EXPECT_EQ(manager().getAudio(), seen.load());
    EXPECT_NE(nullptr, manager().getPicture());
    EXPECT_EQ(manager().getPicture(), manager().getPicture());
    EXPECT_EQ(manager().getSourceManager(), manager().getSourceManager());
    EXPECT_EQ(manager().getSystemSetting(), manager().getSystemSetting());
    EXPECT_EQ(manager().getVideo3D(), manager().getVideo3D());
    EXPECT_EQ(manager().getPCSetting(), manager().getPCSetting());
    // The getter returns the interface type; the cast checks that the object behind it is a
    // SystemSetting.
    EXPECT_NE(nullptr, dynamic_cast<SystemSetting*>(manager().getSystemSetting()));
}

}  // namespace
