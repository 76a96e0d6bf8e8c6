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
#include <vendor/korvane/hardware/hwdtv/1.0/IHwdtv.h>
#include <vendor/korvane/hardware/hwdtv/1.0/IHwdtvCallback.h>

#include <binder/Parcel.h>
#include <dtvplugin/DtvPluginControl.h>
#include <kvtest/process.h>
#include <utils/String16.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

using ::android::Parcel;
using ::android::sp;
using ::android::String16;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::vendor::korvane::hardware::hwdtv::V1_0::IHwdtv;
using ::vendor::korvane::hardware::hwdtv::V1_0::IHwdtvCallback;
namespace ctl = ::android::dtvplugin_ctl;

namespace {

constexpr const char kSystemFile[] = "/data/vendor/dtvdata/dtvsystem.ini";

std::string words(std::initializer_list<int32_t> list) {
    std::string out;
    for (int32_t v : list) out.append(reinterpret_cast<const char*>(&v), 4);
    return out;
}

std::string request(int32_t s32Command, std::initializer_list<int32_t> args = {}) {
    Parcel p;
    p.writeInterfaceToken(String16("korv.dtv.IDTVService"));
    p.writeInt32(s32Command);
    for (int32_t v : args) p.writeInt32(v);
    return std::string(reinterpret_cast<const char*>(p.data()), p.dataSize());
}

struct Answer {
    bool bOk = false;
    int32_t s32Ret = 99;
    std::string strReply;
};

Answer invoke(const sp<IHwdtv>& service, const std::string& strRequest) {
    Answer a;
    int s32Calls = 0;
    Return<void> ret = service->hwInvoke(hidl_string(strRequest.data(), strRequest.size()),
                                         [&](int32_t s32Ret, const hidl_string& r) {
                                             ++s32Calls;
                                             a.s32Ret = s32Ret;
                                             a.strReply.assign(r.c_str(), r.size());
                                         });
    a.bOk = ret.isOk() && s32Calls == 1;
    return a;
}

std::string readFile(const char* pszPath) {
    std::ifstream in(pszPath, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string remoteOk(const std::string& strLine) {
    std::string strAnswer;
    EXPECT_TRUE(ctl::remote(strLine, &strAnswer)) << strLine;
    return strAnswer;
}

// A HAL host serving the DTV host under one instance name, its stderr in a log file.
class Host {
public:
    Host(const std::string& strInstance) : m_strLog("/tmp/dtv_host_" + strInstance + ".log") {
        std::string strManifest = "/tmp/dtv_" + strInstance + ".manifest";
        {
            std::ofstream m(strManifest);
            m << "vendor.korvane.hardware.hwdtv@1.0::IHwdtv " << strInstance << "\n";
        }
        // The host runs with the shim that lets its debug messages through; in the
        // sanitizer build the shim comes before the sanitizer runtime, which is fine.
        std::vector<std::string> env;
        std::string strAsan = "ASAN_OPTIONS=verify_asan_link_order=0";
        for (char** e = environ; *e != nullptr; ++e) {
            if (strncmp(*e, "ASAN_OPTIONS=", 13) == 0) {
                strAsan = std::string(*e) + ":verify_asan_link_order=0";
            } else if (strncmp(*e, "LD_PRELOAD=", 11) != 0) {
                env.emplace_back(*e);
            }
        }
        env.push_back(strAsan);
        env.emplace_back(std::string("LD_PRELOAD=") + KV_LOGLEVEL_SHIM);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(&e[0]);
        envp.push_back(nullptr);
        FILE* log = fopen(m_strLog.c_str(), "w");
        if (log == nullptr) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fileno(log), 2);
        const char* argv[] = {"/vendor/bin/kvhalhost", strManifest.c_str(), nullptr};
        int err = posix_spawn(&m_pid, argv[0], &fa, nullptr, const_cast<char**>(argv), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        fclose(log);
        if (err != 0) {
            m_pid = -1;
            return;
        }
        m_service = IHwdtv::getService(strInstance);
    }
    ~Host() { stop(); }
    void stop() {
        m_service = nullptr;
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    const sp<IHwdtv>& service() const { return m_service; }
    pid_t pid() const { return m_pid; }
    std::string log() const { return readFile(m_strLog.c_str()); }
    bool logHas(const std::string& strText) const { return log().find(strText) != std::string::npos; }
    bool waitLog(const std::string& strText) const {
        return kvtest::waitUntil([&] { return logHas(strText); }, std::chrono::seconds(5), std::chrono::milliseconds(20));
    }

private:
    std::string m_strLog;
    pid_t m_pid = -1;
    sp<IHwdtv> m_service;
};

void writeSystemFile(const std::string* pstrContent) {
    mkdir("/data/vendor", 0775);
    mkdir("/data/vendor/dtvdata", 0775);
    unlink(kSystemFile);
    if (pstrContent == nullptr) return;
    std::ofstream out(kSystemFile, std::ios::binary);
    out.write(pstrContent->data(), static_cast<std::streamsize>(pstrContent->size()));
}

// ------------------------------------------------------------------ the DTV system file

TEST(DtvHostProcess, SystemFileVariantsLoadTheirPlugin) {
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
        writeSystemFile(v.bPresent ? &v.strContent : nullptr);
        Host host(v.pszInstance);
        ASSERT_NE(nullptr, host.service().get()) << host.log();
        EXPECT_TRUE(host.service()->isRemote());
        bool bAtsc = std::string(v.pszPlugin) == "atsc";

        Answer a = invoke(host.service(), request(ctl::kAtscMax));
        ASSERT_TRUE(a.bOk);
        EXPECT_EQ(bAtsc ? 0 : -2, a.s32Ret);
        EXPECT_EQ(bAtsc ? words({0}) : words({-1}), a.strReply);
        a = invoke(host.service(), request(ctl::kDvbMax));
        EXPECT_EQ(0, a.s32Ret);
        a = invoke(host.service(), request(2));
        EXPECT_EQ(words({0, bAtsc ? 1 : 0}), a.strReply);

        std::string strJournal = remoteOk("journal");
        EXPECT_EQ(0u, strJournal.find(std::string("create ") + v.pszPlugin + " 1 ")) << strJournal;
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
    EXPECT_EQ(std::string("atsc\0", 5), readFile(kSystemFile));
    EXPECT_EQ(words({0, 1}), invoke(service(), request(2)).strReply);
    a = invoke(service(), request(1, {0}));
    EXPECT_EQ(std::string("dvb\0", 4), readFile(kSystemFile));
    EXPECT_EQ(words({0, 0}), invoke(service(), request(2)).strReply);

    a = invoke(service(), request(0x2201, {1, 77, 1}));
    EXPECT_EQ(0, a.s32Ret);
    EXPECT_EQ(words({0}), a.strReply);
    EXPECT_TRUE(sHost->waitLog("subscribe notify, type 1, id 77, subscribe 1"));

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
        if (kind != "invoke") continue;
        vecCommands.push_back(command);
        EXPECT_EQ("60", position) << line;
        EXPECT_EQ("dvb", plugin);
    }
    EXPECT_EQ((std::vector<std::string>{"511", "260"}), vecCommands) << strJournal;
}

TEST_F(DtvAcrossProcesses, SlowPluginIsLogged) {
    ASSERT_EQ("ok\n", remoteOk("answer " + ctl::toHex(words({0, 9})) + " 1150"));
    Answer a = invoke(service(), request(0x123));
    EXPECT_EQ(0, a.s32Ret);
    EXPECT_EQ(words({0, 9}), a.strReply);
    const std::string strSlow = "DTV command 0x123 cost too much time ";
    ASSERT_TRUE(sHost->waitLog(strSlow)) << sHost->log();
    std::string strLog = sHost->log();
    EXPECT_GE(atoi(strLog.c_str() + strLog.find(strSlow) + strSlow.size()), 1150) << strLog;
    invoke(service(), request(0x124));
    EXPECT_TRUE(sHost->waitLog("---after cmd =0x124"));
    EXPECT_FALSE(sHost->logHas("DTV command 0x124 cost too much time"));
}

TEST_F(DtvAcrossProcesses, NullCallbackIsRefused) {
    Return<int32_t> ret = service()->setCallback(nullptr, 5);
    ASSERT_TRUE(ret.isOk());
    EXPECT_EQ(-1, static_cast<int32_t>(ret));
    EXPECT_TRUE(sHost->waitLog("setCallback Failed to register death notification"));
}

struct Client {
    std::unique_ptr<kvtest::ChildProcess> child;
    std::string strAnswer;
    size_t notes(const std::string& strLinePrefix) const {
        std::string out = child->stdoutText();
        size_t n = 0;
        for (size_t at = out.find(strLinePrefix); at != std::string::npos; at = out.find(strLinePrefix, at + 1)) ++n;
        return n;
    }
};

Client startClient(uint32_t u32Id, bool bSubscribe, const std::string& strAnswer) {
    Client c;
    c.strAnswer = strAnswer;
    c.child = std::make_unique<kvtest::ChildProcess>(std::vector<std::string>{
        kvtest::selfExe(), "--child-client", std::to_string(u32Id), bSubscribe ? "1" : "0", ctl::toHex(strAnswer)});
    return c;
}

std::string noteLine(int32_t s32Type, const std::string& strData) {
    return "note " + std::to_string(s32Type) + " 1 2 3 " + ctl::toHex(strData) + "\n";
}

// "<ret> <reply hex> <size> <position>"
std::string notifyRemote(int32_t s32Type, const std::string& strObj) {
    return remoteOk("notify " + std::to_string(s32Type) + " 1 2 3 " + ctl::toHex(strObj));
}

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
        Client& c = clients.back();
        ASSERT_TRUE(c.child->started());
        ASSERT_TRUE(kvtest::waitUntil([&] { return c.child->stdoutText() == "ready\n"; }, std::chrono::seconds(10)))
            << c.child->stdoutText() << c.child->stderrText();
    }
    ASSERT_TRUE(sHost->waitLog("subscribe cc nofity, id 3, subscribe 1"));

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
    for (Client& c : clients) {
        ASSERT_TRUE(kvtest::waitUntil([&] { return c.notes(noteLine(0x55, "")) == 1; }, std::chrono::seconds(5)));
    }
    for (size_t i = 0; i < clients.size(); ++i) {
        SCOPED_TRACE(i);
        size_t u32Expected = i == 1 ? 0 : 1;
        EXPECT_EQ(u32Expected, clients[i].notes(noteLine(0xBF0001, "")));
        EXPECT_EQ(u32Expected, clients[i].notes(noteLine(0xBF000A, "")));
    }

    // A dead client is skipped and dropped: the reply is the last live client's answer,
    // whole and alone (the first client's longer answer came before it).
    ASSERT_TRUE(clients[2].child->kill(SIGKILL));
    clients[2].child->wait();
    EXPECT_EQ(replyLine("client2!"), notifyRemote(0xBF000B, ""));
    EXPECT_TRUE(sHost->waitLog("after delete callback count = 2")) << sHost->log();
    EXPECT_TRUE(sHost->logHas("serviceDied cookie = 0x"));
    EXPECT_EQ(replyLine("first-client-answer!"), notifyRemote(0xBF0002, ""));
    EXPECT_EQ(replyLine("client2!"), notifyRemote(0x56, ""));
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(kvtest::waitUntil([&] { return clients[i].notes(noteLine(0x56, "")) == 1; }, std::chrono::seconds(5)));
        EXPECT_EQ(2u, clients[i].notes(noteLine(0xBF000B, "")) + clients[i].notes(noteLine(0xBF000B, strObj)));
    }
    EXPECT_EQ(1u, clients[0].notes(noteLine(0xBF0002, "")));
    EXPECT_EQ(0u, clients[1].notes(noteLine(0xBF0002, "")));

