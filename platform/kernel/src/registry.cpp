// Drivers by path, and the driver modules that fill the registry when a process starts
// using the simulated kernel.
#include "internal.h"

#include <simkernel/sim_remote.h>

#include <dirent.h>
#include <dlfcn.h>
#include <log/log.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

#undef LOG_TAG
// Finds drivers by device path in two tables: those this process registers itself, and those that
// driver modules register while they are loaded. A lookup tries the process's own table first, so
// a test can put its driver in front of a module's and uncover the module's again by
// unregistering. Modules are loaded on first need and before the registry mutex is taken, because
// their initialisers register drivers and need that mutex.
#define LOG_TAG "simkernel"

namespace simkernel {
namespace {

const char kModuleDir[] = "/vendor/lib/simkernel";

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<SimDriver>> drivers;  // this process's own
    std::map<std::string, std::shared_ptr<SimDriver>> modules;  // the modules' drivers
};

// Never destroyed: static registrars and modules may still unregister while the process exits.
Registry &registry() {
    static Registry *r = new Registry;
    return *r;
}

int isModule(const struct dirent *entry) {
    std::string name = entry->d_name;
    // The name must be longer than the suffix, so a file called just ".so" is left out, and so is
    // "a.so.1".
    return name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0;
}

void loadModules(const char *dir) {
    struct dirent **entries = nullptr;
    // Sorted by name, so the load order is fixed. When two modules claim one path, the one loaded
    // later replaces the other in the table.
    int n = scandir(dir, &entries, isModule, alphasort);
    if (n < 0) return;  // no modules on this device
    for (int i = 0; i < n; ++i) {
        // RTLD_NOW makes a missing symbol fail here, not in the middle of a later request. A
        // module that cannot be loaded is logged and the others still load.
        std::string file = std::string(dir) + "/" + entries[i]->d_name;
        // Each module registers its drivers from its static initialisers. Never unloaded.
        if (!dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) ALOGE("cannot load driver module %s: %s", file.c_str(), dlerror());
        std::free(entries[i]);
    }
    std::free(entries);
}

// Per thread, so that only the loading thread passes through; others wait in call_once() until the
// modules are there.
thread_local bool t_loading = false;

}  // namespace

namespace detail {
void ensureModulesLoaded() {
    static std::once_flag once;
    // Must come before call_once(): entering it again with the same flag from inside its own
    // function would deadlock.
    if (t_loading) return;
    std::call_once(once, [] {
        t_loading = true;
        loadModules(kModuleDir);
        t_loading = false;
    });
}
}  // namespace detail

namespace {
void put(std::map<std::string, std::shared_ptr<SimDriver>> &table, const std::string &path,
         std::shared_ptr<SimDriver> driver) {
    Registry &r = registry();
    std::shared_ptr<SimDriver> old;  // released after unlocking: its destructor is the driver's
    std::lock_guard<std::mutex> lock(r.mutex);
    auto &slot = table[path];
    old = std::move(slot);
    slot = std::move(driver);
}
}  // namespace

void registerDriver(const std::string &path, std::shared_ptr<SimDriver> driver) {
    // Taking the table's address needs no lock; put() locks before it touches the contents.
    put(registry().drivers, path, std::move(driver));
}

void registerModuleDriver(const std::string &path, std::shared_ptr<SimDriver> driver) {
    put(registry().modules, path, std::move(driver));
}

// Removes from the process's own table only. A path that is not there is ignored, and a module's
// driver for it stays.
void unregisterDriver(const std::string &path) {
    Registry &r = registry();
    // Declared before the lock, so the driver's destructor can run after unlocking.
    std::shared_ptr<SimDriver> old;
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.drivers.find(path);
    if (it == r.drivers.end()) return;
    old = std::move(it->second);
    r.drivers.erase(it);
}

std::shared_ptr<SimDriver> findDriver(const std::string &path) {
    // In a client the modules' drivers live in the service, so only this process's own are looked
    // up here.
    return detail::findDriver(path, !remote::active());
}

namespace detail {
std::shared_ptr<SimDriver> findDriver(const std::string &path, bool withModules) {
    if (withModules) ensureModulesLoaded();
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.drivers.find(path);
    if (it != r.drivers.end()) return it->second;
    if (!withModules) return nullptr;
    it = r.modules.find(path);
    return it == r.modules.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<SimDriver>> allDrivers() {
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::vector<std::shared_ptr<SimDriver>> all;
    // Compares pointers, so a driver registered under two paths is listed once. Does not load
    // modules itself.
    for (const auto *table : {&r.modules, &r.drivers})
        for (const auto &[path, driver] : *table)
            if (std::find(all.begin(), all.end(), driver) == all.end()) all.push_back(driver);
    return all;
}

std::vector<std::pair<std::string, mode_t>> claimedPaths() {
    ensureModulesLoaded();
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::map<std::string, mode_t> all;
    for (const auto &[path, driver] : r.modules) all[path] = driver->mode();
    // Written second, so the mode of the process's own driver wins for a shared path, as in
    // findDriver().
    for (const auto &[path, driver] : r.drivers) all[path] = driver->mode();
    return {all.begin(), all.end()};
}
}  // namespace detail

}  // namespace simkernel
