// System-event operation table of the platform (libhal). Its named slots are added, each
// pinned with HAL_PIN_SLOT, together with the stand-in's operations in HalSystem.cpp.
#pragma once

#include <hal/hal_common.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SYSTEM_DEVICE_S _SYSTEM_DEVICE_S;

struct _SYSTEM_DEVICE_S {
    void* apSlots[8];
};

#define HAL_SYSTEM_WORDS 8

// The system-event table, or null when the platform has none.
_SYSTEM_DEVICE_S* getSystemDevice(void);

#ifdef __cplusplus
}

static_assert(sizeof(_SYSTEM_DEVICE_S) == HAL_WORD_OFFSET(HAL_SYSTEM_WORDS), "system-event table size");
#endif
