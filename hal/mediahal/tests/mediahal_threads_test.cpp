// The output services under concurrent clients: window create/destroy racing for the
// window table, the table pointers rewritten while methods run, and the singletons at exit.
// Also run under valgrind DRD (tests/drd).
#include "mediahal_fixture.h"

#include "HwmediahalResmng.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace mhtest;
using halctl::Area;

namespace {

int entriesHolding(uint32_t hWin) {
    std::lock_guard<std::mutex> l(g_voutContextMutex);
    int n = 0;
    for (const HwVoutContextDat& e : g_astVoutContext) n += (e.u32WinHdl == hWin);
    return n;
}

}  // namespace

class Threads : public MediahalTest {};

TEST_F(Threads, ConcurrentWindowsNeverShareAnEntry) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 40;
    uint32_t hChan = openChannel();
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; i++) {
                uint32_t hWin[3] = {};
                for (uint32_t& w : hWin) {
                    vout->VoutWindowCreate(hChan, {}, [&](int32_t s, uint32_t v) {
                        if (s != 0) bad++;
                        w = v;
                    });
                    if (entriesHolding(w) != 1) bad++;
                }
                for (uint32_t w : hWin) {
                    if (vout->VoutWindowDestroy(hChan, w) != 0) bad++;
                    if (entriesHolding(w) != 0) bad++;
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(0, bad.load());
    EXPECT_TRUE(halctl::live(halctl::Obj::kWindow).empty());
    std::lock_guard<std::mutex> l(g_avRelationMutex);
    for (const HwAvRelationDat& e : g_astAvRelation) {
        EXPECT_EQ(0, e.s32ClientPid);
        EXPECT_EQ(nullptr, e.pstVoutContext);
    }
}

// ServiceAoutOpen and ServiceVoutOpen rewrite the table pointers while other threads run
// methods: each method sees one table, or none.
TEST_F(Threads, TablePointersRewrittenWhileMethodsRun) {
    // A first logged open without a table, before the threads (the log's own set-up is
    // not part of the test).
    halctl::setGetterNull(Area::kAout, true);
    aout->ServiceAoutOpen({});
    halctl::setGetterNull(Area::kAout, false);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread writer([&] {
        for (int i = 0; i < 300; i++) {
            halctl::setGetterNull(Area::kAout, i % 2 == 0);
            halctl::setGetterNull(Area::kVout, i % 2 == 0);
            aout->ServiceAoutOpen({});
            vout->ServiceVoutOpen({});
        }
        stop = true;
    });
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; t++) {
        readers.emplace_back([&] {
            while (!stop) {
                int32_t a = aout->AoutInit();
                int32_t v = vout->VoutInit();
                if ((a != 0 && a != -1) || (v != 0 && v != -1)) bad++;
                aout->TrackGetChannelMode(1, [&](int32_t s, uint32_t) {
                    if (s == 0) bad++;  // no such track in any table
                });
            }
        });
    }
    writer.join();
    for (auto& t : readers) t.join();
    EXPECT_EQ(0, bad.load());
}

// The process may end while binder and platform threads still call the sub-services: the
// singletons stay alive through exit. (No fixture: nothing but the singleton may hold them.)
TEST(ThreadsAtExit, ExitWhileThreadsStillCallTheServices) {
    for (int round = 0; round < 5; round++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            sp<IHwandroidmediahal> root = implementation::HIDL_FETCH_IHwandroidmediahal("default");
            sp<IHwmediahalAout> a;
            root->getAout([&](int32_t, const sp<IHwmediahalAout>& p) { a = p; });
            IHwmediahalAout* raw = a.get();
            a.clear();  // only the singleton holds it now
            root.clear();
            for (int t = 0; t < 3; t++) {
                std::thread([raw] {
                    for (;;) raw->AoutInit();
                }).detach();
            }
            usleep(2000);
            exit(0);
        }
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round << " status " << status;
    }
}
