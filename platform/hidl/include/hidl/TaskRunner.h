// HAL runtime: the one-way task runner of a passthrough wrapper. Tasks run one at a time,
// in the order they were pushed, on the runner's own thread; a task may run after its
// runner is gone (the thread drains what was queued, then ends).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace android {
namespace hardware {
namespace details {

struct TaskQueue;

class TaskRunner {
public:
    TaskRunner();
    ~TaskRunner();
    TaskRunner(const TaskRunner&) = delete;
    TaskRunner& operator=(const TaskRunner&) = delete;

    // At most `limit` tasks wait at once.
    void start(size_t limit);
    // False when the task cannot be queued: not started, or `limit` tasks already wait.
    bool push(const std::function<void()>& task);

private:
    std::shared_ptr<TaskQueue> mQueue;
};

}  // namespace details
}  // namespace hardware
}  // namespace android
