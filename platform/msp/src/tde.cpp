// The 2D engine: jobs of blits; a job whose blit failed is cancelled, not ended.
#include "msp_internal.h"

#include <algorithm>

using msp::detail::Entry;
using msp::detail::ptrArg;
using msp::detail::Sdk;
using msp::detail::sdk;

namespace {

// Bounds how many finished handles WaitForDone can still recognise; the oldest are dropped first.
constexpr size_t kEndedJobsKept = 64;
// Upper limit on the conversion bytes copied for each blit, whatever size the caller states.
constexpr uint32_t kMaxCscBytes = 256;

bool validSurface(const KV_TDE2_SURFACE_S &s) {
    return s.u32PhyAddr != 0 && s.u32Width != 0 && s.u32Height != 0 && s.u32Stride != 0;
}

// Negative positions are refused before the conversion to unsigned. The sums use 64 bits because 1
// + 0xffffffff would wrap to 0 in 32 bits and pass. On a 1280 wide surface, x 100 with width 1180
// just fits and 1181 does not.
bool rectInside(const KV_TDE2_RECT_S &r, const KV_TDE2_SURFACE_S &s) {
    if (r.s32Xpos < 0 || r.s32Ypos < 0 || r.u32Width == 0 || r.u32Height == 0) return false;
    return uint64_t(r.s32Xpos) + r.u32Width <= s.u32Width && uint64_t(r.s32Ypos) + r.u32Height <= s.u32Height;
}

}  // namespace

extern "C" {

int32_t KV_TDE2_Open(void) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_TDE2_Open", {});
    int32_t st;
    if (e.injected(&st)) return e.done(st);
    ++s.tdeOpen;
    return e.done(KV_SUCCESS);
}

// The return value carries either the new handle or an error status, so no handle may be 0 or
// negative.
KV_TDE_HANDLE KV_TDE2_BeginJob(void) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_TDE2_BeginJob", {});
    if (s.tdeOpen == 0) {
        e.breach("engine not open");
        return e.done(KV_ERR_TDE_NO_MEM);
    }
    int32_t st;
    if (e.injected(&st)) return e.done(st);
    // Starts again at 1 once the counter is not positive.
    if (s.nextJob <= 0) s.nextJob = 1;
    KV_TDE_HANDLE h = s.nextJob++;
    s.jobs[h] = {};
    return e.done(h);
}

// Checks a blit and records its arguments without moving pixels. Once the job is found, every
// failure marks it, and that mark stays until the job is ended or cancelled.
int32_t KV_TDE2_Bitblit(KV_TDE_HANDLE s32Handle, const KV_TDE2_SURFACE_S *pstBackGround,
                        const KV_TDE2_RECT_S *pstBackGroundRect, const KV_TDE2_SURFACE_S *pstForeGround,
                        const KV_TDE2_RECT_S *pstForeGroundRect, const KV_TDE2_SURFACE_S *pstDst,
                        const KV_TDE2_RECT_S *pstDstRect, const KV_TDE2_OPT_S *pstOpt) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_TDE2_Bitblit",
            {static_cast<uint32_t>(s32Handle), ptrArg(pstBackGround), ptrArg(pstBackGroundRect), ptrArg(pstForeGround),
             ptrArg(pstForeGroundRect), ptrArg(pstDst), ptrArg(pstDstRect), ptrArg(pstOpt)});
    e.record("pstBackGround", pstBackGround, sizeof(KV_TDE2_SURFACE_S));
    e.record("pstBackGroundRect", pstBackGroundRect, sizeof(KV_TDE2_RECT_S));
    e.record("pstForeGround", pstForeGround, sizeof(KV_TDE2_SURFACE_S));
    e.record("pstForeGroundRect", pstForeGroundRect, sizeof(KV_TDE2_RECT_S));
    e.record("pstDst", pstDst, sizeof(KV_TDE2_SURFACE_S));
    e.record("pstDstRect", pstDstRect, sizeof(KV_TDE2_RECT_S));
    e.record("pstOpt", pstOpt, sizeof(KV_TDE2_OPT_S));
    auto job = s.jobs.find(s32Handle);
    if (job == s.jobs.end()) {
        e.breach("no such job");
        return e.done(KV_ERR_TDE_INVALID_HANDLE);
    }
    // All failures below go through this helper, so none can return without marking the job. It
    // needs a valid job, which is why the handle is checked first.
    auto fail = [&](int32_t status) {
        job->second.blitFailed = true;
        return e.done(status);
    };
    // The conversion block is the caller's only until the job ends: keep what it held now.
    if (pstOpt && pstOpt->bCscUserEnable && pstOpt->u32CscParamAddr && s.physicalReader) {
        // A stated size of 1000 bytes reads 256; a size of 40 reads 40.
        uint32_t size = std::min(pstOpt->u32CscParamSize, kMaxCscBytes);
        std::vector<uint8_t> bytes(size);
        // Recorded only when the reader succeeds, so a failed read leaves no zero bytes that look
        // like real data. It runs before the checks below, so a refused blit has its block
        // recorded too.
        if (size && s.physicalReader(pstOpt->u32CscParamAddr, bytes.data(), size)) e.recordBytes("csc", bytes);
    }
    if (!pstForeGround || !pstForeGroundRect || !pstDst || !pstDstRect || !pstOpt) return fail(KV_ERR_TDE_NULL_PTR);
    // The background is optional, but its surface and rectangle come together: the negations
    // reduce both pointers to true or false, and one without the other is refused.
    if (!pstBackGround != !pstBackGroundRect) return fail(KV_ERR_TDE_NULL_PTR);
    if (!validSurface(*pstForeGround) || !validSurface(*pstDst) || (pstBackGround && !validSurface(*pstBackGround)))
        return fail(KV_ERR_TDE_INVALID_PARA);
    if (!rectInside(*pstForeGroundRect, *pstForeGround) || !rectInside(*pstDstRect, *pstDst) ||
        (pstBackGround && !rectInside(*pstBackGroundRect, *pstBackGround)))
        return fail(KV_ERR_TDE_INVALID_PARA);
    if (pstOpt->bCscUserEnable && (pstOpt->u32CscParamAddr == 0 || pstOpt->u32CscParamSize == 0))
        return fail(KV_ERR_TDE_INVALID_PARA);
    int32_t st;
    // An injected failure marks the job just as a real one does, so the caller's cancel path can
    // be tested.
    if (e.injected(&st)) return fail(st);
    return e.done(KV_SUCCESS);
}