    for (size_t i = 0; i < 2; ++i) clients[i].child->kill(SIGKILL);
    for (size_t i = 0; i < 2; ++i) clients[i].child->wait();
    EXPECT_TRUE(sHost->waitLog("after delete callback count = 0")) << sHost->log();
    EXPECT_EQ("0 - 0 0\n", notifyRemote(0xBF000B, ""));
}

// A callback of this process that registers again and subscribes from inside its
// hwNotify: the host calls clients without its callback lock, so this returns. Stays
// registered for good, so it runs last.
struct ReentrantCallback : public IHwdtvCallback {
    std::mutex mutex;
    int s32Notes = 0;
    int32_t s32Registered = 99;
    int32_t s32Subscribed = 99;
    sp<IHwdtvCallback> late;
    Return<void> hwNotify(int32_t, int32_t, int32_t, int32_t, const hidl_string&, hwNotify_cb cb) override {
        bool bFirst;
        {
            std::lock_guard<std::mutex> g(mutex);
            bFirst = s32Notes++ == 0;
        }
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
    EXPECT_EQ(replyLine(std::string("re\0\0", 4)), notifyRemote(0x60, ""));
    {
        std::lock_guard<std::mutex> g(cb->mutex);
        EXPECT_EQ(0, cb->s32Registered);
        EXPECT_EQ(0, cb->s32Subscribed);
    }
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
            printf("note %d %d %d %d %s\n", type, e1, e2, e3, ctl::toHex(std::string(data.c_str(), data.size())).c_str());
            fflush(stdout);
        }
        cb(hidl_string(strAnswer.data(), strAnswer.size()));
        return Void();
    }
};

int childClient(int argc, char** argv) {
    if (argc < 5) return 2;
    uint32_t u32Id = static_cast<uint32_t>(strtoul(argv[2], nullptr, 10));
    bool bSubscribe = strcmp(argv[3], "1") == 0;
    sp<PrintingCallback> cb = new PrintingCallback;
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
        std::lock_guard<std::mutex> g(cb->mutex);
        printf("ready\n");
        fflush(stdout);
    }
    for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "--child-client") == 0) return childClient(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
