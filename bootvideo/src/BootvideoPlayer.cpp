// Plays the boot video through the media.player service behind one shared instance. InitPlay must
// come first because it obtains the player and its client; SetDataSource and SetSideBand then give
// that player a file and a surface, and StartPlay prepares it, starts it and blocks until the
// first frame or a failure. Client, player, path, descriptor and active flag are shared between
// threads under m_mtxPlayer. Methods copy what they need under that lock and make the player calls
// after releasing it, so StopPlay can clear the members meanwhile. Sound goes separately, through
// the TV manager's audio object.
#define LOG_TAG "BootVideo"

#include "bootvideo/BootvideoPlayer.h"

#include "bootvideo/BootvideoApi.h"

#include <Audio.h>
#include <ITVManager.h>
#include <KvTVManager.h>
#include <TVCreator.h>

#include <android-base/properties.h>
#include <binder/ProcessState.h>
#include <log/log.h>

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

namespace android {

namespace {
// Reported when the path cannot be resolved or opened. The code after it covers a player that
// refuses the source, or fails to prepare, start or show a first frame.
constexpr int kEventPathFailed = 955050800;
constexpr int kEventPlayerFailed = 955050801;
// An upper bound of 2^39 - 1 bytes, handed over with offset 0, so the file is not measured first.
constexpr int64_t kSourceLength = 0x7FFFFFFFFFLL;
}  // namespace

// This static owner keeps the instance alive after callers drop their copies.
std::shared_ptr<BootvideoPlayer> BootvideoPlayer::m_pInstance;
std::mutex BootvideoPlayer::m_mutex;

BootvideoPlayer::BootvideoPlayer() {
    // The client's notifications arrive as incoming binder calls and need a thread to run on,
    // since StartPlay blocks its own thread while waiting for them.
    ProcessState::self()->startThreadPool();
    ITVManager* manager;
    {
        // The manager is a static shared beyond this class, so the null test and the creation
        // happen under its own lock; otherwise two threads could each create one.
        Mutex::Autolock guard(TVCreator::mITVManagerLock);
        if (TVCreator::mITVManager == NULL) TVCreator::mITVManager = new KvTVManager();
        manager = TVCreator::mITVManager;
    }
    // m_audio is assigned just here, which is why the volume methods read it without m_mtxPlayer.
    m_audio = manager->getAudio();
}

// Covers an owner that never stopped playback. After an earlier StopPlay the active flag is 0, so
// this merely sets the status property again.
BootvideoPlayer::~BootvideoPlayer() { StopPlay(); }

std::shared_ptr<BootvideoPlayer> BootvideoPlayer::GetInstance() {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_pInstance == nullptr) {
        // Shared ownership through one strong reference, so that RefBase ends the object
        // (and its reference counts) itself when the last owner lets go.
        BootvideoPlayer* player = new BootvideoPlayer();
        // However many shared_ptr copies exist, they stand for this single strong reference, which
        // the deleter gives back once with the same id.
        player->incStrong(player);
        m_pInstance = std::shared_ptr<BootvideoPlayer>(player, [](BootvideoPlayer* p) { p->decStrong(p); });
    }
    return m_pInstance;
}

// The returned strong pointer keeps the player alive even if StopPlay clears m_player before the
// caller has finished with it.
sp<IMediaPlayer> BootvideoPlayer::CopyPlayer() {
    std::lock_guard<std::mutex> guard(m_mtxPlayer);
    return m_player;
}

sp<BootvideoClient> BootvideoPlayer::CopyClient() {
    std::lock_guard<std::mutex> guard(m_mtxPlayer);
    return m_client;
}

int BootvideoPlayer::InitPlay() {
    sp<IBinder> binder;
    // Up to five attempts, 10 ms apart, cover both a missing service manager and a media service
    // that is not registered yet.
    for (int retry = 1; retry <= 5; retry++) {
        if (m_serviceManager == nullptr) m_serviceManager = defaultServiceManager();
        if (m_serviceManager == nullptr) {
            ALOGE("InitPlay: IServiceManager is NULL, retry is %d", retry);
            usleep(10000);
            continue;
        }
        binder = m_serviceManager->getService(String16("media.player"));
        if (binder != nullptr) break;
        ALOGE("InitPlay: IBinder is NULL, retry is %d", retry);
        usleep(10000);
    }
    // Casting a null binder gives a null interface, so running out of attempts ends in the check
    // below.
    sp<IMediaPlayerService> service = interface_cast<IMediaPlayerService>(binder);
    if (service == nullptr) {
        ALOGE("InitPlay: IMediaPlayerService is NULL");
        return 0;
    }
    ALOGI("InitPlay: IMediaPlayerService is success");
    sp<BootvideoClient> client = new BootvideoClient();
    sp<IMediaPlayer> player = service->create(client, 0, content::AttributionSourceState());
    std::lock_guard<std::mutex> guard(m_mtxPlayer);
    // Client and player are replaced under one lock, so StartPlay cannot pick up the client of one
    // player together with another player.
    m_client = client;
    m_player = player;
    // A new media player instance can be stopped again.
    m_u8Active = 1;
    // Tested after storing: later calls then find the null player and fail by their own checks,
    // while StopPlay can still clear the client.
    if (player == nullptr) {
        ALOGE("InitPlay: player is NULL");
        return 0;
    }
    return 1;
}

