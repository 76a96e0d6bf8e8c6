// Test control of the simulated DTV plug-ins (libkv_dtvplg, libkv_dtvatscplg and the
// fixture plug-ins, all over libkv_dtvsim); never included by the system's code.
//
// Plug-ins and their command ranges (inclusive):
//   libkv_dtvplg       "dvb"    kDvbMin..kDvbMax
//   libkv_dtvatscplg   "atsc"   kAtscMin..kAtscMax
//   libkv_dtvplg_nodestroy      exports createInstance only (a "dvb" object)
//   libkv_dtvplg_nullinstance   createInstance answers null
// Unscripted answers (the model): 260 -> 0, antenna type; 511 <antenna type> -> 0 (stores
// the type); any other command -> 0.
//
// In-process: the functions below act on the plug-in objects of the calling process.
// Across processes: the first plug-in object made in a process serves the same functions
// on the unix stream socket kControlSocket, peers of the same uid only. One command line
// per connection; the answer is text, the connection closes.
//   pid                             -> the serving process id
//   journal                         -> one line per event, oldest first:
//                                      "<kind> <plugin> <instance> <command> <position> <tid> <bytes>"
//                                      kind: create destroy setcallback invoke; bytes (hex,
//                                      "-" when empty): invoke: the request from its read
//                                      position on entry to its end
//   clear                           -> "ok"  (journal and scripted answers)
//   answer <hex|-> [<delay-ms>]     -> "ok"  the next routed request gets this reply
//   silent [<delay-ms>]             -> "ok"  the next routed request gets no reply bytes
//   instances                       -> live plug-in objects
//   notify <type> <e1> <e2> <e3> <obj hex|-|none> [<reply hex|none>]
//                                   -> "<ret> <reply hex|-> <reply size> <reply position>"
//                                      through the sink of the newest object that has one;
//                                      obj "none": no parcel, "-": an empty one; the reply
//                                      parcel holds the given bytes (default none) and is
//                                      positioned after them; "none": no reply parcel
//                                      ("<ret> none 0 0")
// Anything else answers "error: ...". remote() below is the client side.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace android {
namespace dtvplugin_ctl {

constexpr char kControlSocket[] = "/dev/socket/kvdtvplugin";

constexpr uint32_t kDvbMin = 0x100;
constexpr uint32_t kDvbMax = 0xFFF;
constexpr uint32_t kAtscMin = 0x100;
constexpr uint32_t kAtscMax = 0x1FFF;
constexpr int32_t kCmdAntennaType = 260;
constexpr int32_t kCmdFastPlay = 511;

enum class EventKind { kCreate, kDestroy, kSetCallback, kInvoke };

struct Event {
    EventKind enKind = EventKind::kCreate;
    std::string strPlugin;      // "dvb", "atsc"
    uint32_t u32Instance = 0;   // serial of the object (1 = first of the process); 0 for a null create
    int32_t s32Command = 0;     // invoke: the command word read first
    uint32_t u32Position = 0;   // invoke: the request's read position on entry
    std::string strBytes;       // invoke: the request from that position on
    pid_t s32Tid = 0;
};

struct Notification {
    int32_t s32Type = 0;
    int32_t s32Ext1 = 0, s32Ext2 = 0, s32Ext3 = 0;
    bool bObj = false;        // hand a parcel with strObj's bytes
    std::string strObj;
    bool bReply = true;       // hand a reply parcel that starts with strReplyInit
    std::string strReplyInit;
};

struct NotifyResult {
    int32_t s32Ret = 0;
    std::string strReply;     // the reply parcel's bytes after the call
    size_t u32ReplyPosition = 0;
};

struct Answer {
    bool bSilent = false;     // write nothing into the reply
    std::string strReply;     // the reply bytes otherwise
    uint32_t u32DelayMs = 0;  // taken inside invoke, before the answer
    bool bNotify = false;     // raise stNotify through the sink from inside invoke
    Notification stNotify;
};

std::vector<Event> journal();
void clear();
// Scripted answers are taken in order by the next requests of any object of the process;
// when none is left the model answers again.
void pushAnswer(const Answer& stAnswer);
uint32_t instanceCount();
// Calls the sink of the newest object that has one, on this thread. False when none has.
bool notify(const Notification& stNotify, NotifyResult* pstResult);

bool remote(const std::string& strLine, std::string* pstrAnswer);
std::string toHex(const std::string& strBytes);  // "-" for no bytes
bool fromHex(const std::string& strHex, std::string* pstrBytes);
const char* kindName(EventKind enKind);

}  // namespace dtvplugin_ctl
}  // namespace android
