// The virtual-table slot of a member function. Itanium C++ ABI: a pointer to a virtual
// member holds 1 + the byte offset of its slot in the virtual table.
#pragma once
#include <cstddef>
#include <cstring>

template <typename F>
long slotOf(F pmf) {
    static_assert(sizeof(F) == 2 * sizeof(ptrdiff_t), "Itanium member pointer");
    ptrdiff_t aParts[2];
    memcpy(aParts, &pmf, sizeof(aParts));
    if ((aParts[0] & 1) == 0) return -1;  // not virtual
    return static_cast<long>((aParts[0] - 1) / static_cast<ptrdiff_t>(sizeof(void*)));
}
