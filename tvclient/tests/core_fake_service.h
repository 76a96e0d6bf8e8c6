// A TV-middleware HAL service of the test process, registered as IHwtvmw "default": it
// keeps every request it is given and answers with scripted replies or failures.
// Requests and replies are checked against images made by WireBytes, the tests' own
// byte builder (it shares no code with the parcels).
#pragma once

#include <vendor/korvane/hardware/hwtvmw/1.0/IHwtvmw.h>

#include <hidl/Status.h>

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

namespace kvtvtest {

// Little-endian wire images as the TV command protocol lays them out.
class WireBytes {
public:
    WireBytes& i32(int32_t v);
    WireBytes& i64(int64_t v);
    // UTF-16 text: int32 unit count, the units, a zero unit, zero bytes to a multiple of 4.
    WireBytes& text(const std::u16string& s);
    WireBytes& raw(const std::string& s);
    const std::string& str() const { return m_str; }
    operator std::string() const { return m_str; }

private:
    std::string m_str;
};
std::string words(std::initializer_list<int32_t> list);

struct FakeAnswer {
    enum Kind { kReply, kNoCallback, kFail } enKind = kReply;
    std::string strReply;
    ::android::hardware::Status stStatus;
};

class FakeTvmw : public ::vendor::korvane::hardware::hwtvmw::V1_0::IHwtvmw {
public:
    ::android::hardware::Return<void> hwInvoke(const ::android::hardware::hidl_string& request,
                                               hwInvoke_cb cb) override;
    ::android::hardware::Return<int32_t> hwRegistCallback(
        const ::android::sp<::vendor::korvane::hardware::hwtvmw::V1_0::IHwtvmwCallback>& callback) override;
    ::android::hardware::Return<void> getCapBuffer(uint32_t id, getCapBuffer_cb cb) override;

    // Scripted answers go to the next requests in order; then the default reply.
    void push(const FakeAnswer& stAnswer);
    void pushReply(const std::string& strReply) { push({FakeAnswer::kReply, strReply, {}}); }
    void setDefaultReply(const std::string& strReply);
    std::vector<std::string> requests();
    void clear();  // requests, scripted answers; the default reply becomes status 0, value 0

private:
    std::mutex m_mutex;
    std::vector<std::string> m_vecRequests;
    std::deque<FakeAnswer> m_queAnswers;
    std::string m_strDefault = std::string(8, '\0');
};

// The process's fake, registered as "default" on first use.
FakeTvmw& fakeService();

}  // namespace kvtvtest
