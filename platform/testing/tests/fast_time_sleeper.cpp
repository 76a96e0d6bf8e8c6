// A program that sleeps as a boot program does (usleep, nanosleep, sleep_for) and prints
// how long its own monotonic clock says that took, in milliseconds.
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char **argv) {
    int s32Rounds = argc > 1 ? atoi(argv[1]) : 10;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < s32Rounds; ++i) {
        usleep(200 * 1000);
        struct timespec stReq = {0, 200 * 1000 * 1000};
        nanosleep(&stReq, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    sleep(1);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    printf("%lld\n", static_cast<long long>(ms));
    return 0;
}
