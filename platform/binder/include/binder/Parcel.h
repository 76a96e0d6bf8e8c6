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
// Binder objects (writeStrongBinder and friends, over the hardware-binder broker) and the
// binder service manager for names such as "media.player" are added with their first user.
#pragma once

#include <cstddef>
#include <cstdint>

#include <utils/Errors.h>
#include <utils/String16.h>

#include <hwbinder/FlatData.h>

namespace android {

class Parcel {
public:
    static constexpr int32_t kStrictModePenaltyGather = static_cast<int32_t>(0x80000000u);
    static constexpr int32_t kUnsetWorkSource = -1;
    static constexpr int32_t kSystemHeader = 0x53595354;  // 'S','Y','S','T'

    Parcel();
    ~Parcel();
    Parcel(const Parcel&) = delete;
    Parcel& operator=(const Parcel&) = delete;

    const uint8_t* data() const { return mFlat.data(); }
    size_t dataSize() const { return mFlat.dataSize(); }
    size_t dataAvail() const { return mFlat.dataAvail(); }
    size_t dataPosition() const { return mFlat.dataPosition(); }
    size_t dataCapacity() const { return mFlat.dataCapacity(); }
    status_t setDataSize(size_t size) { return mFlat.setDataSize(size); }
    void setDataPosition(size_t pos) const { mFlat.setDataPosition(pos); }
    status_t setDataCapacity(size_t size) { return mFlat.setDataCapacity(size); }
    // Replaces the contents with a copy of buffer; position 0.
    status_t setData(const uint8_t* buffer, size_t len) { return mFlat.setData(buffer, len); }
    void freeData() { mFlat.freeData(); }
    // Copies len bytes of parcel from start to this parcel's position (no padding).
    status_t appendFrom(const Parcel* parcel, size_t start, size_t len);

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

private:
    flat::FlatData mFlat;
};

}  // namespace android
