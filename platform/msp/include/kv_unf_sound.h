/* Media SDK: sound devices, their tracks, and casts that copy out the mixed PCM. */
#ifndef KV_UNF_SOUND_H
#define KV_UNF_SOUND_H

#include "kv_msp_type.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    KV_UNF_SND_0 = 0,
    KV_UNF_SND_1 = 1,
    /* Equals 2, the number of sound devices, so it can size arrays indexed by device. A new device
       must go before it. */
    KV_UNF_SND_BUTT
} KV_UNF_SND_E;

typedef enum {
    /* The numbering has gaps: 2 is unused, and nothing lies between 5 and 0x7fff.
       KV_UNF_SND_OUTPUTPORT_BUTT follows ALL and is therefore 0x8000, so a plain "less than BUTT"
       test would also let through values such as 2 or 6 that name no port. */
    KV_UNF_SND_OUTPUTPORT_DAC0 = 0,
    KV_UNF_SND_OUTPUTPORT_I2S0 = 1,
    KV_UNF_SND_OUTPUTPORT_SPDIF0 = 3,
    KV_UNF_SND_OUTPUTPORT_HDMI0 = 4,
    KV_UNF_SND_OUTPUTPORT_ARC0 = 5,
    KV_UNF_SND_OUTPUTPORT_ALL = 0x7fff,
    KV_UNF_SND_OUTPUTPORT_BUTT
} KV_UNF_SND_OUTPUTPORT_E;

typedef enum {
    KV_UNF_SND_SPDIF_MODE_LPCM = 0,
    KV_UNF_SND_SPDIF_MODE_RAW = 1,
    KV_UNF_SND_SPDIF_MODE_BUTT
} KV_UNF_SND_SPDIF_MODE_E;

/* 592 bytes. */
typedef struct {
    uint32_t u32PortNum;
    /* The array has a fixed capacity of 16, so u32PortNum must not exceed that. */
    uint32_t au32Port[16];          /* KV_UNF_SND_OUTPUTPORT_E of each port */
    uint32_t enSampleRate;          /* Hz */
    uint32_t u32MasterOutputBufSize;
    /* The 19 words before this take 76 bytes, and 129 words add 516, giving 592. Growing the port
       array means shrinking this one equally. */
    uint32_t au32Reserved[129];
} KV_UNF_SND_ATTR_S;
KV_MSP_ASSERT_LAYOUT(sizeof(KV_UNF_SND_ATTR_S) == 592, "open attributes are 592 bytes");

typedef struct {
    KV_BOOL bLinearMode;
    int32_t s32Gain;
} KV_UNF_SND_GAIN_ATTR_S;
KV_MSP_ASSERT_LAYOUT(sizeof(KV_UNF_SND_GAIN_ATTR_S) == 8, "gain is 2 words");

/* Sizes the array inside the track record: one count word plus 32 handles is 33 words, or 132
   bytes. Changing it changes the binary layout and trips the assertion below. */
#define KV_UNF_SND_MAX_TRACKS 32u
/* 132 bytes. */
typedef struct {
    uint32_t u32TrackNum;
    KV_HANDLE hTrack[KV_UNF_SND_MAX_TRACKS];
} KV_UNF_SND_TRACK_INFO_S;
KV_MSP_ASSERT_LAYOUT(sizeof(KV_UNF_SND_TRACK_INFO_S) == 132, "track information is 132 bytes");

/* 24 bytes. */
typedef struct {
    uint32_t enTrackType;
    uint32_t u32FadeinMs;
    uint32_t u32FadeoutMs;
    uint32_t u32OutputBufSize;
    uint32_t u32BufLevelMs;
    uint32_t u32StartThresholdMs;
} KV_UNF_AUDIOTRACK_ATTR_S;
KV_MSP_ASSERT_LAYOUT(sizeof(KV_UNF_AUDIOTRACK_ATTR_S) == 24, "track attributes are 24 bytes");

typedef struct {
    int32_t s32IntegerGain;
    int32_t s32DecimalGain;
} KV_UNF_SND_PRECIGAIN_ATTR_S;
KV_MSP_ASSERT_LAYOUT(sizeof(KV_UNF_SND_PRECIGAIN_ATTR_S) == 8, "prescale is 2 words");

/* 24 bytes. */
typedef struct {
    uint32_t u32PcmFrameMaxNum;
    /* Counts each channel once: 1024 here at 48000 Hz is about 21.3 ms of sound, and with two
       channels the frame holds 2048 individual values. */
    uint32_t u32PcmSamplesPerFrame;   /* samples per channel in one frame */
    uint32_t enSampleRate;            /* Hz */
    uint32_t u32BitDepth;
    KV_BOOL bAddMute;
    uint32_t u32Reserved;
} KV_UNF_SND_CAST_ATTR_S;
KV_MSP_ASSERT_LAYOUT(sizeof(KV_UNF_SND_CAST_ATTR_S) == 24, "cast attributes are 24 bytes");
KV_MSP_ASSERT_LAYOUT(offsetof(KV_UNF_SND_CAST_ATTR_S, bAddMute) == 16, "fifth word");

