// The TV command protocol: request images (int32 command id, then the arguments) built in
// a hardware-binder parcel, carried by the manager's TVClient, and the reply image (int32
// status word, then the payload) read back. Each call has its own parcels and takes no
// lock, so requests of several threads run concurrently.
//
// The payload getters log through the support library's logger, not the log tool: they
// lie on the path of the log tool's print-level query and must not re-enter it. The
// text-and-int64 setter does the same.
#include <KvTVManager.h>

#include <ITVClient.h>
#include <KvLog.h>
#include <KvMwLogTool.h>

#include <utils/String16.h>

#include <cstdint>

namespace android {

namespace {

constexpr const char* kTag = "KvMW_KvTVManager";
constexpr int kCmdGetWinHandle = 0x7025;

// A text argument as parcel text (UTF-16). A null text, or one that is not UTF-8 (it
// would silently go as an empty text), cannot be carried.
bool isUtf8(const char* text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        uint32_t u32Cp;
        int s32More;
        if (*p < 0x80) {
            ++p;
            continue;
        } else if ((*p & 0xE0) == 0xC0) {
            u32Cp = *p & 0x1F;
            s32More = 1;
        } else if ((*p & 0xF0) == 0xE0) {
            u32Cp = *p & 0x0F;
            s32More = 2;
        } else if ((*p & 0xF8) == 0xF0) {
            u32Cp = *p & 0x07;
            s32More = 3;
        } else {
            return false;
        }
        static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        int s32Len = s32More;
        for (++p; s32More > 0; --s32More, ++p) {
            if ((*p & 0xC0) != 0x80) return false;  // also stops at the NUL
            u32Cp = (u32Cp << 6) | (*p & 0x3F);
        }
        if (u32Cp < kMin[s32Len] || u32Cp > 0x10FFFF || (u32Cp >= 0xD800 && u32Cp <= 0xDFFF)) return false;
    }
    return true;
}

bool writeText(hardware::Parcel& request, const char* text) {
    if (text == nullptr || !isUtf8(text)) return false;
    return request.writeString16(String16(text)) == OK;
}

}  // namespace

// ---------------------------------------------------------------- setters

namespace {

// Sends the request; the status word, or -1 (logged through the log tool or, for the
// text form, the support logger) when it cannot be carried.
int sendSet(const sp<TVClient>& client, const hardware::Parcel& request, bool bSupportLogger) {
    hardware::Parcel reply;
    if (client == nullptr || client->invoke(request, &reply) != 0) {
        if (bSupportLogger) {
            KvLog::PrintLog(ATV_LOG_ERROR, kTag, "exeCmdSet", __LINE__, "invoke failure");
        } else {
            KvMwLogTool::PrintLog(ATV_LOG_ERROR, kTag, "exeCmdSet", __LINE__, "invoke failure");
        }
        return -1;
    }
    return reply.readInt32();
}

// The int forms: the id, then each argument as int32.
template <typename... Args>
bool buildInts(hardware::Parcel& request, int cmd, Args... args) {
    bool bOk = request.writeInt32(cmd) == OK;
    ((bOk = bOk && request.writeInt32(args) == OK), ...);
    return bOk;
}

}  // namespace

int KvTVManager::exeCmdSet(int cmd) {
    hardware::Parcel request;
    if (!buildInts(request, cmd)) return -1;
    return sendSet(mClient, request, false);
}

int KvTVManager::exeCmdSet(int cmd, int a) {
    hardware::Parcel request;
    if (!buildInts(request, cmd, a)) return -1;
    return sendSet(mClient, request, false);
}

int KvTVManager::exeCmdSet(int cmd, int a, int b) {
    hardware::Parcel request;
    if (!buildInts(request, cmd, a, b)) return -1;
    return sendSet(mClient, request, false);
}

int KvTVManager::exeCmdSet(int cmd, int a, int b, int c) {
    hardware::Parcel request;
    if (!buildInts(request, cmd, a, b, c)) return -1;
    return sendSet(mClient, request, false);
}

int KvTVManager::exeCmdSet(int cmd, const char* text, long long v) {
    hardware::Parcel request;
    if (request.writeInt32(cmd) != OK || !writeText(request, text) || request.writeInt64(v) != OK) {
        KvLog::PrintLog(ATV_LOG_ERROR, kTag, "exeCmdSet", __LINE__, "request of 0x%x not built", cmd);
        return -1;
    }
    return sendSet(mClient, request, true);
}

int KvTVManager::exeCmdSet(int cmd, Parcel& args) {
    hardware::Parcel request;
    if (request.writeInt32(cmd) != OK) return -1;
    if (args.dataSize() > 0 && request.write(args.data(), args.dataSize()) != OK) return -1;
    request.setDataPosition(0);
    return sendSet(mClient, request, false);
}

// ---------------------------------------------------------------- scalar getters

