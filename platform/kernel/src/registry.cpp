// Drivers by path, and the driver modules that fill the registry when a process starts
// using the simulated kernel.
#include "internal.h"

#include <dirent.h>
#include <dlfcn.h>
#include <log/log.h>

#include <cstdlib>
#include <map>
#include <mutex>

#undef LOG_TAG
#define LOG_TAG "simkernel"

namespace simkernel {
namespace {

const char kModuleDir[] = "/vendor/lib/simkernel";

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<SimDriver>> drivers;
};

// Never destroyed: static registrars and modules may still unregister while the process exits.
Registry &registry() {
    static Registry *r = new Registry;
    return *r;
}

int isModule(const struct dirent *entry) {
    std::string name = entry->d_name;
    return name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0;
}

void loadModules(const char *dir) {
    struct dirent **entries = nullptr;
    int n = scandir(dir, &entries, isModule, alphasort);
    if (n < 0) return;  // no modules on this device
    for (int i = 0; i < n; ++i) {
        std::string file = std::string(dir) + "/" + entries[i]->d_name;
        // Each module registers its drivers from its static initialisers. Never unloaded.
        if (!dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) ALOGE("cannot load driver module %s: %s", file.c_str(), dlerror());
        std::free(entries[i]);
    }
    std::free(entries);
}

thread_local bool t_loading = false;

}  // namespace

namespace detail {
void ensureModulesLoaded() {
    static std::once_flag once;
    if (t_loading) return;
    std::call_once(once, [] {
        t_loading = true;
        loadModules(kModuleDir);
        t_loading = false;
    });
}
}  // namespace detail

void registerDriver(const std::string &path, std::shared_ptr<SimDriver> driver) {
    detail::ensureModulesLoaded();
    Registry &r = registry();
    std::shared_ptr<SimDriver> old;  // released after unlocking: its destructor is the driver's
    std::lock_guard<std::mutex> lock(r.mutex);
    auto &slot = r.drivers[path];
    old = std::move(slot);
    slot = std::move(driver);
}

void unregisterDriver(const std::string &path) {
    Registry &r = registry();
    std::shared_ptr<SimDriver> old;
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.drivers.find(path);
    if (it == r.drivers.end()) return;
    old = std::move(it->second);
    r.drivers.erase(it);
}

std::shared_ptr<SimDriver> findDriver(const std::string &path) {
    detail::ensureModulesLoaded();
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.drivers.find(path);
    return it == r.drivers.end() ? nullptr : it->second;
}

}  // namespace simkernel
