// The DLNA service in process: its proc entries read through the simulated kernel, its
// start and undo against the simulated SDK drivers, and its virtual-input device.
#include "HwDlnaProc.h"
#include "HwDlnaService.h"

#include <kv_sys.h>

#include <kvtest/log_capture.h>
#include <simkernel/sdk_control.h>
#include <simkernel/sim_control.h>
#include <simkernel/sim_driver.h>
#include <simkernel/vinput_control.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using ::android::sp;
using ::vendor::korvane::hardware::hwdlnaservice::V1_0::IHwDlnaService;
using ::vendor::korvane::hardware::hwdlnaservice::V1_0::implementation::HIDL_FETCH_IHwDlnaService;
namespace impl = ::vendor::korvane::hardware::hwdlnaservice::V1_0::implementation;
namespace ctl = ::simkernel::control;
namespace sdk = ::simkernel::sdk;
namespace vin = ::simkernel::vinput;

namespace {

// Must match the line printed by showAction character for character, as the tests compare whole
// lines.
constexpr const char kActionHeader[] = "###########################DMC Action######################";
constexpr const char kTimerHeader[] = "###########################KvPlayer Time######################";

// The newline that ends the text makes no extra element, while an empty line inside it is kept as
// an empty string.
std::vector<std::string> lines(const std::string& strText) {
    std::vector<std::string> vec;
    std::istringstream in(strText);
    for (std::string line; std::getline(in, line);) vec.push_back(line);
    return vec;
}

// Uses EXPECT because a gtest ASSERT cannot be used in a function that returns a value. After a
// failed read the caller gets whatever text there is.
std::string readEntry(const std::string& strEntry) {
    std::string strText, strErr;
    EXPECT_TRUE(sdk::procRead("kvdlna", strEntry, &strText, 3000, &strErr)) << strEntry << ": " << strErr;
    return strText;
}

bool hasModule(const std::string& strName) {
    for (const auto& m : sdk::modules()) {
        if (m.second == strName) return true;
    }
    return false;
}

// Adds the comparison itself, which is 1 for an entry of "kvdlna" and 0 for one of another
// directory.
size_t dlnaEntries() {
    size_t n = 0;
    for (const auto& e : sdk::procEntries()) n += e.strDir == "kvdlna";
    return n;
}

// Entry names of the journal's user proc requests of one code, in order.
std::vector<std::string> entryRequests(unsigned long ulCode) {
    std::vector<std::string> vec;
    for (const auto& r : ctl::journal()) {
        // The name is read from the start of the request's data up to its NUL. Records under 128
        // bytes are passed over.
        if (r.request == ulCode && r.before.size() >= 128) vec.emplace_back(reinterpret_cast<const char*>(r.before.data()));
    }
    return vec;
}

// The tests take an open file on this device as the sign that somebody holds a start of the
// library.
size_t sysOpen() { return ctl::openFiles("/dev/kv_sys").size(); }

// Every test gets a new service object, but the texts and ring indexes in HwDlnaProc.cpp are
// static and live as long as the process. A test must therefore write the slots it checks and
// cannot count on an empty ring.
class DlnaService : public ::testing::Test {
protected:
    void SetUp() override {
        // The injections, the journal and the recorded events are shared by the whole process too,
        // so leftovers of an earlier test are dropped first.
        ctl::clearInjections();
        ctl::clearJournal();
        vin::clearEvents();
        // Calls the fetch function directly, so the service runs in the test's own process.
        m_service = HIDL_FETCH_IHwDlnaService("default");
        ASSERT_NE(nullptr, m_service.get());
    }
    void TearDown() override {
        // Injected failures go first, so that the stop below really removes everything. The stop
        // does nothing if the test has already stopped the module, so tests may end in either
        // state.
        ctl::clearInjections();
        m_service->KV_Proc_DeInit();
        EXPECT_EQ(0u, dlnaEntries());
        EXPECT_EQ(0u, sysOpen()) << "the module keeps a start of the library";
    }
    void start() {
        // This result is 0 even when the start fails, so the entry count below is the real check.
        ASSERT_EQ(0, static_cast<int32_t>(m_service->KV_Proc_Init()));
        ASSERT_EQ(4u, dlnaEntries());
    }
    sp<IHwDlnaService> m_service;
};

TEST_F(DlnaService, ConstructionIsLogged) {
    kvtest::LogCapture log;
    sp<IHwDlnaService> other = HIDL_FETCH_IHwDlnaService("whatever");
    ASSERT_NE(nullptr, other.get());
    // The texts are still shared by both objects, because they do not live in the service.
    EXPECT_NE(m_service.get(), other.get()) << "every fetch makes a new object";
    EXPECT_TRUE(log.contains(ANDROID_LOG_DEBUG, "HwDlnaService", "HwDlnaService bind Construct")) << log.dump();
}

// Four show-only entries in "kvdlna", one module and one start of the library while
// started; a second start registers nothing; a stop without a start does nothing.
TEST_F(DlnaService, StartRegistersOnceAndStopUndoesAll) {
    // The count of 1 after the start means something only if no start is held before it.
    ASSERT_EQ(0u, sysOpen());
    start();
    std::vector<std::string> vecNames;
    for (const auto& e : sdk::procEntries()) {
        if (e.strDir != "kvdlna") continue;
        vecNames.push_back(e.strEntry);
        EXPECT_NE(0u, e.u32ShowFn) << e.strEntry;
        EXPECT_EQ(0u, e.u32CmdFn) << e.strEntry;
        EXPECT_EQ(0u, e.u32PrivData) << e.strEntry;
    }
    // The listing is alphabetical, so it says nothing about the order of adding. The journal gives
    // that next.
    EXPECT_EQ((std::vector<std::string>{"Action", "PlayerTimer", "URI", "URIMetaData"}), vecNames);
    EXPECT_EQ((std::vector<std::string>{"URI", "URIMetaData", "Action", "PlayerTimer"}), entryRequests(0xc1200401ul))
        << "added in this order";
    EXPECT_TRUE(hasModule("kvdlna"));
    EXPECT_EQ(1u, sysOpen());

    {
        kvtest::LogCapture log;
        // From here the journal holds only what the second start asks for.
        ctl::clearJournal();
        EXPECT_EQ(0, static_cast<int32_t>(m_service->KV_Proc_Init()));
        // The module logs with a null tag, which the capture shows as an empty one.
        EXPECT_TRUE(log.contains(ANDROID_LOG_INFO, "", "kvdlna proc already init")) << log.dump();
        for (const auto& r : ctl::journal()) {
            EXPECT_NE(r.path, "/dev/kv_module") << "nothing registered the second time";
            EXPECT_NE(r.request, 0xc1200401ul) << "no entry added the second time";
        }
        EXPECT_EQ(4u, dlnaEntries());
    }

    EXPECT_EQ(0, static_cast<int32_t>(m_service->KV_Proc_DeInit()));
    EXPECT_EQ(0u, dlnaEntries());
    for (const auto& d : sdk::procDirs()) EXPECT_NE("kvdlna", d);
    EXPECT_FALSE(hasModule("kvdlna"));
    // One stop is enough after two starts, because the second start took nothing.
    EXPECT_EQ(0u, sysOpen());

    // Emptied so that a single request from the second stop would be seen.
    ctl::clearJournal();
    EXPECT_EQ(0, static_cast<int32_t>(m_service->KV_Proc_DeInit()));
    EXPECT_TRUE(ctl::journal().empty()) << "a stop without a start asks nothing of the kernel";
}

// A failed third entry removes the two added before it, the directory and the module,
// and gives back exactly the start it took.
TEST_F(DlnaService, FailedEntryUndoesEverything) {
    // The second pass has the test hold a start of its own, which tells "gives back its own start"
    // apart from "closes the library".
    for (bool bHeld : {false, true}) {
        SCOPED_TRACE(bHeld ? "another user holds a start" : "no other start");
        if (bHeld) {
            ASSERT_EQ(0, KV_SYS_Init());
        }
        ctl::clearJournal();
        // 0 in the first pass and 1 in the second; the undo must come back to exactly this number.
        size_t szBefore = sysOpen();
        std::atomic<int> s32Adds{0};
        // Fails the third add and passes the others to the driver, so two entries really exist
        // when the undo begins. The third add is "Action", by the order of the table.
        ctl::handleIoctl(0xc1200401ul, [&](simkernel::SimFile& file, unsigned long ulReq, void* pArg) -> long {
            if (++s32Adds == 3) return -ENOMEM;
            return simkernel::findDriver("/dev/kv_userproc")->ioctl(file, ulReq, pArg);
        });
        kvtest::LogCapture log;
        EXPECT_EQ(0, static_cast<int32_t>(m_service->KV_Proc_Init()));
        // The handler refers to s32Adds, which ends with this pass of the loop, so it must be
        // taken out before then. The start below also needs adds that work.
        ctl::clearInjections();

        // Three and not four: the start stops at the failure and never tries "PlayerTimer".
        EXPECT_EQ(3, s32Adds.load());
        EXPECT_TRUE(log.contains(ANDROID_LOG_ERROR, "", "SVR_PROC_AddEntry(\"Action\") return")) << log.dump();
        EXPECT_EQ(0u, dlnaEntries());
        for (const auto& d : sdk::procDirs()) EXPECT_NE("kvdlna", d);
        EXPECT_FALSE(hasModule("kvdlna"));
        EXPECT_EQ(szBefore, sysOpen());

        // The removals went latest first.
        EXPECT_EQ((std::vector<std::string>{"URIMetaData", "URI"}), entryRequests(0x41200402ul));

        // It starts cleanly afterwards.
        start();
        // Also shows that the failed start left isProcStarted at 0, since otherwise the start just
        // before would have registered nothing.
        EXPECT_EQ(0, static_cast<int32_t>(m_service->KV_Proc_DeInit()));
        EXPECT_EQ(szBefore, sysOpen());
        // Gives back the test's own start, so that the next check and TearDown find none.
        if (bHeld) {
            EXPECT_EQ(0, KV_SYS_DeInit());
            EXPECT_EQ(0u, sysOpen());
        }
    }
}

// A start of the library that fails holds nothing: the module stays down and another
// user's later start is not given back on its behalf.
TEST_F(DlnaService, FailedLibraryStartRegistersNothingAndGivesNothingBack) {
    // Makes KV_SYS_Init fail by refusing the next open of its device.
    ctl::failNext(ctl::Op::Open, "/dev/kv_sys", ENODEV);
    kvtest::LogCapture log;
    EXPECT_EQ(0, static_cast<int32_t>(m_service->KV_Proc_Init()));
    EXPECT_TRUE(log.contains(ANDROID_LOG_ERROR, "", "KV_SYS_Init return")) << log.dump();
    // The log line alone would not show that the start stopped there; the journal shows that
    // neither of the later devices was used.
    for (const auto& r : ctl::journal()) {
        EXPECT_NE("/dev/kv_module", r.path) << "went on registering without a start";
        EXPECT_NE("/dev/kv_userproc", r.path) << "went on adding entries without a start";
    }
    EXPECT_EQ(0u, dlnaEntries());
    EXPECT_FALSE(hasModule("kvdlna"));
    EXPECT_EQ(0u, sysOpen());

    // Plays another user in the same process, whose start the stop below must leave alone.
    ASSERT_EQ(0, KV_SYS_Init());
    EXPECT_EQ(0, static_cast<int32_t>(m_service->KV_Proc_DeInit()));
    EXPECT_EQ(1u, sysOpen()) << "the other user's start was dropped";
    EXPECT_EQ(0, KV_SYS_DeInit());
    EXPECT_EQ(0u, sysOpen());

    // And the module starts when the library does.
    start();
}

TEST_F(DlnaService, UriTextsAreCutAndKeptAcrossRestart) {
    start();
    // Well over the limit of 1024. The different first letter shows that the beginning is kept and
    // the end is cut.
    std::string strLong(2000, 'u');
    strLong[0] = 'h';
    EXPECT_EQ(0, static_cast<int32_t>(m_service->setProcURI(strLong)));
    EXPECT_EQ(0, static_cast<int32_t>(m_service->setProcURIMetaData("<DIDL-Lite>meta</DIDL-Lite>")));
    // Compares the whole entry, so the header, the cut and the closing newline are checked
    // together.
    EXPECT_EQ("##############################URI#########################\n" + strLong.substr(0, 1024) + "\n",
              readEntry("URI"));
    EXPECT_EQ("###########################URIMetaData######################\n<DIDL-Lite>meta</DIDL-Lite>\n",
              readEntry("URIMetaData"));

    // Texts set while stopped are shown after the next start.
    EXPECT_EQ(0, static_cast<int32_t>(m_service->KV_Proc_DeInit()));
    // The setters write static memory and call nothing of the library, so they work while the
    // module is stopped.
    EXPECT_EQ(0, static_cast<int32_t>(m_service->setProcURI("http://host/a.mp4")));
    // One character over the limit, so exactly one is lost.
    EXPECT_EQ(0, static_cast<int32_t>(m_service->setProcURIMetaData(std::string(1025, 'm'))));
    start();
    // Element 0 is the header, so the text is element 1.
    EXPECT_EQ(lines(readEntry("URI"))[1], "http://host/a.mp4");
    EXPECT_EQ(lines(readEntry("URIMetaData"))[1], std::string(1024, 'm'));
    EXPECT_EQ(0, static_cast<int32_t>(m_service->setProcURI("")));
    // An empty URI prints as an empty line, which gives two newlines in a row. It does not bring
    // back "None".
    EXPECT_EQ("##############################URI#########################\n\n", readEntry("URI"));
}

TEST_F(DlnaService, ActionRingShowsTheLastTenOldestFirst) {
    start();
    // One more than the ring holds, so the eleventh overwrites the first of them, wherever pdi
    // stood before the test.
    for (int i = 1; i <= 11; ++i) {
        EXPECT_EQ(0, static_cast<int32_t>(m_service->setProcDMCAction("Play" + std::to_string(i),
                                                                      "e" + std::to_string(i))));
    }
    std::vector<std::string> vecWant = {kActionHeader};
    // Expects 2 to 11, with the extension in front as the entry prints it.
    for (int i = 2; i <= 11; ++i) vecWant.push_back("e" + std::to_string(i) + ",Play" + std::to_string(i));
    EXPECT_EQ(vecWant, lines(readEntry("Action")));

    // Texts are cut at 31 and 15 characters; an append joins the last action, cut at 31,
    // and keeps its extension.
    EXPECT_EQ(0, static_cast<int32_t>(m_service->setProcDMCAction(std::string(40, 'A'), std::string(20, 'x'))));
    EXPECT_EQ(0, static_cast<int32_t>(m_service->setProcDMCAction("Seek", "")));
    // Changes the "Seek" record in place without moving the ring on, so the long action before it
    // stays next to last.
    EXPECT_EQ(0, static_cast<int32_t>(m_service->setProcDMCActionAppend(":00:01:30")));
    std::vector<std::string> vec = lines(readEntry("Action"));
    // The header and ten slots. The newest action is therefore element 10 and the one before it
    // element 9.
    ASSERT_EQ(11u, vec.size());
    EXPECT_EQ(std::string(15, 'x') + "," + std::string(31, 'A'), vec[9]);
    // An empty extension still leaves its comma.
    EXPECT_EQ(",Seek:00:01:30", vec[10]);
    EXPECT_EQ(0, static_cast<int32_t>(m_service->setProcDMCActionAppend(std::string(40, 'z'))));
    // "Seek:00:01:30" has 13 characters, so 18 of the 40 fit under the limit of 31.
    EXPECT_EQ("," + ("Seek:00:01:30" + std::string(18, 'z')), lines(readEntry("Action"))[10]);
}

// A slot that the ring reuses shows nothing of its previous occupant, also when the new
// action comes without an extension.
TEST_F(DlnaService, ReusedActionSlotIsClearedWhole) {
    start();
    // The extension is 15 characters, the most the field holds, so anything left of it would show.
    for (int i = 0; i < 10; ++i) impl::setProcDMCAction_extend("Old", "stale-extension");
    // Calls the function directly because the service passes on c_str(), which is not null, and so
    // cannot reach the null case.
    for (int i = 0; i < 10; ++i) impl::setProcDMCAction_extend(("New" + std::to_string(i)).c_str(), nullptr);
    std::vector<std::string> vec = lines(readEntry("Action"));
    ASSERT_EQ(11u, vec.size());
    // The leading comma with nothing before it is the proof that the old extension is gone.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(",New" + std::to_string(i), vec[1 + i]);
}

TEST_F(DlnaService, AppendBeforeAnyActionGoesToTheLastSlot) {
    start();
    // Ten actions bring the next slot back to where it was; an append then goes to the
    // slot written last, which shows last.
    for (int i = 0; i < 10; ++i) m_service->setProcDMCAction("A" + std::to_string(i), "");
    m_service->setProcDMCActionAppend("+B");
    EXPECT_EQ(",A9+B", lines(readEntry("Action")).back());
}

TEST_F(DlnaService, PlayerTimerMovesMarksUnderOldOnANewPlay) {
    start();
    // The service returns 0 for any key and drops the result of setKvPlayerTimer, so this check
    // cannot tell whether a value was stored. The entry read later does.
    auto mark = [&](const std::string& key, const std::string& value, const std::string& timer) {
        EXPECT_EQ(0, static_cast<int32_t>(m_service->DlnaJavaSetProcValue(key, value, timer)));
    };
    // Starting with a play empties the current marks, which makes the "#new:" part independent of
    // earlier tests.
    mark("PlayerTimer", "playurl:http://host/first.mp4", "t0");
    mark("PlayerTimer", "prepare", "t1");
    // The key is searched for "PlayerTimer" as a part and with its case, so this one counts and
    // the next two do not.
    mark("PlayerTimerStart", "start", "t2");          // the word followed by more letters
    mark("playertimer", "ignored-lower-case", "t9");  // not the word
    mark("Volume", "ignored-other-key", "t9");
    // Both texts are too long: the mark has 50 characters and the timer 23.
    mark("PlayerTimer", "buffering-" + std::string(40, 'b'), "t3-" + std::string(20, '3'));

    std::vector<std::string> vecNew = lines(readEntry("PlayerTimer"));
    ASSERT_EQ(25u, vecNew.size());
    EXPECT_EQ(kTimerHeader, vecNew[0]);
    EXPECT_EQ("#new:", vecNew[13]);
    EXPECT_EQ("t0,playurl:http://host/first.mp4", vecNew[14]);
    // Three marks in ten slots leave seven empty ones, which are older and come first.
    EXPECT_EQ("t1,prepare", vecNew[15 + 7]);
    EXPECT_EQ("t2,start", vecNew[15 + 8]);
    // The timer keeps 3 + 12 = 15 characters and the mark 10 + 21 = 31.
    EXPECT_EQ("t3-" + std::string(12, '3') + ",buffering-" + std::string(21, 'b'), vecNew[15 + 9]);

    // A value with "playurl:" in capitals begins the next play.
    mark("PlayerTimer", "PLAYURL:http://host/second.mp4", "t4");
    std::vector<std::string> vec = lines(readEntry("PlayerTimer"));
    std::vector<std::string> vecWant = {kTimerHeader, "#old:", "t0,playurl:http://host/first.mp4"};
    // The seven unused slots move along with the marks, so the old part begins with seven empty
    // lines.
    for (int i = 0; i < 7; ++i) vecWant.push_back(",");
    vecWant.push_back("t1,prepare");
    vecWant.push_back("t2,start");
    vecWant.push_back(vecNew[15 + 9]);
    vecWant.push_back("#new:");
    vecWant.push_back("t4,PLAYURL:http://host/second.mp4");
    // The marks of the new play are all empty after the move.
    for (int i = 0; i < 10; ++i) vecWant.push_back(",");
    EXPECT_EQ(vecWant, vec);

    // A URL is cut at 511 characters.
    mark("PlayerTimer", "playurl:" + std::string(600, 'p'), "t5");
    vec = lines(readEntry("PlayerTimer"));
    EXPECT_EQ("t4,PLAYURL:http://host/second.mp4", vec[2]);
    // "playurl:" takes 8 of the 511 characters, which leaves 503.
    EXPECT_EQ("t5,playurl:" + std::string(503, 'p'), vec[14]);
}

// Texts written while the proc worker shows them are shown whole.
TEST_F(DlnaService, ShowsSeeWholeTexts) {
    start();
    // Equal lengths, so a text written halfway would show as a mix of both letters and not as a
    // shorter line.
    const std::string strA(1024, 'a'), strB(1024, 'b');
    std::atomic<bool> bStop{false};
    std::thread writer([&] {
        for (int i = 0; !bStop; ++i) {
            m_service->setProcURI(i % 2 ? strA : strB);
            std::this_thread::yield();
        }
    });
    // An ASSERT in the loop below returns from the test at once, and destroying a std::thread that
    // is still joinable ends the process. This destructor stops and joins the writer on every way
    // out; it is declared after the thread, so it runs first.
    struct Join {
        std::atomic<bool>& bStop;
        std::thread& thread;
        ~Join() {
            bStop = true;
            thread.join();
        }
    } join{bStop, writer};
    for (int i = 0; i < 50; ++i) {
        std::vector<std::string> vec = lines(readEntry("URI"));
        // Stops the test here, since the next line reads element 1.
        ASSERT_EQ(2u, vec.size());
        EXPECT_TRUE(vec[1] == strA || vec[1] == strB) << vec[1].substr(0, 40) << "...";
    }
}

// ---------------------------------------------------------------- virtual input

std::set<int> fdsOf(const std::string& strTarget) {
    std::set<int> set;
    DIR* pDir = opendir("/proc/self/fd");
    if (pDir == nullptr) return set;
    while (dirent* pEnt = readdir(pDir)) {
        char szLink[PATH_MAX];
        std::string strPath = std::string("/proc/self/fd/") + pEnt->d_name;
        // readlink adds no terminator, so one byte is kept back for the NUL written below.
        ssize_t n = readlink(strPath.c_str(), szLink, sizeof(szLink) - 1);
        // "." and ".." are not links and are passed over here.
        if (n <= 0) continue;
        szLink[n] = '\0';
        if (strTarget == szLink) set.insert(atoi(pEnt->d_name));
    }
    closedir(pDir);
    return set;
}

TEST_F(DlnaService, ReportReachesTheDeviceAsItsRecord) {
    // No descriptor is held, so the service answers without sending anything. The count of two
    // events below confirms it.
    EXPECT_EQ(-1, static_cast<int32_t>(m_service->reportVinput(1, 2))) << "no device open yet";
    ASSERT_EQ(0, static_cast<int32_t>(m_service->openVinput(vin::kVinputPath)));
    EXPECT_EQ(0, static_cast<int32_t>(m_service->reportVinput(3, 7)));
    // A negative number and one that uses all four bytes show that the values arrive unchanged.
    EXPECT_EQ(0, static_cast<int32_t>(m_service->reportVinput(-5, 0x12345678)));
    auto vec = vin::events();
    ASSERT_EQ(2u, vec.size());
    EXPECT_EQ(0x40046901ul, vec[0].ulRequest);
    // Four 32-bit words, lowest byte first: 3, 7 and the two reserved zeros.
    const uint8_t au8Want[16] = {3, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(au8Want, au8Want + 16), vec[0].vecRecord);
    EXPECT_EQ(-5, vec[1].word(0));
    EXPECT_EQ(0x12345678, vec[1].word(1));

    // The device's answer is the result.
    ctl::failNextIoctl(0x40046901ul, EIO);
    EXPECT_EQ(-1, static_cast<int32_t>(m_service->reportVinput(1, 1)));
    // A positive answer is handed on as it is and not turned into 0.
    ctl::returnNextIoctl(0x40046901ul, 5);
    EXPECT_EQ(5, static_cast<int32_t>(m_service->reportVinput(1, 1)));

    EXPECT_EQ(0, static_cast<int32_t>(m_service->closeVinput()));
    EXPECT_TRUE(ctl::openFiles(vin::kVinputPath).empty());
    EXPECT_EQ(-1, static_cast<int32_t>(m_service->reportVinput(1, 2)));
    EXPECT_EQ(0, static_cast<int32_t>(m_service->closeVinput())) << "closing a closed device";
}

TEST_F(DlnaService, SecondOpenClosesTheFirst) {
    ASSERT_EQ(0, static_cast<int32_t>(m_service->openVinput(vin::kVinputPath)));
    // Another spelling of the same path, which the service resolves before it opens the device.
    ASSERT_EQ(0, static_cast<int32_t>(m_service->openVinput("/dev/./vinput")));
    auto vecOpen = ctl::openFiles(vin::kVinputPath);
    // One open file after two opens means that the first was closed.
    ASSERT_EQ(1u, vecOpen.size());
    EXPECT_EQ(0, static_cast<int32_t>(m_service->reportVinput(3, 7)));
    ASSERT_EQ(1u, vin::events().size());
    EXPECT_EQ(vecOpen[0], vin::events()[0].s32Fd) << "reports go to the newest descriptor";

    // A path that cannot be resolved leaves the open device alone; one that resolves but
    // cannot be opened replaces it.
    EXPECT_EQ(-1, static_cast<int32_t>(m_service->openVinput("/dev/no-such-node")));
    EXPECT_EQ(1u, ctl::openFiles(vin::kVinputPath).size());
    // The path still resolves, so the service has closed the earlier descriptor by the time this
    // open fails.
    ctl::failNext(ctl::Op::Open, vin::kVinputPath, ENXIO);
    EXPECT_EQ(-1, static_cast<int32_t>(m_service->openVinput(vin::kVinputPath)));
    EXPECT_TRUE(ctl::openFiles(vin::kVinputPath).empty());
    EXPECT_EQ(-1, static_cast<int32_t>(m_service->reportVinput(3, 7)));

    // Real character devices are opened close-on-exec, and replaced without a leak.
    std::set<int> setBefore = fdsOf("/dev/null");
    ASSERT_EQ(0, static_cast<int32_t>(m_service->openVinput("/dev/null")));
    ASSERT_EQ(0, static_cast<int32_t>(m_service->openVinput("/dev/null")));
    std::set<int> setAfter = fdsOf("/dev/null");
    // Two opens add just one descriptor, so the second replaced the first.
    ASSERT_EQ(setBefore.size() + 1, setAfter.size());
    for (int fd : setAfter) {
        // The process may have had /dev/null open before the test, and those descriptors need not
        // carry the flags.
        if (setBefore.count(fd)) continue;
        // Close-on-exec belongs to the descriptor and is read with F_GETFD; O_NONBLOCK belongs to
        // the open file and is read with F_GETFL.
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << "fd " << fd;
        EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK) << "fd " << fd;
    }
    EXPECT_EQ(0, static_cast<int32_t>(m_service->closeVinput()));
    EXPECT_EQ(setBefore, fdsOf("/dev/null"));
}

