// The system manager package's proxy on the wire: its fourteen methods take the codes 1 to
// 14 in declaration order, closeBootLogo last, two-way, under the package's descriptor, and
// closeBootLogo reads its int32 answer.
#include <vendor/korvane/hardware/hwsysmanager/1.0/BpHwHwSysManager.h>
#include <vendor/korvane/hardware/hwsysmanager/1.0/IHwSysManager.h>

#include <hidl/HidlBinderSupport.h>
#include <hidl/Status.h>
#include <hwbinder/Binder.h>
#include <hwbinder/Parcel.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using ::android::OK;
using ::android::sp;
using ::android::status_t;
using ::android::hardware::BHwBinder;
using ::android::hardware::Parcel;
using ::android::hardware::Return;
using ::android::hardware::Status;
using namespace ::vendor::korvane::hardware::hwsysmanager::V1_0;

namespace {

// Checks the numbering and framing that the proxy gives its calls by standing a local binder in
// for the service. The proxy writes into Recorder, which notes what arrived and answers at once
// with a number derived from the code. The test then checks both ends: the values the calls
// returned, and afterwards the recorded list in call order.
constexpr const char kDescriptor[] = "vendor.korvane.hardware.hwsysmanager@1.0::IHwSysManager";

// Records each transaction and answers success with the transaction code as the result.
struct Recorder : public BHwBinder {
    struct Tx {
        uint32_t code;
        uint32_t flags;
        bool token;
        // Zero here means the method sent nothing but the interface token.
        size_t extra;  // bytes after the token
    };
    std::vector<Tx> txs;
    status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags,
                        TransactCallback) override {
        // Has to run before dataAvail(), because checking the token also moves the read position
        // past it.
        bool bToken = data.enforceInterface(kDescriptor);
        txs.push_back({code, flags, bToken, data.dataAvail()});
        ::android::hardware::writeToParcel(Status::ok(), reply);
        // The value follows the status, the order in which the proxy reads them. Scaling keeps
        // result and code apart: code 14 answers 140.
        reply->writeInt32(static_cast<int32_t>(code) * 10);
        return OK;
    }
};

TEST(HwSysManagerWire, CloseBootLogoIsTheFourteenthMethod) {
    EXPECT_STREQ(kDescriptor, IHwSysManager::descriptor);
    sp<Recorder> rec = new Recorder();
    sp<IHwSysManager> p = new BpHwHwSysManager(rec);
    // List position decides the expected code, so entry i must be the method with code i + 1.
    std::vector<std::function<Return<int32_t>()>> calls = {
        [&] { return p->reserved01(); }, [&] { return p->reserved02(); }, [&] { return p->reserved03(); },
        [&] { return p->reserved04(); }, [&] { return p->reserved05(); }, [&] { return p->reserved06(); },
        [&] { return p->reserved07(); }, [&] { return p->reserved08(); }, [&] { return p->reserved09(); },
        [&] { return p->reserved10(); }, [&] { return p->reserved11(); }, [&] { return p->reserved12(); },
        [&] { return p->reserved13(); }, [&] { return p->closeBootLogo(); },
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        Return<int32_t> r = calls[i]();
        // Checked first because converting a failed Return to its value aborts the process.
        ASSERT_TRUE(r.isOk()) << i;
        EXPECT_EQ(static_cast<int32_t>(i + 1) * 10, static_cast<int32_t>(r));
    }
    ASSERT_EQ(14u, rec->txs.size());
    for (uint32_t i = 0; i < rec->txs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(i + 1, rec->txs[i].code);
        EXPECT_EQ(0u, rec->txs[i].flags);
        EXPECT_TRUE(rec->txs[i].token);
        EXPECT_EQ(0u, rec->txs[i].extra);  // no arguments
    }
}

}  // namespace
