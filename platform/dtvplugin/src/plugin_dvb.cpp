// libkv_dtvplg: the simulated DVB plug-in.
#include "SimDtvPlugin.h"

#include <dtvplugin/DtvPluginControl.h>

// Exports the two C entry points over the shared simulation; its range ends at 0xFFF, so command
// 0x1000 falls outside it.
extern "C" __attribute__((visibility("default"))) android::DtvPlugin* createInstance() {
    return android::dtvsim::createPlugin("dvb", android::dtvplugin_ctl::kDvbMin, android::dtvplugin_ctl::kDvbMax);
}

extern "C" __attribute__((visibility("default"))) void destroyInstance(android::DtvPlugin* pPlugin) {
    android::dtvsim::destroyPlugin(pPlugin);
}