// Finishes the job at once. The sync, block and timeout arguments are recorded but cause no wait.
int32_t KV_TDE2_EndJob(KV_TDE_HANDLE s32Handle, KV_BOOL bSync, KV_BOOL bBlock, uint32_t u32TimeOut) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_TDE2_EndJob", {static_cast<uint32_t>(s32Handle), bSync, bBlock, u32TimeOut});
    auto job = s.jobs.find(s32Handle);
    if (job == s.jobs.end()) {
        e.breach("no such job");
        return e.done(KV_ERR_TDE_INVALID_HANDLE);
    }
    // Noted as a breach, yet the job still ends like any other.
    if (job->second.blitFailed) e.breach("job ended after a failed blit (it must be cancelled)");
    int32_t st;
    // A failed end leaves nothing to cancel: the job is gone either way.
    s.jobs.erase(job);
    // Lets WaitForDone tell a finished job from an unknown one, even when the end itself is made
    // to fail below.
    s.endedJobs.push_back(s32Handle);
    while (s.endedJobs.size() > kEndedJobsKept) s.endedJobs.pop_front();
    if (e.injected(&st)) return e.done(st);
    return e.done(KV_SUCCESS);
}

// Drops the job without listing it as ended, so a later WaitForDone does not know its handle.
// Unlike EndJob, an injected failure returns before the erase and the job remains to be cancelled
// again.
int32_t KV_TDE2_CancelJob(KV_TDE_HANDLE s32Handle) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_TDE2_CancelJob", {static_cast<uint32_t>(s32Handle)});
    auto job = s.jobs.find(s32Handle);
    if (job == s.jobs.end()) {
        e.breach("no such job");
        return e.done(KV_ERR_TDE_INVALID_HANDLE);
    }
    int32_t st;
    if (e.injected(&st)) return e.done(st);
    s.jobs.erase(job);
    return e.done(KV_SUCCESS);
}

// Never blocks, since a job is complete as soon as EndJob lists it.
int32_t KV_TDE2_WaitForDone(KV_TDE_HANDLE s32Handle) {
    Sdk &s = sdk();
    std::lock_guard<std::mutex> lock(s.mutex);
    Entry e(s, "KV_TDE2_WaitForDone", {static_cast<uint32_t>(s32Handle)});
    if (s.tdeOpen == 0) {
        e.breach("engine not open");
        return e.done(KV_ERR_TDE_DEV_NOT_OPEN);
    }
    // A job begun but not ended is an invalid operation; a cancelled or unknown handle is invalid.
    // So is one pushed out of the list: after 65 ended jobs the first is forgotten.
    if (std::find(s.endedJobs.begin(), s.endedJobs.end(), s32Handle) == s.endedJobs.end())
        return e.done(s.jobs.count(s32Handle) ? KV_ERR_TDE_INVALID_OPT : KV_ERR_TDE_INVALID_HANDLE);
    int32_t st;
    if (e.injected(&st)) return e.done(st);
    return e.done(KV_SUCCESS);
}

}  // extern "C"
