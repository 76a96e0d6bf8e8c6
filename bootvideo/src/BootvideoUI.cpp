// Runs the overlay on its own thread, from layer creation to teardown. readyToRun waits for
// SurfaceFlinger, creates the layers, publishes the player surface for GetSideBand and prepares
// GL; threadLoop then builds the views, draws on request and releases the surfaces. Other threads
// never draw: they change view state under g_mtxView or the finish flag under g_mtxFinish, then
// post the semaphore to ask for a pass. Ending the overlay uses the same path, with SetUIFinish
// setting the flag and waking the thread.
#define LOG_TAG "BootVideo"

#include "bootvideo/BootvideoUI.h"

#include "bootvideo/BootvideoConfiger.h"

#include <android-base/properties.h>
#include <log/log.h>
#include <system/window.h>

#include <unistd.h>

#include <cerrno>

namespace android {

// g_mtxFinish guards m_bFinish, g_mtxReady guards m_bReady, and g_mtxSideBand guards
// m_surfacePlayer with m_bSideBandSet. The code here never takes one of them while holding
// another; keeping it so rules out lock-order deadlocks.
Mutex g_mtxFinish;
Mutex g_mtxReady;
Mutex g_mtxSideBand;
Condition g_mCdtSideBand(Condition::PRIVATE);

namespace {

constexpr int kOverlayPriority = -4;
constexpr int kInitFlags = 127;
// 50 ms before each pass limits drawing to 20 passes a second.
constexpr int kRefreshSleepUs = 50000;

}  // namespace

// ---------------------------------------------------------------- UI semaphore

bool UiSemaphore::Init() {
    Mutex::Autolock guard(m_lock);
    // The count starts at 0, so the first Wait blocks until a Post. A repeated Init leaves a live
    // semaphore and its count alone.
    if (!m_bValid) {
        m_bValid = sem_init(&m_sem, 0, 0) == 0;
    }
    return m_bValid;
}

// Clearing the flag makes a second Destroy harmless and lets a late Post return false without
// touching the semaphore.
void UiSemaphore::Destroy() {
    Mutex::Autolock guard(m_lock);
    if (m_bValid) {
        sem_destroy(&m_sem);
        m_bValid = false;
    }
}

// The lock keeps Destroy from running between the check and sem_post. Posts add up: three of them
// allow three waits to pass.
bool UiSemaphore::Post() {
    Mutex::Autolock guard(m_lock);
    return m_bValid && sem_post(&m_sem) == 0;
}

bool UiSemaphore::Wait() {
    {
        // Just the check is locked. Sleeping in sem_wait with m_lock held would block Post, and
        // nothing could then wake the waiter.
        Mutex::Autolock guard(m_lock);
        if (!m_bValid) return false;
    }
    // Destroyed only with the object, which the waiting thread keeps alive.
    int rc;
    // A signal can interrupt sem_wait with EINTR; that is no post, so the wait starts again.
    while ((rc = sem_wait(&m_sem)) != 0 && errno == EINTR) {
    }
    return rc == 0;
}

// ---------------------------------------------------------------- BootvideoUI

BootvideoUI::BootvideoUI() : Thread(true) {
    if (!m_uiLock.Init()) {
        ALOGE("InitUiLock: create g_uiLock semaphore failure");
    }
}

BootvideoUI::~BootvideoUI() { m_uiLock.Destroy(); }

// Thread::run takes a strong reference to the object, so it starts here, once a first owner
// exists, and not in the constructor. The object must therefore be held by sp.
void BootvideoUI::onFirstRef() { run("BootvideoUI", kOverlayPriority, 0); }

void BootvideoUI::WaitSurfaceFlinger() {
    int retry = 0;
    // Waits without a time limit, because no layer can be created before SurfaceFlinger runs. An
    // unset property reads as empty and keeps the loop going; a log line appears every tenth try,
    // about every 500 ms.
    while (base::GetProperty("init.svc.surfaceflinger", "").compare(0, 7, "running") != 0) {
        usleep(50000);
        ++retry;
        if (retry % 10 == 0) {
            ALOGI("WaitSurfaceFlinger: retry[%d]", retry);
        }
    }
}

void BootvideoUI::CreateSurface() {
    m_surfaceHolder = new SurfaceSverUI();
    m_surfaceHolder->CreateSurface();
    // The views take their layout from this size, so it must be known before threadLoop builds
    // them.
    m_s32Width = m_surfaceHolder->m_s32Width;
    m_s32Height = m_surfaceHolder->m_s32Height;
}

void BootvideoUI::InitSurfacePlayer() {
    // Surface and flag change under one lock, so a woken GetSideBand sees both. This runs before
    // the GL setup, so the video does not wait for fonts or contexts.
    Mutex::Autolock guard(g_mtxSideBand);
    if (m_surfaceHolder != nullptr && m_surfaceHolder->m_playerControl != nullptr) {
        m_surfacePlayer = m_surfaceHolder->m_playerControl->getSurface();
    }
    // Set even without a player layer, so GetSideBand does not wait for one.
    m_bSideBandSet = true;
    g_mCdtSideBand.broadcast();
}

void BootvideoUI::InitSurfaceUI() {
    if (m_surfaceHolder == nullptr || m_surfaceHolder->m_uiControl == nullptr) {
        return;
    }
    m_surfaceUI = m_surfaceHolder->m_uiControl->getSurface();
    ANativeWindow *window = m_surfaceUI.get();
    int ret = native_window_set_buffer_count(window, m_s32BufferCount);
    ALOGI("InitSurfaceUI: native_window_set_buffer_count(%d)", ret);
    // The steps build on each other: context, initialisation, font, then window. The first failure
    // ends the sequence, but readyToRun carries on and the thread still starts.
    m_drawSurface.reset(new lurgles::LurGLDrawSurface());
    m_drawSurface->LurCreateGLContext();
    ret = m_drawSurface->Init(kInitFlags);
    if (ret != 0) {
        ALOGE("InitSurfaceUI: init LurGLES failure(%d)", ret);
        return;
    }
    ret = m_drawSurface->LurLoadFont(m_strFontPath.c_str(), m_s32FontSize);
    if (ret != 0) {
        ALOGE("InitSurfaceUI: load font lib failure(%d)", ret);
        return;
    }
    ret = m_drawSurface->LurConnectWindowSurface(window);
    if (ret != 0) {
        ALOGE("InitSurfaceUI: create GLWindowSurface failure(%d)", ret);
    } else {
        ALOGI("InitSurfaceUI: init LurGLES succes");
    }
}

// Called once on the new thread before threadLoop, so the waits in here do not hold up the thread
// that created the object.
status_t BootvideoUI::readyToRun() {
    WaitSurfaceFlinger();
    CreateSurface();
    InitSurfacePlayer();
    InitSurfaceUI();
    SetUIReady();
    return NO_ERROR;
}

bool BootvideoUI::CheckReady() {
    Mutex::Autolock guard(g_mtxReady);
    return m_bReady;
}

void BootvideoUI::SetUIReady() {
    Mutex::Autolock guard(g_mtxReady);
    m_bReady = true;
}

sp<IGraphicBufferProducer> BootvideoUI::GetSideBand() {
    Mutex::Autolock guard(g_mtxSideBand);
    // The loop rechecks the flag because a condition wait may wake without a broadcast. The flag
    // stays true after Release, so a late caller gets null at once instead of hanging.
    while (!m_bSideBandSet) {
        g_mCdtSideBand.wait(g_mtxSideBand);
    }
    if (m_surfacePlayer == nullptr) {
        ALOGE("GetSideBand: surfacePlayer is NULL");
        return nullptr;
    }
    return m_surfacePlayer->getIGraphicBufferProducer();
}

void BootvideoUI::PostUiLock() {
    if (!m_uiLock.Post()) {
        ALOGE("PostUiLock: post g_uiLock semaphore failure");
    }
}

void BootvideoUI::RefreshUi() {
    // Only the overlay thread draws: this asks it for a pass.
    PostUiLock();
}

// kind 1 shows the bar, 2 the mute icon, and other values hide both. With kind 2, mute 1 and
// volume 30 the icon is shown, while the hidden bar still stores 30. Views are null outside the
// drawing loop, and the change is then dropped.
void BootvideoUI::SetVolumeStatus(int kind, int mute, int volume) {
    {
        Mutex::Autolock guard(g_mtxView);
        if (m_muteView != nullptr) {
            m_muteView->m_bShow = kind == 2;
            m_muteView->m_bMuted = mute != 0;
        }
        if (m_volumeBarView != nullptr) {
            m_volumeBarView->SetVolumeInfo(kind == 1, volume);
        }
    }
    // Posted after g_mtxView is released, so the woken thread does not run straight into that
    // lock.
    PostUiLock();
}

void BootvideoUI::SetCountdownTime(int seconds) {
    {
        Mutex::Autolock guard(g_mtxView);
        if (m_countDownView != nullptr) {
            m_countDownView->SetRemainTime(seconds);
        }
    }
    PostUiLock();
}

void BootvideoUI::SetUIFinish() {
    {
        Mutex::Autolock guard(g_mtxFinish);
        m_bFinish = true;
    }
    // Without this post the overlay thread could stay asleep in Wait and never look at the flag.
    PostUiLock();
}

bool BootvideoUI::CheckExit() {
    Mutex::Autolock guard(g_mtxFinish);
    return m_bFinish;
}

int BootvideoUI::GetDisplayOrientation() {
    return m_surfaceHolder != nullptr ? m_surfaceHolder->GetDisplayOrientation() : -1;
}

// Called from threadLoop, the thread that made the GL context. The context goes first, while its
// window still exists, then the surfaces, then the layers.
void BootvideoUI::Release() {
    if (m_drawSurface != nullptr) {
        m_drawSurface->LurDestoryGLContext();
        m_drawSurface.reset();
    }
    {
        // GetSideBand reads this pointer from other threads.
        Mutex::Autolock guard(g_mtxSideBand);
        m_surfacePlayer = nullptr;
    }
    m_surfaceUI = nullptr;
    if (m_surfaceHolder != nullptr) {
        m_surfaceHolder->m_playerControl = nullptr;
        m_surfaceHolder->m_uiControl = nullptr;
    }
}

void BootvideoUI::CheckViewRefresh(int sleepUs, bool mute, bool bar, bool countdown) {
    if (!CheckExit()) {
        for (;;) {
            // Requests made during the sleep are not merged: three posts give three passes, at
            // least 50 ms apart.
            usleep(sleepUs);
            if (!m_uiLock.Wait()) {
                ALOGE("WaitUiLock: waiting g_uiLock semaphore failure");
            }
            sp<MuteView> muteView;
            sp<VolumeBarView> barView;
            sp<CountDownView> countView;
            {
                // Just the pointers are copied under the lock. DrawView locks g_mtxView itself and
                // the mutex is not recursive, so drawing inside this block would deadlock.
                Mutex::Autolock guard(g_mtxView);
                muteView = m_muteView;
                barView = m_volumeBarView;
                countView = m_countDownView;
            }
            lurgles::LurGLDrawSurface *gles = m_drawSurface.get();
            if (mute) muteView->DrawView(gles);
            if (bar) barView->DrawView(gles);
            if (countdown) countView->DrawView(gles);
            if (gles != nullptr) {
                int ret = gles->LurRefreshOnSrceen();
                if (ret != 0) {
                    ALOGE("threadLoop: LurRefreshOnSrceen failure(%d)", ret);
                }
            }
            // Tested after drawing, so the last state still reaches the screen before the loop
            // ends.
            if (CheckExit()) {
                break;
            }
        }
    }
    ALOGI("CheckViewRefresh: finished");
}

bool BootvideoUI::threadLoop() {
    BootvideoConfiger configer;
    if (!configer.IsFeature(BootvideoConfiger::PROPERTY_EN_UI)) {
        ALOGI("threadLoop: ui feature is unable of config.xml");
        // Leaves before Release, so the surfaces made in readyToRun stay in their members.
        return false;
    }
    bool mute = configer.IsFeature(BootvideoConfiger::PROPERTY_EN_VOLUMEMUTE);
    bool bar = configer.IsFeature(BootvideoConfiger::PROPERTY_EN_VOLUMEBAR);
    bool countdown = configer.IsFeature(BootvideoConfiger::PROPERTY_EN_COUNTDOWN);
    sp<MuteView> muteView = new MuteView(m_s32Width, m_s32Height, m_s32ViewScale);
    sp<VolumeBarView> barView = new VolumeBarView(m_s32Width, m_s32Height, m_s32ViewScale);
    sp<CountDownView> countView = new CountDownView(m_s32Width, m_s32Height, m_s32ViewScale);
    // Pictures are decoded before the views are published below, so setters never meet a
    // half-built view and the lock is not held during file access.
    muteView->InitView();
    barView->InitView();
    countView->InitView();
    {
        Mutex::Autolock guard(g_mtxView);
        m_muteView = muteView;
        m_volumeBarView = barView;
        m_countDownView = countView;
    }
    CheckViewRefresh(kRefreshSleepUs, mute, bar, countdown);
    {
        Mutex::Autolock guard(g_mtxView);
        // The locals still hold the views, so they are destroyed when this method returns, outside
        // the lock.
        m_muteView = nullptr;
        m_volumeBarView = nullptr;
        m_countDownView = nullptr;
    }
    Release();
    // Returning false ends the thread; the repetition happens inside CheckViewRefresh.
    return false;
}

}  // namespace android
