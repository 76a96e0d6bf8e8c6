// The resource manager: counted init, callbacks registered between Init and Deinit, and the
// SDK's own event thread that calls them.
#include "msp_internal.h"

#include <memory>
#include <thread>

using msp::detail::Entry;
using msp::detail::ptrArg;
using msp::detail::RmRegistration;
using msp::detail::Sdk;
using msp::detail::sdk;

namespace {

// Keeps counted init and a list of callbacks in the shared Sdk, and delivers raised events to them
// on a separate thread. raiseRmEvent() queues a Delivery, starts the thread on first use and can
// wait; run() takes deliveries in order, copies the callback list, calls each entry and marks the
// delivery done. Sdk::mutex guards the registrations, EventThread::mutex the queue and the done
// flags, and the code takes them one after the other, never nested.
struct Delivery {
    KV_UNF_RM_EVENT_E event;
    bool done = false;
};

// The SDK's event thread. Its mutex is never held together with Sdk::mutex, and callbacks
// run with neither held, so a callback may call the SDK (and block) without stopping it.
struct EventThread {
    std::mutex mutex;
    // Shared by the thread waiting for work and by raisers waiting for their delivery, which is
    // why notify_all is used: waking just one could pick the wrong waiter.
    std::condition_variable cv;  // work queued, delivery done
    std::deque<std::shared_ptr<Delivery>> queue;
    bool started = false;

    void run() {
        for (;;) {
            std::shared_ptr<Delivery> d;
            {
                std::unique_lock<std::mutex> lock(mutex);
                // The predicate sends the thread back to sleep after spurious wakeups and after
                // notifications that only meant a delivery was done.
                cv.wait(lock, [&] { return !queue.empty(); });
                d = queue.front();
                queue.pop_front();
            }
            std::vector<RmRegistration> targets;
            {
                Sdk &s = sdk();
                std::lock_guard<std::mutex> lock(s.mutex);
                // Working on a copy lets a callback register or unregister without disturbing the
                // loop or locking this mutex twice. Changes made after the copy take effect from
                // the next event.
                targets = s.rmCallbacks;
            }
            for (const RmRegistration &r : targets) r.pfnCallback(r.pClient, d->event);
            std::lock_guard<std::mutex> lock(mutex);
            // Set under the mutex so that a raiser cannot test the flag, miss the notification and
            // then go to sleep.
            d->done = true;
            cv.notify_all();
        }
    }
};

EventThread &events() {
    static EventThread *t = new EventThread;  // the thread runs until the process ends
    return *t;
}

}  // namespace

extern "C" {

int32_t KV_UNF_RM_Init(void) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_RM_Init", {});
    int32_t st;
    if (e.injected(&st)) return e.done(st);
    ++s.rmInit;
    return e.done(KV_SUCCESS);
}

int32_t KV_UNF_RM_Deinit(void) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_RM_Deinit", {});
    if (s.rmInit == 0) {
        e.breach("resource manager not initialised");
        return e.done(KV_ERR_RM_NOT_INIT);
    }
    // Noted only on the last Deinit, which still goes ahead and drops the registrations below.
    if (s.rmInit == 1 && !s.rmCallbacks.empty()) e.breach("a callback is still registered");
    int32_t st;
    if (e.injected(&st)) return e.done(st);
    if (--s.rmInit == 0) s.rmCallbacks.clear();
    return e.done(KV_SUCCESS);
}

int32_t KV_UNF_RM_RegisterCallback(void *pClient, KV_UNF_RM_EVENT_CB_FN pfnCallback, uint32_t u32Param) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_RM_RegisterCallback",
            {ptrArg(pClient), ptrArg(reinterpret_cast<void *>(pfnCallback)), u32Param});
    if (s.rmInit == 0) {
        e.breach("resource manager not initialised");
        return e.done(KV_ERR_RM_NOT_INIT);
    }
    if (!pfnCallback) return e.done(KV_ERR_RM_NULL_PTR);
    // Client and function together identify a registration: the same pair is refused even with
    // another u32Param, while the same function with a different client is accepted.
    for (const RmRegistration &r : s.rmCallbacks)
        if (r.pClient == pClient && r.pfnCallback == pfnCallback) return e.done(KV_ERR_RM_INVALID_PARA);
    int32_t st;
    if (e.injected(&st)) return e.done(st);
    s.rmCallbacks.push_back({pClient, pfnCallback, u32Param});
    return e.done(KV_SUCCESS);
}

int32_t KV_UNF_RM_UnRegisterCallback(void *pClient, KV_UNF_RM_EVENT_CB_FN pfnCallback) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_RM_UnRegisterCallback", {ptrArg(pClient), ptrArg(reinterpret_cast<void *>(pfnCallback))});
    if (s.rmInit == 0) {
        e.breach("resource manager not initialised");
        return e.done(KV_ERR_RM_NOT_INIT);
    }
    auto it = s.rmCallbacks.begin();
    while (it != s.rmCallbacks.end() && !(it->pClient == pClient && it->pfnCallback == pfnCallback)) ++it;
    if (it == s.rmCallbacks.end()) return e.done(KV_ERR_RM_NOT_REGISTERED);
    int32_t st;
    // Asked after the lookup, so an injected failure leaves the callback registered and still
    // receiving events.
    if (e.injected(&st)) return e.done(st);
    s.rmCallbacks.erase(it);
    return e.done(KV_SUCCESS);
}

int32_t KV_UNF_RM_RequestResource(KV_UNF_RM_RESOURCE_E enResource) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_UNF_RM_RequestResource", {static_cast<uint32_t>(enResource)});
    if (s.rmInit == 0) {
        e.breach("resource manager not initialised");
        return e.done(KV_ERR_RM_NOT_INIT);
    }
    if (static_cast<uint32_t>(enResource) >= KV_UNF_RM_RESOURCE_BUTT) return e.done(KV_ERR_RM_INVALID_PARA);
    int32_t st;
    if (e.injected(&st)) return e.done(st);
    // Compares open windows with the limit but reserves nothing, so repeated requests succeed
    // until enough windows exist. An injected status takes precedence over this answer.
    if (s.windows.size() >= KV_UNF_VO_MAX_WINDOWS) return e.done(KV_ERR_RM_NO_RESOURCE);
    return e.done(KV_SUCCESS);
}

}  // extern "C"

namespace msp {
namespace control {

bool raiseRmEvent(KV_UNF_RM_EVENT_E event, int timeoutMs) {
    EventThread &t = events();
    // Shared ownership keeps the delivery alive when a raiser times out and returns before the
    // event thread has finished with it.
    auto d = std::make_shared<Delivery>();
    d->event = event;
    std::unique_lock<std::mutex> lock(t.mutex);
    // Tested under the lock, so raisers arriving together start only one thread. The new thread
    // cannot reach the queue until this lock is given up.
    if (!t.started) {
        std::thread([&t] { t.run(); }).detach();
        t.started = true;
    }
    t.queue.push_back(d);
    t.cv.notify_all();
    // With a zero or negative timeout, true means only that the event was queued.
    if (timeoutMs <= 0) return true;
    // The wait gives up the mutex, which run() needs to make progress. False means the callbacks
    // had not all returned in time; delivery still goes on. A callback must not wait here, because
    // its delivery would need the very thread it is blocking.
    return t.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return d->done; });
}

}  // namespace control
}  // namespace msp
