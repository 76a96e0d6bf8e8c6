// The DTV plug-in host across processes: the HAL host (/vendor/bin/kvhalhost) serves
// vendor.korvane.hardware.hwdtv@1.0-impl with the simulated plug-ins inside it; the
// clients are this test and child processes of it, and the plug-ins' control socket
// raises notifications and shows what the plug-ins were asked.
//
//   dtv_cross_process_test                                   the tests
//   dtv_cross_process_test --child-client ID SUBSCRIBE HEX   a client that registers a
//       callback under ID (and subscribes to closed captions when SUBSCRIBE is 1), says
//       "ready", prints "note <type> <e1> <e2> <e3> <data hex>" for every notification,
//       answers each with the bytes HEX and waits to be killed
#include "dtv_host.h"

#include <vendor/korvane/hardware/hwdtv/1.0/IHwdtvCallback.h>

#include <capturebuffer/CaptureBufferControl.h>

#include <sys/mman.h>

#include <mutex>
#include <sstream>

using ::android::hardware::hidl_memory;
using ::android::hardware::Void;
using ::vendor::korvane::hardware::hwdtv::V1_0::IHwdtvCallback;
using namespace dtvtest;

namespace {

// ------------------------------------------------------------------ the DTV system file

TEST(DtvHostProcess, SystemFileVariantsLoadTheirPlugin) {
    // One round of the loop: pszPlugin is the plug-in expected for the file's content. When
    // bPresent is false, strContent is not used and a null pointer is passed in its place.
    struct Variant {
        const char* pszInstance;
        bool bPresent;
        std::string strContent;
        const char* pszPlugin;
    };
    const Variant variants[] = {
        {"missing", false, "", "dvb"},
        {"lower", true, "atsc", "atsc"},
        {"upper", true, "ATSC", "atsc"},
        {"dvb", true, "dvb", "dvb"},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.pszInstance);
        // The file has to be in place before the host is constructed, because the plug-in is
        // picked when the host starts. Changing the file later does not swap the loaded plug-in,
        // as HostAnswersItsOwnCommandsAndRoutesTheRest shows.
        writeSystemFile(v.bPresent ? &v.strContent : nullptr);
        Host host(v.pszInstance);
        ASSERT_NE(nullptr, host.service().get()) << host.log();
        EXPECT_TRUE(host.service()->isRemote());
        bool bAtsc = std::string(v.pszPlugin) == "atsc";

        // This command tells the two plug-ins apart: under atsc it gives 0 with the reply word 0,
        // under dvb it gives -2 with the reply word -1, the same pair an unknown command gets.
        // kDvbMax succeeds under both.
        Answer a = invoke(host.service(), request(ctl::kAtscMax));
        ASSERT_TRUE(a.bOk);
        EXPECT_EQ(bAtsc ? 0 : -2, a.s32Ret);
        EXPECT_EQ(bAtsc ? words({0}) : words({-1}), a.strReply);
        a = invoke(host.service(), request(ctl::kDvbMax));
        EXPECT_EQ(0, a.s32Ret);
        a = invoke(host.service(), request(2));
        EXPECT_EQ(words({0, bAtsc ? 1 : 0}), a.strReply);

        std::string strJournal = remoteOk("journal");
        // A find result of 0 means the journal starts with this text, so creating the expected
        // plug-in is the first thing recorded. A match further on would not pass.
        EXPECT_EQ(0u, strJournal.find(std::string("create ") + v.pszPlugin + " 1 ")) << strJournal;
        // The pid given by the plug-ins' control socket is the host's, which shows that the
        // plug-in lives inside the host process.
        EXPECT_EQ(std::to_string(host.pid()) + "\n", remoteOk("pid"));
        EXPECT_TRUE(host.logHas("regist DTV plugin /vendor/lib/" +
                                std::string(bAtsc ? "libkv_dtvatscplg.so" : "libkv_dtvplg.so")))
            << host.log();
        host.stop();
    }
}

// ------------------------------------------------------------------ one host, many clients

