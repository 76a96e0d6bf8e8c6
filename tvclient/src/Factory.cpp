// The factory-settings facade: one TV command per operation. Regular rows are one line
// each; the records, lists, texts and the customer block's keyed information follow them.
#include <Factory.h>

#include <KvTVManager.h>

#include "FacadeSupport.h"

#include <log/log.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace android {

using facade::b2i;

namespace {

// The platform parcel carries a blob in place (int32 0, the bytes, padding) only up to
// this size; a larger one would go out of place and never reach the middleware.
constexpr int kMaxInPlaceBlob = 16384;
// Marker word that follows the blob length in both directions: setMrvFactoryInfo writes it before
// the bytes, and getMrvFactoryInfoArray refuses a non-empty blob whose marker differs. The two
// must keep using the same value.
constexpr int32_t kBlobInPlace = 0;
// Largest count getUartData accepts, the bound itself included: 1024 passes and 1025 is refused.
constexpr int kMaxUartData = 1024;

}  // namespace

// Builds the facade under a strong pointer first, so a reference already holds the object while
// the result is put together. The result is made from that strong pointer and the raw pointer to
// the same object.
TVFacadeRef<IFactory> createFactory(const sp<KvTVManager>& manager) {
    sp<Factory> factory = new Factory(manager);
    return {factory, factory.get()};
}

// Shares the manager by strong reference. Every operation below calls through mManager without a
// null check, so the facade must be created with a live manager.
Factory::Factory(const sp<KvTVManager>& manager) : mManager(manager) {}

// Drops this facade's reference only; the manager lives on as long as another strong pointer holds
// it.
Factory::~Factory() { mManager.clear(); }

// Two int32 values through the parcel form (the same image as writing them behind the id).
int Factory::setPair(int cmd, int s32First, int s32Second) {
    // The write order is the order the receiver reads: first value, then second. For enableI2C(2,
    // true) the parcel holds 2, then 1.
    Parcel args;
    args.writeInt32(s32First);
    args.writeInt32(s32Second);
    return mManager->exeCmdSet(cmd, args);
}

// Sends a record of int32 fields, optionally preceded by one int32 such as an index. A null
// ps32Lead means no lead at all, not a lead of 0. A 16-byte record goes out as four values without
// a lead and as five values, 20 bytes, with one. The fields are copied by memory image, so
// reordering the struct's members changes what is sent.
template <typename R>
int Factory::setRecord(int cmd, const int* ps32Lead, const R& stRecord) {
    Parcel args;
    if (ps32Lead != nullptr) args.writeInt32(*ps32Lead);
    facade::writeInt32Fields(args, stRecord);
    return mManager->exeCmdSet(cmd, args);
}

// Counterpart of setRecord: ps32Arg is the optional request argument, and the record is rebuilt
// from the reply in declaration order. The return type carries no status, so a failed request and
// a record that is really all zero look the same to the caller.
template <typename R>
R Factory::getRecord(int cmd, const int* ps32Arg) {
    Parcel out;
    // The two manager calls differ in the request only: with an argument it travels ahead of the
    // reply parcel, without one just the command id is sent. Both answer 0 on success.
    int s32Ret = ps32Arg != nullptr ? mManager->exeCmdGet(cmd, *ps32Arg, out) : mManager->exeCmdGet(cmd, out);
    if (s32Ret != 0) return facade::zeroed<R>();
    // Reading past the end of a parcel gives 0, so a short reply fills the leading fields and
    // leaves the rest 0.
    return facade::readInt32Fields<R>(out);
}

// Shared reader of the five gain getters. The index goes in the request and the gain comes back in
// the payload, not as the call's status, so a gain of 0 cannot be told from a failure.
int Factory::getIndexedGain(int cmd, int s32Index) {
    Parcel out;
    if (mManager->exeCmdGet(cmd, s32Index, out) != 0) return 0;
    return out.readInt32();
}

// Fetches a text and keeps it in the given member so that a plain C pointer can be returned. The
// pointer refers to that member's storage: the next successful call for the same text replaces it,
// and it ends with the facade, so a caller that needs the text longer must copy it. A failed
// request returns null and leaves the kept text as it was.
const char* Factory::getKeptText(int cmd, std::string* pstrKept) {
    Parcel out;
    if (mManager->exeCmdGet(cmd, out) != 0) return nullptr;
    // The reply is decoded into a local before the lock is taken, so mTextLock covers only the
    // swap and neither the request nor the conversion.
    std::string strText = facade::readText(out);
    Mutex::Autolock lock(mTextLock);
    pstrKept->swap(strText);
    return pstrKept->c_str();
}

