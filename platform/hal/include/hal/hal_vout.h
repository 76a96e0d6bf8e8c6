// Video-output operation table of the platform (libhal).
#pragma once

#include <hal/hal_common.h>

#ifdef __cplusplus
extern "C" {
#endif

// Record sizes (contents belong to the platform).
#define HAL_VOUT_CAPABILITY_SIZE 436
// These records cross the table as untyped pointers with no length beside them, so the size macro
// is the agreement on how many bytes a caller's buffer has to hold.
#define HAL_VOUT_CHANNEL_ATTR_SIZE 8
#define HAL_VOUT_WINDOW_ATTR_SIZE 20
#define HAL_VOUT_DISPLAY_SETTINGS_SIZE 76
#define HAL_VOUT_WINDOW_SETTINGS_SIZE 28
#define HAL_VOUT_WINDOW_STATUS_SIZE 44

// Declared ahead of its body because the function types below take a pointer to the table they are
// stored in.
typedef struct _VOUT_DEVICE_S _VOUT_DEVICE_S;

// Shared by the input, output and video rectangle setters. The position is signed, so it can be
// negative, while width and height cannot.
typedef int32_t (*HAL_VOUT_SET_RECT_FN)(_VOUT_DEVICE_S* pstDev, uint32_t hWin, int32_t s32X, int32_t s32Y,
                                        uint32_t u32Width, uint32_t u32Height);
// Used for the input and video rectangles. The output rectangle has a setter at word 36, but the
// word after it is reserved, so there is no typed getter for it.
typedef int32_t (*HAL_VOUT_GET_RECT_FN)(_VOUT_DEVICE_S* pstDev, uint32_t hWin, int32_t* ps32X, int32_t* ps32Y,
                                        uint32_t* pu32Width, uint32_t* pu32Height);
typedef int32_t (*HAL_VOUT_WIN_FN)(_VOUT_DEVICE_S* pstDev, uint32_t hWin);
typedef int32_t (*HAL_VOUT_WIN_INPUT_FN)(_VOUT_DEVICE_S* pstDev, uint32_t hWin, uint32_t hInput);

// Position is the contract here: a member's word index decides which operation a caller reaches.
// Each reserved member is named after its first word, so apReserved13[15] covers words 13 to 27
// and vout_window_create lands on word 28. To name another operation, split a reserved run around
// its word and keep the total the same.
struct _VOUT_DEVICE_S {
    int32_t (*vout_init)(_VOUT_DEVICE_S* pstDev, void* pArg);
    void* apReserved1[2];
    int32_t (*vout_open_channel)(_VOUT_DEVICE_S* pstDev, uint32_t* phChan, const void* pAttr);
    int32_t (*vout_close_channel)(_VOUT_DEVICE_S* pstDev, uint32_t hChan, void* pArg);
    int32_t (*vout_term)(_VOUT_DEVICE_S* pstDev, void* pArg);
    int32_t (*vout_get_capability)(_VOUT_DEVICE_S* pstDev, void* pCapability);
    void* apReserved7[4];
    int32_t (*vout_display_set)(_VOUT_DEVICE_S* pstDev, uint32_t u32Display, const void* pSettings);
    int32_t (*vout_display_get)(_VOUT_DEVICE_S* pstDev, uint32_t u32Display, void* pSettings);
    void* apReserved13[15];
    // Creating and destroying a window take the channel as well as the window; the other window
    // operations take the window handle alone.
    int32_t (*vout_window_create)(_VOUT_DEVICE_S* pstDev, uint32_t hChan, uint32_t* phWin, const void* pAttr);
    int32_t (*vout_window_destroy)(_VOUT_DEVICE_S* pstDev, uint32_t hChan, uint32_t hWin, void* pArg);
    int32_t (*vout_window_set)(_VOUT_DEVICE_S* pstDev, uint32_t hWin, const void* pSettings);
    void* pReserved31;
    int32_t (*vout_window_get)(_VOUT_DEVICE_S* pstDev, uint32_t hWin, void* pSettings);
    void* pReserved33;
    HAL_VOUT_SET_RECT_FN vout_window_set_input_rect;
    HAL_VOUT_GET_RECT_FN vout_window_get_input_rect;
    HAL_VOUT_SET_RECT_FN vout_window_set_output_rect;
    void* pReserved37;
    HAL_VOUT_SET_RECT_FN vout_window_set_video_rect;
    HAL_VOUT_GET_RECT_FN vout_window_get_video_rect;
    int32_t (*vout_window_get_status)(_VOUT_DEVICE_S* pstDev, uint32_t hWin, void* pStatus);
    HAL_VOUT_WIN_FN vout_window_freeze;
    HAL_VOUT_WIN_FN vout_window_unfreeze;
    int32_t (*vout_window_freeze_ex)(_VOUT_DEVICE_S* pstDev, uint32_t hWin, uint32_t u32Flag, uint32_t u32Value);
    void* apReserved44[2];
    HAL_VOUT_WIN_FN vout_window_mute;
    HAL_VOUT_WIN_FN vout_window_unmute;
    HAL_VOUT_WIN_INPUT_FN vout_window_attach_input;
    HAL_VOUT_WIN_INPUT_FN vout_window_detach_input;
    void* apReserved50[3];
    int32_t (*vout_window_set_zorder)(_VOUT_DEVICE_S* pstDev, uint32_t hWin, uint32_t u32Zorder);
    void* apReserved54[3];
    int32_t (*vout_window_reset)(_VOUT_DEVICE_S* pstDev, uint32_t hWin, uint32_t u32Value);
    void* pReserved58;
    int32_t (*vout_window_get_playinfo)(_VOUT_DEVICE_S* pstDev, uint32_t hWin, uint32_t* pu32A, uint32_t* pu32B,
                                        uint32_t* pu32C);
    // Being optional, this slot has to be tested against null before it is called, as does
    // vout_window_close_hdr_path.
    int32_t (*vout_window_get_hdr_type)(_VOUT_DEVICE_S* pstDev, uint32_t hWin, uint32_t* pu32Type);  // optional
    void* apReserved61[3];
    int32_t (*vout_window_close_hdr_path)(_VOUT_DEVICE_S* pstDev, uint32_t hWin, uint8_t u8Value);  // optional
    void* apReserved65[7];
};

// Counts reserved words too: the last named operation is word 64 and seven reserved words follow
// it, 65 to 71, which makes 72.
#define HAL_VOUT_WORDS 72

// The video-output table, or null when the platform has none.
_VOUT_DEVICE_S* getVoutDevice(void);

#ifdef __cplusplus
}

