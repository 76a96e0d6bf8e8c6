// Shared helpers of the common library's tests.
#pragma once

#include <simkernel/sdk_control.h>
#include <simkernel/sim_control.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kvcommontest {

namespace ctl = simkernel::control;
namespace sdk = simkernel::sdk;

// Everything this process wrote to standard output while it lived.
class StdoutCapture {
public:
    StdoutCapture() {
        fflush(stdout);
        m_s32File = memfd_create("stdout", 0);
        m_s32Saved = dup(STDOUT_FILENO);
        dup2(m_s32File, STDOUT_FILENO);
    }
    ~StdoutCapture() { restore(); }
    std::string text() {
        restore();
        std::string str;
        char ac[4096];
        lseek(m_s32File, 0, SEEK_SET);
        ssize_t n;
        while ((n = read(m_s32File, ac, sizeof(ac))) > 0) str.append(ac, static_cast<size_t>(n));
        return str;
    }

private:
    void restore() {
        if (m_s32Saved < 0) return;
        fflush(stdout);
        dup2(m_s32Saved, STDOUT_FILENO);
        close(m_s32Saved);
        m_s32Saved = -1;
    }
    int m_s32File = -1;
    int m_s32Saved = -1;
};

inline size_t openCount(const std::string &strPath) { return ctl::openFiles(strPath).size(); }

// Journal entries of one path (and one request code, when given).
inline std::vector<ctl::Request> requests(const std::string &strPath, unsigned long ulCode = 0) {
    std::vector<ctl::Request> vec;
    for (auto &r : ctl::journal()) {
        if (r.path == strPath && r.op == ctl::Op::Ioctl && (ulCode == 0 || r.request == ulCode)) vec.push_back(r);
    }
    return vec;
}

template <typename T>
T recordOf(const std::vector<uint8_t> &vec) {
    T st{};
    EXPECT_EQ(vec.size(), sizeof(T));
    memcpy(&st, vec.data(), std::min(vec.size(), sizeof(T)));
    return st;
}

// A clean kernel and journal for every test; each test balances its own starts.
class KernelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctl::clearInjections();
        sdk::reset();
        ctl::clearJournal();
    }
    void TearDown() override { ctl::clearInjections(); }
};

}  // namespace kvcommontest
