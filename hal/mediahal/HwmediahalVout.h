// The video output sub-service: each method forwards to one operation of the platform's
// video-output table; windows are kept in the window table and the relation table.
#pragma once

#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwmediahalVout.h>

#include <hal/hal_vout.h>

#include "HwmediahalCommon.h"
#include "HwmediahalResmng.h"

#include <atomic>

// The process's video-output table. Rewritten by ServiceVoutOpen while other threads use
// it: every method reads it once.
extern std::atomic<_VOUT_DEVICE_S*> pstDevice_vout;

// The object holds no state of its own: the platform table, the window table and the relation
// table belong to the process, so instances are interchangeable. Methods returning a status answer
// -1 when the platform table is missing; those with a callback pass that status through it.
MH_NS_BEGIN

class HwmediahalVout : public IHwmediahalVout {
public:
    HwmediahalVout();

    Return<int32_t> VoutInit() override;
    Return<int32_t> VoutTerm() override;
    // Attributes that do not fit the platform's record size are refused with -1 and handle 0.
    Return<void> VoutOpenChannel(const hidl_vec<uint8_t>& attr, VoutOpenChannel_cb _hidl_cb) override;
    Return<int32_t> VoutCloseChannel(uint32_t hChan) override;
    Return<void> VoutGetCapability(VoutGetCapability_cb _hidl_cb) override;
    // Ignores its argument. It replaces the table for all users in the process, not just for this
    // client.
    Return<int32_t> ServiceVoutOpen(const hidl_vec<uint8_t>& unused) override;
    Return<int32_t> ServiceVoutClose() override;
    // Can fail after the platform has attached the input, when the window's relation cannot be
    // adjusted.
    Return<int32_t> VoutWindowAttachInput(uint32_t hWin, uint32_t hInput) override;
    Return<int32_t> VoutWindowDetachInput(uint32_t hWin, uint32_t hInput) override;
    Return<int32_t> VoutWindowMute(uint32_t hWin) override;
    Return<int32_t> VoutWindowUnmute(uint32_t hWin) override;
    // The calling process is recorded as the window's owner. Failing to record it does not fail
    // the call.
    Return<void> VoutWindowCreate(uint32_t hChan, const hidl_vec<uint8_t>& attr, VoutWindowCreate_cb _hidl_cb) override;
    // The window's records are dropped only after the platform has destroyed it.
    Return<int32_t> VoutWindowDestroy(uint32_t hChan, uint32_t hWin) override;
    Return<void> VoutDisplayGet(uint32_t display, VoutDisplayGet_cb _hidl_cb) override;
    Return<int32_t> VoutDisplaySet(uint32_t display, const hidl_vec<uint8_t>& settings) override;
    Return<void> VoutWindowGetInputRect(uint32_t hWin, VoutWindowGetInputRect_cb _hidl_cb) override;
    Return<int32_t> VoutWindowSetInputRect(uint32_t hWin, int32_t x, int32_t y, uint32_t w, uint32_t h) override;
    Return<int32_t> VoutWindowSetOutputRect(uint32_t hWin, int32_t x, int32_t y, uint32_t w, uint32_t h) override;
    Return<void> VoutWindowGet(uint32_t hWin, VoutWindowGet_cb _hidl_cb) override;
    Return<int32_t> VoutWindowSet(uint32_t hWin, const hidl_vec<uint8_t>& settings) override;
    Return<int32_t> VoutWindowSetZorder(uint32_t hWin, uint32_t zorder) override;
    Return<int32_t> VoutWindowFreeze(uint32_t hWin) override;
    Return<int32_t> VoutWindowUnfreeze(uint32_t hWin) override;
    Return<int32_t> VoutWindowSetVideoRect(uint32_t hWin, int32_t x, int32_t y, uint32_t w, uint32_t h) override;
    Return<void> VoutWindowGetVideoRect(uint32_t hWin, VoutWindowGetVideoRect_cb _hidl_cb) override;
    // Answers -1 where the platform's table has no such operation, as VoutWindowGetHdrType does.
    Return<int32_t> VoutWindowCloseHdrPath(uint32_t hWin, uint32_t value) override;
    Return<void> VoutWindowGetHdrType(uint32_t hWin, VoutWindowGetHdrType_cb _hidl_cb) override;
    Return<int32_t> VoutWindowReset(uint32_t hWin, uint32_t value) override;
    Return<void> VoutWindowGetStatus(uint32_t hWin, VoutWindowGetStatus_cb _hidl_cb) override;
    Return<int32_t> VoutWindowFreezeEx(uint32_t hWin, bool flag, uint32_t value) override;
    Return<void> VoutWindowGetPlayinfo(uint32_t hWin, VoutWindowGetPlayinfo_cb _hidl_cb) override;
};

MH_NS_END
