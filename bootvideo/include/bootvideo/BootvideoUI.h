// The overlay thread: waits for the display composer, creates the player and UI layers,
// prepares the drawing surface and redraws the views whenever their state changes.
//
// Locks (process-wide; each is a leaf, none is taken while another is held):
//   g_mtxView      the views' display state and the view references (BootvideoView.h)
//   g_mtxFinish    the finish flag
//   g_mtxReady     the ready flag
//   g_mtxSideBand  the player surface and whether the overlay has looked for it
// The overlay thread alone draws; other threads change view state and post the UI
// semaphore, which lives as long as the object.
#pragma once

#include "bootvideo/BootvideoView.h"
#include "bootvideo/SurfaceUI.h"

#include <gui/IGraphicBufferProducer.h>
#include <gui/Surface.h>
#include <lurgles/LurGLDrawSurface.h>
#include <utils/Condition.h>
#include <utils/Mutex.h>
#include <utils/Thread.h>

#include <semaphore.h>

#include <memory>
#include <string>

namespace android {

extern Mutex g_mtxFinish;
extern Mutex g_mtxReady;
extern Mutex g_mtxSideBand;
extern Condition g_mCdtSideBand;

// A counting semaphore that knows whether it exists, so a post or wait on one that does
// not is a reported failure rather than undefined behaviour.
class UiSemaphore {
public:
    UiSemaphore() = default;
    ~UiSemaphore() { Destroy(); }
    bool Init();
    void Destroy();
    bool Post();
    bool Wait();

private:
    Mutex m_lock;  // guards m_bValid against Destroy; a leaf
    bool m_bValid = false;
    sem_t m_sem;
};

class BootvideoUI : public Thread {
public:
    BootvideoUI();
    ~BootvideoUI() override;

    status_t readyToRun() override;
    bool CheckReady();
    void SetUIReady();
    sp<IGraphicBufferProducer> GetSideBand();
    void RefreshUi();
    void SetVolumeStatus(int kind, int mute, int volume);
    void SetCountdownTime(int seconds);
    void SetUIFinish();
    bool CheckExit();
    int GetDisplayOrientation();
    void Release();

private:
    bool threadLoop() override;
    void onFirstRef() override;

    void WaitSurfaceFlinger();
    void CreateSurface();
    void InitSurfacePlayer();
    void InitSurfaceUI();
    void CheckViewRefresh(int sleepUs, bool mute, bool bar, bool countdown);
    void PostUiLock();

    int m_s32BufferCount = 5;
    int m_s32FontSize = 32;
    std::string m_strFontPath = "/system/fonts/Roboto-Regular.ttf";
    bool m_bFinish = false;      // g_mtxFinish
    bool m_bReady = false;       // g_mtxReady
    bool m_bSideBandSet = false;  // g_mtxSideBand: the overlay has looked for the player surface
    int m_s32Width = 0;
    int m_s32Height = 0;
    int m_s32ViewScale = 2;
    std::unique_ptr<lurgles::LurGLDrawSurface> m_drawSurface;  // overlay thread only
    sp<SurfaceUI> m_surfaceHolder;                              // overlay thread only
    sp<Surface> m_surfacePlayer;                                // g_mtxSideBand
    sp<Surface> m_surfaceUI;                                    // overlay thread only
    sp<MuteView> m_muteView;                                    // g_mtxView
    sp<VolumeBarView> m_volumeBarView;                          // g_mtxView
    sp<CountDownView> m_countDownView;                          // g_mtxView
    UiSemaphore m_uiLock;
};

}  // namespace android
