// The four device packages used in the client's own process: the device lists them as
// passthrough HALs and the sandbox places the test implementations at their paths, so a
// lookup loads each implementation here and hands it out inside its Bs wrapper.
#include "impl_probe.h"

#include <vendor/korvane/hardware/hwdlnaservice/1.0/BsHwDlnaService.h>
#include <vendor/korvane/hardware/hwdtv/1.0/BpHwHwdtvCallback.h>
#include <vendor/korvane/hardware/hwdtv/1.0/BsHwdtv.h>
#include <vendor/korvane/hardware/hwdtv/1.0/BsHwdtvCallback.h>
#include <vendor/korvane/hardware/hwgraphics/1.0/BsGraphics.h>
#include <vendor/korvane/hardware/hwgraphics/1.0/BsGraphicsCallback.h>
#include <vendor/korvane/hardware/hwtvmw/1.0/BsHwtvmw.h>
#include <vendor/korvane/hardware/hwtvmw/1.0/BsHwtvmwCallback.h>

#include <hidl/HidlTransportConstants.h>
#include <hidl/Static.h>
#include <hidl/test/HidlTestControl.h>

#include <cutils/native_handle.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <algorithm>
#include <string>
#include <vector>

using ::android::sp;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::Status;
using ::android::hardware::Void;
using ::android::hidl::base::V1_0::DebugInfo;
using ::android::hidl::base::V1_0::IBase;
namespace dlna = ::vendor::korvane::hardware::hwdlnaservice::V1_0;
namespace dtv = ::vendor::korvane::hardware::hwdtv::V1_0;
namespace gfx = ::vendor::korvane::hardware::hwgraphics::V1_0;
namespace tvmw = ::vendor::korvane::hardware::hwtvmw::V1_0;
using namespace std::chrono_literals;

