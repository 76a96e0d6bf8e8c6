// The display composer of the simulated device (/system/bin/kvsurfaceflinger): one
// physical display, layers of its clients, transactions applied in order, the latest frame
// of every layer, and the composition of the screen by z order with alpha, written as PNG
// on request. Clients talk the protocol of ComposerWire.h; tests and the screenshot tool
// use the control socket (see surfaceflinger/composer_control.h).
#define LOG_TAG "KvSurfaceFlinger"

#include "ComposerWire.h"

#include <ctlsock/ControlSocket.h>
#include <cutils/properties.h>
#include <log/log.h>
#include <png.h>
#include <surfaceflinger/pixels.h>
#include <utils/Errors.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace android {
namespace composer {
namespace {

// One 8192 x 8192 frame at 4 bytes a pixel takes 268435456 bytes, exactly this budget, so the
// largest allowed layer fits only while no other frame is kept.
constexpr size_t kMaxFrameBytes = 256u << 20;  // all layers' kept frames together

struct Layer {
    uint32_t u32Owner = 0;  // connection that created it
    std::string strName;
    // Fixed at creation. A queued frame may be smaller than this but not larger, and it brings its
    // own format, which is not compared with this one.
    int32_t s32Width = 0, s32Height = 0, s32Format = 0;
    uint32_t u32Flags = 0;
    int32_t s32Z = 0;
    // Stored and reported by "state"; composition does not read it.
    int32_t s32BufferCount = 0;
    uint64_t u64Queued = 0;
    // Size of vecFrame in pixels, meaningful only while vecFrame is not empty. Rows are packed, so
    // pixel (x, y) starts at byte (y * s32FrameWidth + x) * 4.
    int32_t s32FrameWidth = 0, s32FrameHeight = 0;
    std::vector<uint8_t> vecFrame;  // latest frame, R G B A
};

// A forced result: the next s32Count requests of one operation answer s32Status instead of being
// carried out.
struct Injection {
    int s32Count = 0;
    int s32Status = 0;
};

// Everything below is guarded by g_lock (one lock for the whole composer).
std::mutex g_lock;
bool g_bDisplay = true;
bool g_bMode = false;
int32_t g_s32ModeWidth = 0, g_s32ModeHeight = 0, g_s32ModeRate = 60;
// While this is false, compose ignores the rotation and both rectangles below and shows the layers
// one to one.
bool g_bProjection = false;
int32_t g_s32Rotation = 0;
// Both rectangles are left, top, right, bottom, with right and bottom exclusive.
int32_t g_s32Stack[4] = {0, 0, 0, 0};
int32_t g_s32Viewport[4] = {0, 0, 0, 0};
std::map<uint32_t, Layer> g_mapLayers;  // by id, ids in creation order
uint32_t g_u32NextLayer = 1;
// Sum of vecFrame.size() over all layers. A change to the size of any vecFrame must change this
// too, which is why frames are released through dropFrame.
size_t g_szFrameBytes = 0;
std::deque<std::string> g_dqJournal;
std::map<std::string, Injection> g_mapInjections;
// Raised in main before the connection's thread starts and lowered as the last step of
// serveConnection.
uint32_t g_u32Connections = 0;

// The caller holds g_lock. Beyond kMaxJournalLines the oldest lines are lost first.
void journal(const std::string &line) {
    g_dqJournal.push_back(line);
    while (g_dqJournal.size() > kMaxJournalLines) {
        g_dqJournal.pop_front();
    }
}

// Uses up one injected result per true answer: with a count of 2, two calls return true and the
// third returns false. On false, *status is left as it was.
bool injected(const char *op, int32_t *status) {
    auto it = g_mapInjections.find(op);
    if (it == g_mapInjections.end() || it->second.s32Count <= 0) {
        return false;
    }
    it->second.s32Count--;
    *status = it->second.s32Status;
    return true;
}

// The journal and the state text separate fields by spaces and records by newlines, so a name has
// to be one word: "My App" becomes "My_App". Bytes outside printable ASCII are replaced as well.
std::string printable(const char *s) {
    std::string out;
    for (; *s != '\0'; ++s) {
        out += (*s > ' ' && *s < 0x7f) ? *s : '_';
    }
    return out;
}

// The size is subtracted while it is still known. Swapping with an empty vector gives the memory
// back, whereas clear() would keep the capacity and the budget would no longer match what is held.
void dropFrame(Layer &layer) {
    g_szFrameBytes -= layer.vecFrame.size();
    std::vector<uint8_t>().swap(layer.vecFrame);
}

// ---------------------------------------------------------------- requests

int32_t createSurface(uint32_t owner, const WireRequest &req, int32_t *layerId) {
    int32_t status = NO_ERROR;
    // Tested before the arguments, so even a malformed create request uses up one injected result.
    if (injected("create", &status)) {
        return status;
    }
    int32_t w = req.s32Args[0], h = req.s32Args[1], format = req.s32Args[2];
    if (w <= 0 || h <= 0 || w > kMaxLayerSide || h > kMaxLayerSide ||
        (format != 1 && format != 2 && format != 5)) {
        return BAD_VALUE;
    }
    // The name comes straight from the message and may fill all 64 bytes; without a terminator,
    // printable would read past the field.
    if (memchr(req.szName, '\0', sizeof(req.szName)) == nullptr) {
        return BAD_VALUE;
    }
    // Counted afresh from the map, so a destroyed layer frees its place without a second counter
    // to keep in step.
    uint32_t owned = 0;
    for (auto &entry : g_mapLayers) {
        owned += entry.second.u32Owner == owner;
    }
    if (owned >= kMaxLayersPerClient || g_mapLayers.size() >= kMaxLayers) {
        return NO_MEMORY;
    }
    Layer layer;
    layer.u32Owner = owner;
    layer.strName = printable(req.szName);
    layer.s32Width = w;
    layer.s32Height = h;
    layer.s32Format = format;
    layer.u32Flags = static_cast<uint32_t>(req.s32Args[3]);
    // Taken only after every check has passed, so refused requests use up no id. Numbering starts
    // at 1, and "reset" does not rewind it.
    uint32_t id = g_u32NextLayer++;
    g_mapLayers[id] = std::move(layer);
    *layerId = static_cast<int32_t>(id);
    // The local layer has been moved from by now, so its name is read back from the map.
    std::ostringstream line;
    line << "create " << id << " " << w << " " << h << " " << format << " " << req.s32Args[3] << " "
         << g_mapLayers[id].strName;
    journal(line.str());
    return NO_ERROR;
}

// An unknown id is ignored and leaves no journal line, so destroying a layer twice does no harm.
// The frame is dropped before the erase, or its bytes would stay counted in g_szFrameBytes for
// good.
void destroyLayer(uint32_t id) {
    auto it = g_mapLayers.find(id);
    if (it == g_mapLayers.end()) {
        return;
    }
    dropFrame(it->second);
    g_mapLayers.erase(it);
    journal("destroy " + std::to_string(id));
}

// Both passes run under the g_lock taken by handle, so a layer found in the first cannot vanish
// before the second. With changes for layers 3 and 99 and no layer 99, the answer is
// NAME_NOT_FOUND and layer 3 keeps its z.
int32_t apply(const WireChange *changes, uint32_t count) {
    // Checked as a whole first: a transaction applies completely or not at all.
    for (uint32_t i = 0; i < count; ++i) {
        const WireChange &c = changes[i];
        if (c.u32Kind == kChangeLayer) {
            // The second pass uses operator[], which would create an empty layer for an unknown
            // id.
            if (g_mapLayers.count(c.u32Target) == 0) {
                return NAME_NOT_FOUND;
            }
        } else if (c.u32Kind == kChangeProjection) {
            if (!g_bDisplay || c.u32Target != kDisplayToken || c.s32Args[0] < 0 || c.s32Args[0] > 3) {
                return BAD_VALUE;
            }
            const int32_t *r = &c.s32Args[1];
            // The first round reads s32Args[1..4], the layer stack, and the second s32Args[5..8],
            // the viewport. Right must exceed left and bottom exceed top because compose divides
            // by the viewport's width and height.
            for (int k = 0; k < 2; ++k, r += 4) {
                if (r[0] < 0 || r[1] < 0 || r[2] <= r[0] || r[3] <= r[1] || r[2] > kMaxLayerSide * 2 ||
                    r[3] > kMaxLayerSide * 2) {
                    return BAD_VALUE;
                }
            }
        } else {
            return BAD_VALUE;
        }
    }
    // Announces how many change lines follow; an empty transaction is journalled as "apply 0".
    journal("apply " + std::to_string(count));
    for (uint32_t i = 0; i < count; ++i) {
        const WireChange &c = changes[i];
        std::ostringstream line;
        if (c.u32Kind == kChangeLayer) {
            g_mapLayers[c.u32Target].s32Z = c.s32Args[0];
            line << "layer " << c.u32Target << " " << c.s32Args[0];
        } else {
            g_bProjection = true;
            g_s32Rotation = c.s32Args[0];
            memcpy(g_s32Stack, &c.s32Args[1], sizeof(g_s32Stack));
            memcpy(g_s32Viewport, &c.s32Args[5], sizeof(g_s32Viewport));
            line << "projection " << c.u32Target << " " << c.s32Args[0];
            for (int k = 1; k < 9; ++k) {
                line << " " << c.s32Args[k];
            }
        }
        journal(line.str());
    }
    return NO_ERROR;
}

// Copies the client's pixels into the layer, so the client's memory is no longer needed after the
// reply. The descriptor stays owned by serveConnection, which closes it. On every failure the
// layer keeps its previous frame.
int32_t queueBuffer(const WireRequest &req, int fd) {
    int32_t status = NO_ERROR;
    if (injected("queue", &status)) {
        return status;
    }
    auto it = g_mapLayers.find(req.u32Target);
    if (it == g_mapLayers.end()) {
        return NAME_NOT_FOUND;
    }
    Layer &layer = it->second;
    int32_t w = req.s32Args[0], h = req.s32Args[1], stride = req.s32Args[2], format = req.s32Args[3];
    if (fd < 0 || w <= 0 || h <= 0 || w > layer.s32Width || h > layer.s32Height || stride < w ||
        stride > kMaxLayerSide || (format != 1 && format != 2 && format != 5)) {
        return BAD_VALUE;
    }
    // Only a frame that cannot shrink may be mapped: a shrinking file would fault our reads.
    int seals = fcntl(fd, F_GET_SEALS);
    struct stat st {};
    // The stride counts pixels, not bytes: a 60 x 10 frame with stride 64 needs 64 * 10 * 4 = 2560
    // bytes.
    size_t need = static_cast<size_t>(stride) * h * 4;
    // The seal rules out only later shrinking. The present size has to be checked too, because
    // reading mapped pages beyond the end of the file raises SIGBUS. A file without seal support
    // makes fcntl return -1 and is refused.
    if (seals < 0 || (seals & F_SEAL_SHRINK) == 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) < need) {
        return BAD_VALUE;
    }
    size_t keep = static_cast<size_t>(w) * h * 4;
    // The old frame's bytes are taken out first since this frame replaces it; a frame of unchanged
    // size therefore passes even when the budget is full.
    if (g_szFrameBytes - layer.vecFrame.size() + keep > kMaxFrameBytes) {
        return NO_MEMORY;
    }
    void *map = mmap(nullptr, need, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        return NO_MEMORY;
    }
    // The old frame goes only after the mapping has succeeded.
    dropFrame(layer);
    layer.vecFrame.resize(keep);
    g_szFrameBytes += keep;
    const uint8_t *src = static_cast<const uint8_t *>(map);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            // Every frame is stored as format 1 with packed rows, so compose needs neither the
            // client's format nor its stride. With w = 2 and stride = 4, pixel (1, 1) is read at
            // byte (4 + 1) * 4 = 20 and written at byte (2 + 1) * 4 = 12.
            pixels::store(&layer.vecFrame[(static_cast<size_t>(y) * w + x) * 4], 1,
                          pixels::load(src + (static_cast<size_t>(y) * stride + x) * 4, format));
        }
    }
    munmap(map, need);
    layer.s32FrameWidth = w;
    layer.s32FrameHeight = h;
    layer.u64Queued++;
    std::ostringstream line;
    line << "queue " << req.u32Target << " " << w << " " << h << " " << format;
    journal(line.str());
    return NO_ERROR;
}

