// Client side of the display composer: the platform-shaped API over the composer socket.
#define LOG_TAG "KvComposerClient"

#include "ComposerConnection.h"

#include <gui/SurfaceComposerClient.h>
#include <log/log.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <mutex>

namespace android {

using namespace composer;

// ---------------------------------------------------------------- connection

sp<ComposerConnection> ComposerConnection::connect() {
    // SOCK_SEQPACKET keeps message boundaries, so one send is one request and one receive is one
    // reply, with no length prefix.
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return nullptr;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies at most one byte less than the array holds; the zeroed addr supplies the terminator.
    strncpy(addr.sun_path, kSocketPath, sizeof(addr.sun_path) - 1);
    // The leading :: picks the system call over this class's own connect().
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
        ALOGE("cannot reach the display composer at %s: %s", kSocketPath, strerror(errno));
        // Closed after the log line, since close() may change the errno being printed.
        close(fd);
        return nullptr;
    }
    return new ComposerConnection(fd);
}

// Serves the static calls and transactions, which have no client object to take a connection from.
// The lock lets just one thread open it. A failed attempt stores null, so the next caller tries
// again.
sp<ComposerConnection> ComposerConnection::shared() {
    static std::mutex s_lock;
    static sp<ComposerConnection> s_connection;
    std::lock_guard<std::mutex> guard(s_lock);
    if (s_connection == nullptr) {
        s_connection = connect();
    }
    return s_connection;
}

ComposerConnection::~ComposerConnection() {
    close(m_s32Fd);
}

// Sends one request and waits for its reply. The return value covers the transport alone; the
// composer's own verdict is in reply->s32Status, and callers must check both. changes may be null
// when the request counts none.
status_t ComposerConnection::call(const WireRequest &request, const WireChange *changes, int fdPass,
                                  WireReply *reply) {
    uint8_t buf[kMaxRequestSize];
    size_t count = request.u32ChangeCount;
    // Checked before the copy below, because buf has a fixed size.
    if (count > kMaxChangesPerTransaction) {
        return BAD_VALUE;
    }
    memcpy(buf, &request, sizeof(request));
    if (count > 0) {
        memcpy(buf + sizeof(request), changes, count * sizeof(WireChange));
    }
    // Covers the header and the changes in use, not the whole buffer.
    iovec iov{buf, sizeof(request) + count * sizeof(WireChange)};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    // A negative fdPass means no descriptor goes along, and the control fields stay zero.
    if (fdPass >= 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof(control);
        cmsghdr *cmsg = CMSG_FIRSTHDR(&msg);
        cmsg->cmsg_level = SOL_SOCKET;
        cmsg->cmsg_type = SCM_RIGHTS;
        cmsg->cmsg_len = CMSG_LEN(sizeof(int));
        memcpy(CMSG_DATA(cmsg), &fdPass, sizeof(int));
    }
    // Held from the send to the receive, so each thread gets the reply to its own request. Replies
    // carry nothing here to match them by.
    Mutex::Autolock guard(m_lock);
    ssize_t n;
    do {
        // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE could end the
        // process.
        n = sendmsg(m_s32Fd, &msg, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        return DEAD_OBJECT;
    }
    do {
        n = recv(m_s32Fd, reply, sizeof(*reply), 0);
    } while (n < 0 && errno == EINTR);
    // Also catches a return of 0, which means the composer closed the connection.
    if (n != static_cast<ssize_t>(sizeof(*reply))) {
        return DEAD_OBJECT;
    }
    return NO_ERROR;
}

namespace {

// For requests with neither a change list nor a name. It folds the transport status and the
// composer's status into one result, and a null connection gives NO_INIT, so callers need no test
// of their own. args must not be longer than s32Args.
status_t simpleCall(const sp<ComposerConnection> &connection, uint32_t code, uint32_t target,
                    std::initializer_list<int32_t> args, WireReply *reply, int fdPass = -1) {
    if (connection == nullptr) {
        return NO_INIT;
    }
    // Zeroed, so the change count is 0 and unused arguments go out as 0.
    WireRequest request{};
    request.u32Code = code;
    request.u32Target = target;
    size_t i = 0;
    for (int32_t a : args) {
        request.s32Args[i++] = a;
    }
    status_t status = connection->call(request, nullptr, fdPass, reply);
    return status != NO_ERROR ? status : reply->s32Status;
}

}  // namespace

// ---------------------------------------------------------------- producer

IGraphicBufferProducer::IGraphicBufferProducer(const sp<ComposerConnection> &connection, uint32_t layer)
    : m_connection(connection), m_u32Layer(layer) {}

IGraphicBufferProducer::~IGraphicBufferProducer() = default;

status_t IGraphicBufferProducer::setBufferCount(int count) {
    WireReply reply{};
    return simpleCall(m_connection, kSetBufferCount, m_u32Layer, {count}, &reply);
}

// Passes the frame as a shared-memory descriptor, with just its geometry in the message. The
// pixels are copied, so the caller may reuse its buffer on return. The buffer must hold stride
// pixels for every row, the last included.
status_t IGraphicBufferProducer::queueBuffer(const void *pixels, int32_t width, int32_t height, int32_t stride,
                                             int32_t format) {
    if (pixels == nullptr || width <= 0 || height <= 0 || stride < width || width > kMaxLayerSide ||
        height > kMaxLayerSide || stride > kMaxLayerSide) {
        return BAD_VALUE;
    }
    // Widened before multiplying, so the product is not computed in 32 bits. A 100x50 frame with
    // stride 128 takes 128 * 50 * 4 = 25600 bytes.
    size_t size = static_cast<size_t>(stride) * height * 4;
    // Without MFD_ALLOW_SEALING the seals added below would be refused.
    int fd = memfd_create("kvcomposer-frame", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        return NO_MEMORY;
    }
    // Stands for a failure of any step before the request; after that the request's own status
    // replaces it.
    status_t status = NO_MEMORY;
    if (ftruncate(fd, static_cast<off_t>(size)) == 0) {
        void *map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (map != MAP_FAILED) {
            memcpy(map, pixels, size);
            // Must come before sealing: the kernel refuses F_SEAL_WRITE while a writable shared
            // mapping exists.
            munmap(map, size);
            // Sealed, so the composer can map it without the size changing under it.
            if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0) {
                WireReply reply{};
                status = simpleCall(m_connection, kQueueBuffer, m_u32Layer, {width, height, stride, format},
                                    &reply, fd);
            }
        }
    }
    // The composer receives its own descriptor with the message, so this one is closed on success
    // and failure alike.
    close(fd);
    return status;
}

