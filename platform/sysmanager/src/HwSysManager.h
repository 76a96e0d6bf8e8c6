// The simulated system manager (internal to its passthrough library and its test).
#pragma once

#include <vendor/korvane/hardware/hwsysmanager/1.0/IHwSysManager.h>

namespace vendor {
namespace korvane {
namespace hardware {
namespace hwsysmanager {
namespace V1_0 {
namespace implementation {

using ::android::hardware::Return;

class HwSysManager : public IHwSysManager {
public:
    HwSysManager();

    Return<int32_t> reserved01() override;
    Return<int32_t> reserved02() override;
    Return<int32_t> reserved03() override;
    Return<int32_t> reserved04() override;
    Return<int32_t> reserved05() override;
    Return<int32_t> reserved06() override;
    Return<int32_t> reserved07() override;
    Return<int32_t> reserved08() override;
    Return<int32_t> reserved09() override;
    Return<int32_t> reserved10() override;
    Return<int32_t> reserved11() override;
    Return<int32_t> reserved12() override;
    Return<int32_t> reserved13() override;
    Return<int32_t> closeBootLogo() override;
};

extern "C" IHwSysManager* HIDL_FETCH_IHwSysManager(const char* name);

}  // namespace implementation
}  // namespace V1_0
}  // namespace hwsysmanager
}  // namespace hardware
}  // namespace korvane
}  // namespace vendor
