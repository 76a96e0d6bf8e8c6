// Version 1.1 of the media player package against 1.0, in one process over the
// transport's loopback mode: inherited requests, chains, casts and the file check.
#include <vendor/hardware/hwvxmediaplayerhal/1.0/BnHwVxMediaPlayer.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.0/BnHwVxMediaPlayerStore.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.0/BpHwVxMediaPlayer.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.0/BpHwVxMediaPlayerStore.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.0/BpHwVxPlayerMetadata.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.0/BpHwVxPlayerMetadataStore.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.0/hwtypes.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.1/BnHwVxMediaPlayer.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.1/BnHwVxMediaPlayerStore.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.1/BpHwVxMediaPlayer.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.1/BpHwVxMediaPlayerStore.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.1/BpHwVxPlayerMetadata.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.1/BpHwVxPlayerMetadataStore.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.1/hwtypes.h>

#include <kvtest/wire.h>

#include <gtest/gtest.h>

#include "fake_player11.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

using ::android::OK;
using ::android::sp;
using ::android::hardware::getOrCreateCachedBinder;
using ::android::hardware::hidl_array;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::IBinder;
using ::android::hardware::Parcel;
using ::android::hardware::Return;
using ::android::hidl::base::V1_0::IBase;
namespace V1_0 = ::vendor::hardware::hwvxmediaplayerhal::V1_0;
namespace V1_1 = ::vendor::hardware::hwvxmediaplayerhal::V1_1;

using kvtest::Recorder;
using kvtest::remoteOf;

