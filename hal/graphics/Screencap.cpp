// Screen capture: a snapshot of display 1's video, scaled and converted by the 2D engine
// into a 32-bit picture at the caller's physical address. Logs without a tag. The 2D copy
// helpers at the end log under the video-output module's tag.
#include "Screencap.h"

#include <cutils/properties.h>
#include <kv_mmz.h>
#include <kv_msp.h>
#include <kv_safestr.h>
#include <log/log.h>

#include <sys/time.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// Copies pictures by physical address with the 2D engine, in two separate paths. The capture path
// checks the request, brings up the display, acquires a snapshot frame, and has setTdeConvert pick
// the source format, build a conversion block if that format needs one, and run one begin, blit,
// end job. The frame goes back and the display is deinitialised afterwards, in reverse order. The
// copy path runs tde_memcpy and tde_memcpyex through tdeCopy, which keeps format and size
// unchanged. Both paths share one mutex, but each has its own engine-open flag.
constexpr uint32_t kMaxWidth = 1920;
constexpr uint32_t kMaxHeight = 1080;
// In bytes: the table below has 36 / 4 = 9 words, so one copy fills the media-memory block
// exactly.
constexpr uint32_t kCscSize = 36;
constexpr uint32_t kEndJobTimeoutMs = 50;
constexpr const char kCopyTag[] = "KvGalleryL_VideoBuffer";

// BT.709 limited-range YCbCr to RGB: input offsets, output offsets, then the R, G and B rows
// as 15-bit halves scaled by 1024, low half first.
const uint32_t g_au32CscParam[kCscSize / 4] = {
    0x86000600, 0x000007C0, 0, 0, 0x000004A8, 0x04A8072C, 0x7DDE7F26, 0x087304A8, 0,
};

std::atomic<bool> g_bCaptureDebug{false};  // once on, on until the process ends
std::mutex g_tdeOpenMutex;                 // guards both engine-open flags
bool g_bCaptureTdeOpened = false;
bool g_bCopyTdeOpened = false;

#define CAP_LOGE(...) __android_log_print(ANDROID_LOG_ERROR, nullptr, __VA_ARGS__)
#define CAP_LOGD(...) __android_log_print(ANDROID_LOG_DEBUG, nullptr, __VA_ARGS__)

// An unlisted format comes out as BUTT, for which needsConversion is false, so no conversion block
// is built and the blit's return code decides the outcome.
uint32_t sourceColorFormat(uint32_t u32PixelFormat) {
    switch (u32PixelFormat) {
    case KV_UNF_FORMAT_YUV_PACKAGE_UYVY:
    case KV_UNF_FORMAT_YUV_PACKAGE_YUYV:
        return KV_TDE2_COLOR_FMT_YCbCr422;
    case KV_UNF_FORMAT_YUV_SEMIPLANAR_420:
        return KV_TDE2_COLOR_FMT_JPG_420;
    case KV_UNF_FORMAT_YUV_SEMIPLANAR_422:
        return KV_TDE2_COLOR_FMT_MB_422;
    case KV_UNF_FORMAT_YUV_SEMIPLANAR_420_UV:
        return KV_TDE2_COLOR_FMT_MB_420;
    case KV_UNF_FORMAT_YUV_SEMIPLANAR_444:
        return KV_TDE2_COLOR_FMT_MB_444;
    default:
        return KV_TDE2_COLOR_FMT_BUTT;
    }
}

// True for the four semiplanar results of sourceColorFormat. For the packed YCbCr422 result and
// BUTT the conversion options stay zero and nothing is allocated.
bool needsConversion(uint32_t u32ColorFmt) {
    return u32ColorFmt == KV_TDE2_COLOR_FMT_MB_420 || u32ColorFmt == KV_TDE2_COLOR_FMT_JPG_420 ||
           u32ColorFmt == KV_TDE2_COLOR_FMT_MB_422 || u32ColorFmt == KV_TDE2_COLOR_FMT_MB_444;
}

