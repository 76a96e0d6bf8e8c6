// The DTV plug-in host in its own process: the DTV system file picks the plug-in, the
// host answers its own commands and routes the others by range, plug-ins are loaded (or
// refused) as their libraries allow, and notifications fan out to the right callbacks.
#include "Hwdtv.h"

#include <capturebuffer/CaptureBufferControl.h>
#include <dtvplugin/DtvPluginControl.h>
#include <kvtest/log_capture.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using ::android::Parcel;
using ::android::sp;
using ::android::String16;
using ::android::hardware::hidl_death_recipient;
using ::android::hardware::hidl_memory;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using ::android::hardware::Status;
using ::android::hardware::Void;
using ::vendor::korvane::hardware::hwdtv::V1_0::IHwdtv;
using ::vendor::korvane::hardware::hwdtv::V1_0::IHwdtvCallback;
using ::vendor::korvane::hardware::hwdtv::V1_0::implementation::HIDL_FETCH_IHwdtv;
using ::vendor::korvane::hardware::hwdtv::V1_0::implementation::Hwdtv;
namespace ctl = ::android::dtvplugin_ctl;
namespace capctl = ::android::capturebuffer_ctl;

namespace {

// Must equal LOG_TAG in Hwdtv.cpp, or the log checks below find nothing.
constexpr const char kTag[] = "Hwdtv";
constexpr const char kSystemDir[] = "/data/vendor/dtvdata";
// The same path as kDtvSystemFile in Hwdtv.cpp, repeated because that one is local to its file;
// the two have to change together.
constexpr const char kSystemFile[] = "/data/vendor/dtvdata/dtvsystem.ini";
// The tests that check where the command word lies depend on this text's length of 20 characters.
constexpr const char kDescriptor[] = "korv.dtv.IDTVService";

// Gives the int32 values as raw bytes in the machine's own order, as a parcel stores them, so a
// whole reply compares with one string: words({0, 7}) is eight bytes, NULs included.
std::string words(std::initializer_list<int32_t> list) {
    std::string out;
    for (int32_t v : list) out.append(reinterpret_cast<const char*>(&v), 4);
    return out;
}

// A DtvCommandRequest: the token of descriptor, the command, its int32 arguments.
std::string request(int32_t s32Command, std::initializer_list<int32_t> args = {},
                    const char* pszDescriptor = kDescriptor) {
    // Built with a real Parcel, so the token has the layout that the host has to skip.
    Parcel p;
    p.writeInterfaceToken(String16(pszDescriptor));
    p.writeInt32(s32Command);
    for (int32_t v : args) p.writeInt32(v);
    return std::string(reinterpret_cast<const char*>(p.data()), p.dataSize());
}

// Leaves the file with exactly the given bytes, or absent for nullptr. The directories are made
// each time because one test removes the inner one; mkdir failing on those that exist does no
// harm.
void writeSystemFile(const std::string* pstrContent) {
    mkdir("/data/vendor", 0775);
    mkdir(kSystemDir, 0775);
    unlink(kSystemFile);
    if (pstrContent == nullptr) return;
    std::ofstream out(kSystemFile, std::ios::binary);
    out.write(pstrContent->data(), static_cast<std::streamsize>(pstrContent->size()));
}

// Reads in binary so that the trailing NUL is seen; a missing file reads as "".
std::string readSystemFile() {
    std::ifstream in(kSystemFile, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Note {
    int32_t s32Type, s32Ext1, s32Ext2, s32Ext3;
    std::string strData;
};

// A client callback in this process.
struct FakeCallback : public IHwdtvCallback {
    // The answer given here is sent on each successful hwNotify. The switches below make one step
    // at a time fail, to show how the host treats that client.
    explicit FakeCallback(std::string strAnswer = "") : m_strAnswer(std::move(strAnswer)) {}
    std::string m_strAnswer;
    bool bLinkOk = true;
    bool bPingFails = false;
    bool bNotifyFails = false;
    std::function<void()> fnInside;  // run inside hwNotify, before the answer
    // Kept from linkToDeath so that die can report this client's death with the cookie the host
    // chose.
    sp<hidl_death_recipient> recipient;
    uint64_t u64Cookie = 0;
    // Guards vecNotes, since some tests notify from one thread and read from another.
    mutable std::mutex mutex;
    std::vector<Note> vecNotes;

    // Stores recipient and cookie even when it reports a failed link.
    Return<bool> linkToDeath(const sp<hidl_death_recipient>& r, uint64_t cookie) override {
        recipient = r;
        u64Cookie = cookie;
        return bLinkOk;
    }
    Return<void> ping() override {
        // A transport error makes the host's isOk check false, as with a client whose process has
        // ended.
        if (bPingFails) return Status::fromStatusT(::android::DEAD_OBJECT);
        return Void();
    }
    Return<void> hwNotify(int32_t type, int32_t e1, int32_t e2, int32_t e3, const hidl_string& data,
                          hwNotify_cb cb) override {
        {
            std::lock_guard<std::mutex> g(mutex);
            vecNotes.push_back(Note{type, e1, e2, e3, std::string(data.c_str(), data.size())});
        }
        // Runs after mutex is released, so the function may call back into the host or look at
        // types() without blocking. With bNotifyFails the note is already recorded, but no answer
        // is given.
        if (fnInside) fnInside();
        if (bNotifyFails) return Status::fromStatusT(::android::DEAD_OBJECT);
        cb(hidl_string(m_strAnswer.data(), m_strAnswer.size()));
        return Void();
    }
    std::vector<int32_t> types() const {
        std::lock_guard<std::mutex> g(mutex);
        std::vector<int32_t> out;
        for (const auto& n : vecNotes) out.push_back(n.s32Type);
        return out;
    }
    // Calls the host's recipient on the caller's thread, so the entries are gone on return. Needs
    // an earlier setCallback, as recipient is null until then.
    void die() { recipient->serviceDied(u64Cookie, nullptr); }
};

// s32Ret starts at 99, which the host's dispatch does not return, so a callback that was not
// called shows up.
struct Answer {
    int s32Calls = 0;
    int32_t s32Ret = 99;
    std::string strReply;
};

class HwdtvTest : public kvtest::LogCaptureTest {
protected:
    void SetUp() override {
        // The plug-in journal and the capture buffer switch live outside the host, so each test
        // has to reset them itself.
        ctl::clear();
        capctl::setPresent(true);
        writeSystemFile(nullptr);
    }
    void TearDown() override { ctl::clear(); }

    // A host constructed over the given system file (nullptr: none).
    sp<Hwdtv> makeHost(const std::string* pstrSystem = nullptr) {
        writeSystemFile(pstrSystem);
        return new Hwdtv();
    }

    // Sends one request through the public hwInvoke and checks that it was answered exactly once.
    static Answer invoke(const sp<Hwdtv>& host, const std::string& strRequest) {
        Answer a;
        Return<void> ret = host->hwInvoke(hidl_string(strRequest.data(), strRequest.size()),
                                          [&](int32_t s32Ret, const hidl_string& r) {
                                              ++a.s32Calls;
                                              a.s32Ret = s32Ret;
                                              a.strReply.assign(r.c_str(), r.size());
                                          });
        EXPECT_TRUE(ret.isOk());
        EXPECT_EQ(1, a.s32Calls);
        return a;
    }

    // The plug-in the host's constructor created: the last create of the journal.
    static std::string createdPlugin() {
        std::string strName;
        for (const auto& e : ctl::journal()) {
            if (e.enKind == ctl::EventKind::kCreate) strName = e.strPlugin;
        }
        return strName;
    }

    // Shows what really reached a plug-in; an empty list means that the host dealt with the
    // command or refused it.
    static std::vector<ctl::Event> invokes() {
        std::vector<ctl::Event> out;
        for (const auto& e : ctl::journal()) {
            if (e.enKind == ctl::EventKind::kInvoke) out.push_back(e);
        }
        return out;
    }

    // Makes the plug-in side send a notification. The three fixed values differ, one being
    // negative, so swapped or unsigned passing would show. A null pstrObj means no object, while a
    // pointer to "" means an empty one.
    static void raise(int32_t s32Type, ctl::NotifyResult* pstResult = nullptr, const std::string* pstrObj = nullptr,
                      const std::string& strReplyInit = "") {
        ctl::Notification n;
        n.s32Type = s32Type;
        n.s32Ext1 = 11;
        n.s32Ext2 = -22;
        n.s32Ext3 = 33;
        n.bObj = pstrObj != nullptr;
        if (pstrObj) n.strObj = *pstrObj;
        n.strReplyInit = strReplyInit;
        ctl::NotifyResult stIgnored;
        // A failed assertion leaves only this helper; the calling test goes on.
        ASSERT_TRUE(ctl::notify(n, pstResult ? pstResult : &stIgnored));
    }
};

// ------------------------------------------------------------------ the DTV system file

struct SystemCase {
    const char* pszName;
    // Tells a missing file from an empty one, which strContent alone could not.
    bool bPresent;
    std::string strContent;
    bool bAtsc;
};

TEST_F(HwdtvTest, SystemFileSelectsThePlugin) {
    // The row with "junk" is nine bytes, one more than the host reads, and passes its length
    // because the literal would otherwise end at the inner NUL. The last text rows show that
    // "atsc" must be the whole word.
    const SystemCase cases[] = {
        {"missing", false, "", false},
        {"atsc", true, "atsc", true},
        {"ATSC", true, "ATSC", true},
        {"mixed case with NUL and more", true, std::string("AtSc\0junk", 9), true},
        {"atsc followed by a newline", true, "atsc\n", false},
        {"atsc followed by text", true, "atscx", false},
        {"dvb", true, "dvb", false},
        {"dvb with NUL", true, std::string("dvb\0", 4), false},
        {"empty", true, "", false},
    };
    for (const SystemCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        ctl::clear();
        // Cleared so that the constructor message found below comes from this row's host.
        m_log.clear();
        sp<Hwdtv> host = makeHost(c.bPresent ? &c.strContent : nullptr);
        EXPECT_EQ(c.bAtsc ? "atsc" : "dvb", createdPlugin());
        EXPECT_EQ(c.bAtsc ? 1 : 0, host->isAtsc);
        EXPECT_TRUE(m_log.contains(ANDROID_LOG_WARN, kTag, "Hwdtv constructor"));

        // Seen through the range: only the ATSC plug-in owns 0x1800.
        Answer a = invoke(host, request(0x1800));
        // With the DVB plug-in no range holds 0x1800, so the result is -2 and the reply the single
        // word -1.
        EXPECT_EQ(c.bAtsc ? 0 : -2, a.s32Ret);
        EXPECT_EQ(c.bAtsc ? words({0}) : words({-1}), a.strReply);

        // Command 2 is answered by the host itself: status 0, then the 0 or 1 that the constructor
        // chose.
        a = invoke(host, request(2));
        EXPECT_EQ(0, a.s32Ret);
        EXPECT_EQ(words({0, c.bAtsc ? 1 : 0}), a.strReply);
    }
}

TEST_F(HwdtvTest, SetDtvSystemRewritesTheFileForTheNextHost) {
    sp<Hwdtv> host = makeHost();
    ASSERT_EQ("dvb", createdPlugin());

    // An argument of 7 shows the difference between the two stores: the file gets "atsc" and its
    // NUL, while the running host keeps the number.
    Answer a = invoke(host, request(1, {7}));
    EXPECT_EQ(0, a.s32Ret);
    EXPECT_EQ(words({0}), a.strReply);
    EXPECT_EQ(std::string("atsc\0", 5), readSystemFile());
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, kTag, "Set dtvsystem 7"));
    a = invoke(host, request(2));
    EXPECT_EQ(words({0, 7}), a.strReply);
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, kTag, "Get dtvsystem 7"));
    // The loaded plug-in stays; the choice applies to the next host.
    EXPECT_EQ(-2, invoke(host, request(0x1800)).s32Ret);
    // Both host commands and the refused 0x1800 must have left the journal without an invoke.
    EXPECT_TRUE(invokes().empty()) << "host commands reached the plug-in";

    ctl::clear();
    // Built directly because makeHost would rewrite the file that the previous host left.
    sp<Hwdtv> next = new Hwdtv();
    EXPECT_EQ("atsc", createdPlugin());
    EXPECT_EQ(1, next->isAtsc);

    // A longer file is truncated: "dvb" and its NUL only.
    a = invoke(next, request(1, {0}));
    EXPECT_EQ(0, a.s32Ret);
    // The file shrinks from five bytes to four; a leftover fifth byte would make this comparison
    // fail.
    EXPECT_EQ(std::string("dvb\0", 4), readSystemFile());
    EXPECT_EQ(words({0, 0}), invoke(next, request(2)).strReply);
}