// ---------------------------------------------------------------- regular rows
int Factory::autoCalibration() { return mManager->exeCmdSet(0x9000); }
// Returns the manager's answer unchanged as an int, unlike the bool queries below, which turn
// every nonzero answer, negative ones included, into true.
int Factory::isLvdsEnable() { return mManager->exeCmdGet(0x900A); }
// Flags are sent as int 0 or 1 through b2i, the same form the other enable rows use.
int Factory::enableLvds(bool bEnable) { return mManager->exeCmdSet(0x9009, b2i(bEnable)); }
bool Factory::isLvdsSpreadEnable() { return mManager->exeCmdGet(0x900C) != 0; }
int Factory::EnableLvdsSpread(bool bEnable) { return mManager->exeCmdSet(0x900B, b2i(bEnable)); }
int Factory::getLvdsSpreadRatio() { return mManager->exeCmdGet(0x900E); }
int Factory::setLvdsSpreadRatio(int s32Value) { return mManager->exeCmdSet(0x900D, s32Value); }
int Factory::getLvdsSpreadFreq() { return mManager->exeCmdGet(0x9010); }
int Factory::setLvdsSpreadFreq(int s32Value) { return mManager->exeCmdSet(0x900F, s32Value); }
int Factory::getLvdsDrvCurrent() { return mManager->exeCmdGet(0x9012); }
int Factory::setLvdsDrvCurrent(int s32Value) { return mManager->exeCmdSet(0x9011, s32Value); }
int Factory::getLvdsComVoltage() { return mManager->exeCmdGet(0x9014); }
int Factory::setLvdsComVoltage(int s32Value) { return mManager->exeCmdSet(0x9013, s32Value); }
// The ids do not follow the order of the rows: this group jumps from 0x9014 to 0x90A4. Take an id
// from its own row and never work it out from a neighbour's.
int Factory::getLvdsBitMode() { return mManager->exeCmdGet(0x90A5); }
int Factory::setLvdsBitMode(int s32Value) { return mManager->exeCmdSet(0x90A4, s32Value); }
int Factory::getLvdsMap() { return mManager->exeCmdGet(0x90A7); }
int Factory::setLvdsMap(int s32Value) { return mManager->exeCmdSet(0x90A6, s32Value); }
int Factory::getLvdsSwap() { return mManager->exeCmdGet(0x90A9); }
int Factory::setLvdsSwap(int s32Value) { return mManager->exeCmdSet(0x90A8, s32Value); }
int Factory::getLvdsFormat() { return mManager->exeCmdGet(0x90AB); }
int Factory::setLvdsFormat(int s32Value) { return mManager->exeCmdSet(0x90AA, s32Value); }
// Commands without an argument send the id alone; the id itself is the whole request.
int Factory::resetLvdsSetting() { return mManager->exeCmdSet(0x90AC); }
bool Factory::isDdrSpreadEnable() { return mManager->exeCmdGet(0x9016) != 0; }
int Factory::EnableDdrSpread(bool bEnable) { return mManager->exeCmdSet(0x9015, b2i(bEnable)); }
int Factory::getDdrSpreadRatio() { return mManager->exeCmdGet(0x9018); }
int Factory::setDdrSpreadRatio(int s32Value) { return mManager->exeCmdSet(0x9017, s32Value); }
int Factory::getDdrSpreadFreq() { return mManager->exeCmdGet(0x901A); }
int Factory::setDdrSpreadFreq(int s32Value) { return mManager->exeCmdSet(0x9019, s32Value); }
bool Factory::isEmmcSpreadEnable() { return mManager->exeCmdGet(0x909B) != 0; }
int Factory::enableEmmcSpread(bool bEnable) { return mManager->exeCmdSet(0x909A, b2i(bEnable)); }
int Factory::getEmmcSpreadRatio() { return mManager->exeCmdGet(0x909D); }
int Factory::setEmmcSpreadRatio(int s32Value) { return mManager->exeCmdSet(0x909C, s32Value); }
int Factory::getEmmcSpreadFreq() { return mManager->exeCmdGet(0x909F); }
int Factory::setEmmcSpreadFreq(int s32Value) { return mManager->exeCmdSet(0x909E, s32Value); }
int Factory::getGamma() { return mManager->exeCmdGet(0x901C); }
int Factory::setGamma(int s32Value) { return mManager->exeCmdSet(0x901B, s32Value); }
int Factory::getTestPattern() { return mManager->exeCmdGet(0x901E); }
int Factory::setTestPattern(int s32Value) { return mManager->exeCmdSet(0x901D, s32Value); }
int Factory::enableAgingMode(bool bEnable) { return mManager->exeCmdSet(0x901F, b2i(bEnable)); }
bool Factory::isAgingModeEnable() { return mManager->exeCmdGet(0x9020) != 0; }
int Factory::resetNVM() { return mManager->exeCmdSet(0x9021); }
// The matching getter is not in these rows: getPanelIndex, further down, takes the index from a
// reply payload instead of from the call's return value.
int Factory::setPanelIndex(int s32Value) { return mManager->exeCmdSet(0x9022, s32Value); }
int Factory::getATVIniChn() { return mManager->exeCmdGet(0x9025); }
int Factory::setATVIniChn(int s32Value) { return mManager->exeCmdSet(0x9024, s32Value); }
int Factory::getPanelFlipMirror() { return mManager->exeCmdGet(0x9027); }
int Factory::setPanelFlipMirror(int s32Value) { return mManager->exeCmdSet(0x9026, s32Value); }
int Factory::setWindowRotation(int s32Value) { return mManager->exeCmdSet(0x9082, s32Value); }
int Factory::getWindowRotation() { return mManager->exeCmdGet(0x9083); }
bool Factory::isWdtEnable() { return mManager->exeCmdGet(0x9029) != 0; }
int Factory::enableWdt(bool bEnable) { return mManager->exeCmdSet(0x9028, b2i(bEnable)); }
int Factory::getWdgTime() { return mManager->exeCmdGet(0x90AE); }
int Factory::setWdgTime(int s32Value) { return mManager->exeCmdSet(0x90AD, s32Value); }
bool Factory::isUartEnable() { return mManager->exeCmdGet(0x902B) != 0; }
int Factory::enableUart(bool bEnable) { return mManager->exeCmdSet(0x902A, b2i(bEnable)); }
int Factory::getUartVgaDdcMode() { return mManager->exeCmdGet(0x9099); }
int Factory::setUartVgaDdcMode(int s32Value) { return mManager->exeCmdSet(0x9098, s32Value); }
int Factory::getWolMode() { return mManager->exeCmdGet(0x90A3); }
int Factory::setWolMode(int s32Value) { return mManager->exeCmdSet(0x90A2, s32Value); }
int Factory::getOverModulation() { return mManager->exeCmdGet(0x902D); }
int Factory::setOverModulation(int s32Value) { return mManager->exeCmdSet(0x902C, s32Value); }
int Factory::getFrequencyOffset() { return mManager->exeCmdGet(0x902F); }
int Factory::setFrequencyOffset(int s32Value) { return mManager->exeCmdSet(0x902E, s32Value); }
int Factory::getTunerBandwidth() { return mManager->exeCmdGet(0x9031); }
int Factory::setTunerBandwidth(int s32Value) { return mManager->exeCmdSet(0x9030, s32Value); }
int Factory::setNRThreshold(int s32Value) { return mManager->exeCmdSet(0x9032, s32Value); }
int Factory::getNRThreshold() { return mManager->exeCmdGet(0x9033); }
int Factory::setAVCThreshold(int s32Value) { return mManager->exeCmdSet(0x9034, s32Value); }
int Factory::getAVCThreshold() { return mManager->exeCmdGet(0x9035); }
int Factory::setPoweronMode(int s32Value) { return mManager->exeCmdSet(0x9036, s32Value); }
int Factory::getPoweronMode() { return mManager->exeCmdGet(0x9037); }
int Factory::enablePowerMusic(bool bEnable) { return mManager->exeCmdSet(0x9038, b2i(bEnable)); }
bool Factory::isPowerMusicEnable() { return mManager->exeCmdGet(0x9039) != 0; }
// Number and volume are easy to swap here: the number uses 0x903C and 0x903D, while the volume,
// listed after it, uses the lower ids 0x903A and 0x903B.
int Factory::setPowerMusicNo(int s32Value) { return mManager->exeCmdSet(0x903C, s32Value); }
int Factory::getPowerMusicNo() { return mManager->exeCmdGet(0x903D); }
int Factory::setPowerMusicVol(int s32Value) { return mManager->exeCmdSet(0x903A, s32Value); }
int Factory::getPowerMusicVol() { return mManager->exeCmdGet(0x903B); }
int Factory::setSuspendMode(int s32Value) { return mManager->exeCmdSet(0x903E, s32Value); }
int Factory::getSuspendMode() { return mManager->exeCmdGet(0x903F); }
int Factory::enableVBOClk(bool bEnable) { return mManager->exeCmdSet(0x9040, b2i(bEnable)); }
bool Factory::isVBOClkEnable() { return mManager->exeCmdGet(0x9041) != 0; }
int Factory::enableVBOSpread(bool bEnable) { return mManager->exeCmdSet(0x9042, b2i(bEnable)); }
bool Factory::isVBOSpreadEnable() { return mManager->exeCmdGet(0x9043) != 0; }
int Factory::setVBOSpreadRatio(int s32Value) { return mManager->exeCmdSet(0x9044, s32Value); }
int Factory::getVBOSpreadRatio() { return mManager->exeCmdGet(0x9045); }
int Factory::setVBOSpreadFreq(int s32Value) { return mManager->exeCmdSet(0x9046, s32Value); }
int Factory::getVBOSpreadFreq() { return mManager->exeCmdGet(0x9047); }
int Factory::setVBODrvcur(int s32Value) { return mManager->exeCmdSet(0x9048, s32Value); }
int Factory::getVBODrvcur() { return mManager->exeCmdGet(0x9049); }
int Factory::setVBOEmphasis(int s32Value) { return mManager->exeCmdSet(0x904A, s32Value); }
int Factory::getVBOEmphasis() { return mManager->exeCmdGet(0x904B); }
int Factory::enableGmacClk(bool bEnable) { return mManager->exeCmdSet(0x904C, b2i(bEnable)); }
bool Factory::isGmacClkEnable() { return mManager->exeCmdGet(0x904D) != 0; }
int Factory::enableGmacSpread(bool bEnable) { return mManager->exeCmdSet(0x904E, b2i(bEnable)); }
bool Factory::isGmacSpreadEnable() { return mManager->exeCmdGet(0x904F) != 0; }
int Factory::setGMACSpreadRatio(int s32Value) { return mManager->exeCmdSet(0x9050, s32Value); }
int Factory::getGMACSpreadRatio() { return mManager->exeCmdGet(0x9051); }
int Factory::setGMACSpreadFreq(int s32Value) { return mManager->exeCmdSet(0x9052, s32Value); }
int Factory::getGMACSpreadFreq() { return mManager->exeCmdGet(0x9053); }
int Factory::setGMACDrvcur(int s32Value) { return mManager->exeCmdSet(0x9054, s32Value); }
int Factory::getGMACDrvcur() { return mManager->exeCmdGet(0x9055); }
int Factory::enableUSB3Spread(bool bEnable) { return mManager->exeCmdSet(0x9056, b2i(bEnable)); }
bool Factory::isUSB3SpreadEnable() { return mManager->exeCmdGet(0x9057) != 0; }
int Factory::setUSB3SpreadRatio(int s32Value) { return mManager->exeCmdSet(0x9058, s32Value); }
int Factory::getUSB3SpreadRatio() { return mManager->exeCmdGet(0x9059); }
int Factory::setUSB3SpreadFreq(int s32Value) { return mManager->exeCmdSet(0x905A, s32Value); }
int Factory::getUSB3SpreadFreq() { return mManager->exeCmdGet(0x905B); }
int Factory::setUSB3Drvcur(int s32Value) { return mManager->exeCmdSet(0x905C, s32Value); }
int Factory::getUSB3Drvcur() { return mManager->exeCmdGet(0x905D); }
int Factory::enablePLL(bool bEnable) { return mManager->exeCmdSet(0x905E, b2i(bEnable)); }
bool Factory::isPLLEnable() { return mManager->exeCmdGet(0x905F) != 0; }
int Factory::enableCiClk(bool bEnable) { return mManager->exeCmdSet(0x9060, b2i(bEnable)); }
bool Factory::isCiClkEnable() { return mManager->exeCmdGet(0x9061) != 0; }
int Factory::enableVDAC(bool bEnable) { return mManager->exeCmdSet(0x9062, b2i(bEnable)); }
bool Factory::isVDACEnable() { return mManager->exeCmdGet(0x9063) != 0; }
int Factory::enableAef(bool bEnable) { return mManager->exeCmdSet(0x9064, b2i(bEnable)); }
// The index goes first and the flag second; isI2CEnable sends the same index alone as its request
// argument.
int Factory::enableI2C(int s32Index, bool bEnable) { return setPair(0x9065, s32Index, b2i(bEnable)); }
bool Factory::isI2CEnable(int s32Value) { return mManager->exeCmdGet(0x9066, s32Value) != 0; }
int Factory::setEDIDType(int s32Value) { return mManager->exeCmdSet(0x9067, s32Value); }
int Factory::getEDIDType() { return mManager->exeCmdGet(0x9068); }
int Factory::setNLAItem(int s32Value) { return mManager->exeCmdSet(0x906C, s32Value); }
int Factory::getNLAItem() { return mManager->exeCmdGet(0x906D); }
// The gain setters send index, then value. Each is read back through the next id up, for example
// 0x9077 to set and 0x9078 to get, by the getters built on getIndexedGain.
int Factory::setSatGain(int s32Index, int s32Value) { return setPair(0x9077, s32Index, s32Value); }
int Factory::setHueGain(int s32Index, int s32Value) { return setPair(0x9079, s32Index, s32Value); }
int Factory::setBriGain(int s32Index, int s32Value) { return setPair(0x907B, s32Index, s32Value); }
int Factory::setNrGain(int s32Index, int s32Value) { return setPair(0x907D, s32Index, s32Value); }
int Factory::setCtiGain(int s32Index, int s32Value) { return setPair(0x907F, s32Index, s32Value); }
int Factory::getMplusMode() { return mManager->exeCmdGet(0x9095); }
int Factory::setMplusMode(int s32Value) { return mManager->exeCmdSet(0x9094, s32Value); }
// The unsigned value is sent with its bits unchanged as an int, so anything above 2147483647
// arrives negative: 4294967295 is sent as -1. No range is checked here.
int Factory::setPanelComVoltage(unsigned int u32Value) { return mManager->exeCmdSet(0x9085, static_cast<int>(u32Value)); }
// The range queries return one int just as the manager gives it. Nothing here splits it into a
// lower and an upper limit, so the caller has to interpret it.
int Factory::GetPanelComVoltageRange() { return mManager->exeCmdGet(0x90AF); }
int Factory::getPanelComVoltage() { return mManager->exeCmdGet(0x9086); }
int Factory::setPanelDrvCurrent(unsigned int u32Value) { return mManager->exeCmdSet(0x9087, static_cast<int>(u32Value)); }
int Factory::GetPanelDrvCurrentRange() { return mManager->exeCmdGet(0x90B0); }
int Factory::getPanelDrvCurrent() { return mManager->exeCmdGet(0x9088); }
int Factory::setPanelEmphasis(unsigned int u32Value) { return mManager->exeCmdSet(0x9089, static_cast<int>(u32Value)); }
int Factory::GetPanelEmphasisRange() { return mManager->exeCmdGet(0x90B1); }
int Factory::getPanelEmphasis() { return mManager->exeCmdGet(0x908A); }
int Factory::setPanelSpreadRatio(unsigned int u32Value) { return mManager->exeCmdSet(0x908B, static_cast<int>(u32Value)); }
int Factory::GetPanelSpreadRatioRange() { return mManager->exeCmdGet(0x90B2); }
int Factory::getPanelSpreadRatio() { return mManager->exeCmdGet(0x908C); }
int Factory::setPanelSpreadFreq(unsigned int u32Value) { return mManager->exeCmdSet(0x908D, static_cast<int>(u32Value)); }
int Factory::GetPanelSpreadFreqRange() { return mManager->exeCmdGet(0x90B3); }
int Factory::getPanelSpreadFreq() { return mManager->exeCmdGet(0x908E); }
int Factory::enablePanelSpread(bool bEnable) { return mManager->exeCmdSet(0x908F, b2i(bEnable)); }
bool Factory::isPanelSpreadEnable() { return mManager->exeCmdGet(0x9090) != 0; }
int Factory::GetPanelIntfType() { return mManager->exeCmdGet(0x90B4); }
// Uses the manager's own call with two int arguments, where enableI2C and the gain setters build
// the parcel through setPair. The order is the same: index, then value.
int Factory::setAudioOutputDelay(int s32Index, int s32Value) { return mManager->exeCmdSet(0x9092, s32Index, s32Value); }
int Factory::getAudioOutputDelay(int s32Value) { return mManager->exeCmdGet(0x9093, s32Value); }
int Factory::enableTvdPedestal(bool bEnable) { return mManager->exeCmdSet(0x9096, b2i(bEnable)); }
bool Factory::isTvdPedestalEnable() { return mManager->exeCmdGet(0x9097) != 0; }
int Factory::setSinkDelay(unsigned int u32Value) { return mManager->exeCmdSet(0x90A0, static_cast<int>(u32Value)); }
int Factory::getSinkDelay() { return mManager->exeCmdGet(0x90A1); }
int Factory::enableLogRecord(bool bEnable) { return mManager->exeCmdSet(0x90B5, b2i(bEnable)); }
bool Factory::isLogRecordable() { return mManager->exeCmdGet(0x90B6) != 0; }
// In this pair the set id lies above the get id, 0x9802 against 0x9801, the reverse of pairs such
// as 0x90B5 and 0x90B6 just before it.
int Factory::setMrvFactoryMode(int s32Value) { return mManager->exeCmdSet(0x9802, s32Value); }
int Factory::getMrvFactoryMode() { return mManager->exeCmdGet(0x9801); }
int Factory::setMrvFactoryDrvBlDef(int s32Value) { return mManager->exeCmdSet(0x980A, s32Value); }
int Factory::getMrvFactoryDrvBlDef() { return mManager->exeCmdSet(0x980B); }
int Factory::setMrvFactoryDrvBlMax(int s32Value) { return mManager->exeCmdSet(0x980C, s32Value); }
int Factory::getMrvFactoryDrvBlMax() { return mManager->exeCmdSet(0x980D); }
int Factory::setMrvFactoryDrvBlMin(int s32Value) { return mManager->exeCmdSet(0x980E, s32Value); }
int Factory::getMrvFactoryDrvBlMin() { return mManager->exeCmdSet(0x980F); }
int Factory::getPanelPwmFreq() { return mManager->exeCmdSet(0x9813); }
int Factory::getVBOMap() { return mManager->exeCmdSet(0x9814); }
int Factory::setVBOMap(int s32Value) { return mManager->exeCmdSet(0x9815, s32Value); }

