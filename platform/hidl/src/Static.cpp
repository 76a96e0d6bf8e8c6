// The process-wide tables. Each lives from its first use to the end of the process, so
// that package libraries may register from their load-time constructors in any order.
#include <hidl/Static.h>

namespace android {
namespace hardware {
namespace details {

BnConstructorMap& getBnConstructorMap() {
    static BnConstructorMap* map = new BnConstructorMap();
    return *map;
}

BsConstructorMap& getBsConstructorMap() {
    static BsConstructorMap* map = new BsConstructorMap();
    return *map;
}

static BnMap* bnMap() {
    static BnMap* map = new BnMap();
    return map;
}

BnMap* const gBnMap = bnMap();

}  // namespace details
}  // namespace hardware
}  // namespace android
