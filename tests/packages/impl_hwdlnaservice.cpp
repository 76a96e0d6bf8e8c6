// A DLNA service for the package tests: each method answers a value made from its
// arguments (string sizes, sums, its own code); debug writes its options to the fd.
#include "impl_probe.h"

#include <vendor/korvane/hardware/hwdlnaservice/1.0/IHwDlnaService.h>

using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::vendor::korvane::hardware::hwdlnaservice::V1_0::IHwDlnaService;

// Answers the calls with fixed numbers or with numbers computed from the arguments, so a caller
// can tell from the result alone that the arguments arrived. Some methods also leave their name in
// gProbe, and the exported function at the end hands out a new instance.
KVTEST_DEFINE_PROBE()

namespace {

int32_t len(const hidl_string& s) { return static_cast<int32_t>(s.size()); }

class TestDlna : public IHwDlnaService {
public:
    Return<int32_t> setProcDMCAction(const hidl_string& action, const hidl_string& extend) override {
        gProbe.record("setProcDMCAction");
        // "Play" with "ab" gives 402; the two lengths stay readable as long as extend is shorter
        // than 100.
        return len(action) * 100 + len(extend);
    }
    Return<int32_t> setProcDMCActionAppend(const hidl_string& extend) override {
        gProbe.record("setProcDMCActionAppend");
        return len(extend);
    }
    Return<int32_t> setProcURI(const hidl_string& uri) override {
        gProbe.record("setProcURI");
        return len(uri);
    }
    Return<int32_t> setProcURIMetaData(const hidl_string& metadata) override {
        gProbe.record("setProcURIMetaData");
        return len(metadata);
    }
    Return<int32_t> DlnaJavaSetProcValue(const hidl_string& key, const hidl_string& value, const hidl_string& timer) override {
        gProbe.record("DlnaJavaSetProcValue");
        // Lengths 3, 5 and 2 give 30502, so swapped arguments change the result.
        return len(key) * 10000 + len(value) * 100 + len(timer);
    }
    // This method and the next three leave no record in gProbe; only their return value shows that
    // they ran.
    Return<int32_t> KV_Proc_Init() override { return 6; }
    Return<int32_t> KV_Proc_DeInit() override { return 7; }
    Return<int32_t> openVinput(const hidl_string& path) override { return len(path); }
    Return<int32_t> closeVinput() override { return 9; }
    Return<int32_t> reportVinput(int32_t value1, int32_t value2) override {
        gProbe.record("reportVinput");
        return value1 + value2;
    }
    Return<void> debug(const hidl_handle& fd, const hidl_vec<hidl_string>& options) override {
        // data[0] exists only if the handle carries at least one descriptor; otherwise nothing is
        // written.
        if (fd.getNativeHandle() == nullptr || fd->numFds < 1) return Void();
        std::string text = "dlna-debug";
        for (const auto& o : options) text += " " + std::string(o.c_str(), o.size());
        text += "\n";
        ssize_t n = write(fd->data[0], text.data(), text.size());
        (void)n;
        return Void();
    }
    Return<void> notifySyspropsChanged() override {
        gProbe.syspropsChanged();
        // The base class still does HIDL's own handling after the probe was told.
        return IHwDlnaService::notifySyspropsChanged();
    }
};

}  // namespace

// C linkage keeps the symbol unmangled, because HIDL's passthrough loading looks it up by this
// exact name. The instance name is ignored, and the caller takes over the new object.
extern "C" __attribute__((visibility("default"))) IHwDlnaService* HIDL_FETCH_IHwDlnaService(const char* /*name*/) {
    return new TestDlna();
}
