// Sound: the counted Init, open and close of the sound devices, their controls and tracks,
// and the casts that hand out the mixed PCM (fed by a test, or a tone) one frame at a time.
// Controls and casts answer without Init: the mixer runs whoever opened the device.
#include "msp_internal.h"

#include <cmath>

using msp::detail::CastState;
using msp::detail::Clock;
using msp::detail::Entry;
using msp::detail::ptrArg;
using msp::detail::Sdk;
using msp::detail::sdk;

namespace {

// Casts have one fixed format: CreateCast refuses another sample rate, and feeding, the frame
// clock and the tone all count in these two constants.
constexpr uint32_t kCastRate = 48000;
constexpr uint32_t kCastChannels = 2;
// A cast that waited longer than this for PCM starts its clock again instead of bursting.
constexpr auto kLateReset = std::chrono::milliseconds(100);

// The cast to unsigned turns a negative value into a huge one, so a single comparison rejects both
// ends of the range. The per-sound arrays are indexed only after this check.
bool validSound(KV_UNF_SND_E enSound) { return static_cast<uint32_t>(enSound) < KV_UNF_SND_BUTT; }
// Accepts port values 0 to 5 and the separate value that stands for all ports.
bool validPort(KV_UNF_SND_OUTPUTPORT_E enPort) {
    return static_cast<uint32_t>(enPort) <= 5u || enPort == KV_UNF_SND_OUTPUTPORT_ALL;
}

// The pointer leads into the map entry, so it holds only while the mutex is held and the cast
// exists. A caller that lets go of the lock must look the cast up again.
CastState *findCast(Sdk &s, KV_HANDLE hCast) {
    auto it = s.casts.find(hCast);
    return it == s.casts.end() ? nullptr : &it->second;
}

// Samples per channel the cast can hand out now (0: none).
size_t available(const Sdk &s, const CastState &c) {
    // The queue holds interleaved values, so two of them make one sample per channel. Fed PCM
    // comes before the tone and may give a short frame: with 300 samples fed and 1024 per frame
    // the answer is 300. The tone always fills a whole frame.
    size_t fed = c.fed.size() / kCastChannels;
    if (fed) return std::min<size_t>(fed, c.pub.stAttr.u32PcmSamplesPerFrame);
    return s.toneHz > 0 ? c.pub.stAttr.u32PcmSamplesPerFrame : 0;
}

}  // namespace

extern "C" {

// Every Init that succeeds needs its own DeInit. An injected status returns before the count is
// raised, so a failed Init leaves nothing to undo.
int32_t KV_UNF_SND_Init(void) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_SND_Init", {});
    int32_t st;
    if (e.injected(&st)) return e.done(st);
    // Only the step from 0 to 1 forgets that the default attributes were fetched; a nested Init
    // keeps that state for the user already there.
    if (s.sndInit++ == 0) s.sndOpenAttrFetched = false;
    return e.done(KV_SUCCESS);
}

// Lowers the count that Init raised. With a count of 2 the first call gives 1 and leaves the
// devices open; the second gives 0 and closes them.
int32_t KV_UNF_SND_DeInit(void) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_SND_DeInit", {});
    if (s.sndInit == 0) {
        e.breach("sound not initialised");
        return e.done(KV_ERR_SND_NOT_INIT);
    }
    // Devices still open matter only to the last DeInit. They are noted as breaches and the call
    // goes on.
    if (s.sndInit == 1)
        for (int d = 0; d < KV_UNF_SND_BUTT; ++d)
            if (s.sndOpen[d]) e.breach("sound " + std::to_string(d) + " still open");
    int32_t st;
    if (e.injected(&st)) return e.done(st);
    // Clearing the open flags here lets a later Init start with each device closed, even when the
    // caller forgot a Close.
    if (--s.sndInit == 0)
        for (int d = 0; d < KV_UNF_SND_BUTT; ++d) s.sndOpen[d] = false;
    return e.done(KV_SUCCESS);
}

