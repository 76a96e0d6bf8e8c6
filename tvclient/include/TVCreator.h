// android::TVCreator: the process-wide TV manager and the lock that guards its creation.
//
//   {
//       Mutex::Autolock _l(TVCreator::mITVManagerLock);
//       if (TVCreator::mITVManager == NULL) TVCreator::mITVManager = new KvTVManager();
//   }
//   TVCreator::mITVManager->getAudio()->...;
//
// mITVManager is read without the lock by the log tool (and by anyone may read it to ask
// whether the manager exists), so it is an atomic pointer that reads and assigns like a
// plain one. The lock is created at load and deliberately never destroyed, so threads that
// still log while the process exits never meet a destroyed mutex.
#pragma once

#include <ITVManager.h>

#include <utils/Mutex.h>

#include <atomic>

namespace android {

// A pointer whose loads and stores are atomic (acquire/release); source-compatible with
// the plain pointer it stands for.
template <typename T>
class TVAtomicPointer {
public:
    constexpr TVAtomicPointer() noexcept : mPtr(nullptr) {}
    TVAtomicPointer(const TVAtomicPointer&) = delete;
    TVAtomicPointer& operator=(const TVAtomicPointer&) = delete;

    T* load() const noexcept { return mPtr.load(std::memory_order_acquire); }
    operator T*() const noexcept { return load(); }
    T* operator->() const noexcept { return load(); }
    T& operator*() const noexcept { return *load(); }
    TVAtomicPointer& operator=(T* p) noexcept {
        mPtr.store(p, std::memory_order_release);
        return *this;
    }
    // Comparisons (with NULL, nullptr or a pointer) and tests go through the conversion.

private:
    std::atomic<T*> mPtr;
};

class TVCreator {
public:
    static TVAtomicPointer<ITVManager> mITVManager;  // null until first created; never cleared
    static Mutex& mITVManagerLock;                   // guards the creation of mITVManager
};

}  // namespace android
