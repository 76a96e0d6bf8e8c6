// The analogue-channel facade: one TV command per operation; programme records are read
// from payloads of 17 int32 values, the name text and one more int32.
#include <AtvChannel.h>

#include <KvTVManager.h>

#include "FacadeSupport.h"

namespace android {

using facade::b2i;

// Turns analogue-channel calls into numbered commands on the shared KvTVManager and decodes the
// replies into ints, truth values, lists or programme records. Simple operations go straight to
// exeCmdSet or exeCmdGet. The programme getters pass their reply parcel to readProg, which
// consumes it field by field and calls back into DataAszProgName for the name; a failure there
// ends the read. Apart from the manager reference the methods store nothing between calls, so each
// getter asks the middleware again.
TVFacadeRef<IAtvChannel> createAtvChannel(const sp<KvTVManager>& manager) {
    // The local sp holds a strong count while the raw pointer is taken and the result is built, so
    // the new object cannot vanish in between.
    sp<AtvChannel> facade = new AtvChannel(manager);
    return {facade, facade.get()};
}

AtvChannel::AtvChannel(const sp<KvTVManager>& manager) : mManager(manager) {}

AtvChannel::~AtvChannel() { mManager.clear(); }

int AtvChannel::getMaxTuneFreq() { return mManager->exeCmdGet(0x6000); }
int AtvChannel::getMinTuneFreq() { return mManager->exeCmdGet(0x6001); }
int AtvChannel::autoScan() { return mManager->exeCmdSet(0x6002); }
// The two autoScan overloads are separate commands, 0x6002 and 0x6003, not one command with
// default arguments.
int AtvChannel::autoScan(int s32Index, int s32Value) { return mManager->exeCmdSet(0x6003, s32Index, s32Value); }
int AtvChannel::manualScan(int s32Arg1, int s32Arg2, bool bEnable) { return mManager->exeCmdSet(0x6004, s32Arg1, s32Arg2, b2i(bEnable)); }
int AtvChannel::manualScan(bool bEnable) { return mManager->exeCmdSet(0x6005, b2i(bEnable)); }
int AtvChannel::pauseScan() { return mManager->exeCmdSet(0x6006); }
int AtvChannel::resumeScan() { return mManager->exeCmdSet(0x6007); }
int AtvChannel::getScanStatus() { return mManager->exeCmdGet(0x6008); }
int AtvChannel::getCurrentFrequency() { return mManager->exeCmdGet(0x6009); }
int AtvChannel::endManualScan() { return mManager->exeCmdSet(0x600A); }
int AtvChannel::exitScan() { return mManager->exeCmdSet(0x600B); }
int AtvChannel::fineTune(int s32Value) { return mManager->exeCmdSet(0x600C, s32Value); }
int AtvChannel::enableAFT(bool bEnable) { return mManager->exeCmdSet(0x600D, b2i(bEnable)); }
// The comparison folds the reply into a bool: 0 gives false, 1 gives true, and an error value of
// -1 gives true as well.
bool AtvChannel::isAFTEnable() { return mManager->exeCmdGet(0x600E) != 0; }
int AtvChannel::getCurProgNumber() { return mManager->exeCmdGet(0x6010); }
int AtvChannel::getAvailProgCount() { return mManager->exeCmdGet(0x6012); }
// Shares command 0x6013 with setChnSwitchMode, so the later of the two calls decides:
// enableChangeMode(true) sends the same request as setChnSwitchMode(1).
int AtvChannel::enableChangeMode(bool bEnable) { return mManager->exeCmdSet(0x6013, b2i(bEnable)); }
// Returns the raw int of 0x6014, exactly as getChnSwitchMode does, so a value other than 0 or 1
// reaches the caller unchanged.
int AtvChannel::isChangeModeEnable() { return mManager->exeCmdGet(0x6014); }
int AtvChannel::setChnSwitchMode(int s32Value) { return mManager->exeCmdSet(0x6013, s32Value); }
int AtvChannel::getChnSwitchMode() { return mManager->exeCmdGet(0x6014); }
int AtvChannel::selectProg(int s32Value) { return mManager->exeCmdSet(0x6015, s32Value); }
// Has its own command without a programme number; it is not selectProg(int) with a default.
int AtvChannel::selectProg() { return mManager->exeCmdSet(0x6016); }
int AtvChannel::progReturn() { return mManager->exeCmdSet(0x6017); }
int AtvChannel::progUp() { return mManager->exeCmdSet(0x6018); }
int AtvChannel::progDown() { return mManager->exeCmdSet(0x6019); }
int AtvChannel::setColorSystem(int s32Value) { return mManager->exeCmdSet(0x601A, s32Value); }
int AtvChannel::getColorSystem() { return mManager->exeCmdGet(0x601B); }
int AtvChannel::setAudioSystem(int s32Value) { return mManager->exeCmdSet(0x601C, s32Value); }
int AtvChannel::getAudioSystem() { return mManager->exeCmdGet(0x601D); }
int AtvChannel::setMtsMode(int s32Value) { return mManager->exeCmdSet(0x601E, s32Value); }
int AtvChannel::getMtsMode() { return mManager->exeCmdGet(0x601F); }
int AtvChannel::getCurBand(int s32Value) { return mManager->exeCmdGet(0x6022, s32Value); }
int AtvChannel::setVolOffset(int s32Index, int s32Value) { return mManager->exeCmdSet(0x6023, s32Index, s32Value); }
int AtvChannel::getVolOffset(int s32Value) { return mManager->exeCmdGet(0x6024, s32Value); }
int AtvChannel::favorite(int s32Index, bool bEnable) { return mManager->exeCmdSet(0x6025, s32Index, b2i(bEnable)); }
int AtvChannel::getFavoriteCount() { return mManager->exeCmdGet(0x602F); }
int AtvChannel::deleteChannel(int s32Value) { return mManager->exeCmdSet(0x6026, s32Value); }
int AtvChannel::skip(int s32Index, bool bEnable) { return mManager->exeCmdSet(0x6027, s32Index, b2i(bEnable)); }
int AtvChannel::getUnSkipCount() { return mManager->exeCmdGet(0x6031); }
int AtvChannel::enableLock(int s32Index, bool bEnable) { return mManager->exeCmdSet(0x6028, s32Index, b2i(bEnable)); }
bool AtvChannel::isLockEnable(int s32Value) { return mManager->exeCmdGet(0x6029, s32Value) != 0; }
int AtvChannel::swap(int s32Index, int s32Value) { return mManager->exeCmdSet(0x602B, s32Index, s32Value); }
int AtvChannel::clearAll() { return mManager->exeCmdSet(0x602C); }
int AtvChannel::setTunerMode(bool bEnable) { return mManager->exeCmdSet(0x602D, b2i(bEnable)); }
bool AtvChannel::getTunerMode() { return mManager->exeCmdGet(0x602E) != 0; }
int AtvChannel::setSortIndex(int s32Index, int s32Value) { return mManager->exeCmdSet(0x6033, s32Index, s32Value); }
int AtvChannel::getSortIndex(int s32Value) { return mManager->exeCmdGet(0x6034, s32Value); }
int AtvChannel::enableStandbyAutoScan(bool bEnable) { return mManager->exeCmdSet(0x6035, b2i(bEnable)); }
bool AtvChannel::isStandbyAutoScanEnable() { return mManager->exeCmdGet(0x6036) != 0; }

namespace {

// Reads one programme record from a payload; the name through the class's copy so that a
// derived class may take it over. Missing values read as 0.
int readProg(const Parcel& out, AtvChannel* pFacade, KV_TV_ATV_PROG_ATTR_S* pstProg) {
    // Each read advances the parcel, so the order of these statements is the wire format. Swapping
    // two of them puts values in the wrong fields without any error.
    pstProg->s32Value1 = out.readInt32();
    pstProg->s32Value2 = out.readInt32();
    pstProg->s32Value3 = out.readInt32();
    pstProg->s32Value4 = out.readInt32();
    // Keeps the low 8 bits only: 0x1FF is stored as 0xFF, and -1 as 255.
    pstProg->u8Value5 = static_cast<uint8_t>(out.readInt32() & 0xFF);
    pstProg->u8Value6 = static_cast<uint8_t>(out.readInt32() & 0xFF);
    pstProg->u8Value7 = static_cast<uint8_t>(out.readInt32() & 0xFF);
    pstProg->u8Value8 = static_cast<uint8_t>(out.readInt32() & 0xFF);
    // Tests bit 0 only, unlike the != 0 of the truth getters: 3 gives true, but 2 gives false.
    pstProg->bFlag9 = out.readInt32() & 1;
    pstProg->bFlag10 = out.readInt32() & 1;
    pstProg->bFlag11 = out.readInt32() & 1;
    pstProg->bFlag12 = out.readInt32() & 1;
    pstProg->bFlag13 = out.readInt32() & 1;
    pstProg->bFlag14 = out.readInt32() & 1;
    pstProg->bFlag15 = out.readInt32() & 1;
    pstProg->bFlag16 = out.readInt32() & 1;
    pstProg->s32Value17 = out.readInt32();
    // The name lies between the 17th and the last int32, so it must be consumed here even if a
    // derived class ignores it. The local string keeps the characters alive during the copy.
    std::string strName = facade::readText(out);
    // Returning here leaves the parcel before the record's last int32, so the caller must not read
    // another record from it. s32Value18 keeps the zero the caller set.
    if (pFacade->DataAszProgName(pstProg, strName.c_str()) != 0) return -1;
    pstProg->s32Value18 = out.readInt32();
    return 0;
}

}  // namespace

std::list<KV_TV_ATV_PROG_ATTR_S> AtvChannel::getProgList() {
    std::list<KV_TV_ATV_PROG_ATTR_S> lstProg;
    Parcel out;
    // A failed request gives an empty list, the same result as having no programmes.
    if (mManager->exeCmdGet(0x600F, out) != 0) return lstProg;
    // The payload is read without a record count: the loop runs while at least one int32 is left.
    // A record cut short is still added, with its missing values as 0.
    while (out.dataAvail() >= 4) {
        // Zeroed afresh for each record, so nothing carries over from the one before.
        KV_TV_ATV_PROG_ATTR_S stProg = facade::zeroed<KV_TV_ATV_PROG_ATTR_S>();
        // The read position is now inside a record, so going on would misread the rest. Records
        // already in the list are kept.
        if (readProg(out, this, &stProg) != 0) break;
        lstProg.push_back(stProg);
    }
    return lstProg;
}

// Common path of the three single-record getters, which differ only in the command. A failed
// request returns the zeroed record, so the caller sees no separate error.
KV_TV_ATV_PROG_ATTR_S AtvChannel::getProgRecord(int cmd, int s32Index) {
    KV_TV_ATV_PROG_ATTR_S stProg = facade::zeroed<KV_TV_ATV_PROG_ATTR_S>();
    Parcel out;
    if (mManager->exeCmdGet(cmd, s32Index, out) != 0) return stProg;
    readProg(out, this, &stProg);  // a failed name copy keeps the fields read before it
    return stProg;
}

KV_TV_ATV_PROG_ATTR_S AtvChannel::getProgInfo(int index) { return getProgRecord(0x6011, index); }
KV_TV_ATV_PROG_ATTR_S AtvChannel::getSelFavoriteInfo(int index) { return getProgRecord(0x6030, index); }
KV_TV_ATV_PROG_ATTR_S AtvChannel::getUnSkipInfo(int index) { return getProgRecord(0x6032, index); }

int AtvChannel::getMtsModeList(std::list<int>* plstMode) {
    // Checked before the request, so a null list costs no command. Later failures return before
    // the list is touched, leaving the caller's contents as they were.
    if (plstMode == nullptr) return -1;
    Parcel out;
    if (mManager->exeCmdGet(0x6020, out) != 0) return -1;
    facade::appendDrained(out, plstMode);
    return 0;
}

int AtvChannel::rename(int index, const char* pszName) {
    // String16 measures the text it is given, so a null pointer must not reach it.
    if (pszName == nullptr) return -1;
    Parcel args;
    args.writeInt32(index);
    // The name travels as UTF-16, converted from UTF-8 here, and follows the index.
    args.writeString16(String16(pszName));
    return mManager->exeCmdSet(0x602A, args);
}

// At most 18 bytes of the name, cut at a whole UTF-8 character, then a NUL.
int AtvChannel::DataAszProgName(KV_TV_ATV_PROG_ATTR_S* pstProg, const char* pszText) {
    if (pstProg == nullptr) return -1;
    // sizeof works because aszProgName is an array inside the record; with a pointer it would give
    // the pointer's size. For example, 17 ASCII letters followed by a two-byte character keep only
    // the 17 letters, since the character would end at byte 19.
    return facade::copyName(pstProg->aszProgName, sizeof(pstProg->aszProgName), pszText);
}

}  // namespace android
