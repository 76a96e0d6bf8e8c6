// libkv_dtvplg_nodestroy: a broken plug-in that exports createInstance only.
#include "SimDtvPlugin.h"

#include <dtvplugin/DtvPluginControl.h>

extern "C" __attribute__((visibility("default"))) android::DtvPlugin* createInstance() {
    return android::dtvsim::createPlugin("dvb", android::dtvplugin_ctl::kDvbMin, android::dtvplugin_ctl::kDvbMax);
}
