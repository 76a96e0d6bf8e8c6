// The simulated DTV plug-ins: one object per createInstance, a small model of the DTV
// commands quick play sends, scripted answers, a journal and the control socket.
#include "SimDtvPlugin.h"

#include <ctlsock/ControlSocket.h>
#include <dtvplugin/DtvPluginControl.h>

// Gathers the plug-in objects of a process around one shared state: the journal, the queue of
// scripted answers, the list of live objects and the antenna type. A request is journalled first,
// then takes the oldest scripted answer, or falls to the model when none is queued. Apart from
// pid, the text commands of the control socket end in the same dtvplugin_ctl functions that
// in-process callers use, so both see the same state. Creating a plug-in object starts that socket
// if it is not yet started.
#define LOG_TAG "KvDtvPluginSim"
#include <log/log.h>

#include <errno.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace android {

namespace {

class SimDtvPlugin;

// Lock order: g_state.mutex is a leaf; it is never held while a sink or a plug-in's
// request runs, so a sink may call back into the host and the plug-ins.
struct State {
    std::mutex mutex;
    std::vector<dtvplugin_ctl::Event> vecJournal;
    std::deque<dtvplugin_ctl::Answer> dqAnswers;
    std::vector<SimDtvPlugin*> vecLive;  // creation order
    // Only grows, also across clear(), so a later object does not get the serial of an earlier
    // one.
    uint32_t u32NextSerial = 1;
    // Shared by the objects of the process: a fast play sent to one changes what another answers
    // to the antenna type command.
    int32_t s32AntennaType = 1;
};

// Never destroyed: the control thread may still run while the process exits.
State& g_state = *new State;

// The kernel's thread id, which can be matched with the thread ids in the system log.
pid_t tid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// Stamps the calling thread's id, so it must run on the thread that the event is about. It takes
// the mutex itself; a caller that already holds it would deadlock.
void record(dtvplugin_ctl::Event stEvent) {
    stEvent.s32Tid = tid();
    std::lock_guard<std::mutex> g(g_state.mutex);
    g_state.vecJournal.push_back(std::move(stEvent));
}

void startServer();

class SimDtvPlugin : public DtvPlugin {
public:
    SimDtvPlugin(const char* pszName, uint32_t u32Min, uint32_t u32Max, uint32_t u32Serial)
        : m_strName(pszName), m_u32Min(u32Min), m_u32Max(u32Max), m_u32Serial(u32Serial) {}

    const char* getName() const override { return m_strName.c_str(); }
    uint32_t serial() const { return m_u32Serial; }

    // The lock covers only the read of the pointer, so raise() can call the sink with the mutex
    // free.
    IPluginCallback* sink() {
        std::lock_guard<std::mutex> g(g_state.mutex);
        return m_pSink;
    }
    IPluginCallback* sinkLocked() const { return m_pSink; }  // g_state.mutex held

    int32_t invoke(const Parcel& request, Parcel* reply) override {
        dtvplugin_ctl::Event stEvent;
        stEvent.enKind = dtvplugin_ctl::EventKind::kInvoke;
        stEvent.strPlugin = m_strName;
        stEvent.u32Instance = m_u32Serial;
        // Position and bytes are taken before the command word is read, because readInt32 moves
        // the read position. For a request of 40 bytes at position 32 the event keeps the last 8
        // bytes, command word first.
        stEvent.u32Position = static_cast<uint32_t>(request.dataPosition());
        if (request.dataPosition() < request.dataSize()) {
            stEvent.strBytes.assign(reinterpret_cast<const char*>(request.data()) + request.dataPosition(),
                                    request.dataSize() - request.dataPosition());
        }
        int32_t s32Command = request.readInt32();
        stEvent.s32Command = s32Command;
        // Recorded before any delay or answer, so a journal read during a slow answer already
        // shows the request.
        record(stEvent);

        bool bScripted = false;
        dtvplugin_ctl::Answer stAnswer;
        {
            // Looking and popping under one lock gives each answer to a single request. The block
            // ends before the delay and the notification, which must run with the mutex free.
            std::lock_guard<std::mutex> g(g_state.mutex);
            if (!g_state.dqAnswers.empty()) {
                stAnswer = g_state.dqAnswers.front();
                g_state.dqAnswers.pop_front();
                bScripted = true;
            }
        }
        if (!bScripted) return model(s32Command, request, reply);

        // The order is delay, notification, reply: clients get the notification while this request
        // is still unanswered.
        if (stAnswer.u32DelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(stAnswer.u32DelayMs));
        if (stAnswer.bNotify) {
            dtvplugin_ctl::NotifyResult stIgnored;
            raise(stAnswer.stNotify, &stIgnored);
        }
        // The bytes go in raw, without a length word in front. Parcel pads writes to four bytes,
        // so a scripted reply of 5 bytes takes up 8.
        if (!stAnswer.bSilent && reply != nullptr) reply->write(stAnswer.strReply.data(), stAnswer.strReply.size());
        return 0;
    }

