// libkvtvsupport: the middleware's text-file reader, row by row with one step back.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace android {

class KvFile {
public:
    KvFile();
    ~KvFile();
    KvFile(const KvFile&) = delete;
    KvFile& operator=(const KvFile&) = delete;

    // Reads the whole file (mode "r"; other modes are refused). 0, or -1 with the
    // input/output failure set.
    int Init(const char* pszPath, const char* pszMode);
    void Close();

    // Non-zero after a failed open or read.
    int GetIOExceptionStatus() const { return m_s32IOException; }
    // True for a file without content.
    bool IsEmpty() const { return m_bEmpty; }
    // True once every row was returned.
    bool IsEOF() const { return m_u32Next >= m_vecRows.size(); }
    // The next row without its line feed ("" past the end).
    std::string NextRow();
    // Steps back one row: 0, or -1 before the first row.
    int RollBack();

private:
    std::vector<std::string> m_vecRows;
    size_t m_u32Next = 0;
    int m_s32IOException = 0;
    bool m_bEmpty = true;
};

}  // namespace android
