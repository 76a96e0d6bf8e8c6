/*
 * Checks what the file, text, thread and mutex helpers return in normal and failing use. The file
 * tests write a small text under /tmp, open it and read it row by row, while kvfile_ctl supplies
 * the record of opened files and an injected step-back failure. The thread test shares one atomic
 * counter between itself and the threads it starts, so its expected totals build on each other.
 */
#include <KvFile.h>
#include <KvFileControl.h>
#include <KvMWThread.h>
#include <KvMutex.h>
#include <KvUtils.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

using namespace android;

namespace {
std::string writeFile(const std::string& strName, const std::string& strText) {
    std::string strPath = "/tmp/" + strName;
    // The temporary stream closes at the end of this statement, so the text is on file before the
    // path is returned. Binary mode leaves \r and \n as given.
    std::ofstream(strPath, std::ios::binary) << strText;
    return strPath;
}
}  // namespace

TEST(KvFileTest, RowsEndOfFileAndStepBack) {
    kvfile_ctl::clear();
    KvFile f;
    ASSERT_EQ(0, f.Init(writeFile("rows", "a\n\n b \r\nlast").c_str(), "r"));
    EXPECT_EQ(0, f.GetIOExceptionStatus());
    EXPECT_FALSE(f.IsEmpty());
    EXPECT_EQ(-1, f.RollBack());  // nothing read yet
    EXPECT_EQ("a", f.NextRow());
    EXPECT_EQ("", f.NextRow());
    EXPECT_EQ(" b \r", f.NextRow());
    // One step back makes the next read return the same row again, here " b \r".
    EXPECT_EQ(0, f.RollBack());
    EXPECT_EQ(" b \r", f.NextRow());
    EXPECT_FALSE(f.IsEOF());
    EXPECT_EQ("last", f.NextRow());
    EXPECT_TRUE(f.IsEOF());
    // Arms a single failure: the first step back gives -1 and the second succeeds.
    kvfile_ctl::failRollBack(1);
    EXPECT_EQ(-1, f.RollBack());
    EXPECT_EQ(0, f.RollBack());
    EXPECT_EQ(1u, kvfile_ctl::opened().size());
}

TEST(KvFileTest, EmptyMissingAndBadMode) {
    KvFile f;
    ASSERT_EQ(0, f.Init(writeFile("empty", "").c_str(), "r"));
    EXPECT_TRUE(f.IsEmpty());
    EXPECT_TRUE(f.IsEOF());
    EXPECT_EQ(-1, f.Init("/tmp/no-such-file", "r"));
    EXPECT_NE(0, f.GetIOExceptionStatus());
    EXPECT_EQ(-1, f.Init(writeFile("w", "x").c_str(), "w"));
    EXPECT_NE(0, f.GetIOExceptionStatus());
    EXPECT_EQ(-1, f.Init(nullptr, "r"));
}

TEST(KvUtilsTest, Blank) {
    EXPECT_TRUE(IsBlank(nullptr));
    EXPECT_TRUE(IsBlank(""));
    EXPECT_TRUE(IsBlank(" \t\r\n\v\f"));
    EXPECT_FALSE(IsBlank(" a "));
}

namespace {
std::atomic<int> g_s32Ran{0};
void body(const void* pArg) { g_s32Ran.fetch_add(*static_cast<const int*>(pArg)); }
}  // namespace

TEST(KvMWThreadTest, RunsTheBodyOnceOnItsOwnThread) {
    // Static, so the pointer stays valid even if the detached thread runs after the test has
    // returned.
    static const int s32Add = 5;
    KvMWThread joinable(&body, &s32Add, nullptr);
    EXPECT_EQ(-1, joinable.Run(7));
    ASSERT_EQ(0, joinable.Run(KvMWThread::KV_MW_THREAD_JOINABLE));
    EXPECT_EQ(-1, joinable.Run(KvMWThread::KV_MW_THREAD_JOINABLE));
    EXPECT_EQ(0, joinable.Join());
    EXPECT_EQ(5, g_s32Ran.load());
    KvMWThread detached(&body, &s32Add, nullptr);
    ASSERT_EQ(0, detached.Run(KvMWThread::KV_MW_THREAD_DETACHED));
    // A detached thread cannot be joined, so the total 5 + 5 = 10 is polled for, up to 1000 times
    // 5 ms.
    for (int i = 0; i < 1000 && g_s32Ran.load() != 10; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(10, g_s32Ran.load());
    KvMWThread none(nullptr, nullptr, nullptr);
    EXPECT_EQ(-1, none.Run(KvMWThread::KV_MW_THREAD_DETACHED));
    KvMutex m;
    {
        KvAutoLock lock(m);
    }
    EXPECT_EQ(0, m.Lock());
    EXPECT_EQ(0, m.Unlock());
}
