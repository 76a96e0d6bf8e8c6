// The video-output worker: one thread with a looper that runs posted routines in order.
//
// Each post keeps its own routine and argument, so no post replaces another and each frame
// return posted by vo_do_framex runs once. The starter waits until the looper exists, so a
// post made after worker_thread_init has returned is never lost; the worker is started once
// per process. g_workerMutex is a leaf lock: routines run without it.
#define LOG_TAG "KvGalleryL_VideoBuffer"
#include "VideoOutput.h"

#include <log/log.h>
#include <utils/Looper.h>

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

using ::android::Looper;
using ::android::Message;
using ::android::MessageHandler;
using ::android::sp;

namespace {

constexpr int kWorkerMessage = 256;
constexpr int kPollTimeoutMs = 1000;

// Never destroyed: the worker outlives static destruction at exit.
struct WorkerState {
    std::mutex mutex;
    std::condition_variable cond;
    bool bStarted = false;  // never cleared: the worker runs until the process ends
    sp<Looper> looper;
    std::deque<std::pair<KV_WORKER_ROUTINE_FN, void *>> posts;  // worker_routine, worker_arg
};
WorkerState &g_stWorker = *new WorkerState;
std::mutex &g_workerMutex = g_stWorker.mutex;
std::condition_variable &g_workerCond = g_stWorker.cond;
bool &g_bWorkerStarted = g_stWorker.bStarted;
sp<Looper> &mLooper = g_stWorker.looper;
std::deque<std::pair<KV_WORKER_ROUTINE_FN, void *>> &g_dequePosts = g_stWorker.posts;

struct WorkerHandler : public MessageHandler {
    void handleMessage(const Message &message) override {
        if (message.what != kWorkerMessage) return;
        KV_WORKER_ROUTINE_FN pfnRoutine = nullptr;
        void *pArg = nullptr;
        {
            std::lock_guard<std::mutex> g(g_workerMutex);
            if (g_dequePosts.empty()) return;
            pfnRoutine = g_dequePosts.front().first;
            pArg = g_dequePosts.front().second;
            g_dequePosts.pop_front();
        }
        if (pfnRoutine != nullptr) pfnRoutine(pArg);
    }
};

void *worker_body(void *) {
    pthread_setname_np(pthread_self(), "vo_worker");
    sp<Looper> looper = new Looper(false);
    {
        std::lock_guard<std::mutex> g(g_workerMutex);
        mLooper = looper;
        g_workerCond.notify_all();
    }
    while (looper->pollOnce(kPollTimeoutMs) != Looper::POLL_ERROR) {
    }
    ALOGE("vo worker: looper poll failed, worker ends");
    return nullptr;
}

}  // namespace

extern "C" int worker_thread_init(void) {
    std::unique_lock<std::mutex> lock(g_workerMutex);
    if (g_bWorkerStarted) return -1;
    g_dequePosts.clear();
    pthread_t thread;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    int s32Ret = pthread_create(&thread, &attr, worker_body, nullptr);
    pthread_attr_destroy(&attr);
    if (s32Ret != 0) {
        ALOGE("worker_thread_init: cannot start the worker, err %d", s32Ret);
        return -1;
    }
    g_bWorkerStarted = true;
    g_workerCond.wait(lock, [] { return mLooper != nullptr; });
    return 0;
}

extern "C" int worker_thread_msg(KV_WORKER_ROUTINE_FN pfnRoutine, void *pArg) {
    sp<Looper> looper;
    {
        std::lock_guard<std::mutex> g(g_workerMutex);
        if (mLooper == nullptr) {
            ALOGE("worker_thread_msg: no worker yet, post dropped");
            return -1;
        }
        g_dequePosts.emplace_back(pfnRoutine, pArg);
        looper = mLooper;
    }
    sp<MessageHandler> handler = new WorkerHandler();
    looper->sendMessage(handler, Message(kWorkerMessage));
    return 0;
}
