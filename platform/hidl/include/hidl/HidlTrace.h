// HAL runtime: trace sections of the generated code. The calls keep the names of the
// platform's trace library; on this host they go through the runtime so that the HAL tag
// can be enabled and the sections read (test control: <hidl/test/TraceControl.h>).
#pragma once

#include <cstdint>

namespace android {
namespace hardware {
namespace details {

uint64_t atrace_get_enabled_tags();
void atrace_begin_body(const char* name);
void atrace_end_body();

}  // namespace details
}  // namespace hardware
}  // namespace android

#include <hidl/HidlTransportConstants.h>

namespace android {
namespace hardware {
namespace details {

// A section opens only while the HAL tag is enabled at that moment, and closes only while
// it is enabled at the closing moment; the tag is read anew each time.
inline void hidlTraceBegin(const char* name) {
    if (atrace_get_enabled_tags() & kHalTraceTag) atrace_begin_body(name);
}
inline void hidlTraceEnd() {
    if (atrace_get_enabled_tags() & kHalTraceTag) atrace_end_body();
}

class ScopedHidlTrace {
public:
    explicit ScopedHidlTrace(const char* name) { hidlTraceBegin(name); }
    ~ScopedHidlTrace() { hidlTraceEnd(); }
    ScopedHidlTrace(const ScopedHidlTrace&) = delete;
    ScopedHidlTrace& operator=(const ScopedHidlTrace&) = delete;
};

}  // namespace details
}  // namespace hardware
}  // namespace android
