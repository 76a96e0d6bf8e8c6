// The stand-in's av table. Its operations are not built yet: the getter answers null,
// as a platform without this area does.
#include <hal/hal_av.h>

extern "C" _AV_DEVICE_S* getAVDevice(void) { return nullptr; }