int BootvideoPlayer::SetDataSource(const std::string& path) {
    sp<IMediaPlayer> player = CopyPlayer();
    if (player == nullptr) {
        ALOGE("SetDataSource: video player is NULL");
        return 0;
    }
    {
        std::lock_guard<std::mutex> guard(m_mtxPlayer);
        // Kept as given, before any check, so that StartPlay can name it in its failure reports.
        m_strPath = path;
    }
    char canonical[PATH_MAX];
    // realpath resolves links and fails for a missing file, so the ENOENT branch below needs the
    // file to vanish between the two calls.
    if (realpath(path.c_str(), canonical) == nullptr) {
        BootvideoDfteventReport(kEventPathFailed, "SetDataSource", "StartPlayBootvideo", path);
        ALOGE("path is not canonical %s", path.c_str());
        return 0;
    }
    int fd = open(canonical, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, because logging may change errno.
        int err = errno;
        if (err == EACCES) {
            ALOGE("SetDataSource: open %s failure, no has ermission denied", canonical);
        } else if (err == ENOENT) {
            ALOGE("SetDataSource: open %s failure, no such file or directory", canonical);
        } else {
            ALOGE("SetDataSource: open %s failure, err=%d", canonical, err);
        }
        BootvideoDfteventReport(kEventPathFailed, "SetDataSource", "StartPlayBootvideo", path);
        return 0;
    }
    {
        // The descriptor of a previous video is not needed any more.
        std::lock_guard<std::mutex> guard(m_mtxPlayer);
        // The old descriptor is closed after the new file has opened, so a bad path leaves the
        // previous one in place.
        if (m_s32Fd >= 0) close(m_s32Fd);
        m_s32Fd = fd;
    }
    ALOGI("BootvideoPlayer: path %s\n", canonical);
    // If the player refuses the source, the descriptor stays in m_s32Fd until the next source or
    // StopPlay closes it.
    if (player->setDataSource(fd, 0, kSourceLength) == OK) {
        ALOGI("SetDataSource: set video path is success");
        return 1;
    }
    BootvideoDfteventReport(kEventPlayerFailed, "SetDataSource", "StartPlayBootvideo", path);
    ALOGE("SetDataSource: set video path is failure");
    return 0;
}

int BootvideoPlayer::SetSideBand(const sp<IGraphicBufferProducer>& producer) {
    sp<IMediaPlayer> player = CopyPlayer();
    if (player == nullptr) {
        ALOGE("SetSideBand: video player is NULL");
        return 0;
    }
    // BootvideoUI::GetSideBand gives null when there is no player layer; such a producer is
    // refused here and never reaches the player.
    if (producer == nullptr) {
        ALOGE("SetSideBand: bufferProducer is NULL");
        return 0;
    }
    status_t st = player->setVideoSurfaceTexture(producer);
    if (st == OK) {
        ALOGI("SetSideBand: set video surface texture is success");
        return 1;
    }
    ALOGE("SetSideBand: set video surface texture is failure(%d)", st);
    return 0;
}

int BootvideoPlayer::StartPlay(int mute, int volume) {
    sp<BootvideoClient> client;
    sp<IMediaPlayer> player;
    std::string path;
    {
        // One lock for the three copies gives a matching set, and the local strong pointers
        // outlast a StopPlay on another thread.
        std::lock_guard<std::mutex> guard(m_mtxPlayer);
        client = m_client;
        player = m_player;
        path = m_strPath;
    }
    if (client == nullptr) {
        ALOGE("StartPlay: video client is NULL");
        return 0;
    }
    if (player == nullptr) {
        ALOGE("StartPlay: video player is NULL");
        return 0;
    }
    if (player->prepareAsync() != OK) {
        BootvideoDfteventReport(kEventPlayerFailed, "prepareAsync", "StartPlay", path);
        ALOGE("StartPlay: video player prepareAsync failure");
        return 0;
    }
    // prepareAsync reports just that the request was accepted; the outcome reaches the client
    // later, and start() must not come before it.
    if (!client->WaitForPrepared()) {
        BootvideoDfteventReport(kEventPlayerFailed, "WaitForPrepared", "StartPlay", path);
        ALOGE("StartPlay: Wait preparing has error");
        return 0;
    }
    // Sound is settled before start(). With mute 1 and volume 30, channel 0 is given 30 and then
    // muted; with mute 0 there is no mute call.
    if (m_audio != nullptr) {
        ALOGI("SetVolume to mw:%d", volume);
        m_audio->setVolume(0, volume);
    }
    if (mute) {
        ALOGI("StartPlay: SetMute mute true.\n");
        SetMute(0, true);
    } else {
        ALOGI("StartPlay: SetMwVolume volume:%d\n", volume);
        SetVolume(0, 0, volume);
    }
    if (player->start() != OK) {
        BootvideoDfteventReport(kEventPlayerFailed, "start", "StartPlay", path);
        ALOGE("StartPlay: video player start failure");
        return 0;
    }
    if (client->WaitForFirstFrame()) return 1;
    BootvideoDfteventReport(kEventPlayerFailed, "WaitForFirstFrame", "StartPlay", path);
    ALOGE("StartPlay: Wait first frame has error");
    return 0;
}

