// Overlay layers of the graphics service over the overlay adapter stand-in: the held-back
// first buffer, the service's own copy of a buffer, fences, geometry and closing.
#include "Hwgraphics.h"

#include <gralloc/mapper_control.h>
#include <kvtest/log_capture.h>
#include <overlayadapter/overlay_control.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

using ::android::sp;
using ::android::hardware::hidl_handle;
using ::vendor::korvane::hardware::hwgraphics::V1_0::HwLayer;
using ::vendor::korvane::hardware::hwgraphics::V1_0::implementation::Hwgraphics;
namespace oc = ::overlayadapter::control;

namespace {

// Drives the overlay calls of the service over a recording adapter and compares what the adapter
// was asked to do, one operation at a time. A layer starts with a present or a position; its first
// buffer is prepared but held back until the first transform, after which presents queue at once
// and return a fence. Buffers are recognised by inode, because the service's copy has a different
// descriptor number. Leaks are found by counting the open descriptors of the whole process, so the
// order in which a test takes its baseline matters.
const char kTag[] = "HwgraphicsService";

// Counts the entries that do not start with a dot, which skips the two directory links. With
// descriptors 0 to 2 open, the listing also shows the one opendir made, so 4 are counted and 3
// returned.
size_t openFds() {
    size_t n = 0;
    DIR *d = opendir("/proc/self/fd");
    while (dirent *e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
    return n - 1;  // the directory itself
}

// A client's buffer: a real descriptor, closed by the client when it goes.
struct ClientBuffer {
    native_handle_t *handle;
    oc::FdIdentity id;
    // A native handle stores its descriptors first and its ints after them, so with one descriptor
    // the ints begin at data[1]. They count up from 0x100, which lets a test recognise them in the
    // copy.
    explicit ClientBuffer(int ints = 1) {
        handle = native_handle_create(1, ints);
        handle->data[0] = memfd_create("overlay-buffer", MFD_CLOEXEC);
        for (int i = 0; i < ints; ++i) handle->data[1 + i] = 0x100 + i;
        // Taken while the descriptor is open, so tests can still compare the identity after
        // release() has closed it.
        id = oc::identify(handle->data[0]);
    }
    ~ClientBuffer() { release(); }
    // May be called early by a test and again by the destructor; the null handle makes the second
    // call do nothing. Closing must come before deleting, since it reads the descriptors out of
    // the handle.
    void release() {
        if (!handle) return;
        native_handle_close(handle);
        native_handle_delete(handle);
        handle = nullptr;
    }
};

// What the present callback delivered. The call count is kept because an answer given twice, or
// not at all, would otherwise look like a normal result.
struct Answer {
    int calls = 0;
    uint32_t result = 0;
    bool hasFence = false;
    int fenceFds = 0;
    bool fenceReadable = false;
};

class Overlay : public ::testing::Test {
protected:
    void SetUp() override {
        oc::reset();
        m_service = new Hwgraphics();
    }
    // Presents one buffer and returns the answer by value, so the callback must have run before
    // PresentOverlay returns.
    Answer present(int32_t layerId, const native_handle_t *buffer, bool flag = true, uint32_t param = 7) {
        HwLayer layer{};
        layer.adapterParam = param;
        // The two reserved fields hold values unlike the layer id, so taking the wrong field would
        // show up in the layerId checks.
        layer.reserved0 = 0xAAAA;
        layer.layerId = layerId;
        layer.reserved1 = 0xBBBB;
        layer.buffer = buffer;
        Answer a;
        // The fence is examined inside the callback because the service closes it once the answer
        // has been given.
        m_service->PresentOverlay(layer, flag, [&](uint32_t result, const hidl_handle &fence) {
            ++a.calls;
            a.result = result;
            a.hasFence = fence.getNativeHandle() != nullptr;
            if (a.hasFence) {
                a.fenceFds = fence->numFds;
                // F_GETFD fails on a closed descriptor, so this tells a live fence from a stale
                // number.
                a.fenceReadable = fcntl(fence->data[0], F_GETFD) != -1;
            }
        });
        return a;
    }
    sp<Hwgraphics> m_service;
    kvtest::LogCapture m_log;
};

TEST_F(Overlay, FirstBufferWaitsForTheTransformAndIsTheServicesOwnCopy) {
    ClientBuffer buf;
    Answer a = present(5, buf.handle, true, 77);
    EXPECT_EQ(1, a.calls);
    EXPECT_EQ(0u, a.result);
    // A held-back buffer counts as success, result 0, but there is no fence yet because nothing
    // was queued.
    EXPECT_FALSE(a.hasFence);
    EXPECT_TRUE(oc::requests(oc::Op::Queue).empty());
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_INFO, kTag, "delay send first overlay buffer until overlay position was set"));
    // Preparation is not held back: the adapter sees the buffer, the flag, the layer id and the
    // parameter during the present itself.
    auto prep = oc::requests(oc::Op::Prepare);
    ASSERT_EQ(1u, prep.size());
    EXPECT_EQ(1u, prep[0].flag);
    EXPECT_EQ(5, prep[0].layerId);
    EXPECT_EQ(77u, prep[0].adapterParam);
    ASSERT_EQ(1u, prep[0].fds.size());
    EXPECT_EQ(buf.id.ino, prep[0].fds[0].ino);

