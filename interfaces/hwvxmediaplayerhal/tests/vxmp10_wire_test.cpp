// The media player package 1.0 on the wire, in one process over the transport's loopback
// mode (full parcel flattening, no broker).
#include <vendor/hardware/hwvxmediaplayerhal/1.0/BnHwMediaCallBack.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.0/BnHwVxMediaPlayer.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.0/BnHwVxMediaPlayerStore.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.0/BnHwVxPlayerMetadata.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.0/BnHwVxPlayerMetadataStore.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.0/BpHwMediaCallBack.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.0/BpHwVxMediaPlayer.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.0/BpHwVxMediaPlayerStore.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.0/BpHwVxPlayerMetadata.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.0/BpHwVxPlayerMetadataStore.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.0/hwtypes.h>

#include <kvtest/wire.h>

#include <gtest/gtest.h>

#include "fake_player.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

using ::android::OK;
using ::android::sp;
using ::android::status_t;
using ::android::hardware::getOrCreateCachedBinder;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_memory;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::IBinder;
using ::android::hardware::Parcel;
using ::android::hardware::Return;
using ::android::hardware::Status;
using ::android::hidl::base::V1_0::IBase;
using namespace ::vendor::hardware::hwvxmediaplayerhal::V1_0;

using kvtest::Recorder;
using kvtest::remoteOf;

