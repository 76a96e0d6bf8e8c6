// Test support of the picture, audio, source, system, 3D and PC facades: the real
// TV-middleware bridge with its simulated middleware, registered in this process as
// IHwtvmw "default", so that every request image is what the middleware recorded. The
// expected images are made with the byte builder below, which shares no code with the
// parcels.
#pragma once

#include <KvTVManager.h>
#include <TVTypes.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <list>
#include <string>
#include <vector>

namespace fatest {

// Little-endian int32 words.
std::string words(std::initializer_list<int32_t> list);
std::string i64(int64_t v);
// ASCII text as UTF-16 parcel text: int32 unit count, the units, a zero unit, zero bytes up
// to a multiple of 4.
std::string text16(const std::string& strAscii);

std::string show(int v);
std::string show(bool v);
std::string show(const char* psz);                    // "(null)" for null
std::string show(const std::list<int>& lst);          // "[1 2 3]"
std::string show(const std::vector<long long>& vec);  // "1 2 3"

// One operation: how it is called through the manager's facade getter, the request it
// must send, and its result for a success reply, a failure reply and a failed transport
// (no middleware service to be had: nothing is sent).
struct Case {
    std::string strName;
    std::function<std::string(android::ITVManager&)> fnCall;
    std::string strRequest;
    std::string strOkReply;
    std::string strOkResult;
    std::string strFailReply;
    std::string strFailResult;
    std::string strLostResult;
};

class FacadeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // The manager every case goes through; made once per process.
    static android::KvTVManager& manager();
    // Runs every case in its three phases.
    void run(const std::vector<Case>& vecCases);
    // Request images the middleware recorded since the last clear.
    static std::vector<std::string> requests();
    // The next request gets this reply.
    static void answer(const std::string& strReply);
    static void clear();
    // While set, no middleware service is found.
    static void loseService(bool bLost);
};

}  // namespace fatest
