// AV player operation table of the platform (libhal): players, their injecters, ES
// injection, codec configuration and the AV events the platform raises on its own thread.
#pragma once

#include <hal/hal_common.h>

#ifdef __cplusplus
extern "C" {
#endif

// Record sizes (contents belong to the platform unless a field is named below).
#define HAL_AV_ATTR_SIZE 40
#define HAL_AV_INJECTER_ATTR_SIZE 12
#define HAL_AV_METADATA_INFO_SIZE 32
#define HAL_AV_STATUS_SIZE 232
#define HAL_AV_CONFIG_SIZE 592
#define HAL_AV_FRAME_SIZE 416
#define HAL_AV_SYNC_SIZE 12
#define HAL_AV_USER_BUF_SIZE 20
#define HAL_AV_ATTR7_SIZE 8
#define HAL_AV_INVOKE_PARAM_SIZE 8

// Event data the platform hands to the event function, per event.
#define HAL_AV_EVENT_2_DATA_SIZE 416
#define HAL_AV_EVENT_7_DATA_SIZE 36
#define HAL_AV_EVENT_102_DATA_SIZE 48

typedef uint32_t _AV_EVT_E;

// Called on the platform's event thread with the event's data (null for none).
typedef int32_t (*HAL_AV_EVT_FN)(uint32_t hAv, _AV_EVT_E enEvent, void* pData);

// av_evt_config's record: the event and the function that receives it.
typedef struct {
    uint32_t u32Event;
    HAL_AV_EVT_FN pfnCallback;
    uint8_t u8Enable;
    uint8_t au8Reserved[3];
    uint32_t u32Reserved;
} HAL_AV_EVT_CONFIG_S;

// One stretch of ES bytes; length 0 with a null address when unused.
typedef struct {
    const void* pAddr;
    uint32_t u32Len;
} HAL_AV_BUF_S;

// av_inject_es_data's record: up to three stretches injected as one unit.
typedef struct {
    uint64_t u64Value __attribute__((aligned(8)));
    HAL_AV_BUF_S astPart[3];
    uint64_t u64Reserved __attribute__((aligned(8)));
} HAL_AV_ES_DATA_S;

// Fields of the 592-byte configuration record that carry codec data: block 2's length and
// address, the address of two blocks {block 1, block 2} and block 1's length, the address
// of two blocks {block 3, block 4} and block 3's length.
#define HAL_AV_CONFIG_LEN2 28
#define HAL_AV_CONFIG_ADDR2 32
#define HAL_AV_CONFIG_PAIR1 36
#define HAL_AV_CONFIG_LEN1 40
#define HAL_AV_CONFIG_PAIR3 80
#define HAL_AV_CONFIG_LEN3 84

// av_invoke's record for the video codec commands: a value and where a second one lies.
typedef struct {
    uint32_t u32Value;
    uint32_t* pu32Value2;
} HAL_AV_INVOKE_PARAM_S;

typedef struct _AV_DEVICE_S _AV_DEVICE_S;

struct _AV_DEVICE_S {
    int32_t (*av_init)(_AV_DEVICE_S* pstDev, void* pArg);
    int32_t (*av_create)(_AV_DEVICE_S* pstDev, uint32_t* phAv, const void* pAttr);
    int32_t (*av_destroy)(_AV_DEVICE_S* pstDev, uint32_t hAv, void* pArg);
    int32_t (*av_term)(_AV_DEVICE_S* pstDev, void* pArg);
    void* apReserved4[1];
    int32_t (*av_evt_config)(_AV_DEVICE_S* pstDev, uint32_t hAv, const HAL_AV_EVT_CONFIG_S* pstConfig);
    void* apReserved6[1];
    int32_t (*av_get_status)(_AV_DEVICE_S* pstDev, uint32_t hAv, void* pStatus);
    int32_t (*av_get_config)(_AV_DEVICE_S* pstDev, uint32_t hAv, void* pConfig);
    int32_t (*av_set_config)(_AV_DEVICE_S* pstDev, uint32_t hAv, const void* pConfig);
    void* apReserved10[1];
    int32_t (*av_set_attr)(_AV_DEVICE_S* pstDev, uint32_t hAv, uint32_t u32AttrId, const void* pAttr);  // optional
    int32_t (*av_start)(_AV_DEVICE_S* pstDev, uint32_t hAv);
    int32_t (*av_stop)(_AV_DEVICE_S* pstDev, uint32_t hAv);
    int32_t (*av_pause)(_AV_DEVICE_S* pstDev, uint32_t hAv);
    int32_t (*av_resume)(_AV_DEVICE_S* pstDev, uint32_t hAv);
    int32_t (*av_reset)(_AV_DEVICE_S* pstDev, uint32_t hAv, int64_t s64Value);
    int32_t (*av_start_video)(_AV_DEVICE_S* pstDev, uint32_t hAv);
    void* apReserved18[3];
    int32_t (*av_stop_video)(_AV_DEVICE_S* pstDev, uint32_t hAv);
    void* apReserved22[1];
    int32_t (*av_start_audio)(_AV_DEVICE_S* pstDev, uint32_t hAv);
    void* apReserved24[2];
    int32_t (*av_stop_audio)(_AV_DEVICE_S* pstDev, uint32_t hAv);
    void* apReserved27[2];
    int32_t (*av_injecter_open)(_AV_DEVICE_S* pstDev, uint32_t* phInjecter, const void* pAttr);
    int32_t (*av_injecter_close)(_AV_DEVICE_S* pstDev, uint32_t hInjecter, void* pArg);
    int32_t (*av_injecter_attach)(_AV_DEVICE_S* pstDev, uint32_t hInjecter, uint32_t hAv);
    int32_t (*av_injecter_detach)(_AV_DEVICE_S* pstDev, uint32_t hInjecter);
    int32_t (*av_inject_get_freebuf)(_AV_DEVICE_S* pstDev, uint32_t hAv, uint32_t u32Size, uint32_t* pu32Addr,
                                     int32_t* ps32Len);
    int32_t (*av_inject_write_complete)(_AV_DEVICE_S* pstDev, uint32_t hAv, uint32_t u32Len, int64_t s64Pts);
    void* apReserved35[4];
    // Answers the number of bytes it accepted, or 0 or a negative value when it took none.
    int32_t (*av_inject_es_data)(_AV_DEVICE_S* pstDev, uint32_t hAv, const HAL_AV_ES_DATA_S* pstData, uint32_t u32Wait);
    void* apReserved40[5];
    int32_t (*av_acquire_frame)(_AV_DEVICE_S* pstDev, uint32_t hAv, uint32_t u32A, void* pFrame, uint32_t u32B);
    int32_t (*av_release_frame)(_AV_DEVICE_S* pstDev, uint32_t hAv, uint32_t u32A, const void* pFrame);
    int32_t (*av_set_buf_mode)(_AV_DEVICE_S* pstDev, uint32_t hAv, uint32_t u32Mode);
    int32_t (*av_acquire_user_buf)(_AV_DEVICE_S* pstDev, uint32_t hAv, const void* pBuf, uint32_t u32Value);
    int32_t (*av_release_user_buf)(_AV_DEVICE_S* pstDev, uint32_t hAv, const void* pBuf, uint32_t u32Value);
    int32_t (*av_format_change)(_AV_DEVICE_S* pstDev, uint32_t hAv, uint32_t* pu32X, uint32_t* pu32Y, uint8_t* pu8Flag);
    int32_t (*av_sync_frame)(_AV_DEVICE_S* pstDev, uint32_t hAv, uint32_t u32Arg, const void* pFrame, void* pSync);
    void* apReserved52[5];
    int32_t (*av_register_audiolib)(_AV_DEVICE_S* pstDev, const char* pszLib);
    int32_t (*av_invoke)(_AV_DEVICE_S* pstDev, uint32_t hAv, uint32_t u32Cmd, void* pParam);
    void* apReserved59[1];
    int32_t (*av_set_metadata_info)(_AV_DEVICE_S* pstDev, uint32_t hAv, const void* pInfo);
    void* apReserved61[3];
};

#define HAL_AV_WORDS 64

// The AV player table, or null when the platform has none.
_AV_DEVICE_S* getAVDevice(void);

#ifdef __cplusplus
}

