/*
 * Checks the lookup of customised files against real directories, in one test whose steps build on
 * each other. It first finds the tree's file, then creates an override that must win, then tries
 * refused names and arguments, and last switches to a test root. The files made on the way stay in
 * place, so the order of the steps matters. The control state is cleared at both ends, which also
 * drops the test root.
 */
#include <kv_cust.h>
#include <kv_cust_control.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

TEST(KvCustTest, FindsTheTreeFileTheOverrideAndRefusesBadNames) {
    kvcust_ctl::clear();
    char achPath[4097];
    // The build's tables in the read-only tree.
    ASSERT_NE(nullptr, kv_get_one_cfg_file("atv/dbg/mods.conf", CUST_TYPE_CONFIG, achPath));
    EXPECT_STREQ("/atv/dbg/mods.conf", achPath);
    // A customer's override in /data wins.
    mkdir("/data/vendor/cust", 0770);
    mkdir("/data/vendor/cust/atv", 0770);
    mkdir("/data/vendor/cust/atv/dbg", 0770);
    std::ofstream("/data/vendor/cust/atv/dbg/mods.conf") << "[x]\n";
    ASSERT_NE(nullptr, kv_get_one_cfg_file("atv/dbg/mods.conf", CUST_TYPE_CONFIG, achPath));
    EXPECT_STREQ("/data/vendor/cust/atv/dbg/mods.conf", achPath);
    // A directory is no file.
    mkdir("/data/vendor/cust/atv/dbg/cmds.conf", 0770);
    // The override's entry exists but is a directory, so the lookup passes over it and goes on to
    // the tree's file.
    ASSERT_NE(nullptr, kv_get_one_cfg_file("atv/dbg/cmds.conf", CUST_TYPE_CONFIG, achPath));
    EXPECT_STREQ("/atv/dbg/cmds.conf", achPath);
    EXPECT_EQ(nullptr, kv_get_one_cfg_file("atv/dbg/none.conf", CUST_TYPE_CONFIG, achPath));
    EXPECT_STREQ("/atv/dbg/none.conf", achPath);
    for (const char* pszBad : {"../etc/passwd", "/etc/passwd", "atv//x", "atv/./x", "", "atv/dbg/"}) {
        EXPECT_EQ(nullptr, kv_get_one_cfg_file(pszBad, CUST_TYPE_CONFIG, achPath)) << pszBad;
        EXPECT_STREQ("", achPath);
    }
    EXPECT_EQ(nullptr, kv_get_one_cfg_file(nullptr, CUST_TYPE_CONFIG, achPath));
    EXPECT_EQ(nullptr, kv_get_one_cfg_file("atv/dbg/mods.conf", CUST_TYPE_CONFIG + 1, achPath));
    // Without a buffer there is nowhere to put a path, so even a name that exists gives null.
    EXPECT_EQ(nullptr, kv_get_one_cfg_file("atv/dbg/mods.conf", CUST_TYPE_CONFIG, nullptr));
    // The test root is searched alone.
    mkdir("/tmp/t", 0770);
    mkdir("/tmp/t/atv", 0770);
    mkdir("/tmp/t/atv/dbg", 0770);
    std::ofstream("/tmp/t/atv/dbg/mods.conf") << "[y]\n";
    kvcust_ctl::setRoot("/tmp/t");
    ASSERT_NE(nullptr, kv_get_one_cfg_file("atv/dbg/mods.conf", CUST_TYPE_CONFIG, achPath));
    EXPECT_STREQ("/tmp/t/atv/dbg/mods.conf", achPath);
    // The tree has this file, as shown above, but the device's roots are not a fallback while a
    // test root is set.
    EXPECT_EQ(nullptr, kv_get_one_cfg_file("atv/dbg/cmds.conf", CUST_TYPE_CONFIG, achPath));
    EXPECT_STREQ("/tmp/t/atv/dbg/cmds.conf", achPath);
    EXPECT_GE(kvcust_ctl::asked().size(), 10u);
    kvcust_ctl::clear();
}
