// The simulated TV middleware: a settings model over the TV command table, the callbacks
// it is given, and the journal and scripted answers of its test control.
#include <tvservice/TVService.h>

#include "ControlState.h"
#include "DebugPageServer.h"
#include "TVCommandTable.h"

#define LOG_TAG "KvTVService"
#include <log/log.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace android {

using ::android::hardware::hidl_string;
using ::android::hardware::Return;

namespace tvsim {

// Binary search, so the table must stay in ascending id order or existing commands are no longer
// found. Gives null for an id the table does not have.
const TVCommandEntry* findCommand(uint16_t u16Id) {
    const TVCommandEntry* pBegin = g_astTVCommands;
    const TVCommandEntry* pEnd = g_astTVCommands + g_u32TVCommandCount;
    const TVCommandEntry* p = std::lower_bound(
        pBegin, pEnd, u16Id, [](const TVCommandEntry& e, uint16_t id) { return e.u16Id < id; });
    // lower_bound stops at the first entry whose id is not smaller, which for an absent id is a
    // different command or the end; both are ruled out here.
    return (p != pEnd && p->u16Id == u16Id) ? p : nullptr;
}

}  // namespace tvsim

namespace {

constexpr int32_t kStatusOk = 0;
constexpr int32_t kStatusFailed = -1;

// The kernel's thread id, kept in each journal event to show which thread ran it.
pid_t currentTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// Length of the argument that starts at pu8Data (kind i, l or s); 0 when it does not fit.
size_t itemLength(char chKind, const uint8_t* pu8Data, size_t u32Avail) {
    switch (chKind) {
        case 'i':
            return u32Avail >= 4 ? 4 : 0;
        case 'l':
            return u32Avail >= 8 ? 8 : 0;
        case 's': {
            if (u32Avail < 4) return 0;
            int32_t s32Units = 0;
            memcpy(&s32Units, pu8Data, 4);
            // A negative length marks a null text: the length word stands alone, with no
            // characters or terminator after it.
            if (s32Units < 0) return 4;  // a null text
            // Length word, then UTF-16 units with a terminator, padded to 4 bytes. 3 units: 4 + 8
            // = 12 bytes; 4 units: 10 bytes padded to 12, so 16. The 64-bit arithmetic keeps a
            // huge length from wrapping round and seeming to fit.
            uint64_t u64Len = 4 + ((static_cast<uint64_t>(s32Units) + 1) * 2 + 3) / 4 * 4;
            return u64Len <= u32Avail ? static_cast<size_t>(u64Len) : 0;
        }
        default:
            return 0;
    }
}

// Length of the key at the front of the arguments; false when the arguments are too short.
bool keyLength(const char* pszKey, const uint8_t* pu8Args, size_t u32Len, size_t* pu32KeyLen) {
    // Walks the signature one argument at a time, each starting where the last one ended. "is"
    // with a 3-unit text gives 4 + 12 = 16. An empty signature succeeds with length 0.
    size_t u32Off = 0;
    for (const char* p = pszKey; *p != '\0'; ++p) {
        size_t u32Item = itemLength(*p, pu8Args + u32Off, u32Len - u32Off);
        // No valid item has length 0, so 0 can stand for "does not fit"; the caller's length is
        // then left as it was.
        if (u32Item == 0) return false;
        u32Off += u32Item;
    }
    *pu32KeyLen = u32Off;
    return true;
}

// Tells whether a restore command covers a kept value, going by the top hex digit of the getter id
// it is kept under: 0x801D covers 0x1003 because 0x1003 >> 12 is 1. A restore id not listed covers
// everything.
bool inFacade(uint16_t u16Id, uint16_t u16Restore) {
    switch (u16Restore) {
        case 0x801D: return (u16Id >> 12) == 0x1;  // restorePic
        case 0x801E: return (u16Id >> 12) == 0x2;  // restoreAud
        case 0x801F: return (u16Id >> 12) == 0x8;  // restoreSys
        default: return true;                      // restoreDefault
    }
}

}  // namespace

// Registration comes first because the event needs the serial. The page server is attached last:
// its thread may call invoke as soon as it sees the object, and the construct event must already
// be in the journal by then.
TVService::TVService() : m_u32Serial(tvservice_ctl::detail::registerService(this)) {
    tvservice_ctl::Event stEvent;
    stEvent.enKind = tvservice_ctl::EventKind::kConstruct;
    stEvent.u32Service = m_u32Serial;
    stEvent.s32Tid = currentTid();
    tvservice_ctl::detail::record(stEvent);
    tvservice_ctl::detail::startServer();
    tvsim::debugPageAttach(this);
    ALOGI("simulated middleware %u up", m_u32Serial);
}