// ---------------------------------------------------------------- records
KV_TV_RGB_GAIN_OFFSET_S Factory::getADCGainOffset(int s32Index) { return getRecord<KV_TV_RGB_GAIN_OFFSET_S>(0x9002, &s32Index); }
// The index is passed by address because setRecord uses a null pointer to mean that no index is
// sent. The address of the parameter is enough, as it is read before the call returns.
int Factory::setADCGainOffset(int s32Index, const KV_TV_RGB_GAIN_OFFSET_S& stAttr) { return setRecord(0x9001, &s32Index, stAttr); }
KV_TV_RGB_GAIN_OFFSET_S Factory::getColorTemp(int s32Index) { return getRecord<KV_TV_RGB_GAIN_OFFSET_S>(0x9004, &s32Index); }
int Factory::setColorTemp(int s32Index, const KV_TV_RGB_GAIN_OFFSET_S& stAttr) { return setRecord(0x9003, &s32Index, stAttr); }
// A null argument makes this a request with the id alone, as for the other records that exist once
// and not per index.
KV_TV_SCOPE_INFO_S Factory::getADCGainOffsetScope() { return getRecord<KV_TV_SCOPE_INFO_S>(0x9081, nullptr); }
KV_TV_NLA_POINT_S Factory::getNLAPoint(int s32Index) { return getRecord<KV_TV_NLA_POINT_S>(0x9006, &s32Index); }
// The index picks the point and precedes the record's fields in the parcel; getNLAPoint sends the
// same index as its only argument.
int Factory::setNLAPoint(int s32Index, const KV_TV_NLA_POINT_S& stAttr) { return setRecord(0x9005, &s32Index, stAttr); }
KV_TV_RECT_S Factory::getOverscan() { return getRecord<KV_TV_RECT_S>(0x9008, nullptr); }
int Factory::setOverscan(const KV_TV_RECT_S& stRect) { return setRecord(0x9007, nullptr, stRect); }
int Factory::setSharpGain(const KV_TV_SHARP_GAIN_INFO_S& stAttr) { return setRecord(0x9071, nullptr, stAttr); }
KV_TV_SHARP_GAIN_INFO_S Factory::getSharpGain() { return getRecord<KV_TV_SHARP_GAIN_INFO_S>(0x9072, nullptr); }
int Factory::setAcmGain(const KV_TV_ACM_GAIN_INFO_S& stAttr) { return setRecord(0x9073, nullptr, stAttr); }
KV_TV_ACM_GAIN_INFO_S Factory::getAcmGain() { return getRecord<KV_TV_ACM_GAIN_INFO_S>(0x9074, nullptr); }
int Factory::setDciGain(const KV_TV_DCI_GAIN_INFO_S& stAttr) { return setRecord(0x9075, nullptr, stAttr); }
KV_TV_DCI_GAIN_INFO_S Factory::getDciGain() { return getRecord<KV_TV_DCI_GAIN_INFO_S>(0x9076, nullptr); }
// Takes the same index and record as setColorTemp but goes out under its own id, so the two
// requests differ only in the command.
int Factory::setColorTempAllSource(int s32Index, const KV_TV_RGB_GAIN_OFFSET_S& stAttr) { return setRecord(0x9816, &s32Index, stAttr); }

