// A map guarded by its own lock; each call is one locked step.
#pragma once

#include <map>
#include <mutex>
#include <utility>

namespace android {
namespace hardware {
namespace details {

template <typename K, typename V>
class ConcurrentMap {
public:
    using size_type = typename std::map<K, V>::size_type;

    // Replaces the value of an existing key.
    void set(K&& k, V&& v) {
        std::unique_lock<std::mutex> lock(mMutex);
        mMap[std::forward<K>(k)] = std::forward<V>(v);
    }
    void set(const K& k, const V& v) {
        std::unique_lock<std::mutex> lock(mMutex);
        mMap[k] = v;
    }
    // The value, or a default-constructed one.
    V get(const K& k) const {
        std::unique_lock<std::mutex> lock(mMutex);
        auto it = mMap.find(k);
        return it == mMap.end() ? V() : it->second;
    }
    bool find(const K& k, V* out) const {
        std::unique_lock<std::mutex> lock(mMutex);
        auto it = mMap.find(k);
        if (it == mMap.end()) return false;
        if (out) *out = it->second;
        return true;
    }
    size_type erase(const K& k) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mMap.erase(k);
    }
    // Erases k only while it maps to v.
    size_type eraseIfEqual(const K& k, const V& v) {
        std::unique_lock<std::mutex> lock(mMutex);
        auto it = mMap.find(k);
        if (it == mMap.end() || !(it->second == v)) return 0;
        mMap.erase(it);
        return 1;
    }
    size_type size() const {
        std::unique_lock<std::mutex> lock(mMutex);
        return mMap.size();
    }
    // Runs f(map) under the lock.
    template <typename F>
    auto locked(F f) -> decltype(f(std::declval<std::map<K, V>&>())) {
        std::unique_lock<std::mutex> lock(mMutex);
        return f(mMap);
    }

private:
    mutable std::mutex mMutex;
    std::map<K, V> mMap;
};

}  // namespace details
}  // namespace hardware
}  // namespace android
