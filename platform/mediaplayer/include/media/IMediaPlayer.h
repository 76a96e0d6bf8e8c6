// One player instance of the media player service.
#pragma once

#include <binder/IInterface.h>
#include <gui/IGraphicBufferProducer.h>

#include <cstdint>

namespace android {

class IMediaPlayer : public IInterface {
public:
    DECLARE_META_INTERFACE(MediaPlayer)
    virtual void disconnect() = 0;
    // Plays the file behind fd (the service keeps its own copy of the descriptor).
    virtual status_t setDataSource(int fd, int64_t offset, int64_t length) = 0;
    // Frames go to the layer of this producer.
    virtual status_t setVideoSurfaceTexture(const sp<IGraphicBufferProducer>& bufferProducer) = 0;
    virtual status_t prepareAsync() = 0;
    virtual status_t start() = 0;
    virtual status_t stop() = 0;
    virtual status_t pause() = 0;
    virtual status_t reset() = 0;
    virtual status_t getCurrentPosition(int* msec) = 0;
    virtual status_t getDuration(int* msec) = 0;
};

}  // namespace android
