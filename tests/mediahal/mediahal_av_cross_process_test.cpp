// The AV player service across processes: client processes (this program run again) hold
// players, windows and tracks in the HAL host and are killed; the host releases what they
// held. The stand-in's journal (with each caller's pid) shows who destroyed what; a probe
// preloaded into the host shows the AV contexts and the client-check thread.
//
//   mediahal_av_cross_process_test --child-player W T   a player with an injecter, W windows
//        and T tracks attached to it, its callback registered, events 2, 7 and 102
//        configured; prints "ready PLAYER" and its events, then waits to be killed
//   mediahal_av_cross_process_test --child-loop N      creates, starts and destroys a player
//        N times; prints "lost H" for a player that failed, then "done"
#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwandroidmediahal.h>
#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwmediahalAVdevice.h>
#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwmediahalAout.h>
#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwmediahalCallBack.h>
#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwmediahalVout.h>

#include <ctlsock/ControlSocket.h>
#include <hal/hal_av.h>
#include <hal/hal_control.h>
#include <hidl/HidlTransportSupport.h>
#include <kvtest/hal_host.h>
#include <kvtest/process.h>

#include <gtest/gtest.h>

#include <cutils/native_handle.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "events_callback.h"

using namespace vendor::korvane::hardware::hwandroidmediahal::V2_0;
using android::sp;
using android::hardware::hidl_string;
using android::hardware::hidl_vec;
using android::hardware::Return;
using android::hardware::Void;
using halctl::Obj;

namespace {

// The host reads the manifest to learn which service to offer, and its log is kept in a fixed file
// that tests search by text. The log covers the whole suite, so a count of matching lines only
// means something when compared with a count taken earlier.
constexpr const char kManifest[] = "/tmp/mediahal_av.manifest";
constexpr const char kHostLog[] = "/tmp/mediahal_av_host.log";
constexpr const char kProbe[] = "/dev/socket/kvmediahal_probe";

// Sends one request line to the probe inside the host and returns its answer. A failed exchange is
// recorded as a test failure, but the test goes on with an empty string, which checkTask() then
// turns into 0.
std::string probe(const std::string& strLine) {
    std::string strAnswer;
    EXPECT_TRUE(android::ctlsock::remote(kProbe, strLine, &strAnswer));
    return strAnswer;
}

// Reads the host's checker task as a decimal number, where 0 means that no checker is running.
// Tests poll this after a client's death, since the value is cleared by another process.
unsigned long checkTask() { return strtoul(probe("checktask").c_str(), nullptr, 10); }

std::vector<uint32_t> liveOf(Obj enObj) {
    std::vector<uint32_t> v;
    EXPECT_TRUE(halctl::remoteLive(enObj, &v));
    return v;
}

std::vector<halctl::Call> journal() {
    std::vector<halctl::Call> v;
    EXPECT_TRUE(halctl::remoteJournal(&v));
    return v;
}

// The handle a child printed after "ready ".
uint32_t readyHandle(const kvtest::ChildProcess& c) {
    std::string s = c.stdoutText();
    size_t p = s.find("ready ");
    return p == std::string::npos ? 0 : static_cast<uint32_t>(strtoul(s.c_str() + p + 6, nullptr, 16));
}

bool waitReady(const kvtest::ChildProcess& c) {
    return kvtest::waitUntil([&] { return readyHandle(c) != 0; }, std::chrono::seconds(20));
}

class AvAcrossProcesses : public ::testing::Test {
protected:
    // The host has to be up before getService() is called, because the service lives in that
    // process. The probe is preloaded through the options, so it is in place from the host's
    // start.
    static void SetUpTestSuite() {
        kvtest::HalHostOptions stOptions;
        stOptions.strPreload = KV_MEDIAHAL_PROBE;
        sHost = std::make_unique<kvtest::HalHost>(
            kManifest, "vendor.korvane.hardware.hwandroidmediahal@2.0::IHwandroidmediahal default\n", kHostLog,
            stOptions);
        ASSERT_TRUE(sHost->started());
        sRoot = IHwandroidmediahal::getService("default");
        ASSERT_NE(nullptr, sRoot.get()) << sHost->log();
        sRoot->getAVdevice([&](int32_t, const sp<IHwmediahalAVdevice>& p) { sAv = p; });  // fetches the AV table
    }
    // The proxies are dropped before the host stops, so no reference to a remote object outlives
    // the process that serves it.
    static void TearDownTestSuite() {
        sAv = nullptr;
        sRoot = nullptr;
        sHost.reset();
    }
    // sAv stays null when the suite's set-up gave up early, and each test then stops here instead
    // of calling through a null proxy.
    void SetUp() override {
        ASSERT_NE(nullptr, sAv.get());
        ASSERT_TRUE(halctl::remote("reset")) << sHost->log();
    }
    static std::unique_ptr<kvtest::HalHost> sHost;
    static sp<IHwandroidmediahal> sRoot;
    static sp<IHwmediahalAVdevice> sAv;
};

std::unique_ptr<kvtest::HalHost> AvAcrossProcesses::sHost;
sp<IHwandroidmediahal> AvAcrossProcesses::sRoot;
sp<IHwmediahalAVdevice> AvAcrossProcesses::sAv;

}  // namespace

