// Test control of the HAL runtime stand-in: the trace hook and the instrumentation
// registry. System code never includes this header.
#pragma once

#include <hidl/HidlInstrumentor.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kv {
namespace hidltest {

// Trace tags reported as enabled on top of what the platform's trace library reports.
void setForcedTraceTags(uint64_t tags);

// One trace call as the runtime saw it: "B:<name>" for a begin, "E" for an end, with the
// thread that made it.
struct TraceRecord {
    std::string text;
    int tid;
};
void startTraceJournal();
std::vector<TraceRecord> takeTraceJournal();  // and clears it
void stopTraceJournal();

// Callbacks that every instrumentor configured afterwards (constructed, or reconfigured by
// setHALInstrumentation) takes; an empty list disables instrumentation.
void setInstrumentationCallbacks(const std::vector<android::hardware::details::InstrumentationCallback>& callbacks);

// Service lookups and registrations as the runtime was asked them: "get <descriptor>/<instance>
// retry=<0|1> stub=<0|1>" and "register <descriptor>/<instance>" (the descriptor given,
// not every entry of the chain).
void startServiceJournal();
std::vector<std::string> takeServiceJournal();  // and clears it
void stopServiceJournal();

// Lookups give null (as when no service is registered) and registrations fail with
// `registerError` while set; OK clears both.
void setServiceFailure(bool lookupsFail, int registerError);

}  // namespace hidltest
}  // namespace kv
