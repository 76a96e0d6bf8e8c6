// The store across the processes of one device run: kvprop children, forked writers and
// readers, the journal's order across writers.
#include <cutils/properties.h>
#include <properties/base_properties.h>
#include <properties/prop_control.h>

#include <kvtest/process.h>

#include <gtest/gtest.h>

#include <link.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

const std::string kTool = "/system/bin/kvprop";

// Each test begins from an empty store: reset() clears the table, the injected failures and the
// journal, restarts the sequence numbers and removes the persist.* files. Because that affects
// every process of the run, two of these tests must not run at the same time on one store. A
// failed reset stops the test before its body.
class CrossProcessTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(kvprop::reset()); }
};

// The journal entries of names that begin with strPrefix (the run's daemons may write too).
std::vector<kvprop::JournalEntry> journalOf(const std::string &strPrefix) {
    std::vector<kvprop::JournalEntry> vecOut;
    for (const kvprop::JournalEntry &stEnt : kvprop::journal()) {
        // The prefix is compared at the start of the name only, so "torn." does not pick up
        // persist.torn.p. Entries keep their store-wide sequence numbers, so the filtered list can
        // have gaps.
        if (stEnt.strName.compare(0, strPrefix.size(), strPrefix) == 0) vecOut.push_back(stEnt);
    }
    return vecOut;
}

// Every call starts a new process with its own mapping of the table, so whatever it sees of the
// test's values came through the shared store.
kvtest::ProcessResult tool(const std::vector<std::string> &vecArgs) {
    std::vector<std::string> vecArgv{kTool};
    vecArgv.insert(vecArgv.end(), vecArgs.begin(), vecArgs.end());
    return kvtest::runProcess(vecArgv, 20s);
}

TEST_F(CrossProcessTest, ValuesAreSharedBothWays) {
    kvtest::ProcessResult stRes = tool({"set", "persist.a.b", "1"});
    ASSERT_EQ(stRes.s32ExitCode, 0) << stRes.strStderr;
    ASSERT_EQ(tool({"set", "c.d", "two words"}).s32ExitCode, 0);
    char szValue[PROPERTY_VALUE_MAX];
    property_get("persist.a.b", szValue, "");
    EXPECT_STREQ(szValue, "1");
    EXPECT_EQ(android::base::GetProperty("c.d", ""), "two words");

    ASSERT_EQ(property_set("from.parent", "p"), 0);
    EXPECT_EQ(tool({"get", "from.parent"}).strStdout, "p\n");
    EXPECT_EQ(tool({"get", "not.set", "dflt"}).strStdout, "dflt\n");
    // An unset property reads as an empty value, which leaves just the newline.
    EXPECT_EQ(tool({"get", "not.set"}).strStdout, "\n");
}

// libbase has GetProperty/SetProperty of its own that keep values inside the process; this
// binary links libbase, and still the calls must reach the shared store.
TEST_F(CrossProcessTest, BaseCallsUseTheSharedStore) {
    // The loader binds to the first object of the load order that defines a symbol.
    std::vector<std::string> vecLoaded;
    // The lambda captures nothing, as it has to convert to a C function pointer; the vector
    // travels through the data argument. Returning 0 continues the walk, while any other value
    // would end it at the first object.
    dl_iterate_phdr(
        [](struct dl_phdr_info *pstInfo, size_t, void *pData) {
            static_cast<std::vector<std::string> *>(pData)->push_back(pstInfo->dlpi_name);
            return 0;
        },
        &vecLoaded);
    auto index = [&](const char *pszLib) {
        for (size_t i = 0; i < vecLoaded.size(); ++i)
            if (vecLoaded[i].find(pszLib) != std::string::npos) return static_cast<int>(i);
        return -1;
    };
    // The order below means something only if libbase is really loaded, hence the assertion first.
    ASSERT_GE(index("/libbase.so"), 0);
    EXPECT_LT(index("/libkv_properties.so"), index("/libbase.so"));

    ASSERT_TRUE(android::base::SetProperty("base.v", "from base"));
    EXPECT_EQ(tool({"get", "base.v"}).strStdout, "from base\n");
    ASSERT_EQ(tool({"set", "base.w", "42"}).s32ExitCode, 0);
    EXPECT_EQ(android::base::GetProperty("base.w", ""), "42");
    EXPECT_EQ(android::base::GetIntProperty("base.w", 0), 42);
}

