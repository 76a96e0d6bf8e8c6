// The wrapper forms that the four device packages do not use: a declared one-way method
// with arguments (queued with copies of them) and an interface result (wrapped on its
// way to the client), on the generator's test package, 1.0 and its 1.1.
#include <kvtest/hidlgen/1.0/BsThing.h>
#include <kvtest/hidlgen/1.1/BsThing.h>

#include <hidl/HidlPassthroughSupport.h>

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

using ::android::sp;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::Status;
using ::android::hardware::Void;
namespace v10 = ::kvtest::hidlgen::V1_0;
namespace v11 = ::kvtest::hidlgen::V1_1;
using namespace std::chrono_literals;

namespace {

long tid() { return syscall(SYS_gettid); }

struct Thing : public v11::IThing {
    ~Thing() override {
        if (destroyed) *destroyed = true;
    }
    std::atomic<bool>* destroyed = nullptr;
    bool gateClosed = false;  // poke waits while set
    std::mutex lock;
    std::condition_variable cond;
    std::vector<uint32_t> pokes;
    std::vector<long> pokeThreads;
    sp<v10::IThing> selfAnswer;  // what self() answers; this object when null

    Return<void> echoRecord(const v10::Record& r, echoRecord_cb cb) override {
        cb(r);
        return Void();
    }
    Return<int64_t> sum(const hidl_vec<int32_t>& values) override {
        int64_t t = 0;
        for (int32_t v : values) t += v;
        return t;
    }
    Return<void> names(names_cb cb) override {
        cb(hidl_vec<hidl_string>{"a"}, v10::Color::BLUE);
        return Void();
    }
    Return<void> poke(uint32_t n) override {
        std::unique_lock<std::mutex> g(lock);
        cond.wait(g, [&] { return !gateClosed; });
        pokes.push_back(n);
        pokeThreads.push_back(tid());
        cond.notify_all();
        return Void();
    }
    Return<void> self(self_cb cb) override {
        cb(selfAnswer != nullptr ? selfAnswer : sp<v10::IThing>(this));
        return Void();
    }
    Return<void> handleEcho(const hidl_handle& h, handleEcho_cb cb) override {
        cb(h);
        return Void();
    }
    Return<int32_t> twice(int32_t x) override { return 2 * x; }

    bool waitForPokes(size_t n) {
        std::unique_lock<std::mutex> g(lock);
        return cond.wait_for(g, 10s, [&] { return pokes.size() >= n; });
    }
};

// A local object that names an interface no package registered.
struct Stranger : public v10::IThing {
    Return<void> echoRecord(const v10::Record&, echoRecord_cb) override { return Void(); }
    Return<int64_t> sum(const hidl_vec<int32_t>&) override { return 0; }
    Return<void> names(names_cb) override { return Void(); }
    Return<void> poke(uint32_t) override { return Void(); }
    Return<void> self(self_cb) override { return Void(); }
    Return<void> handleEcho(const hidl_handle&, handleEcho_cb) override { return Void(); }
    Return<void> interfaceDescriptor(interfaceDescriptor_cb cb) override {
        cb("kvtest.none@1.0::INone");
        return Void();
    }
};

}  // namespace

// One-way calls with arguments return at once and run on the task thread in call order,
// each with the argument it was given.
TEST(WrapperForms, OnewayMethodRunsLaterWithItsArguments) {
    sp<Thing> impl = new Thing;
    sp<v11::IThing> w = ::android::hardware::wrapPassthrough<v11::IThing>(impl);
    ASSERT_NE(nullptr, dynamic_cast<v11::BsThing*>(w.get()));
    for (uint32_t i = 0; i < 200; ++i) ASSERT_TRUE(w->poke(i * 3).isOk());
    ASSERT_TRUE(impl->waitForPokes(200));
    std::lock_guard<std::mutex> g(impl->lock);
    for (uint32_t i = 0; i < 200; ++i) {
        EXPECT_EQ(i * 3, impl->pokes[i]);
        EXPECT_EQ(impl->pokeThreads[0], impl->pokeThreads[i]);
    }
    EXPECT_NE(tid(), impl->pokeThreads[0]);
    // Own and inherited methods of the 1.1 wrapper reach the implementation.
    EXPECT_EQ(14, static_cast<int32_t>(w->twice(7)));
    EXPECT_EQ(6, static_cast<int64_t>(w->sum(hidl_vec<int32_t>{1, 2, 3})));
}

// A local interface result reaches the client inside a wrapper of its own; one that
// cannot be wrapped reaches it as null and the call fails with -129.
TEST(WrapperForms, InterfaceResultsAreWrapped) {
    sp<Thing> impl = new Thing;
    sp<v10::IThing> w = ::android::hardware::wrapPassthrough<v10::IThing>(impl);
    ASSERT_NE(nullptr, dynamic_cast<v11::BsThing*>(w.get())) << "the object's own interface decides";
    sp<v10::IThing> got;
    ASSERT_TRUE(w->self([&](const sp<v10::IThing>& me) { got = me; }).isOk());
    ASSERT_NE(nullptr, got.get());
    EXPECT_NE(impl.get(), got.get());
    EXPECT_FALSE(got->isRemote());
    EXPECT_NE(nullptr, dynamic_cast<v11::BsThing*>(got.get())) << "wrapped by its own interface's factory";

    impl->selfAnswer = new Stranger;
    bool called = false;
    got = impl;
    Return<void> r = w->self([&](const sp<v10::IThing>& me) {
        called = true;
        got = me;
    });
    EXPECT_TRUE(called);
    EXPECT_EQ(nullptr, got.get());
    ASSERT_FALSE(r.isOk());
    EXPECT_EQ(Status::EX_TRANSACTION_FAILED, r.getStatus().exceptionCode());
    EXPECT_EQ(std::string("Cannot wrap passthrough interface."), std::string(r.getStatus().exceptionMessage().c_str()));
}

// The runtime hands null and remote objects through unchanged and refuses what no
// factory can wrap.
TEST(WrapperForms, WrapPassthroughInternal) {
    EXPECT_EQ(nullptr, ::android::hardware::details::wrapPassthroughInternal(nullptr).get());
    EXPECT_EQ(nullptr, ::android::hardware::details::wrapPassthroughInternal(new Stranger).get());
}

// Queued one-way calls keep the implementation alive after their wrapper is gone; they
// still run, and the implementation goes with the last of them.
TEST(WrapperForms, QueuedCallsOutliveTheWrapper) {
    std::atomic<bool> destroyed{false};
    Thing* impl = new Thing;
    impl->destroyed = &destroyed;
    impl->gateClosed = true;
    std::vector<uint32_t> pokes;
    {
        sp<v11::IThing> w = ::android::hardware::wrapPassthrough<v11::IThing>(sp<v11::IThing>(impl));
        ASSERT_NE(nullptr, w.get());
        for (uint32_t i = 0; i < 50; ++i) ASSERT_TRUE(w->poke(i).isOk());
    }
    EXPECT_FALSE(destroyed.load()) << "the queued tasks hold it";
    {
        std::lock_guard<std::mutex> g(impl->lock);
        impl->gateClosed = false;
        impl->cond.notify_all();
    }
    for (int i = 0; i < 500 && !destroyed.load(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(destroyed.load());
}
