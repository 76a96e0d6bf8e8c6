// The broker under floods: connections that never finish a message or never say hello,
// the broker at its descriptor limit, processes that never read, name take-overs and a
// long run of killed peers. Its own sandbox, so the broker it floods is its own.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <hwbinder/Binder.h>
#include <hwbinder/HwServiceRegistry.h>
#include <hwbinder/IPCThreadState.h>
#include <hwbinder/Parcel.h>
#include <hwbinder/ProcessState.h>

#include "TestPeer.h"
#include "Wire.h"

using namespace android;
using namespace android::hardware;
using namespace android::hardware::wire;
using namespace kvtest;
using Clock = std::chrono::steady_clock;

namespace {

pid_t brokerPid() {
    DIR* d = opendir("/proc");
    pid_t found = -1;
    while (dirent* e = d ? readdir(d) : nullptr) {
        std::ifstream comm(std::string("/proc/") + e->d_name + "/comm");
        std::string name;
        if (comm && std::getline(comm, name) && name == "hwbinderd") found = atoi(e->d_name);
    }
    if (d) closedir(d);
    return found;
}

long statusKb(pid_t pid, const char* field) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind(field, 0) == 0) return atol(line.c_str() + strlen(field));
    }
    return -1;
}

int openFds(pid_t pid) {
    DIR* d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!d) return -1;
    int n = 0;
    while (readdir(d)) n++;
    closedir(d);
    return n - 2;
}

double cpuSeconds(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t p = s.rfind(')');
    if (p == std::string::npos) return -1;
    std::vector<std::string> fields;
    std::string cur;
    for (size_t i = p + 2; i < s.size(); i++) {
        if (s[i] == ' ') {
            fields.push_back(cur);
            cur.clear();
        } else {
            cur += s[i];
        }
    }
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    return (atol(fields.at(11).c_str()) + atol(fields.at(12).c_str())) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Reads n readiness bytes from children, giving up after ms.
bool childrenReady(int fd, size_t n, int ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (size_t got = 0; got < n;) {
        pollfd pf{fd, POLLIN, 0};
        if (Clock::now() >= deadline) return false;
        if (poll(&pf, 1, 100) <= 0) continue;
        char c;
        if (read(fd, &c, 1) != 1) return false;
        got++;
    }
    return true;
}

void raiseFdLimit() {
    signal(SIGPIPE, SIG_IGN);
    rlimit rl{};
    getrlimit(RLIMIT_NOFILE, &rl);
    rl.rlim_cur = std::min<rlim_t>(rl.rlim_max, 16384);
    setrlimit(RLIMIT_NOFILE, &rl);
}

// A raw connection to the broker (no hello yet); -1 when it cannot be made.
int rawConnect() {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, kHwBinderSocketPath, sizeof(addr.sun_path) - 1);
    // A busy broker's backlog may be full for a moment.
    auto deadline = Clock::now() + std::chrono::seconds(2);
    while (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        if (errno != EAGAIN || Clock::now() >= deadline) {
            close(fd);
            return -1;
        }
        usleep(2000);
    }
    fcntl(fd, F_SETFL, 0);
    return fd;
}

bool sendRaw(int fd, uint32_t cmd, const void* body, size_t len) {
    return sendMessage(fd, cmd, body, len, nullptr, 0) == OK;
}

bool hello(int fd, uint32_t cmd) {
    HelloBody h{kProtocolVersion, kDomainHwBinder};
    return sendRaw(fd, cmd, &h, sizeof(h));
}

// A process connection of a raw client: hello and welcome.
int rawProcess() {
    int fd = rawConnect();
    if (fd < 0 || !hello(fd, CMD_HELLO_PROCESS)) return -1;
    Reader rd;
    InMessage m;
    if (recvMessage(fd, &rd, &m) != OK || m.hdr.u32Cmd != BR_WELCOME) return -1;
    return fd;
}

int rawThread() {
    int fd = rawConnect();
    if (fd < 0 || !hello(fd, CMD_HELLO_THREAD)) return -1;
    return fd;
}

// A call to the broker itself on a raw thread connection; the node ids given to binders.
bool sendBrokerCall(int fd, uint32_t code, const Parcel& p) {
    OutMessage m;
    ExportBinder exporter = [](const sp<IBinder>&, BinderObject* rec) {
        rec->u32Type = OBJ_BINDER;
        rec->u32Flags = 0;
        rec->u64Value = 0x77;
        return OK;
    };
    if (Codec::flatten(p, &m, exporter) != OK) return false;
    auto* h = reinterpret_cast<TxnHeader*>(m.payload.data());
    h->u32Target = kBrokerHandle;
    h->u32Code = code;
    return sendRaw(fd, CMD_TRANSACTION, m.payload.data(), m.payload.size());
}

