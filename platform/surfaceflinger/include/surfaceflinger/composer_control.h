// Test control of the display composer stand-in (never included by the system's code).
// Works from any process of the device: it talks to the composer's control socket.
#pragma once

#include <gui/IGraphicBufferProducer.h>

#include <cstdint>
#include <string>
#include <vector>

namespace android {
namespace composer_control {

struct LayerState {
    uint32_t u32Id = 0;
    std::string strName;
    int32_t s32Width = 0, s32Height = 0, s32Format = 0;
    uint32_t u32Flags = 0;
    int32_t s32Z = 0;
    int32_t s32BufferCount = 0;  // 0 until the producer sets it
    uint64_t u64Queued = 0;      // frames queued so far
};

struct State {
    bool bDisplay = false;
    uint32_t u32Token = 0;
    bool bMode = false;
    int32_t s32Width = 0, s32Height = 0;
    bool bProjection = false;
    int32_t s32Rotation = 0;
    int32_t s32Stack[4] = {};     // layer-stack rectangle l t r b
    int32_t s32Viewport[4] = {};  // display rectangle l t r b
    std::vector<LayerState> vecLayers;  // in creation order

    const LayerState *find(const std::string &name) const;
};

// The active mode of the display (width x height), or none: getActiveDisplayMode fails.
// The composer starts with its display present and no mode.
bool setDisplayMode(int32_t width, int32_t height);
bool clearDisplayMode();
// Without a display getPhysicalDisplayToken(0) gives null.
bool setDisplayPresent(bool present);
bool getState(State *state);
// What the composer was asked, in order: "create ID W H FORMAT FLAGS NAME", "destroy ID",
// "apply N" followed by its changes ("layer ID Z", "projection TOKEN ROT l t r b l t r b"),
// "buffercount ID N", "queue ID W H FORMAT". The newest 4096 lines are kept.
std::vector<std::string> journal();
bool clearJournal();
// The next `count` requests of `op` ("create", "queue", "mode") fail with `status`.
bool injectFailure(const std::string &op, int count, int32_t status);
// Display present without mode, no projection, no injections, empty journal (layers stay).
bool reset();
// Composes the latest frame of every layer by z with alpha into one display-sized image
// and writes it as PNG to `path` (absolute, inside the device), replacing it whole.
bool compose(const std::string &path, std::string *error = nullptr);
// A producer for a layer that another process created, so a stand-in that renders on a
// layer it was handed (the media player) can queue frames on it.
sp<IGraphicBufferProducer> producerForLayer(uint32_t layer);

}  // namespace composer_control
}  // namespace android