    uint32_t getMinCommand() override { return m_u32Min; }
    uint32_t getMaxCommand() override { return m_u32Max; }

    int32_t setPluginCallback(IPluginCallback* pSink) override {
        {
            // The block releases the mutex before record() takes it again. A null pSink is stored
            // as well, and newestWithSink() then passes over this object.
            std::lock_guard<std::mutex> g(g_state.mutex);
            m_pSink = pSink;
        }
        dtvplugin_ctl::Event stEvent;
        stEvent.enKind = dtvplugin_ctl::EventKind::kSetCallback;
        stEvent.strPlugin = m_strName;
        stEvent.u32Instance = m_u32Serial;
        record(stEvent);
        return 0;
    }

    // Calls the sink on this thread.
    bool raise(const dtvplugin_ctl::Notification& stNotify, dtvplugin_ctl::NotifyResult* pstResult) {
        // Without a sink the result is left untouched and the answer is false.
        IPluginCallback* pSink = sink();
        if (pSink == nullptr) return false;
        // Exactly the given bytes; the reply is positioned after what it already holds.
        Parcel obj;
        // An empty strObj still hands over a parcel, one without bytes; only bObj false passes
        // null.
        if (stNotify.bObj && !stNotify.strObj.empty()) {
            obj.setData(reinterpret_cast<const uint8_t*>(stNotify.strObj.data()), stNotify.strObj.size());
        }
        Parcel reply;
        if (stNotify.bReply && !stNotify.strReplyInit.empty()) {
            reply.setData(reinterpret_cast<const uint8_t*>(stNotify.strReplyInit.data()),
                          stNotify.strReplyInit.size());
            // setData leaves the position at 0, so without this step the sink's writes would start
            // over the initial bytes.
            reply.setDataPosition(reply.dataSize());
        }
        pstResult->s32Ret = pSink->notify(stNotify.s32Type, stNotify.s32Ext1, stNotify.s32Ext2, stNotify.s32Ext3,
                                          stNotify.bObj ? &obj : nullptr, stNotify.bReply ? &reply : nullptr);
        // Copies the whole parcel, initial bytes included. With bReply false the parcel was not
        // handed out and gives no bytes and position 0.
        pstResult->strReply.assign(reinterpret_cast<const char*>(reply.data()), reply.dataSize());
        pstResult->u32ReplyPosition = reply.dataPosition();
        return true;
    }

private:
    int32_t model(int32_t s32Command, const Parcel& request, Parcel* reply) {
        // Checked before the request is read, so a fast play without a reply parcel does not
        // change the stored antenna type.
        if (reply == nullptr) return -1;
        if (s32Command == dtvplugin_ctl::kCmdAntennaType) {
            int32_t s32Type;
            {
                std::lock_guard<std::mutex> g(g_state.mutex);
                s32Type = g_state.s32AntennaType;
            }
            reply->writeInt32(0);
            reply->writeInt32(s32Type);
            return 0;
        }
        if (s32Command == dtvplugin_ctl::kCmdFastPlay) {
            // invoke() has already read the command word, so the next word is the antenna type.
            // After a fast play with 3, the antenna type command replies with the words 0 and 3.
            int32_t s32Type = request.readInt32();
            {
                std::lock_guard<std::mutex> g(g_state.mutex);
                g_state.s32AntennaType = s32Type;
            }
            ALOGI("%s: fast play on antenna type %d", m_strName.c_str(), s32Type);
            reply->writeInt32(0);
            return 0;
        }
        reply->writeInt32(0);
        return 0;
    }