// The conversion block in media memory; 0 when it could not be made.
uint32_t setTedOpt() {
    // The engine takes the coefficients by physical address, so the constant table cannot be used
    // where it lies in process memory.
    uint32_t u32Phy = KV_MMZ_New(kCscSize, 4, nullptr, "TDE_CSC");
    if (u32Phy == 0) {
        CAP_LOGE("call KV_MMZ_New failed %s  line=%d \n", __FUNCTION__, __LINE__);
        return 0;
    }
    // Only the CPU copy needs the mapping. Each failure from here on undoes what came before it: a
    // failed map deletes the block, a failed copy unmaps and then deletes it.
    void *pVir = KV_MMZ_Map(u32Phy, 0);
    if (pVir == nullptr) {
        CAP_LOGE("KV_MMZ_Map failed! csc_vir is null in %s %d\n", __FUNCTION__, __LINE__);
        KV_MMZ_Delete(u32Phy);
        return 0;
    }
    if (memcpy_s(pVir, kCscSize, g_au32CscParam, sizeof(g_au32CscParam)) != 0) {
        CAP_LOGE("memcpy csc_param failed");
        KV_MMZ_Unmap(u32Phy);
        KV_MMZ_Delete(u32Phy);
        return 0;
    }
    // Unmapping ends the CPU's view but keeps the allocation. The caller owns the returned address
    // and has to delete it once the job is over.
    KV_MMZ_Unmap(u32Phy);
    return u32Phy;
}

