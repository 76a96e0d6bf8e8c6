// A DTV service for the package tests: every call is recorded in the probe; hwInvoke
// echoes its request (or answers "pid" with the serving process's pid); setCallback
// calls the callback back at once and answers the size of its reply.
#include "impl_probe.h"

#include <vendor/korvane/hardware/hwdtv/1.0/IHwdtv.h>
#include <vendor/korvane/hardware/hwdtv/1.0/IHwdtvCallback.h>

using ::android::sp;
using ::android::hardware::hidl_memory;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::vendor::korvane::hardware::hwdtv::V1_0::IHwdtv;
using ::vendor::korvane::hardware::hwdtv::V1_0::IHwdtvCallback;

// Serves DTV calls with answers a caller can predict from its own arguments, apart from the pid.
// Each method logs to gProbe first, so the log shows the order and the thread of the calls.
// HIDL_FETCH_IHwdtv makes a new TestHwdtv per call, yet all of them in one process share this
// single probe.
KVTEST_DEFINE_PROBE()

namespace {

class TestHwdtv : public IHwdtv {
public:
    Return<int32_t> setPlugins(const hidl_string& plugins) override {
        gProbe.record("setPlugins");
        return static_cast<int32_t>(plugins.size());
    }
    Return<void> hwInvoke(const hidl_string& request, hwInvoke_cb cb) override {
        gProbe.record("hwInvoke");
        if (request == "pid") {
            cb(0, std::to_string(getpid()));
        } else {
            cb(static_cast<int32_t>(request.size()), request);
        }
        return Void();
    }
    Return<void> getCapBuffer(uint32_t id, getCapBuffer_cb cb) override {
        gProbe.record("getCapBuffer");
        // The memory carries a name and a size but a null handle, so there is nothing to map; id
        // 77 comes back as size 77.
        cb(hidl_memory("kvtest.cap", nullptr, id));
        return Void();
    }
    Return<void> disconnect() override {
        gProbe.record("disconnect");
        return Void();
    }
    Return<int32_t> setCallback(const sp<IHwdtvCallback>& callback, uint32_t clientId) override {
        gProbe.record(callback == nullptr ? "setCallback(null)" : "setCallback(remote=" + std::to_string(callback->isRemote()) + ")");
        if (callback == nullptr) return -1;
        std::string reply;
        // The length 8 keeps the zero byte inside the literal, which would otherwise end after
        // "dtv". The lambda fills reply before hwNotify returns, so a callback answering "four"
        // yields 4.
        Return<void> r = callback->hwNotify(0xBF0001, static_cast<int32_t>(clientId), 2, 3, std::string("dtv\0data", 8),
                                            [&](const hidl_string& s) { reply.assign(s.c_str(), s.size()); });
        if (!r.isOk()) return -2;
        return static_cast<int32_t>(reply.size());
    }
    Return<void> notifySyspropsChanged() override {
        // Blocks here while the probe's gate is closed; the inherited default runs only
        // afterwards.
        gProbe.syspropsChanged();
        return IHwdtv::notifySyspropsChanged();
    }
    Return<void> setHALInstrumentation() override {
        gProbe.record("setHALInstrumentation");
        return Void();
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) IHwdtv* HIDL_FETCH_IHwdtv(const char* /*name*/) {
    return new TestHwdtv();
}
