// Every operation of the IAudio facade through the manager's getter: the request image the
// middleware records and the result for a success reply, a failure status and no service.
#include "facades_a_support.h"

#include <Audio.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace android;
using namespace fatest;

namespace {

using fatest::show;

// The using-declaration above keeps the fatest overloads visible here. Without it, these local
// functions of the same name would hide them, and the inner call with a vector would find no
// match. Turning a record into one line of text lets a table row state the expected record as a
// plain string, just as it does for an int or a bool.
std::string show(const KV_TV_AUDIO_STREAM_INFO_S& st) {
    // The fields widen to long long without loss and go to the vector overload, which puts spaces
    // between them: a record holding 1 and 2 becomes "1 2", the text the getAudioStreamInfo row
    // expects.
    return show(std::vector<long long>{st.s32Field0, st.s32Field1});
}
// The getAvcAttr row answers the words 1 to 7 behind the status and expects "1 2 3 4 5 6 7".
// Because the values all differ, a field filled from the wrong position changes the text and shows
// where the order broke.
std::string show(const KV_TV_AVC_ATTR_S& st) {
    // A field added to the record has to be added here as well; otherwise the text stays the same
    // and the table cannot tell how the facade fills the new field.
    return show(std::vector<long long>{st.s32Field0, st.s32Field1, st.s32Field2, st.s32Field3, st.s32Field4,
                                       st.s32Field5, st.s32Field6});
}
// The text has the same form as that of the stream record, but overloads are chosen by type, so
// this record needs its own. After a failure status the expected text is "0 0", not the 1 and 2
// that the reply carried behind the status.
std::string show(const KV_TV_PRESCALE_S& st) { return show(std::vector<long long>{st.s32Field0, st.s32Field1}); }
// Six fields come from a reply of seven words, since the first word is the status: 0, 1, 2, 3, 4,
// 5, 6 reads as "1 2 3 4 5 6". If the status were taken for a field, the text would begin with 0.
std::string show(const KV_TV_TRACK_ATTR_S& st) {
    // The vector keeps the order written here, so this list decides which position of the expected
    // text belongs to which field.
    return show(
        std::vector<long long>{st.s32Field0, st.s32Field1, st.s32Field2, st.s32Field3, st.s32Field4, st.s32Field5});
}
// The getTrackInfo row feeds ten words, a status and nine values. A reply that ends early is
// covered in the edge tests, where the fields without a word stay 0.
std::string show(const KV_TV_TRACK_INFO_S& st) {
    // Zeros are printed too, so the failure text is nine zeros, and a single value left over from
    // a failed reply would break the comparison.
    return show(std::vector<long long>{st.s32Field0, st.s32Field1, st.s32Field2, st.s32Field3, st.s32Field4,
                                       st.s32Field5, st.s32Field6, st.s32Field7, st.s32Field8});
}

}  // namespace

