// The console's side of the shared command page: one request, then a poll every 100 ms
// until the middleware raises replyReady. The flags byte carries the order across the two
// processes: it is stored last (release) and loaded first (acquire).
#include "KvCmdDebug.h"

#include "KvFileParse.h"
#include "Printer.h"

#include <kv_safestr.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace android {

CmdSwapPage* g_pCmdSwapPage = static_cast<CmdSwapPage*>(MAP_FAILED);
const char* const g_pszCmdSwapPath = "/data/vendor/.tv";

namespace {

uint8_t loadFlags(const CmdSwapPage* pPage) { return __atomic_load_n(&pPage->stHeader.u8Flags, __ATOMIC_ACQUIRE); }
void storeFlags(CmdSwapPage* pPage, uint8_t u8Flags) {
    __atomic_store_n(&pPage->stHeader.u8Flags, u8Flags, __ATOMIC_RELEASE);
}

}  // namespace

// The fixed path itself, never through a link, and only a regular file; a shorter file
// (one this open just made, say) is extended to the whole page before it is mapped.
int KvCmdDebug::MapPage() {
    int s32Fd = open(g_pszCmdSwapPath, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0660);
    if (s32Fd < 0) {
        printf("can't open swap file %s, errno = %d\n", g_pszCmdSwapPath, errno);
        return -1;
    }
    struct stat st;
    if (fstat(s32Fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        printf("swap file %s is not a regular file\n", g_pszCmdSwapPath);
        close(s32Fd);
        return -1;
    }
    if (st.st_size < static_cast<off_t>(kCmdSwapPageBytes)) {
        if (ftruncate(s32Fd, static_cast<off_t>(kCmdSwapPageBytes)) != 0) {
            perror("extend swap file failed!\n");
            close(s32Fd);
            return -1;
        }
        printf("swap file %s held %lld bytes, extended to %u\n", g_pszCmdSwapPath, static_cast<long long>(st.st_size),
               static_cast<unsigned>(kCmdSwapPageBytes));
    }
    void* pMap = mmap(nullptr, kCmdSwapPageBytes, PROT_READ | PROT_WRITE, MAP_SHARED, s32Fd, 0);
    close(s32Fd);
    if (pMap == MAP_FAILED) {
        perror("map share memery failed!\n");
        return -1;
    }
    g_pCmdSwapPage = static_cast<CmdSwapPage*>(pMap);
    return 0;
}

int KvCmdDebug::UnmapPage() {
    if (g_pCmdSwapPage == MAP_FAILED) return 0;
    if (munmap(g_pCmdSwapPage, kCmdSwapPageBytes) != 0) {
        perror("munmap failed!\n");
        return -1;
    }
    g_pCmdSwapPage = static_cast<CmdSwapPage*>(MAP_FAILED);
    return 0;
}

int KvCmdDebug::CopyCmdToBuf(const char* pszCmd, const Parcel& request) {
    Parcel reply;
    if (g_pCmdSwapPage != MAP_FAILED) {
        CmdSwapPage* pPage = g_pCmdSwapPage;
        const uint8_t* pu8Request = request.data();
        size_t u32Size = request.dataSize();
        if (pu8Request == nullptr) {
            printf("requestData is the null\n");
            return -1;
        }
        if (u32Size > kCmdSwapPayloadMax) return -1;
        if (memcpy_s(pPage->au8Payload, kCmdSwapPayloadMax, pu8Request, u32Size) != 0) return -1;
        memset(pPage->stHeader.au8Reserved, 0, sizeof(pPage->stHeader.au8Reserved));
        uint32_t u32Announce = static_cast<uint32_t>(u32Size);
        memcpy(&pPage->stHeader.u32Size, &u32Announce, sizeof(u32Announce));
        storeFlags(pPage, kCmdRequestReady);
        for (;;) {
            struct timespec stNap = {0, 100 * 1000 * 1000};
            nanosleep(&stNap, nullptr);
            if ((loadFlags(pPage) & kCmdReplyReady) != 0) break;
        }
        uint32_t u32Reply = 0;
        memcpy(&u32Reply, &pPage->stHeader.u32Size, sizeof(u32Reply));
        if (u32Reply > kCmdSwapPayloadMax) {
            printf("reply size:%u too large, max:%u\n", u32Reply, static_cast<unsigned>(kCmdSwapPayloadMax));
            return -1;
        }
        // A copy: the printer reads a reply that no other process can change under it.
        if (reply.setData(pPage->au8Payload, u32Reply) != OK) return -1;
        reply.setDataPosition(0);
    }
    int32_t s32Status = reply.readInt32();
    if (s32Status != 0) {
        printf("request failure! ret:0x%x\n", static_cast<unsigned>(s32Status));
        return -1;
    }
    return FlushCmd(reply, pszCmd != nullptr ? pszCmd : "");
}

int KvCmdDebug::FlushCmd(const Parcel& reply, const std::string& strCmd) {
    if (m_pTables == nullptr) return -1;
    int s32Instruct = m_pTables->GetModInstruct(m_strSelectedModule);
    Printer printer(reply);
    std::string strFmt = m_pTables->GetCmdPrintFmt(s32Instruct, strCmd);
    Array<std::string> arrTags = m_pTables->GetCmdPrintTags(s32Instruct, strCmd);
    printer.Fmt(strFmt.c_str(), arrTags);
    printer.Flush();
    return 0;
}

}  // namespace android
