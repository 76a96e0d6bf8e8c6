// The simulated device's kernel: serves the drivers of /vendor/lib/simkernel/ to every
// process of the device on /dev/socket/kv_kernel.
#include <simkernel/sim_remote.h>

int main() { return simkernel::remote::serve() ? 0 : 1; }
