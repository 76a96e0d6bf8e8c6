// The common-library proxy in this process over the real common library and the
// device's simulated kernel: entries published with a client's text, its words, the
// entry and directory tables, the death clean-up, and removals racing reads.
#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwandroidmediahal.h>
#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwmediahalCallBack.h>
#include <vendor/korvane/hardware/hwandroidmediahal/2.0/IHwmediahalKvCommon.h>

#include <kvtest/log_capture.h>
#include <simkernel/sdk_control.h>

#include "Hwandroidmediahal.h"
#include "HwmediahalKvCommon.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace vendor::korvane::hardware::hwandroidmediahal::V2_0;
using android::sp;
using android::hardware::hidl_string;
using android::hardware::hidl_vec;
using android::hardware::Return;
using android::hardware::Void;
namespace sdk = simkernel::sdk;

namespace {

constexpr uint32_t kModule = 0x4D00;

ProcShowBuf text(const std::string& s, uint32_t u32Count) {
    ProcShowBuf b;
    b.vecText.resize(s.size());
    if (!s.empty()) memcpy(b.vecText.data(), s.data(), s.size());
    b.u32Count1 = 0;
    b.u32Count2 = u32Count;
    return b;
}

// A client callback: answers reads with strShow (count u32Count), records commands.
struct Client : IHwmediahalCallBack {
    std::mutex mutex;
    std::string strShow = "hello";
    uint32_t u32Count = 5;
    std::vector<std::pair<uint64_t, uint64_t>> shows;  // (private data, cookie)
    std::vector<std::vector<std::string>> commands;
    std::function<void()> fnDuringShow;

    Return<void> EventNotify(uint32_t, uint32_t, const hidl_vec<uint8_t>&, uint64_t) override { return Void(); }
    Return<void> ProcShow(uint64_t priv, uint64_t cookie, ProcShow_cb cb) override {
        std::function<void()> fn;
        ProcShowBuf b;
        {
            std::lock_guard<std::mutex> l(mutex);
            shows.emplace_back(priv, cookie);
            fn = fnDuringShow;
            b = text(strShow, u32Count);
        }
        if (fn) fn();
        cb(0, b);
        return Void();
    }
    Return<void> ProcCmd(uint64_t, uint64_t, const hidl_vec<hidl_string>& words, ProcCmd_cb cb) override {
        std::vector<std::string> v;
        for (const auto& w : words) v.push_back(w.c_str());
        {
            std::lock_guard<std::mutex> l(mutex);
            commands.push_back(v);
        }
        cb(0, text("done", 4));
        return Void();
    }
};

ProcEntry entry(const std::string& strName, const std::string& strDir, uint64_t u64Show = 11, uint64_t u64Cmd = 22,
                uint64_t u64Priv = 33) {
    ProcEntry e;
    e.strEntryName = strName;
    e.strDirName = strDir;
    e.u64ShowCookie = u64Show;
    e.u64CmdCookie = u64Cmd;
    e.u64PrivData = u64Priv;
    return e;
}

bool hasEntry(const std::string& strDir, const std::string& strName) {
    for (const auto& e : sdk::procEntries()) {
        if (e.strDir == strDir && e.strEntry == strName) return true;
    }
    return false;
}

class KvCommonTest : public kvtest::LogCaptureTest {
protected:
    void SetUp() override {
        sp<IHwandroidmediahal> root = implementation::HIDL_FETCH_IHwandroidmediahal("default");
        root->getKvCommon([&](int32_t, const sp<IHwmediahalKvCommon>& p) { kv = p; });
        ASSERT_NE(nullptr, kv.get());
        ASSERT_EQ(0, static_cast<int32_t>(kv->KvSysInitInServer()));
        ASSERT_EQ(0, static_cast<int32_t>(kv->KvModuleRegisterWarp(kModule, "mhtest")));
        client = new Client;
        ASSERT_EQ(0, static_cast<int32_t>(kv->KvProcSetCallback(client)));
    }
    void TearDown() override {
        die();  // removes whatever the test left
        kv->KvModuleUnRegisterWarp(kModule);
        sdk::procSetShowBufferSize(4096);
        kv->KvSysDeInitInServer();
    }
    void die() { impl()->onObjectDeath(implementationCookie(client)); }
    static uint64_t implementationCookie(const sp<Client>& c) {
        return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(c.get()));
    }
    implementation::HwmediahalKvCommon* impl() { return static_cast<implementation::HwmediahalKvCommon*>(kv.get()); }
    std::string read(const std::string& strDir, const std::string& strName) {
        std::string s, err;
        EXPECT_TRUE(sdk::procRead(strDir, strName, &s, 5000, &err)) << err;
        return s;
    }

