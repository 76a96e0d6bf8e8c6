// The boot video's player: one video at a time through the media player service
// "media.player" on the player layer, volume and mute through the TV middleware's audio
// facade; BootvideoClient turns the service's notifications into flags.
//
// Locks, in order (never the other way round):
//   BootvideoPlayer::m_mtxPlayer  the player's members (client, player, descriptor,
//                                 active flag); remote calls are made on local strong
//                                 copies after it is released
//   g_mtxClientCtr                the client flags (with g_mCdtClientCtr); a leaf
// User callbacks run with neither held.
#pragma once

#include <binder/IServiceManager.h>
#include <media/IMediaPlayerService.h>
#include <utils/Condition.h>
#include <utils/Mutex.h>

#include <memory>
#include <mutex>
#include <string>

namespace android {

class IAudio;

extern Mutex g_mtxClientCtr;
extern Condition g_mCdtClientCtr;

class BootvideoClient : public BnMediaPlayerClient {
public:
    BootvideoClient();
    ~BootvideoClient() override;

    void notify(int msg, int ext1, int ext2, const Parcel* obj) override;
    bool WaitForPrepared();
    bool WaitForFirstFrame();
    bool IsComplete();
    bool IsError();
    void ForceStop();

private:
    bool WaitFor(const uint8_t& flag);

    uint8_t m_u8Prepared = 0;    // g_mtxClientCtr
    uint8_t m_u8FirstFrame = 0;  // g_mtxClientCtr
    uint8_t m_u8Complete = 0;    // g_mtxClientCtr
    uint8_t m_u8Error = 0;       // g_mtxClientCtr
    uint8_t m_u8ForceStop = 0;   // g_mtxClientCtr
};

class BootvideoPlayer : public RefBase {
public:
    ~BootvideoPlayer() override;

    static std::shared_ptr<BootvideoPlayer> GetInstance();

    int InitPlay();
    int SetDataSource(const std::string& path);
    int SetSideBand(const sp<IGraphicBufferProducer>& producer);
    int StartPlay(int mute, int volume);
    int StopPlay();
    int StopPlayEx();
    int Pause();
    int Reset();
    int IsPlayEnd();
    int IsPlayFail();
    int GetPlayTimeInfo(int& played, int& total);
    int GetVolume(const int& channel);
    int SetVolume(int unused, int channel, int volume);
    int SetMute(int channel, bool mute);

private:
    BootvideoPlayer();
    sp<IMediaPlayer> CopyPlayer();
    sp<BootvideoClient> CopyClient();

    static std::shared_ptr<BootvideoPlayer> m_pInstance;
    static std::mutex m_mutex;

    std::mutex m_mtxPlayer;
    int m_s32Fd = -1;           // m_mtxPlayer
    uint8_t m_u8Active = 1;     // m_mtxPlayer: StopPlay acts once per media player instance
    std::string m_strPath;      // m_mtxPlayer
    sp<BootvideoClient> m_client;  // m_mtxPlayer
    sp<IMediaPlayer> m_player;     // m_mtxPlayer
    sp<IServiceManager> m_serviceManager;  // InitPlay only (the run thread)
    IAudio* m_audio = nullptr;  // set at construction, then read only
};

}  // namespace android
