// kvhals: lists the hardware services the broker has registered, with their processes.
#include <cstdio>

#include <hwbinder/HwServiceRegistry.h>
#include <hwbinder/ProcessState.h>

int main() {
    using namespace android::hardware;
    if (!ProcessState::self()->isConnected()) {
        fprintf(stderr, "kvhals: no hardware-binder broker\n");
        return 1;
    }
    auto services = registry::listServiceInfo();
    printf("%-8s %s\n", "PID", "NAME");
    for (auto& s : services) printf("%-8d %s\n", static_cast<int>(s.pid), s.name.c_str());
    return 0;
}