// A killed client's player, injecter, windows and tracks: within 250 ms of its death (the
// child reaped) the host has stopped, detached and destroyed them in order, nothing stays
// live, the checker has ended and g_resourceCheckTask reads 0.
TEST_F(AvAcrossProcesses, AKilledClientLeavesNothingBehind) {
    // The first pair gives a release sequence that can be compared word for word. The second has
    // repeated steps and is checked for their relative order only.
    const int aCases[][2] = {{1, 1}, {2, 2}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(std::to_string(c[0]) + " windows, " + std::to_string(c[1]) + " tracks");
        ASSERT_TRUE(halctl::remote("reset"));
        // Earlier cases and tests have left the same message in the log, so the number of past
        // endings is taken before the child starts. The check at the end asks for a higher count,
        // not just for the text.
        size_t nEnded = 0;
        for (size_t p = 0; (p = sHost->log().find("] No client running.", p)) != std::string::npos; p++) nEnded++;
        kvtest::ChildProcess child({kvtest::selfExe(), "--child-player", std::to_string(c[0]), std::to_string(c[1])});
        ASSERT_TRUE(waitReady(child)) << child.stdoutText() << child.stderrText();
        uint32_t hAv = readyHandle(child);
        EXPECT_NE(0u, checkTask());
        EXPECT_EQ(1u, liveOf(Obj::kPlayer).size());
        // Clearing the journal once the child is ready removes its creation and attach calls, so
        // what is read later is the release alone.
        ASSERT_TRUE(halctl::remote("journal-clear"));

        // SIGKILL cannot be caught, so the child has no chance to clean up and everything must be
        // released by the host. The clock starts only after wait(), which keeps the time the child
        // takes to die out of the measured time.
        ASSERT_TRUE(child.kill(SIGKILL));
        child.wait();
        auto t0 = std::chrono::steady_clock::now();  // dead and reaped
        // Users of the player go before the player: tracks, windows and the injecter are detached
        // and closed while its handle is still valid, and av_destroy comes last. That is why the
        // wait below takes av_destroy as the sign that the release is complete.
        const std::vector<std::string> kOrder = {"av_stop", "track_detach_input", "track_destroy",
                                                 "vout_window_detach_input", "vout_window_destroy",
                                                 "av_injecter_detach", "av_injecter_close", "av_destroy"};
        // The wait allows 5 seconds although the limit is 250 ms, so a slow release is reported
        // with its real duration rather than as a bare timeout. Polling every 5 ms keeps the error
        // of the measurement small against the limit.
        bool bDone = kvtest::waitUntil(
            [&] {
                for (const halctl::Call& call : journal()) {
                    if (call.strOp == "av_destroy") return true;
                }
                return false;
            },
            std::chrono::seconds(5), std::chrono::milliseconds(5));
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        ASSERT_TRUE(bDone) << sHost->log();
        EXPECT_LE(ms, 250) << "released " << ms << " ms after the child was reaped";

        std::vector<std::string> ops;
        for (const halctl::Call& call : journal()) {
            if (call.strOp == "av_stop" || call.strOp == "av_destroy") {
                EXPECT_EQ(hAv, call.vecArgs[0]);
            }
            // The caller's pid tells a release by the host from a call made by a client, since the
            // dead child could not have made these calls itself.
            EXPECT_EQ(sHost->pid(), call.s32CallerPid) << call.strOp << ": released by the host itself";
            // Only neighbouring repeats are folded into one entry. Two detach calls in a row
            // become one, while detach, destroy, detach, destroy stays four entries.
            if (ops.empty() || ops.back() != call.strOp) ops.push_back(call.strOp);
        }
        // One window and one track: exactly this order; with more, each further window and
        // track is destroyed in between, the order of these steps kept.
        if (c[0] == 1) {
            EXPECT_EQ(kOrder, ops);
        } else {
            // k is the index of the next step still wanted and moves on only when that step is
            // seen. After the first track_destroy it is 3 and waits for vout_window_detach_input,
            // so the second track's detach and destroy are passed over. Reaching 8 means that all
            // steps occurred in order. The bound on k stops reads past the end once av_destroy has
            // matched.
            size_t k = 0;
            for (const std::string& op : ops) k += (k < kOrder.size() && op == kOrder[k]) ? 1 : 0;
            EXPECT_EQ(kOrder.size(), k);
        }
        for (Obj o : {Obj::kPlayer, Obj::kInjecter, Obj::kWindow, Obj::kTrack}) EXPECT_TRUE(liveOf(o).empty());
        EXPECT_EQ("", probe("avcontexts"));
        EXPECT_EQ("", probe("relation"));
        // The checker ends on its own thread, possibly after the last destroy call, so both its
        // log line and the cleared task number are waited for.
        EXPECT_TRUE(kvtest::waitUntil(
            [&] {
                size_t n = 0;
                for (size_t p = 0; (p = sHost->log().find("] No client running.", p)) != std::string::npos; p++) n++;
                return n > nEnded;
            },
            std::chrono::seconds(5)))
            << sHost->log();
        EXPECT_TRUE(kvtest::waitUntil([&] { return checkTask() == 0; }, std::chrono::seconds(5)));
    }
}

