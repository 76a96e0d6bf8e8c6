/*
 * Packs typed values and object records (binders, buffers, native handles) into a flat byte
 * stream, and turns that stream into a message payload and back. Plain values go straight to
 * mFlat, while each object record is also listed in mObjects, with a parallel slot in mBinders.
 * Codec::flatten copies the memory that the records point at into a trailing blob and collects the
 * file descriptors. On the receiving side, Codec::unflatten has validateTxn check the whole
 * payload first, then rebuilds the parcel with pointers into memory it owns. Reads must follow the
 * order of the writes, because an object is found by its exact position.
 */
#include <hwbinder/Parcel.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <hwbinder/BpHwBinder.h>
#include <hwbinder/Binder.h>
#include <hwbinder/IBinder.h>

#include "Wire.h"

namespace android {
namespace hardware {

using namespace wire;

// What a received parcel must release: the copied blob and the handles rebuilt from delivered
// descriptors. Only Codec::unflatten creates one, so memory passed to the write methods stays with
// the caller.
struct Parcel::Owned {
    uint8_t* blob = nullptr;
    std::vector<native_handle_t*> handles;
};

Parcel::Parcel() = default;

Parcel::~Parcel() { releaseOwned(); }

void Parcel::releaseOwned() {
    if (!mOwned) return;
    for (native_handle_t* h : mOwned->handles) {
        // Closing comes before deleting because the descriptor numbers are stored inside the
        // handle itself.
        native_handle_close(h);
        native_handle_delete(h);
    }
    free(mOwned->blob);
    delete mOwned;
    mOwned = nullptr;
}

// Empties the parcel for reuse. In a received parcel this invalidates buffer and handle pointers
// returned by earlier reads, since they point into mOwned.
void Parcel::freeData() {
    mFlat.freeData();
    mObjects.clear();
    mBinders.clear();
    releaseOwned();
}

status_t Parcel::setDataSize(size_t size) {
    status_t err = mFlat.setDataSize(size);
    if (err != OK) return err;
    // Drops trailing records that no longer fit whole, so that no entry points past the data. For
    // example, a 24-byte record at offset 16 ends at 40: a new size of 40 keeps it, 39 removes it.
    // Both vectors shrink together to keep their indexes matched.
    while (!mObjects.empty() && mObjects.back().offset + objectRecordSize(mObjects.back().type) > size) {
        mObjects.pop_back();
        mBinders.pop_back();
    }
    return OK;
}

status_t Parcel::writeInterfaceToken(const char* interface) {
    if (!interface) return BAD_VALUE;
    return mFlat.writeCString(interface);
}

// Consumes the token only when length and bytes both match; otherwise the read position goes back
// to where it was, so the caller can try another name. A null name does not match.
bool Parcel::enforceInterface(const char* interface) const {
    size_t start = mFlat.dataPosition();
    size_t len = 0;
    const char* s = mFlat.readCString(&len);
    if (s && interface && len == strlen(interface) && memcmp(s, interface, len) == 0) return true;
    mFlat.setDataPosition(start);
    return false;
}

status_t Parcel::write(const void* data, size_t len) { return mFlat.write(data, len); }
void* Parcel::writeInplace(size_t len) { return mFlat.writeInplace(len); }
status_t Parcel::read(void* outData, size_t len) const { return mFlat.read(outData, len); }
const void* Parcel::readInplace(size_t len) const { return mFlat.readInplace(len); }

// Integers narrower than 32 bits, and bool, are widened to a 32-bit slot, so the matching reads
// must also take 32 bits.
status_t Parcel::writeInt8(int8_t v) { return mFlat.writeInt32(v); }
status_t Parcel::writeUint8(uint8_t v) { return mFlat.writeUint32(v); }
status_t Parcel::writeInt16(int16_t v) { return mFlat.writeInt32(v); }
status_t Parcel::writeUint16(uint16_t v) { return mFlat.writeUint32(v); }
status_t Parcel::writeInt32(int32_t v) { return mFlat.writeInt32(v); }
status_t Parcel::writeUint32(uint32_t v) { return mFlat.writeUint32(v); }
status_t Parcel::writeInt64(int64_t v) { return mFlat.writeInt64(v); }
status_t Parcel::writeUint64(uint64_t v) { return mFlat.writeUint64(v); }
status_t Parcel::writeFloat(float v) { return mFlat.writeFloat(v); }
status_t Parcel::writeDouble(double v) { return mFlat.writeDouble(v); }
status_t Parcel::writeBool(bool v) { return mFlat.writeInt32(v ? 1 : 0); }
// Written as 64 bits whatever the pointer width, so the layout is the same for 32-bit and 64-bit
// processes.
status_t Parcel::writePointer(uintptr_t v) { return mFlat.writeUint64(v); }
status_t Parcel::writeCString(const char* str) { return mFlat.writeCString(str); }
status_t Parcel::writeString16(const String16& str) { return mFlat.writeString16(str); }

namespace {
// Reads the 32-bit slot and keeps the low bits. A uint8_t 200 is stored as 200 and comes back as
// 200, but a slot holding 300 would read as 44 without an error. On failure *v is left untouched.
template <typename T>
status_t narrow(const flat::FlatData& f, T* v) {
    int32_t w;
    status_t err = f.readInt32(&w);
    if (err == OK) *v = static_cast<T>(w);
    return err;
}
}  // namespace

status_t Parcel::readInt8(int8_t* v) const { return narrow(mFlat, v); }
status_t Parcel::readUint8(uint8_t* v) const { return narrow(mFlat, v); }
status_t Parcel::readInt16(int16_t* v) const { return narrow(mFlat, v); }
status_t Parcel::readUint16(uint16_t* v) const { return narrow(mFlat, v); }
status_t Parcel::readInt32(int32_t* v) const { return mFlat.readInt32(v); }
// The overloads that return a value give 0 on failure, which cannot be told from a written 0; use
// the status form where that matters.
int32_t Parcel::readInt32() const {
    int32_t v = 0;
    return mFlat.readInt32(&v) == OK ? v : 0;
}
status_t Parcel::readUint32(uint32_t* v) const { return mFlat.readUint32(v); }
uint32_t Parcel::readUint32() const {
    uint32_t v = 0;
    return mFlat.readUint32(&v) == OK ? v : 0;
}
status_t Parcel::readInt64(int64_t* v) const { return mFlat.readInt64(v); }
int64_t Parcel::readInt64() const {
    int64_t v = 0;
    return mFlat.readInt64(&v) == OK ? v : 0;
}
status_t Parcel::readUint64(uint64_t* v) const { return mFlat.readUint64(v); }
status_t Parcel::readFloat(float* v) const { return mFlat.readFloat(v); }
status_t Parcel::readDouble(double* v) const { return mFlat.readDouble(v); }
status_t Parcel::readBool(bool* v) const {
    int32_t w;
    status_t err = mFlat.readInt32(&w);
    // Any nonzero slot counts as true, not just the 1 that writeBool stores.
    if (err == OK) *v = w != 0;
    return err;
}
status_t Parcel::readPointer(uintptr_t* v) const {
    uint64_t w;
    status_t err = mFlat.readUint64(&w);
    if (err != OK) return err;
    // Matters where pointers are 32 bits: a wider value is refused instead of being cut to a
    // different address.
    if (w > UINTPTR_MAX) return BAD_VALUE;
    *v = static_cast<uintptr_t>(w);
    return OK;
}
const char* Parcel::readCString() const { return mFlat.readCString(); }
status_t Parcel::readString16(String16* str) const { return mFlat.readString16(str); }

// ---------------------------------------------------------------- objects

status_t Parcel::writeObjectRecord(const void* rec, size_t len, uint32_t type, size_t* index) {
    // Appends a record and its table entry as one step. The tables change only after the bytes are
    // written, so a failed write leaves them as they were.
    size_t pos = mFlat.dataPosition();
    // Records sit on 4-byte boundaries; validateTxn refuses any other offset on the receiving
    // side.
    if (pos % 4 != 0) return BAD_VALUE;
    if (mObjects.size() >= kMaxTransactionObjects) return NO_MEMORY;
    // Objects stay in increasing, non-overlapping order so that reads find them.
    if (!mObjects.empty() && pos < mObjects.back().offset + objectRecordSize(mObjects.back().type)) {
        return BAD_VALUE;
    }
    status_t err = mFlat.write(rec, len);
    if (err != OK) return err;
    mObjects.push_back(Object{pos, type});
    // An empty slot is added for every type so that mBinders[i] belongs to mObjects[i];
    // writeStrongBinder fills it afterwards.
    mBinders.emplace_back();
    if (index) *index = mObjects.size() - 1;
    return OK;
}

// Finds the record that starts exactly at pos by binary search, which relies on mObjects being
// sorted by offset. Plain data that merely looks like a record is not in the table and so yields
// nullptr. A type of 0 accepts any type and leaves that check to the caller.
const void* Parcel::objectAt(size_t pos, uint32_t type, size_t len, size_t* index) const {
    auto it = std::lower_bound(mObjects.begin(), mObjects.end(), pos,
                               [](const Object& o, size_t p) { return o.offset < p; });
    if (it == mObjects.end() || it->offset != pos) return nullptr;
    if (type != 0 && it->type != type) return nullptr;
    // The bound is checked by subtraction, after pos is known to be within the data, so that pos +
    // len cannot overflow.
    if (pos > mFlat.dataSize() || len > mFlat.dataSize() - pos) return nullptr;
    *index = static_cast<size_t>(it - mObjects.begin());
    return mFlat.data() + pos;
}

// Stores only the address and length, not the contents. The buffer must stay alive and unchanged
// in size until flatten has copied it. The returned handle is the record's index in mObjects,
// which embedded children name as their parent.
status_t Parcel::writeBuffer(const void* buffer, size_t length, size_t* handle) {
    BufferObject rec{};
    rec.u32Type = OBJ_BUFFER;
    // Null is marked by a flag, not by the address alone, which lets a present but empty buffer be
    // told from a missing one.
    rec.u32Flags = buffer ? 0u : uint32_t(OBJF_NULL);
    rec.u64Buffer = reinterpret_cast<uintptr_t>(buffer);
    rec.u64Length = length;
    if (length > kMaxTransactionBytes) return BAD_VALUE;
    return writeObjectRecord(&rec, sizeof(rec), OBJ_BUFFER, handle);
}

// Writes a buffer whose pointer lives inside an earlier buffer, at parent_offset. The receiver
// will store the new address there, so the parent must already be in this parcel, be non-null and
// have room for 8 bytes.
status_t Parcel::writeEmbeddedBuffer(const void* buffer, size_t length, size_t* handle,
                                     size_t parent_buffer_handle, size_t parent_offset) {
    if (length > kMaxTransactionBytes) return BAD_VALUE;
    if (parent_buffer_handle >= mObjects.size() || mObjects[parent_buffer_handle].type != OBJ_BUFFER) {
        return BAD_VALUE;
    }
    BufferObject parent;
    // Copied out because a record is only 4-byte aligned, while its fields include 64-bit values.
    memcpy(&parent, mFlat.data() + mObjects[parent_buffer_handle].offset, sizeof(parent));
    // With a 24-byte parent, offset 16 leaves 8 bytes and passes, while 17 leaves 7 and fails.
    // Testing the offset against the length first keeps the subtraction from wrapping.
    if ((parent.u32Flags & OBJF_NULL) || parent_offset > parent.u64Length ||
        parent.u64Length - parent_offset < sizeof(uint64_t)) {
        return BAD_VALUE;
    }
    BufferObject rec{};
    rec.u32Type = OBJ_BUFFER;
    rec.u32Flags = OBJF_HAS_PARENT | (buffer ? 0u : uint32_t(OBJF_NULL));
    rec.u64Buffer = reinterpret_cast<uintptr_t>(buffer);
    rec.u64Length = length;
    rec.u64Parent = parent_buffer_handle;
    rec.u64ParentOffset = parent_offset;
    return writeObjectRecord(&rec, sizeof(rec), OBJ_BUFFER, handle);
}

// Shared by the four buffer reads. The record must agree with what the reader expects in length,
// embedding, parent index and parent offset, and any mismatch is an error. The position moves only
// after all checks pass, so a failed read leaves it on the same record.
status_t Parcel::readBufferCommon(size_t length, size_t* handle, bool embedded, size_t parent,
                                  size_t parentOffset, bool nullable, const void** out) const {
    size_t pos = mFlat.dataPosition();
    size_t index;
    const void* p = objectAt(pos, OBJ_BUFFER, sizeof(BufferObject), &index);
    // Running off the end is reported apart from finding something else at this position.
    if (!p) return pos >= mFlat.dataSize() ? NOT_ENOUGH_DATA : BAD_VALUE;
    BufferObject rec;
    memcpy(&rec, p, sizeof(rec));
    bool hasParent = (rec.u32Flags & OBJF_HAS_PARENT) != 0;
    bool isNull = (rec.u32Flags & OBJF_NULL) != 0;
    if (hasParent != embedded || rec.u64Length != length) return BAD_VALUE;
    if (embedded && (rec.u64Parent != parent || rec.u64ParentOffset != parentOffset)) return BAD_VALUE;
    if (isNull && !nullable) return UNEXPECTED_NULL;
    if (!isNull && rec.u64Buffer == 0) return BAD_VALUE;
    mFlat.setDataPosition(pos + sizeof(BufferObject));
    if (handle) *handle = index;
    // In a received parcel this points into the blob owned by the parcel; in a parcel still being
    // built it is the writer's own address.
    if (out) *out = isNull ? nullptr : reinterpret_cast<const void*>(static_cast<uintptr_t>(rec.u64Buffer));
    return OK;
}

status_t Parcel::readBuffer(size_t length, size_t* handle, const void** out) const {
    return readBufferCommon(length, handle, false, 0, 0, false, out);
}
status_t Parcel::readNullableBuffer(size_t length, size_t* handle, const void** out) const {
    return readBufferCommon(length, handle, false, 0, 0, true, out);
}
status_t Parcel::readEmbeddedBuffer(size_t length, size_t* handle, size_t parent_buffer_handle,
                                    size_t parent_offset, const void** out) const {
    return readBufferCommon(length, handle, true, parent_buffer_handle, parent_offset, false, out);
}
status_t Parcel::readNullableEmbeddedBuffer(size_t length, size_t* handle, size_t parent_buffer_handle,
                                            size_t parent_offset, const void** out) const {
    return readBufferCommon(length, handle, true, parent_buffer_handle, parent_offset, true, out);
}

// Writes a record that refers to the handle without duplicating its descriptors, so the caller
// keeps ownership and must keep the handle open until the message has been sent. An embedded
// handle follows the same parent rules as an embedded buffer.
status_t Parcel::writeNativeHandleCommon(const native_handle_t* handle, bool embedded, size_t parent,
                                         size_t parentOffset) {
    FdsObject rec{};
    rec.u32Type = OBJ_FDS;
    if (embedded) {
        if (parent >= mObjects.size() || mObjects[parent].type != OBJ_BUFFER) return BAD_VALUE;
        BufferObject p;
        memcpy(&p, mFlat.data() + mObjects[parent].offset, sizeof(p));
        if ((p.u32Flags & OBJF_NULL) || parentOffset > p.u64Length || p.u64Length - parentOffset < sizeof(uint64_t)) {
            return BAD_VALUE;
        }
        rec.u32Flags |= OBJF_HAS_PARENT;
        rec.u64Parent = parent;
        rec.u64ParentOffset = parentOffset;
    }
    if (!handle) {
        rec.u32Flags |= OBJF_NULL;
    } else {
        // The counts are signed in native_handle_t, so negative values are ruled out before the
        // casts to size_t, which would turn -1 into a huge number.
        if (handle->version != static_cast<int>(sizeof(native_handle_t)) || handle->numFds < 0 ||
            handle->numInts < 0 || static_cast<size_t>(handle->numFds) > kMaxTransactionFds ||
            static_cast<size_t>(handle->numInts) > kMaxTransactionBytes / sizeof(int)) {
            return BAD_VALUE;
        }
        rec.u64Handle = reinterpret_cast<uintptr_t>(handle);
        rec.u32NumFds = static_cast<uint32_t>(handle->numFds);
        rec.u32NumInts = static_cast<uint32_t>(handle->numInts);
    }
    return writeObjectRecord(&rec, sizeof(rec), OBJ_FDS, nullptr);
}

status_t Parcel::writeNativeHandleNoDup(const native_handle_t* handle) {
    return writeNativeHandleCommon(handle, false, 0, 0);
}
status_t Parcel::writeEmbeddedNativeHandle(const native_handle_t* handle, size_t parent_buffer_handle,
                                           size_t parent_offset) {
    return writeNativeHandleCommon(handle, true, parent_buffer_handle, parent_offset);
}

// Mirrors readBufferCommon for handles. The caller gets a borrowed pointer: in a received parcel
// the handle is closed and deleted along with the parcel's other owned data, so it must be cloned
// to outlive it.
status_t Parcel::readNativeHandleCommon(bool embedded, size_t parent, size_t parentOffset, bool nullable,
                                        const native_handle_t** handle) const {
    size_t pos = mFlat.dataPosition();
    size_t index;
    const void* p = objectAt(pos, OBJ_FDS, sizeof(FdsObject), &index);
    if (!p) return pos >= mFlat.dataSize() ? NOT_ENOUGH_DATA : BAD_VALUE;
    FdsObject rec;
    memcpy(&rec, p, sizeof(rec));
    bool hasParent = (rec.u32Flags & OBJF_HAS_PARENT) != 0;
    bool isNull = (rec.u32Flags & OBJF_NULL) != 0;
    if (hasParent != embedded) return BAD_VALUE;
    if (embedded && (rec.u64Parent != parent || rec.u64ParentOffset != parentOffset)) return BAD_VALUE;
    if (isNull && !nullable) return UNEXPECTED_NULL;
    if (!isNull && rec.u64Handle == 0) return BAD_VALUE;
    mFlat.setDataPosition(pos + sizeof(FdsObject));
    if (handle) {
        *handle = isNull ? nullptr
                         : reinterpret_cast<const native_handle_t*>(static_cast<uintptr_t>(rec.u64Handle));
    }
    return OK;
}

status_t Parcel::readNullableNativeHandleNoDup(const native_handle_t** handle) const {
    return readNativeHandleCommon(false, 0, 0, true, handle);
}
status_t Parcel::readNativeHandleNoDup(const native_handle_t** handle) const {
    return readNativeHandleCommon(false, 0, 0, false, handle);
}
status_t Parcel::readNullableEmbeddedNativeHandle(size_t parent_buffer_handle, size_t parent_offset,
                                                  const native_handle_t** handle) const {
    return readNativeHandleCommon(true, parent_buffer_handle, parent_offset, true, handle);
}
status_t Parcel::readEmbeddedNativeHandle(size_t parent_buffer_handle, size_t parent_offset,
                                          const native_handle_t** handle) const {
    return readNativeHandleCommon(true, parent_buffer_handle, parent_offset, false, handle);
}

// A local object is recorded by address and a proxy by its handle number. A null binder becomes an
// OBJ_BINDER record with value 0. The number in the record is not what gets sent: flatten has
// exportBinder fill a fresh record from mBinders.
status_t Parcel::writeStrongBinder(const sp<IBinder>& val) {
    BinderObject rec{};
    uint32_t type = OBJ_BINDER;
    if (val != nullptr) {
        if (BHwBinder* local = val->localBinder()) {
            rec.u64Value = reinterpret_cast<uintptr_t>(local);
        } else if (BpHwBinder* proxy = val->remoteBinder()) {
            type = OBJ_HANDLE;
            rec.u64Value = static_cast<uint32_t>(proxy->handle());
        } else {
            return BAD_TYPE;
        }
    }
    rec.u32Type = type;
    size_t index;
    status_t err = writeObjectRecord(&rec, sizeof(rec), type, &index);
    // The strong reference keeps the binder alive for as long as the parcel lists it.
    if (err == OK) mBinders[index] = val;
    return err;
}

// Takes the binder from mBinders rather than from the value in the record, which serves only to
// mark the position and type.
status_t Parcel::readBinderCommon(sp<IBinder>* val, bool nullable) const {
    size_t pos = mFlat.dataPosition();
    size_t index;
    // Type 0 is passed because either binder type will do; the test below rejects the others.
    const void* p = objectAt(pos, 0, sizeof(BinderObject), &index);
    if (!p) return pos >= mFlat.dataSize() ? NOT_ENOUGH_DATA : BAD_VALUE;
    if (mObjects[index].type != OBJ_BINDER && mObjects[index].type != OBJ_HANDLE) return BAD_VALUE;
    if (mBinders[index] == nullptr && !nullable) return UNEXPECTED_NULL;
    mFlat.setDataPosition(pos + sizeof(BinderObject));
    *val = mBinders[index];
    return OK;
}

status_t Parcel::readStrongBinder(sp<IBinder>* val) const { return readBinderCommon(val, false); }
status_t Parcel::readNullableStrongBinder(sp<IBinder>* val) const { return readBinderCommon(val, true); }
// Returns null both for a null binder and for a failed read. In the failed case the position does
// not move.
sp<IBinder> Parcel::readStrongBinder() const {
    sp<IBinder> b;
    readBinderCommon(&b, true);
    return b;
}

// ---------------------------------------------------------------- the wire image

namespace wire {

// Returns 0 for an unknown type, which validateTxn uses to refuse the record.
size_t objectRecordSize(uint32_t type) {
    switch (type) {
        case OBJ_BINDER:
        case OBJ_HANDLE: return sizeof(BinderObject);
        case OBJ_BUFFER: return sizeof(BufferObject);
        case OBJ_FDS: return sizeof(FdsObject);
        default: return 0;
    }
}

// Checks a payload completely before anything is built from it, so that unflatten can use offsets,
// lengths and parent indexes without testing them again. The layout is header, data, 4-byte object
// offsets, then blob. Pointers in *out refer into payload, which must outlive them.
status_t validateTxn(const uint8_t* payload, size_t len, size_t nfds, TxnLayout* out) {
    if (!payload || len < sizeof(TxnHeader)) return BAD_VALUE;
    const auto* hdr = reinterpret_cast<const TxnHeader*>(payload);
    size_t dataSize = hdr->u32DataSize, count = hdr->u32ObjectCount, blobSize = hdr->u32BlobSize;
    // Each size is tested alone before the sum. With a 32-bit size_t, 0xFFFFFFFF + 2 would
    // otherwise wrap to 1 and pass.
    if (dataSize > kMaxTransactionBytes || blobSize > kMaxTransactionBytes ||
        dataSize + blobSize > kMaxTransactionBytes) {
        return FAILED_TRANSACTION;
    }
    if (count > kMaxTransactionObjects || nfds > kMaxTransactionFds) return FAILED_TRANSACTION;
    size_t dataOff = sizeof(TxnHeader);
    size_t offsOff = dataOff + pad8(dataSize);
    size_t blobOff = offsOff + pad8(count * 4);
    // The length must match exactly, so neither a short payload nor trailing bytes are accepted.
    if (blobOff + blobSize != len) return BAD_VALUE;
    const uint8_t* data = payload + dataOff;
    const uint8_t* offs = payload + offsOff;

    // What later records need to know about an earlier one when they name it as their parent.
    struct Seen { uint32_t type; uint32_t flags; uint64_t length; };
    std::vector<Seen> seen;
    seen.reserve(count);
    size_t prevEnd = 0, blobUsed = 0, fdsUsed = 0;
    for (size_t i = 0; i < count; i++) {
        uint32_t off;
        memcpy(&off, offs + i * 4, 4);
        // Offsets must rise without overlap, which keeps the table sorted for objectAt. At least 8
        // bytes must remain for the type and flags read next: with 20 bytes of data, offset 16
        // leaves 4 and is refused.
        if (off % 4 != 0 || off < prevEnd || off > dataSize || dataSize - off < 8) return BAD_VALUE;
        uint32_t type, flags;
        memcpy(&type, data + off, 4);
        memcpy(&flags, data + off + 4, 4);
        size_t rsize = objectRecordSize(type);
        if (rsize == 0 || dataSize - off < rsize) return BAD_VALUE;
        prevEnd = off + rsize;
        if ((flags & ~uint32_t(OBJF_KNOWN)) != 0) return BAD_VALUE;
        Seen s{type, flags, 0};
        uint64_t parent = 0, parentOffset = 0;
        bool hasParent = (flags & OBJF_HAS_PARENT) != 0, isNull = (flags & OBJF_NULL) != 0;
        if (type == OBJ_BINDER || type == OBJ_HANDLE) {
            if (flags != 0) return BAD_VALUE;
        } else if (type == OBJ_BUFFER) {
            BufferObject b;
            memcpy(&b, data + off, sizeof(b));
            if (b.u64Length > kMaxTransactionBytes) return BAD_VALUE;
            if (!isNull) {
                size_t need = pad8(static_cast<size_t>(b.u64Length));
                // blobUsed never exceeds blobSize, so the subtraction cannot wrap. With 64 bytes
                // of blob and 48 used, a need of 24 is more than the 16 left and is refused.
                if (need > blobSize - blobUsed) return BAD_VALUE;
                blobUsed += need;
            }
            s.length = b.u64Length;
            parent = b.u64Parent;
            parentOffset = b.u64ParentOffset;
        } else {  // OBJ_FDS
            FdsObject f;
            memcpy(&f, data + off, sizeof(f));
            if (isNull) {
                if (f.u32NumFds || f.u32NumInts) return BAD_VALUE;
            } else {
                // The same running budget for descriptors: with 3 delivered and 2 already claimed,
                // a record asking for 2 is refused.
                if (f.u32NumFds > nfds - fdsUsed) return BAD_VALUE;
                if (f.u32NumInts > kMaxTransactionBytes / 4) return BAD_VALUE;
                size_t need = pad8(static_cast<size_t>(f.u32NumInts) * 4);
                if (need > blobSize - blobUsed) return BAD_VALUE;
                blobUsed += need;
                fdsUsed += f.u32NumFds;
            }
            parent = f.u64Parent;
            parentOffset = f.u64ParentOffset;
        }
        if (hasParent) {
            // A parent must come earlier in the table, so cycles are impossible and object 0
            // cannot have a parent. It also means unflatten has given the parent its address
            // before any child is handled.
            if (parent >= i) return BAD_VALUE;
            const Seen& p = seen[static_cast<size_t>(parent)];
            if (p.type != OBJ_BUFFER || (p.flags & OBJF_NULL)) return BAD_VALUE;
            if (parentOffset > p.length || p.length - parentOffset < sizeof(uint64_t)) return BAD_VALUE;
        } else if (parent != 0 || parentOffset != 0) {
            return BAD_VALUE;
        }
        seen.push_back(s);
    }
    // Every blob byte and every descriptor must be claimed by some record. This is why a fully
    // rebuilt parcel leaves no descriptors over.
    if (blobUsed != blobSize || fdsUsed != nfds) return BAD_VALUE;
    if (out) {
        out->hdr = hdr;
        out->dataOffset = dataOff;
        out->offsetsOffset = offsOff;
        out->blobOffset = blobOff;
    }
    return OK;
}

// Works in two passes: the first adds up blob bytes and descriptors to size the payload, the
// second copies and rewrites the records. The parcel itself is not changed, as all edits go to the
// copy in out. If exportBinder fails, out is left partly filled and must not be sent.
status_t Codec::flatten(const Parcel& parcel, OutMessage* out, const ExportBinder& exportBinder) {
    size_t dataSize = parcel.dataSize();
    size_t count = parcel.mObjects.size();
    if (count > kMaxTransactionObjects) return FAILED_TRANSACTION;
    size_t blobSize = 0, nfds = 0;
    for (const auto& o : parcel.mObjects) {
        const uint8_t* rec = parcel.data() + o.offset;
        if (o.type == OBJ_BUFFER) {
            BufferObject b;
            memcpy(&b, rec, sizeof(b));
            if (!(b.u32Flags & OBJF_NULL)) {
                if (b.u64Length > kMaxTransactionBytes) return FAILED_TRANSACTION;
                blobSize += pad8(static_cast<size_t>(b.u64Length));
            }
        } else if (o.type == OBJ_FDS) {
            FdsObject f;
            memcpy(&f, rec, sizeof(f));
            if (!(f.u32Flags & OBJF_NULL)) {
                blobSize += pad8(static_cast<size_t>(f.u32NumInts) * 4);
                nfds += f.u32NumFds;
            }
        }
        // Tested after each object so the running sum stays small and cannot overflow over many
        // buffers.
        if (blobSize > kMaxTransactionBytes) return FAILED_TRANSACTION;
    }
    if (dataSize > kMaxTransactionBytes || dataSize + blobSize > kMaxTransactionBytes || nfds > kMaxTransactionFds) {
        return FAILED_TRANSACTION;
    }
    size_t dataOff = sizeof(TxnHeader);
    size_t offsOff = dataOff + pad8(dataSize);
    size_t blobOff = offsOff + pad8(count * 4);
    // Zero filling gives the padding between sections and after each blob piece a fixed content.
    out->payload.assign(blobOff + blobSize, 0);
    out->fds.clear();
    out->fds.reserve(nfds);
    uint8_t* base = out->payload.data();
    auto* hdr = reinterpret_cast<TxnHeader*>(base);
    hdr->u32DataSize = static_cast<uint32_t>(dataSize);
    hdr->u32ObjectCount = static_cast<uint32_t>(count);
    hdr->u32BlobSize = static_cast<uint32_t>(blobSize);
    if (dataSize) memcpy(base + dataOff, parcel.data(), dataSize);
    size_t blobUsed = 0;
    for (size_t i = 0; i < count; i++) {
        // Blob space is used up in record order, with no offset stored in the record; unflatten
        // walks the same order to find each piece.
        const auto& o = parcel.mObjects[i];
        uint32_t off = static_cast<uint32_t>(o.offset);
        memcpy(base + offsOff + i * 4, &off, 4);
        uint8_t* rec = base + dataOff + o.offset;
        if (o.type == OBJ_BINDER || o.type == OBJ_HANDLE) {
            BinderObject b{};
            // Also called for a null binder, so the callback has to handle that case.
            status_t err = exportBinder(parcel.mBinders[i], &b);
            if (err != OK) return err;
            memcpy(rec, &b, sizeof(b));
        } else if (o.type == OBJ_BUFFER) {
            BufferObject b;
            memcpy(&b, rec, sizeof(b));
            if (!(b.u32Flags & OBJF_NULL)) {
                size_t n = static_cast<size_t>(b.u64Length);
                if (n) memcpy(base + blobOff + blobUsed, reinterpret_cast<const void*>(static_cast<uintptr_t>(b.u64Buffer)), n);
                blobUsed += pad8(n);
            }
            b.u64Buffer = 0;  // addresses of this process mean nothing elsewhere
            memcpy(rec, &b, sizeof(b));
        } else if (o.type == OBJ_FDS) {
            FdsObject f;
            memcpy(&f, rec, sizeof(f));
            if (!(f.u32Flags & OBJF_NULL)) {
                auto* h = reinterpret_cast<const native_handle_t*>(static_cast<uintptr_t>(f.u64Handle));
                // Only the numbers are copied; the descriptors still belong to the handle and must
                // not be closed through out->fds.
                for (uint32_t k = 0; k < f.u32NumFds; k++) out->fds.push_back(h->data[k]);
                // In native_handle_t the integers follow the descriptors in data. With 2
                // descriptors and 3 integers, data[2] to data[4] are copied, 12 bytes.
                if (f.u32NumInts) memcpy(base + blobOff + blobUsed, &h->data[f.u32NumFds], f.u32NumInts * 4);
                blobUsed += pad8(f.u32NumInts * 4);
            }
            f.u64Handle = 0;
            memcpy(rec, &f, sizeof(f));
        }
    }
    return OK;
}

// Replaces the parcel's contents with a received message and takes ownership of the descriptors in
// fds. Whether it succeeds or returns an error, each one has been closed or moved into a handle
// owned by the parcel, and the vector is empty.
status_t Codec::unflatten(Parcel* parcel, const uint8_t* payload, size_t len, std::vector<int>* fds,
                          const ImportBinder& importBinder) {
    parcel->freeData();
    auto closeAll = [fds](size_t from) {
        for (size_t k = from; k < fds->size(); k++) close((*fds)[k]);
        fds->clear();
    };
    TxnLayout lay;
    // Until this succeeds nothing in the payload is used, and there are no handles yet, so all
    // descriptors are closed directly.
    status_t err = validateTxn(payload, len, fds->size(), &lay);
    if (err != OK) {
        closeAll(0);
        return err;
    }
    const TxnHeader* hdr = lay.hdr;
    size_t count = hdr->u32ObjectCount, blobSize = hdr->u32BlobSize;
    err = parcel->mFlat.setData(payload + lay.dataOffset, hdr->u32DataSize);
    if (err != OK) {
        closeAll(0);
        return err;
    }
    parcel->mOwned = new Parcel::Owned;
    if (count) {
        // Never null, so that an empty buffer still reads as present.
        parcel->mOwned->blob = static_cast<uint8_t*>(malloc(blobSize ? blobSize : 8));
        if (!parcel->mOwned->blob) {
            closeAll(0);
            parcel->freeData();
            return NO_MEMORY;
        }
        if (blobSize) memcpy(parcel->mOwned->blob, payload + lay.blobOffset, blobSize);
    }
    parcel->mObjects.resize(count);
    parcel->mBinders.resize(count);
    // Records are edited in place, so that later reads find addresses valid in this process.
    uint8_t* data = parcel->mFlat.editData();
    // Binders first, all of them: each handle delivered must be taken up even when the
    // parcel is refused.
    status_t firstErr = OK;
    for (size_t i = 0; i < count; i++) {
        uint32_t off;
        memcpy(&off, payload + lay.offsetsOffset + i * 4, 4);
        uint32_t type;
        memcpy(&type, data + off, 4);
        // Filled for all types in this first loop, because patchParent looks up parents through
        // mObjects.
        parcel->mObjects[i] = Parcel::Object{off, type};
        if (type == OBJ_BINDER || type == OBJ_HANDLE) {
            BinderObject b;
            memcpy(&b, data + off, sizeof(b));
            status_t e = importBinder(b, &parcel->mBinders[i]);
            // The first error is kept while the loop goes on to the remaining binders.
            if (e != OK && firstErr == OK) firstErr = e;
        }
    }
    size_t blobUsed = 0, fdUsed = 0;
    // Writes the new address of a child into its parent's copy in the blob, so that a pointer
    // nested in a structure can be followed directly. The parent's u64Buffer already holds its
    // address, since parents precede children. A null child is written as 0.
    auto patchParent = [&](uint64_t parent, uint64_t parentOffset, uint64_t value) {
        BufferObject p;
        memcpy(&p, data + parcel->mObjects[static_cast<size_t>(parent)].offset, sizeof(p));
        auto* where = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(p.u64Buffer)) + parentOffset;
        memcpy(where, &value, sizeof(value));
    };
    // Skipped entirely when a binder was refused; fdUsed then stays 0 and all descriptors are
    // closed below.
    for (size_t i = 0; i < count && firstErr == OK; i++) {
        uint8_t* rec = data + parcel->mObjects[i].offset;
        uint32_t type = parcel->mObjects[i].type;
        if (type == OBJ_BUFFER) {
            BufferObject b;
            memcpy(&b, rec, sizeof(b));
            if (b.u32Flags & OBJF_NULL) {
                b.u64Buffer = 0;
            } else {
                // Advances exactly as flatten did. If one 16-byte buffer is followed by another,
                // they start at blob + 0 and blob + pad8(16).
                b.u64Buffer = reinterpret_cast<uintptr_t>(parcel->mOwned->blob + blobUsed);
                blobUsed += pad8(static_cast<size_t>(b.u64Length));
            }
            memcpy(rec, &b, sizeof(b));
            if (b.u32Flags & OBJF_HAS_PARENT) patchParent(b.u64Parent, b.u64ParentOffset, b.u64Buffer);
        } else if (type == OBJ_FDS) {
            FdsObject f;
            memcpy(&f, rec, sizeof(f));
            if (f.u32Flags & OBJF_NULL) {
                f.u64Handle = 0;
            } else {
                native_handle_t* h = native_handle_create(static_cast<int>(f.u32NumFds), static_cast<int>(f.u32NumInts));
                if (!h) {
                    firstErr = NO_MEMORY;
                    break;
                }
                // From here the handle owns these descriptors, and fdUsed marks how many have been
                // moved.
                for (uint32_t k = 0; k < f.u32NumFds; k++) h->data[k] = (*fds)[fdUsed++];
                if (f.u32NumInts) memcpy(&h->data[f.u32NumFds], parcel->mOwned->blob + blobUsed, f.u32NumInts * 4);
                blobUsed += pad8(f.u32NumInts * 4);
                parcel->mOwned->handles.push_back(h);
                f.u64Handle = reinterpret_cast<uintptr_t>(h);
            }
            memcpy(rec, &f, sizeof(f));
            if (f.u32Flags & OBJF_HAS_PARENT) patchParent(f.u64Parent, f.u64ParentOffset, f.u64Handle);
        }
    }
    // Closes only those not yet moved into a handle. Starting at 0 would close descriptors that
    // the handles still use, and releaseOwned would later close the same numbers again.
    closeAll(fdUsed);
    if (firstErr != OK) {
        // Releases the handles already built, with their descriptors, along with the blob and any
        // binders taken up.
        parcel->freeData();
        return firstErr;
    }
    parcel->mFlat.setDataPosition(0);
    return OK;
}

}  // namespace wire
}  // namespace hardware
}  // namespace android
