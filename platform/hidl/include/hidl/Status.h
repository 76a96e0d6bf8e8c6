// HAL runtime: the status of a call and the Return holder of its value.
//
// A Status carries an exception code (EX_NONE for success), a transport error (for
// EX_TRANSACTION_FAILED) and a message. Taking the value of a failed Return ends the
// process, as on the device; callers check isOk() first.
#pragma once

#include <utils/Errors.h>
#include <utils/String8.h>

#include <cstdint>
#include <string>
#include <utility>

namespace android {
namespace hardware {

class Parcel;

class Status final {
public:
    enum Exception : int32_t {
        EX_NONE = 0,
        EX_SECURITY = -1,
        EX_BAD_PARCELABLE = -2,
        EX_ILLEGAL_ARGUMENT = -3,
        EX_NULL_POINTER = -4,
        EX_ILLEGAL_STATE = -5,
        EX_NETWORK_MAIN_THREAD = -6,
        EX_UNSUPPORTED_OPERATION = -7,
        EX_HAS_REPLY_HEADER = -128,
        EX_TRANSACTION_FAILED = -129,
    };

    static Status ok() { return Status(); }
    static Status fromExceptionCode(int32_t exceptionCode);
    static Status fromExceptionCode(int32_t exceptionCode, const char* message);
    static Status fromStatusT(status_t status);

    Status() = default;
    ~Status() = default;
    Status(const Status&) = default;
    Status(Status&&) = default;
    Status& operator=(const Status&) = default;
    Status& operator=(Status&&) = default;

    void setException(int32_t ex, const String8& message);
    // A transport error: EX_TRANSACTION_FAILED carrying the error, or success for OK.
    void setFromStatusT(status_t status);

    int32_t exceptionCode() const { return mException; }
    const String8& exceptionMessage() const { return mMessage; }
    status_t transactionError() const { return mException == EX_TRANSACTION_FAILED ? mErrorCode : OK; }
    bool isOk() const { return mException == EX_NONE; }

    std::string description() const;

private:
    Status(int32_t exceptionCode, int32_t errorCode);
    Status(int32_t exceptionCode, int32_t errorCode, const String8& message);

    int32_t mException = EX_NONE;
    int32_t mErrorCode = 0;
    String8 mMessage;
};

std::string toString(const Status& status);

namespace details {
// A transport error's name ("DEAD_OBJECT", ...) or its number.
std::string statusString(status_t status);
}  // namespace details

// Written first into every two-way reply. Layout: int32 exception; when not EX_NONE,
// int32 transport error, then the message as a uint32 length and a buffer of that many
// bytes (no buffer for an empty message).
status_t writeToParcel(const Status& status, Parcel* parcel);
status_t readFromParcel(Status* status, const Parcel& parcel);

namespace details {

class return_status {
public:
    return_status() = default;
    return_status(const Status& s) : mStatus(s) {}  // NOLINT(implicit)
    return_status(const return_status&) = delete;
    return_status& operator=(const return_status&) = delete;
    return_status(return_status&& other) noexcept { *this = std::move(other); }
    return_status& operator=(return_status&& other) noexcept;
    ~return_status();

    bool isOk() const {
        mCheckedStatus = true;
        return mStatus.isOk();
    }
    bool isDeadObject() const { return mStatus.transactionError() == DEAD_OBJECT; }
    // Ends the process when the status is not success.
    void assertOk() const;
    std::string description() const { return mStatus.description(); }
    // The status, marked as seen.
    const Status& getStatus() const {
        mCheckedStatus = true;
        return mStatus;
    }

protected:
    // Called before the value is taken: a failed status ends the process.
    void onValueRetrieval() const;

private:
    Status mStatus{};
    mutable bool mCheckedStatus = false;
};

}  // namespace details

template <typename T>
class Return : public details::return_status {
public:
    Return(T v) : details::return_status(), mVal{v} {}  // NOLINT(implicit)
    Return(Status s) : details::return_status(s), mVal{} {}  // NOLINT(implicit)
    Return(Return&& other) noexcept = default;
    Return& operator=(Return&& other) noexcept = default;
    ~Return() = default;

    operator T() const { return withDefault(); }
    T withDefault(T def) const { return isOk() ? mVal : def; }
    T withDefault() const {
        onValueRetrieval();
        return mVal;
    }

private:
    T mVal;
};

template <>
class Return<void> : public details::return_status {
public:
    Return() : details::return_status() {}
    Return(const Status& s) : details::return_status(s) {}  // NOLINT(implicit)
    Return(Return&&) noexcept = default;
    Return& operator=(Return&&) noexcept = default;
    ~Return() = default;
};

inline Return<void> Void() { return Return<void>(); }

}  // namespace hardware
}  // namespace android