    const std::string m_strName;
    const uint32_t m_u32Min;
    const uint32_t m_u32Max;
    const uint32_t m_u32Serial;
    IPluginCallback* m_pSink = nullptr;  // guarded by g_state.mutex
};

// ------------------------------------------------------------------ control socket

bool parseInt(const std::string& strText, int64_t* ps64) {
    // strtoll would read an empty string as 0.
    if (strText.empty()) return false;
    char* pEnd = nullptr;
    errno = 0;
    // Base 0 takes decimal, 0x and leading-zero octal: "0x10" is 16 and "010" is 8. Overflow shows
    // in errno, which is why it is cleared first, and a text such as "12x" fails because pEnd
    // stops at the x.
    long long v = strtoll(strText.c_str(), &pEnd, 0);
    if (errno != 0 || *pEnd != '\0') return false;
    *ps64 = v;
    return true;
}

// Takes the signed and the unsigned 32-bit range, so a word can be written either way: "-1" and
// "0xFFFFFFFF" give the same value, while "0x100000000" is refused.
bool parseInt32(const std::string& strText, int32_t* ps32) {
    int64_t v;
    if (!parseInt(strText, &v) || v < INT32_MIN || v > static_cast<int64_t>(UINT32_MAX)) return false;
    *ps32 = static_cast<int32_t>(static_cast<uint32_t>(v));
    return true;
}

// Runs on connection threads, possibly several at once. It keeps its data in locals and reaches
// the shared state through functions that lock for themselves.
std::string execute(const std::string& strLine) {
    std::istringstream in(strLine);
    std::vector<std::string> vecWords;
    for (std::string w; in >> w;) vecWords.push_back(w);
    if (vecWords.empty()) return "error: empty command\n";
    const std::string& strCmd = vecWords[0];
    if (strCmd == "pid") return std::to_string(getpid()) + "\n";
    if (strCmd == "clear") {
        dtvplugin_ctl::clear();
        return "ok\n";
    }
    if (strCmd == "instances") return std::to_string(dtvplugin_ctl::instanceCount()) + "\n";
    if (strCmd == "journal") {
        std::ostringstream out;
        for (const auto& e : dtvplugin_ctl::journal()) {
            // The "-" for an empty name keeps each line at seven fields separated by spaces.
            out << dtvplugin_ctl::kindName(e.enKind) << ' ' << (e.strPlugin.empty() ? "-" : e.strPlugin) << ' '
                << e.u32Instance << ' ' << e.s32Command << ' ' << e.u32Position << ' ' << e.s32Tid << ' '
                << dtvplugin_ctl::toHex(e.strBytes) << '\n';
        }
        return out.str();
    }
    if (strCmd == "answer" || strCmd == "silent") {
        dtvplugin_ctl::Answer stAnswer;
        // Word index of the optional delay: 1 after "silent", 2 after "answer" and its hex bytes.
        size_t u32DelayAt = 1;
        if (strCmd == "answer") {
            if (vecWords.size() < 2 || !dtvplugin_ctl::fromHex(vecWords[1], &stAnswer.strReply)) {
                return "error: answer <hex|-> [<delay-ms>]\n";
            }
            u32DelayAt = 2;
        } else {
            stAnswer.bSilent = true;
        }
        if (vecWords.size() > u32DelayAt) {
            int64_t s64Delay;
            // At most ten minutes; the range check comes first so that the cast to unsigned below
            // keeps the value.
            if (!parseInt(vecWords[u32DelayAt], &s64Delay) || s64Delay < 0 || s64Delay > 600000) {
                return "error: bad delay\n";
            }
            stAnswer.u32DelayMs = static_cast<uint32_t>(s64Delay);
        }
        dtvplugin_ctl::pushAnswer(stAnswer);
        return "ok\n";
    }
    if (strCmd == "notify") {
        dtvplugin_ctl::Notification stNotify;
        // The counts include the command word itself: six words without the reply argument, seven
        // with it.
        if (vecWords.size() < 6 || vecWords.size() > 7 || !parseInt32(vecWords[1], &stNotify.s32Type) ||
            !parseInt32(vecWords[2], &stNotify.s32Ext1) || !parseInt32(vecWords[3], &stNotify.s32Ext2) ||
            !parseInt32(vecWords[4], &stNotify.s32Ext3)) {
            return "error: notify <type> <e1> <e2> <e3> <obj hex|-|none> [<reply hex|none>]\n";
        }
        if (vecWords[5] != "none") {
            stNotify.bObj = true;
            if (!dtvplugin_ctl::fromHex(vecWords[5], &stNotify.strObj)) return "error: bad obj\n";
        }
        if (vecWords.size() == 7) {
            if (vecWords[6] == "none") {
                stNotify.bReply = false;
            } else if (!dtvplugin_ctl::fromHex(vecWords[6], &stNotify.strReplyInit)) {
                return "error: bad reply\n";
            }
        }
        dtvplugin_ctl::NotifyResult stResult;
        if (!dtvplugin_ctl::notify(stNotify, &stResult)) return "error: no plug-in has a sink\n";
        std::ostringstream out;
        out << stResult.s32Ret << ' ';
        if (stNotify.bReply) {
            // The size counts bytes, not hex digits: a reply shown as 01000000 has size 4.
            out << dtvplugin_ctl::toHex(stResult.strReply) << ' ' << stResult.strReply.size() << ' '
                << stResult.u32ReplyPosition << '\n';
        } else {
            out << "none 0 0\n";
        }
        return out.str();
    }
    return "error: unknown command " + strCmd + "\n";
}

void startServer() {
    static std::once_flag s_once;
    // createPlugin() comes here for every object; call_once lets only the first call start the
    // server.
    std::call_once(s_once, [] {
        ctlsock::ServerConfig stConfig;
        stConfig.pszPath = dtvplugin_ctl::kControlSocket;
        stConfig.pszLogTag = LOG_TAG;
        // Each connection on a thread of its own, so a notification that a client answers
        // slowly does not stop the next connection.
        stConfig.s32TimeoutSec = 30;
        stConfig.enDispatch = ctlsock::Dispatch::kThreadPerConnection;
        stConfig.fnExecute = execute;
        ctlsock::startServer(stConfig);
    });
}

SimDtvPlugin* newestWithSink() {
    std::lock_guard<std::mutex> g(g_state.mutex);
    for (auto it = g_state.vecLive.rbegin(); it != g_state.vecLive.rend(); ++it) {
        // sinkLocked() is needed here because sink() would lock the mutex a second time. Walking
        // from the back finds the newest object first.
        if ((*it)->sinkLocked() != nullptr) return *it;
    }
    return nullptr;
}

}  // namespace