TEST_F(HwdtvTest, SetDtvSystemAnswersAlsoWhenTheFileCannotBeWritten) {
    sp<Hwdtv> host = makeHost();
    // The directory must be empty for rmdir. With it gone, O_CREAT cannot make the file, as open
    // does not create directories.
    unlink(kSystemFile);
    ASSERT_EQ(0, rmdir(kSystemDir));
    Answer a = invoke(host, request(1, {1}));
    EXPECT_EQ(0, a.s32Ret);
    EXPECT_EQ(words({0}), a.strReply);
    // The new value holds in memory although it could not be stored.
    EXPECT_EQ(words({0, 1}), invoke(host, request(2)).strReply);
    struct stat st {};
    EXPECT_NE(0, stat(kSystemFile, &st));
}

// ------------------------------------------------------------------ routing

TEST_F(HwdtvTest, CommandsAreRoutedByRangeWithTheCommandReadFirst) {
    // The default host has the DVB plug-in, whose two range ends the cases are built around.
    sp<Hwdtv> host = makeHost();
    struct RouteCase {
        int32_t s32Command;
        int32_t s32Ret;
    };
    // Both ends of the range belong to the plug-in and the values one outside do not. The argument
    // 42 is there to show that what follows the command arrives as well.
    const RouteCase cases[] = {
        {static_cast<int32_t>(ctl::kDvbMin), 0},      {static_cast<int32_t>(ctl::kDvbMax), 0},
        {static_cast<int32_t>(ctl::kDvbMin) - 1, -2}, {static_cast<int32_t>(ctl::kDvbMax) + 1, -2},
        {0x3000, -2},                                  {-5, -2},  // unsigned: far above the range
    };
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.s32Command);
        ctl::clear();
        Answer a = invoke(host, request(c.s32Command, {42}));
        EXPECT_EQ(c.s32Ret, a.s32Ret);
        if (c.s32Ret == 0) {
            EXPECT_EQ(words({0}), a.strReply);
            auto v = invokes();
            // One entry means that the command was passed on once and not repeated.
            ASSERT_EQ(1u, v.size());
            EXPECT_EQ(c.s32Command, v[0].s32Command);
            // Three words take 12 bytes and the length word 4; 20 characters and a terminator of
            // two bytes each make 42, padded to 44. Together that is 60.
            EXPECT_EQ(60u, v[0].u32Position);  // just after the token of "korv.dtv.IDTVService"
            // The plug-in's bytes start at the command word, so the host must have set the
            // position back after reading it.
            EXPECT_EQ(words({c.s32Command, 42}), v[0].strBytes);
        } else {
            EXPECT_EQ(words({-1}), a.strReply);
            EXPECT_TRUE(invokes().empty());
        }
    }
}