// The lock is held for the whole request, so requests from different connections never interleave.
// The caller passes a zeroed reply, and values that a request does not set go out as 0.
void handle(uint32_t owner, const WireRequest &req, const WireChange *changes, int fd, WireReply *reply) {
    std::lock_guard<std::mutex> guard(g_lock);
    int32_t status = NO_ERROR;
    switch (req.u32Code) {
        case kGetDisplayToken:
            // A missing display is not an error here: the token is 0 and the status stays
            // NO_ERROR.
            reply->s32Values[0] = (g_bDisplay && req.s32Args[0] == 0) ? static_cast<int32_t>(kDisplayToken) : 0;
            break;
        case kGetActiveMode:
            if (injected("mode", &status)) {
                break;
            }
            if (!g_bDisplay || req.u32Target != kDisplayToken) {
                status = BAD_VALUE;
            } else if (!g_bMode) {
                // Tells a display that has no mode yet apart from a wrong token or an absent
                // display, which give BAD_VALUE.
                status = NAME_NOT_FOUND;
            } else {
                reply->s32Values[0] = g_s32ModeWidth;
                reply->s32Values[1] = g_s32ModeHeight;
                reply->s32Values[2] = g_s32ModeRate;
            }
            break;
        case kCreateSurface:
            status = createSurface(owner, req, &reply->s32Values[0]);
            break;
        case kDestroySurface:
            destroyLayer(req.u32Target);
            break;
        case kApply:
            status = apply(changes, req.u32ChangeCount);
            break;
        case kSetBufferCount: {
            auto it = g_mapLayers.find(req.u32Target);
            if (it == g_mapLayers.end()) {
                status = NAME_NOT_FOUND;
            } else if (req.s32Args[0] < 1 || req.s32Args[0] > kMaxBufferCount) {
                status = BAD_VALUE;
            } else {
                it->second.s32BufferCount = req.s32Args[0];
                journal("buffercount " + std::to_string(req.u32Target) + " " + std::to_string(req.s32Args[0]));
            }
            break;
        }
        case kQueueBuffer:
            status = queueBuffer(req, fd);
            break;
        default:
            status = BAD_VALUE;
            break;
    }
    reply->s32Status = status;
}

