// Audio-output operation table of the platform (libhal).
#pragma once

#include <hal/hal_common.h>

#ifdef __cplusplus
extern "C" {
#endif

// Record sizes (contents belong to the platform).
#define HAL_AOUT_CAPABILITY_SIZE 40
// The operations take these records as void pointers, so the compiler checks neither their type
// nor their length; the caller has to supply a buffer of the right size.
#define HAL_AOUT_ATTR_SIZE 12
#define HAL_AOUT_TRACK_ATTR_SIZE 32
#define HAL_AOUT_TRACK_PARAMS_SIZE 16
#define HAL_AOUT_TRACK_WEIGHT_SIZE 8

typedef struct _AOUT_DEVICE_S _AOUT_DEVICE_S;

// The position of a slot is its identity, so the order must not change. To name a reserved word,
// split its array around the new slot so that everything behind it stays put, and add a pin for it
// below.
struct _AOUT_DEVICE_S {
    int32_t (*aout_init)(_AOUT_DEVICE_S* pstDev, void* pArg);
    int32_t (*aout_term)(_AOUT_DEVICE_S* pstDev, void* pArg);
    int32_t (*aout_get_capability)(_AOUT_DEVICE_S* pstDev, void* pCapability);
    // Writes the output handle through phAout; aout_close and track_create take that handle.
    int32_t (*aout_open)(_AOUT_DEVICE_S* pstDev, uint32_t* phAout, const void* pAttr);
    int32_t (*aout_close)(_AOUT_DEVICE_S* pstDev, uint32_t hAout, void* pArg);
    int32_t (*aout_set_volume)(_AOUT_DEVICE_S* pstDev, uint32_t u32A, uint32_t u32B, int32_t s32C, int32_t s32D);
    int32_t (*aout_get_volume)(_AOUT_DEVICE_S* pstDev, uint32_t u32A, uint32_t u32B, int32_t* ps32C, int32_t* ps32D);
    // Fills words 7 to 14, which puts aout_invoke at word 15, byte 60.
    void* apReserved7[8];
    // Optional means the slot can be null, so test the pointer before calling.
    int32_t (*aout_invoke)(_AOUT_DEVICE_S* pstDev, uint32_t u32A, uint32_t u32B, uint8_t* pu8Out);  // optional
    int32_t (*track_get_default_attr)(_AOUT_DEVICE_S* pstDev, void* pAttr);
    // Ties a new track to an open output. Later track operations take only the handle written to
    // phTrack, not hAout.
    int32_t (*track_create)(_AOUT_DEVICE_S* pstDev, uint32_t hAout, uint32_t* phTrack, const void* pAttr);
    int32_t (*track_destroy)(_AOUT_DEVICE_S* pstDev, uint32_t hTrack);
    int32_t (*track_attach_input)(_AOUT_DEVICE_S* pstDev, uint32_t hTrack, uint32_t hInput);
    int32_t (*track_detach_input)(_AOUT_DEVICE_S* pstDev, uint32_t hTrack, uint32_t hInput);
    int32_t (*track_start)(_AOUT_DEVICE_S* pstDev, uint32_t hTrack);
    int32_t (*track_stop)(_AOUT_DEVICE_S* pstDev, uint32_t hTrack);
    int32_t (*track_pause)(_AOUT_DEVICE_S* pstDev, uint32_t hTrack);
    // Holds word 24 so that track_flush lands on word 25, byte 100.
    void* pReserved24;
    int32_t (*track_flush)(_AOUT_DEVICE_S* pstDev, uint32_t hTrack);
    int32_t (*track_set_params)(_AOUT_DEVICE_S* pstDev, uint32_t hTrack, const void* pParams);
    void* apReserved27[3];
    int32_t (*track_set_mute)(_AOUT_DEVICE_S* pstDev, uint32_t hTrack, uint8_t u8Mute);
    int32_t (*track_get_mute)(_AOUT_DEVICE_S* pstDev, uint32_t hTrack, uint8_t* pu8Mute);
    int32_t (*track_set_channel_mode)(_AOUT_DEVICE_S* pstDev, uint32_t hTrack, uint32_t u32Mode);
    int32_t (*track_get_channel_mode)(_AOUT_DEVICE_S* pstDev, uint32_t hTrack, uint32_t* pu32Mode);
    // The setter takes its two words by value, whereas the getter below fills a record through a
    // void pointer; the two are not called alike.
    int32_t (*track_set_weight)(_AOUT_DEVICE_S* pstDev, uint32_t hTrack, uint32_t u32Low, uint32_t u32High);
    int32_t (*track_get_weight)(_AOUT_DEVICE_S* pstDev, uint32_t hTrack, void* pWeight);
    void* apReserved36[3];
    int32_t (*track_get_buf_avail)(_AOUT_DEVICE_S* pstDev, uint32_t hTrack, uint32_t* pu32Avail);
    int32_t (*track_get_latency)(_AOUT_DEVICE_S* pstDev, uint32_t hTrack, uint32_t* pu32Latency);
    int32_t (*track_write)(_AOUT_DEVICE_S* pstDev, uint32_t hTrack, const void* pData, uint32_t u32Arg);
    // Words 42 to 47, the tail that brings the table to its full length.
    void* apReserved42[6];
};

// Counts reserved words too: 48 words of 4 bytes make a 192-byte table.
#define HAL_AOUT_WORDS 48

// The audio-output table, or null when the platform has none.
_AOUT_DEVICE_S* getAOutDevice(void);

#ifdef __cplusplus
}