// The blit of the snapshot into the destination; 0 or -1.
int32_t setTdeConvert(const KV_UNF_VIDEO_FRAME_INFO_S &stFrame, const CaptureInfoData &stInfo, bool bDebug) {
    KV_TDE2_SURFACE_S stSrc;
    KV_TDE2_SURFACE_S stDst;
    KV_TDE2_RECT_S stSrcRect;
    KV_TDE2_RECT_S stDstRect;
    KV_TDE2_OPT_S stOpt;
    // Fields not set below must read as zero. The two rectangles are assigned whole, so they need
    // no clearing.
    std::memset(&stSrc, 0, sizeof(stSrc));
    std::memset(&stDst, 0, sizeof(stDst));
    std::memset(&stOpt, 0, sizeof(stOpt));

    uint32_t u32PixelFormat = stFrame.enPixelFormat;
    stSrc.u32PhyAddr = stFrame.u32YAddr;
    stSrc.enColorFmt = sourceColorFormat(u32PixelFormat);
    stSrc.u32Height = stFrame.u32Height;
    stSrc.u32Width = stFrame.u32Width;
    stSrc.u32Stride = stFrame.u32YStride;
    // UYVY holds luma and chroma in one plane, so its second address and stride stay zero from the
    // memset.
    if (u32PixelFormat != KV_UNF_FORMAT_YUV_PACKAGE_UYVY) {
        stSrc.u32CbCrPhyAddr = stFrame.u32CAddr;
        stSrc.u32CbCrStride = stFrame.u32CStride;
    }
    stSrcRect = {0, 0, stFrame.u32Width, stFrame.u32Height};

    stDst.u32PhyAddr = stInfo.u32PhyAddr;
    stDst.enColorFmt = KV_TDE2_COLOR_FMT_ARGB8888;
    stDst.u32Height = stInfo.u32Height;
    stDst.u32Width = stInfo.u32Width;
    // Four bytes a pixel with no padding: a width of 1920 gives 7680 bytes a row, so a 1080-line
    // picture needs 8294400 bytes at the caller's address.
    stDst.u32Stride = 4 * stInfo.u32Width;
    stDst.bAlphaMax255 = 1;
    stDstRect = {0, 0, stInfo.u32Width, stInfo.u32Height};

    // The source rectangle has the snapshot's size and the destination the requested one, so
    // scaling must be on for the two to differ.
    stOpt.bResize = 1;
    uint32_t u32Csc = 0;
    if (needsConversion(stSrc.enColorFmt)) {
        // Made before any job is begun, so a failed allocation can return at once with nothing to
        // cancel.
        u32Csc = setTedOpt();
        if (u32Csc == 0) {
            CAP_LOGE("set_tde_convert failed Ret = %08x\r", -1);
            return -1;
        }
        stOpt.bCscUserEnable = 1;
        stOpt.bCscParamReload = 1;
        stOpt.u32CscParamAddr = u32Csc;
        stOpt.u32CscParamSize = kCscSize;
    }

    if (bDebug) CAP_LOGD("setTdeConvert u32phyaddress = 0x%-8x ", stInfo.u32PhyAddr);
    {
        // Test and open happen under one lock, so two captures cannot both open the engine. The
        // flag rises only on success: after a failed open this capture still goes on to BeginJob,
        // and the next one tries the open again.
        std::lock_guard<std::mutex> g(g_tdeOpenMutex);
        if (!g_bCaptureTdeOpened) {
            int32_t s32Open = KV_TDE2_Open();
            CAP_LOGD("setTdeConvert KV_TDE2_Open :s32Ret = %d ", s32Open);
            if (s32Open == 0) g_bCaptureTdeOpened = true;
        }
    }

    int32_t s32Result = 0;
    KV_TDE_HANDLE s32Job = KV_TDE2_BeginJob();
    if (bDebug) CAP_LOGD("setTdeConvert KV_TDE2_BeginJob :handle = %d ", s32Job);
    // A usable handle is positive. From here on failures are kept in s32Result instead of
    // returning, so that the conversion block is deleted on each path.
    if (s32Job <= 0) {
        CAP_LOGE("set_tde_convert failed Ret = %08x\r", s32Job);
        s32Result = -1;
    } else {
        int32_t s32Ret = KV_TDE2_Bitblit(s32Job, nullptr, nullptr, &stSrc, &stSrcRect, &stDst, &stDstRect, &stOpt);
        if (bDebug) CAP_LOGD("setTdeConvert KV_TDE2_Bitblit :s32Ret = 0x%x ", s32Ret);
        if (s32Ret != KV_SUCCESS) {
            CAP_LOGE("set_tde_convert failed Ret = %08x\r", s32Ret);
            // A job whose blit failed is cancelled, never ended.
            int32_t s32Cancel = KV_TDE2_CancelJob(s32Job);
            if (s32Cancel != KV_SUCCESS) CAP_LOGE("KV_TDE2_CancelJob failed Ret = %08x\r", s32Cancel);
            s32Result = -1;
        } else {
            if (bDebug) CAP_LOGD("u32TdeOutWidth = %d, u32TdeOutHeight = %d ", stInfo.u32Width, stInfo.u32Height);
            s32Ret = KV_TDE2_EndJob(s32Job, KV_FALSE, KV_TRUE, kEndJobTimeoutMs);
            if (s32Ret != KV_SUCCESS) {
                CAP_LOGE("set_tde_convert failed Ret = %08x\r", s32Ret);
                s32Result = -1;
            }
        }
    }
    // The job's options hold this block's address, so it is deleted only after the job was ended
    // or cancelled, or never began.
    if (u32Csc != 0) KV_MMZ_Delete(u32Csc);
    return s32Result;
}

// Wall-clock microseconds for the debug timing. Seconds are widened to 64 bits before the
// multiplication, which would overflow a 32-bit value.
int64_t nowUs() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

}  // namespace

