// The simulated DTV plug-ins as the loader sees them: entries, ranges, the model's answers,
// scripted answers, the sink, and the control socket's protocol.
#include <dtvplugin/DtvPlugin.h>
#include <dtvplugin/DtvPluginControl.h>

#include <binder/Parcel.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

using ::android::DtvPlugin;
using ::android::IPluginCallback;
using ::android::Parcel;
namespace ctl = ::android::dtvplugin_ctl;

namespace {

// The members start null, and a failed dlopen or a missing export leaves them so; the tests check
// for null instead of an error code. No handle is ever closed here, so the code behind the
// function pointers and plug-in objects stays mapped.
struct Loaded {
    void* pHandle = nullptr;
    KV_DTV_CREATE_INSTANCE_FN pfnCreate = nullptr;
    KV_DTV_DESTROY_INSTANCE_FN pfnDestroy = nullptr;
};

// RTLD_NOW binds undefined functions at load time, so an unresolved one makes dlopen fail here
// rather than crash at a later call.
Loaded load(const char* pszPath) {
    Loaded l;
    l.pHandle = dlopen(pszPath, RTLD_NOW);
    if (l.pHandle == nullptr) return l;
    l.pfnCreate = reinterpret_cast<KV_DTV_CREATE_INSTANCE_FN>(dlsym(l.pHandle, "createInstance"));
    // A library without this export is not an error: dlsym answers null, and the caller must test
    // pfnDestroy before using it.
    l.pfnDestroy = reinterpret_cast<KV_DTV_DESTROY_INSTANCE_FN>(dlsym(l.pHandle, "destroyInstance"));
    return l;
}

// Keeps only the latest notification plus a running count, so a test that raises several must
// check the fields after each one.
struct Sink : public IPluginCallback {
    int s32Calls = 0;
    int32_t s32Type = 0;
    std::string strObj;
    bool bHadReply = false;
    int32_t notify(int32_t msgType, int32_t, int32_t, int32_t, const Parcel* obj, Parcel* reply) override {
        ++s32Calls;
        s32Type = msgType;
        // The marker tells a null parcel from an empty one, which would give an empty string.
        strObj = obj ? std::string(reinterpret_cast<const char*>(obj->data()), obj->dataSize()) : "<none>";
        bHadReply = reply != nullptr;
        // The word is appended to whatever the reply already holds, which the control socket test
        // relies on.
        if (reply) reply->writeInt32(0x55);
        return 0;
    }
};

// Packs each value as its four bytes in host order: on a little-endian device {0, 7} becomes
// 00000000 07000000. The explicit length keeps zero bytes that a C string append would stop at.
std::string words(std::initializer_list<int32_t> list) {
    std::string out;
    for (int32_t v : list) out.append(reinterpret_cast<const char*>(&v), 4);
    return out;
}

// Sends one request and returns the raw reply bytes. The result of invoke is dropped, so a test
// sees only what was written to the reply; an empty string means nothing was.
std::string call(DtvPlugin* p, std::initializer_list<int32_t> req) {
    Parcel request, reply;
    std::string strReq = words(req);
    request.setData(reinterpret_cast<const uint8_t*>(strReq.data()), strReq.size());
    p->invoke(request, &reply);
    return std::string(reinterpret_cast<const char*>(reply.data()), reply.dataSize());
}

TEST(DtvPluginSim, LibrariesExportTheirEntriesAndRanges) {
    struct Case {
        const char* pszPath;
        bool bDestroy;
        const char* pszName;
        uint32_t u32Min, u32Max;
    };
    const Case cases[] = {
        {"/vendor/lib/libkv_dtvplg.so", true, "dvb", ctl::kDvbMin, ctl::kDvbMax},
        {"/vendor/lib/libkv_dtvatscplg.so", true, "atsc", ctl::kAtscMin, ctl::kAtscMax},
        {"/vendor/lib/libkv_dtvplg_nodestroy.so", false, "dvb", ctl::kDvbMin, ctl::kDvbMax},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszPath);
        // Clearing for each library is what lets the journal check below expect exactly one event,
        // the creation.
        ctl::clear();
        Loaded l = load(c.pszPath);
        ASSERT_NE(nullptr, l.pHandle) << dlerror();
        ASSERT_NE(nullptr, l.pfnCreate);
        EXPECT_EQ(c.bDestroy, l.pfnDestroy != nullptr);
        DtvPlugin* p = l.pfnCreate();
        ASSERT_NE(nullptr, p);
        EXPECT_STREQ(c.pszName, p->getName());
        EXPECT_EQ(c.u32Min, p->getMinCommand());
        EXPECT_EQ(c.u32Max, p->getMaxCommand());
        auto j = ctl::journal();
        ASSERT_EQ(1u, j.size());
        EXPECT_EQ(ctl::EventKind::kCreate, j[0].enKind);
        if (l.pfnDestroy) {
            // Compared with the count just before, not with zero, because the other tests here
            // create instances and never destroy them.
            uint32_t u32Before = ctl::instanceCount();
            l.pfnDestroy(p);
            EXPECT_EQ(u32Before - 1, ctl::instanceCount());
            EXPECT_EQ(ctl::EventKind::kDestroy, ctl::journal().back().enKind);
        }
    }
    // Kept out of the table because there is no object to ask for a name or range; only the
    // exports and the null result can be checked.
    Loaded l = load("/vendor/lib/libkv_dtvplg_nullinstance.so");
    ASSERT_NE(nullptr, l.pfnCreate);
    EXPECT_NE(nullptr, l.pfnDestroy);
    EXPECT_EQ(nullptr, l.pfnCreate());
}