    // The client's handle goes; the service still shows the same buffer, once.
    buf.release();
    EXPECT_EQ(0, m_service->SetOverlayTransform(5, 4));
    auto q = oc::requests(oc::Op::Queue);
    ASSERT_EQ(1u, q.size());
    ASSERT_TRUE(q[0].hasBuffer);
    ASSERT_EQ(1u, q[0].fds.size());
    // The client closed its descriptor before the transform, so a valid one with the same device
    // and inode can only be the service's own duplicate.
    EXPECT_TRUE(q[0].fds[0].valid);
    EXPECT_EQ(buf.id.dev, q[0].fds[0].dev);
    EXPECT_EQ(buf.id.ino, q[0].fds[0].ino);
    EXPECT_EQ((std::vector<int>{0x100}), q[0].ints);
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_INFO, kTag, "queue first overlay buffer after firstly SetOverlayTransform"));
    EXPECT_EQ(4u, oc::requests(oc::Op::SetTransform).at(0).transform);
    // A second transform only changes the transform.
    EXPECT_EQ(0, m_service->SetOverlayTransform(5, 1));
    // Still one request: the held buffer is queued by the first transform only.
    EXPECT_EQ(1u, oc::requests(oc::Op::Queue).size());

    // From now on a present queues at once and hands the adapter's fence back.
    ClientBuffer next;
    a = present(5, next.handle);
    EXPECT_EQ(0u, a.result);
    EXPECT_TRUE(a.hasFence);
    EXPECT_EQ(1, a.fenceFds);
    EXPECT_TRUE(a.fenceReadable);
    // One request came from the first transform and one from this present.
    EXPECT_EQ(2u, oc::requests(oc::Op::Queue).size());
    EXPECT_EQ(next.id.ino, oc::requests(oc::Op::Queue).back().fds.at(0).ino);
    EXPECT_EQ(0u, oc::fencesStillOpen()) << "the service closes its fence after the answer";
}

TEST_F(Overlay, FailedPreparationAnswersItsResultAndQueuesNothing) {
    ClientBuffer buf;
    present(1, buf.handle);
    // Starts the layer, which queues the first buffer. That is the single queue request still
    // counted at the end.
    m_service->SetOverlayTransform(1, 0);
    oc::failNext(oc::Op::Prepare, -22);
    Answer a = present(1, buf.handle);
    // The adapter's negative result travels through the unsigned field unchanged: -22 arrives as
    // 4294967274.
    EXPECT_EQ(static_cast<uint32_t>(-22), a.result);
    EXPECT_FALSE(a.hasFence);
    EXPECT_EQ(1u, oc::requests(oc::Op::Queue).size());
}