TVService::~TVService() {
    // The page server holds a plain pointer, so it has to let go first. This call waits for an
    // answer it is still working on, which needs the object whole.
    tvsim::debugPageDetach(this);
    tvservice_ctl::detail::unregisterService(this);
}

int TVService::setCallback(const sp<Callback>& callback) {
    {
        std::lock_guard<std::mutex> lock(m_mutexCallbacks);
        // There is no check for duplicates: a callback given twice is counted twice, notified
        // twice and needs two disconnects.
        m_vecCallbacks.push_back(callback);
    }
    tvservice_ctl::Event stEvent;
    stEvent.enKind = tvservice_ctl::EventKind::kSetCallback;
    stEvent.u32Service = m_u32Serial;
    stEvent.uptrCallback = reinterpret_cast<uintptr_t>(callback.get());
    stEvent.s32Tid = currentTid();
    tvservice_ctl::detail::record(stEvent);
    return 0;
}

// Removes one registration, the oldest that matches. The attempt is journaled even when nothing
// matched, and -1 then tells the caller.
int TVService::disconnect(const sp<Callback>& callback) {
    bool bFound = false;
    {
        std::lock_guard<std::mutex> lock(m_mutexCallbacks);
        auto it = std::find(m_vecCallbacks.begin(), m_vecCallbacks.end(), callback);
        if (it != m_vecCallbacks.end()) {
            m_vecCallbacks.erase(it);
            bFound = true;
        }
    }
    tvservice_ctl::Event stEvent;
    stEvent.enKind = tvservice_ctl::EventKind::kDisconnect;
    stEvent.u32Service = m_u32Serial;
    stEvent.uptrCallback = reinterpret_cast<uintptr_t>(callback.get());
    stEvent.s32Tid = currentTid();
    tvservice_ctl::detail::record(stEvent);
    return bFound ? 0 : -1;
}

size_t TVService::callbackCount() const {
    std::lock_guard<std::mutex> lock(m_mutexCallbacks);
    return m_vecCallbacks.size();
}

// Calls every kept callback in registration order and returns once all have answered or failed.
// The replies are added to what the caller's vector already holds, so notifyAll can gather those
// of several services in one vector.
int TVService::notify(uint32_t u32Type, const std::string& strArg1, const std::string& strArg2,
                      std::vector<std::string>* pvecReplies) {
    std::vector<sp<Callback>> vecTargets;
    {
        std::lock_guard<std::mutex> lock(m_mutexCallbacks);
        // Works on a copy so that no lock is held during the calls: a callback may then call
        // setCallback or disconnect without blocking itself. A callback removed meanwhile may
        // still be notified this time.
        vecTargets = m_vecCallbacks;
    }
    int s32Sent = 0;
    std::vector<std::string> vecReplies;
    // The calls run on a thread of their own, so their events carry a thread id other than the
    // caller's. The shared locals need no lock because the caller reads them only after join.
    std::thread worker([&] {
        for (const sp<Callback>& cb : vecTargets) {
            std::string strReply;
            Return<void> ret = cb->hwNotify(u32Type, hidl_string(strArg1), hidl_string(strArg2),
                                            [&](const hidl_string& r) { strReply.assign(r.c_str(), r.size()); });
            if (!ret.isOk()) {
                ALOGW("hwNotify to %p failed: %s", cb.get(), ret.description().c_str());
                // A failed call is not counted, journaled or given a reply, which keeps the
                // returned number equal to the number of replies added.
                continue;
            }
            ++s32Sent;
            vecReplies.push_back(strReply);
            tvservice_ctl::Event stEvent;
            stEvent.enKind = tvservice_ctl::EventKind::kNotify;
            stEvent.u32Service = m_u32Serial;
            stEvent.uptrCallback = reinterpret_cast<uintptr_t>(cb.get());
            stEvent.strBytes = strReply;
            stEvent.s32Tid = currentTid();
            tvservice_ctl::detail::record(stEvent);
        }
    });
    worker.join();
    if (pvecReplies != nullptr) pvecReplies->insert(pvecReplies->end(), vecReplies.begin(), vecReplies.end());
    return s32Sent;
}