namespace {

// Runs 1.0 and 1.1 proxies and stubs in one process and checks that the two versions agree on the
// wire. Proxies are given either a Recorder, which keeps the code, flags and bytes of a request
// for comparison, or a loopback binder from remoteOf, through which a call reaches a local fake.
// The later tests look at the same fakes both directly and through such proxies, so identity,
// casts, token checks and file checks are seen from either side. The last test needs no stub: it
// writes and reads records in parcels directly. The environment registered here sets up the
// loopback for the whole run.
const auto* const gEnv = ::testing::AddGlobalTestEnvironment(new kvtest::LoopbackEnv);

// Header is two 16-byte strings, so a size of 32 leaves no room for a field beside v1_0. With v1_0
// at offset 0, the offset of a 1.1 record within a buffer is also that of its 1.0 part, which the
// Records test below relies on.
static_assert(sizeof(V1_1::Header) == 32 && offsetof(V1_1::Header, v1_0) == 0, "1.1 Header wraps 1.0");
static_assert(sizeof(V1_1::MediaBuffer) == 56 && offsetof(V1_1::MediaBuffer, v1_0) == 0, "1.1 MediaBuffer wraps 1.0");

// One captured request, copied out of its Recorder so that the two versions can be compared after
// both proxies are gone.
struct Sent {
    uint32_t code;
    uint32_t flags;
    std::vector<uint8_t> bytes;
};

// An inherited call through a 1.1 proxy sends exactly the request of a 1.0 proxy.
TEST(Vx11Proxy, InheritedRequestsAreThoseOf10) {
    // Declared once, outside the calls, for the reason given for url below: the header array's
    // address is written into the request.
    hidl_vec<V1_0::Header> hs;
    hs.resize(1);
    hs[0].key = "k";
    hs[0].value = "v";
    // one set of argument objects for both proxies: buffer addresses are part of the image
    const hidl_string url("http://a");
    using Call = std::function<void(const sp<IBinder>&, bool v11)>;
    // Each entry builds the proxy of the wanted version but holds it through the 1.0 interface, so
    // the calling code is identical and a difference in the bytes can only come from the proxy
    // class.
    const std::vector<std::pair<const char*, Call>> calls = {
            {"setUID",
             [](const sp<IBinder>& b, bool v11) {
                 sp<V1_0::IVxMediaPlayer> p = v11 ? sp<V1_0::IVxMediaPlayer>(new V1_1::BpHwVxMediaPlayer(b))
                                                  : sp<V1_0::IVxMediaPlayer>(new V1_0::BpHwVxMediaPlayer(b));
                 p->setUID(1000);
             }},
            {"setDataSourceUrl",
             [&](const sp<IBinder>& b, bool v11) {
                 sp<V1_0::IVxMediaPlayer> p = v11 ? sp<V1_0::IVxMediaPlayer>(new V1_1::BpHwVxMediaPlayer(b))
                                                  : sp<V1_0::IVxMediaPlayer>(new V1_0::BpHwVxMediaPlayer(b));
                 p->setDataSourceUrl(url, hs);
             }},
            {"getFrameAtIndex",
             [](const sp<IBinder>& b, bool v11) {
                 sp<V1_0::IVxPlayerMetadata> m = v11 ? sp<V1_0::IVxPlayerMetadata>(new V1_1::BpHwVxPlayerMetadata(b))
                                                     : sp<V1_0::IVxPlayerMetadata>(new V1_0::BpHwVxPlayerMetadata(b));
                 // The reply callback is empty because only the outgoing request is compared.
                 m->getFrameAtIndex(1, 2, 3, 4, [](int32_t, const hidl_vec<V1_0::MediaBuffer>&) {});
             }},
            {"createVxMediaPlayer",
             [](const sp<IBinder>& b, bool v11) {
                 sp<V1_0::IVxMediaPlayerStore> s = v11 ? sp<V1_0::IVxMediaPlayerStore>(new V1_1::BpHwVxMediaPlayerStore(b))
                                                       : sp<V1_0::IVxMediaPlayerStore>(new V1_0::BpHwVxMediaPlayerStore(b));
                 s->createVxMediaPlayer([](int32_t, const sp<V1_0::IVxMediaPlayer>&) {});
             }},
            {"createVxPlayerMetadata",
             [](const sp<IBinder>& b, bool v11) {
                 sp<V1_0::IVxPlayerMetadataStore> s =
                         v11 ? sp<V1_0::IVxPlayerMetadataStore>(new V1_1::BpHwVxPlayerMetadataStore(b))
                             : sp<V1_0::IVxPlayerMetadataStore>(new V1_0::BpHwVxPlayerMetadataStore(b));
                 s->createVxPlayerMetadata([](int32_t, const sp<V1_0::IVxPlayerMetadata>&) {});
             }},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.first);
        Sent sent[2];
        for (int v = 0; v < 2; ++v) {
            // A fresh Recorder per version keeps the second request from mixing with the first; v
            // is 0 for the 1.0 proxy and 1 for the 1.1 proxy.
            sp<Recorder> rec = new Recorder;
            c.second(rec, v == 1);
            sent[v] = {rec->code, rec->flags, rec->bytes};
        }
        EXPECT_EQ(sent[0].code, sent[1].code);
        // Zero flags mean an ordinary two-way call, without the one-way bit.
        EXPECT_EQ(0u, sent[1].flags);
        EXPECT_EQ(sent[0].bytes, sent[1].bytes);
        // Built from a range, so zero bytes inside the request do not end the text and the token
        // is found wherever it lies.
        std::string text(sent[1].bytes.begin(), sent[1].bytes.end());
        EXPECT_NE(std::string::npos, text.find("vendor.hardware.hwvxmediaplayerhal@1.0::"));
        EXPECT_EQ(std::string::npos, text.find("@1.1"));
    }
    sp<Recorder> rec = new Recorder;
    sp<V1_0::IVxMediaPlayer> p = new V1_1::BpHwVxMediaPlayer(rec);
    p->setUID(1);
    // Equal codes above would not reveal both versions shifting together, so one code is pinned to
    // its number: setUID is the second method of the 1.0 interface.
    EXPECT_EQ(2u, rec->code);
}

// Copies the names inside the callback, since the vector handed to it is not to be used after the
// callback returns. A failed call is reported and yields an empty list.
std::vector<std::string> chainOf(const sp<IBase>& o) {
    std::vector<std::string> out;
    EXPECT_TRUE(o->interfaceChain([&](const hidl_vec<hidl_string>& c) {
                     for (const auto& s : c) out.emplace_back(s.c_str());
                 }).isOk());
    return out;
}

// Works as chainOf does, turning each 32-byte digest into a vector that can be compared and put in
// a set.
std::vector<std::vector<uint8_t>> hashesOf(const sp<IBase>& o) {
    std::vector<std::vector<uint8_t>> out;
    EXPECT_TRUE(o->getHashChain([&](const hidl_vec<hidl_array<uint8_t, 32>>& c) {
                     for (const auto& h : c) out.emplace_back(h.data(), h.data() + 32);
                 }).isOk());
    return out;
}

