// /dev/vinput on the host: the virtual-input device that the DLNA service relays a
// renderer's input events to. The device's meaning of the events is its own; the
// simulated node accepts the report request, reads its 16-byte record and journals it.
// The journal is the driver's, in the device's kernel, so a test sees the events that a
// service in another process sent.
#include <simkernel/sim_driver.h>
#include <simkernel/sim_remote.h>
#include <simkernel/vinput_control.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>

namespace simkernel {
namespace vinput {

const char kVinputPath[] = "/dev/vinput";

template <typename A>
void fields(A &a, Event &e) {
    a(e.s32Pid, e.s32Fd, e.ulRequest, e.vecRecord, e.lResult);
}

namespace {

constexpr size_t kJournalLimit = 10000;  // the newest requests are kept

std::mutex g_journalMutex;  // a leaf: guards g_journal
std::deque<Event> g_journal;

void append(Event &&ev) {
    std::lock_guard<std::mutex> lock(g_journalMutex);
    if (g_journal.size() >= kJournalLimit) g_journal.pop_front();
    g_journal.push_back(std::move(ev));
}

class VinputDriver : public SimDriver {
public:
    long ioctl(SimFile &file, unsigned long ulReq, void *pArg) override {
        Event ev;
        ev.s32Pid = callerPid();
        ev.s32Fd = file.fd;
        ev.ulRequest = ulReq;
        if (ulReq != kReportRequest) {
            ev.lResult = -ENOTTY;
        } else if (pArg == nullptr) {
            ev.lResult = -EFAULT;
        } else {
            // The record is longer than the request code says: read from the caller.
            uint8_t au8Record[kReportRecordSize];
            if (user::copyFrom(au8Record, user::argument(pArg), kReportRecordSize) == 0) {
                ev.vecRecord.assign(au8Record, au8Record + kReportRecordSize);
                ev.lResult = 0;
            } else {
                ev.lResult = -EFAULT;
            }
        }
        long lRet = ev.lResult;
        append(std::move(ev));
        return lRet;
    }

    // A character device, as the input subsystem's nodes are.
    mode_t mode() const override { return S_IFCHR | 0660; }
};

}  // namespace

int32_t Event::word(size_t i) const {
    int32_t s32 = 0;
    if (i < 4 && vecRecord.size() >= (i + 1) * 4) memcpy(&s32, vecRecord.data() + i * 4, 4);
    return s32;
}

std::vector<Event> events() {
    if (auto r = remote::forward<std::vector<Event>>("vinput.events")) return *r;
    std::lock_guard<std::mutex> lock(g_journalMutex);
    return {g_journal.begin(), g_journal.end()};
}

void clearEvents() {
    if (remote::forward("vinput.clearEvents")) return;
    std::lock_guard<std::mutex> lock(g_journalMutex);
    g_journal.clear();
}

namespace {
const bool g_bBound = [] {
    remote::bind("vinput.events", &events);
    remote::bind("vinput.clearEvents", &clearEvents);
    return true;
}();
}  // namespace

}  // namespace vinput
}  // namespace simkernel

SIMKERNEL_REGISTER_DRIVER("/dev/vinput", simkernel::vinput::VinputDriver);
