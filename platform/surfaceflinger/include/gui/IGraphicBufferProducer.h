// The producer side of one composer layer: whoever holds it queues frames onto that layer
// (the overlay's drawing surface, the media player).
#pragma once

#include <utils/Errors.h>
#include <utils/RefBase.h>

#include <cstddef>
#include <cstdint>

namespace android {

class ComposerConnection;

class IGraphicBufferProducer : public virtual RefBase {
public:
    IGraphicBufferProducer(const sp<ComposerConnection> &connection, uint32_t layer);
    ~IGraphicBufferProducer() override;

    uint32_t getLayerId() const { return m_u32Layer; }
    // Frames kept for the layer (1..64).
    status_t setBufferCount(int count);
    // Queues one frame of height rows of stride pixels (4 bytes each) in the given format.
    status_t queueBuffer(const void *pixels, int32_t width, int32_t height, int32_t stride, int32_t format);

private:
    sp<ComposerConnection> m_connection;
    uint32_t m_u32Layer;
};

}  // namespace android