// Besides filling the attributes, this sets the flag that Open looks for. The flag is shared by
// all sounds, so fetching the defaults for one of them is enough for opening another.
int32_t KV_UNF_SND_GetDefaultOpenAttr(KV_UNF_SND_E enSound, KV_UNF_SND_ATTR_S *pstAttr) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_SND_GetDefaultOpenAttr", {static_cast<uint32_t>(enSound), ptrArg(pstAttr)});
    // The size is taken from the type at compile time, so a null pstAttr is not dereferenced here
    // although its check comes later.
    e.record("pstAttr", pstAttr, sizeof(*pstAttr));
    if (s.sndInit == 0) {
        e.breach("sound not initialised");
        return e.done(KV_ERR_SND_NOT_INIT);
    }
    if (!validSound(enSound)) return e.done(KV_ERR_SND_INVALID_PARA);
    if (!pstAttr) return e.done(KV_ERR_SND_NULL_PTR);
    int32_t st;
    if (e.injected(&st)) return e.done(st);
    // Clears the whole structure first, so the fields and port slots not set below read as zero.
    std::memset(pstAttr, 0, sizeof(*pstAttr));
    pstAttr->u32PortNum = 3;
    pstAttr->au32Port[0] = KV_UNF_SND_OUTPUTPORT_DAC0;
    pstAttr->au32Port[1] = KV_UNF_SND_OUTPUTPORT_SPDIF0;
    pstAttr->au32Port[2] = KV_UNF_SND_OUTPUTPORT_HDMI0;
    pstAttr->enSampleRate = kCastRate;
    pstAttr->u32MasterOutputBufSize = 0x8000;
    s.sndOpenAttrFetched = true;
    return e.done(KV_SUCCESS);
}

// Opening is not counted, unlike Init: a second Open of the same sound is refused until Close. Of
// the attributes only the pointer is checked; their values are not stored.
int32_t KV_UNF_SND_Open(KV_UNF_SND_E enSound, const KV_UNF_SND_ATTR_S *pstAttr) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_SND_Open", {static_cast<uint32_t>(enSound), ptrArg(pstAttr)});
    e.record("pstAttr", pstAttr, sizeof(*pstAttr));
    if (s.sndInit == 0) {
        e.breach("sound not initialised");
        return e.done(KV_ERR_SND_NOT_INIT);
    }
    if (!validSound(enSound)) return e.done(KV_ERR_SND_INVALID_PARA);
    if (!pstAttr) return e.done(KV_ERR_SND_NULL_PTR);
    // Skipping the defaults is a breach of the call order, but not an error: the open still goes
    // ahead.
    if (!s.sndOpenAttrFetched) e.breach("opened without the default open attributes");
    if (s.sndOpen[enSound]) return e.done(KV_ERR_SND_ALREADY_OPEN);
    int32_t st;
    if (e.injected(&st)) return e.done(st);
    s.sndOpen[enSound] = true;
    return e.done(KV_SUCCESS);
}

// Resets only the open flag. Mute, volume, SPDIF mode and sink delay keep their values for the
// next Open.
int32_t KV_UNF_SND_Close(KV_UNF_SND_E enSound) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_SND_Close", {static_cast<uint32_t>(enSound)});
    if (s.sndInit == 0) {
        e.breach("sound not initialised");
        return e.done(KV_ERR_SND_NOT_INIT);
    }
    if (!validSound(enSound)) return e.done(KV_ERR_SND_INVALID_PARA);
    if (!s.sndOpen[enSound]) return e.done(KV_ERR_SND_NOT_OPEN);
    int32_t st;
    if (e.injected(&st)) return e.done(st);
    s.sndOpen[enSound] = false;
    return e.done(KV_SUCCESS);
}

// There is one mute flag per sound. The port is checked but does not select anything, so a mute
// set through one port is what GetMute reports for every other accepted port.
int32_t KV_UNF_SND_SetMute(KV_UNF_SND_E enSound, KV_UNF_SND_OUTPUTPORT_E enOutPort, KV_BOOL bMute) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_SND_SetMute", {static_cast<uint32_t>(enSound), static_cast<uint32_t>(enOutPort), bMute});
    if (!validSound(enSound) || !validPort(enOutPort)) return e.done(KV_ERR_SND_INVALID_PARA);
    int32_t st;
    if (e.injected(&st)) return e.done(st);
    s.sndMute[enSound] = bMute != KV_FALSE;
    return e.done(KV_SUCCESS);
}

