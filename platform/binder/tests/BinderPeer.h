// The test interface shared by the binder's cross-process tests and their peer program.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <binder/IInterface.h>
#include <binder/Parcel.h>

namespace kvbtest {

class IPeer : public android::IInterface {
public:
    DECLARE_META_INTERFACE(Peer)

    enum : uint32_t {
        VALUES = android::IBinder::FIRST_CALL_TRANSACTION,  // int32, int64, float, double, String16, fd
                               // -> int32+1, int64+1, float*2, double*2, the String16, the fd's bytes
        WHOAMI,                // -> calling pid, calling uid, own pid
        BOUNCE,                // binder b, int32 v -> b back, then b's CB_PING(v) reply (int32, int32)
        NOTIFY,                // binder b, String16 token, int32 type, int32 n, n bytes -> b's code 1 status
                               // (sent one-way: the status is recorded as by RECORD)
        FD_COUNT,              // -> open descriptors of the peer
        FUZZ,                  // anything: read as every kind of item, answered OK
        RECORD,                // one-way int32 -> appended
        GET_RECORD,            // -> int32 n, n x int32
        CB_PING = 100,         // on callbacks: int32 v -> v + 1000, gettid of the serving thread
    };

    // VALUES through the proxy; -1 when the call fails.
    virtual android::status_t values(int32_t i, int64_t l, float f, double d, const android::String16& s, int fd,
                                     android::Parcel* reply) = 0;
};

class BpPeer : public android::BpInterface<IPeer> {
public:
    explicit BpPeer(const android::sp<android::IBinder>& remote) : BpInterface<IPeer>(remote) {}
    android::status_t values(int32_t i, int64_t l, float f, double d, const android::String16& s, int fd,
                             android::Parcel* reply) override {
        android::Parcel data;
        data.writeInterfaceToken(IPeer::descriptor);
        data.writeInt32(i);
        data.writeInt64(l);
        data.writeFloat(f);
        data.writeDouble(d);
        data.writeString16(s);
        data.writeFileDescriptor(fd);
        return remote()->transact(VALUES, data, reply);
    }
};

// Descriptors other than sockets: a pool thread that starts under load opens its own
// connection to the broker, while a received descriptor kept by mistake is not a socket.
inline int countOpenFds() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    if (!d) return -1;
    int self = dirfd(d);
    while (struct dirent* e = readdir(d)) {
        if (e->d_name[0] == '.' || atoi(e->d_name) == self) continue;
        char link[64] = {};
        std::string path = std::string("/proc/self/fd/") + e->d_name;
        ssize_t len = readlink(path.c_str(), link, sizeof(link) - 1);
        if (len > 0 && strncmp(link, "socket:", 7) == 0) continue;
        n++;
    }
    closedir(d);
    return n;
}

#ifdef KV_BINDER_PEER
inline pid_t spawnPeer(const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        std::string prog = KV_BINDER_PEER;
        argv.push_back(const_cast<char*>(prog.c_str()));
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(prog.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

inline void killPeer(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    int st;
    waitpid(pid, &st, 0);
}
#endif

}  // namespace kvbtest
