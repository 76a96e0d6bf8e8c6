// The PCM cast: up to four casts per process, each copying sound 0's mixed PCM (48 kHz,
// 16-bit stereo from the SDK) into a client's shared-memory ring, resampled to the client's
// rate and converted to its bit depth by a cast thread of its own.
//
// Ring (client memory, 32-bit little-endian): 0 pServerBase (our address of the data, 0
// stops writes), 4 unused, 8 data size, 12 write position (ours), 16 read position (the
// client's), 20 the data. The client can change the header at any time, so each frame reads
// it once and checks every value against our own mapping; we publish a frame by storing
// the write position after its bytes, and keep one byte free so a full ring never reads as
// an empty one.
//
// Locks, in this order: g_castLock (the slot table, the count, the sink delay users, and
// every cast record's lifecycle fields) -> HwAudioCast::ringLock (the ring between the cast
// thread's writes and releaseCastBuffer) -> g_dumpLock (the PCM dump file). The cast thread
// takes only the last two, so a request holding g_castLock may wait for it to end.
#define LOG_TAG "Hwaudio"

#include "Hwaudio.h"

#include <audio_utils/format.h>
#include <cutils/properties.h>
#include <hidlmemory/mapping.h>
#include <kv_msp.h>
#include <kv_resampler.h>
#include <kv_safestr.h>
#include <log/log.h>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace vendor {
namespace korvane {
namespace hardware {
namespace hwaudio {
namespace V1_0 {
namespace implementation {

using ::android::sp;
using ::android::hardware::mapMemory;
using ::android::hardware::Void;
using ::android::hidl::memory::V1_0::IMemory;

namespace {

// Builds and runs the casts. createCast fills a record with the SDK cast and whatever resampler
// and buffers the client's format needs, and startCardPlay maps the client's memory and starts
// castThread. That thread acquires an SDK frame, castFrame resamples and converts it in passes,
// castPushData copies each pass into the ring, and the frame is then released. stopPlay joins the
// thread before the mapping is dropped, and destroyCast runs it before freeing the record, so the
// thread never outlives what it uses.
constexpr int32_t kMaxCasts = 4;
constexpr uint32_t kSourceRate = 48000;
constexpr uint32_t kSourceBits = 16;
constexpr uint32_t kCastChannels = 2;
constexpr uint32_t kMaxRate = 192000;
constexpr uint32_t kMaxBits = 32;
constexpr uint32_t kMaxSamplesPerFrame = 32768;
// Size of each work buffer. It holds 8192 samples per channel of 16-bit stereo (32768 / 4) but
// only 4096 of 32-bit stereo (32768 / 8), which is why passSamples looks at the target format.
constexpr uint32_t kWorkBufferBytes = 32768;
constexpr uint32_t kSinkDelayMs = 200;
constexpr uint32_t kDelayedDevice = static_cast<uint32_t>(KV_AUDIO_CAST_DEVICE_E::KV_AUDIO_CAST_DEVICE_SINK_DELAYED);
// The code has its top bit set, so as an int32_t it is negative; the cast keeps the bits.
constexpr int32_t kInvalidHandle = static_cast<int32_t>(0x80130004u);  // KV_ERR_CAST_INVALID_HANDLE
// Pause of 5 ms when there is no frame or the service is suspended. At 48 kHz that is 240 samples
// per channel, and it also bounds how long an idle thread takes to notice a stop.
constexpr useconds_t kIdleSleepUs = 5000;
constexpr const char kDumpPath[] = "/mnt/hwaudio_castfile.pcm";

// The ring header's fields, as byte offsets into the client memory.
constexpr uint32_t kRingServerBase = 0;
constexpr uint32_t kRingSize = 8;
constexpr uint32_t kRingWritePos = 12;
constexpr uint32_t kRingReadPos = 16;
// The audio data starts right after the header, so ring positions count from this offset and not
// from the start of the mapping.
constexpr uint32_t kRingHeader = 20;

// One record per created cast, owned by its slot in g_apstCast. The handle, attributes, resampler
// and buffers last from createCast to destroyCast; the thread, ring and memory fields are set by
// startCardPlay and cleared by stopPlay.
struct HwAudioCast {
    // Stays 0 until the SDK has created the cast, which tells createCast's failure path whether
    // there is an SDK cast to destroy.
    uint32_t u32Handle = 0;
    uint32_t u32DevType = 0;
    // What the SDK is asked to deliver. stTargetAttr below is what the client asked for, and the
    // cast thread bridges the two.
    KV_UNF_SND_CAST_ATTR_S stSourceAttr{};
    KV_UNF_SND_CAST_ATTR_S stTargetAttr{};
    // Null when the client wants 48000 Hz; the cast thread takes null to mean that no resampling
    // is needed.
    KV_RESAMPLER_HANDLE hResampler = nullptr;
    pthread_t thread{};
    bool bThreadRunning = false;
    // Atomic because the stopping request sets it while the cast thread polls it without a lock.
    std::atomic<int32_t> s32Stop{0};
    // The mapped client memory while playing; written by requests under g_castLock only
    // while no cast thread runs.
    uint8_t *pu8Ring = nullptr;
    uint32_t u32RingBytes = 0;  // the mapping's size
    // Holds the mapping that pu8Ring points into; dropping this reference may unmap it, so pu8Ring
    // must go first.
    sp<IMemory> spMemory;
    uint8_t *pu8ResampleBuf = nullptr;
    // Null when the client wants 16 bits, in which case samples go on without conversion.
    uint8_t *pu8ConvertBuf = nullptr;
    audio_format_t enTargetFormat = AUDIO_FORMAT_PCM_16_BIT;
    std::mutex ringLock;
    bool bHoldsSinkDelay = false;  // this cast set the sink delay and must give it back
    bool bWeightSet = false;       // the last weight the SDK accepted for this cast
    KV_UNF_SND_ABSGAIN_ATTR_S stWeight{};
};

// Set up once per process: a new Hwaudio object does not touch it.
std::mutex g_castLock;
// A null entry is a free slot. Whenever g_castLock is released, g_s32CastCount equals the number
// of entries that are not null.
HwAudioCast *g_apstCast[kMaxCasts] = {};
int32_t g_s32CastCount = 0;
int32_t g_s32SinkDelayUsers = 0;     // playing casts that hold the 200 ms sink delay
uint32_t g_u32SavedSinkDelay = 0;    // what the first of them found
// Read from a property by each createCast and shared by all casts, so creating one changes the
// logging of those already running.
std::atomic<uint8_t> g_u8LogLevel{0};
std::atomic<int32_t> g_s32SmartSuspend{0};
std::mutex g_dumpLock;
// -1 while no dump file is open. All casts share the one file, so with several playing their
// blocks are mixed in it.
int g_s32DumpFd = -1;

// The caller must hold g_castLock for as long as it uses the result, since destroyCast frees
// records under that lock. The slot index is written only when the handle is found.
HwAudioCast *findCast(uint32_t u32Handle, int *ps32Slot = nullptr) {
    for (int i = 0; i < kMaxCasts; ++i)
        if (g_apstCast[i] != nullptr && g_apstCast[i]->u32Handle == u32Handle) {
            if (ps32Slot) *ps32Slot = i;
            return g_apstCast[i];
        }
    return nullptr;
}

// A depth outside the four listed falls back to 16-bit: a client asking for 20 bits gets 16-bit
// samples. 24-bit output is packed, three bytes per sample.
audio_format_t GetAudioFormat(uint32_t u32BitDepth) {
    if (g_u8LogLevel.load() >= 2) ALOGI("GetAudioFormat: BitDepth: %u", u32BitDepth);
    switch (u32BitDepth) {
        case 8: return AUDIO_FORMAT_PCM_8_BIT;
        case 16: return AUDIO_FORMAT_PCM_16_BIT;
        case 24: return AUDIO_FORMAT_PCM_24_BIT_PACKED;
        case 32: return AUDIO_FORMAT_PCM_32_BIT;
        default: return AUDIO_FORMAT_PCM_16_BIT;
    }
}

// Has to agree with GetAudioFormat, because buffer limits and ring byte counts are worked out from
// it. The default covers the 16-bit format.
uint32_t bytesPerSample(audio_format_t enFormat) {
    switch (enFormat) {
        case AUDIO_FORMAT_PCM_8_BIT: return 1;
        case AUDIO_FORMAT_PCM_24_BIT_PACKED: return 3;
        case AUDIO_FORMAT_PCM_32_BIT: return 4;
        default: return 2;
    }
}

// Acquire order keeps later accesses from moving ahead of this read. Offsets must be multiples of
// 4, as the kRing offsets are.
uint32_t loadWord(const uint8_t *pu8Ring, uint32_t u32Offset) {
    return __atomic_load_n(reinterpret_cast<const uint32_t *>(pu8Ring + u32Offset), __ATOMIC_ACQUIRE);
}
// Release order makes everything written before it, such as a block's samples, visible to a reader
// that sees the new value.
void storeWord(uint8_t *pu8Ring, uint32_t u32Offset, uint32_t u32Value) {
    __atomic_store_n(reinterpret_cast<uint32_t *>(pu8Ring + u32Offset), u32Value, __ATOMIC_RELEASE);
}

// Frees only what the record owns in memory. The thread must already be joined and the SDK cast
// destroyed. Buffers that were never allocated are null, which free accepts.
void freeCast(HwAudioCast *pstCast) {
    free(pstCast->pu8ResampleBuf);
    free(pstCast->pu8ConvertBuf);
    if (pstCast->hResampler != nullptr) KV_Resampler_Free(pstCast->hResampler);
    delete pstCast;
}

// ---------------------------------------------------------------- ring and dump
// Writes one block into the ring or drops it; called with the cast's ringLock held.
void castPushData(HwAudioCast *pstCast, const uint8_t *pu8Data, uint32_t u32Bytes) {
    uint8_t *pu8Ring = pstCast->pu8Ring;
    if (pu8Ring == nullptr) return;
    // The stored address serves only as an open or closed flag. Data is written through our own
    // mapping, so a changed value cannot redirect a write.
    if (loadWord(pu8Ring, kRingServerBase) == 0) {
        ALOGE("cast_pushdata: pu8Buffer is null ptr");
        return;
    }
    uint32_t u32Size = loadWord(pu8Ring, kRingSize);
    // Cannot wrap below zero, because startCardPlay refuses mappings of 20 bytes or less. A
    // mapping of 4116 bytes leaves 4096 for data, and a larger size in the header is cut down to
    // that.
    const uint32_t u32MaxSize = pstCast->u32RingBytes - kRingHeader;
    if (u32Size > u32MaxSize) u32Size = u32MaxSize;
    const uint32_t u32ReadPos = loadWord(pu8Ring, kRingReadPos);
    const uint32_t u32WritePos = loadWord(pu8Ring, kRingWritePos);
    // Also catches a size of 0, since no position is below it. The modulo at the end therefore
    // never divides by zero.
    if (u32ReadPos >= u32Size) {
        ALOGE("cast_pushdata: u32ReadPos(%u) is over max buffer size(%u)", u32ReadPos, u32Size);
        return;
    }
    if (u32WritePos >= u32Size) {
        ALOGE("cast_pushdata: u32WritePos(%u) is over max buffer size(%u)", u32WritePos, u32Size);
        return;
    }
    // With a size of 1000, write at 900 and read at 100 leave 100 + 100 = 200 bytes; write at 100
    // and read at 900 leave 800. Equal positions take the second branch and give the full 1000, of
    // which 999 can be used.
    const uint32_t u32Free =
        u32ReadPos > u32WritePos ? u32ReadPos - u32WritePos : u32Size - u32WritePos + u32ReadPos;
    // One byte stays free: equal positions mean an empty ring.
    if (u32Bytes >= u32Free) {
        ALOGW("cast_pushdata: not enough free buffer space, need(%d), free(%d)", static_cast<int>(u32Bytes),
              static_cast<int>(u32Free - 1));
        // The block is dropped whole and the write position stays put, so the client loses time
        // but never sees half a block.
        return;
    }
    uint8_t *pu8Data0 = pu8Ring + kRingHeader;
    // Bytes up to the end of the data area; the rest wraps to its start. With a size of 1000,
    // write at 900 and a block of 150, 100 bytes go to the end, 50 to the start, and the new
    // position is 1050 % 1000 = 50.
    const uint32_t u32First = u32Size - u32WritePos < u32Bytes ? u32Size - u32WritePos : u32Bytes;
    memcpy(pu8Data0 + u32WritePos, pu8Data, u32First);
    if (u32Bytes > u32First) memcpy(pu8Data0, pu8Data + u32First, u32Bytes - u32First);
    storeWord(pu8Ring, kRingWritePos, (u32WritePos + u32Bytes) % u32Size);
    ALOGD("Buffer: total(%u) free(%u) remain(%u) writeBlock(%u)", u32Size, u32Free, u32Size - u32Free, u32Bytes);
}

// The property is read for each block, so dumping can be switched on and off while a cast plays.
// The call that opens the file returns without writing, so the file starts with the block after
// it.
void dumpPcmData(const uint8_t *pu8Data, uint32_t u32Bytes) {
    char szValue[PROPERTY_VALUE_MAX] = {0};
    property_get("persist.prop.hwaudio.savepcm", szValue, "false");
    const bool bSave = strcmp(szValue, "true") == 0;
    std::lock_guard<std::mutex> lock(g_dumpLock);
    if (!bSave) {
        // Switching off closes the file, so switching on again goes through open and starts an
        // empty one.
        if (g_s32DumpFd >= 0) {
            close(g_s32DumpFd);
            g_s32DumpFd = -1;
        }
        return;
    }
    if (g_s32DumpFd < 0) {
        // O_TRUNC discards the previous dump, O_NOFOLLOW refuses a symbolic link at this path, and
        // O_CLOEXEC keeps the descriptor out of programs the process starts.
        g_s32DumpFd = open(kDumpPath, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (g_s32DumpFd < 0) ALOGE("%s: open file %s fail", "dump_pcm_data", kDumpPath);
        return;
    }
    ssize_t written = write(g_s32DumpFd, pu8Data, u32Bytes);
    if (written != static_cast<ssize_t>(u32Bytes))
        ALOGE("%s: writebyte(%zd), byte(%zd)", "dump_pcm_data", written, static_cast<ssize_t>(u32Bytes));
}

// ---------------------------------------------------------------- cast thread
// Samples per channel of the SDK frame that one pass can take without writing past the
// 32768-byte resampling and conversion buffers.
uint32_t passSamples(const HwAudioCast *pstCast, uint32_t u32Channels) {
    // Stays at this value when neither buffer exists. The frame then goes to the ring directly, in
    // one pass.
    uint32_t u32OutLimit = UINT32_MAX;
    if (pstCast->hResampler != nullptr) u32OutLimit = kWorkBufferBytes / (u32Channels * sizeof(int16_t));
    if (pstCast->pu8ConvertBuf != nullptr) {
        // For stereo this gives 5461 samples for packed 24-bit (32768 / 6) and 4096 for 32-bit.
        // The smaller of the two buffers' limits applies.
        uint32_t u32Conv = kWorkBufferBytes / (u32Channels * bytesPerSample(pstCast->enTargetFormat));
        if (u32Conv < u32OutLimit) u32OutLimit = u32Conv;
    }
    if (pstCast->hResampler == nullptr) return u32OutLimit;
    // KV_RESAMPLER_MAX_OUT_SAMPLES(n) = n * out / in + 1 must stay within the limit.
    uint64_t u64In = static_cast<uint64_t>(u32OutLimit - 1) * kSourceRate / pstCast->stTargetAttr.enSampleRate;
    // For 96000 Hz and 32 bits the limit is 4096, so the input is 4095 * 48000 / 96000 = 2047
    // samples, which yield at most 2047 * 2 + 1 = 4095. The floor of 1 keeps the loop in castFrame
    // moving, as a pass of 0 would never end.
    return u64In == 0 ? 1 : static_cast<uint32_t>(u64In);
}

// Runs on the cast thread and leaves the frame for its caller to release, on each of its return
// paths. A frame that cannot be cast is logged and skipped.
void castFrame(HwAudioCast *pstCast, const KV_UNF_AO_FRAMEINFO_S &stFrame) {
    const uint8_t u8LogLevel = g_u8LogLevel.load();
    const uint32_t u32Channels = stFrame.u32Channels;
    const uint32_t u32Samples = stFrame.u32PcmSamplesPerFrame;
    // A 24-bit frame is counted as 4 bytes per sample, and the check below then turns it away,
    // because the code after it works on 16-bit samples.
    const uint32_t u32SampleBytes = stFrame.s32BitPerSample == 24 ? 4 : 2;
    if (u8LogLevel >= 2)
        ALOGD("CastThread: hCast(0x%x) frameSize:%u", pstCast->u32Handle, u32Samples * u32SampleBytes * u32Channels);
    // The resampler was created for two channels, so with one in use a frame must have exactly
    // two. Without it, any nonzero channel count goes through.
    if (u32Channels == 0 || stFrame.ps32PcmBuffer == nullptr || u32SampleBytes != sizeof(int16_t) ||
        (pstCast->hResampler != nullptr && u32Channels != kCastChannels)) {
        ALOGE("CastThread: hCast(0x%x) frame of %u bits, %u channels cannot be cast", pstCast->u32Handle,
              static_cast<uint32_t>(stFrame.s32BitPerSample), u32Channels);
        return;
    }
    // The SDK declares the buffer as 32-bit, but for the frames let through here it is read as
    // interleaved 16-bit samples.
    const int16_t *ps16Frame = reinterpret_cast<const int16_t *>(stFrame.ps32PcmBuffer);
    const uint32_t u32Pass = passSamples(pstCast, u32Channels);
    // A frame larger than the work buffers goes through them in passes, each written on.
    for (uint32_t u32Done = 0; u32Done < u32Samples;) {
        // The last pass takes what is left: 10000 samples with a pass of 4096 go through as 4096,
        // 4096 and 1808.
        const uint32_t u32In = u32Samples - u32Done < u32Pass ? u32Samples - u32Done : u32Pass;
        const uint8_t *pu8Data = reinterpret_cast<const uint8_t *>(ps16Frame + u32Done * u32Channels);
        uint32_t u32Bytes = u32In * u32SampleBytes * u32Channels;
        u32Done += u32In;
        int32_t s32Out = 0;
        if (pstCast->hResampler != nullptr) {
            s32Out = KV_Resampler_Process(pstCast->hResampler, reinterpret_cast<const int16_t *>(pu8Data),
                                          static_cast<int32_t>(u32In),
                                          reinterpret_cast<int16_t *>(pstCast->pu8ResampleBuf));
            // passSamples sized the input so that the output fits. This checks the count that came
            // back before any bytes are read from the buffer: 8192 stereo samples, exactly 32768
            // bytes, are the most accepted.
            if (s32Out < 0 ||
                static_cast<uint64_t>(s32Out) * u32Channels * sizeof(int16_t) > kWorkBufferBytes) {
                // Nothing sound came out: drop the rest of the frame.
                ALOGE("KV_Resampler_Process failed(0x%x)", s32Out);
                return;
            }
            // Samples per channel become bytes, so 1000 stereo samples are 1000 * 2 * 16 / 8 =
            // 4000 bytes.
            u32Bytes = static_cast<uint32_t>(s32Out) * u32Channels * kSourceBits / 8;
            pu8Data = pstCast->pu8ResampleBuf;
            if (u8LogLevel >= 2)
                ALOGD("CastThread: hCast(0x%x) resampler: %u/%u ", pstCast->u32Handle, s32Out, u32Bytes);
        }
        if (pstCast->pu8ConvertBuf != nullptr) {
            // Counts samples over all channels. 4000 bytes are 2000 samples, which become 6000
            // bytes in packed 24-bit or 8000 in 32-bit.
            const uint32_t u32Count = u32Bytes / sizeof(int16_t);
            memcpy_by_audio_format(pstCast->pu8ConvertBuf, pstCast->enTargetFormat, pu8Data, AUDIO_FORMAT_PCM_16_BIT,
                                   u32Count);
            u32Bytes = u32Count * bytesPerSample(pstCast->enTargetFormat);
            pu8Data = pstCast->pu8ConvertBuf;
            if (u8LogLevel >= 2)
                ALOGD("CastThread: hCast(0x%x) format: %u/%u ", pstCast->u32Handle, s32Out, u32Bytes);
        }
        {
            // Held for one copy into the ring and not during resampling, so releaseCastBuffer
            // waits for one block at most.
            std::lock_guard<std::mutex> lock(pstCast->ringLock);
            castPushData(pstCast, pu8Data, u32Bytes);
        }
        // Called after ringLock is released, so file writes do not hold up the ring. The dump gets
        // the block even when the ring had no room for it.
        dumpPcmData(pu8Data, u32Bytes);
    }
}

void *castThread(void *pvArg) {
    HwAudioCast *pstCast = static_cast<HwAudioCast *>(pvArg);
    ALOGD("CastThread: hCast(0x%x) thread in", pstCast->u32Handle);
    KV_UNF_AO_FRAMEINFO_S stFrame;
    memset(&stFrame, 0, sizeof(stFrame));
    // Polled once per loop, so a stop takes effect after at most the current frame or one idle
    // sleep.
    while (pstCast->s32Stop.load() == 0) {
        // Checked before acquiring, so no frame is held by this thread while the service is
        // suspended.
        if (g_s32SmartSuspend.load() != 0) {
            usleep(kIdleSleepUs);
            continue;
        }
        int32_t s32Ret = KV_UNF_SND_AcquireCastFrame(pstCast->u32Handle, &stFrame, 0);
        if (s32Ret != KV_SUCCESS || stFrame.u32PcmSamplesPerFrame == 0) {
            usleep(kIdleSleepUs);
            continue;
        }
        castFrame(pstCast, stFrame);
        // Reached for every frame given to castFrame, including those it refused or dropped
        // part-way, so the SDK gets its buffer back.
        s32Ret = KV_UNF_SND_ReleaseCastFrame(pstCast->u32Handle, &stFrame);
        if (s32Ret != KV_SUCCESS)
            ALOGE("CastThread: hCast(0x%x) Release CastFrame Failed(0x%x)", pstCast->u32Handle, s32Ret);
    }
    ALOGD("CastThread: hCast(0x%x) thread Exit", pstCast->u32Handle);
    return nullptr;
}

// ---------------------------------------------------------------- play and stop
// Gives back the 200 ms sink delay this cast holds; the last holder restores what the first
// found. Under g_castLock.
void releaseSinkDelay(HwAudioCast *pstCast, const char *pszWho) {
    // The flag makes a second call harmless: destroyCast after stopCardPlay does not lower the
    // user count twice.
    if (!pstCast->bHoldsSinkDelay) return;
    pstCast->bHoldsSinkDelay = false;
    // Say the delay was 50 and two casts hold it: the first to stop lowers the users from 2 to 1
    // and leaves it at 200, and the second reaches 0 and sets 50 again.
    if (--g_s32SinkDelayUsers > 0) return;
    int32_t s32Ret = KV_UNF_SND_SetSinkDelay(KV_UNF_SND_0, g_u32SavedSinkDelay);
    if (s32Ret != KV_SUCCESS) ALOGE("%s: set sinkdelay failed(0x%x)", pszWho, s32Ret);
}

// Ends the cast's play: thread joined, memory released. Under g_castLock.
void stopPlay(HwAudioCast *pstCast) {
    releaseSinkDelay(pstCast, "stopCardPlay");
    // Must come before the join, which would otherwise wait for a thread that has no reason to
    // end. A cast that is not playing skips the join and only has its fields reset.
    pstCast->s32Stop.store(1);
    if (pstCast->bThreadRunning) {
        ALOGI("StopHWCastPlay: pthread_join CastThread hCast(0x%x) begin", pstCast->u32Handle);
        pthread_join(pstCast->thread, nullptr);
        pstCast->bThreadRunning = false;
        ALOGI("StopHWCastPlay: pthread_join CastThread hCast(0x%x) end", pstCast->u32Handle);
    }
    std::lock_guard<std::mutex> lock(pstCast->ringLock);
    // The pointer is cleared before spMemory lets go of the mapping, so it never refers to
    // unmapped memory.
    pstCast->pu8Ring = nullptr;
    pstCast->u32RingBytes = 0;
    pstCast->spMemory = nullptr;
    // The device choice lasts for one play. A client that wants the sink delay again must call
    // SetCastDevice before its next start.
    pstCast->u32DevType = 0;
}

}  // namespace

// The flag sits in the unnamed namespace above, so this function is how Hwaudio.cpp reaches it.
void castSetSmartSuspend(int32_t s32Status) { g_s32SmartSuspend.store(s32Status); }

// ---------------------------------------------------------------- methods
Return<void> Hwaudio::getDefaultCastAttr(KV_AUDIO_SND_E sound, getDefaultCastAttr_cb _hidl_cb) {
    const uint32_t u32Sound = static_cast<uint32_t>(sound);
    ALOGI("getDefaultCastAttr: get sound(%u) cast default attr in", u32Sound);
    KV_UNF_SND_CAST_ATTR_S stAttr;
    if (memset_s(&stAttr, sizeof(stAttr), 0, sizeof(stAttr)) != 0) ALOGE("%s: memset_s stCastAttr failed", __func__);
    int32_t s32Ret = KV_UNF_SND_GetDefaultCastAttr(static_cast<KV_UNF_SND_E>(u32Sound), &stAttr);
    if (s32Ret != KV_SUCCESS) ALOGE("getDefaultCastAttr: get sound(%u) cast attr failed(0x%x)", u32Sound, s32Ret);
    KV_TV_SND_CAST_ATTR_S stResult{};
    // Copied field by field, unlike the track records, because bAddMute is an SDK integer on one
    // side and a bool on the other.
    stResult.u32PcmFrameMaxNum = stAttr.u32PcmFrameMaxNum;
    stResult.u32PcmSamplesPerFrame = stAttr.u32PcmSamplesPerFrame;
    stResult.enSampleRate = stAttr.enSampleRate;
    stResult.u32BitDepth = stAttr.u32BitDepth;
    stResult.bAddMute = stAttr.bAddMute != 0;
    // The callback also runs after a failed query, with the zeros or partial values the SDK left,
    // because there is no status to return.
    _hidl_cb(stResult);
    ALOGI("getDefaultCastAttr: get sound(%u) cast default attr success", u32Sound);
    return Void();
}

// Builds the whole record before giving it a slot, so other requests never find an unfinished
// cast. The SDK cast is created last, after the steps that can fail for lack of memory. Any
// failure returns 0.
Return<uint32_t> Hwaudio::createCast(KV_AUDIO_SND_E sound, const KV_TV_SND_CAST_ATTR_S &castAttr) {
    ALOGI("createCast: create cast in");
    if (castAttr.enSampleRate > kMaxRate || castAttr.u32BitDepth > kMaxBits) {
        ALOGE("%s() Non support cast param, Samplerate:%d, Bits:%d", __func__, castAttr.enSampleRate,
              castAttr.u32BitDepth);
        return 0;
    }
    if (castAttr.u32PcmSamplesPerFrame > kMaxSamplesPerFrame) {
        ALOGE("%s() Non support cast param, u32PcmSamplesPerFrame:%u > Max:%u", __func__,
              castAttr.u32PcmSamplesPerFrame, kMaxSamplesPerFrame);
        return 0;
    }
    // Held to the end, so that the count checked here still holds when the slot is filled.
    std::lock_guard<std::mutex> lock(g_castLock);
    if (g_s32CastCount >= kMaxCasts) {
        ALOGE("%s: Create cast fail, Only support %d HwAudio client the same time!", __func__, kMaxCasts);
        return 0;
    }
    HwAudioCast *pstCast = new (std::nothrow) HwAudioCast();
    if (pstCast == nullptr) {
        ALOGE("%s: Malloc memory for HwAudioAttr fail, Maybe out of memory!", __func__);
        return 0;
    }
    // Undoes whatever has been built so far, judging by the handle and null pointers. It may be
    // used only until the record is put in the table, since it frees it.
    auto fail = [&](const char *pszText) -> uint32_t {
        ALOGE("%s", pszText);
        if (pstCast->u32Handle != 0) KV_UNF_SND_DestroyCast(pstCast->u32Handle);
        freeCast(pstCast);
        return 0;
    };
    const KV_UNF_SND_E enSound = static_cast<KV_UNF_SND_E>(static_cast<uint32_t>(sound));
    // Fetched first so that fields not set below keep the SDK's defaults.
    if (KV_UNF_SND_GetDefaultCastAttr(enSound, &pstCast->stSourceAttr) != KV_SUCCESS)
        return fail("createCast: get default cast attr fail");

    char szLevel[PROPERTY_VALUE_MAX] = {0};
    property_get("persist.prop.hwaudio.openlog", szLevel, "0");
    // Text that is not a number gives 0. A level of 2 or more turns on the messages written for
    // each frame.
    g_u8LogLevel.store(static_cast<uint8_t>(atoi(szLevel)));
    ALOGI("%s: get  LogLevel %s int(%d)", __func__, szLevel, g_u8LogLevel.load());

    KV_UNF_SND_CAST_ATTR_S &stTarget = pstCast->stTargetAttr;
    KV_UNF_SND_CAST_ATTR_S &stSource = pstCast->stSourceAttr;
    stTarget.u32PcmFrameMaxNum = castAttr.u32PcmFrameMaxNum;
    stTarget.u32PcmSamplesPerFrame = castAttr.u32PcmSamplesPerFrame;
    stTarget.enSampleRate = castAttr.enSampleRate;
    stTarget.u32BitDepth = castAttr.u32BitDepth;
    stTarget.bAddMute = 0;
    stSource.u32PcmFrameMaxNum = castAttr.u32PcmFrameMaxNum;
    stSource.u32PcmSamplesPerFrame = castAttr.u32PcmSamplesPerFrame;
    // The SDK is always asked for 48000 Hz and 16 bits, whatever the client wants; only the frame
    // counts and the mute option are taken from the client.
    stSource.enSampleRate = kSourceRate;
    stSource.u32BitDepth = kSourceBits;
    stSource.bAddMute = castAttr.bAddMute ? KV_TRUE : KV_FALSE;
    ALOGI("%s: TargetCastAttr:u32PcmSamplePerFrame:%u, u32PcmFrameMaxNum:%u, enSampleRate:%u, bits:%u, bAddMute:%d",
          __func__, stTarget.u32PcmSamplesPerFrame, stTarget.u32PcmFrameMaxNum, stTarget.enSampleRate,
          stTarget.u32BitDepth, stTarget.bAddMute);
    ALOGI("%s: SourceCastAttr:u32PcmSamplePerFrame:%u, u32PcmFrameMaxNum:%u, enSampleRate:%u, bits:%u, bAddMute:%d",
          __func__, stSource.u32PcmSamplesPerFrame, stSource.u32PcmFrameMaxNum, stSource.enSampleRate,
          stSource.u32BitDepth, stSource.bAddMute);

    if (stTarget.enSampleRate != kSourceRate) {
        pstCast->pu8ResampleBuf = static_cast<uint8_t *>(calloc(1, kWorkBufferBytes));
        if (pstCast->pu8ResampleBuf == nullptr) return fail("createCast: malloc ResamplerBuf failed");
        pstCast->hResampler = KV_Resampler_Create(kSourceRate, stTarget.enSampleRate, kCastChannels);
        if (pstCast->hResampler == nullptr) return fail("createCast:  KV_Resampler_Create failed");
    }
    pstCast->enTargetFormat = GetAudioFormat(stTarget.u32BitDepth);
    // True for unlisted depths too. For 20 bits the buffer is allocated and the conversion is from
    // 16-bit to 16-bit, which leaves the samples unchanged.
    if (stTarget.u32BitDepth != kSourceBits) {
        pstCast->pu8ConvertBuf = static_cast<uint8_t *>(calloc(1, kWorkBufferBytes));
        if (pstCast->pu8ConvertBuf == nullptr) return fail("createCast: malloc ConvertFormatBuffer failed");
    }
    KV_HANDLE hCast = 0;
    if (KV_UNF_SND_CreateCast(enSound, &stSource, &hCast) != KV_SUCCESS || hCast == 0)
        return fail("createCast: create cast fail");
    // From here on a failure also destroys the SDK cast.
    pstCast->u32Handle = hCast;

    int s32Slot = -1;
    for (int i = 0; i < kMaxCasts && s32Slot < 0; ++i)
        if (g_apstCast[i] == nullptr) s32Slot = i;
    // With the count below the limit a slot is free as long as table and count agree; this covers
    // the case where they do not.
    if (s32Slot < 0) return fail("not enough resources");
    g_apstCast[s32Slot] = pstCast;
    ++g_s32CastCount;
    ALOGI("createCast: create cast(0x%x) success", hCast);
    return hCast;
}

Return<int32_t> Hwaudio::destroyCast(uint32_t hCast) {
    ALOGI("destroyCast: destory cast(0x%x) in", hCast);
    std::lock_guard<std::mutex> lock(g_castLock);
    int s32Slot = -1;
    HwAudioCast *pstCast = findCast(hCast, &s32Slot);
    if (pstCast == nullptr) {
        ALOGE("%s: Cannot find the source for handle:0x%x", __func__, hCast);
        return -1;
    }
    // The slot index came from findCast under the same lock, so it still refers to this record.
    g_apstCast[s32Slot] = nullptr;
    // A cast still playing is stopped first: its thread uses the record until joined.
    stopPlay(pstCast);
    // Comes after the join, because until then the thread may be acquiring or releasing frames on
    // this handle.
    int32_t s32Ret = KV_UNF_SND_DestroyCast(hCast);
    if (s32Ret != KV_SUCCESS) ALOGE("Destroy Cast Failed \n");
    // The record goes even if the SDK refused the destroy; the caller gets that status, but the
    // handle is no longer known here.
    freeCast(pstCast);
    --g_s32CastCount;
    ALOGI("destroyCast: destory cast(0x%x) success", hCast);
    return s32Ret;
}

// Goes to the SDK without g_castLock or a table lookup. Only handle 0 is refused here; any other
// unknown handle is left to the SDK.
Return<int32_t> Hwaudio::setCastEnable(uint32_t hCast, uint32_t enable) {
    ALOGI("setCastEnable: set cast(0x%x) enable(%d) in", hCast, enable);
    if (hCast == 0) {
        ALOGI("setCastEnable: hCast(0x%x) invalid", hCast);
        return kInvalidHandle;
    }
    int32_t s32Ret = KV_UNF_SND_SetCastEnable(hCast, enable);
    if (s32Ret != KV_SUCCESS) {
        ALOGE("setCastEnable: set cast(0x%x) enable(%u) failed(0x%x)", hCast, enable, s32Ret);
        return s32Ret;
    }
    ALOGI("setCastEnable: set cast(0x%x) enable(%d) success", hCast, enable);
    return s32Ret;
}

// Takes the same direct path as setCastEnable, so it does not wait behind a request that is
// joining a cast thread.
Return<int32_t> Hwaudio::setCastMute(uint32_t hCast, uint32_t mute) {
    ALOGI("setCastMute: set cast(0x%x) mute(%d) in", hCast, mute);
    if (hCast == 0) {
        ALOGI("setCastMute: hCast(0x%x) invalid", hCast);
        return kInvalidHandle;
    }
    int32_t s32Ret = KV_UNF_SND_SetCastMute(hCast, mute);
    if (s32Ret != KV_SUCCESS) {
        ALOGE("setCastMute: set cast(0x%x) mute(%u) failed(0x%x)", hCast, mute, s32Ret);
        return s32Ret;
    }
    ALOGI("setCastMute: set cast(0x%x) mute(%d) success", hCast, mute);
    return s32Ret;
}

// The return value is either the mute state or, on failure, an error code, so a caller must tell
// the two apart by value.
Return<int32_t> Hwaudio::getCastMute(uint32_t hCast) {
    ALOGI("getCastMute: get cast(0x%x) mute in", hCast);
    if (hCast == 0) {
        ALOGI("getCastMute: hCast(0x%x) invalid", hCast);
        return kInvalidHandle;
    }
    KV_BOOL bMute = KV_FALSE;
    int32_t s32Ret = KV_UNF_SND_GetCastMute(hCast, &bMute);
    if (s32Ret != KV_SUCCESS) {
        ALOGE("getCastMute: get cast(0x%x) mute failed(0x%x)", hCast, s32Ret);
        return s32Ret;
    }
    ALOGI("getCastMute: cast(0x%x) mute(%d) success", hCast, bMute);
    return static_cast<int32_t>(bMute);
}

Return<int32_t> Hwaudio::setAllCastMute(KV_AUDIO_SND_E sound, uint32_t mute) {
    const uint32_t u32Sound = static_cast<uint32_t>(sound);
    ALOGI("setAllCastMute: set sound(%u) all cast mute(%d) in", u32Sound, mute);
    int32_t s32Ret = KV_UNF_SND_SetAllCastMute(static_cast<KV_UNF_SND_E>(u32Sound), mute);
    if (s32Ret != KV_SUCCESS) {
        ALOGE("setAllCastMute: set sound(%u) all cast mute(%d) failed(0x%x)", u32Sound, mute, s32Ret);
        return s32Ret;
    }
    ALOGI("setAllCastMute: set sound(%u) all cast mute(%d) success", u32Sound, mute);
    return s32Ret;
}

// Like getCastMute, returns the state on success and the SDK's status on failure.
Return<int32_t> Hwaudio::getAllCastMute(KV_AUDIO_SND_E sound) {
    const uint32_t u32Sound = static_cast<uint32_t>(sound);
    ALOGI("getAllCastMute: get sound(%u) all cast mute in", u32Sound);
    KV_BOOL bMute = KV_FALSE;
    int32_t s32Ret = KV_UNF_SND_GetAllCastMute(static_cast<KV_UNF_SND_E>(u32Sound), &bMute);
    if (s32Ret != KV_SUCCESS) {
        ALOGE("getAllCastMute: get sound(%u) all cast mute failed(0x%x)", u32Sound, s32Ret);
        return s32Ret;
    }
    ALOGI("getAllCastMute: get sound(%u) all cast mute(%d) success", u32Sound, bMute);
    return static_cast<int32_t>(bMute);
}

// Skipped only when this cast's last weight that the SDK accepted is the same in every field.
Return<int32_t> Hwaudio::setCastAbsWeight(int32_t hCast, const KV_TV_SND_ABSGAIN_ATTR_S &weight) {
    ALOGI("setCastAbsWeight: set cast(0x%x) weight(L: %d, R: %d)", hCast, weight.s32GainL, weight.s32GainR);
    if (hCast == 0) {
        ALOGI("setCastAbsWeight: hCast(0x%x) invalid", hCast);
        return kInvalidHandle;
    }
    KV_UNF_SND_ABSGAIN_ATTR_S stWeight;
    stWeight.bLinearMode = weight.bLinearMode;
    stWeight.s32GainL = weight.s32GainL;
    stWeight.s32GainR = weight.s32GainR;
    // Held across the SDK call so that two callers cannot store their weights in a different order
    // from the one in which the SDK took them.
    std::lock_guard<std::mutex> lock(g_castLock);
    // A handle missing from the table still goes to the SDK; its weight is just not remembered, so
    // such a call is never skipped.
    HwAudioCast *pstCast = findCast(static_cast<uint32_t>(hCast));
    if (pstCast != nullptr && pstCast->bWeightSet && pstCast->stWeight.bLinearMode == stWeight.bLinearMode &&
        pstCast->stWeight.s32GainL == stWeight.s32GainL && pstCast->stWeight.s32GainR == stWeight.s32GainR) {
        ALOGD("%s no need to set same volume", __func__);
        return 0;
    }
    int32_t s32Ret = KV_UNF_SND_SetCastAbsWeight(static_cast<KV_HANDLE>(hCast), &stWeight);
    if (s32Ret != KV_SUCCESS) {
        ALOGE("setCastAbsWeight: set cast(0x%x) weight failed(0x%x)", hCast, s32Ret);
        return s32Ret;
    }
    // Stored only after success. After a failure the old weight stays, and repeating the failed
    // request reaches the SDK again.
    if (pstCast != nullptr) {
        pstCast->bWeightSet = true;
        pstCast->stWeight = stWeight;
    }
    return s32Ret;
}

Return<int32_t> Hwaudio::SetCastDevice(KV_AUDIO_CAST_DEVICE_E device, uint32_t hCast) {
    ALOGI("SetCastDevice: cast(0x%x) devType(%d)", hCast, static_cast<int32_t>(device));
    std::lock_guard<std::mutex> lock(g_castLock);
    HwAudioCast *pstCast = findCast(hCast);
    if (pstCast == nullptr) {
        ALOGE("%s: Cannot find the source for hCast(0x%x) Exit", __func__, hCast);
        return -1;
    }
    // Only recorded here. startCardPlay reads it, so a change during play does not touch the sink
    // delay until the next start, and stopPlay resets it before then.
    pstCast->u32DevType = static_cast<uint32_t>(device);
    return 0;
}

Return<int32_t> Hwaudio::startCardPlay(const AUDIO_BUFFER_S &buffer, uint32_t hCast) {
    ALOGI("startHWCastPlay: CreateCastPlay hCast(0x%x) in", hCast);
    std::lock_guard<std::mutex> lock(g_castLock);
    HwAudioCast *pstCast = findCast(hCast);
    if (pstCast == nullptr) {
        ALOGI("startHWCastPlay: Cannot find the source for hCast(0x%x) Exit", hCast);
        return -1;
    }
    // A second start would overwrite the thread id and the ring while the first thread still uses
    // them.
    if (pstCast->bThreadRunning) {
        ALOGE("startHWCastPlay: hCast(0x%x) is already playing", hCast);
        return -1;
    }
    sp<IMemory> spMemory = mapMemory(buffer.stMem);
    if (spMemory == nullptr) {
        ALOGE("startHWCastPlay: hCast(0x%x) cannot map the buffer", hCast);
        return -1;
    }
    uint8_t *pu8Ring = static_cast<uint8_t *>(static_cast<void *>(spMemory->getPointer()));
    uint64_t u64Size = spMemory->getSize();
    ALOGI("startHWCastPlay: buffersize(%d)", static_cast<int>(u64Size));
    // 20 bytes hold the header alone and are refused. The upper bound is needed because
    // u32RingBytes and the ring positions are 32-bit.
    if (pu8Ring == nullptr || u64Size <= kRingHeader || u64Size > UINT32_MAX) {
        ALOGE("startHWCastPlay: buffersize(%d) cannot hold the %u-byte ring header and data", static_cast<int>(u64Size),
              kRingHeader);
        return -1;
    }
    {
        std::lock_guard<std::mutex> ring(pstCast->ringLock);
        pstCast->spMemory = spMemory;
        pstCast->pu8Ring = pu8Ring;
        pstCast->u32RingBytes = static_cast<uint32_t>(u64Size);
    }
    // A nonzero value opens the ring for writing. On a 64-bit build only the low half of the
    // address fits, which is enough for the tests against 0 here.
    storeWord(pu8Ring, kRingServerBase, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pu8Ring + kRingHeader)));
    // An earlier stop left this at 1, and the new thread would end at once if it were not cleared
    // before the thread is created.
    pstCast->s32Stop.store(0);

