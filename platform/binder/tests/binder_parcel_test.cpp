/*
 * Pins down the parcel's byte layout and its cursor rules. A table of single writes is compared
 * with literal little-endian bytes. The later tests write a sequence, rewind with
 * setDataPosition(0) and read in the same order, because plain values carry no type tags to find
 * one's place by. A read that fails is expected to leave the position where it was. The last test
 * passes raw images between the framework parcel and the hardware parcel, which works only while
 * both lay these values out alike.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include <binder/Parcel.h>
#include <hwbinder/Parcel.h>

using android::OK;
using android::String16;

namespace {
std::vector<uint8_t> bytes(const android::Parcel& p) { return std::vector<uint8_t>(p.data(), p.data() + p.dataSize()); }
}  // namespace

TEST(BinderParcel, WireBytesAreTheBinderFormat) {
    struct Case {
        const char* what;
        std::function<void(android::Parcel&)> write;
        std::vector<uint8_t> expect;
    };
    // Items are padded to four bytes. "ab" takes 4 (length) + 4 (characters) + 2 (terminator) = 10
    // bytes, padded to 12, while "abc" fills 12 exactly. An empty string still has its terminator,
    // but a null one is the length -1 alone. The token case is three four-byte words followed by
    // an ordinary string16, 12 + 8 = 20 bytes.
    std::vector<Case> cases = {
        {"int32", [](android::Parcel& p) { p.writeInt32(-2); }, {0xfe, 0xff, 0xff, 0xff}},
        {"uint32", [](android::Parcel& p) { p.writeUint32(0x01020304); }, {4, 3, 2, 1}},
        {"int64", [](android::Parcel& p) { p.writeInt64(0x0102030405060708LL); }, {8, 7, 6, 5, 4, 3, 2, 1}},
        {"float", [](android::Parcel& p) { p.writeFloat(1.0f); }, {0, 0, 0x80, 0x3f}},
        {"string16 'ab'", [](android::Parcel& p) { p.writeString16(String16("ab")); },
         {2, 0, 0, 0, 'a', 0, 'b', 0, 0, 0, 0, 0}},
        {"string16 'abc'", [](android::Parcel& p) { p.writeString16(String16("abc")); },
         {3, 0, 0, 0, 'a', 0, 'b', 0, 'c', 0, 0, 0}},
        {"empty string16", [](android::Parcel& p) { p.writeString16(String16("")); }, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"null string16", [](android::Parcel& p) { p.writeString16(nullptr, 0); }, {0xff, 0xff, 0xff, 0xff}},
        {"raw 3 bytes", [](android::Parcel& p) { p.write("xyz", 3); }, {'x', 'y', 'z', 0}},
        {"token", [](android::Parcel& p) { p.writeInterfaceToken(String16("I")); },
         {0, 0, 0, 0x80, 0xff, 0xff, 0xff, 0xff, 'T', 'S', 'Y', 'S', 1, 0, 0, 0, 'I', 0, 0, 0}},
    };
    for (auto& c : cases) {
        android::Parcel p;
        c.write(p);
        EXPECT_EQ(bytes(p), c.expect) << c.what;
    }
}

TEST(BinderParcel, ReadsRoundTripAndStopAtTheEnd) {
    android::Parcel p;
    p.writeInterfaceToken(String16("android.media.IMediaPlayerService"));
    p.writeInt32(7);
    p.writeInt64(-9);
    p.writeDouble(0.5);
    p.writeString16(String16("name"));
    p.setDataPosition(0);
    // A mismatch has to leave the position at the token, otherwise the matching check that follows
    // would start in the middle of the data.
    EXPECT_FALSE(p.enforceInterface(String16("android.media.IOther")));
    EXPECT_EQ(p.dataPosition(), 0u);
    EXPECT_TRUE(p.enforceInterface(String16("android.media.IMediaPlayerService")));
    EXPECT_EQ(p.readInt32(), 7);
    EXPECT_EQ(p.readInt64(), -9);
    EXPECT_EQ(p.readDouble(), 0.5);
    EXPECT_EQ(p.readString16(), String16("name"));
    size_t end = p.dataPosition();
    EXPECT_EQ(p.dataAvail(), 0u);
    // The 55 is a marker that shows whether the failed read touched its output.
    int32_t v = 55;
    EXPECT_NE(p.readInt32(&v), OK);
    EXPECT_EQ(v, 55);  // nothing set
    EXPECT_EQ(p.readInt32(), 0);
    EXPECT_EQ(p.readInt64(), 0);
    EXPECT_EQ(p.readString16(), String16());
    EXPECT_EQ(p.readInplace(4), nullptr);
    EXPECT_EQ(p.dataPosition(), end);
    // Four bytes left are not enough for an int64.
    p.setDataPosition(p.dataSize() - 4);
    EXPECT_EQ(p.readInt64(), 0);
    EXPECT_EQ(p.dataPosition(), p.dataSize() - 4);
    // A string whose length runs past the end is refused.
    android::Parcel bad;
    bad.writeInt32(100);
    // Only two characters follow a length of 100. The position must return to 0, so the length
    // word is not consumed either.
    bad.writeInt32(0x00410041);
    bad.setDataPosition(0);
    EXPECT_EQ(bad.readString16(), String16());
    EXPECT_EQ(bad.dataPosition(), 0u);
}

TEST(BinderParcel, SizePositionAppendAndInplace) {
    android::Parcel a;
    a.writeInt32(1);
    a.writeInt32(2);
    a.writeInt32(3);
    android::Parcel b;
    b.writeInt32(9);
    // Offset 4 and length 8 select the 2 and the 3, so b becomes 9, 2, 3. The next call asks for
    // bytes 8 to 16 of a 12-byte parcel and must fail without adding anything.
    ASSERT_EQ(b.appendFrom(&a, 4, 8), OK);
    EXPECT_NE(b.appendFrom(&a, 8, 8), OK);  // past a's end
    b.setDataPosition(0);
    EXPECT_EQ(b.readInt32(), 9);
    EXPECT_EQ(b.readInt32(), 2);
    EXPECT_EQ(b.readInt32(), 3);
    // The position stands at 12 here, so shrinking to 4 has to pull it back inside the data.
    ASSERT_EQ(b.setDataSize(4), OK);
    EXPECT_EQ(b.dataSize(), 4u);
    EXPECT_LE(b.dataPosition(), 4u);
    b.setDataPosition(0);
    const void* p = b.readInplace(4);
    ASSERT_NE(p, nullptr);
    int32_t v;
    memcpy(&v, p, 4);
    EXPECT_EQ(v, 9);
    // setData replaces the content and rewinds, which is why the read below needs no
    // setDataPosition.
    ASSERT_EQ(b.setData(a.data(), a.dataSize()), OK);
    EXPECT_EQ(b.dataPosition(), 0u);
    EXPECT_EQ(b.readInt32(), 1);
}

TEST(BinderParcel, ImageCrossesToAndFromTheHardwareParcel) {
    android::hardware::Parcel hw;
    hw.writeInt32(-5);
    hw.writeInt64(1234567890123LL);
    hw.writeString16(String16("shared"));
    android::Parcel b;
    ASSERT_EQ(b.setData(hw.data(), hw.dataSize()), OK);
    EXPECT_EQ(b.readInt32(), -5);
    EXPECT_EQ(b.readInt64(), 1234567890123LL);
    EXPECT_EQ(b.readString16(), String16("shared"));

    android::Parcel back;
    back.writeInt32(8);
    back.writeString16(String16("again"));
    android::hardware::Parcel hw2;
    hw2.write(back.data(), back.dataSize());
    // Unlike setData, write appends and leaves the position at the end, so the rewind is needed
    // before reading.
    hw2.setDataPosition(0);
    EXPECT_EQ(hw2.readInt32(), 8);
    String16 s;
    ASSERT_EQ(hw2.readString16(&s), OK);
    EXPECT_EQ(s, String16("again"));
}
