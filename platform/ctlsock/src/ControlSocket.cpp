// Control sockets of the platform stand-ins.
#include <ctlsock/ControlSocket.h>

#include <log/log.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>

namespace android {
namespace ctlsock {

namespace {

// 1048576 bytes. readLine gives up once it holds more than this without having found a newline.
constexpr size_t kLineMax = 1 << 20;
constexpr int kClientTimeoutSec = 30;

// Loops because send may accept only part of the data. MSG_NOSIGNAL turns a peer that has gone
// into an error return, where SIGPIPE would end the process. A timeout counts as failure.
bool writeAll(int s32Fd, const std::string& strData) {
    size_t u32Off = 0;
    while (u32Off < strData.size()) {
        ssize_t n = send(s32Fd, strData.data() + u32Off, strData.size() - u32Off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        u32Off += static_cast<size_t>(n);
    }
    return true;
}

// One command line (up to a newline or the peer's end of writing).
bool readLine(int s32Fd, std::string* pstrLine) {
    char buf[4096];
    pstrLine->clear();
    for (;;) {
        ssize_t n = recv(s32Fd, buf, sizeof(buf), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        // The peer has finished writing. Text without a newline still counts as a line, but a
        // connection that sent nothing yields false.
        if (n == 0) return !pstrLine->empty();
        pstrLine->append(buf, static_cast<size_t>(n));
        size_t u32Nl = pstrLine->find('\n');
        if (u32Nl != std::string::npos) {
            // Drops the newline and whatever followed it: "a\nb" gives "a".
            pstrLine->resize(u32Nl);
            return true;
        }
        if (pstrLine->size() > kLineMax) return false;
    }
}

// The limit applies to each blocking send or receive, not to the exchange as a whole.
void setTimeouts(int s32Fd, int s32Seconds) {
    struct timeval tv {};
    tv.tv_sec = s32Seconds;
    setsockopt(s32Fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    setsockopt(s32Fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

int connectTo(const char* pszPath) {
    int s32Fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s32Fd < 0) return -1;
    struct sockaddr_un stAddr {};
    stAddr.sun_family = AF_UNIX;
    snprintf(stAddr.sun_path, sizeof(stAddr.sun_path), "%s", pszPath);
    if (connect(s32Fd, reinterpret_cast<struct sockaddr*>(&stAddr), sizeof(stAddr)) != 0) {
        close(s32Fd);
        return -1;
    }
    return s32Fd;
}

// Owns s32Conn and closes it on every path. The close is also what marks the end of the answer,
// since remote reads until end of stream. If no line could be read, no answer is sent.
void serveOne(const ServerConfig& stConfig, int s32Conn) {
    setTimeouts(s32Conn, stConfig.s32TimeoutSec);
    std::string strLine;
    if (readLine(s32Conn, &strLine)) writeAll(s32Conn, stConfig.fnExecute(strLine));
    close(s32Conn);
}

// The config is the thread's own copy and lives as long as the (never ending) server.
void serve(const ServerConfig stConfig, int s32Listen) {
    for (;;) {
        int s32Conn = accept4(s32Listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (s32Conn < 0) {
            // These two errors say nothing about the listening socket, so the loop goes on. Any
            // other error ends the server thread.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            __android_log_print(ANDROID_LOG_ERROR, stConfig.pszLogTag, "control socket: accept failed: %s",
                                strerror(errno));
            return;
        }
        struct ucred stCred {};
        socklen_t u32CredLen = sizeof(stCred);
        // Checked before a byte is read, so another user's command never reaches fnExecute.
        // Failing to get the credentials is treated as a refusal.
        if (getsockopt(s32Conn, SOL_SOCKET, SO_PEERCRED, &stCred, &u32CredLen) != 0 || stCred.uid != getuid()) {
            __android_log_print(ANDROID_LOG_WARN, stConfig.pszLogTag, "control socket: refused a peer of another uid");
            close(s32Conn);
            continue;
        }
        if (stConfig.enDispatch == Dispatch::kThreadPerConnection) {
            // The detached thread takes over the connection and holds its own copy of the config.
            std::thread([stConfig, s32Conn] { serveOne(stConfig, s32Conn); }).detach();
        } else {
            serveOne(stConfig, s32Conn);
        }
    }
}

}  // namespace

void startServer(const ServerConfig& stConfig) {
    // The probe must come before the unlink below, which would otherwise remove the socket file of
    // a live server. The probe sends nothing, so the server sees an empty connection and runs no
    // command.
    int s32Other = connectTo(stConfig.pszPath);
    if (s32Other >= 0) {  // another process serves it
        close(s32Other);
        return;
    }
    int s32Fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s32Fd < 0) return;
    struct sockaddr_un stAddr {};
    stAddr.sun_family = AF_UNIX;
    snprintf(stAddr.sun_path, sizeof(stAddr.sun_path), "%s", stConfig.pszPath);
    // bind fails when the file already exists, even if nobody listens on it.
    unlink(stConfig.pszPath);  // left behind by a process that ended
    if (bind(s32Fd, reinterpret_cast<struct sockaddr*>(&stAddr), sizeof(stAddr)) != 0 || listen(s32Fd, 8) != 0) {
        __android_log_print(ANDROID_LOG_WARN, stConfig.pszLogTag, "no control socket %s: %s", stConfig.pszPath,
                            strerror(errno));
        close(s32Fd);
        return;
    }
    // The socket is already listening, so a client can connect as soon as startServer returns. The
    // thread copies the config, and the caller's may go away.
    std::thread(serve, stConfig, s32Fd).detach();
}

void splitCommand(const std::string& strLine, std::string* pstrCmd, std::vector<std::string>* pvecArgs) {
    std::istringstream in(strLine);
    // The outputs are cleared first because a line without words leaves the extraction below with
    // nothing to store.
    pstrCmd->clear();
    pvecArgs->clear();
    in >> *pstrCmd;
    for (std::string w; in >> w;) pvecArgs->push_back(w);
}

bool remote(const char* pszPath, const std::string& strLine, std::string* pstrAnswer) {
    pstrAnswer->clear();
    int s32Fd = connectTo(pszPath);
    if (s32Fd < 0) return false;
    setTimeouts(s32Fd, kClientTimeoutSec);
    bool bOk = writeAll(s32Fd, strLine + "\n");
    // Closes only the sending direction: the server sees the end of the input while the answer can
    // still be received.
    shutdown(s32Fd, SHUT_WR);
    char buf[4096];
    while (bOk) {
        ssize_t n = recv(s32Fd, buf, sizeof(buf), 0);
        if (n < 0 && errno == EINTR) continue;
        // An error makes the result false, but what has arrived so far stays in pstrAnswer. An
        // orderly end of stream leaves bOk true.
        if (n < 0) bOk = false;
        if (n <= 0) break;
        pstrAnswer->append(buf, static_cast<size_t>(n));
    }
    close(s32Fd);
    return bOk;
}

}  // namespace ctlsock
}  // namespace android
