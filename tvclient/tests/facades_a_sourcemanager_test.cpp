// Every operation of the ISourceManager facade through the manager's getter: the request image the
// middleware records and the result for a success reply, a failure status and no service.
#include "facades_a_support.h"

#include <SourceManager.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace android;
using namespace fatest;

namespace {

using fatest::show;

// Declaring show in this namespace hides the names that the using-directive brings in, which is
// why the using-declaration above is needed: without it the inner call would not find the vector
// overload. The four fields come out in declaration order, so the reply words 1, 2, 3, 4 must give
// "1 2 3 4" and a swapped pair of fields shows up in the comparison.
std::string show(const KV_TV_RECT_S& st) {
    return show(std::vector<long long>{st.s32X, st.s32Y, st.s32Width, st.s32Height});
}
std::string show(const KV_TV_TIMING_INFO_S& st) {
    // The two flags sit among the integers and widen to 0 or 1, so any non-zero reply word prints
    // as 1. The success reply 1 2 3 4 5 6 7 4 is therefore expected as "1 2 3 1 5 6 7 1": the
    // fourth and eighth words are both 4 and both turn into 1.
    return show(std::vector<long long>{st.s32Field0, st.s32Field1, st.s32Field2, st.bFlag3, st.s32Field4, st.s32Field5,
                                       st.s32Field6, st.bFlag7});
}
std::string show(const KV_TV_TTX_CUR_INFO_S& st) {
    // Copying the bytes into long long elements makes them print as numbers; as characters they
    // would be unreadable in a failed comparison. Six elements are taken whatever the call
    // returned, so the text for a zeroed record is "0 0 0 0 0 0". The getTTXCurrent case expects
    // that text even for a success reply carrying 1, 2, 3.
    std::vector<long long> vec(st.au8Info, st.au8Info + 6);
    return show(vec);
}
std::string show(const KV_TV_CC_VCHIP_INFO_S& st) {
    // These fields are eight bits wide while the reply holds a full word for each. The
    // getCcVchipInfo case uses 0x1FF for the first one to pin this down: 511 does not fit, and the
    // expected text is "255 2 3".
    return show(std::vector<long long>{st.u8Value0, st.u8Value1, st.u8Value2});
}

}  // namespace

