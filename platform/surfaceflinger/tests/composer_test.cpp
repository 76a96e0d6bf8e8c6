// The display composer across processes: this test is its client, the composer runs as
// the device's daemon.
#include "../src/ComposerWire.h"

#include <gui/SurfaceComposerClient.h>
#include <surfaceflinger/composer_control.h>

#include <gtest/gtest.h>
#include <png.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

using namespace android;
namespace cc = android::composer_control;

namespace {

// Drives the display composer as a client would, through the gui classes, the control functions
// and hand-made socket messages, then checks the answers, the reported state and the composed
// PNGs. The daemon keeps its state between tests, so the fixture resets it and sets an 8x6 mode
// before each one. A typical test creates layers, applies a transaction for their order, queues
// frames, composes to a file and reads single pixels back. The raw helpers bypass the client
// library to send requests that it would not build itself.
std::vector<int> pixelAt(const std::vector<uint8_t> &rgba, int w, int x, int y) {
    const uint8_t *p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// Uses libpng's simplified API in its required order: the begin call reads the header, the chosen
// format makes libpng convert to RGBA whatever the file holds, and only then is the buffer size
// known. The row stride of 0 means tightly packed rows, which pixelAt relies on. The size outputs
// are already written if the final read fails, so use them only after true.
bool readPng(const std::string &path, int *w, int *h, std::vector<uint8_t> *rgba) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGBA;
    *w = static_cast<int>(image.width);
    *h = static_cast<int>(image.height);
    rgba->resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, rgba->data(), 0, nullptr) != 0;
}

// Repeats the bytes of px as given, w * h times, without row padding, so the frame's stride equals
// its width. The channel order is the caller's business: {0xFF, 0, 0, 0xFF} is red in RGBA but
// blue in BGRA.
std::vector<uint8_t> solid(int w, int h, std::vector<uint8_t> px) {
    std::vector<uint8_t> out;
    for (int i = 0; i < w * h; ++i) out.insert(out.end(), px.begin(), px.end());
    return out;
}

class Composer : public ::testing::Test {
protected:
    // A fatal assertion here keeps the test body from running, so no test works on leftovers of
    // the one before. Tests that need another mode, or none, may change it freely.
    void SetUp() override {
        ASSERT_TRUE(cc::reset());
        ASSERT_TRUE(cc::setDisplayMode(8, 6));
    }
};

// SOCK_SEQPACKET keeps message boundaries, so one send is one request however short it is. A
// failed connect is reported but the descriptor is still returned; the caller closes it.
int rawConnect() {
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strcpy(addr.sun_path, composer::kSocketPath);
    EXPECT_EQ(0, connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)));
    return fd;
}

// Sends one request and waits for its one reply. The values -9999 (send failed) and -9998 (closed
// connection or a reply of the wrong size) differ from the statuses the tests expect, so a
// BAD_VALUE result shows that the composer really answered.
int32_t rawCall(int sock, const void *data, size_t size, int fd = -1) {
    iovec iov{const_cast<void *>(data), size};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // The kernel interface reads this buffer as a cmsghdr, hence the alignment. It is attached
    // only when a descriptor is given; otherwise the message carries no ancillary data at all.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    if (fd >= 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof(control);
        cmsghdr *c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        memcpy(CMSG_DATA(c), &fd, sizeof(int));
    }
    if (sendmsg(sock, &msg, 0) < 0) return -9999;
    composer::WireReply reply{};
    if (recv(sock, &reply, sizeof(reply), 0) != sizeof(reply)) return -9998;
    return reply.s32Status;
}

}  // namespace