// Once the display is initialised, each exit deinitialises it, and an acquired frame is released
// whether or not the blit worked. A failed release is logged but does not change the result.
int32_t Screencap::screencapVideo(CaptureInfoData stInfo) {
    char szValue[PROPERTY_VALUE_MAX] = {0};
    property_get("display.capture.debug", szValue, "false");
    int64_t s64Start = 0;
    if (std::strcmp(szValue, "true") == 0) g_bCaptureDebug = true;
    // One local copy serves the whole capture, so the cost is printed only if the start time was
    // taken, even when another thread raises the flag midway.
    bool bDebug = g_bCaptureDebug;
    if (bDebug) s64Start = nowUs();

    // Each side is checked on its own, so 1920 by 1080 passes but 1080 by 1920 does not. Nothing
    // has been initialised yet, so nothing needs undoing.
    if (stInfo.u32Width > kMaxWidth || stInfo.u32Height > kMaxHeight) {
        CAP_LOGE("Timing > 1920*1080,not support capture screen!!");
        return -1;
    }
    if (bDebug) CAP_LOGD("captureInfoRect [Width = %d . Height = %d]", stInfo.u32Width, stInfo.u32Height);

    int32_t s32Ret = KV_UNF_DISP_Init();
    if (s32Ret != KV_SUCCESS) {
        CAP_LOGE("call KV_UNF_DISP_Init failed, Ret=%#x.\n", s32Ret);
        return -1;
    }
    if (stInfo.u32CaptureMode != 0 && stInfo.u32CaptureMode != 2) {
        CAP_LOGE("capture mode unsupported yet type=%d", stInfo.u32CaptureMode);
        KV_UNF_DISP_DeInit();
        return -1;
    }
    // Only modes 0 and 2 get here; mode 0 sets the last field to 1 and mode 2 sets it to 0. The
    // blit later uses the size reported in the acquired frame, not this one.
    KV_UNF_DISP_SNAPSHOT_ATTR_S stAttr = {stInfo.u32Width, stInfo.u32Height, stInfo.u32CaptureMode == 0 ? 1u : 0u};
    s32Ret = KV_UNF_DISP_SetSnapShotAttr(KV_UNF_DISPLAY1, &stAttr);
    if (s32Ret != KV_SUCCESS) {
        CAP_LOGE("KV_UNF_DISP_SetSnapShotAttr fail %x", s32Ret);
        CAP_LOGE("acquire_snapshot frame info failed Ret = %08x\r", -1);
        KV_UNF_DISP_DeInit();
        return -1;
    }
    KV_UNF_VIDEO_FRAME_INFO_S stFrame;
    std::memset(&stFrame, 0, sizeof(stFrame));
    s32Ret = KV_UNF_DISP_AcquireSnapshot(KV_UNF_DISPLAY1, &stFrame);
    if (s32Ret != KV_SUCCESS) {
        CAP_LOGE("acquire_snapshot frame info failed Ret = %08x\r", s32Ret);
        KV_UNF_DISP_DeInit();
        return -1;
    }

    int32_t s32Result = setTdeConvert(stFrame, stInfo, bDebug);

    // The engine reads the frame's planes by physical address, so the frame must stay acquired
    // until the blit is over.
    s32Ret = KV_UNF_DISP_ReleaseSnapshot(KV_UNF_DISPLAY1, &stFrame);
    if (s32Ret != KV_SUCCESS) CAP_LOGE("snapshot_release failed Ret = %08x\r", s32Ret);
    KV_UNF_DISP_DeInit();

    if (bDebug) CAP_LOGD("the cost time of capture_screen is %ld us ", static_cast<long>(nowUs() - s64Start));
    return s32Result;
}

