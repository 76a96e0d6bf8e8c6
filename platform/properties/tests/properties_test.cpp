// The property store inside one process: limits, defaults, parsing, the journal.
#include <cutils/properties.h>
#include <properties/base_properties.h>
#include <properties/prop_control.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Writes through property_set and android::base::SetProperty, then checks what the getters return,
// what reached the journal and which files lie under /data/property. The tests share one store, so
// the fixture resets it first, and the exact journal sizes and indexes count from that point.
// get() turns an unset name into a recognisable text, while ownJournal() drops the entries of
// other processes so that their writes cannot shift the indexes. The function declared here is
// compiled as C and reads the same store, which checks the header from both languages.
extern "C" int kv_properties_c_get(const char *pszKey);

namespace {

using namespace std::chrono_literals;

// The default is a text no test stores, so an unset name cannot be mistaken for a stored value.
// The buffer takes the longest value, 91 characters and its NUL.
std::string get(const char *pszName, const char *pszDefault = "<default>") {
    char szValue[PROPERTY_VALUE_MAX];
    property_get(pszName, szValue, pszDefault);
    return szValue;
}

// This process's writes: device daemons of the run may write too.
std::vector<kvprop::JournalEntry> ownJournal() {
    // Copies in journal order, so index i is this process's i-th write since the reset, counting
    // refused ones too.
    std::vector<kvprop::JournalEntry> vecOut;
    for (const kvprop::JournalEntry &stEnt : kvprop::journal()) {
        if (stEnt.s32Pid == getpid()) vecOut.push_back(stEnt);
    }
    return vecOut;
}

class PropertiesTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test runs on values left by an
    // earlier one.
    void SetUp() override { ASSERT_TRUE(kvprop::reset()); }
};

// Names may be up to 255 characters although PROPERTY_KEY_MAX is 32, while values stop at
// PROPERTY_VALUE_MAX - 1 = 91.
TEST_F(PropertiesTest, LimitsOfNamesAndValues) {
    const std::string strName31(31, 'n');
    const std::string strName255(255, 'm');
    const std::string strValue91(91, 'v');
    const std::string strValue92(92, 'v');
    struct {
        const char *pszWhat;
        std::string strName;
        const char *pszValue;
        int s32Ret;
    } astCases[] = {
        {"31-character name", strName31, "x", 0},
        {"32-character name", std::string(32, 'n'), "y", 0},
        {"255-character name", strName255, "z", 0},
        {"256-character name", std::string(256, 'n'), "x", -1},
        {"91-character value", "a.long", strValue91.c_str(), 0},
        {"92-character value", "a.long", strValue92.c_str(), -1},
        {"empty name", "", "x", -1},
        {"leading dot", ".a", "x", -1},
        {"trailing dot", "a.", "x", -1},
        {"double dot", "a..b", "x", -1},
        {"space", "a b", "x", -1},
        {"slash", "a/b", "x", -1},
        {"allowed punctuation", "vendor.a-b_c:d@1", "x", 0},
        {"null value", "a.null", nullptr, -1},
    };
    // The cases run in table order on one store: "a.long" first takes 91 characters and is then
    // offered 92, which the check after the loop relies on.
    for (const auto &stCase : astCases) {
        SCOPED_TRACE(stCase.pszWhat);
        EXPECT_EQ(property_set(stCase.strName.c_str(), stCase.pszValue), stCase.s32Ret);
    }
    EXPECT_EQ(get(strName31.c_str()), "x");
    EXPECT_EQ(get(std::string(32, 'n').c_str()), "y");  // not confused with its 31-character prefix
    EXPECT_EQ(get(strName255.c_str()), "z");
    // Reading a name too long to be stored gives the default like any unset name.
    EXPECT_EQ(get(std::string(256, 'n').c_str(), "unset"), "unset");
    EXPECT_EQ(get("a.long"), strValue91);  // the refused longer value left it alone
    EXPECT_EQ(property_set(nullptr, "x"), -1);
    EXPECT_EQ(get(nullptr, "dflt"), "dflt");
}

