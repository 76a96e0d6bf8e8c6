// The audio output sub-service (one platform operation per method).
#include "HwmediahalAout.h"

#include "HwmediahalResmng.h"

#include <kv_safestr.h>

// Each client call is turned into a call on the platform's operation table, and the operation's
// status travels back as the return value or as the first callback argument. Simple methods go
// through forward, with get32 and getRecord built on it for getters; methods that check a client
// record or keep the relation table load the table themselves. The constructor fills the shared
// table pointer if it is null and ServiceAoutOpen replaces it. While it is null, operations answer
// -1 without reaching the platform. TrackCreate adds a track's relation, TrackAttachInput adjusts
// it and TrackDestroy removes it.
std::atomic<_AOUT_DEVICE_S*> pstDevice_aout{nullptr};

// The table, read once; a missing one is logged and the method answers with __VA_ARGS__.
#define AOUT_DEVICE_OR(...)                               \
    _AOUT_DEVICE_S* const pstDev = pstDevice_aout.load(); \
    if (pstDev == nullptr) {                              \
        MH_LOGE("pstDevice_aout is NULL");                \
        __VA_ARGS__;                                      \
    }

MH_NS_BEGIN

namespace {

// The input handle for which no relation is recorded.
constexpr uint32_t kUnlinkedInput = 14;

// A method that passes its operation's status on, logged when it fails.
template <typename FN>
int32_t forward(const char* pszFunc, const char* pszOp, FN fnOp) {
    // One load serves both the null test and the operation, so a table stored meanwhile by
    // ServiceAoutOpen cannot slip in between the two.
    _AOUT_DEVICE_S* const pstDev = pstDevice_aout.load();
    if (pstDev == nullptr) {
        // The method's name comes in as pszFunc because __FUNCTION__ here would name this helper;
        // the line number logged is still the helper's own.
        MH_LOGE_RAW("[%s:%d] pstDevice_aout is NULL", pszFunc, __LINE__);
        return -1;
    }
    // fnOp runs before forward returns, so lambdas may capture the caller's locals by reference.
    int32_t s32Ret = fnOp(pstDev);
    if (s32Ret != 0) MH_LOGE_RAW("[%s:%d] %s failed:0x%x", pszFunc, __LINE__, pszOp, s32Ret);
    return s32Ret;
}

// A getter of one 32-bit value (initial value u32Init).
template <typename CB, typename FN>
Return<void> get32(const char* pszFunc, const char* pszOp, uint32_t u32Init, const CB& fnCb, FN fnOp) {
    // The initial value is what the client receives when the table is missing or the operation
    // fails without writing.
    uint32_t u32Value = u32Init;
    int32_t s32Ret = forward(pszFunc, pszOp, [&](_AOUT_DEVICE_S* d) { return fnOp(d, &u32Value); });
    // The callback runs on failure too: a HIDL method that answers through a callback has to call
    // it before returning, so the status tells whether the value counts.
    fnCb(s32Ret, u32Value);
    return Void();
}

// A getter of a platform record of u32Size bytes.
template <typename CB, typename FN>
Return<void> getRecord(const char* pszFunc, const char* pszOp, size_t u32Size, const CB& fnCb, FN fnOp) {
    // Preset to one zero byte because with a missing table forward never runs the lambda, and this
    // is then the answer sent with -1.
    hidl_vec<uint8_t> vecOut = mhZeroByte();
    int32_t s32Ret = forward(pszFunc, pszOp, [&](_AOUT_DEVICE_S* d) {
        // mhGetRecord passes the operation's status through, so forward logs a failed fill under
        // the operation's name.
        return mhGetRecord(pszFunc, u32Size, [&](void* p) { return fnOp(d, p); }, &vecOut);
    });
    fnCb(s32Ret, vecOut);
    return Void();
}

}  // namespace