namespace {

// The value word when the status is 0; -1 otherwise. Logs nothing.
int sendGet(const sp<TVClient>& client, const hardware::Parcel& request) {
    hardware::Parcel reply;
    if (client == nullptr || client->invoke(request, &reply) != 0) return -1;
    if (reply.readInt32() != 0) return -1;
    return reply.readInt32();
}

}  // namespace

int KvTVManager::exeCmdGet(int cmd) {
    hardware::Parcel request;
    if (!buildInts(request, cmd)) return -1;
    return sendGet(mClient, request);
}

int KvTVManager::exeCmdGet(int cmd, int a) {
    hardware::Parcel request;
    if (!buildInts(request, cmd, a)) return -1;
    return sendGet(mClient, request);
}

int KvTVManager::exeCmdGet(int cmd, const char* text) {
    hardware::Parcel request;
    if (request.writeInt32(cmd) != OK || !writeText(request, text)) return -1;
    return sendGet(mClient, request);
}

// ---------------------------------------------------------------- payload getters

namespace {

// Steps after the status test: an empty reply fails, otherwise out holds the payload.
int takePayload(const hardware::Parcel& reply, Parcel& out) {
    if (reply.dataSize() == 0 || reply.data() == nullptr) {
        KvLog::PrintLog(ATV_LOG_ERROR, kTag, "exeCmdGet", __LINE__, "reply data fail, replyData=NULL");
        return -1;
    }
    size_t n = reply.dataSize() > 4 ? reply.dataSize() - 4 : 0;
    if (out.setData(n ? reply.data() + 4 : nullptr, n) != OK) {
        KvLog::PrintLog(ATV_LOG_ERROR, kTag, "exeCmdGet", __LINE__, "payload of %zu bytes not kept", n);
        return -1;
    }
    out.setDataPosition(0);
    return 0;
}

// Leaves out unchanged on every failure.
int sendGetPayload(const sp<TVClient>& client, const hardware::Parcel& request, Parcel& out) {
    hardware::Parcel reply;
    if (client == nullptr || client->invoke(request, &reply) != 0) return -1;
    if (reply.readInt32() != 0) return -1;
    return takePayload(reply, out);
}

}  // namespace

int KvTVManager::exeCmdGet(int cmd, Parcel& out) {
    hardware::Parcel request;
    if (!buildInts(request, cmd)) return -1;
    return sendGetPayload(mClient, request, out);
}

int KvTVManager::exeCmdGet(int cmd, int a, Parcel& out) {
    hardware::Parcel request;
    if (!buildInts(request, cmd, a)) return -1;
    return sendGetPayload(mClient, request, out);
}

int KvTVManager::exeCmdGet(int cmd, int a, int b, Parcel& out) {
    hardware::Parcel request;
    if (!buildInts(request, cmd, a, b)) return -1;
    return sendGetPayload(mClient, request, out);
}

int KvTVManager::exeCmdGet(int cmd, int a, int b, int c, Parcel& out) {
    hardware::Parcel request;
    if (!buildInts(request, cmd, a, b, c)) return -1;
    return sendGetPayload(mClient, request, out);
}

// Unlike the other payload getters, only a status word of -1 fails.
int KvTVManager::exeCmdGet(int cmd, const char* text, Parcel& out) {
    hardware::Parcel request;
    if (request.writeInt32(cmd) != OK || !writeText(request, text)) return -1;
    hardware::Parcel reply;
    int s32Ret = (mClient == nullptr) ? -1 : mClient->invoke(request, &reply);
    int s32Status = reply.readInt32();
    KvLog::PrintLog(ATV_LOG_INFO, kTag, "exeCmdGet", __LINE__, "exeCmdGet aa:%d bb:%d", s32Ret, s32Status);
    if (s32Ret != 0 || s32Status == -1) return -1;
    return takePayload(reply, out);
}

// ---------------------------------------------------------------- window handle

int KvTVManager::getWinHandle(unsigned int* handle) {
    if (handle == nullptr || mClient == nullptr) {
        KvMwLogTool::PrintLog(ATV_LOG_ERROR, kTag, "getWinHandle", __LINE__, "mClient is NULL");
        return -1;
    }
    KvMwLogTool::PrintLog(ATV_LOG_INFO, kTag, "getWinHandle", __LINE__, "getWinHandle");
    hardware::Parcel request;
    hardware::Parcel reply;
    if (request.writeInt32(kCmdGetWinHandle) != OK || mClient->invoke(request, &reply) != 0) {
        KvMwLogTool::PrintLog(ATV_LOG_ERROR, kTag, "getWinHandle", __LINE__, "invoke GETWINHANDLE failure");
        return -1;
    }
    int s32Status = reply.readInt32();
    *handle = static_cast<unsigned int>(reply.readInt32());
    return s32Status;
}

}  // namespace android