// ---------------------------------------------------------------- 2D copies
namespace {

// Both surfaces share one description apart from the address, so source and destination must have
// the same stride, given in bytes. A failed open returns the engine's own negative code, later
// failures -1.
int tdeCopy(uint32_t u32DstAddr, uint32_t u32SrcAddr, uint32_t u32Width, uint32_t u32Height, uint32_t u32Stride) {
    int s32Init = tde_init();
    if (s32Init < 0) return s32Init;
    KV_TDE2_SURFACE_S stDst;
    KV_TDE2_SURFACE_S stSrc;
    std::memset(&stDst, 0, sizeof(stDst));
    std::memset(&stSrc, 0, sizeof(stSrc));
    stDst.u32PhyAddr = u32DstAddr;
    stDst.enColorFmt = KV_TDE2_COLOR_FMT_ARGB8888;
    stDst.u32Height = u32Height;
    stDst.u32Width = u32Width;
    stDst.u32Stride = u32Stride;
    stDst.bAlphaMax255 = 1;
    stSrc = stDst;
    stSrc.u32PhyAddr = u32SrcAddr;
    KV_TDE2_RECT_S stRect = {0, 0, u32Width, u32Height};
    KV_TDE2_OPT_S stOpt;
    std::memset(&stOpt, 0, sizeof(stOpt));
    stOpt.enAluCmd = 1;
    stOpt.stClipRect.u32Width = u32Width;
    stOpt.stClipRect.u32Height = u32Height;
    stOpt.bResize = 1;
    stOpt.u8GlobalAlpha = 255;
    stOpt.enOutAlphaFrom = 1;
    stOpt.enBlendCmd = 2;

    KV_TDE_HANDLE s32Job = KV_TDE2_BeginJob();
    if (s32Job == KV_ERR_TDE_NO_MEM) {
        __android_log_print(ANDROID_LOG_ERROR, kCopyTag, "Failed to KV_TDE_BeginJob error\n");
        return -1;
    }
    // The destination is both the first operand and the output. One rectangle serves all three
    // surfaces, so nothing is scaled although resizing is on.
    int32_t s32Ret = KV_TDE2_Bitblit(s32Job, &stDst, &stRect, &stSrc, &stRect, &stDst, &stRect, &stOpt);
    if (s32Ret != KV_SUCCESS) {
        __android_log_print(ANDROID_LOG_ERROR, kCopyTag, "Failed to KV_TDE2_Bitblit tde error code:0x%x!\n", s32Ret);
        KV_TDE2_CancelJob(s32Job);
        return -1;
    }
    s32Ret = KV_TDE2_EndJob(s32Job, KV_FALSE, KV_TRUE, 200);
    if (s32Ret != KV_SUCCESS) {
        __android_log_print(ANDROID_LOG_ERROR, kCopyTag, " Fail to KV_TDE2_EndJob. tde error code 0x%x\n", s32Ret);
        return -1;
    }
    // Success is reported only after this wait, so a return of 0 means the engine has said the
    // copy is done.
    s32Ret = KV_TDE2_WaitForDone(s32Job);
    if (s32Ret != KV_SUCCESS) {
        __android_log_print(ANDROID_LOG_ERROR, kCopyTag, "Failed to Wait For Done. tde error code:0x%x\n", s32Ret);
        return -1;
    }
    return 0;
}

}  // namespace

// Returns 1 when open and a negative code on failure, so callers must test for less than zero, not
// for nonzero. A failed open leaves the flag down and the next call tries again.
extern "C" int tde_init(void) {
    std::lock_guard<std::mutex> g(g_tdeOpenMutex);
    if (!g_bCopyTdeOpened) {
        int32_t s32Ret = KV_TDE2_Open();
        if (s32Ret < 0) return s32Ret;
        g_bCopyTdeOpened = true;
    }
    return g_bCopyTdeOpened ? 1 : 0;
}

extern "C" int tde_memcpy(uint32_t u32DstAddr, uint32_t u32SrcAddr, uint32_t u32Width, uint32_t u32Height,
                          uint32_t u32Stride) {
    return tdeCopy(u32DstAddr, u32SrcAddr, u32Width, u32Height, u32Stride);
}

// The pitch is in pixels here, while tde_memcpy takes bytes: a pitch of 1920 becomes a stride of
// 7680. The third argument is ignored.
extern "C" int tde_memcpyex(uint32_t u32DstAddr, uint32_t u32SrcAddr, uint32_t, uint32_t u32Width, uint32_t u32Height,
                            uint32_t u32Pitch) {
    return tdeCopy(u32DstAddr, u32SrcAddr, u32Width, u32Height, 4 * u32Pitch);
}
