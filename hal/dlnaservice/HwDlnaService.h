// The DLNA service: keeps the renderer's texts for its proc entries (HwDlnaProc.cpp) and
// relays the renderer's input events to a virtual-input device.
#pragma once

#include <vendor/korvane/hardware/hwdlnaservice/1.0/IHwDlnaService.h>

#include <hidl/HidlSupport.h>
#include <hidl/Status.h>

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace vendor {
namespace korvane {
namespace hardware {
namespace hwdlnaservice {
namespace V1_0 {
namespace implementation {

using ::android::hardware::hidl_string;
using ::android::hardware::Return;

// One event of the virtual-input device, sent with kVinputReportRequest.
struct DLNA_VINPUT_EVENT_S {
    int32_t s32Value1;
    int32_t s32Value2;
    int32_t s32Reserved0;  // 0
    int32_t s32Reserved1;  // 0
};
static_assert(sizeof(DLNA_VINPUT_EVENT_S) == 16, "virtual-input event");
static_assert(offsetof(DLNA_VINPUT_EVENT_S, s32Value2) == 4, "virtual-input event");
static_assert(offsetof(DLNA_VINPUT_EVENT_S, s32Reserved1) == 12, "virtual-input event");

constexpr unsigned long kVinputReportRequest = 0x40046901ul;
constexpr size_t kVinputPathMax = 4096;

struct HwDlnaService : public IHwDlnaService {
    HwDlnaService();
    ~HwDlnaService() override;

    Return<int32_t> setProcDMCAction(const hidl_string& action, const hidl_string& extend) override;
    Return<int32_t> setProcDMCActionAppend(const hidl_string& extend) override;
    Return<int32_t> setProcURI(const hidl_string& uri) override;
    Return<int32_t> setProcURIMetaData(const hidl_string& metadata) override;
    Return<int32_t> DlnaJavaSetProcValue(const hidl_string& key, const hidl_string& value,
                                         const hidl_string& timer) override;
    Return<int32_t> KV_Proc_Init() override;
    Return<int32_t> KV_Proc_DeInit() override;
    Return<int32_t> openVinput(const hidl_string& path) override;
    Return<int32_t> closeVinput() override;
    Return<int32_t> reportVinput(int32_t value1, int32_t value2) override;

private:
    // Guards m_s32VinputFd: a report never runs on a descriptor that another thread is
    // closing or replacing. A leaf lock.
    std::mutex m_mutexVinput;
    int m_s32VinputFd = -1;  // -1 when closed
};

extern "C" IHwDlnaService* HIDL_FETCH_IHwDlnaService(const char* name);

}  // namespace implementation
}  // namespace V1_0
}  // namespace hwdlnaservice
}  // namespace hardware
}  // namespace korvane
}  // namespace vendor