TEST_F(HwdtvTest, TokenIsSkippedUncheckedWhateverItsDescriptor) {
    sp<Hwdtv> host = makeHost();
    // A descriptor unlike the usual one still gets a normal answer.
    Answer a = invoke(host, request(ctl::kCmdAntennaType, {}, "x"));
    EXPECT_EQ(0, a.s32Ret);
    EXPECT_EQ(words({0, 1}), a.strReply);
    auto v = invokes();
    ASSERT_EQ(1u, v.size());
    // The one-letter descriptor and its terminator fill four bytes, so the command lies at 20 and
    // not at 60. A host with a fixed offset would fail here.
    EXPECT_EQ(12u + 4u + 4u, v[0].u32Position);
    EXPECT_EQ(ctl::kCmdAntennaType, v[0].s32Command);

    // Quick play's road: fast play then the antenna type it stored.
    EXPECT_EQ(words({0}), invoke(host, request(ctl::kCmdFastPlay, {3})).strReply);
    // The second request sees the 3 stored by the first, so both went to the same plug-in
    // instance.
    EXPECT_EQ(words({0, 3}), invoke(host, request(ctl::kCmdAntennaType)).strReply);
}

TEST_F(HwdtvTest, EmptyRequestIsCommandZero) {
    sp<Hwdtv> host = makeHost();
    // Reads from an empty parcel give 0, and no range holds command 0. The reply still carries -1
    // because a plug-in is loaded.
    Answer a = invoke(host, "");
    EXPECT_EQ(-2, a.s32Ret);
    EXPECT_EQ(words({-1}), a.strReply);
}

