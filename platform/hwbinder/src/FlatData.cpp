/*
 * Keeps a growable byte image with one cursor that reads and writes share, so a caller reading
 * back what it wrote must first move the position back. Writes reserve room through writeInplace,
 * which grows the image; reads go through readInplace, which checks against mSize before it
 * advances. Strings are a length word, the characters and a zero terminator, with length -1 for
 * null. Bytes past mSize are kept zero, so growing the size or writing beyond the end exposes
 * zeros and not old content.
 */
#include <hwbinder/FlatData.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace android {
namespace flat {

namespace {
// Larger than any transaction; keeps size arithmetic far from overflow.
constexpr size_t kMaxImage = size_t(1) << 28;
}

FlatData::FlatData() = default;

FlatData::~FlatData() { free(mData); }

// Resets the cursor too, since a position kept from the old image would mean nothing in the next
// one.
void FlatData::freeData() {
    free(mData);
    mData = nullptr;
    mSize = mCapacity = mPos = 0;
}

// Makes room for bytes up to end without touching mSize. Capacity doubles from 64: with 64 held
// and end at 200 it goes 128, then 256.
status_t FlatData::growFor(size_t end) {
    if (end > kMaxImage) return NO_MEMORY;
    if (end <= mCapacity) return OK;
    size_t cap = mCapacity ? mCapacity : 64;
    while (cap < end) cap *= 2;
    if (cap > kMaxImage) cap = kMaxImage;
    // On failure realloc leaves the old block alone, and mData is assigned only after the check,
    // so the image survives NO_MEMORY.
    auto* p = static_cast<uint8_t*>(realloc(mData, cap));
    if (!p) return NO_MEMORY;
    memset(p + mCapacity, 0, cap - mCapacity);
    mData = p;
    mCapacity = cap;
    return OK;
}

// Only ever grows; a request below the current size is ignored and still returns OK.
status_t FlatData::setDataCapacity(size_t capacity) {
    if (capacity < mSize) return OK;
    return growFor(capacity);
}

status_t FlatData::setDataSize(size_t size) {
    status_t err = growFor(size);
    if (err != OK) return err;
    // The cut tail is wiped because a later growth within the same capacity would show it again.
    if (size < mSize) memset(mData + size, 0, mSize - size);
    mSize = size;
    if (mPos > mSize) mPos = mSize;
    return OK;
}

void FlatData::setDataPosition(size_t pos) const {
    // Positions beyond the image make every read fail and every write grow the image.
    mPos = pos > kMaxImage ? kMaxImage : pos;
}

// Frees the old image first, so data must not point into it. If growth fails the object is left
// empty.
status_t FlatData::setData(const void* data, size_t len) {
    freeData();
    status_t err = growFor(len);
    if (err != OK) return err;
    if (len) memcpy(mData, data, len);
    mSize = len;
    return OK;
}

// The pointer is good only until the next growth, which may move the image.
void* FlatData::writeInplace(size_t len) {
    // Checked before rounding so that pad4 cannot wrap; mPos is capped at kMaxImage as well, which
    // keeps the sum below small.
    if (len > kMaxImage) return nullptr;
    size_t padded = pad4(len);
    if (growFor(mPos + padded) != OK) return nullptr;
    uint8_t* p = mData + mPos;
    if (padded > len) memset(p + len, 0, padded - len);
    mPos += padded;
    if (mPos > mSize) mSize = mPos;
    return p;
}

status_t FlatData::write(const void* data, size_t len) {
    // On an empty image writeInplace(0) would hand back a null mData, which the next check would
    // take for NO_MEMORY.
    if (len == 0) return OK;
    void* p = writeInplace(len);
    if (!p) return NO_MEMORY;
    if (len) memcpy(p, data, len);
    return OK;
}

status_t FlatData::writeWord(const void* v, size_t n) { return write(v, n); }

const void* FlatData::readInplace(size_t len) const {
    if (len > kMaxImage || mPos > mSize) return nullptr;
    size_t padded = pad4(len);
    // Subtracting is sound because mPos is at most mSize here; adding to mPos is avoided.
    if (padded > mSize - mPos) return nullptr;
    const uint8_t* p = mData + mPos;
    mPos += padded;
    return p;
}

status_t FlatData::read(void* out, size_t len) const {
    const void* p = readInplace(len);
    if (!p) return NOT_ENOUGH_DATA;
    if (len) memcpy(out, p, len);
    return OK;
}

status_t FlatData::readWord(void* v, size_t n) const { return read(v, n); }

status_t FlatData::writeString16(const String16& s) { return writeString16(s.string(), s.size()); }

status_t FlatData::writeString16(const char16_t* s, size_t len) {
    if (!s) return writeInt32(-1);
    if (len > kMaxImage / 2) return BAD_VALUE;
    size_t start = mPos;
    status_t err = writeInt32(static_cast<int32_t>(len));
    if (err != OK) return err;
    size_t bytes = len * sizeof(char16_t);
    auto* p = static_cast<uint8_t*>(writeInplace(bytes + sizeof(char16_t)));
    if (!p) {
        // Takes the cursor back over the length word already written.
        mPos = start;
        return NO_MEMORY;
    }
    if (bytes) memcpy(p, s, bytes);
    memset(p + bytes, 0, sizeof(char16_t));
    return OK;
}

const char16_t* FlatData::readString16Inplace(size_t* outLen) const {
    size_t start = mPos;
    int32_t len;
    // Bounding len first keeps the byte count within kMaxImage. Null (-1) and malformed strings
    // both give nullptr, which is why readString16 looks at the length itself.
    if (readInt32(&len) != OK || len < 0 || static_cast<size_t>(len) >= kMaxImage / 2) {
        mPos = start;
        return nullptr;
    }
    size_t bytes = static_cast<size_t>(len) * sizeof(char16_t);
    auto* p = static_cast<const char16_t*>(readInplace(bytes + sizeof(char16_t)));
    if (!p || p[len] != 0) {
        mPos = start;
        return nullptr;
    }
    if (outLen) *outLen = static_cast<size_t>(len);
    return p;
}

status_t FlatData::readString16(String16* out) const {
    size_t start = mPos;
    int32_t len;
    if (readInt32(&len) != OK) return NOT_ENOUGH_DATA;
    // The cursor stays past the null marker, so reading can go on; after BAD_VALUE it is back at
    // the start of the string.
    if (len == -1) return UNEXPECTED_NULL;
    mPos = start;
    size_t n = 0;
    const char16_t* s = readString16Inplace(&n);
    if (!s) return BAD_VALUE;
    *out = String16(s, n);
    return OK;
}

status_t FlatData::writeCString(const char* s) { return writeCString(s, s ? strlen(s) : 0); }

status_t FlatData::writeCString(const char* s, size_t len) {
    if (!s) return writeInt32(-1);
    if (len >= kMaxImage) return BAD_VALUE;
    size_t start = mPos;
    status_t err = writeInt32(static_cast<int32_t>(len));
    if (err != OK) return err;
    auto* p = static_cast<uint8_t*>(writeInplace(len + 1));
    if (!p) {
        mPos = start;
        return NO_MEMORY;
    }
    memcpy(p, s, len);
    p[len] = 0;
    return OK;
}

const char* FlatData::readCString(size_t* outLen) const {
    size_t start = mPos;
    int32_t len;
    if (readInt32(&len) != OK || len < 0 || static_cast<size_t>(len) >= kMaxImage) {
        mPos = start;
        return nullptr;
    }
    auto* p = static_cast<const char*>(readInplace(static_cast<size_t>(len) + 1));
    // A zero inside the text would make strlen disagree with the length returned.
    if (!p || p[len] != 0 || memchr(p, 0, static_cast<size_t>(len)) != nullptr) {
        mPos = start;
        return nullptr;
    }
    if (outLen) *outLen = static_cast<size_t>(len);
    return p;
}

status_t FlatData::appendFrom(const FlatData& src, size_t offset, size_t len) {
    // Written as a subtraction because offset + len could wrap.
    if (offset > src.mSize || len > src.mSize - offset) return BAD_VALUE;
    if (len == 0) return OK;
    // Copy first: growing may move our own image when src is this.
    std::unique_ptr<uint8_t[]> tmp(new uint8_t[len]);
    memcpy(tmp.get(), src.mData + offset, len);
    // At the cursor and unpadded, as the binder parcel's appendFrom does.
    status_t err = growFor(mPos + len);
    if (err != OK) return err;
    memcpy(mData + mPos, tmp.get(), len);
    mPos += len;
    if (mPos > mSize) mSize = mPos;
    return OK;
}

}  // namespace flat
}  // namespace android
