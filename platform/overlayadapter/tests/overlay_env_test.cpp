// Reading what the adapter was asked from outside its process: KV_OVERLAY_JOURNAL names a
// file that gets one line per request, with the identity of each buffer descriptor.
#include <overlayadapter/overlay_control.h>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Queues one buffer with the journal file switched on, then reads that file back as an outside
// process would and compares the descriptor identity in it with the real one. The file is named
// through the environment, which main sets before any adapter call.
const char *const kJournal = "/tmp/overlay_journal.txt";

TEST(OverlayEnvironment, QueuedBufferIdentityReachesTheJournalFile) {
    native_handle_t *buffer = native_handle_create(1, 0);
    buffer->data[0] = memfd_create("buffer", MFD_CLOEXEC);
    // Taken while the descriptor is open; it is closed before the comparison.
    overlayadapter::control::FdIdentity id = overlayadapter::control::identify(buffer->data[0]);
    {
        OverlayAdapter adapter;
        int32_t fence = -1;
        ASSERT_EQ(adapter.QueueBuffer(buffer, fence), 0);
        ::close(fence);
    }
    native_handle_close(buffer);
    native_handle_delete(buffer);

    std::ifstream in(kJournal);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // One line each for Create, Queue and Destroy; the inner block ends the adapter before the
    // file is read.
    ASSERT_EQ(lines.size(), 3u);
    const std::string pid = std::to_string(getpid()) + " ";
    EXPECT_EQ(lines[0].rfind(pid + "adapter=1 Create result=0", 0), 0u) << lines[0];
    const std::string fd = " fd=" + std::to_string(id.fd) + ":" + std::to_string(id.dev) + ":" + std::to_string(id.ino);
    EXPECT_NE(lines[1].find("Queue result=0 buffer" + fd + " fence="), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("Destroy"), std::string::npos) << lines[2];
}

}  // namespace

int main(int argc, char **argv) {
    // Must precede the first library call, which reads the variable once.
    setenv("KV_OVERLAY_JOURNAL", kJournal, 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
