// The stand-in's shared machinery: call journal, scripts, live objects, handles, the
// control socket. Each table's operations (HalAout.cpp, HalVout.cpp, ...) go through it.
#pragma once

#include <hal/hal_control.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace halcore {

struct Out {
    void* p;
    size_t n;
};

struct In {
    const void* p;
    size_t n;
};

// One operation call: journals it, applies the slot's script, else runs fnWork (which
// fills the outs itself). An In with a null pointer records nothing.
int32_t run(halctl::Area enArea, int s32Word, const char* pszOp, std::initializer_list<uint64_t> args, In stIn,
            std::initializer_list<Out> outs, const std::function<int32_t()>& fnWork);

// Live objects: a new handle of a kind (0 when the kind is full), removal (false when
// not live), lookup.
uint32_t addLive(halctl::Obj enObj);
bool removeLive(halctl::Obj enObj, uint32_t u32Handle);
// The body of every create/open: a new handle of the kind into *pu32Handle, or the
// platform's null-pointer or no-resource status.
int32_t createLive(halctl::Obj enObj, uint32_t* pu32Handle);
bool isLive(halctl::Obj enObj, uint32_t u32Handle);

// A recognisable fill of a record a getter returns: byte i is word + i + 1.
void fillPattern(void* p, size_t n, int s32Word);

// Registered by each table's source: the table's record, so a slot can be emptied and
// restored, and whether the getter answers.
struct TableInfo {
    void** ppWords;                 // the table's words
    const void* const* ppDefaults;  // its operations as built
    int s32Words;
};
void registerTable(halctl::Area enArea, const TableInfo& stInfo);
bool getterAnswers(halctl::Area enArea);

// Starts the control socket once per process (called by every getter).
void ensureControl();

// An area's own control: fnCommand answers the socket lines whose first word is
// pszCommand, fnReset runs with reset(). Registered while the library loads.
void registerControl(const char* pszCommand, std::function<std::string(const std::string&)> fnCommand,
                     std::function<void()> fnReset);

// Bytes as the socket carries them: hexadecimal, "-" for none.
std::string hexBytes(const std::vector<uint8_t>& vecBytes);
bool unhexBytes(const std::string& strHex, std::vector<uint8_t>* pvecBytes);

}  // namespace halcore
