/* Preloaded into the HAL host by cross-process tests so that the host's debug
 * messages reach its stderr (liblog prints from info up by default on a host). */
#include <android/log.h>

__attribute__((constructor)) static void kvtest_verbose_log(void) {
    __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
}