// A slot that moves breaks the build here instead of making callers jump to the wrong operation.
// The gaps in the numbers are the reserved words, which have no pins of their own.
HAL_PIN_SLOT(_AOUT_DEVICE_S, aout_init, 0);
HAL_PIN_SLOT(_AOUT_DEVICE_S, aout_term, 1);
HAL_PIN_SLOT(_AOUT_DEVICE_S, aout_get_capability, 2);
HAL_PIN_SLOT(_AOUT_DEVICE_S, aout_open, 3);
HAL_PIN_SLOT(_AOUT_DEVICE_S, aout_close, 4);
HAL_PIN_SLOT(_AOUT_DEVICE_S, aout_set_volume, 5);
HAL_PIN_SLOT(_AOUT_DEVICE_S, aout_get_volume, 6);
HAL_PIN_SLOT(_AOUT_DEVICE_S, aout_invoke, 15);
HAL_PIN_SLOT(_AOUT_DEVICE_S, track_get_default_attr, 16);
HAL_PIN_SLOT(_AOUT_DEVICE_S, track_create, 17);
HAL_PIN_SLOT(_AOUT_DEVICE_S, track_destroy, 18);
HAL_PIN_SLOT(_AOUT_DEVICE_S, track_attach_input, 19);
HAL_PIN_SLOT(_AOUT_DEVICE_S, track_detach_input, 20);
HAL_PIN_SLOT(_AOUT_DEVICE_S, track_start, 21);
HAL_PIN_SLOT(_AOUT_DEVICE_S, track_stop, 22);
HAL_PIN_SLOT(_AOUT_DEVICE_S, track_pause, 23);
HAL_PIN_SLOT(_AOUT_DEVICE_S, track_flush, 25);
HAL_PIN_SLOT(_AOUT_DEVICE_S, track_set_params, 26);
HAL_PIN_SLOT(_AOUT_DEVICE_S, track_set_mute, 30);
HAL_PIN_SLOT(_AOUT_DEVICE_S, track_get_mute, 31);
HAL_PIN_SLOT(_AOUT_DEVICE_S, track_set_channel_mode, 32);
HAL_PIN_SLOT(_AOUT_DEVICE_S, track_get_channel_mode, 33);
HAL_PIN_SLOT(_AOUT_DEVICE_S, track_set_weight, 34);
HAL_PIN_SLOT(_AOUT_DEVICE_S, track_get_weight, 35);
HAL_PIN_SLOT(_AOUT_DEVICE_S, track_get_buf_avail, 39);
HAL_PIN_SLOT(_AOUT_DEVICE_S, track_get_latency, 40);
HAL_PIN_SLOT(_AOUT_DEVICE_S, track_write, 41);
// The last pin is at word 41, so only this size check notices a change in the reserved tail: (42 +
// 6) * 4 = 192.
static_assert(sizeof(_AOUT_DEVICE_S) == HAL_WORD_OFFSET(HAL_AOUT_WORDS), "audio-output table size");
#endif
