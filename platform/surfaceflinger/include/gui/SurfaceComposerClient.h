// The display composer's client API: display tokens and modes, layers, transactions.
// The composer runs in its own process (/system/bin/kvsurfaceflinger); every call here is
// a request over its socket.
#pragma once

#include <gui/SurfaceControl.h>
#include <ui/DisplayMode.h>
#include <ui/Rect.h>
#include <ui/Rotation.h>
#include <utils/Errors.h>
#include <utils/RefBase.h>
#include <utils/String8.h>

#include <vector>

namespace android {

// Names one physical display of the composer.
class DisplayToken : public virtual RefBase {
public:
    explicit DisplayToken(uint32_t id) : m_u32Id(id) {}
    uint32_t getId() const { return m_u32Id; }

private:
    uint32_t m_u32Id;
};

struct LayerMetadata {};

class SurfaceComposerClient : public virtual RefBase {
public:
    SurfaceComposerClient();
    ~SurfaceComposerClient() override;

    // NO_ERROR once connected to the composer.
    status_t initCheck() const;

    static sp<DisplayToken> getPhysicalDisplayToken(PhysicalDisplayId displayId);
    static status_t getActiveDisplayMode(const sp<DisplayToken> &display, ui::DisplayMode *mode);

    sp<SurfaceControl> createSurface(const String8 &name, uint32_t w, uint32_t h, PixelFormat format,
                                     uint32_t flags = 0, const sp<SurfaceControl> &parent = nullptr,
                                     LayerMetadata metadata = LayerMetadata(),
                                     uint32_t *outTransformHint = nullptr);

    class Transaction {
    public:
        Transaction &setLayer(const sp<SurfaceControl> &sc, int32_t z);
        Transaction &setDisplayProjection(const sp<DisplayToken> &token, ui::Rotation orientation,
                                          const Rect &layerStackRect, const Rect &displayRect);
        // Sends the changes gathered since the last apply, in the order they were made.
        status_t apply(bool synchronous = false);

    private:
        struct Change {
            uint32_t u32Kind;
            uint32_t u32Target;
            int32_t s32Args[9];
        };
        std::vector<Change> m_vecChanges;
        std::vector<sp<SurfaceControl>> m_vecControls;
    };

private:
    sp<ComposerConnection> m_connection;
};

}  // namespace android
