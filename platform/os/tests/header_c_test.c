/* The OS device layer's header is a C header too. */
#include <os/os_device.h>

int os_device_header_compiles_as_c(void);
int os_device_header_compiles_as_c(void) {
    struct pollfd fds[1] = {{-1, POLLIN, 0}};
    return os_poll(fds, 1, 0);
}