typedef struct {
    KV_BOOL bLinearMode;
    int32_t s32GainL;
    int32_t s32GainR;
} KV_UNF_SND_ABSGAIN_ATTR_S;
KV_MSP_ASSERT_LAYOUT(sizeof(KV_UNF_SND_ABSGAIN_ATTR_S) == 12, "weight is 3 words");

/* 44 bytes: one frame of interleaved PCM. */
typedef struct {
    int32_t s32BitPerSample;          /* word 0 */
    KV_BOOL bInterleaved;             /* word 1 */
    uint32_t u32SampleRate;           /* word 2 */
    uint32_t u32Channels;             /* word 3 */
    uint32_t u32PtsMs;                /* word 4 */
    /* The pointer type is 32-bit although casts deliver 16-bit samples, so step through it as
       int16_t. The byte length is samples per channel times channels times bits / 8: 1024 * 2 * 16
       / 8 = 4096. */
    int32_t *ps32PcmBuffer;           /* word 5: the samples, valid until ReleaseCastFrame */
    int32_t *ps32BitsBuffer;          /* word 6 */
    uint32_t u32PcmSamplesPerFrame;   /* word 7: samples per channel */
    uint32_t u32BitsBytesPerFrame;    /* word 8 */
    uint32_t u32FrameIndex;           /* word 9 */
    uint32_t u32IEC61937DataType;     /* word 10 */
} KV_UNF_AO_FRAMEINFO_S;
/* Nine 4-byte fields and two pointers make 44 bytes only when pointers are 4 bytes wide, so a
   64-bit build stops here. Words 7 to 10 depend on that width as well. */
KV_MSP_ASSERT_LAYOUT(sizeof(KV_UNF_AO_FRAMEINFO_S) == 44, "cast frame is 44 bytes");
KV_MSP_ASSERT_LAYOUT(offsetof(KV_UNF_AO_FRAMEINFO_S, u32Channels) == 12, "word 3");
KV_MSP_ASSERT_LAYOUT(offsetof(KV_UNF_AO_FRAMEINFO_S, ps32PcmBuffer) == 20, "word 5");
KV_MSP_ASSERT_LAYOUT(offsetof(KV_UNF_AO_FRAMEINFO_S, u32PcmSamplesPerFrame) == 28, "word 7");

/* Device, track and cast errors share family 0x13 and one run of codes, so a new code must be
   unique across all three. This one expands to 0x80130001. */
#define KV_ERR_SND_NOT_INIT            KV_MSP_STATUS(KV_MSP_FAMILY_SND, 0x0001)
#define KV_ERR_SND_NULL_PTR            KV_MSP_STATUS(KV_MSP_FAMILY_SND, 0x0002)
#define KV_ERR_SND_INVALID_PARA        KV_MSP_STATUS(KV_MSP_FAMILY_SND, 0x0003)
#define KV_ERR_CAST_INVALID_HANDLE     KV_MSP_STATUS(KV_MSP_FAMILY_SND, 0x0004)
#define KV_ERR_SND_INVALID_OPT         KV_MSP_STATUS(KV_MSP_FAMILY_SND, 0x0005)
#define KV_ERR_SND_ALREADY_OPEN        KV_MSP_STATUS(KV_MSP_FAMILY_SND, 0x0006)
#define KV_ERR_SND_NOT_OPEN            KV_MSP_STATUS(KV_MSP_FAMILY_SND, 0x0007)
#define KV_ERR_SND_INVALID_TRACK       KV_MSP_STATUS(KV_MSP_FAMILY_SND, 0x0008)
#define KV_ERR_CAST_NOT_ENOUGH         KV_MSP_STATUS(KV_MSP_FAMILY_SND, 0x0009)
/* Means that no frame is due yet, so a polling reader can ask again later rather than treat the
   cast as broken. */
#define KV_ERR_CAST_NO_DATA            KV_MSP_STATUS(KV_MSP_FAMILY_SND, 0x000A)
#define KV_ERR_CAST_FRAME_HELD         KV_MSP_STATUS(KV_MSP_FAMILY_SND, 0x000B)

/* Casts hand out interleaved 16-bit PCM at 48000 Hz, 2 channels; at most this many exist. */
#define KV_UNF_SND_MAX_CASTS 4u
/* A stereo 16-bit frame of this size takes 32768 * 2 * 2 = 131072 bytes and lasts about 683 ms at
   48000 Hz. */
#define KV_UNF_SND_CAST_MAX_SAMPLES_PER_FRAME 32768u

