// Test control of libkvtvsupport's text reader; never included by the system's code.
#pragma once

#include <string>
#include <vector>

namespace android {
namespace kvfile_ctl {

// The paths that KvFile::Init was given, oldest first.
std::vector<std::string> opened();
// The next n RollBack calls of the process fail.
void failRollBack(int n);
void clear();

}  // namespace kvfile_ctl
}  // namespace android