TEST(DtvPluginSim, ModelScriptedAnswersAndSink) {
    ctl::clear();
    DtvPlugin* p = load("/vendor/lib/libkv_dtvplg.so").pfnCreate();
    ASSERT_NE(nullptr, p);
    // The model keeps state between calls: the antenna type reads 1 at first, and 4 after the
    // fast-play command carried a 4. A command it has no data for, such as 0x300, gets a lone zero
    // status.
    EXPECT_EQ(words({0, 1}), call(p, {ctl::kCmdAntennaType}));
    EXPECT_EQ(words({0}), call(p, {ctl::kCmdFastPlay, 4}));
    EXPECT_EQ(words({0, 4}), call(p, {ctl::kCmdAntennaType}));
    EXPECT_EQ(words({0}), call(p, {0x300, 1, 2}));

    ctl::Answer a;
    a.strReply = words({-9, 8});
    ctl::pushAnswer(a);
    // Starting from a fresh Answer drops the earlier reply bytes, so the second one is purely
    // silent.
    a = ctl::Answer();
    a.bSilent = true;
    ctl::pushAnswer(a);
    // Scripted answers are used up one per invoke in the order pushed: first the bytes, then
    // silence, and the third call falls back to the model.
    EXPECT_EQ(words({-9, 8}), call(p, {0x300}));
    EXPECT_EQ("", call(p, {0x300}));
    EXPECT_EQ(words({0}), call(p, {0x300}));

    auto j = ctl::journal();
    ASSERT_FALSE(j.empty());
    EXPECT_EQ(ctl::EventKind::kInvoke, j.back().enKind);
    EXPECT_EQ(0x300, j.back().s32Command);
    // The journal holds the whole request, so the command word is part of the recorded bytes.
    EXPECT_EQ(words({0x300}), j.back().strBytes);

    ctl::NotifyResult r;
    Sink sink;
    p->setPluginCallback(&sink);
    ctl::Notification n;
    n.s32Type = 0xBF0003;
    n.bObj = true;
    n.strObj = "abcd";
    ASSERT_TRUE(ctl::notify(n, &r));
    EXPECT_EQ(1, sink.s32Calls);
    EXPECT_EQ(0xBF0003, sink.s32Type);
    EXPECT_EQ("abcd", sink.strObj);
    EXPECT_EQ(words({0x55}), r.strReply);
    // With both flags off the sink receives null for the object and for the reply, the two cases
    // its null checks exist for.
    n.bObj = false;
    n.bReply = false;
    ASSERT_TRUE(ctl::notify(n, &r));
    EXPECT_EQ("<none>", sink.strObj);
    EXPECT_FALSE(sink.bHadReply);
}

TEST(DtvPluginSim, ControlSocketAnswersAndRefusesBadLines) {
    ctl::clear();
    DtvPlugin* p = load("/vendor/lib/libkv_dtvatscplg.so").pfnCreate();
    ASSERT_NE(nullptr, p);
    std::string strAnswer;
    ASSERT_TRUE(ctl::remote("pid", &strAnswer));
    // The answer matches this very process, so the plug-in loaded here is the one serving the
    // socket.
    EXPECT_EQ(std::to_string(getpid()) + "\n", strAnswer);
    struct Case {
        const char* pszLine;
        const char* pszPrefix;
    };
    const Case cases[] = {
        {"answer 0000000007000000 5", "ok"},
        {"answer zz", "error"},
        {"answer 123", "error"},
        {"silent -3", "error"},
        {"notify 1 2 3", "error"},
        {"notify x 1 2 3 -", "error"},
        {"notify 1 2 3 4 0g", "error"},
        {"bogus", "error"},
        {"", "error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszLine);
        // A refused line still counts as a successful exchange: remote returns true and the
        // refusal is found only in the answer text.
        ASSERT_TRUE(ctl::remote(c.pszLine, &strAnswer));
        EXPECT_EQ(0u, strAnswer.find(c.pszPrefix)) << strAnswer;
    }
    // The answer queued by the first table row is still next in line, so the refused rows after it
    // queued nothing. Its hex 0000000007000000 decodes to the words 0 and 7.
    EXPECT_EQ(words({0, 7}), call(p, {0x1234}));
    Sink sink;
    p->setPluginCallback(&sink);
    ASSERT_TRUE(ctl::remote("notify 0xBF000B -1 2 3 6869 none", &strAnswer));
    EXPECT_EQ("0 none 0 0\n", strAnswer);
    EXPECT_EQ(static_cast<int32_t>(0xBF000B), sink.s32Type);
    EXPECT_EQ("hi", sink.strObj);
    ASSERT_TRUE(ctl::remote("notify 7 0 0 0 none 01020304", &strAnswer));
    // The reply begins with the given bytes 01020304 and the sink's 0x55 follows as 55000000,
    // eight bytes in all.
    EXPECT_EQ("0 0102030455000000 8 8\n", strAnswer);
    ASSERT_TRUE(ctl::remote("journal", &strAnswer));
    EXPECT_NE(std::string::npos, strAnswer.find("invoke atsc ")) << strAnswer;
}

}  // namespace
