// libkvtvsupport: the mutex and thread wrappers.
#include <KvMWThread.h>
#include <KvMutex.h>

namespace android {

KvMutex::KvMutex() { pthread_mutex_init(&m_mutex, nullptr); }
KvMutex::~KvMutex() { pthread_mutex_destroy(&m_mutex); }
// Created with default attributes, so it isn't recursive: a thread must not lock it again while
// holding it.
int KvMutex::Lock() { return pthread_mutex_lock(&m_mutex) == 0 ? 0 : -1; }
int KvMutex::Unlock() { return pthread_mutex_unlock(&m_mutex) == 0 ? 0 : -1; }

KvMWThread::KvMWThread(KvMWThreadBody pfnBody, const void* pArg, void* pSink)
    : m_pfnBody(pfnBody), m_pArg(pArg), m_pSink(pSink), m_thread() {}

KvMWThread::~KvMWThread() {
    // A joinable body still running is left to end on its own.
    if (m_s32Mode == KV_MW_THREAD_JOINABLE) pthread_detach(m_thread);
}

void* KvMWThread::Entry(void* pSelf) {
    auto* pThread = static_cast<KvMWThread*>(pSelf);
    // The new thread reads the body and its argument from the object, so the object has to outlive
    // the start of the thread.
    pThread->m_pfnBody(pThread->m_pArg);
    return nullptr;
}

int KvMWThread::Run(int s32Mode) {
    if (m_pfnBody == nullptr || m_s32Mode != 0) return -1;
    if (s32Mode != KV_MW_THREAD_JOINABLE && s32Mode != KV_MW_THREAD_DETACHED) return -1;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (s32Mode == KV_MW_THREAD_DETACHED) pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    int s32Ret = pthread_create(&m_thread, &attr, &KvMWThread::Entry, this);
    pthread_attr_destroy(&attr);
    if (s32Ret != 0) return -1;
    // Set only once the thread exists, so Run can be tried again after a failed start.
    m_s32Mode = s32Mode;
    return 0;
}

int KvMWThread::Join() {
    if (m_s32Mode != KV_MW_THREAD_JOINABLE) return -1;
    int s32Ret = pthread_join(m_thread, nullptr);
    // A thread can be joined only once. The -1 makes a second Join or Run fail and keeps the
    // destructor from detaching a thread that is gone.
    m_s32Mode = -1;
    return s32Ret == 0 ? 0 : -1;
}

}  // namespace android
