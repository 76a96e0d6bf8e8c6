// Request images, reply decoding and result rules of the TV command protocol, against the
// test process's own TV-middleware service.
#include "core_fake_service.h"
#include "core_test_util.h"

#include <ITVClient.h>
#include <KvLogControl.h>
#include <KvMwLogTool.h>
#include <KvTVManager.h>

#include <hidl/test/HidlTestControl.h>
#include <kvtest/log_capture.h>

#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <functional>
#include <thread>

using namespace ::android;
using ::android::hardware::Status;
using kvtvtest::FakeAnswer;
using kvtvtest::WireBytes;
using kvtvtest::words;

namespace {

FakeAnswer reply(const std::string& s) { return {FakeAnswer::kReply, s, {}}; }
FakeAnswer failWith(const Status& st) { return {FakeAnswer::kFail, "", st}; }

// Takes all the data of the parcel, whatever its read position.
std::string payloadOf(const Parcel& p) { return std::string(reinterpret_cast<const char*>(p.data()), p.dataSize()); }

class Protocol : public kvtest::LogCaptureTest {
protected:
    // The service has to be registered before the level is asked for. The request of that query is
    // then dropped by the clear in SetUp and cannot upset the request counts of a test.
    static void SetUpTestSuite() {
        kvtvtest::fakeService();
        kvtvtest::processManager();
        // The log tool asks for the print level once per process; let it do so now.
        KvMwLogTool::getLogLevel();
    }
    void SetUp() override {
        // This also empties the answer queue: an answer left over by a failed test would be given
        // to the next test's first request.
        kvtvtest::fakeService().clear();
        kvlog_ctl::clear();
    }
    kvtvtest::FakeTvmw& fake() { return kvtvtest::fakeService(); }
    KvTVManager& mgr() { return kvtvtest::processManager(); }
};

// ---------------------------------------------------------------- request and result table

struct Case {
    const char* pszName;
    std::function<int(KvTVManager&)> fnCall;
    std::string strRequest;  // the image the service must receive
    FakeAnswer stAnswer;
    // For a set form this is the status as it came, for a get form the value, and -1 when the call
    // failed.
    int s32Expected;
};

TEST_F(Protocol, EveryFormSendsItsImageAndReadsItsResult) {
    // Three ways for a call to fail: a dead service, another transport error and an exception
    // status. The caller gets -1 for each of them.
    const Status stDead = Status::fromStatusT(DEAD_OBJECT);
    const Status stOther = Status::fromStatusT(UNKNOWN_ERROR);
    const Status stException = Status::fromExceptionCode(Status::EX_ILLEGAL_STATE, "bad");
    // Sixteen bytes in three values, which the parcel form must put behind the id without adding a
    // count or changing them.
    Parcel args3;
    args3.writeInt32(7);
    args3.writeInt32(-8);
    args3.writeInt64(0x0102030405060708LL);
    // Set forms hand back the reply's first word, so 5 and -7 come through. Get forms read the
    // second word if the first is 0 and give -1 otherwise, so (0, 42) gives 42 and (5, 42) gives
    // -1. Missing words count as 0, which makes an empty reply, or none at all, a success.
    const std::vector<Case> cases = {
        {"set id only", [](KvTVManager& m) { return m.exeCmdSet(0x1073); }, words({0x1073}), reply(words({0})), 0},
        {"set int", [](KvTVManager& m) { return m.exeCmdSet(0x1002, 50); }, words({0x1002, 50}),
         reply(words({0})), 0},
        {"set status passes through", [](KvTVManager& m) { return m.exeCmdSet(0x1002, 50); },
         words({0x1002, 50}), reply(words({5, 99})), 5},
        {"set two ints", [](KvTVManager& m) { return m.exeCmdSet(0x1801, 3, -4); }, words({0x1801, 3, -4}),
         reply(words({0})), 0},
        {"set three ints", [](KvTVManager& m) { return m.exeCmdSet(0x1802, 1, 2, 3); },
         words({0x1802, 1, 2, 3}), reply(words({-7})), -7},
        {"set text of four letters and int64",
         [](KvTVManager& m) { return m.exeCmdSet(0x8030, "logo", 0x1122334455667788LL); },
         WireBytes().i32(0x8030).text(u"logo").i64(0x1122334455667788LL), reply(words({0})), 0},
        {"set text of three letters", [](KvTVManager& m) { return m.exeCmdSet(0x8030, "abc", -1LL); },
         WireBytes().i32(0x8030).text(u"abc").i64(-1), reply(words({2})), 2},
        {"set utf-8 text goes as utf-16", [](KvTVManager& m) { return m.exeCmdSet(0x8030, "h\xc3\xa9\xe2\x82\xac", 0LL); },
         WireBytes().i32(0x8030).text(u"h\u00e9\u20ac").i64(0), reply(words({0})), 0},
        {"set text beyond the BMP goes as a surrogate pair",
         [](KvTVManager& m) { return m.exeCmdSet(0x8030, "\xf0\x9f\x98\x80", 0LL); },
         WireBytes().i32(0x8030).text(u"\U0001F600").i64(0), reply(words({0})), 0},
        {"set empty parcel sends the id only",
         [](KvTVManager& m) {
             Parcel empty;
             return m.exeCmdSet(0x1012, empty);
         },
         words({0x1012}), reply(words({0})), 0},
        {"set parcel bytes as they are", [&](KvTVManager& m) { return m.exeCmdSet(0x1012, args3); },
         WireBytes().i32(0x1012).i32(7).i32(-8).i64(0x0102030405060708LL), reply(words({0})), 0},
        {"get value", [](KvTVManager& m) { return m.exeCmdGet(0x1003); }, words({0x1003}), reply(words({0, 42})),
         42},
        {"get status 0 without value reads 0", [](KvTVManager& m) { return m.exeCmdGet(0x1003); },
         words({0x1003}), reply(words({0})), 0},
        {"get status 5 fails", [](KvTVManager& m) { return m.exeCmdGet(0x1003); }, words({0x1003}),
         reply(words({5, 42})), -1},
        {"get with int", [](KvTVManager& m) { return m.exeCmdGet(0x2007, 2); }, words({0x2007, 2}),
         reply(words({0, 30})), 30},
        {"get with text", [](KvTVManager& m) { return m.exeCmdGet(0x8031, "key"); },
         WireBytes().i32(0x8031).text(u"key"), reply(words({0, 9})), 9},
        {"empty reply reads as status 0 value 0", [](KvTVManager& m) { return m.exeCmdGet(0x1003); },
         words({0x1003}), reply(""), 0},
        {"no reply at all reads the same", [](KvTVManager& m) { return m.exeCmdSet(0x1002, 1); },
         words({0x1002, 1}), {FakeAnswer::kNoCallback, "", {}}, 0},
        {"dead service: set", [](KvTVManager& m) { return m.exeCmdSet(0x1002, 1); }, words({0x1002, 1}),
         failWith(stDead), -1},
        {"dead service: get", [](KvTVManager& m) { return m.exeCmdGet(0x1003); }, words({0x1003}),
         failWith(stDead), -1},
        {"other transport error: set", [](KvTVManager& m) { return m.exeCmdSet(0x1002, 1); },
         words({0x1002, 1}), failWith(stOther), -1},
        {"other transport error: get", [](KvTVManager& m) { return m.exeCmdGet(0x1003); }, words({0x1003}),
         failWith(stOther), -1},
        {"exception status: set text", [](KvTVManager& m) { return m.exeCmdSet(0x8030, "a", 1LL); },
         WireBytes().i32(0x8030).text(u"a").i64(1), failWith(stException), -1},
        {"window handle status", [](KvTVManager& m) {
             unsigned int u32Handle = 0;
             int s32Ret = m.getWinHandle(&u32Handle);
             // Packs both results into one number. Status 2 and handle 7 give 2 * 100 + 7 = 207,
             // which also shows that the handle is filled in when the status is not 0.
             return s32Ret * 100 + static_cast<int>(u32Handle);
         },
         words({0x7025}), reply(words({2, 7})), 207},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        fake().clear();
        // A single answer is queued and a single request is expected, so a form that retried after
        // a failure would be caught by the size check.
        fake().push(c.stAnswer);
        EXPECT_EQ(c.s32Expected, c.fnCall(mgr()));
        auto requests = fake().requests();
        ASSERT_EQ(1u, requests.size());
        EXPECT_EQ(c.strRequest, requests[0]);
    }
}

// ---------------------------------------------------------------- payload getters

struct PayloadCase {
    const char* pszName;
    std::function<int(KvTVManager&, Parcel&)> fnCall;
    std::string strRequest;
    FakeAnswer stAnswer;
    int s32Expected;
    std::string strOut;  // what out holds afterwards
};

TEST_F(Protocol, PayloadGettersFillOrKeepTheCallersParcel) {
    const std::string strBefore = words({0x55});
    // The reply's first word is the status and is cut off; the rest becomes the parcel's content,
    // so (0, 10, 20) leaves (10, 20). The form without text fails on status 3, but the text form
    // still fills the parcel and returns 0 for it, and fails on -1.
    const std::vector<PayloadCase> cases = {
        {"no args", [](KvTVManager& m, Parcel& o) { return m.exeCmdGet(0x1013, o); }, words({0x1013}),
         reply(words({0, 1, 2, 3, 4, 5, 6})), 0, words({1, 2, 3, 4, 5, 6})},
        {"one arg", [](KvTVManager& m, Parcel& o) { return m.exeCmdGet(0x7004, 3, o); }, words({0x7004, 3}),
         reply(words({0, 10, 20})), 0, words({10, 20})},
        {"two args", [](KvTVManager& m, Parcel& o) { return m.exeCmdGet(0x9010, 1, 2, o); },
         words({0x9010, 1, 2}), reply(words({0, 9})), 0, words({9})},
        {"three args", [](KvTVManager& m, Parcel& o) { return m.exeCmdGet(0x9011, 1, 2, 3, o); },
         words({0x9011, 1, 2, 3}), reply(words({0, 8})), 0, words({8})},
        {"status only: empty payload", [](KvTVManager& m, Parcel& o) { return m.exeCmdGet(0x1013, o); },
         words({0x1013}), reply(words({0})), 0, ""},
        {"failed status keeps out", [](KvTVManager& m, Parcel& o) { return m.exeCmdGet(0x1013, o); },
         words({0x1013}), reply(words({3, 1, 2})), -1, strBefore},
        {"empty reply fails and keeps out", [](KvTVManager& m, Parcel& o) { return m.exeCmdGet(0x1013, o); },
         words({0x1013}), reply(""), -1, strBefore},
        {"dead service keeps out", [](KvTVManager& m, Parcel& o) { return m.exeCmdGet(0x1013, 1, o); },
         words({0x1013, 1}), failWith(Status::fromStatusT(DEAD_OBJECT)), -1, strBefore},
        {"text: status 3 still fills", [](KvTVManager& m, Parcel& o) { return m.exeCmdGet(0x8032, "ab", o); },
         WireBytes().i32(0x8032).text(u"ab"), reply(words({3, 77})), 0, words({77})},
        {"text: status -1 fails", [](KvTVManager& m, Parcel& o) { return m.exeCmdGet(0x8032, "ab", o); },
         WireBytes().i32(0x8032).text(u"ab"), reply(words({-1, 77})), -1, strBefore},
        {"text: failed transport", [](KvTVManager& m, Parcel& o) { return m.exeCmdGet(0x8032, "ab", o); },
         WireBytes().i32(0x8032).text(u"ab"), failWith(Status::fromStatusT(UNKNOWN_ERROR)), -1, strBefore},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        fake().clear();
        fake().push(c.stAnswer);
        Parcel out;
        // A marker word put in beforehand. On success it must be gone, since the payload replaces
        // the content and is not appended; on failure it must still be there.
        out.writeInt32(0x55);
        EXPECT_EQ(c.s32Expected, c.fnCall(mgr(), out));
        EXPECT_EQ(c.strOut, payloadOf(out));
        if (c.s32Expected == 0) {
            // The caller can start reading at once, without rewinding.
            EXPECT_EQ(0u, out.dataPosition());
        }
        auto requests = fake().requests();
        ASSERT_EQ(1u, requests.size());
        EXPECT_EQ(c.strRequest, requests[0]);
    }
}

TEST_F(Protocol, FailuresAreLoggedWithTheirMessages) {
    fake().push(failWith(Status::fromStatusT(DEAD_OBJECT)));
    EXPECT_EQ(-1, mgr().exeCmdSet(0x1002, 1));
    EXPECT_TRUE(kvlog_ctl::contains("KvMW_TVClient", "Error, hwInvoke failed, service is a DEAD_OBJECT."));
    // The end line is logged for a failed call too.
    EXPECT_TRUE(kvlog_ctl::contains("KvMW_TVClient", "=============invoke cmd = 0x1002=======end"));
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, "KvMW_KvTVManager", "[exeCmdSet:")) << m_log.dump();
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, "KvMW_KvTVManager", "invoke failure"));

    // Without this the messages of the first failure would still be in the log and spoil the
    // DEAD_OBJECT check below.
    kvlog_ctl::clear();
    fake().push(failWith(Status::fromStatusT(UNKNOWN_ERROR)));
    EXPECT_EQ(-1, mgr().exeCmdGet(0x1003));
    EXPECT_FALSE(kvlog_ctl::contains("", "DEAD_OBJECT"));
    EXPECT_TRUE(kvlog_ctl::contains("KvMW_TVClient", "Error, hwInvoke failed, status:"));

    kvlog_ctl::clear();
    // An empty reply fails here because the parcel form wants at least a status, while the plain
    // value getter reads the same reply as 0.
    fake().push(reply(""));
    Parcel out;
    EXPECT_EQ(-1, mgr().exeCmdGet(0x1013, out));
    EXPECT_TRUE(kvlog_ctl::contains("KvMW_KvTVManager", "reply data fail, replyData=NULL"));

    kvlog_ctl::clear();
    fake().push(reply(words({3})));
    EXPECT_EQ(0, mgr().exeCmdGet(0x8032, "x", out));
    EXPECT_TRUE(kvlog_ctl::contains("KvMW_KvTVManager", "exeCmdGet aa:0 bb:3"));
}

