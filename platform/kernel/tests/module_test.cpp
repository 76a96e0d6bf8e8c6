// Driver modules in /vendor/lib/simkernel/ are loaded on the layer's first use; a driver
// the program registers itself replaces a module's.
#include <os/os_device.h>
#include <simkernel/sim_driver.h>

#include <gtest/gtest.h>

#include <fcntl.h>

namespace {
struct OwnDriver : simkernel::SimDriver {
    long ioctl(simkernel::SimFile &, unsigned long, void *) override { return 7; }
};
}  // namespace

TEST(ModuleTest, ModulesAreLoadedAndCanBeReplaced) {
    int fd = os_open("/dev/module_dev", O_RDWR);
    ASSERT_GE(fd, 0) << "the module was not loaded";
    EXPECT_EQ(42, os_ioctl(fd, 1, nullptr));
    EXPECT_EQ(0, os_close(fd));

    simkernel::registerDriver("/dev/module_dev", std::make_shared<OwnDriver>());
    fd = os_open("/dev/module_dev", O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(7, os_ioctl(fd, 1, nullptr));
    EXPECT_EQ(0, os_close(fd));
}
