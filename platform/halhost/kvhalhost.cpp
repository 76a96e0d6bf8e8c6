// kvhalhost: the HAL host of the simulated device. It loads the passthrough HALs that its
// manifest names and serves each over the hardware binder, then runs the thread pool.
//
//   kvhalhost [MANIFEST]     (default /vendor/etc/kvhalhost.manifest)
//
// Manifest: one HAL a line, '#' starts a comment:
//   <package>@<major>.<minor>::<IName> <instance> [<library>]
// e.g.
//   vendor.korvane.hardware.hwtvmw@1.0::IHwtvmw default
// The library (a bare name in /vendor/lib/hw, without ".so") defaults to
// "<package>@<version>-impl"; its entry HIDL_FETCH_<IName> makes the object, which is
// registered under the instance name. Log lines go to the device log (tag "kvhalhost").
#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlPassthroughSupport.h>
#include <hidl/HidlTransportConstants.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/ServiceManagement.h>

#include <android/log.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using ::android::sp;
using ::android::hidl::base::V1_0::IBase;
namespace hw = ::android::hardware;

namespace {

constexpr const char kDefaultManifest[] = "/vendor/etc/kvhalhost.manifest";
constexpr size_t kHostThreads = 4;

struct Entry {
    std::string descriptor;
    std::string instance;
    std::string library;
    int line;
};

constexpr const char kTag[] = "kvhalhost";

// The host's own lines go to the device log like every other log line.
void logLine(int prio, const char* fmt, const std::string& a, const std::string& b = "",
             const std::string& c = "") {
    char text[1024];
    snprintf(text, sizeof(text), fmt, a.c_str(), b.c_str(), c.c_str());
    __android_log_write(prio, kTag, text);
}

bool parseManifest(const std::string& path, std::vector<Entry>* out) {
    std::ifstream in(path);
    if (!in) {
        logLine(ANDROID_LOG_ERROR, "cannot read manifest %s", path);
        return false;
    }
    std::string text;
    int lineNo = 0;
    bool ok = true;
    while (std::getline(in, text)) {
        ++lineNo;
        size_t hash = text.find('#');
        if (hash != std::string::npos) text.resize(hash);
        std::istringstream words(text);
        Entry e;
        e.line = lineNo;
        if (!(words >> e.descriptor)) continue;  // blank line
        std::string extra;
        if (!(words >> e.instance) || (words >> e.library && words >> extra)) {
            logLine(ANDROID_LOG_ERROR, "%s:%s: want \"<package>@<ver>::<IName> <instance> [<library>]\"", path, std::to_string(lineNo));
            ok = false;
            continue;
        }
        std::string pkg, iface;
        if (!hw::details::splitDescriptor(e.descriptor, &pkg, &iface)) {
            logLine(ANDROID_LOG_ERROR, "%s:%s: bad interface name %s", path, std::to_string(lineNo), e.descriptor);
            ok = false;
            continue;
        }
        if (e.library.empty()) e.library = pkg + hw::kPassthroughLibSuffix;
        out->push_back(e);
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    std::string manifest = argc > 1 ? argv[1] : kDefaultManifest;
    std::vector<Entry> entries;
    if (!parseManifest(manifest, &entries)) return 2;
    if (entries.empty()) {
        logLine(ANDROID_LOG_ERROR, "manifest %s names no HAL", manifest);
        return 2;
    }
    hw::configureRpcThreadpool(kHostThreads, true);
    size_t served = 0;
    for (const Entry& e : entries) {
        std::string pkg, iface;
        hw::details::splitDescriptor(e.descriptor, &pkg, &iface);
        sp<IBase> impl = hw::details::loadPassthroughImpl(e.library, iface, e.instance);
        if (impl == nullptr) {
            logLine(ANDROID_LOG_ERROR, "cannot load %s from %s", e.descriptor, e.library);
            continue;
        }
        hw::Return<bool> isIt = hw::details::canCastInterface(impl.get(), e.descriptor.c_str(), true);
        if (!isIt.isOk() || !static_cast<bool>(isIt)) {
            logLine(ANDROID_LOG_ERROR, "%s from %s is not a %s", iface, e.library, e.descriptor);
            continue;
        }
        android::status_t err = hw::details::registerAsServiceInternal(impl, e.instance);
        if (err != android::OK) {
            logLine(ANDROID_LOG_ERROR, "cannot register %s/%s: %s", e.descriptor, e.instance, hw::details::statusString(err));
            continue;
        }
        logLine(ANDROID_LOG_INFO, "serving %s/%s from %s", e.descriptor, e.instance, e.library);
        ++served;
    }
    if (served == 0) {
        logLine(ANDROID_LOG_ERROR, "nothing to serve%s", "");
        return 1;
    }
    hw::joinRpcThreadpool();
    logLine(ANDROID_LOG_INFO, "thread pool ended%s", "");
    return 0;
}