// True when the peer of fd has closed (reads nothing itself).
bool waitHangUp(int fd, int ms) {
    pollfd pf{fd, POLLRDHUP, 0};
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    do {
        if (poll(&pf, 1, std::min(ms, 100)) > 0 && (pf.revents & (POLLRDHUP | POLLHUP | POLLERR))) return true;
    } while (Clock::now() < deadline);
    return false;
}

// A child that connects afresh and asks the broker something; its exit status says how it went.
pid_t freshClient(int maxMs, bool expectConnected) {
    pid_t pid = fork();
    if (pid == 0) {
        auto t0 = Clock::now();
        bool connected = ProcessState::self()->isConnected();
        bool listed = connected && IPCThreadState::self()->transact(kBrokerHandle, SM_LIST, Parcel(), nullptr, 0) == OK;
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
        if (ms > maxMs) _exit(10);
        _exit(expectConnected == (connected && listed) ? 0 : 11);
    }
    return pid;
}

int exitStatus(pid_t pid) {
    int st = 0;
    if (waitpid(pid, &st, 0) != pid) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 100 + WTERMSIG(st);
}

TEST(BrokerFlood, HeaderOnlyConnectionsLeaveItBoundedAndServing) {
    pid_t broker = brokerPid();
    ASSERT_GT(broker, 0);
    long vmBefore = statusKb(broker, "VmSize:");
    // One process opens thousands of connections, each announcing the largest body and
    // sending none of it (half of them after a hello); it keeps those the broker keeps.
    int pipefd[2];
    ASSERT_EQ(0, pipe(pipefd));
    pid_t flooder = fork();
    if (flooder == 0) {
        raiseFdLimit();
        close(pipefd[0]);
        int ctl = rawProcess();
        if (ctl < 0) _exit(1);
        MsgHeader big{kMagic, CMD_TRANSACTION, static_cast<uint32_t>(kMaxPayloadBytes), 0};
        std::vector<int> open;
        for (int i = 0; i < 4000; i++) {
            int fd = (i % 2) ? rawThread() : rawConnect();
            if (fd >= 0) {
                (void)!send(fd, &big, sizeof(big), MSG_NOSIGNAL);
                open.push_back(fd);
            }
            if (i % 100 == 99) {
                std::vector<int> kept;
                for (int f : open) {
                    if (waitHangUp(f, 0)) {
                        close(f);
                    } else {
                        kept.push_back(f);
                    }
                }
                open.swap(kept);
            }
        }
        char n = static_cast<char>(std::min<size_t>(open.size() / 2, 127));
        (void)!write(pipefd[1], &n, 1);
        for (;;) pause();
    }
    close(pipefd[1]);
    char kept = 0;
    bool ready = false;
    for (int i = 0; i < 1200 && !ready; i++) {
        pollfd pf{pipefd[0], POLLIN, 0};
        ready = poll(&pf, 1, 100) > 0 && read(pipefd[0], &kept, 1) == 1;
    }
    close(pipefd[0]);
    if (!ready) {
        killPeer(flooder);
        FAIL() << "the flooding process did not finish";
    }
    EXPECT_EQ(broker, brokerPid());
    long vmAfter = statusKb(broker, "VmSize:");
    EXPECT_LT(vmAfter - vmBefore, 64 * 1024) << "broker grew from " << vmBefore << " kB to " << vmAfter << " kB";
    EXPECT_LE(openFds(broker), static_cast<int>(kMaxConnectionsPerProcess) + 64);
    // A fresh process connects and calls within a second.
    EXPECT_EQ(0, exitStatus(freshClient(1000, true)));
    killPeer(flooder);
}

