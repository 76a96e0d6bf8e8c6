// The round trip of a control request on an SDK device (the system device's 4-byte
// configuration read, through the OS device layer to the kernel service and back) beside
// a raw SOCK_SEQPACKET round trip of the same message size between two processes, in the
// same run; prints each median and their ratio. Run inside the device sandbox.
#include <kv_ioctl_defs.h>
#include <os/os_device.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// What the OS layer sends for this request: its header (56 bytes) and the 4-byte record.
constexpr size_t kMessage = 60;

// Median over `rounds` of the mean time of `iterations` calls, in nanoseconds.
double median(const std::function<bool()> &fn, int rounds, int iterations) {
    std::vector<double> ns;
    for (int r = 0; r < rounds; r++) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < iterations; i++) {
            if (!fn()) return -1;
        }
        auto t1 = std::chrono::steady_clock::now();
        ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / iterations);
    }
    std::sort(ns.begin(), ns.end());
    return ns[ns.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    const int iterations = argc > 1 ? std::max(1, atoi(argv[1])) : 20000;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return 1;
    pid_t echo = fork();
    if (echo == 0) {
        close(sv[0]);
        char buf[kMessage];
        for (;;) {
            ssize_t n = read(sv[1], buf, sizeof buf);
            if (n <= 0 || write(sv[1], buf, static_cast<size_t>(n)) != n) _exit(0);
        }
    }
    close(sv[1]);

    int fd = os_open(KV_SYS_DEVICE_PATH, O_RDWR);
    if (fd < 0) {
        fprintf(stderr, "kernel_bench: cannot open %s (is the kernel service running? use sim/run)\n", KV_SYS_DEVICE_PATH);
        kill(echo, SIGKILL);
        return 1;
    }
    auto ioctlOnce = [fd] {
        uint32_t conf = 0;
        return os_ioctl(fd, KV_IOC_SYS_GET_CONF, &conf) == 0;
    };
    auto rawOnce = [&] {
        char buf[kMessage] = {1};
        return write(sv[0], buf, sizeof buf) == static_cast<ssize_t>(sizeof buf) &&
               read(sv[0], buf, sizeof buf) == static_cast<ssize_t>(sizeof buf);
    };
    // Warm both paths (the first request connects this thread to the service).
    median(ioctlOnce, 1, 1000);
    median(rawOnce, 1, 1000);
    const double ioctlNs = median(ioctlOnce, 5, iterations);
    const double rawNs = median(rawOnce, 5, iterations);
    os_close(fd);
    kill(echo, SIGKILL);
    waitpid(echo, nullptr, 0);
    if (ioctlNs < 0 || rawNs < 0) {
        fprintf(stderr, "kernel_bench: a request failed\n");
        return 1;
    }
    printf("control ioctl round trip: %.0f ns, raw socket round trip: %.0f ns, ratio %.2f\n", ioctlNs, rawNs,
           ioctlNs / rawNs);
    return 0;
}
