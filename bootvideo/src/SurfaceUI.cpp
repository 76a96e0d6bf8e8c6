// The messages of this unit carry no tag.
#include "bootvideo/SurfaceUI.h"

#include <android-base/properties.h>
#include <log/log.h>

namespace android {

namespace {

// Prepares two display-sized layers on physical display 0, one for the video and one for the UI
// above it. CreateSurface reads the active mode, shrinks it to the graphics limits, swaps the
// sides for a quarter turn, then creates and stacks the layers. The limits and the final size are
// kept in members, so the limits must be loaded before limitSurfaceSize runs.
constexpr int32_t kPlayerLayerZ = 0x3fffffff;
// Exactly one above kPlayerLayerZ, which puts the UI over the video; keep this order if either
// number changes.
constexpr int32_t kUiLayerZ = 0x40000000;
constexpr PixelFormat kLayerFormat = PIXEL_FORMAT_BGRA_8888;

}  // namespace

SurfaceUI::SurfaceUI()
    : m_playerControl(nullptr),
      m_uiControl(nullptr),
      m_s32Width(0),
      m_s32Height(0),
      m_s32MaxGraphicsWidth(0),
      m_s32MaxGraphicsHeight(0) {}

SurfaceUI::~SurfaceUI() = default;

int SurfaceUI::GetDisplayOrientation() {
    // An unset property counts as landscape; the match is exact and case-sensitive, and other text
    // gives -1.
    std::string value = base::GetProperty("persist.prop.screenorientation", "landscape");
    if (value == "landscape") return 0;
    if (value == "portrait") return 1;
    if (value == "seascape") return 2;
    if (value == "upsideDown") return 3;
    ALOGE("GetDisplayOrientation: value is %s", value.c_str());
    return -1;
}

ui::Size SurfaceSverUI::limitSurfaceSize(int w, int h) {
    // Returned unchanged, since a zero height would make the ratio below a division by zero.
    if (w <= 0 || h <= 0) {
        return ui::Size{w, h};
    }
    float ratio = static_cast<float>(w) / static_cast<float>(h);
    if (m_s32MaxGraphicsWidth != 0 && m_s32MaxGraphicsWidth < w) {
        w = m_s32MaxGraphicsWidth;
        h = static_cast<int>(static_cast<float>(w) / ratio);
    }
    // Tests the height already reduced by the width step. With limits 1920 and 720, 4096x2048
    // (ratio 2) first becomes 1920x960, then 1440x720. This step can only narrow the width
    // further, so the width limit still holds.
    if (m_s32MaxGraphicsHeight != 0 && m_s32MaxGraphicsHeight < h) {
        h = m_s32MaxGraphicsHeight;
        w = static_cast<int>(ratio * static_cast<float>(h));
    }
    return ui::Size{w, h};
}

int SurfaceSverUI::CreateSurface() {
    SurfaceComposerClient::Transaction transaction;
    sp<SurfaceComposerClient> client = new SurfaceComposerClient();
    sp<DisplayToken> token = SurfaceComposerClient::getPhysicalDisplayToken(0);
    if (token == nullptr) {
        ALOGE("CreateSurface: token is NULL");
        return 0;
    }
    ui::DisplayMode mode;
    if (SurfaceComposerClient::getActiveDisplayMode(token, &mode) != NO_ERROR) {
        ALOGE("CreateSurface: getActiveDisplayMode failure");
        return 0;
    }
    m_s32MaxGraphicsWidth = static_cast<int>(base::GetIntProperty("ro.surface_flinger.max_graphics_width", 0));
    m_s32MaxGraphicsHeight = static_cast<int>(base::GetIntProperty("ro.surface_flinger.max_graphics_height", 0));
    ui::Size size = limitSurfaceSize(mode.resolution.getWidth(), mode.resolution.getHeight());
    m_s32Width = size.width;
    m_s32Height = size.height;

    int orientation = GetDisplayOrientation();
    // Odd values are quarter turns, so 1920x1080 becomes 1080x1920. The limits were applied before
    // this swap, to the unrotated mode.
    if (orientation == 1 || orientation == 3) {
        int w = m_s32Width;
        m_s32Width = m_s32Height;
        m_s32Height = w;
    }
    // With -1 the projection is left alone and the layers keep the unrotated size.
    if (orientation >= 0 && orientation <= 3) {
        ALOGI("CreateSurface: Reset display size[%d*%d] orentation[%d]", m_s32Width, m_s32Height, orientation);
        Rect rect(0, 0, m_s32Width, m_s32Height);
        transaction.setDisplayProjection(token, ui::toRotation(orientation), rect, rect);
    }
    m_playerControl = client->createSurface(String8("Bootvideo_Player"), m_s32Width, m_s32Height, kLayerFormat, 0,
                                            nullptr, LayerMetadata());
    m_uiControl = client->createSurface(String8("Bootvideo_UI"), m_s32Width, m_s32Height, kLayerFormat, 0, nullptr,
                                        LayerMetadata());
    // A layer the composer refused stays empty; the other one is still placed.
    transaction.setLayer(m_playerControl, kPlayerLayerZ);
    transaction.apply();
    transaction.setLayer(m_uiControl, kUiLayerZ);
    transaction.apply();
    if (m_playerControl == nullptr || m_uiControl == nullptr) {
        ALOGE("CreateSurface: createSurface failure");
        return 0;
    }
    return 1;
}

}  // namespace android
