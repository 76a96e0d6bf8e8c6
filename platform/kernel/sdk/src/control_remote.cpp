// The kernel service's answers to the test control calls of <simkernel/sdk_control.h>.
#include "sdk_internal.h"

namespace simkernel {
namespace sdk {
namespace {

// A control call carries values only, since bind builds each argument itself and sends back just
// the return value. The text and error that procRead delivers through pointers therefore travel in
// the result record, next to its verdict.
ProcResult procReadHere(std::string strDir, std::string strEntry, int s32TimeoutMs) {
    ProcResult st;
    st.bOk = procRead(strDir, strEntry, &st.strText, s32TimeoutMs, &st.strError);
    return st;
}

ProcResult procWriteHere(std::string strDir, std::string strEntry, std::string strLine, int s32TimeoutMs) {
    ProcResult st;
    st.bOk = procWrite(strDir, strEntry, strLine, &st.strText, s32TimeoutMs, &st.strError);
    return st;
}

// The set code is taken as 32 bits, so its width on the wire does not depend on the size of
// unsigned long.
std::pair<bool, int32_t> sysControlValueHere(uint32_t u32SetCode) {
    int32_t s32Value = 0;
    bool bOk = sysControlValue(u32SetCode, &s32Value);
    return {bOk, s32Value};
}

// Found flag, then the two words: words 5 and 7 come back as {1, 5, 7}. When the service does not
// answer, forward yields an empty vector, so check the size before indexing.
std::vector<uint32_t> sysI2cClockHere() {
    uint32_t u32Word0 = 0, u32Word1 = 0;
    bool bOk = sysI2cClock(&u32Word0, &u32Word1);
    return {bOk ? 1u : 0u, u32Word0, u32Word1};
}

// The initializer runs the binds while statics are set up. Arguments travel without type tags, so
// name, order and widths must match what the forwarding side sends.
const bool g_bBound = [] {
    remote::bind("sdk.mmzRegions", &mmzRegions);
    remote::bind("sdk.sysSetVersionWords", &sysSetVersionWords);
    remote::bind("sdk.sysSetCapability", &sysSetCapability);
    remote::bind("sdk.sysSetDieId", &sysSetDieId);
    remote::bind("sdk.sysRegister", &sysRegister);
    remote::bind("sdk.sysSetRegister", &sysSetRegister);
    remote::bind("sdk.sysWindowAttachments", &sysWindowAttachments);
    remote::bind("sdk.statRecords", &statRecords);
    remote::bind("sdk.statEvents", &statEvents);
    remote::bind("sdk.statLowDelayEvents", &statLowDelayEvents);
    remote::bind("sdk.statResetAllCount", &statResetAllCount);
    remote::bind("sdk.statSetTick", &statSetTick);
    remote::bind("sdk.memmgrRecords", &memmgrRecords);
    remote::bind("sdk.reset", &reset);
    remote::bind("sdk.modules", &modules);
    remote::bind("sdk.moduleAdd", &moduleAdd);
    remote::bind("sdk.mmzFlushAllCount", &mmzFlushAllCount);
    remote::bind("sdk.logModule", &logModule);
    remote::bind("sdk.logSetModule", &logSetModule);
    remote::bind("sdk.logSetAllToDevice", &logSetAllToDevice);
    remote::bind("sdk.logLines", &logLines);
    remote::bind("sdk.logClearLines", &logClearLines);
    remote::bind("sdk.logPushText", &logPushText);
    remote::bind("sdk.logPendingBytes", &logPendingBytes);
    remote::bind("sdk.logStoreStatus", &logStoreStatus);
    remote::bind("sdk.logSetStoreStatus", &logSetStoreStatus);
    remote::bind("sdk.logStopCount", &logStopCount);
    remote::bind("sdk.procDirs", &procDirs);
    remote::bind("sdk.procEntries", &procEntries);
    remote::bind("sdk.procSetShowBufferSize", &procSetShowBufferSize);
    remote::bind("sdk.procSetFetchWaitMs", &procSetFetchWaitMs);
    // Default arguments are lost through a function pointer: a call that omits the timeout arrives
    // as 0, not 3000.
    remote::bind("sdk.procRead", &procReadHere);
    remote::bind("sdk.procWrite", &procWriteHere);
    remote::bind("sdk.sysControlValue", &sysControlValueHere);
    remote::bind("sdk.sysI2cClock", &sysI2cClockHere);
    return true;
}();

}  // namespace
}  // namespace sdk
}  // namespace simkernel