// ---------------------------------------------------------------- surface

Surface::Surface(const sp<IGraphicBufferProducer> &producer, int32_t width, int32_t height, int32_t format)
    : m_producer(producer), m_s32Width(width), m_s32Height(height), m_s32Format(format) {
    // Calls made through the plain ANativeWindow reach this object by this pointer, so it has to
    // be set before the window is handed out.
    perform = hookPerform;
}

Surface::~Surface() = default;

// The last count the composer accepted through the window hook, or 0 if there was none.
int Surface::getBufferCount() const {
    Mutex::Autolock guard(m_lock);
    return m_s32BufferCount;
}

// Entry point for callers that hold just the ANativeWindow. The cast relies on window being the
// base of a Surface. The variable arguments must have the types read here, and an unknown
// operation gives BAD_VALUE.
int Surface::hookPerform(ANativeWindow *window, int operation, ...) {
    Surface *self = static_cast<Surface *>(window);
    va_list ap;
    va_start(ap, operation);
    int result = BAD_VALUE;
    if (operation == NATIVE_WINDOW_SET_BUFFER_COUNT) {
        int count = static_cast<int>(va_arg(ap, unsigned int));
        // The composer is asked first and the count recorded on success, so a refused count leaves
        // the old one in place.
        result = self->m_producer == nullptr ? NO_INIT : self->m_producer->setBufferCount(count);
        if (result == NO_ERROR) {
            Mutex::Autolock guard(self->m_lock);
            self->m_s32BufferCount = count;
        }
    } else if (operation == NATIVE_WINDOW_LOCK) {
        ANativeWindow_Buffer *out = va_arg(ap, ANativeWindow_Buffer *);
        ARect *dirty = va_arg(ap, ARect *);
        // lock() and unlockAndPost() take m_lock themselves, so it is not held here.
        result = self->lock(out, dirty);
    } else if (operation == NATIVE_WINDOW_UNLOCK_AND_POST) {
        result = self->unlockAndPost();
    }
    va_end(ap);
    return result;
}

