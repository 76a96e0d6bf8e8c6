// Client side of the media player interfaces, and the local side of the client callback.
#include <media/IMediaPlayerService.h>

#include <binder/Parcel.h>

#include "MediaPlayerWire.h"

namespace android {

using namespace mediaplayer_wire;

// Proxy used by the process that reports events: each call is packed into a Parcel and sent to the
// BnMediaPlayerClient on the other side, which must read the fields in the order written here.
class BpMediaPlayerClient : public BpInterface<IMediaPlayerClient> {
public:
    explicit BpMediaPlayerClient(const sp<IBinder>& impl) : BpInterface<IMediaPlayerClient>(impl) {}
    void notify(int msg, int ext1, int ext2, const Parcel* obj) override {
        Parcel data, reply;
        data.writeInterfaceToken(IMediaPlayerClient::getInterfaceDescriptor());
        data.writeInt32(msg);
        data.writeInt32(ext1);
        data.writeInt32(ext2);
        // The payload travels as a byte count followed by its raw bytes. A null obj and an empty
        // one both go out as count 0, so the receiver sees nullptr for either.
        if (obj != nullptr && obj->dataSize() > 0) {
            data.writeInt32(static_cast<int32_t>(obj->dataSize()));
            data.write(obj->data(), obj->dataSize());
        } else {
            data.writeInt32(0);
        }
        // One-way, so the sender does not wait for the client to handle the event. Nothing is read
        // from reply, and a failed send is not reported to the caller.
        remote()->transact(NOTIFY, data, &reply, IBinder::FLAG_ONEWAY);
    }
};
IMPLEMENT_META_INTERFACE(MediaPlayerClient, "android.media.IMediaPlayerClient")

status_t BnMediaPlayerClient::onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) {
    if (code != NOTIFY) return BBinder::onTransact(code, data, reply, flags);
    if (!data.enforceInterface(IMediaPlayerClient::descriptor)) return PERMISSION_DENIED;
    int32_t msg, ext1, ext2, size;
    status_t err;
    // The reads follow the write order of notify(). The first one to fail ends the call with its
    // error, before the client sees a half-read event.
    if ((err = data.readInt32(&msg)) != OK || (err = data.readInt32(&ext1)) != OK ||
        (err = data.readInt32(&ext2)) != OK || (err = data.readInt32(&size)) != OK) {
        return err;
    }
    // The count comes from another process. A negative one would turn huge in the cast, and one
    // beyond the bytes left would read past the Parcel: 12 with 8 bytes left gives BAD_VALUE.
    if (size < 0 || static_cast<size_t>(size) > data.dataAvail()) return BAD_VALUE;
    if (size == 0) {
        notify(msg, ext1, ext2, nullptr);
        return OK;
    }
    Parcel obj;
    obj.setData(static_cast<const uint8_t*>(data.readInplace(static_cast<size_t>(size))), static_cast<size_t>(size));
    notify(msg, ext1, ext2, &obj);
    return OK;
}

class BpMediaPlayer : public BpInterface<IMediaPlayer> {
public:
    explicit BpMediaPlayer(const sp<IBinder>& impl) : BpInterface<IMediaPlayer>(impl) {}

    void disconnect() override { call(DISCONNECT); }
    status_t setDataSource(int fd, int64_t offset, int64_t length) override {
        Parcel data, reply;
        data.writeInterfaceToken(IMediaPlayer::getInterfaceDescriptor());
        data.writeFileDescriptor(fd);
        data.writeInt64(offset);
        data.writeInt64(length);
        return finish(remote()->transact(SET_DATA_SOURCE_FD, data, &reply), reply);
    }
    status_t setVideoSurfaceTexture(const sp<IGraphicBufferProducer>& bufferProducer) override {
        // The composer's layers are named by id across processes; the service opens its
        // own producer for the layer.
        Parcel data, reply;
        data.writeInterfaceToken(IMediaPlayer::getInterfaceDescriptor());
        // Both fields are written even for a null producer, as 0 and 0, because the service always
        // reads two. The flag, not the id, tells a removed surface from a layer.
        data.writeInt32(bufferProducer != nullptr ? 1 : 0);
        data.writeUint32(bufferProducer != nullptr ? bufferProducer->getLayerId() : 0);
        return finish(remote()->transact(SET_VIDEO_SURFACETEXTURE, data, &reply), reply);
    }
    status_t prepareAsync() override { return call(PREPARE_ASYNC); }
    status_t start() override { return call(START); }
    status_t stop() override { return call(STOP); }
    status_t pause() override { return call(PAUSE); }
    status_t reset() override { return call(RESET); }
    status_t getCurrentPosition(int* msec) override { return query(GET_CURRENT_POSITION, msec); }
    status_t getDuration(int* msec) override { return query(GET_DURATION, msec); }

private:
    // Two results are folded into one: a transport error wins, otherwise the service's own status
    // is taken from the first int32 of the reply. An empty reply therefore yields the read error.
    static status_t finish(status_t err, const Parcel& reply) {
        if (err != OK) return err;
        int32_t status;
        err = reply.readInt32(&status);
        return err != OK ? err : status;
    }
    status_t call(uint32_t code) {
        Parcel data, reply;
        data.writeInterfaceToken(IMediaPlayer::getInterfaceDescriptor());
        return finish(remote()->transact(code, data, &reply), reply);
    }
    status_t query(uint32_t code, int* msec) {
        Parcel data, reply;
        data.writeInterfaceToken(IMediaPlayer::getInterfaceDescriptor());
        // finish() consumes the status, which leaves the reply at the value that
        // Player::onTransact writes right after it. Reading the value first would return the
        // status as milliseconds.
        status_t err = finish(remote()->transact(code, data, &reply), reply);
        int32_t value;
        // The caller's variable keeps its old content when the player refuses the query.
        if (err == OK && reply.readInt32(&value) == OK && msec != nullptr) *msec = value;
        return err;
    }
};
IMPLEMENT_META_INTERFACE(MediaPlayer, "android.media.IMediaPlayer")

class BpMediaPlayerService : public BpInterface<IMediaPlayerService> {
public:
    explicit BpMediaPlayerService(const sp<IBinder>& impl) : BpInterface<IMediaPlayerService>(impl) {}
    sp<IMediaPlayer> create(const sp<IMediaPlayerClient>& client, audio_session_t audioSessionId,
                            const content::AttributionSourceState& attributionSource) override {
        Parcel data, reply;
        data.writeInterfaceToken(IMediaPlayerService::getInterfaceDescriptor());
        // Service::onTransact reads the client, session, uid and pid in this order, so a field
        // added here must not come between them.
        data.writeStrongBinder(IInterface::asBinder(client));
        data.writeInt32(audioSessionId);
        data.writeInt32(attributionSource.uid);
        data.writeInt32(attributionSource.pid);
        data.writeString16(String16(attributionSource.packageName.c_str()));
        // A failed transaction gives a null player. A refused create arrives as a null binder in a
        // successful reply, so callers have to test the result in both cases.
        if (remote()->transact(CREATE, data, &reply) != OK) return nullptr;
        return interface_cast<IMediaPlayer>(reply.readStrongBinder());
    }
};
IMPLEMENT_META_INTERFACE(MediaPlayerService, "android.media.IMediaPlayerService")

}  // namespace android
