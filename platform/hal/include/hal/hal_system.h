// System-event operation table of the platform (libhal): initialisation and the
// registration of an event function per (event, key). The platform calls a registered
// function on its own event thread with the key it was given.
#pragma once

#include <hal/hal_common.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum _SYS_EVT_E {
    SYS_EVT_NONE = 0,
    SYS_EVT_1 = 1,
    SYS_EVT_2 = 2,
    SYS_EVT_3 = 3,
    SYS_EVT_BUTT = 32,
} _SYS_EVT_E;

// The event function: (key of the registration, event, a word the platform does not use).
typedef int (*HAL_SYS_EVT_CALLBACK)(void* pKey, _SYS_EVT_E enEvent, uint32_t u32Unused);

// The registration record system_evt_config reads (16 bytes): event id, register byte
// (1 register, 0 unregister, other values neither), 3 unused bytes, key, event function.
#define HAL_SYS_EVT_CONFIG_SIZE 16

typedef struct _SYSTEM_DEVICE_S _SYSTEM_DEVICE_S;

struct _SYSTEM_DEVICE_S {
    int32_t (*system_init)(_SYSTEM_DEVICE_S* pstDev, void* pArg);
    int32_t (*system_term)(_SYSTEM_DEVICE_S* pstDev, void* pArg);
    int32_t (*system_evt_config)(_SYSTEM_DEVICE_S* pstDev, const void* pConfig);
    void* apReserved3[5];
};

#define HAL_SYSTEM_WORDS 8

// Registrations the platform keeps at most.
#define HAL_SYS_EVT_REG_MAX 32

// The system-event table, or null when the platform has none.
_SYSTEM_DEVICE_S* getSystemDevice(void);

#ifdef __cplusplus
}

HAL_PIN_SLOT(_SYSTEM_DEVICE_S, system_init, 0);
HAL_PIN_SLOT(_SYSTEM_DEVICE_S, system_term, 1);
HAL_PIN_SLOT(_SYSTEM_DEVICE_S, system_evt_config, 2);
static_assert(sizeof(_SYSTEM_DEVICE_S) == HAL_WORD_OFFSET(HAL_SYSTEM_WORDS), "system-event table size");
#endif
