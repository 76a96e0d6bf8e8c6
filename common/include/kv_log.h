/*
 * SDK log front end. Levels 0 to 6 are filtered per module by the module table that the
 * log device shares with every process; lines "[level-module]:function[line]:text" go to
 * the log device or to the Android log (tag = module name). Until the front end is
 * started only FATAL to NOTICE are printed, on standard output.
 */
#ifndef KV_LOG_H
#define KV_LOG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KV_LOG_LEVEL_FATAL   0u
#define KV_LOG_LEVEL_ERROR   1u
#define KV_LOG_LEVEL_WARN    2u
#define KV_LOG_LEVEL_NOTICE  3u
#define KV_LOG_LEVEL_INFO    4u
#define KV_LOG_LEVEL_DEBUG   5u
#define KV_LOG_LEVEL_VERBOSE 6u
#define KV_LOG_LEVEL_MAX     6u

/* Module index of the library's own messages. */
#define KV_LOG_MODULE_COMMON 1u

/* Text of one message is cut to this many characters (a 192-byte buffer). */
#define KV_LOG_TEXT_MAX 191

int kv_log_out(uint32_t u32Level, uint32_t u32ModuleIdx, const char *pszFunc, int s32Line,
               const char *pszFmt, ...) __attribute__((format(printf, 5, 6)));
int log_print_to_buf(const char *pszFmt, ...) __attribute__((format(printf, 1, 2)));
int log_level_chk(uint32_t u32Level, uint32_t u32ModuleIdx);
int log_print_pos_get(uint32_t u32ModuleIdx);
uint64_t log_get_time_ms(void);

int kv_mpi_log_init(void);
int kv_mpi_log_de_init(void);
int kv_mpi_log_level_set(uint32_t u32ModuleIdx, uint32_t u32Level);
int kv_mpi_log_print_pos_set(uint32_t u32ModuleIdx, int s32Pos);
int kv_mpi_log_read(void *pBuf, uint32_t u32Size, uint32_t *pu32CopiedLen);
int mpi_log_buffer_read(void *pBuf, uint32_t u32Size, uint32_t *pu32CopiedLen, uint32_t *pu32Status);
int mpi_log_buffer_write(const char *pszLine, uint32_t u32Len);

/* Store-status requests of the log device (used by the log-file store). */
int mpi_log_get_status(uint32_t *pu32StoreActive, uint32_t *pu32StoreClaimed);
int mpi_log_store_enable(uint32_t u32Enable);
/* 1 starts storing the log device's text into files under /data/vendor/sdk/, 0 stops it;
 * only the process that started storing may stop it. */
int kv_mpi_log_store(int s32Enable);
/* Name of the store's files (no '/', fewer than 30 characters; default "log.txt") and
 * their size limit in MiB (2 to 30). */
int kv_mpi_set_logfile_param(const char *pszFileName, uint32_t u32SizeMiB);

#ifdef __cplusplus
}
#endif

#define KV_LOG_PRINT(level, fmt, ...) \
    kv_log_out((level), KV_LOG_MODULE_COMMON, __FUNCTION__, __LINE__, fmt, ##__VA_ARGS__)
#define KV_FATAL_COMMON(fmt, ...)   KV_LOG_PRINT(KV_LOG_LEVEL_FATAL, fmt, ##__VA_ARGS__)
#define KV_ERR_COMMON(fmt, ...)     KV_LOG_PRINT(KV_LOG_LEVEL_ERROR, fmt, ##__VA_ARGS__)
#define KV_WARN_COMMON(fmt, ...)    KV_LOG_PRINT(KV_LOG_LEVEL_WARN, fmt, ##__VA_ARGS__)
#define KV_NOTICE_COMMON(fmt, ...)  KV_LOG_PRINT(KV_LOG_LEVEL_NOTICE, fmt, ##__VA_ARGS__)
#define KV_INFO_COMMON(fmt, ...)    KV_LOG_PRINT(KV_LOG_LEVEL_INFO, fmt, ##__VA_ARGS__)
#define KV_DBG_COMMON(fmt, ...)     KV_LOG_PRINT(KV_LOG_LEVEL_DEBUG, fmt, ##__VA_ARGS__)
#define KV_VERBOSE_COMMON(fmt, ...) KV_LOG_PRINT(KV_LOG_LEVEL_VERBOSE, fmt, ##__VA_ARGS__)

#endif
