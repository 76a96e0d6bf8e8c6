/*
 * User proc: text entries under the kernel's proc tree, served by the library's single
 * proc worker thread.
 *
 * Callback rules. Show and command callbacks run on the worker thread only, one command
 * at a time, concurrently with their owners' threads (guard shared state yourself). A
 * callback may call KV_PROC_Printf and the other operations of the library, but it must
 * never call KV_SYS_DeInit or KV_SYS_Init: the worker is what the last KV_SYS_DeInit waits
 * for. The word table of a command callback is reused by the next command: copy what you
 * keep. A blocking callback delays every proc entry of the process.
 */
#ifndef KV_PROC_H
#define KV_PROC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KV_PROC_NAME_MAX 127
#define KV_PROC_WORD_COUNT 8
#define KV_PROC_WORD_LEN 128

typedef struct {
    uint8_t *pu8Buf;   /* the mapped show buffer */
    uint32_t u32Size;  /* its size in bytes */
    uint32_t u32Offset;/* first free byte; 0 when the callback is called */
} kvPROC_SHOW_BUFFER_S;

typedef int (*KV_PROC_SHOW_CALLBACK)(kvPROC_SHOW_BUFFER_S *pstBuf, void *pPrivData);
typedef int (*KV_PROC_COMMAND_CALLBACK)(kvPROC_SHOW_BUFFER_S *pstBuf, uint32_t u32Argc,
                                        char **ppszArgv, void *pPrivData);

typedef struct {
    const char *pszEntryName;      /* 1 to 127 characters */
    const char *pszDirName;        /* null: top of the user proc tree */
    KV_PROC_SHOW_CALLBACK pfnShowProc;
    KV_PROC_COMMAND_CALLBACK pfnCmdProc;
    void *pPrivData;               /* must stay valid until the entry is removed */
} KV_PROC_ENTRY_S;

int KV_PROC_AddDir(const char *pszName);
int KV_PROC_RemoveDir(const char *pszName);
int KV_PROC_AddEntry(uint32_t u32ModuleID, const KV_PROC_ENTRY_S *pstEntry);
int KV_PROC_RemoveEntry(uint32_t u32ModuleID, const KV_PROC_ENTRY_S *pstEntry);
int KV_PROC_Printf(kvPROC_SHOW_BUFFER_S *pstBuf, const char *pszFmt, ...)
    __attribute__((format(printf, 2, 3)));

int mpi_uproc_init(void);
int mpi_uproc_de_init(void);
int mpi_uproc_add_dir(const char *pszName);
int mpi_uproc_remove_dir(const char *pszName);
int mpi_uproc_add_entry(uint32_t u32ModuleID, const KV_PROC_ENTRY_S *pstEntry);
int mpi_uproc_remove_entry(uint32_t u32ModuleID, const KV_PROC_ENTRY_S *pstEntry);

#ifdef __cplusplus
}
static_assert(sizeof(kvPROC_SHOW_BUFFER_S) == 12, "show buffer record");
static_assert(sizeof(KV_PROC_ENTRY_S) == 20, "proc entry record");
#endif

#endif
