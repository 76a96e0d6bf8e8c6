// A TV-middleware service for the package tests: hwInvoke echoes (or answers "pid");
// hwRegistCallback calls the callback back at once and answers the size of its reply.
#include "impl_probe.h"

#include <vendor/korvane/hardware/hwtvmw/1.0/IHwtvmw.h>
#include <vendor/korvane/hardware/hwtvmw/1.0/IHwtvmwCallback.h>

using ::android::sp;
using ::android::hardware::hidl_memory;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::vendor::korvane::hardware::hwtvmw::V1_0::IHwtvmw;
using ::vendor::korvane::hardware::hwtvmw::V1_0::IHwtvmwCallback;

// Serves TV-middleware calls by sending back what came in, so a client can compare both sides byte
// for byte. Every method logs to gProbe before it does its work, and hwRegistCallback calls into
// the client before it answers. The probe is shared by all the objects that HIDL_FETCH_IHwtvmw
// creates in a process.
KVTEST_DEFINE_PROBE()

namespace {

class TestHwtvmw : public IHwtvmw {
public:
    Return<void> hwInvoke(const hidl_string& request, hwInvoke_cb cb) override {
        gProbe.record("hwInvoke");
        // The reply keeps the request's full length, zero bytes included; only the exact text
        // "pid" is treated differently.
        cb(request == "pid" ? hidl_string(std::to_string(getpid())) : request);
        return Void();
    }
    Return<int32_t> hwRegistCallback(const sp<IHwtvmwCallback>& callback) override {
        gProbe.record(callback == nullptr ? "hwRegistCallback(null)" : "hwRegistCallback");
        if (callback == nullptr) return -1;
        std::string reply;
        // The length 3 carries the zero byte between a and b. The reply is copied with its size
        // inside the lambda, so "fine" makes the method answer 4.
        Return<void> r = callback->hwNotify(7, "tvmw", std::string("a\0b", 3),
                                            [&](const hidl_string& s) { reply.assign(s.c_str(), s.size()); });
        return r.isOk() ? static_cast<int32_t>(reply.size()) : -2;
    }
    Return<void> getCapBuffer(uint32_t id, getCapBuffer_cb cb) override {
        gProbe.record("getCapBuffer");
        // Only the name and the size, taken from id, mean anything; the handle is null.
        cb(hidl_memory("kvtest.cap", nullptr, id));
        return Void();
    }
    Return<void> notifySyspropsChanged() override {
        gProbe.syspropsChanged();
        return IHwtvmw::notifySyspropsChanged();
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) IHwtvmw* HIDL_FETCH_IHwtvmw(const char* /*name*/) {
    return new TestHwtvmw();
}
