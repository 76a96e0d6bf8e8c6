/*
 * The kernel service's messages (<simkernel/sim_remote.h>), as the OS device layer and the
 * service exchange them. Only the simulated kernel and its tests include this header.
 */
#ifndef SIMKERNEL_SIM_WIRE_H
#define SIMKERNEL_SIM_WIRE_H

#include <stddef.h>
#include <stdint.h>

namespace simkernel {
namespace detail {

// Messages on a connection to the service (SOCK_SEQPACKET): a header, then the payload;
// descriptors travel as SCM_RIGHTS. A client's thread sends a request and answers the
// service's requests for its memory until the reply comes.
namespace wire {
enum Type : uint32_t {
    Paths = 1,   // -> payload "mode path\n" per claimed path
    Open,        // payload path, a = flags -> token, descriptors: readiness eventfd, handle
    Close,       // token: the caller has closed its handle
    Ioctl,       // a = request, b = argument; payload the record -> the record
    Read,        // a = length -> data
    Write,       // payload data
    Mmap,        // a = length, b = prot | flags << 32, c = offset
    Munmap,      // a = address, b = length
    PollEvents,  // -> the readiness
    Control,     // a = name length; payload name + arguments -> result (+ a descriptor)
    Reply = 100,
    CopyFrom,    // a = address, b = length -> UserDone with the bytes
    CopyTo,      // a = address, payload the bytes -> UserDone
    MapUser,     // descriptor memfd, a = offset, b = length, c = lead -> UserDone address
    UnmapUser,   // a = address, b = length -> UserDone
    UserDone,
};
struct Header {
    uint32_t u32Type;
    int32_t s32Fd;
    int32_t s32Tid;
    uint32_t u32Reserved;
    uint64_t u64Token;
    uint64_t u64A;
    uint64_t u64B;
    uint64_t u64C;
    int64_t s64Result;  // replies: >= 0, or -errno
};
static_assert(sizeof(Header) == 56, "wire header");
static_assert(offsetof(Header, u64Token) == 16 && offsetof(Header, s64Result) == 48, "wire header");
constexpr size_t kMaxPayload = 128 * 1024;
constexpr size_t kMaxIo = 64 * 1024;  // per read or write request: longer ones are short
constexpr int kMaxFds = 2;

}  // namespace wire
}  // namespace detail
}  // namespace simkernel

#endif
