/*
 * The device's one simulated kernel. On the simulated device the drivers run in the kernel
 * service (kvkerneld), which holds their state for every process; the OS device layer of
 * each process forwards its requests there. A test's control calls (journal, injection,
 * driver state) go there the same way: `forward` sends a call by name, the service runs
 * the function it bound under that name and sends the result back.
 *
 * A process runs the drivers itself (the in-process mode, for unit tests that hand
 * handlers to the drivers) when it links kv_simkernel_inprocess, when KV_SIMKERNEL=inprocess
 * is set, or when no service is running.
 * Only the simulated kernel and its tests include this header.
 */
#ifndef SIMKERNEL_SIM_REMOTE_H
#define SIMKERNEL_SIM_REMOTE_H

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace simkernel {
namespace remote {

// The service's socket, under the device's /dev/socket.
constexpr const char kSocketPath[] = "/dev/socket/kv_kernel";

// Whether this process's drivers are the kernel service's.
bool active();
// Makes this process run the drivers itself; false when it has already chosen otherwise
// (call it before the first device request: the kv_simkernel_inprocess object does).
bool runInProcess();

// ---------------------------------------------------------------- records
// Byte images of control arguments and results. A record type is written field by field
// through a free function `fields(Archive &, T &)` found by argument lookup.
struct Writer {
    std::vector<uint8_t> bytes;
    template <typename T>
    void put(const T &value) {
        if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
            const size_t at = bytes.size();
            bytes.resize(at + sizeof value);
            std::memcpy(bytes.data() + at, &value, sizeof value);
        } else {
            fields(*this, const_cast<T &>(value));
        }
    }
    void put(const std::string &s) {
        put(static_cast<uint32_t>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
    template <typename T>
    void put(const std::vector<T> &v) {
        put(static_cast<uint32_t>(v.size()));
        for (const T &item : v) put(item);
    }
    template <typename A, typename B>
    void put(const std::pair<A, B> &p) {
        put(p.first);
        put(p.second);
    }
    template <typename... T>
    void operator()(T &...values) {
        (put(values), ...);
    }
};

struct Reader {
    const uint8_t *p = nullptr;
    size_t left = 0;
    bool ok = true;  // false once a read ran past the end
    Reader(const std::vector<uint8_t> &v) : p(v.data()), left(v.size()) {}
    bool take(void *out, size_t n) {
        if (!ok || n > left) return ok = false;
        std::memcpy(out, p, n);
        p += n;
        left -= n;
        return true;
    }
    template <typename T>
    void get(T &value) {
        if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
            if (!take(&value, sizeof value)) value = T{};
        } else {
            fields(*this, value);
        }
    }
    void get(std::string &s) {
        uint32_t n = 0;
        get(n);
        if (!ok || n > left) {
            ok = false;
            s.clear();
            return;
        }
        s.assign(reinterpret_cast<const char *>(p), n);
        p += n;
        left -= n;
    }
    template <typename T>
    void get(std::vector<T> &v) {
        uint32_t n = 0;
        get(n);
        v.clear();
        for (uint32_t i = 0; ok && i < n && left > 0; ++i) {
            T item{};
            get(item);
            if (ok) v.push_back(std::move(item));
        }
    }
    template <typename A, typename B>
    void get(std::pair<A, B> &p) {
        get(p.first);
        get(p.second);
    }
    template <typename... T>
    void operator()(T &...values) {
        (get(values), ...);
    }
};

// ---------------------------------------------------------------- control calls
using ControlFn = std::function<void(Reader &in, Writer &out)>;
// Makes `fn` the service's answer to calls named `name` (every process registers; only
// the service's table is used).
void registerControl(const std::string &name, ControlFn fn);
// Runs the call in the service; false (and `out` empty) when it does not answer.
bool call(const std::string &name, const std::vector<uint8_t> &in, std::vector<uint8_t> *out);

struct Nothing {};
template <typename A>
void fields(A &, Nothing &) {}

// In a process whose drivers are the service's: the call's result, else nothing (the
// caller then runs the function itself).
template <typename R = Nothing, typename... Args>
std::optional<R> forward(const char *name, const Args &...args) {
    if (!active()) return std::nullopt;
    Writer w;
    (w.put(args), ...);
    std::vector<uint8_t> out;
    R result{};
    if (call(name, w.bytes, &out)) {
        Reader r(out);
        r.get(result);
    }
    return result;
}

// Binds a plain function under `name`.
template <typename R, typename... Args>
void bind(const char *name, R (*fn)(Args...)) {
    registerControl(name, [fn](Reader &in, Writer &out) {
        std::tuple<std::decay_t<Args>...> args;
        std::apply([&](auto &...a) { (in.get(a), ...); }, args);
        if constexpr (std::is_void_v<R>) {
            std::apply(fn, args);
        } else {
            out.put(std::apply(fn, args));
        }
    });
}

// Runs the kernel service on `kSocketPath` (never returns; false if it cannot listen).
bool serve();

}  // namespace remote
}  // namespace simkernel

#endif