TEST_F(HwdtvTest, PluginsOwnResultAndSilenceAreNotTheHostsResult) {
    sp<Hwdtv> host = makeHost();
    ctl::Answer stSilent;
    // The plug-in runs but writes nothing. The host reports 0 with an empty reply, which differs
    // from the -2 that goes with an empty plug-in list.
    stSilent.bSilent = true;
    ctl::pushAnswer(stSilent);
    Answer a = invoke(host, request(0x300));
    EXPECT_EQ(0, a.s32Ret);
    EXPECT_EQ("", a.strReply);

    ctl::Answer stOdd;
    // A status of -7 from the plug-in stays inside the reply and does not become the host's
    // result.
    stOdd.strReply = words({-7, 1, 2});
    ctl::pushAnswer(stOdd);
    a = invoke(host, request(0x301));
    EXPECT_EQ(0, a.s32Ret);
    EXPECT_EQ(words({-7, 1, 2}), a.strReply);
}

TEST_F(HwdtvTest, NoPluginLoadedAnswersEveryCommandWithMinusTwoAndNothing) {
    sp<Hwdtv> host = makeHost();
    // Empties the list by hand, which brings the host to the state in which its constructor's load
    // has failed.
    host->m_vecPlugins.clear();  // as after a failed load
    // The list mixes the three host commands with a plug-in command and 0, since the check for an
    // empty list comes before all of them.
    for (int32_t s32Command : {1, 2, 0x2201, ctl::kCmdAntennaType, 0}) {
        SCOPED_TRACE(s32Command);
        m_log.clear();
        // With these arguments command 1 would set isAtsc to 1 and create the file; the checks
        // after the loop rely on that.
        Answer a = invoke(host, request(s32Command, {1, 5, 1}));
        EXPECT_EQ(-2, a.s32Ret);
        EXPECT_EQ("", a.strReply);
        EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, kTag, "invoke the PluginList is KV_NULL"));
    }
    struct stat st {};
    EXPECT_NE(0, stat(kSystemFile, &st)) << "command 1 ran without a plug-in";
    EXPECT_EQ(0, host->isAtsc);
}

TEST_F(HwdtvTest, SlowCommandsAreLoggedQuietOnesAreNotFramed) {
    sp<Hwdtv> host = makeHost();
    ctl::Answer stSlow;
    stSlow.strReply = words({0});
    // Past the host's limit of 1000 ms by enough to be logged whatever the rounding.
    stSlow.u32DelayMs = 1100;
    ctl::pushAnswer(stSlow);
    EXPECT_EQ(0, invoke(host, request(0x104)).s32Ret);
    auto rec = m_log.find(ANDROID_LOG_ERROR, kTag, "DTV command 0x104 cost too much time ");
    ASSERT_TRUE(rec.has_value()) << m_log.dump();
    // Reads the number after the fixed text. The lower bound is the delay itself, and the upper
    // one would catch a cost given in another unit.
    int s32Ms = atoi(rec->strText.c_str() + strlen("DTV command 0x104 cost too much time "));
    EXPECT_GE(s32Ms, 1100);
    EXPECT_LT(s32Ms, 3000);
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_DEBUG, kTag, "+++before cmd =0x104"));
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_DEBUG, kTag, "---after cmd =0x104"));

    m_log.clear();
    // 0x902 lies between the quiet commands and must still be framed, so a host that treated the
    // whole span as quiet would fail.
    for (int32_t s32Command : {0x901, 0x903, 0x905, 0x902}) invoke(host, request(s32Command));
    EXPECT_FALSE(m_log.contains("cost too much time"));
    for (const char* psz : {"0x901", "0x903", "0x905"}) {
        EXPECT_FALSE(m_log.contains(std::string("+++before cmd =") + psz));
        EXPECT_FALSE(m_log.contains(std::string("---after cmd =") + psz));
    }
    EXPECT_TRUE(m_log.contains("+++before cmd =0x902"));
    EXPECT_TRUE(m_log.contains("---after cmd =0x902"));
}

// ------------------------------------------------------------------ loading plug-ins

