// The AV player service in this process over the libhal stand-in: forwarding, the
// AV-context table, events and the callback, the release pass.
#include "mediahal_fixture.h"

#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwmediahalAVdevice.h>
#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwmediahalCallBack.h>

#include <hal/hal_av.h>

#include "HwmediahalAVdevice.h"
#include "HwmediahalResmng.h"

#include <cutils/native_handle.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <thread>

#include "events_callback.h"

using namespace mhtest;
using android::hardware::hidl_memory;
using android::hardware::hidl_string;
using android::hardware::Return;
using android::hardware::Void;
using halctl::Area;
using halctl::Obj;
using implementation::CheckAndReleaseAvSource;
using implementation::HwmediahalAVdevice;
using implementation::MediaAVDeathRecipient;

namespace {

// Runs the AV service inside the test process on top of halctl, which journals platform calls,
// returns scripted statuses and fires events. Tests call through avi and compare the answers with
// the journal, the log and the shared g_ast tables. Clients that have gone are imitated by writing
// the pid of an ended child into those tables. The tables and the checker thread outlive a single
// test, so SetUp clears the tables and TearDown clears them again before it waits for the checker
// to end.
struct Event {
    uint32_t h, ev;
    std::vector<uint8_t> data;
    uint64_t cookie;
};

// Keeps the received events in order. Notifications arrive on another thread than the test's, so
// the list is changed under the lock.
struct Recorder : mhtest::EventsOnlyCallBack {
    std::mutex lock;
    std::condition_variable cond;
    std::vector<Event> events;
    Return<void> EventNotify(uint32_t h, uint32_t ev, const hidl_vec<uint8_t>& data, uint64_t cookie) override {
        std::lock_guard<std::mutex> l(lock);
        // The bytes are copied because the vector is only lent for the duration of the call.
        events.push_back({h, ev, std::vector<uint8_t>(data.begin(), data.end()), cookie});
        cond.notify_all();
        return Void();
    }
    size_t count() {
        std::lock_guard<std::mutex> l(lock);
        return events.size();
    }
};

// A process that has ended but is not reaped yet: it still answers a probe, so a running
// checker leaves it alone until reap().
pid_t zombie() {
    pid_t pid = fork();
    // _exit ends the child at once, without running exit handlers or flushing buffers it inherited
    // from the test process.
    if (pid == 0) _exit(0);
    return pid;
}

// Waits for the child to end, so it can be called right after the fork.
void reap(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
}

// A process that has ended and been reaped: its pid answers ESRCH.
pid_t deadPid() {
    pid_t pid = zombie();
    reap(pid);
    return pid;
}

// Gives the tests three views of one service: the client interface, the implementation class and
// the platform table beneath it.
class Av : public MediahalTest {
protected:
    void SetUp() override {
        MediahalTest::SetUp();
        // Fetched directly from the implementation, not through the service manager, so the
        // objects are local and no proxy stands between.
        sp<IHwandroidmediahal> root = implementation::HIDL_FETCH_IHwandroidmediahal("default");
        root->getAVdevice([&](int32_t s, const sp<IHwmediahalAVdevice>& p) {
            EXPECT_EQ(0, s);
            avi = p;
        });
        ASSERT_NE(nullptr, avi.get());
        // Valid only because the interface is a local object. The release pass and the death
        // recipient take the implementation class.
        svc = static_cast<HwmediahalAVdevice*>(avi.get());
        dev = getAVDevice();
        ASSERT_NE(nullptr, dev);
        // Tests set pstDevice_av to null and put dev back, which restores the original state only
        // if the two are equal here.
        ASSERT_EQ(dev, pstDevice_av.load());
        clearTables();
        halctl::reset();
    }
    void TearDown() override {
        // Has to come before the wait: a context left with this process's pid would keep the
        // checker running.
        clearTables();
        // Let a checker of this test see no owner and end.
        ASSERT_TRUE(kvtest_waitChecker());
        MediahalTest::TearDown();
    }
    static bool kvtest_waitChecker() {
        // Polls for at most 400 times 10 ms, about 4 seconds.
        for (int i = 0; i < 400; i++) {
            if (g_resourceCheckTask.load() == 0) return true;
            usleep(10000);
        }
        return false;
    }
    static void clearTables() {
        // A checker or a pass may be running, so the three locks are held together, taken in the
        // order contexts, relations, windows.
        std::lock_guard<std::mutex> l0(g_avContextMutex);
        std::lock_guard<std::mutex> l(g_avRelationMutex);
        std::lock_guard<std::mutex> l2(g_voutContextMutex);
        for (HwAvContextDat& c : g_astAvContext) {
            // The entries own their codec data. It is freed first because the memset below wipes
            // the pointers; free accepts the null ones.
            for (HwAvCodecDat& b : c.astCodec) free(b.pu8Data);
        }
        // All zero is the empty state: handle 0 and pid 0 mean that a slot is free.
        memset(g_astAvContext, 0, sizeof(g_astAvContext));
        memset(g_astAvRelation, 0, sizeof(g_astAvRelation));
        memset(g_astVoutContext, 0, sizeof(g_astVoutContext));
    }
    // Creates a player through the service and checks the status as well as that the callback came
    // exactly once, refusals included. Returns the handle that came with it.
    uint32_t create(int32_t expect = 0) {
        uint32_t h = 0;
        int n = 0;
        avi->AvCreate({}, [&](int32_t s, uint32_t v) {
            n++;
            EXPECT_EQ(expect, s);
            h = v;
        });
        EXPECT_EQ(1, n);
        return h;
    }
    uint32_t openInjecter() {
        uint32_t h = 0;
        avi->AvInjecterOpen({}, [&](int32_t s, uint32_t v) {
            EXPECT_EQ(0, s);
            h = v;
        });
        return h;
    }
    static const HwAvContextDat* contextOf(uint32_t hAv) {
        for (const HwAvContextDat& c : g_astAvContext) {
            // Free slots carry handle 0, so a search for 0 must find nothing.
            if (hAv != 0 && c.u32AvHdl == hAv) return &c;
        }
        return nullptr;
    }
    // Names of the journalled operations in call order, those on windows and tracks among them.
    std::vector<std::string> avOps() {
        std::vector<std::string> out;
        for (auto& c : halctl::journal()) out.push_back(c.strOp);
        return out;
    }
    // A context of a client that has gone, with a player (and injecter) made in the
    // platform directly, as if that client had created them.
    uint32_t plantDeadClient(pid_t pid, uint32_t* phInjecter = nullptr) {
        // Called on the platform table, not through avi, so the service does not claim a context
        // for the test's own pid.
        uint32_t h = 0, inj = 0;
        EXPECT_EQ(0, dev->av_create(dev, &h, nullptr));
        if (phInjecter != nullptr) {
            EXPECT_EQ(0, dev->av_injecter_open(dev, &inj, nullptr));
            *phInjecter = inj;
        }
        std::lock_guard<std::mutex> l(g_avContextMutex);
        for (HwAvContextDat& c : g_astAvContext) {
            // Both must be 0: a slot without a player can still carry a client's pid and
            // injecters, which this must not overwrite.
            if (c.u32AvHdl == 0 && c.s32ClientPid == 0) {
                c.u32AvHdl = h;
                c.s32ClientPid = pid;
                // Stays 0, meaning no injecter, unless the caller asked for one.
                c.au32InjecterHdl[0] = inj;
                break;
            }
        }
        return h;
    }

