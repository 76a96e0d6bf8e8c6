// The binder service manager's client: the broker's registry of the binder domain, through
// the transport's registry calls.
#include <binder/IServiceManager.h>

#include <algorithm>

#include <utils/String8.h>

#include <hwbinder/HwBinderConstants.h>
#include <hwbinder/HwServiceRegistry.h>

#include "../../hwbinder/src/Transport.h"
#include "Objects.h"

namespace android {

namespace {

// Printable ASCII without blanks, as the broker accepts.
bool validName(const String16& name) {
    // The size is in UTF-16 units. As the loop admits only ASCII, it is also the byte length after
    // conversion to String8.
    if (name.size() == 0 || name.size() > hardware::kMaxServiceNameLength) return false;
    const char16_t* s = name.string();
    for (size_t i = 0; i < name.size(); i++) {
        // Refuses the space and everything below it, and everything from 0x7f up. "media.player"
        // passes; "media player" fails at index 5.
        if (s[i] <= u' ' || s[i] >= 0x7f) return false;
    }
    return true;
}

// Keeps no state of its own: each operation asks the transport's registry, so one instance serves
// the whole process.
class ServiceManager : public IServiceManager {
public:
    sp<IBinder> checkService(const String16& name) const override { return lookup(name, false); }
    sp<IBinder> getService(const String16& name) const override { return lookup(name, true); }

    status_t addService(const String16& name, const sp<IBinder>& service, bool, int) override {
        if (service == nullptr || !validName(name)) return BAD_VALUE;
        sp<hardware::IBinder> carried;
        // The registry takes hardware-side objects, so a local service is registered through its
        // carrier and a proxy through its remote reference.
        status_t err = binderobj::toTransport(service, &carried);
        if (err != OK) return err;
        return hardware::registry::addServiceIn(binderobj::transport().get(), String8(name).string(), carried);
    }

    Vector<String16> listServices(int) override {
        Vector<String16> out;
        for (auto& i : listServiceInfo()) out.push_back(i.name);
        return out;
    }

    std::vector<ServiceInfo> listServiceInfo() override {
        std::vector<ServiceInfo> out;
        for (auto& i : hardware::registry::listServiceInfoIn(binderobj::transport().get())) {
            out.push_back(ServiceInfo{String16(i.name.c_str()), i.pid});
        }
        return out;
    }

private:
    sp<IBinder> lookup(const String16& name, bool wait) const {
        // An invalid name returns null at once, even for getService(), which would otherwise wait.
        // A service of this same process comes back from fromTransport() as the object itself, not
        // as a proxy.
        if (!validName(name)) return nullptr;
        return binderobj::fromTransport(
                hardware::registry::getServiceIn(binderobj::transport().get(), String8(name).string(), wait));
    }
};

}  // namespace

sp<IServiceManager> defaultServiceManager() {
    static sp<IServiceManager>* sm = new sp<IServiceManager>(new ServiceManager);
    // Checked on each call, so the result depends on the connection at that moment, while the
    // manager itself is created once and never freed.
    if (!binderobj::transport()->isConnected()) return nullptr;
    return *sm;
}

}  // namespace android