// ---------------------------------------------------------------- manager invoke and the transport

TEST_F(Protocol, ManagerInvokeLeavesTheReplyAtThePayload) {
    fake().push(reply(words({4, 11, 12})));
    hardware::Parcel request, replyParcel;
    request.writeInt32(0x1003);
    // The manager's invoke reads the status itself and returns it. That uses up the first 4 bytes,
    // so the caller's next read gives 11, the first payload word.
    EXPECT_EQ(4, mgr().invoke(request, &replyParcel));
    EXPECT_EQ(4u, replyParcel.dataPosition());
    EXPECT_EQ(11, replyParcel.readInt32());
    EXPECT_EQ(12, replyParcel.readInt32());

    // A missing reply parcel is refused before sending, which the request count of 1 at the end
    // confirms.
    EXPECT_EQ(-1, mgr().invoke(request, nullptr));
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, "KvMW_KvTVManager", "reply is NULL"));
    EXPECT_EQ(1u, fake().requests().size());
}

TEST_F(Protocol, TransportKeepsEveryReplyByteAndSendsNoEmptyRequest) {
    sp<TVClient> client = new TVClient();
    // Odd lengths and NUL bytes come back whole, at position 0.
    std::string strOdd = std::string("\0\x01\0\0\xfe\0\x07", 7);
    fake().push(reply(strOdd));
    hardware::Parcel request, replyParcel;
    request.writeInt32(0x1003);
    request.writeInt32(0);
    ASSERT_EQ(0, client->invoke(request, &replyParcel));
    // Unlike the manager's invoke, the client does not read the status, so the position is still
    // at the start.
    EXPECT_EQ(0u, replyParcel.dataPosition());
    // At least, not exactly: a parcel may round 7 bytes up to 8. The comparison then takes the
    // first 7.
    ASSERT_GE(replyParcel.dataSize(), strOdd.size());
    EXPECT_EQ(strOdd, std::string(reinterpret_cast<const char*>(replyParcel.data()), strOdd.size()));
    EXPECT_EQ(words({0x1003, 0}), fake().requests().at(0));

    // An empty request is not sent and the reply stays as it was.
    fake().clear();
    hardware::Parcel empty, kept;
    kept.writeInt32(123);
    // Returns 0 although nothing was sent, so success here does not mean that a reply arrived.
    EXPECT_EQ(0, client->invoke(empty, &kept));
    EXPECT_TRUE(fake().requests().empty());
    EXPECT_EQ(4u, kept.dataSize());
    // The position is still 4, where writing 123 left it.
    EXPECT_EQ(4u, kept.dataPosition());

    // A failed transport leaves the reply untouched as well.
    fake().push(failWith(Status::fromStatusT(DEAD_OBJECT)));
    EXPECT_EQ(-1, client->invoke(request, &kept));
    EXPECT_EQ(4u, kept.dataSize());
}