// ---------------------------------------------------------------- payload values
int Factory::getPanelIndex() {
    // The index is read from the payload, and the call's return value serves only as status. A
    // failed request gives -1, while a successful reply without data reads as index 0.
    Parcel out;
    if (mManager->exeCmdGet(0x9023, out) != 0) return -1;
    return out.readInt32();
}

// Indexed gains answer 0, not -1, when the request fails.
int Factory::getSatGain(int index) { return getIndexedGain(0x9078, index); }
int Factory::getHueGain(int index) { return getIndexedGain(0x907A, index); }
int Factory::getBriGain(int index) { return getIndexedGain(0x907C, index); }
int Factory::getNrGain(int index) { return getIndexedGain(0x907E, index); }
int Factory::getCtiGain(int index) { return getIndexedGain(0x9080, index); }

// ---------------------------------------------------------------- lists
// The count travels as given; every list value follows and leaves the caller's list.
int Factory::setUartData(std::list<int>* plstData, int count) {
    // A null list is refused before anything is sent; an empty list is valid and sends the count
    // alone.
    if (plstData == nullptr) return -1;
    Parcel args;
    args.writeInt32(count);
    // Writing from the front and popping keeps the list order in the parcel. The list is already
    // empty when the request is made, so the caller's values are gone even if the command then
    // fails; a caller that may retry needs its own copy.
    while (!plstData->empty()) {
        args.writeInt32(plstData->front());
        plstData->pop_front();
    }
    return mManager->exeCmdSet(0x9069, args);
}

