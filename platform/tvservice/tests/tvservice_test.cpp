// The simulated middleware: its object layout as the bridge calls it, the settings model
// over the whole command table, and the test control in process and over its socket.
#include <tvservice/TVService.h>
#include <tvservice/TVServiceControl.h>

#include <gtest/gtest.h>
#include <kvtest/log_capture.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

using ::android::Parcel;
using ::android::sp;
using ::android::String16;
using ::android::TVService;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using ::android::hardware::Void;
namespace ctl = ::android::tvservice_ctl;

namespace {

// Answers each notification with its three arguments joined by colons, so a test can tell from the
// reply text alone what arrived: type 9 with "x" and "y" gives "9:x:y". The reply goes out through
// cb, which has to run before hwNotify returns.
struct Callback : public TVService::Callback {
    Return<void> hwNotify(uint32_t type, const hidl_string& a1, const hidl_string& a2, hwNotify_cb cb) override {
        cb(std::to_string(type) + ":" + std::string(a1) + ":" + std::string(a2));
        return Void();
    }
};

// Gives each test a new service and cleared control state. The control functions take no service
// argument, so what one test scripts, delays or journals would otherwise reach the next.
class TVServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleared before the service exists, because tests count journal entries and expect
        // default settings from their first request on.
        ctl::clear();
        m_service = new TVService();
    }
    void TearDown() override { ctl::clear(); }

    // One request through invoke, the reply's bytes.
    std::string ask(const Parcel& request) {
        Parcel reply;
        // Writing leaves the position at the parcel's end. The rewind also lets a caller send the
        // same parcel twice, as the set-then-get cases do.
        request.setDataPosition(0);  // as the bridge hands it over
        // The return value is 0 even for a refused command; the refusal is the -1 in the reply's
        // first word.
        EXPECT_EQ(0, m_service->invoke(request, &reply));
        return std::string(reinterpret_cast<const char*>(reply.data()), reply.dataSize());
    }
    // The first word is the command id and the rest are its arguments; an empty list sends a
    // request without even an id.
    std::string ask(std::initializer_list<int32_t> words) {
        Parcel request;
        for (int32_t w : words) request.writeInt32(w);
        return ask(request);
    }

    sp<TVService> m_service;
};

// Expected replies are built by Parcel too, so they match the real layout byte for byte: image({0,
// 50}) is eight bytes, a status of 0 and then the value 50.
std::string image(std::initializer_list<int32_t> words) {
    Parcel p;
    for (int32_t w : words) p.writeInt32(w);
    return std::string(reinterpret_cast<const char*>(p.data()), p.dataSize());
}

// The bridge calls invoke through the fifth entry of the object's virtual table.
TEST_F(TVServiceTest, InvokeIsTheFifthVirtualTableEntry) {
    using InvokeFn = int (*)(TVService*, const Parcel&, Parcel*);
    // The object's first word points to its virtual table, and index 4 is the fifth entry.
    // Declaring another virtual method ahead of invoke, or moving the table pointer away from the
    // object's start, breaks this call.
    void** ppVtable = *reinterpret_cast<void***>(m_service.get());
    auto pfnInvoke = reinterpret_cast<InvokeFn>(ppVtable[4]);
    Parcel request, reply;
    request.writeInt32(0x1003);
    EXPECT_EQ(0, pfnInvoke(m_service.get(), request, &reply));
    EXPECT_EQ(image({0, 50}), std::string(reinterpret_cast<const char*>(reply.data()), reply.dataSize()));
}

