/*
 * Stands in for the TV middleware inside the test process and builds the byte images its traffic
 * is compared with. A test queues answers or sets a default; hwInvoke then records the request and
 * uses up the front answer, or falls back to the default when the queue is empty. One mutex guards
 * the recorded requests, the queue and the default, since requests can come from several threads.
 * The service is a single process-wide object, so a test calls clear to drop what an earlier one
 * left.
 */
#include "core_fake_service.h"

#include <gtest/gtest.h>

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using ::android::hardware::Void;

namespace kvtvtest {

WireBytes& WireBytes::i32(int32_t v) {
    // Shifting an unsigned copy keeps the byte order fixed whatever the host's: 0x1002 gives 02 10
    // 00 00, and -1 gives four ff bytes.
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) m_str.push_back(static_cast<char>((u >> (8 * i)) & 0xff));
    return *this;
}

WireBytes& WireBytes::i64(int64_t v) {
    uint64_t u = static_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i) m_str.push_back(static_cast<char>((u >> (8 * i)) & 0xff));
    return *this;
}

WireBytes& WireBytes::text(const std::u16string& s) {
    i32(static_cast<int32_t>(s.size()));
    for (char16_t c : s) {
        m_str.push_back(static_cast<char>(c & 0xff));
        m_str.push_back(static_cast<char>(c >> 8));
    }
    // The zero unit goes in before the padding, and the padding counts from the start of the
    // image. After a 4-byte command id, "logo" adds 4 + 8 + 2 bytes, making 18, so two more zeros
    // bring it to 20; "abc" ends at 16 and needs none.
    m_str.append(2, '\0');
    while (m_str.size() % 4) m_str.push_back('\0');
    return *this;
}

WireBytes& WireBytes::raw(const std::string& s) {
    m_str += s;
    return *this;
}

std::string words(std::initializer_list<int32_t> list) {
    WireBytes b;
    for (int32_t v : list) b.i32(v);
    return b;
}

Return<void> FakeTvmw::hwInvoke(const hidl_string& request, hwInvoke_cb cb) {
    FakeAnswer stAnswer;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // Built with the size, since a request holds zero bytes and would otherwise stop at the
        // first one.
        m_vecRequests.emplace_back(request.c_str(), request.size());
        if (m_queAnswers.empty()) {
            stAnswer.strReply = m_strDefault;
        } else {
            stAnswer = m_queAnswers.front();
            m_queAnswers.pop_front();
        }
    }
    // The answer was copied out under the lock, which is free again here, so the callback may call
    // push or requests without blocking on it.
    switch (stAnswer.enKind) {
        case FakeAnswer::kReply:
            cb(hidl_string(stAnswer.strReply.data(), stAnswer.strReply.size()));
            return Void();
        case FakeAnswer::kNoCallback:
            return Void();
        case FakeAnswer::kFail:
            // As a failing transport would: the callback is never reached.
            return stAnswer.stStatus;
    }
    return Void();
}

Return<int32_t> FakeTvmw::hwRegistCallback(
    const sp<::vendor::korvane::hardware::hwtvmw::V1_0::IHwtvmwCallback>& /*callback*/) {
    return 0;
}

Return<void> FakeTvmw::getCapBuffer(uint32_t /*id*/, getCapBuffer_cb /*cb*/) { return Void(); }

void FakeTvmw::push(const FakeAnswer& stAnswer) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_queAnswers.push_back(stAnswer);
}

void FakeTvmw::setDefaultReply(const std::string& strReply) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_strDefault = strReply;
}

std::vector<std::string> FakeTvmw::requests() {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_vecRequests;
}

void FakeTvmw::clear() {
    std::lock_guard<std::mutex> g(m_mutex);
    m_vecRequests.clear();
    m_queAnswers.clear();
    m_strDefault = std::string(8, '\0');
}

FakeTvmw& fakeService() {
    // A function-local static is set up once even when threads arrive together, so the
    // registration runs a single time.
    static sp<FakeTvmw> s_service = [] {
        sp<FakeTvmw> p = new FakeTvmw;
        EXPECT_EQ(::android::OK, p->registerAsService("default"));
        return p;
    }();
    return *s_service;
}

}  // namespace kvtvtest
