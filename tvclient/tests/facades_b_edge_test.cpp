// The departures and edge cases of the factory, analogue-channel, CEC, HDMI-output and
// customer facades: blobs and byte arrays, name cuts, counted UART data, kept texts,
// record payloads that end early, CEC messages and the arguments that send nothing.
#include "core_fake_service.h"

#include <AtvChannel.h>
#include <CusEx.h>
#include <Factory.h>
#include <HdmiCEC.h>
#include <HdmiTx.h>
#include <KvTVManager.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <list>
#include <string>
#include <thread>
#include <vector>

using namespace android;
using kvtvtest::fakeService;
using kvtvtest::WireBytes;
using kvtvtest::words;

namespace {

// One manager, made on first use and shared by the tests of this program. A facade obtained in one
// test is therefore the same object in the next.
KvTVManager* manager() {
    static sp<KvTVManager> s_manager = new KvTVManager;
    return s_manager.get();
}
IFactory* F() { return manager()->getFactory(); }
IAtvChannel* A() { return manager()->getAtvChannel(); }
// Reaches the operations that the class adds to its interface. The cast gives null if the manager
// hands out another class, which the creation test below checks.
AtvChannel* AC() { return dynamic_cast<AtvChannel*>(manager()->getAtvChannel()); }
IHdmiCEC* C() { return manager()->getHdmiCEC(); }
HdmiCEC* CC() { return dynamic_cast<HdmiCEC*>(manager()->getHdmiCEC()); }
IHdmiTx* T() { return manager()->getHdmiTx(); }

class FacadesBEdge : public ::testing::Test {
protected:
    // Requests pile up in the shared fake service, so each test starts from an empty record and
    // can count from zero.
    void SetUp() override { fakeService().clear(); }
    static std::vector<std::string> sent() { return fakeService().requests(); }
};

// ---------------------------------------------------------------- blobs
TEST_F(FacadesBEdge, BlobGoesInPlaceUpToItsLimit) {
    // 16384 bytes is the largest blob that is still sent. The multiplier of 7 gives neighbouring
    // bytes different values, so shifted or repeated data would be noticed.
    std::string strData(16384, '\0');
    for (size_t i = 0; i < strData.size(); ++i) strData[i] = static_cast<char>(i * 7);
    fakeService().pushReply(words({0}));
    EXPECT_EQ(0, F()->setMrvFactoryInfo("k", strData.data(), 16384));
    ASSERT_EQ(1u, sent().size());
    // The request is the code, the key, the length, a kind word of 0 and then the bytes
    // themselves. 16384 is a multiple of four, so no padding follows.
    EXPECT_EQ(WireBytes().i32(0x9808).text(u"k").i32(16384).i32(0).raw(strData).str(), sent()[0]);

    // Odd lengths are padded with zero bytes; an empty blob is the kind word alone.
    fakeService().clear();
    EXPECT_EQ(0, F()->setMrvFactoryInfo("k", "xyz", 3));
    EXPECT_EQ(0, F()->setMrvFactoryInfo("k", nullptr, 0));
    ASSERT_EQ(2u, sent().size());
    // The length word says 3 while four bytes travel: the padding is not counted, and the receiver
    // has to cut by the length.
    EXPECT_EQ(WireBytes().i32(0x9808).text(u"k").i32(3).i32(0).raw(std::string("xyz\0", 4)).str(), sent()[0]);
    EXPECT_EQ(WireBytes().i32(0x9808).text(u"k").i32(0).i32(0).str(), sent()[1]);
}

// A blob the in-place form cannot carry would reach the middleware without its data while
// the middleware's status came back as if it had: it is refused and nothing is sent.
TEST_F(FacadesBEdge, BlobThatCannotBeCarriedIsRefused) {
    // One byte over the limit. The buffer really has this size, so the first case fails by its
    // length alone.
    std::string strData(16385, 'a');
    struct Case {
        const char* pszWhat;
        const char* pszKey;
        const char* pData;
        int s32Len;
    } astCases[] = {
        {"longer than 16384", "k", strData.data(), 16385},
        {"far longer", "k", strData.data(), 1 << 30},
        {"negative length", "k", strData.data(), -1},
        {"null data with a length", "k", nullptr, 4},
        {"null key", nullptr, strData.data(), 4},
    };
    // The length of 1 << 30 reaches far beyond the buffer, so the arguments must be judged before
    // any byte is read. A null pointer is refused here because its length is 4; with length 0 it
    // is a valid empty blob.
    for (const Case& c : astCases) {
        EXPECT_EQ(-1, F()->setMrvFactoryInfo(c.pszKey, c.pData, c.s32Len)) << c.pszWhat;
    }
    EXPECT_TRUE(sent().empty());
}

TEST_F(FacadesBEdge, ByteArrayIsCopiedForTheCaller) {
    // The length is given explicitly because the data holds a zero byte, where a plain string
    // constructor would stop.
    std::string strBlob("\x01\0\x02\xff\x7f", 5);
    // Five bytes plus three of padding fill two words. The result must be 5, the length word, and
    // not the 8 bytes that arrived.
    fakeService().pushReply(WireBytes().i32(0).i32(5).i32(0).raw(strBlob).raw(std::string(3, '\0')).str());
    unsigned char* pu8 = nullptr;
    ASSERT_EQ(5, F()->getMrvFactoryInfoArray("cal", &pu8));
    ASSERT_NE(nullptr, pu8);
    EXPECT_EQ(strBlob, std::string(reinterpret_cast<char*>(pu8), 5));
    free(pu8);
    EXPECT_EQ(WireBytes().i32(0x9807).text(u"cal").str(), sent()[0]);

    // A zero length still hands out a (zero-byte) allocation.
    fakeService().pushReply(words({0, 0, 0}));
    pu8 = nullptr;
    EXPECT_EQ(0, F()->getMrvFactoryInfoArray("cal", &pu8));
    EXPECT_NE(nullptr, pu8);
    free(pu8);
}

// Every failure answers 0, allocates nothing and leaves the caller's pointer alone.
TEST_F(FacadesBEdge, ByteArrayFailuresLeaveTheOutputAlone) {
    // A good reply is status, length, kind word 0, then the data. Each row breaks one of these:
    // for example {0, 9, 0, one word} promises nine bytes and brings four, and a kind word of 1
    // means the data is not in the reply.
    struct Case {
        const char* pszWhat;
        std::string strReply;
    } astCases[] = {
        {"status -1", words({-1, 3, 0, 0x636261})},
        {"no length", words({0})},
        {"empty reply", ""},
        {"negative length", words({0, -4, 0, 0})},
        {"no kind word", words({0, 4})},
        {"blob out of place", words({1, 4, 1, 0x64636261})},
        {"shorter than its length", words({0, 9, 0, 0x64636261})},
        {"huge length", words({0, 0x7fffffff, 0, 0})},
    };
    for (const Case& c : astCases) {
        fakeService().clear();
        fakeService().pushReply(c.strReply);
        // The output starts at the address of a local byte instead of null. A method that cleared
        // the pointer on failure would pass a null check but not this comparison.
        unsigned char u8Mine = 0;
        unsigned char* pu8 = &u8Mine;
        EXPECT_EQ(0, F()->getMrvFactoryInfoArray("cal", &pu8)) << c.pszWhat;
        EXPECT_EQ(&u8Mine, pu8) << c.pszWhat;
    }
    // A null output pointer or key sends nothing.
    fakeService().clear();
    EXPECT_EQ(0, F()->getMrvFactoryInfoArray("cal", nullptr));
    unsigned char* pu8 = nullptr;
    EXPECT_EQ(0, F()->getMrvFactoryInfoArray(nullptr, &pu8));
    EXPECT_EQ(nullptr, pu8);
    EXPECT_TRUE(sent().empty());
}

TEST_F(FacadesBEdge, KeyedTextAndValueForms) {
    // A status of 1 does not keep the text from being returned, but -1 does, although both replies
    // carry a text.
    fakeService().pushReply(WireBytes().i32(1).text(u"one").str());
    EXPECT_STREQ("one", F()->getMrvFactoryInfoString("k"));
    fakeService().pushReply(WireBytes().i32(-1).text(u"two").str());
    EXPECT_EQ(nullptr, F()->getMrvFactoryInfoString("k"));
    // The value travels as one 32-bit word and is widened with its sign, so -7 stays -7 in the
    // 64-bit result. With the status 3 below, the answer is -1 and the 9 is dropped.
    fakeService().pushReply(words({0, -7}));
    EXPECT_EQ(-7LL, F()->getMrvFactoryInfo("k"));
    fakeService().pushReply(words({3, 9}));
    EXPECT_EQ(-1LL, F()->getMrvFactoryInfo("k"));
    fakeService().pushReply(words({0, 7}));
    // This getter answers with the first word of the reply, so {0, 7} gives 0 and the 7 does not
    // show.
    EXPECT_EQ(0, F()->getMrvFactoryDrvBlDef());
}

// ---------------------------------------------------------------- names
struct NameCase {
    // Each input is checked against both record types, whose name fields hold different numbers of
    // bytes. The limits count UTF-8 bytes without the terminator.
    const char* pszWhat;
    std::string strIn;
    std::string strProg;  // at most 18 bytes
    std::string strOsd;   // at most 13 bytes
};
const std::vector<NameCase>& nameCases() {
    // The lengths work out like this: one letter and nine two-byte characters are 19 bytes, cut to
    // 1 + 8 * 2 = 17 and 1 + 6 * 2 = 13. Two letters and six euro signs are 20, cut to 17 and 11.
    // In the last row 12 + 4 + 2 = 18 fits, but 12 + 4 exceeds 13, so the character goes as a
    // whole.
    static const std::vector<NameCase> s_cases = {
        {"short ascii", "BBC", "BBC", "BBC"},
        {"25 ascii", "ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQR", "ABCDEFGHIJKLM"},
        {"exactly the limits", "ABCDEFGHIJKLMNOPQR", "ABCDEFGHIJKLMNOPQR", "ABCDEFGHIJKLM"},
        // 'a' then 2-byte characters: byte 18 and byte 13 fall inside a character.
        {"two-byte split", "a\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
         "a\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
         "a\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"},
        // three-byte euro signs after two letters
        {"three-byte split", "ab\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac",
         "ab\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac", "ab\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac"},
        // a four-byte character across both limits
        {"four-byte split", "ABCDEFGHIJKL\xf0\x9f\x93\xbaMNOPQ\xf0\x9f\x93\xba",
         "ABCDEFGHIJKL\xf0\x9f\x93\xba" "MN", "ABCDEFGHIJKL"},
    };
    return s_cases;
}

TEST_F(FacadesBEdge, NamesAreCutAtAWholeCharacter) {
    for (const NameCase& c : nameCases()) {
        KV_TV_ATV_PROG_ATTR_S stProg;
        // Filling the record with non-zero bytes proves that the method writes the terminator
        // itself. On zeroed memory a missing one would go unnoticed.
        memset(&stProg, 0x5a, sizeof(stProg));
        ASSERT_EQ(0, AC()->DataAszProgName(&stProg, c.strIn.c_str())) << c.pszWhat;
        EXPECT_EQ(c.strProg, std::string(stProg.aszProgName)) << c.pszWhat;
        KV_TV_CEC_DEV_INFO_S stDev;
        memset(&stDev, 0x5a, sizeof(stDev));
        ASSERT_EQ(0, CC()->GetAszOsdName(&stDev, c.strIn.c_str())) << c.pszWhat;
        EXPECT_EQ(c.strOsd, std::string(stDev.aszOsdName)) << c.pszWhat;
    }
    KV_TV_ATV_PROG_ATTR_S stProg;
    EXPECT_EQ(-1, AC()->DataAszProgName(&stProg, nullptr));
    KV_TV_CEC_DEV_INFO_S stDev;
    EXPECT_EQ(-1, CC()->GetAszOsdName(&stDev, nullptr));
}

// The same cut applies to names that arrive as UTF-16 in replies.
TEST_F(FacadesBEdge, NamesFromRepliesAreCutAtAWholeCharacter) {
    std::u16string u16Name = u"Ch\u00e4nnel \u00dcnicode\u00e9s";  // the 18th byte is inside the last \u00e9
    WireBytes prog;
    prog.i32(0);
    for (int i = 1; i <= 17; ++i) prog.i32(i);
    // The word after the name is read from behind the full text as it arrived, so cutting the name
    // must not move the reading position: the 99 has to land in the eighteenth value.
    prog.text(u16Name).i32(99);
    fakeService().pushReply(prog.str());
    KV_TV_ATV_PROG_ATTR_S stProg = A()->getProgInfo(1);
    EXPECT_STREQ("Ch\xc3\xa4nnel \xc3\x9cnicode", stProg.aszProgName);  // 17 bytes: the next char does not fit
    EXPECT_EQ(99, stProg.s32Value18);

    fakeService().pushReply(WireBytes().i32(0).i32(4).i32(5).text(u"TT\u00e9l\u00e9vis\u00e9\u00e9r").i32(6).str());
    auto lstDev = C()->getDeviceList();
    ASSERT_EQ(1u, lstDev.size());
    EXPECT_STREQ("TT\xc3\xa9l\xc3\xa9vis\xc3\xa9", lstDev.front().aszOsdName);  // 12 bytes: the next character does not fit
    EXPECT_EQ(6, lstDev.front().s32Value3);
}

// ---------------------------------------------------------------- records and lists
TEST_F(FacadesBEdge, PayloadEndingInsideARecordStillYieldsIt) {
    // Three words follow the status where a full record has many more. The record is still
    // delivered, with the missing numbers as 0 and the name empty.
    fakeService().pushReply(words({0, 5, 6, 7}));
    auto lstProg = A()->getProgList();
    ASSERT_EQ(1u, lstProg.size());
    EXPECT_EQ(5, lstProg.front().s32Value1);
    EXPECT_EQ(7, lstProg.front().s32Value3);
    EXPECT_EQ(0, lstProg.front().s32Value4);
    EXPECT_EQ(0, lstProg.front().s32Value17);
    EXPECT_STREQ("", lstProg.front().aszProgName);

    // With the status alone there is no payload, hence no record, rather than one record of zeros.
    fakeService().pushReply(words({0}));
    EXPECT_TRUE(A()->getProgList().empty());
    fakeService().pushReply(words({0}));
    EXPECT_TRUE(C()->getDeviceList().empty());
}

TEST_F(FacadesBEdge, ProgrammeSmallValuesAndFlagsTakeTheirLowBits) {
    WireBytes prog;
    prog.i32(0).i32(1).i32(2).i32(3).i32(4);
    // These four values go into single bytes and keep their low eight bits: 0x1ff and -1 give
    // 0xff, and 0x100 gives 0.
    for (int32_t v : {0x1ff, -1, 0x80, 0x100}) prog.i32(v);
    // Each of the eight flags keeps only the lowest bit of its word, so 2 counts as off while 3,
    // -1 and 5 count as on. Testing for non-zero instead would turn the second flag on.
    for (int32_t v : {1, 2, 3, 0, -1, 0, 0, 5}) prog.i32(v);
    prog.i32(17).text(u"X").i32(18);
    fakeService().pushReply(prog.str());
    KV_TV_ATV_PROG_ATTR_S st = A()->getUnSkipInfo(2);
    EXPECT_EQ(0xff, st.u8Value5);
    EXPECT_EQ(0xff, st.u8Value6);
    EXPECT_EQ(0x80, st.u8Value7);
    EXPECT_EQ(0x00, st.u8Value8);
    uint8_t u8Flags = 0;
    // The flags share the byte directly behind the last small value, so that byte is copied out
    // and compared whole. The set bits are 1 + 4 + 16 + 128 = 0x95, which also fixes the order of
    // the flags.
    memcpy(&u8Flags, reinterpret_cast<const uint8_t*>(&st) + offsetof(KV_TV_ATV_PROG_ATTR_S, u8Value8) + 1, 1);
    EXPECT_EQ(0x95, u8Flags);  // flags 1,0,1,0,1,0,0,1 from the lowest bit
    EXPECT_EQ(17, st.s32Value17);
    EXPECT_EQ(18, st.s32Value18);
}

TEST_F(FacadesBEdge, UartDataCountsAreCheckedAfterTheRequest) {
    std::list<int> lst = {4};
    fakeService().pushReply(words({0, 9}));
    // A count of 0 is accepted: the request goes out, but the 9 in the reply is not appended.
    EXPECT_EQ(0, F()->getUartData(&lst, 0));
    EXPECT_EQ((std::list<int>{4}), lst);

    fakeService().pushReply(words({0, 9}));
    lst.clear();
    EXPECT_EQ(0, F()->getUartData(&lst, 1024));
    // 1024 is the largest count accepted. The reply holds a single value, so the list gets that 9
    // and then 1023 zeros: the count decides the length, not the payload.
    ASSERT_EQ(1024u, lst.size());
    EXPECT_EQ(9, lst.front());
    EXPECT_EQ(1023, std::count(lst.begin(), lst.end(), 0));

    // The nearest values outside 0 to 1024 on either side. Both leave the list alone and print the
    // count on stdout, which is captured to compare the exact text.
    for (int s32Count : {1025, -1}) {
        fakeService().pushReply(words({0, 9}));
        lst.clear();
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(-1, F()->getUartData(&lst, s32Count));
        EXPECT_EQ("invalid length. len:" + std::to_string(s32Count) + "\n", ::testing::internal::GetCapturedStdout());
        EXPECT_TRUE(lst.empty());
    }
    auto vecSent = sent();
    ASSERT_EQ(4u, vecSent.size());
    // The refused counts are in the requests as well, unchanged, because the check comes after the
    // call to the middleware.
    EXPECT_EQ(words({0x906A, 1025}), vecSent[2]);
    EXPECT_EQ(words({0x906A, -1}), vecSent[3]);
}

TEST_F(FacadesBEdge, KeptTextsLiveUntilTheSameOperationRunsAgain) {
    fakeService().pushReply(WireBytes().i32(0).text(u"02:00:00:00:00:0a").str());
    const char* pszMac = F()->getMacAddress();
    ASSERT_NE(nullptr, pszMac);
    fakeService().pushReply(WireBytes().i32(0).text(u"panel").str());
    const char* pszPanel = F()->getPanelDescription();
    EXPECT_STREQ("02:00:00:00:00:0a", pszMac);  // another text operation leaves it valid
    EXPECT_STREQ("panel", pszPanel);
    fakeService().pushReply(WireBytes().i32(0).text(u"02:00:00:00:00:0b").str());
    EXPECT_STREQ("02:00:00:00:00:0b", F()->getMacAddress());
    // A status other than 0 gives null instead of the text kept from the call before.
    fakeService().pushReply(words({2}));
    EXPECT_EQ(nullptr, F()->getMacAddress());
}

TEST_F(FacadesBEdge, CecMessageSendsAtMostSixteenOperands) {
    kvTV_CEC_CMD_S stMsg;
    memset(&stMsg, 0, sizeof(stMsg));
    stMsg.s32Value1 = 1;
    stMsg.s32Value2 = 2;
    stMsg.s32Value3 = 3;
    for (int i = 0; i < 16; ++i) stMsg.as32Operand[i] = 100 + i;
    // The count word is sent as given, 20, but only the sixteen operands the array can hold follow
    // it. A reader of the request must not trust the count beyond sixteen.
    stMsg.s32OperandNum = 20;
    EXPECT_EQ(0, C()->sendMessage(stMsg));
    stMsg.s32OperandNum = 0;
    EXPECT_EQ(0, C()->sendTifCecMessage(stMsg));
    stMsg.s32OperandNum = -1;  // taken as unsigned: all 16
    EXPECT_EQ(0, C()->sendMessage(stMsg));
    auto vecSent = sent();
    ASSERT_EQ(3u, vecSent.size());
    WireBytes full;
    full.i32(0x5009).i32(2).i32(3).i32(20);
    for (int i = 0; i < 16; ++i) full.i32(100 + i);
    EXPECT_EQ(full.str(), vecSent[0]);
    EXPECT_EQ(words({0x500A, 2, 3, 0}), vecSent[1]);
    // Four header words are 16 bytes and sixteen operands are 64, so a count of -1 gives a request
    // of 80 bytes.
    EXPECT_EQ(16u + 16u * 4u, vecSent[2].size());
}

TEST_F(FacadesBEdge, ValuesThatAreIntsNotBools) {
    // Answering every call with the value 2 tells the types apart: a getter that went through bool
    // would return 1 instead of 2, whereas the tuner mode really is a bool and gives true.
    fakeService().setDefaultReply(words({0, 2}));
    EXPECT_EQ(2, F()->isLvdsEnable());
    EXPECT_EQ(2, A()->isChangeModeEnable());
    EXPECT_EQ(2, A()->getChnSwitchMode());
    EXPECT_TRUE(A()->getTunerMode());
    EXPECT_EQ(0, A()->enableChangeMode(true));
    EXPECT_EQ(0, A()->setChnSwitchMode(1));
    auto vecSent = sent();
    ASSERT_EQ(6u, vecSent.size());
    // Change mode and channel switch mode are two names for the same setting on the wire: both
    // setters send the same image, and so do both getters.
    EXPECT_EQ(vecSent[4], vecSent[5]);
    EXPECT_EQ(words({0x6013, 1}), vecSent[4]);
    EXPECT_EQ(vecSent[1], vecSent[2]);
}

TEST_F(FacadesBEdge, EmptyListPayloadAppendsNothing) {
    std::list<int> lst = {1, 2};
    fakeService().pushReply(words({0}));
    EXPECT_EQ(0, T()->getColorFormatList(&lst));
    EXPECT_EQ((std::list<int>{1, 2}), lst);
}

// Null lists, texts and out pointers return -1 (null, 0) and send nothing.
TEST_F(FacadesBEdge, MissingArgumentsSendNothing) {
    // Each call compares with its own failure value, so results of type int, pointer and long long
    // fit in one table.
    struct Case {
        const char* pszWhat;
        std::function<bool()> call;  // true when the result is the failure value
    } astCases[] = {
        {"setUartData", [] { return F()->setUartData(nullptr, 2) == -1; }},
        {"getUartData", [] { return F()->getUartData(nullptr, 2) == -1; }},
        {"setMacAddress", [] { return F()->setMacAddress(nullptr) == -1; }},
        {"upgradeExtChip", [] { return F()->upgradeExtChip(1, nullptr, 2) == -1; }},
        {"setMrvFactoryInfo int64", [] { return F()->setMrvFactoryInfo(nullptr, 5LL) == -1; }},
        {"setMrvFactoryInfo text key", [] { return F()->setMrvFactoryInfo(nullptr, "v") == -1; }},
        {"setMrvFactoryInfo text value", [] { return F()->setMrvFactoryInfo("k", static_cast<const char*>(nullptr)) == -1; }},
        {"getMrvFactoryInfoString", [] { return F()->getMrvFactoryInfoString(nullptr) == nullptr; }},
        {"getMrvFactoryInfo", [] { return F()->getMrvFactoryInfo(nullptr) == -1; }},
        {"exeMrvFactoryCommond", [] { return F()->exeMrvFactoryCommond(nullptr) == -1; }},
        {"getMtsModeList", [] { return A()->getMtsModeList(nullptr) == -1; }},
        {"rename", [] { return A()->rename(1, nullptr) == -1; }},
        {"getHdmiRxCecAddr", [] { return C()->getHdmiRxCecAddr(1, nullptr) == -1; }},
        {"getHdmiArcSrc", [] { return C()->getHdmiArcSrc(nullptr) == -1; }},
        {"getHdmiPortNum", [] { return C()->getHdmiPortNum(2, nullptr) == -1; }},
        {"getTimmingFormatList", [] { return T()->getTimmingFormatList(nullptr) == -1; }},
        {"getColorFormatList", [] { return T()->getColorFormatList(nullptr) == -1; }},
        {"getHdcpCapability", [] { return dynamic_cast<HdmiTx*>(T())->getHdcpCapability(nullptr) == -1; }},
    };
    for (const Case& c : astCases) EXPECT_TRUE(c.call()) << c.pszWhat;
    // One check after the loop covers all the calls, since a single request from any of them would
    // stay in the record.
    EXPECT_TRUE(sent().empty());
}

TEST_F(FacadesBEdge, CustomerSettingIsTrueUnlessAccepted) {
    fakeService().pushReply(words({0}));
    EXPECT_FALSE(manager()->getCusEx()->cus_set_xxx(4));
    fakeService().pushReply(words({3}));
    // Any refusal reads as true, the reverse of what a bool result suggests: status 0 gives false,
    // status 3 gives true.
    EXPECT_TRUE(manager()->getCusEx()->cus_set_xxx(4));
}

TEST_F(FacadesBEdge, FacadesAreCreatedOnceAndKeepTheirClassOperations) {
    EXPECT_EQ(F(), manager()->getFactory());
    EXPECT_NE(nullptr, dynamic_cast<Factory*>(F()));
    EXPECT_NE(nullptr, AC());
    EXPECT_NE(nullptr, CC());
    EXPECT_NE(nullptr, dynamic_cast<HdmiTx*>(T()));
    EXPECT_NE(nullptr, dynamic_cast<CusEx*>(manager()->getCusEx()));
}

// The facades hold no state of their own between requests (beyond the kept texts), so
// concurrent calls are concurrent requests.
TEST_F(FacadesBEdge, ConcurrentCallsAreIndependentRequests) {
    // This one reply suits all four threads: as a blob it is status 0, length 3, kind 0 and the
    // bytes of "abc"; as a list it holds the start of one record; as a single value it is 3; and
    // for a setter just the status counts.
    fakeService().setDefaultReply(words({0, 3, 0, 0x00636261}));
    constexpr int kRounds = 50;
    ASSERT_NE(nullptr, F());  // made before the threads start: this is about the calls
    ASSERT_NE(nullptr, A());
    ASSERT_NE(nullptr, C());
    std::vector<std::thread> vecThreads;
    vecThreads.emplace_back([] {
        for (int i = 0; i < kRounds; ++i) {
            unsigned char* pu8 = nullptr;
            EXPECT_EQ(3, F()->getMrvFactoryInfoArray("k", &pu8));
            free(pu8);
        }
    });
    vecThreads.emplace_back([] {
        for (int i = 0; i < kRounds; ++i) EXPECT_FALSE(A()->getProgList().empty());
    });
    vecThreads.emplace_back([] {
        for (int i = 0; i < kRounds; ++i) {
            // The list is made anew in each round because a successful send empties it.
            std::list<int> lst = {1, 2};
            EXPECT_EQ(0, F()->setUartData(&lst, 2));
        }
    });
    vecThreads.emplace_back([] {
        for (int i = 0; i < kRounds; ++i) {
            int s32Out = 0;
            EXPECT_EQ(0, C()->getHdmiArcSrc(&s32Out));
            EXPECT_EQ(3, s32Out);
        }
    });
    for (auto& t : vecThreads) t.join();
    // Joining first means the count is final: four threads of 50 rounds give 200 requests, so none
    // was lost or merged with another.
    EXPECT_EQ(4u * kRounds, sent().size());
}

}  // namespace