TEST(BrokerFlood, SilentAndCappedConnectionsAreClosed) {
    // Connections that never say hello go after the hello time-out.
    std::vector<int> silent;
    for (int i = 0; i < 10; i++) silent.push_back(rawConnect());
    // A hello-less first message that is not a hello goes at once.
    int rude = rawConnect();
    MsgHeader big{kMagic, CMD_TRANSACTION, 1000, 0};
    ASSERT_EQ(static_cast<ssize_t>(sizeof(big)), send(rude, &big, sizeof(big), MSG_NOSIGNAL));
    EXPECT_TRUE(waitHangUp(rude, 1000));
    for (int fd : silent) EXPECT_TRUE(waitHangUp(fd, kHelloTimeoutMs + 3000));
    for (int fd : silent) close(fd);
    close(rude);
    // Past the per-process cap the broker closes the connection it has just accepted.
    pid_t pid = fork();
    if (pid == 0) {
        raiseFdLimit();
        int ctl = rawProcess();
        if (ctl < 0) _exit(1);
        std::vector<int> fds;
        for (size_t i = 0; i < kMaxConnectionsPerProcess + 40; i++) {
            int fd = rawThread();
            if (fd >= 0) fds.push_back(fd);
        }
        // The process connection and cap - 1 thread connections stay, the others go.
        size_t keep = std::min(kMaxConnectionsPerProcess - 1, fds.size()), open = fds.size();
        for (int round = 0; round < 100 && open != keep; round++) {
            usleep(100000);
            open = 0;
            for (int fd : fds) open += !waitHangUp(fd, 0);
        }
        usleep(300000);
        open = 0;
        for (int fd : fds) open += !waitHangUp(fd, 0);
        fprintf(stderr, "flood: %zu connected, %zu open, %zu expected\n", fds.size(), open, keep);
        _exit(open == keep && fds.size() > keep ? 0 : 2);
    }
    EXPECT_EQ(0, exitStatus(pid));
}

