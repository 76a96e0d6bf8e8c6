// Demultiplexer operation table of the platform (libhal): ports, channels and their section
// filters, TS buffers for injection, channel packets and ES frames of AV filters.
#pragma once

#include <hal/hal_common.h>

#ifdef __cplusplus
extern "C" {
#endif

// Record sizes (contents belong to the platform).
#define HAL_DMX_SOURCE_PARAMS_SIZE 260
#define HAL_DMX_CHANNEL_ATTR_SIZE 16
#define HAL_DMX_TSBUF_ATTR_SIZE 4   // the first word is the copy mode; the rest is the platform's
// In milliseconds, the unit of the u32TimeoutMs arguments below.
#define HAL_DMX_TIMEOUT_MS 1000

// A TS buffer obtained by dmx_tsbuffer_get_ex.
typedef struct {
    // Length comes before address here, the reverse of the packet record below, so the two cannot
    // be swapped for one another.
    uint32_t u32Length;
    uint32_t u32Addr;
} HAL_DMX_TSBUF_S;

// One acquired channel packet.
typedef struct {
    // Addresses are plain 32-bit integers, which can hold a pointer only because the tables are
    // fixed to 4-byte words.
    uint32_t u32Addr;
    uint32_t u32Len;
    uint32_t u32Word3;
} HAL_DMX_PACKET_S;

// One acquired ES frame of an AV filter.
typedef struct {
    // Four words take 16 bytes and the attribute bytes 24, giving the 40 bytes asserted below. Get
    // fills the record and release reads it, so keep it until the frame is given back.
    uint32_t u32Addr;
    uint32_t u32FrameWord;
    uint32_t u32Len;
    uint32_t u32Released;
    uint8_t au8Attr[24];
} HAL_DMX_ESFRAME_S;

// Section-filter settings: three byte arrays, each null when empty.
typedef struct {
    // Two words and three pointers make 20 bytes. The arrays are referenced, not embedded, so they
    // must be valid during the call that receives the record.
    uint32_t u32Value0;
    uint32_t u32Value1;
    const uint8_t* pu8Array0;
    const uint8_t* pu8Array1;
    const uint8_t* pu8Array2;
} HAL_DMX_FILTER_S;

typedef struct _DEMUX_DEVICE_S _DEMUX_DEVICE_S;

// Callers reach an operation by its word, so reserved entries must keep their exact counts. Ports
// are passed as numbers, while channels, filters and TS buffers go by handles that an earlier call
// wrote out.
struct _DEMUX_DEVICE_S {
    int32_t (*dmx_init)(_DEMUX_DEVICE_S* pstDev, void* pArg);
    int32_t (*dmx_term)(_DEMUX_DEVICE_S* pstDev, void* pArg);
    int32_t (*dmx_set_source_params)(_DEMUX_DEVICE_S* pstDev, uint32_t u32Port, const void* pParams);
    int32_t (*dmx_get_source_params)(_DEMUX_DEVICE_S* pstDev, uint32_t u32Port, void* pParams);
    int32_t (*dmx_disconnect)(_DEMUX_DEVICE_S* pstDev, uint32_t u32Port);
    void* apReserved5[3];
    // The handle written to phChan is what the channel operations below take; the port is not
    // passed again.
    int32_t (*dmx_channel_open)(_DEMUX_DEVICE_S* pstDev, uint32_t u32Port, uint32_t* phChan, const void* pAttr);
    int32_t (*dmx_channel_close)(_DEMUX_DEVICE_S* pstDev, uint32_t hChan, void* pArg);
    int32_t (*dmx_channel_set_pid)(_DEMUX_DEVICE_S* pstDev, uint32_t hChan, uint32_t u32Pid);
    void* pReserved11;
    int32_t (*dmx_channel_enable)(_DEMUX_DEVICE_S* pstDev, uint32_t hChan);
    int32_t (*dmx_channel_disable)(_DEMUX_DEVICE_S* pstDev, uint32_t hChan);
    void* apReserved14[5];
    // Fills a caller's array of packets and reports through pu32Acquired how many were obtained.
    // The array needs room for u32Num entries.
    int32_t (*dmx_channel_get_buf)(_DEMUX_DEVICE_S* pstDev, uint32_t hChan, uint32_t u32Num, uint32_t* pu32Acquired,
                                   HAL_DMX_PACKET_S* pstPackets, uint32_t u32TimeoutMs);
    // Takes the count and records of packets obtained above; pass the acquired count, which may be
    // lower than the number asked for.
    int32_t (*dmx_channel_release_buf)(_DEMUX_DEVICE_S* pstDev, uint32_t hChan, uint32_t u32Num,
                                       const HAL_DMX_PACKET_S* pstPackets);
    void* apReserved21[2];
    // Creates a filter and writes its handle, while dmx_channel_set_filter applies settings to an
    // existing one. Filter operations need both the channel and the filter handle.
    int32_t (*dmx_channel_add_filter)(_DEMUX_DEVICE_S* pstDev, uint32_t hChan, uint32_t* phFilter,
                                      const HAL_DMX_FILTER_S* pstFilter);
    int32_t (*dmx_channel_set_filter)(_DEMUX_DEVICE_S* pstDev, uint32_t hChan, uint32_t hFilter,
                                      const HAL_DMX_FILTER_S* pstFilter);
    void* pReserved25;
    int32_t (*dmx_channel_destroy_filter)(_DEMUX_DEVICE_S* pstDev, uint32_t hChan, uint32_t hFilter);
    void* pReserved27;
    int32_t (*dmx_channel_enable_filter)(_DEMUX_DEVICE_S* pstDev, uint32_t hChan, uint32_t hFilter);
    int32_t (*dmx_channel_disable_filter)(_DEMUX_DEVICE_S* pstDev, uint32_t hChan, uint32_t hFilter);
    // Words 30 to 48. The count of 19 puts the next operation at word 49, byte 196.
    void* apReserved30[19];
    // Takes an AV filter handle, not a channel handle; both are uint32_t, so the compiler will not
    // catch a mix-up.
    int32_t (*dmx_avfilter_get_esframe)(_DEMUX_DEVICE_S* pstDev, uint32_t hAvFilter, HAL_DMX_ESFRAME_S* pstFrame);
    void* pReserved50;
    int32_t (*dmx_avfilter_release_esframe)(_DEMUX_DEVICE_S* pstDev, uint32_t hAvFilter,
                                            const HAL_DMX_ESFRAME_S* pstFrame);
    void* apReserved52[7];
    // Slot order is not call order: a buffer is created at word 61, a stretch obtained at 62, its
    // valid length handed over here at 59, and the buffer destroyed at 60. Only the length is
    // passed, as the handle identifies the buffer.
    int32_t (*dmx_tsbuffer_put)(_DEMUX_DEVICE_S* pstDev, uint32_t hTsBuf, uint32_t u32ValidLen);
    int32_t (*dmx_tsbuffer_destroy)(_DEMUX_DEVICE_S* pstDev, uint32_t hTsBuf);
    int32_t (*dmx_tsbuffer_create_ex)(_DEMUX_DEVICE_S* pstDev, uint32_t u32Port, const void* pAttr, uint32_t* phTsBuf);
    // The descriptor returns address and length together; use that length as the limit when
    // filling, rather than the requested u32ReqLen.
    int32_t (*dmx_tsbuffer_get_ex)(_DEMUX_DEVICE_S* pstDev, uint32_t hTsBuf, uint32_t u32ReqLen, uint32_t u32TimeoutMs,
                                   HAL_DMX_TSBUF_S* pstBuf, int32_t* ps32Extra);
    void* pReserved63;
};

// 64 words of 4 bytes make 256 bytes, with pReserved63 as the last word.
#define HAL_DEMUX_WORDS 64

// The demultiplexer table, or null when the platform has none.
_DEMUX_DEVICE_S* getDemuxDevice(void);

#ifdef __cplusplus
}

