// HAL runtime: the value types that cross the hardware binder (strings, vectors, arrays,
// native handles, shared memory) and the death recipient of the HAL interfaces.
//
// Every type here has the layout the wire expects in this 32-bit build; the sizes are
// pinned below because the peer reads the same bytes in place.
#pragma once

#include <cutils/native_handle.h>
#include <utils/RefBase.h>
#include <utils/StrongPointer.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

namespace android {
namespace hidl {
namespace base {
namespace V1_0 {
struct IBase;
}  // namespace V1_0
}  // namespace base
}  // namespace hidl

namespace hardware {

namespace details {

// A pointer widened to 64 bits so that the field has the same size and place on every
// ABI; the upper half stays zero in a 32-bit process.
template <typename T>
union alignas(8) hidl_pointer {
    hidl_pointer() : _pad(0) {}
    hidl_pointer(T* ptr) : _pad(0) { mPointer = ptr; }  // NOLINT(implicit)
    hidl_pointer& operator=(T* ptr) {
        _pad = 0;
        mPointer = ptr;
        return *this;
    }
    operator T*() const { return mPointer; }
    T* get() const { return mPointer; }
    T* operator->() const { return mPointer; }
    T& operator[](size_t index) const { return mPointer[index]; }

    T* mPointer;
    uint64_t _pad;
};
static_assert(sizeof(hidl_pointer<char>) == 8, "hidl_pointer is 8 bytes on the wire");

// Fixes received objects in place (see HidlBinderSupport.h).
struct HidlInPlace;

// The layout every hidl_vec<T> shares: element pointer, count, ownership flag.
struct hidl_vec_raw {
    hidl_pointer<uint8_t> mBuffer;
    uint32_t mSize;
    bool mOwnsBuffer;
};
static_assert(sizeof(hidl_vec_raw) == 16, "hidl_vec is 16 bytes on the wire");

}  // namespace details

// ------------------------------------------------------------------ hidl_string
struct hidl_string {
    hidl_string();
    ~hidl_string();
    hidl_string(const char* s);  // NOLINT(implicit)
    hidl_string(const char* s, size_t length);
    hidl_string(const std::string& s);  // NOLINT(implicit)
    hidl_string(const hidl_string& other);
    hidl_string(hidl_string&& other) noexcept;

    hidl_string& operator=(const hidl_string& other);
    hidl_string& operator=(hidl_string&& other) noexcept;
    hidl_string& operator=(const char* s);
    hidl_string& operator=(const std::string& s);

    const char* c_str() const { return mBuffer.get(); }
    size_t size() const { return mSize; }
    bool empty() const { return mSize == 0; }
    operator std::string() const { return std::string(c_str(), size()); }

    // Points at characters that the caller keeps alive (size bytes plus a NUL).
    void setToExternal(const char* data, size_t size);
    void clear();

    // Offset of the character pointer inside the object: where the embedded buffer of
    // the characters is patched in by the receiver.
    static const size_t kOffsetOfBuffer;

private:
    friend struct details::HidlInPlace;
    void copyFrom(const char* data, size_t size);
    void moveFrom(hidl_string&& other);

    details::hidl_pointer<const char> mBuffer;
    uint32_t mSize;
    bool mOwnsBuffer;
};
static_assert(sizeof(hidl_string) == 16, "hidl_string is 16 bytes on the wire");
static_assert(alignof(hidl_string) == 8, "hidl_string keeps the device alignment");

bool operator==(const hidl_string& a, const hidl_string& b);
bool operator!=(const hidl_string& a, const hidl_string& b);
bool operator==(const hidl_string& a, const char* b);
bool operator!=(const hidl_string& a, const char* b);
bool operator<(const hidl_string& a, const hidl_string& b);

// ------------------------------------------------------------------ hidl_vec
template <typename T>
struct hidl_vec {
    using value_type = T;

