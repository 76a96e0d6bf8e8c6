// Every operation of the factory, analogue-channel, CEC, HDMI-output and customer
// facades, reached through the manager's getters (the class-only ones through the class):
// the request image each sends, and its result for a success reply, a failure status and
// a failed transport. Expected images come from the tests' own byte builder.
#include "core_fake_service.h"

#include <AtvChannel.h>
#include <CusEx.h>
#include <Factory.h>
#include <HdmiCEC.h>
#include <HdmiTx.h>
#include <KvTVManager.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace android;
using kvtvtest::fakeService;
using kvtvtest::FakeAnswer;
using kvtvtest::WireBytes;
using kvtvtest::words;

namespace {

// One manager serves all rows and both tests. The static strong pointer owns it until the process
// ends, so the raw pointer returned here is borrowed and must not be deleted by a caller.
KvTVManager* manager() {
    static sp<KvTVManager> s_manager = new KvTVManager;
    return s_manager.get();
}
// These short accessors ask the manager for the facade anew on each call, so a row exercises the
// getter as well as the operation.
IFactory* F() { return manager()->getFactory(); }
// getPanelPwmFreq, getVBOMap and setVBOMap are called through the concrete class. The cast gives
// null if the getter hands out some other type, so the rows that use it depend on getFactory()
// returning a Factory.
Factory* FC() { return dynamic_cast<Factory*>(manager()->getFactory()); }
IAtvChannel* A() { return manager()->getAtvChannel(); }
IHdmiCEC* C() { return manager()->getHdmiCEC(); }
IHdmiTx* T() { return manager()->getHdmiTx(); }
// The same kind of cast as for the factory, used by the getHdcpCapability row alone.
HdmiTx* TC() { return dynamic_cast<HdmiTx*>(manager()->getHdmiTx()); }
ICusEx* X() { return manager()->getCusEx(); }

// Each sample record has its own range of tens and no repeated value. A request that mixes up two
// fields, or sends the wrong record, therefore cannot match the expected words, which follow the
// order of the initialisers: setNLAPoint(3, kNla) must send 3, 21, 22, 23, 24, 25.
const KV_TV_RGB_GAIN_OFFSET_S kRgb = {11, 12, 13, 14, 15, 16};
const KV_TV_NLA_POINT_S kNla = {21, 22, 23, 24, 25};
const KV_TV_RECT_S kRect = {31, 32, 33, 34};
const KV_TV_SHARP_GAIN_INFO_S kSharp = {41, 42, 43, 44};
const KV_TV_ACM_GAIN_INFO_S kAcm = {51, 52, 53, 54};
const KV_TV_DCI_GAIN_INFO_S kDci = {61, 62, 63, 64};
// The first value is not sent; three of the operands are in use.
const kvTV_CEC_CMD_S kCec = {71, 72, 73, {80, 81, 82, 83}, 3};

// ---------------------------------------------------------------- what a call gave
std::string observe(int v) { return "i:" + std::to_string(v); }
// Both integer widths share the "i:" tag, so one expected text serves getters of either type. An
// unsigned result would not come here: the template below matches it exactly and would print "r:7"
// instead of "i:7".
std::string observe(long long v) { return "i:" + std::to_string(v); }
// The separate tag keeps a boolean result apart from an integer one: "b:1" does not equal "i:1",
// so a changed return type is noticed.
std::string observe(bool v) { return std::string("b:") + (v ? "1" : "0"); }
// Null is written without a tag and real text with "t:", so a returned string reading "null"
// appears as "t:null" and cannot be taken for a missing one.
std::string observe(const char* psz) { return psz == nullptr ? "null" : std::string("t:") + psz; }
// Generic form for records made up of int32 fields, used when no overload matches the type
// exactly. A record holding 7, 8, 9, 10 becomes "r:7,8,9,10". Records with text or byte fields
// need their own overload, as the two below have; a plain function is preferred over the template
// when both match equally well.
template <typename R>
std::string observe(const R& stRecord) {
    // This checks the size alone, not the field types. A record with four byte fields would pass
    // and be printed as one combined number.
    static_assert(sizeof(R) % 4 == 0, "int32 records");
    int32_t as32[sizeof(R) / 4];
    // Copying the bytes reads the record as integers without breaking the aliasing rules. It
    // requires a trivially copyable type, since the copy ignores constructors and owned memory.
    memcpy(as32, &stRecord, sizeof(R));
    std::string out = "r:";
    for (size_t i = 0; i < sizeof(R) / 4; ++i) out += (i ? "," : "") + std::to_string(as32[i]);
    return out;
}
// Programme records need their own text because they mix integers, single bytes, packed flags and
// a name. The order of the parts must stay in step with kProgText and kProgZero.
std::string observe(const KV_TV_ATV_PROG_ATTR_S& st) {
    std::ostringstream o;
    uint8_t u8Flags = 0;
    // The flags share one byte, and it is read from its place in memory rather than by field name.
    // Four int32 fields take 16 bytes and four single-byte fields take 4 more, which puts it at
    // offset 20. A change to the record's leading fields has to be carried over to this number.
    memcpy(&u8Flags, reinterpret_cast<const uint8_t*>(&st) + 20, 1);
    // The byte fields are converted to int before printing, because a stream writes uint8_t as a
    // character: the value 5 would come out as a control character.
    o << "p:" << st.s32Value1 << "," << st.s32Value2 << "," << st.s32Value3 << "," << st.s32Value4 << ","
      << int(st.u8Value5) << "," << int(st.u8Value6) << "," << int(st.u8Value7) << "," << int(st.u8Value8)
      << ",f" << int(u8Flags) << "," << st.s32Value17 << "," << st.aszProgName << "," << st.s32Value18;
    return o.str();
}
// The name stands between the second and third integers, in the order of the reply, so the first
// sample device reads "1,2,Player,3" after its tag.
std::string observe(const KV_TV_CEC_DEV_INFO_S& st) {
    return "d:" + std::to_string(st.s32Value1) + "," + std::to_string(st.s32Value2) + "," + st.aszOsdName + "," +
           std::to_string(st.s32Value3);
}

// Puts the return value and the list contents into one text, for example "i:0 l:1,7,8,9". An empty
// list leaves nothing after "l:", so it differs from a list holding 0.
std::string listText(int s32Ret, const std::list<int>& lst) {
    std::string out = "i:" + std::to_string(s32Ret) + " l:";
    bool bFirst = true;
    for (int v : lst) {
        out += (bFirst ? "" : ",") + std::to_string(v);
        bFirst = false;
    }
    return out;
}
// List getters append to what the caller's list already holds.
std::string drained(const std::function<int(std::list<int>*)>& fn) {
    // The seeded 1 has to survive: it comes first after a success and stands alone after a
    // failure. A getter that cleared the list before reading would fail in both cases.
    std::list<int> lst = {1};
    int s32Ret = fn(&lst);
    return listText(s32Ret, lst);
}
// This getter takes a count besides the list, so it cannot go through drained(). The count is sent
// as the operand and also limits what is read: with 3, the seven payload words 7 to 13 must yield
// just 7, 8, 9 after the seeded 1.
std::string getUart(int count) {
    std::list<int> lst = {1};
    int s32Ret = F()->getUartData(&lst, count);
    return listText(s32Ret, lst);
}
// The list is taken by value because the facade empties it; the row's braced list is built afresh
// on each call. The count is sent as given and is not taken from the list: setUart(5, {8, 9}) must
// send 5, 8, 9.
int setUart(int count, std::list<int> lst) {
    int s32Ret = F()->setUartData(&lst, count);
    // Checked in all three reply cases, so the list has to be emptied even if the request fails.
    EXPECT_TRUE(lst.empty()) << "values leave the caller's list";
    return s32Ret;
}
std::string outWord(const std::function<int(int*)>& fn) {
    // -99 is used neither as a status nor as a payload word here. Finding it afterwards shows that
    // the facade left the caller's variable alone, which is required on failure: "i:-1 o:-99".
    int s32Out = -99;
    int s32Ret = fn(&s32Out);
    return "i:" + std::to_string(s32Ret) + " o:" + std::to_string(s32Out);
}
// The array getter returns a length and passes a buffer back through a pointer that the caller
// must free. Pointing at a local byte first makes it possible to tell "no buffer was given" from
// "a buffer was given", without relying on null.
std::string getArray(const char* pszKey) {
    unsigned char u8Sentinel = 0;
    unsigned char* pu8 = &u8Sentinel;
    int s32Ret = F()->getMrvFactoryInfoArray(pszKey, &pu8);
    // This test has to come before the free below: if the pointer is unchanged it still refers to
    // a variable on the stack, and freeing that would be undefined behaviour.
    if (pu8 == &u8Sentinel) return "i:" + std::to_string(s32Ret) + " a:untouched";
    // The returned length bounds the copy, because the blob need not end in a zero byte and may
    // contain some. For the sample payload the length is 3 and the text is "abc".
    std::string out = "i:" + std::to_string(s32Ret) + " a:" + std::string(reinterpret_cast<char*>(pu8), s32Ret);
    // Ownership of the buffer has passed to the caller, and it comes from malloc, so free is the
    // matching release.
    free(pu8);
    return out;
}
std::string progList() {
    auto lst = A()->getProgList();
    // The count goes first so that an empty result still gives a definite text, "n:0", which is
    // what a failed request must produce.
    std::string out = "n:" + std::to_string(lst.size());
    for (const auto& st : lst) out += " " + observe(st);
    return out;
}
// Follows the same pattern as progList(), with each device rendered by its own overload.
std::string devList() {
    auto lst = C()->getDeviceList();
    std::string out = "n:" + std::to_string(lst.size());
    for (const auto& st : lst) out += " " + observe(st);
    return out;
}

// ---------------------------------------------------------------- the table
enum Kind {
    kStatus,          // the status word, or -1
    kStatusGetter,    // a getter sent as a setter: the status word is its value
    kNonZeroStatus,   // true unless the status word is 0
    kValue,           // the value word, or -1
    kBool,            // value != 0; a failed request reads as true
    kZeroOnFail,      // the payload's first word, or 0
    kRecord4,         // int32 records, all zero after a failure
    kRecord5,
    kRecord6,
    kListDrained,     // appended payload values, or -1 with the list unchanged
    kList3,           // exactly count values
    kOutWord,         // 0 and the payload's first word through the pointer, or -1
    kText,            // kept text, or null
    kTextAnyStatus,   // kept text unless the status is -1
    kArray,           // malloc'd blob and its length, or 0 with nothing allocated
    kProg,            // one programme record, all zero after a failure
    kProgList,        // programme records, empty after a failure
    kDevList,         // CEC device records, empty after a failure
};

// One operation of the table. The kind selects both the reply that is queued and the text expected
// back, so a row holds no result of its own. A new kind needs a case in expected(), and one in
// payloadFor() too if the default words do not suit it.
struct Row {
    // Names may repeat, since overloads such as the two autoScan forms share one. They serve as
    // labels in failure messages and not as keys.
    const char* pszName;
    // The id is kept apart from the operands because the second test compares it alone. Two rows
    // may share an id: enableChangeMode and setChnSwitchMode both send 0x6013.
    int32_t s32Id;
    std::string strArgs;  // the request after the id
    Kind enKind;
    // Runs the operation and returns its observed text. It may be called several times: once per
    // reply case in the first test and once more in the second.
    std::function<std::string()> call;
};

// The expression is wrapped in a lambda, so it runs when a test invokes the row and not while the
// table is being built; by then the reply is already queued. The operand bytes, in contrast, are
// computed at once. The lambda captures nothing, so an expression can use functions and
// namespace-level constants but no locals.
#define ROW(name, id, args, kind, expr) \
    Row { name, id, args, kind, [] { return observe(expr); } }

// Lets rows whose helper already returns text go through the same macro. Without this overload the
// record template would accept std::string and copy its internal bytes as integers. It has to be
// declared before the table so that the expansions there find it.
std::string observe(const std::string& s) { return s; }

const std::vector<Row>& table() {
    // Binary operands need explicit lengths. The blob "a\0bcd" is passed with length 5 and
    // expected as a 5, a zero word and then eight bytes, the last three being padding; a
    // zero-terminated reading would stop after the "a".
    static const std::vector<Row> s_rows = {
    ROW("autoCalibration", 0x9000, "", kStatus, F()->autoCalibration()),
    ROW("getADCGainOffset", 0x9002, words({3}), kRecord6, F()->getADCGainOffset(3)),
    ROW("setADCGainOffset", 0x9001, words({3, 11, 12, 13, 14, 15, 16}), kStatus, F()->setADCGainOffset(3, kRgb)),
    ROW("getColorTemp", 0x9004, words({3}), kRecord6, F()->getColorTemp(3)),
    ROW("setColorTemp", 0x9003, words({3, 11, 12, 13, 14, 15, 16}), kStatus, F()->setColorTemp(3, kRgb)),
    ROW("getADCGainOffsetScope", 0x9081, "", kRecord4, F()->getADCGainOffsetScope()),
    ROW("getNLAPoint", 0x9006, words({3}), kRecord5, F()->getNLAPoint(3)),
    ROW("setNLAPoint", 0x9005, words({3, 21, 22, 23, 24, 25}), kStatus, F()->setNLAPoint(3, kNla)),
    ROW("getOverscan", 0x9008, "", kRecord4, F()->getOverscan()),
    ROW("setOverscan", 0x9007, words({31, 32, 33, 34}), kStatus, F()->setOverscan(kRect)),
    ROW("isLvdsEnable", 0x900A, "", kValue, F()->isLvdsEnable()),
    ROW("enableLvds", 0x9009, words({1}), kStatus, F()->enableLvds(true)),
    ROW("isLvdsSpreadEnable", 0x900C, "", kBool, F()->isLvdsSpreadEnable()),
    ROW("EnableLvdsSpread", 0x900B, words({1}), kStatus, F()->EnableLvdsSpread(true)),
    ROW("getLvdsSpreadRatio", 0x900E, "", kValue, F()->getLvdsSpreadRatio()),
    ROW("setLvdsSpreadRatio", 0x900D, words({3}), kStatus, F()->setLvdsSpreadRatio(3)),
    ROW("getLvdsSpreadFreq", 0x9010, "", kValue, F()->getLvdsSpreadFreq()),
    ROW("setLvdsSpreadFreq", 0x900F, words({3}), kStatus, F()->setLvdsSpreadFreq(3)),
    ROW("getLvdsDrvCurrent", 0x9012, "", kValue, F()->getLvdsDrvCurrent()),
    ROW("setLvdsDrvCurrent", 0x9011, words({3}), kStatus, F()->setLvdsDrvCurrent(3)),
    ROW("getLvdsComVoltage", 0x9014, "", kValue, F()->getLvdsComVoltage()),
    ROW("setLvdsComVoltage", 0x9013, words({3}), kStatus, F()->setLvdsComVoltage(3)),
    ROW("getLvdsBitMode", 0x90A5, "", kValue, F()->getLvdsBitMode()),
    ROW("setLvdsBitMode", 0x90A4, words({3}), kStatus, F()->setLvdsBitMode(3)),
    ROW("getLvdsMap", 0x90A7, "", kValue, F()->getLvdsMap()),
    ROW("setLvdsMap", 0x90A6, words({3}), kStatus, F()->setLvdsMap(3)),
    ROW("getLvdsSwap", 0x90A9, "", kValue, F()->getLvdsSwap()),
    ROW("setLvdsSwap", 0x90A8, words({3}), kStatus, F()->setLvdsSwap(3)),
    ROW("getLvdsFormat", 0x90AB, "", kValue, F()->getLvdsFormat()),
    ROW("setLvdsFormat", 0x90AA, words({3}), kStatus, F()->setLvdsFormat(3)),
    ROW("resetLvdsSetting", 0x90AC, "", kStatus, F()->resetLvdsSetting()),
    ROW("isDdrSpreadEnable", 0x9016, "", kBool, F()->isDdrSpreadEnable()),
    ROW("EnableDdrSpread", 0x9015, words({1}), kStatus, F()->EnableDdrSpread(true)),
    ROW("getDdrSpreadRatio", 0x9018, "", kValue, F()->getDdrSpreadRatio()),
    ROW("setDdrSpreadRatio", 0x9017, words({3}), kStatus, F()->setDdrSpreadRatio(3)),
    ROW("getDdrSpreadFreq", 0x901A, "", kValue, F()->getDdrSpreadFreq()),
    ROW("setDdrSpreadFreq", 0x9019, words({3}), kStatus, F()->setDdrSpreadFreq(3)),
    ROW("isEmmcSpreadEnable", 0x909B, "", kBool, F()->isEmmcSpreadEnable()),
    ROW("enableEmmcSpread", 0x909A, words({1}), kStatus, F()->enableEmmcSpread(true)),
    ROW("getEmmcSpreadRatio", 0x909D, "", kValue, F()->getEmmcSpreadRatio()),
    ROW("setEmmcSpreadRatio", 0x909C, words({3}), kStatus, F()->setEmmcSpreadRatio(3)),
    ROW("getEmmcSpreadFreq", 0x909F, "", kValue, F()->getEmmcSpreadFreq()),
    ROW("setEmmcSpreadFreq", 0x909E, words({3}), kStatus, F()->setEmmcSpreadFreq(3)),
    ROW("getGamma", 0x901C, "", kValue, F()->getGamma()),
    ROW("setGamma", 0x901B, words({3}), kStatus, F()->setGamma(3)),
    ROW("getTestPattern", 0x901E, "", kValue, F()->getTestPattern()),
    ROW("setTestPattern", 0x901D, words({3}), kStatus, F()->setTestPattern(3)),
    ROW("enableAgingMode", 0x901F, words({1}), kStatus, F()->enableAgingMode(true)),
    ROW("isAgingModeEnable", 0x9020, "", kBool, F()->isAgingModeEnable()),
    ROW("resetNVM", 0x9021, "", kStatus, F()->resetNVM()),
    ROW("getPanelIndex", 0x9023, "", kValue, F()->getPanelIndex()),
    ROW("setPanelIndex", 0x9022, words({3}), kStatus, F()->setPanelIndex(3)),
    ROW("getATVIniChn", 0x9025, "", kValue, F()->getATVIniChn()),
    ROW("setATVIniChn", 0x9024, words({3}), kStatus, F()->setATVIniChn(3)),
    ROW("getPanelFlipMirror", 0x9027, "", kValue, F()->getPanelFlipMirror()),
    ROW("setPanelFlipMirror", 0x9026, words({3}), kStatus, F()->setPanelFlipMirror(3)),
    ROW("setWindowRotation", 0x9082, words({3}), kStatus, F()->setWindowRotation(3)),
    ROW("getWindowRotation", 0x9083, "", kValue, F()->getWindowRotation()),
    ROW("isWdtEnable", 0x9029, "", kBool, F()->isWdtEnable()),
    ROW("enableWdt", 0x9028, words({1}), kStatus, F()->enableWdt(true)),
    ROW("getWdgTime", 0x90AE, "", kValue, F()->getWdgTime()),
    ROW("setWdgTime", 0x90AD, words({3}), kStatus, F()->setWdgTime(3)),
    ROW("isUartEnable", 0x902B, "", kBool, F()->isUartEnable()),
    ROW("enableUart", 0x902A, words({1}), kStatus, F()->enableUart(true)),
    ROW("getUartVgaDdcMode", 0x9099, "", kValue, F()->getUartVgaDdcMode()),
    ROW("setUartVgaDdcMode", 0x9098, words({3}), kStatus, F()->setUartVgaDdcMode(3)),
    ROW("getWolMode", 0x90A3, "", kValue, F()->getWolMode()),
    ROW("setWolMode", 0x90A2, words({3}), kStatus, F()->setWolMode(3)),
    ROW("getOverModulation", 0x902D, "", kValue, F()->getOverModulation()),
    ROW("setOverModulation", 0x902C, words({3}), kStatus, F()->setOverModulation(3)),
    ROW("getFrequencyOffset", 0x902F, "", kValue, F()->getFrequencyOffset()),
    ROW("setFrequencyOffset", 0x902E, words({3}), kStatus, F()->setFrequencyOffset(3)),
    ROW("getTunerBandwidth", 0x9031, "", kValue, F()->getTunerBandwidth()),
    ROW("setTunerBandwidth", 0x9030, words({3}), kStatus, F()->setTunerBandwidth(3)),
    ROW("setNRThreshold", 0x9032, words({3}), kStatus, F()->setNRThreshold(3)),
    ROW("getNRThreshold", 0x9033, "", kValue, F()->getNRThreshold()),
    ROW("setAVCThreshold", 0x9034, words({3}), kStatus, F()->setAVCThreshold(3)),
    ROW("getAVCThreshold", 0x9035, "", kValue, F()->getAVCThreshold()),
    ROW("setPoweronMode", 0x9036, words({3}), kStatus, F()->setPoweronMode(3)),
    ROW("getPoweronMode", 0x9037, "", kValue, F()->getPoweronMode()),
    ROW("enablePowerMusic", 0x9038, words({1}), kStatus, F()->enablePowerMusic(true)),
    ROW("isPowerMusicEnable", 0x9039, "", kBool, F()->isPowerMusicEnable()),
    ROW("setPowerMusicNo", 0x903C, words({3}), kStatus, F()->setPowerMusicNo(3)),
    ROW("getPowerMusicNo", 0x903D, "", kValue, F()->getPowerMusicNo()),
    ROW("setPowerMusicVol", 0x903A, words({3}), kStatus, F()->setPowerMusicVol(3)),
    ROW("getPowerMusicVol", 0x903B, "", kValue, F()->getPowerMusicVol()),
    ROW("setSuspendMode", 0x903E, words({3}), kStatus, F()->setSuspendMode(3)),
    ROW("getSuspendMode", 0x903F, "", kValue, F()->getSuspendMode()),
    ROW("enableVBOClk", 0x9040, words({1}), kStatus, F()->enableVBOClk(true)),
    ROW("isVBOClkEnable", 0x9041, "", kBool, F()->isVBOClkEnable()),
    ROW("enableVBOSpread", 0x9042, words({1}), kStatus, F()->enableVBOSpread(true)),
    ROW("isVBOSpreadEnable", 0x9043, "", kBool, F()->isVBOSpreadEnable()),
    ROW("setVBOSpreadRatio", 0x9044, words({3}), kStatus, F()->setVBOSpreadRatio(3)),
    ROW("getVBOSpreadRatio", 0x9045, "", kValue, F()->getVBOSpreadRatio()),
    ROW("setVBOSpreadFreq", 0x9046, words({3}), kStatus, F()->setVBOSpreadFreq(3)),
    ROW("getVBOSpreadFreq", 0x9047, "", kValue, F()->getVBOSpreadFreq()),
    ROW("setVBODrvcur", 0x9048, words({3}), kStatus, F()->setVBODrvcur(3)),
    ROW("getVBODrvcur", 0x9049, "", kValue, F()->getVBODrvcur()),
    ROW("setVBOEmphasis", 0x904A, words({3}), kStatus, F()->setVBOEmphasis(3)),
    ROW("getVBOEmphasis", 0x904B, "", kValue, F()->getVBOEmphasis()),
    ROW("enableGmacClk", 0x904C, words({1}), kStatus, F()->enableGmacClk(true)),
    ROW("isGmacClkEnable", 0x904D, "", kBool, F()->isGmacClkEnable()),
    ROW("enableGmacSpread", 0x904E, words({1}), kStatus, F()->enableGmacSpread(true)),
    ROW("isGmacSpreadEnable", 0x904F, "", kBool, F()->isGmacSpreadEnable()),
    ROW("setGMACSpreadRatio", 0x9050, words({3}), kStatus, F()->setGMACSpreadRatio(3)),
    ROW("getGMACSpreadRatio", 0x9051, "", kValue, F()->getGMACSpreadRatio()),
    ROW("setGMACSpreadFreq", 0x9052, words({3}), kStatus, F()->setGMACSpreadFreq(3)),
    ROW("getGMACSpreadFreq", 0x9053, "", kValue, F()->getGMACSpreadFreq()),
    ROW("setGMACDrvcur", 0x9054, words({3}), kStatus, F()->setGMACDrvcur(3)),
    ROW("getGMACDrvcur", 0x9055, "", kValue, F()->getGMACDrvcur()),
    ROW("enableUSB3Spread", 0x9056, words({1}), kStatus, F()->enableUSB3Spread(true)),
    ROW("isUSB3SpreadEnable", 0x9057, "", kBool, F()->isUSB3SpreadEnable()),
    ROW("setUSB3SpreadRatio", 0x9058, words({3}), kStatus, F()->setUSB3SpreadRatio(3)),
    ROW("getUSB3SpreadRatio", 0x9059, "", kValue, F()->getUSB3SpreadRatio()),
    ROW("setUSB3SpreadFreq", 0x905A, words({3}), kStatus, F()->setUSB3SpreadFreq(3)),
    ROW("getUSB3SpreadFreq", 0x905B, "", kValue, F()->getUSB3SpreadFreq()),
    ROW("setUSB3Drvcur", 0x905C, words({3}), kStatus, F()->setUSB3Drvcur(3)),
    ROW("getUSB3Drvcur", 0x905D, "", kValue, F()->getUSB3Drvcur()),
    ROW("enablePLL", 0x905E, words({1}), kStatus, F()->enablePLL(true)),
    ROW("isPLLEnable", 0x905F, "", kBool, F()->isPLLEnable()),
    ROW("enableCiClk", 0x9060, words({1}), kStatus, F()->enableCiClk(true)),
    ROW("isCiClkEnable", 0x9061, "", kBool, F()->isCiClkEnable()),
    ROW("enableVDAC", 0x9062, words({1}), kStatus, F()->enableVDAC(true)),
    ROW("isVDACEnable", 0x9063, "", kBool, F()->isVDACEnable()),
    ROW("enableAef", 0x9064, words({1}), kStatus, F()->enableAef(true)),
    ROW("enableI2C", 0x9065, words({3, 1}), kStatus, F()->enableI2C(3, true)),
    ROW("isI2CEnable", 0x9066, words({3}), kBool, F()->isI2CEnable(3)),
    ROW("setEDIDType", 0x9067, words({3}), kStatus, F()->setEDIDType(3)),
    ROW("getEDIDType", 0x9068, "", kValue, F()->getEDIDType()),
    ROW("setUartData", 0x9069, words({5, 8, 9}), kStatus, setUart(5, {8, 9})),
    ROW("getUartData", 0x906A, words({3}), kList3, getUart(3)),
    ROW("getPanelDescription", 0x906B, "", kText, F()->getPanelDescription()),
    ROW("setNLAItem", 0x906C, words({3}), kStatus, F()->setNLAItem(3)),
    ROW("getNLAItem", 0x906D, "", kValue, F()->getNLAItem()),
    ROW("setMacAddress", 0x906F, WireBytes().text(u"02:aa").str(), kStatus, F()->setMacAddress("02:aa")),
    ROW("getMacAddress", 0x9070, "", kText, F()->getMacAddress()),
    ROW("setSharpGain", 0x9071, words({41, 42, 43, 44}), kStatus, F()->setSharpGain(kSharp)),
    ROW("getSharpGain", 0x9072, "", kRecord4, F()->getSharpGain()),
    ROW("setAcmGain", 0x9073, words({51, 52, 53, 54}), kStatus, F()->setAcmGain(kAcm)),
    ROW("getAcmGain", 0x9074, "", kRecord4, F()->getAcmGain()),
    ROW("setDciGain", 0x9075, words({61, 62, 63, 64}), kStatus, F()->setDciGain(kDci)),
    ROW("getDciGain", 0x9076, "", kRecord4, F()->getDciGain()),
    ROW("setSatGain", 0x9077, words({3, 4}), kStatus, F()->setSatGain(3, 4)),
    ROW("getSatGain", 0x9078, words({3}), kZeroOnFail, F()->getSatGain(3)),
    ROW("setHueGain", 0x9079, words({3, 4}), kStatus, F()->setHueGain(3, 4)),
    ROW("getHueGain", 0x907A, words({3}), kZeroOnFail, F()->getHueGain(3)),
    ROW("setBriGain", 0x907B, words({3, 4}), kStatus, F()->setBriGain(3, 4)),
    ROW("getBriGain", 0x907C, words({3}), kZeroOnFail, F()->getBriGain(3)),
    ROW("setNrGain", 0x907D, words({3, 4}), kStatus, F()->setNrGain(3, 4)),
    ROW("getNrGain", 0x907E, words({3}), kZeroOnFail, F()->getNrGain(3)),
    ROW("setCtiGain", 0x907F, words({3, 4}), kStatus, F()->setCtiGain(3, 4)),
    ROW("getCtiGain", 0x9080, words({3}), kZeroOnFail, F()->getCtiGain(3)),
    ROW("getMplusMode", 0x9095, "", kValue, F()->getMplusMode()),
    ROW("setMplusMode", 0x9094, words({3}), kStatus, F()->setMplusMode(3)),
    ROW("upgradeExtChip", 0x9084, WireBytes().i32(3).text(u"/mnt/fw.bin").i32(4).str(), kStatus, F()->upgradeExtChip(3, "/mnt/fw.bin", 4)),
    ROW("setPanelComVoltage", 0x9085, words({static_cast<int32_t>(0x80000001u)}), kStatus, F()->setPanelComVoltage(0x80000001u)),
    ROW("GetPanelComVoltageRange", 0x90AF, "", kValue, F()->GetPanelComVoltageRange()),
    ROW("getPanelComVoltage", 0x9086, "", kValue, F()->getPanelComVoltage()),
    ROW("setPanelDrvCurrent", 0x9087, words({static_cast<int32_t>(0x80000001u)}), kStatus, F()->setPanelDrvCurrent(0x80000001u)),
    ROW("GetPanelDrvCurrentRange", 0x90B0, "", kValue, F()->GetPanelDrvCurrentRange()),
    ROW("getPanelDrvCurrent", 0x9088, "", kValue, F()->getPanelDrvCurrent()),
    ROW("setPanelEmphasis", 0x9089, words({static_cast<int32_t>(0x80000001u)}), kStatus, F()->setPanelEmphasis(0x80000001u)),
    ROW("GetPanelEmphasisRange", 0x90B1, "", kValue, F()->GetPanelEmphasisRange()),
    ROW("getPanelEmphasis", 0x908A, "", kValue, F()->getPanelEmphasis()),
    ROW("setPanelSpreadRatio", 0x908B, words({static_cast<int32_t>(0x80000001u)}), kStatus, F()->setPanelSpreadRatio(0x80000001u)),
    ROW("GetPanelSpreadRatioRange", 0x90B2, "", kValue, F()->GetPanelSpreadRatioRange()),
    ROW("getPanelSpreadRatio", 0x908C, "", kValue, F()->getPanelSpreadRatio()),
    ROW("setPanelSpreadFreq", 0x908D, words({static_cast<int32_t>(0x80000001u)}), kStatus, F()->setPanelSpreadFreq(0x80000001u)),
    ROW("GetPanelSpreadFreqRange", 0x90B3, "", kValue, F()->GetPanelSpreadFreqRange()),
    ROW("getPanelSpreadFreq", 0x908E, "", kValue, F()->getPanelSpreadFreq()),
    ROW("enablePanelSpread", 0x908F, words({1}), kStatus, F()->enablePanelSpread(true)),
    ROW("isPanelSpreadEnable", 0x9090, "", kBool, F()->isPanelSpreadEnable()),
    ROW("getPanelBinVersionInfo", 0x9091, "", kText, F()->getPanelBinVersionInfo()),
    ROW("GetPanelIntfType", 0x90B4, "", kValue, F()->GetPanelIntfType()),
    ROW("setAudioOutputDelay", 0x9092, words({3, 4}), kStatus, F()->setAudioOutputDelay(3, 4)),
    ROW("getAudioOutputDelay", 0x9093, words({3}), kValue, F()->getAudioOutputDelay(3)),
    ROW("enableTvdPedestal", 0x9096, words({1}), kStatus, F()->enableTvdPedestal(true)),
    ROW("isTvdPedestalEnable", 0x9097, "", kBool, F()->isTvdPedestalEnable()),
    ROW("setSinkDelay", 0x90A0, words({static_cast<int32_t>(0x80000001u)}), kStatus, F()->setSinkDelay(0x80000001u)),
    ROW("getSinkDelay", 0x90A1, "", kValue, F()->getSinkDelay()),
    ROW("enableLogRecord", 0x90B5, words({1}), kStatus, F()->enableLogRecord(true)),
    ROW("isLogRecordable", 0x90B6, "", kBool, F()->isLogRecordable()),
    ROW("setMrvFactoryMode", 0x9802, words({3}), kStatus, F()->setMrvFactoryMode(3)),
    ROW("getMrvFactoryMode", 0x9801, "", kValue, F()->getMrvFactoryMode()),
    ROW("setMrvFactoryInfo(key, int64)", 0x9804, WireBytes().text(u"sn").i64(-5000000000LL).str(), kStatus, F()->setMrvFactoryInfo("sn", -5000000000LL)),
    ROW("setMrvFactoryInfo(key, text)", 0x9806, WireBytes().text(u"sn").text(u"K\u00e9").str(), kStatus, F()->setMrvFactoryInfo("sn", "K\xc3\xa9")),
    ROW("setMrvFactoryInfo(key, blob)", 0x9808, WireBytes().text(u"blob").i32(5).i32(0).raw(std::string("a\0bcd\0\0\0", 8)).str(), kStatus, F()->setMrvFactoryInfo("blob", "a\0bcd", 5)),
    ROW("getMrvFactoryInfoArray", 0x9807, WireBytes().text(u"blob").str(), kArray, getArray("blob")),
    ROW("getMrvFactoryInfoString", 0x9805, WireBytes().text(u"name").str(), kTextAnyStatus, F()->getMrvFactoryInfoString("name")),
    ROW("getMrvFactoryInfo", 0x9803, WireBytes().text(u"count").str(), kValue, F()->getMrvFactoryInfo("count")),
    ROW("setMrvFactoryDrvBlDef", 0x980A, words({3}), kStatus, F()->setMrvFactoryDrvBlDef(3)),
    ROW("getMrvFactoryDrvBlDef", 0x980B, "", kStatusGetter, F()->getMrvFactoryDrvBlDef()),
    ROW("setMrvFactoryDrvBlMax", 0x980C, words({3}), kStatus, F()->setMrvFactoryDrvBlMax(3)),
    ROW("getMrvFactoryDrvBlMax", 0x980D, "", kStatusGetter, F()->getMrvFactoryDrvBlMax()),
    ROW("setMrvFactoryDrvBlMin", 0x980E, words({3}), kStatus, F()->setMrvFactoryDrvBlMin(3)),
    ROW("getMrvFactoryDrvBlMin", 0x980F, "", kStatusGetter, F()->getMrvFactoryDrvBlMin()),
    ROW("exeMrvFactoryCommond", 0x9810, WireBytes().text(u"x").i64(0).str(), kStatus, F()->exeMrvFactoryCommond("x")),
    ROW("setColorTempAllSource", 0x9816, words({3, 11, 12, 13, 14, 15, 16}), kStatus, F()->setColorTempAllSource(3, kRgb)),
    ROW("getPanelPwmFreq", 0x9813, "", kStatusGetter, FC()->getPanelPwmFreq()),
    ROW("getVBOMap", 0x9814, "", kStatusGetter, FC()->getVBOMap()),
    ROW("setVBOMap", 0x9815, words({3}), kStatus, FC()->setVBOMap(3)),
    ROW("getMaxTuneFreq", 0x6000, "", kValue, A()->getMaxTuneFreq()),
    ROW("getMinTuneFreq", 0x6001, "", kValue, A()->getMinTuneFreq()),
    ROW("autoScan", 0x6002, "", kStatus, A()->autoScan()),
    ROW("autoScan", 0x6003, words({3, 4}), kStatus, A()->autoScan(3, 4)),
    ROW("manualScan", 0x6004, words({3, 4, 1}), kStatus, A()->manualScan(3, 4, true)),
    ROW("manualScan", 0x6005, words({1}), kStatus, A()->manualScan(true)),
    ROW("pauseScan", 0x6006, "", kStatus, A()->pauseScan()),
    ROW("resumeScan", 0x6007, "", kStatus, A()->resumeScan()),
    ROW("getScanStatus", 0x6008, "", kValue, A()->getScanStatus()),
    ROW("getCurrentFrequency", 0x6009, "", kValue, A()->getCurrentFrequency()),
    ROW("endManualScan", 0x600A, "", kStatus, A()->endManualScan()),
    ROW("exitScan", 0x600B, "", kStatus, A()->exitScan()),
    ROW("fineTune", 0x600C, words({3}), kStatus, A()->fineTune(3)),
    ROW("enableAFT", 0x600D, words({1}), kStatus, A()->enableAFT(true)),
    ROW("isAFTEnable", 0x600E, "", kBool, A()->isAFTEnable()),
    ROW("getProgList", 0x600F, "", kProgList, progList()),
    ROW("getCurProgNumber", 0x6010, "", kValue, A()->getCurProgNumber()),
    ROW("getProgInfo", 0x6011, words({3}), kProg, A()->getProgInfo(3)),
    ROW("getAvailProgCount", 0x6012, "", kValue, A()->getAvailProgCount()),
    ROW("enableChangeMode", 0x6013, words({1}), kStatus, A()->enableChangeMode(true)),
    ROW("isChangeModeEnable", 0x6014, "", kValue, A()->isChangeModeEnable()),
    ROW("setChnSwitchMode", 0x6013, words({3}), kStatus, A()->setChnSwitchMode(3)),
    ROW("getChnSwitchMode", 0x6014, "", kValue, A()->getChnSwitchMode()),
    ROW("selectProg", 0x6015, words({3}), kStatus, A()->selectProg(3)),
    ROW("selectProg", 0x6016, "", kStatus, A()->selectProg()),
    ROW("progReturn", 0x6017, "", kStatus, A()->progReturn()),
    ROW("progUp", 0x6018, "", kStatus, A()->progUp()),
    ROW("progDown", 0x6019, "", kStatus, A()->progDown()),
    ROW("setColorSystem", 0x601A, words({3}), kStatus, A()->setColorSystem(3)),
    ROW("getColorSystem", 0x601B, "", kValue, A()->getColorSystem()),
    ROW("setAudioSystem", 0x601C, words({3}), kStatus, A()->setAudioSystem(3)),
    ROW("getAudioSystem", 0x601D, "", kValue, A()->getAudioSystem()),
    ROW("setMtsMode", 0x601E, words({3}), kStatus, A()->setMtsMode(3)),
    ROW("getMtsMode", 0x601F, "", kValue, A()->getMtsMode()),
    ROW("getMtsModeList", 0x6020, "", kListDrained, drained([](std::list<int>* l) { return A()->getMtsModeList(l); })),
    ROW("getCurBand", 0x6022, words({3}), kValue, A()->getCurBand(3)),
    ROW("setVolOffset", 0x6023, words({3, 4}), kStatus, A()->setVolOffset(3, 4)),
    ROW("getVolOffset", 0x6024, words({3}), kValue, A()->getVolOffset(3)),
    ROW("favorite", 0x6025, words({3, 1}), kStatus, A()->favorite(3, true)),
    ROW("getFavoriteCount", 0x602F, "", kValue, A()->getFavoriteCount()),
    ROW("getSelFavoriteInfo", 0x6030, words({3}), kProg, A()->getSelFavoriteInfo(3)),
    ROW("deleteChannel", 0x6026, words({3}), kStatus, A()->deleteChannel(3)),
    ROW("skip", 0x6027, words({3, 1}), kStatus, A()->skip(3, true)),
    ROW("getUnSkipCount", 0x6031, "", kValue, A()->getUnSkipCount()),
    ROW("getUnSkipInfo", 0x6032, words({3}), kProg, A()->getUnSkipInfo(3)),
    ROW("enableLock", 0x6028, words({3, 1}), kStatus, A()->enableLock(3, true)),
    ROW("isLockEnable", 0x6029, words({3}), kBool, A()->isLockEnable(3)),
    ROW("rename", 0x602A, WireBytes().i32(3).text(u"BBC One").str(), kStatus, A()->rename(3, "BBC One")),
    ROW("swap", 0x602B, words({3, 4}), kStatus, A()->swap(3, 4)),
    ROW("clearAll", 0x602C, "", kStatus, A()->clearAll()),
    ROW("setTunerMode", 0x602D, words({1}), kStatus, A()->setTunerMode(true)),
    ROW("getTunerMode", 0x602E, "", kBool, A()->getTunerMode()),
    ROW("setSortIndex", 0x6033, words({3, 4}), kStatus, A()->setSortIndex(3, 4)),
    ROW("getSortIndex", 0x6034, words({3}), kValue, A()->getSortIndex(3)),
    ROW("enableStandbyAutoScan", 0x6035, words({1}), kStatus, A()->enableStandbyAutoScan(true)),
    ROW("isStandbyAutoScanEnable", 0x6036, "", kBool, A()->isStandbyAutoScanEnable()),
    ROW("getUIStatus", 0x5000, words({3}), kBool, C()->getUIStatus(3)),
    ROW("setUIStatus", 0x5001, words({3, 1}), kStatus, C()->setUIStatus(3, true)),
    ROW("setUICommand", 0x5002, words({3}), kStatus, C()->setUICommand(3)),
    ROW("getDeviceList", 0x5004, "", kDevList, devList()),
    ROW("requestMenuStat", 0x5005, words({3, 1}), kStatus, C()->requestMenuStat(3, true)),
    ROW("selectDevice", 0x5006, words({3}), kStatus, C()->selectDevice(3)),
    ROW("setMenuLag", 0x5007, words({3}), kStatus, C()->setMenuLag(3)),
    ROW("broadcastVendorID", 0x5008, words({3}), kStatus, C()->broadcastVendorID(3)),
    ROW("sendMessage", 0x5009, words({72, 73, 3, 80, 81, 82}), kStatus, C()->sendMessage(kCec)),
    ROW("sendTifCecMessage", 0x500A, words({72, 73, 3, 80, 81, 82}), kStatus, C()->sendTifCecMessage(kCec)),
    ROW("setArcAvailable", 0x500B, words({1}), kStatus, C()->setArcAvailable(true)),
    ROW("getHdmiRxCecAddr", 0x500C, words({3}), kOutWord, outWord([](int* p) { return C()->getHdmiRxCecAddr(3, p); })),
    ROW("getHdmiArcSrc", 0x500D, "", kOutWord, outWord([](int* p) { return C()->getHdmiArcSrc(p); })),
    ROW("getHdmiPortNum", 0x500E, words({3}), kOutWord, outWord([](int* p) { return C()->getHdmiPortNum(3, p); })),
    ROW("setTifCecOption", 0x500F, words({3, 1}), kStatus, C()->setTifCecOption(static_cast<KV_TV_TIF_CEC_OPTION>(3), true)),
    ROW("setTimmingFormat", 0xA000, words({3}), kStatus, T()->setTimmingFormat(3)),
    ROW("getTimmingFormat", 0xA001, "", kValue, T()->getTimmingFormat()),
    ROW("getTimmingFormatList", 0xA002, "", kListDrained, drained([](std::list<int>* l) { return T()->getTimmingFormatList(l); })),
    ROW("setColorFormat", 0xA003, words({3}), kStatus, T()->setColorFormat(3)),
    ROW("getColorFormat", 0xA004, "", kValue, T()->getColorFormat()),
    ROW("getColorFormatList", 0xA005, "", kListDrained, drained([](std::list<int>* l) { return T()->getColorFormatList(l); })),
    ROW("setHdmiFormat", 0xA009, words({3}), kStatus, T()->setHdmiFormat(3)),
    ROW("setHdmiTxHdcp", 0xA007, words({1, 3}), kStatus, T()->setHdmiTxHdcp(true, 3)),
    ROW("isHdmiTxConnected", 0xA006, "", kBool, T()->isHdmiTxConnected()),
    ROW("getHdcpCapability", 0xA008, "", kListDrained, drained([](std::list<int>* l) { return TC()->getHdcpCapability(l); })),
    ROW("cus_set_xxx", 0xF101, words({3}), kNonZeroStatus, X()->cus_set_xxx(3)),
    ROW("cus_get_xxx", 0xF102, "", kValue, X()->cus_get_xxx()),
    };
    // Returning a reference to the static vector is fine for the callers' loops, as it lives until
    // the process ends and is not changed after it is built.
    return s_rows;
}

// ---------------------------------------------------------------- replies and results
enum Case { kSuccess, kFailStatus, kNoTransport };

// One programme record as the middleware sends it: seventeen words, a name and a last word. The
// byte fields and flags each occupy a full word in the reply although the record stores them
// smaller. The values 0x105 to 0x108, and flag words of 3 and 2, are there to check how the reader
// narrows them.
std::string progPayload() {
    return WireBytes()
        .raw(words({1, 2, 3, 4, 0x105, 0x106, 0x107, 0x108, 1, 0, 3, 2, 1, 0, 1, 0, 17}))
        .text(u"CH 1")
        .i32(18)
        .str();
}
// The narrowed values of the payload above: 0x105 keeps its low byte 5, and so on up to 8. From
// each flag word the lowest bit is kept, so 1, 0, 3, 2, 1, 0, 1, 0 becomes 1, 0, 1, 0, 1, 0, 1, 0.
// With the first flag in bit 0 that is 1 + 4 + 16 + 64 = 85.
const char kProgText[] = "p:1,2,3,4,5,6,7,8,f85,17,CH 1,18";
// A zeroed record has an empty name, hence the two commas in a row before the last zero.
const char kProgZero[] = "p:0,0,0,0,0,0,0,0,f0,0,,0";

// Gives the bytes that follow the status word. The same payload is used after status 0 and status
// 5, so both replies differ in the status alone and any difference in the result comes from how
// the facade treats it.
std::string payloadFor(Kind enKind) {
    switch (enKind) {
        case kText:
        case kTextAnyStatus:
            // The accented letter is one UTF-16 unit but two bytes in UTF-8. A conversion that
            // just dropped the high bytes would return a single E9 byte instead of the expected C3
            // A9.
            return WireBytes().text(u"h\u00e9llo").str();
        case kArray:
            // The length 3 and a zero word come first, followed by the three bytes and one byte of
            // padding. The explicit size of 4 keeps that final zero in the string.
            return WireBytes().i32(3).i32(0).raw(std::string("abc\0", 4)).str();
        case kProg:
            return progPayload();
        case kProgList:
            // Two records stand back to back with no count in front of them, so the reader has to
            // find the number of programmes from the length of the reply.
            return progPayload() + progPayload();
        case kDevList:
            // As with the programmes, there is no count word. The two devices have different names
            // and numbers, so a reader that lost its place after the first name would give a wrong
            // second record.
            return WireBytes().i32(1).i32(2).text(u"Player").i32(3).i32(4).i32(5).text(u"Soundbar").i32(6).str();
        default:
            // Seven words serve all the remaining kinds. That is one more than the largest record
            // takes, so reading six and leaving 13 unread must work, while a draining list getter
            // has to return all seven.
            return words({7, 8, 9, 10, 11, 12, 13});
    }
}

// States what each kind makes of the three reply cases, in the text format that the observe
// functions and list helpers produce. The switch mirrors payloadFor(): 7 is the first default
// payload word, 5 the failing status and -1 the result when no reply arrived.
std::string expected(Kind enKind, Case enCase) {
    bool bOk = enCase == kSuccess;
    // For the status kinds, the result is the middleware's own status if a reply came, and -1 if
    // the transport failed. A returned 5 therefore means that the request did reach the
    // middleware.
    int s32Status = enCase == kSuccess ? 0 : (enCase == kFailStatus ? 5 : -1);
    switch (enKind) {
        case kStatus:
        case kStatusGetter:
            return "i:" + std::to_string(s32Status);
        case kNonZeroStatus:
            // Status 0 must give false here, and both 5 and -1 must give true: the opposite of a
            // success flag.
            return bOk ? "b:0" : "b:1";
        case kValue:
            return bOk ? "i:7" : "i:-1";
        case kBool:
            return "b:1";  // 7 on success, -1 otherwise
        case kZeroOnFail:
            // These getters report failure as 0, unlike the kValue ones with -1, so a caller
            // cannot tell a failed request from a stored 0.
            return bOk ? "i:7" : "i:0";
        case kRecord4:
            return bOk ? "r:7,8,9,10" : "r:0,0,0,0";
        case kRecord5:
            return bOk ? "r:7,8,9,10,11" : "r:0,0,0,0,0";
        case kRecord6:
            return bOk ? "r:7,8,9,10,11,12" : "r:0,0,0,0,0,0";
        case kListDrained:
            // The payload must be consumed to its end and placed after the seeded 1. After a
            // failure the return value is -1 even where the status was 5.
            return bOk ? "i:0 l:1,7,8,9,10,11,12,13" : "i:-1 l:1";
        case kList3:
            return bOk ? "i:0 l:1,7,8,9" : "i:-1 l:1";
        case kOutWord:
            return bOk ? "i:0 o:7" : "i:-1 o:-99";
        case kText:
            return bOk ? "t:h\xc3\xa9llo" : "null";
        case kTextAnyStatus:  // only a status of -1 fails this form
            // The reply with status 5 still carries text, and that text must be returned. This
            // differs from kText, where any non-zero status gives null.
            return enCase != kNoTransport ? "t:h\xc3\xa9llo" : "null";
        case kArray:
            // Status 5 does not stop this getter either: the three bytes are handed over as after
            // a success. Without a reply it returns 0 and leaves the caller's pointer as it was.
            return enCase != kNoTransport ? "i:3 a:abc" : "i:0 a:untouched";
        case kProg:
            return bOk ? kProgText : kProgZero;
        case kProgList:
            // Starting from a std::string makes the following additions string concatenations; two
            // character arrays cannot be added to each other.
            return bOk ? std::string("n:2 ") + kProgText + " " + kProgText : "n:0";
        case kDevList:
            return bOk ? "n:2 d:1,2,Player,3 d:4,5,Soundbar,6" : "n:0";
    }
    // Reached by a kind that has no case above. None of the text formats in use is a bare question
    // mark, so such a row fails its comparison and does not pass unnoticed.
    return "?";
}

// Queues the one reply that the next operation will consume, so it has to be called after the
// service is cleared and before the row runs.
void answer(Kind enKind, Case enCase) {
    switch (enCase) {
        case kSuccess:
            fakeService().pushReply(words({0}) + payloadFor(enKind));
            break;
        case kFailStatus:
            // The payload follows the failing status in full. A facade that skipped the status
            // check would then return sample values, which differ from the failure texts of nearly
            // all kinds.
            fakeService().pushReply(words({5}) + payloadFor(enKind));
            break;
        case kNoTransport:
            // Here the call itself fails and there are no reply bytes at all, so the facade has to
            // notice the transport error before it tries to read a status.
            fakeService().push({FakeAnswer::kFail, "",
                                ::android::hardware::Status::fromExceptionCode(
                                    ::android::hardware::Status::EX_TRANSACTION_FAILED)});
            break;
    }
}

class FacadesBConformance : public ::testing::Test {
protected:
    // The fake service is shared by the whole process, so replies or requests left by another test
    // are dropped before each one starts.
    void SetUp() override { fakeService().clear(); }
};

TEST_F(FacadesBConformance, EveryOperationSendsItsImageAndMapsItsResult) {
    // The full table is run once per reply case. The number in the trace below is the enumerator's
    // value: 0 for success, 1 for the failing status and 2 for the failed transport.
    for (Case enCase : {kSuccess, kFailStatus, kNoTransport}) {
        for (const Row& row : table()) {
            SCOPED_TRACE(std::string(row.pszName) + " case " + std::to_string(enCase));
            // Clearing per row keeps the request count exact and stops a reply that one row left
            // unused from answering the next.
            fakeService().clear();
            answer(row.enKind, enCase);
            // The row runs here, and the requests are read afterwards. A mismatch in the result
            // does not end the test, so the request image of the same row is still checked.
            EXPECT_EQ(expected(row.enKind, enCase), row.call());
            auto vecRequests = fakeService().requests();
            // One request is expected even when the transport fails, because the fake records the
            // call before it reports the failure to the facade. The assertion ends the test on a
            // wrong count, which protects the element access that follows.
            ASSERT_EQ(1u, vecRequests.size());
            // The row's operands are appended to the id word to form the full image. For an empty
            // operand string the request must be the four id bytes and nothing more.
            EXPECT_EQ(words({row.s32Id}) + row.strArgs, vecRequests[0]);
        }
    }
}

// The ids the table sends, per facade: with the 293 of the picture, audio, 3D, PC, source
// and system facades and getWinHandle this completes the 575 of the command table.
TEST_F(FacadesBConformance, TheTableCoversEveryIdOfTheseFacades) {
    std::map<int, std::set<int32_t>> mapIds;  // top hex digit -> ids
    std::map<int, int> mapOps;
    // Ids are collected from the requests really sent, not from the table's own column, so the
    // totals below describe the behaviour of the facades. One success reply per row is enough for
    // that.
    for (const Row& row : table()) {
        fakeService().clear();
        answer(row.enKind, kSuccess);
        row.call();
        auto vecRequests = fakeService().requests();
        // This must hold before the first four bytes are copied out of the request; with no
        // request there would be nothing to read.
        ASSERT_EQ(1u, vecRequests.size()) << row.pszName;
        int32_t s32Id = 0;
        memcpy(&s32Id, vecRequests[0].data(), 4);
        EXPECT_EQ(row.s32Id, s32Id) << row.pszName;
        // Shifting by 12 bits leaves the top hex digit, so 0x9810 is filed under 9. The set merges
        // ids that two rows share, while the counter beside it still counts both rows.
        mapIds[s32Id >> 12].insert(s32Id);
        ++mapOps[s32Id >> 12];
    }
    // Operations that send a request (the name copies of the record readers send none).
    EXPECT_EQ(201, mapOps[0x9]);
    // Indexing a map with a missing key adds a zero entry, so a facade without any rows is
    // reported as a wrong count and does not cause a crash.
    EXPECT_EQ(56, mapOps[0x6]);
    EXPECT_EQ(15, mapOps[0x5]);
    EXPECT_EQ(10, mapOps[0xA]);
    EXPECT_EQ(2, mapOps[0xF]);
    EXPECT_EQ(201u, mapIds[0x9].size());
    EXPECT_EQ(54u, mapIds[0x6].size());  // 0x6013 and 0x6014 serve two operations each
    EXPECT_EQ(15u, mapIds[0x5].size());
    EXPECT_EQ(10u, mapIds[0xA].size());
    EXPECT_EQ(2u, mapIds[0xF].size());
    size_t u32Total = 0;
    for (const auto& kv : mapIds) u32Total += kv.second.size();
    // The sum of the five sets: 201 + 54 + 15 + 10 + 2 = 282. An id under a top digit not listed
    // above would be counted as well and push the total over this number.
    EXPECT_EQ(282u, u32Total);
    for (int32_t s32Id : mapIds[0x9]) {
        // The factory ids lie in two separate blocks, so a single upper limit would not do. Just
        // the bounds are checked: an id inside a block that no row uses, such as 0x906E, is not
        // reported here.
        EXPECT_TRUE((s32Id >= 0x9000 && s32Id <= 0x90B6) || (s32Id >= 0x9801 && s32Id <= 0x9816)) << std::hex << s32Id;
    }
    // An upper limit is enough for these facades because the map key already fixes the top digit,
    // which makes 0x6000 the lowest possible id. The range up to 0x6036 has 55 values and 54 are
    // in use; 0x6021 is the one without a row.
    for (int32_t s32Id : mapIds[0x6]) EXPECT_LE(s32Id, 0x6036);
    for (int32_t s32Id : mapIds[0x5]) EXPECT_LE(s32Id, 0x500F);
    // Ten distinct ids with top digit A and none above 0xA009 means that the range from 0xA000 is
    // used without a gap.
    for (int32_t s32Id : mapIds[0xA]) EXPECT_LE(s32Id, 0xA009);
}

}  // namespace
