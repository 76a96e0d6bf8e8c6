// The display composer's socket protocol (SOCK_SEQPACKET, one request and one reply per
// message; a queued frame's pixels travel as a sealed memfd with SCM_RIGHTS).
#pragma once

#include <cstddef>
#include <cstdint>

namespace android {
namespace composer {

constexpr const char kSocketPath[] = "/dev/socket/kvsurfaceflinger";
constexpr const char kControlPath[] = "/dev/socket/kvsurfaceflinger.ctl";

// What one client can make the composer hold.
constexpr uint32_t kMaxConnections = 32;
constexpr uint32_t kMaxLayersPerClient = 32;
constexpr uint32_t kMaxLayers = 128;
constexpr uint32_t kMaxChangesPerTransaction = 64;
constexpr int32_t kMaxLayerSide = 8192;
constexpr int32_t kMaxBufferCount = 64;
constexpr size_t kMaxNameLength = 63;
constexpr size_t kMaxJournalLines = 4096;
constexpr uint32_t kDisplayToken = 0x1d0001;  // the one physical display's token

enum Code : uint32_t {
    kGetDisplayToken = 1,  // s32Args[0] = physical display id -> values[0] = token or 0
    kGetActiveMode = 2,    // u32Target = token -> values[0..1] = width, height
    kCreateSurface = 3,    // szName, s32Args = w, h, format, flags -> values[0] = layer id
    kDestroySurface = 4,   // u32Target = layer
    kApply = 5,            // u32ChangeCount changes follow
    kSetBufferCount = 6,   // u32Target = layer, s32Args[0] = count
    kQueueBuffer = 7,      // u32Target = layer, s32Args = w, h, stride, format; one fd
};

enum ChangeKind : uint32_t {
    kChangeLayer = 1,       // u32Target = layer, s32Args[0] = z
    kChangeProjection = 2,  // u32Target = token, s32Args = rotation, layer-stack l t r b, display l t r b
};

struct WireChange {
    uint32_t u32Kind;
    uint32_t u32Target;
    int32_t s32Args[9];
};
static_assert(sizeof(WireChange) == 44, "change record");
static_assert(offsetof(WireChange, s32Args) == 8, "change record");

struct WireRequest {
    uint32_t u32Code;
    uint32_t u32Target;
    int32_t s32Args[4];
    char szName[kMaxNameLength + 1];
    uint32_t u32ChangeCount;
};
static_assert(sizeof(WireRequest) == 92, "request record");
static_assert(offsetof(WireRequest, szName) == 24, "request record");
static_assert(offsetof(WireRequest, u32ChangeCount) == 88, "request record");

constexpr size_t kMaxRequestSize = sizeof(WireRequest) + kMaxChangesPerTransaction * sizeof(WireChange);

struct WireReply {
    int32_t s32Status;
    int32_t s32Values[3];
};
static_assert(sizeof(WireReply) == 16, "reply record");

}  // namespace composer
}  // namespace android
