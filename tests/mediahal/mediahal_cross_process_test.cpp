// The media HAL across processes: this process is the client, the HAL host serves the
// -impl with libhal inside (its control on /dev/socket/kvhal), and a probe preloaded into
// the host shows the relation table and the window table.
//
//   mediahal_cross_process_test --child-callback   serves an IHwmediahalCallBack as
//                                                  "oneway-test" and prints its events
#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwandroidmediahal.h>
#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwmediahalAout.h>
#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwmediahalCallBack.h>
#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwmediahalVout.h>

#include <ctlsock/ControlSocket.h>
#include <hal/hal_aout.h>
#include <hal/hal_control.h>
#include <hal/hal_vout.h>
#include <hidl/HidlTransportSupport.h>
#include <kvtest/hal_host.h>
#include <kvtest/process.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>

#include "events_callback.h"

using namespace vendor::korvane::hardware::hwandroidmediahal::V2_0;
using android::sp;
using android::hardware::hidl_death_recipient;
using android::hardware::hidl_string;
using android::hardware::hidl_vec;
using android::hardware::Return;
using android::hardware::Void;

namespace {

constexpr const char kManifest[] = "/tmp/mediahal.manifest";
constexpr const char kHostLog[] = "/tmp/mediahal_host.log";
constexpr const char kProbe[] = "/dev/socket/kvmediahal_probe";
// Only a number to attach to: no player is created for it here, and the tests look for the same
// value in the relation table.
constexpr uint32_t kAv = 0x05000001;

// Gives a record of a chosen length with the values 1, 2, 3 and so on, wrapping to 0 at the 256th
// byte. The tests use it mainly to hit a record size exactly or miss it by one.
hidl_vec<uint8_t> bytes(size_t n) {
    hidl_vec<uint8_t> v;
    v.resize(n);
    for (size_t i = 0; i < n; i++) v[i] = static_cast<uint8_t>(i + 1);
    return v;
}

struct Entry {
    int pid;
    uint32_t av, win, track;
};

// Reads the probe's table, one row of four numbers per entry. The base set on a stream stays in
// force, so each row has to switch back to decimal for the pid before its three hex handles. An
// empty answer gives an empty list, and reading ends at the first incomplete row.
std::vector<Entry> relation() {
    std::string strAnswer;
    EXPECT_TRUE(android::ctlsock::remote(kProbe, "relation", &strAnswer));
    std::vector<Entry> out;
    std::istringstream in(strAnswer);
    Entry e{};
    while (in >> std::dec >> e.pid >> std::hex >> e.av >> e.win >> e.track) out.push_back(e);
    return out;
}

// Counts line ends, so the result is right as long as the probe closes each window entry with a
// newline.
size_t windowEntries() {
    std::string strAnswer;
    EXPECT_TRUE(android::ctlsock::remote(kProbe, "windows", &strAnswer));
    size_t n = 0;
    for (char c : strAnswer) n += (c == '\n');
    return n;
}

// The host and the root proxy are shared by the suite, while aout and vout are fetched anew for
// each test. State a test changes in the host can therefore reach the next one unless it is put
// back.
class MediahalAcrossProcesses : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        kvtest::HalHostOptions stOptions;
        stOptions.strPreload = KV_MEDIAHAL_PROBE;
        sHost = std::make_unique<kvtest::HalHost>(
            kManifest, "vendor.korvane.hardware.hwandroidmediahal@2.0::IHwandroidmediahal default\n", kHostLog,
            stOptions);
        ASSERT_TRUE(sHost->started());
        sRoot = IHwandroidmediahal::getService("default");
    }
    static void TearDownTestSuite() {
        sRoot = nullptr;
        sHost.reset();
    }
    void SetUp() override {
        ASSERT_NE(nullptr, sRoot.get()) << "no service; host:\n" << sHost->log();
        // A local object would skip the transport, and the tests on pids and dead processes would
        // then prove nothing.
        ASSERT_TRUE(sRoot->isRemote());
        sRoot->getAout([&](int32_t s, const sp<IHwmediahalAout>& p) {
            EXPECT_EQ(0, s);
            aout = p;
        });
        sRoot->getVout([&](int32_t s, const sp<IHwmediahalVout>& p) {
            EXPECT_EQ(0, s);
            vout = p;
        });
        ASSERT_NE(nullptr, aout.get());
        ASSERT_NE(nullptr, vout.get());
        ASSERT_TRUE(halctl::remote("reset")) << sHost->log();
    }

    // Returns the handle from a callback-style call and checks that the callback ran exactly once.
    // Without ps32 a non-zero status is a test failure; with it the status goes to the caller, who
    // expects a particular value.
    uint32_t one(const std::function<void(std::function<void(int32_t, uint32_t)>)>& fnCall, int32_t* ps32 = nullptr) {
        uint32_t v = 0;
        int n = 0;
        fnCall([&](int32_t s, uint32_t x) {
            n++;
            v = x;
            if (ps32) *ps32 = s;
            else EXPECT_EQ(0, s);
        });
        EXPECT_EQ(1, n);
        return v;
    }

    static std::unique_ptr<kvtest::HalHost> sHost;
    static sp<IHwandroidmediahal> sRoot;
    sp<IHwmediahalAout> aout;
    sp<IHwmediahalVout> vout;
};