TEST_F(Overlay, TransformWithoutABufferQueuesNoNullButStartsTheLayer) {
    // Setting a position creates the layer when it does not exist, so the transform below finds it
    // even though no buffer was presented.
    EXPECT_EQ(0, m_service->SetOverlayPosition(3, 10, 20, 110, 220));
    auto pos = oc::requests(oc::Op::SetPosition);
    ASSERT_EQ(1u, pos.size());
    EXPECT_EQ(10, pos[0].rect.s32Left);
    EXPECT_EQ(20, pos[0].rect.s32Top);
    EXPECT_EQ(110, pos[0].rect.s32Right);
    EXPECT_EQ(220, pos[0].rect.s32Bottom);
    // The log gives left, right, top, bottom, whereas the call takes left, top, right, bottom.
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_INFO, kTag, "SetOverlayPosition [10, 110, 20, 220] for layer:3"));
    EXPECT_EQ(0, m_service->SetOverlayTransform(3, 2));
    EXPECT_TRUE(oc::requests(oc::Op::Queue).empty());
    // The layer counts as started: its first buffer is shown at once.
    ClientBuffer buf;
    Answer a = present(3, buf.handle);
    EXPECT_EQ(1u, oc::requests(oc::Op::Queue).size());
    EXPECT_TRUE(a.hasFence);
}

TEST_F(Overlay, MissingLayersAndClosing) {
    // Services of earlier tests live on (a service and its death recipient keep each other).
    const size_t adapters = oc::liveAdapters();
    // Crop, transform and close refuse an unknown layer and create none, which the unchanged
    // adapter count confirms below.
    EXPECT_EQ(-1, m_service->SetOverlayCrop(9, 0, 0, 1, 1));
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, kTag, "SetOverlayCrop failed because layer 9 is not exist"));
    EXPECT_EQ(-1, m_service->SetOverlayTransform(9, 0));
    m_service->CloseOverlay(9);
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, kTag, "CloseOverlay failed because layer 9 is not exist"));
    EXPECT_EQ(adapters, oc::liveAdapters());

    ClientBuffer buf;
    present(9, buf.handle);
    oc::failNext(oc::Op::SetCrop, -5);
    // An adapter error is passed on as it is, distinct from the -1 for a missing layer.
    EXPECT_EQ(-5, m_service->SetOverlayCrop(9, 1, 2, 3, 4));
    EXPECT_EQ(adapters + 1, oc::liveAdapters());
    // Taken while both the client's buffer and the service's copy are open. The client's stays
    // open, so exactly one descriptor may disappear on closing.
    size_t fds = openFds();
    m_service->CloseOverlay(9);
    EXPECT_EQ(adapters, oc::liveAdapters());
    EXPECT_EQ(fds - 1, openFds()) << "closing the layer frees the service's copy of its buffer";
    EXPECT_EQ(-1, m_service->SetOverlayTransform(9, 0));
    // The same id starts over: a new adapter, the first buffer held back again.
    present(9, buf.handle);
    EXPECT_TRUE(oc::requests(oc::Op::Queue).empty());
    // One adapter for each life of layer 9; the calls on the missing layer added none.
    EXPECT_EQ(2u, oc::requests(oc::Op::Create).size());
}

// A buffer handle with this many descriptors (each its own memfd).
native_handle_t *bufferWithFds(int fds) {
    native_handle_t *h = native_handle_create(fds, 1);
    for (int i = 0; i < fds; ++i) h->data[i] = memfd_create("overlay-fd", MFD_CLOEXEC);
    // The single int follows the descriptors; for a handle with no descriptors it is data[0].
    h->data[fds] = 0x42;
    return h;
}

