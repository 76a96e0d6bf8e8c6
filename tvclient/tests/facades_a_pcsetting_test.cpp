// Every operation of the IPCSetting facade through the manager's getter: the request image the
// middleware records and the result for a success reply, a failure status and no service.
#include "facades_a_support.h"

#include <PCSetting.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace android;
using namespace fatest;

namespace {

using fatest::show;

}  // namespace

// Drives the facade from a table of cases, one row per operation, handed to the fixture's run. A
// row gives a label, a lambda that makes the call on the manager and turns the result into text,
// the words the request must hold, then two replies, each with its expected text, and the text for
// no service. Operations that return a status pass it on, so reply 5 gives "5". Getters read the
// value only after status 0: {0, 42} gives "42", while {5, 42} gives "-1" and drops the 42. With
// no service each row expects "-1".
TEST_F(FacadeTest, PCSettingEveryOperation) {
    run({
        {"autoAdjust(-) 0x4000", [](ITVManager& m) { return show(m.getPCSetting()->autoAdjust()); }, words({0x4000}),
         words({0}), "0", words({5}), "5", "-1"},
        {"setHPosition(int32) 0x4001", [](ITVManager& m) { return show(m.getPCSetting()->setHPosition(3)); },
         words({0x4001, 3}), words({0}), "0", words({5}), "5", "-1"},
        {"getHPosition(-) 0x4002", [](ITVManager& m) { return show(m.getPCSetting()->getHPosition()); },
         words({0x4002}), words({0, 42}), "42", words({5, 42}), "-1", "-1"},
        {"setVPosition(int32) 0x4003", [](ITVManager& m) { return show(m.getPCSetting()->setVPosition(3)); },
         words({0x4003, 3}), words({0}), "0", words({5}), "5", "-1"},
        {"getVPosition(-) 0x4004", [](ITVManager& m) { return show(m.getPCSetting()->getVPosition()); },
         words({0x4004}), words({0, 42}), "42", words({5, 42}), "-1", "-1"},
        {"setClock(int32) 0x4005", [](ITVManager& m) { return show(m.getPCSetting()->setClock(3)); },
         words({0x4005, 3}), words({0}), "0", words({5}), "5", "-1"},
        {"getClock(-) 0x4006", [](ITVManager& m) { return show(m.getPCSetting()->getClock()); }, words({0x4006}),
         words({0, 42}), "42", words({5, 42}), "-1", "-1"},
        {"setPhase(int32) 0x4007", [](ITVManager& m) { return show(m.getPCSetting()->setPhase(3)); },
         words({0x4007, 3}), words({0}), "0", words({5}), "5", "-1"},
        {"getPhase(-) 0x4008", [](ITVManager& m) { return show(m.getPCSetting()->getPhase()); }, words({0x4008}),
         words({0, 42}), "42", words({5, 42}), "-1", "-1"},
    });
}