// Names the boot programs use, longer than the legacy 31-character limit.
TEST_F(CrossProcessTest, LongNamesAcrossProcessesAndInTheJournal) {
    const std::string strLocal = "persist.vendor.vxplayer.local_switch_black";  // 42
    const std::string strRo = "ro.surface_flinger.max_graphics_width";         // 37
    ASSERT_EQ(tool({"set", strLocal, "true"}).s32ExitCode, 0);
    ASSERT_EQ(tool({"set", strRo, "1920"}).s32ExitCode, 0);
    EXPECT_EQ(android::base::GetProperty(strLocal, ""), "true");
    EXPECT_EQ(android::base::GetIntProperty(strRo, 0), 1920);
    // This name has 32 characters, just one more than the legacy limit allows.
    ASSERT_EQ(property_set("persist.service.bootvideo.volume", "35"), 0);
    EXPECT_EQ(tool({"get", "persist.service.bootvideo.volume"}).strStdout, "35\n");
    EXPECT_EQ(tool({"get", strRo}).strStdout, "1920\n");

    // A ro.* property that holds a non-empty value cannot be set again, so 1920 must survive this
    // attempt.
    kvtest::ProcessResult stRes = tool({"set", strRo, "1280"});
    EXPECT_EQ(stRes.s32ExitCode, 1);
    EXPECT_NE(stRes.strStderr.find("cannot set " + strRo + ": read-only property already set"), std::string::npos)
        << stRes.strStderr;
    EXPECT_EQ(tool({"get", strRo}).strStdout, "1920\n");

    std::vector<kvprop::JournalEntry> vecJ = kvprop::journal();
    // Four sets were made, and the refused one counts because set_value journals failures too.
    // Other processes may have added more.
    ASSERT_GE(vecJ.size(), 4u);
    std::string strJournal = tool({"journal"}).strStdout;
    for (const std::string &strName : {strLocal, strRo}) {
        // The second column shown here is the short program name of the process that did the set.
        EXPECT_NE(strJournal.find("\tkvprop\t" + strName + "\t"), std::string::npos) << strJournal;
    }
    EXPECT_NE(strJournal.find("\t" + strRo + "\t1280\t-30\n"), std::string::npos) << strJournal;  // EROFS
    std::ifstream file("/data/property/" + strLocal);
    // Stream buffer iterators skip no whitespace, so a stray newline in the file would show up.
    // persist_write stores the bare characters without a terminator.
    std::string strKept((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(strKept, "true");
    EXPECT_NE(tool({"dump"}).strStdout.find("[" + strLocal + "]: [true]\n"), std::string::npos);
}

TEST_F(CrossProcessTest, ToolRefusesWhatTheStoreRefuses) {
    // The longest legal name has 255 characters, so 256 is the first length refused.
    kvtest::ProcessResult stRes = tool({"set", std::string(256, 'n'), "x"});
    EXPECT_EQ(stRes.s32ExitCode, 1);
    EXPECT_NE(stRes.strStderr.find("cannot set"), std::string::npos);
    EXPECT_NE(stRes.strStderr.find("not a property name"), std::string::npos) << stRes.strStderr;
    // The 92-byte value field includes the NUL, so 91 characters fit and 92 do not. The store
    // answers both this and a bad name with EINVAL; the differing messages are the tool's own.
    stRes = tool({"set", "a.b", std::string(92, 'v')});
    EXPECT_NE(stRes.strStderr.find("cannot set a.b: value longer than 91 characters"), std::string::npos)
        << stRes.strStderr;
    // Exit code 2 stands for wrong usage, as opposed to 1 for a request that was refused.
    EXPECT_EQ(tool({"bogus"}).s32ExitCode, 2);
    EXPECT_EQ(tool({"set", "only.name"}).s32ExitCode, 2);
}

TEST_F(CrossProcessTest, WaitAcrossProcesses) {
    kvtest::ChildProcess waiter({kTool, "wait", "w.ready", "yes", "20"});
    ASSERT_TRUE(waiter.started());
    std::this_thread::sleep_for(100ms);
    // A change to another value must not end the wait: waiters have to compare the value again
    // after each change.
    ASSERT_EQ(property_set("w.ready", "no"), 0);
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(kvtest::waitUntil([&] { return kill(waiter.pid(), 0) != 0; }, 0ms));  // still waiting
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(property_set("w.ready", "yes"), 0);
    kvtest::ProcessResult stRes = waiter.wait(10s);
    EXPECT_EQ(stRes.s32ExitCode, 0) << stRes.strStderr;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);

    start = std::chrono::steady_clock::now();
    stRes = tool({"wait", "w.never", "1", "0.3"});
    EXPECT_EQ(stRes.s32ExitCode, 1);
    // Only a lower bound is checked, since the measured time also includes starting the process.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

TEST_F(CrossProcessTest, JournalOrdersWritersOfAllProcesses) {
    ASSERT_EQ(property_set("order.1", "a"), 0);
    ASSERT_EQ(tool({"set", "order.2", "b"}).s32ExitCode, 0);
    ASSERT_EQ(property_set("order.ctl", "x"), 0);
    ASSERT_EQ(tool({"set", "order.3", "c"}).s32ExitCode, 0);
    // The filter looks at names, so this entry stays out of the four expected below although its
    // value begins with "order.".
    ASSERT_EQ(property_set("ctl.start", "order.svc"), 0);
    std::vector<kvprop::JournalEntry> vecJ = journalOf("order.");
    ASSERT_EQ(vecJ.size(), 4u);
    EXPECT_EQ(vecJ[0].strName, "order.1");
    EXPECT_EQ(vecJ[0].s32Pid, getpid());
    EXPECT_EQ(vecJ[1].strName, "order.2");
    EXPECT_EQ(vecJ[1].strWho, "kvprop");
    EXPECT_NE(vecJ[1].s32Pid, getpid());
    EXPECT_EQ(vecJ[2].strName, "order.ctl");
    EXPECT_EQ(vecJ[3].strName, "order.3");
    EXPECT_NE(vecJ[3].s32Pid, vecJ[1].s32Pid);
    // Greater is enough; records of other processes may lie between these.
    for (size_t i = 1; i < vecJ.size(); ++i) EXPECT_GT(vecJ[i].u32Seq, vecJ[i - 1].u32Seq);

    std::string strOut = tool({"journal"}).strStdout;
    std::ostringstream oss;
    oss << vecJ[1].u32Seq << "\t" << vecJ[1].s32Pid << "\tkvprop\torder.2\tb\t0\n";
    EXPECT_NE(strOut.find(oss.str()), std::string::npos) << strOut;
    EXPECT_NE(strOut.find("\tctl.start\torder.svc\t0\n"), std::string::npos) << strOut;
    std::string strDump = tool({"dump"}).strStdout;
    // The tool lists by name: order.ctl was stored before order.3 but is expected after it.
    EXPECT_NE(strDump.find("[order.1]: [a]\n[order.2]: [b]\n[order.3]: [c]\n[order.ctl]: [x]\n"), std::string::npos)
        << strDump;
    EXPECT_EQ(strDump.find("ctl.start"), std::string::npos);
}

// Writers and readers in separate processes: a reader sees some writer's whole value or
// nothing, never a mix, also for persist.* whose value goes to a file as well.
TEST_F(CrossProcessTest, ProcessesNeverSeeTornValues) {
    constexpr int kWriters = 3;
    constexpr int kReaders = 3;
    constexpr int kWrites = 400;
    std::vector<pid_t> vecPids;
    for (int w = 0; w < kWriters; ++w) {
        // The children inherit the mapping that reset() opened in the parent, and MAP_SHARED keeps
        // table and lock common to all of them.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < kWrites; ++i) {
                // Each writer repeats its own letter, so mixed letters reveal a torn value.
                // Lengths vary but stay within 1 to 91: for w = 1 and i = 0 the value is 1 + 5 = 6
                // times 'b'.
                std::string strValue(1 + (i * 13 + w * 5) % 91, static_cast<char>('a' + w));
                // Every fourth write, 100 of the 400, also goes through the persist file.
                const char *pszName = i % 4 == 0 ? "persist.torn.p" : "torn.v";
                // _exit keeps a forked child from running the parent's exit handlers or flushing
                // its copied output buffers. The codes tell the causes apart: 3 a failed set, 4 a
                // wrong length, 5 mixed letters.
                if (property_set(pszName, strValue.c_str()) != 0) _exit(3);
            }
            _exit(0);
        }
        vecPids.push_back(pid);
    }
    for (int r = 0; r < kReaders; ++r) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < 3000; ++i) {
                char szValue[PROPERTY_VALUE_MAX];
                // Readers may run before the first write; an empty value then passes both checks.
                int s32Len = property_get(i % 2 ? "torn.v" : "persist.torn.p", szValue, "");
                if (s32Len != static_cast<int>(strlen(szValue))) _exit(4);
                for (int k = 1; k < s32Len; ++k)
                    if (szValue[k] != szValue[0]) _exit(5);
            }
            _exit(0);
        }
        vecPids.push_back(pid);
    }
    // All children must have ended before the journal and the file are read, or the counts below
    // would not be final.
    for (pid_t pid : vecPids) {
        int s32Status = 0;
        ASSERT_EQ(waitpid(pid, &s32Status, 0), pid);
        EXPECT_TRUE(WIFEXITED(s32Status) && WEXITSTATUS(s32Status) == 0) << "status " << s32Status;
    }
    std::vector<kvprop::JournalEntry> vecJ = journalOf("torn.");
    std::vector<kvprop::JournalEntry> vecP = journalOf("persist.torn.");
    vecJ.insert(vecJ.end(), vecP.begin(), vecP.end());
    // Three writers with 400 sets each give 1200 records; the two prefixes do not overlap, so none
    // is counted twice.
    ASSERT_EQ(vecJ.size(), static_cast<size_t>(kWriters * kWrites));
    std::set<int32_t> setPids;
    std::set<uint32_t> setSeqs;
    for (const kvprop::JournalEntry &stEnt : vecJ) {
        EXPECT_EQ(stEnt.s32Result, 0);
        setPids.insert(stEnt.s32Pid);
        setSeqs.insert(stEnt.u32Seq);
    }
    EXPECT_EQ(setSeqs.size(), vecJ.size());  // every write has a sequence number of its own
    // Readers leave no records, as only sets are journaled.
    EXPECT_EQ(setPids.size(), static_cast<size_t>(kWriters));
    // The file holds the last value written, whole.
    std::ifstream in("/data/property/persist.torn.p");
    std::stringstream ss;
    ss << in.rdbuf();
    // Table and file are updated under one hold of the store lock, so after the last writer they
    // must agree.
    EXPECT_EQ(ss.str(), android::base::GetProperty("persist.torn.p", ""));
}

}  // namespace
