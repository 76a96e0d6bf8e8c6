// The overlay's views: the mute icon, the volume bar with its number, and the countdown.
// Their display state is guarded by g_mtxView; DrawView copies it under that lock and draws
// from the copy, so drawing never races a state change.
#pragma once

#include <lurgles/LurGLDrawSurface.h>
#include <utils/Mutex.h>
#include <utils/RefBase.h>

#include <cstdint>
#include <string>

namespace android {

// Guards every view's display state. A leaf: nothing else is locked while it is held.
extern Mutex g_mtxView;

class BaseView : public RefBase {
public:
    static const std::string VIEW_PNG_PATH;

    BaseView(uint16_t width, uint16_t height, uint16_t scale);
    ~BaseView() override;

    virtual bool InitView() = 0;
    virtual void DrawView(lurgles::LurGLDrawSurface *surface) = 0;

    // 1 and a bitmap of width x height RGBA pixels (format 9, source rectangle the whole
    // image), or 0. The pixels belong to the caller (FreePNG).
    static int DecodePNG(lurgles::TagLurBitmapInfo &bitmap, const std::string &path);
    static void FreePNG(lurgles::TagLurBitmapInfo &bitmap);

protected:
    int ViewScale() const;  // min(scale, 2)

    float m_fHalf = 0.5f;
    uint16_t m_u16Width;
    uint16_t m_u16Height;
    uint16_t m_u16Scale;
};

class MuteView : public BaseView {
public:
    static const std::string MUTE_PNG_NAME;

    MuteView(uint16_t width, uint16_t height, uint16_t scale);
    ~MuteView() override;

    bool InitView() override;
    void DrawView(lurgles::LurGLDrawSurface *surface) override;
    // Caller holds g_mtxView.
    void SetMuteInfo(bool show, bool muted);

    // The fields below are the view's display state (g_mtxView) and its image.
    bool m_bShow = false;
    bool m_bMuted = false;
    lurgles::TagLurBitmapInfo m_stBitmap{};
};

class VolumeBarView : public BaseView {
public:
    static const std::string VOLUME_PNG_NAME;

    VolumeBarView(uint16_t width, uint16_t height, uint16_t scale);
    ~VolumeBarView() override;

    bool InitView() override;
    void DrawView(lurgles::LurGLDrawSurface *surface) override;
    // Caller holds g_mtxView.
    void SetVolumeInfo(bool show, int volume);
    void SetVolumeBarW(int width) { m_s32BarWidth = width; }
    void SetVolumeBarX(int x) { m_s32BarX = x; }
    int GetVolumeBarW() const { return m_s32BarWidth; }
    int GetVolumeBarX() const { return m_s32BarX; }

    // What one pass draws, copied under g_mtxView.
    struct DrawState {
        lurgles::TagLurBitmapInfo stPanel;
        lurgles::TagLurTextInfo stText;
        lurgles::TagLurRectInfo stTextRect;
        lurgles::TagLurRectInfo stBar;
        lurgles::TagLurRoundInfo stLeft;
        lurgles::TagLurRoundInfo stRight;
        bool bShow;
        int s32Volume;
        uint16_t au16Text[10];
    };

    float m_fPanelShare = 0.625f;
    float m_fNumberShare = 0.9f;
    float m_fBarHeightShare = 0.333f;
    float m_fBarWidthShare = 0.725f;
    float m_fFullVolume = 100.0f;
    uint32_t m_u32Color = 0xFFFFCC33;
    lurgles::TagLurBitmapInfo m_stPanel{};
    lurgles::TagLurTextInfo m_stText{};
    lurgles::TagLurRectInfo m_stTextRect{};
    lurgles::TagLurRectInfo m_stBar{};
    lurgles::TagLurRoundInfo m_stLeft{};
    lurgles::TagLurRoundInfo m_stRight{};
    bool m_bShow = false;
    int m_s32Volume = 0;
    int m_s32BarWidth = 0;
    int m_s32BarX = 0;
    uint16_t m_au16Text[10];
};

class CountDownView : public BaseView {
public:
    static const std::string COUNTDOWN_BG_NAME;
    static const std::string COUNTDOWN_CH_NAME;
    static const std::string COUNTDOWN_EN_NAME;

    CountDownView(uint16_t width, uint16_t height, uint16_t scale);
    ~CountDownView() override;

    bool InitView() override;
    void DrawView(lurgles::LurGLDrawSurface *surface) override;
    // Caller holds g_mtxView.
    void SetRemainTime(int seconds);
    std::string GetTextPngPath();

    float m_fCaptionShare = 0.7f;
    int m_s32Remain = 0;
    char m_szTime[10];
    uint16_t m_au16Text[10];
    lurgles::TagLurBitmapInfo m_stBackground{};
    lurgles::TagLurBitmapInfo m_stCaption{};
    lurgles::TagLurTextInfo m_stText{};
    lurgles::TagLurRectInfo m_stTextRect{};
};

}  // namespace android