TEST_F(HwdtvTest, RegisterPluginLoadsOrRefusesAsTheLibraryAllows) {
    sp<Hwdtv> host = makeHost();
    // The constructor's own load is the one record that each case below must leave alone.
    ASSERT_EQ(1u, host->m_vecPlugins.size());
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_DEBUG, kTag, "enter setPlugin libName = /vendor/lib/libkv_dtvplg.so"));
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_DEBUG, kTag, "regist DTV plugin /vendor/lib/libkv_dtvplg.so"));
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_DEBUG, kTag, "Create Instance OK"));
    EXPECT_STREQ("/vendor/lib/libkv_dtvplg.so", host->m_vecPlugins[0]->acPath);
    EXPECT_NE(nullptr, host->m_vecPlugins[0]->pfnDestroy);

    struct LoadCase {
        const char* pszUrl;
        int32_t s32Ret;
        const char* pszLog;  // logged at error level, or (for 0) at info level
    };
    // The first row names the library already loaded, which counts as success without a new
    // instance. Error 0x2 is ENOENT. The URL with no dot gives an empty path, hence the two spaces
    // in its message.
    const LoadCase cases[] = {
        {"dtv-live://plugin.libkv_dtvplg", 0, "plugin[/vendor/lib/libkv_dtvplg.so] already opened "},
        {"dtv-live://plugin.libkv_nothere", -1, "url is /vendor/lib/libkv_nothere.so error no 0x2"},
        {"no dot here", -1, "url is  error no 0x2"},
        {"dtv-live://plugin.libkv_dtvplg_nodestroy", -1, "dlsym err: "},
        {"dtv-live://plugin.libkv_dtvplg_nullinstance", -1, "Create /vendor/lib/libkv_dtvplg_nullinstance.so Instance failed"},
        {"dtv-live://plugin.x", -1, "url is /vendor/lib/x.so error no 0x2"},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.pszUrl);
        m_log.clear();
        // Empties the journal so that only creates caused by this URL are looked at.
        ctl::clear();
        EXPECT_EQ(c.s32Ret, host->registerPlugin(c.pszUrl));
        EXPECT_TRUE(m_log.contains(c.pszLog)) << m_log.dump();
        // Neither a refusal nor a repeated load may add a record.
        EXPECT_EQ(1u, host->m_vecPlugins.size());
        for (const auto& e : ctl::journal()) {
            if (e.enKind == ctl::EventKind::kCreate) {
                // Number 0 goes with the library whose createInstance returns null; another number
                // would mean that an object was made and then left behind.
                EXPECT_EQ(0u, e.u32Instance) << "a plug-in object was made";
            }
        }
    }
    // A segment too long to name a library refuses the URL.
    std::string strLong = "x." + std::string(253, 'a');
    // The segment has 253 characters, one over the limit of 252, while the URL's 255 still fit its
    // buffer. It is therefore the segment check that refuses it.
    EXPECT_EQ(-1, host->registerPlugin(strLong.c_str()));
    EXPECT_EQ(1u, host->m_vecPlugins.size());
    // The null instance's createInstance was called, the one without destroyInstance not.
    m_log.clear();
    ctl::clear();
    host->registerPlugin("dtv-live://plugin.libkv_dtvplg_nullinstance");
    host->registerPlugin("dtv-live://plugin.libkv_dtvplg_nodestroy");
    auto j = ctl::journal();
    // Two URLs but one create: the missing destroyInstance is noticed before createInstance would
    // be called.
    ASSERT_EQ(1u, j.size());
    EXPECT_EQ("null", j[0].strPlugin);
}

TEST_F(HwdtvTest, EarlierLoadedPluginWinsOverlappingRanges) {
    sp<Hwdtv> host = makeHost();
    // The text after the first dot names the library; a later dot's text is only logged.
    EXPECT_EQ(0, host->registerPlugin("dtv-live://plugin.libkv_dtvatscplg.extra"));
    // The host forms a path for "extra" first, as it cuts the URL from its end, and then
    // overwrites it with the earlier segment.
    EXPECT_TRUE(m_log.contains("enter setPlugin libName = /vendor/lib/extra.so"));
    ASSERT_EQ(2u, host->m_vecPlugins.size());
    EXPECT_STREQ("/vendor/lib/libkv_dtvatscplg.so", host->m_vecPlugins[1]->acPath);

    ctl::clear();
    // Both plug-ins own 0x200 and the first loaded gets it; 0x1800 belongs to the second alone,
    // and 0x2000 to neither.
    EXPECT_EQ(0, invoke(host, request(0x200)).s32Ret);
    EXPECT_EQ(0, invoke(host, request(0x1800)).s32Ret);
    EXPECT_EQ(-2, invoke(host, request(0x2000)).s32Ret);
    auto v = invokes();
    ASSERT_EQ(2u, v.size());
    EXPECT_EQ("dvb", v[0].strPlugin);
    EXPECT_EQ("atsc", v[1].strPlugin);
    // Host commands never reach a plug-in, even inside a range.
    EXPECT_EQ(words({0, 0}), invoke(host, request(2)).strReply);
    // Still the two from before, so command 2 was not passed on.
    EXPECT_EQ(2u, invokes().size());
    // Loading a second plug-in must not tear down the first.
    for (const auto& e : ctl::journal()) EXPECT_NE(ctl::EventKind::kDestroy, e.enKind);
}

// ------------------------------------------------------------------ callbacks and notifications

TEST_F(HwdtvTest, SetCallbackRefusesNullAndFailedLinks) {
    sp<Hwdtv> host = makeHost();
    EXPECT_EQ(-1, static_cast<int32_t>(host->setCallback(nullptr, 1)));
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, kTag, "setCallback Failed to register death notification"));
    sp<FakeCallback> cb = new FakeCallback;
    // The refused object is offered again below, to show that a failed link leaves no trace that
    // would block a later one.
    cb->bLinkOk = false;
    EXPECT_EQ(-1, static_cast<int32_t>(host->setCallback(cb, 1)));
    EXPECT_TRUE(host->m_vecCallbacks.empty());
    cb->bLinkOk = true;
    EXPECT_EQ(0, static_cast<int32_t>(host->setCallback(cb, 1)));
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_DEBUG, kTag, "Hwdtv setCallback"));
    // The cookie must be the callback's address, which onObjectDeath looks for.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(cb.get()), static_cast<uintptr_t>(cb->u64Cookie));
}

