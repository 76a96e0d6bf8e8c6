// One layer of the display composer; the layer goes when its last control goes.
#pragma once

#include <gui/Surface.h>
#include <utils/String8.h>

namespace android {

class SurfaceControl : public virtual RefBase {
public:
    SurfaceControl(const sp<ComposerConnection> &connection, uint32_t layer, const String8 &name,
                   int32_t width, int32_t height, int32_t format);
    ~SurfaceControl() override;

    sp<Surface> getSurface();
    uint32_t getLayerId() const { return m_u32Layer; }
    const String8 &getName() const { return m_strName; }

private:
    sp<ComposerConnection> m_connection;
    uint32_t m_u32Layer;
    String8 m_strName;
    int32_t m_s32Width;
    int32_t m_s32Height;
    int32_t m_s32Format;
    Mutex m_lock;  // guards m_surface
    sp<Surface> m_surface;
};

}  // namespace android
