// SystemSetting: each operation is one TV command, sent through the manager's request helpers.
#include <SystemSetting.h>

#include <KvTVManager.h>

#include "FacadeSupport.h"

namespace android {

using namespace facade;

namespace {

// The payload is 16 bytes: two int32 words at offsets 0 and 4, then one int64 at offset 8. The
// last field must be read with the 64-bit call, as two int32 reads would split it.
void readWakeupInfo(const Parcel& out, KV_TV_WAKEUP_INFO_S& st) {
    st.s32Field0 = out.readInt32();
    st.s32Field1 = out.readInt32();
    st.s64Field2 = out.readInt64();
}

}  // namespace

// The manager must not be null: the operations dereference it directly. The reference taken here
// lasts until the destructor clears it.
SystemSetting::SystemSetting(const sp<KvTVManager>& manager) : mManager(manager) {}

SystemSetting::~SystemSetting() { mManager.clear(); }

int SystemSetting::getPrintLevel() {
    Parcel out;
    // A failed request answers 0, not the -1 of the scalar getters. The log tool asks for its
    // print level on this path, so the request must use a getter that does not log through that
    // tool, or it would call itself again.
    return mManager->exeCmdGet(0x8025, out) == 0 ? out.readInt32() : 0;
}
int SystemSetting::restoreDefault() { return mManager->exeCmdSet(0x8000); }
// The ids of a getter and its setter follow no fixed order: here the setter has the lower one,
// while for the source wakeup pair the getter has. Look an id up rather than deriving it from its
// partner.
bool SystemSetting::isScreenBlueEnable() { return mManager->exeCmdGet(0x8002) != 0; }
int SystemSetting::enableScreenBlue(bool bEnable) { return mManager->exeCmdSet(0x8001, b2i(bEnable)); }
int SystemSetting::shutdown() { return mManager->exeCmdSet(0x8003); }
int SystemSetting::suspend() { return mManager->exeCmdSet(0x8004); }
int SystemSetting::resume(int s32Value) { return mManager->exeCmdSet(0x8005, s32Value); }
bool SystemSetting::isLSADCKeyEnable() { return mManager->exeCmdGet(0x8009) != 0; }
int SystemSetting::enableLSADCKey(bool bEnable) { return mManager->exeCmdSet(0x8008, b2i(bEnable)); }
// The returned pointer belongs to this object. It points into mBootVersion, which the next call
// clears even when its request fails, so a caller that needs the text for longer must copy it
// first. Null means that the request failed; an empty version comes back as "".
const char* SystemSetting::getBootVersion() {
    Parcel out;
    // The request runs before the lock is taken, so a slow reply does not hold up another thread
    // at the mutex. The lock covers only the change of the shared string.
    bool bOk = mManager->exeCmdGet(0x800A, out) == 0;
    std::lock_guard<std::mutex> lock(mBootVersionLock);
    mBootVersion.clear();
    if (!bOk) return nullptr;
    mBootVersion = readText(out);
    return mBootVersion.c_str();
}
int SystemSetting::setDispFixOutRate(int s32Value) { return mManager->exeCmdSet(0x800B, s32Value); }
int SystemSetting::setResumeTimer(int s32Value) { return mManager->exeCmdSet(0x800C, s32Value); }
int SystemSetting::setHdmirxEdidType(int s32Value) { return mManager->exeCmdSet(0x800D, s32Value); }
int SystemSetting::getHdmirxEdidType() { return mManager->exeCmdGet(0x800E); }
int SystemSetting::setCountry(int s32Value) { return mManager->exeCmdSet(0x800F, s32Value); }
int SystemSetting::getCountry() { return mManager->exeCmdGet(0x8010); }
int SystemSetting::setTvSystem(int s32Value) { return mManager->exeCmdSet(0x802C, s32Value); }
int SystemSetting::getTvSystem() { return mManager->exeCmdGet(0x802D); }
int SystemSetting::enablePowerOnPanel(bool bEnable) { return mManager->exeCmdSet(0x8006, b2i(bEnable)); }
bool SystemSetting::isPowerOnPanelEnable() { return mManager->exeCmdGet(0x8007) != 0; }
// The argument chooses which entry is asked about, and must be the same number that
// setSrcWakeupEnable was given as its first argument.
bool SystemSetting::getSrcWakeupEnable(int s32Value) { return mManager->exeCmdGet(0x8027, s32Value) != 0; }
int SystemSetting::setSrcWakeupEnable(int s32Arg1, bool bEnable) {
    return mManager->exeCmdSet(0x8028, s32Arg1, b2i(bEnable));
}
int SystemSetting::setNoSignalSuspend(int s32Value) { return mManager->exeCmdSet(0x8029, s32Value); }
KV_TV_WAKEUP_INFO_S SystemSetting::getWakeup() {
    return getRecord<KV_TV_WAKEUP_INFO_S>(*mManager, 0x8011, readWakeupInfo);
}
// The result tells whether the request worked, not whether something is locked: 0 is success, and
// the answer is in the values added to the list.
int SystemSetting::isCurrentLocked(std::list<int>* plstValue) { return getDrainedList(*mManager, 0x8012, plstValue); }
int SystemSetting::setLockEnable(int s32Arg1, bool bEnable) {
    return mManager->exeCmdSet(0x8013, s32Arg1, b2i(bEnable));
}
bool SystemSetting::getLockEnable(int s32Value) { return mManager->exeCmdGet(0x8014, s32Value) != 0; }
int SystemSetting::setPwdStatus(int s32Arg1, bool bEnable) {
    return mManager->exeCmdSet(0x8015, s32Arg1, b2i(bEnable));
}
bool SystemSetting::getPwdStatus(int s32Value) { return mManager->exeCmdGet(0x8016, s32Value) != 0; }
int SystemSetting::setSrcLockEnable(int s32Arg1, bool bEnable) {
    return mManager->exeCmdSet(0x8017, s32Arg1, b2i(bEnable));
}
bool SystemSetting::getSrcLockEnable(int s32Value) { return mManager->exeCmdGet(0x8018, s32Value) != 0; }
int SystemSetting::setParentLock(int s32Arg1, const std::list<int>* plstValue) {
    // The test must come before the list is dereferenced below. An empty list is not refused: the
    // request then carries s32Arg1 alone.
    if (plstValue == nullptr) return -1;
    // No count is sent, so the receiver can tell the number of values only from the size of the
    // request. With s32Arg1 2 and the list {5, 9} the words are 0x8019, 2, 5, 9, which is 16
    // bytes.
    return sendParcel(*mManager, 0x8019, ArgParcel().add(s32Arg1).addAll(*plstValue));
}
int SystemSetting::getParentLock(int s32Arg1, std::list<int>* plstValue) {
    // s32Arg1 stands last in this call but is sent right after the id, as the request's only
    // argument. The values are added behind what the list already holds, so a caller that reuses a
    // list should empty it first.
    return getDrainedList(*mManager, 0x801A, plstValue, s32Arg1);
}
int SystemSetting::setDTVLockEnable(int s32Arg1, bool bEnable) {
    return mManager->exeCmdSet(0x8033, s32Arg1, b2i(bEnable));
}
// Unlike setDTVLockEnable, this takes no number, so the one answer is not tied to a particular
// s32Arg1.
bool SystemSetting::getDTVLockEnable() { return mManager->exeCmdGet(0x8034) != 0; }
int SystemSetting::setDTVLockDefaultStatus(int s32Value) { return mManager->exeCmdSet(0x8037, s32Value); }
int SystemSetting::setCIShowEnable(bool bEnable) { return mManager->exeCmdSet(0x8038, b2i(bEnable)); }
int SystemSetting::setParentUnRating(bool bEnable) { return mManager->exeCmdSet(0x801B, b2i(bEnable)); }
bool SystemSetting::getParentUnRating() { return mManager->exeCmdGet(0x801C) != 0; }
int SystemSetting::restorePic() { return mManager->exeCmdSet(0x801D); }
int SystemSetting::restoreAud() { return mManager->exeCmdSet(0x801E); }
int SystemSetting::restoreSys() { return mManager->exeCmdSet(0x801F); }
int SystemSetting::setEepromData(int s32Arg1, int s32Arg2) { return mManager->exeCmdSet(0x8020, s32Arg1, s32Arg2); }
// Stored data of -1 cannot be told from a failed request, since both return -1.
int SystemSetting::getEepromData(int s32Value) { return mManager->exeCmdGet(0x8021, s32Value); }
int SystemSetting::enableAPStandby(bool bEnable) { return mManager->exeCmdSet(0x8022, b2i(bEnable)); }
bool SystemSetting::isAPStandbyEnable() { return mManager->exeCmdGet(0x8023) != 0; }
bool SystemSetting::isCapabilitySupport(KV_TV_CHIP_CAPABILITY_E enChipCapability) {
    // The enumerator's number is what is sent, so renumbering the enum changes the request. The
    // same holds for setPowerSaveMode.
    return mManager->exeCmdGet(0x8026, static_cast<int>(enChipCapability)) != 0;
}
int SystemSetting::setPowerSaveMode(KV_TV_POWER_SAVE_MODE_E enPowerSaveMode) {
    return mManager->exeCmdSet(0x802A, static_cast<int>(enPowerSaveMode));
}
// The result stays an int rather than the enum because it can be -1 on failure; test for that
// before casting it to a mode.
int SystemSetting::getPowerSaveMode() { return mManager->exeCmdGet(0x802B); }
int SystemSetting::setEPGEnable(bool bEnable) { return mManager->exeCmdSet(0x802F, b2i(bEnable)); }
bool SystemSetting::getEPGEnable() { return mManager->exeCmdGet(0x8030) != 0; }
int SystemSetting::setAutoUpdateProgEnable(bool bEnable) { return mManager->exeCmdSet(0x8031, b2i(bEnable)); }
bool SystemSetting::getAutoUpdateProgEnable() { return mManager->exeCmdGet(0x8032) != 0; }
int SystemSetting::setPVRLedEnable(bool bEnable) { return mManager->exeCmdSet(0x8035, b2i(bEnable)); }
int SystemSetting::SetWakeupTimeOutBG() { return mManager->exeCmdSet(0x8036); }
int SystemSetting::keyLedBlink() { return mManager->exeCmdSet(0x8805); }
int SystemSetting::setUpgradeLedBlink(bool bEnable) { return mManager->exeCmdSet(0x880D, b2i(bEnable)); }
// These getters are answered in the status word.
int SystemSetting::getHbbtvSupport() { return mManager->exeCmdSet(0x8806); }
// The setter call is needed although this reads a value. It returns the status word as it is, so
// an answer of 1 arrives as 1; exeCmdGet would take the same 1 for a failure and return -1.
int SystemSetting::getCISupport() { return mManager->exeCmdSet(0x8807); }
int SystemSetting::setGpioOutput(int s32Arg1, int s32Arg2) { return mManager->exeCmdSet(0x8801, s32Arg1, s32Arg2); }
int SystemSetting::getGpioOutput(int s32Value) { return mManager->exeCmdGet(0x8802, s32Value); }
int SystemSetting::setHotelItemShown(int s32Arg1, bool bEnable) {
    return mManager->exeCmdSet(0x8808, s32Arg1, b2i(bEnable));
}
bool SystemSetting::getHotelItemShown(int s32Value) { return mManager->exeCmdGet(0x8809, s32Value) != 0; }
// One id for both: the middleware tells them apart by the number of argument words.
int SystemSetting::setHotelModeValue(int s32Arg1, int s32Arg2) { return mManager->exeCmdSet(0x880B, s32Arg1, s32Arg2); }
// This sends two words, such as 0x880B, 3, where the setter sends three, such as 0x880B, 3, 1. A
// second argument added here would turn the query into a set.
int SystemSetting::getHotelModeValue(int s32Value) { return mManager->exeCmdGet(0x880B, s32Value); }
int SystemSetting::setWakeupTimeOutVolume(int s32Value) { return mManager->exeCmdSet(0x8039, s32Value); }
// Answered in the status word, as getHbbtvSupport.
int SystemSetting::getWakeupTimeOutVolume() { return mManager->exeCmdSet(0x803A); }
int SystemSetting::UpdateBootLogo(const char* pszText) {
    // Without a text there is nothing to send.
    if (pszText == nullptr) return -1;
    // Only the text itself is sent; nothing it may name is opened or checked here. The caller's
    // buffer is needed only until this call returns, because the text is copied into the parcel.
    return sendParcel(*mManager, 0x803E, ArgParcel().add(pszText));
}
int SystemSetting::getHdmirxEdidCap() { return mManager->exeCmdGet(0x803D); }

// The local sp holds the first reference while the result is built, so the object outlives this
// function through the reference in the returned pair. As with createSourceManager, a changed
// signature would leave the weak default in its place.
TVFacadeRef<ISystemSetting> createSystemSetting(const sp<KvTVManager>& manager) {
    sp<SystemSetting> p = new SystemSetting(manager);
    return {p, p.get()};
}

}  // namespace android
