// Test control of the drawing surface stand-in (never included by the system's code):
// a journal of every call with its record fields, and injected failures. Process-wide.
#pragma once

#include <lurgles/LurGLDrawSurface.h>

#include <sys/types.h>

#include <string>
#include <vector>

namespace lurgles {
namespace control {

struct Call {
    std::string strOp;     // the call's name without "Lur": "DrawRect", "RefreshOnSrceen", "Init", ...
    pid_t tid = 0;         // thread that made it
    int s32Result = 0;
    int s32Flag = 0;       // first argument of the drawing calls; Init's flags; the font size
    TagLurRectInfo stRect{};    // bitmap destination, text or rectangle, rounded shape (x y extents)
    TagLurRectInfo stSrc{};     // bitmap source rectangle
    int32_t s32Format = 0;      // bitmap format
    TagLurColorRGBA stColor{};  // rectangle, rounded shape or text colour
    std::string strText;        // text drawn (characters below 0x80 as they are, others as '?')
    int32_t s32TextCount = 0;
    int32_t s32TextSize = 0;
    std::string strPath;        // font path
};

std::vector<Call> journal();
std::vector<Call> journal(const std::string &strOp);
void clearJournal();
// The next `count` calls of `op` (as in Call::strOp) fail with `error` without drawing.
void injectFailure(const std::string &strOp, int count, int error);
// Clears the journal and every injection.
void reset();

}  // namespace control
}  // namespace lurgles