// One frame can be out at a time: a second lock fails until unlockAndPost. bits points into
// m_vecFrame, so it must not be used after the frame is posted.
status_t Surface::lock(ANativeWindow_Buffer *outBuffer, ARect *inOutDirtyBounds) {
    if (outBuffer == nullptr) {
        return BAD_VALUE;
    }
    Mutex::Autolock guard(m_lock);
    if (m_bLocked) {
        return INVALID_OPERATION;
    }
    if (m_s32Width <= 0 || m_s32Height <= 0) {
        return NO_INIT;
    }
    // Clears the whole frame, so nothing carries over from the last one and the caller must redraw
    // everything. A 1920x1080 surface takes 8294400 bytes.
    m_vecFrame.assign(static_cast<size_t>(m_s32Width) * m_s32Height * 4, 0);
    m_bLocked = true;
    outBuffer->width = m_s32Width;
    outBuffer->height = m_s32Height;
    outBuffer->stride = m_s32Width;
    outBuffer->format = m_s32Format;
    outBuffer->bits = m_vecFrame.data();
    // Whatever region the caller asked for is widened to the full frame, as the buffer starts out
    // blank.
    if (inOutDirtyBounds != nullptr) {
        *inOutDirtyBounds = ARect{0, 0, m_s32Width, m_s32Height};
    }
    return NO_ERROR;
}

// Keeps m_lock while the frame is queued, so no other thread can lock and overwrite m_vecFrame
// during the copy.
status_t Surface::unlockAndPost() {
    Mutex::Autolock guard(m_lock);
    if (!m_bLocked) {
        return INVALID_OPERATION;
    }
    // Cleared before queueing, so the surface can be locked again even if the post fails.
    m_bLocked = false;
    if (m_producer == nullptr) {
        return NO_INIT;
    }
    return m_producer->queueBuffer(m_vecFrame.data(), m_s32Width, m_s32Height, m_s32Width, m_s32Format);
}

// ---------------------------------------------------------------- layer control

SurfaceControl::SurfaceControl(const sp<ComposerConnection> &connection, uint32_t layer, const String8 &name,
                               int32_t width, int32_t height, int32_t format)
    : m_connection(connection), m_u32Layer(layer), m_strName(name), m_s32Width(width), m_s32Height(height),
      m_s32Format(format) {}

// Asks the composer to drop the layer. The status is ignored, as a destructor has no one to report
// it to.
SurfaceControl::~SurfaceControl() {
    WireReply reply{};
    simpleCall(m_connection, kDestroySurface, m_u32Layer, {}, &reply);
}

// Built on first use and then shared, so all callers see the same lock state and buffer count.
sp<Surface> SurfaceControl::getSurface() {
    Mutex::Autolock guard(m_lock);
    if (m_surface == nullptr) {
        m_surface = new Surface(new IGraphicBufferProducer(m_connection, m_u32Layer), m_s32Width, m_s32Height,
                                m_s32Format);
    }
    return m_surface;
}

// ---------------------------------------------------------------- client

SurfaceComposerClient::SurfaceComposerClient() : m_connection(ComposerConnection::connect()) {}

SurfaceComposerClient::~SurfaceComposerClient() = default;

// Tells whether the connection was made at construction; a later loss shows up in the requests
// themselves.
status_t SurfaceComposerClient::initCheck() const {
    return m_connection != nullptr ? NO_ERROR : NO_INIT;
}

sp<DisplayToken> SurfaceComposerClient::getPhysicalDisplayToken(PhysicalDisplayId displayId) {
    WireReply reply{};
    // The id is 64 bits wide but travels as 32. Without the range test, 4294967296 would be cut to
    // 0 and name another display. A token of 0 in the reply means there is no such display.
    if (displayId > INT32_MAX ||
        simpleCall(ComposerConnection::shared(), kGetDisplayToken, 0, {static_cast<int32_t>(displayId)}, &reply) !=
            NO_ERROR ||
        reply.s32Values[0] == 0) {
        return nullptr;
    }
    return new DisplayToken(static_cast<uint32_t>(reply.s32Values[0]));
}

// mode is written on success alone; on an error the caller's values stay as they were.
status_t SurfaceComposerClient::getActiveDisplayMode(const sp<DisplayToken> &display, ui::DisplayMode *mode) {
    if (display == nullptr || mode == nullptr) {
        return BAD_VALUE;
    }
    WireReply reply{};
    status_t status = simpleCall(ComposerConnection::shared(), kGetActiveMode, display->getId(), {}, &reply);
    if (status != NO_ERROR) {
        return status;
    }
    mode->resolution.width = reply.s32Values[0];
    mode->resolution.height = reply.s32Values[1];
    mode->refreshRate = static_cast<float>(reply.s32Values[2]);
    return NO_ERROR;
}

