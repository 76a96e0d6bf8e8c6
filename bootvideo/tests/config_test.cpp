// The configuration as one table. Each row runs on a device of its own whose
// /system/etc/config.xml is the row's text, no file at all, or the device's own file
// (run_config_cases.sh; `--write-cases DIR` writes the rows, `--case NAME` checks one).
#include "bootvideo/BootvideoConfiger.h"

#include <kvtest/log_capture.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using android::BootvideoConfiger;

namespace {

// Checks BootvideoConfiger against one row of expected answers per process, because the
// configuration is read from a fixed system path. main either writes the rows out as case files or
// stores the chosen name in g_case, which RowHolds looks up through findRow. The test first
// confirms that the device really has the row's configuration, then builds the configer, asks its
// questions and finally inspects the captured log.
enum class Source { kText, kNoFile, kDeviceFile };

struct Row {
    const char *name;
    Source source;
    // Null unless source is kText; the writer and the content check both depend on that.
    const char *xml;
    bool input, ui, countdown, bar, mute;
    // An empty string is the expected answer for a path that is absent or has an empty value.
    const char *path1, *path2, *strPath1, *strPath2;
    short limit;
    bool countdownCH;
    const char *log;  // a message the questions must log, or ""
};

// Relies on the joining of adjacent literals, so both arguments must be string literals.
// P("path1", "value=\"/x\"") gives <property key="path1" value="/x"/>. The element closes itself,
// so rows that nest properties spell out the outer tag.
#define P(k, rest) "<property key=\"" k "\" " rest "/>"
// Supplies the usual root and section; rows about a different root or a missing section write
// their own document.
#define DOC(body) "<?xml version=\"1.0\"?><config><bootvideo>" body "</bootvideo></config>"

const char kP1[] = "/data/local/data/bootvideo.mp4";
const char kP2[] = "/data/local/data/bootvideosnd.mp4";
const char kS1[] = "/data/local/data/strbootvideo.mp4";
const char kS2[] = "/data/local/data/strbootvideosnd.mp4";

// The initializers are positional, so their order must follow the fields of Row. A missing or
// malformed file yields the full default set, while a file that parses yields false and empty
// paths for whatever it leaves out. The limit differs: it is 20 in both situations, and also for
// empty, non-numeric or zero text. Names must be unique, as each one is both a file stem and the
// lookup key.
const std::vector<Row> kRows = {
    {"device", Source::kDeviceFile, nullptr, true, true, true, true, true, kP1, kP2, kS1, kS2, 20, false, ""},
    {"nofile", Source::kNoFile, nullptr, true, true, true, true, true, kP1, kP2, kS1, kS2, 20, false,
     "load /system/etc/config.xml failed, set default config"},
    {"malformed", Source::kText, "<config><bootvideo><property key=\"path1\" value=\"/x\">", true, true, true, true,
     true, kP1, kP2, kS1, kS2, 20, false, "load /system/etc/config.xml failed, set default config"},
    {"noroot", Source::kText, "<?xml version=\"1.0\"?><!-- nothing -->", false, false, false, false, false, "", "",
     "", "", 20, false, "config xml not have root element"},
    {"nobootvideo", Source::kText, "<config><video>" P("path1", "value=\"/x\"") "</video></config>", false, false,
     false, false, false, "", "", "", "", 20, false, "config xml not have bootvideo element"},
    {"otherroot", Source::kText,
     "<settings><bootvideo>" P("path1", "value=\"/a.mp4\"") P("isEnableInput", "enable=\"true\"")
     "</bootvideo><bootvideo>" P("path2", "value=\"/second/section/ignored\"") "</bootvideo></settings>",
     true, false, false, false, false, "/a.mp4", "", "", "", 20, false, "config xml not have path2 property"},
    // The view switches nested under isEnableUI are found whatever their parent says.
    {"nested", Source::kText,
     DOC("<property key=\"isEnableUI\" enable=\"false\">" P("isEnableCountDown", "enable=\"true\" language=\"ch\"")
         "<property key=\"group\">" P("isEnableVolumeBar", "enable=\"true\"") "</property>"
         P("isEnableVolumeMute", "enable=\"true\"") "</property>"),
     false, false, true, true, true, "", "", "", "", 20, true, ""},
    {"flat", Source::kText, DOC(P("isEnableCountDown", "enable=\"true\" language=\"ch\"")), false, false, true,
     false, false, "", "", "", "", 20, true, ""},
    // A key without the attribute asked for is passed over; a later one with it is found.
    {"noattribute", Source::kText,
     DOC(P("path1", "enable=\"true\"") P("path1", "value=\"/later.mp4\"") P("isEnableInput", "value=\"true\"")
         P("isEnableUI", "enable=\"True\"") P("isEnableVolumeBar", "enable=\"1\"")
         P("isEnableCountDown", "enable=\"true\" language=\"CH\"") P("path2", "value=\"\"")),
     false, false, true, false, false, "/later.mp4", "", "", "", 20, false, "config xml not have path2 property"},
    {"limit_absent", Source::kText, DOC(P("path1", "value=\"/a\"")), false, false, false, false, false, "/a", "", "",
     "", 20, false, "config xml not have videoLimit property"},
    {"limit_empty", Source::kText, DOC(P("videoLimit", "value=\"\"")), false, false, false, false, false, "", "", "",
     "", 20, false, ""},
    {"limit_abc", Source::kText, DOC(P("videoLimit", "value=\"abc\"")), false, false, false, false, false, "", "", "",
     "", 20, false, ""},
    {"limit_zero", Source::kText, DOC(P("videoLimit", "value=\"0\"")), false, false, false, false, false, "", "", "",
     "", 20, false, ""},
    {"limit_45", Source::kText, DOC(P("videoLimit", "value=\"45\"")), false, false, false, false, false, "", "", "",
     "", 45, false, ""},
    // Beyond the 16-bit range the limit saturates instead of wrapping to 0 seconds.
    {"limit_65536", Source::kText, DOC(P("videoLimit", "value=\"65536\"")), false, false, false, false, false, "",
     "", "", "", 32767, false, ""},
};

// Set by main before the tests run; while it is empty, RowHolds skips itself.
std::string g_case;

// Returns a pointer into kRows, or null for an unknown name, which the test reports as a failure.
const Row *findRow(const std::string &name) {
    for (const Row &r : kRows) {
        if (name == r.name) return &r;
    }
    return nullptr;
}

}  // namespace

