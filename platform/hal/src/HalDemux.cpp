// The stand-in's demux table. Its operations are not built yet: the getter answers null,
// as a platform without this area does.
#include <hal/hal_demux.h>

extern "C" _DEMUX_DEVICE_S* getDemuxDevice(void) { return nullptr; }
