/*
 * Builds expected parcel bytes and result texts, and drives table cases against a simulated
 * middleware living in the same process. The suite set-up registers that service once; run() then
 * takes a case through a success reply, a failure reply and a lost service, comparing the returned
 * text and the recorded requests. The journal, the queued answers and the service-failure switch
 * are shared by the whole process, so each phase clears them before queuing its own answer, and
 * the switch has to be put back after use.
 */
#include "facades_a_support.h"

#include <Hwtvmw.h>

#include <hidl/test/HidlTestControl.h>
#include <tvservice/TVServiceControl.h>

#include <sstream>

namespace tvctl = ::android::tvservice_ctl;
using ::vendor::korvane::hardware::hwtvmw::V1_0::IHwtvmw;
using ::vendor::korvane::hardware::hwtvmw::V1_0::implementation::HIDL_FETCH_IHwtvmw;

namespace fatest {

std::string words(std::initializer_list<int32_t> list) {
    std::string out;
    for (int32_t v : list) {
        // Bytes are cut out by shifting, so the image does not depend on the host's byte order:
        // 0x7000 gives 00 70 00 00 and -1 gives four FF bytes.
        uint32_t u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
    }
    return out;
}

std::string i64(int64_t v) {
    std::string out;
    uint64_t u = static_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
    return out;
}

std::string text16(const std::string& strAscii) {
    std::string out = words({static_cast<int32_t>(strAscii.size())});
    for (char c : strAscii) {
        out.push_back(c);
        out.push_back('\0');
    }
    // The closing zero unit is not part of the count. "sn" takes 4 + 4 + 2 = 10 bytes and is
    // padded to 12.
    out.append(2, '\0');
    while (out.size() % 4 != 0) out.push_back('\0');
    return out;
}

std::string show(int v) { return std::to_string(v); }
std::string show(bool v) { return v ? "true" : "false"; }
std::string show(const char* psz) { return psz == nullptr ? "(null)" : psz; }
std::string show(const std::list<int>& lst) {
    std::string out = "[";
    for (int v : lst) out += (out.size() > 1 ? " " : "") + std::to_string(v);
    return out + "]";
}
std::string show(const std::vector<long long>& vec) {
    std::string out;
    for (long long v : vec) out += (out.empty() ? "" : " ") + std::to_string(v);
    return out;
}

void FacadeTest::SetUpTestSuite() {
    static android::sp<IHwtvmw> s_service = [] {
        android::sp<IHwtvmw> service = HIDL_FETCH_IHwtvmw("default");
        EXPECT_NE(nullptr, service.get());
        if (service != nullptr) {
            EXPECT_EQ(::android::OK, service->registerAsService("default"));
        }
        return service;
    }();
    ASSERT_NE(nullptr, s_service.get());
}

void FacadeTest::SetUp() { clear(); }
void FacadeTest::TearDown() {
    // Restores the service even if a test ended while it was lost; otherwise the next test would
    // start without one.
    loseService(false);
    clear();
}

android::KvTVManager& FacadeTest::manager() {
    // Kept for the process, as the process-wide manager would be.
    static android::KvTVManager* s_pManager = [] {
        android::KvTVManager* p = new android::KvTVManager();
        // This strong reference is not released, so a temporary sp to the manager cannot drop the
        // count to zero and delete it.
        p->incStrong(nullptr);
        return p;
    }();
    return *s_pManager;
}

std::vector<std::string> FacadeTest::requests() {
    std::vector<std::string> out;
    for (const auto& e : tvctl::journal()) {
        if (e.enKind == tvctl::EventKind::kInvoke) out.push_back(e.strBytes);
    }
    return out;
}

void FacadeTest::answer(const std::string& strReply) {
    tvctl::Answer stAnswer;
    stAnswer.strReply = strReply;
    tvctl::pushAnswer(stAnswer);
}

void FacadeTest::clear() { tvctl::clear(); }

void FacadeTest::loseService(bool bLost) { kv::hidltest::setServiceFailure(bLost, ::android::OK); }

void FacadeTest::run(const std::vector<Case>& vecCases) {
    for (const Case& c : vecCases) {
        SCOPED_TRACE(c.strName);
        clear();
        answer(c.strOkReply);
        EXPECT_EQ(c.strOkResult, c.fnCall(manager())) << "success reply";
        EXPECT_EQ(std::vector<std::string>{c.strRequest}, requests()) << "request image";

        clear();
        answer(c.strFailReply);
        EXPECT_EQ(c.strFailResult, c.fnCall(manager())) << "failure status";
        EXPECT_EQ(1u, requests().size());

        clear();
        loseService(true);
        EXPECT_EQ(c.strLostResult, c.fnCall(manager())) << "failed transport";
        loseService(false);
        EXPECT_TRUE(requests().empty()) << "sent without a service";
    }
}

}  // namespace fatest