TEST(Configuration, RowHolds) {
    if (g_case.empty()) GTEST_SKIP() << "run through run_config_cases.sh";
    const Row *row = findRow(g_case);
    ASSERT_NE(nullptr, row) << g_case;
    struct stat st {};
    bool present = stat("/system/etc/config.xml", &st) == 0;
    // Checked before the configer exists, so a device prepared for another row fails here instead
    // of giving misleading mismatches below. The device row needs a file to be present too.
    ASSERT_EQ(row->source != Source::kNoFile, present) << "the device has the row's configuration file";
    if (row->source == Source::kText) {
        std::ifstream in("/system/etc/config.xml");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A byte-for-byte comparison: even a newline added while copying the case file fails the
        // row.
        ASSERT_EQ(row->xml, text);
    }
    // Must be created before the configer, so that messages logged while it loads are captured as
    // well.
    kvtest::LogCapture log;
    BootvideoConfiger configer;
    EXPECT_EQ(row->input, configer.IsFeature(BootvideoConfiger::PROPERTY_EN_INPUT));
    EXPECT_EQ(row->ui, configer.IsFeature(BootvideoConfiger::PROPERTY_EN_UI));
    EXPECT_EQ(row->countdown, configer.IsFeature(BootvideoConfiger::PROPERTY_EN_COUNTDOWN));
    EXPECT_EQ(row->bar, configer.IsFeature(BootvideoConfiger::PROPERTY_EN_VOLUMEBAR));
    EXPECT_EQ(row->mute, configer.IsFeature(BootvideoConfiger::PROPERTY_EN_VOLUMEMUTE));
    EXPECT_EQ(row->path1, configer.GetFeature(BootvideoConfiger::PROPERTY_PATH_FIRST));
    EXPECT_EQ(row->path2, configer.GetFeature(BootvideoConfiger::PROPERTY_PATH_SECOND));
    EXPECT_EQ(row->strPath1, configer.GetFeature(BootvideoConfiger::PROPERTY_PATH_STR_FIRST));
    EXPECT_EQ(row->strPath2, configer.GetFeature(BootvideoConfiger::PROPERTY_PATH_STR_SECOND));
    // Conversion edge cases meet here: "45" must give 45, "0" must give 20 and "65536" must give
    // 32767.
    EXPECT_EQ(row->limit, configer.GetVideoLimit());
    EXPECT_EQ(row->countdownCH, configer.IsCountDownCH());
    // Runs after all the questions, because messages about a missing property are expected from
    // asking for it.
    if (row->log[0] != '\0') {
        EXPECT_TRUE(log.contains(ANDROID_LOG_UNKNOWN, "BootVideo", row->log)) << log.dump();
    } else if (row->source != Source::kNoFile) {
        // The device and nofile rows expect identical answers, so the absence of the fallback
        // message is what shows that the device's own file was used.
        EXPECT_FALSE(log.contains("failed, set default config")) << log.dump();
    }
}

// Google Test takes its own flags out of argv first, leaving the loop to look for the two options
// of this program.
int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Stops one short of the end because each option needs a value; a trailing option without one
    // is ignored.
    for (int i = 1; i + 1 < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--write-cases") {
            std::string dir = argv[i + 1];
            // Creates one level only, so the parent must exist; a directory that is already there
            // is simply reused.
            mkdir(dir.c_str(), 0755);
            for (const Row &r : kRows) {
                // The extension carries the source: limit_45.xml holds text, while nofile.none and
                // device.device are empty markers.
                const char *ext = r.source == Source::kText ? ".xml" : r.source == Source::kNoFile ? ".none" : ".device";
                std::ofstream out(dir + "/" + r.name + ext, std::ios::binary);
                if (r.xml != nullptr) out << r.xml;
            }
            // Leaves without running the tests, since writing cases needs no prepared device.
            return 0;
        }
        if (arg == "--case") {
            g_case = argv[i + 1];
        }
    }
    return RUN_ALL_TESTS();
}
