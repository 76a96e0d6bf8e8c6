// Value types of the HAL runtime.
#include <hidl/HidlSupport.h>

#include <log/log.h>

#include <cstdlib>
#include <cstring>

// libcutils' property lookup (its header needs the platform's property headers).
extern "C" int8_t property_get_bool(const char* key, int8_t default_value);

namespace android {
namespace hardware {

namespace {
// An empty string points here after default construction, a clear or a move, so its characters can
// be read without a null check. It is static storage and must never reach free(), which is why
// mOwnsBuffer is false whenever mBuffer is set to it.
const char kEmpty[] = "";
}  // namespace

const size_t hidl_string::kOffsetOfBuffer = offsetof(hidl_string, mBuffer);
const size_t hidl_handle::kOffsetOfNativeHandle = offsetof(hidl_handle, mHandle);
const size_t hidl_memory::kOffsetOfHandle = offsetof(hidl_memory, mHandle);
const size_t hidl_memory::kOffsetOfName = offsetof(hidl_memory, mName);

// The objects are sent as raw memory and read in place by the receiver, so these offsets belong to
// the wire layout. Moving a member stops the build here instead of breaking the exchange.
static_assert(hidl_string::kOffsetOfBuffer == 0, "hidl_string characters at 0");
static_assert(hidl_handle::kOffsetOfNativeHandle == 0, "hidl_handle pointer at 0");
static_assert(hidl_memory::kOffsetOfHandle == 0, "hidl_memory handle at 0");
static_assert(hidl_memory::kOffsetOfName == 24, "hidl_memory name at 24");
static_assert(offsetof(details::hidl_vec_raw, mSize) == 8, "hidl_vec count at 8");

// ------------------------------------------------------------------ hidl_string
hidl_string::hidl_string() : mBuffer(kEmpty), mSize(0), mOwnsBuffer(false) {}

hidl_string::~hidl_string() { clear(); }

hidl_string::hidl_string(const char* s) : hidl_string() {
    if (s != nullptr) copyFrom(s, strlen(s));
}

hidl_string::hidl_string(const char* s, size_t length) : hidl_string() {
    if (s != nullptr) copyFrom(s, length);
}

hidl_string::hidl_string(const std::string& s) : hidl_string() { copyFrom(s.data(), s.size()); }

hidl_string::hidl_string(const hidl_string& other) : hidl_string() { copyFrom(other.c_str(), other.size()); }

hidl_string::hidl_string(hidl_string&& other) noexcept : hidl_string() { moveFrom(std::move(other)); }

hidl_string& hidl_string::operator=(const hidl_string& other) {
    if (this != &other) {
        hidl_string tmp(other);
        clear();
        moveFrom(std::move(tmp));
    }
    return *this;
}

hidl_string& hidl_string::operator=(hidl_string&& other) noexcept {
    if (this != &other) {
        clear();
        moveFrom(std::move(other));
    }
    return *this;
}

hidl_string& hidl_string::operator=(const char* s) {
    // The copy is taken before clear(), because s may point into this string's own buffer, which
    // clear() frees.
    hidl_string tmp(s);
    clear();
    moveFrom(std::move(tmp));
    return *this;
}

hidl_string& hidl_string::operator=(const std::string& s) {
    hidl_string tmp(s);
    clear();
    moveFrom(std::move(tmp));
    return *this;
}

void hidl_string::copyFrom(const char* data, size_t size) {
    // mSize holds 32 bits, so a larger size ends the process instead of being cut to a wrong
    // count.
    LOG_ALWAYS_FATAL_IF(size >= UINT32_MAX, "hidl_string size %zu does not fit", size);
    // One byte more than the size, for the terminator: "abc" takes four bytes, and size 0 still
    // gets a buffer of its own.
    char* buf = static_cast<char*>(malloc(size + 1));
    LOG_ALWAYS_FATAL_IF(buf == nullptr, "hidl_string: out of memory");
    // Skipped for size 0, where data may be null and memcpy must not be given it.
    if (size) memcpy(buf, data, size);
    buf[size] = '\0';
    mBuffer = buf;
    mSize = static_cast<uint32_t>(size);
    mOwnsBuffer = true;
}

// Takes over the buffer and the duty to free it. It overwrites the members without freeing, so the
// target must be empty or cleared first; the source ends as a valid empty string.
void hidl_string::moveFrom(hidl_string&& other) {
    mBuffer = other.mBuffer.get();
    mSize = other.mSize;
    mOwnsBuffer = other.mOwnsBuffer;
    other.mOwnsBuffer = false;
    other.mBuffer = kEmpty;
    other.mSize = 0;
}

// Refers to the caller's characters without copying them, so they must outlive this string or its
// next change. No terminator is added.
void hidl_string::setToExternal(const char* data, size_t size) {
    LOG_ALWAYS_FATAL_IF(size >= UINT32_MAX, "hidl_string size %zu does not fit", size);
    clear();
    mBuffer = data;
    mSize = static_cast<uint32_t>(size);
    mOwnsBuffer = false;
}

void hidl_string::clear() {
    if (mOwnsBuffer) free(const_cast<char*>(mBuffer.get()));
    mBuffer = kEmpty;
    mSize = 0;
    mOwnsBuffer = false;
}

bool operator==(const hidl_string& a, const hidl_string& b) {
    // Compares by size and bytes, so text after an embedded NUL counts too.
    return a.size() == b.size() && memcmp(a.c_str(), b.c_str(), a.size()) == 0;
}
bool operator!=(const hidl_string& a, const hidl_string& b) { return !(a == b); }
bool operator==(const hidl_string& a, const char* b) {
    // A null pointer compares equal to an empty string.
    size_t n = b ? strlen(b) : 0;
    return a.size() == n && memcmp(a.c_str(), b ? b : "", n) == 0;
}
bool operator!=(const hidl_string& a, const char* b) { return !(a == b); }
bool operator<(const hidl_string& a, const hidl_string& b) {
    // Byte order with the sizes given, so embedded NULs take part and a prefix sorts first: "ab"
    // comes before "abc".
    return std::string(a.c_str(), a.size()) < std::string(b.c_str(), b.size());
}

// ------------------------------------------------------------------ hidl_handle
hidl_handle::hidl_handle() : mHandle(nullptr), mOwnsHandle(false) {}

hidl_handle::~hidl_handle() { freeHandle(); }

hidl_handle::hidl_handle(const native_handle_t* handle) : mHandle(handle), mOwnsHandle(false) {}

hidl_handle::hidl_handle(const hidl_handle& other) : hidl_handle() {
    if (other.mHandle.get() != nullptr) {
        // The clone duplicates the file descriptors, so the copy owns a separate set and must
        // close it, whether or not the source owned its own.
        mHandle = native_handle_clone(other.mHandle.get());
        LOG_ALWAYS_FATAL_IF(mHandle.get() == nullptr, "hidl_handle: cannot clone a native handle");
        mOwnsHandle = true;
    }
}

// Delegating to the default constructor first sets mOwnsHandle to false, so the assignment's
// freeHandle() finds nothing to free.
hidl_handle::hidl_handle(hidl_handle&& other) noexcept : hidl_handle() { *this = std::move(other); }

hidl_handle& hidl_handle::operator=(const hidl_handle& other) {
    if (this != &other) {
        hidl_handle tmp(other);
        *this = std::move(tmp);
    }
    return *this;
}

hidl_handle& hidl_handle::operator=(hidl_handle&& other) noexcept {
    if (this != &other) {
        freeHandle();
        mHandle = other.mHandle.get();
        mOwnsHandle = other.mOwnsHandle;
        // The source gives up both pointer and ownership, or the descriptors would be closed
        // twice.
        other.mHandle = nullptr;
        other.mOwnsHandle = false;
    }
    return *this;
}

hidl_handle& hidl_handle::operator=(const native_handle_t* handle) {
    freeHandle();
    mHandle = handle;
    mOwnsHandle = false;
    return *this;
}

// With shouldOwn the handle is closed and deleted by this object later; without it the caller
// keeps that duty and must keep the handle alive.
void hidl_handle::setTo(native_handle_t* handle, bool shouldOwn) {
    freeHandle();
    mHandle = handle;
    mOwnsHandle = shouldOwn;
}

void hidl_handle::freeHandle() {
    if (mOwnsHandle && mHandle.get() != nullptr) {
        native_handle_t* h = const_cast<native_handle_t*>(mHandle.get());
        // Closing releases the descriptors and deleting releases the memory; the close needs the
        // memory, so it goes first.
        native_handle_close(h);
        native_handle_delete(h);
    }
    mHandle = nullptr;
    mOwnsHandle = false;
}

namespace details {
bool debuggable() { return property_get_bool("ro.debuggable", 0) != 0; }
}  // namespace details

}  // namespace hardware
}  // namespace android