TEST_F(Overlay, LayersAndBufferDescriptorsAreBounded) {
    const int32_t kMax = static_cast<int32_t>(Hwgraphics::kMaxOverlayLayers);
    ClientBuffer buf;
    // Fills all places but one by presents. The last is taken by a position call, so both ways of
    // creating a layer count towards the limit.
    for (int32_t id = 0; id < kMax - 1; ++id) ASSERT_EQ(0u, present(100 + id, buf.handle).result) << id;
    EXPECT_EQ(0, m_service->SetOverlayPosition(100 + kMax - 1, 0, 0, 1, 1));  // the last one allowed
    const size_t created = oc::requests(oc::Op::Create).size();
    ASSERT_EQ(static_cast<size_t>(kMax), created);
    // Baseline with the table full; the refused calls below must leave it unchanged.
    const size_t fds = openFds();

    // One more layer is refused whichever call would make it; known layers go on.
    Answer a = present(100 + kMax, buf.handle);
    EXPECT_EQ(1, a.calls);
    EXPECT_EQ(static_cast<uint32_t>(-1), a.result);
    EXPECT_FALSE(a.hasFence);
    EXPECT_EQ(-1, m_service->SetOverlayPosition(100 + kMax, 0, 0, 1, 1));
    EXPECT_EQ(-1, m_service->SetOverlayTransform(100 + kMax, 0));
    EXPECT_EQ(created, oc::requests(oc::Op::Create).size());
    EXPECT_EQ(fds, openFds()) << "nothing kept for a refused layer";
    // The limit applies to new layers only; layer 100 already exists and still accepts buffers
    // when the table is full.
    EXPECT_EQ(0u, present(100, buf.handle).result);

    // A buffer carrying more descriptors than a graphic buffer needs is refused and not
    // kept; the layer keeps its earlier buffer.
    size_t keptFds = 1;
    struct Case {
        int fds;
        bool accepted;
    };
    // The refused handles come first, so the first accepted one shows that the one-descriptor copy
    // survived them. The last case replaces the largest allowed copy by one without descriptors.
    for (const Case &c : {Case{Hwgraphics::kMaxBufferFds + 1, false}, Case{64, false},
                          Case{Hwgraphics::kMaxBufferFds, true}, Case{0, true}}) {
        SCOPED_TRACE(c.fds);
        native_handle_t *h = bufferWithFds(c.fds);
        const size_t prepares = oc::requests(oc::Op::Prepare).size();
        // Counted after the handle was made, so its own descriptors are included and only the
        // service's copy can change the number.
        const size_t before = openFds();
        a = present(101, h);
        EXPECT_EQ(c.accepted ? 0u : static_cast<uint32_t>(-1), a.result);
        // Holds for accepted buffers too, as layer 101 has had no transform and its buffer is held
        // back.
        EXPECT_FALSE(a.hasFence);
        EXPECT_EQ(prepares + (c.accepted ? 1 : 0), oc::requests(oc::Op::Prepare).size());
        // Accepted: the service's copy replaces the earlier one.
        if (c.accepted) {
            // The new copy adds its descriptors and the old one gives its own back. If the largest
            // copy has N, the count changes by N - 1, and by -N when the empty handle follows.
            EXPECT_EQ(before + c.fds - keptFds, openFds());
            keptFds = static_cast<size_t>(c.fds);
        } else {
            EXPECT_EQ(before, openFds());
        }
        native_handle_close(h);
        native_handle_delete(h);
    }

    // Closing a layer makes room for another.
    m_service->CloseOverlay(100);
    EXPECT_EQ(0u, present(100 + kMax, buf.handle).result);
    // Layer 100 was closed above, so its second close finds nothing; the others free their places
    // for the present below.
    for (int32_t id = 0; id <= kMax; ++id) m_service->CloseOverlay(100 + id);
    EXPECT_EQ(0u, present(7, buf.handle).result);
}