TEST_F(Protocol, NullOrMalformedTextIsNotSent) {
    // The bytes ff and fe never occur in UTF-8, and e2 82 is a three-byte character without its
    // last byte; the euro sign in the request table is e2 82 ac.
    for (const char* pszText : {static_cast<const char*>(nullptr), "bad \xff\xfe text", "cut \xe2\x82"}) {
        SCOPED_TRACE(pszText ? pszText : "(null)");
        Parcel out;
        // The text is checked before the request goes out, so not even the command id reaches the
        // service.
        EXPECT_EQ(-1, mgr().exeCmdSet(0x8030, pszText, 1LL));
        EXPECT_EQ(-1, mgr().exeCmdGet(0x8031, pszText));
        EXPECT_EQ(-1, mgr().exeCmdGet(0x8032, pszText, out));
        EXPECT_TRUE(fake().requests().empty());
    }
    // The empty text is a text.
    fake().push(reply(words({0})));
    EXPECT_EQ(0, mgr().exeCmdSet(0x8030, "", 1LL));
    // The image is 20 bytes: 4 for the id, then 8 for a count of 0, the zero unit and two bytes of
    // padding, then the 8-byte number.
    EXPECT_EQ(WireBytes().i32(0x8030).text(u"").i64(1).str(), fake().requests().at(0));
}