// Fetches the table only when none is there yet, so a further instance keeps the one in use. A
// failed fetch is logged and leaves null behind, and the object still exists with its operations
// answering -1.
HwmediahalAout::HwmediahalAout() {
    if (pstDevice_aout.load() == nullptr) {
        _AOUT_DEVICE_S* pstDev = getAOutDevice();
        if (pstDev == nullptr) MH_LOGE("getAOutDevice failed");
        pstDevice_aout.store(pstDev);
    }
}

Return<int32_t> HwmediahalAout::AoutInit() {
    return forward(__FUNCTION__, "aout_init", [](_AOUT_DEVICE_S* d) { return d->aout_init(d, nullptr); });
}

Return<int32_t> HwmediahalAout::AoutTerm() {
    return forward(__FUNCTION__, "aout_term", [](_AOUT_DEVICE_S* d) { return d->aout_term(d, nullptr); });
}

Return<void> HwmediahalAout::AoutOpenInClass(const hidl_vec<uint8_t>& attr, AoutOpenInClass_cb _hidl_cb) {
    uint32_t hAout = 0;
    AOUT_DEVICE_OR(_hidl_cb(-1, hAout); return Void());
    // The platform gets a bare pointer with no length, so a short vector has to be stopped here;
    // an empty one is refused too, as false is passed for bEmptyIsNull.
    if (!mhRecordFits(__FUNCTION__, attr, HAL_AOUT_ATTR_SIZE, false)) {
        _hidl_cb(-1, hAout);
        return Void();
    }
    // hAout goes back with whatever status comes out; it stays 0 if the operation fails without
    // writing it.
    int32_t s32Ret = pstDev->aout_open(pstDev, &hAout, attr.data());
    MH_LOG_FAILED(s32Ret, "aout_open");
    _hidl_cb(s32Ret, hAout);
    return Void();
}

Return<int32_t> HwmediahalAout::AoutCloseInClass(uint32_t hAout) {
    AOUT_DEVICE_OR(return -1);
    int32_t s32Ret = pstDev->aout_close(pstDev, hAout, nullptr);
    if (s32Ret != 0) MH_LOGE("aout_close failed");
    return s32Ret;
}

Return<void> HwmediahalAout::AoutGetCapability(AoutGetCapability_cb _hidl_cb) {
    return getRecord(__FUNCTION__, "aout_get_capability", HAL_AOUT_CAPABILITY_SIZE, _hidl_cb,
                     [](_AOUT_DEVICE_S* d, void* p) { return d->aout_get_capability(d, p); });
}

Return<void> HwmediahalAout::AoutInvokeGetDolbyAtmosFlag(uint32_t a, uint32_t b,
                                                         AoutInvokeGetDolbyAtmosFlag_cb _hidl_cb) {
    _AOUT_DEVICE_S* const pstDev = pstDevice_aout.load();
    // aout_invoke is optional in the table, so its pointer is tested as well as the table itself;
    // both cases give -1 with one zero byte.
    if (pstDev == nullptr || pstDev->aout_invoke == nullptr) {
        MH_LOGE("pstDevice_aout is NULL or sdk do not support aout_invoke");
        _hidl_cb(-1, mhZeroByte());
        return Void();
    }
    uint8_t u8Flag = 0;
    int32_t s32Ret = pstDev->aout_invoke(pstDev, a, b, &u8Flag);
    MH_LOG_FAILED(s32Ret, "aout_invoke");
    hidl_vec<uint8_t> vecFlag = mhZeroByte();
    // The flag is copied only on success, so a failed call answers 0 even if the operation wrote
    // the byte. A 0 therefore means something only together with status 0.
    if (s32Ret == 0) vecFlag[0] = u8Flag;
    _hidl_cb(s32Ret, vecFlag);
    return Void();
}