// Exactly count values are appended (missing ones read as 0); the count is checked after
// the request, as the middleware may act on it.
int Factory::getUartData(std::list<int>* plstData, int count) {
    // The list is only appended to, so values already in it stay, and every -1 answer leaves it
    // untouched.
    if (plstData == nullptr) return -1;
    Parcel out;
    if (mManager->exeCmdGet(0x906A, count, out) != 0) return -1;
    // Comparing as unsigned catches negative counts with the same test: -1 becomes 4294967295,
    // which is above 1024. A count of 0 passes and appends nothing.
    if (static_cast<unsigned int>(count) > static_cast<unsigned int>(kMaxUartData)) {
        printf("invalid length. len:%d\n", count);
        fflush(stdout);
        return -1;
    }
    // The loop runs on the requested count and not on the size of the reply: with a count of 4 and
    // two values in the payload, the list gains those two and then two zeros.
    for (int i = 0; i < count; ++i) plstData->push_back(out.readInt32());
    return 0;
}

// ---------------------------------------------------------------- texts
const char* Factory::getPanelDescription() { return getKeptText(0x906B, &mPanelDescription); }
// Each of these texts has its own member, so fetching the MAC address does not disturb a pointer
// returned earlier for the panel description.
const char* Factory::getMacAddress() { return getKeptText(0x9070, &mMacAddress); }
const char* Factory::getPanelBinVersionInfo() { return getKeptText(0x9091, &mPanelBinVersionInfo); }

