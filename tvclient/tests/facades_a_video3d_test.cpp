// Every operation of the IVideo3D facade through the manager's getter: the request image the
// middleware records and the result for a success reply, a failure status and no service.
#include "facades_a_support.h"

#include <Video3D.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace android;
using namespace fatest;

namespace {

using fatest::show;

}  // namespace

// Status setters return the reply's first word, 0 or 5, and -1 without a service. The integer
// getters must give 42 after status 0 and -1 after status 5, even though 42 is present in both
// replies. The three boolean getters are answered with 0, since true is also what they give after
// a failure and would prove nothing.
TEST_F(FacadeTest, Video3DEveryOperation) {
    // Arguments travel as int32 words: switchLR(true) sends 0x3002, 1. The 3dto2d pair is not
    // symmetrical: set3dto2d takes an integer and must pass 3 through unchanged, while get3dto2d
    // reduces its reply to a boolean. The eleven cases use the ids 0x3000 to 0x300A once each.
    run({
        {"is3dEnable(-) 0x300A", [](ITVManager& m) { return show(m.getVideo3D()->is3dEnable()); }, words({0x300A}),
         words({0, 0}), "false", words({5, 0}), "true", "true"},
        {"get3dMode(-) 0x3001", [](ITVManager& m) { return show(m.getVideo3D()->get3dMode()); }, words({0x3001}),
         words({0, 42}), "42", words({5, 42}), "-1", "-1"},
        {"set3dMode(int32) 0x3000", [](ITVManager& m) { return show(m.getVideo3D()->set3dMode(3)); },
         words({0x3000, 3}), words({0}), "0", words({5}), "5", "-1"},
        {"getSwitchLR(-) 0x3003", [](ITVManager& m) { return show(m.getVideo3D()->getSwitchLR()); }, words({0x3003}),
         words({0, 0}), "false", words({5, 0}), "true", "true"},
        {"switchLR(bool) 0x3002", [](ITVManager& m) { return show(m.getVideo3D()->switchLR(true)); },
         words({0x3002, 1}), words({0}), "0", words({5}), "5", "-1"},
        {"getDepth(-) 0x3005", [](ITVManager& m) { return show(m.getVideo3D()->getDepth()); }, words({0x3005}),
         words({0, 42}), "42", words({5, 42}), "-1", "-1"},
        {"setDepth(int32) 0x3004", [](ITVManager& m) { return show(m.getVideo3D()->setDepth(3)); }, words({0x3004, 3}),
         words({0}), "0", words({5}), "5", "-1"},
        {"getView(-) 0x3007", [](ITVManager& m) { return show(m.getVideo3D()->getView()); }, words({0x3007}),
         words({0, 42}), "42", words({5, 42}), "-1", "-1"},
        {"setView(int32) 0x3006", [](ITVManager& m) { return show(m.getVideo3D()->setView(3)); }, words({0x3006, 3}),
         words({0}), "0", words({5}), "5", "-1"},
        {"get3dto2d(-) 0x3009", [](ITVManager& m) { return show(m.getVideo3D()->get3dto2d()); }, words({0x3009}),
         words({0, 0}), "false", words({5, 0}), "true", "true"},
        {"set3dto2d(int32) 0x3008", [](ITVManager& m) { return show(m.getVideo3D()->set3dto2d(3)); },
         words({0x3008, 3}), words({0}), "0", words({5}), "5", "-1"},
    });
}