int32_t KV_UNF_SND_GetMute(KV_UNF_SND_E enSound, KV_UNF_SND_OUTPUTPORT_E enOutPort, KV_BOOL *pbMute) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_SND_GetMute", {static_cast<uint32_t>(enSound), static_cast<uint32_t>(enOutPort), ptrArg(pbMute)});
    e.record("pbMute", pbMute, sizeof(*pbMute));
    if (!validSound(enSound) || !validPort(enOutPort)) return e.done(KV_ERR_SND_INVALID_PARA);
    if (!pbMute) return e.done(KV_ERR_SND_NULL_PTR);
    int32_t st;
    if (e.injected(&st)) return e.done(st);
    *pbMute = s.sndMute[enSound] ? KV_TRUE : KV_FALSE;
    return e.done(KV_SUCCESS);
}

// Keeps only the gain number, one per sound whatever the port, and does not check its range.
int32_t KV_UNF_SND_SetVolume(KV_UNF_SND_E enSound, KV_UNF_SND_OUTPUTPORT_E enOutPort,
                             const KV_UNF_SND_GAIN_ATTR_S *pstGain) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_SND_SetVolume", {static_cast<uint32_t>(enSound), static_cast<uint32_t>(enOutPort), ptrArg(pstGain)});
    e.record("pstGain", pstGain, sizeof(*pstGain));
    if (!validSound(enSound) || !validPort(enOutPort)) return e.done(KV_ERR_SND_INVALID_PARA);
    if (!pstGain) return e.done(KV_ERR_SND_NULL_PTR);
    int32_t st;
    if (e.injected(&st)) return e.done(st);
    s.sndVolume[enSound] = pstGain->s32Gain;
    return e.done(KV_SUCCESS);
}

int32_t KV_UNF_SND_SetSpdifMode(KV_UNF_SND_E enSound, KV_UNF_SND_OUTPUTPORT_E enOutPort,
                                KV_UNF_SND_SPDIF_MODE_E enSpdifMode) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_SND_SetSpdifMode",
            {static_cast<uint32_t>(enSound), static_cast<uint32_t>(enOutPort), static_cast<uint32_t>(enSpdifMode)});
    if (!validSound(enSound) || !validPort(enOutPort) ||
        static_cast<uint32_t>(enSpdifMode) >= KV_UNF_SND_SPDIF_MODE_BUTT)
        return e.done(KV_ERR_SND_INVALID_PARA);
    int32_t st;
    if (e.injected(&st)) return e.done(st);
    s.spdifMode[enSound] = enSpdifMode;
    return e.done(KV_SUCCESS);
}

// Tracks belong to the first sound only. Any other valid sound gets a cleared structure with a
// track count of 0, and success.
int32_t KV_UNF_SND_GetTrackInfo(KV_UNF_SND_E enSound, KV_UNF_SND_TRACK_INFO_S *pstTrackInfo) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_SND_GetTrackInfo", {static_cast<uint32_t>(enSound), ptrArg(pstTrackInfo)});
    e.record("pstTrackInfo", pstTrackInfo, sizeof(*pstTrackInfo));
    if (!validSound(enSound)) return e.done(KV_ERR_SND_INVALID_PARA);
    if (!pstTrackInfo) return e.done(KV_ERR_SND_NULL_PTR);
    int32_t st;
    if (e.injected(&st)) return e.done(st);
    std::memset(pstTrackInfo, 0, sizeof(*pstTrackInfo));
    if (enSound == KV_UNF_SND_0) {
        pstTrackInfo->u32TrackNum = static_cast<uint32_t>(s.tracks.size());
        for (size_t i = 0; i < s.tracks.size(); ++i) pstTrackInfo->hTrack[i] = s.tracks[i].hTrack;
    }
    return e.done(KV_SUCCESS);
}

