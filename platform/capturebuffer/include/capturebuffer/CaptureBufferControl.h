// Test control of the capture-buffer stand-in (never included by the system's code).
//
// The region is a memfd of kCaptureBufferSize bytes whose first bytes hold
// kCaptureBufferMagic, so a process that maps a handed-out descriptor can tell it is the
// same region.
#pragma once

#include <cstddef>
#include <cstdint>

namespace android {
namespace capturebuffer_ctl {

constexpr size_t kCaptureBufferSize = 1920 * 1080 * 4;
constexpr char kCaptureBufferName[] = "ashmem";
constexpr char kCaptureBufferMagic[] = "KVCAPBUF";  // 8 bytes, no NUL stored

// false: getHidlMemoryInstance answers null (a platform without a capture buffer).
void setPresent(bool bPresent);

struct Journal {
    uint32_t u32InstanceCalls;  // getHidlMemoryInstance
    uint32_t u32HandleCalls;    // HidlMemory::getMemoryHandle
};
Journal journal();
void clearJournal();

}  // namespace capturebuffer_ctl
}  // namespace android