std::unique_ptr<kvtest::HalHost> MediahalAcrossProcesses::sHost;
sp<IHwandroidmediahal> MediahalAcrossProcesses::sRoot;

}  // namespace

// A client's channel, two windows and a track, attached to one AV handle: the relation
// table holds them for this client's pid; the 51st window is answered (0, handle) and
// recorded nowhere.
TEST_F(MediahalAcrossProcesses, WindowsAndTrackAreRecordedForTheClientsPid) {
    uint32_t hChan = one([&](auto cb) { vout->VoutOpenChannel({}, cb); });
    uint32_t hWin1 = one([&](auto cb) { vout->VoutWindowCreate(hChan, {}, cb); });
    uint32_t hWin2 = one([&](auto cb) { vout->VoutWindowCreate(hChan, bytes(HAL_VOUT_WINDOW_ATTR_SIZE), cb); });
    uint32_t hOut = one([&](auto cb) { aout->AoutOpenInClass(bytes(HAL_AOUT_ATTR_SIZE), cb); });
    uint32_t hTrack = one([&](auto cb) { aout->TrackCreate(hOut, {}, cb); });
    // The track and the second window are attached to the same AV handle, which joins them in one
    // row. The first window stays unattached and keeps a row of its own, with 0 for the AV handle
    // and the track, so three objects give two rows.
    EXPECT_EQ(0, static_cast<int32_t>(aout->TrackAttachInput(hTrack, kAv)));
    EXPECT_EQ(0, static_cast<int32_t>(vout->VoutWindowAttachInput(hWin2, kAv)));

    std::vector<Entry> rel = relation();
    ASSERT_EQ(2u, rel.size());
    bool bLinked = false, bOther = false;
    for (const Entry& e : rel) {
        EXPECT_EQ(getpid(), e.pid) << "recorded for the calling client, not the host";
        if (e.av == kAv && e.win == hWin2 && e.track == hTrack) bLinked = true;
        if (e.av == 0 && e.win == hWin1 && e.track == 0) bOther = true;
    }
    EXPECT_TRUE(bLinked);
    EXPECT_TRUE(bOther);

    std::vector<uint32_t> wins;
    // Starting at 2 counts the two windows made above: 48 more bring the table to its 50 entries.
    for (int i = 2; i < 50; i++) wins.push_back(one([&](auto cb) { vout->VoutWindowCreate(hChan, {}, cb); }));
    EXPECT_EQ(50u, windowEntries());
    size_t nRelation = relation().size();
    // Starts at a value that is neither success nor a usual failure, so the check for 0 shows that
    // the status was really delivered.
    int32_t s32 = -2;
    uint32_t hWin51 = one([&](auto cb) { vout->VoutWindowCreate(hChan, {}, cb); }, &s32);
    EXPECT_EQ(0, s32);
    EXPECT_NE(0u, hWin51);
    EXPECT_EQ(50u, windowEntries());
    EXPECT_EQ(nRelation, relation().size());
    for (const Entry& e : relation()) EXPECT_NE(hWin51, e.win);
    std::vector<uint32_t> live;
    ASSERT_TRUE(halctl::remoteLive(halctl::Obj::kWindow, &live));
    // The platform knows all 51 windows although the service's table stops at 50, so the extra
    // window exists and its client has to destroy it by handle.
    EXPECT_EQ(51u, live.size());

    // The client cleans up: every table empties.
    EXPECT_EQ(0, static_cast<int32_t>(vout->VoutWindowDestroy(hChan, hWin51)));
    for (uint32_t w : wins) EXPECT_EQ(0, static_cast<int32_t>(vout->VoutWindowDestroy(hChan, w)));
    EXPECT_EQ(0, static_cast<int32_t>(vout->VoutWindowDestroy(hChan, hWin1)));
    EXPECT_EQ(0, static_cast<int32_t>(vout->VoutWindowDestroy(hChan, hWin2)));
    // The joined row holds both a window and this track, so the relation table is checked for
    // emptiness only after both are gone.
    EXPECT_EQ(0, static_cast<int32_t>(aout->TrackDestroy(hTrack)));
    EXPECT_TRUE(relation().empty());
    EXPECT_EQ(0u, windowEntries());
}