// Runs on its own thread and owns sock. Answers one request at a time until the peer leaves or a
// send fails, then removes the layers created under this owner number.
void serveConnection(int sock, uint32_t owner) {
    // The largest valid request is 92 + 64 * 44 = 2908 bytes. With the spare byte, a message one
    // byte too long arrives whole and fails the exact size check below; longer ones set MSG_TRUNC.
    std::vector<uint8_t> buf(kMaxRequestSize + 1);
    for (;;) {
        iovec iov{buf.data(), buf.size()};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        // Has room for four descriptors although no request may carry more than one; if more are
        // sent than fit, MSG_CTRUNC is set and the request is refused.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
        msg.msg_control = control;
        msg.msg_controllen = sizeof(control);
        ssize_t n = recvmsg(sock, &msg, MSG_CMSG_CLOEXEC);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero means the peer has closed its end; any other receive error ends the connection in
        // the same way.
        if (n <= 0) {
            break;
        }
        // Descriptors are collected before the request is judged, because they are already open in
        // this process and must be closed for refused requests too.
        std::vector<int> fds;
        for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
                size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
                for (size_t i = 0; i < count; ++i) {
                    int fd;
                    memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
                    fds.push_back(fd);
                }
            }
        }
        WireReply reply{};
        WireRequest req{};
        bool valid = static_cast<size_t>(n) >= sizeof(WireRequest) && (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0;
        if (valid) {
            memcpy(&req, buf.data(), sizeof(req));
            // The length must match exactly: two changes make 92 + 2 * 44 = 180 bytes. Only kApply
            // may carry changes, and only kQueueBuffer carries a descriptor, exactly one.
            valid = req.u32ChangeCount <= kMaxChangesPerTransaction &&
                    static_cast<size_t>(n) == sizeof(WireRequest) + req.u32ChangeCount * sizeof(WireChange) &&
                    (req.u32Code == kApply || req.u32ChangeCount == 0) &&
                    fds.size() == (req.u32Code == kQueueBuffer ? 1u : 0u);
        }
        if (valid) {
            std::vector<WireChange> changes(req.u32ChangeCount);
            if (!changes.empty()) {
                memcpy(changes.data(), buf.data() + sizeof(req), changes.size() * sizeof(WireChange));
            }
            handle(owner, req, changes.data(), fds.empty() ? -1 : fds[0], &reply);
        } else {
            // A malformed request costs the client only a BAD_VALUE reply; the connection stays
            // open.
            reply.s32Status = BAD_VALUE;
        }
        for (int fd : fds) {
            close(fd);
        }
        if (send(sock, &reply, sizeof(reply), MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof(reply))) {
            break;
        }
    }
    close(sock);
    // A client's layers go with it.
    std::lock_guard<std::mutex> guard(g_lock);
    for (auto it = g_mapLayers.begin(); it != g_mapLayers.end();) {
        // Taken before destroyLayer erases the entry. Erasing from a map invalidates only the
        // iterator to the erased element, so this one stays usable.
        auto next = std::next(it);
        if (it->second.u32Owner == owner) {
            destroyLayer(it->first);
        }
        it = next;
    }
    // Lowered under the same lock hold that removed the layers, so a connection that takes this
    // place finds their share of the limits free again.
    g_u32Connections--;
}