static_assert(sizeof(_AV_DEVICE_S) == HAL_WORD_OFFSET(HAL_AV_WORDS), "AV player table size");
HAL_PIN_SLOT(_AV_DEVICE_S, av_init, 0);
HAL_PIN_SLOT(_AV_DEVICE_S, av_create, 1);
HAL_PIN_SLOT(_AV_DEVICE_S, av_destroy, 2);
HAL_PIN_SLOT(_AV_DEVICE_S, av_term, 3);
HAL_PIN_SLOT(_AV_DEVICE_S, av_evt_config, 5);
HAL_PIN_SLOT(_AV_DEVICE_S, av_get_status, 7);
HAL_PIN_SLOT(_AV_DEVICE_S, av_get_config, 8);
HAL_PIN_SLOT(_AV_DEVICE_S, av_set_config, 9);
HAL_PIN_SLOT(_AV_DEVICE_S, av_set_attr, 11);
HAL_PIN_SLOT(_AV_DEVICE_S, av_start, 12);
HAL_PIN_SLOT(_AV_DEVICE_S, av_stop, 13);
HAL_PIN_SLOT(_AV_DEVICE_S, av_pause, 14);
HAL_PIN_SLOT(_AV_DEVICE_S, av_resume, 15);
HAL_PIN_SLOT(_AV_DEVICE_S, av_reset, 16);
HAL_PIN_SLOT(_AV_DEVICE_S, av_start_video, 17);
HAL_PIN_SLOT(_AV_DEVICE_S, av_stop_video, 21);
HAL_PIN_SLOT(_AV_DEVICE_S, av_start_audio, 23);
HAL_PIN_SLOT(_AV_DEVICE_S, av_stop_audio, 26);
HAL_PIN_SLOT(_AV_DEVICE_S, av_injecter_open, 29);
HAL_PIN_SLOT(_AV_DEVICE_S, av_injecter_close, 30);
HAL_PIN_SLOT(_AV_DEVICE_S, av_injecter_attach, 31);
HAL_PIN_SLOT(_AV_DEVICE_S, av_injecter_detach, 32);
HAL_PIN_SLOT(_AV_DEVICE_S, av_inject_get_freebuf, 33);
HAL_PIN_SLOT(_AV_DEVICE_S, av_inject_write_complete, 34);
HAL_PIN_SLOT(_AV_DEVICE_S, av_inject_es_data, 39);
HAL_PIN_SLOT(_AV_DEVICE_S, av_acquire_frame, 45);
HAL_PIN_SLOT(_AV_DEVICE_S, av_release_frame, 46);
HAL_PIN_SLOT(_AV_DEVICE_S, av_set_buf_mode, 47);
HAL_PIN_SLOT(_AV_DEVICE_S, av_acquire_user_buf, 48);
HAL_PIN_SLOT(_AV_DEVICE_S, av_release_user_buf, 49);
HAL_PIN_SLOT(_AV_DEVICE_S, av_format_change, 50);
HAL_PIN_SLOT(_AV_DEVICE_S, av_sync_frame, 51);
HAL_PIN_SLOT(_AV_DEVICE_S, av_register_audiolib, 57);
HAL_PIN_SLOT(_AV_DEVICE_S, av_invoke, 58);
HAL_PIN_SLOT(_AV_DEVICE_S, av_set_metadata_info, 60);

static_assert(sizeof(HAL_AV_EVT_CONFIG_S) == 16, "event configuration record");
static_assert(offsetof(HAL_AV_EVT_CONFIG_S, pfnCallback) == 4, "event configuration record");
static_assert(offsetof(HAL_AV_EVT_CONFIG_S, u8Enable) == 8, "event configuration record");
static_assert(sizeof(HAL_AV_BUF_S) == 8, "ES stretch");
static_assert(sizeof(HAL_AV_ES_DATA_S) == 40, "ES data record");
static_assert(offsetof(HAL_AV_ES_DATA_S, astPart) == 8, "ES data record");
static_assert(offsetof(HAL_AV_ES_DATA_S, u64Reserved) == 32, "ES data record");
static_assert(sizeof(HAL_AV_INVOKE_PARAM_S) == 8, "invoke record");
#endif
