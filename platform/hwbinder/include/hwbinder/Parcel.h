// The hardware-binder parcel ("HwParcel"): flat data (see FlatData.h) plus objects placed
// in it - buffers (with parent/offset pointer fix-up at the receiver), native handles
// (their fds cross by SCM_RIGHTS) and binders.
//
// An object's handle is its index among the parcel's objects, in write order. A buffer
// object refers to the writer's memory; sending copies it. In a received parcel every
// buffer lives in the parcel's own storage and, for an embedded buffer, the received copy
// of its parent holds the child's address at parent_offset (an 8-byte pointer field, as
// hidl_pointer lays it out). Received native handles and fds belong to the parcel and are
// closed with it. Every read checks what was written (type, size, parent, offset) and
// fails with BAD_VALUE (or NOT_ENOUGH_DATA past the end) without moving.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <cutils/native_handle.h>
#include <utils/Errors.h>
#include <utils/RefBase.h>
#include <utils/String16.h>
#include <utils/StrongPointer.h>

#include <hwbinder/FlatData.h>

namespace android {
namespace hardware {

class IBinder;
namespace wire { struct Codec; }
struct ParcelAccess;  // the binder parcel's way in (<binder/Parcel.h>)

class Parcel {
public:
    Parcel();
    ~Parcel();
    Parcel(const Parcel&) = delete;
    Parcel& operator=(const Parcel&) = delete;

    const uint8_t* data() const { return mFlat.data(); }
    size_t dataSize() const { return mFlat.dataSize(); }
    size_t dataAvail() const { return mFlat.dataAvail(); }
    size_t dataPosition() const { return mFlat.dataPosition(); }
    size_t dataCapacity() const { return mFlat.dataCapacity(); }
    status_t setDataSize(size_t size);  // objects beyond the new end are dropped
    void setDataPosition(size_t pos) const { mFlat.setDataPosition(pos); }
    status_t setDataCapacity(size_t size) { return mFlat.setDataCapacity(size); }
    void freeData();
    size_t ipcObjectsCount() const { return mObjects.size(); }

    // Interface token: the descriptor as a C string (int32 length, bytes, NUL, padded).
    status_t writeInterfaceToken(const char* interface);
    bool enforceInterface(const char* interface) const;

    status_t write(const void* data, size_t len);
    void* writeInplace(size_t len);
    status_t read(void* outData, size_t len) const;
    const void* readInplace(size_t len) const;

    status_t writeInt8(int8_t v);
    status_t writeUint8(uint8_t v);
    status_t writeInt16(int16_t v);
    status_t writeUint16(uint16_t v);
    status_t writeInt32(int32_t v);
    status_t writeUint32(uint32_t v);
    status_t writeInt64(int64_t v);
    status_t writeUint64(uint64_t v);
    status_t writeFloat(float v);
    status_t writeDouble(double v);
    status_t writeBool(bool v);
    status_t writePointer(uintptr_t v);  // as 64 bits
    status_t writeCString(const char* str);
    status_t writeString16(const String16& str);

    status_t readInt8(int8_t* v) const;
    status_t readUint8(uint8_t* v) const;
    status_t readInt16(int16_t* v) const;
    status_t readUint16(uint16_t* v) const;
    status_t readInt32(int32_t* v) const;
    int32_t readInt32() const;
    status_t readUint32(uint32_t* v) const;
    uint32_t readUint32() const;
    status_t readInt64(int64_t* v) const;
    int64_t readInt64() const;
    status_t readUint64(uint64_t* v) const;
    status_t readFloat(float* v) const;
    status_t readDouble(double* v) const;
    status_t readBool(bool* v) const;
    status_t readPointer(uintptr_t* v) const;
    const char* readCString() const;
    status_t readString16(String16* str) const;

    // Buffers. writeBuffer(nullptr, ...) writes a null buffer (read back only by the
    // nullable reads). Handles are object indices.
    status_t writeBuffer(const void* buffer, size_t length, size_t* handle);
    status_t writeEmbeddedBuffer(const void* buffer, size_t length, size_t* handle,
                                 size_t parent_buffer_handle, size_t parent_offset);
    status_t readBuffer(size_t length, size_t* handle, const void** out) const;
    status_t readNullableBuffer(size_t length, size_t* handle, const void** out) const;
    status_t readEmbeddedBuffer(size_t length, size_t* handle, size_t parent_buffer_handle,
                                size_t parent_offset, const void** out) const;
    status_t readNullableEmbeddedBuffer(size_t length, size_t* handle, size_t parent_buffer_handle,
                                        size_t parent_offset, const void** out) const;

    // Native handles; nullptr crosses as a null handle. The writer keeps ownership of
    // what it wrote (NoDup); a received handle belongs to the received parcel.
    status_t writeNativeHandleNoDup(const native_handle_t* handle);
    status_t writeEmbeddedNativeHandle(const native_handle_t* handle, size_t parent_buffer_handle,
                                       size_t parent_offset);
    status_t readNullableNativeHandleNoDup(const native_handle_t** handle) const;
    status_t readNativeHandleNoDup(const native_handle_t** handle) const;  // null: UNEXPECTED_NULL
    status_t readNullableEmbeddedNativeHandle(size_t parent_buffer_handle, size_t parent_offset,
                                              const native_handle_t** handle) const;
    status_t readEmbeddedNativeHandle(size_t parent_buffer_handle, size_t parent_offset,
                                      const native_handle_t** handle) const;

    // Binders: a local object (BHwBinder) or a proxy (BpHwBinder); nullptr crosses as null.
    status_t writeStrongBinder(const sp<IBinder>& val);
    status_t readStrongBinder(sp<IBinder>* val) const;  // null: UNEXPECTED_NULL
    status_t readNullableStrongBinder(sp<IBinder>* val) const;
    sp<IBinder> readStrongBinder() const;

private:
    friend struct wire::Codec;
    friend struct ParcelAccess;
    struct Object {
        size_t offset;   // of its record in the data
        uint32_t type;
    };
    struct Owned;        // storage of a received parcel

    status_t writeObjectRecord(const void* rec, size_t len, uint32_t type, size_t* index);
    const void* objectAt(size_t pos, uint32_t type, size_t len, size_t* index) const;
    status_t readBufferCommon(size_t length, size_t* handle, bool embedded, size_t parent,
                              size_t parentOffset, bool nullable, const void** out) const;
    status_t writeNativeHandleCommon(const native_handle_t* handle, bool embedded, size_t parent,
                                     size_t parentOffset);
    status_t readNativeHandleCommon(bool embedded, size_t parent, size_t parentOffset, bool nullable,
                                    const native_handle_t** handle) const;
    status_t readBinderCommon(sp<IBinder>* val, bool nullable) const;
    void releaseOwned();

    flat::FlatData mFlat;
    std::vector<Object> mObjects;
    std::vector<sp<IBinder>> mBinders;        // per object index (null for non-binders)
    Owned* mOwned = nullptr;
};

}  // namespace hardware
}  // namespace android
