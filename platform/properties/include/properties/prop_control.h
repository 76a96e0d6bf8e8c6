// Test control of the property store (tests and tools only; the system's code never
// includes this). The store and its journal are shared by all processes of one device
// run, so a test reads here what another process of the run wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvprop {

// One property_set/SetProperty call, accepted or not, in the order they were made.
struct JournalEntry {
    uint32_t u32Seq;  // 1, 2, 3 ... for the run
    int32_t s32Pid;   // writer's pid (in the device's pid namespace)
    std::string strWho;    // writer's program name (at most 15 characters)
    std::string strName;   // as asked, whole (a refused name over 255 characters: its first 255)
    std::string strValue;  // as asked (cut to 91 characters)
    int32_t s32Result;     // 0 done (ctl.*: recorded only), else -errno: EINVAL bad name or
                           // value, EROFS ro.* already set, ENOSPC store full, injected errno
};

std::vector<JournalEntry> journal();                     // every write of the run
std::vector<JournalEntry> journalSince(uint32_t u32Seq);  // writes with a sequence above u32Seq
uint32_t lastSeq();                                       // 0 when nothing was written

// Make the next s32Count sets of `name` (in any process of the run) fail with s32Errno:
// property_set returns -1 and the journal records -s32Errno. s32Count 0 removes it.
// At most 8 names at a time; false when no slot is free or the store is unusable.
bool failNextSets(const std::string &strName, int32_t s32Count, int32_t s32Errno);

// A factory-fresh device: no properties, an empty journal (sequence from 1 again), no
// injected failures, and the persist.* files under /data/property removed.
bool reset();

}  // namespace kvprop