    sp<IHwmediahalKvCommon> kv;
    sp<Client> client;
};

}  // namespace

// An entry in a directory reads as the client's text; a written line reaches ProcCmd as
// its words, and the client's answer is the text of the write.
TEST_F(KvCommonTest, EntryShowsTheClientsTextAndTakesItsWords) {
    ASSERT_EQ(0, static_cast<int32_t>(kv->KvProcAddDirWarp("mhdir")));
    ASSERT_EQ(0, static_cast<int32_t>(kv->KvProcAddEntryWarp(kModule, entry("hello", "mhdir"))));
    EXPECT_EQ("hello", read("mhdir", "hello"));
    {
        std::lock_guard<std::mutex> l(client->mutex);
        ASSERT_EQ(1u, client->shows.size());
        EXPECT_EQ(33u, client->shows[0].first);
        EXPECT_EQ(11u, client->shows[0].second);
    }
    std::string s;
    ASSERT_TRUE(sdk::procWrite("mhdir", "hello", "a b c", &s, 5000));
    EXPECT_EQ("done", s);
    std::lock_guard<std::mutex> l(client->mutex);
    ASSERT_EQ(1u, client->commands.size());
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), client->commands[0]);
}

// The show text copy stays within the count, the bytes sent and the show buffer.
TEST_F(KvCommonTest, ShowTextCopyIsBoundedThreeWays) {
    ASSERT_EQ(0, static_cast<int32_t>(kv->KvProcAddEntryWarp(kModule, entry("bounded", ""))));
    struct Case {
        std::string strText;
        uint32_t u32Count;
        uint32_t u32Buffer;
        std::string strExpect;
    } cases[] = {
        {"hello world", 5, 4096, "hello"},
        {"abc", 1000, 4096, "abc"},                       // count beyond the bytes sent
        {std::string(64, 'x'), 64, 16, std::string(16, 'x')},  // beyond the show buffer
        {"ignored", 0, 4096, ""},
    };
    for (const Case& c : cases) {
        {
            std::lock_guard<std::mutex> l(client->mutex);
            client->strShow = c.strText;
            client->u32Count = c.u32Count;
        }
        sdk::procSetShowBufferSize(c.u32Buffer);
        EXPECT_EQ(c.strExpect, read("", "bounded").substr(0, c.u32Buffer)) << c.strText << " " << c.u32Count;
    }
}

