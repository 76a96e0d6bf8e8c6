// The mapper lookup: absent by default, an installed instance is found by its name only.
#include <android/hardware/graphics/mapper/2.0/IMapper.h>
#include <gralloc/mapper_control.h>

#include <gtest/gtest.h>

using ::android::sp;
using ::android::hardware::hidl_handle;
using ::android::hardware::Return;
using ::android::hardware::Void;
using namespace ::android::hardware::graphics::mapper::V2_0;

namespace {

// The lookup test calls neither method; they are defined because IMapper declares them pure
// virtual and could not be instantiated otherwise.
struct FakeMapper : public IMapper {
    Return<void> importBuffer(const hidl_handle &, importBuffer_cb cb) override {
        cb(Error::NONE, this);
        return Void();
    }
    Return<Error> freeBuffer(void *) override { return Error::NONE; }
};

TEST(MapperLookup, AbsentUntilInstalledAndJournaled) {
    // The table is shared by the whole process, so leftovers would upset both the first lookup and
    // the indexes used below.
    gralloc::control::reset();
    EXPECT_EQ(nullptr, IMapper::getService("default", false).get());
    sp<IMapper> m = new FakeMapper;
    gralloc::control::installMapper("default", m);
    EXPECT_EQ(m.get(), IMapper::getService("default", false).get());
    EXPECT_EQ(nullptr, IMapper::getService("other", true).get());
    // Installing null erases the entry, so the next lookup misses again.
    gralloc::control::installMapper("default", nullptr);
    EXPECT_EQ(nullptr, IMapper::getService().get());

    auto l = gralloc::control::lookups();
    // Misses are logged as well as hits, while installing logs nothing, hence four entries in call
    // order.
    ASSERT_EQ(4u, l.size());
    EXPECT_FALSE(l[0].found);
    EXPECT_TRUE(l[1].found);
    EXPECT_EQ("other", l[2].name);
    EXPECT_TRUE(l[2].getStub);
    EXPECT_FALSE(l[3].found);
}

}  // namespace
