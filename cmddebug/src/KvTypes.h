// The middleware's basic types as the console uses them.
#pragma once

namespace android {

typedef int KV_BOOL;
#ifndef KV_TRUE
#define KV_TRUE 1
#define KV_FALSE 0
#endif

}  // namespace android