TEST_F(HwdtvTest, ClosedCaptionsReachOnlySubscribedClientIds) {
    sp<Hwdtv> host = makeHost();
    // Two callbacks get client id 2, so one subscription has to reach both.
    sp<FakeCallback> one = new FakeCallback, twoA = new FakeCallback, twoB = new FakeCallback;
    ASSERT_EQ(0, static_cast<int32_t>(host->setCallback(one, 1)));
    ASSERT_EQ(0, static_cast<int32_t>(host->setCallback(twoA, 2)));
    ASSERT_EQ(0, static_cast<int32_t>(host->setCallback(twoB, 2)));

    // Type 1 is closed captions, 2 the client id, and 5 stands for any flag other than 0.
    Answer a = invoke(host, request(0x2201, {1, 2, 5}));
    EXPECT_EQ(0, a.s32Ret);
    EXPECT_EQ(words({0}), a.strReply);
    // One message per matching entry, hence two for this id.
    EXPECT_EQ(2u, m_log.count(ANDROID_LOG_ERROR, kTag, "subscribe cc nofity, id 2, subscribe 1"));
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, kTag, "subscribe notify, type 1, id 2, subscribe 1"));
    // Other types change nothing.
    invoke(host, request(0x2201, {2, 1, 1}));
    EXPECT_TRUE(m_log.contains("subscribe notify, type 2, id 1, subscribe 1"));
    // Type 2 is acknowledged and logged, but client 1 must not become subscribed by it.
    EXPECT_FALSE(m_log.contains("subscribe cc nofity, id 1"));

    // One type below the range, its two ends, one inside and one above. Client 1 should see just
    // the outer two.
    for (int32_t t : {0xBF0000, 0xBF0001, 0xBF0005, 0xBF000A, 0xBF000B}) raise(t);
    const std::vector<int32_t> all = {0xBF0000, 0xBF000B};
    const std::vector<int32_t> subscribed = {0xBF0000, 0xBF0001, 0xBF0005, 0xBF000A, 0xBF000B};
    EXPECT_EQ(all, one->types());
    EXPECT_EQ(subscribed, twoA->types());
    EXPECT_EQ(subscribed, twoB->types());

    // Unsubscribing stops them again.
    invoke(host, request(0x2201, {1, 2, 0}));
    raise(0xBF0003);
    EXPECT_EQ(subscribed, twoA->types());
    // Subscriptions are dealt with by the host, so no plug-in was invoked throughout.
    EXPECT_TRUE(invokes().empty());
}

TEST_F(HwdtvTest, NotificationCarriesValuesAndObjectBytes) {
    sp<Hwdtv> host = makeHost();
    sp<FakeCallback> cb = new FakeCallback;
    ASSERT_EQ(0, static_cast<int32_t>(host->setCallback(cb, 9)));
    // Eight bytes with NULs inside and at the end; a text copy would stop after the first letter.
    // The length is a multiple of four, so the parcel adds no padding.
    std::string strObj("a\0b\0c\0\0\0", 8);
    raise(0x42, nullptr, &strObj);
    std::string strEmpty;
    // An empty object and no object at all both reach the client as empty data.
    raise(0x43, nullptr, &strEmpty);
    raise(0x44);
    std::lock_guard<std::mutex> g(cb->mutex);
    ASSERT_EQ(3u, cb->vecNotes.size());
    EXPECT_EQ(0x42, cb->vecNotes[0].s32Type);
    EXPECT_EQ(11, cb->vecNotes[0].s32Ext1);
    EXPECT_EQ(-22, cb->vecNotes[0].s32Ext2);
    EXPECT_EQ(33, cb->vecNotes[0].s32Ext3);
    EXPECT_EQ(strObj, cb->vecNotes[0].strData);
    EXPECT_EQ("", cb->vecNotes[1].strData);
    EXPECT_EQ("", cb->vecNotes[2].strData);
}

// Mended: every answer used to be written over the previous one from the first byte, so a
// shorter later answer kept the tail of a longer earlier one.
TEST_F(HwdtvTest, ReplyHoldsExactlyTheLastAnswer) {
    sp<Hwdtv> host = makeHost();
    // Registered in this order, so the longer answer comes first and the shorter has to replace
    // it.
    sp<FakeCallback> longer = new FakeCallback(std::string("AAAABBBB")), shorter = new FakeCallback("CCCC");
    ASSERT_EQ(0, static_cast<int32_t>(host->setCallback(longer, 1)));
    ASSERT_EQ(0, static_cast<int32_t>(host->setCallback(shorter, 1)));
    ctl::NotifyResult r;
    raise(0x10, &r);
    EXPECT_EQ(0, r.s32Ret);
    EXPECT_EQ("CCCC", r.strReply);
    // The plug-in can read the reply from its start without moving the position itself.
    EXPECT_EQ(0u, r.u32ReplyPosition);

    // Whatever the plug-in's reply held before goes too; the parcel pads to 4 bytes.
    shorter->m_strAnswer = "xyz";
    // The reply starts with 16 bytes of other content; what comes back must be "xyz" and one byte
    // of padding.
    raise(0x10, &r, nullptr, "0123456789abcdef");
    EXPECT_EQ(std::string("xyz\0", 4), r.strReply);
    EXPECT_EQ(0u, r.u32ReplyPosition);

    // A client that fails keeps the previous answer in place.
    shorter->bNotifyFails = true;
    raise(0x10, &r);
    // The second client fails before answering, so the first client's text is what the plug-in
    // gets.
    EXPECT_EQ("AAAABBBB", r.strReply);
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, kTag, "hwNotify failed, client is nok or isDeadObject!"));
}

