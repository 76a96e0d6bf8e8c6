// The demultiplexer sub-service: ports, channels, filters, and the TS, packet and ES-frame
// data paths through the service's own shared-memory regions.
//
// Locks: the data-table lock (one, process-wide) guards every claim, release and reset of the
// TS and channel tables. It is a leaf: no platform operation, mapping or result callback runs
// under it.
#pragma once

#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwmediahalDemux.h>

#include <hal/hal_demux.h>

#include "HwmediahalCommon.h"

#include <atomic>

extern std::atomic<_DEMUX_DEVICE_S*> pstDevice_dmx;

MH_NS_BEGIN

// The regions and the table sizes.
constexpr uint32_t kDmxRegionSize = 0xA00000;
constexpr int kDmxEntries = 10;
constexpr uint32_t kDmxMaxPackets = 32;
constexpr uint32_t kDmxFreeHandle = 0xFFFFFFFF;

class HwmediahalDemux : public IHwmediahalDemux {
public:
    HwmediahalDemux();

    Return<int32_t> DmxInit() override;
    Return<int32_t> DmxTerm() override;
    Return<int32_t> DmxSetSourceParams(uint32_t port, const hidl_vec<uint8_t>& params) override;
    Return<void> DmxGetSourceParams(uint32_t port, DmxGetSourceParams_cb _hidl_cb) override;
    Return<int32_t> DmxDisconnect(uint32_t port) override;
    Return<void> DmxChannelOpen(uint32_t port, const hidl_vec<uint8_t>& attr, DmxChannelOpen_cb _hidl_cb) override;
    Return<int32_t> DmxChannelClose(uint32_t hChan) override;
    Return<int32_t> DmxChannelSetPid(uint32_t hChan, uint16_t pid) override;
    Return<int32_t> DmxChannelEnable(uint32_t hChan) override;
    Return<int32_t> DmxChannelDisable(uint32_t hChan) override;
    Return<void> DmxTsbufferCreateEx(uint32_t port, const hidl_vec<uint8_t>& attr, DmxTsbufferCreateEx_cb _hidl_cb) override;
    Return<void> DmxTsbufferGetEx(uint32_t hTsBuf, uint32_t reqLen, uint32_t unused, DmxTsbufferGetEx_cb _hidl_cb) override;
    Return<void> DmxChannelGetBuf(uint32_t hChan, uint32_t packNum, DmxChannelGetBuf_cb _hidl_cb) override;
    Return<int32_t> DmxChannelReleaseBuf(uint32_t hChan, uint32_t packNum) override;
    Return<void> DmxChannelAddFilter(uint32_t hChan, const DmxFilterDataServer& filter, DmxChannelAddFilter_cb _hidl_cb) override;
    Return<int32_t> DmxChannelSetFilter(uint32_t hChan, uint32_t hFilter, const DmxFilterDataServer& filter) override;
    Return<int32_t> DmxChannelDestroyFilter(uint32_t hChan, uint32_t hFilter) override;
    Return<int32_t> DmxChannelEnableFilter(uint32_t hChan, uint32_t hFilter) override;
    Return<int32_t> DmxChannelDisableFilter(uint32_t hChan, uint32_t hFilter) override;
    Return<int32_t> DmxTsbufferPut(uint32_t hTsBuf, uint32_t validLen) override;
    Return<int32_t> DmxTsbufferDestroy(uint32_t hTsBuf) override;
    Return<void> DmxAvfilterGetEsframe(uint32_t hAvFilter, DmxAvfilterGetEsframe_cb _hidl_cb) override;
    Return<int32_t> DmxAvfilterReleaseEsframe(uint32_t hAvFilter, const DmxEsframeInfoServer& frame) override;
};

// Allocates the regions that are still empty; 0 when at least one region is usable.
int32_t _Demux_Server_GetShareMemory();

MH_NS_END
