#include <binder/Parcel.h>

#include <cstring>

namespace android {

Parcel::Parcel() = default;
Parcel::~Parcel() = default;

status_t Parcel::appendFrom(const Parcel* parcel, size_t start, size_t len) {
    if (!parcel) return BAD_VALUE;
    return mFlat.appendFrom(parcel->mFlat, start, len);
}

status_t Parcel::writeInterfaceToken(const String16& interface) {
    size_t start = mFlat.dataPosition();
    status_t err;
    if ((err = mFlat.writeInt32(kStrictModePenaltyGather)) != OK || (err = mFlat.writeInt32(kUnsetWorkSource)) != OK ||
        (err = mFlat.writeInt32(kSystemHeader)) != OK || (err = mFlat.writeString16(interface)) != OK) {
        mFlat.setDataPosition(start);
        return err;
    }
    return OK;
}

bool Parcel::enforceInterface(const String16& interface) const {
    return enforceInterface(interface.string(), interface.size());
}

bool Parcel::enforceInterface(const char16_t* interface, size_t len) const {
    size_t start = mFlat.dataPosition();
    int32_t policy, workSource, header;
    if (mFlat.readInt32(&policy) == OK && mFlat.readInt32(&workSource) == OK && mFlat.readInt32(&header) == OK &&
        header == kSystemHeader) {
        size_t n = 0;
        const char16_t* s = mFlat.readString16Inplace(&n);
        if (s && interface && n == len && memcmp(s, interface, len * sizeof(char16_t)) == 0) return true;
    }
    mFlat.setDataPosition(start);
    return false;
}

namespace {
template <typename T>
T orZero(const flat::FlatData& f, status_t (flat::FlatData::*read)(T*) const) {
    T v{};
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