class DtvAcrossProcesses : public ::testing::Test {
protected:
    // One host serves all tests of this suite, so callbacks registered by one test can still be
    // listed in the next. The system file is removed first, which makes this a dvb host, as in the
    // "missing" variant above.
    static void SetUpTestSuite() {
        writeSystemFile(nullptr);
        sHost = new Host("default");
    }
    static void TearDownTestSuite() {
        delete sHost;
        sHost = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(nullptr, sHost->service().get()) << "no service; host log:\n" << sHost->log();
        // The host outlives the single test, so what earlier tests left at the control socket is
        // cleared before each one.
        ASSERT_EQ("ok\n", remoteOk("clear"));
    }
    static const sp<IHwdtv>& service() { return sHost->service(); }

    static Host* sHost;
};
Host* DtvAcrossProcesses::sHost = nullptr;

TEST_F(DtvAcrossProcesses, HostAnswersItsOwnCommandsAndRoutesTheRest) {
    Answer a = invoke(service(), request(1, {1}));
    ASSERT_TRUE(a.bOk);
    EXPECT_EQ(0, a.s32Ret);
    EXPECT_EQ(words({0}), a.strReply);
    // The stored text ends with a NUL, so "atsc" takes 5 bytes and "dvb" 4. The explicit lengths
    // are needed because a string built from the bare literal would stop before that NUL.
    EXPECT_EQ(std::string("atsc\0", 5), readFile(kSystemFile));
    EXPECT_EQ(words({0, 1}), invoke(service(), request(2)).strReply);
    a = invoke(service(), request(1, {0}));
    EXPECT_EQ(std::string("dvb\0", 4), readFile(kSystemFile));
    EXPECT_EQ(words({0, 0}), invoke(service(), request(2)).strReply);

    a = invoke(service(), request(0x2201, {1, 77, 1}));
    EXPECT_EQ(0, a.s32Ret);
    EXPECT_EQ(words({0}), a.strReply);
    EXPECT_TRUE(sHost->waitLog("subscribe notify, type 1, id 77, subscribe 1"));

    // An unknown command and a request too short to hold a command word end alike: -2 with the
    // reply word -1. Neither shows up in the journal check below, so the host refuses them without
    // asking the plug-in.
    a = invoke(service(), request(0x7777));
    EXPECT_EQ(-2, a.s32Ret);
    EXPECT_EQ(words({-1}), a.strReply);
    a = invoke(service(), "");
    EXPECT_EQ(-2, a.s32Ret);
    EXPECT_EQ(words({-1}), a.strReply);

    EXPECT_EQ(words({0}), invoke(service(), request(ctl::kCmdFastPlay, {2})).strReply);
    EXPECT_EQ(words({0, 2}), invoke(service(), request(ctl::kCmdAntennaType)).strReply);
    // Only the routed commands reached the plug-in, each at its command word.
    std::string strJournal = remoteOk("journal");
    std::istringstream in(strJournal);
    std::vector<std::string> vecCommands;
    for (std::string line; std::getline(in, line);) {
        std::istringstream w(line);
        std::string kind, plugin, instance, command, position;
        w >> kind >> plugin >> instance >> command >> position;
        // Other journal records are passed over. The commands are kept as the decimal text the
        // journal prints, in order of arrival, and the plug-in is still dvb although command 1
        // wrote "atsc" for a while.
        if (kind != "invoke") continue;
        vecCommands.push_back(command);
        EXPECT_EQ("60", position) << line;
        EXPECT_EQ("dvb", plugin);
    }
    EXPECT_EQ((std::vector<std::string>{"511", "260"}), vecCommands) << strJournal;
}

TEST_F(DtvAcrossProcesses, SlowPluginIsLogged) {
    // Prepares the reply {0, 9} and a delay of 1150 for the next plug-in command. The command
    // 0x124 sent afterwards is expected to be quick again.
    ASSERT_EQ("ok\n", remoteOk("answer " + ctl::toHex(words({0, 9})) + " 1150"));
    Answer a = invoke(service(), request(0x123));
    EXPECT_EQ(0, a.s32Ret);
    EXPECT_EQ(words({0, 9}), a.strReply);
    const std::string strSlow = "DTV command 0x123 cost too much time ";
    ASSERT_TRUE(sHost->waitLog(strSlow)) << sHost->log();
    std::string strLog = sHost->log();
    // atoi reads the digits right after the phrase and stops at the first other character. The
    // wait above has already found the phrase, so find cannot return npos here.
    EXPECT_GE(atoi(strLog.c_str() + strLog.find(strSlow) + strSlow.size()), 1150) << strLog;
    invoke(service(), request(0x124));
    // Waiting for the line logged after the command comes first: without it, a missing "too much
    // time" line could merely mean that the log had not got that far yet.
    EXPECT_TRUE(sHost->waitLog("---after cmd =0x124"));
    EXPECT_FALSE(sHost->logHas("DTV command 0x124 cost too much time"));
}