TEST_F(TVServiceTest, SetThenMatchingGetReturnsTheValue) {
    // Both word lists start with a command id. strBefore is the whole reply before the set: a
    // default such as {0, 50}, or the status alone where no value is kept yet.
    struct Case {
        const char* pszWhat;
        std::vector<int32_t> set;
        std::vector<int32_t> get;
        std::string strBefore;
        std::string strAfter;
    } cases[] = {
        {"brightness", {0x1002, 63}, {0x1003}, image({0, 50}), image({0, 63})},
        {"volume per channel", {0x2006, 1, 20}, {0x2007, 1}, image({0, 30}), image({0, 20})},
        {"mute per channel", {0x200E, 2, 1, 0}, {0x200F, 2}, image({0}), image({0, 1, 0})},
        {"record", {0x1012, 1, 2, 3, 4, 5, 6}, {0x1013}, image({0}), image({0, 1, 2, 3, 4, 5, 6})},
        {"indexed record", {0x105D, 2, 1, 7, 8, 9, 10}, {0x105E, 2}, image({0}), image({0, 1, 7, 8, 9, 10})},
        {"getter in the setter form", {0x1802, 1, 2, 77}, {0x1803, 1, 2}, image({0}), image({77})},
        {"one id for set and get", {0x880B, 3, 9}, {0x880B, 3}, image({0}), image({0, 9})},
        {"counted list", {0x9069, 2, 5, 6}, {0x906A, 2}, image({0}), image({0, 5, 6})},
        {"two methods, one id", {0x6013, 4}, {0x6014}, image({0}), image({0, 4})},
    };
    // The cases share one service, so a new case must use ids that no earlier case has set, or its
    // strBefore check fails. For the indexed record, key 2 is sent first and 1, 7, 8, 9, 10 are
    // kept under it; the getter sends only the 2 and gets those five back after the status.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        Parcel get, set;
        for (int32_t w : c.get) get.writeInt32(w);
        for (int32_t w : c.set) set.writeInt32(w);
        EXPECT_EQ(c.strBefore, ask(get));
        EXPECT_EQ(image({0}), ask(set));
        EXPECT_EQ(c.strAfter, ask(get));
    }
    // Another key of the same getter keeps its default.
    EXPECT_EQ(image({0, 30}), ask({0x2007, 2}));
}

TEST_F(TVServiceTest, TextKeysAndTextValues) {
    Parcel set, get, getOther, reply;
    set.writeInt32(0x9806);
    set.writeString16(String16("serial"));
    set.writeString16(String16("KV-0001"));
    get.writeInt32(0x9805);
    get.writeString16(String16("serial"));
    getOther.writeInt32(0x9805);
    getOther.writeString16(String16("other"));
    // A text getter without a value answers -1 alone, unlike the numeric getters above, which
    // answer status 0.
    EXPECT_EQ(image({-1}), ask(get));  // nothing kept under that name
    EXPECT_EQ(image({0}), ask(set));
    std::string strReply = ask(get);
    // setData replaces the parcel's content and puts the position back to 0, so one reply parcel
    // serves both readings in this test.
    reply.setData(reinterpret_cast<const uint8_t*>(strReply.data()), strReply.size());
    EXPECT_EQ(0, reply.readInt32());
    EXPECT_EQ(String16("KV-0001"), reply.readString16());
    EXPECT_EQ(image({-1}), ask(getOther));

    // A text default.
    strReply = ask({0x800A});
    reply.setData(reinterpret_cast<const uint8_t*>(strReply.data()), strReply.size());
    EXPECT_EQ(0, reply.readInt32());
    EXPECT_FALSE(reply.readString16().size() == 0);
}

TEST_F(TVServiceTest, RestoreForgetsOneFacadeOrAll) {
    ask({0x1002, 10});
    ask({0x2004, 11});
    // Only the 0x1002 value is forgotten here: 10 falls back to 50 while the 11 set through 0x2004
    // stays. The later 0x8000 drops that one as well.
    EXPECT_EQ(image({0}), ask({0x801D}));  // restorePic
    EXPECT_EQ(image({0, 50}), ask({0x1003}));
    EXPECT_EQ(image({0, 11}), ask({0x2005}));
    EXPECT_EQ(image({0}), ask({0x8000}));  // restoreDefault
    EXPECT_EQ(image({0, 50}), ask({0x2005}));
}

