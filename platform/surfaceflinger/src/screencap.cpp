// kvscreencap PATH: saves the composed screen of the running device as a PNG.
#include <surfaceflinger/composer_control.h>

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
    if (argc != 2 || argv[1][0] != '/') {
        fprintf(stderr, "usage: kvscreencap /absolute/path.png\n");
        return 2;
    }
    std::string error;
    if (!android::composer_control::compose(argv[1], &error)) {
        fprintf(stderr, "kvscreencap: %s\n", error.c_str());
        return 1;
    }
    printf("%s\n", argv[1]);
    return 0;
}
