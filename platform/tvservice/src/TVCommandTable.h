// The simulated middleware's table of TV command ids (see TVCommandTable.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace android {
namespace tvsim {

enum class TVCmdKind : uint8_t {
    kAction,      // does something; answers status 0
    kSet,         // keeps the arguments after the key as the value of u16Store
    kSetCounted,  // as kSet, the value being a count and that many int32 (the count is dropped)
    kGet,         // answers status 0 and the kept value, or the default
    kGetStatus,   // answers the kept value's first int32 (or the default) as the status word
    kSetOrGet,    // one id for both: arguments beyond the key make it a set
    kRestore,     // forgets kept values (all, or one facade's)
};

struct TVCommandEntry {
    uint16_t u16Id;
    TVCmdKind enKind;
    uint16_t u16Store;       // getter id under which the value is kept
    const char* pszKey;      // key signature: i int32, s text, l int64
    const int32_t* ps32Default;
    uint8_t u8DefaultCount;  // int32 words of the default payload
    const char* pszDefaultText;  // a default payload of one text
    const char* pszName;
};

extern const TVCommandEntry g_astTVCommands[];  // sorted by id
extern const size_t g_u32TVCommandCount;

const TVCommandEntry* findCommand(uint16_t u16Id);

}  // namespace tvsim
}  // namespace android
