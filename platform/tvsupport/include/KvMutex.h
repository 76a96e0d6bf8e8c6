// libkvtvsupport: a mutex wrapper that owns one thread mutex.
#pragma once

#include <pthread.h>

namespace android {

class KvMutex {
public:
    KvMutex();
    ~KvMutex();
    KvMutex(const KvMutex&) = delete;
    KvMutex& operator=(const KvMutex&) = delete;

    int Lock();
    int Unlock();

private:
    pthread_mutex_t m_mutex;
};

// Holds a KvMutex for a scope.
class KvAutoLock {
public:
    explicit KvAutoLock(KvMutex& mutex) : m_mutex(mutex) { m_mutex.Lock(); }
    ~KvAutoLock() { m_mutex.Unlock(); }
    KvAutoLock(const KvAutoLock&) = delete;
    KvAutoLock& operator=(const KvAutoLock&) = delete;

private:
    KvMutex& m_mutex;
};

}  // namespace android