// Three-entry chains; the 1.0 parent's digest is fixed, non-zero and its own per interface.
TEST(Vx11Identity, ThreeEntryChains) {
    // The string is the part of the descriptor after the version, shared by the 1.1 interface and
    // its 1.0 parent.
    const std::vector<std::pair<sp<IBase>, std::string>> objs = {
            {new vxfake::Player11, "IVxMediaPlayer"},
            {new vxfake::Store11, "IVxMediaPlayerStore"},
            {new vxfake::Metadata11, "IVxPlayerMetadata"},
            {new vxfake::MetadataStore11, "IVxPlayerMetadataStore"},
    };
    std::set<std::vector<uint8_t>> parents;
    const std::vector<uint8_t> zero(32, 0);
    const std::vector<uint8_t> base(IBase::kInterfaceHash, IBase::kInterfaceHash + 32);
    for (const auto& o : objs) {
        SCOPED_TRACE(o.second);
        // The base proxy knows nothing of the media interfaces, so whatever it reports has come
        // from the object behind the binder.
        sp<IBase> proxy = new ::android::hidl::base::V1_0::BpHwBase(remoteOf(getOrCreateCachedBinder(o.first.get())));
        // The object itself first, then its proxy; both must give the same chain.
        for (const sp<IBase>& x : {o.first, proxy}) {
            EXPECT_EQ((std::vector<std::string>{"vendor.hardware.hwvxmediaplayerhal@1.1::" + o.second,
                                                "vendor.hardware.hwvxmediaplayerhal@1.0::" + o.second, IBase::descriptor}),
                      chainOf(x));
            auto h = hashesOf(x);
            // Stops here on a wrong count, because the next lines index three entries.
            ASSERT_EQ(3u, h.size());
            // Digests come in the order of the chain: the 1.1 interface, its 1.0 parent, then
            // IBase.
            EXPECT_EQ(zero, h[0]);
            EXPECT_NE(zero, h[1]);
            EXPECT_EQ(base, h[2]);
            parents.insert(h[1]);
        }
    }
    // Eight inserts, two per interface, must end as four values. A digest shared by two interfaces
    // would leave fewer, and one that differed between object and proxy would add to the count.
    EXPECT_EQ(4u, parents.size());
    // The 1.0 code answers zeros for the same 1.0 interface.
    EXPECT_EQ(zero, hashesOf(new vxfake::Player10)[0]);
}

// castFrom to 1.1: the same local 1.1 object; a new 1.1 proxy for a remote 1.1 object;
// null for a 1.0-only object, local or remote, and for null.
TEST(Vx11Cast, Matrix) {
    sp<vxfake::Player11> p11 = new vxfake::Player11;
    sp<vxfake::Player10> p10 = new vxfake::Player10;
    // Both proxies are of the 1.0 class, so the C++ type does not tell which version is behind
    // them; the cast has to find out from the remote object.
    sp<V1_0::IVxMediaPlayer> remote11 = new V1_0::BpHwVxMediaPlayer(remoteOf(getOrCreateCachedBinder(p11.get())));
    sp<V1_0::IVxMediaPlayer> remote10 = new V1_0::BpHwVxMediaPlayer(remoteOf(getOrCreateCachedBinder(p10.get())));

    // The static_cast unwraps the Return that castFrom gives back, leaving the strong pointer to
    // compare.
    EXPECT_EQ(p11.get(), static_cast<sp<V1_1::IVxMediaPlayer>>(V1_1::IVxMediaPlayer::castFrom(sp<V1_0::IVxMediaPlayer>(p11))).get());
    EXPECT_EQ(p11.get(), static_cast<sp<V1_1::IVxMediaPlayer>>(V1_1::IVxMediaPlayer::castFrom(sp<IBase>(p11))).get());
    EXPECT_EQ(nullptr, static_cast<sp<V1_1::IVxMediaPlayer>>(V1_1::IVxMediaPlayer::castFrom(sp<V1_0::IVxMediaPlayer>(p10))));
    EXPECT_EQ(nullptr, static_cast<sp<V1_1::IVxMediaPlayer>>(V1_1::IVxMediaPlayer::castFrom(sp<IBase>(p10))));
    EXPECT_EQ(nullptr, static_cast<sp<V1_1::IVxMediaPlayer>>(V1_1::IVxMediaPlayer::castFrom(sp<V1_0::IVxMediaPlayer>())));
    EXPECT_EQ(nullptr, static_cast<sp<V1_1::IVxMediaPlayer>>(V1_1::IVxMediaPlayer::castFrom(sp<IBase>())));
    EXPECT_EQ(nullptr, static_cast<sp<V1_1::IVxMediaPlayer>>(V1_1::IVxMediaPlayer::castFrom(remote10)));
    // The same proxy twice, once converted from a strong pointer and once wrapped from a raw one.
    for (const sp<IBase>& from : {sp<IBase>(remote11), sp<IBase>(remote11.get())}) {
        sp<V1_1::IVxMediaPlayer> c = V1_1::IVxMediaPlayer::castFrom(from);
        ASSERT_NE(nullptr, c);
        // Compared as IBase pointers, so that both sides have one type; a different address shows
        // that a new proxy was made.
        EXPECT_NE(static_cast<IBase*>(c.get()), from.get());
        EXPECT_TRUE(c->isRemote());
        // The call proves that the new proxy works: 102 is the fake's answer, and the 5 must turn
        // up in the local p11 checked after the loop.
        EXPECT_EQ(102, static_cast<int32_t>(c->setUID(5)));
    }
    EXPECT_EQ(5u, p11->uid);
    // Uses the overload that takes the 1.0 parent type, where the loop above went through IBase.
    sp<V1_1::IVxMediaPlayer> viaParent = V1_1::IVxMediaPlayer::castFrom(remote11);
    ASSERT_NE(nullptr, viaParent);
    EXPECT_TRUE(viaParent->isRemote());
}

