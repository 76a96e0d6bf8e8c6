// /dev/mtd/mtd0 on the host: the MTD character device of the SPI flash chip mtd0.
//
// The chip's flash is its block device, which the host device keeps as a regular file
// (/dev/block/mtd0, made by whoever sets the chip up), so what an erase clears is what
// reads of the block device then see. Only the erase request (MEMERASE64) is served: it
// is all the system asks of the MTD device. Erases run one at a time under the driver's
// lock.
#include <simkernel/sim_driver.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <mtd/mtd-abi.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

static_assert(sizeof(struct erase_info_user64) == 16, "MEMERASE64 record");
static_assert(offsetof(struct erase_info_user64, length) == 8, "MEMERASE64 record");

namespace {

constexpr uint64_t kEraseSize = 0x10000;  // one erase block of the SPI flash

class MtdDriver : public simkernel::SimDriver {
public:
    explicit MtdDriver(std::string strFlash = "/dev/block/mtd0") : m_strFlash(std::move(strFlash)) {}

    // A node whose chip is not there has no device behind it.
    int open(simkernel::SimFile &) override {
        struct stat st;
        if (::stat(m_strFlash.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -ENXIO;
        return 0;
    }

    long ioctl(simkernel::SimFile &file, unsigned long ulReq, void *pArg) override {
        if (ulReq != MEMERASE64) return -ENOTTY;
        if (pArg == nullptr) return -EFAULT;
        if ((file.flags & O_ACCMODE) == O_RDONLY) return -EPERM;
        struct erase_info_user64 stErase;
        memcpy(&stErase, pArg, sizeof(stErase));
        std::lock_guard<std::mutex> lock(m_mutex);
        return erase(stErase.start, stErase.length);
    }

private:
    long erase(uint64_t u64Start, uint64_t u64Len) {
        int s32Fd = ::open(m_strFlash.c_str(), O_WRONLY | O_CLOEXEC | O_LARGEFILE);
        if (s32Fd < 0) return -EIO;
        struct stat st;
        long lRet = 0;
        if (fstat(s32Fd, &st) != 0) {
            lRet = -EIO;
        } else {
            uint64_t u64Size = static_cast<uint64_t>(st.st_size);
            // As the kernel's MTD layer: whole blocks within the chip.
            if (u64Start > u64Size || u64Len > u64Size - u64Start || u64Start % kEraseSize != 0 ||
                u64Len % kEraseSize != 0) {
                lRet = -EINVAL;
            }
        }
        static char s_acOnes[kEraseSize];
        static std::once_flag s_once;
        std::call_once(s_once, [] { memset(s_acOnes, 0xff, sizeof(s_acOnes)); });
        for (uint64_t u64Done = 0; lRet == 0 && u64Done < u64Len; u64Done += kEraseSize) {
            if (pwrite64(s32Fd, s_acOnes, kEraseSize, static_cast<off64_t>(u64Start + u64Done)) !=
                static_cast<ssize_t>(kEraseSize)) {
                lRet = -EIO;
            }
        }
        ::close(s32Fd);
        return lRet;
    }

    std::mutex m_mutex;
    const std::string m_strFlash;
};

}  // namespace

SIMKERNEL_REGISTER_DRIVER("/dev/mtd/mtd0", MtdDriver);
