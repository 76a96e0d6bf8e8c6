// Test control of libkvtvsupport's logger; never included by the system's code.
// Every KvLog::PrintLog call of the process is journaled, written or not.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace android {
namespace kvlog_ctl {

struct Entry {
    int32_t s32Prio = 0;
    std::string strTag;
    std::string strFunction;
    uint32_t u32Line = 0;
    std::string strText;  // the formatted text ("" when formatting failed)
};

std::vector<Entry> journal();
void clear();
// True when a journaled entry has this tag ("" any) and its text contains strText.
bool contains(const std::string& strTag, const std::string& strText);

}  // namespace kvlog_ctl
}  // namespace android
