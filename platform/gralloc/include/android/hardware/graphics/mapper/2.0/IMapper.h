// The graphics buffer mapper 2.0, as far as the vendor layer uses it: looking up the
// instance and importing a buffer handle. On this device no mapper is registered unless a
// test installs one (see <gralloc/mapper_control.h>).
#ifndef ANDROID_HARDWARE_GRAPHICS_MAPPER_V2_0_IMAPPER_H
#define ANDROID_HARDWARE_GRAPHICS_MAPPER_V2_0_IMAPPER_H

#include <hidl/HidlSupport.h>
#include <hidl/Status.h>
#include <utils/RefBase.h>
#include <utils/StrongPointer.h>

#include <cstdint>
#include <functional>
#include <string>

namespace android {
namespace hardware {
namespace graphics {
namespace mapper {
namespace V2_0 {

enum class Error : int32_t {
    NONE = 0,
    BAD_DESCRIPTOR = 1,
    BAD_BUFFER = 2,
    BAD_VALUE = 3,
    NO_RESOURCES = 5,
    UNSUPPORTED = 7,
};

class IMapper : public virtual ::android::RefBase {
public:
    static const char *descriptor;  // "android.hardware.graphics.mapper@2.0::IMapper"

    virtual ~IMapper() {}

    using importBuffer_cb = std::function<void(Error error, void *buffer)>;
    // Imports a raw handle (its descriptors are duplicated); the buffer is freed by freeBuffer.
    virtual ::android::hardware::Return<void> importBuffer(const ::android::hardware::hidl_handle &rawHandle,
                                                           importBuffer_cb _hidl_cb) = 0;
    virtual ::android::hardware::Return<Error> freeBuffer(void *buffer) = 0;

    // The instance of that name, or null when there is none. getStub: passthrough only.
    static ::android::sp<IMapper> getService(const std::string &serviceName = "default", bool getStub = false);
};

}  // namespace V2_0
}  // namespace mapper
}  // namespace graphics
}  // namespace hardware
}  // namespace android

#endif