// The Part's table cases: a duplicate keeps the first cookies (and its one key block); a
// removal of something never stored still asks the library; an empty directory name is
// the default directory; a show cookie of 0 and a missing callback answer nothing.
TEST_F(KvCommonTest, EntryTableCases) {
    ASSERT_EQ(0, static_cast<int32_t>(kv->KvProcAddEntryWarp(kModule, entry("dup", ""))));
    kv->KvProcAddEntryWarp(kModule, entry("dup", "", 99, 98, 97));
    read("", "dup");
    {
        std::lock_guard<std::mutex> l(client->mutex);
        ASSERT_EQ(1u, client->shows.size());
        EXPECT_EQ(33u, client->shows[0].first) << "first private data stays";
        EXPECT_EQ(11u, client->shows[0].second) << "first cookie stays";
        client->shows.clear();
    }
    EXPECT_TRUE(hasEntry("", "dup")) << "no directory given: the default directory";
    EXPECT_EQ(0, static_cast<int32_t>(kv->KvProcRemoveEntryWarp(kModule, entry("dup", ""))));
    EXPECT_FALSE(hasEntry("", "dup"));

    m_log.clear();
    EXPECT_NE(0, static_cast<int32_t>(kv->KvProcRemoveEntryWarp(kModule, entry("never", ""))));
    EXPECT_TRUE(m_log.contains("clean_handle_pfnCallback clean failed!"));
    EXPECT_TRUE(m_log.contains("] KV_PROC_RemoveEntry failed:"));

    ASSERT_EQ(0, static_cast<int32_t>(kv->KvProcAddEntryWarp(kModule, entry("noshow", "", 0, 22))));
    m_log.clear();
    EXPECT_EQ("", read("", "noshow"));
    EXPECT_TRUE(m_log.contains("] No pfnCallback!"));
    std::string s;
    ASSERT_TRUE(sdk::procWrite("", "noshow", "x", &s, 5000));
    EXPECT_EQ("done", s);

    EXPECT_EQ(-1, static_cast<int32_t>(kv->KvProcAddEntryWarp(0, entry("zero", ""))));
    EXPECT_FALSE(hasEntry("", "zero"));

    // Full table: the 51st entry is refused before the library.
    for (int i = 1; i < implementation::kProcEntryMax; i++) {
        ASSERT_EQ(0, static_cast<int32_t>(kv->KvProcAddEntryWarp(kModule, entry("e" + std::to_string(i), ""))));
    }
    m_log.clear();
    EXPECT_EQ(-1, static_cast<int32_t>(kv->KvProcAddEntryWarp(kModule, entry("e51", ""))));
    EXPECT_TRUE(m_log.contains("Stored pfnCallback reaches max. Cannot store more!"));
    EXPECT_TRUE(m_log.contains("] KV_PROC_AddEntry unkown entry:e51"));
    EXPECT_FALSE(hasEntry("", "e51"));
}

// Death: a replaced client's death changes nothing; the current one's removes every entry
// and directory made through the service and unregisters the entries' modules.
TEST_F(KvCommonTest, OnlyTheCurrentClientsDeathCleansUp) {
    ASSERT_EQ(0, static_cast<int32_t>(kv->KvModuleRegisterWarp(kModule + 1, "mhtest2")));
    ASSERT_EQ(0, static_cast<int32_t>(kv->KvProcAddDirWarp("mhdeath")));
    ASSERT_EQ(0, static_cast<int32_t>(kv->KvProcAddEntryWarp(kModule, entry("a", "mhdeath"))));
    ASSERT_EQ(0, static_cast<int32_t>(kv->KvProcAddEntryWarp(kModule + 1, entry("b", ""))));
    sp<Client> old = client;
    client = new Client;
    client->strShow = "new";
    client->u32Count = 3;
    ASSERT_EQ(0, static_cast<int32_t>(kv->KvProcSetCallback(client)));

    impl()->onObjectDeath(implementationCookie(old));
    EXPECT_TRUE(hasEntry("mhdeath", "a"));
    EXPECT_EQ("new", read("mhdeath", "a")) << "the live client still answers";

    die();
    EXPECT_FALSE(hasEntry("mhdeath", "a"));
    EXPECT_FALSE(hasEntry("", "b"));
    for (const std::string& d : sdk::procDirs()) EXPECT_NE("mhdeath", d);
    for (const auto& m : sdk::modules()) {
        EXPECT_NE(kModule, m.first);
        EXPECT_NE(kModule + 1, m.first);
    }
    std::string s;
    EXPECT_FALSE(sdk::procRead("mhdeath", "a", &s, 300));
}

