// IBase's defaults, the base stub (BnHwBase) and the base proxy (BpHwBase).
#include <android/hidl/base/1.0/BnHwBase.h>
#include <android/hidl/base/1.0/BpHwBase.h>
#include <android/hidl/base/1.0/IBase.h>

#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlTransportConstants.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/Static.h>
#include <hidl/ServiceManagement.h>
#include <hwbinder/IInterface.h>
#include <log/log.h>
#include <utils/misc.h>

#include <cstdint>

namespace android {
namespace hidl {
namespace base {
namespace V1_0 {

using ::android::hardware::hidl_array;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Parcel;
using ::android::hardware::Return;
using ::android::hardware::Status;
using ::android::hardware::Void;

namespace {
// Supplies the default answers of an IBase object, the stub that serves these calls to other
// processes and the proxy that makes them. A proxy call writes the interface token, then its
// arguments; onTransact picks a handler by code, which checks the token, asks the implementation
// or the stub itself, and writes a status followed by the result. Both sides share the wire
// helpers, so a write helper and its read twin must change together. What a read helper yields
// points into the parcel and must not outlive it. Stubs are found through the shared table gBnMap,
// and death links are kept by the proxy.
constexpr const char kBaseTag[] = "android.hidl.base@1.0::Base";
using HashChain = hidl_vec<hidl_array<uint8_t, 32>>;
}  // namespace

// One pointer with three uses: the token text that both sides must agree on, the key of the stub
// factory, and the address that checkSubclass compares.
const char* IBase::descriptor = "android.hidl.base@1.0::IBase";
// SHA-256 of the normalised text of platform/hidl/IBase.hal (checked by the runtime tests).
const uint8_t IBase::kInterfaceHash[32] = {
        0x12, 0x88, 0x3a, 0x7b, 0xc3, 0x92, 0xca, 0x24, 0x12, 0xaa, 0xcd, 0xa3, 0xd4, 0x38, 0xe9, 0x81,
        0xf8, 0x95, 0xc9, 0xf7, 0x47, 0xf4, 0x91, 0x43, 0xcb, 0x8e, 0x58, 0xee, 0x21, 0x11, 0x1f, 0xfd};

// A plain IBase object is served by the base stub itself.
__attribute__((constructor)) static void registerBaseStubFactory() {
    ::android::hardware::details::getBnConstructorMap().set(
            IBase::descriptor, [](void* iIntf) -> sp<::android::hardware::IBinder> {
                // The pointer must have become void* from an IBase*, as getOrCreateCachedBinder
                // does it. Casting from another base of the object could give a different address,
                // and this cast could not correct it.
                return new BnHwBase(static_cast<IBase*>(iIntf));
            });
}

// ------------------------------------------------------------------ IBase defaults
Return<void> IBase::interfaceChain(interfaceChain_cb _hidl_cb) {
    // The braces build a one-element temporary that lives until the callback returns, so a
    // receiver that wants to keep the names must copy them.
    _hidl_cb({IBase::descriptor});
    return Void();
}

Return<void> IBase::debug(const hidl_handle&, const hidl_vec<hidl_string>&) { return Void(); }

// getOrCreateCachedBinder uses this answer to look up a stub factory. For a plain object the name
// is the key registered above, so the lookup yields a BnHwBase.
Return<void> IBase::interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) {
    _hidl_cb(IBase::descriptor);
    return Void();
}

// The chain has one hash, at the same index as the one name that interfaceChain reports.
Return<void> IBase::getHashChain(getHashChain_cb _hidl_cb) {
    _hidl_cb({hidl_array<uint8_t, 32>(kInterfaceHash)});
    return Void();
}

Return<void> IBase::setHALInstrumentation() { return Void(); }

// Registers nothing and ignores the cookie; the result just tells whether a recipient was given.
// The proxy overrides this with a real link to the remote binder.
Return<bool> IBase::linkToDeath(const sp<::android::hardware::hidl_death_recipient>& recipient, uint64_t) {
    return recipient != nullptr;
}

Return<void> IBase::ping() { return Void(); }

// Placeholder values for an object asked directly, with no stub in between: pid -1 and pointer 0.
// A call that arrives through onTransact is answered by BnHwBase::getDebugInfo instead.
Return<void> IBase::getDebugInfo(getDebugInfo_cb _hidl_cb) {
    DebugInfo info = {};
    info.pid = -1;
    info.ptr = 0;
    info.arch = DebugInfo::Architecture::IS_32BIT;
    _hidl_cb(info);
    return Void();
}

Return<void> IBase::notifySyspropsChanged() {
    ::android::report_sysprop_change();
    return Void();
}

Return<bool> IBase::unlinkToDeath(const sp<::android::hardware::hidl_death_recipient>& recipient) {
    return recipient != nullptr;
}

// Each IBase reference already has the wanted type, so no interface chain is queried, the flag is
// ignored and a null parent comes back as null.
Return<sp<IBase>> IBase::castFrom(const sp<IBase>& parent, bool) { return parent; }

// ------------------------------------------------------------------ wire helpers
namespace {

// Writes three layers: the vector header, the array of hidl_string objects it points to, and the
// characters of each string. For {"abc", "de"} that makes a header, an array of two objects, then
// buffers of 4 and 3 bytes, as each string carries its NUL. An empty vector skips the loop.
status_t writeStringVec(Parcel* p, const hidl_vec<hidl_string>& v) {
    size_t parent = 0, child = 0;
    status_t err = p->writeBuffer(&v, sizeof(v), &parent);
    if (err != OK) return err;
    err = ::android::hardware::writeEmbeddedToParcel(v, p, parent, 0, &child);
    for (size_t i = 0; err == OK && i < v.size(); ++i) {
        // The characters hang off the array buffer (child), not the header (parent), so the offset
        // is that of string i inside the array: 0 for the first, sizeof(hidl_string) for the
        // second.
        err = ::android::hardware::writeEmbeddedToParcel(v[i], p, child, i * sizeof(hidl_string));
    }
    return err;
}

// Reads the layers in the order writeStringVec wrote them. On success *out points into the
// parcel's storage; on failure it may already be set, so callers must test the status before using
// it.
status_t readStringVec(const Parcel& p, const hidl_vec<hidl_string>** out) {
    size_t parent = 0, child = 0;
    status_t err = p.readBuffer(sizeof(**out), &parent, reinterpret_cast<const void**>(out));
    if (err != OK) return err;
    err = ::android::hardware::readEmbeddedFromParcel(**out, p, parent, 0, &child);
    for (size_t i = 0; err == OK && i < (*out)->size(); ++i) {
        err = ::android::hardware::readEmbeddedFromParcel((**out)[i], p, child, i * sizeof(hidl_string));
    }
    return err;
}

// Two buffers: the hidl_string object, then its characters with the NUL. The base descriptor has
// 28 characters, so its second buffer is 29 bytes long.
status_t writeString(Parcel* p, const hidl_string& s) {
    size_t parent = 0;
    status_t err = p->writeBuffer(&s, sizeof(s), &parent);
    if (err != OK) return err;
    return ::android::hardware::writeEmbeddedToParcel(s, p, parent, 0);
}

status_t readString(const Parcel& p, const hidl_string** out) {
    size_t parent = 0;
    status_t err = p.readBuffer(sizeof(**out), &parent, reinterpret_cast<const void**>(out));
    if (err != OK) return err;
    return ::android::hardware::readEmbeddedFromParcel(**out, p, parent, 0);
}

// The hashes are plain 32-byte arrays without pointers of their own, so the vector's element
// buffer carries them whole and no loop per element is needed, unlike in writeStringVec. A chain
// of one hash embeds 32 bytes.
status_t writeHashChain(Parcel* p, const HashChain& v) {
    size_t parent = 0, child = 0;
    status_t err = p->writeBuffer(&v, sizeof(v), &parent);
    if (err != OK) return err;
    return ::android::hardware::writeEmbeddedToParcel(v, p, parent, 0, &child);
}

status_t readHashChain(const Parcel& p, const HashChain** out) {
    size_t parent = 0, child = 0;
    status_t err = p.readBuffer(sizeof(**out), &parent, reinterpret_cast<const void**>(out));
    if (err != OK) return err;
    return ::android::hardware::readEmbeddedFromParcel(**out, p, parent, 0, &child);
}

// Runs impl's callback-form operation; the callback writes the reply and sends it once.
template <typename Call, typename Write>
status_t serveWithCallback(const char* method, Parcel* reply, ::android::hardware::IBinder::TransactCallback cb,
                           Call call, Write write) {
    // Both variables are set from inside the callback, which the implementation has to run before
    // its method returns; they are captured by reference and checked right after.
    bool called = false;
    status_t err = OK;
    Return<void> ret = call([&](const auto& result) {
        // By now the first call has filled the reply and may have sent it, so a second result
        // could only corrupt it. The process is aborted instead.
        if (called) {
            __android_log_assert(nullptr, kBaseTag, "%s: _hidl_cb called a second time, but must be called once.", method);
        }
        called = true;
        // The status goes first because the proxy reads it before deciding whether a result
        // follows.
        err = ::android::hardware::writeToParcel(Status::ok(), reply);
        if (err == OK) err = write(result);
        // Without a receiver the finished reply is simply left in the parcel. After a failed write
        // nothing is sent, and the error goes back through onTransact.
        if (err == OK && cb) {
            reply->setDataPosition(0);  // read from the start when served in-process
            cb(*reply);
        }
    });
    // A served implementation must return an OK Return; a transport error stored in it stops the
    // process here, before the check for a missing callback.
    ret.assertOk();
    if (!called) __android_log_assert(nullptr, kBaseTag, "%s: _hidl_cb not called, but must be called once.", method);
    return err;
}

}  // namespace

// ------------------------------------------------------------------ BnHwBase
BnHwBase::BnHwBase(const sp<IBase>& _hidl_impl) : BnHwBase(_hidl_impl, "android.hidl.base@1.0", "IBase") {}

// Takes the package and interface names as parameters for the instrumentor; the shorter
// constructor passes the base interface's own.
BnHwBase::BnHwBase(const sp<IBase>& _hidl_impl, const std::string& HidlInstrumentor_package,
                   const std::string& HidlInstrumentor_interface)
    : ::android::hardware::details::HidlInstrumentor(HidlInstrumentor_package, HidlInstrumentor_interface),
      _hidl_mImpl(_hidl_impl) {
    // Scheduling policy and the request for the caller's security context are looked up by
    // implementation object and copied into the binder once. They have to be set on the
    // implementation before its stub is made, as this constructor does not look again.
    auto prio = ::android::hardware::details::getMinSchedulerPolicy(_hidl_impl);
    setMinSchedulerPolicy(prio.sched_policy, prio.prio);
    setRequestingSid(::android::hardware::details::getRequestingSid(_hidl_impl));
}

// Removes the stub's own entry from the table of cached stubs. This takes the table's lock, so a
// stub must not lose its last reference while that lock is held.
BnHwBase::~BnHwBase() {
    const IBase* key = _hidl_mImpl.get();
    BHwBinder* self = this;
    ::android::hardware::details::gBnMap->locked([&](std::map<const IBase*, wp<BHwBinder>>& map) {
        auto it = map.find(key);
        // The entry may belong to another stub. If stub A is dying, getOrCreateCachedBinder fails
        // to promote it and stores stub B under the same key; A's destructor must then leave B's
        // entry alone. The raw pointer is compared because A can no longer be promoted.
        if (it != map.end() && it->second.unsafe_get() == self) map.erase(it);
        return 0;
    });
}

// Compares addresses, not text: an equal string stored elsewhere does not match.
bool BnHwBase::checkSubclass(const void* subclassID) const { return subclassID == IBase::descriptor; }

Return<void> BnHwBase::ping() { return Void(); }

// Describes the stub and its process, not the implementation. The pointer is the stub's address,
// and it is given out only where debuggable() holds; otherwise it is 0.
Return<void> BnHwBase::getDebugInfo(IBase::getDebugInfo_cb _hidl_cb) {
    DebugInfo info = {};
    info.pid = ::android::hardware::details::getPidIfSharable();
    info.ptr = ::android::hardware::details::debuggable() ? reinterpret_cast<uintptr_t>(this) : 0;
    info.arch = DebugInfo::Architecture::IS_32BIT;
    _hidl_cb(info);
    return Void();
}

// Must come before any other read in a handler, since the token is the first thing in the parcel.
// On a mismatch it returns BAD_TYPE from the handler itself, so the implementation is never
// called.
#define BASE_ENFORCE()                                          \
    do {                                                        \
        if (!_hidl_data.enforceInterface(IBase::descriptor)) {  \
            return ::android::BAD_TYPE;                         \
        }                                                       \
    } while (0)

status_t BnHwBase::_hidl_interfaceChain(BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply,
                                        TransactCallback _hidl_cb) {
    BASE_ENFORCE();
    return serveWithCallback(
            "interfaceChain", _hidl_reply, _hidl_cb,
            [&](auto cb) { return _hidl_this->getImpl()->interfaceChain(cb); },
            [&](const hidl_vec<hidl_string>& chain) { return writeStringVec(_hidl_reply, chain); });
}

// Reads the handle and then the options, the order in which the proxy writes them. A null handle
// is accepted and reaches the implementation as an empty hidl_handle.
status_t BnHwBase::_hidl_debug(BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply,
                               TransactCallback) {
    BASE_ENFORCE();
    const native_handle_t* fd = nullptr;
    status_t err = _hidl_data.readNullableNativeHandleNoDup(&fd);
    if (err != OK) return err;
    const hidl_vec<hidl_string>* options = nullptr;
    if ((err = readStringVec(_hidl_data, &options)) != OK) return err;
    // The handle was read without duplicating its descriptors and the options lie in the request
    // parcel, so an implementation that needs either after debug returns must make its own copy.
    Return<void> ret = _hidl_this->getImpl()->debug(hidl_handle(fd), *options);
    ret.assertOk();
    return ::android::hardware::writeToParcel(Status::ok(), _hidl_reply);
}

status_t BnHwBase::_hidl_interfaceDescriptor(BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply,
                                             TransactCallback _hidl_cb) {
    BASE_ENFORCE();
    return serveWithCallback(
            "interfaceDescriptor", _hidl_reply, _hidl_cb,
            [&](auto cb) { return _hidl_this->getImpl()->interfaceDescriptor(cb); },
            [&](const hidl_string& d) { return writeString(_hidl_reply, d); });
}

status_t BnHwBase::_hidl_getHashChain(BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply,
                                      TransactCallback _hidl_cb) {
    BASE_ENFORCE();
    return serveWithCallback(
            "getHashChain", _hidl_reply, _hidl_cb,
            [&](auto cb) { return _hidl_this->getImpl()->getHashChain(cb); },
            [&](const HashChain& chain) { return writeHashChain(_hidl_reply, chain); });
}

status_t BnHwBase::_hidl_setHALInstrumentation(BnHwBase* _hidl_this, const Parcel& _hidl_data,
                                               Parcel* _hidl_reply, TransactCallback) {
    BASE_ENFORCE();
    Return<void> ret = _hidl_this->getImpl()->setHALInstrumentation();
    ret.assertOk();
    return ::android::hardware::writeToParcel(Status::ok(), _hidl_reply);
}

// Answered by the stub, so a reply shows that the serving process handles calls without involving
// the implementation.
status_t BnHwBase::_hidl_ping(BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply,
                              TransactCallback) {
    BASE_ENFORCE();
    Return<void> ret = _hidl_this->ping();
    ret.assertOk();
    return ::android::hardware::writeToParcel(Status::ok(), _hidl_reply);
}

status_t BnHwBase::_hidl_getDebugInfo(BnHwBase* _hidl_this, const Parcel& _hidl_data, Parcel* _hidl_reply,
                                      TransactCallback _hidl_cb) {
    BASE_ENFORCE();
    return serveWithCallback(
            "getDebugInfo", _hidl_reply, _hidl_cb, [&](auto cb) { return _hidl_this->getDebugInfo(cb); },
            [&](const DebugInfo& info) {
                // DebugInfo has no pointers to follow, so one buffer carries it and nothing is
                // embedded under the parent handle.
                size_t parent = 0;
                return _hidl_reply->writeBuffer(&info, sizeof(info), &parent);
            });
}

status_t BnHwBase::_hidl_notifySyspropsChanged(BnHwBase* _hidl_this, const Parcel& _hidl_data,
                                               Parcel* _hidl_reply, TransactCallback) {
    BASE_ENFORCE();
    Return<void> ret = _hidl_this->getImpl()->notifySyspropsChanged();
    ret.assertOk();
    return ::android::hardware::writeToParcel(Status::ok(), _hidl_reply);
}

// Maps the reserved codes to their handlers. Linking and unlinking death recipients have no code
// here, because the proxy does both on its binder. An unknown code returns at once and skips the
// null translation below.
status_t BnHwBase::onTransact(uint32_t _hidl_code, const Parcel& _hidl_data, Parcel* _hidl_reply,
                              uint32_t /*_hidl_flags*/, TransactCallback _hidl_cb) {
    using namespace ::android::hardware;  // NOLINT: the reserved codes
    status_t err;
    switch (_hidl_code) {
        case HIDL_INTERFACE_CHAIN_TRANSACTION: err = _hidl_interfaceChain(this, _hidl_data, _hidl_reply, _hidl_cb); break;
        case HIDL_DEBUG_TRANSACTION: err = _hidl_debug(this, _hidl_data, _hidl_reply, _hidl_cb); break;
        case HIDL_INTERFACE_DESCRIPTOR_TRANSACTION:
            err = _hidl_interfaceDescriptor(this, _hidl_data, _hidl_reply, _hidl_cb);
            break;
        case HIDL_GET_HASH_CHAIN_TRANSACTION: err = _hidl_getHashChain(this, _hidl_data, _hidl_reply, _hidl_cb); break;
        case HIDL_SET_HAL_INSTRUMENTATION_TRANSACTION:
            err = _hidl_setHALInstrumentation(this, _hidl_data, _hidl_reply, _hidl_cb);
            break;
        case HIDL_PING_TRANSACTION: err = _hidl_ping(this, _hidl_data, _hidl_reply, _hidl_cb); break;
        case HIDL_GET_DEBUG_INFO_TRANSACTION: err = _hidl_getDebugInfo(this, _hidl_data, _hidl_reply, _hidl_cb); break;
        case HIDL_NOTIFY_SYSPROPS_CHANGED_TRANSACTION:
            err = _hidl_notifySyspropsChanged(this, _hidl_data, _hidl_reply, _hidl_cb);
            break;
        default: return kHidlUnknownCodeAnswer;
    }
    // A null where a value was required becomes an exception status in the reply. If writing it
    // succeeds, err turns into OK, so the caller sees a delivered call with EX_NULL_POINTER rather
    // than a transport error. Other errors, such as BAD_TYPE, pass through unchanged.
    if (err == UNEXPECTED_NULL) {
        err = writeToParcel(Status::fromExceptionCode(Status::EX_NULL_POINTER), _hidl_reply);
    }
    return err;
}

// ------------------------------------------------------------------ BpHwBase
BpHwBase::BpHwBase(const sp<::android::hardware::IBinder>& _hidl_impl)
    : BpInterface<IBase>(_hidl_impl),
      ::android::hardware::details::HidlInstrumentor("android.hidl.base@1.0", "IBase") {}

// Clears the links before the base class handles the loss of the last strong reference. The list
// is swapped out under its mutex and the adapters are released after unlocking.
void BpHwBase::onLastStrongRef(const void* id) {
    _hidl_mDeathRecipients.clear();
    BpHwRefBase::onLastStrongRef(id);
}

namespace {

// One two-way call of a base operation: token, args, then the reply read by readReply.
template <typename WriteArgs, typename ReadReply>
Return<void> callBase(::android::hardware::IInterface* self, uint32_t code, WriteArgs writeArgs,
                      ReadReply readReply) {
    Parcel data;
    Parcel reply;
    status_t err = data.writeInterfaceToken(IBase::descriptor);
    if (err == OK) err = writeArgs(data);
    // A request that could not be built is never sent; the caller gets the write error.
    if (err != OK) return Status::fromStatusT(err);
    bool replied = false;
    status_t readErr = OK;
    Status status;
    status_t transactErr = ::android::hardware::IInterface::asBinder(self)->transact(
            code, data, &reply, 0, [&](Parcel& r) {
                // Lets proxyCallStatus tell a reply that never came from one that was read without
                // error.
                replied = true;
                readErr = ::android::hardware::readFromParcel(&status, r);
                // After an exception status there is no result to read, so readReply is skipped
                // and the user's callback does not run.
                if (readErr != OK || !status.isOk()) return;
                readErr = readReply(r);
            });
    // The first failure wins in this order: transport error, missing reply (UNKNOWN_ERROR),
    // unreadable reply, then the remote status. With transact OK and a remote EX_NULL_POINTER, the
    // first three do not apply and that status is returned.
    return ::android::hardware::details::proxyCallStatus(transactErr, replied, readErr, status);
}

const auto kNoArgs = [](Parcel&) { return OK; };
const auto kNoResults = [](const Parcel&) { return OK; };

}  // namespace

// The user's callback runs inside the transaction, on strings that lie in the reply parcel, and
// only if the whole vector was read. A read error skips it and comes back in the Return.
Return<void> BpHwBase::_hidl_interfaceChain(::android::hardware::IInterface* _hidl_this,
                                            ::android::hardware::details::HidlInstrumentor*,
                                            IBase::interfaceChain_cb _hidl_cb) {
    return callBase(_hidl_this, ::android::hardware::HIDL_INTERFACE_CHAIN_TRANSACTION, kNoArgs, [&](const Parcel& r) {
        const hidl_vec<hidl_string>* chain = nullptr;
        status_t err = readStringVec(r, &chain);
        if (err == OK) _hidl_cb(*chain);
        return err;
    });
}

Return<void> BpHwBase::_hidl_debug(::android::hardware::IInterface* _hidl_this,
                                   ::android::hardware::details::HidlInstrumentor*, const hidl_handle& fd,
                                   const hidl_vec<hidl_string>& options) {
    return callBase(
            _hidl_this, ::android::hardware::HIDL_DEBUG_TRANSACTION,
            [&](Parcel& d) {
                // The handle has to precede the options, as _hidl_debug in the stub reads them in
                // that order. NoDup leaves the descriptors with the caller, whose handle must stay
                // open during the call.
                status_t err = d.writeNativeHandleNoDup(fd.getNativeHandle());
                return err == OK ? writeStringVec(&d, options) : err;
            },
            kNoResults);
}

Return<void> BpHwBase::_hidl_interfaceDescriptor(::android::hardware::IInterface* _hidl_this,
                                                 ::android::hardware::details::HidlInstrumentor*,
                                                 IBase::interfaceDescriptor_cb _hidl_cb) {
    return callBase(_hidl_this, ::android::hardware::HIDL_INTERFACE_DESCRIPTOR_TRANSACTION, kNoArgs,
                    [&](const Parcel& r) {
                        const hidl_string* d = nullptr;
                        status_t err = readString(r, &d);
                        if (err == OK) _hidl_cb(*d);
                        return err;
                    });
}

Return<void> BpHwBase::_hidl_getHashChain(::android::hardware::IInterface* _hidl_this,
                                          ::android::hardware::details::HidlInstrumentor*,
                                          IBase::getHashChain_cb _hidl_cb) {
    return callBase(_hidl_this, ::android::hardware::HIDL_GET_HASH_CHAIN_TRANSACTION, kNoArgs, [&](const Parcel& r) {
        const HashChain* chain = nullptr;
        status_t err = readHashChain(r, &chain);
        if (err == OK) _hidl_cb(*chain);
        return err;
    });
}

Return<void> BpHwBase::_hidl_setHALInstrumentation(::android::hardware::IInterface* _hidl_this,
                                                   ::android::hardware::details::HidlInstrumentor*) {
    return callBase(_hidl_this, ::android::hardware::HIDL_SET_HAL_INSTRUMENTATION_TRANSACTION, kNoArgs, kNoResults);
}

Return<void> BpHwBase::_hidl_ping(::android::hardware::IInterface* _hidl_this,
                                  ::android::hardware::details::HidlInstrumentor*) {
    return callBase(_hidl_this, ::android::hardware::HIDL_PING_TRANSACTION, kNoArgs, kNoResults);
}

Return<void> BpHwBase::_hidl_getDebugInfo(::android::hardware::IInterface* _hidl_this,
                                          ::android::hardware::details::HidlInstrumentor*,
                                          IBase::getDebugInfo_cb _hidl_cb) {
    return callBase(_hidl_this, ::android::hardware::HIDL_GET_DEBUG_INFO_TRANSACTION, kNoArgs, [&](const Parcel& r) {
        const DebugInfo* info = nullptr;
        size_t parent = 0;
        // Asks for exactly sizeof(DebugInfo) bytes, so both processes must agree on the layout of
        // that struct.
        status_t err = r.readBuffer(sizeof(*info), &parent, reinterpret_cast<const void**>(&info));
        if (err == OK) _hidl_cb(*info);
        return err;
    });
}

// Does not go through callBase: a one-way call gets no reply, and proxyCallStatus would report
// that as UNKNOWN_ERROR. The returned status covers building and sending the request, not what the
// remote side did with it.
Return<void> BpHwBase::_hidl_notifySyspropsChanged(::android::hardware::IInterface* _hidl_this,
                                                   ::android::hardware::details::HidlInstrumentor*) {
    Parcel data;
    Parcel reply;
    status_t err = data.writeInterfaceToken(IBase::descriptor);
    if (err != OK) return Status::fromStatusT(err);
    err = ::android::hardware::IInterface::asBinder(_hidl_this)->transact(
            ::android::hardware::HIDL_NOTIFY_SYSPROPS_CHANGED_TRANSACTION, data, &reply,
            ::android::hardware::IBinder::FLAG_ONEWAY);
    return Status::fromStatusT(err);
}

Return<void> BpHwBase::interfaceChain(interfaceChain_cb _hidl_cb) { return _hidl_interfaceChain(this, this, _hidl_cb); }
Return<void> BpHwBase::debug(const hidl_handle& fd, const hidl_vec<hidl_string>& options) {
    return _hidl_debug(this, this, fd, options);
}
Return<void> BpHwBase::interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) {
    return _hidl_interfaceDescriptor(this, this, _hidl_cb);
}
Return<void> BpHwBase::getHashChain(getHashChain_cb _hidl_cb) { return _hidl_getHashChain(this, this, _hidl_cb); }
Return<void> BpHwBase::setHALInstrumentation() { return _hidl_setHALInstrumentation(this, this); }
// The list wraps the recipient in an adapter that hands the cookie back to serviceDied. The
// adapter refers to the recipient weakly, so the caller must keep it alive or the notice is
// dropped. Linking also starts the thread pool, which delivers such notices.
Return<bool> BpHwBase::linkToDeath(const sp<::android::hardware::hidl_death_recipient>& recipient, uint64_t cookie) {
    return _hidl_mDeathRecipients.link(remote(), recipient, cookie, this);
}
Return<void> BpHwBase::ping() { return _hidl_ping(this, this); }
Return<void> BpHwBase::getDebugInfo(getDebugInfo_cb _hidl_cb) { return _hidl_getDebugInfo(this, this, _hidl_cb); }
Return<void> BpHwBase::notifySyspropsChanged() { return _hidl_notifySyspropsChanged(this, this); }
// Searches from the newest link. If a recipient was linked with cookie 1 and then 2, the first
// unlink removes 2, the second removes 1, and a third finds nothing and returns false.
Return<bool> BpHwBase::unlinkToDeath(const sp<::android::hardware::hidl_death_recipient>& recipient) {
    return _hidl_mDeathRecipients.unlink(remote(), recipient);
}

}  // namespace V1_0
}  // namespace base
}  // namespace hidl
}  // namespace android