TEST_F(DtvAcrossProcesses, NullCallbackIsRefused) {
    Return<int32_t> ret = service()->setCallback(nullptr, 5);
    // The refusal is a normal answer of -1, not a transport error. The status is checked first
    // because reading the value of a failed Return aborts the process.
    ASSERT_TRUE(ret.isOk());
    EXPECT_EQ(-1, static_cast<int32_t>(ret));
    EXPECT_TRUE(sHost->waitLog("setCallback Failed to register death notification"));
}

TEST_F(DtvAcrossProcesses, CaptureBufferCrossesAsThePlatformHandsItOut) {
    namespace capctl = ::android::capturebuffer_ctl;
    hidl_memory stMem;
    int s32Calls = 0;
    ASSERT_TRUE(service()->getCapBuffer(0, [&](const hidl_memory& m) {
                             ++s32Calls;
                             // The argument belongs to the call, so the memory is copied to be
                             // used after it returns.
                             stMem = m;
                         }).isOk());
    EXPECT_EQ(1, s32Calls);
    ASSERT_NE(nullptr, stMem.handle());
    // A native handle keeps its descriptors at the start of data, so data[0] may be passed to mmap
    // only once numFds is known to be 1.
    ASSERT_EQ(1, stMem.handle()->numFds);
    ASSERT_EQ(capctl::kCaptureBufferSize, stMem.size());
    void* p = mmap(nullptr, stMem.size(), PROT_READ, MAP_SHARED, stMem.handle()->data[0], 0);
    ASSERT_NE(MAP_FAILED, p);
    EXPECT_EQ(0, memcmp(p, capctl::kCaptureBufferMagic, 8));
    munmap(p, stMem.size());
    EXPECT_TRUE(service()->disconnect().isOk());
    EXPECT_EQ(0, static_cast<int32_t>(service()->setPlugins("x")));
}

struct Client {
    std::unique_ptr<kvtest::ChildProcess> child;
    std::string strAnswer;
    // Counts how often the text occurs in all the child has printed so far. Callers pass whole
    // lines from noteLine, whose closing newline keeps a line with longer data from being counted.
    size_t notes(const std::string& strLinePrefix) const {
        std::string out = child->stdoutText();
        size_t n = 0;
        for (size_t at = out.find(strLinePrefix); at != std::string::npos; at = out.find(strLinePrefix, at + 1)) ++n;
        return n;
    }
};

// Runs this same program again as a client; the argument order must match what childClient reads
// from argv[2] to argv[4]. It returns without waiting, so callers wait for "ready" before they
// notify.
Client startClient(uint32_t u32Id, bool bSubscribe, const std::string& strAnswer) {
    Client c;
    c.strAnswer = strAnswer;
    c.child = std::make_unique<kvtest::ChildProcess>(std::vector<std::string>{
        kvtest::selfExe(), "--child-client", std::to_string(u32Id), bSubscribe ? "1" : "0", ctl::toHex(strAnswer)});
    return c;
}

// Must stay equal to the format PrintingCallback prints. The 1 2 3 are the fixed extra values
// notifyRemote sends, and the type is decimal: 0x55 starts the line with "note 85".
std::string noteLine(int32_t s32Type, const std::string& strData) {
    return "note " + std::to_string(s32Type) + " 1 2 3 " + ctl::toHex(strData) + "\n";
}

// "<ret> <reply hex> <size> <position>"
std::string notifyRemote(int32_t s32Type, const std::string& strObj) {
    return remoteOk("notify " + std::to_string(s32Type) + " 1 2 3 " + ctl::toHex(strObj));
}