// A 1.1 stub serves 1.0 requests with the 1.0 token and refuses a 1.1 token on them; a
// 1.0-only server does not know checkFileAccess.
TEST(Vx11Stub, TokensAndCodes) {
    sp<vxfake::Store11> s11 = new vxfake::Store11;
    sp<vxfake::Player10> player = new vxfake::Player10;
    // A 1.1 store may hand out a 1.0-only player, so the store's version says nothing about the
    // player's.
    s11->next = player;
    sp<IBinder> remote = remoteOf(new V1_1::BnHwVxMediaPlayerStore(s11));
    sp<V1_0::IVxMediaPlayerStore> client10 = new V1_0::BpHwVxMediaPlayerStore(remote);
    int32_t res = 0;
    sp<V1_0::IVxMediaPlayer> got;
    EXPECT_TRUE(client10->createVxMediaPlayer([&](int32_t r, const sp<V1_0::IVxMediaPlayer>& p) {
                     res = r;
                     got = p;
                 }).isOk());
    EXPECT_EQ(301, res);
    ASSERT_NE(nullptr, got);
    EXPECT_EQ(nullptr, static_cast<sp<V1_1::IVxMediaPlayer>>(V1_1::IVxMediaPlayer::castFrom(got)));  // a 1.0 player
    // The same store and client now return a 1.1 player; its static type is still 1.0, and only
    // the cast brings out the difference.
    s11->next = new vxfake::Player11;
    EXPECT_TRUE(client10->createVxMediaPlayer([&](int32_t, const sp<V1_0::IVxMediaPlayer>& p) { got = p; }).isOk());
    EXPECT_NE(nullptr, static_cast<sp<V1_1::IVxMediaPlayer>>(V1_1::IVxMediaPlayer::castFrom(got)));

    // Both pairs are crosswise: code 1 is inherited and expects the 1.0 token, while code 2 was
    // added in 1.1 and expects the 1.1 token.
    for (const auto& tc : std::vector<std::pair<const char*, uint32_t>>{
                 {"vendor.hardware.hwvxmediaplayerhal@1.1::IVxMediaPlayerStore", 1},
                 {"vendor.hardware.hwvxmediaplayerhal@1.0::IVxMediaPlayerStore", 2}}) {
        Parcel data, reply;
        data.writeInterfaceToken(tc.first);
        // A null handle is a well-formed argument for code 2, so the token is the only thing there
        // to refuse.
        data.writeNativeHandleNoDup(nullptr);
        EXPECT_EQ(::android::BAD_TYPE, remote->transact(tc.second, data, &reply, 0)) << tc.first;
    }
    // The refusal has to come before the implementation is called, so the fake has counted no
    // check.
    EXPECT_EQ(0, s11->checks);

    // The 1.0 store cast to 1.1 is null; a 1.1 proxy forced onto it fails code 2.
    sp<vxfake::Store10> s10 = new vxfake::Store10;
    sp<IBinder> remote10 = remoteOf(new V1_0::BnHwVxMediaPlayerStore(s10));
    sp<V1_0::IVxMediaPlayerStore> as10 = new V1_0::BpHwVxMediaPlayerStore(remote10);
    EXPECT_EQ(nullptr, static_cast<sp<V1_1::IVxMediaPlayerStore>>(V1_1::IVxMediaPlayerStore::castFrom(as10)));
    // Constructing the proxy directly skips the version question that castFrom asks, which is how
    // code 2 gets sent to a 1.0 server at all.
    sp<V1_1::IVxMediaPlayerStore> forced = new V1_1::BpHwVxMediaPlayerStore(remote10);
    EXPECT_FALSE(forced->checkFileAccess(hidl_handle()).isOk());
    // The inherited call still succeeds on the same proxy, as it carries the 1.0 token and a code
    // the server knows.
    EXPECT_TRUE(forced->createVxMediaPlayer([](int32_t, const sp<V1_0::IVxMediaPlayer>&) {}).isOk());
}