// Searches the tracks by handle. An unknown handle is answered only after the null check and the
// injected status, and leaves the caller's structure untouched.
int32_t KV_UNF_SND_GetTrackAttr(KV_HANDLE hTrack, KV_UNF_AUDIOTRACK_ATTR_S *pstTrackAttr) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_SND_GetTrackAttr", {hTrack, ptrArg(pstTrackAttr)});
    e.record("pstTrackAttr", pstTrackAttr, sizeof(*pstTrackAttr));
    if (!pstTrackAttr) return e.done(KV_ERR_SND_NULL_PTR);
    int32_t st;
    if (e.injected(&st)) return e.done(st);
    for (const auto &t : s.tracks)
        if (t.hTrack == hTrack) {
            *pstTrackAttr = t.stAttr;
            return e.done(KV_SUCCESS);
        }
    return e.done(KV_ERR_SND_INVALID_TRACK);
}

// Same search and order of checks as GetTrackAttr, but copies the prescale of the track.
int32_t KV_UNF_SND_GetTrackPrescale(KV_HANDLE hTrack, KV_UNF_SND_PRECIGAIN_ATTR_S *pstPrescale) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_SND_GetTrackPrescale", {hTrack, ptrArg(pstPrescale)});
    e.record("pstPrescale", pstPrescale, sizeof(*pstPrescale));
    if (!pstPrescale) return e.done(KV_ERR_SND_NULL_PTR);
    int32_t st;
    if (e.injected(&st)) return e.done(st);
    for (const auto &t : s.tracks)
        if (t.hTrack == hTrack) {
            *pstPrescale = t.stPrescale;
            return e.done(KV_SUCCESS);
        }
    return e.done(KV_ERR_SND_INVALID_TRACK);
}

int32_t KV_UNF_SND_GetSinkDelay(KV_UNF_SND_E enSound, uint32_t *pu32DelayMs) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_SND_GetSinkDelay", {static_cast<uint32_t>(enSound), ptrArg(pu32DelayMs)});
    e.record("pu32DelayMs", pu32DelayMs, sizeof(*pu32DelayMs));
    if (!validSound(enSound)) return e.done(KV_ERR_SND_INVALID_PARA);
    if (!pu32DelayMs) return e.done(KV_ERR_SND_NULL_PTR);
    int32_t st;
    if (e.injected(&st)) return e.done(st);
    *pu32DelayMs = s.sinkDelay[enSound];
    return e.done(KV_SUCCESS);
}

// The delay is stored as given, without an upper limit, and GetSinkDelay returns the same number.
int32_t KV_UNF_SND_SetSinkDelay(KV_UNF_SND_E enSound, uint32_t u32DelayMs) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_SND_SetSinkDelay", {static_cast<uint32_t>(enSound), u32DelayMs});
    if (!validSound(enSound)) return e.done(KV_ERR_SND_INVALID_PARA);
    int32_t st;
    if (e.injected(&st)) return e.done(st);
    s.sinkDelay[enSound] = u32DelayMs;
    return e.done(KV_SUCCESS);
}

// The defaults are the same for each sound. CreateCast does not ask whether they were fetched,
// unlike Open with its own attributes.
int32_t KV_UNF_SND_GetDefaultCastAttr(KV_UNF_SND_E enSound, KV_UNF_SND_CAST_ATTR_S *pstAttr) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_SND_GetDefaultCastAttr", {static_cast<uint32_t>(enSound), ptrArg(pstAttr)});
    e.record("pstAttr", pstAttr, sizeof(*pstAttr));
    if (!validSound(enSound)) return e.done(KV_ERR_SND_INVALID_PARA);
    if (!pstAttr) return e.done(KV_ERR_SND_NULL_PTR);
    int32_t st;
    if (e.injected(&st)) return e.done(st);
    *pstAttr = s.defaultCastAttr;
    return e.done(KV_SUCCESS);
}