// Journals the request, waits out the delays, then answers from the script or from the settings
// model. Several threads may be in here at once. The result is always 0; a refused command is
// reported in the reply's status word.
int TVService::invoke(const Parcel& request, Parcel* reply) {
    tvservice_ctl::Event stEvent;
    stEvent.enKind = tvservice_ctl::EventKind::kInvoke;
    stEvent.u32Service = m_u32Serial;
    // Bytes and read position are taken before answer() moves the position back to 0, so the
    // journal shows the request as the caller handed it over.
    stEvent.strBytes.assign(reinterpret_cast<const char*>(request.data()), request.dataSize());
    stEvent.u32Position = static_cast<uint32_t>(request.dataPosition());
    stEvent.u32Active = tvservice_ctl::detail::enterInvoke();
    stEvent.s32Tid = currentTid();
    // Recorded before the wait, so a test can see a request in the journal while it is still being
    // held up.
    tvservice_ctl::detail::record(stEvent);

    tvservice_ctl::Answer stScripted;
    // A scripted answer is used up by this request even if the caller passed no reply parcel.
    bool bScripted = tvservice_ctl::detail::takeAnswer(&stScripted);
    // The delays add up: 100 ms for all requests, 50 with the scripted answer and 25 for this
    // command make 175 ms.
    uint32_t u32Delay = tvservice_ctl::detail::delayMs() + (bScripted ? stScripted.u32DelayMs : 0);
    if (request.dataSize() >= 4) {
        int32_t s32Cmd = 0;
        // Copied straight from the bytes, since reading through the parcel would move its read
        // position.
        memcpy(&s32Cmd, request.data(), 4);
        u32Delay += tvservice_ctl::detail::commandDelayMs(s32Cmd);
    }
    if (u32Delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(u32Delay));

    // The settings model runs only when there is a reply parcel and no scripted answer. A set
    // command that meets a scripted answer therefore keeps no value.
    if (reply != nullptr) {
        if (!bScripted) {
            answer(request, reply);
        } else if (!stScripted.bSilent) {
            reply->setData(reinterpret_cast<const uint8_t*>(stScripted.strReply.data()), stScripted.strReply.size());
        }
    }
    // Pairs with enterInvoke and comes after the wait and the answer, so slow requests count as
    // overlapping. A return added above this line would leave the active count too high for good.
    tvservice_ctl::detail::leaveInvoke();
    return 0;
}

