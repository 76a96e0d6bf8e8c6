// The media player service "media.player": makes player instances for clients.
#pragma once

#include <binder/IInterface.h>
#include <media/IMediaPlayer.h>
#include <media/IMediaPlayerClient.h>

#include <string>

namespace android {

typedef int audio_session_t;

namespace content {
// Who the player plays for; the default one means the calling process itself.
struct AttributionSourceState {
    int32_t uid = -1;
    int32_t pid = -1;
    std::string packageName;
};
}  // namespace content

class IMediaPlayerService : public IInterface {
public:
    DECLARE_META_INTERFACE(MediaPlayerService)
    // Null when the service refuses (too many players, bad client).
    virtual sp<IMediaPlayer> create(const sp<IMediaPlayerClient>& client, audio_session_t audioSessionId,
                                    const content::AttributionSourceState& attributionSource) = 0;
};

}  // namespace android