// checkFileAccess with a memfd and with null; the store reached as 1.0 and cast to 1.1.
TEST(Vx11Store, CheckFileAccess) {
    sp<vxfake::Store11> s11 = new vxfake::Store11;
    sp<V1_0::IVxMediaPlayerStore> as10 = new V1_0::BpHwVxMediaPlayerStore(remoteOf(new V1_1::BnHwVxMediaPlayerStore(s11)));
    sp<V1_1::IVxMediaPlayerStore> store = V1_1::IVxMediaPlayerStore::castFrom(as10);
    ASSERT_NE(nullptr, store);
    native_handle_t* nh = vxfake::memfdHandle("twelve bytes");
    // The answer is the file's size, and the text is 12 characters long. The hidl_handle made from
    // nh only borrows it.
    EXPECT_EQ(12, static_cast<int32_t>(store->checkFileAccess(hidl_handle(nh))));
    // Close before delete: closing reads the descriptors out of the structure that delete frees.
    native_handle_close(nh);
    native_handle_delete(nh);
    EXPECT_EQ(-1, static_cast<int32_t>(store->checkFileAccess(hidl_handle())));
    // Two, not one: the null handle also reached the implementation, which itself answered -1.
    EXPECT_EQ(2, s11->checks);
}

// The 1.1 records' embedded parts are exactly those of the wrapped 1.0 records.
TEST(Vx11Records, EmbeddedAsThe10Records) {
    V1_1::Header h11{};
    h11.v1_0.key = "key";
    h11.v1_0.value = "value";
    V1_1::MediaBuffer b11{};
    b11.v1_0 = vxfake::bufferOf(3, "pixels");
    // The padding gives both records a non-zero offset in their parent buffer: h lies at 24 and b
    // at 24 + 32 = 56. Code that ignored the parent offset would go unnoticed with a record at 0.
    struct Image {
        uint8_t pad[24];
        V1_1::Header h;
        V1_1::MediaBuffer b;
    };
    // The parcels refer to this object and to the strings inside it, so it must stay alive and
    // unmoved until the reads below are done.
    Image img{};
    img.h = h11;
    img.b = b11;
    Parcel p11, p10;
    size_t a = 0, c = 0;
    // The whole image goes first, because the embedded writes need its handle, a, to attach their
    // buffers to.
    ASSERT_EQ(OK, p11.writeBuffer(&img, sizeof(img), &a));
    ASSERT_EQ(OK, V1_1::writeEmbeddedToParcel(img.h, &p11, a, offsetof(Image, h)));
    ASSERT_EQ(OK, V1_1::writeEmbeddedToParcel(img.b, &p11, a, offsetof(Image, b)));
    ASSERT_EQ(OK, p10.writeBuffer(&img, sizeof(img), &c));
    // The offset of h serves for h.v1_0 too, since the wrapped record starts at offset 0.
    ASSERT_EQ(OK, V1_0::writeEmbeddedToParcel(img.h.v1_0, &p10, c, offsetof(Image, h)));
    ASSERT_EQ(OK, V1_0::writeEmbeddedToParcel(img.b.v1_0, &p10, c, offsetof(Image, b)));
    // An extra or absent child buffer in the 1.1 writer would change the object count or the data
    // size.
    EXPECT_EQ(p10.ipcObjectsCount(), p11.ipcObjectsCount());
    EXPECT_EQ(p10.dataSize(), p11.dataSize());
    p11.setDataPosition(0);
    const Image* back = nullptr;
    size_t ph = 0;
    // Reads follow the order of the writes: the parent first, whose handle ph the embedded reads
    // use to find and check their children.
    ASSERT_EQ(OK, p11.readBuffer(sizeof(Image), &ph, reinterpret_cast<const void**>(&back)));
    ASSERT_EQ(OK, V1_1::readEmbeddedFromParcel(back->h, p11, ph, offsetof(Image, h)));
    ASSERT_EQ(OK, V1_1::readEmbeddedFromParcel(back->b, p11, ph, offsetof(Image, b)));
    EXPECT_STREQ("value", back->h.v1_0.value.c_str());
    // The text "pixels" has 6 bytes.
    EXPECT_EQ(6u, back->b.v1_0.memory.size());
}

}  // namespace