    // This reference keeps the service alive; svc is a plain pointer to the same object and is
    // valid only as long as it.
    sp<IHwmediahalAVdevice> avi;
    HwmediahalAVdevice* svc = nullptr;
    _AV_DEVICE_S* dev = nullptr;
};

int32_t st(const Return<int32_t>& r) { return static_cast<int32_t>(r); }

}  // namespace

// Every forwarding method: the platform's status passes through unchanged and is logged with
// the operation's name; exactly one call at the operation's word. With the table missing each
// answers -1 with its message and calls nothing.
TEST_F(Av, ForwardersPassStatusesAndMissingTableAnswersMinusOne) {
    uint32_t h = create();
    // One forwarded call: the operation's name and number in the journal, the text expected with
    // the table missing, and the call itself.
    struct Row {
        const char* pszOp;
        int s32Word;
        const char* pszNullMsg;  // the text logged with the table missing
        std::function<int32_t()> fn;
    };
    // Makes a callback that keeps the status and drops the record, for getters where only the
    // status matters here.
    auto cb1 = [](int32_t* p) { return [p](int32_t s, const hidl_vec<uint8_t>&) { *p = s; }; };
    // A text that begins with "]" must follow directly on the closing bracket of the log prefix.
    // The last row destroys a handle the service does not know, so the player h survives the
    // table.
    const std::vector<Row> rows = {
        {"av_init", 0, "] pstDevice_av is NULL", [&] { return st(avi->AvInit()); }},
        {"av_term", 3, "] pstDevice_av is NULL", [&] { return st(avi->AvTerm()); }},
        {"av_register_audiolib", 57, "] pstDevice_av is NULL", [&] { return st(avi->AvRegisterAudiolib("libx.so")); }},
        {"av_evt_config", 5, "pstDevice_av is null", [&] { return st(avi->AvEvtConfig(h, bytes(4))); }},
        {"av_start_video", 17, "] pstDevice_av is NULL", [&] { return st(avi->AvStartVideo(h)); }},
        {"av_stop_video", 21, "] pstDevice_av is NULL", [&] { return st(avi->AvStopVideo(h)); }},
        {"av_start_audio", 23, "] pstDevice_av is NULL", [&] { return st(avi->AvStartAudio(h)); }},
        {"av_stop_audio", 26, "] pstDevice_av is NULL", [&] { return st(avi->AvStopAudio(h)); }},
        {"av_pause", 14, "] pstDevice_av is NULL", [&] { return st(avi->AvPause(h)); }},
        {"av_resume", 15, "] pstDevice_av is NULL", [&] { return st(avi->AvResume(h)); }},
        {"av_set_metadata_info", 60, "] pstDevice_av is NULL",
         [&] { return st(avi->AvSetMetadataInfo(h, bytes(HAL_AV_METADATA_INFO_SIZE))); }},
        {"av_inject_get_freebuf", 33, "pstDevice_av is NULL",
         [&] {
             // Starts at 0, which neither half of the loop accepts, so a callback that did not
             // come fails the row.
             int32_t s = 0;
             avi->AvInjectGetFreebuf(h, 64, [&](int32_t v, uint64_t, int32_t) { s = v; });
             return s;
         }},
        {"av_inject_write_complete", 34, "pstDevice_av is NULL", [&] { return st(avi->AvInjectWriteComplete(h, 5, 7)); }},
        {"av_injecter_attach", 31, "] pstDevice_av is NULL", [&] { return st(avi->AvInjecterAttach(9, h)); }},
        {"av_injecter_detach", 32, "] pstDevice_av is NULL", [&] { return st(avi->AvInjecterDetach(9)); }},
        {"av_injecter_close", 30, "] pstDevice_av is NULL", [&] { return st(avi->AvInjecterClose(9)); }},
        {"av_set_buf_mode", 47, "] pstDevice_av is NULL", [&] { return st(avi->AvSetBufMode(h, 1)); }},
        {"av_get_config", 8, "] pstDevice_av is NULL",
         [&] {
             int32_t s = 0;
             avi->AvGetConfig(h, cb1(&s));
             return s;
         }},
        {"av_set_config", 9, "] pstDevice_av is NULL", [&] { return st(avi->AvSetConfig(h, {}, {}, {}, {}, {})); }},
        {"av_stop", 13, "] pstDevice_av is NULL", [&] { return st(avi->AvStop(h)); }},
        {"av_start", 12, "] pstDevice_av is NULL", [&] { return st(avi->AvStart(h)); }},
        {"av_get_status", 7, "] pstDevice_av is NULL",
         [&] {
             int32_t s = 0;
             avi->AvGetStatus(h, cb1(&s));
             return s;
         }},
        {"av_reset", 16, "] pstDevice_av is NULL", [&] { return st(avi->AvReset(h, 3)); }},
        {"av_invoke", 58, "] pstDevice_av is NULL", [&] { return st(avi->AvInvokeVcodec(h, 4, 5, 6)); }},
        {"av_invoke", 58, "pstDevice_av is NULL",
         [&] { return st(avi->AvInvokeSetStartRenderPos(h, 4, bytes(HAL_AV_INVOKE_PARAM_SIZE))); }},
        {"av_format_change", 50, "] pstDevice_av is NULL",
         [&] {
             int32_t s = 0;
             avi->AvFormatChange(h, 3, 4, [&](int32_t v, uint32_t, uint32_t, uint32_t) { s = v; });
             return s;
         }},
        {"av_set_attr", 11, "pstDevice_av is NULL", [&] { return st(avi->AvSetAttr(h, 7, bytes(HAL_AV_ATTR7_SIZE))); }},
        {"av_acquire_user_buf", 48, "pstDevice_av is NULL",
         [&] { return st(avi->AvAcquireUserBuf(h, bytes(HAL_AV_USER_BUF_SIZE), 2)); }},
        {"av_acquire_frame", 45, "] pstDevice_av is NULL",
         [&] {
             int32_t s = 0;
             avi->AvAcquireFrame(h, 1, 2, cb1(&s));
             return s;
         }},
        {"av_release_frame", 46, "pstDevice_av is NULL",
         [&] { return st(avi->AvReleaseFrame(h, 1, bytes(HAL_AV_FRAME_SIZE))); }},
        {"av_sync_frame", 51, "] pstDevice_av is NULL",
         [&] {
             int32_t s = 0;
             avi->AvSyncFrame(h, bytes(HAL_AV_FRAME_SIZE), bytes(HAL_AV_SYNC_SIZE), cb1(&s));
             return s;
         }},
        {"av_release_user_buf", 49, "pstDevice_av is NULL",
         [&] { return st(avi->AvReleaseUserBuf(h, bytes(HAL_AV_USER_BUF_SIZE), 2)); }},
        {"av_destroy", 2, "] pstDevice_av is NULL", [&] { return st(avi->AvDestroy(0x7777)); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pszOp);
        // Gives each operation a failure of its own: number 17 returns 0x80000011. A status taken
        // from another operation would be noticed, and number 0 still yields a failure.
        int32_t s32Status = static_cast<int32_t>(0x80000000u | r.s32Word);
        halctl::scriptStatus(Area::kAv, r.s32Word, s32Status);
        halctl::clearJournal();
        m_log.clear();
        EXPECT_EQ(s32Status, r.fn());
        std::vector<halctl::Call> j = halctl::journal();
        // One entry exactly: the service neither repeats the call nor adds another operation to
        // it.
        ASSERT_EQ(1u, j.size());
        EXPECT_EQ(r.s32Word, j[0].s32Word);
        EXPECT_EQ(r.pszOp, j[0].strOp);
        EXPECT_EQ(getpid(), j[0].s32CallerPid);
        char szMsg[96];
        // Printed as unsigned hexadecimal, so operation 17 must have logged "failed:0x80000011".
        snprintf(szMsg, sizeof(szMsg), "failed:0x%x", static_cast<unsigned>(s32Status));
        EXPECT_TRUE(m_log.contains(szMsg)) << m_log.dump();
        // Removed so the status does not reach later calls, above all the real AvDestroy after the
        // loop.
        halctl::clearScript(Area::kAv, r.s32Word);

        pstDevice_av.store(nullptr);
        halctl::clearJournal();
        // Emptied again, or a message from the first half could satisfy the check below.
        m_log.clear();
        EXPECT_EQ(-1, r.fn());
        // Put back before the results are looked at, since the next row needs the table again.
        pstDevice_av.store(dev);
        EXPECT_TRUE(halctl::journal().empty());
        EXPECT_TRUE(m_log.contains(r.pszNullMsg)) << m_log.dump();
    }
    EXPECT_EQ(0, st(avi->AvDestroy(h)));
}

// Results with the table missing and the methods' own refusals.
TEST_F(Av, DefaultsRefusalsAndOutValues) {
    uint32_t h = create();
    pstDevice_av.store(nullptr);
    // Counts the callbacks of the three calls below, so a missing or doubled one shows as a number
    // other than 3.
    int n = 0;
    avi->AvFormatChange(h, 3, 4, [&](int32_t s, uint32_t x, uint32_t y, uint32_t f) {
        n++;
        EXPECT_EQ(-1, s);
        // Without a platform the two in-out values come back as the client sent them, and the pure
        // out value is 0.
        EXPECT_EQ(3u, x);
        EXPECT_EQ(4u, y);
        EXPECT_EQ(0u, f);
    });
    // The one-byte vector is what stands in for a record on failure; the empty inputs make no
    // difference to it.
    avi->AvSyncFrame(h, {}, {}, [&](int32_t s, const hidl_vec<uint8_t>& v) {
        n++;
        EXPECT_EQ(-1, s);
        EXPECT_EQ(1u, v.size());
    });
    avi->AvCreate({}, [&](int32_t s, uint32_t v) {
        n++;
        EXPECT_EQ(-1, s);
        EXPECT_EQ(0u, v);
    });
    pstDevice_av.store(dev);
    EXPECT_EQ(3, n);

    halctl::clearJournal();
    // Mode 1 is accepted in the forwarding test, while 2 is turned down by the service itself.
    EXPECT_EQ(-1, st(avi->AvSetBufMode(h, 2)));
    EXPECT_TRUE(m_log.contains("] eBufMode is invalid:2"));
    EXPECT_EQ(-1, st(avi->AvSetAttr(h, 3, bytes(8))));
    EXPECT_TRUE(m_log.contains("] unsupport av_set_attr enAttrID:3"));
    // Client records shorter than the platform's are refused before the platform.
    EXPECT_EQ(-1, st(avi->AvEvtConfig(h, bytes(3))));
    EXPECT_EQ(-1, st(avi->AvSetConfig(h, bytes(591), {}, {}, {}, {})));
    EXPECT_EQ(-1, st(avi->AvSetMetadataInfo(h, bytes(HAL_AV_METADATA_INFO_SIZE - 1))));
    // The first record is complete, so the refusal must come from the second, which lacks one
    // byte.
    avi->AvSyncFrame(h, bytes(HAL_AV_FRAME_SIZE), bytes(HAL_AV_SYNC_SIZE - 1), [&](int32_t s, const hidl_vec<uint8_t>& v) {
        EXPECT_EQ(-1, s);
        EXPECT_EQ(1u, v.size());
    });
    // Nothing was journalled since the clear above, so each of these refusals happened before the
    // platform.
    EXPECT_TRUE(halctl::journal().empty());
    // Here the table exists but one operation in it is null, which needs a check of its own.
    halctl::setSlotEmpty(Area::kAv, 11, true);
    EXPECT_EQ(-1, st(avi->AvSetAttr(h, 7, bytes(8))));
    EXPECT_TRUE(m_log.contains("av_set_attr is NULL"));
    halctl::setSlotEmpty(Area::kAv, 11, false);

    // Out values: the 64-bit widening, in-out x and y, the 12-byte record.
    avi->AvInjectGetFreebuf(h, 64, [&](int32_t s, uint64_t a, int32_t b) {
        EXPECT_EQ(0, s);
        // Compared over all 64 bits, so stray upper bits from the widening would fail the test.
        EXPECT_EQ(0x40000040u, a);
        EXPECT_EQ(64, b);
    });
    avi->AvFormatChange(h, 3, 4, [&](int32_t s, uint32_t x, uint32_t y, uint32_t f) {
        EXPECT_EQ(0, s);
        // The platform side doubles both values, 3 to 6 and 4 to 8, which shows they were passed
        // in and read back.
        EXPECT_EQ(6u, x);
        EXPECT_EQ(8u, y);
        EXPECT_EQ(1u, f);
    });
    hidl_vec<uint8_t> b = bytes(20, 1);
    avi->AvSyncFrame(h, bytes(HAL_AV_FRAME_SIZE), b, [&](int32_t s, const hidl_vec<uint8_t>& v) {
        EXPECT_EQ(0, s);
        // Only 12 bytes come back for the 20 sent, each one larger than the input byte at its
        // place.
        ASSERT_EQ(12u, v.size());
        for (int i = 0; i < 12; i++) EXPECT_EQ(b[i] + 1, v[i]);
    });
    halctl::clearJournal();
    EXPECT_EQ(0, st(avi->AvInvokeVcodec(h, 4, 5, 6)));
    std::vector<halctl::Call> j = halctl::journal();
    ASSERT_EQ(1u, j.size());
    ASSERT_EQ(8u, j[0].vecRecord.size());
    uint32_t u32A = 0;
    memcpy(&u32A, j[0].vecRecord.data(), 4);
    // The record begins with the third argument, 5; the second one, 4, is not at its start.
    EXPECT_EQ(5u, u32A);
    EXPECT_EQ(0, st(avi->AvDestroy(h)));
}

// The context table: 50 players, the 51st refused before the platform; each context holds
// the handle and the calling pid; a destroyed player frees its slot.
TEST_F(Av, FiftyContextsThenRefused) {
    std::vector<uint32_t> hs;
    // Fills the table completely. It was empty before, so the player created as number i sits in
    // slot i.
    for (int i = 0; i < HW_AV_CONTEXT_MAX; i++) hs.push_back(create());
    for (uint32_t h : hs) {
        const HwAvContextDat* c = contextOf(h);
        ASSERT_NE(nullptr, c);
        EXPECT_EQ(getpid(), c->s32ClientPid);
    }
    halctl::clearJournal();
    // A refused create hands out handle 0.
    EXPECT_EQ(0u, create(-1));
    EXPECT_TRUE(m_log.contains("] create too many av hadle"));
    EXPECT_TRUE(halctl::journal().empty());
    EXPECT_EQ(0, st(avi->AvDestroy(hs[7])));
    EXPECT_EQ(nullptr, contextOf(hs[7]));
    uint32_t h = create();
    EXPECT_NE(nullptr, contextOf(h));
    // The new player takes the only free slot, the one that hs[7] gave up.
    EXPECT_EQ(&g_astAvContext[7], contextOf(h));
    // A failed platform destroy keeps the context.
    halctl::scriptStatus(Area::kAv, 2, 0x80000002);
    EXPECT_EQ(static_cast<int32_t>(0x80000002), st(avi->AvDestroy(h)));
    EXPECT_NE(nullptr, contextOf(h));
    halctl::clearScript(Area::kAv, 2);
    // A failed platform create records nothing.
    EXPECT_EQ(0, st(avi->AvDestroy(h)));
    halctl::scriptStatus(Area::kAv, 1, 0x80000001);
    create(static_cast<int32_t>(0x80000001));
    // Slot 7 is the one a successful create would have filled, so it must still be free.
    EXPECT_EQ(0u, g_astAvContext[7].u32AvHdl);
    halctl::clearScript(Area::kAv, 1);
    for (size_t i = 0; i < hs.size(); i++) {
        // hs[7] was destroyed above and must not be destroyed a second time.
        if (i != 7) {
            EXPECT_EQ(0, st(avi->AvDestroy(hs[i])));
        }
    }
    EXPECT_TRUE(halctl::live(Obj::kPlayer).empty());
}

// Racing creates never claim one slot, and a pass running beside them never takes a live
// client's player (also under DRD).
TEST_F(Av, RacingCreatesAndPassesKeepEveryPlayer) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 40;
    std::atomic<int> nFailures{0};
    std::atomic<bool> bStop{false};
    std::vector<pid_t> vecDead;
    // Made before the threads start, so no fork runs beside them. The passer uses the eight pids
    // in turn.
    for (int i = 0; i < 8; i++) vecDead.push_back(deadPid());
    // Plants a gone client's player and runs a pass over it, again and again, while the other
    // threads create players of the live process.
    std::thread passer([&] {
        for (size_t i = 0; !bStop.load(); i++) {
            plantDeadClient(vecDead[i % vecDead.size()]);
            CheckAndReleaseAvSource(svc);
            // Passes interleave with the creates without outrunning them: every pass adds to
            // the stand-in's journal, and a loaded machine (or DRD) slows only the creators.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; t++) {
        ts.emplace_back([&] {
            for (int r = 0; r < kRounds; r++) {
                uint32_t h = 0;
                int32_t s = -1;
                avi->AvCreate({}, [&](int32_t v, uint32_t x) {
                    s = v;
                    h = x;
                });
                if (s != 0) continue;  // the table may be full of planted contexts for a moment
                // If a pass had taken this live player, starting or destroying it would fail here.
                if (st(avi->AvStart(h)) != 0 || st(avi->AvDestroy(h)) != 0) nFailures++;
            }
        });
    }
    for (auto& t : ts) t.join();
    // Set only after the creators are done, so passes run beside them to the end.
    bStop = true;
    passer.join();
    // A last pass with nothing running beside it, before the checks that no player is left.
    CheckAndReleaseAvSource(svc);
    EXPECT_EQ(0, nFailures.load());
    EXPECT_TRUE(halctl::live(Obj::kPlayer).empty());
    std::map<uint32_t, int> destroys;
    for (const halctl::Call& c : halctl::journal()) {
        // Counts successful destroys by handle. A player destroyed both by its client and by a
        // pass would show 2.
        if (c.strOp == "av_destroy" && c.s32Status == 0) destroys[static_cast<uint32_t>(c.vecArgs[0])]++;
    }
    for (auto& d : destroys) EXPECT_EQ(1, d.second) << std::hex << d.first;
}

// Events: each reaches the callback from the platform thread with its record's size and
// cookie 0; a failing copy notifies nobody.
TEST_F(Av, EventsReachTheCallbackWithTheirSizes) {
    uint32_t h = create();
    sp<Recorder> rec = new Recorder;
    ASSERT_EQ(0, st(avi->AvSetCallback(rec)));
    struct Row {
        uint32_t ev;
        size_t size;
    };
    // Event number and the bytes the callback must receive for it: event 7 brings 36 and event 5
    // none.
    const Row rows[] = {{7, 36}, {2, 416}, {102, 48}, {5, 0}};
    for (const Row& r : rows) {
        uint8_t cfg[4];
        // The configuration record begins with the event number as four raw bytes.
        memcpy(cfg, &r.ev, 4);
        hidl_vec<uint8_t> vecCfg;
        // The vector only points at cfg, which therefore has to live until the call is over.
        vecCfg.setToExternal(cfg, 4);
        ASSERT_EQ(0, st(avi->AvEvtConfig(h, vecCfg)));
        // Event 5 is fired with 8 bytes although none are expected, so the size must come from the
        // event number and not from the data given.
        std::vector<uint8_t> data(r.size ? r.size : 8);
        // The pattern depends on the event, so bytes left from an earlier one would not match:
        // event 7 starts 7, 10, 13.
        for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i * 3 + r.ev);
        // A value that is neither success nor -1, so a result that was not written is noticed.
        int32_t s32Result = -5;
        ASSERT_TRUE(halctl::fireAvEvent(h, r.ev, data, &s32Result));
        EXPECT_EQ(0, s32Result);
        ASSERT_FALSE(rec->events.empty());
        const Event& e = rec->events.back();
        EXPECT_EQ(h, e.h);
        EXPECT_EQ(r.ev, e.ev);
        EXPECT_EQ(0u, e.cookie);
        ASSERT_EQ(r.size, e.data.size());
        EXPECT_TRUE(std::equal(e.data.begin(), e.data.end(), data.begin()));
    }
    const std::vector<halctl::Call> j = halctl::journal();
    ASSERT_FALSE(j.empty());
    // Taken before the failing event, to show below that the callback was not called for it.
    size_t n = rec->count();
    int32_t s32Result = 0;
    ASSERT_TRUE(halctl::fireAvEvent(h, 7, {}, &s32Result));  // no data
    EXPECT_EQ(-1, s32Result);
    EXPECT_EQ(n, rec->count());
    EXPECT_TRUE(m_log.contains("] memcpy_s failed return:"));
    EXPECT_EQ(0, st(avi->AvDestroy(h)));
}

// One callback at a time; only the death of the current registration's owner clears it.
TEST_F(Av, OnlyTheCurrentCallbacksDeathClearsIt) {
    uint32_t h = create();
    uint32_t ev = 7;
    hidl_vec<uint8_t> cfg;
    cfg.setToExternal(reinterpret_cast<uint8_t*>(&ev), 4);
    ASSERT_EQ(0, st(avi->AvEvtConfig(h, cfg)));
    sp<Recorder> a = new Recorder, b = new Recorder;
    // A null callback is refused, so clearing is left to the death of the owner.
    EXPECT_EQ(-1, st(avi->AvSetCallback(nullptr)));
    ASSERT_EQ(0, st(avi->AvSetCallback(a)));
    ASSERT_EQ(0, st(avi->AvSetCallback(b)));
    ASSERT_TRUE(halctl::fireAvEvent(h, 7, std::vector<uint8_t>(36, 1)));
    // The second registration replaced the first, so only b hears the event.
    EXPECT_EQ(0u, a->count());
    EXPECT_EQ(1u, b->count());

    // Both callbacks live in this process and cannot die on their own, so the recipient is called
    // by hand.
    sp<MediaAVDeathRecipient> r = new MediaAVDeathRecipient(svc);
    // The cookie is the callback's address. That of a no longer matches the current registration,
    // so b stays registered.
    r->serviceDied(reinterpret_cast<uintptr_t>(a.get()), nullptr);  // a replaced owner dies
    ASSERT_TRUE(halctl::fireAvEvent(h, 7, std::vector<uint8_t>(36, 1)));
    EXPECT_EQ(2u, b->count());
    r->serviceDied(reinterpret_cast<uintptr_t>(b.get()), nullptr);  // the current one dies
    EXPECT_TRUE(m_log.contains("] serviceDied"));
    EXPECT_TRUE(m_log.contains("[OnObjectDeath:"));
    ASSERT_TRUE(halctl::fireAvEvent(h, 7, std::vector<uint8_t>(36, 1)));
    // Still 2: the event found no callback, and a did not come back in its place.
    EXPECT_EQ(2u, b->count());
    EXPECT_EQ(0u, a->count());
    ASSERT_EQ(0, st(avi->AvSetCallback(a)));  // until a new registration
    ASSERT_TRUE(halctl::fireAvEvent(h, 7, std::vector<uint8_t>(36, 1)));
    EXPECT_EQ(1u, a->count());
    EXPECT_EQ(0, st(avi->AvDestroy(h)));
}

// A dead client's player with a window, a track and an injecter: stopped, detached and
// destroyed in order; every relation entry of the client goes, also of a dead client that
// holds no player; a live client after it is untouched.
TEST_F(Av, ReleasePassFreesEverythingOfGoneClientsOnly) {
    // Stays unreaped while its objects are set up, because the create below starts a checker that
    // would release them early.
    pid_t dead = zombie();
    uint32_t hLive = create();
    uint32_t inj = 0;
    uint32_t hDead = plantDeadClient(dead, &inj);
    uint32_t hChan = openChannel();
    // Made through the service, so their relations are recorded for this process and have to be
    // rewritten below.
    uint32_t hWin1 = createWindow(hChan), hWin2 = createWindow(hChan);
    uint32_t hOut = openOutput();
    uint32_t hTrack1 = createTrack(hOut), hTrack2 = createTrack(hOut);
    // Recorded for the dead client: two windows and two tracks, one pair on its player.
    {
        std::lock_guard<std::mutex> l(g_avRelationMutex);
        for (HwAvRelationDat& e : g_astAvRelation) {
            if (e.s32ClientPid == getpid()) e.s32ClientPid = dead;
        }
    }
    // Links only the second track to the dead player. The first stays without one and has to be
    // found through the client's pid.
    ASSERT_EQ(0, HwhalResmngAdjustAvAoutRelation(hTrack2, hDead));
    for (HwVoutContextDat& c : g_astVoutContext) {
        // The adjust function takes the table entry, not the handle, so the entry is looked up
        // first.
        if (c.u32WinHdl == hWin2) {
            ASSERT_EQ(0, HwhalResmngAdjustAvVoutRelation(&c, hDead));
        }
    }
    // A dead client with only a window.
    pid_t dead2 = zombie();
    uint32_t hWin3 = createWindow(hChan);
    {
        std::lock_guard<std::mutex> l(g_avRelationMutex);
        for (HwAvRelationDat& e : g_astAvRelation) {
            // Only the third window still has this process's pid, since the earlier entries were
            // already given to the first dead client.
            if (e.s32ClientPid == getpid()) e.s32ClientPid = dead2;
        }
    }
    // Cleared before the children are reaped: the checker may do the release first, and its calls
    // have to be in the journal too.
    halctl::clearJournal();
    reap(dead);
    reap(dead2);
    EXPECT_TRUE(CheckAndReleaseAvSource(svc));  // the live client remains (the checker may have run first)
    std::vector<std::string> ops = avOps();
    // The order for the dead player itself: stop it, then take its linked track and window off it.
    // What is not linked follows later.
    std::vector<std::string> expect = {"av_stop", "track_detach_input", "track_destroy", "vout_window_detach_input",
                                       "vout_window_destroy"};
    // Guards the iterator range below, which needs at least five names.
    ASSERT_GE(ops.size(), expect.size());
    EXPECT_EQ(expect, std::vector<std::string>(ops.begin(), ops.begin() + 5));
    // Position of the first call with that name.
    auto at = [&](const std::string& s) { return std::find(ops.begin(), ops.end(), s) - ops.begin(); };
    // The player goes last: windows first, then its injecter is detached and closed, then
    // av_destroy.
    EXPECT_LT(at("vout_window_destroy"), at("av_injecter_detach"));
    EXPECT_LT(at("av_injecter_detach"), at("av_injecter_close"));
    EXPECT_LT(at("av_injecter_close"), at("av_destroy"));
    EXPECT_EQ(std::vector<uint32_t>{hLive}, halctl::live(Obj::kPlayer));
    EXPECT_TRUE(halctl::live(Obj::kInjecter).empty());
    EXPECT_TRUE(halctl::live(Obj::kTrack).empty());
    EXPECT_TRUE(halctl::live(Obj::kWindow).empty()) << hWin1 << hWin3;
    // Also covers the second dead client, which had a window but no player.
    for (const HwAvRelationDat& e : g_astAvRelation) EXPECT_EQ(0, e.s32ClientPid);
    ASSERT_NE(nullptr, contextOf(hLive));
    EXPECT_EQ(getpid(), contextOf(hLive)->s32ClientPid);
    EXPECT_EQ(nullptr, contextOf(hDead));
    (void)hTrack1;
    EXPECT_EQ(0, st(avi->AvDestroy(hLive)));
}

// A slot freed by AvDestroy and reused by another client hands nothing of the earlier
// player over: its codec data is gone, and a closed injecter is forgotten wherever it was.
TEST_F(Av, AReusedSlotKeepsNothingOfTheEarlierPlayer) {
    uint32_t h = create();
    uint32_t inj = openInjecter();
    ASSERT_NE(nullptr, contextOf(h));
    // An injecter opened through the service is noted in a context of the calling client, here its
    // only one.
    EXPECT_EQ(inj, contextOf(h)->au32InjecterHdl[0]);
    hidl_vec<uint8_t> cfg = bytes(HAL_AV_CONFIG_SIZE, 0);
    uint32_t u32Len = 5;
    // Sets the length of block 1, whose bytes come from the second vector.
    memcpy(&cfg[HAL_AV_CONFIG_LEN1], &u32Len, 4);
    ASSERT_EQ(0, st(avi->AvSetConfig(h, cfg, bytes(3), bytes(5), {}, {})));
    EXPECT_EQ(5u, g_astAvContext[0].astCodec[0].u32Len);
    ASSERT_EQ(0, st(avi->AvDestroy(h)));
    // Destroying the player frees the codec data and clears pointer and length, so the next owner
    // cannot read them.
    EXPECT_EQ(nullptr, g_astAvContext[0].astCodec[0].pu8Data);
    EXPECT_EQ(0u, g_astAvContext[0].astCodec[1].u32Len);
    // Closed after its player is gone, so the service has to find it in a slot that no longer has
    // a player.
    ASSERT_EQ(0, st(avi->AvInjecterClose(inj)));
    EXPECT_EQ(0u, g_astAvContext[0].au32InjecterHdl[0]);

    // Another client's leftovers are not handed to this client's player.
    uint32_t inj2 = 0;
    ASSERT_EQ(0, dev->av_injecter_open(dev, &inj2, nullptr));
    // Kept as a zombie so that a running checker does not clean up the planted slot before the
    // create.
    pid_t other = zombie();
    {
        std::lock_guard<std::mutex> l(g_avContextMutex);
        // Builds a slot with no player but with another client's pid and injecter.
        g_astAvContext[0].s32ClientPid = other;
        g_astAvContext[0].au32InjecterHdl[1] = inj2;
    }
    uint32_t h2 = create();
    // A slot counts as free for a new player when its handle is 0, whatever pid it carries.
    ASSERT_EQ(&g_astAvContext[0], contextOf(h2));
    EXPECT_EQ(0u, g_astAvContext[0].au32InjecterHdl[1]);
    halctl::clearJournal();
    ASSERT_EQ(0, st(avi->AvSetConfig(h2, {}, {}, {}, {}, {})));
    std::vector<halctl::AvConfig> cfgs = halctl::avConfigs();
    // Clearing the journal leaves the recorded configurations alone: the first belongs to the
    // earlier player, the second to h2.
    ASSERT_EQ(2u, cfgs.size());
    EXPECT_EQ(5u, cfgs[0].avecBlock[0].size());
    for (const auto& blk : cfgs[1].avecBlock) EXPECT_TRUE(blk.empty());
    // Closed on the platform table directly, since the service has dropped it from the slot.
    EXPECT_EQ(0, dev->av_injecter_close(dev, inj2, nullptr));
    EXPECT_EQ(0, st(avi->AvDestroy(h2)));
    reap(other);
}

// The checker starts with the first player, runs while an owner lives and ends logging
// "No client running." with g_resourceCheckTask back at 0; a later player starts a new one.
TEST_F(Av, CheckerRunsWhileAnOwnerLivesAndStartsAgain) {
    // Holds because the TearDown of each test waits until the checker has ended.
    ASSERT_EQ(0u, g_resourceCheckTask.load());
    uint32_t h = create();
    EXPECT_NE(0u, g_resourceCheckTask.load());
    EXPECT_TRUE(m_log.contains("start task to release in CreateThreadCheckClient"));
    // Leaves the checker 200 ms in which it could end wrongly.
    usleep(200000);
    EXPECT_NE(0u, g_resourceCheckTask.load());  // the owner (this process) lives
    EXPECT_EQ(0, st(avi->AvDestroy(h)));
    {
        std::lock_guard<std::mutex> l(g_avContextMutex);
        // The player is destroyed already, so this pid is all that remains in the slot. The
        // checker must clear it before it can find no client left.
        g_astAvContext[0].s32ClientPid = deadPid();  // as if its owner died
    }
    ASSERT_TRUE(kvtest_waitChecker());
    EXPECT_TRUE(m_log.contains("[CheckClientFun:"));
    EXPECT_TRUE(m_log.contains("] No client running."));
    EXPECT_EQ(0, g_astAvContext[0].s32ClientPid);
    // Emptied so that the start message looked for next can only come from a second checker.
    m_log.clear();
    h = create();
    EXPECT_TRUE(m_log.contains("start task to release in CreateThreadCheckClient"));
    EXPECT_NE(0u, g_resourceCheckTask.load());
    EXPECT_EQ(0, st(avi->AvDestroy(h)));
}

namespace {

// A sealed region as the allocator hands them out, filled with a known pattern.
struct Region {
    // Owned by this struct: the hidl_memory below refers to the handle without taking it over.
    native_handle_t* pstHandle = nullptr;
    hidl_memory mem;
    explicit Region(size_t n) {
        // Without MFD_ALLOW_SEALING the seals added below would be refused.
        int fd = memfd_create("ashmem", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; i++) v[i] = byteAt(i);
        // Writing makes the file grow, so it has to happen before F_SEAL_GROW is set.
        EXPECT_EQ(static_cast<ssize_t>(n), write(fd, v.data(), n));
        EXPECT_EQ(0, fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW));
        pstHandle = native_handle_create(1, 0);
        pstHandle->data[0] = fd;
        mem = hidl_memory("ashmem", pstHandle, n);
    }
    ~Region() {
        // Closing releases the descriptor and deleting frees the handle's memory; neither does the
        // other's work.
        native_handle_close(pstHandle);
        native_handle_delete(pstHandle);
    }
    // Neighbouring offsets differ, so data read from the wrong place is noticed: offset 10 holds
    // 71, offset 11 holds 78.
    static uint8_t byteAt(size_t i) { return static_cast<uint8_t>(i * 7 + 1); }
    static std::vector<uint8_t> range(size_t start, size_t len) {
        std::vector<uint8_t> v;
        for (size_t i = start; i < start + len; i++) v.push_back(byteAt(i));
        return v;
    }
};

}  // namespace

