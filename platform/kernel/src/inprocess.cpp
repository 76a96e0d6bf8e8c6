// Linked into a unit test that hands handlers to the drivers: the test runs the drivers
// in its own process, whether or not the device's kernel service is up.
#include <simkernel/sim_remote.h>

namespace {
const bool g_bInProcess = simkernel::remote::runInProcess();
}  // namespace
