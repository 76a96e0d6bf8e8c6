// Building one table of the stand-in: its operations as built (the defaults a reset
// restores) and the live record the getter hands out.
#pragma once

#include "HalCore.h"

#include <cstdint>
#include <mutex>

namespace halcore {

inline uint64_t ptrArg(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

// A call that sends no record; a HAL error code as the status the tables answer.
inline const In kNoIn{nullptr, 0};
inline int32_t err(uint32_t u32Code) { return static_cast<int32_t>(u32Code); }

template <typename TABLE, int WORDS>
TABLE* serveTable(halctl::Area enArea, TABLE* pstTable, const TABLE* pstDefaults) {
    static_assert(sizeof(TABLE) == WORDS * sizeof(void*), "a table is a record of words");
    static std::once_flag s_once;
    std::call_once(s_once, [&] {
        registerTable(enArea, TableInfo{reinterpret_cast<void**>(pstTable),
                                        reinterpret_cast<const void* const*>(pstDefaults), WORDS});
    });
    ensureControl();
    return getterAnswers(enArea) ? pstTable : nullptr;
}

}  // namespace halcore