// ---------------------------------------------------------------- composition

bool writePng(const std::string &path, int32_t w, int32_t h, const std::vector<uint8_t> &rgba, std::string *err) {
    // Written under a temporary name and renamed at the end, so a reader of path never sees a
    // half-written picture.
    std::string tmp = path + ".tmp";
    FILE *fp = fopen(tmp.c_str(), "wb");
    if (fp == nullptr) {
        *err = std::string("cannot write ") + tmp + ": " + strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back to this setjmp, so failures in any of the png_ calls
    // below end in this same cleanup. The jump buffer is touched only when info, and therefore
    // png, exists.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(fp);
        unlink(tmp.c_str());
        *err = "png encoding failed";
        return false;
    }
    png_init_io(png, fp);
    // Level 1 favours speed over a small file.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < h; ++y) {
        png_write_row(png, const_cast<png_bytep>(&rgba[static_cast<size_t>(y) * w * 4]));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes the last buffered bytes and can itself fail, for example on a full disk, so
    // the file is renamed only after a successful close.
    bool ok = fclose(fp) == 0 && rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        *err = "cannot finish " + path;
        unlink(tmp.c_str());
    }
    return ok;
}

std::string compose(const std::string &path) {
    // A relative path would be resolved against this process's working directory, not the
    // caller's.
    if (path.empty() || path[0] != '/') {
        return "error path must be absolute";
    }
    int32_t W, H;
    // These point into g_mapLayers and are valid only while the lock below is held. The mode size
    // and the pixels are copied out, so the slow PNG encoding runs without the lock.
    std::vector<const Layer *> layers;
    std::vector<uint8_t> screen;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (!g_bDisplay || !g_bMode) {
            return "error no display mode";
        }
        W = g_s32ModeWidth;
        H = g_s32ModeHeight;
        for (auto &entry : g_mapLayers) {
            if (!entry.second.vecFrame.empty()) {
                layers.push_back(&entry.second);
            }
        }
        // By z, then by creation.
        std::stable_sort(layers.begin(), layers.end(), [](const Layer *a, const Layer *b) { return a->s32Z < b->s32Z; });
        int32_t rot = g_bProjection ? g_s32Rotation : 0;
        // Without a projection this rectangle serves as both layer stack and viewport, so the
        // mapping below changes nothing and display pixel (0, 0) shows pixel (0, 0) of the layers.
        const int32_t noStack[4] = {0, 0, (rot & 1) ? H : W, (rot & 1) ? W : H};
        const int32_t *stack = g_bProjection ? g_s32Stack : noStack;
        const int32_t *view = g_bProjection ? g_s32Viewport : noStack;
        int32_t vw = view[2] - view[0], vh = view[3] - view[1];
        int32_t sw = stack[2] - stack[0], sh = stack[3] - stack[1];
        screen.assign(static_cast<size_t>(W) * H * 4, 0);
        for (int32_t py = 0; py < H; ++py) {
            for (int32_t px = 0; px < W; ++px) {
                // Starts as opaque black, which remains wherever the viewport or the layers do not
                // reach.
                pixels::Rgba out{0, 0, 0, 255};
                // Display pixel -> pixel of the rotated (logical) display.
                int32_t lx, ly;
                // On a 1080 x 1920 display with rotation 1 the logical display is 1920 x 1080:
                // pixel (0, 0) maps to (0, 1079) and pixel (1079, 0) to (0, 0).
                switch (rot) {
                    case 1: lx = py; ly = W - 1 - px; break;
                    case 2: lx = W - 1 - px; ly = H - 1 - py; break;
                    case 3: lx = H - 1 - py; ly = px; break;
                    default: lx = px; ly = py; break;
                }
                if (lx >= view[0] && lx < view[2] && ly >= view[1] && ly < view[3]) {
                    // Scales by picking one source pixel, rounding down. With a viewport 1080 wide
                    // showing a stack 540 wide, offset 5 gives 5 * 540 / 1080 = 2. As lx stays
                    // below view[2], sx stays below stack[2].
                    int32_t sx = stack[0] + static_cast<int32_t>(static_cast<int64_t>(lx - view[0]) * sw / vw);
                    int32_t sy = stack[1] + static_cast<int32_t>(static_cast<int64_t>(ly - view[1]) * sh / vh);
                    // Goes from lowest to highest z, blending each frame over the result so far.
                    // Layers have no position: each starts at the stack's origin, and where a
                    // frame ends, whatever lies beneath shows.
                    for (const Layer *layer : layers) {
                        if (sx >= 0 && sy >= 0 && sx < layer->s32FrameWidth && sy < layer->s32FrameHeight) {
                            out = pixels::over(
                                out, pixels::load(&layer->vecFrame[(static_cast<size_t>(sy) * layer->s32FrameWidth + sx) * 4], 1));
                        }
                    }
                }
                pixels::store(&screen[(static_cast<size_t>(py) * W + px) * 4], 1, out);
            }
        }
    }
    std::string err;
    if (!writePng(path, W, H, screen, &err)) {
        return "error " + err;
    }
    return "ok " + std::to_string(W) + "x" + std::to_string(H);
}

