// The boot-video library's exported functions: a boot host loads lib_bootreel and calls
// StartBootVideo, which plays the boot video on the calling thread until the boot is over.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <utils/RefBase.h>

typedef int (*BootvideoUserCallback)(void* arg, int value, int reserved);

extern "C" {
// 0 when the first video started playing, -1 otherwise; returns when the run is over.
int StartBootVideo(const char* path, int interval, void* arg);
int StopBootVideo();  // always 1
int RegisterFirstFrameCallback(BootvideoUserCallback callback);
int RegisterLastFrameCallback(BootvideoUserCallback callback);
int RegisterVideoCallback(BootvideoUserCallback callback);
int DoUserRegisterCallback(int kind);
int GetUserCallBackInterval();
}

namespace android {

class BootvideoUI;
class BootvideoPlayer;

extern BootvideoUserCallback g_userCallbackFunc[3];
extern void* g_userCallbackArgs;
extern int g_userCallbackInterval;
extern std::string g_pathApi;
extern std::string g_pathOne;
extern std::string g_pathTwo;
extern std::string BOOTVIDEO_DEFAULT_PATH;
extern int BOOT_VIDEO_LIMIT_TIME;
extern sp<BootvideoUI> g_bootVideoUi;
extern std::shared_ptr<BootvideoPlayer> g_bootVideoPlayer;

void SetBootVideo();
void BootvideoDfteventReport(int event, std::string operation, std::string caller, std::string path);

// Run operations (BootvideoManager).
void BootvideoSetPath(const std::string& path);
int BootvideoGetPath();
int StartPlayBootvideo();
void CheckIfExitPlay();
int StopPlayBootVideo();
bool SwitchToBootanim(bool flag);
int BootvideoFailProc();
bool IsSTRPlay();
int BootvideoInitVolume();
int GetPlayTimeInfo();

}  // namespace android
