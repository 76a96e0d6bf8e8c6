// Small helpers shared by the factory, analogue-channel, CEC, HDMI-output and customer
// facades: payload readers and the bounded copy of names into fixed record fields.
#pragma once

#include <binder/Parcel.h>
#include <utils/String16.h>
#include <utils/String8.h>

#include <kv_safestr.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <list>
#include <string>

namespace android {
namespace facade {

inline int b2i(bool b) { return b ? 1 : 0; }

// Drained list payload: int32 values while at least four unread bytes remain.
inline void appendDrained(const Parcel& out, std::list<int>* plst) {
    while (out.dataAvail() >= 4) plst->push_back(out.readInt32());
}

// One parcel text of a payload as UTF-8; a missing or malformed text reads as "".
inline std::string readText(const Parcel& out) {
    String8 str8(out.readString16());
    return std::string(str8.c_str(), str8.size());
}

// Bytes of text (u32Len bytes of UTF-8) that fit u32Max without splitting a character:
// when the cut falls inside a multi-byte sequence it moves back to that sequence's first
// byte. Text that is not UTF-8 (more than three continuation bytes in a row) is cut at
// u32Max as before.
inline size_t utf8CutLength(const char* psz, size_t u32Len, size_t u32Max) {
    if (u32Len <= u32Max) return u32Len;
    size_t u32Cut = u32Max;
    size_t u32Back = 0;
    while (u32Cut > 0 && (static_cast<unsigned char>(psz[u32Cut]) & 0xC0) == 0x80 && u32Back < 3) {
        --u32Cut;
        ++u32Back;
    }
    if ((static_cast<unsigned char>(psz[u32Cut]) & 0xC0) == 0x80) return u32Max;  // not UTF-8
    return u32Cut;
}

// Copies a name into a fixed field of u32Cap bytes (at most u32Cap - 1 bytes of text and a
// NUL). -1 for a null text or a failed bounded copy.
inline int copyName(char* pszDst, size_t u32Cap, const char* pszText) {
    if (pszText == nullptr || pszDst == nullptr || u32Cap == 0) return -1;
    size_t u32Len = utf8CutLength(pszText, strlen(pszText), u32Cap - 1);
    if (strncpy_s(pszDst, u32Cap, pszText, u32Len) != EOK) return -1;
    pszDst[u32Len] = '\0';
    return 0;
}

// Records whose fields are all int32, written and read in declaration order.
template <typename R>
void writeInt32Fields(Parcel& parcel, const R& stRecord) {
    static_assert(sizeof(R) % 4 == 0, "int32 fields only");
    int32_t as32[sizeof(R) / 4];
    memcpy(as32, &stRecord, sizeof(R));
    for (int32_t s32 : as32) parcel.writeInt32(s32);
}

template <typename R>
R readInt32Fields(const Parcel& parcel) {
    static_assert(sizeof(R) % 4 == 0, "int32 fields only");
    int32_t as32[sizeof(R) / 4];
    for (int32_t& s32 : as32) s32 = parcel.readInt32();
    R stRecord;
    memcpy(&stRecord, as32, sizeof(R));
    return stRecord;
}

template <typename R>
R zeroed() {
    R stRecord;
    memset(&stRecord, 0, sizeof(R));
    return stRecord;
}

}  // namespace facade
}  // namespace android
