// android::IAudio / Audio, the sound-settings facade: volume and mute per channel, sound
// modes, speaker, S/PDIF, ARC and subwoofer outputs, prescale and tracks, effects, AVC and
// stream information. Every operation is one TV command (0x2000-0x2044, 0x2801-0x2803). The
// boot video calls getVolume, setVolume and setMute through their slots.
//
// Records are passed through as the middleware gives them, their fields in declaration order
// (bool as int32 0/1); fields whose meaning is the middleware's alone are numbered. A failed
// request gives -1, true for truth values and an all-zero record.
#pragma once

#include <TVTypes.h>

#include <utils/RefBase.h>
#include <utils/StrongPointer.h>

#include <cstddef>
#include <cstdint>
#include <list>

namespace android {

// Sound settings are reached through the abstract IAudio, whose calls Audio answers with the help
// of the KvTVManager it holds by strong reference. Setters take plain values or a const record and
// return an int; getters return their value or a whole record directly, so there is no separate
// error channel and a failure shows only in the result. The records are flat groups of int32 whose
// sizes are checked at compile time. KvTVManager is only declared here because a reference and an
// sp member need no more than its name; code that creates, copies or releases that sp needs the
// full class.
class KvTVManager;

// Passed through as int32.
typedef int32_t KV_TV_SND_MUTE_TYPE_E;

// Shared by setPreScale, getPreScale and getTrackPrescale, so a change to its fields touches three
// operations at once (0x2022, 0x2023 and 0x203F).
typedef struct {
    int32_t s32Field0;
    int32_t s32Field1;
} KV_TV_PRESCALE_S;
// Two int32 of 4 bytes give 8. The check stops the build when a field is added or widened, but not
// when two fields trade places, since the size stays the same.
static_assert(sizeof(KV_TV_PRESCALE_S) == 8, "KV_TV_PRESCALE_S");

// Travels both ways, out through setAvcAttr and back through getAvcAttr, so field order has to
// agree for both directions.
typedef struct {
    int32_t s32Field0;
    int32_t s32Field1;
    int32_t s32Field2;
    int32_t s32Field3;
    int32_t s32Field4;
    int32_t s32Field5;
    int32_t s32Field6;
} KV_TV_AVC_ATTR_S;
// 7 fields x 4 bytes = 28, with no padding because the members share one type.
static_assert(sizeof(KV_TV_AVC_ATTR_S) == 28, "KV_TV_AVC_ATTR_S");

// Read-only in this interface: getTrackInfo returns it by value and no setter takes it.
typedef struct {
    int32_t s32Field0;
    int32_t s32Field1;
    int32_t s32Field2;
    int32_t s32Field3;
    int32_t s32Field4;
    int32_t s32Field5;
    int32_t s32Field6;
    int32_t s32Field7;
    int32_t s32Field8;
} KV_TV_TRACK_INFO_S;
static_assert(sizeof(KV_TV_TRACK_INFO_S) == 36, "KV_TV_TRACK_INFO_S");

// Six int32, 24 bytes, returned by getTrackAttr. It is a separate request from getTrackInfo, so
// the two records for one argument are not a single snapshot.
typedef struct {
    int32_t s32Field0;
    int32_t s32Field1;
    int32_t s32Field2;
    int32_t s32Field3;
    int32_t s32Field4;
    int32_t s32Field5;
} KV_TV_TRACK_ATTR_S;
static_assert(sizeof(KV_TV_TRACK_ATTR_S) == 24, "KV_TV_TRACK_ATTR_S");

// Same layout as KV_TV_PRESCALE_S but a distinct type, so the compiler rejects passing stream
// information where a prescale is expected.
typedef struct {
    int32_t s32Field0;
    int32_t s32Field1;
} KV_TV_AUDIO_STREAM_INFO_S;
static_assert(sizeof(KV_TV_AUDIO_STREAM_INFO_S) == 8, "KV_TV_AUDIO_STREAM_INFO_S");

// Slot order is part of the library's interface to other programs: never reorder.
class IAudio : public virtual RefBase {
public:
    // Slot order and command numbers are independent: this getter comes before its setter although
    // its number is one higher (0x2001 against 0x2000). Sorting the slots by number would shift
    // the calls of programs already built against them.
    virtual int getSoundMode() = 0;                                                              // 0x2001
    virtual int setSoundMode(int s32Value) = 0;                                                  // 0x2000
    virtual int getHangMode() = 0;                                                               // 0x2003
    virtual int setHangMode(int s32Value) = 0;                                                   // 0x2002
    virtual int getInputVolume() = 0;                                                            // 0x2005
    virtual int setInputVolume(int s32Value) = 0;                                                // 0x2004
    virtual int getVolume(int s32Channel) = 0;                                                   // 0x2007
    virtual int setVolume(int s32Channel, int s32Volume) = 0;                                    // 0x2006
    // The list is taken by value, so the implementation works on its own copy and the caller's
    // list stays unchanged. Changing it to a reference would alter the signature that Audio
    // overrides.
    virtual int setMutiChannlVolume(std::list<int> lstValue, int s32Arg1) = 0;                   // 0x2044
    // Takes a switch, not a level, despite the name, and the interface has no matching getter.
    virtual int setArcVolume(bool bEnable) = 0;                                                  // 0x201D
    // Since a failed request also reads as true, a true result alone does not prove that the
    // channel is muted; false does come from a successful request.
    virtual bool getMute(int s32Channel) = 0;                                                    // 0x200F
    // The mute type is a plain int32 typedef, so the compiler accepts any integer here. getMute
    // has no such argument, so the type used cannot be read back through it.
    virtual int setMute(int s32Channel, bool bEnable, KV_TV_SND_MUTE_TYPE_E enSndMuteType) = 0;  // 0x200E
    virtual int getStereoMode() = 0;                                                             // 0x2009
    virtual int setStereoMode(int s32Value) = 0;                                                 // 0x2008
    virtual int setAVsync(int s32Value) = 0;                                                     // 0x200A
    virtual int getAVsync() = 0;                                                                 // 0x200B
    virtual int getSpeakerOutput() = 0;                                                          // 0x200D
    virtual int setSpeakerOutput(int s32Value) = 0;                                              // 0x200C
    virtual int enableSpdif(bool bEnable) = 0;                                                   // 0x2012
    virtual bool isSpdifEnable() = 0;                                                            // 0x2013
    virtual int setSpdifMode(int s32Value) = 0;                                                  // 0x2014
    virtual int getSpdifMode() = 0;                                                              // 0x2015
    virtual int enableARC(bool bEnable) = 0;                                                     // 0x201B
    virtual bool isARCEnable() = 0;                                                              // 0x201C
    virtual int setARCMode(int s32Value) = 0;                                                    // 0x2018
    virtual int getARCMode() = 0;                                                                // 0x2019
    // Failure reads as supported here, so a caller should still check the results of the ARC calls
    // that follow.
    virtual bool isArcSupported() = 0;                                                           // 0x201A
    virtual int enableSubWoofer(bool bEnable) = 0;                                               // 0x201E
    virtual bool isSubWooferEnable() = 0;                                                        // 0x201F
    virtual int setSubWooferVolume(int s32Value) = 0;                                            // 0x2020
    virtual int getSubWooferVolume() = 0;                                                        // 0x2021
    // The record is passed by const reference, so it must refer to a real object and is not
    // modified through this parameter.
    virtual int setPreScale(int s32Arg1, const KV_TV_PRESCALE_S& stPrescale) = 0;                // 0x2022
    virtual KV_TV_PRESCALE_S getPreScale(int s32Value) = 0;                                      // 0x2023
    virtual KV_TV_TRACK_INFO_S getTrackInfo(int s32Value) = 0;                                   // 0x203D
    virtual KV_TV_TRACK_ATTR_S getTrackAttr(int s32Value) = 0;                                   // 0x203E
    virtual KV_TV_PRESCALE_S getTrackPrescale(int s32Value) = 0;                                 // 0x203F
    virtual int EnableAmplifierMute(bool bEnable) = 0;                                           // 0x2024
    virtual bool isAmplifierMute() = 0;                                                          // 0x2025
    // This pair and the advanced pair below have identical signatures but different commands
    // (0x2026 and 0x2028), so calling the wrong one compiles without complaint.
    virtual int setEffectParameter(int s32Arg1, int s32Arg2) = 0;                                // 0x2026
    virtual int getEffectParameter(int s32Value) = 0;                                            // 0x2027
    virtual int setAdvancedEffectParameter(int s32Arg1, int s32Arg2) = 0;                        // 0x2028
    virtual int getAdvancedEffectParameter(int s32Value) = 0;                                    // 0x2029
    virtual int setDolbyMode(int s32Value) = 0;                                                  // 0x2016
    virtual int getDolbyMode() = 0;                                                              // 0x2017
    // Sends the whole record, so changing one field means reading with getAvcAttr, editing and
    // writing back. A failed read yields all zeros, which would then be written as settings if the
    // caller does not consider that case.
    virtual int setAvcAttr(const KV_TV_AVC_ATTR_S& stAvcAttr) = 0;                               // 0x202C
    virtual KV_TV_AVC_ATTR_S getAvcAttr() = 0;                                                   // 0x202D
    virtual int setAudioDev(int s32Value) = 0;                                                   // 0x202A
    virtual int getAudioDev() = 0;                                                               // 0x202B
    virtual KV_TV_AUDIO_STREAM_INFO_S getAudioStreamInfo() = 0;                                  // 0x2040
    virtual int getHDMIStreamType() = 0;                                                         // 0x2801
    // Returns int, unlike the bool queries, so failure stays distinct as -1. Compare with an
    // explicit value: in a bare truth test -1 counts as enabled.
    virtual int getDolbyEnable() = 0;                                                            // 0x2802
    virtual bool getSeparateSpeakerSpdif() = 0;                                                  // 0x2803
    // RefBase deletes the object when the last strong reference goes, through a base pointer; the
    // virtual destructor makes that reach Audio's own.
    virtual ~IAudio() {}
};

// Adds no virtual functions of its own, so callers need only IAudio. Hold instances in an sp, as
// their lifetime is governed by the RefBase count.
class Audio : public IAudio {
public:
    // Explicit, so an sp to a manager is never silently converted into an Audio object.
    explicit Audio(const sp<KvTVManager>& manager);