// Every id of the command table is answered; text-keyed getters answer -1 for an unknown
// name, everything outside the table -1.
TEST_F(TVServiceTest, EveryTableIdIsAnswered) {
    kvtest::LogCapture stQuiet;  // 64K "unknown command" lines
    int s32Answered = 0;
    std::vector<int32_t> vecNamed;
    for (int32_t id = 0; id <= 0xFFFF; ++id) {
        Parcel request;
        request.writeInt32(id);
        // Sixteen zero words give every command enough arguments to read. Setters really run
        // during the scan, so the settings are changed along the way and only the status is looked
        // at.
        for (int i = 0; i < 16; ++i) request.writeInt32(0);
        std::string strReply = ask(request);
        // An assertion and not an expectation, since the copy below reads four bytes from the
        // reply.
        ASSERT_GE(strReply.size(), 4u);
        int32_t s32Status = 0;
        memcpy(&s32Status, strReply.data(), 4);
        if (s32Status != -1) {
            ++s32Answered;
        } else if (id == 0x9803 || id == 0x9805 || id == 0x9807) {
            vecNamed.push_back(id);
        }
    }
    // The exact count works both ways: a table id that fails lowers 572, and an id outside the
    // table that is answered raises it.
    EXPECT_EQ(575 - 3, s32Answered);  // 0x9803, 0x9805, 0x9807 take a name
    EXPECT_EQ(3u, vecNamed.size());
    // Two requests the scan can't make: one with no id at all, and one whose id doesn't fit in 16
    // bits.
    EXPECT_EQ(image({-1}), ask({}));
    EXPECT_EQ(image({-1}), ask({0x7FFFF}));
}

TEST_F(TVServiceTest, ScriptedAnswersThenTheModelAgain) {
    // Scripted answers are used up in the order pushed, one per invoke, whatever the command. The
    // explicit length 3 keeps the zero bytes, which a plain literal would end at.
    ctl::pushAnswer(ctl::Answer{false, std::string("\0x\0", 3), 0});
    ctl::pushAnswer(ctl::Answer{true, "", 0});
    EXPECT_EQ(std::string("\0x\0", 3), ask({0x1003}));
    EXPECT_EQ("", ask({0x1003}));
    EXPECT_EQ(image({0, 50}), ask({0x1003}));

    auto events = ctl::journal();
    std::vector<ctl::Event> invokes;
    // The journal can hold other kinds of event, so the invokes are picked out first. Scripted
    // requests are journaled as well, hence three and not one.
    for (const auto& e : events) {
        if (e.enKind == ctl::EventKind::kInvoke) invokes.push_back(e);
    }
    ASSERT_EQ(3u, invokes.size());
    EXPECT_EQ(image({0x1003}), invokes[0].strBytes);
    EXPECT_EQ(0u, invokes[0].u32Position);
    EXPECT_EQ(m_service->serial(), invokes[0].u32Service);
}

TEST_F(TVServiceTest, CallbacksAreKeptNotifiedAndForgotten) {
    sp<Callback> cb = new Callback;
    EXPECT_EQ(0, m_service->setCallback(cb));
    // Registering the same callback again adds a second entry. It is then notified twice, and each
    // disconnect removes one entry, until the third finds none and returns -1.
    EXPECT_EQ(0, m_service->setCallback(cb));
    std::vector<std::string> replies;
    EXPECT_EQ(2, m_service->notify(9, "x", "y", &replies));
    EXPECT_EQ((std::vector<std::string>{"9:x:y", "9:x:y"}), replies);
    EXPECT_EQ(0, m_service->disconnect(cb));
    EXPECT_EQ(1u, m_service->callbackCount());
    EXPECT_EQ(0, m_service->disconnect(cb));
    EXPECT_EQ(-1, m_service->disconnect(cb));
    // With no callback left the count is 0, and the reply list may be null.
    EXPECT_EQ(0, m_service->notify(9, "x", "y", nullptr));
}