// The address is sent as text, exactly as given; its format is not checked here. Null is refused
// with -1 and nothing is sent.
int Factory::setMacAddress(const char* pszMac) {
    if (pszMac == nullptr) return -1;
    Parcel args;
    args.writeString16(String16(pszMac));
    return mManager->exeCmdSet(0x906F, args);
}

// The parcel order is index, path, value, which differs from setPair because the text sits between
// the two numbers. Only the path is sent, not the contents of the file.
int Factory::upgradeExtChip(int s32Index, const char* pszPath, int s32Value) {
    if (pszPath == nullptr) return -1;
    Parcel args;
    args.writeInt32(s32Index);
    args.writeString16(String16(pszPath));
    args.writeInt32(s32Value);
    return mManager->exeCmdSet(0x9084, args);
}

// ---------------------------------------------------------------- customer block
int Factory::setMrvFactoryInfo(const char* pszKey, long long value) {
    // The numeric form hands key and value to the manager directly, while the text and blob forms
    // below build their own parcels. Each of the three has its own command id: 0x9804, 0x9806 and
    // 0x9808.
    if (pszKey == nullptr) return -1;
    return mManager->exeCmdSet(0x9804, pszKey, value);
}

// Text form: two parcel texts, key first. An empty value is allowed, but a null one is refused, so
// null cannot be used to clear a key.
int Factory::setMrvFactoryInfo(const char* pszKey, const char* pszValue) {
    if (pszKey == nullptr || pszValue == nullptr) return -1;
    Parcel args;
    args.writeString16(String16(pszKey));
    args.writeString16(String16(pszValue));
    return mManager->exeCmdSet(0x9806, args);
}

