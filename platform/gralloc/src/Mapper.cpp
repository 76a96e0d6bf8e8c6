// The mapper lookup: a per-process table that is empty on this device.
#include <android/hardware/graphics/mapper/2.0/IMapper.h>
#include <gralloc/mapper_control.h>

#include <map>
#include <mutex>

namespace android {
namespace hardware {
namespace graphics {
namespace mapper {
namespace V2_0 {

const char *IMapper::descriptor = "android.hardware.graphics.mapper@2.0::IMapper";

namespace {

struct Table {
    std::mutex lock;  // guards both members
    std::map<std::string, sp<IMapper>> instances;
    std::vector<gralloc::control::Lookup> lookups;
};

Table &table() {
    static Table *t = new Table;  // never destroyed: lookups may run during exit
    return *t;
}

}  // namespace

sp<IMapper> IMapper::getService(const std::string &serviceName, bool getStub) {
    Table &t = table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.instances.find(serviceName);
    sp<IMapper> found = it == t.instances.end() ? nullptr : it->second;
    t.lookups.push_back({serviceName, getStub, found != nullptr});
    return found;
}

}  // namespace V2_0
}  // namespace mapper
}  // namespace graphics
}  // namespace hardware
}  // namespace android

namespace gralloc {
namespace control {

using ::android::hardware::graphics::mapper::V2_0::IMapper;

void installMapper(const std::string &name, const ::android::sp<IMapper> &mapper) {
    auto &t = ::android::hardware::graphics::mapper::V2_0::table();
    std::lock_guard<std::mutex> g(t.lock);
    if (mapper == nullptr) t.instances.erase(name);
    else t.instances[name] = mapper;
}

std::vector<Lookup> lookups() {
    auto &t = ::android::hardware::graphics::mapper::V2_0::table();
    std::lock_guard<std::mutex> g(t.lock);
    return t.lookups;
}

void reset() {
    auto &t = ::android::hardware::graphics::mapper::V2_0::table();
    std::lock_guard<std::mutex> g(t.lock);
    t.instances.clear();
    t.lookups.clear();
}

}  // namespace control
}  // namespace gralloc