// These records cross the library boundary as raw memory, so a changed size would shift the fields
// the other side reads.
static_assert(sizeof(HAL_DMX_TSBUF_S) == 8, "TS buffer descriptor");
static_assert(sizeof(HAL_DMX_PACKET_S) == 12, "packet descriptor");
static_assert(sizeof(HAL_DMX_ESFRAME_S) == 40 && offsetof(HAL_DMX_ESFRAME_S, au8Attr) == 16, "ES frame record");
static_assert(sizeof(HAL_DMX_FILTER_S) == 20, "filter record");
// The pins catch a wrong reserved count at the next named slot: with two words instead of three in
// apReserved5, dmx_channel_open would sit at word 7 and fail its check for 8.
HAL_PIN_SLOT(_DEMUX_DEVICE_S, dmx_init, 0);
HAL_PIN_SLOT(_DEMUX_DEVICE_S, dmx_term, 1);
HAL_PIN_SLOT(_DEMUX_DEVICE_S, dmx_set_source_params, 2);
HAL_PIN_SLOT(_DEMUX_DEVICE_S, dmx_get_source_params, 3);
HAL_PIN_SLOT(_DEMUX_DEVICE_S, dmx_disconnect, 4);
HAL_PIN_SLOT(_DEMUX_DEVICE_S, dmx_channel_open, 8);
HAL_PIN_SLOT(_DEMUX_DEVICE_S, dmx_channel_close, 9);
HAL_PIN_SLOT(_DEMUX_DEVICE_S, dmx_channel_set_pid, 10);
HAL_PIN_SLOT(_DEMUX_DEVICE_S, dmx_channel_enable, 12);
HAL_PIN_SLOT(_DEMUX_DEVICE_S, dmx_channel_disable, 13);
HAL_PIN_SLOT(_DEMUX_DEVICE_S, dmx_channel_get_buf, 19);
HAL_PIN_SLOT(_DEMUX_DEVICE_S, dmx_channel_release_buf, 20);
HAL_PIN_SLOT(_DEMUX_DEVICE_S, dmx_channel_add_filter, 23);
HAL_PIN_SLOT(_DEMUX_DEVICE_S, dmx_channel_set_filter, 24);
HAL_PIN_SLOT(_DEMUX_DEVICE_S, dmx_channel_destroy_filter, 26);
HAL_PIN_SLOT(_DEMUX_DEVICE_S, dmx_channel_enable_filter, 28);
HAL_PIN_SLOT(_DEMUX_DEVICE_S, dmx_channel_disable_filter, 29);
HAL_PIN_SLOT(_DEMUX_DEVICE_S, dmx_avfilter_get_esframe, 49);
HAL_PIN_SLOT(_DEMUX_DEVICE_S, dmx_avfilter_release_esframe, 51);
HAL_PIN_SLOT(_DEMUX_DEVICE_S, dmx_tsbuffer_put, 59);
HAL_PIN_SLOT(_DEMUX_DEVICE_S, dmx_tsbuffer_destroy, 60);
HAL_PIN_SLOT(_DEMUX_DEVICE_S, dmx_tsbuffer_create_ex, 61);
HAL_PIN_SLOT(_DEMUX_DEVICE_S, dmx_tsbuffer_get_ex, 62);
// Word 63 follows the last pinned slot, so only this check would notice its removal.
static_assert(sizeof(_DEMUX_DEVICE_S) == HAL_WORD_OFFSET(HAL_DEMUX_WORDS), "demultiplexer table size");
#endif
