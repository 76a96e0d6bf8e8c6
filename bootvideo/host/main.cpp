// The boot host: loads the boot-video library as the device's boot does, optionally runs
// its set-up, plays the boot video and waits until the run is over.
//   kvbootvideo [-s] [PATH [INTERVAL_MS]]     -s: run SetBootVideo first
// Exit status: 0 when the video played, 1 when it could not, 2 when the library is missing.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

int main(int argc, char** argv) {
    bool setUp = false;
    int arg = 1;
    if (arg < argc && strcmp(argv[arg], "-s") == 0) {
        setUp = true;
        arg++;
    }
    const char* path = arg < argc ? argv[arg++] : "";
    int interval = arg < argc ? atoi(argv[arg++]) : 0;

    void* lib = dlopen("/vendor/lib/lib_bootreel.so", RTLD_NOW);
    if (lib == nullptr) {
        fprintf(stderr, "kvbootvideo: %s\n", dlerror());
        return 2;
    }
    typedef int (*StartFn)(const char*, int, void*);
    typedef void (*SetUpFn)();
    StartFn start = reinterpret_cast<StartFn>(dlsym(lib, "StartBootVideo"));
    SetUpFn setBootVideo = reinterpret_cast<SetUpFn>(dlsym(lib, "_ZN7android12SetBootVideoEv"));
    if (start == nullptr || setBootVideo == nullptr) {
        fprintf(stderr, "kvbootvideo: the library lacks its entry points\n");
        return 2;
    }
    if (setUp) setBootVideo();
    int result = start(path, interval, nullptr);
    printf("kvbootvideo: StartBootVideo returned %d\n", result);
    fflush(stdout);
    // The library's threads may still be finishing; the run is over.
    _exit(result == 0 ? 0 : 1);
}
