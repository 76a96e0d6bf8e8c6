// The simulated middleware's page server, driven through the page file as a console would.
#include <tvservice/TVService.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

using namespace android;

namespace {

const char* const kPage = "/data/vendor/.tv";

struct PageFile {
    explicit PageFile(const char* pszPath, off_t size = 4096) {
        int fd = open(pszPath, O_RDWR | O_CREAT | O_TRUNC, 0660);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(0, ftruncate(fd, size));
        pu8 = static_cast<uint8_t*>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        close(fd);
    }
    ~PageFile() { munmap(pu8, 4096); }
    void request(const std::string& strPayload, uint32_t u32Size) {
        memcpy(pu8 + 8, strPayload.data(), strPayload.size());
        memcpy(pu8 + 4, &u32Size, 4);
        __atomic_store_n(pu8, 0x01, __ATOMIC_RELEASE);
    }
    void request(const std::string& strPayload) { request(strPayload, static_cast<uint32_t>(strPayload.size())); }
    // The reply payload once replyReady is up; "<none>" after the time-out.
    std::string reply(int s32Ms = 10000) {
        for (int i = 0; i < s32Ms / 5; ++i) {
            if (__atomic_load_n(pu8, __ATOMIC_ACQUIRE) & 0x02) {
                uint32_t u32Size = 0;
                memcpy(&u32Size, pu8 + 4, 4);
                return std::string(reinterpret_cast<const char*>(pu8 + 8), u32Size);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return "<none>";
    }
    uint8_t* pu8 = nullptr;
};

std::string i32(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

}  // namespace

TEST(DebugPageServerTest, AnswersThroughTheSettingsModel) {
    unlink(kPage);
    sp<TVService> service = new TVService();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    struct stat st;
    EXPECT_NE(0, lstat(kPage, &st));  // the page file is the console's to make

    {
        PageFile page(kPage);
        page.request(i32(0x2007) + i32(1));  // getVolume of output 1
        EXPECT_EQ(i32(0) + i32(30), page.reply());
        page.request(i32(0x2006) + i32(1) + i32(45));
        EXPECT_EQ(i32(0), page.reply());
        page.request(i32(0x2007) + i32(1));
        EXPECT_EQ(i32(0) + i32(45), page.reply());
        page.request(i32(0x7777));  // no such command
        EXPECT_EQ(i32(-1), page.reply());
        page.request(i32(0x2007), 5000);  // a size beyond the page
        EXPECT_EQ(i32(-1), page.reply());
    }

    // A replaced file is served in its turn; a link in its place is not followed.
    unlink(kPage);
    PageFile target("/data/vendor/target");
    ASSERT_EQ(0, symlink("/data/vendor/target", kPage));
    target.request(i32(0x2007) + i32(1));
    EXPECT_EQ("<none>", target.reply(1500));
    unlink(kPage);

    // A file shorter than a page waits until it is a whole page.
    PageFile fresh(kPage, 100);
    fresh.request(i32(0x1003));
    EXPECT_EQ("<none>", fresh.reply(1000));
    ASSERT_EQ(0, truncate(kPage, 4096));
    EXPECT_EQ(i32(0) + i32(50), fresh.reply());
    service.clear();
}