    hidl_vec() : mBuffer(nullptr), mSize(0), mOwnsBuffer(true) {}
    explicit hidl_vec(size_t size) : hidl_vec() { resize(size); }
    hidl_vec(std::initializer_list<T> list) : hidl_vec() {
        resize(list.size());
        std::copy(list.begin(), list.end(), data());
    }
    hidl_vec(const std::vector<T>& v) : hidl_vec() { copyFrom(v.data(), v.size()); }  // NOLINT
    hidl_vec(const hidl_vec& other) : hidl_vec() { copyFrom(other.data(), other.size()); }
    hidl_vec(hidl_vec&& other) noexcept : hidl_vec() { moveFrom(std::move(other)); }
    ~hidl_vec() { release(); }

    hidl_vec& operator=(const hidl_vec& other) {
        if (this != &other) {
            hidl_vec tmp(other);
            release();
            moveFrom(std::move(tmp));
        }
        return *this;
    }
    hidl_vec& operator=(hidl_vec&& other) noexcept {
        if (this != &other) {
            release();
            moveFrom(std::move(other));
        }
        return *this;
    }
    hidl_vec& operator=(const std::vector<T>& v) { return *this = hidl_vec(v); }
    hidl_vec& operator=(std::initializer_list<T> list) { return *this = hidl_vec(list); }
    operator std::vector<T>() const { return std::vector<T>(begin(), end()); }

    // Refers to elements that the caller keeps alive; the vector never frees them.
    void setToExternal(T* data, size_t size, bool shouldOwn = false) {
        release();
        mBuffer = data;
        mSize = static_cast<uint32_t>(size);
        mOwnsBuffer = shouldOwn;
    }

    T* data() { return mBuffer.get(); }
    const T* data() const { return mBuffer.get(); }
    size_t size() const { return mSize; }
    T& operator[](size_t i) { return mBuffer.get()[i]; }
    const T& operator[](size_t i) const { return mBuffer.get()[i]; }
    T* begin() { return data(); }
    T* end() { return data() + mSize; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + mSize; }

    void resize(size_t size) {
        T* fresh = size ? new T[size]() : nullptr;
        size_t keep = std::min<size_t>(size, mSize);
        for (size_t i = 0; i < keep; ++i) fresh[i] = std::move(mBuffer.get()[i]);
        release();
        mBuffer = fresh;
        mSize = static_cast<uint32_t>(size);
        mOwnsBuffer = true;
    }

    bool operator==(const hidl_vec& o) const { return std::equal(begin(), end(), o.begin(), o.end()); }
    bool operator!=(const hidl_vec& o) const { return !(*this == o); }

    static const size_t kOffsetOfBuffer = 0;

private:
    void release() {
        if (mOwnsBuffer) delete[] mBuffer.get();
        mBuffer = nullptr;
        mSize = 0;
        mOwnsBuffer = true;
    }
    void copyFrom(const T* src, size_t n) {
        T* fresh = n ? new T[n] : nullptr;
        for (size_t i = 0; i < n; ++i) fresh[i] = src[i];
        mBuffer = fresh;
        mSize = static_cast<uint32_t>(n);
        mOwnsBuffer = true;
    }
    void moveFrom(hidl_vec&& other) {
        mBuffer = other.mBuffer.get();
        mSize = other.mSize;
        mOwnsBuffer = other.mOwnsBuffer;
        other.mBuffer = nullptr;
        other.mSize = 0;
        other.mOwnsBuffer = true;
    }

