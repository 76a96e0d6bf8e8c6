// The DTV plug-in host (vendor.korvane.hardware.hwdtv@1.0-impl).
#include "Hwdtv.h"

// Defined ahead of log/log.h, which falls back to a default tag when none is set.
#define LOG_TAG "Hwdtv"
#include <log/log.h>

#include <capturebuffer/HidlMemory.h>
#include <kv_safestr.h>

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include <string>

namespace vendor {
namespace korvane {
namespace hardware {
namespace hwdtv {
namespace V1_0 {
namespace implementation {

namespace {

constexpr char kDtvSystemFile[] = "/data/vendor/dtvdata/dtvsystem.ini";
// registerPlugin keeps the text after the first '.', so this URL leads to
// /vendor/lib/libkv_dtvatscplg.so.
constexpr char kAtscPluginUrl[] = "dtv-live://plugin.libkv_dtvatscplg";
constexpr char kDvbPluginUrl[] = "dtv-live://plugin.libkv_dtvplg";
constexpr char kPluginDir[] = "/vendor/lib/";
constexpr char kPluginSuffix[] = ".so";

// Commands 1, 2 and 0x2201 are tested before the plug-in ranges, so a plug-in whose range holds
// one of them does not receive it.
constexpr int32_t kCmdSetDtvSystem = 1;
constexpr int32_t kCmdGetDtvSystem = 2;
constexpr int32_t kCmdSubscribe = 0x2201;
constexpr uint32_t kSubscribeTypeCC = 1;
// Both ends belong to the closed-caption range: notify compares with >= and <=, which makes ten
// message types.
constexpr int32_t kCCFirst = 0xBF0001;
constexpr int32_t kCCLast = 0xBF000A;
constexpr int32_t kSlowCommandMs = 1000;
// Handed to the client as the result of hwInvoke. The reply tells the two causes apart: it is
// empty when no plug-in is loaded and holds the word -1 when no range fits.
constexpr int32_t kNoHandler = -2;

constexpr size_t kUrlMax = 256;
constexpr size_t kSegmentMax = 252;
constexpr size_t kResolvedMax = 4096;

// The callback's address serves as its death cookie. It is only compared, not turned back into a
// pointer, and setCallback and onObjectDeath must both derive it here for the comparison to hold.
uint64_t cookieOf(const IHwdtvCallback* pCallback) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pCallback));
}

// Commands polled often enough that logging around them would flood the log.
bool isQuietCommand(int32_t s32Command) { return s32Command == 0x901 || s32Command == 0x903 || s32Command == 0x905; }

// Runs with m_mutexPlugin held, from invoke. A failure is logged and goes no further, so the
// client's answer does not depend on the file. Any value but 0 is stored as "atsc".
void writeDtvSystem(int32_t s32Value) {
    int s32Fd = open(kDtvSystemFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0660);
    if (s32Fd < 0) {
        ALOGE("cannot write %s: %s", kDtvSystemFile, strerror(errno));
        return;
    }
    // The text with its NUL, as the constructor reads it back.
    const char* pszText = s32Value != 0 ? "atsc" : "dvb";
    // Five bytes for "atsc", four for "dvb"; O_TRUNC keeps the fifth byte of an earlier "atsc"
    // from staying behind a "dvb".
    size_t u32Len = strlen(pszText) + 1;
    ssize_t s32Written = write(s32Fd, pszText, u32Len);
    // A short count is a failure too, but errno has a meaning only for a negative result.
    if (s32Written != static_cast<ssize_t>(u32Len)) {
        ALOGE("cannot write %s: %s", kDtvSystemFile, s32Written < 0 ? strerror(errno) : "short write");
    }
    close(s32Fd);
}

}  // namespace

// The result of registerPlugin is not looked at: when the load fails the host still exists, with
// an empty plug-in list, and invoke answers each command with -2.
Hwdtv::Hwdtv() : isAtsc(0) {
    // Both locks must be ready before registerPlugin below takes m_mutexPlugin.
    pthread_mutex_init(&m_mutexCallback, nullptr);
    pthread_mutex_init(&m_mutexPlugin, nullptr);
    // The recipient keeps this host alive and the host its recipient: a host lives as
    // long as its process.
    m_pDeathRecipient = new DtvDeathRecipient(this);
    ALOGW("Hwdtv constructor");

    // Zeroed, so a missing or empty file compares as "" and selects the DVB plug-in. A four-byte
    // "atsc" gets its terminator from here, while "atsc" with a newline differs at the fifth byte
    // and also ends as DVB.
    char acSystem[8] = {0};
    int s32Fd = open(kDtvSystemFile, O_RDONLY | O_CLOEXEC);
    if (s32Fd >= 0) {
        size_t u32Got = 0;
        // read may deliver fewer bytes than asked for, so it is repeated until the buffer is full,
        // the file ends or an error other than EINTR comes. Bytes past the eighth are not looked
        // at.
        while (u32Got < sizeof(acSystem)) {
            ssize_t n = read(s32Fd, acSystem + u32Got, sizeof(acSystem) - u32Got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            u32Got += static_cast<size_t>(n);
        }
        close(s32Fd);
    }
    // "atsc" in any case, ended by a NUL or by the end of the file.
    if (strncasecmp(acSystem, "atsc", sizeof(acSystem)) == 0) {
        isAtsc = 1;
        registerPlugin(kAtscPluginUrl);
    } else {
        isAtsc = 0;
        registerPlugin(kDvbPluginUrl);
    }
}

Hwdtv::~Hwdtv() {
    pthread_mutex_destroy(&m_mutexPlugin);
    pthread_mutex_destroy(&m_mutexCallback);
}

// The argument is ignored and 0 returned; plug-ins enter the list through registerPlugin alone.
Return<int32_t> Hwdtv::setPlugins(const hidl_string& /*plugins*/) {
    ALOGE("Hwdtv setPlugins");
    return 0;
}

// Wraps the request bytes in a parcel, lets invoke dispatch it and hands the reply's bytes back.
// _hidl_cb is called once on either branch, before this method returns.
Return<void> Hwdtv::hwInvoke(const hidl_string& request, hwInvoke_cb _hidl_cb) {
    Parcel requestParcel;
    if (requestParcel.setData(reinterpret_cast<const uint8_t*>(request.c_str()), request.size()) != ::android::OK) {
        ALOGE("hwInvoke: cannot hold a request of %zu bytes", request.size());
    }
    requestParcel.setDataPosition(0);
    Parcel replyParcel;
    int32_t s32Ret = invoke(requestParcel, &replyParcel);
    if (replyParcel.dataSize() == 0) {
        _hidl_cb(s32Ret, hidl_string());
    } else {
        // The length is passed along because parcel data holds NUL bytes; the word 0 alone is four
        // of them.
        _hidl_cb(s32Ret, hidl_string(reinterpret_cast<const char*>(replyParcel.data()), replyParcel.dataSize()));
    }
    return Void();
}

// m_mutexPlugin is held from start to end, so requests run one after another and a slow plug-in
// delays the next client. Each return has to unlock first. The lock is not recursive, so nothing
// called from here may enter invoke or registerPlugin on the same thread.
int32_t Hwdtv::invoke(const Parcel& request, Parcel* reply) {
    pthread_mutex_lock(&m_mutexPlugin);
    // Tested ahead of the host's own commands, which therefore also get -2 and an empty reply
    // while no plug-in is loaded.
    if (m_vecPlugins.empty()) {
        ALOGE("invoke the PluginList is KV_NULL\n");
        pthread_mutex_unlock(&m_mutexPlugin);
        return kNoHandler;
    }

    // The interface token, not checked: strict-mode policy, work source, header, descriptor.
    request.readInt32();
    request.readInt32();
    request.readInt32();
    request.readString16();
    // Where the token ends depends on the length of its descriptor, so the position is noted here
    // for the plug-in. Reads past the end give 0, which turns an empty request into command 0.
    size_t u32CommandPos = request.dataPosition();
    int32_t s32Command = request.readInt32();

    if (s32Command == kCmdSetDtvSystem) {
        // The value is kept as sent: after 7 the get command answers 7, though the file says
        // "atsc" and the next host starts with 1. The plug-in already loaded stays in use.
        isAtsc = request.readInt32();
        reply->writeInt32(0);
        writeDtvSystem(isAtsc);
        ALOGE("Set dtvsystem %d\n", isAtsc);
        pthread_mutex_unlock(&m_mutexPlugin);
        return 0;
    }
    if (s32Command == kCmdGetDtvSystem) {
        reply->writeInt32(0);
        reply->writeInt32(isAtsc);
        ALOGE("Get dtvsystem %d\n", isAtsc);
        pthread_mutex_unlock(&m_mutexPlugin);
        return 0;
    }
    if (s32Command == kCmdSubscribe) {
        // Takes m_mutexCallback inside m_mutexPlugin, the order in which the two locks must be
        // nested.
        subscribeNotify(request);
        reply->writeInt32(0);
        pthread_mutex_unlock(&m_mutexPlugin);
        return 0;
    }

    // Ranges are compared unsigned, so -5 counts as 0xFFFFFFFB. The first plug-in in load order
    // whose range fits gets the command, even if a later one's range holds it too.
    uint32_t u32Command = static_cast<uint32_t>(s32Command);
    tarKV_DTV_PLUGIN_S* pstPlugin = nullptr;
    for (tarKV_DTV_PLUGIN_S* p : m_vecPlugins) {
        if (p->pInstance->getMinCommand() <= u32Command && u32Command <= p->pInstance->getMaxCommand()) {
            pstPlugin = p;
            break;
        }
    }
    if (pstPlugin == nullptr) {
        reply->writeInt32(-1);
        pthread_mutex_unlock(&m_mutexPlugin);
        return kNoHandler;
    }

    // The plug-in reads the command word first.
    request.setDataPosition(u32CommandPos);
    struct timespec stStart {};
    struct timespec stEnd {};
    // The monotonic clock keeps a change of the wall time out of the measured cost.
    clock_gettime(CLOCK_MONOTONIC, &stStart);
    bool bLog = !isQuietCommand(s32Command);
    if (bLog) ALOGD("+++before cmd =0x%x", s32Command);
    // The plug-in's result is not used. The host's 0 says only that a plug-in ran; its own status
    // travels in the reply, which it may also leave empty.
    pstPlugin->pInstance->invoke(request, reply);
    if (bLog) ALOGD("---after cmd =0x%x", s32Command);
    clock_gettime(CLOCK_MONOTONIC, &stEnd);
    // The nanosecond part may be negative and still adds up: from 1.9 s to 3.1 s gives 2 * 1000 -
    // 800 = 1200 ms.
    int32_t s32CostMs = static_cast<int32_t>((stEnd.tv_sec - stStart.tv_sec) * 1000 +
                                             (stEnd.tv_nsec - stStart.tv_nsec) / 1000000);
    if (s32CostMs > kSlowCommandMs) {
        ALOGE("DTV command %#x cost too much time %d ms\n", s32Command, s32CostMs);
    }
    pthread_mutex_unlock(&m_mutexPlugin);
    return 0;
}

// Reads type, client id and flag in that order; the words {1, 2, 5} subscribe client 2, as any
// flag but 0 means yes. Other types are just logged.
int32_t Hwdtv::subscribeNotify(const Parcel& request) {
    pthread_mutex_lock(&m_mutexCallback);
    uint32_t u32Type = request.readUint32();
    uint32_t u32ClientId = request.readUint32();
    uint32_t u32Subscribe = request.readUint32();
    bool bSubscribe = u32Subscribe != 0;
    if (u32Type == kSubscribeTypeCC) subscribeCCNotify(u32ClientId, bSubscribe);
    ALOGE("subscribe notify, type %d, id %lu, subscribe %d", static_cast<int>(u32Type),
          static_cast<unsigned long>(u32ClientId), bSubscribe ? 1 : 0);
    pthread_mutex_unlock(&m_mutexCallback);
    return 0;
}

// Goes through the whole list because several callbacks may share a client id. An id with no entry
// changes nothing, and a callback registered later starts unsubscribed.
void Hwdtv::subscribeCCNotify(uint32_t clientId, bool subscribe) {
    for (DtvCallbackInfo& info : m_vecCallbacks) {
        if (info.clientId != clientId) continue;
        info.ccSubscribed = subscribe;
        ALOGE("subscribe cc nofity, id %u, subscribe %d", clientId, subscribe ? 1 : 0);
    }
}

// The id is ignored. The client is answered once in either case, with an empty hidl_memory when
// there is no instance.
Return<void> Hwdtv::getCapBuffer(uint32_t /*id*/, getCapBuffer_cb _hidl_cb) {
    ::android::HidlMemory* pMemory = ::android::getHidlMemoryInstance();
    if (pMemory != nullptr) {
        _hidl_cb(pMemory->getMemoryHandle());
    } else {
        _hidl_cb(hidl_memory());
    }
    return Void();
}

Return<void> Hwdtv::disconnect() { return Void(); }

// A callback is listed only after its death link succeeded, since the death notice is what takes
// it out again. Registering the same callback twice gives two entries and two calls per
// notification.
Return<int32_t> Hwdtv::setCallback(const sp<IHwdtvCallback>& callback, uint32_t clientId) {
    ALOGD("Hwdtv setCallback");
    pthread_mutex_lock(&m_mutexCallback);
    bool bLinked = false;
    if (callback != nullptr) {
        Return<bool> linked = callback->linkToDeath(m_pDeathRecipient, cookieOf(callback.get()));
        // isOk comes first because the value of a failed Return must not be read.
        bLinked = linked.isOk() && static_cast<bool>(linked);
    }
    if (!bLinked) {
        ALOGE("setCallback Failed to register death notification");
        pthread_mutex_unlock(&m_mutexCallback);
        return -1;
    }
    m_vecCallbacks.push_back(DtvCallbackInfo{clientId, callback, false});
    pthread_mutex_unlock(&m_mutexCallback);
    return 0;
}

// Returns 0 whatever the clients do. Their failures are logged, and with several answers the last
// one is left in reply.
int32_t Hwdtv::notify(int32_t msgType, int32_t ext1, int32_t ext2, int32_t ext3, const Parcel* obj, Parcel* reply) {
    // A copy: the parcel's bytes need not be followed by the terminator a proxy sends.
    hidl_string data;
    if (obj != nullptr && obj->dataSize() > 0) {
        data = hidl_string(reinterpret_cast<const char*>(obj->data()), obj->dataSize());
    }
    bool bClosedCaption = msgType >= kCCFirst && msgType <= kCCLast;

    // The clients are called from a copy taken under the lock: one that registers or
    // subscribes from inside its hwNotify must not wait on this lock, and one that dies
    // meanwhile stays alive (held here) until its call has failed.
    struct Target {
        sp<IHwdtvCallback> callback;
        bool ccSubscribed;
    };
    std::vector<Target> vecTargets;
    pthread_mutex_lock(&m_mutexCallback);
    vecTargets.reserve(m_vecCallbacks.size());
    for (const DtvCallbackInfo& info : m_vecCallbacks) vecTargets.push_back(Target{info.callback, info.ccSubscribed});
    pthread_mutex_unlock(&m_mutexCallback);

    for (const Target& target : vecTargets) {
        if (target.callback == nullptr) continue;
        // A client whose ping fails is passed over for this round but stays listed until
        // onObjectDeath removes it.
        Return<void> pinged = target.callback->ping();
        if (!pinged.isOk()) {
            ALOGE("NotifyCb ping failed...");
            continue;
        }
        // The flag is the one copied at the start, so a subscription made during this round takes
        // effect with the next notification.
        if (bClosedCaption && !target.ccSubscribed) continue;

        std::string strAnswer;
        bool bAnswered = false;
        // The answer arrives while hwNotify runs and is copied out there; bAnswered tells an empty
        // answer from none.
        Return<void> ret = target.callback->hwNotify(msgType, ext1, ext2, ext3, data, [&](const hidl_string& answer) {
            strAnswer.assign(answer.c_str(), answer.size());
            bAnswered = true;
        });
        if (!ret.isOk()) {
            ALOGE("hwNotify failed, client is nok or isDeadObject!\n");
            continue;
        }
        if (reply != nullptr && bAnswered) {
            // The reply holds exactly the last answer, never the tail of a longer earlier one.
            reply->setDataSize(0);
            reply->setDataPosition(0);
            // Parcel pads to four bytes, so "xyz" leaves a reply of four.
            reply->write(strAnswer.data(), strAnswer.size());
            reply->setDataPosition(0);
        }
    }
    return 0;
}

// Removes each entry made with this callback, under whatever client id. An entry's reference keeps
// the object alive, so its address cannot pass to another callback while it is listed.
void Hwdtv::onObjectDeath(uint64_t cookie) {
    pthread_mutex_lock(&m_mutexCallback);
    for (auto it = m_vecCallbacks.begin(); it != m_vecCallbacks.end();) {
        if (cookieOf(it->callback.get()) != cookie) {
            ++it;
            continue;
        }
        ALOGD("delete callback");
        it = m_vecCallbacks.erase(it);
    }
    ALOGD("after delete callback count = %d", static_cast<int>(m_vecCallbacks.size()));
    pthread_mutex_unlock(&m_mutexCallback);
}

// Returns 0 when the library is loaded or already was, -1 otherwise. The locals are declared up
// front because goto may not jump over an initialization, and each exit after the lock goes
// through out.
int32_t Hwdtv::registerPlugin(const char* url) {
    pthread_mutex_lock(&m_mutexPlugin);
    int32_t s32Ret = -1;
    char acUrl[kUrlMax] = {0};
    char acPath[kUrlMax] = {0};
    char* pszResolved = nullptr;
    tarKV_DTV_PLUGIN_S* pstPlugin = nullptr;
    void* pHandle = nullptr;
    KV_DTV_CREATE_INSTANCE_FN pfnCreate = nullptr;
    KV_DTV_DESTROY_INSTANCE_FN pfnDestroy = nullptr;
    ::android::DtvPlugin* pInstance = nullptr;
    bool bSegmentTooLong = false;

    if (url == nullptr || strncpy_s(acUrl, sizeof(acUrl), url, sizeof(acUrl) - 1) != EOK) {
        ALOGE("strncpy_s failed\n");
    }

    // The library is named by the text between the first '.' and the next one (or the end).
    for (char* pDot = strrchr(acUrl, '.'); pDot != nullptr; pDot = strrchr(acUrl, '.')) {
        // Segments are cut off from the end and each overwrites acPath, so the one after the first
        // '.' is left: for "plugin.a.b" first b.so, then a.so. Without a '.' acPath stays empty
        // and realpath fails.
        const char* pszSegment = pDot + 1;
        if (strlen(pszSegment) <= kSegmentMax) {
            char acName[kUrlMax] = {0};
            if (strncpy_s(acName, sizeof(acName), pszSegment, kSegmentMax) != EOK) ALOGE("strncpy_s failed\n");
            if (snprintf_s(acPath, sizeof(acPath), sizeof(acPath) - 1, "%s%s%s", kPluginDir, acName, kPluginSuffix) < 0) {
                ALOGE("snprintf_s failed\n");
            }
            ALOGD("enter setPlugin libName = %s", acPath);
        } else {
            bSegmentTooLong = true;
        }
        *pDot = '\0';
    }
    if (bSegmentTooLong) {
        // A name that cannot form a path is refused outright rather than falling back to
        // another part of the URL.
        ALOGE("url is %s error no 0x%x\n", url != nullptr ? url : "", ENAMETOOLONG);
        goto out;
    }

    pszResolved = static_cast<char*>(malloc(kResolvedMax));
    if (pszResolved == nullptr || strlen(acPath) > kUrlMax - 1 || realpath(acPath, pszResolved) == nullptr) {
        // errno is saved before logging can change it.
        int s32Errno = pszResolved == nullptr ? ENOMEM : errno;
        ALOGE("url is %s error no 0x%x\n", acPath, s32Errno);
        goto out;
    }
    // The path must fit the record's acPath with its NUL, so 255 characters are the most.
    if (strlen(pszResolved) >= kUrlMax) {
        ALOGE("URL length over %d error.", static_cast<int>(kUrlMax));
        goto out;
    }
    ALOGD("regist DTV plugin %s", pszResolved);

    // Comparing resolved paths makes two names that link to one library count as the same plug-in.
    for (tarKV_DTV_PLUGIN_S* p : m_vecPlugins) {
        if (strcmp(p->acPath, pszResolved) == 0) {
            ALOGI("plugin[%s] already opened ", pszResolved);
            s32Ret = 0;
            goto out;
        }
    }

    pstPlugin = static_cast<tarKV_DTV_PLUGIN_S*>(malloc(sizeof(tarKV_DTV_PLUGIN_S)));
    if (pstPlugin == nullptr) {
        ALOGE("[%s], malloc() failed\n", "registerPlugin");
        goto out;
    }
    memset(pstPlugin, 0, sizeof(*pstPlugin));
    if (memcpy_s(pstPlugin->acPath, sizeof(pstPlugin->acPath), pszResolved, strlen(pszResolved) + 1) != EOK) {
        ALOGE("memcpy_s failed\n");
    }

    // The device's loader binds at once with flags 0; glibc wants the mode spelled out.
    pHandle = dlopen(pszResolved, RTLD_NOW);
    if (pHandle == nullptr) {
        ALOGE("dlopen(%s) failed, err: %s\n", pszResolved, dlerror());
        free(pstPlugin);
        goto out;
    }
    pfnCreate = reinterpret_cast<KV_DTV_CREATE_INSTANCE_FN>(dlsym(pHandle, "createInstance"));
    // Both entry points are looked up before either is called, so a library without
    // destroyInstance makes no instance. The second lookup is skipped after a failed first, which
    // leaves dlerror describing that failure.
    pfnDestroy = pfnCreate != nullptr ? reinterpret_cast<KV_DTV_DESTROY_INSTANCE_FN>(dlsym(pHandle, "destroyInstance"))
                                      : nullptr;
    if (pfnCreate == nullptr || pfnDestroy == nullptr) {
        ALOGE("dlsym err: %s\n", dlerror());
        dlclose(pHandle);
        free(pstPlugin);
        goto out;
    }
    pInstance = pfnCreate();
    if (pInstance == nullptr) {
        ALOGD("Create %s Instance failed \n", pszResolved);
        dlclose(pHandle);
        free(pstPlugin);
        goto out;
    }
    ALOGD("Create Instance OK \n");
    pstPlugin->pInstance = pInstance;
    pstPlugin->pfnCreate = pfnCreate;
    pstPlugin->pfnDestroy = pfnDestroy;
    pstPlugin->pLibHandle = pHandle;
    // Set before the plug-in joins the list and the lock is released, so no command reaches a
    // plug-in that has no callback yet.
    pInstance->setPluginCallback(static_cast<IPluginCallback*>(this));
    m_vecPlugins.push_back(pstPlugin);
    s32Ret = 0;

out:
    // Also reached before the allocation; free accepts the null pointer.
    free(pszResolved);
    pthread_mutex_unlock(&m_mutexPlugin);
    return s32Ret;
}

DtvDeathRecipient::DtvDeathRecipient(const sp<Hwdtv>& pHwdtv) : m_pHwdtv(pHwdtv) {}

DtvDeathRecipient::~DtvDeathRecipient() { m_pHwdtv = nullptr; }

// The cookie is the one setCallback linked with, and it alone picks the entries to drop.
void DtvDeathRecipient::serviceDied(uint64_t cookie, const wp<::android::hidl::base::V1_0::IBase>& /*who*/) {
    ALOGE("serviceDied cookie = 0x%llu", static_cast<unsigned long long>(cookie));
    if (m_pHwdtv != nullptr) m_pHwdtv->onObjectDeath(cookie);
}

// Each call builds a separate host with its own plug-in list; the name is ignored.
extern "C" IHwdtv* HIDL_FETCH_IHwdtv(const char* /*name*/) { return new Hwdtv(); }

}  // namespace implementation
}  // namespace V1_0
}  // namespace hwdtv
}  // namespace hardware
}  // namespace korvane
}  // namespace vendor