// Checks the attributes, then reserves an entry and hands out its handle. The sound number is
// checked but not stored with the cast.
int32_t KV_UNF_SND_CreateCast(KV_UNF_SND_E enSound, const KV_UNF_SND_CAST_ATTR_S *pstAttr, KV_HANDLE *phCast) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_SND_CreateCast", {static_cast<uint32_t>(enSound), ptrArg(pstAttr), ptrArg(phCast)});
    e.record("pstAttr", pstAttr, sizeof(*pstAttr));
    e.record("phCast", phCast, sizeof(*phCast));
    if (!validSound(enSound)) return e.done(KV_ERR_SND_INVALID_PARA);
    if (!pstAttr || !phCast) return e.done(KV_ERR_SND_NULL_PTR);
    // AcquireCastFrame writes 16-bit values at the fixed rate, so other formats are refused here.
    // A zero frame size would leave the cast with nothing to hand out, and the upper limit bounds
    // the frame buffer.
    if (pstAttr->enSampleRate != kCastRate || pstAttr->u32BitDepth != 16 || pstAttr->u32PcmFrameMaxNum == 0 ||
        pstAttr->u32PcmSamplesPerFrame == 0 || pstAttr->u32PcmSamplesPerFrame > KV_UNF_SND_CAST_MAX_SAMPLES_PER_FRAME)
        return e.done(KV_ERR_SND_INVALID_PARA);
    int32_t st;
    if (e.injected(&st)) return e.done(st);
    // A full table is reported after the injected status, so a test can force another error first.
    if (s.casts.size() >= KV_UNF_SND_MAX_CASTS) return e.done(KV_ERR_CAST_NOT_ENOUGH);
    // The upper half marks the handle as a cast and the lower half takes the low 16 bits of the
    // counter: a counter of 5 gives 0x00130005.
    KV_HANDLE h = 0x00130000u | (s.nextCast++ & 0xffffu);
    CastState &c = s.casts[h];
    c.pub.hCast = h;
    c.pub.stAttr = *pstAttr;
    *phCast = h;
    return e.done(KV_SUCCESS);
}

// Erasing the entry also frees its frame buffer, so a PCM pointer from an unreleased frame is dead
// after this. An AcquireCastFrame still waiting on the cast finds it gone on its next turn and
// answers with an invalid handle.
int32_t KV_UNF_SND_DestroyCast(KV_HANDLE hCast) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_SND_DestroyCast", {hCast});
    CastState *c = findCast(s, hCast);
    if (!c) return e.done(KV_ERR_CAST_INVALID_HANDLE);
    // The held frame is noted but does not stop the destruction.
    if (c->pub.frameHeld) e.breach("cast destroyed while a frame is out");
    int32_t st;
    if (e.injected(&st)) return e.done(st);
    s.casts.erase(hCast);
    return e.done(KV_SUCCESS);
}

// The flag is only kept in the public state; AcquireCastFrame does not consult it before handing
// out a frame.
int32_t KV_UNF_SND_SetCastEnable(KV_HANDLE hCast, KV_BOOL bEnable) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_SND_SetCastEnable", {hCast, bEnable});
    CastState *c = findCast(s, hCast);
    if (!c) return e.done(KV_ERR_CAST_INVALID_HANDLE);
    int32_t st;
    if (e.injected(&st)) return e.done(st);
    c->pub.enabled = bEnable != KV_FALSE;
    return e.done(KV_SUCCESS);
}

// Takes effect on the next frame acquired. A frame already out keeps its samples.
int32_t KV_UNF_SND_SetCastMute(KV_HANDLE hCast, KV_BOOL bMute) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_SND_SetCastMute", {hCast, bMute});
    CastState *c = findCast(s, hCast);
    if (!c) return e.done(KV_ERR_CAST_INVALID_HANDLE);
    int32_t st;
    if (e.injected(&st)) return e.done(st);
    c->pub.muted = bMute != KV_FALSE;
    return e.done(KV_SUCCESS);
}

