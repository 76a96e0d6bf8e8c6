// The bounded-copy contract as one table: result, bytes left in dest, nothing written past
// the capacity.
#define __STDC_WANT_LIB_EXT1__ 1  // glibc's headers with Annex K asked for must not clash
#include <stdio.h>
#include <string.h>

#include <kv_safestr.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

// Runs each bounded string function on a freshly prepared local buffer and checks what comes back
// and what is left in memory. A table row supplies the starting text, the capacity, one call and
// the expected outcome, and a single loop plays all rows, so adding a case means adding a row.
// Null destinations are tested apart, because the loop hands every row a real buffer. The
// remaining tests check that the error constants can be told apart and that the same header works
// from a function compiled as C.
extern "C" int kv_safestr_c_smoke(void);

namespace {

// Must stay larger than the biggest prepared area, 8 bytes here, or no guard bytes would be left
// to check. A row of capacity 8 leaves 24 of them.
constexpr size_t kBuf = 32;
// Differs from the 'x' filler and from every byte the rows write, so a stray write cannot pass for
// an untouched guard.
constexpr char kGuard = '#';
const char *g_pszNoFmt = nullptr;  // through a variable so the compiler lets it be passed
// Exactly four characters with no NUL. With count 4 the copy must stop on the count, since a fifth
// byte read would lie outside the array.
const char kNoNul[4] = {'a', 'b', 'c', 'd'};

struct Case {
    const char *pszName;
    // Handed to fnCall as it stands. Zero is a valid entry and tests that the call is refused with
    // dest unchanged.
    size_t szDestMax;
    const char *pszInit;  // dest's text before the call; nullptr: all 'x', no NUL
    // Returns int so that one column can hold both the error codes and the lengths or -1 of the
    // printf functions. A row may ignore the capacity it is given or shift the pointer to build a
    // bad call.
    std::function<int(char *, size_t)> fnCall;
    int s32Expect;
    std::string strExpect;  // bytes expected at the start of dest
};

// The explicit length keeps the NUL inside the string, so a comparison proves that dest was
// terminated and not just that the text matches.
std::string B(const char *psz) { return std::string(psz, strlen(psz) + 1); }  // with its NUL
std::string Z(size_t n) { return std::string(n, '\0'); }

// Rows come in pairs that separate the two limits. Copying "abcdef" with count 3 is a wanted cut
// and gives EOK, while "abcdefghij" with count 20 runs out of the 8-byte capacity and gives
// ERANGE. In the strncpy overlap row dest starts one byte after src and both ranges are 4 bytes
// long, so they meet; the NUL then lands on d[0] of the shifted pointer, which leaves "a" in the
// buffer.
const Case g_astCases[] = {
    {"memset fits", 8, "", [](char *d, size_t m) { return memset_s(d, m, 'a', 4); }, EOK, "aaaa"},
    {"memset too long sets destMax", 8, "", [](char *d, size_t m) { return memset_s(d, m, 'a', 9); },
     ERANGE, "aaaaaaaa"},
    {"memset zero capacity", 0, "ab", [](char *d, size_t m) { return memset_s(d, m, 'a', 1); }, EINVAL,
     B("ab")},
    {"memset negative capacity", 8, "ab",
     [](char *d, size_t) { return memset_s(d, static_cast<size_t>(-1), 'a', 1); }, EINVAL, B("ab")},
    {"memcpy fits", 8, "", [](char *d, size_t m) { return memcpy_s(d, m, "abcd", 4); }, EOK, "abcd"},
    {"memcpy too long zero-fills", 4, "ab", [](char *d, size_t m) { return memcpy_s(d, m, "abcdefgh", 5); },
     ERANGE, Z(4)},
    {"memcpy negative count zero-fills", 4, "ab",
     [](char *d, size_t m) { return memcpy_s(d, m, "ab", static_cast<size_t>(-1)); }, ERANGE, Z(4)},
    {"memcpy null src", 8, "ab", [](char *d, size_t m) { return memcpy_s(d, m, nullptr, 3); }, EINVAL,
     B("ab")},
    {"memcpy nothing from null", 8, "ab", [](char *d, size_t m) { return memcpy_s(d, m, nullptr, 0); }, EOK,
     B("ab")},
    {"memcpy overlap", 8, "abcdefg", [](char *d, size_t m) { return memcpy_s(d, m, d + 2, 4); }, EOVERLAP,
     B("abcdefg")},
    {"strcpy fits", 8, "zz", [](char *d, size_t m) { return strcpy_s(d, m, "abc"); }, EOK, B("abc")},
    {"strcpy fills exactly", 8, "", [](char *d, size_t m) { return strcpy_s(d, m, "abcdefg"); }, EOK,
     B("abcdefg")},
    {"strcpy cut", 8, "", [](char *d, size_t m) { return strcpy_s(d, m, "abcdefgh"); }, ERANGE,
     B("abcdefg")},
    {"strcpy capacity one", 1, "", [](char *d, size_t m) { return strcpy_s(d, m, "a"); }, ERANGE, B("")},
    {"strcpy empty into one", 1, nullptr, [](char *d, size_t m) { return strcpy_s(d, m, ""); }, EOK, B("")},
    {"strcpy null src", 8, "abc", [](char *d, size_t m) { return strcpy_s(d, m, nullptr); }, EINVAL, B("")},
    {"strcpy onto itself", 8, "abc", [](char *d, size_t m) { return strcpy_s(d, m, d); }, EOVERLAP, B("")},
    {"strcpy zero capacity", 0, "abc", [](char *d, size_t m) { return strcpy_s(d, m, "x"); }, EINVAL,
     B("abc")},
    {"strncpy count cuts, no error", 8, "", [](char *d, size_t m) { return strncpy_s(d, m, "abcdef", 3); },
     EOK, B("abc")},
    {"strncpy capacity cuts", 8, "", [](char *d, size_t m) { return strncpy_s(d, m, "abcdefghij", 20); },
     ERANGE, B("abcdefg")},
    {"strncpy unterminated src", 8, "", [](char *d, size_t m) { return strncpy_s(d, m, kNoNul, 4); }, EOK,
     B("abcd")},
    {"strncpy count zero", 8, "abc", [](char *d, size_t m) { return strncpy_s(d, m, "ab", 0); }, EOK, B("")},
    {"strncpy overlap", 8, "abcdefg", [](char *d, size_t m) { return strncpy_s(d + 1, m - 1, d, 3); },
     EOVERLAP, B("a")},
    {"strncat fits", 8, "abc", [](char *d, size_t m) { return strncat_s(d, m, "de", 5); }, EOK, B("abcde")},
    {"strncat count cuts, no error", 8, "abc", [](char *d, size_t m) { return strncat_s(d, m, "defgh", 2); },
     EOK, B("abcde")},
    {"strncat capacity cuts", 8, "abc", [](char *d, size_t m) { return strncat_s(d, m, "defghij", 10); },
     ERANGE, B("abcdefg")},
    {"strncat full dest", 8, "abcdefg", [](char *d, size_t m) { return strncat_s(d, m, "h", 1); }, ERANGE,
     B("abcdefg")},
    {"strncat unterminated dest", 8, nullptr, [](char *d, size_t m) { return strncat_s(d, m, "a", 1); },
     EINVAL, B("")},
    {"strncat null src keeps dest", 8, "abc", [](char *d, size_t m) { return strncat_s(d, m, nullptr, 1); },
     EINVAL, B("abc")},
    {"strncat overlap keeps dest", 8, "abc", [](char *d, size_t m) { return strncat_s(d, m, d + 1, 2); },
     EOVERLAP, B("abc")},
    {"snprintf fits", 8, "", [](char *d, size_t m) { return snprintf_s(d, m, m - 1, "%d", 12345); }, 5,
     B("12345")},
    {"snprintf cut at capacity", 8, "", [](char *d, size_t m) { return snprintf_s(d, m, m - 1, "%s", "abcdefgh"); },
     -1, B("abcdefg")},
    {"snprintf cut at count", 8, "", [](char *d, size_t m) { return snprintf_s(d, m, 3, "%s", "abcdef"); }, -1,
     B("abc")},
    {"snprintf count exactly", 8, "", [](char *d, size_t m) { return snprintf_s(d, m, 3, "%s", "abc"); }, 3,
     B("abc")},
    {"snprintf count above capacity", 8, "", [](char *d, size_t m) { return snprintf_s(d, m, 100, "%s", "abcdefghij"); },
     -1, B("abcdefg")},
    {"snprintf null format", 8, "abc", [](char *d, size_t m) { return snprintf_s(d, m, m - 1, g_pszNoFmt); }, -1,
     B("")},
    {"snprintf zero capacity", 0, "abc", [](char *d, size_t m) { return snprintf_s(d, m, 5, "%s", "x"); }, -1,
     B("abc")},
    {"sprintf fits", 8, "", [](char *d, size_t m) { return sprintf_s(d, m, "%s-%d", "ab", 7); }, 4, B("ab-7")},
    {"sprintf cut", 4, "", [](char *d, size_t m) { return sprintf_s(d, m, "%s", "abcd"); }, -1, B("abc")},
    {"sprintf empty into one", 1, nullptr, [](char *d, size_t m) { return sprintf_s(d, m, "%s", ""); }, 0, B("")},
    {"sprintf zero capacity", 0, "abc", [](char *d, size_t m) { return sprintf_s(d, m, "%s", "x"); }, -1, B("abc")},
};

TEST(SafeStr, Contract) {
    for (const Case &stCase : g_astCases) {
        // Adds the row's name to a failure message, as all rows fail on the same source lines.
        SCOPED_TRACE(stCase.pszName);
        char acBuf[kBuf];
        // Guards go down over the whole buffer first, then 'x' covers the part the call may use.
        // The reverse order would wipe out the filler.
        memset(acBuf, kGuard, sizeof(acBuf));
        // A zero-capacity row still gets 8 prepared bytes, so its starting text can be shown to
        // survive the refused call.
        size_t szInit = stCase.szDestMax ? stCase.szDestMax : 8;
        memset(acBuf, 'x', szInit);
        if (stCase.pszInit != nullptr) {
            // The starting text and its NUL must fit in szInit, or the row itself would damage the
            // guards. The longest, "abcdefg", takes exactly 8.
            memcpy(acBuf, stCase.pszInit, strlen(stCase.pszInit) + 1);
        }
        // The tested call happens inside this check, so it has to come before the byte
        // comparisons.
        EXPECT_EQ(stCase.fnCall(acBuf, stCase.szDestMax), stCase.s32Expect);
        EXPECT_EQ(std::string(acBuf, stCase.strExpect.size()), stCase.strExpect);
        // Starts at szInit and not at szDestMax, which would count the prepared bytes of a
        // zero-capacity row as guards. The first damaged byte ends the whole test, later rows
        // included.
        for (size_t i = szInit; i < kBuf; ++i) {
            ASSERT_EQ(acBuf[i], kGuard) << "written past the capacity at " << i;
        }
    }
}

TEST(SafeStr, NullDestinationIsReported) {
    EXPECT_EQ(memset_s(nullptr, 8, 0, 8), EINVAL);
    EXPECT_EQ(memcpy_s(nullptr, 8, "a", 1), EINVAL);
    EXPECT_EQ(strcpy_s(nullptr, 8, "a"), EINVAL);
    EXPECT_EQ(strncpy_s(nullptr, 8, "a", 1), EINVAL);
    EXPECT_EQ(strncat_s(nullptr, 8, "a", 1), EINVAL);
    // The printf functions report failure as -1, because a positive error code would read as a
    // length.
    EXPECT_EQ(snprintf_s(nullptr, 8, 7, "%d", 1), -1);
    EXPECT_EQ(sprintf_s(nullptr, 8, "%d", 1), -1);
}

// If two codes shared a value, a row expecting one of them would also pass on the other.
TEST(SafeStr, ErrorValuesAreDistinct) {
    EXPECT_EQ(EOK, 0);
    EXPECT_NE(EINVAL, ERANGE);
    EXPECT_NE(EOVERLAP, EINVAL);
    EXPECT_NE(EOVERLAP, ERANGE);
    EXPECT_NE(EOVERLAP, 0);
}

// The 2 is the length of "42"; a failure in either of the function's two steps gives -1.
TEST(SafeStr, HeaderCompilesAsCWithAnnexKRequested) { EXPECT_EQ(kv_safestr_c_smoke(), 2); }

}  // namespace
