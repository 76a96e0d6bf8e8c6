// kvdisplaymode WIDTH HEIGHT: gives the simulated display its active mode (as the panel
// would report it), so the boot's programs find a display to draw on.
#include <surfaceflinger/composer_control.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    const int width = argc == 3 ? atoi(argv[1]) : 0, height = argc == 3 ? atoi(argv[2]) : 0;
    if (width <= 0 || height <= 0) {
        fprintf(stderr, "usage: kvdisplaymode WIDTH HEIGHT\n");
        return 2;
    }
    if (!android::composer_control::setDisplayMode(width, height)) {
        fprintf(stderr, "kvdisplaymode: the composer refused %dx%d\n", width, height);
        return 1;
    }
    return 0;
}