int32_t KV_UNF_SND_GetCastMute(KV_HANDLE hCast, KV_BOOL *pbMute) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_SND_GetCastMute", {hCast, ptrArg(pbMute)});
    e.record("pbMute", pbMute, sizeof(*pbMute));
    CastState *c = findCast(s, hCast);
    if (!c) return e.done(KV_ERR_CAST_INVALID_HANDLE);
    if (!pbMute) return e.done(KV_ERR_SND_NULL_PTR);
    int32_t st;
    if (e.injected(&st)) return e.done(st);
    *pbMute = c->pub.muted ? KV_TRUE : KV_FALSE;
    return e.done(KV_SUCCESS);
}

// Kept apart from the mute of each cast, so lifting it brings back whatever the single casts had
// set.
int32_t KV_UNF_SND_SetAllCastMute(KV_UNF_SND_E enSound, KV_BOOL bMute) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_SND_SetAllCastMute", {static_cast<uint32_t>(enSound), bMute});
    if (!validSound(enSound)) return e.done(KV_ERR_SND_INVALID_PARA);
    int32_t st;
    if (e.injected(&st)) return e.done(st);
    s.allCastMute[enSound] = bMute != KV_FALSE;
    return e.done(KV_SUCCESS);
}

int32_t KV_UNF_SND_GetAllCastMute(KV_UNF_SND_E enSound, KV_BOOL *pbMute) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_SND_GetAllCastMute", {static_cast<uint32_t>(enSound), ptrArg(pbMute)});
    e.record("pbMute", pbMute, sizeof(*pbMute));
    if (!validSound(enSound)) return e.done(KV_ERR_SND_INVALID_PARA);
    if (!pbMute) return e.done(KV_ERR_SND_NULL_PTR);
    int32_t st;
    if (e.injected(&st)) return e.done(st);
    *pbMute = s.allCastMute[enSound] ? KV_TRUE : KV_FALSE;
    return e.done(KV_SUCCESS);
}

// Stores the weight in the public state. The samples that AcquireCastFrame copies are not scaled
// by it.
int32_t KV_UNF_SND_SetCastAbsWeight(KV_HANDLE hCast, const KV_UNF_SND_ABSGAIN_ATTR_S *pstAbsWeightGain) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_SND_SetCastAbsWeight", {hCast, ptrArg(pstAbsWeightGain)});
    e.record("pstAbsWeightGain", pstAbsWeightGain, sizeof(*pstAbsWeightGain));
    CastState *c = findCast(s, hCast);
    if (!c) return e.done(KV_ERR_CAST_INVALID_HANDLE);
    if (!pstAbsWeightGain) return e.done(KV_ERR_SND_NULL_PTR);
    int32_t st;
    if (e.injected(&st)) return e.done(st);
    c->pub.stWeight = *pstAbsWeightGain;
    return e.done(KV_SUCCESS);
}

