// One client callback of a kind (system events, proc requests): the current callback and
// the death cookie it was linked with. A new registration replaces the old one; the old
// one stays linked, so its owner's death arrives too and must be told apart.
//
// The slot's lock is a leaf: held only to copy or replace the reference, never while the
// callback is called or linked.
#pragma once

#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwmediahalCallBack.h>

#include "HwmediahalCommon.h"

#include <mutex>

MH_NS_BEGIN

class HwmediahalCallbackSlot {
public:
    // The cookie a callback is linked with: its object's address.
    static uint64_t cookieOf(const sp<IHwmediahalCallBack>& callback) {
        return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(callback.get()));
    }

    // Links the callback to pstRecipient and makes it current; false when linking fails
    // (the previous callback stays).
    bool set(const sp<IHwmediahalCallBack>& callback, const sp<::android::hardware::hidl_death_recipient>& pstRecipient) {
        if (callback == nullptr || pstRecipient == nullptr) return false;
        // Linked without the lock: a death notice takes it.
        if (!callback->linkToDeath(pstRecipient, cookieOf(callback)).withDefault(false)) return false;
        std::lock_guard<std::mutex> l(mMutex);
        mCallback = callback;
        mCookie = cookieOf(callback);
        return true;
    }

    sp<IHwmediahalCallBack> get() {
        std::lock_guard<std::mutex> l(mMutex);
        return mCallback;
    }

    // Empties the slot when u64Cookie is the current callback's; true then. The death of an
    // owner whose callback was since replaced leaves the live client registered.
    bool clearIfCurrent(uint64_t u64Cookie) {
        std::lock_guard<std::mutex> l(mMutex);
        if (mCallback == nullptr || mCookie != u64Cookie) return false;
        mCallback = nullptr;
        mCookie = 0;
        return true;
    }

private:
    std::mutex mMutex;
    sp<IHwmediahalCallBack> mCallback;
    uint64_t mCookie = 0;
};

MH_NS_END
