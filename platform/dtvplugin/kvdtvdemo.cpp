// kvdtvdemo: DTV commands end to end, as quick play sends them: the DTV system (command
// 2, answered by the host), the antenna type (260) and fast play (511), both routed to
// the loaded plug-in, through IHwdtv "default"; prints each exchange.
#include <vendor/korvane/hardware/hwdtv/1.0/IHwdtv.h>

#include <binder/Parcel.h>
#include <utils/String16.h>

#include <cstdio>
#include <string>

using ::android::Parcel;
using ::android::sp;
using ::android::String16;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using ::vendor::korvane::hardware::hwdtv::V1_0::IHwdtv;

namespace {

// Sends three requests in a fixed order through one service handle and checks two statuses for
// each: the result hwInvoke hands to its callback and the int32 that opens the reply parcel. The
// order matters, because the antenna type read from the second reply becomes the argument of the
// third. A failed transport call ends the run with exit code 1, while a non-zero status only
// clears bOk, so the later exchanges still run and print.
constexpr char kDescriptor[] = "korv.dtv.IDTVService";
constexpr int32_t kGetDtvSystem = 2;
constexpr int32_t kAntennaType = 260;
constexpr int32_t kFastPlay = 511;

// buf fits the longest piece: a space, two digits and the terminating zero. The bytes 01 and ff
// give "01 ff", with no space in front of the first.
std::string hex(const uint8_t* p, size_t n) {
    std::string out;
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        snprintf(buf, sizeof(buf), "%s%02x", i ? " " : "", p[i]);
        out += buf;
    }
    return out.empty() ? "(empty)" : out;
}

// Sends one command with its arguments; the reply parcel is rebuilt at position 0.
bool exchange(const sp<IHwdtv>& service, int32_t s32Command, const std::vector<int32_t>& vecArgs,
              int32_t* ps32Result, Parcel* reply) {
    Parcel request;
    request.writeInterfaceToken(String16(kDescriptor));
    request.writeInt32(s32Command);
    for (int32_t v : vecArgs) request.writeInt32(v);
    // Only the tail of the request is printed, the command word and its arguments at four bytes
    // each. With one argument that is 4 * (1 + 1) = 8 bytes counted back from the end, which skips
    // the interface token whatever its length.
    printf("  request  %s\n", hex(request.data() + request.dataSize() - 4 * (vecArgs.size() + 1),
                                   4 * (vecArgs.size() + 1)).c_str());
    std::string bytes;
    Return<void> ret = service->hwInvoke(
        hidl_string(reinterpret_cast<const char*>(request.data()), request.dataSize()),
        [&](int32_t s32Ret, const hidl_string& r) {
            *ps32Result = s32Ret;
            // r is only valid during the callback, so its bytes are copied out. Giving the size
            // keeps the zero bytes that parcel words contain.
            bytes.assign(r.c_str(), r.size());
        });
    if (!ret.isOk()) {
        printf("  hwInvoke failed: %s\n", ret.description().c_str());
        return false;
    }
    reply->setData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    printf("  result   %d, reply %s\n", *ps32Result, hex(reply->data(), reply->dataSize()).c_str());
    return true;
}

}  // namespace

int main() {
    sp<IHwdtv> service = IHwdtv::getService("default");
    if (service == nullptr) {
        printf("kvdtvdemo: no DTV service \"default\"\n");
        return 1;
    }
    printf("kvdtvdemo: IHwdtv/default found (%s); requests shown after the interface token\n",
           service->isRemote() ? "remote" : "in process");

    int32_t s32Result = -1;
    Parcel sys;
    printf("kvdtvdemo: get DTV system, command %d (the host answers)\n", kGetDtvSystem);
    if (!exchange(service, kGetDtvSystem, {}, &s32Result, &sys)) return 1;
    int32_t s32Status = sys.readInt32();
    // Any non-zero word counts as ATSC.
    int32_t s32System = sys.readInt32();
    printf("  status   %d, system %s\n", s32Status, s32System ? "ATSC" : "DVB");
    bool bOk = s32Result == 0 && s32Status == 0;

    Parcel ant;
    printf("kvdtvdemo: antenna type, command %d (routed to the plug-in)\n", kAntennaType);
    if (!exchange(service, kAntennaType, {}, &s32Result, &ant)) return 1;
    s32Status = ant.readInt32();
    int32_t s32Antenna = ant.readInt32();
    printf("  status   %d, antenna type %d\n", s32Status, s32Antenna);
    bOk = bOk && s32Result == 0 && s32Status == 0;

    Parcel play;
    printf("kvdtvdemo: fast play on antenna type %d, command %d (routed to the plug-in)\n", s32Antenna, kFastPlay);
    if (!exchange(service, kFastPlay, {s32Antenna}, &s32Result, &play)) return 1;
    s32Status = play.readInt32();
    printf("  status   %d\n", s32Status);
    bOk = bOk && s32Result == 0 && s32Status == 0;

    printf("kvdtvdemo: %s\n", bOk ? "DTV commands answered" : "FAILED");
    return bOk ? 0 : 1;
}
