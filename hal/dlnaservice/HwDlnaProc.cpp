// The DLNA service's proc module: the renderer's texts and their entries in "kvdlna".
//
// Locks, outermost first:
//   g_procStartMutex  start and stop of the module (isProcStarted, u32ModeID, stEntry1 to
//                     stEntry4); held across the library's calls, KV_SYS_DeInit included,
//                     which waits for the proc worker. The show callbacks never take it.
//   g_procTextMutex   the texts, the rings and their indexes; a leaf: taken by the setters
//                     on the request threads and by the show callbacks on the library's proc
//                     worker, and nothing of the library is called while it is held. A show
//                     therefore prints whole texts.
#include "HwDlnaProc.h"

#include <kv_module.h>
#include <kv_proc.h>
#include <kv_safestr.h>
#include <kv_sys.h>

#include <android/log.h>

#include <stdarg.h>
#include <string.h>
#include <strings.h>

#include <mutex>

namespace vendor {
namespace korvane {
namespace hardware {
namespace hwdlnaservice {
namespace V1_0 {
namespace implementation {

namespace {

// Failures of the module go to the Android log with no tag.
#define DLNA_PROC_ERR(...) __android_log_print(ANDROID_LOG_ERROR, nullptr, __VA_ARGS__)
#define DLNA_PROC_INFO(...) __android_log_print(ANDROID_LOG_INFO, nullptr, __VA_ARGS__)

// One name serves the module registration, the proc directory and the pszDirName of each entry.
constexpr const char DIRNAME[] = "kvdlna";

std::mutex g_procStartMutex;
std::mutex g_procTextMutex;

// Guarded by g_procTextMutex.
char procURI[kDlnaUriMax + 1] = "None";
// Both texts read "None" until the first set. A null or empty set then leaves an empty line, not
// "None".
char procURIMetaData[kDlnaUriMax + 1] = "None";
// Static storage starts zeroed, so a slot not written yet is shown as a lone ",".
DLNA_DMC_ACTION_S pdact[kDlnaRingSlots];
// The slot the next action goes to, from 0 to 9. Once the ring has wrapped it is also the oldest
// action, which is why the show starts here.
uint32_t pdi = 0;
DLNA_PLAYER_MARK_S act[kDlnaRingSlots];
// Works for act as pdi does for pdact, and keeps its value when a new play empties the ring.
uint32_t ppi = 0;
// Not a ring: setKvPlayerTimer unrolls act into it, so index 0 is the oldest mark and no start
// index is needed.
DLNA_PLAYER_MARK_S act_old[kDlnaRingSlots];
DLNA_PLAYER_URL_S kvplayer_url;
DLNA_PLAYER_URL_S kvplayer_url_old;

// Guarded by g_procStartMutex.
uint32_t u32ModeID = 0;
// Becomes 1 only after the last entry is added. Until then a failed start undoes its own steps,
// and a stop does nothing.
int isProcStarted = 0;
// The library is handed the addresses of these records both to add and to remove an entry, so they
// have static storage and outlive the start call.
KV_PROC_ENTRY_S stEntry1;
KV_PROC_ENTRY_S stEntry2;
KV_PROC_ENTRY_S stEntry3;
KV_PROC_ENTRY_S stEntry4;

// Copies src cut to the capacity; false only when the copy itself fails (a cut is not a
// failure).
bool copyCut(char* pszDst, size_t szCap, const char* pszSrc) {
    // The count of szCap - 1 leaves room for the terminator and makes a long text a cut instead of
    // an error: a 32-byte field takes at most 31 characters. A null source is copied as empty.
    return strncpy_s(pszDst, szCap, pszSrc != nullptr ? pszSrc : "", szCap - 1) == EOK;
}

// KV_PROC_Printf without its messages: a full buffer keeps what fits.
int SVR_PROC_Printf(kvPROC_SHOW_BUFFER_S* pstBuf, const char* pszFmt, ...) __attribute__((format(printf, 2, 3)));
int SVR_PROC_Printf(kvPROC_SHOW_BUFFER_S* pstBuf, const char* pszFmt, ...) {
    // An offset at or past the size must stop here, because the unsigned subtraction below would
    // wrap to a huge free space.
    if (pstBuf == nullptr || pstBuf->pu8Buf == nullptr || pszFmt == nullptr || pstBuf->u32Offset >= pstBuf->u32Size) {
        return -1;
    }
    size_t szFree = pstBuf->u32Size - pstBuf->u32Offset;
    char* pszDst = reinterpret_cast<char*>(pstBuf->pu8Buf) + pstBuf->u32Offset;
    va_list ap;
    va_start(ap, pszFmt);
    // The count is one less than the space, so a line that is too long is cut and still
    // terminated.
    int s32Len = vsnprintf_s(pszDst, szFree, szFree - 1, pszFmt, ap);
    va_end(ap);
    if (s32Len < 0) {
        // A cut is reported as a negative result too, so the length is measured from what was
        // written. With 10 bytes free and a line of 20 characters, 9 are kept and the offset moves
        // by 9. The next call then has 1 byte free, can write nothing and returns -1.
        s32Len = static_cast<int>(strnlen(pszDst, szFree));
        if (s32Len == 0) return -1;
    }
    // The terminator is not counted, so the next text overwrites it and the buffer reads as one
    // string.
    pstBuf->u32Offset += static_cast<uint32_t>(s32Len);
    return 0;
}

int showURI(kvPROC_SHOW_BUFFER_S* pstBuf, void*) {
    std::lock_guard<std::mutex> lock(g_procTextMutex);
    SVR_PROC_Printf(pstBuf, "##############################URI#########################\n");
    SVR_PROC_Printf(pstBuf, "%s\n", procURI);
    return 0;
}

int showURIMetaData(kvPROC_SHOW_BUFFER_S* pstBuf, void*) {
    std::lock_guard<std::mutex> lock(g_procTextMutex);
    SVR_PROC_Printf(pstBuf, "###########################URIMetaData######################\n");
    SVR_PROC_Printf(pstBuf, "%s\n", procURIMetaData);
    return 0;
}

int showAction(kvPROC_SHOW_BUFFER_S* pstBuf, void*) {
    std::lock_guard<std::mutex> lock(g_procTextMutex);
    SVR_PROC_Printf(pstBuf, "###########################DMC Action######################\n");
    for (uint32_t i = 0; i < kDlnaRingSlots; ++i) {
        // Starts at the slot to be overwritten next and wraps once. After 11 actions from a fresh
        // process pdi is 1, so the slots are shown as 1 to 9, then 0, with the newest last.
        const DLNA_DMC_ACTION_S& st = pdact[(pdi + i) % kDlnaRingSlots];
        // The extension comes before the action, the reverse of their order in the record.
        SVR_PROC_Printf(pstBuf, "%s,%s\n", st.szExtend, st.szAction);
    }
    return 0;
}

int showPlayerTimer(kvPROC_SHOW_BUFFER_S* pstBuf, void*) {
    std::lock_guard<std::mutex> lock(g_procTextMutex);
    SVR_PROC_Printf(pstBuf, "###########################KvPlayer Time######################\n");
    SVR_PROC_Printf(pstBuf, "#old:\n");
    SVR_PROC_Printf(pstBuf, "%s,%s\n", kvplayer_url_old.szTimer, kvplayer_url_old.szUrl);
    // Plain array order is already oldest first here, while act below has to be read from ppi.
    for (const DLNA_PLAYER_MARK_S& st : act_old) SVR_PROC_Printf(pstBuf, "%s,%s\n", st.szTimer, st.szMark);
    SVR_PROC_Printf(pstBuf, "#new:\n");
    SVR_PROC_Printf(pstBuf, "%s,%s\n", kvplayer_url.szTimer, kvplayer_url.szUrl);
    for (uint32_t i = 0; i < kDlnaRingSlots; ++i) {
        const DLNA_PLAYER_MARK_S& st = act[(ppi + i) % kDlnaRingSlots];
        SVR_PROC_Printf(pstBuf, "%s,%s\n", st.szTimer, st.szMark);
    }
    return 0;
}

// Ties each entry record to its name, its show callback and the text logged when its removal
// fails.
struct EntryDesc {
    KV_PROC_ENTRY_S* pstEntry;
    const char* pszName;
    KV_PROC_SHOW_CALLBACK pfnShow;
    const char* pszRemoveText;
};
// The order is the order of adding. Both the undo of a failed start and the stop walk it
// backwards.
const EntryDesc g_astEntries[] = {
    {&stEntry1, "URI", showURI, "KV_PROC_RemoveEntry(u32ModeID, (KV_PROC_ENTRY_S*)(&stEntry1))"},
    {&stEntry2, "URIMetaData", showURIMetaData, "KV_PROC_RemoveEntry(u32ModeID, (KV_PROC_ENTRY_S*)(&stEntry2))"},
    {&stEntry3, "Action", showAction, "KV_PROC_RemoveEntry(u32ModeID, (KV_PROC_ENTRY_S*)(&stEntry3))"},
    {&stEntry4, "PlayerTimer", showPlayerTimer, "KV_PROC_RemoveEntry(u32ModeID, (KV_PROC_ENTRY_S*)(&stEntry4))"},
};
constexpr size_t kEntryCount = sizeof(g_astEntries) / sizeof(g_astEntries[0]);

// Under g_procStartMutex.
void removeEntryLocked(size_t i) {
    // Needs the module's id, so it must run before undoLocked sets u32ModeID to 0. A failure is
    // only logged, so that the remaining entries are still removed.
    int s32Ret = KV_PROC_RemoveEntry(u32ModeID, g_astEntries[i].pstEntry);
    if (s32Ret != 0) DLNA_PROC_ERR("%s fail:%d", g_astEntries[i].pszRemoveText, s32Ret);
}

// Removes the directory and the module and gives back the library's start. Under
// g_procStartMutex, with the start held.
void undoLocked() {
    // No step depends on the success of the one before: a failed removal is logged and the
    // library's start is still given back. The entries must already be gone.
    int s32Ret = KV_PROC_RemoveDir(DIRNAME);
    if (s32Ret != 0) DLNA_PROC_ERR("%s fail:%d", "KV_PROC_RemoveDir(DIRNAME)", s32Ret);
    s32Ret = KV_MODULE_UnRegister(u32ModeID);
    if (s32Ret != 0) DLNA_PROC_ERR("%s fail:%d", "KV_MODULE_UnRegister(u32ModeID)", s32Ret);
    KV_SYS_DeInit();
    // Cleared only now because the unregistering above needs the id.
    u32ModeID = 0;
    isProcStarted = 0;
}

}  // namespace

int KV_Proc_Init_extend(void) {
    std::lock_guard<std::mutex> lock(g_procStartMutex);
    // Starts are not counted: a repeated one takes no further start of the library, and a single
    // stop ends the module.
    if (isProcStarted == 1) {
        DLNA_PROC_INFO("kvdlna proc already init");
        return 0;
    }
    // Only a start that succeeded is given back: a failed one holds nothing.
    int s32Ret = KV_SYS_Init();
    if (s32Ret != 0) {
        DLNA_PROC_ERR("KV_SYS_Init return %d\n", s32Ret);
        u32ModeID = 0;
        isProcStarted = 0;
        return 0;
    }
    s32Ret = KV_MODULE_RegisterByName(DIRNAME, &u32ModeID);
    if (s32Ret != 0) {
        DLNA_PROC_ERR(" module %s  register id %d  fail", DIRNAME, static_cast<int>(u32ModeID));
        // Only the library's start is held at this point, with no module or directory to remove,
        // so undoLocked is not used.
        KV_SYS_DeInit();
        u32ModeID = 0;
        isProcStarted = 0;
        return 0;
    }
    s32Ret = KV_PROC_AddDir(DIRNAME);
    if (s32Ret != 0) {
        DLNA_PROC_ERR("KV_PROC_AddDir(\"%s\") return %d\n", DIRNAME, s32Ret);
        undoLocked();
        return 0;
    }
    for (size_t i = 0; i < kEntryCount; ++i) {
        KV_PROC_ENTRY_S* pstEntry = g_astEntries[i].pstEntry;
        // Wipes what an earlier run left. The fields not set below stay zero, which makes the
        // entries show-only.
        memset(pstEntry, 0, sizeof(*pstEntry));
        pstEntry->pszEntryName = g_astEntries[i].pszName;
        pstEntry->pszDirName = DIRNAME;
        pstEntry->pfnShowProc = g_astEntries[i].pfnShow;
        s32Ret = KV_PROC_AddEntry(u32ModeID, pstEntry);
        if (s32Ret != 0) {
            DLNA_PROC_ERR("SVR_PROC_AddEntry(\"%s\") return %d\n", g_astEntries[i].pszName, s32Ret);
            // Entry i was not added, so the removal begins at i - 1: a failure at i = 2 removes 1,
            // then 0. At i = 0 the test fails before the body runs, so the unsigned index is never
            // used after wrapping.
            for (size_t j = i; j-- > 0;) removeEntryLocked(j);
            undoLocked();
            return 0;
        }
    }
    isProcStarted = 1;
    return 0;
}

int KV_Proc_DeInit_extend(void) {
    std::lock_guard<std::mutex> lock(g_procStartMutex);
    // Without a completed start there is nothing to give back. Calling the library here would drop
    // a start that belongs to another user in the process.
    if (isProcStarted != 1) return 0;
    for (size_t j = kEntryCount; j-- > 0;) removeEntryLocked(j);
    undoLocked();
    return 0;
}

int setProcDMCAction_extend(const char* pszAction, const char* pszExtend) {
    std::lock_guard<std::mutex> lock(g_procTextMutex);
    DLNA_DMC_ACTION_S& st = pdact[pdi];
    // The slot keeps nothing of its previous occupant, whatever is written below.
    memset(&st, 0, sizeof(st));
    // A failed copy returns before pdi moves, so the next action takes the same slot.
    if (!copyCut(st.szAction, sizeof(st.szAction), pszAction)) {
        DLNA_PROC_ERR("hwdlnaproc: setProcDMCAction_extend, snprintf_s 1 fialed\n");
        return 0;
    }
    // A null extension is left as the empty string made by the memset.
    if (pszExtend != nullptr && !copyCut(st.szExtend, sizeof(st.szExtend), pszExtend)) {
        DLNA_PROC_ERR("hwdlnaproc: setProcDMCAction_extend, snprintf_s 2 fialed\n");
        return 0;
    }
    pdi = (pdi + 1) % kDlnaRingSlots;
    return 0;
}

int setProcDMCActionAppend_extend(const char* pszText) {
    std::lock_guard<std::mutex> lock(g_procTextMutex);
    // The slot written last is the one before pdi. At pdi 0 that is slot 9, chosen explicitly
    // because pdi - 1 would wrap.
    DLNA_DMC_ACTION_S& st = pdact[pdi == 0 ? kDlnaRingSlots - 1 : pdi - 1];
    // The text is joined in a local buffer, so a failed join leaves the stored action as it was.
    char szJoined[sizeof(st.szAction)];
    // At most 31, which keeps the room computed for the append from going below zero. "Seek" gives
    // 4 and leaves 27 characters; a full action leaves 0 and the append adds nothing.
    size_t szHave = strnlen(st.szAction, sizeof(st.szAction) - 1);
    if (strncpy_s(szJoined, sizeof(szJoined), st.szAction, szHave) != EOK ||
        strncat_s(szJoined, sizeof(szJoined), pszText != nullptr ? pszText : "", sizeof(szJoined) - 1 - szHave) != EOK) {
        DLNA_PROC_ERR("hwdlnaproc: setProcDMCActionAppend_extend, snprintf_s 1 fialed\n");
        return 0;
    }
    if (!copyCut(st.szAction, sizeof(st.szAction), szJoined)) {
        DLNA_PROC_ERR("hwdlnaproc: setProcDMCActionAppend_extend, snprintf_s 2 fialed\n");
    }
    return 0;
}

int setProcURI_extend(const char* pszUri) {
    std::lock_guard<std::mutex> lock(g_procTextMutex);
    // The array is one byte larger than the count, so a text of 2000 characters keeps its first
    // 1024 and is not an error.
    if (strncpy_s(procURI, sizeof(procURI), pszUri != nullptr ? pszUri : "", kDlnaUriMax) != EOK) {
        DLNA_PROC_ERR("hwdlnaproc: setProcURI_extend, strncpy_s fialed\n");
    }
    procURI[kDlnaUriMax] = '\0';
    return 0;
}

int setProcURIMetaData_extend(const char* pszMetaData) {
    std::lock_guard<std::mutex> lock(g_procTextMutex);
    if (strncpy_s(procURIMetaData, sizeof(procURIMetaData), pszMetaData != nullptr ? pszMetaData : "", kDlnaUriMax) !=
        EOK) {
        DLNA_PROC_ERR("hwdlnaproc: setProcURIMetaData_extend, strncpy_s fialed\n");
    }
    procURIMetaData[kDlnaUriMax] = '\0';
    return 0;
}

int setKvPlayerTimer(const char* pszValue, const char* pszTimer) {
    // strcasestr needs a real string, so null becomes empty before the search.
    if (pszValue == nullptr) pszValue = "";
    if (pszTimer == nullptr) pszTimer = "";
    std::lock_guard<std::mutex> lock(g_procTextMutex);
// Runs one copy and leaves the function with -1 when it fails, logging the step's number. The
// lock_guard releases the lock on that return.
#define DLNA_TIMER_STEP(n, ok)                                                      \
    do {                                                                            \
        if (!(ok)) {                                                                \
            DLNA_PROC_ERR("hwdlnaproc: setKvPlayerTimer, snprintf_s " #n " fialed\n"); \
            return -1;                                                              \
        }                                                                           \
    } while (0)

    // Found in any case and at any position in the value, not just at its start.
    if (strcasestr(pszValue, "playurl:") != nullptr) {
        // A new play: the current one becomes the previous one, its marks oldest first.
        DLNA_TIMER_STEP(1, copyCut(kvplayer_url_old.szUrl, sizeof(kvplayer_url_old.szUrl), kvplayer_url.szUrl));
        DLNA_TIMER_STEP(2, copyCut(kvplayer_url_old.szTimer, sizeof(kvplayer_url_old.szTimer), kvplayer_url.szTimer));
        // The current URL and timer may be overwritten only now that both have been saved as the
        // old ones.
        DLNA_TIMER_STEP(3, copyCut(kvplayer_url.szUrl, sizeof(kvplayer_url.szUrl), pszValue));
        DLNA_TIMER_STEP(4, copyCut(kvplayer_url.szTimer, sizeof(kvplayer_url.szTimer), pszTimer));
        uint32_t u32Out = 0;
        // Two passes unroll the ring. With ppi = 3, slots 3 to 9 go to act_old 0 to 6, and the
        // next loop puts slots 0 to 2 in 7 to 9.
        for (uint32_t i = ppi; i < kDlnaRingSlots; ++i, ++u32Out) {
            DLNA_TIMER_STEP(5, copyCut(act_old[u32Out].szMark, sizeof(act_old[u32Out].szMark), act[i].szMark));
            DLNA_TIMER_STEP(6, copyCut(act_old[u32Out].szTimer, sizeof(act_old[u32Out].szTimer), act[i].szTimer));
        }
        for (uint32_t i = 0; i < ppi; ++i, ++u32Out) {
            DLNA_TIMER_STEP(7, copyCut(act_old[u32Out].szMark, sizeof(act_old[u32Out].szMark), act[i].szMark));
            DLNA_TIMER_STEP(8, copyCut(act_old[u32Out].szTimer, sizeof(act_old[u32Out].szTimer), act[i].szTimer));
        }
        // The new play starts without marks. ppi can stay where it is, since all slots are now
        // empty and the show starts from ppi anyway.
        memset(act, 0, sizeof(act));
        return 0;
    }
    DLNA_PLAYER_MARK_S& st = act[ppi];
    DLNA_TIMER_STEP(9, copyCut(st.szMark, sizeof(st.szMark), pszValue));
    DLNA_TIMER_STEP(10, copyCut(st.szTimer, sizeof(st.szTimer), pszTimer));
    // Moves on only when both texts are written. The slot needs no clearing first, as both of its
    // fields are replaced.
    ppi = (ppi + 1) % kDlnaRingSlots;
    return 0;
#undef DLNA_TIMER_STEP
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace hwdlnaservice
}  // namespace hardware
}  // namespace korvane
}  // namespace vendor
