// Test control of the libhal stand-in: which getters answer null, which slots are empty,
// scripted statuses and out-values per slot, the call journal, the live platform objects
// and events raised on a platform thread. The system's code never includes this header.
//
// Every function also works across processes: a process that fetched a table serves the
// same control on the socket HALCTL_SOCKET (see halctl_remote_*).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#define HALCTL_SOCKET "/dev/socket/kvhal"

namespace halctl {

enum class Area : int { kAout = 0, kVout = 1, kDemux = 2, kAv = 3, kSystem = 4 };
constexpr int kAreaCount = 5;

enum class Obj : int { kOutput = 0, kTrack = 1, kChannel = 2, kWindow = 3, kPlayer = 4, kInjecter = 5 };
constexpr int kObjCount = 6;

struct Call {
    Area enArea;
    int s32Word;
    std::string strOp;
    std::vector<uint64_t> vecArgs;     // the scalar arguments after the table, in order
    std::vector<uint8_t> vecRecord;    // the record read (setters) or written (getters)
    int s32Status;
    int s32CallerPid = 0;              // who called: the binder caller, else this process
};

// Back to the start: every getter answers its table, every slot set, nothing scripted,
// empty journal, no live objects. Handles are not reused after a reset.
void reset();

void setGetterNull(Area enArea, bool bNull);
void setSlotEmpty(Area enArea, int s32Word, bool bEmpty);

// Every later call of the slot returns u32Status without doing its work (until cleared).
void scriptStatus(Area enArea, int s32Word, int32_t s32Status);
// Every later call of the slot writes these bytes over its out-values, in the order of its
// out parameters, after its work (also when a status is scripted).
void scriptOut(Area enArea, int s32Word, const std::vector<uint8_t>& vecBytes);
void clearScript(Area enArea, int s32Word);

std::vector<Call> journal();
void clearJournal();

std::vector<uint32_t> live(Obj enObj);

// Runs fn on the platform's event thread and waits until it returned.
void onPlatformThread(const std::function<void()>& fn);

// A platform system event: on the platform's event thread, every function registered for
// u32Event through system_evt_config is called with its key; their results in
// registration order (empty when nobody registered). Registrations go with reset().
std::vector<int32_t> raiseSystemEvent(uint32_t u32Event);
// The AV player area. Each ES injection records the bytes the platform reaches through
// the record's addresses; each av_set_config the record and the codec blocks behind it.
struct EsInjection {
    uint32_t hAv;
    uint64_t u64Value;
    std::vector<uint8_t> avecPart[3];
    uint32_t u32Wait;
    int32_t s32Accepted;
};
struct AvConfig {
    uint32_t hAv;
    std::vector<uint8_t> vecRecord;
    std::vector<uint8_t> avecBlock[4];
};
std::vector<EsInjection> avInjections();
std::vector<AvConfig> avConfigs();
// The next injections accept these counts in turn; after them each accepts all it gets.
void scriptAvAccepted(const std::vector<int32_t>& vecCounts);
// Raises an event of a player on the platform's event thread through the function that
// av_evt_config registered for it (empty data: a null pointer); false when none is.
bool fireAvEvent(uint32_t hAv, uint32_t u32Event, const std::vector<uint8_t>& vecData, int32_t* ps32Result = nullptr);

// The same across processes, through the socket of the process that serves the tables.
bool remote(const std::string& strLine, std::string* pstrAnswer = nullptr);
bool remoteJournal(std::vector<Call>* pvecCalls);
bool remoteLive(Obj enObj, std::vector<uint32_t>* pvecHandles);
bool remoteRaiseSystemEvent(uint32_t u32Event, std::vector<int32_t>* pvecResults);
bool remoteAvInjections(std::vector<EsInjection>* pvecInjections);
bool remoteFireAvEvent(uint32_t hAv, uint32_t u32Event, const std::vector<uint8_t>& vecData, int32_t* ps32Result = nullptr);

}  // namespace halctl
