// hwbinderd: the broker's main loop and entry point (see Broker.h).
#include "Broker.h"

namespace broker {


// Until the next waiter's or hello's deadline, or the listener's return.
int Broker::nextTimeoutMs() {
    bool any = false;
    std::chrono::steady_clock::time_point next;
    auto consider = [&](std::chrono::steady_clock::time_point t) {
        if (!any || t < next) next = t;
        any = true;
    };
    for (auto& w : mWaiters) consider(w.deadline);
    if (!mHellos.empty()) consider(mHellos.front().deadline);
    if (mListenPaused) consider(mListenResume);
    if (!any) return -1;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - std::chrono::steady_clock::now()).count();
    return ms < 0 ? 0 : static_cast<int>(ms) + 1;
}

int Broker::run() {
    signal(SIGPIPE, SIG_IGN);
    mListen = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (mListen < 0) {
        perror("hwbinderd: socket");
        return 1;
    }
    // Bind under a temporary name and rename: the socket appears only once it listens.
    std::string tmp = std::string(kHwBinderSocketPath) + ".new";
    unlink(tmp.c_str());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, tmp.c_str(), sizeof(addr.sun_path) - 1);
    if (bind(mListen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(mListen, 128) != 0) {
        perror("hwbinderd: bind");
        return 1;
    }
    chmod(tmp.c_str(), 0660);
    if (rename(tmp.c_str(), kHwBinderSocketPath) != 0) {
        perror("hwbinderd: rename");
        return 1;
    }
    mSpare = open("/dev/null", O_RDONLY | O_CLOEXEC);
    mEpoll = epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = mListen;
    epoll_ctl(mEpoll, EPOLL_CTL_ADD, mListen, &ev);
    epoll_event events[64];
    for (;;) {
        int n = epoll_wait(mEpoll, events, 64, nextTimeoutMs());
        if (n < 0 && errno != EINTR) {
            perror("hwbinderd: epoll_wait");
            return 1;
        }
        for (int i = 0; i < n; i++) {
            int fd = events[i].data.fd;
            if (fd == mListen) {
                accept();
                continue;
            }
            auto it = mConns.find(fd);
            if (it == mConns.end()) continue;
            Conn* c = it->second;
            try {
                if (events[i].events & EPOLLOUT) flush(c);
                if (!c->dead && (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR))) onReadable(c);
            } catch (const std::bad_alloc&) {
                // What this connection asked for could not be had: its fault, not the broker's.
                fprintf(stderr, "hwbinderd: out of memory serving pid %d; cut off\n", c->pid);
                kill(c);
            }
            reap();
        }
        expireWaiters();
        expireHellos();
        reap();
        for (Conn* c : mGraveyard) delete c;
        mGraveyard.clear();
    }
}

}  // namespace broker

// A broker that falls over takes every process's binder with it: leave a trace.
void onFatalSignal(int sig) {
    void* frames[64];
    int n = backtrace(frames, 64);
    static const char msg[] = "hwbinderd: fatal signal, backtrace:\n";
    (void)!write(2, msg, sizeof(msg) - 1);
    backtrace_symbols_fd(frames, n, 2);
    signal(sig, SIG_DFL);
    raise(sig);
}

// True when a broker answers on the socket already: a second one would take the socket
// over and cut the device off every service the first one holds.
bool brokerAnswers() {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, android::hardware::kHwBinderSocketPath, sizeof(addr.sun_path) - 1);
    bool answers = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    close(fd);
    return answers;
}

int main() {
    for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) signal(sig, onFatalSignal);
    if (brokerAnswers()) {
        fprintf(stderr, "hwbinderd: a broker already answers on %s; not starting another\n", android::hardware::kHwBinderSocketPath);
        return 1;
    }
    broker::Broker b;
    return b.run();
}