namespace {

// One package as these tests use it: its lookup, its wrapper's queue, and one own
// method whose implementation records the thread it ran on.
struct Package {
    const char* name;
    const char* descriptor;
    const char* library;
    std::function<sp<IBase>()> get;
    std::function<bool(const sp<IBase>&)> isWrapper;
    std::function<Return<void>(const sp<IBase>&, std::function<void()>)> addTask;
    const char* method;
    std::function<bool(const sp<IBase>&)> call;
};

template <typename I, typename Bs>
Package package(const char* name, const char* library, const char* method, std::function<bool(I*)> call) {
    return Package{name,
                   I::descriptor,
                   library,
                   [] { return sp<IBase>(I::getService("default")); },
                   [](const sp<IBase>& b) { return dynamic_cast<Bs*>(b.get()) != nullptr; },
                   [](const sp<IBase>& b, std::function<void()> t) { return static_cast<Bs*>(b.get())->addOnewayTask(t); },
                   method,
                   [call](const sp<IBase>& b) { return call(static_cast<I*>(b.get())); }};
}

std::vector<Package> packages() {
    return {
            package<dtv::IHwdtv, dtv::BsHwdtv>("hwdtv", "/vendor/lib/hw/vendor.korvane.hardware.hwdtv@1.0-impl.so",
                                               "setPlugins", [](dtv::IHwdtv* s) {
                                                   Return<int32_t> r = s->setPlugins("abc");
                                                   return r.isOk() && r == 3;
                                               }),
            package<gfx::IGraphics, gfx::BsGraphics>("hwgraphics",
                                                     "/vendor/lib/hw/vendor.korvane.hardware.hwgraphics@1.0-impl.so",
                                                     "voInit", [](gfx::IGraphics* s) {
                                                         Return<uint32_t> r = s->voInit(3, 4);
                                                         return r.isOk() && r == 7u;
                                                     }),
            package<dlna::IHwDlnaService, dlna::BsHwDlnaService>(
                    "hwdlnaservice", "/vendor/lib/hw/vendor.korvane.hardware.hwdlnaservice@1.0-impl.so", "reportVinput",
                    [](dlna::IHwDlnaService* s) {
                        Return<int32_t> r = s->reportVinput(40, 2);
                        return r.isOk() && r == 42;
                    }),
            package<tvmw::IHwtvmw, tvmw::BsHwtvmw>("hwtvmw", "/vendor/lib/hw/vendor.korvane.hardware.hwtvmw@1.0-impl.so",
                                                   "hwInvoke", [](tvmw::IHwtvmw* s) {
                                                       std::string got;
                                                       bool ok = s->hwInvoke("x", [&](const hidl_string& r) { got = r; }).isOk();
                                                       return ok && got == "x";
                                                   }),
    };
}

// The probe of an implementation library that a lookup has loaded.
kvtest::ImplProbe* probeOf(const char* library) {
    void* lib = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    if (lib == nullptr) return nullptr;
    auto entry = reinterpret_cast<kvtest::ImplProbe* (*)()>(dlsym(lib, "kvtest_impl_probe"));
    dlclose(lib);  // the lookup's own reference keeps it loaded
    return entry ? entry() : nullptr;
}

// Waits until the probe holds at least n entries.
bool waitForLog(kvtest::ImplProbe* probe, size_t n) {
    std::unique_lock<std::mutex> g(probe->lock);
    return probe->cond.wait_for(g, 10s, [&] { return probe->log.size() >= n; });
}

std::string self() { return "@" + std::to_string(kvtest::threadId()); }

class Passthrough : public ::testing::TestWithParam<size_t> {
protected:
    void SetUp() override {
        pkg = packages()[GetParam()];
        service = pkg.get();
        ASSERT_NE(nullptr, service.get()) << pkg.name;
        probe = probeOf(pkg.library);
        ASSERT_NE(nullptr, probe) << pkg.library;
        probe->takeLog();
    }
    void TearDown() override {
        if (probe) {
            std::lock_guard<std::mutex> g(probe->lock);
            probe->gateClosed = false;
            probe->cond.notify_all();
        }
    }
    Package pkg;
    sp<IBase> service;
    kvtest::ImplProbe* probe = nullptr;
};

}  // namespace

// The lookup gives the package's wrapper, local; its calls run on the caller's thread;
// its base operations answer the implementation's generated defaults.
TEST_P(Passthrough, LookupGivesTheWrapperAndCallsRunOnTheCallersThread) {
    EXPECT_TRUE(pkg.isWrapper(service));
    EXPECT_FALSE(service->isRemote());
    ASSERT_TRUE(pkg.call(service));
    EXPECT_EQ(std::vector<std::string>{pkg.method + self()}, probe->takeLog());

    std::vector<std::string> chain;
    ASSERT_TRUE(service->interfaceChain([&](const hidl_vec<hidl_string>& c) {
                           for (const auto& d : c) chain.push_back(d);
                       }).isOk());
    EXPECT_EQ((std::vector<std::string>{pkg.descriptor, IBase::descriptor}), chain);
    DebugInfo info{};
    ASSERT_TRUE(service->getDebugInfo([&](const DebugInfo& i) { info = i; }).isOk());
    EXPECT_EQ(-1, info.pid);
    EXPECT_EQ(0u, info.ptr);
    EXPECT_EQ(DebugInfo::Architecture::IS_32BIT, info.arch);
    EXPECT_TRUE(service->ping().isOk());
    // Each lookup loads a new implementation object in a new wrapper.
    sp<IBase> again = pkg.get();
    EXPECT_NE(service.get(), again.get());
}

