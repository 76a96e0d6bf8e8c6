/*
 * Sends control codes over binder to the registered "media.player" service and decodes the
 * replies; the service is looked up on each request, and a missing service or failed transaction
 * comes back as false or -1.
 */
#include <mediaplayer/mediaplayer_control.h>

#include <binder/IServiceManager.h>
#include <binder/Parcel.h>
#include <utils/String8.h>

#include "MediaPlayerWire.h"

namespace android {
namespace mediaplayer_control {

namespace {
sp<IBinder> service() {
    sp<IServiceManager> sm = defaultServiceManager();
    return sm == nullptr ? nullptr : sm->checkService(String16("media.player"));
}
bool ask(uint32_t code, Parcel* reply) {
    sp<IBinder> b = service();
    Parcel data;
    return b != nullptr && b->transact(code, data, reply) == OK;
}
}  // namespace

bool journal(std::vector<std::string>* lines) {
    Parcel reply;
    if (!ask(mediaplayer_wire::CTL_JOURNAL, &reply)) return false;
    lines->clear();
    int32_t n = reply.readInt32();
    // Stops at the announced count or at the end of the data, whichever comes first, so a short
    // reply gives fewer lines.
    for (int32_t i = 0; i < n && reply.dataAvail() > 0; i++) lines->push_back(String8(reply.readString16()).c_str());
    return true;
}

bool clearJournal() {
    Parcel reply;
    return ask(mediaplayer_wire::CTL_CLEAR, &reply);
}

int players() {
    Parcel reply;
    return ask(mediaplayer_wire::CTL_PLAYERS, &reply) ? reply.readInt32() : -1;
}

}  // namespace mediaplayer_control
}  // namespace android
