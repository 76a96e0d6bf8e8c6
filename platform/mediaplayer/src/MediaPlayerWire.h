// Transaction codes of the media player interfaces (client library and service).
#pragma once

#include <binder/IBinder.h>

namespace android {
namespace mediaplayer_wire {

enum : uint32_t {
    CREATE = IBinder::FIRST_CALL_TRANSACTION,
    CTL_JOURNAL = 0x4b560001,  // test control: journal lines
    CTL_CLEAR = 0x4b560002,
    CTL_PLAYERS = 0x4b560003,
};

enum : uint32_t {
    DISCONNECT = IBinder::FIRST_CALL_TRANSACTION,
    SET_DATA_SOURCE_FD,
    SET_VIDEO_SURFACETEXTURE,
    PREPARE_ASYNC,
    START,
    STOP,
    PAUSE,
    RESET,
    GET_CURRENT_POSITION,
    GET_DURATION,
};

enum : uint32_t { NOTIFY = IBinder::FIRST_CALL_TRANSACTION };

}  // namespace mediaplayer_wire
}  // namespace android