// A row holds, in order: a label, the call, the expected request, a success reply with its result
// text, a failure reply with its result text, and the result text when there is no service. The
// first word of a reply is the status. An int getter turns {0, 42} into "42" and {5, 42} into
// "-1", dropping the payload behind a failure. A setter hands the status through, so {5} gives
// "5". Without a service both give "-1". A new operation needs a row with all eight entries.
TEST_F(FacadeTest, AudioEveryOperation) {
    // A request is the command number followed by the arguments in call order, a bool as 1:
    // setMute(3, true, 9) must record 0x200E, 3, 1, 9. Arguments of one call mostly differ, as 3
    // and 7 do in setVolume, so swapped arguments are noticed. Bool getters read as true when the
    // request fails: {0, 0} gives "false", but {5, 0} and a missing service give "true". The
    // failure replies carry a 0 there to prove that the result comes from the status and not from
    // the payload. Record getters give all zeros in both failure cases.
    run({
        {"getSoundMode(-) 0x2001", [](ITVManager& m) { return show(m.getAudio()->getSoundMode()); }, words({0x2001}),
         words({0, 42}), "42", words({5, 42}), "-1", "-1"},
        {"setSoundMode(int32) 0x2000", [](ITVManager& m) { return show(m.getAudio()->setSoundMode(3)); },
         words({0x2000, 3}), words({0}), "0", words({5}), "5", "-1"},
        {"getHangMode(-) 0x2003", [](ITVManager& m) { return show(m.getAudio()->getHangMode()); }, words({0x2003}),
         words({0, 42}), "42", words({5, 42}), "-1", "-1"},
        {"setHangMode(int32) 0x2002", [](ITVManager& m) { return show(m.getAudio()->setHangMode(3)); },
         words({0x2002, 3}), words({0}), "0", words({5}), "5", "-1"},
        {"getInputVolume(-) 0x2005", [](ITVManager& m) { return show(m.getAudio()->getInputVolume()); },
         words({0x2005}), words({0, 42}), "42", words({5, 42}), "-1", "-1"},
        {"setInputVolume(int32) 0x2004", [](ITVManager& m) { return show(m.getAudio()->setInputVolume(3)); },
         words({0x2004, 3}), words({0}), "0", words({5}), "5", "-1"},
        {"getVolume(int32 channel) 0x2007", [](ITVManager& m) { return show(m.getAudio()->getVolume(3)); },
         words({0x2007, 3}), words({0, 42}), "42", words({5, 42}), "-1", "-1"},
        {"setVolume(int32 channel, int32 volume) 0x2006",
         [](ITVManager& m) { return show(m.getAudio()->setVolume(3, 7)); }, words({0x2006, 3, 7}), words({0}), "0",
         words({5}), "5", "-1"},
        {"setMutiChannlVolume(list of int32 (by value), int32) 0x2044",
         [](ITVManager& m) {
             // A list travels as its element count followed by its elements, and the int argument
             // comes after it, although the count is not an argument of the call. In the expected
             // words 0x2044, 3, 10, 20, 30, 3 the first 3 is therefore the count and the last 3
             // the second argument. The edge tests send the same list with 1 as the second
             // argument, which tells the two apart, and also an empty list, which still sends its
             // count of 0.
             return show(m.getAudio()->setMutiChannlVolume(std::list<int>{10, 20, 30}, 3));
         },
         words({0x2044, 3, 10, 20, 30, 3}), words({0}), "0", words({5}), "5", "-1"},
        {"setArcVolume(bool) 0x201D", [](ITVManager& m) { return show(m.getAudio()->setArcVolume(true)); },
         words({0x201D, 1}), words({0}), "0", words({5}), "5", "-1"},
        {"getMute(int32 channel) 0x200F", [](ITVManager& m) { return show(m.getAudio()->getMute(3)); },
         words({0x200F, 3}), words({0, 0}), "false", words({5, 0}), "true", "true"},
        {"setMute(int32 channel, bool, KV_TV_SND_MUTE_TYPE_E) 0x200E",
         [](ITVManager& m) { return show(m.getAudio()->setMute(3, true, 9)); }, words({0x200E, 3, 1, 9}), words({0}),
         "0", words({5}), "5", "-1"},
        {"getStereoMode(-) 0x2009", [](ITVManager& m) { return show(m.getAudio()->getStereoMode()); }, words({0x2009}),
         words({0, 42}), "42", words({5, 42}), "-1", "-1"},
        {"setStereoMode(int32) 0x2008", [](ITVManager& m) { return show(m.getAudio()->setStereoMode(3)); },
         words({0x2008, 3}), words({0}), "0", words({5}), "5", "-1"},
        {"setAVsync(int32) 0x200A", [](ITVManager& m) { return show(m.getAudio()->setAVsync(3)); }, words({0x200A, 3}),
         words({0}), "0", words({5}), "5", "-1"},
        {"getAVsync(-) 0x200B", [](ITVManager& m) { return show(m.getAudio()->getAVsync()); }, words({0x200B}),
         words({0, 42}), "42", words({5, 42}), "-1", "-1"},
        {"getSpeakerOutput(-) 0x200D", [](ITVManager& m) { return show(m.getAudio()->getSpeakerOutput()); },
         words({0x200D}), words({0, 42}), "42", words({5, 42}), "-1", "-1"},
        {"setSpeakerOutput(int32) 0x200C", [](ITVManager& m) { return show(m.getAudio()->setSpeakerOutput(3)); },
         words({0x200C, 3}), words({0}), "0", words({5}), "5", "-1"},
        {"enableSpdif(bool) 0x2012", [](ITVManager& m) { return show(m.getAudio()->enableSpdif(true)); },
         words({0x2012, 1}), words({0}), "0", words({5}), "5", "-1"},
        {"isSpdifEnable(-) 0x2013", [](ITVManager& m) { return show(m.getAudio()->isSpdifEnable()); }, words({0x2013}),
         words({0, 0}), "false", words({5, 0}), "true", "true"},
        {"setSpdifMode(int32) 0x2014", [](ITVManager& m) { return show(m.getAudio()->setSpdifMode(3)); },
         words({0x2014, 3}), words({0}), "0", words({5}), "5", "-1"},
        {"getSpdifMode(-) 0x2015", [](ITVManager& m) { return show(m.getAudio()->getSpdifMode()); }, words({0x2015}),
         words({0, 42}), "42", words({5, 42}), "-1", "-1"},
        {"enableARC(bool) 0x201B", [](ITVManager& m) { return show(m.getAudio()->enableARC(true)); },
         words({0x201B, 1}), words({0}), "0", words({5}), "5", "-1"},
        {"isARCEnable(-) 0x201C", [](ITVManager& m) { return show(m.getAudio()->isARCEnable()); }, words({0x201C}),
         words({0, 0}), "false", words({5, 0}), "true", "true"},
        {"setARCMode(int32) 0x2018", [](ITVManager& m) { return show(m.getAudio()->setARCMode(3)); },
         words({0x2018, 3}), words({0}), "0", words({5}), "5", "-1"},
        {"getARCMode(-) 0x2019", [](ITVManager& m) { return show(m.getAudio()->getARCMode()); }, words({0x2019}),
         words({0, 42}), "42", words({5, 42}), "-1", "-1"},
        {"isArcSupported(-) 0x201A", [](ITVManager& m) { return show(m.getAudio()->isArcSupported()); },
         words({0x201A}), words({0, 0}), "false", words({5, 0}), "true", "true"},
        {"enableSubWoofer(bool) 0x201E", [](ITVManager& m) { return show(m.getAudio()->enableSubWoofer(true)); },
         words({0x201E, 1}), words({0}), "0", words({5}), "5", "-1"},
        {"isSubWooferEnable(-) 0x201F", [](ITVManager& m) { return show(m.getAudio()->isSubWooferEnable()); },
         words({0x201F}), words({0, 0}), "false", words({5, 0}), "true", "true"},
        {"setSubWooferVolume(int32) 0x2020", [](ITVManager& m) { return show(m.getAudio()->setSubWooferVolume(3)); },
         words({0x2020, 3}), words({0}), "0", words({5}), "5", "-1"},
        {"getSubWooferVolume(-) 0x2021", [](ITVManager& m) { return show(m.getAudio()->getSubWooferVolume()); },
         words({0x2021}), words({0, 42}), "42", words({5, 42}), "-1", "-1"},
        {"setPreScale(int32, KV_TV_PRESCALE_S) 0x2022",
         [](ITVManager& m) {
             // The record is laid out inline behind the int argument, with no size or count word
             // before it: 0x2022, 3, 21, 22. The values 21 and 22 differ from the index 3 and from
             // each other, so a swapped field or a misplaced index changes the request. The
             // matching getter sends just the index and reads the two fields back from behind the
             // status.
             return show(m.getAudio()->setPreScale(3, KV_TV_PRESCALE_S{21, 22}));
         },
         words({0x2022, 3, 21, 22}), words({0}), "0", words({5}), "5", "-1"},
        {"getPreScale(int32) 0x2023", [](ITVManager& m) { return show(m.getAudio()->getPreScale(3)); },
         words({0x2023, 3}), words({0}) + words({1}) + words({2}), "1 2", words({5}) + words({1}) + words({2}), "0 0",
         "0 0"},
        {"getTrackInfo(int32) 0x203D", [](ITVManager& m) { return show(m.getAudio()->getTrackInfo(3)); },
         words({0x203D, 3}),
         words({0}) + words({1}) + words({2}) + words({3}) + words({4}) + words({5}) + words({6}) + words({7}) +
             words({8}) + words({9}),
         "1 2 3 4 5 6 7 8 9",
         words({5}) + words({1}) + words({2}) + words({3}) + words({4}) + words({5}) + words({6}) + words({7}) +
             words({8}) + words({9}),
         "0 0 0 0 0 0 0 0 0", "0 0 0 0 0 0 0 0 0"},
        {"getTrackAttr(int32) 0x203E", [](ITVManager& m) { return show(m.getAudio()->getTrackAttr(3)); },
         words({0x203E, 3}), words({0}) + words({1}) + words({2}) + words({3}) + words({4}) + words({5}) + words({6}),
         "1 2 3 4 5 6", words({5}) + words({1}) + words({2}) + words({3}) + words({4}) + words({5}) + words({6}),
         "0 0 0 0 0 0", "0 0 0 0 0 0"},
        {"getTrackPrescale(int32) 0x203F", [](ITVManager& m) { return show(m.getAudio()->getTrackPrescale(3)); },
         words({0x203F, 3}), words({0}) + words({1}) + words({2}), "1 2", words({5}) + words({1}) + words({2}), "0 0",
         "0 0"},
        {"EnableAmplifierMute(bool) 0x2024",
         [](ITVManager& m) { return show(m.getAudio()->EnableAmplifierMute(true)); }, words({0x2024, 1}), words({0}),
         "0", words({5}), "5", "-1"},
        {"isAmplifierMute(-) 0x2025", [](ITVManager& m) { return show(m.getAudio()->isAmplifierMute()); },
         words({0x2025}), words({0, 0}), "false", words({5, 0}), "true", "true"},
        {"setEffectParameter(int32, int32) 0x2026",
         [](ITVManager& m) { return show(m.getAudio()->setEffectParameter(3, 7)); }, words({0x2026, 3, 7}), words({0}),
         "0", words({5}), "5", "-1"},
        {"getEffectParameter(int32) 0x2027", [](ITVManager& m) { return show(m.getAudio()->getEffectParameter(3)); },
         words({0x2027, 3}), words({0, 42}), "42", words({5, 42}), "-1", "-1"},
        {"setAdvancedEffectParameter(int32, int32) 0x2028",
         [](ITVManager& m) { return show(m.getAudio()->setAdvancedEffectParameter(3, 7)); }, words({0x2028, 3, 7}),
         words({0}), "0", words({5}), "5", "-1"},
        {"getAdvancedEffectParameter(int32) 0x2029",
         [](ITVManager& m) { return show(m.getAudio()->getAdvancedEffectParameter(3)); }, words({0x2029, 3}),
         words({0, 42}), "42", words({5, 42}), "-1", "-1"},
        {"setDolbyMode(int32) 0x2016", [](ITVManager& m) { return show(m.getAudio()->setDolbyMode(3)); },
         words({0x2016, 3}), words({0}), "0", words({5}), "5", "-1"},
        {"getDolbyMode(-) 0x2017", [](ITVManager& m) { return show(m.getAudio()->getDolbyMode()); }, words({0x2017}),
         words({0, 42}), "42", words({5, 42}), "-1", "-1"},
        {"setAvcAttr(KV_TV_AVC_ATTR_S) 0x202C",
         [](ITVManager& m) {
             // Aggregate initialisation fills the fields by position, so 21 goes to the first and
             // 27 to the seventh, and the request must carry them in that order right behind the
             // command number. Reordering the fields of the record would change what these braces
             // mean and also the request image. The getter row below covers the opposite direction
             // with 1 to 7.
             return show(m.getAudio()->setAvcAttr(KV_TV_AVC_ATTR_S{21, 22, 23, 24, 25, 26, 27}));
         },
         words({0x202C, 21, 22, 23, 24, 25, 26, 27}), words({0}), "0", words({5}), "5", "-1"},
        {"getAvcAttr(-) 0x202D", [](ITVManager& m) { return show(m.getAudio()->getAvcAttr()); }, words({0x202D}),
         words({0}) + words({1}) + words({2}) + words({3}) + words({4}) + words({5}) + words({6}) + words({7}),
         "1 2 3 4 5 6 7",
         words({5}) + words({1}) + words({2}) + words({3}) + words({4}) + words({5}) + words({6}) + words({7}),
         "0 0 0 0 0 0 0", "0 0 0 0 0 0 0"},
        {"setAudioDev(int32) 0x202A", [](ITVManager& m) { return show(m.getAudio()->setAudioDev(3)); },
         words({0x202A, 3}), words({0}), "0", words({5}), "5", "-1"},
        {"getAudioDev(-) 0x202B", [](ITVManager& m) { return show(m.getAudio()->getAudioDev()); }, words({0x202B}),
         words({0, 42}), "42", words({5, 42}), "-1", "-1"},
        {"getAudioStreamInfo(-) 0x2040", [](ITVManager& m) { return show(m.getAudio()->getAudioStreamInfo()); },
         words({0x2040}), words({0}) + words({1}) + words({2}), "1 2", words({5}) + words({1}) + words({2}), "0 0",
         "0 0"},
        {"getHDMIStreamType(-) 0x2801", [](ITVManager& m) { return show(m.getAudio()->getHDMIStreamType()); },
         words({0x2801}), words({0, 42}), "42", words({5, 42}), "-1", "-1"},
        {"getDolbyEnable(-) 0x2802", [](ITVManager& m) { return show(m.getAudio()->getDolbyEnable()); },
         words({0x2802}), words({0, 42}), "42", words({5, 42}), "-1", "-1"},
        {"getSeparateSpeakerSpdif(-) 0x2803",
         [](ITVManager& m) { return show(m.getAudio()->getSeparateSpeakerSpdif()); }, words({0x2803}), words({0, 0}),
         "false", words({5, 0}), "true", "true"},
    });
}