// notifySyspropsChanged returns at once, runs later on the wrapper's own thread (one
// thread for all its one-way calls), in call order with other queued tasks.
TEST_P(Passthrough, NotifySyspropsChangedRunsOnTheTaskThreadInCallOrder) {
    {
        std::lock_guard<std::mutex> g(probe->lock);
        probe->gateClosed = true;
    }
    ASSERT_TRUE(service->notifySyspropsChanged().isOk()) << "returns while the implementation is held";
    {
        std::unique_lock<std::mutex> g(probe->lock);
        ASSERT_TRUE(probe->cond.wait_for(g, 10s, [&] { return probe->waitingAtGate == 1; }));
        probe->gateClosed = false;
        probe->cond.notify_all();
    }
    ASSERT_TRUE(pkg.addTask(service, [p = probe] { p->record("task0"); }).isOk());
    ASSERT_TRUE(service->notifySyspropsChanged().isOk());
    ASSERT_TRUE(pkg.addTask(service, [p = probe] { p->record("task1"); }).isOk());
    ASSERT_TRUE(service->notifySyspropsChanged().isOk());
    ASSERT_TRUE(pkg.addTask(service, [p = probe] { p->record("idle"); }).isOk());
    ASSERT_TRUE(waitForLog(probe, 6));
    std::vector<std::string> log = probe->takeLog();
    ASSERT_EQ(6u, log.size());
    log.pop_back();  // the marker: every call before it has finished
    const std::string tid = log[0].substr(log[0].find('@'));
    EXPECT_NE(self(), tid);
    EXPECT_EQ((std::vector<std::string>{"notifySyspropsChanged" + tid, "task0" + tid, "notifySyspropsChanged" + tid,
                                        "task1" + tid, "notifySyspropsChanged" + tid}),
              log);
}

// With the task thread held, 3000 calls wait; the next one fails with -129 and the
// queue-full message and is dropped; the 3000 still run, in order.
TEST_P(Passthrough, TheCallAfter3000WaitingFails) {
    {
        std::lock_guard<std::mutex> g(probe->lock);
        probe->gateClosed = true;
    }
    ASSERT_TRUE(service->notifySyspropsChanged().isOk());
    {
        std::unique_lock<std::mutex> g(probe->lock);
        ASSERT_TRUE(probe->cond.wait_for(g, 10s, [&] { return probe->waitingAtGate == 1; }));
    }
    for (int i = 0; i < 2999; ++i) ASSERT_TRUE(service->notifySyspropsChanged().isOk()) << i;
    ASSERT_TRUE(pkg.addTask(service, [p = probe] { p->record("last"); }).isOk());
    Return<void> full = service->notifySyspropsChanged();
    ASSERT_FALSE(full.isOk());
    EXPECT_EQ(Status::EX_TRANSACTION_FAILED, full.getStatus().exceptionCode());
    EXPECT_EQ(std::string("Passthrough oneway function queue exceeds maximum size."),
              std::string(full.getStatus().exceptionMessage().c_str()));
    EXPECT_FALSE(pkg.addTask(service, [] {}).isOk());
    {
        std::lock_guard<std::mutex> g(probe->lock);
        probe->gateClosed = false;
        probe->cond.notify_all();
    }
    ASSERT_TRUE(waitForLog(probe, 3001));
    std::vector<std::string> log = probe->takeLog();
    ASSERT_EQ(3001u, log.size());
    EXPECT_EQ(0u, log.back().rfind("last@", 0)) << log.back();
    // Room again once the queue drained; the marker behind the call shows it finished.
    EXPECT_TRUE(service->notifySyspropsChanged().isOk());
    ASSERT_TRUE(pkg.addTask(service, [p = probe] { p->record("idle"); }).isOk());
    ASSERT_TRUE(waitForLog(probe, 2));
}

INSTANTIATE_TEST_SUITE_P(Packages, Passthrough, ::testing::Range<size_t>(0, 4),
                         [](const ::testing::TestParamInfo<size_t>& i) { return std::string(packages()[i.param].name); });

