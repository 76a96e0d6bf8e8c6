// The simulated DTV plug-in core shared by the plug-in libraries (internal).
#pragma once

#include <dtvplugin/DtvPlugin.h>

#include <cstdint>

namespace android {
namespace dtvsim {

DtvPlugin* createPlugin(const char* pszName, uint32_t u32Min, uint32_t u32Max);
void destroyPlugin(DtvPlugin* pPlugin);
// A createInstance that answers null still shows in the journal.
void recordNullCreate(const char* pszName);

}  // namespace dtvsim
}  // namespace android