// A client that comes after a dead one gets a checker of its own and keeps its player.
TEST_F(AvAcrossProcesses, ALaterClientIsUntouchedWithAFreshChecker) {
    {
        // The first client only sets the scene. Waiting for task 0 as well as for no live player
        // makes sure that no old checker is left running when the second client arrives, so the
        // count of starts must rise by exactly one.
        kvtest::ChildProcess first({kvtest::selfExe(), "--child-player", "1", "1"});
        ASSERT_TRUE(waitReady(first));
        first.kill(SIGKILL);
        first.wait();
        ASSERT_TRUE(kvtest::waitUntil([&] { return checkTask() == 0 && liveOf(Obj::kPlayer).empty(); },
                                      std::chrono::seconds(5)));
    }
    size_t nStarts = 0;
    for (size_t p = 0; (p = sHost->log().find("start task to release", p)) != std::string::npos; p++) nStarts++;
    kvtest::ChildProcess second({kvtest::selfExe(), "--child-player", "1", "1"});
    ASSERT_TRUE(waitReady(second));
    uint32_t hAv = readyHandle(second);
    EXPECT_NE(0u, checkTask());
    EXPECT_TRUE(sHost->waitLog("start task to release"));
    size_t nNow = 0;
    for (size_t p = 0; (p = sHost->log().find("start task to release", p)) != std::string::npos; p++) nNow++;
    EXPECT_EQ(nStarts + 1, nNow);
    usleep(300000);  // several passes
    // Comparing the whole list with the one handle shows both that the player survived and that no
    // other player is left over from the first client.
    EXPECT_EQ(std::vector<uint32_t>{hAv}, liveOf(Obj::kPlayer));
    EXPECT_EQ(1u, liveOf(Obj::kWindow).size());
    EXPECT_NE(0u, checkTask());
    // The second client is killed and its release awaited so that the next test finds the shared
    // host without players or a checker.
    second.kill(SIGKILL);
    second.wait();
    EXPECT_TRUE(kvtest::waitUntil([&] { return liveOf(Obj::kPlayer).empty() && checkTask() == 0; },
                                  std::chrono::seconds(5)));
}

