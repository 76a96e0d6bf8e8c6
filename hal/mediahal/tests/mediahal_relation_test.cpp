// The relation table of windows and tracks, through the output services and its own
// functions, against the libhal stand-in.
#include "mediahal_fixture.h"

#include "HwmediahalResmng.h"

#include <unistd.h>

#include <cstring>
#include <functional>
#include <thread>

using namespace mhtest;
using halctl::Area;

namespace {

// The relation and context tables are globals of the process, so entries would outlive a test.
// This fixture empties them on both sides of each test.
class Relation : public MediahalTest {
protected:
    void SetUp() override {
        MediahalTest::SetUp();
        clearTables();
    }
    void TearDown() override {
        clearTables();
        MediahalTest::TearDown();
    }
    // Both tables are wiped together, under both locks, because a relation entry points into the
    // context table. Clearing only the contexts would leave entries pointing at blank ones. An
    // all-zero entry counts as free.
    static void clearTables() {
        std::lock_guard<std::mutex> l(g_avRelationMutex);
        std::lock_guard<std::mutex> l2(g_voutContextMutex);
        memset(g_astAvRelation, 0, sizeof(g_astAvRelation));
        memset(g_astVoutContext, 0, sizeof(g_astVoutContext));
    }
    // The relation entry holding the window (by its handle) or the track; null when none.
    static const HwAvRelationDat* entryOfWindow(uint32_t hWin) {
        // An entry may hold a track and no window, so the pointer is tested before it is followed.
        // The table is read without its lock; the tests call this when no other thread is changing
        // it.
        for (const HwAvRelationDat& e : g_astAvRelation) {
            if (e.pstVoutContext != nullptr && e.pstVoutContext->u32WinHdl == hWin) return &e;
        }
        return nullptr;
    }
    static const HwAvRelationDat* entryOfTrack(uint32_t hTrack) {
        for (const HwAvRelationDat& e : g_astAvRelation) {
            // Entries without a track hold handle 0. Without the zero test, a lookup of 0 would
            // return the first of them as a match.
            if (hTrack != 0 && e.u32TrackHdl == hTrack) return &e;
        }
        return nullptr;
    }
    // Tells whether a window is recorded at all, whether or not a relation entry points to it.
    // Call it with a real handle: 0 would match a free slot.
    static const HwVoutContextDat* contextOf(uint32_t hWin) {
        for (const HwVoutContextDat& e : g_astVoutContext) {
            if (e.u32WinHdl == hWin) return &e;
        }
        return nullptr;
    }
    static size_t usedEntries() {
        size_t n = 0;
        // Adds 0 or 1 per entry; a client pid or an AV handle is enough to count it as taken.
        for (const HwAvRelationDat& e : g_astAvRelation) n += (e.s32ClientPid != 0 || e.u32AvHdl != 0);
        return n;
    }
    // The names of the platform operations called since the journal was cleared.
    static std::vector<std::string> opsCalled() {
        std::vector<std::string> out;
        for (const halctl::Call& c : halctl::journal()) out.push_back(c.strOp);
        return out;
    }

    // One player's objects: two windows on one channel, and a track on its own output.
    struct Client {
        uint32_t hChan, hWin1, hWin2, hOut, hTrack;
    };
    // Goes through the services, so creating the objects also records them in the tables. Nothing
    // is attached to an AV handle yet.
    Client makeClient() {
        Client c{};
        c.hChan = openChannel();
        c.hWin1 = createWindow(c.hChan);
        c.hWin2 = createWindow(c.hChan);
        c.hOut = openOutput();
        c.hTrack = createTrack(c.hOut);
        return c;
    }
};

// Two distinct, non-zero AV handles. The cases compare them by value and need them to differ from
// each other and from the special input 14.
constexpr uint32_t kAv = 0x05000001;
constexpr uint32_t kAv2 = 0x05000002;

// fnRun takes the base Relation because RelationCases is declared further down; each case casts
// back to it.
struct Case {
    const char* pszName;
    std::function<void(Relation&)> fnRun;
};

}  // namespace

// The cases of the table, each on fresh tables.
class RelationCases : public Relation {
public:
    using Relation::contextOf;
    using Relation::entryOfTrack;
    using Relation::entryOfWindow;
    using Relation::makeClient;
    using Relation::opsCalled;
    using Relation::usedEntries;
    // The cases reach the fixture through a reference, and C++ does not let a derived test class
    // use protected members through a reference to its base. These accessors and the using lines
    // above make what they need public.
    IHwmediahalAout* a() { return aout.get(); }
    IHwmediahalVout* v() { return vout.get(); }
    kvtest::LogCapture& log() { return m_log; }
};