// The line expected for a successful notification: "c3c3" gives "0 63336333 4 0", that is result
// 0, the bytes in hex, their count and position 0.
std::string replyLine(const std::string& strReply) {
    return "0 " + ctl::toHex(strReply) + " " + std::to_string(strReply.size()) + " 0\n";
}

TEST_F(DtvAcrossProcesses, NotificationsReachTheRightClientProcesses) {
    // Registration order = answer order; the last answer is the shortest, so a reply that
    // kept earlier bytes would show them.
    struct Spec {
        uint32_t u32Id;
        bool bSubscribe;
        const char* pszAnswer;
    };
    const Spec specs[] = {{1, true, "first-client-answer!"}, {2, false, "client2!"}, {3, true, "c3c3"}};
    std::vector<Client> clients;
    for (const Spec& s : specs) {
        // One at a time, so the host's list holds them in this order.
        clients.push_back(startClient(s.u32Id, s.bSubscribe, s.pszAnswer));
        // The reference holds only until the next push_back, which may move the elements, so it is
        // taken anew in each round.
        Client& c = clients.back();
        ASSERT_TRUE(c.child->started());
        // A child prints "ready" only after its registration and, if asked for, its subscription
        // were accepted, so the host already lists this client when the next one starts.
        ASSERT_TRUE(kvtest::waitUntil([&] { return c.child->stdoutText() == "ready\n"; }, std::chrono::seconds(10)))
            << c.child->stdoutText() << c.child->stderrText();
    }
    ASSERT_TRUE(sHost->waitLog("subscribe cc nofity, id 3, subscribe 1"));

    // The explicit length keeps both NULs, the one in the middle and the one at the end, so data
    // cut at a NUL on its way would be noticed.
    std::string strObj("cc\0data\0", 8);
    // Every callback that answers a ping gets the type after the closed-caption range.
    EXPECT_EQ(replyLine("c3c3"), notifyRemote(0xBF000B, strObj));
    for (Client& c : clients) {
        EXPECT_TRUE(kvtest::waitUntil([&] { return c.notes(noteLine(0xBF000B, strObj)) == 1; }, std::chrono::seconds(5)))
            << c.child->stdoutText();
    }
    // Closed captions only to the subscribed ids (1 and 3), the whole range.
    for (int32_t t : {0xBF0001, 0xBF000A}) EXPECT_EQ(replyLine("c3c3"), notifyRemote(t, ""));
    EXPECT_EQ(replyLine("c3c3"), notifyRemote(0x55, ""));  // a marker every client gets
    // The marker was sent after the closed captions and each client prints in order of arrival.
    // Once its line is there, a caption line that is missing was never delivered, so the counts
    // below need no further waiting.
    for (Client& c : clients) {
        ASSERT_TRUE(kvtest::waitUntil([&] { return c.notes(noteLine(0x55, "")) == 1; }, std::chrono::seconds(5)));
    }
    for (size_t i = 0; i < clients.size(); ++i) {
        SCOPED_TRACE(i);
        // Index 1 is the client with id 2, the one that did not subscribe.
        size_t u32Expected = i == 1 ? 0 : 1;
        EXPECT_EQ(u32Expected, clients[i].notes(noteLine(0xBF0001, "")));
        EXPECT_EQ(u32Expected, clients[i].notes(noteLine(0xBF000A, "")));
    }

    // A dead client is skipped and dropped: the reply is the last live client's answer,
    // whole and alone (the first client's longer answer came before it).
    ASSERT_TRUE(clients[2].child->kill(SIGKILL));
    // The child must really be gone before the next notification; otherwise it might still answer,
    // and the reply would be "c3c3".
    clients[2].child->wait();
    EXPECT_EQ(replyLine("client2!"), notifyRemote(0xBF000B, ""));
    EXPECT_TRUE(sHost->waitLog("after delete callback count = 2")) << sHost->log();
    EXPECT_TRUE(sHost->logHas("serviceDied cookie = 0x"));
    // Of the two clients left only id 1 subscribed, so its answer is the last one although id 2
    // registered later. The type 0x56 sent next goes to both and serves as a new marker.
    EXPECT_EQ(replyLine("first-client-answer!"), notifyRemote(0xBF0002, ""));
    EXPECT_EQ(replyLine("client2!"), notifyRemote(0x56, ""));
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(kvtest::waitUntil([&] { return clients[i].notes(noteLine(0x56, "")) == 1; }, std::chrono::seconds(5)));
        // Both clients got two pings, one with strObj before the kill and one without data after
        // it. The two lines differ in their data, so the sum counts each ping once.
        EXPECT_EQ(2u, clients[i].notes(noteLine(0xBF000B, "")) + clients[i].notes(noteLine(0xBF000B, strObj)));
    }
    EXPECT_EQ(1u, clients[0].notes(noteLine(0xBF0002, "")));
    EXPECT_EQ(0u, clients[1].notes(noteLine(0xBF0002, "")));

    for (size_t i = 0; i < 2; ++i) clients[i].child->kill(SIGKILL);
    for (size_t i = 0; i < 2; ++i) clients[i].child->wait();
    EXPECT_TRUE(sHost->waitLog("after delete callback count = 0")) << sHost->log();
    // With no callback left the notification still succeeds with 0, and the empty reply is shown
    // as "-" with size 0.
    EXPECT_EQ("0 - 0 0\n", notifyRemote(0xBF000B, ""));
}

