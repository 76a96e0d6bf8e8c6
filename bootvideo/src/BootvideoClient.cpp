// Turns the media player's asynchronous messages into flags that other threads wait on or poll.
// notify sets a flag under the lock, wakes the waiters and then passes first-frame and completion
// news to the user callbacks. The lock and condition are shared by all client objects, so a woken
// waiter checks its own flag again.
#define LOG_TAG "BootVideo"

#include "bootvideo/BootvideoApi.h"
#include "bootvideo/BootvideoPlayer.h"

#include <log/log.h>

namespace android {

Mutex g_mtxClientCtr;
Condition g_mCdtClientCtr(Condition::PRIVATE);

BootvideoClient::BootvideoClient() {}
BootvideoClient::~BootvideoClient() {}

void BootvideoClient::notify(int msg, int ext1, int /*ext2*/, const Parcel* /*obj*/) {
    ALOGI("BootvideoClient notify: msg = %d, ext1 = %d", msg, ext1);
    // The user callbacks run after the lock is released: one that stops the boot video
    // takes the player's and this lock itself.
    int callback = -1;
    {
        Mutex::Autolock guard(g_mtxClientCtr);
        switch (msg) {
            case MEDIA_PREPARED:
                m_u8Prepared = 1;
                break;
            case MEDIA_PLAYBACK_COMPLETE:
                m_u8Complete = 1;
                // Index of the user callback slot: 1 is the last-frame callback, and 0 further
                // down is the first-frame one.
                callback = 1;
                break;
            case MEDIA_ERROR:
                m_u8Error = 1;
                break;
            case MEDIA_INFO:
                if (ext1 == MEDIA_INFO_RENDERING_START || ext1 == MEDIA_INFO_AUDIO_RENDERING_START) {
                    ALOGI("BootvideoClient notify: first video or audio frame");
                    m_u8FirstFrame = 1;
                    callback = 0;
                } else if (ext1 == MEDIA_INFO_VIDEO_NOT_PLAYING) {
                    ALOGI("BootvideoClient notify: video can not be played");
                    m_u8Error = 1;
                } else if (ext1 == MEDIA_INFO_NOT_SUPPORTED) {
                    ALOGI("BootvideoClient notify: player not support");
                    m_u8Error = 1;
                } else if (ext1 == MEDIA_INFO_AUDIO_NOT_PLAYING) {
                    ALOGI("BootvideoClient notify: audio can not be played");
                    // Lost audio alone is not treated as an error: no flag changes, so nobody is
                    // woken.
                    return;
                } else {
                    return;
                }
                break;
            default:
                return;
        }
        g_mCdtClientCtr.broadcast();
    }
    if (callback >= 0) DoUserRegisterCallback(callback);
}

// flag refers to a member, so each turn of the loop sees its current value instead of a copy made
// at the call. There is no time-out: the flag, an error or ForceStop ends the wait. A flag that is
// already set gives true even after an error.
bool BootvideoClient::WaitFor(const uint8_t& flag) {
    Mutex::Autolock guard(g_mtxClientCtr);
    while (!flag && !m_u8Error && !m_u8ForceStop) {
        g_mCdtClientCtr.wait(g_mtxClientCtr);
    }
    return flag != 0;
}

bool BootvideoClient::WaitForPrepared() { return WaitFor(m_u8Prepared); }
bool BootvideoClient::WaitForFirstFrame() { return WaitFor(m_u8FirstFrame); }

bool BootvideoClient::IsComplete() {
    Mutex::Autolock guard(g_mtxClientCtr);
    return m_u8Complete != 0;
}

bool BootvideoClient::IsError() {
    Mutex::Autolock guard(g_mtxClientCtr);
    return m_u8Error != 0;
}

// Releases threads blocked in WaitFor, which return false unless their flag was already set.
void BootvideoClient::ForceStop() {
    Mutex::Autolock guard(g_mtxClientCtr);
    m_u8ForceStop = 1;
    g_mCdtClientCtr.broadcast();
}

}  // namespace android
