// The request journal and the injection rules of <simkernel/sim_control.h>.
#include "internal.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <deque>
#include <mutex>

namespace simkernel {
namespace {

struct Rule {
    control::Op op;
    unsigned long request;
    std::string path;  // empty: any
    unsigned left;     // control::kAlways: never runs out
    detail::Injected injected;
};

struct Journal {
    std::mutex mutex;  // guards everything below
    std::deque<control::Request> requests;
    size_t limit = 10000;
    std::deque<Rule> rules;
};

Journal &journal() {
    static Journal *j = new Journal;  // never destroyed: requests may arrive while the process exits
    return *j;
}

void addRule(Rule rule) {
    if (rule.left == 0) return;
    Journal &j = journal();
    std::lock_guard<std::mutex> lock(j.mutex);
    j.rules.push_back(std::move(rule));
}

}  // namespace

namespace detail {

pid_t currentTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

Injected takeInjection(control::Op op, const std::string &path, unsigned long request) {
    Journal &j = journal();
    std::lock_guard<std::mutex> lock(j.mutex);
    for (auto it = j.rules.begin(); it != j.rules.end(); ++it) {
        if (it->op != op || (op == control::Op::Ioctl && it->request != request)) continue;
        if (!it->path.empty() && it->path != path) continue;
        Injected taken = it->injected;
        if (it->left != control::kAlways && --it->left == 0) j.rules.erase(it);
        return taken;
    }
    return {};
}

void record(control::Request &&request) {
    Journal &j = journal();
    std::lock_guard<std::mutex> lock(j.mutex);
    if (j.limit == 0) return;
    while (j.requests.size() >= j.limit) j.requests.pop_front();
    j.requests.push_back(std::move(request));
}

}  // namespace detail

namespace control {

std::vector<Request> journal() {
    Journal &j = simkernel::journal();
    std::lock_guard<std::mutex> lock(j.mutex);
    return {j.requests.begin(), j.requests.end()};
}

void clearJournal() {
    Journal &j = simkernel::journal();
    std::lock_guard<std::mutex> lock(j.mutex);
    j.requests.clear();
}

void setJournalLimit(size_t entries) {
    Journal &j = simkernel::journal();
    std::lock_guard<std::mutex> lock(j.mutex);
    j.limit = entries;
    while (j.requests.size() > j.limit) j.requests.pop_front();
}

size_t journalLimit() {
    Journal &j = simkernel::journal();
    std::lock_guard<std::mutex> lock(j.mutex);
    return j.limit;
}

void failNextIoctl(unsigned long request, int err, unsigned count, const std::string &path) {
    addRule({Op::Ioctl, request, path, count, {detail::Injected::Error, err, {}}});
}

void returnNextIoctl(unsigned long request, long value, unsigned count, const std::string &path) {
    addRule({Op::Ioctl, request, path, count, {detail::Injected::Result, value, {}}});
}

void handleIoctl(unsigned long request, IoctlHandler handler, unsigned count, const std::string &path) {
    addRule({Op::Ioctl, request, path, count, {detail::Injected::Handler, 0, std::move(handler)}});
}

void failNext(Op op, const std::string &path, int err, unsigned count) {
    addRule({op, 0, path, count, {detail::Injected::Error, err, {}}});
}

void clearInjections() {
    Journal &j = simkernel::journal();
    std::deque<Rule> old;  // handlers are destroyed after unlocking
    std::lock_guard<std::mutex> lock(j.mutex);
    old.swap(j.rules);
}

}  // namespace control
}  // namespace simkernel
