// The device log: every log line of every process of one device run, in one file that
// the device's logger appends to and kvlogcat reads (host side only; the system's code
// logs through liblog and never includes this).
//
// /dev/kvlog/device.log holds one record per line of a message:
//   SEC.NSEC<TAB>PID<TAB>TID<TAB>PRIO<TAB>TAG<TAB>TEXT<LF>
// SEC.NSEC the wall-clock time (NSEC 9 digits), PRIO the liblog priority as one digit
// (2 verbose .. 7 fatal). A message of several lines gives one record per line; tabs and
// newlines in a tag, and tabs in a text, become spaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvlog {

constexpr const char kDeviceLogPath[] = "/dev/kvlog/device.log";
// Past this size the log takes no more records, so a runaway writer cannot fill the host.
constexpr size_t kDeviceLogMaxBytes = 64u << 20;

struct Record {
    int64_t s64Sec;
    int32_t s32Nsec;
    int32_t s32Pid;
    int32_t s32Tid;
    int32_t s32Prio;
    std::string strTag;
    std::string strText;
};

// Parses one line (without its LF); false when it is not a record.
bool parseRecord(const std::string &strLine, Record *pstOut);

}  // namespace kvlog
