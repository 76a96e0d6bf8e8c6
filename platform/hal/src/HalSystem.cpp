// The stand-in's system table. Its operations are not built yet: the getter answers null,
// as a platform without this area does.
#include <hal/hal_system.h>

extern "C" _SYSTEM_DEVICE_S* getSystemDevice(void) { return nullptr; }