sp<SurfaceControl> SurfaceComposerClient::createSurface(const String8 &name, uint32_t w, uint32_t h,
                                                        PixelFormat format, uint32_t flags,
                                                        const sp<SurfaceControl> &parent, LayerMetadata,
                                                        uint32_t *) {
    // Sizes are compared while unsigned, so 4294967295 is refused here and not turned into -1 by
    // the casts below. Child layers are not supported, so any parent gives null.
    if (m_connection == nullptr || parent != nullptr || name.size() > kMaxNameLength ||
        w > static_cast<uint32_t>(kMaxLayerSide) || h > static_cast<uint32_t>(kMaxLayerSide)) {
        return nullptr;
    }
    WireRequest request{};
    request.u32Code = kCreateSurface;
    request.s32Args[0] = static_cast<int32_t>(w);
    request.s32Args[1] = static_cast<int32_t>(h);
    request.s32Args[2] = format;
    request.s32Args[3] = static_cast<int32_t>(flags);
    // No NUL is copied; the zeroed request leaves zeros after a shorter name.
    memcpy(request.szName, name.c_str(), name.size());
    WireReply reply{};
    if (m_connection->call(request, nullptr, -1, &reply) != NO_ERROR || reply.s32Status != NO_ERROR) {
        return nullptr;
    }
    // The control now owns the layer and will ask for its destruction. It shares the connection,
    // so it can do that after this client is gone.
    return new SurfaceControl(m_connection, static_cast<uint32_t>(reply.s32Values[0]), name,
                              static_cast<int32_t>(w), static_cast<int32_t>(h), format);
}

SurfaceComposerClient::Transaction &SurfaceComposerClient::Transaction::setLayer(const sp<SurfaceControl> &sc,
                                                                                 int32_t z) {
    if (sc != nullptr) {
        Change change{kChangeLayer, sc->getLayerId(), {z}};
        m_vecChanges.push_back(change);
        // Holds the control until apply. If its last reference went earlier, the layer would be
        // destroyed before its change arrived.
        m_vecControls.push_back(sc);
    }
    return *this;
}

SurfaceComposerClient::Transaction &SurfaceComposerClient::Transaction::setDisplayProjection(
    const sp<DisplayToken> &token, ui::Rotation orientation, const Rect &layerStackRect, const Rect &displayRect) {
    if (token != nullptr) {
        // Fills all nine arguments in a fixed order: rotation, then left, top, right, bottom of
        // the layer stack, then of the display. A quarter turn starts with 1.
        Change change{kChangeProjection,
                      token->getId(),
                      {static_cast<int32_t>(orientation), layerStackRect.left, layerStackRect.top,
                       layerStackRect.right, layerStackRect.bottom, displayRect.left, displayRect.top,
                       displayRect.right, displayRect.bottom}};
        m_vecChanges.push_back(change);
    }
    return *this;
}

// Sends all gathered changes as one request and waits for the answer, whichever flag is passed.
status_t SurfaceComposerClient::Transaction::apply(bool) {
    sp<ComposerConnection> connection = ComposerConnection::shared();
    if (connection == nullptr) {
        return NO_INIT;
    }
    // Nothing is sent in this case, and the gathered changes stay in the transaction.
    if (m_vecChanges.size() > kMaxChangesPerTransaction) {
        return BAD_VALUE;
    }
    static_assert(sizeof(Change) == sizeof(WireChange), "a change is sent as it is kept");
    WireRequest request{};
    request.u32Code = kApply;
    request.u32ChangeCount = static_cast<uint32_t>(m_vecChanges.size());
    WireReply reply{};
    // The cast needs Change and WireChange to agree in field order as well as in size, so alter
    // them together.
    status_t status = connection->call(request, reinterpret_cast<const WireChange *>(m_vecChanges.data()), -1,
                                       &reply);
    // Cleared after the call, because releasing a last control sends a destroy request. The
    // changes are dropped even when the call failed, so a retry must gather them again.
    m_vecChanges.clear();
    m_vecControls.clear();
    return status != NO_ERROR ? status : reply.s32Status;
}

}  // namespace android
