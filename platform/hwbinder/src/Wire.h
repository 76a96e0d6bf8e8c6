// Wire records of the hardware-binder transport (process <-> broker), shared by the
// library and the broker. Private to platform/hwbinder.
//
// Every message: MsgHeader, then u32Size payload bytes; u32Fds descriptors ride with it
// (SCM_RIGHTS, attached to the message's first byte). A transaction or reply payload:
//   TxnHeader | data (u32DataSize, padded to 8) | object offsets (u32 each, padded to 8) |
//   blob (u32BlobSize: each non-null buffer's bytes, then each native handle's ints, in
//   object order, each padded to 8)
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <sys/types.h>

#include <utils/Errors.h>
#include <utils/StrongPointer.h>

#include <hwbinder/HwBinderConstants.h>

namespace android {
namespace hardware {

class IBinder;
class Parcel;

namespace wire {

constexpr uint32_t kMagic = 0x3142484b;  // "KHB1"
constexpr uint32_t kProtocolVersion = 1;

// Process hello: the process serves direct channels (BR_DIRECT_ATTACH). Or-ed into u32Domain.
constexpr uint32_t kHelloDirect = 1u << 16;
constexpr uint32_t kHelloDomainMask = 0xffff;

enum Cmd : uint32_t {
    // process -> broker
    CMD_HELLO_PROCESS = 1,   // HelloBody; answered with BR_WELCOME
    CMD_HELLO_THREAD = 2,    // HelloBody
    CMD_ENTER_LOOPER = 3,    // no body: this thread serves the process's transactions
    CMD_TRANSACTION = 4,     // TxnHeader...; two-way answered by BR_REPLY, one-way by BR_COMPLETE
    CMD_REPLY = 5,           // TxnHeader... for the transaction on top of this thread (BR_COMPLETE if asked)
    CMD_ONEWAY_DONE = 6,     // no body: the one-way transaction on top of this thread is done
    CMD_RELEASE = 7,         // ReleaseBody: drop deliveries of a handle
    CMD_DIRECT_OPEN = 8,     // HandleBody: a direct channel to the handle's node; BR_DIRECT_CHANNEL
    CMD_DIRECT_REPLY = 9,    // TxnHeader... (u64Node: the channel) the reply to a direct call, to translate
    // broker -> process
    BR_WELCOME = 101,        // WelcomeBody
    BR_TRANSACTION = 102,    // TxnHeader... (u64Node: the target node's id in this process)
    BR_REPLY = 103,          // TxnHeader... (s32Status; no data unless OK)
    BR_COMPLETE = 104,       // StatusBody: a one-way transaction was accepted (or refused)
    BR_NODE_RELEASED = 105,  // NodeBody: remote references gone for deliveries counted so far
    BR_DEAD_BINDER = 106,    // HandleBody: the node of this handle has died
    BR_DIRECT_CHANNEL = 107, // ChannelBody (+ the caller's end when the channel is new)
    BR_DIRECT_ATTACH = 108,  // AttachBody + the owner's end: serve this channel
    // broker -> owner, on a direct channel
    BR_DIRECT_GRANT = 109,   // GrantBody: the caller may call this node on the channel
    BR_DIRECT_REVOKE = 110,  // GrantBody: ... no longer (its handle is gone)
};

// Calls served by the broker itself, sent as transactions to kBrokerHandle.
enum BrokerCall : uint32_t {
    SM_ADD = 1,          // cstring name, binder                       -> (status)
    SM_GET = 2,          // cstring name, int32 wait                   -> binder (nullable)
    SM_LIST = 3,         //                                            -> int32 n, n x (cstring name, int32 pid)
    SM_NOTIFY = 4,       // cstring fqName, cstring instance, binder   -> (status)
    DEATH_LINK = 5,      // uint32 handle                              -> (status; DEAD_OBJECT if dead)
    DEATH_UNLINK = 6,    // uint32 handle                              -> (status)
    SM_CLIENTS = 7,      // cstring name                               -> int32 n, n x int32 pid
};

struct MsgHeader {
    uint32_t u32Magic;
    uint32_t u32Cmd;
    uint32_t u32Size;
    uint32_t u32Fds;
};
static_assert(sizeof(MsgHeader) == 16, "MsgHeader layout");

struct HelloBody {
    uint32_t u32Version;
    uint32_t u32Domain;  // kDomainHwBinder / kDomainBinder
};
static_assert(sizeof(HelloBody) == 8, "HelloBody layout");

struct WelcomeBody {
    int32_t s32Pid;  // the process as the broker sees it
    uint32_t u32Uid;
};
static_assert(sizeof(WelcomeBody) == 8, "WelcomeBody layout");

struct StatusBody {
    int32_t s32Status;
    uint32_t u32Reserved;
};
static_assert(sizeof(StatusBody) == 8, "StatusBody layout");

struct ReleaseBody {
    uint32_t u32Handle;
    uint32_t u32Count;
};
static_assert(sizeof(ReleaseBody) == 8, "ReleaseBody layout");

struct NodeBody {
    alignas(8) uint64_t u64Node;
    alignas(8) uint64_t u64Count;
};
static_assert(sizeof(NodeBody) == 16 && offsetof(NodeBody, u64Count) == 8, "NodeBody layout");

struct HandleBody {
    uint32_t u32Handle;
    uint32_t u32Reserved;
};
static_assert(sizeof(HandleBody) == 8, "HandleBody layout");

// A direct channel: a SOCK_SEQPACKET pair made by the broker between one calling thread and
// one owner process, one message per record, at most kMaxDirectMessageBytes each. The caller
// sends CMD_TRANSACTION (two-way, no binder objects; u64Node: the node in the owner) and gets
// BR_REPLY. The broker keeps a copy of the caller's end and writes BR_DIRECT_GRANT/REVOKE on
// it; the owner tells the two writers apart by the credentials every record carries
// (SO_PASSCRED on the owner's end).
constexpr size_t kMaxDirectMessageBytes = 64u << 10;

struct ChannelBody {
    int32_t s32Status;     // OK, or why not (the caller goes through the broker)
    uint32_t u32Channel;   // broker-wide id, never reused
    alignas(8) uint64_t u64Node;  // the handle's node in the owner
};
static_assert(sizeof(ChannelBody) == 16 && offsetof(ChannelBody, u64Node) == 8, "ChannelBody layout");

struct AttachBody {
    uint32_t u32Channel;
    int32_t s32CallerPid;  // the calling process, from its socket credentials
    uint32_t u32CallerUid;
    uint32_t u32Reserved;
};
static_assert(sizeof(AttachBody) == 16 && offsetof(AttachBody, u32CallerUid) == 8, "AttachBody layout");

struct GrantBody {
    alignas(8) uint64_t u64Node;
};
static_assert(sizeof(GrantBody) == 8, "GrantBody layout");

struct TxnHeader {
    uint32_t u32Target;       // handle the sender calls (0: the broker)
    uint32_t u32Code;
    uint32_t u32Flags;        // IBinder::FLAG_ONEWAY
    int32_t s32Status;        // replies: transport status
    alignas(8) uint64_t u64Node;  // delivered transactions: target node id in the receiver
    int32_t s32SenderPid;     // stamped by the broker
    uint32_t u32SenderUid;    // stamped by the broker
    uint32_t u32DataSize;
    uint32_t u32ObjectCount;
    uint32_t u32BlobSize;
    uint32_t u32Extra;        // TXNX_* below
};
// A reply that carries handles asks for BR_COMPLETE once the broker has taken them, so that
// the replier cannot release a handle before its reply has been translated.
constexpr uint32_t TXNX_ACK_REPLY = 1u << 0;
// CMD_TRANSACTION sent while serving a direct call: u64Node names that channel, so that the
// broker can find the caller waiting on it (a call back into its process goes to that thread).
constexpr uint32_t TXNX_VIA_CHANNEL = 1u << 1;
static_assert(sizeof(TxnHeader) == 48, "TxnHeader layout");
static_assert(offsetof(TxnHeader, u64Node) == 16, "TxnHeader layout");
static_assert(offsetof(TxnHeader, s32SenderPid) == 24, "TxnHeader layout");
static_assert(offsetof(TxnHeader, u32BlobSize) == 40, "TxnHeader layout");

// Object records inside the parcel data.
enum ObjType : uint32_t {
    OBJ_BINDER = 0x6b627201,  // u64Value: node id (0: null binder); in a writer's parcel the object's address
    OBJ_HANDLE = 0x6b627202,  // u64Value: handle in the receiving/sending process
    OBJ_BUFFER = 0x6b627203,
    OBJ_FDS = 0x6b627204,     // a native handle
};
enum ObjFlags : uint32_t {
    OBJF_HAS_PARENT = 1u << 0,
    OBJF_NULL = 1u << 1,
    OBJF_KNOWN = OBJF_HAS_PARENT | OBJF_NULL,
};

struct BinderObject {
    uint32_t u32Type;
    uint32_t u32Flags;
    alignas(8) uint64_t u64Value;
    alignas(8) uint64_t u64Reserved;
};
static_assert(sizeof(BinderObject) == 24 && offsetof(BinderObject, u64Value) == 8, "BinderObject layout");

struct BufferObject {
    uint32_t u32Type;
    uint32_t u32Flags;
    alignas(8) uint64_t u64Buffer;   // address in the process holding the parcel
    alignas(8) uint64_t u64Length;
    alignas(8) uint64_t u64Parent;   // object index of the parent buffer
    alignas(8) uint64_t u64ParentOffset;
};
static_assert(sizeof(BufferObject) == 40 && offsetof(BufferObject, u64Buffer) == 8 &&
              offsetof(BufferObject, u64Length) == 16 && offsetof(BufferObject, u64Parent) == 24 &&
              offsetof(BufferObject, u64ParentOffset) == 32, "BufferObject layout");

struct FdsObject {
    uint32_t u32Type;
    uint32_t u32Flags;
    alignas(8) uint64_t u64Handle;   // native_handle_t* in the process holding the parcel
    uint32_t u32NumFds;
    uint32_t u32NumInts;
    alignas(8) uint64_t u64Parent;
    alignas(8) uint64_t u64ParentOffset;
};
static_assert(sizeof(FdsObject) == 40 && offsetof(FdsObject, u64Handle) == 8 &&
              offsetof(FdsObject, u32NumFds) == 16 && offsetof(FdsObject, u64Parent) == 24 &&
              offsetof(FdsObject, u64ParentOffset) == 32, "FdsObject layout");

size_t objectRecordSize(uint32_t type);  // 0 for an unknown type
constexpr size_t pad8(size_t n) { return (n + 7) & ~size_t(7); }

// Largest payload of any message.
constexpr size_t kMaxPayloadBytes =
        sizeof(TxnHeader) + kMaxTransactionBytes + 8 + pad8(kMaxTransactionObjects * 4) + 8 * kMaxTransactionObjects;

// Where the parts of a transaction payload are, after validateTxn.
struct TxnLayout {
    const TxnHeader* hdr;
    size_t dataOffset;     // within the payload
    size_t offsetsOffset;
    size_t blobOffset;
};

// Checks a whole transaction payload carrying nfds descriptors: sizes, each object
// record, buffer parents and offsets, fd and blob accounting. BAD_VALUE when malformed,
// FAILED_TRANSACTION when over the size cap.
status_t validateTxn(const uint8_t* payload, size_t len, size_t nfds, TxnLayout* out);

// An outgoing message: bytes (TxnHeader... for transactions) and the fds to pass (not owned).
struct OutMessage {
    std::vector<uint8_t> payload;
    std::vector<int> fds;
};

// Binder translation at the process's edge.
using ExportBinder = std::function<status_t(const sp<IBinder>& binder, BinderObject* rec)>;
using ImportBinder = std::function<status_t(const BinderObject& rec, sp<IBinder>* out)>;

struct Codec {
    // Flattens a parcel into a transaction payload (TxnHeader zeroed except the sizes).
    // FAILED_TRANSACTION over the cap.
    static status_t flatten(const Parcel& parcel, OutMessage* out, const ExportBinder& exportBinder);
    // Builds a received parcel from a payload; takes ownership of fds (closed on failure).
    static status_t unflatten(Parcel* parcel, const uint8_t* payload, size_t len, std::vector<int>* fds,
                              const ImportBinder& importBinder);
};

// Blocking message I/O on a process-side socket.
status_t sendMessage(int fd, uint32_t cmd, const void* payload, size_t len, const int* fds, size_t nfds);
struct InMessage {
    MsgHeader hdr;
    std::vector<uint8_t> payload;
    std::vector<int> fds;  // owned by the receiver of the message
    void closeFds();
};
// Reads one message. A reader keeps bytes and descriptors received ahead across calls.
struct Reader {
    std::vector<uint8_t> buf;
    size_t start = 0;
    size_t end = 0;
    std::vector<int> fds;
    ~Reader();
};
status_t recvMessage(int fd, Reader* reader, InMessage* msg);
// One record of a direct channel (SOCK_SEQPACKET). DEAD_OBJECT at its end, WOULD_BLOCK when
// `dontWait` and nothing is there, BAD_VALUE for a malformed or truncated record.
// `sender` (when not null) gets the writer's pid and uid; -1 when the record carried none.
status_t recvRecord(int fd, InMessage* msg, bool dontWait, pid_t* senderPid = nullptr, uid_t* senderUid = nullptr);

}  // namespace wire
}  // namespace hardware
}  // namespace android
