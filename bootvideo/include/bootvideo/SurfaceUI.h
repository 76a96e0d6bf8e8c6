// The boot video's two display layers, "Bootvideo_Player" and "Bootvideo_UI" above it,
// and the size they were made at.
#pragma once

#include <gui/SurfaceComposerClient.h>
#include <gui/SurfaceControl.h>
#include <ui/DisplayMode.h>
#include <utils/RefBase.h>

namespace android {

class SurfaceUI : public RefBase {
public:
    SurfaceUI();
    ~SurfaceUI() override;

    // 1 when both layers exist, else 0.
    virtual int CreateSurface() = 0;
    // 0 landscape, 1 portrait, 2 seascape, 3 upside down, -1 any other setting.
    int GetDisplayOrientation();

    sp<SurfaceControl> m_playerControl;
    sp<SurfaceControl> m_uiControl;
    int m_s32Width;
    int m_s32Height;
    int m_s32MaxGraphicsWidth;
    int m_s32MaxGraphicsHeight;
};

class SurfaceSverUI : public SurfaceUI {
public:
    int CreateSurface() override;
    // The display size w x h within the maximum graphics size, keeping its aspect ratio.
    ui::Size limitSurfaceSize(int w, int h);
};

}  // namespace android