TEST_F(PropertiesTest, GetReturnsLengthAndDefaults) {
    char szValue[PROPERTY_VALUE_MAX];
    // A null default counts as empty: the result is 0 and the buffer is still terminated.
    EXPECT_EQ(property_get("not.set", szValue, nullptr), 0);
    EXPECT_STREQ(szValue, "");
    EXPECT_EQ(property_get("not.set", szValue, "abc"), 3);
    EXPECT_STREQ(szValue, "abc");
    std::string strLong(200, 'd');
    // The default obeys the value limit too: 200 characters are cut to 91, and the returned length
    // is that of the cut text.
    EXPECT_EQ(property_get("not.set", szValue, strLong.c_str()), PROPERTY_VALUE_MAX - 1);
    ASSERT_EQ(property_set("is.set", "hello"), 0);
    EXPECT_EQ(property_get("is.set", szValue, "abc"), 5);
    EXPECT_STREQ(szValue, "hello");
    EXPECT_EQ(android::base::GetProperty("is.set", "d"), "hello");
    EXPECT_EQ(android::base::GetProperty("not.set", "d"), "d");
    // The C caller returns only the length, so 5 stands for "hello" and 9 below for its own
    // default.
    EXPECT_EQ(kv_properties_c_get("is.set"), 5);
    EXPECT_EQ(kv_properties_c_get("not.set"), 9);  // "c-default"
}

// Setting "" over "x" has to hide the name from both getter families, the integer parser and the
// listing alike.
TEST_F(PropertiesTest, EmptyValueReadsAsUnset) {
    ASSERT_EQ(property_set("e.v", "x"), 0);
    ASSERT_EQ(property_set("e.v", ""), 0);
    EXPECT_EQ(get("e.v"), "<default>");
    EXPECT_EQ(android::base::GetProperty("e.v", "d"), "d");
    EXPECT_EQ(property_get_int32("e.v", 7), 7);
    int s32Listed = 0;
    // The callback has no captures, so it converts to a C function pointer; the counter travels
    // through the cookie argument.
    property_list([](const char *, const char *, void *p) { ++*static_cast<int *>(p); }, &s32Listed);
    EXPECT_EQ(s32Listed, 0);
}

// A ctl. write reports success and leaves a journal entry with its value, yet reading the name
// back still gives the default.
TEST_F(PropertiesTest, ControlWritesAreJournaledNotStored) {
    EXPECT_EQ(property_set("ctl.start", "bootanim"), 0);
    EXPECT_EQ(property_set("ctl.stop", "bootanim"), 0);
    EXPECT_EQ(get("ctl.start"), "<default>");
    std::vector<kvprop::JournalEntry> vecJ = ownJournal();
    ASSERT_EQ(vecJ.size(), 2u);
    EXPECT_EQ(vecJ[0].strName, "ctl.start");
    EXPECT_EQ(vecJ[0].strValue, "bootanim");
    EXPECT_EQ(vecJ[1].strName, "ctl.stop");
    EXPECT_EQ(vecJ[1].s32Result, 0);
}

TEST_F(PropertiesTest, ReadOnlyIsSetOnce) {
    EXPECT_EQ(property_set("ro.x", ""), 0);  // empty is unset: it does not use up the one set
    EXPECT_EQ(property_set("ro.x", "1"), 0);
    EXPECT_EQ(property_set("ro.x", "2"), -1);
    EXPECT_FALSE(android::base::SetProperty("ro.x", "3"));
    EXPECT_EQ(get("ro.x"), "1");
    std::vector<kvprop::JournalEntry> vecJ = ownJournal();
    // Four attempts were made, "", "1", "2" and "3", so index 2 is the first refused one. A
    // refusal is journaled with the value that was offered, not the one kept.
    ASSERT_EQ(vecJ.size(), 4u);
    EXPECT_EQ(vecJ[2].s32Result, -EROFS);
    EXPECT_EQ(vecJ[2].strValue, "2");
}

