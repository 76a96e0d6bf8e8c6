// The request kinds that the picture, audio, source, system, 3D and PC facades are made of:
// parcel-form arguments, record getters and the three list payload forms. Each facade
// operation is one line over these and the manager's exeCmdSet/exeCmdGet.
#pragma once

#include <KvTVManager.h>

#include <binder/Parcel.h>
#include <utils/Errors.h>
#include <utils/String16.h>
#include <utils/String8.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <list>
#include <string>

namespace android {
namespace tvfacade {

inline int flag(bool b) { return b ? 1 : 0; }

// The arguments of a parcel-form request. A write that fails (no memory) fails the
// request: sendParcel then answers -1 and sends nothing.
class ArgParcel {
public:
    ArgParcel& add(int32_t s32Value) {
        mbOk = mbOk && mParcel.writeInt32(s32Value) == OK;
        return *this;
    }
    // A bool travels as 0 or 1.
    ArgParcel& add(bool bValue) { return add(static_cast<int32_t>(static_cast<int32_t>(bValue) & 1)); }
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

template <typename R>
R zeroed() {
    R st;
    memset(&st, 0, sizeof(R));
    return st;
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
    while (out.dataAvail() >= 4) plstValue->push_back(out.readInt32());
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

// One parcel text of a payload as UTF-8; a missing or malformed text reads as "".
inline std::string readText(const Parcel& out) {
    String8 str8(out.readString16());
    return std::string(str8.c_str(), str8.size());
}

}  // namespace tvfacade
}  // namespace android
