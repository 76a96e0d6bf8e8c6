// Simulated physical memory: each allocation is a memfd at a fake, page-aligned physical
// address from 0x80000000 up (high addresses, as 32-bit code sees media memory), so every
// map of one range shares its bytes.
#include "internal.h"

#include <simkernel/sim_remote.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

namespace simkernel {
namespace {

constexpr uint64_t kBase = 0x80000000ull;
constexpr uint64_t kEnd = 0x100000000ull;  // physical addresses stay 32-bit
constexpr size_t kDefaultLimit = 256u << 20;

struct Block {
    size_t size;
    int memfd;
};
struct Mapping {
    void *base;  // page-aligned start of the real mapping
    size_t length;
};

struct PhysMem {
    std::mutex mutex;  // guards everything below (and the memfds while they are mapped)
    std::map<uint64_t, Block> blocks;        // by physical address
    std::map<uintptr_t, Mapping> mappings;   // by the address map() returned
    size_t limit = kDefaultLimit;
    size_t inUse = 0;
};

PhysMem &physMem() {
    static PhysMem *p = new PhysMem;  // never destroyed: drivers may free while the process exits
    return *p;
}
// Made as the library loads, before threads use it (its first use then races nobody).
const bool g_bPhysMemMade = (physMem(), true);

}  // namespace

size_t detail::pageSize() {
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

namespace {
using detail::pageSize;
const bool g_bPageSizeMade = (pageSize(), true);

// Unmaps what map() returned at `addr`; false when it returned no such address.
bool unmapMapping(void *addr) {
    PhysMem &p = physMem();
    std::lock_guard<std::mutex> lock(p.mutex);
    auto it = p.mappings.find(reinterpret_cast<uintptr_t>(addr));
    if (it == p.mappings.end()) return false;
    ::munmap(it->second.base, it->second.length);
    p.mappings.erase(it);
    return true;
}

}  // namespace

namespace physmem {

uint64_t alloc(size_t size) {
    const size_t page = pageSize();
    if (size == 0 || size > SIZE_MAX - page) return 0;
    size = (size + page - 1) / page * page;
    int memfd = memfd_create("physmem", MFD_CLOEXEC);
    if (memfd < 0) return 0;
    if (ftruncate(memfd, static_cast<off_t>(size)) != 0) {
        ::close(memfd);
        return 0;
    }
    PhysMem &p = physMem();
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        if (size <= p.limit && p.inUse <= p.limit - size) {
            // First fit between the blocks, in address order.
            uint64_t at = kBase;
            for (const auto &[phys, block] : p.blocks) {
                if (phys - at >= size) break;
                at = phys + block.size;
            }
            if (kEnd - at >= size) {
                p.blocks[at] = {size, memfd};
                p.inUse += size;
                return at;
            }
        }
    }
    ::close(memfd);
    return 0;
}

void free(uint64_t phys) {
    PhysMem &p = physMem();
    int memfd = -1;
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        auto it = p.blocks.find(phys);
        if (it == p.blocks.end()) return;
        memfd = it->second.memfd;
        p.inUse -= it->second.size;
        p.blocks.erase(it);
    }
    // Mappings that are still in place keep the bytes, as the memfd's pages live on in them.
    ::close(memfd);
}

void *map(uint64_t phys, size_t size) {
    if (size == 0) return nullptr;
    if (remote::active()) {
        // The service's memory: its memfd, mapped here.
        remote::Writer w;
        w.put(phys);
        w.put(static_cast<uint32_t>(size));
        std::vector<uint8_t> out;
        int memfd = -1;
        if (!detail::client::control("physmem.map", w.bytes, &out, &memfd) || memfd < 0) return nullptr;
        remote::Reader r(out);
        uint64_t offset = 0;
        uint32_t lead = 0;
        r(offset, lead);
        void *base = r.ok ? ::mmap(nullptr, size + lead, PROT_READ | PROT_WRITE, MAP_SHARED, memfd, static_cast<off_t>(offset))
                          : MAP_FAILED;
        ::close(memfd);
        if (base == MAP_FAILED) return nullptr;
        void *addr = static_cast<char *>(base) + lead;
        detail::physAdopt(addr, base, size + lead);
        return addr;
    }
    PhysMem &p = physMem();
    std::lock_guard<std::mutex> lock(p.mutex);
    auto it = p.blocks.upper_bound(phys);
    if (it == p.blocks.begin()) return nullptr;
    --it;
    const uint64_t start = it->first;
    const Block &block = it->second;
    if (phys - start >= block.size || size > block.size - (phys - start)) return nullptr;
    // A range that does not start on a page is mapped from its page on.
    const size_t offset = static_cast<size_t>(phys - start);
    const size_t lead = offset % pageSize();
    void *base = ::mmap(nullptr, size + lead, PROT_READ | PROT_WRITE, MAP_SHARED, block.memfd,
                        static_cast<off_t>(offset - lead));
    if (base == MAP_FAILED) return nullptr;
    void *addr = static_cast<char *>(base) + lead;
    p.mappings[reinterpret_cast<uintptr_t>(addr)] = {base, size + lead};
    return addr;
}

void unmap(void *addr, size_t size) { unmapMapping(addr); }

bool isMapped(const void *addr) {
    PhysMem &p = physMem();
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.mappings.count(reinterpret_cast<uintptr_t>(addr)) != 0;
}

}  // namespace physmem

