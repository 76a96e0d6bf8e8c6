/*
 * Test control of the simulated virtual-input device (/dev/vinput): the events that
 * reached it, from every process of the device, in the order they arrived.
 *
 * The driver serves the report request 0x40046901, whose record is 16 bytes (four
 * int32); it journals every request it gets. Injected results and failures are
 * <simkernel/sim_control.h>'s (they act on the device's kernel).
 *
 * Link a test with kv_vinput_sim. Only tests include this header, never the system's code.
 */
#ifndef SIMKERNEL_VINPUT_CONTROL_H
#define SIMKERNEL_VINPUT_CONTROL_H

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace simkernel {
namespace vinput {

extern const char kVinputPath[];  // "/dev/vinput"
constexpr unsigned long kReportRequest = 0x40046901ul;
constexpr size_t kReportRecordSize = 16;

struct Event {
    pid_t s32Pid = 0;            // the process that made the request
    int s32Fd = -1;              // its descriptor
    unsigned long ulRequest = 0;
    std::vector<uint8_t> vecRecord;  // the report record as the driver read it; empty otherwise
    long lResult = 0;            // what the driver answered (>= 0, or -errno)

    // The record's int32 word i (0 to 3); 0 when there is no record.
    int32_t word(size_t i) const;
};

// Every request that reached the device's virtual-input driver, oldest first (the newest
// 10000 are kept), from every process of the device.
std::vector<Event> events();
void clearEvents();

}  // namespace vinput
}  // namespace simkernel

#endif
