// The graphics service in the HAL host, driven from this process: overlay buffers with
// real descriptors both ways, video output, and the death of a client with a callback.
//
//   graphics_cross_process_test                     the tests
//   graphics_cross_process_test --child-callback    a client that registers a callback, says
//                                                   "ready" on stdout and waits to be killed
#include <vendor/korvane/hardware/hwgraphics/1.0/IGraphics.h>
#include <vendor/korvane/hardware/hwgraphics/1.0/IGraphicsCallback.h>

#include <hidl/HidlTransportSupport.h>
#include <kvtest/hal_host.h>
#include <kvtest/process.h>
#include <overlayadapter/overlay_control.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using ::android::sp;
using ::android::hardware::hidl_handle;
using ::android::hardware::Return;
using ::vendor::korvane::hardware::hwgraphics::V1_0::HwLayer;
using ::vendor::korvane::hardware::hwgraphics::V1_0::IGraphics;
using ::vendor::korvane::hardware::hwgraphics::V1_0::IGraphicsCallback;

namespace {

constexpr const char kManifest[] = "/tmp/graphics.manifest";
constexpr const char kHostLog[] = "/tmp/graphics_host.log";
constexpr const char kMspJournal[] = "/tmp/graphics_msp.journal";
constexpr const char kOverlayJournal[] = "/tmp/graphics_overlay.journal";

struct Callback : public IGraphicsCallback {
    Return<int32_t> hwNotify() override { return 0; }
};

std::vector<std::string> lines(const char *path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

size_t countLines(const char *path, const std::string &needle, size_t from = 0) {
    std::vector<std::string> all = lines(path);
    size_t n = 0;
    for (size_t i = from; i < all.size(); ++i) n += all[i].find(needle) != std::string::npos;
    return n;
}

size_t openFdsOf(pid_t pid) {
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) return 0;
    size_t n = 0;
    while (dirent *e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
    return n;
}

// A buffer of the client's: a real descriptor.
native_handle_t *newBuffer() {
    native_handle_t *h = native_handle_create(1, 2);
    h->data[0] = memfd_create("client-buffer", MFD_CLOEXEC);
    h->data[1] = 1920;
    h->data[2] = 1080;
    return h;
}

void freeBuffer(native_handle_t *h) {
    native_handle_close(h);
    native_handle_delete(h);
}

class GraphicsAcrossProcesses : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        kvtest::HalHostOptions stOptions;
        stOptions.vecEnv = {std::string("KV_MSP_JOURNAL=") + kMspJournal,
                            std::string("KV_OVERLAY_JOURNAL=") + kOverlayJournal};
        sHost = std::make_unique<kvtest::HalHost>(kManifest, "vendor.korvane.hardware.hwgraphics@1.0::IGraphics default\n",
                                                  kHostLog, stOptions);
        ASSERT_TRUE(sHost->started());
        sService = IGraphics::getService("default");
    }
    static void TearDownTestSuite() {
        sService = nullptr;
        sHost.reset();
    }
    void SetUp() override { ASSERT_NE(nullptr, sService.get()) << "no service; host:\n" << sHost->log(); }

    static std::string hostPid() { return std::to_string(sHost->pid()) + " "; }

    struct Presented {
        bool ok = false;
        int calls = 0;
        uint32_t result = 0;
        bool hasFence = false;
        int fence = -1;  // our duplicate
    };
    static Presented present(int32_t layerId, const native_handle_t *buffer) {
        HwLayer layer{};
        layer.adapterParam = 0x55;
        layer.layerId = layerId;
        layer.buffer = buffer;
        Presented p;
        Return<void> ret = sService->PresentOverlay(layer, true, [&](uint32_t result, const hidl_handle &fence) {
            ++p.calls;
            p.result = result;
            p.hasFence = fence.getNativeHandle() != nullptr;
            if (p.hasFence && fence->numFds == 1) p.fence = dup(fence->data[0]);
        });
        p.ok = ret.isOk();
        return p;
    }

    static std::unique_ptr<kvtest::HalHost> sHost;
    static sp<IGraphics> sService;
};
std::unique_ptr<kvtest::HalHost> GraphicsAcrossProcesses::sHost;
sp<IGraphics> GraphicsAcrossProcesses::sService;