int SimDriver::munmap(void *addr, size_t len) {
    if (detail::caller().active) {
        user::unmap(addr, len);
        return 0;
    }
    return unmapMapping(addr) ? 0 : -EINVAL;
}

namespace detail {

bool physBacking(uint64_t phys, size_t size, int *memfd, uint64_t *offset, size_t *lead) {
    PhysMem &p = physMem();
    std::lock_guard<std::mutex> lock(p.mutex);
    auto it = p.blocks.upper_bound(phys);
    if (it == p.blocks.begin()) return false;
    --it;
    const uint64_t start = it->first;
    const Block &block = it->second;
    if (size == 0 || phys - start >= block.size || size > block.size - (phys - start)) return false;
    const size_t at = static_cast<size_t>(phys - start);
    *lead = at % pageSize();
    *offset = at - *lead;
    *memfd = fcntl(block.memfd, F_DUPFD_CLOEXEC, 0);
    return *memfd >= 0;
}

void physAdopt(void *addr, void *base, size_t length) {
    PhysMem &p = physMem();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.mappings[reinterpret_cast<uintptr_t>(addr)] = {base, length};
}

}  // namespace detail

namespace control {

void setPhysmemLimit(size_t bytes) {
    if (remote::forward("physmem.setLimit", static_cast<uint32_t>(bytes))) return;
    PhysMem &p = physMem();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.limit = bytes;
}

size_t physmemLimit() {
    if (auto r = remote::forward<uint32_t>("physmem.limit")) return *r;
    PhysMem &p = physMem();
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.limit;
}

size_t physmemInUse() {
    if (auto r = remote::forward<uint32_t>("physmem.inUse")) return *r;
    PhysMem &p = physMem();
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.inUse;
}

}  // namespace control

namespace {
void setLimit32(uint32_t bytes) { control::setPhysmemLimit(bytes); }
uint32_t limit32() { return static_cast<uint32_t>(control::physmemLimit()); }
uint32_t inUse32() { return static_cast<uint32_t>(control::physmemInUse()); }
const bool g_bound = [] {
    remote::bind("physmem.setLimit", &setLimit32);
    remote::bind("physmem.limit", &limit32);
    remote::bind("physmem.inUse", &inUse32);
    remote::registerControl("physmem.map", [](remote::Reader &in, remote::Writer &out) {
        uint64_t phys = 0, offset = 0;
        uint32_t size = 0;
        in(phys, size);
        size_t lead = 0;
        int memfd = -1;
        if (!in.ok || !detail::physBacking(phys, size, &memfd, &offset, &lead)) return;
        detail::replyFd() = memfd;
        out.put(offset);
        out.put(static_cast<uint32_t>(lead));
    });
    return true;
}();
}  // namespace
}  // namespace simkernel