// ------------------------------------------------------------------ single packages
namespace {

struct DtvCallback : public dtv::IHwdtvCallback {
    std::string descriptorOverride;
    std::string data;
    Return<void> hwNotify(int32_t, int32_t, int32_t, int32_t, const hidl_string& d, hwNotify_cb cb) override {
        data.assign(d.c_str(), d.size());
        cb("four");
        return Void();
    }
    Return<void> interfaceDescriptor(interfaceDescriptor_cb cb) override {
        if (descriptorOverride.empty()) return dtv::IHwdtvCallback::interfaceDescriptor(cb);
        cb(descriptorOverride);
        return Void();
    }
};

std::vector<std::string> sectionsOf(const std::vector<kv::hidltest::TraceRecord>& journal) {
    std::vector<std::string> out;
    for (const auto& r : journal) out.push_back(r.text);
    return out;
}

// Every section opened is closed, never more closes than opens on the way.
bool sectionsBalanced(const std::vector<std::string>& sections) {
    int depth = 0;
    for (const auto& s : sections) {
        depth += s == "E" ? -1 : 1;
        if (depth < 0) return false;
    }
    return depth == 0;
}

}  // namespace

// A local callback reaches the implementation inside its own wrapper (its calls are then
// framed as passthrough calls); null passes as null; a local object whose interface has
// no wrapper factory is refused with -129 before the implementation is called.
TEST(PassthroughDtv, CallbackArgumentsAreWrapped) {
    sp<dtv::IHwdtv> dtvService = dtv::IHwdtv::getService("default");
    ASSERT_NE(nullptr, dtvService.get());
    kvtest::ImplProbe* probe = probeOf("/vendor/lib/hw/vendor.korvane.hardware.hwdtv@1.0-impl.so");
    ASSERT_NE(nullptr, probe);
    probe->takeLog();

    kv::hidltest::setForcedTraceTags(::android::hardware::kHalTraceTag);
    kv::hidltest::startTraceJournal();
    sp<DtvCallback> cb = new DtvCallback;
    Return<int32_t> r = dtvService->setCallback(cb, 5);
    ASSERT_TRUE(r.isOk());
    EXPECT_EQ(4, static_cast<int32_t>(r));
    EXPECT_EQ(std::string("dtv\0data", 8), cb->data);
    std::vector<std::string> sections = sectionsOf(kv::hidltest::takeTraceJournal());
    // setCallback, the wrapping (the callback's descriptor, through nothing: the callback
    // is not yet wrapped), then hwNotify through the callback's wrapper.
    EXPECT_EQ(sections.front(), "B:HIDL::IHwdtv::setCallback::passthrough");
    EXPECT_NE(std::find(sections.begin(), sections.end(), "B:HIDL::IHwdtvCallback::hwNotify::passthrough"),
              sections.end());
    kv::hidltest::setForcedTraceTags(0);
    kv::hidltest::stopTraceJournal();

    Return<int32_t> none = dtvService->setCallback(nullptr, 6);
    ASSERT_TRUE(none.isOk());
    EXPECT_EQ(-1, static_cast<int32_t>(none));
    EXPECT_EQ((std::vector<std::string>{"setCallback(remote=0)" + self(), "setCallback(null)" + self()}),
              probe->takeLog());

    // A proxy (a remote object) passes unchanged: the implementation sees it remote.
    sp<DtvCallback> behind = new DtvCallback;
    sp<dtv::IHwdtvCallback> remote =
            new dtv::BpHwHwdtvCallback(::android::hardware::getOrCreateCachedBinder(behind.get()));
    Return<int32_t> viaProxy = dtvService->setCallback(remote, 8);
    ASSERT_TRUE(viaProxy.isOk());
    EXPECT_EQ(4, static_cast<int32_t>(viaProxy));
    EXPECT_EQ(std::string("dtv\0data", 8), behind->data);
    EXPECT_EQ(std::vector<std::string>{"setCallback(remote=1)" + self()}, probe->takeLog());

    sp<DtvCallback> stranger = new DtvCallback;
    stranger->descriptorOverride = "kvtest.none@1.0::INone";
    Return<int32_t> refused = dtvService->setCallback(stranger, 7);
    ASSERT_FALSE(refused.isOk());
    EXPECT_EQ(Status::EX_TRANSACTION_FAILED, refused.getStatus().exceptionCode());
    EXPECT_EQ(std::string("Cannot wrap passthrough interface."),
              std::string(refused.getStatus().exceptionMessage().c_str()));
    EXPECT_TRUE(probe->takeLog().empty()) << "the implementation is not called";
}