TEST_F(HwdtvTest, FailedPingSkipsTheClientButKeepsIt) {
    sp<Hwdtv> host = makeHost();
    sp<FakeCallback> dead = new FakeCallback, alive = new FakeCallback("ok!!");
    ASSERT_EQ(0, static_cast<int32_t>(host->setCallback(dead, 1)));
    ASSERT_EQ(0, static_cast<int32_t>(host->setCallback(alive, 2)));
    dead->bPingFails = true;
    ctl::NotifyResult r;
    // This type lies just past the closed-caption range, so neither client needs a subscription
    // and only the failed ping can explain the silence.
    raise(0xBF000B, &r);
    EXPECT_TRUE(dead->types().empty());
    EXPECT_EQ(std::vector<int32_t>{0xBF000B}, alive->types());
    EXPECT_EQ("ok!!", r.strReply);
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, kTag, "NotifyCb ping failed..."));
    // Both entries remain: removal is left to the death notice.
    EXPECT_EQ(2u, host->m_vecCallbacks.size());
}

TEST_F(HwdtvTest, DeathRemovesEveryEntryOfTheClient) {
    sp<Hwdtv> host = makeHost();
    sp<FakeCallback> twice = new FakeCallback, other = new FakeCallback;
    ASSERT_EQ(0, static_cast<int32_t>(host->setCallback(twice, 1)));
    ASSERT_EQ(0, static_cast<int32_t>(host->setCallback(other, 2)));
    // The same object under a second id makes a second entry with the same cookie.
    ASSERT_EQ(0, static_cast<int32_t>(host->setCallback(twice, 3)));
    raise(0x20);
    // One notification arrives twice, once for each entry.
    EXPECT_EQ((std::vector<int32_t>{0x20, 0x20}), twice->types());
    twice->die();
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, kTag, "serviceDied cookie = 0x"));
    // The final count message contains the words "delete callback" too, so its matches are
    // subtracted; two real removals remain.
    EXPECT_EQ(2u, m_log.count(ANDROID_LOG_DEBUG, kTag, "delete callback") -
                      m_log.count(ANDROID_LOG_DEBUG, kTag, "after delete callback"));
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_DEBUG, kTag, "after delete callback count = 1"));
    raise(0x21);
    EXPECT_EQ((std::vector<int32_t>{0x20, 0x20}), twice->types());
    EXPECT_EQ((std::vector<int32_t>{0x20, 0x21}), other->types());
}

// Runs fn on a thread of its own; false when it did not end in time (a deadlock).
bool endsInTime(std::function<void()> fn) {
    // Shared between this function and the thread, because the detached thread may still set the
    // promise after the wait here has given up.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> f = done->get_future();
    std::thread([fn, done] {
        fn();
        done->set_value();
    }).detach();
    // Five seconds is far longer than the calls take, so running out means that the thread is
    // stuck.
    return f.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
}

// Mended: the fan-out used to call the clients with the callback lock held, so a client
// that registered or subscribed from inside hwNotify waited on it for ever.
TEST_F(HwdtvTest, ClientMayRegisterAndSubscribeFromInsideItsNotification) {
    sp<Hwdtv> host = makeHost();
    sp<FakeCallback> late = new FakeCallback;
    sp<FakeCallback> cb = new FakeCallback;
    int32_t s32Registered = 99;
    Answer stSubscribed;
    // Lets the inner calls happen once, however often this client is notified.
    std::atomic<bool> bDone{false};
    cb->fnInside = [&] {
        if (bDone.exchange(true)) return;
        // Both calls need m_mutexCallback, and the subscription takes m_mutexPlugin before it.
        // They can finish only if the fan-out holds neither while the client runs.
        s32Registered = host->setCallback(late, 4);
        stSubscribed = invoke(host, request(0x2201, {1, 4, 1}));
    };
    ASSERT_EQ(0, static_cast<int32_t>(host->setCallback(cb, 3)));
    // The notification is raised outside an invoke, so m_mutexPlugin is free for the subscription
    // request.
    if (!endsInTime([] { raise(0xBF000B); })) {
        fprintf(stderr, "the fan-out deadlocked on a client that registered from inside hwNotify\n");
        fflush(stdout);
        // The stuck thread still uses this test's locals, so returning is not possible. _exit
        // skips the stdio buffers, which is why stdout is flushed first.
        _exit(1);
    }
    EXPECT_EQ(0, s32Registered);
    EXPECT_EQ(0, stSubscribed.s32Ret);
    // The new client was not in this round's list; it gets the next one, closed captions too.
    EXPECT_TRUE(late->types().empty());
    // A closed-caption type, so it arrives only if the subscription made inside the callback was
    // kept.
    raise(0xBF0002);
    EXPECT_EQ(std::vector<int32_t>{0xBF0002}, late->types());
    // The first client did not subscribe, so the closed caption passes it by.
    EXPECT_TRUE(cb->types() == (std::vector<int32_t>{0xBF000B}));
}

