// Test control of the simulated TV middleware (libkvtvservice); never included by the
// system's code.
//
// In-process: the functions below act on every TVService object of the calling process.
// Across processes: the first TVService made in a process serves the same functions on
// the unix stream socket kControlSocket ("/dev/socket/kvtvservice"), peers of the same
// uid only. One command line per connection; the answer is text, the connection closes.
//   pid                          -> the serving process id
//   journal                      -> one line per event, oldest first:
//                                   "<kind> <service> <position> <active> <callback> <tid> <bytes>"
//                                   kind: construct invoke setcallback disconnect notify;
//                                   callback as 0x%x; bytes in hex, "-" when empty
//   clear                        -> "ok"  (journal, scripted answers, delay and peak)
//   answer <hex|-> [<delay-ms>]  -> "ok"  the next unscripted request gets this reply
//   silent [<delay-ms>]          -> "ok"  the next unscripted request gets no reply bytes
//   delay <ms> [<command>]       -> "ok"  every request (or every request of that
//                                   command id) waits this long before its answer
//   set <getter> <key hex|-> <value hex|->
//                                -> "ok"  every live service answers the getter id, for
//                                   those key bytes, with status 0 and the value bytes
//   peak                         -> the most requests seen inside invoke at one time
//   services / callbacks         -> live services / callbacks kept by all of them
//   notify <type> <hex|-> <hex|-> -> the number sent, then one line per answer (hex)
// Anything else answers "error: ...". remote() below is the client side.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace android {
namespace tvservice_ctl {

constexpr char kControlSocket[] = "/dev/socket/kvtvservice";

enum class EventKind { kConstruct, kInvoke, kSetCallback, kDisconnect, kNotify };

struct Event {
    EventKind enKind = EventKind::kConstruct;
    uint32_t u32Service = 0;     // serial of the service object (1 = first of the process)
    std::string strBytes;        // invoke: the request bytes; notify: the callback's answer
    uint32_t u32Position = 0;    // invoke: the request's read position on entry
    uint32_t u32Active = 0;      // invoke: requests inside invoke at entry, this one included
    uintptr_t uptrCallback = 0;  // setcallback, disconnect, notify: the callback object
    pid_t s32Tid = 0;
};

struct Answer {
    bool bSilent = false;  // write nothing into the reply
    std::string strReply;  // the reply bytes otherwise
    uint32_t u32DelayMs = 0;
};

std::vector<Event> journal();
void clear();
// Scripted answers are taken in order by the next requests of any service of the process;
// when none is left the settings model answers again.
void pushAnswer(const Answer& stAnswer);
void setDelay(uint32_t u32Ms);
// Requests whose command word is s32Command wait u32Ms more (0 removes it); cleared by clear().
void setCommandDelay(int32_t s32Command, uint32_t u32Ms);
// As a setter of every live service would keep it: the getter u16Getter answers, for the
// key bytes strKey (the getter's leading arguments), status 0 and strValue.
void setSetting(uint16_t u16Getter, const std::string& strKey, const std::string& strValue);
uint32_t peakConcurrency();
uint32_t serviceCount();
size_t callbackCount();
// hwNotify to every callback of every live service; returns how many were sent.
int notifyAll(uint32_t u32Type, const std::string& strArg1, const std::string& strArg2,
              std::vector<std::string>* pvecReplies);

// Client of the control socket: sends one command line, gives the answer text. False when
// no process serves the socket.
bool remote(const std::string& strLine, std::string* pstrAnswer);
std::string toHex(const std::string& strBytes);  // "-" for no bytes
bool fromHex(const std::string& strHex, std::string* pstrBytes);
const char* kindName(EventKind enKind);

}  // namespace tvservice_ctl
}  // namespace android
