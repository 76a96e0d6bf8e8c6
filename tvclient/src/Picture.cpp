// Picture: each operation is one TV command, sent through the manager's request helpers.
#include <Picture.h>

#include <KvTVManager.h>

#include "FacadeSupport.h"

namespace android {

using namespace facade;

namespace {

// Translates picture operations into TV commands from 0x1000 upwards and sends them through the
// manager, whose reference is the only state the methods here share. Single values go straight to
// exeCmdSet or exeCmdGet. A record is flattened by a put overload into an ArgParcel for
// sendParcel, and comes back through getRecord with a reader that rebuilds it. Lists go through
// one of three shared list helpers. Where a record has both a put and a reader here, the two must
// agree on field order, since only the values are written.
void readDispAreaAttr(const Parcel& out, KV_TV_DISP_AREA_ATTR_S& st) {
    st.bEnable = out.readInt32() != 0;
    st.s32Field0 = out.readInt32();
    st.s32Field1 = out.readInt32();
    st.s32Field2 = out.readInt32();
    st.s32Field3 = out.readInt32();
    st.s32Field4 = out.readInt32();
    st.s32Field5 = out.readInt32();
}

// Reads five words, two fewer than the area record above, in the order in which the matching put
// adds them. getLumvexLight hands this function to getRecord as its reader, so the signature must
// stay one that getRecord accepts.
void readDispRegionAttr(const Parcel& out, KV_TV_DISP_REGION_ATTR_S& st) {
    st.bEnable = out.readInt32() != 0;
    st.s32Field0 = out.readInt32();
    st.s32Field1 = out.readInt32();
    st.s32Field2 = out.readInt32();
    st.s32Field3 = out.readInt32();
}

// The flag takes a whole int32 in the payload, and any non-zero word becomes true; mode and value
// follow as plain words.
void readHdrFixmode(const Parcel& out, KV_TV_HDR_FIXMODE_S& st) {
    st.bEnable = out.readInt32() != 0;
    st.s32Mode = out.readInt32();
    st.s32Value = out.readInt32();
}

// The record type selects the put overload, so a new record sent this way needs its own. This one
// adds four values and has no matching reader, as this class only sends capture settings.
void put(ArgParcel& args, const KV_TV_CAPTURE_INFO_S& st) {
    args.add(st.s32Field0).add(st.s32Field1).add(st.s32Field2).add(st.s32Field3);
}

// Adds seven values, flag first, in the same order as readDispAreaAttr. Swapping two of the six
// plain fields on one side only would still compile, yet the two sides would then disagree.
void put(ArgParcel& args, const KV_TV_DISP_AREA_ATTR_S& st) {
    args.addBoolField(st.bEnable)
        .add(st.s32Field0)
        .add(st.s32Field1)
        .add(st.s32Field2)
        .add(st.s32Field3)
        .add(st.s32Field4)
        .add(st.s32Field5);
}

void put(ArgParcel& args, const KV_TV_DISP_REGION_ATTR_S& st) {
    args.addBoolField(st.bEnable).add(st.s32Field0).add(st.s32Field1).add(st.s32Field2).add(st.s32Field3);
}

void put(ArgParcel& args, const KV_TV_HDR_FIXMODE_S& st) {
    args.addBoolField(st.bEnable).add(st.s32Mode).add(st.s32Value);
}

// Three gains, then three offsets, each in red, green, blue order. getColorTempPara reads the
// record back with readInt32Record, which is given just the type, so nothing on the reading side
// here spells this order out.
void put(ArgParcel& args, const KV_TV_RGB_GAIN_OFFSET_S& st) {
    args.add(st.s32RedGain)
        .add(st.s32GreenGain)
        .add(st.s32BlueGain)
        .add(st.s32RedOffset)
        .add(st.s32GreenOffset)
        .add(st.s32BlueOffset);
}

void put(ArgParcel& args, const KV_TV_SCOPE_INFO_S& st) {
    args.add(st.s32Min).add(st.s32Max).add(st.s32Default).add(st.s32Step);
}

}  // namespace

Picture::Picture(const sp<KvTVManager>& manager) : mManager(manager) {}

Picture::~Picture() { mManager.clear(); }

int Picture::setPictureMode(int s32Value) { return mManager->exeCmdSet(0x1000, s32Value); }
// The two overloads are separate commands, 0x1000 and 0x1801, so adding or dropping an argument at
// a call site changes which command is sent, not only its payload.
int Picture::setPictureMode(int s32Arg1, int s32Arg2) { return mManager->exeCmdSet(0x1801, s32Arg1, s32Arg2); }
int Picture::getPictureMode() { return mManager->exeCmdGet(0x1001); }
int Picture::setBrightness(int s32Value) { return mManager->exeCmdSet(0x1002, s32Value); }
int Picture::getBrightness() { return mManager->exeCmdGet(0x1003); }
int Picture::setContrast(int s32Value) { return mManager->exeCmdSet(0x1004, s32Value); }
int Picture::getContrast() { return mManager->exeCmdGet(0x1005); }
int Picture::setSaturation(int s32Value) { return mManager->exeCmdSet(0x1006, s32Value); }
int Picture::getSaturation() { return mManager->exeCmdGet(0x1007); }
int Picture::setSharpness(int s32Value) { return mManager->exeCmdSet(0x1008, s32Value); }
int Picture::getSharpness() { return mManager->exeCmdGet(0x1009); }
int Picture::setHue(int s32Value) { return mManager->exeCmdSet(0x100A, s32Value); }
int Picture::getHue() { return mManager->exeCmdGet(0x100B); }
int Picture::setBacklight(int s32Value) { return mManager->exeCmdSet(0x100C, s32Value); }
int Picture::setBacklight(int s32Arg1, int s32Arg2, int s32Arg3) {
    return mManager->exeCmdSet(0x1802, s32Arg1, s32Arg2, s32Arg3);
}
int Picture::getBacklight() { return mManager->exeCmdGet(0x100D); }
// Answered in the status word: the middleware's reply to this getter is its status.
int Picture::getBacklight(int s32Arg1, int s32Arg2) { return mManager->exeCmdSet(0x1803, s32Arg1, s32Arg2); }
int Picture::enableBacklight(bool bEnable) { return mManager->exeCmdSet(0x100E, b2i(bEnable)); }
// The answer is compared with 0, so 2 reads as true just like 1.
bool Picture::isBacklightEnable() { return mManager->exeCmdGet(0x100F) != 0; }
int Picture::setColorTemp(int s32Value) { return mManager->exeCmdSet(0x1010, s32Value); }
int Picture::getColorTemp() { return mManager->exeCmdGet(0x1011); }
int Picture::setColorTempPara(const KV_TV_RGB_GAIN_OFFSET_S& stRgbGainOffset) {
    ArgParcel args;
    put(args, stRgbGainOffset);
    return sendParcel(*mManager, 0x1012, args);
}
// The record is returned by value and no status comes with it, unlike the list getters, which
// return an int and fill a list through a pointer.
KV_TV_RGB_GAIN_OFFSET_S Picture::getColorTempPara() {
    return getRecord<KV_TV_RGB_GAIN_OFFSET_S>(*mManager, 0x1013, readInt32Record<KV_TV_RGB_GAIN_OFFSET_S>);
}
int Picture::setColorSystem(int s32Value) { return mManager->exeCmdSet(0x1014, s32Value); }
int Picture::getColorSystem() { return mManager->exeCmdGet(0x1015); }
int Picture::setFilmMode(int s32Value) { return mManager->exeCmdSet(0x1018, s32Value); }
int Picture::getFilmMode() { return mManager->exeCmdGet(0x1019); }
int Picture::setDeBlocking(int s32Value) { return mManager->exeCmdSet(0x101A, s32Value); }
int Picture::getDeBlocking() { return mManager->exeCmdGet(0x101B); }
int Picture::setDeRinging(int s32Value) { return mManager->exeCmdSet(0x101C, s32Value); }
int Picture::getDeRinging() { return mManager->exeCmdGet(0x101D); }
int Picture::setFleshTone(int s32Value) { return mManager->exeCmdSet(0x101E, s32Value); }
int Picture::getFleshTone() { return mManager->exeCmdGet(0x101F); }
int Picture::setNR(int s32Value) { return mManager->exeCmdSet(0x1020, s32Value); }
int Picture::getNR() { return mManager->exeCmdGet(0x1021); }
int Picture::setMEMCLevel(int s32Value) { return mManager->exeCmdSet(0x1024, s32Value); }
int Picture::getMEMCLevel() { return mManager->exeCmdGet(0x1025); }
int Picture::enableDCI(bool bEnable) { return mManager->exeCmdSet(0x1026, b2i(bEnable)); }
bool Picture::isDCIEnable() { return mManager->exeCmdGet(0x1027) != 0; }
// Codes do not follow the order of the methods: this pair uses 0x1016 and 0x1017 but stands after
// 0x1027. Search the whole class before giving a new operation a code.
int Picture::setColorGain(int s32Value) { return mManager->exeCmdSet(0x1016, s32Value); }
int Picture::getColorGain() { return mManager->exeCmdGet(0x1017); }
int Picture::enableDynamicBL(bool bEnable) { return mManager->exeCmdSet(0x1028, b2i(bEnable)); }
bool Picture::isDynamicBLEnable() { return mManager->exeCmdGet(0x1029) != 0; }
int Picture::enableBlueExtend(bool bEnable) { return mManager->exeCmdSet(0x102A, b2i(bEnable)); }
bool Picture::isBlueExtendEnable() { return mManager->exeCmdGet(0x102B) != 0; }
int Picture::setDemoMode(int s32Arg1, bool bEnable) { return mManager->exeCmdSet(0x102C, s32Arg1, b2i(bEnable)); }
bool Picture::getDemoMode(int s32Value) { return mManager->exeCmdGet(0x102D, s32Value) != 0; }
int Picture::enableOverscan(bool bEnable) { return mManager->exeCmdSet(0x102E, b2i(bEnable)); }
bool Picture::isOverscanEnable() { return mManager->exeCmdGet(0x102F) != 0; }
int Picture::enableGameMode(bool bEnable) { return mManager->exeCmdSet(0x1030, b2i(bEnable)); }
bool Picture::isGameModeEnable() { return mManager->exeCmdGet(0x1031) != 0; }
// Graphics mode and PC mode are one setting: 0x1032 sets it, 0x1033 reads it.
int Picture::setGraphicsMode(bool bEnable) { return mManager->exeCmdSet(0x1032, b2i(bEnable)); }
// Because setPcMode passes its int unchanged, the shared setting is not limited to 0 and 1: an
// answer of 2 from 0x1033 is true here and 2 in getPcMode.
bool Picture::isGraphicsMode() { return mManager->exeCmdGet(0x1033) != 0; }
int Picture::setPcMode(int s32Value) { return mManager->exeCmdSet(0x1032, s32Value); }
int Picture::getPcMode() { return mManager->exeCmdGet(0x1033); }
// Two values go out, but getAspect brings back a single int.
int Picture::setAspect(int s32Arg1, bool bEnable) { return mManager->exeCmdSet(0x1034, s32Arg1, b2i(bEnable)); }
int Picture::getAspect() { return mManager->exeCmdGet(0x1035); }
int Picture::getAvailAspectList(std::list<int>* plstValue) { return getDrainedList(*mManager, 0x1036, plstValue); }
int Picture::enableFreeze(bool bEnable) { return mManager->exeCmdSet(0x1037, b2i(bEnable)); }
bool Picture::isFreezeEnable() { return mManager->exeCmdGet(0x1038) != 0; }
int Picture::setHDMIColorRange(int s32Value) { return mManager->exeCmdSet(0x1039, s32Value); }
int Picture::getHDMIColorRange() { return mManager->exeCmdGet(0x103A); }
int Picture::setMatrixBacklight(bool bEnable) { return mManager->exeCmdSet(0x103F, b2i(bEnable)); }
bool Picture::getMatrixBacklight() { return mManager->exeCmdGet(0x1040) != 0; }
int Picture::getLSADCChannelValue(int s32Value) { return mManager->exeCmdGet(0x103B, s32Value); }
int Picture::getBrightnessHistogram(std::list<int>* plstValue) {
    // The limit of 32 and the message for a bad length are supplied by this call; the message has
    // one %d, so a changed text must keep exactly one int placeholder.
    return getBoundedList(*mManager, 0x103C, plstValue, 32, "invalid length..length:%d\n");
}
// Unlike the histogram above, this call passes no limit. The three list helpers are not
// interchangeable: which one fits depends on the payload that the command returns.
int Picture::getPixNumDistr(std::list<int>* plstValue) { return getCountedList(*mManager, 0x103D, plstValue); }
int Picture::getAvrBrightness() { return mManager->exeCmdGet(0x103E); }
int Picture::setSRLevel(int s32Value) { return mManager->exeCmdSet(0x1041, s32Value); }
int Picture::getSRLevel() { return mManager->exeCmdGet(0x1042); }
int Picture::setScopeInfo(const KV_TV_SCOPE_INFO_S& stScopeInfo) {
    ArgParcel args;
    put(args, stScopeInfo);
    return sendParcel(*mManager, 0x1043, args);
}
KV_TV_SCOPE_INFO_S Picture::getScopeInfo() {
    return getRecord<KV_TV_SCOPE_INFO_S>(*mManager, 0x1044, readInt32Record<KV_TV_SCOPE_INFO_S>);
}
int Picture::setHdrFixMode(const KV_TV_HDR_FIXMODE_S& stHdrFixmode) {
    ArgParcel args;
    put(args, stHdrFixmode);
    return sendParcel(*mManager, 0x1045, args);
}
KV_TV_HDR_FIXMODE_S Picture::getHdrFixMode() {
    // The three records with a bEnable flag have hand-written readers in this file. This one is
    // passed by plain name, without a type argument, because it is an ordinary function and not a
    // template.
    return getRecord<KV_TV_HDR_FIXMODE_S>(*mManager, 0x1046, readHdrFixmode);
}
KV_TV_SRC_HDR_INFO_S Picture::getSrcHdrInfo() {
    return getRecord<KV_TV_SRC_HDR_INFO_S>(*mManager, 0x1047, readInt32Record<KV_TV_SRC_HDR_INFO_S>);
}
int Picture::setCaptureEn(bool bEnable) { return mManager->exeCmdSet(0x104B, b2i(bEnable)); }
int Picture::setCapture(const KV_TV_CAPTURE_INFO_S& stCaptureInfo) {
    ArgParcel args;
    put(args, stCaptureInfo);
    return sendParcel(*mManager, 0x104C, args);
}
int Picture::setPixelPicture(bool bEnable, int s32Arg1, int s32Arg2, int s32Arg3, int s32Arg4) {
    // The temporary ArgParcel lives until the end of the full expression, so the result of the add
    // chain can still be used inside sendParcel. The flag goes first, then the four ints in
    // parameter order.
    return sendParcel(*mManager, 0x104D, ArgParcel().add(bEnable).add(s32Arg1).add(s32Arg2).add(s32Arg3).add(s32Arg4));
}
int Picture::setPQModule(int s32Arg1, bool bEnable) { return mManager->exeCmdSet(0x104E, s32Arg1, b2i(bEnable)); }
bool Picture::getPQModule(int s32Value) { return mManager->exeCmdGet(0x104F, s32Value) != 0; }
int Picture::getRealColorSystem() { return mManager->exeCmdGet(0x1050); }
int Picture::setHdrEnable(bool bEnable) { return mManager->exeCmdSet(0x1049, b2i(bEnable)); }
bool Picture::getHdrEnable() { return mManager->exeCmdGet(0x104A) != 0; }
int Picture::setHdr10PLUSEnable(bool bEnable) { return mManager->exeCmdSet(0x1072, b2i(bEnable)); }
bool Picture::getHdr10PLUSEnable() { return mManager->exeCmdGet(0x1073) != 0; }
int Picture::getHdrType() { return mManager->exeCmdGet(0x1048); }
KV_TV_DIM_STRENGTH_INFO_S Picture::getDimStrengthInfo() {
    return getRecord<KV_TV_DIM_STRENGTH_INFO_S>(*mManager, 0x1051, readInt32Record<KV_TV_DIM_STRENGTH_INFO_S>);
}
int Picture::setDimStrengthLevel(int s32Value) { return mManager->exeCmdSet(0x1052, s32Value); }
int Picture::getDimStrengthLevel() { return mManager->exeCmdGet(0x1053); }
int Picture::setLocalDimmingEnable(bool bEnable) { return mManager->exeCmdSet(0x1054, b2i(bEnable)); }
bool Picture::getLocalDimmingEnable() { return mManager->exeCmdGet(0x1055) != 0; }
int Picture::setLocalDimmingDemoMode(int s32Value) { return mManager->exeCmdSet(0x1056, s32Value); }
int Picture::getLocalDimmingDemoMode() { return mManager->exeCmdGet(0x1057); }
int Picture::getLocalDimmingData(std::list<int>* plstValue) { return getDrainedList(*mManager, 0x1058, plstValue); }
int Picture::setInputCscType(int s32Value) { return mManager->exeCmdSet(0x1059, s32Value); }
KV_TV_REGION_RGB_S Picture::getPixelRgbInfo(const KV_TV_DISP_INK_ATTR_S& stDispInkAttr) {
    // The input record is not flattened by a put: its first three fields follow the reader as
    // loose request arguments, and their order here is the order in which they are handed over.
    return getRecord<KV_TV_REGION_RGB_S>(*mManager, 0x105A, readInt32Record<KV_TV_REGION_RGB_S>,
                                         stDispInkAttr.s32Field0, stDispInkAttr.s32Field1, stDispInkAttr.s32Field2);
}
int Picture::setMemcDelay(int s32Value) { return mManager->exeCmdSet(0x105B, s32Value); }
int Picture::getMemcDelay() { return mManager->exeCmdGet(0x105C); }
int Picture::setLumvexLight(int s32Arg1, const KV_TV_DISP_REGION_ATTR_S& stDispRegionAttr) {
    ArgParcel args;
    // This value must go in before the record, giving six values in all: s32Arg1, the flag and
    // four fields. The matching getter sends its argument with the request and reads back the five
    // words of the record alone.
    args.add(s32Arg1);
    put(args, stDispRegionAttr);
    return sendParcel(*mManager, 0x105D, args);
}
KV_TV_DISP_REGION_ATTR_S Picture::getLumvexLight(int s32Value) {
    return getRecord<KV_TV_DISP_REGION_ATTR_S>(*mManager, 0x105E, readDispRegionAttr, s32Value);
}
// getRegionAvrRgb and getEuropeRegionAvrRgb share 0x105F and expect different payloads
// (three words, or a table of 1920); the middleware tells them apart.
KV_TV_REGION_RGB_S Picture::getRegionAvrRgb(int s32Value) {
    return getRecord<KV_TV_REGION_RGB_S>(*mManager, 0x105F, readInt32Record<KV_TV_REGION_RGB_S>, s32Value);
}
int Picture::setEuropeLumvexLight(int s32Arg1, const KV_TV_DISP_AREA_ATTR_S& stDispAreaAttr) {
    ArgParcel args;
    // Same scheme as setLumvexLight with the larger record: one leading value plus seven makes
    // eight.
    args.add(s32Arg1);
    put(args, stDispAreaAttr);
    return sendParcel(*mManager, 0x1064, args);
}
KV_TV_DISP_AREA_ATTR_S Picture::getEuropeLumvexLight(int s32Value) {
    return getRecord<KV_TV_DISP_AREA_ATTR_S>(*mManager, 0x1065, readDispAreaAttr, s32Value);
}
// Command and argument are the same as in getRegionAvrRgb; only the record type, and with it the
// reader, differs. A table of 1920 int32 words takes 7680 bytes, and it is returned by value.
KV_TV_REGION_RGB_TABLE_S Picture::getEuropeRegionAvrRgb(int s32Value) {
    return getRecord<KV_TV_REGION_RGB_TABLE_S>(*mManager, 0x105F, readInt32Record<KV_TV_REGION_RGB_TABLE_S>, s32Value);
}
int Picture::setDisplayOffset(int s32Arg1, int s32Arg2) { return mManager->exeCmdSet(0x1060, s32Arg1, s32Arg2); }
int Picture::getMicroDimmingData(int s32Arg1, int s32Arg2, std::list<int>* plstValue) {
    // The list pointer stands before the two request arguments, though it is the last parameter of
    // this method, because the helper takes request arguments at the end.
    return getDrainedList(*mManager, 0x1061, plstValue, s32Arg1, s32Arg2);
}
int Picture::enableWss(bool bEnable) { return mManager->exeCmdSet(0x1062, b2i(bEnable)); }
bool Picture::isWssEnable() { return mManager->exeCmdGet(0x1063) != 0; }
int Picture::enableOd(bool bEnable) { return mManager->exeCmdSet(0x1067, b2i(bEnable)); }
bool Picture::isOdEnable() { return mManager->exeCmdGet(0x1068) != 0; }
int Picture::getHistgram(std::list<int>* plstValue) { return getDrainedList(*mManager, 0x1069, plstValue); }
// In hexadecimal 0x1070 does not come right after 0x1069: 0x106A to 0x106F lie between them, and
// no method here sends those.
int Picture::getDciCfHeBsCurve(std::list<int>* plstValue) { return getDrainedList(*mManager, 0x1070, plstValue); }
int Picture::getDynamicCurveData(std::list<int>* plstValue) { return getDrainedList(*mManager, 0x1071, plstValue); }

// getPicture calls this with mPictureLock held while its slot is still empty, and stores the pair.
// The strong reference keeps the object alive and the raw pointer is what callers receive, so both
// must refer to the same object.
TVFacadeRef<IPicture> createPicture(const sp<KvTVManager>& manager) {
    sp<Picture> p = new Picture(manager);
    return {p, p.get()};
}

}  // namespace android