// What quick play asks at boot: defaults that read whole, a selection that the source
// getters answer afterwards, and values a test sets in place of a setter.
TEST_F(TVServiceTest, SourceModelAnswersTheBootQuestions) {
    EXPECT_EQ(image({0, 0, 0, 0, 0}), ask({0x8011}));  // wake-up type, value, int64
    EXPECT_EQ(image({0, 0}), ask({0x7005}));
    EXPECT_EQ(image({0, 0}), ask({0x7002, 0}));
    EXPECT_EQ(image({0, 0}), ask({0x700B}));
    EXPECT_EQ(image({0, 0}), ask({0x8018, 6}));

    // After selecting 6, both 0x7005 and 0x7002 for window 0 report it, while window 1 keeps its
    // default 0.
    EXPECT_EQ(image({0}), ask({0x7000, 6, 0, -1}));
    EXPECT_EQ(image({0, 6}), ask({0x7005}));
    EXPECT_EQ(image({0, 6}), ask({0x7002, 0}));
    EXPECT_EQ(image({0, 0}), ask({0x7002, 1}));  // another window
    EXPECT_EQ(image({0}), ask({0x8017, 6, 1}));
    EXPECT_EQ(image({0, 1}), ask({0x8018, 6}));

    std::string strAnswer;
    // The value is given without a status word: 7, 23 and a zero int64 as two words. The getter
    // puts its 0 in front, which makes five words.
    ASSERT_TRUE(ctl::remote("set 0x8011 - " + ctl::toHex(image({7, 23, 0, 0})), &strAnswer));
    EXPECT_EQ("ok\n", strAnswer);
    EXPECT_EQ(image({0, 7, 23, 0, 0}), ask({0x8011}));
    ctl::setSetting(0x700B, "", image({1}));
    EXPECT_EQ(image({0, 1}), ask({0x700B}));
    // In turn: an id above 0xFFFF, a key that isn't hex, a missing value, and a delay that isn't a
    // number. remote still returns true for them, because the refusal is in the answer's text.
    for (const char* bad : {"set 0x10000 - 00", "set 0x700b zz 00", "set 0x700b -", "delay 5 x"}) {
        ASSERT_TRUE(ctl::remote(bad, &strAnswer));
        EXPECT_EQ(0u, strAnswer.rfind("error:", 0)) << bad;
    }
}

TEST_F(TVServiceTest, CommandDelayHoldsOnlyThatCommand) {
    // Times the whole request on the steady clock, which a change of the system time doesn't move.
    auto took = [&](std::initializer_list<int32_t> words) {
        auto t0 = std::chrono::steady_clock::now();
        ask(words);
        return std::chrono::steady_clock::now() - t0;
    };
    ctl::setCommandDelay(0x7000, 300);
    EXPECT_GE(took({0x7000, 1, 0, -1}), std::chrono::milliseconds(300));
    // A held command that another request or a clear would wrongly wait for is 30 s.
    ctl::setCommandDelay(0x7000, 30000);
    // The 15 s limit is half the delay, so a slow machine passes but a request that waited for the
    // held command can't.
    EXPECT_LT(took({0x7005}), std::chrono::seconds(15));
    ctl::clear();
    EXPECT_LT(took({0x7000, 1, 0, -1}), std::chrono::seconds(15));
}

TEST_F(TVServiceTest, ControlSocketServesTheSameControl) {
    std::string strAnswer;
    // The answer is this process's own pid, so the socket is served from inside the test and acts
    // on the same state as the direct calls.
    ASSERT_TRUE(ctl::remote("pid", &strAnswer));
    EXPECT_EQ(std::to_string(getpid()) + "\n", strAnswer);
    // The bytes are given in hex, so zero bytes survive the text command: 00ff0001 becomes the
    // four bytes compared below.
    ASSERT_TRUE(ctl::remote("answer 00ff0001 0", &strAnswer));
    EXPECT_EQ("ok\n", strAnswer);
    EXPECT_EQ(std::string("\0\xff\0\x01", 4), ask({0x1003}));
    ASSERT_TRUE(ctl::remote("journal", &strAnswer));
    EXPECT_NE(std::string::npos, strAnswer.find("invoke " + std::to_string(m_service->serial()) + " 0 1 0x0 "));
    // The request bytes in hex, lowest byte first: 0x1003 is written as 03100000.
    EXPECT_NE(std::string::npos, strAnswer.find(" 03100000\n"));

    sp<Callback> cb = new Callback;
    m_service->setCallback(cb);
    ASSERT_TRUE(ctl::remote("callbacks", &strAnswer));
    EXPECT_EQ("1\n", strAnswer);
    // Texts are hex here too: 61 is "a" and the dash is an empty text. The answer is the number of
    // callbacks reached, then each reply in hex on its own line.
    ASSERT_TRUE(ctl::remote("notify 5 61 -", &strAnswer));
    EXPECT_EQ("1\n" + ctl::toHex("5:a:") + "\n", strAnswer);

    for (const char* bad : {"answer zz", "delay", "notify 1 2", "launch", "delay -1"}) {
        ASSERT_TRUE(ctl::remote(bad, &strAnswer));
        EXPECT_EQ(0u, strAnswer.rfind("error:", 0)) << bad;
    }
    ASSERT_TRUE(ctl::remote("clear", &strAnswer));
    EXPECT_TRUE(ctl::journal().empty());
}

}  // namespace