// Unlike the constructor, this fetches the table again and stores it over the current one, null
// included. The answer is 0 either way; a null table shows up in later calls as -1.
Return<int32_t> HwmediahalAout::ServiceAoutOpen(const hidl_vec<uint8_t>& /* unused */) {
    _AOUT_DEVICE_S* pstDev = getAOutDevice();
    pstDevice_aout.store(pstDev);
    if (pstDev == nullptr) MH_LOGE("aout_open failed:0x%x", 0);
    return 0;
}

// Leaves the table in place, so other clients in the process can go on using it.
Return<int32_t> HwmediahalAout::ServiceAoutClose() { return 0; }

Return<void> HwmediahalAout::TrackCreate(uint32_t hAout, const hidl_vec<uint8_t>& attr, TrackCreate_cb _hidl_cb) {
    uint32_t hTrack = 0;
    AOUT_DEVICE_OR(_hidl_cb(-1, hTrack); return Void());
    // Here an empty vector is allowed and reaches the platform as null, unlike in AoutOpenInClass.
    if (!mhRecordFits(__FUNCTION__, attr, HAL_AOUT_TRACK_ATTR_SIZE, true)) {
        _hidl_cb(-1, hTrack);
        return Void();
    }
    int32_t s32Ret = pstDev->track_create(pstDev, hAout, &hTrack, mhRecordOrNull(attr));
    if (s32Ret != 0) {
        MH_LOGE("track_create failed:0x%x", s32Ret);
        _hidl_cb(s32Ret, hTrack);
        return Void();
    }
    // The relation ties the track to the calling process. The track already exists on the platform
    // at this point, so a failure to record it is logged and the client still gets its handle with
    // status 0.
    if (HwhalResmngAddAvAoutRelation(hTrack, pstDev, mhCallingPid()) != 0) {
        MH_LOGE("HwhalResmngAddAvAoutRelation failed!");
    }
    _hidl_cb(0, hTrack);
    return Void();
}

Return<int32_t> HwmediahalAout::TrackDestroy(uint32_t hTrack) {
    AOUT_DEVICE_OR(return -1);
    int32_t s32Ret = pstDev->track_destroy(pstDev, hTrack);
    // The relation is kept when the platform refuses to destroy the track, so a track that still
    // exists stays recorded for its client.
    if (s32Ret != 0) {
        MH_LOGE("track_destroy failed:0x%x", s32Ret);
        return s32Ret;
    }
    // The platform destroyed the track: a missing relation is only a bookkeeping failure.
    if (HwhalResmngDelAvAoutRelation(hTrack) != 0) MH_LOGE("HwhalResmngDelAvAoutRelation failed!");
    return 0;
}

Return<void> HwmediahalAout::TrackGetDefaultAttr(TrackGetDefaultAttr_cb _hidl_cb) {
    return getRecord(__FUNCTION__, "track_get_default_attr", HAL_AOUT_TRACK_ATTR_SIZE, _hidl_cb,
                     [](_AOUT_DEVICE_S* d, void* p) { return d->track_get_default_attr(d, p); });
}

// Attaches on the platform first, and only then touches the relation table, so a refused attach
// changes no bookkeeping.
Return<int32_t> HwmediahalAout::TrackAttachInput(uint32_t hTrack, uint32_t hInput) {
    AOUT_DEVICE_OR(return -1);
    MH_LOGE("track_attach_input avHdl:0x%x", hInput);
    int32_t s32Ret = pstDev->track_attach_input(pstDev, hTrack, hInput);
    if (s32Ret != 0) {
        MH_LOGE("track_attach_input failed:0x%x", s32Ret);
        return s32Ret;
    }
    // Input 14 is attached like the others but ends here, leaving the track's relation as
    // TrackCreate recorded it.
    if (hInput == kUnlinkedInput) return 0;
    s32Ret = HwhalResmngAdjustAvAoutRelation(hTrack, hInput);
    // In contrast to TrackCreate, this failure is the answer, although the platform attach has
    // been done and is not undone.
    if (s32Ret != 0) MH_LOGE("HwhalResmngAdjustAvAoutRelation failed:0x%x", s32Ret);
    return s32Ret;
}