// Events from the platform thread reach the current callback with their sizes; once its
// owner is dead nobody is called, also not the client whose callback it had replaced.
TEST_F(AvAcrossProcesses, EventsReachTheClientAndStopWithItsDeath) {
    // The order of the two starts matters: a child prints its ready line after AvSetCallback, so
    // waiting for the older one first guarantees that the current one's callback is the later
    // registration and replaces it.
    kvtest::ChildProcess older({kvtest::selfExe(), "--child-player", "0", "0"});
    ASSERT_TRUE(waitReady(older));
    uint32_t hOld = readyHandle(older);
    kvtest::ChildProcess current({kvtest::selfExe(), "--child-player", "0", "0"});
    ASSERT_TRUE(waitReady(current));
    uint32_t hCur = readyHandle(current);
    // Each pair is an event number and the size of its data. The numbers are those childPlayer()
    // configures, and the sizes must come out unchanged in the line the client prints.
    const std::pair<uint32_t, size_t> aEvents[] = {{7, 36}, {2, 416}, {102, 48}};
    for (const auto& e : aEvents) {
        std::vector<uint8_t> data(e.second, 0x11);
        // The start value -5 differs from the expected 0, so a result that was never filled in
        // fails the check.
        int32_t s32Result = -5;
        ASSERT_TRUE(halctl::remoteFireAvEvent(hCur, e.first, data, &s32Result));
        EXPECT_EQ(0, s32Result);
        char szLine[64];
        // This has to match the format of EventPrinter exactly: handle in hex, event and size in
        // decimal, then the cookie, expected to be 0. The newline at the end keeps a longer number
        // from matching by its first digits.
        snprintf(szLine, sizeof(szLine), "event %x %u %zu 0\n", hCur, e.first, e.second);
        EXPECT_TRUE(kvtest::waitUntil([&] { return current.stdoutText().find(szLine) != std::string::npos; },
                                      std::chrono::seconds(5)))
            << szLine << current.stdoutText();
    }
    // The callback is the service's one: an event of the older client's player goes to it too.
    ASSERT_TRUE(halctl::remoteFireAvEvent(hOld, 7, std::vector<uint8_t>(36, 2)));
    char szOld[64];
    snprintf(szOld, sizeof(szOld), "event %x 7 36 0\n", hOld);
    EXPECT_TRUE(kvtest::waitUntil([&] { return current.stdoutText().find(szOld) != std::string::npos; },
                                  std::chrono::seconds(5)));

    current.kill(SIGKILL);
    current.wait();
    // One live player means that the current client's was released and the older one's is still
    // there. Together with the death message in the log this makes sure the host has handled the
    // death before the next event is fired.
    ASSERT_TRUE(kvtest::waitUntil([&] { return liveOf(Obj::kPlayer).size() == 1; }, std::chrono::seconds(5)));
    ASSERT_TRUE(sHost->waitLog("onObjectDeath begin"));
    ASSERT_TRUE(halctl::remoteFireAvEvent(hOld, 7, std::vector<uint8_t>(36, 3)));
    // Nothing can be waited for when the point is that no event arrives, so the test gives a wrong
    // delivery 300 ms to show itself before it looks at the older client's output.
    usleep(300000);
    EXPECT_EQ(std::string::npos, older.stdoutText().find("event ")) << older.stdoutText();
    EXPECT_FALSE(sHost->logHas("client err!")) << "an event was sent to the dead client";
    older.kill(SIGKILL);
    older.wait();
    EXPECT_TRUE(kvtest::waitUntil([&] { return liveOf(Obj::kPlayer).empty(); }, std::chrono::seconds(5)));
}