// Hands out one frame, waiting up to the timeout until there is PCM and, in real time, until the
// frame is due. The caller must give it back with ReleaseCastFrame before asking again, since each
// cast has a single frame buffer.
int32_t KV_UNF_SND_AcquireCastFrame(KV_HANDLE hCast, KV_UNF_AO_FRAMEINFO_S *pstCastFrame, uint32_t u32TimeoutMs) {
    Sdk &s = sdk();
    std::unique_lock<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_SND_AcquireCastFrame", {hCast, ptrArg(pstCastFrame), u32TimeoutMs});
    e.record("pstCastFrame", pstCastFrame, sizeof(*pstCastFrame));
    CastState *c = findCast(s, hCast);
    if (!c) return e.done(KV_ERR_CAST_INVALID_HANDLE);
    if (!pstCastFrame) return e.done(KV_ERR_SND_NULL_PTR);
    if (c->pub.frameHeld) {
        e.breach("frame acquired before the previous one was released");
        return e.done(KV_ERR_CAST_FRAME_HELD);
    }
    int32_t st;
    // Returns before any PCM is taken or the clock moves, so a caller that tries again after an
    // injected failure loses no samples.
    if (e.injected(&st)) return e.done(st);

    // Fixed once before the loop, so repeated wakeups do not lengthen the total wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(u32TimeoutMs);
    for (;;) {
        // DestroyCast may have erased the entry meanwhile, which would leave the old pointer
        // dangling.
        c = findCast(s, hCast);  // the wait lets other calls in
        if (!c) return e.done(KV_ERR_CAST_INVALID_HANDLE);
        // Another thread may have taken the frame during the wait. Going on would overwrite the
        // buffer it is reading.
        if (c->pub.frameHeld) return e.done(KV_ERR_CAST_FRAME_HELD);
        const auto now = Clock::now();
        // With a frame due at 1000 ms and a call at 1150 ms, the clock is dropped and starts again
        // at 1150. A call at 1080 ms is within the limit: the clock stays, and the overdue frames
        // go out without waiting until they have caught up.
        if (c->clockStarted && now - c->due > kLateReset) c->clockStarted = false;
        // Without real time a frame is due at once. In real time the first frame after a clock
        // start is due at once too, as there is no earlier frame to pace it.
        const bool due = !s.castRealTime || !c->clockStarted || now >= c->due;
        if (due && available(s, *c) > 0) break;
        // Tested after the data check, so a frame that is ready right at the deadline is still
        // handed out. A timeout of 0 looks once and never sleeps.
        if (u32TimeoutMs == 0 || now >= deadline) return e.done(KV_ERR_CAST_NO_DATA);
        auto until = deadline;
        // When PCM is ready and only the clock holds it back, nobody would notify at the due time,
        // so the wait has to end there by itself. Without PCM it runs to the deadline, and
        // feedCast or setCastTone wakes it.
        if (s.castRealTime && c->clockStarted && c->due < until && available(s, *c) > 0) until = c->due;
        // Releases the mutex while asleep, which is what lets feedCast add PCM. A wakeup for
        // another cast or a window does no harm, because the loop tests everything again.
        s.cv.wait_until(lock, until);
    }

    // The lock has been held since the test that ended the loop, so this is the same count and
    // above 0.
    const size_t n = available(s, *c);
    // May move the buffer, so a pointer from an earlier frame must no longer be in use. The held
    // flag guards this.
    c->frameBuffer.assign(n * kCastChannels, 0);
    // A frame comes wholly from one source: a short fed frame is not filled up with tone.
    if (!c->fed.empty()) {
        for (size_t i = 0; i < n * kCastChannels; ++i) {
            c->frameBuffer[i] = c->fed.front();
            c->fed.pop_front();
        }
    } else {
        // Phase advance per sample in radians. At 1000 Hz it is 2 pi / 48, so one wave takes 48
        // samples.
        const double step = 2.0 * M_PI * s.toneHz / kCastRate;
        for (size_t i = 0; i < n; ++i) {
            int16_t v = static_cast<int16_t>(std::lround(s.toneAmplitude * std::sin(c->tonePhase)));
            for (uint32_t ch = 0; ch < kCastChannels; ++ch) c->frameBuffer[i * kCastChannels + ch] = v;
            // The phase stays with the cast, so the wave runs on without a jump from one frame to
            // the next. Wrapping it at a full turn keeps it small and its precision steady.
            c->tonePhase = std::fmod(c->tonePhase + step, 2.0 * M_PI);
        }
    }
    // Silences the copy after the samples were taken, so a muted cast uses up its PCM and keeps
    // its timing. The all-cast mute read here is that of the first sound.
    if (c->pub.muted || s.allCastMute[KV_UNF_SND_0]) std::fill(c->frameBuffer.begin(), c->frameBuffer.end(), 0);

    const auto now = Clock::now();
    // The first frame, or the first after a late reset, sets the zero point of the clock.
    if (!c->clockStarted) {
        c->due = now;
        c->clockStarted = true;
    }
    // Adds the length of this frame to the due time and not to the present time, so a slightly
    // late call does not shift the later frames. 1024 samples give 21333 microseconds; a short
    // frame moves the clock by its own length.
    c->due += std::chrono::microseconds(n * 1000000ull / kCastRate);

    std::memset(pstCastFrame, 0, sizeof(*pstCastFrame));
    pstCastFrame->s32BitPerSample = 16;
    pstCastFrame->bInterleaved = KV_TRUE;
    pstCastFrame->u32SampleRate = kCastRate;
    pstCastFrame->u32Channels = kCastChannels;
    // The time stamp comes from the frame index and the configured frame size, not from the wall
    // clock. With 1024 samples per frame, index 10 gives 10 * 1024 * 1000 / 48000 = 213 ms.
    pstCastFrame->u32PtsMs = static_cast<uint32_t>(c->nextFrameIndex * c->pub.stAttr.u32PcmSamplesPerFrame * 1000 / kCastRate);
    // The field has a 32-bit pointer type, but the buffer holds interleaved 16-bit values, as the
    // bit depth above says. The memory belongs to the cast: the caller gets no copy.
    pstCastFrame->ps32PcmBuffer = reinterpret_cast<int32_t *>(c->frameBuffer.data());
    pstCastFrame->u32PcmSamplesPerFrame = static_cast<uint32_t>(n);
    // The index is raised only here, after the time stamp has used it, so both describe the same
    // frame.
    pstCastFrame->u32FrameIndex = static_cast<uint32_t>(c->nextFrameIndex++);
    c->pub.frameHeld = true;
    ++c->pub.framesHanded;
    return e.done(KV_SUCCESS);
}