// The blob goes in place: int32 0, the bytes, zero padding. A blob the in-place form
// cannot carry is refused rather than sent without its data.
int Factory::setMrvFactoryInfo(const char* pszKey, const char* pData, int length) {
    if (pszKey == nullptr) return -1;
    // A length of exactly 16384 is still accepted. Null data is allowed only with length 0, which
    // sends an empty blob.
    if (length < 0 || length > kMaxInPlaceBlob || (pData == nullptr && length > 0)) {
        __android_log_print(ANDROID_LOG_ERROR, nullptr, "setMrvFactoryInfo blob refused, length:%d", length);
        return -1;
    }
    Parcel args;
    // The chain stops at the first write that fails. The order is key, length, marker, bytes. The
    // length is the true one, while the parcel pads the bytes to a multiple of four: a 5-byte blob
    // is announced as 5 and takes up 8 bytes. The marker is written for an empty blob too.
    bool bOk = args.writeString16(String16(pszKey)) == OK && args.writeInt32(length) == OK &&
               args.writeInt32(kBlobInPlace) == OK &&
               (length == 0 || args.write(pData, static_cast<size_t>(length)) == OK);
    if (!bOk) return -1;  // an incomplete image is not sent
    return mManager->exeCmdSet(0x9808, args);
}

// On success *ppu8Out receives a malloc'd copy of the blob (the caller frees it) and the
// result is its length. Every failure answers 0 with nothing allocated and *ppu8Out as it
// was: a null out pointer, a failed request, a missing or negative length, a blob not in
// place, or a payload shorter than the length.
int Factory::getMrvFactoryInfoArray(const char* pszKey, unsigned char** ppu8Out) {
    // The result is a length, so bad arguments answer 0 here and not -1 as in the setters.
    if (pszKey == nullptr || ppu8Out == nullptr) return 0;
    Parcel out;
    if (mManager->exeCmdGet(0x9807, pszKey, out) != 0) {
        __android_log_print(ANDROID_LOG_ERROR, nullptr, "getMrvFactoryInfoArray NULL");
        return 0;
    }
    // This form of readInt32 returns a status apart from the value, which lets a missing length be
    // told from a real length of 0.
    int32_t s32Len = 0;
    if (out.readInt32(&s32Len) != OK) {
        __android_log_print(ANDROID_LOG_ERROR, nullptr, "getMrvFactoryInfoArray NULL");
        return 0;
    }
    // Logged at error level on the normal path as well, so this line in the log does not by itself
    // mean a failure.
    __android_log_print(ANDROID_LOG_ERROR, nullptr, "getMrvFactoryInfoArray arrayLen:%d", s32Len);
    if (s32Len < 0) return 0;
    const void* pvBlob = nullptr;
    // An empty blob is complete after its length, so no marker is looked for and pvBlob stays
    // null.
    if (s32Len > 0) {
        int32_t s32Kind = -1;
        if (out.readInt32(&s32Kind) != OK || s32Kind != kBlobInPlace) return 0;
        // Gives a pointer into the parcel's own buffer, or null if fewer than s32Len bytes are
        // left. The buffer goes away with the local parcel, which is why the bytes are copied
        // before returning.
        pvBlob = out.readInplace(static_cast<size_t>(s32Len));
        if (pvBlob == nullptr) return 0;
    }
    // For length 0 malloc may return null or a pointer to no usable bytes, so null counts as a
    // failure only when there are bytes to hold. Either result may be passed to free.
    void* pvCopy = malloc(static_cast<size_t>(s32Len));
    if (pvCopy == nullptr && s32Len > 0) return 0;
    // The copy is skipped for an empty blob, where there is no source pointer. If it fails, the
    // new buffer is released here, because the caller never learns of it.
    if (s32Len > 0 && memcpy_s(pvCopy, static_cast<size_t>(s32Len), pvBlob, static_cast<size_t>(s32Len)) != EOK) {
        free(pvCopy);
        return 0;
    }
    *ppu8Out = static_cast<unsigned char*>(pvCopy);
    // A result of 0 stands for an empty blob as well as for a failure. A caller that sets its
    // pointer to null beforehand can free it in both cases.
    return s32Len;
}