/* Counted: one DeInit for each Init. */
int32_t KV_UNF_SND_Init(void);
int32_t KV_UNF_SND_DeInit(void);
/* Fills the whole 592-byte record, reserved words included, so a caller can start from it, change
   the fields it needs and pass the result to KV_UNF_SND_Open. */
int32_t KV_UNF_SND_GetDefaultOpenAttr(KV_UNF_SND_E enSound, KV_UNF_SND_ATTR_S *pstAttr);
int32_t KV_UNF_SND_Open(KV_UNF_SND_E enSound, const KV_UNF_SND_ATTR_S *pstAttr);
int32_t KV_UNF_SND_Close(KV_UNF_SND_E enSound);
int32_t KV_UNF_SND_SetMute(KV_UNF_SND_E enSound, KV_UNF_SND_OUTPUTPORT_E enOutPort, KV_BOOL bMute);
int32_t KV_UNF_SND_GetMute(KV_UNF_SND_E enSound, KV_UNF_SND_OUTPUTPORT_E enOutPort, KV_BOOL *pbMute);
int32_t KV_UNF_SND_SetVolume(KV_UNF_SND_E enSound, KV_UNF_SND_OUTPUTPORT_E enOutPort,
                             const KV_UNF_SND_GAIN_ATTR_S *pstGain);
int32_t KV_UNF_SND_SetSpdifMode(KV_UNF_SND_E enSound, KV_UNF_SND_OUTPUTPORT_E enOutPort,
                                KV_UNF_SND_SPDIF_MODE_E enSpdifMode);
/* The handles it fills in are the ones the two track queries below take; read only the first
   u32TrackNum entries. */
int32_t KV_UNF_SND_GetTrackInfo(KV_UNF_SND_E enSound, KV_UNF_SND_TRACK_INFO_S *pstTrackInfo);
int32_t KV_UNF_SND_GetTrackAttr(KV_HANDLE hTrack, KV_UNF_AUDIOTRACK_ATTR_S *pstTrackAttr);
int32_t KV_UNF_SND_GetTrackPrescale(KV_HANDLE hTrack, KV_UNF_SND_PRECIGAIN_ATTR_S *pstPrescale);
int32_t KV_UNF_SND_GetSinkDelay(KV_UNF_SND_E enSound, uint32_t *pu32DelayMs);
int32_t KV_UNF_SND_SetSinkDelay(KV_UNF_SND_E enSound, uint32_t u32DelayMs);

/* Gives a starting point for KV_UNF_SND_CreateCast; a caller that changes the rate or bit depth
   must stay within the fixed values stated below. */
int32_t KV_UNF_SND_GetDefaultCastAttr(KV_UNF_SND_E enSound, KV_UNF_SND_CAST_ATTR_S *pstAttr);
/* The cast's sample rate must be 48000 and its bit depth 16. */
int32_t KV_UNF_SND_CreateCast(KV_UNF_SND_E enSound, const KV_UNF_SND_CAST_ATTR_S *pstAttr, KV_HANDLE *phCast);
int32_t KV_UNF_SND_DestroyCast(KV_HANDLE hCast);
int32_t KV_UNF_SND_SetCastEnable(KV_HANDLE hCast, KV_BOOL bEnable);
int32_t KV_UNF_SND_SetCastMute(KV_HANDLE hCast, KV_BOOL bMute);
int32_t KV_UNF_SND_GetCastMute(KV_HANDLE hCast, KV_BOOL *pbMute);
/* Works on the sound device as a whole, whereas KV_UNF_SND_SetCastMute addresses one cast by its
   handle. */
int32_t KV_UNF_SND_SetAllCastMute(KV_UNF_SND_E enSound, KV_BOOL bMute);
int32_t KV_UNF_SND_GetAllCastMute(KV_UNF_SND_E enSound, KV_BOOL *pbMute);
int32_t KV_UNF_SND_SetCastAbsWeight(KV_HANDLE hCast, const KV_UNF_SND_ABSGAIN_ATTR_S *pstAbsWeightGain);
/* Hands out the next frame (KV_ERR_CAST_NO_DATA when none is due yet); one frame per cast is
 * out at a time and must come back through ReleaseCastFrame. The time-out is in ms. */
int32_t KV_UNF_SND_AcquireCastFrame(KV_HANDLE hCast, KV_UNF_AO_FRAMEINFO_S *pstCastFrame, uint32_t u32TimeoutMs);
/* Ends the life of ps32PcmBuffer, so copy or consume the samples first. Pass the record that the
   acquire call filled; until it comes back, the cast has no further frame to give. */
int32_t KV_UNF_SND_ReleaseCastFrame(KV_HANDLE hCast, KV_UNF_AO_FRAMEINFO_S *pstCastFrame);

#ifdef __cplusplus
}
#endif

#endif
