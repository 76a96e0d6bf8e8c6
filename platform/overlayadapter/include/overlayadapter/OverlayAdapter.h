// The overlay adapter of one overlay layer: it takes the layer's buffers and geometry and
// hands back a release fence for each queued buffer.
#ifndef OVERLAYADAPTER_OVERLAYADAPTER_H
#define OVERLAYADAPTER_OVERLAYADAPTER_H

#include <cutils/native_handle.h>

#include <cstddef>
#include <cstdint>

struct LayerInfo {
    uint32_t u32Flag;                 // the client's present flag
    int32_t s32LayerId;
    uint32_t u32AdapterParam;
    const native_handle_t *pBuffer;   // used during the call only
};
static_assert(sizeof(LayerInfo) == 16, "LayerInfo is four 32-bit fields");
static_assert(offsetof(LayerInfo, pBuffer) == 12, "buffer pointer last");

struct OverlayRect {
    int32_t s32Left;
    int32_t s32Top;
    int32_t s32Right;
    int32_t s32Bottom;
};
static_assert(sizeof(OverlayRect) == 16, "OverlayRect is four int32");

// Calls may come from several threads at once. Results are 0 or a negative errno value.
class OverlayAdapter {
public:
    OverlayAdapter();
    ~OverlayAdapter();
    OverlayAdapter(const OverlayAdapter &) = delete;
    OverlayAdapter &operator=(const OverlayAdapter &) = delete;

    int32_t PrepareOverlayLayer(const LayerInfo &info);
    // Shows `buffer` (used during the call only). `fence` receives a release fence that the
    // caller owns and closes, or -1 when there is none.
    int32_t QueueBuffer(const native_handle *buffer, int32_t &fence);
    int32_t SetPosition(const OverlayRect &rect);
    int32_t SetCrop(const OverlayRect &rect);
    // 0 to 7: bit 0 flips horizontally, bit 1 vertically, bit 2 rotates by 90 degrees.
    int32_t SetTransform(uint32_t transform);

private:
    uint32_t mId;
};

#endif
