// 100,000 random and mutated requests against the package's stubs (1.0 and 1.1) over the
// transport's loopback mode: every one is answered or refused, none crashes (run under
// the sanitizer build too), and the stubs still serve afterwards.
#include <vendor/hardware/hwvxmediaplayerhal/1.0/BnHwMediaCallBack.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.0/BnHwVxMediaPlayer.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.0/BnHwVxPlayerMetadata.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.0/BpHwVxMediaPlayer.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.1/BnHwVxMediaPlayerStore.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.1/BnHwVxPlayerMetadataStore.h>

#include <kvtest/wire.h>

#include <gtest/gtest.h>

#include "fake_player11.h"

#include <array>
#include <deque>
#include <random>
#include <string>
#include <vector>

using ::android::OK;
using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::IBinder;
using ::android::hardware::Parcel;
namespace V1_0 = ::vendor::hardware::hwvxmediaplayerhal::V1_0;
namespace V1_1 = ::vendor::hardware::hwvxmediaplayerhal::V1_1;

namespace {

// Builds requests from per-method argument signatures, damages about half of them and sends them
// to stubs over the loopback binder. Each round picks a target, a code and a signature, has the
// Writer fill a parcel, transacts it, and then lets the Writer drop the buffers the parcel
// referred to. The random generator is shared by the loop and the Writer and has a fixed seed, so
// adding or removing a single draw changes all that follows. Refusals are expected; the run ends
// by checking that enough requests were answered and that the player stub still works.
const auto* const gEnv = ::testing::AddGlobalTestEnvironment(new kvtest::LoopbackEnv);

// Argument kinds per method, in code order: i int32, u uint32, l int64, f float, z bool,
// s string, V vec<Header>, h handle, b binder, r the 4-byte rate.
struct Target {
    const char* token;
    // Indexed by code - 1, as transaction codes start at 1; an empty string is a method without
    // arguments.
    std::vector<const char*> methods;
    sp<IBinder> binder;
};

// Has the 16-byte layout of a hidl_vec header (8 + 4 + 1 + 3), but with fields that can be set
// freely, so that the count can disagree with the array that follows.
struct RawVec {
    uint64_t ptr;
    uint32_t count;
    uint8_t owns;
    uint8_t pad[3];
};

// A parcel refers to its buffers until it is sent: the writer keeps them until reset().
class Writer {
public:
    // Keeps a reference to the generator and borrows the descriptor; the caller must keep both
    // alive and close the descriptor itself.
    Writer(std::mt19937& rng, int fd, const sp<IBinder>& some) : mRng(rng), mFd(fd), mSome(some) {}

    // Call it only once the parcel has been sent, as it frees what the parcel points to.
    void reset() {
        mStrings.clear();
        mVecs.clear();
        mRaws.clear();
        mWords.clear();
        mJunk.clear();
        for (native_handle_t* h : mHandles) native_handle_delete(h);  // the fds are the test's
        mHandles.clear();
    }
    ~Writer() { reset(); }