// Only the exact lower-case words count: a space before or after, capitals or another number give
// the default.
TEST_F(PropertiesTest, BoolParsing) {
    struct {
        const char *pszValue;
        int8_t s8Expect;  // -1: the default
    } astCases[] = {{"1", 1},    {"true", 1}, {"y", 1},     {"yes", 1},   {"on", 1},  {"0", 0},
                    {"false", 0}, {"n", 0},    {"no", 0},    {"off", 0},   {" off", -1}, {"TRUE", -1},
                    {"2", -1},   {"yes ", -1}, {"", -1}};
    for (const auto &stCase : astCases) {
        SCOPED_TRACE(stCase.pszValue);
        ASSERT_EQ(property_set("b.v", stCase.pszValue), 0);
        // The default -1 is neither true nor false, so a fallback shows up as a third result.
        EXPECT_EQ(property_get_bool("b.v", -1), stCase.s8Expect);
        if (stCase.s8Expect >= 0) {
            // The default passed is the opposite of the expected value, so falling back to it
            // fails: for "1" the default is false and true must come back.
            EXPECT_EQ(android::base::GetBoolProperty("b.v", stCase.s8Expect == 0), stCase.s8Expect == 1);
        } else {
            // A bool has no third value to mark the fallback, so the unparsable text is read with
            // both defaults and must return each of them.
            EXPECT_TRUE(android::base::GetBoolProperty("b.v", true));
            EXPECT_FALSE(android::base::GetBoolProperty("b.v", false));
        }
    }
}

TEST_F(PropertiesTest, IntParsing) {
    // The two defaults differ from each other and from the parsed values in the table, so a result
    // shows whether the parse failed and in which width.
    constexpr int32_t kD32 = -99;
    constexpr int64_t kD64 = -999;
    struct {
        const char *pszValue;
        int64_t s64Cutils;  // property_get_int64 (prefix parse)
        int32_t s32Cutils;  // property_get_int32
        int32_t s32Base;    // GetIntProperty<int32_t> in [-1000, 1000] (whole value)
    } astCases[] = {
        {"123", 123, 123, 123},
        {"-5", -5, -5, -5},
        {"+7", 7, 7, 7},
        {"0x10", 16, 16, 16},
        {"010", 8, 8, 8},
        {" 42", 42, 42, 42},
        {"42 ", 42, 42, kD32},
        {"42abc", 42, 42, kD32},
        {"abc", kD64, kD32, kD32},
        {"", kD64, kD32, kD32},
        {"1001", 1001, 1001, kD32},
        {"2147483648", 2147483648LL, kD32, kD32},
        {"-2147483649", -2147483649LL, kD32, kD32},
        {"9223372036854775807", INT64_MAX, kD32, kD32},
        {"9223372036854775808", kD64, kD32, kD32},
    };
    // The cutils getters accept a leading number, so "42abc" gives 42, while GetIntProperty wants
    // the whole text and gives -99. A number outside the type gives the default, neither wrapped
    // nor clamped: 2147483648 is read as 64 bits but not as 32.
    for (const auto &stCase : astCases) {
        SCOPED_TRACE(stCase.pszValue);
        ASSERT_EQ(property_set("i.v", stCase.pszValue), 0);
        EXPECT_EQ(property_get_int64("i.v", kD64), stCase.s64Cutils);
        EXPECT_EQ(property_get_int32("i.v", kD32), stCase.s32Cutils);
        EXPECT_EQ(android::base::GetIntProperty<int32_t>("i.v", kD32, -1000, 1000), stCase.s32Base);
    }
    ASSERT_EQ(property_set("i.v", "-1"), 0);
    // A minus sign is refused for an unsigned type; it does not wrap to 4294967295.
    EXPECT_EQ(android::base::GetUintProperty<uint32_t>("i.v", 5u), 5u);
    EXPECT_EQ(android::base::GetIntProperty<int8_t>("i.v", 0), -1);
    ASSERT_EQ(property_set("i.v", "300"), 0);
    // With no range given, the type's own limits apply: 300 is above 127 and gives the default,
    // but fits the 16-bit read below.
    EXPECT_EQ(android::base::GetIntProperty<int8_t>("i.v", 3), 3);
    EXPECT_EQ(android::base::GetUintProperty<uint16_t>("i.v", 1), 300);
    EXPECT_EQ(android::base::GetIntProperty<int64_t>("i.v", 0), 300);
}

