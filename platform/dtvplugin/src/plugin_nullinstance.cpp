// libkv_dtvplg_nullinstance: a plug-in whose createInstance fails.
#include "SimDtvPlugin.h"

// Notes the attempt under the name null, then returns no object, while the destroyInstance export
// still resolves as usual.
extern "C" __attribute__((visibility("default"))) android::DtvPlugin* createInstance() {
    android::dtvsim::recordNullCreate("null");
    return nullptr;
}

extern "C" __attribute__((visibility("default"))) void destroyInstance(android::DtvPlugin* pPlugin) {
    android::dtvsim::destroyPlugin(pPlugin);
}
