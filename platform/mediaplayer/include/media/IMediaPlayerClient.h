// The media player's client callback: the service reports preparation, first frame,
// completion and errors through notify (one-way, from the service's own thread).
#pragma once

#include <binder/IInterface.h>
#include <binder/Parcel.h>

namespace android {

enum media_event_type {
    MEDIA_PREPARED = 1,
    MEDIA_PLAYBACK_COMPLETE = 2,
    MEDIA_ERROR = 100,
    MEDIA_INFO = 200,
};

enum media_info_type {
    MEDIA_INFO_RENDERING_START = 3,
    MEDIA_INFO_AUDIO_NOT_PLAYING = 804,
    MEDIA_INFO_VIDEO_NOT_PLAYING = 805,
    MEDIA_INFO_NOT_SUPPORTED = 1004,
    MEDIA_INFO_AUDIO_RENDERING_START = 5011,
};

class IMediaPlayerClient : public IInterface {
public:
    DECLARE_META_INTERFACE(MediaPlayerClient)
    virtual void notify(int msg, int ext1, int ext2, const Parcel* obj) = 0;
};

class BnMediaPlayerClient : public BnInterface<IMediaPlayerClient> {
public:
    status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags = 0) override;
};

}  // namespace android
