// Helpers the TV facades are made of: parcel-form arguments, record getters, the list
// payload forms, payload readers and the bounded copy of names into fixed record fields.
// Each facade operation is one line over these and the manager's exeCmdSet/exeCmdGet.
#pragma once

#include <KvTVManager.h>

#include <binder/Parcel.h>
#include <utils/Errors.h>
#include <utils/String16.h>
#include <utils/String8.h>

#include <kv_safestr.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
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

// Reader form of readInt32Fields, for getRecord.
template <typename R>
void readInt32Record(const Parcel& parcel, R& stRecord) {
    stRecord = readInt32Fields<R>(parcel);
}

// The arguments of a parcel-form request. A write that fails (no memory) fails the
// request: sendParcel then answers -1 and sends nothing.
class ArgParcel {
public:
    ArgParcel& add(int32_t s32Value) {
        mbOk = mbOk && mParcel.writeInt32(s32Value) == OK;
        return *this;
    }
    // A bool travels as 0 or 1.
    ArgParcel& add(bool bValue) { return add(static_cast<int32_t>(b2i(bValue))); }
    // A record's bool field as the device reads one: its lowest bit (a caller's record
    // may carry any byte there).
    ArgParcel& addBoolField(const bool& bField) {
        uint8_t u8Byte;
        memcpy(&u8Byte, &bField, sizeof(u8Byte));
        return add(static_cast<int32_t>(u8Byte & 1u));
    }
    ArgParcel& add(int64_t s64Value) {
        mbOk = mbOk && mParcel.writeInt64(s64Value) == OK;
        return *this;
    }
    // UTF-8 text as one parcel text (UTF-16).
    ArgParcel& add(const char* pszText) {
        mbOk = mbOk && pszText != nullptr && mParcel.writeString16(String16(pszText)) == OK;
        return *this;
    }
    // A count, then every value in list order.
    ArgParcel& addCounted(const std::list<int>& lstValue) {
        add(static_cast<int32_t>(lstValue.size()));
        return addAll(lstValue);
    }
    ArgParcel& addAll(const std::list<int>& lstValue) {
        for (int s32Value : lstValue) add(static_cast<int32_t>(s32Value));
        return *this;
    }
    bool ok() const { return mbOk; }
    Parcel& parcel() { return mParcel; }

private:
    Parcel mParcel;
    bool mbOk = true;
};

inline int sendParcel(KvTVManager& manager, int cmd, ArgParcel& args) {
    if (!args.ok()) return -1;
    return manager.exeCmdSet(cmd, args.parcel());
}

// A record getter: all zero unless the request succeeds, then read field by field (a
// short payload leaves the missing fields 0).
template <typename R, typename... A>
R getRecord(KvTVManager& manager, int cmd, void (*read)(const Parcel&, R&), A... args) {
    R st = zeroed<R>();
    Parcel out;
    if (manager.exeCmdGet(cmd, args..., out) == 0) read(out, st);
    return st;
}

// Drained payload: int32 values while at least four unread bytes remain, appended.
template <typename... A>
int getDrainedList(KvTVManager& manager, int cmd, std::list<int>* plstValue, A... args) {
    if (plstValue == nullptr) return -1;
    Parcel out;
    if (manager.exeCmdGet(cmd, args..., out) != 0) return -1;
    appendDrained(out, plstValue);
    return 0;
}

// Counted payload with a bound: an unsigned count, then the values. A count above the
// bound prints pszMessage with the count and appends nothing. Values the payload does not
// hold are not made up.
inline int getBoundedList(KvTVManager& manager, int cmd, std::list<int>* plstValue, uint32_t u32Bound,
                          const char* pszMessage) {
    if (plstValue == nullptr) return -1;
    Parcel out;
    if (manager.exeCmdGet(cmd, out) != 0) return -1;
    uint32_t u32Count = out.readUint32();
    if (u32Count > u32Bound) {
        printf(pszMessage, static_cast<int>(u32Count));
        fflush(stdout);
        return -1;
    }
    for (uint32_t i = 0; i < u32Count && out.dataAvail() >= 4; ++i) plstValue->push_back(out.readInt32());
    return 0;
}

// Counted payload: an int32 count, then at most that many values (no more than the payload
// holds); a count below 1 appends nothing.
inline int getCountedList(KvTVManager& manager, int cmd, std::list<int>* plstValue) {
    if (plstValue == nullptr) return -1;
    Parcel out;
    if (manager.exeCmdGet(cmd, out) != 0) return -1;
    int32_t s32Count = out.readInt32();
    for (int32_t i = 0; i < s32Count && out.dataAvail() >= 4; ++i) plstValue->push_back(out.readInt32());
    return 0;
}

}  // namespace facade
}  // namespace android