// setHALInstrumentation stays in the wrapper and turns its instrumentation on: hwInvoke
// then fires 8 with the request's address and 9 with the result's and the reply's
// before the client's callback runs; ping fires both with the base interface's names.
TEST(PassthroughDtv, InstrumentationOfTheWrapper) {
    sp<dtv::IHwdtv> dtvService = dtv::IHwdtv::getService("default");
    ASSERT_NE(nullptr, dtvService.get());
    kvtest::ImplProbe* probe = probeOf("/vendor/lib/hw/vendor.korvane.hardware.hwdtv@1.0-impl.so");
    ASSERT_NE(nullptr, probe);
    probe->takeLog();

    struct Seen {
        int event;
        std::string names;
        std::vector<std::string> values;
        long tid;
    };
    std::mutex seenLock;  // the task thread reports too
    std::vector<Seen> seen;
    kv::hidltest::setInstrumentationCallbacks({[&](::android::hardware::details::InstrumentationEvent e,
                                                   const char* pkg, const char* ver, const char* iface,
                                                   const char* method, std::vector<void*>* args) {
        Seen s{static_cast<int>(e), std::string(pkg) + "/" + ver + "/" + iface + "/" + method, {}, kvtest::threadId()};
        if (std::string(method) == "hwInvoke") {
            if (e == ::android::hardware::details::PASSTHROUGH_ENTRY && args->size() == 1) {
                s.values.push_back(*static_cast<const hidl_string*>((*args)[0]));
            } else if (args->size() == 2) {
                s.values.push_back(std::to_string(*static_cast<const int32_t*>((*args)[0])));
                s.values.push_back(*static_cast<const hidl_string*>((*args)[1]));
            }
        }
        std::lock_guard<std::mutex> g(seenLock);
        seen.push_back(s);
    }});
    // Made before the callbacks existed, the wrapper is silent until reconfigured.
    ASSERT_TRUE(dtvService->ping().isOk());
    {
        std::lock_guard<std::mutex> g(seenLock);
        EXPECT_TRUE(seen.empty());
    }
    ASSERT_TRUE(dtvService->setHALInstrumentation().isOk());
    EXPECT_TRUE(probe->takeLog().empty()) << "not forwarded";

    bool callbackRan = false;
    size_t eventsBeforeCallback = 0;
    ASSERT_TRUE(dtvService->hwInvoke("abcd", [&](int32_t, const hidl_string&) {
                             callbackRan = true;
                             std::lock_guard<std::mutex> g(seenLock);
                             eventsBeforeCallback = seen.size();
                         }).isOk());
    ASSERT_TRUE(callbackRan);
    EXPECT_EQ(2u, eventsBeforeCallback);
    ASSERT_TRUE(dtvService->ping().isOk());
    // A one-way call: entry on the caller's thread, exit from its task on the task thread.
    ASSERT_TRUE(dtvService->notifySyspropsChanged().isOk());
    ASSERT_TRUE(waitForLog(probe, 1));
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard<std::mutex> g(seenLock);
            if (seen.size() >= 6) break;
        }
        std::this_thread::sleep_for(10ms);
    }
    kv::hidltest::setInstrumentationCallbacks({});

    std::lock_guard<std::mutex> g(seenLock);
    ASSERT_EQ(6u, seen.size());
    EXPECT_EQ(8, seen[4].event);
    EXPECT_EQ("android.hidl.base/1.0/IBase/notifySyspropsChanged", seen[4].names);
    EXPECT_EQ(kvtest::threadId(), seen[4].tid);
    EXPECT_EQ(9, seen[5].event);
    EXPECT_EQ("android.hidl.base/1.0/IBase/notifySyspropsChanged", seen[5].names);
    EXPECT_NE(kvtest::threadId(), seen[5].tid);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(kvtest::threadId(), seen[i].tid) << i;
    EXPECT_EQ(8, seen[0].event);
    EXPECT_EQ("vendor.korvane.hardware.hwdtv/1.0/IHwdtv/hwInvoke", seen[0].names);
    EXPECT_EQ(std::vector<std::string>{"abcd"}, seen[0].values);
    EXPECT_EQ(9, seen[1].event);
    EXPECT_EQ((std::vector<std::string>{"4", "abcd"}), seen[1].values);
    EXPECT_EQ(8, seen[2].event);
    EXPECT_EQ("android.hidl.base/1.0/IBase/ping", seen[2].names);
    EXPECT_EQ(9, seen[3].event);
    EXPECT_EQ("android.hidl.base/1.0/IBase/ping", seen[3].names);
}