// A character device whose open waits (as a line waiting for its carrier does) unless
// the open does not block.
struct SlowOpenDriver : public ::simkernel::SimDriver {
    std::atomic<bool> bWaited{false};
    int open(::simkernel::SimFile& file) override {
        // Remembers a blocking open in a flag, so the test does not have to measure time.
        if ((file.flags & O_NONBLOCK) == 0) {
            bWaited = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        return 0;
    }
};

TEST_F(DlnaService, OpenNeverWaitsOnASlowDevice) {
    const char kSlowPath[] = "/dev/slow_vinput";
    // The test keeps its own reference, so that it can read the flag after the open.
    auto driver = std::make_shared<SlowOpenDriver>();
    ::simkernel::registerDriver(kSlowPath, driver);
    EXPECT_EQ(0, static_cast<int32_t>(m_service->openVinput(kSlowPath)));
    EXPECT_FALSE(driver->bWaited.load()) << "a binder thread would wait in the open";
    // Closed before the driver is unregistered, while the device still exists.
    m_service->closeVinput();
    ::simkernel::unregisterDriver(kSlowPath);
}

// Only a path that resolves to a character device is opened.
TEST_F(DlnaService, OpenRefusesWhatIsNoCharacterDevice) {
    const std::string strDir = "/tmp/dlna_vinput";
    // The results of mkdir and mkfifo are not checked, because the directory and the pipe may
    // remain from an earlier run.
    mkdir(strDir.c_str(), 0700);
    { std::ofstream(strDir + "/file") << "x"; }
    mkfifo((strDir + "/fifo").c_str(), 0600);
    // symlink fails on a name that exists, so a link left by an earlier run is removed first.
    unlink((strDir + "/to-file").c_str());
    ASSERT_EQ(0, symlink((strDir + "/file").c_str(), (strDir + "/to-file").c_str()));
    unlink((strDir + "/to-null").c_str());
    ASSERT_EQ(0, symlink("/dev/null", (strDir + "/to-null").c_str()));

    struct Case {
        std::string strPath;
        int32_t s32Want;
    };
    // The path with a NUL is built with its length, 9 + 1 + 4 = 14; read as a C string it would be
    // just "/dev/null" and would open. The long one has 4097 characters, one over the limit. The
    // link to /dev/null is accepted because the check is made on the resolved path.
    const Case astCases[] = {
        {strDir + "/file", -1},
        {strDir + "/fifo", -1},  // would block an open for reading
        {strDir, -1},
        {strDir + "/to-file", -1},
        {strDir + "/missing", -1},
        {"", -1},
        {std::string("/dev/null\0/tmp", 14), -1},
        {"/" + std::string(4096, 'd'), -1},  // longer than 4096 characters
        {strDir + "/to-null", 0},
        {"/dev/../dev/null", 0},
        {vin::kVinputPath, 0},
    };
    for (const Case& c : astCases) {
        EXPECT_EQ(c.s32Want, static_cast<int32_t>(m_service->openVinput(c.strPath))) << c.strPath.substr(0, 60);
        // Closes after each case, so a device opened by one case is not still held in the next.
        m_service->closeVinput();
    }
    // The accepted paths send nothing either, since events leave only through reportVinput.
    EXPECT_TRUE(vin::events().empty()) << "nothing was sent to a refused path";
}

}  // namespace