TEST_F(Composer, DisplayLayersTransactionsAndBufferCount) {
    sp<DisplayToken> token = SurfaceComposerClient::getPhysicalDisplayToken(0);
    ASSERT_NE(nullptr, token);
    EXPECT_EQ(nullptr, SurfaceComposerClient::getPhysicalDisplayToken(1));
    ui::DisplayMode mode;
    ASSERT_EQ(NO_ERROR, SurfaceComposerClient::getActiveDisplayMode(token, &mode));
    EXPECT_EQ(8, mode.resolution.width);
    EXPECT_EQ(6, mode.resolution.height);

    sp<SurfaceComposerClient> client = new SurfaceComposerClient();
    ASSERT_EQ(NO_ERROR, client->initCheck());
    sp<SurfaceControl> top = client->createSurface(String8("top"), 4, 4, PIXEL_FORMAT_BGRA_8888, 0);
    sp<SurfaceControl> bottom = client->createSurface(String8("bottom"), 8, 6, PIXEL_FORMAT_RGBA_8888, 0);
    ASSERT_NE(nullptr, top);
    ASSERT_NE(nullptr, bottom);
    // Created later but placed lower: z decides.
    SurfaceComposerClient::Transaction t;
    t.setLayer(top, 10).setLayer(bottom, 5);
    ASSERT_EQ(NO_ERROR, t.apply());

    auto red = solid(8, 6, {0xFF, 0, 0, 0xFF});                      // R G B A
    auto blueHalf = solid(4, 4, {0xFF, 0, 0, 0x80});                 // B G R A: blue, half alpha
    // The last argument is the pixel format, 1 for RGBA_8888 and 5 for BGRA_8888, matching what
    // each layer was created with.
    ASSERT_EQ(NO_ERROR, bottom->getSurface()->getIGraphicBufferProducer()->queueBuffer(red.data(), 8, 6, 8, 1));
    ASSERT_EQ(NO_ERROR, top->getSurface()->getIGraphicBufferProducer()->queueBuffer(blueHalf.data(), 4, 4, 4, 5));
    EXPECT_EQ(0, native_window_set_buffer_count(top->getSurface().get(), 3));
    // The refused 65 must leave the earlier 3 in place, which the state check below confirms.
    EXPECT_NE(0, native_window_set_buffer_count(top->getSurface().get(), 65)) << "bounded";

    cc::State s;
    ASSERT_TRUE(cc::getState(&s));
    ASSERT_NE(nullptr, s.find("top"));
    EXPECT_EQ(10, s.find("top")->s32Z);
    EXPECT_EQ(3, s.find("top")->s32BufferCount);
    // Counts queued frames, so setting the buffer count to 3 does not change it.
    EXPECT_EQ(1u, s.find("top")->u64Queued);
    EXPECT_EQ(1, s.find("bottom")->s32Format);
}

TEST_F(Composer, ComposedPngBlendsTheLatestFrames) {
    sp<SurfaceComposerClient> client = new SurfaceComposerClient();
    sp<SurfaceControl> top = client->createSurface(String8("top"), 4, 4, PIXEL_FORMAT_BGRA_8888, 0);
    sp<SurfaceControl> bottom = client->createSurface(String8("bottom"), 8, 6, PIXEL_FORMAT_RGBA_8888, 0);
    SurfaceComposerClient::Transaction t;
    t.setLayer(top, 10).setLayer(bottom, 5);
    ASSERT_EQ(NO_ERROR, t.apply());
    auto green = solid(8, 6, {0, 0xFF, 0, 0xFF});
    auto red = solid(8, 6, {0xFF, 0, 0, 0xFF});
    auto blueHalf = solid(4, 4, {0xFF, 0, 0, 0x80});
    auto bottomProducer = bottom->getSurface()->getIGraphicBufferProducer();
    ASSERT_EQ(NO_ERROR, bottomProducer->queueBuffer(green.data(), 8, 6, 8, 1));
    ASSERT_EQ(NO_ERROR, bottomProducer->queueBuffer(red.data(), 8, 6, 8, 1));  // the latest counts
    ASSERT_EQ(NO_ERROR, top->getSurface()->getIGraphicBufferProducer()->queueBuffer(blueHalf.data(), 4, 4, 4, 5));

    std::string error;
    ASSERT_TRUE(cc::compose("/tmp/screen.png", &error)) << error;
    int w, h;
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(readPng("/tmp/screen.png", &w, &h, &rgba));
    ASSERT_EQ(8, w);
    ASSERT_EQ(6, h);
    // Inside the 4x4 top layer, with alpha 0x80 (128 of 255): red from below is 255 * 127 / 255 =
    // 0x7F and blue is 255 * 128 / 255 = 0x80. The colour is scaled by its alpha here, so the
    // frame is not premultiplied.
    EXPECT_EQ((std::vector<int>{0x7F, 0, 0x80, 0xFF}), pixelAt(rgba, w, 1, 1));
    // Outside the top layer only the bottom one shows, and it must be red: green would mean that
    // the first queued frame was used.
    EXPECT_EQ((std::vector<int>{0xFF, 0, 0, 0xFF}), pixelAt(rgba, w, 6, 5));

    // The screenshot tool gives the same picture.
    ASSERT_EQ(0, system("/system/bin/kvscreencap /tmp/shot.png >/dev/null"));
    std::vector<uint8_t> shot;
    ASSERT_TRUE(readPng("/tmp/shot.png", &w, &h, &shot));
    EXPECT_EQ(rgba, shot);

    // Without a mode there is nothing to compose onto, so both the direct call and the tool must
    // fail. The next test's SetUp brings a mode back.
    ASSERT_TRUE(cc::clearDisplayMode());
    EXPECT_FALSE(cc::compose("/tmp/none.png", &error));
    EXPECT_NE(std::string::npos, error.find("no display mode"));
    EXPECT_NE(0, system("/system/bin/kvscreencap /tmp/none.png 2>/dev/null"));
}