// ---------------------------------------------------------------- control

std::string stateText() {
    std::lock_guard<std::mutex> guard(g_lock);
    std::ostringstream out;
    // The token is printed in decimal, as in "display 1 1900545 1080 1920", or "display 1 1900545
    // none" without a mode. getState in Control.cpp reads the fields in this order, so both must
    // change together.
    out << "display " << (g_bDisplay ? 1 : 0) << " " << kDisplayToken << " ";
    if (g_bMode) {
        out << g_s32ModeWidth << " " << g_s32ModeHeight << "\n";
    } else {
        out << "none\n";
    }
    if (g_bProjection) {
        out << "projection " << g_s32Rotation;
        for (int32_t v : g_s32Stack) out << " " << v;
        for (int32_t v : g_s32Viewport) out << " " << v;
        out << "\n";
    }
    for (auto &entry : g_mapLayers) {
        const Layer &l = entry.second;
        out << "layer " << entry.first << " " << l.s32Width << " " << l.s32Height << " " << l.s32Format << " "
            << l.u32Flags << " " << l.s32Z << " " << l.s32BufferCount << " " << l.u64Queued << " " << l.strName
            << "\n";
    }
    return out.str();
}

// Executes one command line and returns the whole answer text. "state" and "compose" take g_lock
// themselves and so must be handled before the guard below; std::mutex is not recursive, and
// locking it twice would hang.
std::string control(const std::string &line) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    if (cmd == "state") {
        return stateText();
    }
    if (cmd == "compose") {
        std::string path;
        in >> path;
        return compose(path) + "\n";
    }
    std::lock_guard<std::mutex> guard(g_lock);
    if (cmd == "mode") {
        std::string a;
        int32_t h = 0, rate = 60;
        in >> a;
        if (a == "none") {
            g_bMode = false;
            return "ok\n";
        }
        // The first word is read as text because it may be "none". Anything that is not a number
        // becomes 0 here and is refused by the range check.
        int32_t w = atoi(a.c_str());
        in >> h;
        // A failed read may overwrite rate with 0, so the default is set again: "mode 1080 1920"
        // means 60.
        if (!(in >> rate)) rate = 60;
        if (w <= 0 || h <= 0 || w > kMaxLayerSide || h > kMaxLayerSide) {
            return "error bad mode\n";
        }
        g_bMode = true;
        g_s32ModeWidth = w;
        g_s32ModeHeight = h;
        g_s32ModeRate = rate;
        return "ok\n";
    }
    if (cmd == "display") {
        std::string a;
        in >> a;
        // Any word other than "present" takes the display away. The mode and the projection are
        // kept and apply again when it returns.
        g_bDisplay = a == "present";
        return "ok\n";
    }
    if (cmd == "journal") {
        std::string out;
        for (auto &l : g_dqJournal) out += l + "\n";
        return out;
    }
    if (cmd == "clear-journal") {
        g_dqJournal.clear();
        return "ok\n";
    }
    if (cmd == "inject") {
        std::string op;
        Injection inj;
        in >> op >> inj.s32Count >> inj.s32Status;
        // These are the names that the request code passes to injected.
        if (op != "create" && op != "queue" && op != "mode") {
            return "error unknown operation\n";
        }
        // Replaces what was left of an earlier injection. "inject queue 2 -12" makes the next two
        // queue requests answer -12, and a count of 0 switches the injection off.
        g_mapInjections[op] = inj;
        return "ok\n";
    }
    // Layers, their frames and the open connections are left alone; only the display settings,
    // injections and journal go back to the start.
    if (cmd == "reset") {
        g_bDisplay = true;
        g_bMode = false;
        g_bProjection = false;
        g_mapInjections.clear();
        g_dqJournal.clear();
        return "ok\n";
    }
    return "error unknown command\n";
}

}  // namespace
}  // namespace composer
}  // namespace android

