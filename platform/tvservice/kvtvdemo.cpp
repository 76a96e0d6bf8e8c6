// kvtvdemo: one TV-middleware request end to end, as the TV client library sends it. Sets
// the picture brightness (command 0x1002) through IHwtvmw "default", reads it back
// (0x1003) and prints both exchanges.
//
//   kvtvdemo [VALUE]     (default 63)
#include <vendor/korvane/hardware/hwtvmw/1.0/IHwtvmw.h>

#include <binder/Parcel.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using ::android::Parcel;
using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using ::vendor::korvane::hardware::hwtvmw::V1_0::IHwtvmw;

namespace {

constexpr int32_t kSetBrightness = 0x1002;
constexpr int32_t kGetBrightness = 0x1003;

// Gives the bytes as two-digit hex separated by spaces, so 0x02 0x10 prints as "02 10"; a parcel
// without bytes prints as "(empty)".
std::string hex(const uint8_t* p, size_t n) {
    std::string out;
    // Room for one space, two digits and the terminating zero, the longest piece written per byte.
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        snprintf(buf, sizeof(buf), "%s%02x", i ? " " : "", p[i]);
        out += buf;
    }
    return out.empty() ? "(empty)" : out;
}

// Sends the request's bytes and rebuilds the reply parcel at position 0.
bool exchange(const sp<IHwtvmw>& service, const Parcel& request, Parcel* reply) {
    printf("  request  %s\n", hex(request.data(), request.dataSize()).c_str());
    std::string bytes;
    // The reply arrives through the callback, which runs before hwInvoke returns. Its hidl_string
    // is only good during the call, so the bytes are copied out.
    Return<void> ret = service->hwInvoke(
        hidl_string(reinterpret_cast<const char*>(request.data()), request.dataSize()),
        [&](const hidl_string& r) { bytes.assign(r.c_str(), r.size()); });
    // Tells only whether the call got through. A request the middleware refused still returns true
    // here and shows up in the status word of the reply.
    if (!ret.isOk()) {
        printf("  hwInvoke failed: %s\n", ret.description().c_str());
        return false;
    }
    reply->setData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    printf("  reply    %s\n", hex(reply->data(), reply->dataSize()).c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Text that does not start with a number becomes 0, which is then sent as the brightness.
    int32_t s32Value = argc > 1 ? atoi(argv[1]) : 63;
    sp<IHwtvmw> service = IHwtvmw::getService("default");
    if (service == nullptr) {
        printf("kvtvdemo: no TV-middleware service \"default\"\n");
        return 1;
    }
    printf("kvtvdemo: IHwtvmw/default found (%s)\n", service->isRemote() ? "remote" : "in process");

    Parcel set, setReply;
    // The command word comes first and its arguments follow, so the default 63 travels as 02 10 00
    // 00 3f 00 00 00 on a little-endian device.
    set.writeInt32(kSetBrightness);
    set.writeInt32(s32Value);
    printf("kvtvdemo: setBrightness(%d), command 0x%04x\n", s32Value, kSetBrightness);
    if (!exchange(service, set, &setReply)) return 1;
    int32_t s32Status = setReply.readInt32();
    printf("  status   %d\n", s32Status);

    Parcel get, getReply;
    get.writeInt32(kGetBrightness);
    printf("kvtvdemo: getBrightness(), command 0x%04x\n", kGetBrightness);
    if (!exchange(service, get, &getReply)) return 1;
    // A getter's reply is the status word followed by the value, so the two reads must stay in
    // this order.
    int32_t s32GetStatus = getReply.readInt32();
    int32_t s32Read = getReply.readInt32();
    printf("  status   %d, brightness %d\n", s32GetStatus, s32Read);

    // Both status words must be 0 and the value read must equal the one sent; the exit code
    // follows from this.
    bool bOk = s32Status == 0 && s32GetStatus == 0 && s32Read == s32Value;
    printf("kvtvdemo: %s\n", bOk ? "brightness set and read back" : "MISMATCH");
    return bOk ? 0 : 1;
}