// The trace of a passthrough call: one section on the caller's thread; a one-way call
// opens its section on the caller's thread and its task closes one on the task thread;
// with the tag off, none.
TEST(PassthroughGraphics, TraceSections) {
    sp<gfx::IGraphics> g = gfx::IGraphics::getService("default");
    ASSERT_NE(nullptr, g.get());
    kvtest::ImplProbe* probe = probeOf("/vendor/lib/hw/vendor.korvane.hardware.hwgraphics@1.0-impl.so");
    ASSERT_NE(nullptr, probe);
    for (bool on : {true, false}) {
        probe->takeLog();
        kv::hidltest::setForcedTraceTags(on ? ::android::hardware::kHalTraceTag : 0);
        kv::hidltest::startTraceJournal();
        ASSERT_TRUE(g->voGetFormat().isOk());
        ASSERT_TRUE(g->notifySyspropsChanged().isOk());
        // The task closes its section after the implementation returns; the marker
        // behind it runs once it has.
        ASSERT_TRUE(static_cast<gfx::BsGraphics*>(g.get())->addOnewayTask([probe] { probe->record("idle"); }).isOk());
        ASSERT_TRUE(waitForLog(probe, 2));
        std::vector<kv::hidltest::TraceRecord> journal;
        for (int i = 0; i < 500; ++i) {
            auto more = kv::hidltest::takeTraceJournal();
            journal.insert(journal.end(), more.begin(), more.end());
            if (!on || journal.size() >= 4) break;
            std::this_thread::sleep_for(10ms);
        }
        kv::hidltest::stopTraceJournal();
        if (!on) {
            EXPECT_TRUE(journal.empty());
            continue;
        }
        ASSERT_EQ(4u, journal.size());
        EXPECT_EQ((std::vector<std::string>{"B:HIDL::IGraphics::voGetFormat::passthrough", "E",
                                            "B:HIDL::IGraphics::notifySyspropsChanged::passthrough", "E"}),
                  sectionsOf(journal));
        const int me = static_cast<int>(kvtest::threadId());
        EXPECT_EQ(me, journal[0].tid);
        EXPECT_EQ(me, journal[1].tid);
        EXPECT_EQ(me, journal[2].tid);
        EXPECT_NE(me, journal[3].tid);
    }
    kv::hidltest::setForcedTraceTags(0);
}

