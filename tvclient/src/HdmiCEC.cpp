// The HDMI CEC facade: one TV command per operation; device records are read from
// payloads of two int32 values, the OSD name text and one more int32.
#include <HdmiCEC.h>

#include <KvTVManager.h>

#include "FacadeSupport.h"

namespace android {

using facade::b2i;

// Turns HDMI CEC operations into TV commands between 0x5000 and 0x500F and passes them to the
// manager, whose reference is the only state the methods here use. The manager calls this factory
// on the first getHdmiCEC and keeps the returned pair, so later calls get the same object. Simple
// operations send ints and hand back the manager's result, while device lists, CEC messages and
// single-word queries build or unpack a Parcel.
TVFacadeRef<IHdmiCEC> createHdmiCEC(const sp<KvTVManager>& manager) {
    sp<HdmiCEC> facade = new HdmiCEC(manager);
    return {facade, facade.get()};
}

HdmiCEC::HdmiCEC(const sp<KvTVManager>& manager) : mManager(manager) {}

HdmiCEC::~HdmiCEC() { mManager.clear(); }

bool HdmiCEC::getUIStatus(int s32Value) { return mManager->exeCmdGet(0x5000, s32Value) != 0; }
int HdmiCEC::setUIStatus(int s32Index, bool bEnable) { return mManager->exeCmdSet(0x5001, s32Index, b2i(bEnable)); }
int HdmiCEC::setUICommand(int s32Value) { return mManager->exeCmdSet(0x5002, s32Value); }
int HdmiCEC::requestMenuStat(int s32Index, bool bEnable) { return mManager->exeCmdSet(0x5005, s32Index, b2i(bEnable)); }
int HdmiCEC::selectDevice(int s32Value) { return mManager->exeCmdSet(0x5006, s32Value); }
int HdmiCEC::setMenuLag(int s32Value) { return mManager->exeCmdSet(0x5007, s32Value); }
int HdmiCEC::broadcastVendorID(int s32Value) { return mManager->exeCmdSet(0x5008, s32Value); }
int HdmiCEC::setArcAvailable(bool bEnable) { return mManager->exeCmdSet(0x500B, b2i(bEnable)); }

std::list<KV_TV_CEC_DEV_INFO_S> HdmiCEC::getDeviceList() {
    std::list<KV_TV_CEC_DEV_INFO_S> lstDev;
    Parcel out;
    // A failed request gives the same empty list as a reply without devices.
    if (mManager->exeCmdGet(0x5004, out) != 0) return lstDev;
    // Fewer than four bytes cannot hold even the first value, so a shorter tail does not start
    // another record.
    while (out.dataAvail() >= 4) {
        KV_TV_CEC_DEV_INFO_S stDev = facade::zeroed<KV_TV_CEC_DEV_INFO_S>();
        stDev.s32Value1 = out.readInt32();
        stDev.s32Value2 = out.readInt32();
        std::string strName = facade::readText(out);
        // A name that cannot be copied ends the walk: this record is dropped and those already
        // stored are returned.
        if (GetAszOsdName(&stDev, strName.c_str()) != 0) break;
        stDev.s32Value3 = out.readInt32();
        lstDev.push_back(stDev);
    }
    return lstDev;
}

// The second and third values, the count as given, then at most 16 operands.
int HdmiCEC::sendCecMessage(int cmd, const kvTV_CEC_CMD_S& stMessage) {
    Parcel args;
    args.writeInt32(stMessage.s32Value2);
    args.writeInt32(stMessage.s32Value3);
    args.writeInt32(stMessage.s32OperandNum);
    // As unsigned, -1 becomes 4294967295, so the single upper check below also catches negative
    // counts and the loop index stays below 16.
    uint32_t u32Count = static_cast<uint32_t>(stMessage.s32OperandNum);
    if (u32Count > KV_TV_CEC_OPERAND_MAX) u32Count = KV_TV_CEC_OPERAND_MAX;
    for (uint32_t i = 0; i < u32Count; ++i) args.writeInt32(stMessage.as32Operand[i]);
    return mManager->exeCmdSet(cmd, args);
}

int HdmiCEC::sendMessage(const kvTV_CEC_CMD_S& stMessage) { return sendCecMessage(0x5009, stMessage); }
int HdmiCEC::sendTifCecMessage(const kvTV_CEC_CMD_S& stMessage) { return sendCecMessage(0x500A, stMessage); }

int HdmiCEC::getFirstWord(int cmd, const int* ps32Arg, int* ps32Out) {
    if (ps32Out == nullptr) return -1;
    Parcel out;
    // A null pointer means no argument, which keeps index 0 usable as a real one: getHdmiArcSrc
    // passes null, the two indexed getters pass the address of their parameter.
    int s32Ret = ps32Arg != nullptr ? mManager->exeCmdGet(cmd, *ps32Arg, out) : mManager->exeCmdGet(cmd, out);
    // The caller's value is still untouched here, so it survives a failure; every non-zero status
    // becomes -1.
    if (s32Ret != 0) return -1;
    *ps32Out = out.readInt32();
    return 0;
}

int HdmiCEC::getHdmiRxCecAddr(int s32Index, int* ps32Out) { return getFirstWord(0x500C, &s32Index, ps32Out); }
int HdmiCEC::getHdmiArcSrc(int* ps32Out) { return getFirstWord(0x500D, nullptr, ps32Out); }
int HdmiCEC::getHdmiPortNum(int s32Index, int* ps32Out) { return getFirstWord(0x500E, &s32Index, ps32Out); }

int HdmiCEC::setTifCecOption(KV_TV_TIF_CEC_OPTION enOption, bool bEnable) {
    return mManager->exeCmdSet(0x500F, static_cast<int>(enOption), b2i(bEnable));
}

// At most 13 bytes of the name, cut at a whole UTF-8 character, then a NUL.
int HdmiCEC::GetAszOsdName(KV_TV_CEC_DEV_INFO_S* pstDev, const char* pszText) {
    if (pstDev == nullptr) return -1;
    return facade::copyName(pstDev->aszOsdName, sizeof(pstDev->aszOsdName), pszText);
}

}  // namespace android
