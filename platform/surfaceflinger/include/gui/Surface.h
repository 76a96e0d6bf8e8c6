// A native window over one layer's producer, with CPU locking of its frames.
#pragma once

#include <gui/IGraphicBufferProducer.h>
#include <system/window.h>
#include <utils/Mutex.h>

#include <vector>

namespace android {

class Surface : public ANativeWindow, public virtual RefBase {
public:
    Surface(const sp<IGraphicBufferProducer> &producer, int32_t width, int32_t height, int32_t format);
    ~Surface() override;

    sp<IGraphicBufferProducer> getIGraphicBufferProducer() const { return m_producer; }
    int32_t getWidth() const { return m_s32Width; }
    int32_t getHeight() const { return m_s32Height; }
    int32_t getFormat() const { return m_s32Format; }
    int getBufferCount() const;

    // Hands out the next frame to draw into (cleared to transparent); unlockAndPost queues it.
    status_t lock(ANativeWindow_Buffer *outBuffer, ARect *inOutDirtyBounds);
    status_t unlockAndPost();

private:
    static int hookPerform(ANativeWindow *window, int operation, ...);

    sp<IGraphicBufferProducer> m_producer;
    int32_t m_s32Width;
    int32_t m_s32Height;
    int32_t m_s32Format;
    mutable Mutex m_lock;  // guards the fields below
    int m_s32BufferCount = 0;
    bool m_bLocked = false;
    std::vector<uint8_t> m_vecFrame;
};

}  // namespace android
