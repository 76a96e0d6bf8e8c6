// Test control of the overlay adapter stand-in: the journal of what each adapter was asked
// (with the identity of every buffer descriptor), injected results, the fences it hands out,
// and the descriptors it holds. Only tests (and test hosts) include this header.
// Across processes: when KV_OVERLAY_JOURNAL names a file, each request is also appended to it
// as one text line.
#ifndef OVERLAYADAPTER_OVERLAY_CONTROL_H
#define OVERLAYADAPTER_OVERLAY_CONTROL_H

#include <overlayadapter/OverlayAdapter.h>

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace overlayadapter {
namespace control {

enum class Op { Create, Destroy, Prepare, Queue, SetPosition, SetCrop, SetTransform };

// Which file a descriptor referred to when the adapter was given it.
struct FdIdentity {
    int fd = -1;
    bool valid = false;  // fstat succeeded
    uint64_t dev = 0;    // st_dev
    uint64_t ino = 0;    // st_ino
};
FdIdentity identify(int fd);

struct Request {
    uint64_t seq = 0;
    uint32_t adapter = 0;  // 1, 2, ... in construction order
    Op op = Op::Create;
    // Prepare:
    uint32_t flag = 0;
    int32_t layerId = 0;
    uint32_t adapterParam = 0;
    // Prepare and Queue: the buffer (absent: null)
    bool hasBuffer = false;
    int numFds = 0;
    int numInts = 0;
    std::vector<FdIdentity> fds;
    std::vector<int> ints;
    // SetPosition, SetCrop:
    OverlayRect rect{};
    // SetTransform:
    uint32_t transform = 0;
    // Queue: the fence handed back (-1: none) and its identity
    int32_t fence = -1;
    FdIdentity fenceIdentity;
    int32_t result = 0;
    bool injected = false;
    pid_t tid = 0;
};

std::vector<Request> journal();
std::vector<Request> requests(Op op);
void clearJournal();

// The next `count` requests of `op` answer `result` (a Queue then hands back no fence).
void failNext(Op op, int32_t result, unsigned count = 1);
void clearInjections();

enum class FenceMode {
    None,       // QueueBuffer hands back -1
    Signalled,  // a fence that is already signalled (readable) (default)
    Pending,    // a fence that becomes readable at signalFences() or when its adapter goes
};
void setFenceMode(FenceMode mode);
// Signals every pending fence; returns how many.
size_t signalFences();

// Descriptors the adapter library itself holds now (pending fences' write ends).
size_t openDescriptors();
size_t liveAdapters();
// Of the fences handed out so far, how many are still open in this process (their number
// still refers to the same pipe).
size_t fencesStillOpen();

// Back to a freshly loaded library: journal, injections, fence mode; pending fences signalled.
void reset();

}  // namespace control
}  // namespace overlayadapter

#endif