// Two clients create and destroy players in a loop while a third is killed again and
// again: no player of a living client is ever destroyed by anyone but that client, and the
// killed ones' players are destroyed by the host.
TEST_F(AvAcrossProcesses, StressKilledClientsNeverTakeALivingClientsPlayer) {
    // Both loops run at the same time as the kills below, so the host releases dead clients'
    // players while living clients keep creating and destroying theirs.
    kvtest::ChildProcess a({kvtest::selfExe(), "--child-loop", "150"});
    kvtest::ChildProcess b({kvtest::selfExe(), "--child-loop", "150"});
    std::set<pid_t> killed;
    for (int i = 0; i < 6; i++) {
        kvtest::ChildProcess victim({kvtest::selfExe(), "--child-player", "1", "1"});
        ASSERT_TRUE(waitReady(victim));
        // The pid is noted while the child object exists, since the journal is sorted into killed
        // and living creators only after all victims are gone.
        killed.insert(victim.pid());
        victim.kill(SIGKILL);
        victim.wait();
        usleep(30000);
    }
    ASSERT_TRUE(a.wait(std::chrono::seconds(120)).bExited);
    ASSERT_TRUE(b.wait(std::chrono::seconds(120)).bExited);
    EXPECT_NE(std::string::npos, a.stdoutText().find("done"));
    EXPECT_NE(std::string::npos, b.stdoutText().find("done"));
    EXPECT_EQ(std::string::npos, a.stdoutText().find("lost"));
    EXPECT_EQ(std::string::npos, b.stdoutText().find("lost"));
    // The last victim's player may still be waiting for release when the loops end. Reading the
    // journal before that would miss its av_destroy and make the final count too small.
    ASSERT_TRUE(kvtest::waitUntil([&] { return liveOf(Obj::kPlayer).empty(); }, std::chrono::seconds(5)));

    // Maps each player handle to the process that created it, filled in journal order so that a
    // destroy always finds its create earlier. The final comparison with nDestroyed relies on no
    // handle value being given out twice during the run, as a second create would overwrite the
    // first entry.
    std::map<uint32_t, pid_t> creator;
    size_t nDestroyed = 0;
    for (const halctl::Call& c : journal()) {
        // Only a successful create with a 4-byte record counts, because that record is where the
        // new handle is read from.
        if (c.strOp == "av_create" && c.s32Status == 0 && c.vecRecord.size() == 4) {
            uint32_t h = 0;
            memcpy(&h, c.vecRecord.data(), 4);
            creator[h] = c.s32CallerPid;
        }
        // Failed destroy calls are skipped, so a player counts as destroyed only by the call that
        // succeeded.
        if (c.strOp != "av_destroy" || c.s32Status != 0) continue;
        uint32_t h = static_cast<uint32_t>(c.vecArgs[0]);
        ASSERT_TRUE(creator.count(h)) << std::hex << h;
        nDestroyed++;
        if (killed.count(creator[h])) {
            EXPECT_EQ(sHost->pid(), c.s32CallerPid) << "a killed client's player";
        } else {
            EXPECT_EQ(creator[h], c.s32CallerPid) << "a living client's player destroyed by " << c.s32CallerPid;
        }
    }
    EXPECT_EQ(creator.size(), nDestroyed);
}