// A plug-in may notify from inside its own invoke: the fan-out takes only the callback lock.
TEST_F(HwdtvTest, PluginMayNotifyFromInsideItsInvoke) {
    sp<Hwdtv> host = makeHost();
    sp<FakeCallback> cb = new FakeCallback("seen");
    ASSERT_EQ(0, static_cast<int32_t>(host->setCallback(cb, 1)));
    ctl::Answer stAnswer;
    stAnswer.strReply = words({0, 5});
    // The notification is sent while the host still holds m_mutexPlugin for this command.
    stAnswer.bNotify = true;
    stAnswer.stNotify.s32Type = 0x77;
    ctl::pushAnswer(stAnswer);
    Answer a;
    // A fan-out that wanted m_mutexPlugin would wait for its own thread; the time limit turns that
    // into a failed test.
    ASSERT_TRUE(endsInTime([&] { a = invoke(host, request(0x400)); }));
    EXPECT_EQ(0, a.s32Ret);
    // The answer given to the plug-in's notification must not leak into the command's reply.
    EXPECT_EQ(words({0, 5}), a.strReply);
    EXPECT_EQ(std::vector<int32_t>{0x77}, cb->types());
}

TEST_F(HwdtvTest, NotificationsRaceRegistrationsAndDeaths) {
    sp<Hwdtv> host = makeHost();
    sp<FakeCallback> stable = new FakeCallback("s");
    ASSERT_EQ(0, static_cast<int32_t>(host->setCallback(stable, 1)));
    std::atomic<bool> bStop{false};
    // Registers, subscribes and kills one client after another, so the list changes while the main
    // thread takes its copies. Each round removes what it added, which is why one entry is left at
    // the end.
    std::thread churn([&] {
        while (!bStop) {
            sp<FakeCallback> c = new FakeCallback;
            host->setCallback(c, 2);
            invoke(host, request(0x2201, {1, 2, 1}));
            c->die();
        }
    });
    // i % 12 runs through ten closed-caption types and the two after them. 200 rounds are 16 full
    // cycles and 8 more closed captions, so the unsubscribed client gets 16 * 2 = 32.
    for (int i = 0; i < 200; ++i) raise(0xBF0001 + (i % 12));
    bStop = true;
    churn.join();
    EXPECT_EQ(1u, host->m_vecCallbacks.size());
    // Client id 1 never subscribed: it gets the two types after the closed-caption range of
    // each cycle of 12.
    EXPECT_EQ(32u, stable->types().size());
}

// ------------------------------------------------------------------ the rest of IHwdtv

TEST_F(HwdtvTest, CaptureBufferSetPluginsAndDisconnect) {
    // The name plays no part, a null one included, and each call gives a host of its own.
    sp<IHwdtv> host = HIDL_FETCH_IHwdtv("ignored");
    sp<IHwdtv> other = HIDL_FETCH_IHwdtv(nullptr);
    EXPECT_NE(host.get(), other.get());

    int s32Calls = 0;
    hidl_memory stMem;
    ASSERT_TRUE(host->getCapBuffer(7, [&](const hidl_memory& m) {
                        ++s32Calls;
                        // Kept past the callback so that handle and size can be checked
                        // afterwards.
                        stMem = m;
                    }).isOk());
    EXPECT_EQ(1, s32Calls);
    ASSERT_NE(nullptr, stMem.handle());
    EXPECT_EQ(capctl::kCaptureBufferSize, stMem.size());

    // Without an instance the host still has to answer once, and the empty memory must replace the
    // one held from the first call.
    capctl::setPresent(false);
    s32Calls = 0;
    ASSERT_TRUE(host->getCapBuffer(7, [&](const hidl_memory& m) {
                        ++s32Calls;
                        stMem = m;
                    }).isOk());
    EXPECT_EQ(1, s32Calls);
    EXPECT_EQ(nullptr, stMem.handle());
    EXPECT_EQ(0u, stMem.size());
    capctl::setPresent(true);

    // Any text returns 0, as the argument is not used.
    EXPECT_EQ(0, static_cast<int32_t>(host->setPlugins("anything")));
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, kTag, "Hwdtv setPlugins"));
    EXPECT_TRUE(host->disconnect().isOk());
}

}  // namespace

namespace {

// The passthrough loader finds the library by its package name and calls its fetch entry.
TEST_F(HwdtvTest, PassthroughLoaderServesTheHostInProcess) {
    // The second argument asks for the implementation inside this process rather than a registered
    // service, so a real loader has to find the library.
    sp<IHwdtv> service = IHwdtv::getService("default", true);
    ASSERT_NE(nullptr, service.get());
    EXPECT_FALSE(service->isRemote());
    int s32Calls = 0;
    int32_t s32Ret = 99;
    std::string strReply;
    // A plug-in command rather than a host one, so the answer proves that the loaded host has a
    // working plug-in behind it.
    std::string strRequest = request(ctl::kCmdAntennaType);
    ASSERT_TRUE(service->hwInvoke(hidl_string(strRequest.data(), strRequest.size()),
                                  [&](int32_t r, const hidl_string& s) {
                                      ++s32Calls;
                                      s32Ret = r;
                                      strReply.assign(s.c_str(), s.size());
                                  })
                    .isOk());
    EXPECT_EQ(1, s32Calls);
    EXPECT_EQ(0, s32Ret);
    EXPECT_EQ(words({0, 1}), strReply);
}

}  // namespace
