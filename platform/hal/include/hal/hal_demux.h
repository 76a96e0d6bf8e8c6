// Demultiplexer operation table of the platform (libhal). Its named slots are added, each
// pinned with HAL_PIN_SLOT, together with the stand-in's operations in HalDemux.cpp.
#pragma once

#include <hal/hal_common.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _DEMUX_DEVICE_S _DEMUX_DEVICE_S;

struct _DEMUX_DEVICE_S {
    void* apSlots[64];
};

#define HAL_DEMUX_WORDS 64

// The demultiplexer table, or null when the platform has none.
_DEMUX_DEVICE_S* getDemuxDevice(void);

#ifdef __cplusplus
}

static_assert(sizeof(_DEMUX_DEVICE_S) == HAL_WORD_OFFSET(HAL_DEMUX_WORDS), "demultiplexer table size");
#endif