// The plug-in's parcel grows in powers of two from 64 bytes, so these objects fill its
// buffer exactly: the bytes handed on must be a copy of exactly that many bytes.
TEST_F(DtvAcrossProcesses, ObjectsThatFillTheParcelBufferArriveWhole) {
    Client c = startClient(21, false, "okay");
    ASSERT_TRUE(c.child->started());
    ASSERT_TRUE(kvtest::waitUntil([&] { return c.child->stdoutText() == "ready\n"; }, std::chrono::seconds(10)))
        << c.child->stdoutText() << c.child->stderrText();
    // 64, 128 and 256 fill the buffer exactly, while 255 and 257 lie on either side of such a
    // boundary.
    for (size_t u32Size : {64u, 128u, 256u, 255u, 257u}) {
        SCOPED_TRACE(u32Size);
        std::string strObj;
        // The bytes run from 0xA0 to 0xC4 and repeat every 37. That period does not divide the
        // buffer sizes, so a block that is shifted or repeated shows up in the comparison.
        for (size_t i = 0; i < u32Size; ++i) strObj.push_back(static_cast<char>(0xA0 + i % 37));
        EXPECT_EQ(replyLine("okay"), notifyRemote(0x70, strObj)) << sHost->log();
        EXPECT_TRUE(kvtest::waitUntil([&] { return c.notes(noteLine(0x70, strObj)) == 1; }, std::chrono::seconds(5)))
            << c.child->stdoutText();
    }
    EXPECT_FALSE(sHost->logHas("hwNotify failed"));
    c.child->kill(SIGKILL);
    c.child->wait();
}

// A callback of this process that registers again and subscribes from inside its
// hwNotify: the host calls clients without its callback lock, so this returns. Stays
// registered for good, so it runs last.
struct ReentrantCallback : public IHwdtvCallback {
    // Guards the fields below, since the notification arrives on another thread than the one the
    // test reads them from.
    std::mutex mutex;
    int s32Notes = 0;
    // 99 is neither success nor the refusal value -1, so it stays visible if the nested calls
    // never ran.
    int32_t s32Registered = 99;
    int32_t s32Subscribed = 99;
    sp<IHwdtvCallback> late;
    Return<void> hwNotify(int32_t, int32_t, int32_t, int32_t, const hidl_string&, hwNotify_cb cb) override {
        bool bFirst;
        {
            std::lock_guard<std::mutex> g(mutex);
            bFirst = s32Notes++ == 0;
        }
        // Only the first notification registers and subscribes. The mutex is free during these
        // calls into the host, so another notification to this object would not block on it; it is
        // taken again just to store the results.
        if (bFirst) {
            sp<IHwdtv> service = IHwdtv::getService("default");
            int32_t s32Reg = service->setCallback(late, 8);
            Answer a = invoke(service, request(0x2201, {1, 8, 1}));
            std::lock_guard<std::mutex> g(mutex);
            s32Registered = s32Reg;
            s32Subscribed = a.s32Ret;
        }
        cb("re");
        return Void();
    }
};