TEST_F(Composer, ProjectionRotatesTheLayerStack) {
    ASSERT_TRUE(cc::setDisplayMode(4, 2));
    sp<DisplayToken> token = SurfaceComposerClient::getPhysicalDisplayToken(0);
    sp<SurfaceComposerClient> client = new SurfaceComposerClient();
    sp<SurfaceControl> layer = client->createSurface(String8("tall"), 2, 4, PIXEL_FORMAT_RGBA_8888, 0);
    SurfaceComposerClient::Transaction t;
    // Both rectangles are 2x4, the upright shape of the layer, while the display mode is 4x2; the
    // quarter turn makes them fit.
    t.setDisplayProjection(token, ui::Rotation::Rotation90, Rect(0, 0, 2, 4), Rect(0, 0, 2, 4)).setLayer(layer, 1);
    ASSERT_EQ(NO_ERROR, t.apply());
    std::vector<uint8_t> px(2 * 4 * 4, 0);
    px[0] = 0xFF;  // (0, 0) red
    px[3] = 0xFF;
    // Pixel (1, 3) has index 3 * 2 + 1 = 7 and starts at byte 28, so green is byte 29 and alpha
    // byte 31. The two marked corners are opposite, which tells the right turn from a turn the
    // other way.
    px[(3 * 2 + 1) * 4 + 1] = 0xFF;  // (1, 3) green
    px[(3 * 2 + 1) * 4 + 3] = 0xFF;
    ASSERT_EQ(NO_ERROR, layer->getSurface()->getIGraphicBufferProducer()->queueBuffer(px.data(), 2, 4, 2, 1));
    ASSERT_TRUE(cc::compose("/tmp/rot.png"));
    int w, h;
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(readPng("/tmp/rot.png", &w, &h, &rgba));
    ASSERT_EQ(4, w);
    // A quarter turn clockwise: layer (x, y) shows at (3 - y, x).
    EXPECT_EQ((std::vector<int>{0xFF, 0, 0, 0xFF}), pixelAt(rgba, w, 3, 0));
    EXPECT_EQ((std::vector<int>{0, 0xFF, 0, 0xFF}), pixelAt(rgba, w, 0, 1));
}

TEST_F(Composer, AClientsLayersGoWithItsProcess) {
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    pid_t child = fork();
    if (child == 0) {
        // The client is made after the fork, so its connection belongs to the child alone and ends
        // with it.
        sp<SurfaceComposerClient> client = new SurfaceComposerClient();
        sp<SurfaceControl> layer = client->createSurface(String8("orphan"), 4, 4, PIXEL_FORMAT_RGBA_8888, 0);
        char c = layer != nullptr ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        // Keeps the layer's owner alive until the parent kills it. The _exit after it keeps the
        // child from returning into the test runner.
        pause();
        _exit(0);
    }
    char c = 0;
    // The byte arrives only after createSurface has returned, so the state read next can already
    // be expected to list the layer.
    ASSERT_EQ(1, read(ready[0], &c, 1));
    ASSERT_EQ('y', c);
    cc::State s;
    ASSERT_TRUE(cc::getState(&s));
    EXPECT_NE(nullptr, s.find("orphan"));
    // SIGKILL lets no destructor run in the child, so the composer has to notice the loss of its
    // client by itself.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    bool gone = false;
    // The composer cleans up in its own time after the child is gone, so the state is polled: up
    // to 500 rounds with 10 ms pauses, about 5 seconds.
    for (int i = 0; i < 500 && !gone; ++i) {
        ASSERT_TRUE(cc::getState(&s));
        gone = s.find("orphan") == nullptr;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone);
    close(ready[0]);
    close(ready[1]);
}

