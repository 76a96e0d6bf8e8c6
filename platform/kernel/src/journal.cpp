// The request journal and the injection rules of <simkernel/sim_control.h>.
#include "internal.h"

#include <simkernel/sim_remote.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <deque>
#include <mutex>

namespace simkernel {
namespace {

// Keeps a bounded list of recorded requests and an ordered list of injection rules, both behind
// one mutex. record() and takeInjection() serve the request path, while the control:: calls let a
// test read the journal and set rules. Except for handleIoctl(), those calls first try
// remote::forward(), which hands them to the kernel service when the drivers run there, and use
// this process's Journal otherwise. The functions bound at the end receive the forwarded calls on
// the service's side.
struct Rule {
    control::Op op;
    // Compared for Op::Ioctl alone; failNext() leaves it 0.
    unsigned long request;
    std::string path;  // empty: any
    // Matches still to come. addRule() refuses 0 and takeInjection() erases a rule that reaches 0,
    // so no stored rule has 0 left.
    unsigned left;     // control::kAlways: never runs out
    detail::Injected injected;
};

struct Journal {
    std::mutex mutex;  // guards everything below
    // Oldest first; record() drops from the front when the limit is reached.
    std::deque<control::Request> requests;
    size_t limit = 10000;
    std::deque<Rule> rules;
};

Journal &journal() {
    static Journal *j = new Journal;  // never destroyed: requests may arrive while the process exits
    return *j;
}
// Made as the library loads, before threads use it (its first use then races nobody).
const bool g_bJournalMade = (journal(), true);

void addRule(Rule rule) {
    // A stored 0 would wrap to a huge count at the first match instead of meaning "no times".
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
    // Rules are tried in the order they were added. With an error rule of count 2 followed by a
    // result rule of count 1 for the same request, two calls fail, the third gets the result and
    // the fourth reaches the driver.
    for (auto it = j.rules.begin(); it != j.rules.end(); ++it) {
        if (it->op != op || (op == control::Op::Ioctl && it->request != request)) continue;
        if (!it->path.empty() && it->path != path) continue;
        // Copied before the erase below destroys the rule. The caller runs a handler from this
        // copy, after the lock is released.
        Injected taken = it->injected;
        if (it->left != control::kAlways && --it->left == 0) j.rules.erase(it);
        return taken;
    }
    return {};
}

void record(control::Request &&request) {
    Journal &j = journal();
    std::lock_guard<std::mutex> lock(j.mutex);
    // With limit 0 the loop below would go on popping from an empty deque.
    if (j.limit == 0) return;
    while (j.requests.size() >= j.limit) j.requests.pop_front();
    j.requests.push_back(std::move(request));
}

}  // namespace detail

namespace control {

std::vector<Request> journal() {
    if (auto r = remote::forward<std::vector<Request>>("sim.journal")) return *r;
    // Qualified, because control::journal() hides the function that returns the Journal.
    Journal &j = simkernel::journal();
    std::lock_guard<std::mutex> lock(j.mutex);
    return {j.requests.begin(), j.requests.end()};
}

void clearJournal() {
    if (remote::forward("sim.clearJournal")) return;
    Journal &j = simkernel::journal();
    std::lock_guard<std::mutex> lock(j.mutex);
    j.requests.clear();
}

void setJournalLimit(size_t entries) {
    if (remote::forward("sim.setJournalLimit", static_cast<uint32_t>(entries))) return;
    Journal &j = simkernel::journal();
    std::lock_guard<std::mutex> lock(j.mutex);
    // A lower limit takes effect at once by dropping the oldest entries; 0 empties the journal and
    // stops recording.
    j.limit = entries;
    while (j.requests.size() > j.limit) j.requests.pop_front();
}

size_t journalLimit() {
    if (auto r = remote::forward<uint32_t>("sim.journalLimit")) return *r;
    Journal &j = simkernel::journal();
    std::lock_guard<std::mutex> lock(j.mutex);
    return j.limit;
}

void failNextIoctl(unsigned long request, int err, unsigned count, const std::string &path) {
    if (remote::forward("sim.failNextIoctl", static_cast<uint32_t>(request), err, count, path)) return;
    addRule({Op::Ioctl, request, path, count, {detail::Injected::Error, err, {}}});
}

void returnNextIoctl(unsigned long request, long value, unsigned count, const std::string &path) {
    if (remote::forward("sim.returnNextIoctl", static_cast<uint32_t>(request), static_cast<int32_t>(value), count, path)) return;
    addRule({Op::Ioctl, request, path, count, {detail::Injected::Result, value, {}}});
}

// Not forwarded, as a handler is a function object of this process. The rule is stored here and so
// affects requests that are served in this process.
void handleIoctl(unsigned long request, IoctlHandler handler, unsigned count, const std::string &path) {
    addRule({Op::Ioctl, request, path, count, {detail::Injected::Handler, 0, std::move(handler)}});
}

void failNext(Op op, const std::string &path, int err, unsigned count) {
    if (remote::forward("sim.failNext", op, path, err, count)) return;
    // The request number is 0, which takeInjection() ignores for every operation but Op::Ioctl.
    // Rules for ioctls therefore go through failNextIoctl(), which stores the number.
    addRule({op, 0, path, count, {detail::Injected::Error, err, {}}});
}

void clearInjections() {
    if (remote::forward("sim.clearInjections")) return;
    Journal &j = simkernel::journal();
    std::deque<Rule> old;  // handlers are destroyed after unlocking
    // Declared after `old`, so it is destroyed first and the mutex is free when the old rules go.
    std::lock_guard<std::mutex> lock(j.mutex);
    old.swap(j.rules);
}

}  // namespace control

namespace {
// The service's side of the calls above (32-bit words on the wire, as the device's).
void setJournalLimit32(uint32_t entries) { control::setJournalLimit(entries); }
uint32_t journalLimit32() { return static_cast<uint32_t>(control::journalLimit()); }
void failNextIoctl32(uint32_t request, int err, unsigned count, std::string path) {
    control::failNextIoctl(request, err, count, path);
}
void returnNextIoctl32(uint32_t request, int32_t value, unsigned count, std::string path) {
    control::returnNextIoctl(request, value, count, path);
}
// Runs as the library loads. The names and argument lists have to match the forward() calls above,
// since the two sides meet through them alone.
const bool g_bound = [] {
    remote::bind("sim.journal", &control::journal);
    remote::bind("sim.clearJournal", &control::clearJournal);
    remote::bind("sim.setJournalLimit", &setJournalLimit32);
    remote::bind("sim.journalLimit", &journalLimit32);
    remote::bind("sim.failNextIoctl", &failNextIoctl32);
    remote::bind("sim.returnNextIoctl", &returnNextIoctl32);
    remote::bind("sim.failNext", &control::failNext);
    remote::bind("sim.clearInjections", &control::clearInjections);
    return true;
}();
}  // namespace
}  // namespace simkernel