void TVService::answer(const Parcel& request, Parcel* reply) {
    // Parsing starts at the command word wherever the caller left the read position.
    request.setDataPosition(0);
    if (request.dataSize() < 4) {
        reply->writeInt32(kStatusFailed);
        return;
    }
    int32_t s32Cmd = request.readInt32();
    // The range is checked before narrowing to 16 bits; otherwise 0x11002 would be taken for
    // 0x1002.
    const tvsim::TVCommandEntry* pstCmd =
        (s32Cmd >= 0 && s32Cmd <= 0xFFFF) ? tvsim::findCommand(static_cast<uint16_t>(s32Cmd)) : nullptr;
    if (pstCmd == nullptr) {
        ALOGW("unknown command 0x%x", s32Cmd);
        reply->writeInt32(kStatusFailed);
        return;
    }
    const uint8_t* pu8Args = request.data() + 4;
    size_t u32ArgLen = request.dataSize() - 4;
    ALOGD("command 0x%04x %s, %zu argument bytes", pstCmd->u16Id, pstCmd->pszName, u32ArgLen);

    tvsim::TVCmdKind enKind = pstCmd->enKind;
    size_t u32KeyLen = 0;
    // A key that does not fit is not an error yet: actions and restores ignore it, while sets and
    // gets refuse it below.
    bool bKeyOk = keyLength(pstCmd->pszKey, pu8Args, u32ArgLen, &u32KeyLen);
    if (enKind == tvsim::TVCmdKind::kSetOrGet) {
        // With a key of one int32, 4 argument bytes are a get and 8 are a set. A key that does not
        // fit goes the get way and fails there.
        enKind = (bKeyOk && u32ArgLen > u32KeyLen) ? tvsim::TVCmdKind::kSet : tvsim::TVCmdKind::kGet;
    }
    // The raw argument bytes serve as the key, so set and get find each other only if they encode
    // the key arguments identically.
    std::string strKey = bKeyOk ? std::string(reinterpret_cast<const char*>(pu8Args), u32KeyLen) : std::string();

    switch (enKind) {
        case tvsim::TVCmdKind::kAction:
            onAction(pstCmd->u16Id, pu8Args, u32ArgLen);
            reply->writeInt32(kStatusOk);
            return;
        case tvsim::TVCmdKind::kRestore: {
            std::lock_guard<std::mutex> lock(m_mutexSettings);
            for (auto it = m_mapSettings.begin(); it != m_mapSettings.end();) {
                // The map key is the getter id plus the argument bytes; only the id decides. erase
                // gives the next entry, so the loop does not advance again after it.
                it = inFacade(it->first.first, pstCmd->u16Id) ? m_mapSettings.erase(it) : std::next(it);
            }
            reply->writeInt32(kStatusOk);
            return;
        }
        case tvsim::TVCmdKind::kSet:
        case tvsim::TVCmdKind::kSetCounted: {
            if (!bKeyOk) {
                reply->writeInt32(kStatusFailed);
                return;
            }
            std::string strValue(reinterpret_cast<const char*>(pu8Args) + u32KeyLen, u32ArgLen - u32KeyLen);
            if (enKind == tvsim::TVCmdKind::kSetCounted) {
                int32_t s32Count = 0;
                if (strValue.size() < 4) {
                    reply->writeInt32(kStatusFailed);
                    return;
                }
                memcpy(&s32Count, strValue.data(), 4);
                // The count is limited to the whole words really present: a count of 5 followed by
                // 8 bytes keeps 2 words. A negative count keeps none.
                size_t u32Words = std::min<size_t>(s32Count < 0 ? 0 : static_cast<size_t>(s32Count),
                                                   (strValue.size() - 4) / 4);
                strValue = strValue.substr(4, u32Words * 4);
            }
            std::lock_guard<std::mutex> lock(m_mutexSettings);
            // Kept under the getter's id, not the setter's, because that is where the get branch
            // looks. An earlier value for the same key is replaced.
            m_mapSettings[{pstCmd->u16Store, strKey}] = strValue;
            reply->writeInt32(kStatusOk);
            return;
        }
        case tvsim::TVCmdKind::kGet:
        case tvsim::TVCmdKind::kGetStatus: {
            if (!bKeyOk) {
                reply->writeInt32(kStatusFailed);
                return;
            }
            std::string strValue;
            // Kept apart from the value because a kept value may be empty; such a getter answers
            // the status alone, not the default.
            bool bKept = false;
            {
                std::lock_guard<std::mutex> lock(m_mutexSettings);
                auto it = m_mapSettings.find({pstCmd->u16Store, strKey});
                if (it != m_mapSettings.end()) {
                    strValue = it->second;
                    bKept = true;
                }
            }
            if (enKind == tvsim::TVCmdKind::kGetStatus) {
                // This kind has no separate status word: the value takes its place. A kept value
                // shorter than 4 bytes cannot fill it, so the default stands, or 0 without one.
                int32_t s32Value = pstCmd->u8DefaultCount > 0 ? pstCmd->ps32Default[0] : 0;
                if (bKept && strValue.size() >= 4) memcpy(&s32Value, strValue.data(), 4);
                reply->writeInt32(s32Value);
                return;
            }
            // With a text in the key the table's default is not used: a name that was never set
            // gives a failure.
            if (!bKept && strchr(pstCmd->pszKey, 's') != nullptr) {
                reply->writeInt32(kStatusFailed);  // nothing kept under that name
                return;
            }
            reply->writeInt32(kStatusOk);
            if (bKept) {
                // The bytes go back as the setter sent them, padded by the parcel to a multiple of
                // 4.
                reply->write(strValue.data(), strValue.size());
            } else if (pstCmd->pszDefaultText != nullptr) {
                reply->writeString16(String16(pstCmd->pszDefaultText));
            } else {
                for (uint8_t i = 0; i < pstCmd->u8DefaultCount; ++i) reply->writeInt32(pstCmd->ps32Default[i]);
            }
            return;
        }
        // Already turned into kSet or kGet above, so this label only completes the switch.
        case tvsim::TVCmdKind::kSetOrGet:
            break;
    }
    reply->writeInt32(kStatusFailed);
}

}  // namespace android