TEST_F(Protocol, WithoutAServiceEveryFormFailsQuickly) {
    // Looking up the service fails from here until the switch is turned back below. The checks in
    // between use EXPECT, which goes on after a failure, so the switch is restored for later
    // tests.
    kv::hidltest::setServiceFailure(true, OK);
    Parcel out, args;
    // A recognizable start value, so the later check proves that a failed getWinHandle leaves the
    // caller's variable alone.
    unsigned int u32Handle = 0xabcd;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(-1, mgr().exeCmdSet(0x1002, 1));
    EXPECT_EQ(-1, mgr().exeCmdSet(0x1012, args));
    EXPECT_EQ(-1, mgr().exeCmdGet(0x1003));
    EXPECT_EQ(-1, mgr().exeCmdGet(0x1013, out));
    EXPECT_EQ(-1, mgr().getWinHandle(&u32Handle));
    kv::hidltest::setServiceFailure(false, OK);
    // The five failing calls have to fit in two seconds together, which a call that kept waiting
    // for the service to appear would exceed.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_EQ(0xabcdu, u32Handle);
    EXPECT_TRUE(fake().requests().empty());
    EXPECT_TRUE(kvlog_ctl::contains("KvMW_TVClient",
                                    "getService failed. please check hwtvmw@1.0-service start or not."));
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, "KvMW_KvTVManager", "invoke GETWINHANDLE failure"));

    // A null handle pointer is refused with -1 even though the service can be had again.
    EXPECT_EQ(-1, mgr().getWinHandle(nullptr));
    EXPECT_TRUE(m_log.contains(ANDROID_LOG_ERROR, "KvMW_KvTVManager", "mClient is NULL"));
}

TEST_F(Protocol, ConcurrentRequestsKeepTheirOwnReplies) {
    // The default reply echoes nothing per request, so give every thread its own command
    // and check each got a complete, well-formed answer.
    fake().setDefaultReply(words({0, 31}));
    std::vector<std::thread> threads;
    // The workers just count bad answers; the main thread checks the sum after joining them.
    std::atomic<int> s32Bad{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                // 31 comes back only if status and value were read from one whole reply; a failed
                // or garbled one would give something else.
                if (mgr().exeCmdGet(0x1000 + t) != 31) ++s32Bad;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(0, s32Bad.load());
    // 8 threads times 50 calls: one request for each call, with none lost or repeated.
    EXPECT_EQ(400u, fake().requests().size());
}

}  // namespace