TEST_F(Composer, MalformedBoundedAndInjectedRequestsAreRefused) {
    sp<SurfaceComposerClient> client = new SurfaceComposerClient();
    EXPECT_EQ(nullptr, client->createSurface(String8("bad format"), 4, 4, 7, 0));
    EXPECT_EQ(nullptr, client->createSurface(String8("too big"), 8193, 4, 1, 0));
    // The count of 1 is used up by the next create; the loop below would fail on its first layer
    // if the injection lasted longer.
    ASSERT_TRUE(cc::injectFailure("create", 1, NO_MEMORY));
    EXPECT_EQ(nullptr, client->createSurface(String8("injected"), 4, 4, 1, 0));
    std::vector<sp<SurfaceControl>> layers;
    // The refused creates above must not use up places, since the full kMaxLayersPerClient still
    // has to succeed before one more is refused.
    for (uint32_t i = 0; i < composer::kMaxLayersPerClient; ++i) {
        layers.push_back(client->createSurface(String8("many"), 2, 2, 1, 0));
        ASSERT_NE(nullptr, layers.back()) << i;
    }
    EXPECT_EQ(nullptr, client->createSurface(String8("one too many"), 2, 2, 1, 0));

    // The malformed requests share one connection, so each BAD_VALUE after the first also shows
    // that a refusal does not end the connection.
    int sock = rawConnect();
    uint8_t junk[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(BAD_VALUE, rawCall(sock, junk, sizeof(junk)));
    composer::WireRequest req{};
    req.u32Code = composer::kApply;
    req.u32ChangeCount = 3;  // promised, not sent
    EXPECT_EQ(BAD_VALUE, rawCall(sock, &req, sizeof(req)));
    req = composer::WireRequest{};
    req.u32Code = composer::kCreateSurface;
    req.s32Args[0] = req.s32Args[1] = 2;
    req.s32Args[2] = 1;
    // Size and format are valid here, which leaves the unterminated name as the only reason to
    // refuse.
    memset(req.szName, 'x', sizeof(req.szName));  // no terminator
    EXPECT_EQ(BAD_VALUE, rawCall(sock, &req, sizeof(req)));

    // Frames: no descriptor, an unsealed one, one smaller than it claims.
    uint32_t id = layers[0]->getLayerId();
    req = composer::WireRequest{};
    req.u32Code = composer::kQueueBuffer;
    req.u32Target = id;
    // A 2x2 frame with stride 2 and four bytes a pixel needs 2 * 2 * 4 = 16 bytes, the measure for
    // the two descriptors below.
    req.s32Args[0] = req.s32Args[1] = req.s32Args[2] = 2;
    req.s32Args[3] = 1;
    EXPECT_EQ(BAD_VALUE, rawCall(sock, &req, sizeof(req)));
    // The size is right, but without MFD_ALLOW_SEALING no size seal can be added. A sender could
    // then shrink the file while the composer has it mapped, and reading past the new end raises
    // SIGBUS.
    int unsealed = memfd_create("frame", MFD_CLOEXEC);
    ASSERT_EQ(0, ftruncate(unsealed, 16));
    EXPECT_EQ(BAD_VALUE, rawCall(sock, &req, sizeof(req), unsealed));
    int small = memfd_create("frame", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    ASSERT_EQ(0, ftruncate(small, 8));
    // The seals are in place this time, so the 8 bytes, half of the 16 claimed, are what is wrong.
    ASSERT_EQ(0, fcntl(small, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW));
    EXPECT_EQ(BAD_VALUE, rawCall(sock, &req, sizeof(req), small));
    close(unsealed);
    close(small);
    close(sock);

    ASSERT_TRUE(cc::injectFailure("queue", 1, DEAD_OBJECT));
    auto px = solid(2, 2, {1, 2, 3, 4});
    auto producer = layers[0]->getSurface()->getIGraphicBufferProducer();
    // The same call is made twice: the injected failure takes the first, and the second must
    // succeed.
    EXPECT_EQ(DEAD_OBJECT, producer->queueBuffer(px.data(), 2, 2, 2, 1));
    EXPECT_EQ(NO_ERROR, producer->queueBuffer(px.data(), 2, 2, 2, 1)) << "the composer still serves";
    auto wide = solid(3, 2, {1, 2, 3, 4});
    EXPECT_EQ(BAD_VALUE, producer->queueBuffer(wide.data(), 3, 2, 3, 1)) << "wider than the layer";
}