// (Declared last: its player is this process's, whose context keeps the checker running.)
// Shared memory and records across the transport: the host maps this client's region and
// the platform reads the frames from it; configuration records cross both ways.
TEST_F(AvAcrossProcesses, InjectionAndConfigurationCross) {
    uint32_t hAv = 0;
    // The callback runs before AvCreate() returns, so hAv is set by the time it is used below.
    sAv->AvCreate({}, [&](int32_t s, uint32_t h) {
        EXPECT_EQ(0, s);
        hAv = h;
    });
    int fd = memfd_create("ashmem", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    std::vector<uint8_t> bytes(64);
    // Since 5 is odd, the 64 values are all different, so data taken from a wrong offset cannot
    // look right: byte 4 is 23 and byte 10 is 53.
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<uint8_t>(i * 5 + 3);
    ASSERT_EQ(64, write(fd, bytes.data(), bytes.size()));
    // Sealing works only because the file was created with MFD_ALLOW_SEALING. With both seals the
    // region stays at 64 bytes, so it cannot be cut short while the host has it mapped.
    ASSERT_EQ(0, fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW));
    // The handle carries one descriptor and no integers. The hidl_memory built from it below does
    // not take ownership, so it must stay open until the last injection and is then closed and
    // freed by this test.
    native_handle_t* pstHandle = native_handle_create(1, 0);
    pstHandle->data[0] = fd;
    MultiEsData d;
    d.u32FrameNum = 2;
    d.vecFrames.resize(2);
    d.vecFrames[0] = {0x1111, 10, 0};
    d.vecFrames[1] = {0x2222, 20, 0};
    d.u32TotalLen = 30;
    d.stMem = android::hardware::hidl_memory("ashmem", pstHandle, 64);
    ASSERT_TRUE(halctl::remote("av-accept 4,100,100"));
    EXPECT_EQ(30, static_cast<int32_t>(sAv->AvInjectMultiEsData(hAv, d, 0, 0)));
    std::vector<halctl::EsInjection> inj;
    ASSERT_TRUE(halctl::remoteAvInjections(&inj));
    ASSERT_EQ(3u, inj.size());
    EXPECT_EQ(0x1111u, inj[0].u64Value);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 10), inj[0].avecPart[1]);
    EXPECT_EQ(~0ULL, inj[1].u64Value);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 4, bytes.begin() + 10), inj[1].avecPart[1]);
    EXPECT_EQ(0x2222u, inj[2].u64Value);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 10, bytes.begin() + 30), inj[2].avecPart[1]);
    // The second frame starts at offset 10, so a length of 60 would end at 70, past the 64 bytes
    // of the region, and the call is refused with -1.
    d.vecFrames[1].u32Len = 60;  // beyond the region
    EXPECT_EQ(-1, static_cast<int32_t>(sAv->AvInjectMultiEsData(hAv, d, 0, 0)));
    native_handle_close(pstHandle);
    native_handle_delete(pstHandle);

    hidl_vec<uint8_t> cfg;
    cfg.resize(HAL_AV_CONFIG_SIZE);
    // The length stored in the record and the size of v2 agree at 3.
    uint32_t u32Len1 = 3;
    memcpy(&cfg[HAL_AV_CONFIG_LEN1], &u32Len1, 4);
    hidl_vec<uint8_t> v2;
    v2.resize(3);
    EXPECT_EQ(0, static_cast<int32_t>(sAv->AvSetConfig(hAv, cfg, {}, v2, {}, {})));
    // The checks inside the callback would be skipped without notice if it never ran, so the calls
    // are counted and compared with 1 afterwards.
    int n = 0;
    sAv->AvGetConfig(hAv, [&](int32_t s, const hidl_vec<uint8_t>& v) {
        n++;
        EXPECT_EQ(0, s);
        ASSERT_EQ(static_cast<size_t>(HAL_AV_CONFIG_SIZE), v.size());
        // Joining the four bytes with OR tests them together, as a single non-zero one makes the
        // result non-zero.
        EXPECT_EQ(0, v[28] | v[39] | v[80] | v[83]);
        EXPECT_EQ(static_cast<uint8_t>(8 + 27 + 1), v[27]);
    });
    EXPECT_EQ(1, n);
    EXPECT_EQ(0, static_cast<int32_t>(sAv->AvDestroy(hAv)));
}