// Gives the frame back so that the next AcquireCastFrame may reuse the buffer. The PCM itself was
// already taken from the queue when the frame was acquired.
int32_t KV_UNF_SND_ReleaseCastFrame(KV_HANDLE hCast, KV_UNF_AO_FRAMEINFO_S *pstCastFrame) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_SND_ReleaseCastFrame", {hCast, ptrArg(pstCastFrame)});
    e.record("pstCastFrame", pstCastFrame, sizeof(*pstCastFrame));
    CastState *c = findCast(s, hCast);
    if (!c) return e.done(KV_ERR_CAST_INVALID_HANDLE);
    if (!pstCastFrame) return e.done(KV_ERR_SND_NULL_PTR);
    if (!c->pub.frameHeld) {
        e.breach("no frame out");
        return e.done(KV_ERR_SND_INVALID_OPT);
    }
    // The buffer address identifies the frame; the other fields are not compared. On a mismatch
    // the frame stays out, and the caller can still release it with the right structure.
    if (pstCastFrame->ps32PcmBuffer != reinterpret_cast<int32_t *>(c->frameBuffer.data()))
        return e.done(KV_ERR_SND_INVALID_PARA);
    // The frame comes back even when the release is made to fail: a caller can do no more.
    c->pub.frameHeld = false;
    int32_t st;
    if (e.injected(&st)) return e.done(st);
    return e.done(KV_SUCCESS);
}

}  // extern "C"

namespace msp {
namespace control {

// Copies interleaved PCM to the end of the cast's queue, so the caller may reuse its memory at
// once. The count is per channel: 480 means 960 values are read from pcm.
bool feedCast(KV_HANDLE hCast, const int16_t *pcm, size_t samplesPerChannel) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    CastState *c = findCast(s, hCast);
    // A null pointer is accepted when the count is 0, which then adds nothing.
    if (!c || (!pcm && samplesPerChannel)) return false;
    c->fed.insert(c->fed.end(), pcm, pcm + samplesPerChannel * kCastChannels);
    // The condition variable is shared by all casts and windows, so every waiter must wake to see
    // whether the change concerns it.
    s.cv.notify_all();
    return true;
}

// Sets the tone for all casts whose queue is empty. Each cast keeps its own phase, so a change of
// frequency goes on from where its wave stood.
void setCastTone(double hz, int16_t amplitude) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The frequency must lie above 0 and below half the sample rate, 24000 Hz. Anything else
    // switches the tone off, and casts without fed PCM then have no data.
    s.toneHz = hz > 0 && hz < kCastRate / 2 ? hz : 0;
    s.toneAmplitude = amplitude;
    s.cv.notify_all();
}

// Turning real time off lets waiting casts with PCM hand it out at once, hence the wakeup.
void setCastRealTime(bool realTime) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.castRealTime = realTime;
    s.cv.notify_all();
}

}  // namespace control
}  // namespace msp
