// Audio: each operation is one TV command, sent through the manager's request helpers.
#include <Audio.h>

#include <KvTVManager.h>

#include "FacadeSupport.h"

namespace android {

using namespace facade;

namespace {

// Sends audio settings to the middleware through the shared KvTVManager and reads them back. Plain
// values go through exeCmdSet and exeCmdGet, with bools converted to ints on the way out and
// compared with 0 on the way in. Records and lists are packed into an ArgParcel, by the put
// overloads where a record is sent, and go out through sendParcel; replies that are records come
// back through getRecord with a matching reader. Field order is therefore a contract between both
// directions.
void put(ArgParcel& args, const KV_TV_AVC_ATTR_S& st) {
    args.add(st.s32Field0)
        .add(st.s32Field1)
        .add(st.s32Field2)
        .add(st.s32Field3)
        .add(st.s32Field4)
        .add(st.s32Field5)
        .add(st.s32Field6);
}

// Chosen by the record's type. It only appends, so whatever the caller added before, such as the
// selector in setPreScale, stays in front.
void put(ArgParcel& args, const KV_TV_PRESCALE_S& st) { args.add(st.s32Field0).add(st.s32Field1); }

}  // namespace

Audio::Audio(const sp<KvTVManager>& manager) : mManager(manager) {}

Audio::~Audio() { mManager.clear(); }

int Audio::getSoundMode() { return mManager->exeCmdGet(0x2001); }
int Audio::setSoundMode(int s32Value) { return mManager->exeCmdSet(0x2000, s32Value); }
int Audio::getHangMode() { return mManager->exeCmdGet(0x2003); }
int Audio::setHangMode(int s32Value) { return mManager->exeCmdSet(0x2002, s32Value); }
int Audio::getInputVolume() { return mManager->exeCmdGet(0x2005); }
int Audio::setInputVolume(int s32Value) { return mManager->exeCmdSet(0x2004, s32Value); }
int Audio::getVolume(int s32Channel) { return mManager->exeCmdGet(0x2007, s32Channel); }
int Audio::setVolume(int s32Channel, int s32Volume) { return mManager->exeCmdSet(0x2006, s32Channel, s32Volume); }
// The list is taken by value, so the caller's list is never changed. Its length varies, so it goes
// out in a parcel rather than as fixed int arguments, with s32Arg1 behind it.
int Audio::setMutiChannlVolume(std::list<int> lstValue, int s32Arg1) {
    return sendParcel(*mManager, 0x2044, ArgParcel().addCounted(lstValue).add(s32Arg1));
}
// Takes a switch, not a level: the command carries only the converted bool.
int Audio::setArcVolume(bool bEnable) { return mManager->exeCmdSet(0x201D, b2i(bEnable)); }
// An error value of -1 is not 0 and therefore reads as muted.
bool Audio::getMute(int s32Channel) { return mManager->exeCmdGet(0x200F, s32Channel) != 0; }
int Audio::setMute(int s32Channel, bool bEnable, KV_TV_SND_MUTE_TYPE_E enSndMuteType) {
    // The argument order channel, flag, type is what the command carries. The cast passes the mute
    // type as a plain int, like the other two.
    return mManager->exeCmdSet(0x200E, s32Channel, b2i(bEnable), static_cast<int>(enSndMuteType));
}
int Audio::getStereoMode() { return mManager->exeCmdGet(0x2009); }
int Audio::setStereoMode(int s32Value) { return mManager->exeCmdSet(0x2008, s32Value); }
int Audio::setAVsync(int s32Value) { return mManager->exeCmdSet(0x200A, s32Value); }
int Audio::getAVsync() { return mManager->exeCmdGet(0x200B); }
int Audio::getSpeakerOutput() { return mManager->exeCmdGet(0x200D); }
int Audio::setSpeakerOutput(int s32Value) { return mManager->exeCmdSet(0x200C, s32Value); }
int Audio::enableSpdif(bool bEnable) { return mManager->exeCmdSet(0x2012, b2i(bEnable)); }
bool Audio::isSpdifEnable() { return mManager->exeCmdGet(0x2013) != 0; }
int Audio::setSpdifMode(int s32Value) { return mManager->exeCmdSet(0x2014, s32Value); }
int Audio::getSpdifMode() { return mManager->exeCmdGet(0x2015); }
int Audio::enableARC(bool bEnable) { return mManager->exeCmdSet(0x201B, b2i(bEnable)); }
bool Audio::isARCEnable() { return mManager->exeCmdGet(0x201C) != 0; }
int Audio::setARCMode(int s32Value) { return mManager->exeCmdSet(0x2018, s32Value); }
int Audio::getARCMode() { return mManager->exeCmdGet(0x2019); }
bool Audio::isArcSupported() { return mManager->exeCmdGet(0x201A) != 0; }
int Audio::enableSubWoofer(bool bEnable) { return mManager->exeCmdSet(0x201E, b2i(bEnable)); }
bool Audio::isSubWooferEnable() { return mManager->exeCmdGet(0x201F) != 0; }
int Audio::setSubWooferVolume(int s32Value) { return mManager->exeCmdSet(0x2020, s32Value); }
int Audio::getSubWooferVolume() { return mManager->exeCmdGet(0x2021); }
int Audio::setPreScale(int s32Arg1, const KV_TV_PRESCALE_S& stPrescale) {
    ArgParcel args;
    // The selector has to go in before the record, giving three values: s32Arg1, s32Field0,
    // s32Field1.
    args.add(s32Arg1);
    put(args, stPrescale);
    return sendParcel(*mManager, 0x2022, args);
}
KV_TV_PRESCALE_S Audio::getPreScale(int s32Value) {
    // The record type is named twice, for the result and for its reader, and the two must agree.
    // s32Value goes along as the request's argument.
    return getRecord<KV_TV_PRESCALE_S>(*mManager, 0x2023, readInt32Record<KV_TV_PRESCALE_S>, s32Value);
}
KV_TV_TRACK_INFO_S Audio::getTrackInfo(int s32Value) {
    return getRecord<KV_TV_TRACK_INFO_S>(*mManager, 0x203D, readInt32Record<KV_TV_TRACK_INFO_S>, s32Value);
}
KV_TV_TRACK_ATTR_S Audio::getTrackAttr(int s32Value) {
    return getRecord<KV_TV_TRACK_ATTR_S>(*mManager, 0x203E, readInt32Record<KV_TV_TRACK_ATTR_S>, s32Value);
}
KV_TV_PRESCALE_S Audio::getTrackPrescale(int s32Value) {
    // Uses the same record and reader as getPreScale; only the command differs, 0x203F instead of
    // 0x2023. A change to KV_TV_PRESCALE_S therefore affects both getters and setPreScale.
    return getRecord<KV_TV_PRESCALE_S>(*mManager, 0x203F, readInt32Record<KV_TV_PRESCALE_S>, s32Value);
}
int Audio::EnableAmplifierMute(bool bEnable) { return mManager->exeCmdSet(0x2024, b2i(bEnable)); }
bool Audio::isAmplifierMute() { return mManager->exeCmdGet(0x2025) != 0; }
int Audio::setEffectParameter(int s32Arg1, int s32Arg2) { return mManager->exeCmdSet(0x2026, s32Arg1, s32Arg2); }
int Audio::getEffectParameter(int s32Value) { return mManager->exeCmdGet(0x2027, s32Value); }
int Audio::setAdvancedEffectParameter(int s32Arg1, int s32Arg2) {
    return mManager->exeCmdSet(0x2028, s32Arg1, s32Arg2);
}
int Audio::getAdvancedEffectParameter(int s32Value) { return mManager->exeCmdGet(0x2029, s32Value); }
int Audio::setDolbyMode(int s32Value) { return mManager->exeCmdSet(0x2016, s32Value); }
int Audio::getDolbyMode() { return mManager->exeCmdGet(0x2017); }
int Audio::setAvcAttr(const KV_TV_AVC_ATTR_S& stAvcAttr) {
    ArgParcel args;
    // Adds the seven fields from s32Field0 to s32Field6. A field added to the record has to be
    // added to put as well, or it will not be sent.
    put(args, stAvcAttr);
    return sendParcel(*mManager, 0x202C, args);
}
KV_TV_AVC_ATTR_S Audio::getAvcAttr() {
    // Takes no selector, so the trailing argument that the other record getters pass is left out.
    return getRecord<KV_TV_AVC_ATTR_S>(*mManager, 0x202D, readInt32Record<KV_TV_AVC_ATTR_S>);
}
int Audio::setAudioDev(int s32Value) { return mManager->exeCmdSet(0x202A, s32Value); }
int Audio::getAudioDev() { return mManager->exeCmdGet(0x202B); }
KV_TV_AUDIO_STREAM_INFO_S Audio::getAudioStreamInfo() {
    return getRecord<KV_TV_AUDIO_STREAM_INFO_S>(*mManager, 0x2040, readInt32Record<KV_TV_AUDIO_STREAM_INFO_S>);
}
int Audio::getHDMIStreamType() { return mManager->exeCmdGet(0x2801); }
// Returned as a raw int, so -1 stays distinguishable from 0 and 1, whereas getSeparateSpeakerSpdif
// folds its reply into a bool.
int Audio::getDolbyEnable() { return mManager->exeCmdGet(0x2802); }
bool Audio::getSeparateSpeakerSpdif() { return mManager->exeCmdGet(0x2803) != 0; }

TVFacadeRef<IAudio> createAudio(const sp<KvTVManager>& manager) {
    // Held in an sp from the start, so the object is already counted when its raw interface
    // pointer is placed beside the reference in the result.
    sp<Audio> p = new Audio(manager);
    return {p, p.get()};
}

}  // namespace android
