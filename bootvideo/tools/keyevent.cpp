// kvkeyevent DEVICE CODE VALUE [CODE VALUE ...]: writes key events (each followed by a
// synchronisation report) as input_event records into an input event device, such as the
// FIFO that stands for the remote control's device on the simulated device. Waits up to
// 10 s for the device to have a reader. "sleep MS" in place of a pair pauses.
#include <fcntl.h>
#include <linux/input.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static bool put(int fd, unsigned short type, unsigned short code, int value) {
    struct input_event ev;
    memset(&ev, 0, sizeof(ev));
    gettimeofday(&ev.time, nullptr);
    ev.type = type;
    ev.code = code;
    ev.value = value;
    return write(fd, &ev, sizeof(ev)) == static_cast<ssize_t>(sizeof(ev));
}

int main(int argc, char **argv) {
    if (argc < 4 || argc % 2 != 0) {
        fprintf(stderr, "usage: kvkeyevent DEVICE CODE VALUE [CODE VALUE ...]\n");
        return 2;
    }
    int fd = -1;
    for (int i = 0; i < 200 && fd < 0; i++) {
        fd = open(argv[1], O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno != ENXIO) break;
        if (fd < 0) usleep(50000);
    }
    if (fd < 0) {
        fprintf(stderr, "kvkeyevent: %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    fcntl(fd, F_SETFL, 0);
    for (int i = 2; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "sleep") == 0) {
            usleep(static_cast<useconds_t>(atoi(argv[i + 1])) * 1000);
            continue;
        }
        if (!put(fd, EV_KEY, static_cast<unsigned short>(atoi(argv[i])), atoi(argv[i + 1])) ||
            !put(fd, EV_SYN, SYN_REPORT, 0)) {
            fprintf(stderr, "kvkeyevent: write: %s\n", strerror(errno));
            return 1;
        }
    }
    close(fd);
    return 0;
}