    // Writes one argument. The valid flag matters only for s, V, h and r; for the scalars and the
    // binder any value drawn is well formed.
    void item(Parcel* p, char kind, bool valid) {
        switch (kind) {
            case 'i': p->writeInt32(static_cast<int32_t>(mRng())); break;
            case 'u': p->writeUint32(mRng()); break;
            // The shift carries the 32 random bits into the upper half of the value, which an
            // unshifted draw would leave at zero.
            case 'l': p->writeInt64(static_cast<int64_t>(mRng()) << 17); break;
            case 'f': p->writeFloat(static_cast<float>(mRng()) / 3.0f); break;
            case 'z': p->writeBool(mRng() % 2); break;
            case 's': string(p, valid); break;
            case 'V': vec(p, valid); break;
            case 'h': handle(p, valid); break;
            case 'b': p->writeStrongBinder(mRng() % 2 ? mSome : nullptr); break;
            case 'r': {
                mWords.push_back(static_cast<int32_t>(mRng()));
                size_t h = 0;
                // An invalid rate is a null buffer with a claimed size of 0 to 8 bytes, which may
                // by chance be the right 4.
                p->writeBuffer(valid ? &mWords.back() : nullptr, valid ? 4 : mRng() % 9, &h);
                break;
            }
            default: break;
        }
    }

private:
    void string(Parcel* p, bool valid) {
        mStrings.emplace_back(std::string(mRng() % 40, 'x'));
        const hidl_string& s = mStrings.back();
        size_t h = 0;
        p->writeBuffer(&s, sizeof(s), &h);
        // The first buffer holds only the string's header; this adds the characters as its child.
        // An invalid string lacks that child half of the time.
        if (valid || mRng() % 2) ::android::hardware::writeEmbeddedToParcel(s, p, h, 0);
    }
    void vec(Parcel* p, bool valid) {
        const uint32_t n = mRng() % 4;
        mVecs.emplace_back(n);
        std::vector<V1_0::Header>& hs = mVecs.back();
        for (auto& e : hs) {
            e.key = "k";
            e.value = std::string(mRng() % 5, 'v');
        }
        mRaws.emplace_back();
        RawVec& raw = mRaws.back();
        // Must be the address of the array written below as the child, since the pointer and the
        // child buffer describe the same memory.
        raw.ptr = n ? reinterpret_cast<uintptr_t>(hs.data()) : 0;
        // An invalid count is either huge or 0 to 7. With n = 2 and a count of 7, the header
        // claims 7 * 32 = 224 bytes while the child holds 64; the huge count times 32 does not fit
        // in 32 bits.
        raw.count = valid ? n : (mRng() % 3 == 0 ? 0x7FFFFFFFu : mRng() % 8);
        size_t vh = 0, child = 0;
        p->writeBuffer(&raw, sizeof(raw), &vh);
        if (!valid && mRng() % 3 == 0) return;  // no element array at all
        // Offset 0 is where ptr lies in RawVec, the field this child belongs to.
        p->writeEmbeddedBuffer(n ? hs.data() : nullptr, n * sizeof(V1_0::Header), &child, vh, 0);
        for (uint32_t k = 0; k < n; ++k) {
            // Leaves the remaining elements without their string buffers, though the array itself
            // is complete.
            if (!valid && mRng() % 2) break;
            V1_0::writeEmbeddedToParcel(hs[k], p, child, k * sizeof(V1_0::Header));
        }
    }
    void handle(Parcel* p, bool valid) {
        if (!valid && mRng() % 2) {
            size_t h = 0;
            mJunk.emplace_back();
            for (auto& b : mJunk.back()) b = static_cast<uint8_t>(mRng());
            // Up to 16 junk bytes, the size of the array, stand where a handle is expected.
            p->writeBuffer(mJunk.back().data(), mRng() % 17, &h);
            return;
        }
        if (mRng() % 3 == 0) {
            p->writeNativeHandleNoDup(nullptr);
            return;
        }
        // One descriptor and one integer, stored in that order in data. The descriptor is the
        // shared test file, so it must not be closed with the handle.
        native_handle_t* nh = native_handle_create(1, 1);
        nh->data[0] = mFd;
        nh->data[1] = static_cast<int>(mRng());
        p->writeNativeHandleNoDup(nh);
        mHandles.push_back(nh);
    }