TEST_F(PropertiesTest, JournalKeepsOrderWhoAndRefusals) {
    ASSERT_EQ(property_set("j.a", "1"), 0);
    ASSERT_EQ(property_set("j.b", "2"), 0);
    ASSERT_EQ(property_set("j..bad", "3"), -1);
    // Taken between the third and fourth write, so journalSince() must return the fourth but none
    // of the first three.
    uint32_t u32Mid = kvprop::lastSeq();
    ASSERT_TRUE(android::base::SetProperty("j.a", "4"));
    std::vector<kvprop::JournalEntry> vecJ = ownJournal();
    ASSERT_EQ(vecJ.size(), 4u);
    for (size_t i = 0; i < vecJ.size(); ++i) {
        // Numbers must rise but need not be consecutive, since writes of other processes take
        // numbers in between.
        EXPECT_GT(vecJ[i].u32Seq, i ? vecJ[i - 1].u32Seq : 0u);
        // The writer's name is kept to 15 characters, so the program name is cut the same way
        // before comparing.
        EXPECT_EQ(vecJ[i].strWho, std::string(program_invocation_short_name).substr(0, 15));
    }
    EXPECT_EQ(vecJ[2].strName, "j..bad");
    EXPECT_EQ(vecJ[2].s32Result, -EINVAL);
    std::vector<kvprop::JournalEntry> vecTail = kvprop::journalSince(u32Mid);
    ASSERT_FALSE(vecTail.empty());
    // The first entry after the mark may belong to another process, so only its number is checked
    // here.
    EXPECT_EQ(vecTail[0].u32Seq, u32Mid + 1);
    ASSERT_EQ(vecTail.back().s32Pid, getpid());
    // Keeps just the last entry, shown above to be this process's. The list must not be empty, or
    // end() - 1 would be invalid.
    vecTail.erase(vecTail.begin(), vecTail.end() - 1);
    EXPECT_EQ(vecTail[0].strName, "j.a");
    EXPECT_EQ(vecTail[0].strValue, "4");
}

TEST_F(PropertiesTest, InjectedFailures) {
    // The next two sets of f.a fail with EACCES, through either API. The write to f.b between them
    // does not use one up, so the journal reads fail, success, fail, success.
    ASSERT_TRUE(kvprop::failNextSets("f.a", 2, EACCES));
    EXPECT_EQ(property_set("f.a", "1"), -1);
    EXPECT_EQ(property_set("f.b", "1"), 0);  // other names are not affected
    EXPECT_FALSE(android::base::SetProperty("f.a", "2"));
    EXPECT_EQ(property_set("f.a", "3"), 0);
    EXPECT_EQ(get("f.a"), "3");
    std::vector<kvprop::JournalEntry> vecJ = ownJournal();
    ASSERT_EQ(vecJ.size(), 4u);
    EXPECT_EQ(vecJ[0].s32Result, -EACCES);
    EXPECT_EQ(vecJ[2].s32Result, -EACCES);
    EXPECT_EQ(vecJ[3].s32Result, 0);
}

TEST_F(PropertiesTest, PersistValuesAreKeptUnderData) {
    ASSERT_EQ(property_set("persist.t.v", "kept"), 0);
    std::ifstream in("/data/property/persist.t.v");
    // The file is read right after the set, so the value must be there when property_set returns,
    // as bare text with no newline.
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "kept");
    // Emptying a persistent value removes its file, so no empty file is left behind.
    ASSERT_EQ(property_set("persist.t.v", ""), 0);
    EXPECT_NE(access("/data/property/persist.t.v", F_OK), 0);
    ASSERT_EQ(property_set("volatile.t.v", "x"), 0);
    EXPECT_NE(access("/data/property/volatile.t.v", F_OK), 0);
}

