// The overlay adapter stand-in: what it journals of each buffer, the fences it hands back,
// injected results, and the descriptors it holds.
#include <overlayadapter/overlay_control.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <thread>
#include <vector>

using namespace overlayadapter;
using control::FenceMode;
using control::Op;

namespace {

// Drives adapters with real memfd-backed buffers and checks the outcome through the control
// functions: journal entries, fence state and descriptor counts. The adapter state is shared by
// the whole process, so the fixture resets it before each test and the tests then work from an
// empty journal. Fences are polled as real descriptors, and each test closes the ones it receives,
// since leftovers would show up in the counts.
size_t processDescriptors() {
    size_t n = 0;
    // The count includes the dot entries and the descriptor of the directory itself, so only a
    // comparison of two counts has meaning.
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

// A buffer of two descriptors and two integers, as a client's graphics buffer would be.
struct Buffer {
    native_handle_t *handle = nullptr;
    Buffer() {
        // Two descriptors and two integers share one array: data[0] and data[1] are the files,
        // data[2] and data[3] the numbers.
        handle = native_handle_create(2, 2);
        handle->data[0] = memfd_create("overlay-buffer", MFD_CLOEXEC);
        handle->data[1] = memfd_create("overlay-meta", MFD_CLOEXEC);
        handle->data[2] = 1920;
        handle->data[3] = 1080;
    }
    ~Buffer() {
        // Closing comes first because it reads the descriptor numbers from the handle that the
        // next call frees.
        native_handle_close(handle);
        native_handle_delete(handle);
    }
};

// A timeout or a hang-up without data gives false; there must be something to read.
bool readable(int fd, int timeoutMs) {
    pollfd p = {fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN);
}

class Overlay : public ::testing::Test {
protected:
    void SetUp() override { control::reset(); }
};

TEST_F(Overlay, JournalNamesTheFilesOfEachBuffer) {
    Buffer buffer;
    OverlayAdapter adapter;
    LayerInfo info = {1, 7, 0x55, buffer.handle};
    EXPECT_EQ(adapter.PrepareOverlayLayer(info), 0);
    int32_t fence = -1;
    EXPECT_EQ(adapter.QueueBuffer(buffer.handle, fence), 0);
    ASSERT_GE(fence, 0);
    ::close(fence);

    std::vector<control::Request> prep = control::requests(Op::Prepare);
    ASSERT_EQ(prep.size(), 1u);
    EXPECT_EQ(prep[0].flag, 1u);
    EXPECT_EQ(prep[0].layerId, 7);
    EXPECT_EQ(prep[0].adapterParam, 0x55u);
    std::vector<control::Request> queued = control::requests(Op::Queue);
    ASSERT_EQ(queued.size(), 1u);
    // A copy, because the vector is assigned again further down while q is still compared with.
    const control::Request q = queued[0];
    EXPECT_TRUE(q.hasBuffer);
    ASSERT_EQ(q.numFds, 2);
    ASSERT_EQ(q.fds.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        control::FdIdentity id = control::identify(buffer.handle->data[i]);
        EXPECT_TRUE(q.fds[i].valid);
        EXPECT_EQ(q.fds[i].dev, id.dev);
        EXPECT_EQ(q.fds[i].ino, id.ino);
    }
    EXPECT_NE(q.fds[0].ino, q.fds[1].ino);
    EXPECT_EQ(q.ints, (std::vector<int>{1920, 1080}));
    EXPECT_EQ(q.adapter, prep[0].adapter);

    // A duplicate of the descriptor names the same file; a new buffer another.
    Buffer other;
    // The clone has descriptor numbers of its own that refer to the same files, so the inodes must
    // match although the numbers differ.
    native_handle_t *dup = native_handle_clone(buffer.handle);
    adapter.QueueBuffer(dup, fence);
    ::close(fence);
    adapter.QueueBuffer(other.handle, fence);
    ::close(fence);
    native_handle_close(dup);
    native_handle_delete(dup);
    queued = control::requests(Op::Queue);
    ASSERT_EQ(queued.size(), 3u);
    EXPECT_EQ(queued[1].fds[0].ino, q.fds[0].ino);
    EXPECT_NE(queued[2].fds[0].ino, q.fds[0].ino);
}

TEST_F(Overlay, GeometryAndTransformAreJournaled) {
    OverlayAdapter adapter;
    EXPECT_EQ(adapter.SetPosition({10, 20, 30, 40}), 0);
    EXPECT_EQ(adapter.SetCrop({1, 2, 3, 4}), 0);
    EXPECT_EQ(adapter.SetTransform(4), 0);
    EXPECT_EQ(adapter.SetTransform(8), -EINVAL);
    std::vector<control::Request> pos = control::requests(Op::SetPosition);
    ASSERT_EQ(pos.size(), 1u);
    EXPECT_EQ(pos[0].rect.s32Left, 10);
    EXPECT_EQ(pos[0].rect.s32Bottom, 40);
    EXPECT_EQ(control::requests(Op::SetCrop)[0].rect.s32Top, 2);
    std::vector<control::Request> t = control::requests(Op::SetTransform);
    // The refused transform 8 is journaled as well, next to the accepted 4.
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].transform, 4u);
    EXPECT_EQ(t[1].result, -EINVAL);
}

