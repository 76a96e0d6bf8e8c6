// A TV-middleware service for the cross-process tests, loaded by the HAL host from
// /vendor/lib/hw. hwInvoke echoes its request, except for "query:" requests, which
// report what the service saw (registered callbacks, their deaths, notify replies), and
// "sleep:<ms>", which answers after that long.
#include <vendor/korvane/hardware/hwtvmw/1.0/IHwtvmw.h>
#include <vendor/korvane/hardware/hwtvmw/1.0/IHwtvmwCallback.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using ::android::sp;
using ::android::wp;
using ::android::hardware::hidl_memory;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::android::hidl::base::V1_0::IBase;
using ::vendor::korvane::hardware::hwtvmw::V1_0::IHwtvmw;
using ::vendor::korvane::hardware::hwtvmw::V1_0::IHwtvmwCallback;

namespace {

// Serves hwInvoke as both echo and test probe: plain requests come back unchanged, while "query:"
// requests read lists that the other methods fill. Registering a callback links a death recipient,
// records the callback's address as its cookie, and starts a thread that calls back and stores the
// reply. Deaths are recorded under that same cookie, so a test can match "deaths" against
// "registered". The lists are filled from several threads and share one mutex.
class TestTvmw : public IHwtvmw {
public:
    TestTvmw() : mRecipient(new Recipient(this)) {}

    Return<void> hwInvoke(const hidl_string& request, hwInvoke_cb cb) override {
        std::string req(request.c_str(), request.size());
        // rfind with position 0 matches at the start alone, so this is a prefix test:
        // "query:deaths" passes and substr(6) leaves "deaths".
        if (req.rfind("query:", 0) == 0) {
            cb(query(req.substr(6)));
        } else if (req.rfind("sleep:", 0) == 0) {
            // Blocks the calling thread before answering. atoi reads from past the six-character
            // prefix, so "sleep:250" waits 250 ms and a non-numeric tail waits 0.
            std::this_thread::sleep_for(std::chrono::milliseconds(atoi(req.c_str() + 6)));
            cb(request);
        } else {
            cb(request);
        }
        return Void();
    }

    Return<int32_t> hwRegistCallback(const sp<IHwtvmwCallback>& callback) override {
        if (callback == nullptr) return -1;
        uint64_t cookie = reinterpret_cast<uintptr_t>(callback.get());
        // Linked before mLock is taken and before anything is recorded, so a callback that can't
        // be linked returns -1 and leaves no trace in the lists.
        Return<bool> linked = callback->linkToDeath(mRecipient, cookie);
        if (!linked.isOk() || !static_cast<bool>(linked)) return -1;
        {
            std::lock_guard<std::mutex> lock(mLock);
            // The strong reference keeps the object alive, so its address can't be reused and the
            // cookie stays unique to it.
            mCallbacks.push_back(callback);
            mRegistered.push_back(cookie);
        }
        // The notification leaves from a thread of the service's own.
        std::thread([this, callback] {
            std::string reply;
            // The explicit length 3 keeps the NUL inside "a\0b"; a plain literal would end at "a".
            // The reply is copied by size for the same reason.
            Return<void> r = callback->hwNotify(42, "hello", std::string("a\0b", 3),
                                                [&](const hidl_string& s) { reply.assign(s.c_str(), s.size()); });
            std::lock_guard<std::mutex> lock(mLock);
            // Appended after the call has returned, so "notified" may still be empty just after
            // registration succeeds.
            mNotified.push_back(r.isOk() ? reply : "failed: " + r.description());
        }).detach();
        return 0;
    }

    Return<void> getCapBuffer(uint32_t, getCapBuffer_cb cb) override {
        cb(hidl_memory());
        return Void();
    }

private:
    struct Recipient : public ::android::hardware::hidl_death_recipient {
        explicit Recipient(TestTvmw* owner) : mOwner(owner) {}
        void serviceDied(uint64_t cookie, const wp<IBase>&) override {
            std::lock_guard<std::mutex> lock(mOwner->mLock);
            mOwner->mDeaths.push_back(cookie);
        }
        TestTvmw* mOwner;
    };

    static std::string join(const std::vector<uint64_t>& v) {
        std::string out;
        // The comma goes before each cookie but the first: 5 and 9 give "5,9", and an empty list
        // gives "".
        for (uint64_t c : v) out += (out.empty() ? "" : ",") + std::to_string(c);
        return out;
    }

    std::string query(const std::string& what) {
        std::lock_guard<std::mutex> lock(mLock);
        if (what == "registered") return join(mRegistered);
        if (what == "deaths") return join(mDeaths);
        if (what == "pid") return std::to_string(getpid());
        if (what == "notified") {
            std::string out;
            for (const auto& n : mNotified) out += n + "\n";
            return out;
        }
        return "unknown query";
    }

    std::mutex mLock;  // guards the lists below
    std::vector<sp<IHwtvmwCallback>> mCallbacks;
    std::vector<uint64_t> mRegistered;
    std::vector<uint64_t> mDeaths;
    std::vector<std::string> mNotified;
    sp<Recipient> mRecipient;
};

}  // namespace

// C linkage keeps the symbol name unmangled for lookup by name. Each call builds a new service
// with empty lists.
extern "C" IHwtvmw* HIDL_FETCH_IHwtvmw(const char* /*name*/) { return new TestTvmw(); }
