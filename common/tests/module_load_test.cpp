// A process that knows nothing of the simulated drivers (as a service on the device)
// finds the SDK's devices: the OS device layer loads the driver module on first use.
#include <gtest/gtest.h>

#include "kv_module.h"
#include "kv_sys.h"

namespace {

TEST(DriverModule, AServiceProcessStartsTheLibrary) {
    ASSERT_EQ(KV_SYS_Init(), 0);
    uint32_t u32Id = 0;
    EXPECT_EQ(KV_MODULE_RegisterByName("service", &u32Id), 0);
    uint32_t u32Again = 0;
    EXPECT_EQ(KV_MODULE_RegisterByName("service", &u32Again), 0);
    EXPECT_EQ(u32Again, u32Id);
    EXPECT_EQ(KV_SYS_DeInit(), 0);
}

}  // namespace