TEST_F(Overlay, FencesAreRealDescriptorsThatPollWorksOn) {
    Buffer buffer;
    OverlayAdapter adapter;
    int32_t fence = -1;
    ASSERT_EQ(adapter.QueueBuffer(buffer.handle, fence), 0);
    ASSERT_GE(fence, 0);
    EXPECT_TRUE(readable(fence, 0));  // already signalled
    control::Request q = control::requests(Op::Queue)[0];
    EXPECT_EQ(q.fence, fence);
    EXPECT_EQ(q.fenceIdentity.ino, control::identify(fence).ino);
    ::close(fence);

    // From here the library keeps the write end, which is why one open descriptor is expected
    // below.
    control::setFenceMode(FenceMode::Pending);
    int32_t pending = -1;
    ASSERT_EQ(adapter.QueueBuffer(buffer.handle, pending), 0);
    EXPECT_FALSE(readable(pending, 20));
    EXPECT_EQ(control::openDescriptors(), 1u);
    // The signal comes from another thread after 30 ms, so the poll below has to be woken while it
    // waits; its 2000 ms are only an upper limit.
    std::thread signaller([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        control::signalFences();
    });
    EXPECT_TRUE(readable(pending, 2000));
    signaller.join();
    ::close(pending);
    EXPECT_EQ(control::openDescriptors(), 0u);

    // A layer going away releases what it still showed.
    auto layer = std::make_unique<OverlayAdapter>();
    ASSERT_EQ(layer->QueueBuffer(buffer.handle, pending), 0);
    EXPECT_FALSE(readable(pending, 0));
    layer.reset();
    // No waiting time is needed, since the destructor signals before it returns.
    EXPECT_TRUE(readable(pending, 0));
    ::close(pending);

    control::setFenceMode(FenceMode::None);
    ASSERT_EQ(adapter.QueueBuffer(buffer.handle, fence), 0);
    EXPECT_EQ(fence, -1);
}