// A buffer the service cannot copy (no descriptor left) is refused, and the layer keeps
// the buffer it had: a later first transform shows that one, not nothing.
TEST_F(Overlay, BufferThatCannotBeKeptIsRefused) {
    ClientBuffer kept;
    ClientBuffer other;
    ASSERT_EQ(0u, present(4, kept.handle).result);
    const size_t prepares = oc::requests(oc::Op::Prepare).size();

    rlimit stOld;
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &stOld));
    // dup returns the lowest free number, so each number below it is in use. The limit is one
    // above the highest number allowed: if 12 is the lowest free, a limit of 12 leaves no number
    // to hand out.
    int lowest = dup(0);
    ASSERT_GE(lowest, 0);
    close(lowest);
    rlimit stTight = stOld;
    stTight.rlim_cur = static_cast<rlim_t>(lowest);  // no new descriptor can be made
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &stTight));
    Answer a = present(4, other.handle);
    // Put back before any check can end the test early, as the limit belongs to the process and
    // would also hit later tests.
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &stOld));

    EXPECT_EQ(1, a.calls);
    EXPECT_EQ(static_cast<uint32_t>(-1), a.result);
    EXPECT_FALSE(a.hasFence);
    EXPECT_EQ(prepares, oc::requests(oc::Op::Prepare).size());
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, kTag, "PresentOverlay: cannot keep the buffer of layer 4"));
    EXPECT_EQ(0, m_service->SetOverlayTransform(4, 0));
    auto q = oc::requests(oc::Op::Queue);
    ASSERT_EQ(1u, q.size());
    ASSERT_TRUE(q[0].hasBuffer);
    ASSERT_EQ(1u, q[0].fds.size());
    // The inode shows that the refused present did not replace the held buffer.
    EXPECT_EQ(kept.id.ino, q[0].fds[0].ino);
}

TEST_F(Overlay, DescriptorsDoNotGrowOverManyPresents) {
    ClientBuffer first;
    present(2, first.handle);
    m_service->SetOverlayTransform(2, 0);
    // Taken once the layer is started and holds its copy of the first buffer. Each present swaps
    // that copy for another and each client buffer closes at the end of its round, so the count
    // must come out the same.
    size_t before = openFds();
    for (int i = 0; i < 100; ++i) {
        ClientBuffer buf;
        Answer a = present(2, buf.handle);
        ASSERT_EQ(1, a.calls);
    }
    EXPECT_EQ(before, openFds());
    EXPECT_EQ(0u, oc::fencesStillOpen());
}

TEST_F(Overlay, NoMapperIsLoggedAndImportRefuses) {
    gralloc::control::reset();
    // The fixture's service was built before the mapper control was reset, so a second one is
    // needed to run the lookup without a mapper. Its construction must still succeed and only log
    // the error.
    sp<Hwgraphics> service = new Hwgraphics();
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, kTag, "Hwgraphics: cannnot acccess graphics mapper HAL!"));
    auto l = gralloc::control::lookups();
    ASSERT_EQ(1u, l.size());
    EXPECT_EQ("default", l[0].name);
    EXPECT_FALSE(l[0].getStub);
    ClientBuffer buf;
    // Without a mapper the import returns null even though the handle passed in is valid.
    EXPECT_EQ(nullptr, service->ImportBuffer(hidl_handle(buf.handle)));
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, kTag, "ImportBuffer: mMapper is null!"));
}

}  // namespace

namespace {

// The call itself is accepted and logged. With no earlier callback there is no death link to
// remove, so the unregister line must be absent.
TEST_F(Overlay, NullCallbackWithNoneStoredUnlinksNothing) {
    EXPECT_EQ(0, static_cast<int32_t>(m_service->SetCallback(nullptr)));
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_INFO, kTag, "Hwgraphics: setCallback"));
    EXPECT_FALSE(m_log.contains("Hwgraphics: unregister death notification"));
}

}  // namespace