TEST_F(GraphicsAcrossProcesses, OverlayBufferCrossesAndIsQueuedOnceAfterTheTransform) {
    const size_t from = lines(kOverlayJournal).size();
    native_handle_t *buffer = newBuffer();
    overlayadapter::control::FdIdentity id = overlayadapter::control::identify(buffer->data[0]);
    const std::string ident = ":" + std::to_string(id.dev) + ":" + std::to_string(id.ino);

    Presented p = present(11, buffer);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(1, p.calls);
    EXPECT_EQ(0u, p.result);
    EXPECT_FALSE(p.hasFence);
    EXPECT_EQ(1u, countLines(kOverlayJournal, "Prepare result=0 flag=1 layer=11 param=85 buffer fd=", from));
    EXPECT_EQ(1u, countLines(kOverlayJournal, ident, from)) << "the service got our very file";
    EXPECT_EQ(0u, countLines(kOverlayJournal, " Queue ", from));

    // Our handle goes; the service's copy keeps the buffer for the first transform.
    freeBuffer(buffer);
    EXPECT_EQ(0, static_cast<int32_t>(sService->SetOverlayTransform(11, 0)));
    EXPECT_EQ(1u, countLines(kOverlayJournal, " Queue result=0 buffer fd=", from));
    std::vector<std::string> all = lines(kOverlayJournal);
    size_t queueWithOurInode = 0;
    for (size_t i = from; i < all.size(); ++i)
        if (all[i].find(" Queue ") != std::string::npos && all[i].find(ident) != std::string::npos) ++queueWithOurInode;
    EXPECT_EQ(1u, queueWithOurInode);
    EXPECT_EQ(0, static_cast<int32_t>(sService->SetOverlayTransform(11, 3)));
    EXPECT_EQ(1u, countLines(kOverlayJournal, " Queue ", from));

    // Later presents queue at once and bring the adapter's fence fd back to us.
    native_handle_t *next = newBuffer();
    p = present(11, next);
    freeBuffer(next);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(0u, p.result);
    ASSERT_TRUE(p.hasFence);
    ASSERT_GE(p.fence, 0);
    struct stat st;
    EXPECT_EQ(0, fstat(p.fence, &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    close(p.fence);
    EXPECT_EQ(2u, countLines(kOverlayJournal, " Queue ", from));

    EXPECT_EQ(-1, static_cast<int32_t>(sService->SetOverlayCrop(12, 0, 0, 1, 1)));
    EXPECT_TRUE(sService->CloseOverlay(11).isOk());
    EXPECT_EQ(-1, static_cast<int32_t>(sService->SetOverlayTransform(11, 0)));
}

TEST_F(GraphicsAcrossProcesses, ServiceDescriptorsDoNotGrowOverAHundredPresents) {
    native_handle_t *first = newBuffer();
    present(21, first);
    freeBuffer(first);
    sService->SetOverlayTransform(21, 0);
    // One round first, so that whatever the host opens once is open already.
    native_handle_t *warm = newBuffer();
    Presented w = present(21, warm);
    freeBuffer(warm);
    if (w.fence >= 0) close(w.fence);

    size_t before = openFdsOf(sHost->pid());
    ASSERT_GT(before, 0u);
    for (int i = 0; i < 100; ++i) {
        native_handle_t *b = newBuffer();
        Presented p = present(21, b);
        freeBuffer(b);
        ASSERT_TRUE(p.ok);
        if (p.fence >= 0) close(p.fence);
    }
    // A leak per present would show as 100 more. Under load the host may still open a few
    // descriptors of its own on the way (a binder thread's connection, a fence in flight),
    // and a request's descriptors go when the transport lets the request go.
    EXPECT_TRUE(kvtest::waitUntil([&] { return openFdsOf(sHost->pid()) <= before + 4; }, 10s))
        << openFdsOf(sHost->pid()) << " vs " << before;
    sService->CloseOverlay(21);
}

// The service's bounds as this system sets them: layers per service, descriptors per
// kept buffer.
constexpr int32_t kMaxLayers = 32;
constexpr int kMaxBufferFds = 4;

native_handle_t *bufferWithFds(int fds) {
    native_handle_t *h = native_handle_create(fds, 1);
    for (int i = 0; i < fds; ++i) h->data[i] = memfd_create("client-buffer", MFD_CLOEXEC);
    h->data[fds] = 7;
    return h;
}

// A client cannot fill the host with layers or with the descriptors of a buffer: beyond
// the bounds it is refused (-1, no fence), and the host goes on serving.
TEST_F(GraphicsAcrossProcesses, LayersAndBufferDescriptorsAreBoundedInTheHost) {
    native_handle_t *wide = bufferWithFds(kMaxBufferFds);
    for (int32_t id = 0; id < kMaxLayers; ++id) {
        Presented p = present(1000 + id, wide);
        ASSERT_TRUE(p.ok);
        ASSERT_EQ(0u, p.result) << id;
        if (p.fence >= 0) close(p.fence);
    }
    const size_t fds = openFdsOf(sHost->pid());
    for (int32_t id = kMaxLayers; id < 3 * kMaxLayers; ++id) {
        Presented p = present(1000 + id, wide);
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(1, p.calls);
        EXPECT_EQ(static_cast<uint32_t>(-1), p.result) << id;
        EXPECT_FALSE(p.hasFence);
    }
    EXPECT_EQ(-1, static_cast<int32_t>(sService->SetOverlayPosition(1000 + kMaxLayers, 0, 0, 1, 1)));
    freeBuffer(wide);
    // An open layer refuses a buffer with more descriptors, whatever the layer count.
    for (int n : {kMaxBufferFds + 1, 200}) {
        native_handle_t *many = bufferWithFds(n);
        Presented p = present(1000, many);
        freeBuffer(many);
        ASSERT_TRUE(p.ok) << n;
        EXPECT_EQ(static_cast<uint32_t>(-1), p.result) << n;
        EXPECT_FALSE(p.hasFence);
    }
    // Refusals kept nothing (a few of the host's own may come and go under load; the
    // descriptors that came with a request go when the transport lets the request go).
    EXPECT_TRUE(kvtest::waitUntil([&] { return openFdsOf(sHost->pid()) <= fds + 4; }, 10s))
        << openFdsOf(sHost->pid()) << " vs " << fds;

    for (int32_t id = 0; id < kMaxLayers; ++id) EXPECT_TRUE(sService->CloseOverlay(1000 + id).isOk());
    EXPECT_TRUE(kvtest::waitUntil(
        [&] { return openFdsOf(sHost->pid()) + kMaxLayers * kMaxBufferFds / 2 < fds; }, 10s))
        << "closed layers free their buffers";
    native_handle_t *one = newBuffer();
    Presented p = present(1000 + 2 * kMaxLayers, one);
    freeBuffer(one);
    EXPECT_EQ(0u, p.result);
    EXPECT_TRUE(sService->CloseOverlay(1000 + 2 * kMaxLayers).isOk());
    EXPECT_EQ(0u, static_cast<uint32_t>(sService->voInit(1920, 1080))) << sHost->log();
    EXPECT_EQ(0u, static_cast<uint32_t>(sService->voDeinit()));
}

TEST_F(GraphicsAcrossProcesses, VoInitRunsTheSdkSequenceInTheHost) {
    const size_t from = lines(kMspJournal).size();
    ASSERT_EQ(0u, static_cast<uint32_t>(sService->voInit(1920, 1080)));
    std::vector<std::string> seq = {"KV_UNF_DISP_Init(",      "KV_UNF_DISP_AttachIntf(0x1,", "KV_UNF_DISP_Open(0x1)",
                                    "KV_UNF_VO_Init(0)",      "KV_UNF_VO_CreateWindow(",     "KV_UNF_VO_AttachWindow(",
                                    "KV_UNF_VO_SetTiming(",   "KV_UNF_VO_SetWindowEnable("};
    std::vector<std::string> all = lines(kMspJournal);
    std::vector<std::string> got;
    for (size_t i = from; i < all.size(); ++i)
        if (all[i].rfind(hostPid(), 0) == 0) got.push_back(all[i].substr(hostPid().size()));
    ASSERT_EQ(seq.size(), got.size());
    for (size_t i = 0; i < seq.size(); ++i) EXPECT_EQ(0u, got[i].rfind(seq[i], 0)) << got[i];
    EXPECT_EQ(0u, countLines(kMspJournal, "BREACH"));
    EXPECT_EQ(0u, static_cast<uint32_t>(sService->voDeinit()));
    EXPECT_EQ(1u, countLines(kMspJournal, "KV_UNF_VO_DestroyWindow(", from));
}

// The death of a client whose callback was linked deinitialises video output, also when
// another client's callback has replaced it since.
TEST_F(GraphicsAcrossProcesses, DeathOfAReplacedCallbacksClientDeinitialisesVideoOutput) {
    kvtest::ChildProcess first({kvtest::selfExe(), "--child-callback"});
    ASSERT_TRUE(kvtest::waitUntil([&] { return first.stdoutText().find("ready") != std::string::npos; }, 10s))
        << first.stderrText();
    kvtest::ChildProcess second({kvtest::selfExe(), "--child-callback"});
    ASSERT_TRUE(kvtest::waitUntil([&] { return second.stdoutText().find("ready") != std::string::npos; }, 10s))
        << second.stderrText();

    ASSERT_EQ(0u, static_cast<uint32_t>(sService->voInit(1920, 1080)));
    size_t from = lines(kMspJournal).size();
    ASSERT_TRUE(first.kill(SIGKILL));
    first.wait(5s);
    EXPECT_TRUE(kvtest::waitUntil([&] { return countLines(kMspJournal, "KV_UNF_VO_DestroyWindow(", from) == 1; }, 10s))
        << "the first client's death did not deinitialise video output";

    // The client whose callback is stored: its death does the same.
    ASSERT_EQ(0u, static_cast<uint32_t>(sService->voInit(1920, 1080)));
    from = lines(kMspJournal).size();
    ASSERT_TRUE(second.kill(SIGKILL));
    second.wait(5s);
    EXPECT_TRUE(kvtest::waitUntil([&] { return countLines(kMspJournal, "KV_UNF_VO_DestroyWindow(", from) == 1; }, 10s));
    EXPECT_EQ(0u, countLines(kMspJournal, "BREACH"));
    // A null callback with one stored answers 0.
    EXPECT_EQ(0, static_cast<int32_t>(sService->SetCallback(nullptr)));
}

int childCallback() {
    sp<IGraphics> service = IGraphics::getService("default");
    if (service == nullptr) return 2;
    sp<IGraphicsCallback> cb = new Callback();
    Return<int32_t> r = service->SetCallback(cb);
    if (!r.isOk() || static_cast<int32_t>(r) != 0) return 3;
    printf("ready\n");
    fflush(stdout);
    for (;;) pause();
}

}  // namespace

int main(int argc, char **argv) {
    if (argc > 1 && std::strcmp(argv[1], "--child-callback") == 0) return childCallback();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