// A setter vector shorter than its platform record is refused before the platform sees
// anything; failures pass the platform's status across the stub with the callback once.
TEST_F(MediahalAcrossProcesses, ShortRecordsAreRefusedAndStatusesCross) {
    uint32_t hChan = one([&](auto cb) { vout->VoutOpenChannel({}, cb); });
    uint32_t hWin = one([&](auto cb) { vout->VoutWindowCreate(hChan, {}, cb); });
    // Removes the two creation calls, so an empty journal later proves that none of the short
    // records got through.
    ASSERT_TRUE(halctl::remote("journal-clear"));
    // One byte less than the full record is the closest length that must still be refused.
    EXPECT_EQ(-1, static_cast<int32_t>(vout->VoutWindowSet(hWin, bytes(HAL_VOUT_WINDOW_SETTINGS_SIZE - 1))));
    EXPECT_EQ(-1, static_cast<int32_t>(vout->VoutDisplaySet(0, bytes(3))));
    int32_t s32 = 0;
    one([&](auto cb) { aout->AoutOpenInClass(bytes(HAL_AOUT_ATTR_SIZE - 1), cb); }, &s32);
    EXPECT_EQ(-1, s32);
    std::vector<halctl::Call> calls;
    ASSERT_TRUE(halctl::remoteJournal(&calls));
    EXPECT_TRUE(calls.empty()) << calls.size() << " calls reached the platform";
    EXPECT_TRUE(sHost->waitLog("shorter than")) << sHost->log();

    // Makes the platform answer the next query with a chosen error. Its top bit is set, so it
    // arrives as a negative int32_t and is compared after a cast.
    ASSERT_TRUE(halctl::remote("status vout 59 0x8000003b"));
    int n = 0;
    vout->VoutWindowGetPlayinfo(hWin, [&](int32_t s, uint32_t a, uint32_t b, uint32_t c) {
        n++;
        EXPECT_EQ(static_cast<int32_t>(0x8000003b), s);
        EXPECT_EQ(0u, a + b + c);
    });
    EXPECT_EQ(1, n);
    // With the getter returning null, opening the audio service still answers 0, but its
    // capability query then fails with -1 and a vector of one byte. The video side is asked in
    // between to show that it still works.
    ASSERT_TRUE(halctl::remote("getter aout null"));
    EXPECT_EQ(0, static_cast<int32_t>(aout->ServiceAoutOpen({})));
    vout->VoutGetCapability([&](int32_t s, const hidl_vec<uint8_t>& cap) {
        n++;
        EXPECT_EQ(0, s);
        EXPECT_EQ(static_cast<size_t>(HAL_VOUT_CAPABILITY_SIZE), cap.size());
    });
    aout->AoutGetCapability([&](int32_t s, const hidl_vec<uint8_t>& cap) {
        n++;
        EXPECT_EQ(-1, s);
        EXPECT_EQ(1u, cap.size());
    });
    EXPECT_EQ(3, n);
    EXPECT_EQ(0, static_cast<int32_t>(vout->VoutWindowDestroy(hChan, hWin)));
    EXPECT_EQ(0u, windowEntries());
    // The host outlives this test, so the getter is restored and the audio service opened again;
    // otherwise later tests could meet the state left by the null getter.
    ASSERT_TRUE(halctl::remote("reset"));
    EXPECT_EQ(0, static_cast<int32_t>(aout->ServiceAoutOpen({})));
}