TEST_F(RelationCases, EdgeCases) {
    // The services run inside this process, so the client pid they record is the test's own.
    const int32_t s32Pid = getpid();
    const std::vector<Case> cases = {
        {"two windows and a track: the second window joins the track's AV handle",
         [&](Relation& rr) {
             auto& r = static_cast<RelationCases&>(rr);
             Client c = r.makeClient();
             // The track takes the AV handle first, so the window attached next has to find that
             // entry and join it.
             EXPECT_EQ(0, r.a()->TrackAttachInput(c.hTrack, kAv));
             EXPECT_EQ(0, r.v()->VoutWindowAttachInput(c.hWin2, kAv));
             const HwAvRelationDat* e2 = r.entryOfWindow(c.hWin2);
             ASSERT_NE(nullptr, e2);
             EXPECT_EQ(kAv, e2->u32AvHdl);
             EXPECT_EQ(c.hTrack, e2->u32TrackHdl);
             EXPECT_EQ(s32Pid, e2->s32ClientPid);
             const HwAvRelationDat* e1 = r.entryOfWindow(c.hWin1);
             ASSERT_NE(nullptr, e1);
             // The first window stays recorded under its client, with no AV handle.
             EXPECT_EQ(0u, e1->u32AvHdl);
             EXPECT_EQ(s32Pid, e1->s32ClientPid);
         }},
        {"attaching to a handle another entry carries swaps the windows; again changes nothing",
         [&](Relation& rr) {
             auto& r = static_cast<RelationCases&>(rr);
             Client c = r.makeClient();
             EXPECT_EQ(0, r.v()->VoutWindowAttachInput(c.hWin1, kAv));
             // Entries are elements of a fixed array, so this pointer keeps naming the same slot
             // while windows move between slots.
             const HwAvRelationDat* e = r.entryOfWindow(c.hWin1);
             ASSERT_NE(nullptr, e);
             EXPECT_EQ(0, r.v()->VoutWindowAttachInput(c.hWin2, kAv));
             EXPECT_EQ(c.hWin2, e->pstVoutContext->u32WinHdl);  // the window moved into the entry of kAv
             const HwAvRelationDat* e1 = r.entryOfWindow(c.hWin1);
             ASSERT_NE(nullptr, e1);
             // The displaced window is not lost: it now sits in a different entry.
             EXPECT_NE(e, e1);
             HwAvRelationDat before[HW_AV_RELATION_MAX];
             memcpy(before, g_astAvRelation, sizeof(before));
             EXPECT_EQ(0, r.v()->VoutWindowAttachInput(c.hWin2, kAv));
             // Compares the whole table byte for byte, so a repeated attach may not touch any
             // entry, not even an unrelated one.
             EXPECT_EQ(0, memcmp(before, g_astAvRelation, sizeof(before)));
         }},
        {"a linked window attached to a second handle moves to a new entry",
         [&](Relation& rr) {
             auto& r = static_cast<RelationCases&>(rr);
             Client c = r.makeClient();
             EXPECT_EQ(0, r.v()->VoutWindowAttachInput(c.hWin1, kAv));
             EXPECT_EQ(0, r.v()->VoutWindowAttachInput(c.hWin1, kAv2));
             const HwAvRelationDat* e = r.entryOfWindow(c.hWin1);
             ASSERT_NE(nullptr, e);
             // The entry found through the window carries the second handle, and the client pid
             // has moved along with it.
             EXPECT_EQ(kAv2, e->u32AvHdl);
             EXPECT_EQ(s32Pid, e->s32ClientPid);
         }},
        {"deleting the window keeps an entry with a track; deleting the track frees it",
         [&](Relation& rr) {
             auto& r = static_cast<RelationCases&>(rr);
             Client c = r.makeClient();
             EXPECT_EQ(0, r.a()->TrackAttachInput(c.hTrack, kAv));
             EXPECT_EQ(0, r.v()->VoutWindowAttachInput(c.hWin1, kAv));
             // Found through the track, so the same slot can be watched after its window is gone.
             const HwAvRelationDat* e = r.entryOfTrack(c.hTrack);
             ASSERT_NE(nullptr, e);
             EXPECT_EQ(0, r.v()->VoutWindowDestroy(c.hChan, c.hWin1));
             EXPECT_EQ(nullptr, e->pstVoutContext);
             // The track still uses the entry, so pid and AV handle stay; only the link to the
             // window is cut.
             EXPECT_EQ(s32Pid, e->s32ClientPid);
             EXPECT_EQ(kAv, e->u32AvHdl);
             EXPECT_EQ(nullptr, r.contextOf(c.hWin1));
             EXPECT_EQ(0, r.a()->TrackDestroy(c.hTrack));
             // With neither window nor track left, the entry returns to its free, all-zero state.
             EXPECT_EQ(0, e->s32ClientPid);
             EXPECT_EQ(0u, e->u32AvHdl);
         }},
        {"input 14 leaves the relation table unchanged",
         [&](Relation& rr) {
             auto& r = static_cast<RelationCases&>(rr);
             Client c = r.makeClient();
             HwAvRelationDat before[HW_AV_RELATION_MAX];
             memcpy(before, g_astAvRelation, sizeof(before));
             // The platform call still succeeds; 14 is simply not recorded as an AV handle.
             EXPECT_EQ(0, r.a()->TrackAttachInput(c.hTrack, 14));
             EXPECT_EQ(0, memcmp(before, g_astAvRelation, sizeof(before)));
         }},
        {"release of (0, h) is refused and touches nothing",
         [&](Relation& rr) {
             auto& r = static_cast<RelationCases&>(rr);
             r.makeClient();
             HwAvRelationDat before[HW_AV_RELATION_MAX];
             memcpy(before, g_astAvRelation, sizeof(before));
             halctl::clearJournal();
             r.log().clear();
             // Pid 0 is the mark of a free entry, so it cannot name a client.
             EXPECT_EQ(-1, HwhalResmngDestroyAvRelationResource(0, kAv));
             EXPECT_TRUE(r.log().contains("[HwhalResmngDestroyAvRelationResource:"));
             EXPECT_TRUE(r.log().contains("clientPid invalid:0x0"));
             EXPECT_EQ(0, memcmp(before, g_astAvRelation, sizeof(before)));
             EXPECT_TRUE(r.opsCalled().empty());
         }},
        {"release with a detach: track and window detached and destroyed, entries cleared",
         [&](Relation& rr) {
             auto& r = static_cast<RelationCases&>(rr);
             Client c = r.makeClient();
             EXPECT_EQ(0, r.a()->TrackAttachInput(c.hTrack, kAv));
             EXPECT_EQ(0, r.v()->VoutWindowAttachInput(c.hWin1, kAv));
             const HwAvRelationDat* e = r.entryOfTrack(c.hTrack);
             ASSERT_NE(nullptr, e);
             // Saved now because the release clears the entry's pointer, and the context is
             // checked afterwards.
             const HwVoutContextDat* ctx = e->pstVoutContext;
             ASSERT_NE(nullptr, ctx);
             halctl::clearJournal();
             EXPECT_EQ(0, HwhalResmngDestroyAvRelationResource(s32Pid, kAv));
             std::vector<halctl::Call> calls = halctl::journal();
             // The order is part of the contract: the track goes before the window, and each is
             // detached from its input before it is destroyed.
             ASSERT_EQ(4u, calls.size());
             EXPECT_EQ("track_detach_input", calls[0].strOp);
             EXPECT_EQ((std::vector<uint64_t>{c.hTrack, kAv}), calls[0].vecArgs);
             EXPECT_EQ("track_destroy", calls[1].strOp);
             EXPECT_EQ("vout_window_detach_input", calls[2].strOp);
             EXPECT_EQ((std::vector<uint64_t>{c.hWin1, kAv}), calls[2].vecArgs);
             EXPECT_EQ("vout_window_destroy", calls[3].strOp);
             // The destroy call needs the channel as well as the window, and both come from the
             // context, so the context may be cleared only after this call.
             EXPECT_EQ((std::vector<uint64_t>{c.hChan, c.hWin1, 0}), calls[3].vecArgs);
             for (const auto& call : calls) EXPECT_EQ(0, call.s32Status) << call.strOp;
             EXPECT_EQ(0u, ctx->u32VoutHdl);
             EXPECT_EQ(0u, ctx->u32WinHdl);
             EXPECT_EQ(0, e->s32ClientPid);
             EXPECT_EQ(0u, e->u32AvHdl);
             EXPECT_EQ(0u, e->u32TrackHdl);
             EXPECT_EQ(nullptr, e->pstVoutContext);
             EXPECT_FALSE(halctl::live(halctl::Obj::kWindow).empty());  // the second window stays
         }},
        {"a failing platform destroy during a release is logged and the release goes on",
         [&](Relation& rr) {
             auto& r = static_cast<RelationCases&>(rr);
             Client c = r.makeClient();
             EXPECT_EQ(0, r.v()->VoutWindowAttachInput(c.hWin1, kAv));
             const HwAvRelationDat* e = r.entryOfWindow(c.hWin1);
             // Word 29 is vout_window_destroy. The status is just a recognisable value to look for
             // in the log.
             halctl::scriptStatus(Area::kVout, 29, 0x80000029);
             r.log().clear();
             // The caller gets 0 although a platform step failed; the failure shows in the log
             // alone.
             EXPECT_EQ(0, HwhalResmngDestroyAvRelationResource(s32Pid, kAv));
             EXPECT_TRUE(r.log().contains("[HwhalResmngDestroyVoutResource:"));
             // Logged twice: once where the operation failed, and once by the function that called
             // it.
             EXPECT_TRUE(r.log().contains("vout_window_destroy failed:0x80000029"));
             EXPECT_TRUE(r.log().contains("HwhalResmngDestroyVoutResource failed:0x80000029"));
             EXPECT_EQ(0, e->s32ClientPid);
             // The bookkeeping is cleared despite the failure, so the slots can be used again.
             EXPECT_EQ(nullptr, r.contextOf(c.hWin1));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Handles and scripted failures from the previous case go first, then the table entries
        // that named them. A failed assert inside a case leaves only its lambda, so the remaining
        // cases still run.
        halctl::reset();
        clearTables();
        c.fnRun(*this);
    }
}

// An AV handle is matched only within the window's own client: another client's window
// attached to the same handle value never moves into the first client's entry.
TEST_F(Relation, AttachMatchesTheHandleWithinTheWindowsOwnClient) {
    // Services called in this process see a single pid, so two clients can only be played by
    // calling the table functions directly with made-up pids. The contexts are filled by hand for
    // the same reason.
    HwVoutContextDat* a = &g_astVoutContext[0];
    HwVoutContextDat* b = &g_astVoutContext[1];
    *a = {1, 0x111};
    *b = {1, 0x222};
    _VOUT_DEVICE_S* pstDev = getVoutDevice();
    ASSERT_EQ(0, HwhalResmngAddAvVoutRelation(a, pstDev, 100));
    // The attach step gets no pid; it takes the client from the entry that the add step made for
    // this window. The add must therefore come first.
    ASSERT_EQ(0, HwhalResmngAdjustAvVoutRelation(a, kAv));
    ASSERT_EQ(0, HwhalResmngAddAvVoutRelation(b, pstDev, 200));
    ASSERT_EQ(0, HwhalResmngAdjustAvVoutRelation(b, kAv));
    const HwAvRelationDat* ea = entryOfWindow(0x111);
    const HwAvRelationDat* eb = entryOfWindow(0x222);
    ASSERT_NE(nullptr, ea);
    ASSERT_NE(nullptr, eb);
    EXPECT_EQ(100, ea->s32ClientPid);
    EXPECT_EQ(200, eb->s32ClientPid);
    // The same handle value now stands in two entries, told apart by their pid.
    EXPECT_EQ(kAv, ea->u32AvHdl);
    EXPECT_EQ(kAv, eb->u32AvHdl);
    // Releasing the first client's player leaves the second client's window alone.
    halctl::clearJournal();
    EXPECT_EQ(0, HwhalResmngDestroyAvRelationResource(100, kAv));
    EXPECT_EQ(0x222u, b->u32WinHdl);
    EXPECT_EQ(0u, a->u32WinHdl);
    // No track is linked, so the release makes two calls, the window's detach and its destroy. In
    // the second, argument 1 is the window.
    ASSERT_EQ(2u, halctl::journal().size());
    EXPECT_EQ(0x111u, halctl::journal()[1].vecArgs[1]);
}

// The same for tracks.
TEST_F(Relation, TrackAttachMatchesWithinItsOwnClient) {
    // Pids 100 and 200 again, with the track handle passed directly because tracks have no context
    // table.
    _AOUT_DEVICE_S* pstDev = getAOutDevice();
    ASSERT_EQ(0, HwhalResmngAddAvAoutRelation(0x31, pstDev, 100));
    ASSERT_EQ(0, HwhalResmngAdjustAvAoutRelation(0x31, kAv));
    ASSERT_EQ(0, HwhalResmngAddAvAoutRelation(0x32, pstDev, 200));
    ASSERT_EQ(0, HwhalResmngAdjustAvAoutRelation(0x32, kAv));
    EXPECT_EQ(100, entryOfTrack(0x31)->s32ClientPid);
    EXPECT_EQ(200, entryOfTrack(0x32)->s32ClientPid);
}

// A full relation table: the window and the track are made and answered with the
// platform's 0; destroying them answers the platform's 0 too, with the bookkeeping failure
// logged; the window's table entry is freed.
TEST_F(Relation, RefusedBookkeepingNeverTurnsAPlatformSuccessIntoAFailure) {
    _AOUT_DEVICE_S* pstDev = getAOutDevice();
    // A different pid for each track keeps the entries separate, so the loop uses up the whole
    // table. The next add, with a new pid, finds no room and answers -1.
    for (int i = 0; i < HW_AV_RELATION_MAX; i++) ASSERT_EQ(0, HwhalResmngAddAvAoutRelation(0x100 + i, pstDev, 1000 + i));
    EXPECT_EQ(-1, HwhalResmngAddAvAoutRelation(0x200, pstDev, 2000));
    uint32_t hChan = openChannel();
    m_log.clear();
    // Starts at a value the method is not expected to give, so a callback that never runs cannot
    // pass for success.
    int32_t s32Ret = -2;
    uint32_t hWin = 0;
    vout->VoutWindowCreate(hChan, {}, [&](int32_t ret, uint32_t w) {
        s32Ret = ret;
        hWin = w;
    });
    EXPECT_EQ(0, s32Ret);
    EXPECT_NE(0u, hWin);
    EXPECT_TRUE(m_log.contains("[VoutWindowCreate:"));
    EXPECT_TRUE(m_log.contains("HwhalResmngAddAvVoutRelation failed!"));
    // The context table still had room, so the window is recorded there even though it has no
    // relation entry.
    EXPECT_NE(nullptr, contextOf(hWin));
    EXPECT_EQ(0, vout->VoutWindowDestroy(hChan, hWin));
    // There is no entry to remove, so the removal fails and is logged, while the client still gets
    // the platform's 0.
    EXPECT_TRUE(m_log.contains("HwhalResmngDelAvVoutRelation failed!"));
    EXPECT_EQ(nullptr, contextOf(hWin));

    uint32_t hTrack = createTrack(openOutput());
    EXPECT_TRUE(m_log.contains("HwhalResmngAddAvAoutRelation failed!"));
    EXPECT_EQ(0, aout->TrackDestroy(hTrack));
    EXPECT_TRUE(m_log.contains("HwhalResmngDelAvAoutRelation failed!"));
    // The track is really gone on the platform; the failed bookkeeping did not stop the destroy.
    EXPECT_TRUE(halctl::live(halctl::Obj::kTrack).empty());
}

// The 51st window is created and answered (0, handle), but recorded nowhere.
TEST_F(Relation, The51stWindowIsAnsweredButNotRecorded) {
    uint32_t hChan = openChannel();
    // Fills the context table exactly; each of these windows must be created for the limit to be
    // reached.
    for (int i = 0; i < HW_VOUT_CONTEXT_MAX; i++) ASSERT_NE(0u, createWindow(hChan));
    // Taken before the extra window, so that a relation entry made for it would show in the count.
    size_t nUsed = usedEntries();
    uint32_t hWin = createWindow(hChan);
    EXPECT_NE(0u, hWin);
    EXPECT_EQ(nullptr, contextOf(hWin));
    EXPECT_EQ(nullptr, entryOfWindow(hWin));
    EXPECT_EQ(nUsed, usedEntries());
    EXPECT_EQ(0, vout->VoutWindowDestroy(hChan, hWin));  // no entry holds it: the platform's answer
}

// The relation lock is usable from load and never re-initialised under a holder.
TEST_F(Relation, InitLeavesAHeldLockHeld) {
    // Held across the init call. Init has to return without waiting for this lock, otherwise the
    // test would hang here.
    std::unique_lock<std::mutex> l(g_avRelationMutex);
    EXPECT_EQ(0, HwhalResmngInit());
    // Starts as true, so the check below passes only if the thread ran and was refused.
    bool bGot = true;
    // The attempt needs a second thread, because try_lock from the thread that already owns a
    // std::mutex is undefined. Joining before the check makes the result visible here.
    std::thread([&] {
        bGot = g_avRelationMutex.try_lock();
        if (bGot) g_avRelationMutex.unlock();
    }).join();
    EXPECT_FALSE(bGot);
}
