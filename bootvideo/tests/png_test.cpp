// DecodePNG against images from an independent writer (make_test_pngs.py: zlib + struct).
#include "bootvideo/BootvideoView.h"

#include <kvtest/log_capture.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using android::BaseView;
using lurgles::TagLurBitmapInfo;

namespace {

// Holds the image directory that main takes from the command line before the tests run. The tests
// join it with a file name: the .png file goes to DecodePNG, and the .rgba file beside it holds
// the raw pixels the result must equal.
std::string g_dir;

// A file that cannot be opened gives an empty vector, which the size check in the test then
// reports.
std::vector<uint8_t> readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Case {
    const char *name;
    int width, height;
};

}  // namespace

TEST(DecodePNG, EveryKindOfImageGivesWidthTimesFourBytesOfItsPixels) {
    const Case cases[] = {
        {"rgba8", 3, 2},   {"rgb8", 3, 2},         {"grey8", 3, 2},    {"greyalpha8", 3, 2},
        {"grey1", 9, 1},   {"palette8", 3, 2},     {"palette8trns", 3, 2}, {"palette4", 5, 1},
        {"rgb16", 2, 2},   {"rgba16", 2, 2},       {"rgb8trns", 3, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TagLurBitmapInfo bitmap{};
        ASSERT_EQ(1, BaseView::DecodePNG(bitmap, g_dir + "/" + c.name + ".png"));
        std::vector<uint8_t> expected = readFile(g_dir + "/" + c.name + ".rgba");
        // Asserted, not just expected, because this size also decides how many bytes are read from
        // pu8Data below. A 3 by 2 image needs 3 * 2 * 4 = 24.
        ASSERT_EQ(static_cast<size_t>(c.width) * c.height * 4, expected.size());
        EXPECT_EQ(9, bitmap.s32Format);
        EXPECT_EQ(0, bitmap.stSrc.s32X);
        EXPECT_EQ(0, bitmap.stSrc.s32Y);
        EXPECT_EQ(c.width, bitmap.stSrc.s32Width);
        EXPECT_EQ(c.height, bitmap.stSrc.s32Height);
        // The pixels are copied out before FreePNG, which must leave pu8Data null.
        std::vector<uint8_t> got(bitmap.pu8Data, bitmap.pu8Data + expected.size());
        EXPECT_EQ(expected, got);
        BaseView::FreePNG(bitmap);
        EXPECT_EQ(nullptr, bitmap.pu8Data);
    }
}

TEST(DecodePNG, BadFilesFailWithTheirMessageAndTheProcessGoesOn) {
    struct Bad {
        const char *file;
        const char *message;
    };
    const Bad bad[] = {
        // Refused from the header: its pixel data is not even valid deflate.
        {"wide8193.png", "DecodePNG: malloc bits(8193*1*4) of the png file("},
        {"truncated.png", "cannot be decoded"},
        {"corrupt.png", "cannot be decoded"},
        {"notpng.png", "not a png file"},
        {"missing.png", "DecodePNG: path is not canonical"},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.file);
        // A new capture for each file, so a message logged for an earlier one cannot satisfy this
        // check.
        kvtest::LogCapture log;
        TagLurBitmapInfo bitmap{};
        EXPECT_EQ(0, BaseView::DecodePNG(bitmap, g_dir + "/" + b.file));
        EXPECT_EQ(nullptr, bitmap.pu8Data);
        EXPECT_TRUE(log.contains(b.message)) << log.dump();
        // One row of 8193 pixels would need 32772 bytes. A libpng error in the log would mean that
        // decoding had begun before the size was refused.
        if (std::string(b.file) == "wide8193.png") {
            EXPECT_FALSE(log.contains("libpng error")) << "refused before any pixel was decoded";
        }
    }
}

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already taken its own flags out of argv, so argv[1] is the directory even
    // when a test filter is given.
    if (argc < 2) {
        fprintf(stderr, "usage: %s TEST_IMAGE_DIR\n", argv[0]);
        return 2;
    }
    g_dir = argv[1];
    return RUN_ALL_TESTS();
}