    details::hidl_pointer<T> mBuffer;
    uint32_t mSize;
    bool mOwnsBuffer;
};
static_assert(sizeof(hidl_vec<int>) == sizeof(details::hidl_vec_raw), "hidl_vec layout");

// ------------------------------------------------------------------ hidl_array
template <typename T, size_t N>
struct hidl_array {
    hidl_array() : mBuffer() {}
    explicit hidl_array(const T* src) { std::copy(src, src + N, mBuffer); }
    T* data() { return mBuffer; }
    const T* data() const { return mBuffer; }
    T& operator[](size_t i) { return mBuffer[i]; }
    const T& operator[](size_t i) const { return mBuffer[i]; }
    static constexpr size_t size() { return N; }
    bool operator==(const hidl_array& o) const { return std::equal(mBuffer, mBuffer + N, o.mBuffer); }
    bool operator!=(const hidl_array& o) const { return !(*this == o); }

private:
    T mBuffer[N];
};

// ------------------------------------------------------------------ hidl_handle
struct hidl_handle {
    hidl_handle();
    ~hidl_handle();
    hidl_handle(const native_handle_t* handle);  // NOLINT(implicit): refers, never owns
    hidl_handle(const hidl_handle& other);       // clones the handle (dup'ed fds), owns them
    hidl_handle(hidl_handle&& other) noexcept;
    hidl_handle& operator=(const hidl_handle& other);
    hidl_handle& operator=(hidl_handle&& other) noexcept;
    hidl_handle& operator=(const native_handle_t* handle);

    // shouldOwn: the handle's fds are closed and it is freed with this object.
    void setTo(native_handle_t* handle, bool shouldOwn = false);
    const native_handle_t* getNativeHandle() const { return mHandle.get(); }
    const native_handle_t* operator->() const { return mHandle.get(); }
    operator const native_handle_t*() const { return mHandle.get(); }

    static const size_t kOffsetOfNativeHandle;

private:
    friend struct details::HidlInPlace;
    void freeHandle();

    details::hidl_pointer<const native_handle_t> mHandle;
    bool mOwnsHandle;
};
static_assert(sizeof(hidl_handle) == 16, "hidl_handle is 16 bytes on the wire");

// ------------------------------------------------------------------ hidl_memory
struct hidl_memory {
    hidl_memory() : mHandle(), mSize(0), mName() {}
    // Refers to the handle (not owned), like the platform's constructor.
    hidl_memory(const hidl_string& name, const native_handle_t* handle, size_t size)
        : mHandle(handle), mSize(size), mName(name) {}
    hidl_memory(const hidl_string& name, hidl_handle&& handle, size_t size)
        : mHandle(std::move(handle)), mSize(size), mName(name) {}
    hidl_memory(const hidl_memory& other) = default;  // clones the handle
    hidl_memory(hidl_memory&& other) noexcept = default;
    hidl_memory& operator=(const hidl_memory& other) = default;
    hidl_memory& operator=(hidl_memory&& other) noexcept = default;

    const native_handle_t* handle() const { return mHandle.getNativeHandle(); }
    const hidl_handle& hidlHandle() const { return mHandle; }
    const hidl_string& name() const { return mName; }
    uint64_t size() const { return mSize; }

    static const size_t kOffsetOfHandle;
    static const size_t kOffsetOfName;

private:
    hidl_handle mHandle;
    alignas(8) uint64_t mSize;
    hidl_string mName;
};
static_assert(sizeof(hidl_memory) == 40, "hidl_memory is 40 bytes on the wire");

// ------------------------------------------------------------------ death recipients
// A client's recipient of the death of a remote interface object.
struct hidl_death_recipient : public virtual RefBase {
    virtual void serviceDied(uint64_t cookie, const wp<::android::hidl::base::V1_0::IBase>& who) = 0;
};

// The version of a package ("1.0"): major and minor.
struct hidl_version {
    constexpr hidl_version(uint16_t major, uint16_t minor) : mMajor(major), mMinor(minor) {}
    constexpr uint16_t get_major() const { return mMajor; }
    constexpr uint16_t get_minor() const { return mMinor; }

private:
    uint16_t mMajor;
    uint16_t mMinor;
};

namespace details {
// Whether the process may hand out its own pid and object addresses in debug answers.
bool debuggable();
}  // namespace details

}  // namespace hardware
}  // namespace android
