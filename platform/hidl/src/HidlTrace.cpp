// Trace sections of the generated code, over the platform's trace library plus the test
// hook (Debian's trace library never reports a tag enabled).
#include <hidl/HidlTrace.h>
#include <hidl/test/HidlTestControl.h>

#include <cutils/trace.h>

#include <sys/syscall.h>
#include <unistd.h>

// The platform trace library's section calls (declared only inside its inline helpers).
extern "C" void atrace_begin_body(const char* name);
extern "C" void atrace_end_body();

#include <atomic>
#include <mutex>

namespace {
std::atomic<uint64_t> gForcedTags{0};
std::mutex gJournalLock;  // guards the two below
bool gJournalOn = false;
std::vector<kv::hidltest::TraceRecord> gJournal;

void journal(std::string text) {
    std::lock_guard<std::mutex> lock(gJournalLock);
    if (gJournalOn) gJournal.push_back({std::move(text), static_cast<int>(syscall(SYS_gettid))});
}
}  // namespace

namespace android {
namespace hardware {
namespace details {

uint64_t atrace_get_enabled_tags() { return ::atrace_get_enabled_tags() | gForcedTags.load(std::memory_order_relaxed); }

void atrace_begin_body(const char* name) {
    ::atrace_begin_body(name);
    journal(std::string("B:") + name);
}

void atrace_end_body() {
    ::atrace_end_body();
    journal("E");
}

}  // namespace details
}  // namespace hardware
}  // namespace android

namespace kv {
namespace hidltest {

void setForcedTraceTags(uint64_t tags) { gForcedTags.store(tags, std::memory_order_relaxed); }

void startTraceJournal() {
    std::lock_guard<std::mutex> lock(gJournalLock);
    gJournal.clear();
    gJournalOn = true;
}

std::vector<TraceRecord> takeTraceJournal() {
    std::lock_guard<std::mutex> lock(gJournalLock);
    std::vector<TraceRecord> out;
    out.swap(gJournal);
    return out;
}

void stopTraceJournal() {
    std::lock_guard<std::mutex> lock(gJournalLock);
    gJournalOn = false;
    gJournal.clear();
}

}  // namespace hidltest
}  // namespace kv