    std::mt19937& mRng;
    // Deques, because adding at the back does not move earlier elements and parcels hold their
    // addresses; a growing vector would leave those dangling.
    std::deque<hidl_string> mStrings;
    std::deque<std::vector<V1_0::Header>> mVecs;
    std::deque<RawVec> mRaws;
    std::deque<int32_t> mWords;
    std::deque<std::array<uint8_t, 16>> mJunk;
    std::vector<native_handle_t*> mHandles;
    int mFd;
    sp<IBinder> mSome;
};

TEST(VxFuzz, RandomAndMutatedRequests) {
    using ::kvtest::remoteOf;
    sp<vxfake::Player11> player = new vxfake::Player11;
    sp<vxfake::Metadata11> metadata = new vxfake::Metadata11;
    sp<vxfake::Store11> store = new vxfake::Store11;
    store->next = new vxfake::Player10;
    sp<vxfake::MetadataStore11> mstore = new vxfake::MetadataStore11;
    mstore->next = metadata;
    sp<vxfake::Callback> callback = new vxfake::Callback;
    // The position gives the code: the second entry, "u", is code 2, setUID, and the fourth,
    // "hll", is a handle with two int64 values.
    const std::vector<const char*> playerSig = {"",   "u",  "sV", "hll", "bi", "bi",   "i",  "ff", "i",  "",
                                                "",   "",   "",   "",    "r",  "ii",   "",   "",   "",   "i",
                                                "",   "hlls", "ii", "i", "i",  "is",   "s",  "",   "b"};
    const std::vector<const char*> metadataSig = {"sV", "hll", "liiz", "iiii", "iiiiii", "iiii", "i", ""};
    std::vector<Target> targets = {
            {V1_0::IVxMediaPlayer::descriptor, playerSig, remoteOf(new V1_0::BnHwVxMediaPlayer(player))},
            {V1_0::IVxPlayerMetadata::descriptor, metadataSig, remoteOf(new V1_0::BnHwVxPlayerMetadata(metadata))},
            {V1_0::IVxMediaPlayerStore::descriptor, {"", "h"}, remoteOf(new V1_1::BnHwVxMediaPlayerStore(store))},
            {V1_0::IVxPlayerMetadataStore::descriptor, {""}, remoteOf(new V1_1::BnHwVxPlayerMetadataStore(mstore))},
            {V1_0::IMediaCallBack::descriptor, {"iiis"}, remoteOf(new V1_0::BnHwMediaCallBack(callback))},
    };
    // The first entry doubles as the proper token for the store's code 2 and is compared by
    // address in the loop, so it must stay first.
    const char* tokens[] = {"vendor.hardware.hwvxmediaplayerhal@1.1::IVxMediaPlayerStore", "android.hidl.base@1.0::IBase",
                            "", "vendor.hardware.hwvxmediaplayerhal@1.0::IVxMediaPlayer"};
    native_handle_t* file = vxfake::memfdHandle("fuzz");
    std::mt19937 rng(20261226);
    Writer w(rng, file->data[0], targets[4].binder);
    const char kinds[] = "iulfzsVhbr";
    int answered = 0;
    for (int n = 0; n < 100000; ++n) {
        Target& t = targets[rng() % targets.size()];
        const bool mutate = rng() % 2;
        // Reaches from 0 to one past the last method: with two methods the codes are 0 to 3, of
        // which 0 and 3 are unknown.
        uint32_t code = static_cast<uint32_t>(rng() % (t.methods.size() + 2));
        if (rng() % 16 == 0) code = rng();
        // Unknown codes still carry some arguments, so that they are not merely empty requests.
        std::string sig = code >= 1 && code <= t.methods.size() ? t.methods[code - 1] : "iis";
        // Changes the target itself, as t is a reference; the line after the truncation puts the
        // 1.0 token back for later rounds.
        if (code == 2 && t.token == V1_0::IVxMediaPlayerStore::descriptor) t.token = tokens[0];  // checkFileAccess
        Parcel data;
        // An unmutated request has its proper token; a mutated one draws from the list one time in
        // four and may still draw the right one.
        if (!mutate || rng() % 4) {
            data.writeInterfaceToken(t.token);
        } else {
            data.writeInterfaceToken(tokens[rng() % 4]);
        }
        if (mutate) {
            switch (rng() % 3) {
                case 0: if (!sig.empty()) sig.erase(rng() % sig.size(), 1); break;
                // Modulo 10 covers the ten letters and leaves out the terminating zero of kinds.
                case 1: if (!sig.empty()) sig[rng() % sig.size()] = kinds[rng() % 10]; break;
                default: sig += kinds[rng() % 10]; break;
            }
        }
        // In a mutated request each argument is written as invalid one time in three, on top of
        // the changed signature.
        for (char k : sig) w.item(&data, k, !mutate || rng() % 3);
        // Cuts the parcel at a random point, always short of its full size, so that reads run out
        // of data midway.
        if (mutate && rng() % 4 == 0 && data.dataSize() > 0) data.setDataSize(rng() % data.dataSize());
        t.token = t.token == tokens[0] ? V1_0::IVxMediaPlayerStore::descriptor : t.token;
        Parcel reply;
        uint32_t flags = rng() % 8 == 0 ? IBinder::FLAG_ONEWAY : 0;
        // A refusal is simply not counted; a fault would show as a crash or a sanitizer report.
        if (t.binder->transact(code, data, &reply, flags) == OK) ++answered;
        w.reset();
    }
    native_handle_close(file);
    native_handle_delete(file);
    // Keeps the test from passing when the stubs refuse nearly everything and their argument
    // reading is hardly exercised.
    EXPECT_GT(answered, 10000);
    // Still serving.
    sp<V1_0::IVxMediaPlayer> p = new V1_0::BpHwVxMediaPlayer(targets[0].binder);
    // 110 is the fake player's answer to start, so the call went through the same stub that took
    // the random requests.
    EXPECT_EQ(110, static_cast<int32_t>(p->start()));
}

}  // namespace