    int getSoundMode() override;
    int setSoundMode(int s32Value) override;
    int getHangMode() override;
    int setHangMode(int s32Value) override;
    int getInputVolume() override;
    int setInputVolume(int s32Value) override;
    int getVolume(int s32Channel) override;
    int setVolume(int s32Channel, int s32Volume) override;
    int setMutiChannlVolume(std::list<int> lstValue, int s32Arg1) override;
    int setArcVolume(bool bEnable) override;
    bool getMute(int s32Channel) override;
    int setMute(int s32Channel, bool bEnable, KV_TV_SND_MUTE_TYPE_E enSndMuteType) override;
    int getStereoMode() override;
    int setStereoMode(int s32Value) override;
    int setAVsync(int s32Value) override;
    int getAVsync() override;
    int getSpeakerOutput() override;
    int setSpeakerOutput(int s32Value) override;
    int enableSpdif(bool bEnable) override;
    bool isSpdifEnable() override;
    int setSpdifMode(int s32Value) override;
    int getSpdifMode() override;
    int enableARC(bool bEnable) override;
    bool isARCEnable() override;
    int setARCMode(int s32Value) override;
    int getARCMode() override;
    bool isArcSupported() override;
    int enableSubWoofer(bool bEnable) override;
    bool isSubWooferEnable() override;
    int setSubWooferVolume(int s32Value) override;
    int getSubWooferVolume() override;
    int setPreScale(int s32Arg1, const KV_TV_PRESCALE_S& stPrescale) override;
    KV_TV_PRESCALE_S getPreScale(int s32Value) override;
    KV_TV_TRACK_INFO_S getTrackInfo(int s32Value) override;
    KV_TV_TRACK_ATTR_S getTrackAttr(int s32Value) override;
    KV_TV_PRESCALE_S getTrackPrescale(int s32Value) override;
    int EnableAmplifierMute(bool bEnable) override;
    bool isAmplifierMute() override;
    int setEffectParameter(int s32Arg1, int s32Arg2) override;
    int getEffectParameter(int s32Value) override;
    int setAdvancedEffectParameter(int s32Arg1, int s32Arg2) override;
    int getAdvancedEffectParameter(int s32Value) override;
    int setDolbyMode(int s32Value) override;
    int getDolbyMode() override;
    int setAvcAttr(const KV_TV_AVC_ATTR_S& stAvcAttr) override;
    KV_TV_AVC_ATTR_S getAvcAttr() override;
    int setAudioDev(int s32Value) override;
    int getAudioDev() override;
    KV_TV_AUDIO_STREAM_INFO_S getAudioStreamInfo() override;
    int getHDMIStreamType() override;
    int getDolbyEnable() override;
    bool getSeparateSpeakerSpdif() override;
    // Defined out of line because destroying mManager drops a reference on KvTVManager, which
    // needs the complete class and not just the declaration above.
    ~Audio() override;

private:
    // The strong reference keeps the manager alive at least as long as this object, whatever other
    // holders do.
    sp<KvTVManager> mManager;
};

}  // namespace android
