// android::Parcel: the binder parcel, flat data in the binder wire format. It shares its
// core with the hardware-binder parcel (<hwbinder/FlatData.h>), so int32, int64 and
// String16 are written alike by both and an image can cross between them.
//
// Wire format: every item is padded to 4 bytes with zeros; int64/double take 8 bytes;
// String16 is int32 length in UTF-16 units (-1 for null), the units, a NUL unit, padding.
// The interface token is three int32 words - the strict-mode policy
// (kStrictModePenaltyGather), the work source (kUnsetWorkSource) and the binder-kind
// header (kSystemHeader, "SYST") - then the descriptor as a String16.
// A read past the end returns 0 (or an error status), sets nothing and does not move.
//
// Objects (binders and file descriptors) are records in the data, as in the hardware-binder
// parcel that carries this one over the broker; every read of one checks the record and
// fails with BAD_VALUE (BAD_TYPE for a record of another kind) without moving.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <cutils/native_handle.h>
#include <utils/Errors.h>
#include <utils/String16.h>
#include <utils/StrongPointer.h>

#include <hwbinder/FlatData.h>
#include <hwbinder/Parcel.h>

namespace android {

class IBinder;

namespace hardware {
// The binder parcel is this parcel's data with its object records.
struct ParcelAccess {
    static flat::FlatData& flat(Parcel& p) { return p.mFlat; }
    // True when an object record may overlap [start, start + len) (records are at most
    // kMaxRecord bytes long).
    static bool hasObjectIn(const Parcel& p, size_t start, size_t len) {
        constexpr size_t kMaxRecord = 40;
        for (const auto& o : p.mObjects) {
            if (o.offset < start + len && o.offset + kMaxRecord > start) return true;
        }
        return false;
    }
};
}  // namespace hardware

class Parcel {
public:
    static constexpr int32_t kStrictModePenaltyGather = static_cast<int32_t>(0x80000000u);
    static constexpr int32_t kUnsetWorkSource = -1;
    static constexpr int32_t kSystemHeader = 0x53595354;  // 'S','Y','S','T'

    Parcel();
    ~Parcel();
    Parcel(const Parcel&) = delete;
    Parcel& operator=(const Parcel&) = delete;

    const uint8_t* data() const { return flat().data(); }
    size_t dataSize() const { return flat().dataSize(); }
    size_t dataAvail() const { return flat().dataAvail(); }
    size_t dataPosition() const { return flat().dataPosition(); }
    size_t dataCapacity() const { return flat().dataCapacity(); }
    // Objects beyond the new end are dropped.
    status_t setDataSize(size_t size) { return mHw->setDataSize(size); }
    void setDataPosition(size_t pos) const { flat().setDataPosition(pos); }
    status_t setDataCapacity(size_t size) { return flat().setDataCapacity(size); }
    // Replaces the contents (objects included) with a copy of buffer; position 0.
    status_t setData(const uint8_t* buffer, size_t len);
    void freeData();
    // Copies len bytes of parcel from start to this parcel's position (no padding); a
    // range holding an object is refused (BAD_VALUE).
    status_t appendFrom(const Parcel* parcel, size_t start, size_t len);
    size_t objectsCount() const { return mHw->ipcObjectsCount(); }

    status_t writeInterfaceToken(const String16& interface);
    // True when the token's header and descriptor match; on false the position is kept.
    bool enforceInterface(const String16& interface) const;
    bool enforceInterface(const char16_t* interface, size_t len) const;

    status_t write(const void* data, size_t len) { return mFlat.write(data, len); }
    void* writeInplace(size_t len) { return mFlat.writeInplace(len); }
    status_t writeInt32(int32_t v) { return mFlat.writeInt32(v); }
    status_t writeUint32(uint32_t v) { return mFlat.writeUint32(v); }
    status_t writeInt64(int64_t v) { return mFlat.writeInt64(v); }
    status_t writeUint64(uint64_t v) { return mFlat.writeUint64(v); }
    status_t writeFloat(float v) { return mFlat.writeFloat(v); }
    status_t writeDouble(double v) { return mFlat.writeDouble(v); }
    status_t writeString16(const String16& str) { return mFlat.writeString16(str); }
    status_t writeString16(const char16_t* str, size_t len) { return mFlat.writeString16(str, len); }
    // A null binder crosses as null; a local object comes home as itself.
    status_t writeStrongBinder(const sp<IBinder>& val);
    // The receiver gets its own descriptor, closed with its parcel. With takeOwnership this
    // parcel closes fd when it is destroyed (or fails to take it).
    status_t writeFileDescriptor(int fd, bool takeOwnership = false);
    // Writes a duplicate of fd, owned by this parcel.
    status_t writeDupFileDescriptor(int fd);

    status_t read(void* outData, size_t len) const { return mFlat.read(outData, len); }
    const void* readInplace(size_t len) const { return mFlat.readInplace(len); }
    int32_t readInt32() const;
    status_t readInt32(int32_t* v) const { return mFlat.readInt32(v); }
    uint32_t readUint32() const;
    status_t readUint32(uint32_t* v) const { return mFlat.readUint32(v); }
    int64_t readInt64() const;
    status_t readInt64(int64_t* v) const { return mFlat.readInt64(v); }
    uint64_t readUint64() const;
    status_t readUint64(uint64_t* v) const { return mFlat.readUint64(v); }
    float readFloat() const;
    status_t readFloat(float* v) const { return mFlat.readFloat(v); }
    double readDouble() const;
    status_t readDouble(double* v) const { return mFlat.readDouble(v); }
    // A null or malformed string reads as an empty one.
    String16 readString16() const;
    status_t readString16(String16* out) const { return mFlat.readString16(out); }
    const char16_t* readString16Inplace(size_t* outLen) const { return mFlat.readString16Inplace(outLen); }
    // Null when the next item is not a binder (or a null one).
    sp<IBinder> readStrongBinder() const;
    status_t readStrongBinder(sp<IBinder>* val) const;          // null: UNEXPECTED_NULL
    status_t readNullableStrongBinder(sp<IBinder>* val) const;
    // The descriptor, owned by the parcel (closed with it); -1 (BAD_TYPE/BAD_VALUE) when the
    // next item is not one.
    int readFileDescriptor() const;

    // Transport internals: the hardware-binder parcel carrying this one.
    hardware::Parcel& hw() const { return *mHw; }

private:
    friend class BinderCarrier;
    // A view of a parcel the transport owns.
    explicit Parcel(hardware::Parcel* borrowed);
    flat::FlatData& flat() const { return hardware::ParcelAccess::flat(*mHw); }

    hardware::Parcel mOwn;
    hardware::Parcel* mHw;  // &mOwn, or the transport's parcel
    flat::FlatData& mFlat;  // mHw's data
    std::vector<native_handle_t*> mFdHandles;  // written descriptors' records
    std::vector<int> mOwnedFds;                // closed with the parcel
};

}  // namespace android