TEST(BrokerFlood, AtItsDescriptorLimitItDoesNotSpinAndNewClientsFailInTime) {
    pid_t broker = brokerPid();
    ASSERT_GT(broker, 0);
    rlimit old{};
    ASSERT_EQ(0, prlimit(broker, RLIMIT_NOFILE, nullptr, &old));
    // Let it finish with earlier connections first: the limit is set just above what it holds.
    int before = openFds(broker);
    for (int i = 0; i < 50; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        int now = openFds(broker);
        if (now == before) break;
        before = now;
    }
    rlimit low = old;
    low.rlim_cur = static_cast<rlim_t>(before + 60);
    if (prlimit(broker, RLIMIT_NOFILE, &low, nullptr) != 0) GTEST_SKIP() << "cannot set the broker's limit here";
    // One process takes every descriptor left and keeps knocking.
    int pipefd[2];
    ASSERT_EQ(0, pipe(pipefd));
    pid_t holder = fork();
    if (holder == 0) {
        signal(SIGPIPE, SIG_IGN);
        close(pipefd[0]);
        int ctl = rawProcess();
        if (ctl < 0) _exit(1);
        std::vector<int> fds;
        for (int i = 0; i < 200; i++) fds.push_back(rawThread());
        char ok = 1;
        (void)!write(pipefd[1], &ok, 1);
        for (;;) {
            int fd = rawConnect();
            if (fd >= 0) close(fd);
            usleep(20000);
        }
    }
    close(pipefd[1]);
    bool ready = childrenReady(pipefd[0], 1, 30000);
    close(pipefd[0]);
    if (!ready) {
        killPeer(holder);
        prlimit(broker, RLIMIT_NOFILE, &old, nullptr);
        FAIL() << "the holding process did not get going";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    double cpu0 = cpuSeconds(broker);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    double cpu = cpuSeconds(broker) - cpu0;
    EXPECT_LT(cpu, 0.5) << "the broker spent " << cpu << " s of CPU in 2 s";
    // A new client is told no within the connect time-out.
    EXPECT_EQ(0, exitStatus(freshClient(kConnectTimeoutMs + 1500, false)));
    killPeer(holder);
    prlimit(broker, RLIMIT_NOFILE, &old, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(0, exitStatus(freshClient(2000, true)));
    EXPECT_EQ(broker, brokerPid());
}

// A subscriber to registry notices that never takes them, and a process that never reads
// its replies, are dropped at the per-process cap; the others go on.
TEST(BrokerFlood, ProcessesThatNeverReadAreDroppedAtTheCap) {
    ProcessState::self()->startThreadPool();
    const std::string fq = "kv.flood@1.0::INotice";
    const std::string longPart(200, 'n');
    // The silent subscriber: 64 subscriptions, a looper that never serves.
    pid_t sub = fork();
    if (sub == 0) {
        signal(SIGPIPE, SIG_IGN);
        int ctl = rawProcess();
        int t = rawThread();
        if (ctl < 0 || t < 0 || !sendRaw(t, CMD_ENTER_LOOPER, nullptr, 0)) _exit(1);
        int caller = rawThread();
        Reader rd;
        for (int i = 0; i < 64; i++) {
            Parcel p;
            p.writeCString(fq.c_str());
            p.writeCString("");
            sp<IBinder> any = new BHwBinder;
            p.writeStrongBinder(any);
            InMessage m;
            if (!sendBrokerCall(caller, SM_NOTIFY, p) || recvMessage(caller, &rd, &m) != OK) _exit(2);
        }
        _exit(waitHangUp(ctl, 120000) ? 0 : 3);
    }
    // The non-reader: six connections asking for the (large) list without reading.
    for (int i = 0; i < 200; i++) {
        ASSERT_EQ(OK, registry::addService("kv.flood@1.0::IList/" + longPart + std::to_string(i), new BHwBinder));
    }
    pid_t deaf = fork();
    if (deaf == 0) {
        signal(SIGPIPE, SIG_IGN);
        int ctl = rawProcess();
        if (ctl < 0) _exit(1);
        std::vector<int> ts;
        for (int i = 0; i < 6; i++) ts.push_back(rawThread());
        for (int round = 0; round < 400; round++) {
            for (int t : ts) {
                // A write may block once the broker stops reading us; the hang-up ends it.
                if (!sendBrokerCall(t, SM_LIST, Parcel())) _exit(waitHangUp(ctl, 1000) ? 0 : 4);
            }
        }
        _exit(waitHangUp(ctl, 120000) ? 0 : 3);
    }
    EXPECT_EQ(0, exitStatus(deaf));
    sp<IBinder> obj = new BHwBinder;
    int registered = 0;
    int st = 0;
    while (waitpid(sub, &st, WNOHANG) == 0 && registered < 20000) {
        ASSERT_EQ(OK, registry::addService(fq + "/" + longPart + std::to_string(registered++), obj));
    }
    if (waitpid(sub, &st, 0) == sub) {
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    }
    EXPECT_LT(registered, 20000);
    // The others keep working.
    std::string name = "kv.flood.after";
    pid_t srv = spawnPeer({"server", name});
    sp<IBinder> svc = registry::getService(serviceName(name), true);
    ASSERT_NE(svc, nullptr);
    Parcel d, r;
    d.writeInterfaceToken(kToken);
    EXPECT_EQ(OK, svc->transact(WHOAMI, d, &r));
    killPeer(srv);
}

TEST(BrokerRegistry, ANameIsReplacedAndFreeOnceItsOwnerHasEnded) {
    ProcessState::self()->startThreadPool();
    std::string mine = "kv.flood.mine";
    sp<IBinder> first = new BHwBinder, second = new BHwBinder;
    ASSERT_EQ(OK, registry::addService(serviceName(mine), first));
    ASSERT_EQ(OK, registry::addService(serviceName(mine), second));  // again, by its process
    EXPECT_EQ(second, registry::getService(serviceName(mine), false));
    // Once its process has ended the name is free at once, even before the broker has
    // read that end.
    std::string theirs = "kv.flood.theirs";
    for (int i = 0; i < 20; i++) {
        pid_t pid = spawnPeer({"server", theirs});
        ASSERT_NE(nullptr, registry::getService(serviceName(theirs), true));
        killPeer(pid);
        ASSERT_EQ(OK, registry::addService(serviceName(theirs), first));
        EXPECT_EQ(first, registry::getService(serviceName(theirs), false));
    }
}

TEST(BrokerChurn, TwoHundredKilledPeersLeaveNothingBehind) {
    ProcessState::self()->startThreadPool();
    pid_t broker = brokerPid();
    ASSERT_GT(broker, 0);
    auto round = [](int i) {
        std::string name = "kv.churn." + std::to_string(i);
        pid_t pid = spawnPeer({"server", name});
        sp<IBinder> svc = registry::getService(serviceName(name), true);
        if (svc != nullptr) {
            Parcel d, r;
            d.writeInterfaceToken(kToken);
            d.writeStrongBinder(new BHwBinder);
            svc->transact(RELAY, d, &r);
        }
        killPeer(pid);
    };
    for (int i = 0; i < 20; i++) round(i);  // warm up
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int fds0 = openFds(broker);
    long rss0 = statusKb(broker, "VmRSS:");
    for (int i = 20; i < 220; i++) round(i);
    int fds = -1;
    for (int i = 0; i < 100 && fds != fds0; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        fds = openFds(broker);
    }
    EXPECT_EQ(fds0, fds);
    EXPECT_LT(statusKb(broker, "VmRSS:") - rss0, 4096);
}

}  // namespace