TEST_F(PropertiesTest, FullStoreRefusesNewNames) {
    int s32Stored = 0;
    char szName[PROPERTY_KEY_MAX];
    // The loop breaks before the increment, so s32Stored ends as the number of names accepted: if
    // fill.5 is refused, it is 5.
    for (;; ++s32Stored) {
        snprintf(szName, sizeof(szName), "fill.%d", s32Stored);
        if (property_set(szName, "v") != 0) break;
        // Stops the test if the store never refuses a name.
        ASSERT_LT(s32Stored, 100000);
    }
    int s32Others = 0;  // names the run's daemons may have set meanwhile
    property_list(
        [](const char *pszKey, const char *, void *p) {
            if (strncmp(pszKey, "fill.", 5) != 0) ++*static_cast<int *>(p);
        },
        &s32Others);
    // The limit of 1024 covers the whole store, so names set by others are added to this test's
    // own.
    EXPECT_EQ(s32Stored + s32Others, 1024);
    // Must come before the next set, which would become the last entry.
    EXPECT_EQ(ownJournal().back().s32Result, -ENOSPC);
    EXPECT_EQ(property_set("fill.0", "changed"), 0);  // existing names still change
    EXPECT_EQ(get("fill.0"), "changed");
}

TEST_F(PropertiesTest, WaitForProperty) {
    auto start = std::chrono::steady_clock::now();
    // The name is unset, so the call has to use up its full timeout before giving false.
    EXPECT_FALSE(android::base::WaitForProperty("w.v", "1", 100ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);

    std::thread setter([] {
        std::this_thread::sleep_for(50ms);
        // A change to another value comes first: the waiter must go on waiting until the value is
        // "1".
        property_set("w.v", "0");
        property_set("w.v", "1");
    });
    start = std::chrono::steady_clock::now();
    EXPECT_TRUE(android::base::WaitForProperty("w.v", "1", 10s));
    // Well below the 10 s timeout, so the wait must have ended because of the write.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    setter.join();
    EXPECT_TRUE(android::base::WaitForProperty("w.v", "1", 0ms));  // already there
}

TEST_F(PropertiesTest, ThreadsNeverSeeTornValues) {
    std::atomic<bool> bStop{false};
    std::atomic<int> s32Torn{0};
    std::vector<std::thread> vecThreads;
    for (int t = 0; t < 3; ++t) {
        vecThreads.emplace_back([t] {
            for (int i = 0; i < 2000; ++i) {
                // Each value repeats one letter per writer, with lengths from 1 to 91, so a mix of
                // two writes shows as two letters. Writer 2 starts with 1 + 2 = 3 characters,
                // "ccc".
                std::string strValue(1 + (i * 7 + t) % 91, static_cast<char>('a' + t));
                property_set("torn.t", strValue.c_str());
            }
        });
    }
    for (int r = 0; r < 2; ++r) {
        vecThreads.emplace_back([&] {
            while (!bStop) {
                std::string strValue = get("torn.t", "");
                // Readers may run before the first write and then get "", which is skipped.
                if (!strValue.empty() && strValue.find_first_not_of(strValue[0]) != std::string::npos) ++s32Torn;
            }
        });
    }
    // The writers are the first three threads and end by themselves. The readers loop until bStop
    // is set, so joining them before that would hang.
    for (int t = 0; t < 3; ++t) vecThreads[t].join();
    bStop = true;
    for (size_t t = 3; t < vecThreads.size(); ++t) vecThreads[t].join();
    EXPECT_EQ(s32Torn.load(), 0);
    // 3 writers x 2000 sets: the journal must hold them all, with none lost to concurrent writes.
    EXPECT_EQ(ownJournal().size(), 6000u);
}

}  // namespace