int BootvideoPlayer::StopPlay() {
    // Set before the active check, so repeated calls publish "end" as well.
    base::SetProperty("prop.bootvideo.status", "end");
    sp<BootvideoClient> client;
    sp<IMediaPlayer> player;
    {
        std::lock_guard<std::mutex> guard(m_mtxPlayer);
        // Testing and clearing the flag under one lock lets a single caller do the teardown; a
        // second one returns 1 at once.
        if (!m_u8Active) return 1;
        m_u8Active = 0;
        if (m_s32Fd >= 0) {
            close(m_s32Fd);
            m_s32Fd = -1;
        }
        client = m_client;
        player = m_player;
        // From here on the other methods see null, so status queries return 0 instead of reaching
        // a stopped player.
        m_client.clear();
        m_player.clear();
    }
    // Runs on the local copies with the lock released, so other methods are not held up while the
    // player stops.
    if (client != nullptr) client->ForceStop();
    if (player != nullptr) {
        player->stop();
        player->reset();
    }
    return 1;
}

// A lighter stop: player, client, descriptor and active flag stay, so StopPlay is still needed to
// release them.
int BootvideoPlayer::StopPlayEx() {
    sp<IMediaPlayer> player = CopyPlayer();
    if (player != nullptr) player->stop();
    return 1;
}

int BootvideoPlayer::Pause() {
    sp<IMediaPlayer> player = CopyPlayer();
    if (player != nullptr) player->pause();
    return 1;
}

// The player needs a new data source after this, although m_strPath and the descriptor are kept.
// Returns 1 even without a player.
int BootvideoPlayer::Reset() {
    sp<IMediaPlayer> player = CopyPlayer();
    if (player != nullptr) player->reset();
    return 1;
}

// 0 means either still unfinished or no client, so it is also the answer after StopPlay.
int BootvideoPlayer::IsPlayEnd() {
    sp<BootvideoClient> client = CopyClient();
    if (client == nullptr) {
        ALOGE("IsPlayEnd: video client is NULL");
        return 0;
    }
    return client->IsComplete() ? 1 : 0;
}

int BootvideoPlayer::IsPlayFail() {
    sp<BootvideoClient> client = CopyClient();
    if (client == nullptr) {
        ALOGE("IsPlayFail: video client is NULL");
        return 0;
    }
    return client->IsError() ? 1 : 0;
}

int BootvideoPlayer::GetPlayTimeInfo(int& played, int& total) {
    sp<IMediaPlayer> player = CopyPlayer();
    if (player == nullptr) {
        ALOGE("GetPlayTimeInfo: video player is NULL");
        return 0;
    }
    // The -1 values survive a query that writes nothing, so the range check detects failure
    // without the status codes. The output arguments are written on success alone; a position of 0
    // is valid.
    int position = -1, duration = -1;
    player->getCurrentPosition(&position);
    player->getDuration(&duration);
    if (position >= 0 && duration >= 0) {
        played = position;
        total = duration;
        return 1;
    }
    ALOGE("GetPlayTimeInfo: msec is error");
    return 0;
}

// Without an audio object the result is 0, the same as a real volume of 0.
int BootvideoPlayer::GetVolume(const int& channel) {
    int volume = m_audio != nullptr ? m_audio->getVolume(channel) : 0;
    ALOGI("GetVolume from mw:%d:%d", channel, volume);
    return volume;
}

int BootvideoPlayer::SetVolume(int /*unused*/, int channel, int volume) {
    if (m_audio == nullptr) return 1;
    ALOGI("SetVolume to mw:%d", volume);
    m_audio->setVolume(channel, volume);
    return 1;
}

// Unlike most methods here, 0 means success and -1 means no audio object. The persist property
// keeps the last setting across restarts.
int BootvideoPlayer::SetMute(int channel, bool mute) {
    ALOGI("SetMute to mw:%d:%d", channel, mute);
    if (m_audio == nullptr) return -1;
    m_audio->setMute(channel, mute, static_cast<KV_TV_SND_MUTE_TYPE_E>(0));
    base::SetProperty("persist.service.bootvideo.mute", mute ? "1" : "0");
    return 0;
}

}  // namespace android
