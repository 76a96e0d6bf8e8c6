// A driver module as the SDK's are built: it registers its driver when it is loaded.
#include <simkernel/sim_driver.h>

namespace {
struct ModuleDriver : simkernel::SimDriver {
    long ioctl(simkernel::SimFile &, unsigned long, void *) override { return 42; }
};
SIMKERNEL_REGISTER_DRIVER("/dev/module_dev", ModuleDriver);
}  // namespace
