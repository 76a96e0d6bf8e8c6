// Log-file store switch. The store thread and its files come with the log-file store;
// until then a start is refused and a stop only checks who may stop and switches the
// device's store flag off.
#include <pthread.h>

#include "kv_log.h"

namespace {
// Serialises switching (and, with the store, parameter changes).
pthread_mutex_t g_stStoreMutex = PTHREAD_MUTEX_INITIALIZER;

int mpi_log_store_start() { return -1; }

int mpi_log_store_stop() { return mpi_log_store_enable(0); }
}  // namespace

extern "C" int kv_mpi_log_store(int s32Enable) {
    if (s32Enable != 0 && s32Enable != 1) {
        KV_ERR_COMMON("store log to file error.\n");
        return -1;
    }
    pthread_mutex_lock(&g_stStoreMutex);
    int s32Ret = 0;
    if (s32Enable == 1) {
        if (mpi_log_store_start() != 0) {
            KV_ERR_COMMON("call mpi_log_store_start failed.\n");
            s32Ret = -1;
        } else {
            KV_NOTICE_COMMON("enable store log to file.\n");
        }
    } else {
        // No store thread runs in this process: storing claimed elsewhere is not ours to stop.
        uint32_t u32Claimed = 0;
        if (mpi_log_get_status(nullptr, &u32Claimed) != 0) {
            KV_ERR_COMMON("check permission failed\n");
            s32Ret = -1;
        } else if (u32Claimed != 0) {
            KV_WARN_COMMON("You can't stop this!\n");
        } else if (mpi_log_store_stop() != 0) {
            KV_ERR_COMMON("call mpi_log_store_stop failed.\n");
            s32Ret = -1;
        } else {
            KV_NOTICE_COMMON("disable store log to file.\n");
        }
    }
    pthread_mutex_unlock(&g_stStoreMutex);
    return s32Ret;
}