// PresentOverlay in the caller's process: the layer's fd reaches the implementation and
// the fence fd comes back to the client's callback.
TEST(PassthroughGraphics, PresentOverlayCarriesHandlesBothWays) {
    sp<gfx::IGraphics> g = gfx::IGraphics::getService("default");
    ASSERT_NE(nullptr, g.get());
    char path[] = "/tmp/kvlayerXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(7, write(fd, "frame-9", 7));
    native_handle_t* nh = native_handle_create(1, 0);
    nh->data[0] = fd;
    gfx::HwLayer layer{};
    layer.layerId = 9;
    layer.buffer = hidl_handle(nh);
    uint32_t ret = 0;
    std::string fence;
    ASSERT_TRUE(g->PresentOverlay(layer, true, [&](uint32_t r, const hidl_handle& f) {
                     ret = r;
                     if (f.getNativeHandle() && f->numFds == 1) {
                         char buf[64];
                         ssize_t n = read(f->data[0], buf, sizeof(buf));
                         if (n > 0) fence.assign(buf, static_cast<size_t>(n));
                     }
                 }).isOk());
    EXPECT_EQ(1009u, ret);
    EXPECT_EQ("fence:frame-9", fence);
    native_handle_close(nh);
    native_handle_delete(nh);
    unlink(path);
}

// Each package keeps one stub factory and one wrapper factory per interface.
TEST(PassthroughRegistration, BothFactoriesPerInterface) {
    for (const char* d : {dtv::IHwdtv::descriptor, dtv::IHwdtvCallback::descriptor, gfx::IGraphics::descriptor,
                          gfx::IGraphicsCallback::descriptor, dlna::IHwDlnaService::descriptor,
                          tvmw::IHwtvmw::descriptor, tvmw::IHwtvmwCallback::descriptor}) {
        EXPECT_TRUE(::android::hardware::details::getBnConstructorMap().find(d, nullptr)) << d;
        EXPECT_TRUE(::android::hardware::details::getBsConstructorMap().find(d, nullptr)) << d;
    }
    // A lookup of a HAL the device does not list as passthrough stays on the binder.
    EXPECT_EQ(nullptr, dtv::IHwdtv::tryGetService("not-listed").get());
}

// The graphics and TV-middleware callbacks cross their service's wrapper inside wrappers
// of their own too: the service's call back is framed as a passthrough call.
TEST(PassthroughCallbacks, GraphicsAndTvmwCallbacksAreWrapped) {
    struct Gfx : public gfx::IGraphicsCallback {
        Return<int32_t> hwNotify() override { return 42; }
    };
    struct Tvmw : public tvmw::IHwtvmwCallback {
        Return<void> hwNotify(uint32_t, const hidl_string&, const hidl_string&, hwNotify_cb cb) override {
            cb("fine");
            return Void();
        }
    };
    sp<gfx::IGraphics> g = gfx::IGraphics::getService("default");
    sp<tvmw::IHwtvmw> t = tvmw::IHwtvmw::getService("default");
    ASSERT_NE(nullptr, g.get());
    ASSERT_NE(nullptr, t.get());
    kv::hidltest::setForcedTraceTags(::android::hardware::kHalTraceTag);
    kv::hidltest::startTraceJournal();
    Return<int32_t> gr = g->SetCallback(new Gfx);
    Return<int32_t> tr = t->hwRegistCallback(new Tvmw);
    std::vector<std::string> sections = sectionsOf(kv::hidltest::takeTraceJournal());
    kv::hidltest::stopTraceJournal();
    kv::hidltest::setForcedTraceTags(0);
    ASSERT_TRUE(gr.isOk());
    EXPECT_EQ(42, static_cast<int32_t>(gr));
    ASSERT_TRUE(tr.isOk());
    EXPECT_EQ(4, static_cast<int32_t>(tr));
    for (const char* want : {"B:HIDL::IGraphics::SetCallback::passthrough", "B:HIDL::IGraphicsCallback::hwNotify::passthrough",
                             "B:HIDL::IHwtvmw::hwRegistCallback::passthrough",
                             "B:HIDL::IHwtvmwCallback::hwNotify::passthrough"}) {
        EXPECT_NE(std::find(sections.begin(), sections.end(), want), sections.end()) << want;
    }
    EXPECT_TRUE(sectionsBalanced(sections));
}
