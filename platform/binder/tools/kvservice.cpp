// kvservice: the binder service manager's names, in the manner of the platform's
// `service` tool.
//   kvservice [--vnd] list          every name with its interface and owning process
//   kvservice [--vnd] check NAME    whether NAME is registered (exit status 0 when it is)
#include <cstdio>
#include <cstring>

#include <binder/IBinder.h>
#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>
#include <utils/String8.h>

using namespace android;

namespace {
int usage() {
    fprintf(stderr, "usage: kvservice [--vnd] list | check NAME\n");
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    int i = 1;
    if (i < argc && strcmp(argv[i], "--vnd") == 0) {
        ProcessState::initWithDriver("/dev/vndbinder");
        i++;
    }
    if (i >= argc) return usage();
    sp<IServiceManager> sm = defaultServiceManager();
    if (sm == nullptr) {
        fprintf(stderr, "kvservice: no binder broker\n");
        return 1;
    }
    if (strcmp(argv[i], "list") == 0 && i + 1 == argc) {
        auto services = sm->listServiceInfo();
        printf("Found %zu services:\n", services.size());
        size_t n = 0;
        for (auto& s : services) {
            sp<IBinder> b = sm->checkService(s.name);
            String8 descriptor(b != nullptr ? b->getInterfaceDescriptor() : String16());
            printf("%zu\t%s: [%s] pid %d\n", n++, String8(s.name).string(), descriptor.string(),
                   static_cast<int>(s.pid));
        }
        return 0;
    }
    if (strcmp(argv[i], "check") == 0 && i + 2 == argc) {
        bool found = sm->checkService(String16(argv[i + 1])) != nullptr;
        printf("Service %s:%s\n", argv[i + 1], found ? " found" : " not found");
        return found ? 0 : 1;
    }
    return usage();
}