int main() {
    using namespace android::composer;
    // Without this, writing to a peer that has gone could end the whole process instead of
    // returning an error.
    signal(SIGPIPE, SIG_IGN);
    android::ctlsock::ServerConfig config;
    config.pszPath = kControlPath;
    config.pszLogTag = LOG_TAG;
    config.s32TimeoutSec = 60;
    config.enDispatch = android::ctlsock::Dispatch::kThreadPerConnection;
    config.fnExecute = control;
    android::ctlsock::startServer(config);

    // SOCK_SEQPACKET keeps message boundaries, so one recvmsg in serveConnection yields one
    // request.
    int lsock = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string tmp = std::string(kSocketPath) + ".new";
    snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", tmp.c_str());
    // A socket file left by an earlier run would make bind fail with "address in use".
    unlink(tmp.c_str());
    if (lsock < 0 || bind(lsock, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 || listen(lsock, 16) != 0) {
        ALOGE("cannot serve %s: %s", kSocketPath, strerror(errno));
        return 1;
    }
    property_set("init.svc.surfaceflinger", "running");
    // The socket appears under its name only once the composer answers and is "running".
    if (rename(tmp.c_str(), kSocketPath) != 0) {
        ALOGE("cannot publish %s: %s", kSocketPath, strerror(errno));
        return 1;
    }
    // A running number rather than the descriptor, because descriptor numbers are reused at once
    // and a new client could then be taken for the owner of an old one's layers.
    uint32_t nextOwner = 1;
    for (;;) {
        int sock = accept4(lsock, nullptr, nullptr, SOCK_CLOEXEC);
        if (sock < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE) {
                // The waiting connection stays queued, so accept4 would fail again immediately;
                // the 10 ms pause avoids spinning until a descriptor is free.
                usleep(10000);
                continue;
            }
            break;
        }
        ucred cred{};
        socklen_t len = sizeof(cred);
        // Only processes running under the composer's own user id are served; others are
        // disconnected without a reply.
        if (getsockopt(sock, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
            close(sock);
            continue;
        }
        {
            std::lock_guard<std::mutex> guard(g_lock);
            if (g_u32Connections >= kMaxConnections) {
                close(sock);
                continue;
            }
            // Counted here rather than in the new thread, so that a burst of connections cannot
            // pass the limit before their threads have started.
            g_u32Connections++;
        }
        // From here on the thread owns sock and closes it.
        std::thread(serveConnection, sock, nextOwner++).detach();
    }
    return 1;
}