    ALOGI("startHWCastPlay: CreateCastThread hCast(0x%x)", hCast);
    if (pstCast->u32DevType == kDelayedDevice) {
        // Only the first holder saves the delay. A second one would read back the 200 ms and that
        // would later be restored as the original.
        if (g_s32SinkDelayUsers == 0) {
            int32_t s32Ret = KV_UNF_SND_GetSinkDelay(KV_UNF_SND_0, &g_u32SavedSinkDelay);
            if (s32Ret != KV_SUCCESS) ALOGE("startHWCastPlay: get sinkdelay failed(0x%x)", s32Ret);
            s32Ret = KV_UNF_SND_SetSinkDelay(KV_UNF_SND_0, kSinkDelayMs);
            if (s32Ret != KV_SUCCESS) ALOGE("startHWCastPlay: set sinkdelay failed(0x%x)", s32Ret);
        }
        // Counted even if the SDK refused the delay, so that each release has a matching start.
        ++g_s32SinkDelayUsers;
        pstCast->bHoldsSinkDelay = true;
    }
    // pthread_create returns its error number directly and does not set errno, hence the separate
    // variable.
    int s32Err = pthread_create(&pstCast->thread, nullptr, castThread, pstCast);
    if (s32Err != 0) {
        ALOGE("startHWCastPlay: CreateCastThread hCast(0x%x) failed(0x%x)", hCast, s32Err);
        // Leave the cast as it was before the call.
        releaseSinkDelay(pstCast, "startHWCastPlay");
        // Closes the ring in the client's memory as well; this has to happen while spMemory still
        // holds the mapping.
        storeWord(pu8Ring, kRingServerBase, 0);
        std::lock_guard<std::mutex> ring(pstCast->ringLock);
        pstCast->pu8Ring = nullptr;
        pstCast->u32RingBytes = 0;
        pstCast->spMemory = nullptr;
        return -1;
    }
    // Set only after a successful create, since stopPlay joins whenever it is true. The thread
    // itself does not read it.
    pstCast->bThreadRunning = true;
    ALOGD("startHWCastPlay: CreateCastThread hCast(0x%x) out", hCast);
    return 0;
}

Return<int32_t> Hwaudio::stopCardPlay(uint32_t hCast) {
    ALOGD("StopHWCastPlay: DestroyCastPlay hCast(0x%x) in", hCast);
    std::lock_guard<std::mutex> lock(g_castLock);
    HwAudioCast *pstCast = findCast(hCast);
    if (pstCast == nullptr) {
        ALOGE("StopHWCastPlay: Cannot find the source for handle(0x%x) Exit", hCast);
        return -1;
    }
    // For a cast that is not playing this just resets its fields, and the request still returns 0.
    stopPlay(pstCast);
    ALOGD("StopHWCastPlay: DestroyCastPlay hCast(0x%x) out", hCast);
    return 0;
}

Return<int32_t> Hwaudio::releaseCastBuffer(uint32_t hCast) {
    ALOGD("releaseCastBuffer: cast(0x%x) in", hCast);
    std::lock_guard<std::mutex> lock(g_castLock);
    HwAudioCast *pstCast = findCast(hCast);
    if (pstCast == nullptr) {
        ALOGE("releaseCastBuffer: Cannot find the source for handle:0x%x Exit", hCast);
        return -1;
    }
    // Keeps the cast thread from writing a block or moving the write position between the clearing
    // and the two stores below.
    std::lock_guard<std::mutex> ring(pstCast->ringLock);
    uint8_t *pu8Ring = pstCast->pu8Ring;
    if (pu8Ring == nullptr) {
        ALOGE("releaseCastBuffer: AudioBufferAttr NULL pointer Exit");
        return -1;
    }
    if (loadWord(pu8Ring, kRingServerBase) == 0) {
        ALOGE("releaseCastBuffer: pServerBase NULL pointer Exit");
        return -1;
    }
    uint32_t u32Size = loadWord(pu8Ring, kRingSize);
    const uint32_t u32MaxSize = pstCast->u32RingBytes - kRingHeader;
    // The same limit as in castPushData: a header size beyond the mapping is cut down, so the
    // clearing stays inside it.
    if (u32Size > u32MaxSize) u32Size = u32MaxSize;
    if (memset_s(pu8Ring + kRingHeader, u32MaxSize, 0, u32Size) != 0)
        ALOGE("releaseCastBuffer: memset_s pServerBase failed");
    // With both positions at 0 the ring reads as empty, and the next block starts at the first
    // data byte.
    storeWord(pu8Ring, kRingWritePos, 0);
    storeWord(pu8Ring, kRingReadPos, 0);
    ALOGD("releaseCastBuffer: cast(0x%x) out", hCast);
    return 0;
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace hwaudio
}  // namespace hardware
}  // namespace korvane
}  // namespace vendor
