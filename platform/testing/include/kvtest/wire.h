// Helpers of the in-process wire tests over the transport's loopback mode (full parcel
// flattening, no broker). Header only: a test that uses it links the transport itself.
#pragma once

#include <hidl/HidlBinderSupport.h>
#include <hwbinder/Binder.h>
#include <hwbinder/HwServiceRegistry.h>
#include <hwbinder/Parcel.h>
#include <hwbinder/ProcessState.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kvtest {

// Puts the transport in loopback mode before the first test; register it with
// ::testing::AddGlobalTestEnvironment(new kvtest::LoopbackEnv).
class LoopbackEnv : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(::android::OK, ::android::hardware::ProcessState::initLoopback()); }
};

// The binder as another process would hold it: in loopback, a registered object read
// back from the registry is a proxy whose calls are flattened both ways.
inline ::android::sp<::android::hardware::IBinder> remoteOf(const ::android::sp<::android::hardware::IBinder>& local) {
    static int counter = 0;
    std::string name = "kv.test@1.0::IRemote/" + std::to_string(++counter);
    EXPECT_EQ(::android::OK, ::android::hardware::registry::addService(name, local));
    return ::android::hardware::registry::getService(name, false);
}

// A local binder that keeps each request and answers the success status, then what the
// case writes as results. flags starts as ~0u, so a request that never came shows.
struct Recorder : public ::android::hardware::BHwBinder {
    uint32_t code = 0;
    uint32_t flags = ~0u;
    std::vector<uint8_t> bytes;
    size_t objects = 0;
    std::function<void(::android::hardware::Parcel*)> answer;

    ::android::status_t onTransact(uint32_t c, const ::android::hardware::Parcel& data,
                                   ::android::hardware::Parcel* reply, uint32_t f, TransactCallback) override {
        code = c;
        flags = f;
        bytes.assign(data.data(), data.data() + data.dataSize());
        objects = data.ipcObjectsCount();
        ::android::hardware::writeToParcel(::android::hardware::Status::ok(), reply);
        if (answer) answer(reply);
        return ::android::OK;  // the binder hands the reply to the caller's handler
    }
};

inline std::vector<uint8_t> bytesOf(const ::android::hardware::Parcel& p) {
    return std::vector<uint8_t>(p.data(), p.data() + p.dataSize());
}

}  // namespace kvtest
