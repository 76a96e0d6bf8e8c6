// The flat-data core shared by the hardware-binder parcel (<hwbinder/Parcel.h>) and the
// binder parcel (<binder/Parcel.h>): a growable byte image with one cursor. Both parcels
// write int32, int64 and String16 alike through it, so a parcel image can cross from one
// to the other.
//
// Encoding: every item starts at a multiple of 4 and is padded with zero bytes to the
// next multiple of 4; 8-, 16-bit values and bools take a full 32-bit word; int64 and
// double take 8 bytes (little-endian, no extra alignment); String16 is an int32 length
// in UTF-16 units (-1 for null), the units, a NUL unit, padded to 4. Reads validate the
// remaining size: a read past the end fails (NOT_ENOUGH_DATA, or 0 for the value-returning
// forms) and leaves the cursor where it was.
#pragma once

#include <cstddef>
#include <cstdint>

#include <utils/Errors.h>
#include <utils/String16.h>

namespace android {
namespace flat {

constexpr size_t pad4(size_t n) { return (n + 3) & ~size_t(3); }

class FlatData {
public:
    FlatData();
    ~FlatData();
    FlatData(const FlatData&) = delete;
    FlatData& operator=(const FlatData&) = delete;

    const uint8_t* data() const { return mData; }
    uint8_t* editData() { return mData; }
    size_t dataSize() const { return mSize; }
    size_t dataPosition() const { return mPos; }
    size_t dataAvail() const { return mPos < mSize ? mSize - mPos : 0; }
    size_t dataCapacity() const { return mCapacity; }

    // Shrinks or grows (zero-filled) the image; the cursor is kept inside it.
    status_t setDataSize(size_t size);
    void setDataPosition(size_t pos) const;
    status_t setDataCapacity(size_t capacity);
    void freeData();
    // Replaces the image with a copy of len bytes, cursor at 0.
    status_t setData(const void* data, size_t len);

    // Writes at the cursor (overwriting or growing), pads to 4, moves the cursor.
    status_t write(const void* data, size_t len);
    // Reserves len bytes (padded) at the cursor and returns them, or nullptr.
    void* writeInplace(size_t len);
    status_t writeInt32(int32_t v) { return writeWord(&v, 4); }
    status_t writeUint32(uint32_t v) { return writeWord(&v, 4); }
    status_t writeInt64(int64_t v) { return writeWord(&v, 8); }
    status_t writeUint64(uint64_t v) { return writeWord(&v, 8); }
    status_t writeFloat(float v) { return writeWord(&v, 4); }
    status_t writeDouble(double v) { return writeWord(&v, 8); }
    status_t writeString16(const String16& s);
    status_t writeString16(const char16_t* s, size_t len);  // s == nullptr writes null (-1)
    // int32 byte length, the bytes, a NUL, padded to 4 (nullptr: length -1).
    status_t writeCString(const char* s);
    status_t writeCString(const char* s, size_t len);

    // Reads len bytes (cursor moves by the padded size).
    status_t read(void* out, size_t len) const;
    const void* readInplace(size_t len) const;
    status_t readInt32(int32_t* v) const { return readWord(v, 4); }
    status_t readUint32(uint32_t* v) const { return readWord(v, 4); }
    status_t readInt64(int64_t* v) const { return readWord(v, 8); }
    status_t readUint64(uint64_t* v) const { return readWord(v, 8); }
    status_t readFloat(float* v) const { return readWord(v, 4); }
    status_t readDouble(double* v) const { return readWord(v, 8); }
    // A null string reads as UNEXPECTED_NULL for readString16, as nullptr for the in-place form.
    status_t readString16(String16* out) const;
    const char16_t* readString16Inplace(size_t* outLen) const;
    // Returns the NUL-terminated text in place (outLen: its length), nullptr on error/null.
    const char* readCString(size_t* outLen = nullptr) const;

    // Appends len bytes of src starting at offset (bounds checked).
    status_t appendFrom(const FlatData& src, size_t offset, size_t len);

private:
    status_t writeWord(const void* v, size_t n);  // n is 4 or 8
    status_t readWord(void* v, size_t n) const;
    status_t growFor(size_t end);

    uint8_t* mData = nullptr;
    size_t mSize = 0;
    size_t mCapacity = 0;
    mutable size_t mPos = 0;
};

}  // namespace flat
}  // namespace android
