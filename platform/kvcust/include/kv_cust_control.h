// Test control of libkvcust; never included by the system's code.
#pragma once

#include <string>
#include <vector>

namespace kvcust_ctl {

// Searches strRoot (a directory) alone in place of the device's roots; "" goes back to them.
void setRoot(const std::string& strRoot);
// The names asked for, oldest first.
std::vector<std::string> asked();
void clear();

}  // namespace kvcust_ctl