Return<int32_t> HwmediahalAout::TrackDetachInput(uint32_t hTrack, uint32_t hInput) {
    return forward(__FUNCTION__, "track_detach_input",
                   [=](_AOUT_DEVICE_S* d) { return d->track_detach_input(d, hTrack, hInput); });
}

// Takes the weight as raw bytes and passes it on as two 32-bit words. The answer can be -1 for a
// missing table or short vector, a copy error code, or the platform's status.
Return<int32_t> HwmediahalAout::TrackSetWeight(uint32_t hTrack, const hidl_vec<uint8_t>& weight) {
    AOUT_DEVICE_OR(return -1);
    uint8_t au8Weight[HAL_AOUT_TRACK_WEIGHT_SIZE];
    errno_t s32Err = memset_s(au8Weight, sizeof(au8Weight), 0, sizeof(au8Weight));
    if (s32Err != EOK) MH_LOGE("memset_s failed return:%d.", s32Err);
    // An empty vector has no data: the copy fails and its code is the answer.
    if (weight.size() != 0 && !mhRecordFits(__FUNCTION__, weight, sizeof(au8Weight), false)) return -1;
    s32Err = memcpy_s(au8Weight, sizeof(au8Weight), weight.data(), sizeof(au8Weight));
    if (s32Err != EOK) {
        MH_LOGE("memcpy_s failed return:%d.", s32Err);
        return s32Err;
    }
    // Copied byte by byte because a byte array need not be aligned for 32-bit access. The first
    // word is bytes 0 to 3 and the second bytes 4 to 7, so the record size must be at least 8.
    uint32_t au32Words[2];
    memcpy(au32Words, au8Weight, sizeof(au32Words));
    int32_t s32Ret = pstDev->track_set_weight(pstDev, hTrack, au32Words[0], au32Words[1]);
    MH_LOG_FAILED(s32Ret, "track_set_weight");
    return s32Ret;
}

Return<void> HwmediahalAout::TrackGetWeight(uint32_t hTrack, TrackGetWeight_cb _hidl_cb) {
    return getRecord(__FUNCTION__, "track_get_weight", HAL_AOUT_TRACK_WEIGHT_SIZE, _hidl_cb,
                     [=](_AOUT_DEVICE_S* d, void* p) { return d->track_get_weight(d, hTrack, p); });
}

Return<int32_t> HwmediahalAout::AoutSetVolume(uint32_t a, uint32_t b, int32_t c, int32_t d) {
    return forward(__FUNCTION__, "aout_set_volume",
                   [=](_AOUT_DEVICE_S* pd) { return pd->aout_set_volume(pd, a, b, c, d); });
}

Return<void> HwmediahalAout::AoutGetVolume(uint32_t a, uint32_t b, AoutGetVolume_cb _hidl_cb) {
    // Both values start at 0, which is what the client sees next to -1 when the table is missing.
    int32_t c = 0;
    int32_t d = 0;
    int32_t s32Ret = forward(__FUNCTION__, "aout_get_volume",
                             [&](_AOUT_DEVICE_S* pd) { return pd->aout_get_volume(pd, a, b, &c, &d); });
    _hidl_cb(s32Ret, c, d);
    return Void();
}

Return<void> HwmediahalAout::TrackGetMute(uint32_t hTrack, TrackGetMute_cb _hidl_cb) {
    uint8_t u8Mute = 0;
    int32_t s32Ret = forward(__FUNCTION__, "track_get_mute",
                             [&](_AOUT_DEVICE_S* d) { return d->track_get_mute(d, hTrack, &u8Mute); });
    _hidl_cb(s32Ret, u8Mute);
    return Void();
}

