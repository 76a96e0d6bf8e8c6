// The one-way task runner: a queue and one worker thread. The worker keeps the queue
// alive through a shared pointer, so tasks queued before the runner goes still run.
#include <hidl/TaskRunner.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace android {
namespace hardware {
namespace details {

struct TaskQueue {
    std::mutex lock;  // guards everything below
    std::condition_variable cond;
    std::deque<std::function<void()>> tasks;
    size_t limit = 0;
    bool closed = false;
    bool workerRunning = false;
};

namespace {
void work(std::shared_ptr<TaskQueue> q) {
    std::unique_lock<std::mutex> lock(q->lock);
    for (;;) {
        q->cond.wait(lock, [&] { return q->closed || !q->tasks.empty(); });
        if (q->tasks.empty()) break;  // closed and drained
        std::function<void()> task = std::move(q->tasks.front());
        q->tasks.pop_front();
        lock.unlock();
        task();
        task = nullptr;  // drop what the task holds before the next one runs
        lock.lock();
    }
    q->workerRunning = false;
}
}  // namespace

TaskRunner::TaskRunner() {}

TaskRunner::~TaskRunner() {
    if (!mQueue) return;
    std::lock_guard<std::mutex> lock(mQueue->lock);
    mQueue->closed = true;
    mQueue->cond.notify_all();
}

void TaskRunner::start(size_t limit) {
    if (mQueue) return;
    mQueue = std::make_shared<TaskQueue>();
    mQueue->limit = limit;
}

bool TaskRunner::push(const std::function<void()>& task) {
    if (!mQueue || !task) return false;
    std::lock_guard<std::mutex> lock(mQueue->lock);
    if (mQueue->closed || mQueue->tasks.size() >= mQueue->limit) return false;
    mQueue->tasks.push_back(task);
    if (!mQueue->workerRunning) {
        // The worker is made on first use; it ends when the runner is gone and drained.
        mQueue->workerRunning = true;
        std::thread(work, mQueue).detach();
    }
    mQueue->cond.notify_one();
    return true;
}

}  // namespace details
}  // namespace hardware
}  // namespace android