// The one-way event call: delivered while the client lives; once its process is gone
// the call fails with the dead-object status, so the service can drop the callback.
TEST_F(MediahalAcrossProcesses, OnewayEventToADeadClientFailsWithDeadObject) {
    kvtest::ChildProcess child({kvtest::selfExe(), "--child-callback"});
    ASSERT_TRUE(child.started());
    // The name must be registered before it is looked up, and the child prints this line only
    // after registration succeeded.
    ASSERT_TRUE(kvtest::waitUntil([&] { return child.stdoutText().find("registered\n") != std::string::npos; },
                                  std::chrono::seconds(10)))
        << child.stderrText();
    sp<IHwmediahalCallBack> cb = IHwmediahalCallBack::getService("oneway-test");
    ASSERT_NE(nullptr, cb.get());
    ASSERT_TRUE(cb->isRemote());

    // The death notice arrives on another thread, so the flag is guarded by the mutex and the
    // waiting test is woken through the condition.
    struct Recipient : hidl_death_recipient {
        std::mutex lock;
        std::condition_variable cond;
        bool bDied = false;
        void serviceDied(uint64_t, const android::wp<android::hidl::base::V1_0::IBase>&) override {
            std::lock_guard<std::mutex> l(lock);
            bDied = true;
            cond.notify_all();
        }
    };
    sp<Recipient> r = new Recipient;
    // Linked while the child is still alive, so that its death is certain to be reported to r.
    ASSERT_TRUE(static_cast<bool>(cb->linkToDeath(r, 1)));

    Return<void> ret = cb->EventNotify(3, 7, bytes(36), 0x99);
    // For a one-way call a good status only says that the call was handed over, not that it ran.
    // The child's printed line is what proves delivery, with the cookie 0x99 shown as 153.
    EXPECT_TRUE(ret.isOk()) << ret.description();
    EXPECT_TRUE(kvtest::waitUntil([&] { return child.stdoutText().find("event 3 7 36 153\n") != std::string::npos; },
                                  std::chrono::seconds(5)))
        << child.stdoutText();

    ASSERT_TRUE(child.kill(SIGKILL));
    child.wait();
    {
        std::unique_lock<std::mutex> l(r->lock);
        // The flag is tested before sleeping, so a notice that came before this point is not
        // missed. Waiting for it also means that the next call is made to a process already known
        // to be dead.
        ASSERT_TRUE(r->cond.wait_for(l, std::chrono::seconds(5), [&] { return r->bDied; }));
    }
    ret = cb->EventNotify(3, 7, bytes(36), 0x99);
    EXPECT_FALSE(ret.isOk());
    // The kind of error matters as well as the failure: this status tells a dead receiver from
    // other transport errors.
    EXPECT_TRUE(ret.isDeadObject()) << ret.description();
}

namespace {

// Prints the handle in decimal, and the test searches for exactly this format. The flush makes the
// line visible to the parent at once, before the child is killed.
struct EventPrinter : mhtest::EventsOnlyCallBack {
    Return<void> EventNotify(uint32_t handle, uint32_t event, const hidl_vec<uint8_t>& data, uint64_t cookie) override {
        printf("event %u %u %zu %llu\n", handle, event, data.size(), static_cast<unsigned long long>(cookie));
        fflush(stdout);
        return Void();
    }
};

int childCallback() {
    // The pool is sized before the service is registered, and the second argument states that this
    // thread will join it, as it does below.
    android::hardware::configureRpcThreadpool(2, true);
    sp<EventPrinter> cb = new EventPrinter;
    // Exits with 3 and without the "registered" line if the name cannot be taken, so the parent's
    // wait fails instead of going on to look up the service.
    if (cb->registerAsService("oneway-test") != android::OK) return 3;
    printf("registered\n");
    fflush(stdout);
    android::hardware::joinRpcThreadpool();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Decided before the test framework starts, so the child process only serves the callback and
    // never runs the suite again.
    if (argc > 1 && strcmp(argv[1], "--child-callback") == 0) return childCallback();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