// Each number is the member's word index in the struct above. Update it together with the struct
// when a reserved run is split.
HAL_PIN_SLOT(_VOUT_DEVICE_S, vout_init, 0);
HAL_PIN_SLOT(_VOUT_DEVICE_S, vout_open_channel, 3);
HAL_PIN_SLOT(_VOUT_DEVICE_S, vout_close_channel, 4);
HAL_PIN_SLOT(_VOUT_DEVICE_S, vout_term, 5);
HAL_PIN_SLOT(_VOUT_DEVICE_S, vout_get_capability, 6);
HAL_PIN_SLOT(_VOUT_DEVICE_S, vout_display_set, 11);
HAL_PIN_SLOT(_VOUT_DEVICE_S, vout_display_get, 12);
HAL_PIN_SLOT(_VOUT_DEVICE_S, vout_window_create, 28);
HAL_PIN_SLOT(_VOUT_DEVICE_S, vout_window_destroy, 29);
HAL_PIN_SLOT(_VOUT_DEVICE_S, vout_window_set, 30);
HAL_PIN_SLOT(_VOUT_DEVICE_S, vout_window_get, 32);
HAL_PIN_SLOT(_VOUT_DEVICE_S, vout_window_set_input_rect, 34);
HAL_PIN_SLOT(_VOUT_DEVICE_S, vout_window_get_input_rect, 35);
HAL_PIN_SLOT(_VOUT_DEVICE_S, vout_window_set_output_rect, 36);
HAL_PIN_SLOT(_VOUT_DEVICE_S, vout_window_set_video_rect, 38);
HAL_PIN_SLOT(_VOUT_DEVICE_S, vout_window_get_video_rect, 39);
HAL_PIN_SLOT(_VOUT_DEVICE_S, vout_window_get_status, 40);
HAL_PIN_SLOT(_VOUT_DEVICE_S, vout_window_freeze, 41);
HAL_PIN_SLOT(_VOUT_DEVICE_S, vout_window_unfreeze, 42);
HAL_PIN_SLOT(_VOUT_DEVICE_S, vout_window_freeze_ex, 43);
HAL_PIN_SLOT(_VOUT_DEVICE_S, vout_window_mute, 46);
HAL_PIN_SLOT(_VOUT_DEVICE_S, vout_window_unmute, 47);
HAL_PIN_SLOT(_VOUT_DEVICE_S, vout_window_attach_input, 48);
HAL_PIN_SLOT(_VOUT_DEVICE_S, vout_window_detach_input, 49);
HAL_PIN_SLOT(_VOUT_DEVICE_S, vout_window_set_zorder, 53);
HAL_PIN_SLOT(_VOUT_DEVICE_S, vout_window_reset, 57);
HAL_PIN_SLOT(_VOUT_DEVICE_S, vout_window_get_playinfo, 59);
HAL_PIN_SLOT(_VOUT_DEVICE_S, vout_window_get_hdr_type, 60);
HAL_PIN_SLOT(_VOUT_DEVICE_S, vout_window_close_hdr_path, 64);
// No pin follows word 64, so this size check is what notices a wrong length in the last reserved
// array.
static_assert(sizeof(_VOUT_DEVICE_S) == HAL_WORD_OFFSET(HAL_VOUT_WORDS), "video-output table size");
#endif
