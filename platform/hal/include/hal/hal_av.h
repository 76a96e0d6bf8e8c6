// AV player operation table of the platform (libhal). Its named slots are added, each
// pinned with HAL_PIN_SLOT, together with the stand-in's operations in HalAv.cpp.
#pragma once

#include <hal/hal_common.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _AV_DEVICE_S _AV_DEVICE_S;

struct _AV_DEVICE_S {
    void* apSlots[64];
};

#define HAL_AV_WORDS 64

// The AV player table, or null when the platform has none.
_AV_DEVICE_S* getAVDevice(void);

#ifdef __cplusplus
}

static_assert(sizeof(_AV_DEVICE_S) == HAL_WORD_OFFSET(HAL_AV_WORDS), "AV player table size");
#endif
