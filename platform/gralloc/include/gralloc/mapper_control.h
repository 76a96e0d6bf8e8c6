// Test control of the graphics buffer mapper stand-in: install an instance (none by
// default) and read which lookups were made. Only tests include this header.
#ifndef GRALLOC_MAPPER_CONTROL_H
#define GRALLOC_MAPPER_CONTROL_H

#include <android/hardware/graphics/mapper/2.0/IMapper.h>

#include <string>
#include <vector>

namespace gralloc {
namespace control {

// `mapper` answers IMapper::getService(name, ...) of this process; null removes it.
void installMapper(const std::string &name, const ::android::sp<::android::hardware::graphics::mapper::V2_0::IMapper> &mapper);

struct Lookup {
    std::string name;
    bool getStub = false;
    bool found = false;
};
std::vector<Lookup> lookups();
// No mapper and no lookups.
void reset();

}  // namespace control
}  // namespace gralloc

#endif
