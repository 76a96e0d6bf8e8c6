/*
 * Checks what a test process sees at device paths: a file placed beforehand can be read, two
 * read-only places refuse new files, two writable ones accept them, and a few system nodes exist.
 * The tests are independent and share only the slurp helper.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// A file that cannot be opened yields an empty string, so one comparison covers both a missing
// file and wrong content.
std::string slurp(const std::string &path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(SandboxPaths, PlacedSystemFileIsReadableAtItsDevicePath) {
    EXPECT_EQ("placed-by-the-run\n", slurp("/system/etc/kvtest/placed.conf"));
}

TEST(SandboxPaths, ReadOnlyPartitionsRefuseWrites) {
    for (const char *path : {"/system/etc/kvtest/new", "/vendor/lib/new"}) {
        int fd = open(path, O_WRONLY | O_CREAT, 0644);
        EXPECT_LT(fd, 0) << path;
        if (fd >= 0) close(fd);
    }
}

TEST(SandboxPaths, DataAndMntAreWritableAndFresh) {
    EXPECT_NE(0, access("/data/vendor/sandbox_paths_test.out", F_OK)) << "left over from another run";
    {
        std::ofstream out("/data/vendor/sandbox_paths_test.out");
        out << "written on the device\n";
    }
    EXPECT_EQ("written on the device\n", slurp("/data/vendor/sandbox_paths_test.out"));
    // The unnamed stream closes at the end of this statement, which flushes the text before slurp
    // reads it.
    std::ofstream("/mnt/sandbox_paths_test.out") << "x";
    EXPECT_EQ("x", slurp("/mnt/sandbox_paths_test.out"));
}

TEST(SandboxPaths, DeviceNodesOfTheRunExist) {
    struct stat st {};
    ASSERT_EQ(0, stat("/dev/socket", &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    ASSERT_EQ(0, stat("/dev/input", &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_FALSE(slurp("/proc/cmdline").empty());
}

}  // namespace
