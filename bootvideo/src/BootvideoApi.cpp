/*
 * Wraps the boot-video run in plain C functions. Registration fills three callback slots, which
 * DoUserRegisterCallback later reads on behalf of the run loop and the player's notifications.
 * StartBootVideo blocks until the run has ended, so callbacks have to be registered before it.
 */
#include "bootvideo/BootvideoApi.h"

#include <log/log.h>

using namespace android;

extern "C" {

int StartBootVideo(const char* path, int interval, void* arg) {
    BootvideoSetPath(path != nullptr ? path : "");
    g_userCallbackInterval = interval;
    g_userCallbackArgs = arg;
    // Maps the run's 1 or 0 to 0 for a video that started and -1 for one that did not.
    return StartPlayBootvideo() - 1;
}

int StopBootVideo() {
    StopPlayBootVideo();
    return 1;
}

int RegisterFirstFrameCallback(BootvideoUserCallback callback) {
    if (callback == nullptr) return -1;
    g_userCallbackFunc[0] = callback;
    return 0;
}

int RegisterLastFrameCallback(BootvideoUserCallback callback) {
    if (callback == nullptr) return -1;
    g_userCallbackFunc[1] = callback;
    return 0;
}

int RegisterVideoCallback(BootvideoUserCallback callback) {
    if (callback == nullptr) return -1;
    g_userCallbackFunc[2] = callback;
    return 0;
}

int DoUserRegisterCallback(int kind) {
    if (kind < 0 || kind > 2 || g_userCallbackFunc[kind] == nullptr) return 0;
    if (kind != 2) return g_userCallbackFunc[kind](g_userCallbackArgs, 0, 0);
    int remaining = GetPlayTimeInfo();
    if (remaining == -1) {
        __android_log_print(ANDROID_LOG_ERROR, "BootVideo_Api", "GetPlayTimeInfo err in DoUserRegisterCallback");
        return 0;
    }
    // With 20000 ms in total and 5000 played, the callback gets 15000.
    return g_userCallbackFunc[2](g_userCallbackArgs, remaining, 0);
}

// An unset interval becomes -1, so the tick's modulo never divides by zero.
int GetUserCallBackInterval() { return g_userCallbackInterval != 0 ? g_userCallbackInterval : -1; }

}  // extern "C"
