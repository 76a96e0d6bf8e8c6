// libkv_dtvatscplg: the simulated ATSC plug-in.
#include "SimDtvPlugin.h"

#include <dtvplugin/DtvPluginControl.h>

// Exports the two C entry points over the shared simulation, with an object that takes commands
// 0x100 to 0x1FFF inclusive.
extern "C" __attribute__((visibility("default"))) android::DtvPlugin* createInstance() {
    return android::dtvsim::createPlugin("atsc", android::dtvplugin_ctl::kAtscMin, android::dtvplugin_ctl::kAtscMax);
}

extern "C" __attribute__((visibility("default"))) void destroyInstance(android::DtvPlugin* pPlugin) {
    android::dtvsim::destroyPlugin(pPlugin);
}