TEST_F(Overlay, NullOrCorruptBuffersAndInjectedResultsGiveNoFence) {
    OverlayAdapter adapter;
    // Starts at a value that is neither -1 nor a result, to show that the failing call overwrites
    // it.
    int32_t fence = 99;
    EXPECT_EQ(adapter.QueueBuffer(nullptr, fence), -EINVAL);
    EXPECT_EQ(fence, -1);
    control::Request q = control::requests(Op::Queue)[0];
    EXPECT_FALSE(q.hasBuffer);
    EXPECT_TRUE(q.fds.empty());

    // Claims 100000 descriptors but carries none. That is above the limit of 1024, so the call
    // must refuse it without reading the data.
    native_handle_t bogus = {static_cast<int>(sizeof(native_handle_t)), 100000, 0, {}};
    EXPECT_EQ(adapter.QueueBuffer(&bogus, fence), -EINVAL);
    EXPECT_EQ(fence, -1);

    Buffer buffer;
    // Each operation has its own queue of injections: two Queue calls fail with -5 and one Prepare
    // with -7, and the next call of either kind succeeds.
    control::failNext(Op::Queue, -5, 2);
    control::failNext(Op::Prepare, -7);
    EXPECT_EQ(adapter.QueueBuffer(buffer.handle, fence), -5);
    EXPECT_EQ(fence, -1);
    EXPECT_EQ(adapter.QueueBuffer(buffer.handle, fence), -5);
    EXPECT_EQ(adapter.PrepareOverlayLayer({0, 1, 0, buffer.handle}), -7);
    EXPECT_EQ(adapter.PrepareOverlayLayer({0, 1, 0, buffer.handle}), 0);
    EXPECT_EQ(adapter.QueueBuffer(buffer.handle, fence), 0);
    EXPECT_GE(fence, 0);
    ::close(fence);
    std::vector<control::Request> all = control::requests(Op::Queue);
    // Entries 0 and 1 are the null and the corrupt buffer, 2 and 3 the injected failures, and the
    // last one the success.
    EXPECT_TRUE(all[2].injected);
    EXPECT_FALSE(all.back().injected);
}

TEST_F(Overlay, TracksItsDescriptorsAndTheFencesItHandedOut) {
    Buffer buffer;
    // Taken after the buffer exists and SetUp has created the library state, so neither adds to
    // the later count.
    const size_t withBuffer = processDescriptors();
    {
        auto adapter = std::make_shared<OverlayAdapter>();
        EXPECT_EQ(control::liveAdapters(), 1u);
        for (int i = 0; i < 100; ++i) {
            int32_t fence = -1;
            ASSERT_EQ(adapter->QueueBuffer(buffer.handle, fence), 0);
            ::close(fence);
        }
        EXPECT_EQ(control::fencesStillOpen(), 0u);
        EXPECT_EQ(control::openDescriptors(), 0u);
        EXPECT_EQ(processDescriptors(), withBuffer);

        // A caller that keeps its fences shows up.
        int32_t kept[3];
        for (int32_t &f : kept) adapter->QueueBuffer(buffer.handle, f);
        EXPECT_EQ(control::fencesStillOpen(), 3u);
        for (int32_t f : kept) ::close(f);
        EXPECT_EQ(control::fencesStillOpen(), 0u);
    }
    // The only shared pointer went with the block above, so the adapter is destroyed by now.
    EXPECT_EQ(control::liveAdapters(), 0u);
    std::vector<control::Request> life = control::journal();
    EXPECT_EQ(life.front().op, Op::Create);
    EXPECT_EQ(life.back().op, Op::Destroy);
}

TEST_F(Overlay, LayersWorkFromSeveralThreadsAtOnce) {
    Buffer buffer;
    std::vector<std::shared_ptr<OverlayAdapter>> layers;
    for (int i = 0; i < 4; ++i) layers.push_back(std::make_shared<OverlayAdapter>());
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Eight threads on four layers put two threads on each layer, so calls compete on the
            // same adapter as well as across adapters.
            OverlayAdapter &a = *layers[t % 4];
            for (int i = 0; i < 200; ++i) {
                int32_t fence = -1;
                a.PrepareOverlayLayer({0, t, 0, buffer.handle});
                a.QueueBuffer(buffer.handle, fence);
                if (fence >= 0) ::close(fence);
                a.SetPosition({0, 0, i, i});
            }
        });
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(control::requests(Op::Queue).size(), 8u * 200u);
    EXPECT_EQ(control::fencesStillOpen(), 0u);
    std::vector<control::Request> all = control::journal();
    // The run makes 4 Create requests and 8 * 200 * 3 others, 4804 in all. This is below the
    // journal limit of 20000, so nothing was dropped and the sequence must have no gap.
    for (size_t i = 1; i < all.size(); ++i) ASSERT_EQ(all[i].seq, all[i - 1].seq + 1);
}

}  // namespace