// A client's ProcShow that stops the library from another thread (as a binder thread
// would) is refused instead of waiting for the worker that waits for it.
TEST_F(KvCommonTest, StopFromInsideAProcRequestIsRefused) {
    ASSERT_EQ(0, static_cast<int32_t>(kv->KvProcAddEntryWarp(kModule, entry("stop", ""))));
    std::promise<int32_t> answer;
    std::future<int32_t> fut = answer.get_future();
    client->fnDuringShow = [&] {
        std::thread t([&] { answer.set_value(static_cast<int32_t>(kv->KvSysDeInitInServer())); });
        t.detach();
        fut.wait_for(std::chrono::seconds(10));
    };
    read("", "stop");
    ASSERT_EQ(std::future_status::ready, fut.wait_for(std::chrono::seconds(10))) << "the stop waits for the worker";
    EXPECT_EQ(-1, fut.get());
    EXPECT_TRUE(m_log.contains("KV_SYS_DeInit refused"));
    client->fnDuringShow = nullptr;
    EXPECT_EQ("hello", read("", "stop")) << "the library still runs";
}

// The worker was handed the key block of an entry removed since: it is never read.
TEST_F(KvCommonTest, ARequestForARemovedEntryNeverReadsItsKeyBlock) {
    ASSERT_EQ(0, static_cast<int32_t>(kv->KvProcAddEntryWarp(kModule, entry("stale", ""))));
    void* pKey = nullptr;
    for (const auto& e : sdk::procEntries()) {
        if (e.strEntry == "stale") pKey = reinterpret_cast<void*>(static_cast<uintptr_t>(e.u32PrivData));
    }
    ASSERT_NE(nullptr, pKey);
    ASSERT_EQ(0, static_cast<int32_t>(kv->KvProcRemoveEntryWarp(kModule, entry("stale", ""))));
    uint8_t au8Buf[32] = {};
    kvPROC_SHOW_BUFFER_S stBuf{au8Buf, sizeof(au8Buf), 0};
    EXPECT_EQ(-1, implementation::KvShowProcCallback(&stBuf, pKey));
    char* apszWords[1] = {const_cast<char*>("x")};
    EXPECT_EQ(-1, implementation::KvCmdProcCallback(&stBuf, 1, apszWords, pKey));
    EXPECT_TRUE(m_log.contains("] Cannot find ID!"));
}

// Reads racing the removal of their entry, 1,000 times: clean under the sanitizer.
TEST_F(KvCommonTest, ReadsRacingRemovalStayClean) {
    for (int i = 0; i < 1000; i++) {
        ASSERT_EQ(0, static_cast<int32_t>(kv->KvProcAddEntryWarp(kModule, entry("race", ""))));
        std::thread reader([] {
            std::string s;
            sdk::procRead("", "race", &s, 2000);
        });
        if (i % 2) std::this_thread::yield();
        kv->KvProcRemoveEntryWarp(kModule, entry("race", ""));
        reader.join();
    }
    EXPECT_FALSE(hasEntry("", "race"));
}

// Reads on the library's worker while binder threads replace the proc callback and add and
// remove another entry: every read gets a whole callback (run under DRD by the suite).
TEST_F(KvCommonTest, ReadsWhileTheCallbackIsReplaced) {
    ASSERT_EQ(0, static_cast<int32_t>(kv->KvProcAddEntryWarp(kModule, entry("steady", ""))));
    std::vector<sp<Client>> clients;
    for (int i = 0; i < 3; i++) clients.push_back(new Client);
    std::atomic<bool> bStop{false};
    std::thread setter([&] {
        for (int i = 0; i < 300 && !bStop.load(); i++) kv->KvProcSetCallback(clients[i % 3]);
    });
    std::thread churn([&] {
        for (int i = 0; i < 100 && !bStop.load(); i++) {
            kv->KvProcAddEntryWarp(kModule, entry("churn", ""));
            kv->KvProcRemoveEntryWarp(kModule, entry("churn", ""));
        }
    });
    for (int i = 0; i < 30; i++) EXPECT_EQ("hello", read("", "steady"));
    bStop.store(true);
    setter.join();
    churn.join();
    client = clients[0];
    ASSERT_EQ(0, static_cast<int32_t>(kv->KvProcSetCallback(client)));
}