// Only a status of -1 fails the text form, so a status of 1 still reads the text.
const char* Factory::getMrvFactoryInfoString(const char* pszKey) {
    // A null key gives the same null result as a failed request, but without a log line.
    if (pszKey == nullptr) return nullptr;
    Parcel out;
    if (mManager->exeCmdGet(0x9805, pszKey, out) != 0) {
        __android_log_print(ANDROID_LOG_ERROR, nullptr, "getMrvFactoryInfoString NULL");
        return nullptr;
    }
    std::string strText = facade::readText(out);
    // Uses the same lock as getKeptText. One member serves all keys, so fetching a second key
    // replaces the text behind the pointer returned for the first; copy the text before asking for
    // another.
    Mutex::Autolock lock(mTextLock);
    mMrvFactoryInfoString.swap(strText);
    return mMrvFactoryInfoString.c_str();
}

// The value is the call's own return value, widened to long long, with no separate status. The -1
// for a null key therefore looks the same as a value of -1.
long long Factory::getMrvFactoryInfo(const char* pszKey) {
    if (pszKey == nullptr) return -1;
    return static_cast<long long>(mManager->exeCmdGet(0x9803, pszKey));
}

// Sends the command text through the same call form as the numeric setMrvFactoryInfo, with a
// constant 0 in the value's place. The LL suffix keeps the argument a long long, the type that
// form is called with there.
int Factory::exeMrvFactoryCommond(const char* pszCommand) {
    if (pszCommand == nullptr) return -1;
    return mManager->exeCmdSet(0x9810, pszCommand, 0LL);
}

}  // namespace android
