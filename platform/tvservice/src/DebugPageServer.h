// The simulated middleware's side of the debug console's shared page "/data/vendor/.tv".
#pragma once

namespace android {
class TVService;
namespace tvsim {

// The first service of the process starts the page server; the server answers with the
// newest attached service until it detaches.
void debugPageAttach(TVService* pService);
void debugPageDetach(TVService* pService);

}  // namespace tvsim
}  // namespace android
