// attachObject storage of a binder; the owner's lock guards it.
#pragma once

#include <map>

#include <hwbinder/IBinder.h>

namespace android {
namespace hardware {

// Maps an opaque id to an object with its cookie and cleanup function. Entries still attached at
// destruction go to their cleanup function, if they have one; detach drops an entry without that
// call.
class ObjectRegistry {
public:
    ~ObjectRegistry() {
        for (auto& e : mEntries) {
            if (e.second.func) e.second.func(e.first, e.second.object, e.second.cookie);
        }
    }
    void attach(const void* id, void* object, void* cookie, IBinder::object_cleanup_func func) {
        mEntries[id] = Entry{object, cookie, func};
    }
    // A nullptr result means either an unknown id or an attached null object.
    void* find(const void* id) const {
        auto it = mEntries.find(id);
        return it == mEntries.end() ? nullptr : it->second.object;
    }
    void detach(const void* id) { mEntries.erase(id); }

private:
    struct Entry {
        void* object;
        void* cookie;
        IBinder::object_cleanup_func func;
    };
    std::map<const void*, Entry> mEntries;
};

}  // namespace hardware
}  // namespace android
