// The 1.1 fakes: the 1.0 bodies over the 1.1 interfaces, and the store's file check.
#pragma once

#include <vendor/hardware/hwvxmediaplayerhal/1.1/IVxMediaPlayer.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.1/IVxMediaPlayerStore.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.1/IVxPlayerMetadata.h>
#include <vendor/hardware/hwvxmediaplayerhal/1.1/IVxPlayerMetadataStore.h>

#include <sys/stat.h>

#include "fake_player.h"

namespace vxfake {

namespace V1_1 = ::vendor::hardware::hwvxmediaplayerhal::V1_1;

using Player10 = FakePlayer<V1_0::IVxMediaPlayer>;
using Player11 = FakePlayer<V1_1::IVxMediaPlayer>;
using Metadata10 = FakeMetadata<V1_0::IVxPlayerMetadata>;
using Metadata11 = FakeMetadata<V1_1::IVxPlayerMetadata>;
using Store10 = FakePlayerStore<V1_0::IVxMediaPlayerStore, V1_0::IVxMediaPlayer>;
using MetadataStore10 = FakeMetadataStore<V1_0::IVxPlayerMetadataStore, V1_0::IVxPlayerMetadata>;
using MetadataStore11 = FakeMetadataStore<V1_1::IVxPlayerMetadataStore, V1_0::IVxPlayerMetadata>;

// checkFileAccess answers the size of the file behind the handle, -1 for no descriptor.
struct Store11 : public FakePlayerStore<V1_1::IVxMediaPlayerStore, V1_0::IVxMediaPlayer> {
    // Counts calls, including those that end in -1 or -2 below, so a test can see that the check
    // was reached even when it failed.
    int checks = 0;
    Return<int32_t> checkFileAccess(const hidl_handle& fd) override {
        ++checks;
        const native_handle_t* h = fd.getNativeHandle();
        // Tested before h->data[0] is read, since a null handle or one without descriptors has no
        // such element.
        if (h == nullptr || h->numFds < 1) return -1;
        struct stat st {};
        // A descriptor that cannot be examined gets a value different from a missing one. An empty
        // file gives 0, so negative answers stay apart from real sizes of small test files.
        if (fstat(h->data[0], &st) != 0) return -2;
        // Narrowed to the 32 bits of the interface's result, which is enough for files below 2
        // GiB.
        return static_cast<int32_t>(st.st_size);
    }
};

}  // namespace vxfake