// Multi-frame injection: where it starts for an offset at a frame boundary or inside a
// frame, partial acceptance continued with the all-ones value, and the refusals of frame
// counts and lengths the memory or the vector does not hold.
TEST_F(Av, MultiEsInjectionTable) {
    Region region(64);
    constexpr uint64_t kOnes = ~0ULL;
    // One injection the platform must see: the range of the region and the value that goes with
    // it.
    struct Part {
        size_t start, len;
        uint64_t value;
    };
    // accepted lists how many bytes the platform takes per call. Beyond the end of the list it
    // takes all it is offered, and a number above the offer counts as the whole offer.
    struct Row {
        const char* name;
        std::vector<std::pair<uint64_t, uint32_t>> frames;  // value, length
        uint32_t count, total, offset;
        std::vector<int32_t> accepted;
        int32_t result;
        std::vector<Part> parts;
    };
    // Back to back in the region, the frames start at 0, 10 and 30 and end at 45.
    const std::vector<std::pair<uint64_t, uint32_t>> f3 = {{0x1000, 10}, {0x2000, 20}, {0x3000, 15}};
    // A result is the position reached, offset included, and -1 is a refused input. With offset 12
    // and {5, 100}: frame 2 ends at 30, so 18 bytes are offered and 5 taken, then the other 13,
    // then frame 3's 15, giving 45. With {4, 6, 0} frame 1 is finished in two steps and frame 2 is
    // not taken, giving 10. Frames of 40 and 30 need 70 bytes, more than the 64 there are,
    // although the stated total of 60 would fit.
    const std::vector<Row> rows = {
        {"all from 0", f3, 3, 45, 0, {}, 45, {{0, 10, 0x1000}, {10, 20, 0x2000}, {30, 15, 0x3000}}},
        {"offset at a frame boundary", f3, 3, 45, 10, {}, 45, {{10, 20, 0x2000}, {30, 15, 0x3000}}},
        {"offset inside a frame", f3, 3, 45, 15, {}, 45, {{15, 15, kOnes}, {30, 15, 0x3000}}},
        {"partial acceptance", f3, 3, 45, 0, {4, 6, 0}, 10, {{0, 10, 0x1000}, {4, 6, kOnes}, {10, 20, 0x2000}}},
        {"partial inside a continued frame", f3, 3, 45, 12, {5, 100}, 45, {{12, 18, kOnes}, {17, 13, kOnes}, {30, 15, 0x3000}}},
        {"refused at once", f3, 3, 45, 3, {-1}, 3, {{3, 7, kOnes}}},
        {"count 0", f3, 0, 45, 7, {}, 7, {}},
        {"offset beyond the frames", f3, 3, 45, 50, {}, 50, {}},
        {"lengths beyond the memory", {{1, 40}, {2, 30}}, 2, 60, 0, {}, -1, {}},
        {"count beyond the vector", f3, 4, 45, 0, {}, -1, {}},
        {"total beyond the memory", f3, 3, 65, 0, {}, -1, {}},
        {"no frames", {}, 3, 45, 0, {}, -1, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Starts each row with no recorded injections, so the list below holds this row's alone.
        halctl::reset();
        uint32_t h = create();
        halctl::scriptAvAccepted(r.accepted);
        MultiEsData d;
        d.u32FrameNum = r.count;
        // Sized apart from u32FrameNum, so a row can claim more frames than it brings.
        d.vecFrames.resize(r.frames.size());
        for (size_t i = 0; i < r.frames.size(); i++) d.vecFrames[i] = {r.frames[i].first, r.frames[i].second, 0};
        d.u32TotalLen = r.total;
        d.stMem = region.mem;
        EXPECT_EQ(r.result, st(avi->AvInjectMultiEsData(h, d, r.offset, 9)));
        std::vector<halctl::EsInjection> inj = halctl::avInjections();
        ASSERT_EQ(r.parts.size(), inj.size());
        for (size_t i = 0; i < inj.size(); i++) {
            EXPECT_EQ(r.parts[i].value, inj[i].u64Value) << i;
            // Multi-frame data travels in the middle part only; the outer two stay empty.
            EXPECT_TRUE(inj[i].avecPart[0].empty());
            EXPECT_TRUE(inj[i].avecPart[2].empty());
            EXPECT_EQ(Region::range(r.parts[i].start, r.parts[i].len), inj[i].avecPart[1]) << i;
            EXPECT_EQ(9u, inj[i].u32Wait);
        }
        EXPECT_EQ(0, st(avi->AvDestroy(h)));
    }
    uint32_t h = create();
    EXPECT_TRUE(m_log.contains("] totalsize is err, size:64"));
    EXPECT_TRUE(m_log.contains("] pstFrameInfo is NULL!"));
    // Has one frame but no memory, so it passes the frame check and is refused for the missing
    // region.
    MultiEsData bad;
    bad.u32FrameNum = 1;
    bad.vecFrames.resize(1);
    EXPECT_EQ(-1, st(avi->AvInjectMultiEsData(h, bad, 0, 0)));
    EXPECT_TRUE(m_log.contains("] pHidlMemory is NULL!"));

    // One record of up to three parts lying back to back; parts of length 0 are left out.
    size_t nBefore = halctl::avInjections().size();
    EsData es;
    es.u64Value = 0x77;
    es.u32Len0 = 3;
    es.u32Len1 = 0;
    es.u32Len2 = 5;
    es.stMem = region.mem;
    // The result is the sum of the parts, 3 + 0 + 5.
    EXPECT_EQ(8, st(avi->AvInjectEsData(h, es, 1)));
    std::vector<halctl::EsInjection> inj = halctl::avInjections();
    ASSERT_EQ(nBefore + 1, inj.size());
    EXPECT_EQ(0x77u, inj.back().u64Value);
    EXPECT_EQ(Region::range(0, 3), inj.back().avecPart[0]);
    EXPECT_TRUE(inj.back().avecPart[1].empty());
    // Starts at 3, directly after the first part, since the empty one takes up no room.
    EXPECT_EQ(Region::range(3, 5), inj.back().avecPart[2]);
    es.u32Len1 = 0xFFFFFFF0u;  // a 32-bit sum would wrap below the size
    es.u32Len2 = 0x20;
    // 3 + 0xFFFFFFF0 + 0x20 is 0x100000013; cut to 32 bits that would be 19, which fits into 64
    // bytes.
    EXPECT_EQ(-1, st(avi->AvInjectEsData(h, es, 1)));
    EXPECT_EQ(nBefore + 1, halctl::avInjections().size());
    EXPECT_EQ(0, st(avi->AvDestroy(h)));
}

// Which codec blocks AvSetConfig hands to the platform, call after call on one player, and
// the bytes AvGetConfig clears.
TEST_F(Av, SetConfigBlockChoicesAndGetConfigClearedBytes) {
    uint32_t h = create();
    // Fills a whole configuration with a pattern and sets the lengths of blocks 1 and 3. The other
    // two blocks have no length from the client that matters here.
    auto config = [](uint32_t len1, uint32_t len3) {
        hidl_vec<uint8_t> c = bytes(HAL_AV_CONFIG_SIZE, 0x30);
        memcpy(&c[HAL_AV_CONFIG_LEN1], &len1, 4);
        memcpy(&c[HAL_AV_CONFIG_LEN3], &len3, 4);
        return c;
    };
    auto vec = [](size_t n, uint8_t v) { return bytes(n, v); };
    // The bytes expected in a block, counting up from v like the vectors the rows send.
    auto part = [](size_t n, uint8_t v) {
        std::vector<uint8_t> out;
        for (size_t i = 0; i < n; i++) out.push_back(static_cast<uint8_t>(v + i));
        return out;
    };
    // Vector 2 cut to the first length makes block 1 and vector 1 whole makes block 2; likewise
    // vector 4 makes block 3 and vector 3 makes block 4.
    struct Row {
        const char* name;
        hidl_vec<uint8_t> config, v1, v2, v3, v4;
        int32_t result;
        std::vector<uint8_t> blocks[4];  // what the platform reaches after the call
    };
    const std::vector<uint8_t> none;
    // The rows share one player and depend on their order, since a block that is not replaced
    // keeps what an earlier row stored. In the fourth row block 1 becomes two new bytes, while
    // block 2 is still the 3 bytes of the first row.
    const std::vector<Row> rows = {
        {"blocks 1 and 2", config(5, 0), vec(3, 0x10), vec(8, 0x20), {}, {}, 0, {part(5, 0x20), part(3, 0x10), none, none}},
        {"block 1's length 0 keeps them", config(0, 0), vec(4, 0x40), vec(8, 0x50), {}, {}, 0,
         {part(5, 0x20), part(3, 0x10), none, none}},
        {"vector 2 empty keeps them", config(5, 0), vec(4, 0x40), {}, {}, {}, 0, {part(5, 0x20), part(3, 0x10), none, none}},
        {"block 1 without block 2", config(2, 0), {}, vec(8, 0x60), {}, {}, 0, {part(2, 0x60), part(3, 0x10), none, none}},
        {"blocks 3 and 4", config(0, 4), {}, {}, vec(2, 0x70), vec(6, 0x80), 0,
         {part(2, 0x60), part(3, 0x10), part(4, 0x80), part(2, 0x70)}},
        {"empty configuration passes the stored blocks", {}, {}, {}, {}, {}, 0,
         {part(2, 0x60), part(3, 0x10), part(4, 0x80), part(2, 0x70)}},
        {"block 1 longer than vector 2", config(9, 0), vec(3, 1), vec(8, 2), {}, {}, -1, {}},
        {"block 3 longer than vector 4", config(0, 7), {}, {}, vec(3, 1), vec(6, 2), -1, {}},
        {"a short configuration", bytes(100), {}, {}, {}, {}, -1, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        size_t n = halctl::avConfigs().size();
        EXPECT_EQ(r.result, st(avi->AvSetConfig(h, r.config, r.v1, r.v2, r.v3, r.v4)));
        std::vector<halctl::AvConfig> c = halctl::avConfigs();
        if (r.result != 0) {
            // A refused configuration must not reach the platform, so there are no blocks to
            // compare.
            EXPECT_EQ(n, c.size());
            continue;
        }
        ASSERT_EQ(n + 1, c.size());
        for (int b = 0; b < 4; b++) EXPECT_EQ(r.blocks[b], c.back().avecBlock[b]) << "block " << b + 1;
        uint32_t u32Len1 = 0, u32Len2 = 0, u32Len3 = 0;
        memcpy(&u32Len1, &c.back().vecRecord[HAL_AV_CONFIG_LEN1], 4);
        memcpy(&u32Len2, &c.back().vecRecord[HAL_AV_CONFIG_LEN2], 4);
        memcpy(&u32Len3, &c.back().vecRecord[HAL_AV_CONFIG_LEN3], 4);
        // The lengths in the record have to describe the blocks actually passed. In the second row
        // the client wrote 0, yet the platform must read 5.
        EXPECT_EQ(r.blocks[0].size(), u32Len1);
        EXPECT_EQ(r.blocks[1].size(), u32Len2);
        EXPECT_EQ(r.blocks[2].size(), u32Len3);
        // With an empty configuration there is no client byte to compare with.
        if (r.config.size() != 0) {
            EXPECT_EQ(r.config[100], c.back().vecRecord[100]);  // the rest is the client's
        }
    }
    EXPECT_TRUE(m_log.contains("is beyond the"));
    // An unknown handle is refused even with nothing to set, because the stored blocks are looked
    // up by player.
    EXPECT_EQ(-1, st(avi->AvSetConfig(0x5555, {}, {}, {}, {}, {})));
    EXPECT_TRUE(m_log.contains("invalid av handle (0x5555), fun (GetValidIndex)"));
    EXPECT_TRUE(m_log.contains("get index err! fun (AvSetConfig)"));

    avi->AvGetConfig(h, [&](int32_t s, const hidl_vec<uint8_t>& v) {
        EXPECT_EQ(0, s);
        ASSERT_EQ(static_cast<size_t>(HAL_AV_CONFIG_SIZE), v.size());
        for (size_t i = 0; i < v.size(); i++) {
            // Two ranges come back as 0, 12 bytes from 28 and 4 bytes from 80; the bytes around
            // them are checked as well, so clearing too much fails.
            bool bCleared = (i >= 28 && i <= 39) || (i >= 80 && i <= 83);
            // The expected pattern is cut to a byte, so at index 247 it wraps from 256 to 0.
            EXPECT_EQ(bCleared ? 0 : static_cast<uint8_t>(8 + i + 1), v[i]) << i;
        }
    });
    EXPECT_EQ(0, st(avi->AvDestroy(h)));
}