// The result columns follow a few patterns. Setters hand back the status word, so status 5 gives
// "5", and give "-1" without a service. Integer getters give the word after the status, or "-1"
// after either failure, except getVideoDefinition, which gives "4". Boolean getters read as true
// when the request fails, so their success reply holds 0: "false" then proves that the reply was
// read. Record getters give all zeros on failure.
TEST_F(FacadeTest, SourceManagerEveryOperation) {
    // Cases are filled by position: name, call, request, success reply and result, failure reply
    // and result, result without a service. Most failure replies of getters still carry a payload
    // after status 5, such as 42, so a getter that ignored the status would return 42 and not the
    // expected "-1". Both selectSource overloads send 0x7000 with three operands; the two-argument
    // form fills the third with -1.
    run({
        {"selectSource(int32, int32) -", [](ITVManager& m) { return show(m.getSourceManager()->selectSource(3, 7)); },
         words({0x7000, 3, 7, -1}), words({0}), "0", words({5}), "5", "-1"},
        {"selectSource(int32, int32, int32) 0x7000",
         [](ITVManager& m) { return show(m.getSourceManager()->selectSource(3, 7, 11)); }, words({0x7000, 3, 7, 11}),
         words({0}), "0", words({5}), "5", "-1"},
        {"deselectSource(int32, bool) 0x7001",
         [](ITVManager& m) { return show(m.getSourceManager()->deselectSource(3, true)); }, words({0x7001, 3, 1}),
         words({0}), "0", words({5}), "5", "-1"},
        {"setWindowRect(KV_TV_RECT_S, int32) 0x7003",
         [](ITVManager& m) {
             // The rectangle is flattened into four words ahead of the window number, giving
             // 0x7003, 21, 22, 23, 24, 3. All operands differ, so a wrong order cannot produce the
             // same image.
             return show(m.getSourceManager()->setWindowRect(KV_TV_RECT_S{21, 22, 23, 24}, 3));
         },
         words({0x7003, 21, 22, 23, 24, 3}), words({0}), "0", words({5}), "5", "-1"},
        {"getWindowRect(int32) 0x7004", [](ITVManager& m) { return show(m.getSourceManager()->getWindowRect(3)); },
         words({0x7004, 3}), words({0}) + words({1}) + words({2}) + words({3}) + words({4}), "1 2 3 4",
         words({5}) + words({1}) + words({2}) + words({3}) + words({4}), "0 0 0 0", "0 0 0 0"},
        {"enableDualDisplay(bool) 0x700D",
         [](ITVManager& m) { return show(m.getSourceManager()->enableDualDisplay(true)); }, words({0x700D, 1}),
         words({0}), "0", words({5}), "5", "-1"},
        {"setDisplayOnLeft(bool, int32) 0x700E",
         [](ITVManager& m) { return show(m.getSourceManager()->setDisplayOnLeft(true, 3)); }, words({0x700E, 1, 3}),
         words({0}), "0", words({5}), "5", "-1"},
        {"setFocusWindow(int32) 0x700F", [](ITVManager& m) { return show(m.getSourceManager()->setFocusWindow(3)); },
         words({0x700F, 3}), words({0}), "0", words({5}), "5", "-1"},
        {"setScartInput(int32) 0x7029", [](ITVManager& m) { return show(m.getSourceManager()->setScartInput(3)); },
         words({0x7029, 3}), words({0}), "0", words({5}), "5", "-1"},
        {"getScartInput(-) 0x702A", [](ITVManager& m) { return show(m.getSourceManager()->getScartInput()); },
         words({0x702A}), words({0, 42}), "42", words({5, 42}), "-1", "-1"},
        {"getScartPreSource(-) 0x702B", [](ITVManager& m) { return show(m.getSourceManager()->getScartPreSource()); },
         words({0x702B}), words({0, 42}), "42", words({5, 42}), "-1", "-1"},
        {"getCurSourceId(int32) 0x7002", [](ITVManager& m) { return show(m.getSourceManager()->getCurSourceId(3)); },
         words({0x7002, 3}), words({0, 42}), "42", words({5, 42}), "-1", "-1"},
        {"getSelectSourceId(-) 0x7005", [](ITVManager& m) { return show(m.getSourceManager()->getSelectSourceId()); },
         words({0x7005}), words({0, 42}), "42", words({5, 42}), "-1", "-1"},
        {"setBootSource(int32) 0x7006", [](ITVManager& m) { return show(m.getSourceManager()->setBootSource(3)); },
         words({0x7006, 3}), words({0}), "0", words({5}), "5", "-1"},
        {"getBootSource(-) 0x7007", [](ITVManager& m) { return show(m.getSourceManager()->getBootSource()); },
         words({0x7007}), words({0, 42}), "42", words({5, 42}), "-1", "-1"},
        {"getSourceList(list of int32 (in/out)) 0x7008",
         [](ITVManager& m) {
             // The list starts with 1 and 2 to tell appending from replacing: after the success
             // reply it must hold 1 2 7 8. The reply is 0, 2, 7, 8, where the 2 after the status
             // is the number of values and must not end up in the list.
             std::list<int> lst{1, 2};
             // The return value is 0 or -1 here, not the middleware's status: the failure reply
             // starts with 5 and the expected text starts with "-1".
             int r = m.getSourceManager()->getSourceList(&lst);
             // Return value and list are joined into one text so that a single comparison covers
             // both. On failure the list must still read "[1 2]", although the failure reply
             // carries 7 and 8 too.
             return show(r) + " " + show(lst);
         },
         words({0x7008}), words({0, 2, 7, 8}), "0 [1 2 7 8]", words({5, 2, 7, 8}), "-1 [1 2]", "-1 [1 2]"},
        {"getAvailSourceList(list of int32 (in/out)) 0x7009",
         [](ITVManager& m) {
             // The same seeded list as for getSourceList, but this reply has no count word: in 0,
             // 7, 8 the values follow the status directly. Reading 7 as a count here, or the count
             // as a value there, would break the expected "[1 2 7 8]".
             std::list<int> lst{1, 2};
             int r = m.getSourceManager()->getAvailSourceList(&lst);
             // After a failed request the two seeded values must be all that is left, giving "-1
             // [1 2]" both for status 5 and for a missing service.
             return show(r) + " " + show(lst);
         },
         words({0x7009}), words({0, 7, 8}), "0 [1 2 7 8]", words({5, 7, 8}), "-1 [1 2]", "-1 [1 2]"},
        {"getTimingInfo(-) 0x700A", [](ITVManager& m) { return show(m.getSourceManager()->getTimingInfo()); },
         words({0x700A}),
         words({0}) + words({1}) + words({2}) + words({3}) + words({4}) + words({5}) + words({6}) + words({7}) +
             words({4}),
         "1 2 3 1 5 6 7 1",
         words({5}) + words({1}) + words({2}) + words({3}) + words({4}) + words({5}) + words({6}) + words({7}) +
             words({4}),
         "0 0 0 0 0 0 0 0", "0 0 0 0 0 0 0 0"},
        {"getSignalStatus(-) 0x700B", [](ITVManager& m) { return show(m.getSourceManager()->getSignalStatus()); },
         words({0x700B}), words({0, 42}), "42", words({5, 42}), "-1", "-1"},
        {"isDVIMode(-) 0x700C", [](ITVManager& m) { return show(m.getSourceManager()->isDVIMode()); }, words({0x700C}),
         words({0, 0}), "false", words({5, 0}), "true", "true"},
        {"isMHLStatus(-) 0x701F", [](ITVManager& m) { return show(m.getSourceManager()->isMHLStatus()); },
         words({0x701F}), words({0, 0}), "false", words({5, 0}), "true", "true"},
        {"isMHLPortInUse(-) 0x7020", [](ITVManager& m) { return show(m.getSourceManager()->isMHLPortInUse()); },
         words({0x7020}), words({0, 0}), "false", words({5, 0}), "true", "true"},
        {"getMhlSignalStatus(-) 0x7023", [](ITVManager& m) { return show(m.getSourceManager()->getMhlSignalStatus()); },
         words({0x7023}), words({0, 42}), "42", words({5, 42}), "-1", "-1"},
        {"getMhlCbusStatus(-) 0x7024", [](ITVManager& m) { return show(m.getSourceManager()->getMhlCbusStatus()); },
         words({0x7024}), words({0, 0}), "false", words({5, 0}), "true", "true"},
        {"sendRcpKey(int32) 0x7021", [](ITVManager& m) { return show(m.getSourceManager()->sendRcpKey(3)); },
         words({0x7021, 3}), words({0}), "0", words({5}), "5", "-1"},
        {"showTTX(bool) 0x7010", [](ITVManager& m) { return show(m.getSourceManager()->showTTX(true)); },
         words({0x7010, 1}), words({0}), "0", words({5}), "5", "-1"},
        {"isTTXVisible(-) 0x7011", [](ITVManager& m) { return show(m.getSourceManager()->isTTXVisible()); },
         words({0x7011}), words({0, 0}), "false", words({5, 0}), "true", "true"},
        {"setTTXCommand(int32) 0x7012", [](ITVManager& m) { return show(m.getSourceManager()->setTTXCommand(3)); },
         words({0x7012, 3}), words({0}), "0", words({5}), "5", "-1"},
        {"setTTXLanguage(int32) 0x7026", [](ITVManager& m) { return show(m.getSourceManager()->setTTXLanguage(3)); },
         words({0x7026, 3}), words({0}), "0", words({5}), "5", "-1"},
        {"getTTXLanguage(-) 0x7027", [](ITVManager& m) { return show(m.getSourceManager()->getTTXLanguage()); },
         words({0x7027}), words({0, 42}), "42", words({5, 42}), "-1", "-1"},
        {"getTTXCurrent(-) 0x7013", [](ITVManager& m) { return show(m.getSourceManager()->getTTXCurrent()); },
         words({0x7013}), words({0, 1, 2, 3}), "0 0 0 0 0 0", words({5, 1, 2, 3}), "0 0 0 0 0 0", "0 0 0 0 0 0"},
        {"getTTXList(-) 0x7014",
         [](ITVManager& m) { return std::to_string(m.getSourceManager()->getTTXList().size()); }, words({0x7014}),
         words({0, 1, 2, 3}), "0", words({5}), "0", "0"},
        {"showSubtitle(-) 0x7028", [](ITVManager& m) { return show(m.getSourceManager()->showSubtitle()); },
         words({0x7028}), words({0}), "0", words({5}), "5", "-1"},
        {"setEnableCc(int32) 0x7016", [](ITVManager& m) { return show(m.getSourceManager()->setEnableCc(3)); },
         words({0x7016, 3}), words({0}), "0", words({5}), "5", "-1"},
        {"getEnableCc(-) 0x7017", [](ITVManager& m) { return show(m.getSourceManager()->getEnableCc()); },
         words({0x7017}), words({0, 42}), "42", words({5, 42}), "-1", "-1"},
        {"showCc(int32) 0x7018", [](ITVManager& m) { return show(m.getSourceManager()->showCc(3)); },
         words({0x7018, 3}), words({0}), "0", words({5}), "5", "-1"},
        {"isCcVisible(-) 0x7019", [](ITVManager& m) { return show(m.getSourceManager()->isCcVisible()); },
         words({0x7019}), words({0, 0}), "false", words({5, 0}), "true", "true"},
        {"setCcChannel(int32) 0x701A", [](ITVManager& m) { return show(m.getSourceManager()->setCcChannel(3)); },
         words({0x701A, 3}), words({0}), "0", words({5}), "5", "-1"},
        {"getCcChannel(-) 0x701B", [](ITVManager& m) { return show(m.getSourceManager()->getCcChannel()); },
         words({0x701B}), words({0, 42}), "42", words({5, 42}), "-1", "-1"},
        {"isTTXAvailable(-) 0x7015", [](ITVManager& m) { return show(m.getSourceManager()->isTTXAvailable()); },
         words({0x7015}), words({0, 0}), "false", words({5, 0}), "true", "true"},
        {"getCcVchipInfo(-) 0x701D", [](ITVManager& m) { return show(m.getSourceManager()->getCcVchipInfo()); },
         words({0x701D}), words({0, 0x1FF, 2, 3}), "255 2 3", words({5, 0x1FF, 2, 3}), "0 0 0", "0 0 0"},
        {"getGraphicMode(-) 0x701E", [](ITVManager& m) { return show(m.getSourceManager()->getGraphicMode()); },
         words({0x701E}), words({0, 0}), "false", words({5, 0}), "true", "true"},
        {"getVideoDefinition(-) 0x7022", [](ITVManager& m) { return show(m.getSourceManager()->getVideoDefinition()); },
         words({0x7022}), words({0, 42}), "42", words({5, 42}), "4", "4"},
    });
}