namespace {

// Registered by a static initialiser, so the environment is in place before the tests run. The
// framework takes ownership of the object and deletes it; the variable exists to make the call
// happen.
const auto* const gEnv = ::testing::AddGlobalTestEnvironment(new kvtest::LoopbackEnv);

using Player = vxfake::FakePlayer<IVxMediaPlayer>;
using Metadata = vxfake::FakeMetadata<IVxPlayerMetadata>;
using PlayerStore = vxfake::FakePlayerStore<IVxMediaPlayerStore, IVxMediaPlayer>;
using MetadataStore = vxfake::FakeMetadataStore<IVxPlayerMetadataStore, IVxPlayerMetadata>;

// These records travel as raw memory images, so size, alignment and offsets are part of the wire
// format. A change here breaks the exchange with peers built from the old layout, even if both
// sides still compile.
static_assert(sizeof(Header) == 32 && alignof(Header) == 8, "Header is 32 bytes, 8-aligned");
// Two 16-byte string records back to back fill the 32 bytes. The offsets are also where the
// strings' own buffers are attached to the parent record.
static_assert(offsetof(Header, key) == 0 && offsetof(Header, value) == 16, "Header fields");
// The memory record starts at 16, after the plain fields, which leaves 40 of the 56 bytes for it.
static_assert(sizeof(MediaBuffer) == 56 && alignof(MediaBuffer) == 8, "MediaBuffer is 56 bytes, 8-aligned");
static_assert(offsetof(MediaBuffer, memory) == 16, "MediaBuffer's memory at 16");
static_assert(sizeof(IVxMediaPlayer::HPlaybackRate) == 4, "the rate is 4 plain bytes");

template <typename Bn, typename I>
sp<IBinder> remoteStub(const sp<I>& impl) {
    return remoteOf(new Bn(impl));
}

// Every proxy method sends its code, two-way, with the declaring interface's token; Notify
// alone is one-way.
TEST(VxProxy, EveryMethodSendsItsCodeAndFlags) {
    // One recorder stands behind all five proxies and its fields describe the latest transaction,
    // so they have to be read before the next call.
    sp<Recorder> rec = new Recorder;
    sp<IVxMediaPlayer> p = new BpHwVxMediaPlayer(rec);
    sp<IVxPlayerMetadata> m = new BpHwVxPlayerMetadata(rec);
    sp<IVxMediaPlayerStore> ps = new BpHwVxMediaPlayerStore(rec);
    sp<IVxPlayerMetadataStore> ms = new BpHwVxPlayerMetadataStore(rec);
    sp<IMediaCallBack> cb = new BpHwMediaCallBack(rec);
    // Puts one int32 behind the reply's status. Methods that need more than that cannot finish
    // reading their answer, which does not matter here because the request has been recorded by
    // then.
    rec->answer = [](Parcel* reply) { reply->writeInt32(7); };
    auto i2 = [](int32_t, int32_t) {};
    auto is = [](int32_t, const hidl_string&) {};
    auto ib = [](int32_t, const MediaBuffer&) {};
    hidl_handle none;
    // call captures the proxies and the empty callbacks by reference, so the cases are usable only
    // within this test body.
    struct Case {
        const char* token;
        uint32_t code;
        std::function<void()> call;
    };
    const char* P = IVxMediaPlayer::descriptor;
    const char* M = IVxPlayerMetadata::descriptor;
    // HIDL numbers methods from 1 in declaration order, separately for each interface, so the same
    // code appears under several tokens. Inserting or moving a method in an interface shifts the
    // codes after it and breaks these rows.
    const std::vector<Case> cases = {
            {P, 1, [&] { p->init(); }},
            {P, 2, [&] { p->setUID(1); }},
            {P, 3, [&] { p->setDataSourceUrl("u", {}); }},
            {P, 4, [&] { p->setDataSourceFd(none, 1, 2); }},
            {P, 5, [&] { p->setSurfaceTexture(nullptr, 1); }},
            {P, 6, [&] { p->setSubtitleSurface(nullptr, 1); }},
            {P, 7, [&] { p->setVideoScaling(1); }},
            {P, 8, [&] { p->setVolume(0.5f, 0.25f); }},
            {P, 9, [&] { p->prepare(0); }},
            {P, 10, [&] { p->start(); }},
            {P, 11, [&] { p->stop(); }},
            {P, 12, [&] { p->pause(); }},
            {P, 13, [&] { p->getPlayStatus(); }},
            {P, 14, [&] { p->getPlaybackSettings([](int32_t, const HPlaybackRate&) {}); }},
            {P, 15, [&] { p->setPlaybackSettings(HPlaybackRate{}); }},
            {P, 16, [&] { p->seekTo(1, HMediaPlayerSeekMode::SEEK_CLOSEST); }},
            {P, 17, [&] { p->getCurrentPosition(i2); }},
            {P, 18, [&] { p->getDuration(i2); }},
            {P, 19, [&] { p->reset(); }},
            {P, 20, [&] { p->setLooping(1); }},
            {P, 21, [&] { p->getTrackInfo(is); }},
            {P, 22, [&] { p->addTimedTextSource(none, 1, 2, "text/srt"); }},
            {P, 23, [&] { p->selectTrack(1, 1); }},
            {P, 24, [&] { p->getSelectedTrack(1, is); }},
            {P, 25, [&] { p->getParameter(1, is); }},
            {P, 26, [&] { p->setParameter(1, "v"); }},
            {P, 27, [&] { p->invoke("q", is); }},
            {P, 28, [&] { p->getMetadata(is); }},
            {P, 29, [&] { p->setNotifyCallback(nullptr); }},
            {M, 1, [&] { m->setDataSourceUrl("u", {}); }},
            {M, 2, [&] { m->setDataSourceFd(none, 1, 2); }},
            {M, 3, [&] { m->getFrameAtTime(1, 2, 3, true, ib); }},
            {M, 4, [&] { m->getImageAtIndex(1, 2, 3, 4, ib); }},
            {M, 5, [&] { m->getImageRectAtIndex(1, 2, 3, 4, 5, 6, ib); }},
            {M, 6, [&] { m->getFrameAtIndex(1, 2, 3, 4, [](int32_t, const hidl_vec<MediaBuffer>&) {}); }},
            {M, 7, [&] { m->extractMetadata(1, is); }},
            {M, 8, [&] { m->extractAlbumArt(is); }},
            {IVxMediaPlayerStore::descriptor, 1, [&] { ps->createVxMediaPlayer([](int32_t, const sp<IVxMediaPlayer>&) {}); }},
            {IVxPlayerMetadataStore::descriptor, 1,
             [&] { ms->createVxPlayerMetadata([](int32_t, const sp<IVxPlayerMetadata>&) {}); }},
            {IMediaCallBack::descriptor, 1, [&] { cb->Notify(1, 2, 3, "d"); }},
    };
    for (const Case& c : cases) {
        // Reset to values that no row expects (codes start at 1, flags are 0 or 1), so a call that
        // sends nothing cannot pass on what the previous row left behind.
        rec->code = 0;
        rec->flags = ~0u;
        c.call();
        SCOPED_TRACE(std::string(c.token) + " code " + std::to_string(c.code));
        EXPECT_EQ(c.code, rec->code);
        // The tokens are compared as pointers, which works because the rows store the descriptor
        // pointers themselves. init, also code 1, expects 0; Notify expects 1, the one-way flag.
        EXPECT_EQ(c.code == 1 && c.token == IMediaCallBack::descriptor ? 1u : 0u, rec->flags);
        // Copied with its length, zero bytes included, so the search covers the whole parcel and
        // does not stop at the first zero.
        std::string bytes(rec->bytes.begin(), rec->bytes.end());
        EXPECT_NE(std::string::npos, bytes.find(c.token));
    }
}

// The plain rate travels as one 4-byte buffer and nothing else; the reply carries the
// status, one int32 and one buffer; extractAlbumArt sends the token alone.
TEST(VxProxy, RateAndTokenOnlyImages) {
    sp<Recorder> rec = new Recorder;
    sp<IVxMediaPlayer> p = new BpHwVxMediaPlayer(rec);
    rec->answer = [](Parcel* reply) { reply->writeInt32(7); };
    HPlaybackRate r{};
    r.speedPermille = 1500;
    // The 7 written by the answer comes back as the method's result, which shows that the int32 is
    // read from just behind the status.
    EXPECT_EQ(7, static_cast<int32_t>(p->setPlaybackSettings(r)));
    // The rate is the request's one buffer object; a second would mean that something was attached
    // to this plain struct.
    EXPECT_EQ(1u, rec->objects);

    // The expected request is built by hand from the token alone, so comparing the complete bytes
    // also rules out trailing data.
    Parcel token;
    token.writeInterfaceToken(IVxPlayerMetadata::descriptor);
    sp<IVxPlayerMetadata> m = new BpHwVxPlayerMetadata(rec);
    m->extractAlbumArt([](int32_t, const hidl_string&) {});
    EXPECT_EQ(kvtest::bytesOf(token), rec->bytes);
}

// A reply that ends after its status fails the call with the read error; no callback.
TEST(VxProxy, ShortReplyFailsWithoutCallback) {
    // No answer is set on this recorder, so there is nothing to read after the status.
    sp<Recorder> rec = new Recorder;
    sp<IVxMediaPlayer> p = new BpHwVxMediaPlayer(rec);
    // Shared by both callback methods below and not reset between them; it has to stay false
    // throughout.
    bool called = false;
    Return<void> d = p->getDuration([&](int32_t, int32_t) { called = true; });
    EXPECT_FALSE(d.isOk());
    EXPECT_FALSE(called);
    // A method that returns its result directly has no callback to hold back, so the failure shows
    // in the Return object alone.
    Return<int32_t> s = p->start();
    EXPECT_FALSE(s.isOk());
    sp<IVxMediaPlayerStore> ps = new BpHwVxMediaPlayerStore(rec);
    Return<void> c = ps->createVxMediaPlayer([&](int32_t, const sp<IVxMediaPlayer>&) { called = true; });
    EXPECT_FALSE(c.isOk());
    EXPECT_FALSE(called);
}

// Every player method's values cross both ways through proxy and stub.
TEST(VxPlayerWire, EveryMethodRoundTrips) {
    // Kept as the concrete type so that the test can look at the fields. Apart from the callback
    // interface's Notify these calls are two-way, so the fields are set when the call returns and
    // no waiting is needed.
    sp<Player> impl = new Player;
    sp<IVxMediaPlayer> p = new BpHwVxMediaPlayer(remoteStub<BnHwVxMediaPlayer>(sp<IVxMediaPlayer>(impl)));
    EXPECT_EQ(101, static_cast<int32_t>(p->init()));
    // Above INT32_MAX, so the value would change if it were widened or compared as a signed number
    // on the way.
    EXPECT_EQ(102, static_cast<int32_t>(p->setUID(0xFFFFFFF0u)));
    EXPECT_EQ(0xFFFFFFF0u, impl->uid);
    hidl_vec<Header> hs;
    hs.resize(2);
    hs[0].key = "Cookie";
    hs[0].value = "a=b";
    // An empty key and value must still arrive as a second header and not shorten the list.
    hs[1].key = "";
    hs[1].value = "";
    EXPECT_EQ(103, static_cast<int32_t>(p->setDataSourceUrl("http://x/y", hs)));
    EXPECT_EQ("http://x/y", impl->url);
    ASSERT_EQ(2u, impl->headers.size());
    EXPECT_EQ("Cookie", impl->headers[0].first);
    EXPECT_EQ("a=b", impl->headers[0].second);
    EXPECT_EQ("", impl->headers[1].second);
    // The second call sends nothing, which checks that empty input crosses and that the fake
    // replaced the two headers it held.
    EXPECT_EQ(103, static_cast<int32_t>(p->setDataSourceUrl("", {})));
    EXPECT_TRUE(impl->url.empty());
    EXPECT_TRUE(impl->headers.empty());

    native_handle_t* nh = vxfake::memfdHandle("movie bytes");
    // The hidl_handle made from nh does not own it, so the same handle can be sent twice and is
    // closed by hand after the second use. The offset and length need all 64 bits: INT64_MAX cut
    // to 32 bits would read as -1.
    EXPECT_EQ(104, static_cast<int32_t>(p->setDataSourceFd(hidl_handle(nh), -1, INT64_MAX)));
    EXPECT_EQ("movie bytes", impl->fdText);
    EXPECT_EQ(-1, impl->off);
    EXPECT_EQ(INT64_MAX, impl->len);
    EXPECT_EQ(122, static_cast<int32_t>(p->addTimedTextSource(hidl_handle(nh), 5, 6, "text/vtt")));
    EXPECT_EQ("movie bytes", impl->fdText);
    EXPECT_EQ("text/vtt", impl->mime);
    native_handle_close(nh);
    native_handle_delete(nh);
    // The calls before this one left nullFd false, so a true here comes from this null handle.
    EXPECT_EQ(104, static_cast<int32_t>(p->setDataSourceFd(hidl_handle(), 0, 0)));
    EXPECT_TRUE(impl->nullFd);

    EXPECT_EQ(105, static_cast<int32_t>(p->setSurfaceTexture(nullptr, 0)));
    EXPECT_TRUE(impl->producerNull);
    EXPECT_EQ(106, static_cast<int32_t>(p->setSubtitleSurface(nullptr, 0)));
    EXPECT_EQ(107, static_cast<int32_t>(p->setVideoScaling(2)));
    // Both values are exact in binary, so plain equality is enough, and they differ in size and
    // sign, so swapped sides would be noticed.
    EXPECT_EQ(108, static_cast<int32_t>(p->setVolume(0.5f, -0.25f)));
    EXPECT_EQ(0.5f, impl->left);
    EXPECT_EQ(-0.25f, impl->right);
    EXPECT_EQ(109, static_cast<int32_t>(p->prepare(1)));
    EXPECT_EQ(110, static_cast<int32_t>(p->start()));
    EXPECT_EQ(111, static_cast<int32_t>(p->stop()));
    EXPECT_EQ(112, static_cast<int32_t>(p->pause()));
    EXPECT_EQ(113, static_cast<int32_t>(p->getPlayStatus()));
    HPlaybackRate r{};
    r.speedPermille = -77;
    // Has to come before getPlaybackSettings, because the fake answers with the rate stored here;
    // -77 thus crosses once in each direction.
    EXPECT_EQ(115, static_cast<int32_t>(p->setPlaybackSettings(r)));
    int32_t got = 0, res = 0;
    EXPECT_TRUE(p->getPlaybackSettings([&](int32_t x, const HPlaybackRate& rr) {
                     res = x;
                     got = rr.speedPermille;
                 }).isOk());
    EXPECT_EQ(114, res);
    EXPECT_EQ(-77, got);
    // The transport carries the enum as its number and does not check it against the enumerators.
    EXPECT_EQ(116, static_cast<int32_t>(p->seekTo(1, static_cast<HMediaPlayerSeekMode>(99))));
    EXPECT_EQ(99, impl->seekMode);  // no enumerator, unchanged
    EXPECT_TRUE(p->getCurrentPosition([&](int32_t x, int32_t y) { res = x + y; }).isOk());
    // Result and value are added up so that one comparison covers both: 117 + 1700 = 1817.
    EXPECT_EQ(117 + 1700, res);
    EXPECT_TRUE(p->getDuration([&](int32_t x, int32_t y) { res = x + y; }).isOk());
    EXPECT_EQ(118 + 1800, res);
    EXPECT_EQ(119, static_cast<int32_t>(p->reset()));
    EXPECT_EQ(120, static_cast<int32_t>(p->setLooping(1)));
    std::string text;
    // Copies into text because the string refers to the reply's memory, which is released once the
    // callback has returned.
    auto keep = [&](int32_t x, const hidl_string& s) {
        res = x;
        text = s;
    };
    EXPECT_TRUE(p->getTrackInfo(keep).isOk());
    EXPECT_EQ("tracks", text);
    EXPECT_EQ(123, static_cast<int32_t>(p->selectTrack(1, 0)));
    EXPECT_TRUE(p->getSelectedTrack(3, keep).isOk());
    EXPECT_EQ("track3", text);
    EXPECT_TRUE(p->getParameter(4, keep).isOk());
    EXPECT_EQ("param4", text);
    EXPECT_EQ(126, static_cast<int32_t>(p->setParameter(1, "value")));
    // The fake stores this parameter in mime, where it replaces the "text/vtt" from the timed text
    // call.
    EXPECT_EQ("value", impl->mime);
    EXPECT_TRUE(p->invoke("ping", keep).isOk());
    EXPECT_EQ(127, res);
    EXPECT_EQ("re:ping", text);
    EXPECT_TRUE(p->getMetadata(keep).isOk());
    EXPECT_EQ("meta", text);
    EXPECT_TRUE(p->setNotifyCallback(nullptr).isOk());
    // Needed with the null check that follows: callback starts out null, so that check alone would
    // also pass if the call had not arrived.
    EXPECT_TRUE(impl->callbackSet);
    EXPECT_EQ(nullptr, impl->callback);
}

// Media buffers come back with their plain bytes as sent and their memory readable
// inside the callback; an empty vector arrives empty.
TEST(VxMetadataWire, BuffersAndStrings) {
    sp<Metadata> impl = new Metadata;
    sp<IVxPlayerMetadata> m = new BpHwVxPlayerMetadata(remoteStub<BnHwVxPlayerMetadata>(sp<IVxPlayerMetadata>(impl)));
    std::vector<std::string> seen;
    int32_t res = 0;
    // Three buffers starting at 10 give the texts 10, 11 and 12, and the heights 20, 22 and 24.
    // The checks sit inside the callback because the descriptors belong to the reply and are
    // closed after it.
    EXPECT_TRUE(m->getFrameAtIndex(10, 3, 0, 0, [&](int32_t r, const hidl_vec<MediaBuffer>& v) {
                     res = r;
                     for (const auto& b : v) {
                         EXPECT_EQ(0x7F7F7F7F, b.format);
                         EXPECT_EQ(-1, b.flags);
                         EXPECT_EQ(b.width * 2, b.height);
                         EXPECT_EQ("vxfake-frame", std::string(b.memory.name().c_str()));
                         // Cutting to the size that arrived checks it as well: for "frame10" a
                         // size below 7 would shorten the text and fail the comparison.
                         seen.push_back(vxfake::contentsOf(b.memory.handle()).substr(0, b.memory.size()));
                     }
                 }).isOk());
    EXPECT_EQ(206, res);
    EXPECT_EQ((std::vector<std::string>{"frame10", "frame11", "frame12"}), seen);
    // Starts at a number the call cannot produce, so the 0 expected below also proves that the
    // callback ran.
    size_t n = 99;
    EXPECT_TRUE(m->getFrameAtIndex(0, 0, 0, 0, [&](int32_t, const hidl_vec<MediaBuffer>& v) { n = v.size(); }).isOk());
    EXPECT_EQ(0u, n);
    std::string one;
    EXPECT_TRUE(m->getFrameAtTime(42, 0, 0, true, [&](int32_t r, const MediaBuffer& b) {
                     res = r;
                     one = vxfake::contentsOf(b.memory.handle());
                 }).isOk());
    EXPECT_EQ(203, res);
    EXPECT_EQ("frame@42", one);
    EXPECT_TRUE(impl->metaOnly);
    // The edges are the last four arguments, 1 + 2 + 3 + 4 = 10; the leading 1 is the index and
    // stays out of the sum.
    EXPECT_TRUE(m->getImageRectAtIndex(1, 0, 1, 2, 3, 4, [&](int32_t r, const MediaBuffer& b) {
                     res = r;
                     one = vxfake::contentsOf(b.memory.handle());
                 }).isOk());
    EXPECT_EQ("rect10", one);
    EXPECT_TRUE(m->extractMetadata(5, [&](int32_t, const hidl_string& s) { one = s; }).isOk());
    EXPECT_EQ("item5", one);
    EXPECT_EQ(202, static_cast<int32_t>(m->setDataSourceFd(hidl_handle(), 0, 0)));
    EXPECT_TRUE(impl->nullFd);
}

// The embedded functions of the records put their parts where the layout says.
TEST(VxRecords, EmbeddedPartsAtTheirOffsets) {
    Header h{};
    h.key = "k";
    h.value = "";
    Parcel p;
    size_t parent = 0;
    // The record itself goes first, because its buffer handle, returned in parent, is what the
    // strings are attached to in the next step.
    ASSERT_EQ(OK, p.writeBuffer(&h, sizeof(h), &parent));
    ASSERT_EQ(OK, writeEmbeddedToParcel(h, &p, parent, 0));
    EXPECT_EQ(3u, p.ipcObjectsCount());  // the record and both strings, the empty one too
    // Reading starts again from the beginning and has to follow the order of writing: record
    // first, then the parts embedded in it.
    p.setDataPosition(0);
    const Header* back = nullptr;
    size_t ph = 0;
    ASSERT_EQ(OK, p.readBuffer(sizeof(Header), &ph, reinterpret_cast<const void**>(&back)));
    // Has to succeed before the strings are used. back points at buffer memory and is not a copy,
    // so p and h must stay alive while it is read.
    ASSERT_EQ(OK, readEmbeddedFromParcel(*back, p, ph, 0));
    EXPECT_STREQ("k", back->key.c_str());
    EXPECT_STREQ("", back->value.c_str());
}

// A vector that promises elements it does not carry, or more than its array holds, is
// refused before the implementation runs.
TEST(VxStub, BrokenVectorsAreRefused) {
    sp<Player> impl = new Player;
    sp<IBinder> remote = remoteStub<BnHwVxMediaPlayer>(sp<IVxMediaPlayer>(impl));
    // The 16-byte image of a hidl_vec: pointer, element count, ownership flag, padding. Building
    // it by hand lets the count disagree with the array, which a real hidl_vec would not allow.
    struct RawVec {
        uint64_t ptr;
        uint32_t count;
        uint8_t owns;
        uint8_t pad[3];
    };
    static_assert(sizeof(RawVec) == 16, "vector image");
    Header one{};
    one.key = "k";
    one.value = "v";
    // Both rounds promise three headers, 96 bytes. One sends no array at all, the other a single
    // header of 32 bytes.
    for (bool nullArray : {true, false}) {
        Parcel data;
        data.writeInterfaceToken(IVxMediaPlayer::descriptor);
        // The url is written correctly, so the request can be refused for its vector and not for
        // an earlier argument.
        hidl_string url("u");
        size_t uh = 0;
        data.writeBuffer(&url, sizeof(url), &uh);
        ::android::hardware::writeEmbeddedToParcel(url, &data, uh, 0);
        RawVec v{};
        v.ptr = nullArray ? 0 : reinterpret_cast<uintptr_t>(&one);
        v.count = 3;
        size_t vh = 0, child = 0;
        data.writeBuffer(&v, sizeof(v), &vh);
        // Attached at offset 0 of the vector record, where its pointer lies.
        data.writeEmbeddedBuffer(nullArray ? nullptr : &one, nullArray ? 0 : sizeof(one), &child, vh, 0);
        Parcel reply;
        // Set again in each round; a request that got through would replace it with "u".
        impl->url = "untouched";
        // Code 3 is setDataSourceUrl, sent past the proxy because the proxy would build a correct
        // vector.
        status_t err = remote->transact(3, data, &reply, 0);
        SCOPED_TRACE(nullArray ? "null array" : "short array");
        EXPECT_NE(OK, err);
        EXPECT_EQ("untouched", impl->url);
    }
}

// A wrong token is refused with BAD_TYPE before the implementation is called.
TEST(VxStub, WrongTokenIsBadType) {
    sp<Player> impl = new Player;
    sp<IBinder> remote = remoteStub<BnHwVxMediaPlayer>(sp<IVxMediaPlayer>(impl));
    Parcel data, reply;
    // A real token, but of another interface in the package. The rest is a correct setUID request
    // (code 2, value 5), so the token is the one thing wrong, and a served call would leave 5 in
    // uid.
    data.writeInterfaceToken(IVxPlayerMetadata::descriptor);
    data.writeUint32(5);
    EXPECT_EQ(::android::BAD_TYPE, remote->transact(2, data, &reply, 0));
    EXPECT_EQ(0u, impl->uid);
}

// Identity of the five interfaces: two-entry chains, zero own hash, then the base's.
TEST(VxIdentity, ChainsAndHashes) {
    // Paired with names by index, so both lists must keep the same order.
    std::vector<sp<IBase>> objs = {new Player, new Metadata, new PlayerStore, new MetadataStore, new vxfake::Callback};
    const std::vector<std::string> names = {IVxMediaPlayer::descriptor, IVxPlayerMetadata::descriptor,
                                            IVxMediaPlayerStore::descriptor, IVxPlayerMetadataStore::descriptor,
                                            IMediaCallBack::descriptor};
    for (size_t i = 0; i < objs.size(); ++i) {
        // The proxy is of the base interface, so its answers come from the object's real stub and
        // not from a descriptor built into a typed proxy.
        sp<IBase> proxy = new ::android::hidl::base::V1_0::BpHwBase(remoteOf(getOrCreateCachedBinder(objs[i].get())));
        // The same checks run on the local object and through the proxy, so the two views have to
        // agree.
        for (const sp<IBase>& o : {objs[i], proxy}) {
            std::vector<std::string> chain;
            o->interfaceChain([&](const hidl_vec<hidl_string>& c) {
                for (const auto& s : c) chain.emplace_back(s.c_str());
            });
            // The chain runs from the interface itself to the root, and the hashes below follow
            // the same order, so hashes[1] belongs to IBase.
            EXPECT_EQ((std::vector<std::string>{names[i], IBase::descriptor}), chain);
            std::vector<std::vector<uint8_t>> hashes;
            o->getHashChain([&](const hidl_vec<::android::hardware::hidl_array<uint8_t, 32>>& c) {
                for (const auto& h : c) hashes.emplace_back(h.data(), h.data() + 32);
            });
            ASSERT_EQ(2u, hashes.size());
            EXPECT_EQ(std::vector<uint8_t>(32, 0), hashes[0]);
            EXPECT_EQ(std::vector<uint8_t>(IBase::kInterfaceHash, IBase::kInterfaceHash + 32), hashes[1]);
        }
    }
}

// A store's player crosses as a binder the client drives (a proxy, the store being
// "another process" here); a null player crosses as null with its result.
TEST(VxStoreWire, CreatedObjectsCross) {
    sp<PlayerStore> store = new PlayerStore;
    sp<Player> player = new Player;
    store->next = player;
    sp<IVxMediaPlayerStore> ps =
            new BpHwVxMediaPlayerStore(remoteStub<BnHwVxMediaPlayerStore>(sp<IVxMediaPlayerStore>(store)));
    // Holds a strong reference of its own, so the proxy outlives the callback and can be called
    // afterwards.
    sp<IVxMediaPlayer> got;
    int32_t res = 0;
    EXPECT_TRUE(ps->createVxMediaPlayer([&](int32_t r, const sp<IVxMediaPlayer>& pl) {
                     res = r;
                     got = pl;
                 }).isOk());
    EXPECT_EQ(301, res);
    ASSERT_NE(nullptr, got);
    EXPECT_TRUE(got->isRemote());
    EXPECT_EQ(110, static_cast<int32_t>(got->start()));
    // got still holds the proxy from the first call. It becomes null only if the callback runs
    // again, so the check below covers that too.
    store->next = nullptr;
    EXPECT_TRUE(ps->createVxMediaPlayer([&](int32_t r, const sp<IVxMediaPlayer>& pl) {
                     res = r;
                     got = pl;
                 }).isOk());
    EXPECT_EQ(nullptr, got);

    sp<MetadataStore> mstore = new MetadataStore;
    // The store is the object's one owner on this side; the client reaches it through the proxy in
    // gotm.
    mstore->next = new Metadata;
    sp<IVxPlayerMetadataStore> ms =
            new BpHwVxPlayerMetadataStore(remoteStub<BnHwVxPlayerMetadataStore>(sp<IVxPlayerMetadataStore>(mstore)));
    sp<IVxPlayerMetadata> gotm;
    EXPECT_TRUE(ms->createVxPlayerMetadata([&](int32_t r, const sp<IVxPlayerMetadata>& m) {
                     res = r;
                     gotm = m;
                 }).isOk());
    EXPECT_EQ(401, res);
    ASSERT_NE(nullptr, gotm);
    EXPECT_EQ(201, static_cast<int32_t>(gotm->setDataSourceUrl("u", {})));
}

// Notify sent two-way still reaches the implementation, and the reply holds only OK.
TEST(VxCallbackWire, NotifyServedEitherWay) {
    sp<vxfake::Callback> impl = new vxfake::Callback;
    sp<IBinder> remote = remoteStub<BnHwMediaCallBack>(sp<IMediaCallBack>(impl));
    sp<IMediaCallBack> cb = new BpHwMediaCallBack(remote);
    EXPECT_TRUE(cb->Notify(1, 2, 3, "one-way").isOk());
    // A one-way call can return before it is served, so the test waits. This also fixes the order
    // in got, as the second message is not sent until the first is recorded.
    ASSERT_TRUE(impl->waitFor(1));
    // The proxy's Notify is one-way, so the two-way request is put together by hand in the order
    // the stub reads it: token, three numbers, string.
    Parcel data, reply;
    data.writeInterfaceToken(IMediaCallBack::descriptor);
    data.writeInt32(9);
    data.writeInt32(0);
    data.writeInt32(0);
    hidl_string s("two-way");
    size_t h = 0;
    data.writeBuffer(&s, sizeof(s), &h);
    ::android::hardware::writeEmbeddedToParcel(s, &data, h, 0);
    // Flags of 0 make the same code 1 a two-way call, so the reply is filled in before transact
    // returns.
    EXPECT_EQ(OK, remote->transact(1, data, &reply, 0));
    ASSERT_TRUE(impl->waitFor(2));
    EXPECT_EQ((std::vector<int32_t>{1, 9}), impl->got);
    EXPECT_EQ("two-way", impl->data[1]);
}

// An implementation that breaks the result-callback rule ends the serving process with the
// package's texts under the interface's tag.
struct RuleBreaker : public vxfake::FakePlayer<IVxMediaPlayer> {
    // Picks the broken rule: false leaves the callback uncalled, true calls it twice.
    bool twice = false;
    Return<void> getDuration(getDuration_cb cb) override {
        if (twice) {
            cb(1, 2);
            cb(1, 2);
        }
        return ::android::hardware::Void();
    }
};

// The DeathTest suffix makes the framework run this suite before the others. The threadsafe style
// starts the test program anew for each death check instead of carrying on from a bare fork, which
// matters when other threads may hold locks.
TEST(VxStubDeathTest, ResultCallbackRule) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    sp<RuleBreaker> impl = new RuleBreaker;
    sp<IVxMediaPlayer> p = new BpHwVxMediaPlayer(remoteStub<BnHwVxMediaPlayer>(sp<IVxMediaPlayer>(impl)));
    // Client and stub share one process here, so the abort on the serving side ends the child that
    // makes the call. The pattern is matched against the child's error output, with .* spanning
    // what the log prints between tag and text.
    EXPECT_DEATH(p->getDuration([](int32_t, int32_t) {}),
                 "vendor.hardware.hwvxmediaplayerhal@1.0::VxMediaPlayer.*getDuration: _hidl_cb not called, but must be "
                 "called once\\.");
    // Set in the parent between the two checks, since whatever a child changes in the object is
    // lost when it dies.
    impl->twice = true;
    EXPECT_DEATH(p->getDuration([](int32_t, int32_t) {}),
                 "vendor.hardware.hwvxmediaplayerhal@1.0::VxMediaPlayer.*getDuration: _hidl_cb called a second time, "
                 "but must be called once\\.");
}

}  // namespace
