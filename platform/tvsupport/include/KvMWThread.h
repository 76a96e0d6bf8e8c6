// libkvtvsupport: the middleware's thread wrapper. The body runs on a thread of its own.
#pragma once

#include <pthread.h>

namespace android {

typedef void (*KvMWThreadBody)(const void* pArg);

class KvMWThread {
public:
    // Run modes: joinable (Join waits for the body) or detached (the thread lives on its own).
    enum { KV_MW_THREAD_JOINABLE = 1, KV_MW_THREAD_DETACHED = 2 };

    // pSink: an event sink the body may be given; unused by this library.
    KvMWThread(KvMWThreadBody pfnBody, const void* pArg, void* pSink);
    ~KvMWThread();
    KvMWThread(const KvMWThread&) = delete;
    KvMWThread& operator=(const KvMWThread&) = delete;

    // Starts the body once: 0, or -1 (no body, already started, unknown mode, no thread).
    int Run(int s32Mode);
    // Waits for a joinable body to end: 0, or -1.
    int Join();

private:
    static void* Entry(void* pSelf);

    KvMWThreadBody m_pfnBody;
    const void* m_pArg;
    void* m_pSink;
    pthread_t m_thread;
    int m_s32Mode = 0;  // 0 until started
};

}  // namespace android