// ------------------------------------------------------------------ plug-in entries
namespace dtvsim {

DtvPlugin* createPlugin(const char* pszName, uint32_t u32Min, uint32_t u32Max) {
    SimDtvPlugin* pPlugin;
    {
        // Serial and list entry are given out under one lock, so the order of the list matches the
        // order of the serials.
        std::lock_guard<std::mutex> g(g_state.mutex);
        pPlugin = new SimDtvPlugin(pszName, u32Min, u32Max, g_state.u32NextSerial++);
        g_state.vecLive.push_back(pPlugin);
    }
    dtvplugin_ctl::Event stEvent;
    stEvent.enKind = dtvplugin_ctl::EventKind::kCreate;
    stEvent.strPlugin = pszName;
    stEvent.u32Instance = pPlugin->serial();
    record(stEvent);
    startServer();
    return pPlugin;
}

// pPlugin must come from createPlugin(), since the cast below is unchecked. Null is ignored and
// leaves no event.
void destroyPlugin(DtvPlugin* pPlugin) {
    if (pPlugin == nullptr) return;
    auto* pSim = static_cast<SimDtvPlugin*>(pPlugin);
    dtvplugin_ctl::Event stEvent;
    stEvent.enKind = dtvplugin_ctl::EventKind::kDestroy;
    stEvent.strPlugin = pSim->getName();
    stEvent.u32Instance = pSim->serial();
    record(stEvent);
    {
        // Taken off the list before the delete, so newestWithSink() cannot pick a deleted object.
        std::lock_guard<std::mutex> g(g_state.mutex);
        auto& v = g_state.vecLive;
        v.erase(std::remove(v.begin(), v.end(), pSim), v.end());
    }
    delete pSim;
}

// The instance stays at its default 0 and the control socket is not started from here.
void recordNullCreate(const char* pszName) {
    dtvplugin_ctl::Event stEvent;
    stEvent.enKind = dtvplugin_ctl::EventKind::kCreate;
    stEvent.strPlugin = pszName;
    record(stEvent);
}

}  // namespace dtvsim