// Records the type of every notification it gets, so the test can tell that it saw none before its
// registration took effect.
struct CountingCallback : public IHwdtvCallback {
    std::mutex mutex;
    std::vector<int32_t> vecTypes;
    Return<void> hwNotify(int32_t type, int32_t, int32_t, int32_t, const hidl_string&, hwNotify_cb cb) override {
        std::lock_guard<std::mutex> g(mutex);
        vecTypes.push_back(type);
        cb("late");
        return Void();
    }
};

TEST_F(DtvAcrossProcesses, ZzClientMayRegisterFromInsideItsNotification) {
    sp<ReentrantCallback> cb = new ReentrantCallback;
    sp<CountingCallback> late = new CountingCallback;
    cb->late = late;
    ASSERT_EQ(0, static_cast<int32_t>(service()->setCallback(cb, 7)));
    // "re" comes back as 4 bytes, filled up with two NULs; the other answers in these tests are
    // already multiples of 4 long. The callback registered during this notification is not asked
    // yet, or the reply would be "late".
    EXPECT_EQ(replyLine(std::string("re\0\0", 4)), notifyRemote(0x60, ""));
    {
        std::lock_guard<std::mutex> g(cb->mutex);
        EXPECT_EQ(0, cb->s32Registered);
        EXPECT_EQ(0, cb->s32Subscribed);
    }
    // A closed-caption type: id 8 subscribed from inside the callback and id 7 never did, so only
    // the late callback answers.
    EXPECT_EQ(replyLine("late"), notifyRemote(0xBF0004, ""));
    std::lock_guard<std::mutex> g(late->mutex);
    EXPECT_EQ(std::vector<int32_t>{0xBF0004}, late->vecTypes);
}

// ------------------------------------------------------------------ the child client

struct PrintingCallback : public IHwdtvCallback {
    std::string strAnswer;
    std::mutex mutex;
    Return<void> hwNotify(int32_t type, int32_t e1, int32_t e2, int32_t e3, const hidl_string& data,
                          hwNotify_cb cb) override {
        {
            std::lock_guard<std::mutex> g(mutex);
            // The line is printed and flushed before the answer goes back. Output to a pipe is
            // buffered, so without the flush the parent would wait in vain. The string is built
            // with its size because the data may contain NULs.
            printf("note %d %d %d %d %s\n", type, e1, e2, e3, ctl::toHex(std::string(data.c_str(), data.size())).c_str());
            fflush(stdout);
        }
        cb(hidl_string(strAnswer.data(), strAnswer.size()));
        return Void();
    }
};

// Does not return once the client is set up. The exit codes tell the failures apart: 2 for bad
// arguments, 3 for no service, 4 for a refused registration, 5 for a refused subscription.
int childClient(int argc, char** argv) {
    if (argc < 5) return 2;
    uint32_t u32Id = static_cast<uint32_t>(strtoul(argv[2], nullptr, 10));
    bool bSubscribe = strcmp(argv[3], "1") == 0;
    sp<PrintingCallback> cb = new PrintingCallback;
    // The answer is decoded before the registration, because a notification may arrive as soon as
    // the host knows the callback.
    if (!ctl::fromHex(argv[4], &cb->strAnswer)) return 2;
    sp<IHwdtv> service = IHwdtv::getService("default");
    if (service == nullptr) return 3;
    Return<int32_t> ret = service->setCallback(cb, u32Id);
    if (!ret.isOk() || static_cast<int32_t>(ret) != 0) return 4;
    if (bSubscribe) {
        Answer a = invoke(service, request(0x2201, {1, static_cast<int32_t>(u32Id), 1}));
        if (!a.bOk || a.s32Ret != 0) return 5;
    }
    {
        // Notifications can already come in on another thread; the callback's mutex keeps "ready"
        // from mixing with a note line.
        std::lock_guard<std::mutex> g(cb->mutex);
        printf("ready\n");
        fflush(stdout);
    }
    // pause returns after a handled signal, hence the loop. Never leaving this function also keeps
    // cb alive while notifications are served on other threads.
    for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before the test run: a child that went on to RUN_ALL_TESTS would run the whole
    // suite itself and start further children.
    if (argc > 1 && strcmp(argv[1], "--child-client") == 0) return childClient(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