Return<int32_t> HwmediahalAout::TrackSetMute(uint32_t hTrack, uint32_t mute) {
    return forward(__FUNCTION__, "track_set_mute", [=](_AOUT_DEVICE_S* d) {
        // The platform takes one byte, so only the low eight bits count: 1 stays 1, 0x101 also
        // becomes 1, and 0x100 becomes 0.
        return d->track_set_mute(d, hTrack, static_cast<uint8_t>(mute & 0xFF));
    });
}

Return<void> HwmediahalAout::TrackGetChannelMode(uint32_t hTrack, TrackGetChannelMode_cb _hidl_cb) {
    // The value starts at 8 rather than 0, so a client that gets -1 for a missing table sees mode
    // 8 beside it.
    return get32(__FUNCTION__, "track_get_channel_mode", 8, _hidl_cb,
                 [=](_AOUT_DEVICE_S* d, uint32_t* p) { return d->track_get_channel_mode(d, hTrack, p); });
}

Return<int32_t> HwmediahalAout::TrackSetChannelMode(uint32_t hTrack, uint32_t mode) {
    return forward(__FUNCTION__, "track_set_channel_mode",
                   [=](_AOUT_DEVICE_S* d) { return d->track_set_channel_mode(d, hTrack, mode); });
}

Return<int32_t> HwmediahalAout::TrackStart(uint32_t hTrack) {
    return forward(__FUNCTION__, "track_start", [=](_AOUT_DEVICE_S* d) { return d->track_start(d, hTrack); });
}

Return<int32_t> HwmediahalAout::TrackStop(uint32_t hTrack) {
    return forward(__FUNCTION__, "track_stop", [=](_AOUT_DEVICE_S* d) { return d->track_stop(d, hTrack); });
}

Return<int32_t> HwmediahalAout::TrackPause(uint32_t hTrack) {
    return forward(__FUNCTION__, "track_pause", [=](_AOUT_DEVICE_S* d) { return d->track_pause(d, hTrack); });
}

Return<int32_t> HwmediahalAout::TrackFlush(uint32_t hTrack) {
    return forward(__FUNCTION__, "track_flush", [=](_AOUT_DEVICE_S* d) { return d->track_flush(d, hTrack); });
}

Return<void> HwmediahalAout::TrackGetLatency(uint32_t hTrack, TrackGetLatency_cb _hidl_cb) {
    return get32(__FUNCTION__, "track_get_latency", 0, _hidl_cb,
                 [=](_AOUT_DEVICE_S* d, uint32_t* p) { return d->track_get_latency(d, hTrack, p); });
}

Return<void> HwmediahalAout::TrackGetBufAvail(uint32_t hTrack, TrackGetBufAvail_cb _hidl_cb) {
    return get32(__FUNCTION__, "track_get_buf_avail", 0, _hidl_cb,
                 [=](_AOUT_DEVICE_S* d, uint32_t* p) { return d->track_get_buf_avail(d, hTrack, p); });
}

Return<int32_t> HwmediahalAout::TrackWrite(uint32_t hTrack, const hidl_vec<uint8_t>& data, uint32_t arg) {
    return forward(__FUNCTION__, "track_write",
                   [&](_AOUT_DEVICE_S* d) { return d->track_write(d, hTrack, data.data(), arg); });
}

Return<int32_t> HwmediahalAout::TrackSetParams(uint32_t hTrack, const hidl_vec<uint8_t>& params) {
    AOUT_DEVICE_OR(return -1);
    // The record must be complete, since an empty vector is not taken as "no parameters" here;
    // extra bytes past the record size are accepted.
    if (!mhRecordFits(__FUNCTION__, params, HAL_AOUT_TRACK_PARAMS_SIZE, false)) return -1;
    int32_t s32Ret = pstDev->track_set_params(pstDev, hTrack, params.data());
    MH_LOG_FAILED(s32Ret, "track_set_params");
    return s32Ret;
}

MH_NS_END