// ------------------------------------------------------------------ control
namespace dtvplugin_ctl {

// Returns a copy made under the lock, so callers can walk it while new events arrive.
std::vector<Event> journal() {
    std::lock_guard<std::mutex> g(g_state.mutex);
    return g_state.vecJournal;
}

// Back to the starting state for requests; live objects, their sinks and the serial counter stay.
void clear() {
    std::lock_guard<std::mutex> g(g_state.mutex);
    g_state.vecJournal.clear();
    g_state.dqAnswers.clear();
    g_state.s32AntennaType = 1;
}

void pushAnswer(const Answer& stAnswer) {
    std::lock_guard<std::mutex> g(g_state.mutex);
    g_state.dqAnswers.push_back(stAnswer);
}

uint32_t instanceCount() {
    std::lock_guard<std::mutex> g(g_state.mutex);
    return static_cast<uint32_t>(g_state.vecLive.size());
}

bool notify(const Notification& stNotify, NotifyResult* pstResult) {
    // Objects are only destroyed through destroyInstance, which the host never calls.
    SimDtvPlugin* pPlugin = newestWithSink();
    // raise() reads the sink again, so this is also false if the sink was cleared after the
    // search.
    return pPlugin != nullptr && pPlugin->raise(stNotify, pstResult);
}

bool remote(const std::string& strLine, std::string* pstrAnswer) {
    return ctlsock::remote(kControlSocket, strLine, pstrAnswer);
}

std::string toHex(const std::string& strBytes) {
    if (strBytes.empty()) return "-";
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(strBytes.size() * 2);
    // unsigned char matters: where char is signed, a byte such as 0xF0 would turn negative and c
    // >> 4 would index before the digits.
    for (unsigned char c : strBytes) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 0xF]);
    }
    return out;
}

// Both letter cases are taken, and "4a" gives the byte 0x4A. An empty string succeeds with no
// bytes. After a bad digit the output holds the bytes decoded before it.
bool fromHex(const std::string& strHex, std::string* pstrBytes) {
    pstrBytes->clear();
    if (strHex == "-") return true;
    if (strHex.size() % 2 != 0) return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < strHex.size(); i += 2) {
        int hi = nibble(strHex[i]), lo = nibble(strHex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        pstrBytes->push_back(static_cast<char>((hi << 4) | lo));
    }
    return true;
}

// The names form the first field of a journal line.
const char* kindName(EventKind enKind) {
    switch (enKind) {
        case EventKind::kCreate: return "create";
        case EventKind::kDestroy: return "destroy";
        case EventKind::kSetCallback: return "setcallback";
        case EventKind::kInvoke: return "invoke";
    }
    return "?";
}

}  // namespace dtvplugin_ctl
}  // namespace android
