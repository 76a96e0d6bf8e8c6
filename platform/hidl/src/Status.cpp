// Status and Return of the HAL runtime.
#include <hidl/Status.h>

#include <hwbinder/Parcel.h>
#include <log/log.h>

#include <sstream>

// Carries the outcome of a HAL call, both as a value in the process and as bytes in a parcel. A
// Status pairs an exception code with a transport error and a message, and its factories keep the
// two codes consistent, so that a transaction failure built from an exception code alone still
// names an error. The parcel functions write and read the same sequence of fields and bound the
// message length on both sides. The return_status class guards a result: it notes whether the
// status was looked at, logs a failure that is dropped and ends the process when a value is taken
// from a failed call.
#define LOG_TAG_STATUS "HidlStatus"

namespace android {
namespace hardware {

namespace {
// A message longer than this is cut when it is written; a longer one read is refused.
constexpr uint32_t kMaxStatusMessage = 4096;

const char* exceptionName(int32_t ex) {
    switch (ex) {
        case Status::EX_NONE: return "EX_NONE";
        case Status::EX_SECURITY: return "EX_SECURITY";
        case Status::EX_BAD_PARCELABLE: return "EX_BAD_PARCELABLE";
        case Status::EX_ILLEGAL_ARGUMENT: return "EX_ILLEGAL_ARGUMENT";
        case Status::EX_NULL_POINTER: return "EX_NULL_POINTER";
        case Status::EX_ILLEGAL_STATE: return "EX_ILLEGAL_STATE";
        case Status::EX_NETWORK_MAIN_THREAD: return "EX_NETWORK_MAIN_THREAD";
        case Status::EX_UNSUPPORTED_OPERATION: return "EX_UNSUPPORTED_OPERATION";
        case Status::EX_HAS_REPLY_HEADER: return "EX_HAS_REPLY_HEADER";
        case Status::EX_TRANSACTION_FAILED: return "EX_TRANSACTION_FAILED";
        default: return "EX_UNKNOWN";
    }
}
}  // namespace

Status::Status(int32_t exceptionCode, int32_t errorCode) : mException(exceptionCode), mErrorCode(errorCode) {}

Status::Status(int32_t exceptionCode, int32_t errorCode, const String8& message)
    : mException(exceptionCode), mErrorCode(errorCode), mMessage(message) {}

Status Status::fromExceptionCode(int32_t exceptionCode) {
    // A transaction failure must carry an error other than OK, so UNKNOWN_ERROR stands in when the
    // caller gives none; other exceptions carry 0.
    return Status(exceptionCode, exceptionCode == EX_TRANSACTION_FAILED ? UNKNOWN_ERROR : 0);
}

Status Status::fromExceptionCode(int32_t exceptionCode, const char* message) {
    return Status(exceptionCode, exceptionCode == EX_TRANSACTION_FAILED ? UNKNOWN_ERROR : 0,
                  String8(message ? message : ""));
}

Status Status::fromStatusT(status_t status) {
    Status s;
    s.setFromStatusT(status);
    return s;
}

void Status::setException(int32_t ex, const String8& message) {
    mException = ex;
    mErrorCode = ex == EX_TRANSACTION_FAILED ? UNKNOWN_ERROR : 0;
    mMessage = message;
}

// OK becomes EX_NONE, anything else a transaction failure carrying that error. Any earlier message
// is erased, so it cannot be read as belonging to the new status.
void Status::setFromStatusT(status_t status) {
    mException = (status == OK) ? EX_NONE : EX_TRANSACTION_FAILED;
    mErrorCode = status;
    mMessage = String8();
}

std::string Status::description() const {
    std::ostringstream out;
    if (mException == EX_NONE) {
        out << "No error";
    } else {
        out << "Status(" << exceptionName(mException) << "): '";
        // Only a transaction failure names its transport error: DEAD_OBJECT without a message
        // gives "Status(EX_TRANSACTION_FAILED): 'DEAD_OBJECT '", with the space kept before the
        // closing quote.
        if (mException == EX_TRANSACTION_FAILED) out << details::statusString(mErrorCode) << " ";
        out << mMessage.c_str() << "'";
    }
    return out.str();
}

std::string toString(const Status& status) { return status.description(); }

namespace details {
std::string statusString(status_t status) {
    switch (status) {
        case OK: return "OK";
        case UNKNOWN_ERROR: return "UNKNOWN_ERROR";
        case NO_MEMORY: return "NO_MEMORY";
        case INVALID_OPERATION: return "INVALID_OPERATION";
        case BAD_VALUE: return "BAD_VALUE";
        case BAD_TYPE: return "BAD_TYPE";
        case NAME_NOT_FOUND: return "NAME_NOT_FOUND";
        case PERMISSION_DENIED: return "PERMISSION_DENIED";
        case NO_INIT: return "NO_INIT";
        case ALREADY_EXISTS: return "ALREADY_EXISTS";
        case DEAD_OBJECT: return "DEAD_OBJECT";
        case FAILED_TRANSACTION: return "FAILED_TRANSACTION";
        case BAD_INDEX: return "BAD_INDEX";
        case NOT_ENOUGH_DATA: return "NOT_ENOUGH_DATA";
        case WOULD_BLOCK: return "WOULD_BLOCK";
        case TIMED_OUT: return "TIMED_OUT";
        case UNKNOWN_TRANSACTION: return "UNKNOWN_TRANSACTION";
        case FDS_NOT_ALLOWED: return "FDS_NOT_ALLOWED";
        case UNEXPECTED_NULL: return "UNEXPECTED_NULL";
        // A code without a name here stays readable by its number, so 7 gives "status 7".
        default: return "status " + std::to_string(status);
    }
}
}  // namespace details

status_t writeToParcel(const Status& s, Parcel* parcel) {
    status_t err = parcel->writeInt32(s.exceptionCode());
    // Success is the exception code alone, and the reader stops there too. The fields below exist
    // only for failures, so both functions must change together.
    if (err != OK || s.isOk()) return err;
    err = parcel->writeInt32(s.transactionError());
    if (err != OK) return err;
    uint32_t len = static_cast<uint32_t>(s.exceptionMessage().size());
    // A text of 5000 bytes is sent as its first 4096, because the reader would refuse the whole
    // status for a longer one.
    if (len > kMaxStatusMessage) len = kMaxStatusMessage;
    err = parcel->writeUint32(len);
    // An empty message ends with its length, with no bytes after it.
    if (err != OK || len == 0) return err;
    return parcel->write(s.exceptionMessage().c_str(), len);
}

// Reads what writeToParcel wrote. On an error return *s keeps its former value, because it is
// assigned only after all fields were read.
status_t readFromParcel(Status* s, const Parcel& parcel) {
    int32_t ex = 0;
    status_t err = parcel.readInt32(&ex);
    if (err != OK) return err;
    if (ex == Status::EX_NONE) {
        *s = Status::ok();
        return OK;
    }
    int32_t code = 0;
    uint32_t len = 0;
    if ((err = parcel.readInt32(&code)) != OK) return err;
    if ((err = parcel.readUint32(&len)) != OK) return err;
    // Checked before any text is touched, so a length claimed by the peer cannot ask for more than
    // the limit.
    if (len > kMaxStatusMessage) return BAD_VALUE;
    String8 message;
    if (len > 0) {
        const void* text = parcel.readInplace(len);
        if (text == nullptr) return NOT_ENOUGH_DATA;
        // The length is passed along because no terminator travels with the text; String8 makes
        // its own copy, independent of the parcel.
        message = String8(static_cast<const char*>(text), len);
    }
    if (ex == Status::EX_TRANSACTION_FAILED) {
        // A transport error named by the peer; never read as success.
        s->setFromStatusT(code == OK ? UNKNOWN_ERROR : code);
    } else {
        s->setException(ex, message);
    }
    return OK;
}

namespace details {

return_status& return_status::operator=(return_status&& other) noexcept {
    if (this != &other) {
        mStatus = other.mStatus;
        // The duty to check moves with the status: the source is marked as checked, so its
        // destructor does not log a failure that this object now answers for.
        mCheckedStatus = other.mCheckedStatus;
        other.mCheckedStatus = true;
    }
    return *this;
}

return_status::~return_status() {
    // The device ends the process here; on this host a dropped failure is logged so that
    // a caller that ignores a dead peer keeps running.
    if (!mCheckedStatus && !mStatus.isOk()) {
        __android_log_print(ANDROID_LOG_ERROR, LOG_TAG_STATUS,
                            "Failed HIDL return status not checked: %s", mStatus.description().c_str());
    }
}

void return_status::assertOk() const {
    // Marked first, because asking for this test is itself the check of the status.
    mCheckedStatus = true;
    if (!mStatus.isOk()) {
        __android_log_assert(nullptr, LOG_TAG_STATUS, "Attempted to retrieve value from failed HIDL call: %s",
                             mStatus.description().c_str());
    }
}

// Runs before a value is handed out. With a failed status there is no value to give, so the
// process ends with the status in the log.
void return_status::onValueRetrieval() const {
    if (!mStatus.isOk()) {
        __android_log_assert(nullptr, LOG_TAG_STATUS, "Attempted to retrieve value from failed HIDL call: %s",
                             mStatus.description().c_str());
    }
    mCheckedStatus = true;
}

}  // namespace details
}  // namespace hardware
}  // namespace android