namespace {

// Runs in the child and turns each event into a line the parent can search for. The flush is
// needed because output that does not go to a terminal is buffered, and a killed process never
// writes out what is left.
struct EventPrinter : mhtest::EventsOnlyCallBack {
    Return<void> EventNotify(uint32_t handle, uint32_t event, const hidl_vec<uint8_t>& data, uint64_t cookie) override {
        printf("event %x %u %zu %llu\n", handle, event, data.size(), static_cast<unsigned long long>(cookie));
        fflush(stdout);
        return Void();
    }
};

// Holds the proxies a child works with. The callbacks copy the strong pointers into the members,
// so the interfaces stay usable after each getter returns, and get() fails if even one of them is
// null.
struct Services {
    sp<IHwmediahalAVdevice> av;
    sp<IHwmediahalVout> vout;
    sp<IHwmediahalAout> aout;
    bool get() {
        sp<IHwandroidmediahal> root = IHwandroidmediahal::getService("default");
        if (root == nullptr) return false;
        root->getAVdevice([&](int32_t, const sp<IHwmediahalAVdevice>& p) { av = p; });
        root->getVout([&](int32_t, const sp<IHwmediahalVout>& p) { vout = p; });
        root->getAout([&](int32_t, const sp<IHwmediahalAout>& p) { aout = p; });
        return av != nullptr && vout != nullptr && aout != nullptr;
    }
};

// Turns a call that answers through a callback into one that returns the handle. Status values are
// joined into *ps32 with OR, so a failure in a long series is not lost when later calls succeed.
// The caller must set *ps32 to 0 first, and a callback that never runs leaves the handle at 0.
uint32_t made(int32_t* ps32, const std::function<void(std::function<void(int32_t, uint32_t)>)>& fn) {
    uint32_t h = 0;
    fn([&](int32_t s, uint32_t v) {
        *ps32 |= s;
        h = v;
    });
    return h;
}

int childPlayer(int s32Windows, int s32Tracks) {
    // Set before any service is used: two threads for incoming calls, of which this one is to be
    // the second by joining at the end of the function.
    android::hardware::configureRpcThreadpool(2, true);
    Services s;
    if (!s.get()) return 3;
    int32_t s32 = 0;
    uint32_t hAv = made(&s32, [&](auto cb) { s.av->AvCreate({}, cb); });
    uint32_t hInj = made(&s32, [&](auto cb) { s.av->AvInjecterOpen({}, cb); });
    s32 |= s.av->AvInjecterAttach(hInj, hAv);
    uint32_t hChan = made(&s32, [&](auto cb) { s.vout->VoutOpenChannel({}, cb); });
    for (int i = 0; i < s32Windows; i++) {
        uint32_t hWin = made(&s32, [&](auto cb) { s.vout->VoutWindowCreate(hChan, {}, cb); });
        s32 |= s.vout->VoutWindowAttachInput(hWin, hAv);
    }
    hidl_vec<uint8_t> attr;
    // The output's attributes are passed as a record of 12 bytes, not as an empty vector like the
    // other creation calls here.
    attr.resize(12);
    uint32_t hOut = made(&s32, [&](auto cb) { s.aout->AoutOpenInClass(attr, cb); });
    for (int i = 0; i < s32Tracks; i++) {
        uint32_t hTrack = made(&s32, [&](auto cb) { s.aout->TrackCreate(hOut, {}, cb); });
        s32 |= s.aout->TrackAttachInput(hTrack, hAv);
    }
    for (uint32_t ev : {2u, 7u, 102u}) {
        hidl_vec<uint8_t> cfg;
        cfg.resize(4);
        // The event number fills the whole 4-byte record in the machine's own byte order.
        memcpy(cfg.data(), &ev, 4);
        s32 |= s.av->AvEvtConfig(hAv, cfg);
    }
    sp<EventPrinter> cb = new EventPrinter;
    s32 |= s.av->AvSetCallback(cb);
    if (s32 != 0) {
        printf("failed %x\n", s32);
        return 4;
    }
    // Printed only when every step before it succeeded, since the parent takes this line as proof
    // that the player, its attachments and the callback are in place. A failure prints "failed"
    // instead and ends with 4, so the parent never sees a handle.
    printf("ready %x\n", hAv);
    fflush(stdout);
    // Keeps the process alive to receive events, with cb held by this frame, until the parent
    // kills it.
    android::hardware::joinRpcThreadpool();
    return 0;
}

int childLoop(int s32Rounds) {
    Services s;
    if (!s.get()) return 3;
    for (int i = 0; i < s32Rounds; i++) {
        int32_t s32 = 0;
        uint32_t hAv = made(&s32, [&](auto cb) { s.av->AvCreate({}, cb); });
        // Without a player there is nothing to lose, so a failed create ends the round without a
        // "lost" line.
        if (s32 != 0) continue;
        // The destroy is tried only after a successful start. A failure of either is how this
        // client would notice that someone else had taken its player away.
        if (static_cast<int32_t>(s.av->AvStart(hAv)) != 0 || static_cast<int32_t>(s.av->AvDestroy(hAv)) != 0) {
            printf("lost %x\n", hAv);
        }
    }
    printf("done\n");
    fflush(stdout);
    return 0;
}

}  // namespace

// The child modes are handled before the test framework sees the arguments, so a child never runs
// tests itself. The checks on argc make sure that the numbers read from argv exist.
int main(int argc, char** argv) {
    if (argc > 3 && strcmp(argv[1], "--child-player") == 0) return childPlayer(atoi(argv[2]), atoi(argv[3]));
    if (argc > 2 && strcmp(argv[1], "--child-loop") == 0) return childLoop(atoi(argv[2]));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
