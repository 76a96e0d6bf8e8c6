// /dev/vinput on the host: the virtual-input device that the DLNA service relays a
// renderer's input events to. The device's meaning of the events is its own; the
// simulated node accepts the report request, reads its 16-byte record and journals it.
//
// The journal is kept in a file of the run's /dev/shm so that a test sees the events
// that a service in another process sent: each request is one fixed-size record
// appended with a single write, which O_APPEND keeps whole when processes race.
#include <simkernel/sim_driver.h>
#include <simkernel/vinput_control.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <mutex>

namespace simkernel {
namespace vinput {

const char kVinputPath[] = "/dev/vinput";

namespace {

constexpr const char kJournalPath[] = "/dev/shm/kv_vinput.events";

struct JournalRecord {
    int32_t s32Pid;
    int32_t s32Fd;
    uint32_t u32Request;
    int32_t s32Result;
    uint32_t u32RecordLen;
    uint8_t au8Record[kReportRecordSize];
};
static_assert(sizeof(JournalRecord) == 36, "journal record");
static_assert(offsetof(JournalRecord, au8Record) == 20, "journal record");

// Serialises truncation against appends of this process; other processes only append.
std::mutex g_journalMutex;

void append(const JournalRecord &stRec) {
    std::lock_guard<std::mutex> lock(g_journalMutex);
    int s32Fd = ::open(kJournalPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (s32Fd < 0) return;  // no shared memory directory: nothing to journal into
    ssize_t n = ::write(s32Fd, &stRec, sizeof(stRec));
    (void)n;
    ::close(s32Fd);
}

class VinputDriver : public SimDriver {
public:
    long ioctl(SimFile &file, unsigned long ulReq, void *pArg) override {
        JournalRecord stRec{};
        stRec.s32Pid = static_cast<int32_t>(callerPid());
        stRec.s32Fd = file.fd;
        stRec.u32Request = static_cast<uint32_t>(ulReq);
        long lRet;
        if (ulReq != kReportRequest) {
            lRet = -ENOTTY;
        } else if (pArg == nullptr) {
            lRet = -EFAULT;
        } else {
            // The record is longer than the request code says: read from the caller.
            if (user::copyFrom(stRec.au8Record, user::argument(pArg), kReportRecordSize) == 0) {
                stRec.u32RecordLen = kReportRecordSize;
                lRet = 0;
            } else {
                lRet = -EFAULT;
            }
        }
        stRec.s32Result = static_cast<int32_t>(lRet);
        append(stRec);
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
    std::vector<Event> vec;
    std::lock_guard<std::mutex> lock(g_journalMutex);
    int s32Fd = ::open(kJournalPath, O_RDONLY | O_CLOEXEC);
    if (s32Fd < 0) return vec;
    JournalRecord stRec;
    while (::read(s32Fd, &stRec, sizeof(stRec)) == static_cast<ssize_t>(sizeof(stRec))) {
        Event ev;
        ev.s32Pid = stRec.s32Pid;
        ev.s32Fd = stRec.s32Fd;
        ev.ulRequest = stRec.u32Request;
        ev.lResult = stRec.s32Result;
        size_t szLen = stRec.u32RecordLen <= kReportRecordSize ? stRec.u32RecordLen : kReportRecordSize;
        ev.vecRecord.assign(stRec.au8Record, stRec.au8Record + szLen);
        vec.push_back(std::move(ev));
    }
    ::close(s32Fd);
    return vec;
}

void clearEvents() {
    std::lock_guard<std::mutex> lock(g_journalMutex);
    int s32Fd = ::open(kJournalPath, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (s32Fd >= 0) ::close(s32Fd);
}

}  // namespace vinput
}  // namespace simkernel

SIMKERNEL_REGISTER_DRIVER("/dev/vinput", simkernel::vinput::VinputDriver);
