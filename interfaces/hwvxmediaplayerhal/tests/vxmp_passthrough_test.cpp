// The media player packages' passthrough wrappers in one process: interface-typed values
// wrapped by their own descriptor, the one-way queue of the callback's wrapper.
#include <vendor/hardware/hwvxmediaplayerhal/1.0/BpHwVxMediaPlayer.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.0/BsMediaCallBack.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.0/BsVxMediaPlayer.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.0/BsVxMediaPlayerStore.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.0/BsVxPlayerMetadata.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.0/BsVxPlayerMetadataStore.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.1/BsVxMediaPlayer.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.1/BsVxMediaPlayerStore.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.1/BsVxPlayerMetadata.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.1/BsVxPlayerMetadataStore.h>

#include <hidl/HidlTransportConstants.h>
#include <hidl/Static.h>
#include <hwbinder/Binder.h>

#include <gtest/gtest.h>

#include "fake_player11.h"

#include <string>

using ::android::sp;
using ::android::hardware::details::getBsConstructorMap;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using ::android::hardware::Status;
namespace V1_0 = ::vendor::hardware::hwvxmediaplayerhal::V1_0;
namespace V1_1 = ::vendor::hardware::hwvxmediaplayerhal::V1_1;

namespace {

bool failedWith(const Status& s, const char* message) {
    return s.exceptionCode() == Status::EX_TRANSACTION_FAILED &&
           std::string(s.exceptionMessage().c_str()) == message;
}

// Takes a wrapper factory out of the table for the scope, to make wrapping fail.
struct NoWrapper {
    std::string descriptor;
    decltype(getBsConstructorMap().get("")) saved;
    explicit NoWrapper(const char* d) : descriptor(d), saved(getBsConstructorMap().get(d)) {
        getBsConstructorMap().erase(descriptor);
    }
    ~NoWrapper() { getBsConstructorMap().set(descriptor, saved); }
};

sp<V1_0::IVxMediaPlayer> created(const sp<V1_0::IVxMediaPlayerStore>& s, Return<void>* ret, int32_t* res) {
    sp<V1_0::IVxMediaPlayer> got;
    *ret = s->createVxMediaPlayer([&](int32_t r, const sp<V1_0::IVxMediaPlayer>& p) {
        *res = r;
        got = p;
    });
    return got;
}

// A local player comes out of the store's wrapper inside the wrapper of its own version;
// a remote or null one unchanged; one that cannot be wrapped as (result, null) and -129.
TEST(VxPassthrough, CreatedPlayersAreWrapped) {
    sp<vxfake::Store10> s10 = new vxfake::Store10;
    sp<V1_0::IVxMediaPlayerStore> w10 = new V1_0::BsVxMediaPlayerStore(s10);
    sp<vxfake::Store11> s11 = new vxfake::Store11;
    sp<V1_0::IVxMediaPlayerStore> w11 = new V1_1::BsVxMediaPlayerStore(s11);
    Return<void> ret;
    int32_t res = 0;

    s10->next = new vxfake::Player10;
    sp<V1_0::IVxMediaPlayer> p = created(w10, &ret, &res);
    EXPECT_TRUE(ret.isOk());
    EXPECT_EQ(301, res);
    EXPECT_NE(nullptr, dynamic_cast<V1_0::BsVxMediaPlayer*>(p.get()));
    EXPECT_EQ(110, static_cast<int32_t>(p->start()));

    s11->next = new vxfake::Player11;
    p = created(w11, &ret, &res);
    EXPECT_TRUE(ret.isOk());
    EXPECT_NE(nullptr, dynamic_cast<V1_1::BsVxMediaPlayer*>(p.get()));
    EXPECT_NE(nullptr, static_cast<sp<V1_1::IVxMediaPlayer>>(V1_1::IVxMediaPlayer::castFrom(p)));

    sp<V1_0::IVxMediaPlayer> remote = new V1_0::BpHwVxMediaPlayer(new ::android::hardware::BHwBinder);
    s10->next = remote;
    EXPECT_EQ(remote.get(), created(w10, &ret, &res).get());
    s10->next = nullptr;
    EXPECT_EQ(nullptr, created(w10, &ret, &res));
    EXPECT_TRUE(ret.isOk());

    {
        NoWrapper none(V1_0::IVxMediaPlayer::descriptor);
        s10->next = new vxfake::Player10;
        res = 0;
        p = created(w10, &ret, &res);
        EXPECT_EQ(301, res);
        EXPECT_EQ(nullptr, p);
        EXPECT_FALSE(ret.isOk());
        EXPECT_TRUE(failedWith(ret.getStatus(), "Cannot wrap passthrough interface."));
    }

    sp<vxfake::MetadataStore10> ms = new vxfake::MetadataStore10;
    ms->next = new vxfake::Metadata11;
    sp<V1_0::IVxPlayerMetadataStore> wm = new V1_0::BsVxPlayerMetadataStore(ms);
    sp<V1_0::IVxPlayerMetadata> m;
    EXPECT_TRUE(wm->createVxPlayerMetadata([&](int32_t, const sp<V1_0::IVxPlayerMetadata>& x) { m = x; }).isOk());
    EXPECT_NE(nullptr, dynamic_cast<V1_1::BsVxPlayerMetadata*>(m.get()));
}

// The player's wrapper hands its implementation a wrapped local callback; one that cannot
// be wrapped fails the call before the implementation runs.
TEST(VxPassthrough, CallbackArgumentIsWrapped) {
    sp<vxfake::Player10> impl = new vxfake::Player10;
    sp<V1_0::IVxMediaPlayer> w = new V1_0::BsVxMediaPlayer(impl);
    sp<vxfake::Callback> cb = new vxfake::Callback;
    EXPECT_TRUE(w->setNotifyCallback(cb).isOk());
    ASSERT_NE(nullptr, impl->callback);
    EXPECT_NE(nullptr, dynamic_cast<V1_0::BsMediaCallBack*>(impl->callback.get()));
    EXPECT_TRUE(impl->callback->Notify(5, 0, 0, "via wrapper").isOk());
    ASSERT_TRUE(cb->waitFor(1));
    EXPECT_TRUE(w->setNotifyCallback(nullptr).isOk());
    EXPECT_EQ(nullptr, impl->callback);

    NoWrapper none(V1_0::IMediaCallBack::descriptor);
    impl->callbackSet = false;
    Return<void> r = w->setNotifyCallback(cb);
    EXPECT_TRUE(failedWith(r.getStatus(), "Cannot wrap passthrough interface."));
    EXPECT_FALSE(impl->callbackSet);
}

// The callback wrapper's one-way queue holds 3000 waiting calls; the next one (and a
// notifySyspropsChanged) is refused and never delivered; the rest arrive in order.
TEST(VxPassthrough, OnewayQueueHolds3000) {
    sp<vxfake::Callback> impl = new vxfake::Callback;
    sp<V1_0::IMediaCallBack> w = new V1_0::BsMediaCallBack(impl);
    impl->hold(true);
    ASSERT_TRUE(w->Notify(0, 0, 0, "first").isOk());
    ASSERT_TRUE(impl->waitEntered(1));  // the runner's thread is inside the first call
    for (int i = 1; i <= 3000; ++i) ASSERT_TRUE(w->Notify(i, 0, 0, "queued").isOk()) << i;
    Return<void> refused = w->Notify(-1, 0, 0, "refused");
    EXPECT_TRUE(failedWith(refused.getStatus(), "Passthrough oneway function queue exceeds maximum size."));
    Return<void> sysprops = w->notifySyspropsChanged();
    EXPECT_TRUE(failedWith(sysprops.getStatus(), "Passthrough oneway function queue exceeds maximum size."));
    impl->hold(false);
    ASSERT_TRUE(impl->waitFor(3001, 60));
    EXPECT_TRUE(w->Notify(3001, 0, 0, "later").isOk());
    ASSERT_TRUE(impl->waitFor(3002, 60));
    std::lock_guard<std::mutex> l(impl->lock);
    for (size_t i = 0; i < impl->got.size(); ++i) ASSERT_EQ(static_cast<int32_t>(i), impl->got[i]);
    for (pthread_t t : impl->threads) EXPECT_FALSE(pthread_equal(t, pthread_self()));
}

}  // namespace
