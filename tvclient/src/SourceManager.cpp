// SourceManager: each operation is one TV command, sent through the manager's request helpers.
#include <SourceManager.h>

#include <KvTVManager.h>

#include "FacadeSupport.h"

namespace android {

using namespace facade;

namespace {

// Eight words are taken in wire order, 32 bytes in all. Each read moves the parcel on by one word,
// so swapping two lines would swap the fields' values. The two flags take a whole word each, and
// any nonzero word sets them. Reading past the end gives 0, so a short payload leaves its later
// fields 0 or false.
void readTimingInfo(const Parcel& out, KV_TV_TIMING_INFO_S& st) {
    st.s32Field0 = out.readInt32();
    st.s32Field1 = out.readInt32();
    st.s32Field2 = out.readInt32();
    st.bFlag3 = out.readInt32() != 0;
    st.s32Field4 = out.readInt32();
    st.s32Field5 = out.readInt32();
    st.s32Field6 = out.readInt32();
    st.bFlag7 = out.readInt32() != 0;
}

// The lowest eight bits of each of the first three words.
void readCcVchipInfo(const Parcel& out, KV_TV_CC_VCHIP_INFO_S& st) {
    // Each value uses up a full four-byte word although one byte is kept: a word of 0x141 gives
    // 0x41, and -1 gives 255.
    st.u8Value0 = static_cast<uint8_t>(out.readInt32() & 0xFF);
    st.u8Value1 = static_cast<uint8_t>(out.readInt32() & 0xFF);
    st.u8Value2 = static_cast<uint8_t>(out.readInt32() & 0xFF);
}

// This fixes the rectangle's order in a request: x, y, width, height. A parcel carries no field
// names, so the order alone tells the receiver which number is which.
void put(ArgParcel& args, const KV_TV_RECT_S& st) { args.add(st.s32X).add(st.s32Y).add(st.s32Width).add(st.s32Height); }

}  // namespace

// The strong reference keeps the manager alive as long as this object. The operations use it
// without a null test, so the manager passed in must not be null.
SourceManager::SourceManager(const sp<KvTVManager>& manager) : mManager(manager) {}

SourceManager::~SourceManager() { mManager.clear(); }

// The -1 is sent like any other argument: selectSource(3, 0) goes out as 0x7000, 3, 0, -1.
int SourceManager::selectSource(int s32Arg1, int s32Arg2) {
    // Through the interface, so that an override of the three-argument form is honoured.
    return selectSource(s32Arg1, s32Arg2, -1);
}
int SourceManager::selectSource(int s32Arg1, int s32Arg2, int s32Arg3) {
    return sendParcel(*mManager, 0x7000, ArgParcel().add(s32Arg1).add(s32Arg2).add(s32Arg3));
}
// A setter returns the reply's status word unchanged, so a nonzero code from the other side
// reaches the caller. It is also -1 when the request could not be built or sent.
int SourceManager::deselectSource(int s32Arg1, bool bEnable) {
    return mManager->exeCmdSet(0x7001, s32Arg1, b2i(bEnable));
}
// The rectangle goes first and s32Arg1 last: {0, 0, 1920, 1080} with 1 is sent as 0, 0, 1920,
// 1080, 1 after the id.
int SourceManager::setWindowRect(const KV_TV_RECT_S& stRect, int s32Arg1) {
    ArgParcel args;
    put(args, stRect);
    args.add(s32Arg1);
    return sendParcel(*mManager, 0x7003, args);
}
KV_TV_RECT_S SourceManager::getWindowRect(int s32Value) {
    return getRecord<KV_TV_RECT_S>(*mManager, 0x7004, readInt32Record<KV_TV_RECT_S>, s32Value);
}
int SourceManager::enableDualDisplay(bool bEnable) { return mManager->exeCmdSet(0x700D, b2i(bEnable)); }
// Here the flag is the first argument word and the number the second, the reverse of
// deselectSource.
int SourceManager::setDisplayOnLeft(bool bEnable, int s32Arg1) {
    return mManager->exeCmdSet(0x700E, b2i(bEnable), s32Arg1);
}
int SourceManager::setFocusWindow(int s32Value) { return mManager->exeCmdSet(0x700F, s32Value); }
int SourceManager::setScartInput(int s32Value) { return mManager->exeCmdSet(0x7029, s32Value); }
// A scalar getter gives the value word only when the status is 0: status 0 and value 3 return 3,
// while status 7 returns -1 and the 7 is lost.
int SourceManager::getScartInput() { return mManager->exeCmdGet(0x702A); }
int SourceManager::getScartPreSource() { return mManager->exeCmdGet(0x702B); }
int SourceManager::getCurSourceId(int s32Value) { return mManager->exeCmdGet(0x7002, s32Value); }
int SourceManager::getSelectSourceId() { return mManager->exeCmdGet(0x7005); }
int SourceManager::setBootSource(int s32Value) { return mManager->exeCmdSet(0x7006, s32Value); }
int SourceManager::getBootSource() { return mManager->exeCmdGet(0x7007); }
int SourceManager::getSourceList(std::list<int>* plstValue) {
    // 22 is the largest count accepted, and the message's %d takes the refused count.
    return getBoundedList(*mManager, 0x7008, plstValue, 22, "invalid length..length:%d");
}
int SourceManager::getAvailSourceList(std::list<int>* plstValue) {
    return getDrainedList(*mManager, 0x7009, plstValue);
}
KV_TV_TIMING_INFO_S SourceManager::getTimingInfo() {
    return getRecord<KV_TV_TIMING_INFO_S>(*mManager, 0x700A, readTimingInfo);
}
int SourceManager::getSignalStatus() { return mManager->exeCmdGet(0x700B); }
// Any nonzero value word counts as true, not just 1.
bool SourceManager::isDVIMode() { return mManager->exeCmdGet(0x700C) != 0; }
bool SourceManager::isMHLStatus() { return mManager->exeCmdGet(0x701F) != 0; }
bool SourceManager::isMHLPortInUse() { return mManager->exeCmdGet(0x7020) != 0; }
int SourceManager::getMhlSignalStatus() { return mManager->exeCmdGet(0x7023); }
bool SourceManager::getMhlCbusStatus() { return mManager->exeCmdGet(0x7024) != 0; }
int SourceManager::sendRcpKey(int s32Value) { return mManager->exeCmdSet(0x7021, s32Value); }
int SourceManager::showTTX(bool bEnable) { return mManager->exeCmdSet(0x7010, b2i(bEnable)); }
bool SourceManager::isTTXVisible() { return mManager->exeCmdGet(0x7011) != 0; }
int SourceManager::setTTXCommand(int s32Value) { return mManager->exeCmdSet(0x7012, s32Value); }
int SourceManager::setTTXLanguage(int s32Value) { return mManager->exeCmdSet(0x7026, s32Value); }
int SourceManager::getTTXLanguage() { return mManager->exeCmdGet(0x7027); }
KV_TV_TTX_CUR_INFO_S SourceManager::getTTXCurrent() {
    // The reply's layout is not defined: the request is made, the answer left zeroed.
    Parcel out;
    mManager->exeCmdGet(0x7013, out);
    return zeroed<KV_TV_TTX_CUR_INFO_S>();
}
std::list<KV_TV_TTX_CUR_INFO_S> SourceManager::getTTXList() {
    // As getTTXCurrent: the request is made, the list left empty.
    Parcel out;
    mManager->exeCmdGet(0x7014, out);
    return {};
}
// The request is the id alone, with no on or off word as showTTX has.
int SourceManager::showSubtitle() { return mManager->exeCmdSet(0x7028); }
// The number is passed on as given, not reduced to 0 or 1 as the bool setters do.
int SourceManager::setEnableCc(int s32Value) { return mManager->exeCmdSet(0x7016, s32Value); }
int SourceManager::getEnableCc() { return mManager->exeCmdGet(0x7017); }
int SourceManager::showCc(int s32Value) { return mManager->exeCmdSet(0x7018, s32Value); }
bool SourceManager::isCcVisible() { return mManager->exeCmdGet(0x7019) != 0; }
int SourceManager::setCcChannel(int s32Value) { return mManager->exeCmdSet(0x701A, s32Value); }
int SourceManager::getCcChannel() { return mManager->exeCmdGet(0x701B); }
bool SourceManager::isTTXAvailable() { return mManager->exeCmdGet(0x7015) != 0; }
KV_TV_CC_VCHIP_INFO_S SourceManager::getCcVchipInfo() {
    return getRecord<KV_TV_CC_VCHIP_INFO_S>(*mManager, 0x701D, readCcVchipInfo);
}
bool SourceManager::getGraphicMode() { return mManager->exeCmdGet(0x701E) != 0; }
int SourceManager::getVideoDefinition() {
    Parcel out;
    // The parcel form keeps the request's result apart from the value, so a failure can answer 4
    // instead of -1. With status 0 and a value of 2 the result is 2; with status 5 it is 4. A
    // reply holding only a zero status word gives 0, since the payload is then empty.
    return mManager->exeCmdGet(0x7022, out) == 0 ? out.readInt32() : 4;
}

// This replaces the weak function of the same name in TVFacadeDefaults.cpp. The name and parameter
// must stay the same, or the weak one is linked and the facade comes back null. Storing the new
// object in an sp at once gives it an owner; the raw pointer beside it is good only while a strong
// reference is held.
TVFacadeRef<ISourceManager> createSourceManager(const sp<KvTVManager>& manager) {
    sp<SourceManager> p = new SourceManager(manager);
    return {p, p.get()};
}

}  // namespace android
