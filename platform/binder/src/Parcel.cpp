/*
 * Puts the binder parcel on top of a transport parcel. Plain values go through mFlat, the flat
 * view of that parcel's data, while binders and descriptors go through mHw, so both share one
 * buffer and one position. Binders are converted by binderobj on the way in and out, and a
 * descriptor travels as a native handle holding one fd. The parcel keeps those handles, and the
 * descriptors it owns, until freeData.
 */
#include <binder/Parcel.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include <binder/IBinder.h>

#include "Objects.h"

namespace android {

Parcel::Parcel() : mHw(&mOwn), mFlat(hardware::ParcelAccess::flat(mOwn)) {}
// Borrowed form: mHw and mFlat both point at the caller's parcel, which must outlive this object.
Parcel::Parcel(hardware::Parcel* borrowed) : mHw(borrowed), mFlat(hardware::ParcelAccess::flat(*borrowed)) {}

Parcel::~Parcel() { freeData(); }

// The transport parcel is emptied before the handles written into it are deleted.
// native_handle_delete frees just the struct, so descriptors taken over by the parcel are closed
// separately and the caller's own stay open.
void Parcel::freeData() {
    mHw->freeData();
    for (native_handle_t* h : mFdHandles) native_handle_delete(h);
    mFdHandles.clear();
    for (int fd : mOwnedFds) close(fd);
    mOwnedFds.clear();
}

status_t Parcel::setData(const uint8_t* buffer, size_t len) {
    freeData();
    return mFlat.setData(buffer, len);
}

status_t Parcel::appendFrom(const Parcel* parcel, size_t start, size_t len) {
    if (!parcel) return BAD_VALUE;
    // A range holding an object is refused before anything is appended, since a flat copy would
    // carry the bytes without the object.
    if (hardware::ParcelAccess::hasObjectIn(*parcel->mHw, start, len)) return BAD_VALUE;
    return mFlat.appendFrom(parcel->mFlat, start, len);
}

status_t Parcel::writeStrongBinder(const sp<IBinder>& val) {
    sp<hardware::IBinder> carried;
    status_t err = binderobj::toTransport(val, &carried);
    if (err != OK) return err;
    return mHw->writeStrongBinder(carried);
}

status_t Parcel::readNullableStrongBinder(sp<IBinder>* val) const {
    sp<hardware::IBinder> carried;
    status_t err = mHw->readNullableStrongBinder(&carried);
    if (err != OK) return err;
    *val = binderobj::fromTransport(carried);
    return OK;
}

status_t Parcel::readStrongBinder(sp<IBinder>* val) const {
    status_t err = readNullableStrongBinder(val);
    // The nullable read accepts a null binder; this one turns it into an error.
    if (err == OK && *val == nullptr) return UNEXPECTED_NULL;
    return err;
}

sp<IBinder> Parcel::readStrongBinder() const {
    sp<IBinder> b;
    readNullableStrongBinder(&b);
    return b;
}

status_t Parcel::writeFileDescriptor(int fd, bool takeOwnership) {
    if (fd < 0) {
        return BAD_VALUE;
    }
    native_handle_t* h = native_handle_create(1, 0);
    if (!h) {
        if (takeOwnership) close(fd);
        return NO_MEMORY;
    }
    h->data[0] = fd;
    // The handle is written without duplication, so it and any owned fd are recorded here and live
    // until freeData.
    mFdHandles.push_back(h);
    if (takeOwnership) mOwnedFds.push_back(fd);
    return mHw->writeNativeHandleNoDup(h);
}

status_t Parcel::writeDupFileDescriptor(int fd) {
    int d = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (d < 0) return -errno;
    // The duplicate is handed over as owned, so it is closed even when no handle can be allocated.
    return writeFileDescriptor(d, true);
}

int Parcel::readFileDescriptor() const {
    const native_handle_t* h = nullptr;
    size_t pos = mFlat.dataPosition();
    status_t err = mHw->readNativeHandleNoDup(&h);
    // A null handle counts as a wrong item here, not as a missing descriptor.
    if (err != OK) return err == UNEXPECTED_NULL ? BAD_TYPE : err;
    if (h->numFds != 1 || h->numInts != 0) {
        mFlat.setDataPosition(pos);
        return BAD_TYPE;
    }
    // The descriptor still belongs to the parcel; a caller that wants to keep it must duplicate
    // it.
    return h->data[0];
}

status_t Parcel::writeInterfaceToken(const String16& interface) {
    size_t start = mFlat.dataPosition();
    status_t err;
    if ((err = mFlat.writeInt32(kStrictModePenaltyGather)) != OK || (err = mFlat.writeInt32(kUnsetWorkSource)) != OK ||
        (err = mFlat.writeInt32(kSystemHeader)) != OK || (err = mFlat.writeString16(interface)) != OK) {
        // Rewinds, so a half-written token is not followed by arguments.
        mFlat.setDataPosition(start);
        return err;
    }
    return OK;
}

bool Parcel::enforceInterface(const String16& interface) const {
    return enforceInterface(interface.string(), interface.size());
}

bool Parcel::enforceInterface(const char16_t* interface, size_t len) const {
    // Reads in the order writeInterfaceToken writes. Policy and work source are read just to step
    // over them. On a match the position stays at the first argument; otherwise it returns to the
    // start.
    size_t start = mFlat.dataPosition();
    int32_t policy, workSource, header;
    if (mFlat.readInt32(&policy) == OK && mFlat.readInt32(&workSource) == OK && mFlat.readInt32(&header) == OK &&
        header == kSystemHeader) {
        size_t n = 0;
        const char16_t* s = mFlat.readString16Inplace(&n);
        // Lengths are in char16_t units and must agree before memcmp: 13 units for kv.test.IPeer
        // compare 26 bytes.
        if (s && interface && n == len && memcmp(s, interface, len * sizeof(char16_t)) == 0) return true;
    }
    mFlat.setDataPosition(start);
    return false;
}

namespace {
template <typename T>
T orZero(const flat::FlatData& f, status_t (flat::FlatData::*read)(T*) const) {
    T v{};
    // A failed read gives zero, which looks the same as a stored zero.
    return (f.*read)(&v) == OK ? v : T{};
}
}  // namespace

int32_t Parcel::readInt32() const { return orZero<int32_t>(mFlat, &flat::FlatData::readInt32); }
uint32_t Parcel::readUint32() const { return orZero<uint32_t>(mFlat, &flat::FlatData::readUint32); }
int64_t Parcel::readInt64() const { return orZero<int64_t>(mFlat, &flat::FlatData::readInt64); }
uint64_t Parcel::readUint64() const { return orZero<uint64_t>(mFlat, &flat::FlatData::readUint64); }
float Parcel::readFloat() const { return orZero<float>(mFlat, &flat::FlatData::readFloat); }
double Parcel::readDouble() const { return orZero<double>(mFlat, &flat::FlatData::readDouble); }

String16 Parcel::readString16() const {
    String16 s;
    if (mFlat.readString16(&s) != OK) return String16();
    return s;
}

}  // namespace android
