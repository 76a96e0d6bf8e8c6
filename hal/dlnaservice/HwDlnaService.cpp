// The DLNA service (vendor.korvane.hardware.hwdlnaservice@1.0-impl).
#include "HwDlnaService.h"

#include "HwDlnaProc.h"

#define LOG_TAG "HwDlnaService"
#include <log/log.h>

#include <os/os_device.h>

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <cerrno>

namespace vendor {
namespace korvane {
namespace hardware {
namespace hwdlnaservice {
namespace V1_0 {
namespace implementation {

namespace {

// Opens the resolved path of the client's virtual-input device only when it is a
// character device, so that a client cannot make the service open (and send requests to)
// a file, a directory or a pipe. -1 when it is none or cannot be opened.
int openCharDevice(const char* pszReal) {
    struct stat stStat;
    if (os_stat(pszReal, &stStat) != 0 || !S_ISCHR(stStat.st_mode)) {
        ALOGE("openVinput: %s is not a character device", pszReal);
        return -1;
    }
    // Without blocking: a device that makes opens wait would hold a binder thread.
    int s32Fd = os_open(pszReal, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (s32Fd < 0) {
        ALOGE("openVinput: cannot open %s: %s", pszReal, strerror(errno));
        return -1;
    }
    if (os_fstat(s32Fd, &stStat) != 0 || !S_ISCHR(stStat.st_mode)) {
        // The node was replaced between the check and the open.
        ALOGE("openVinput: %s is not a character device", pszReal);
        os_close(s32Fd);
        return -1;
    }
    return s32Fd;
}

}  // namespace

HwDlnaService::HwDlnaService() {
    ALOGD("HwDlnaService bind Construct");
}

HwDlnaService::~HwDlnaService() {
    std::lock_guard<std::mutex> lock(m_mutexVinput);
    if (m_s32VinputFd >= 0) os_close(m_s32VinputFd);
    m_s32VinputFd = -1;
}

Return<int32_t> HwDlnaService::setProcDMCAction(const hidl_string& action, const hidl_string& extend) {
    return setProcDMCAction_extend(action.c_str(), extend.c_str());
}

Return<int32_t> HwDlnaService::setProcDMCActionAppend(const hidl_string& extend) {
    return setProcDMCActionAppend_extend(extend.c_str());
}

Return<int32_t> HwDlnaService::setProcURI(const hidl_string& uri) {
    return setProcURI_extend(uri.c_str());
}

Return<int32_t> HwDlnaService::setProcURIMetaData(const hidl_string& metadata) {
    return setProcURIMetaData_extend(metadata.c_str());
}

Return<int32_t> HwDlnaService::DlnaJavaSetProcValue(const hidl_string& key, const hidl_string& value,
                                                    const hidl_string& timer) {
    if (strstr(key.c_str(), "PlayerTimer") != nullptr) setKvPlayerTimer(value.c_str(), timer.c_str());
    return 0;
}

Return<int32_t> HwDlnaService::KV_Proc_Init() {
    return KV_Proc_Init_extend();
}

Return<int32_t> HwDlnaService::KV_Proc_DeInit() {
    return KV_Proc_DeInit_extend();
}

Return<int32_t> HwDlnaService::openVinput(const hidl_string& path) {
    if (path.size() > kVinputPathMax) {
        ALOGE("openVinput: path of %zu characters is too long", path.size());
        return -1;
    }
    if (strlen(path.c_str()) != path.size()) {
        ALOGE("openVinput: the path holds a NUL");
        return -1;
    }
    char* pszReal = os_realpath(path.c_str(), nullptr);
    if (pszReal == nullptr) {
        ALOGE("openVinput: cannot resolve %s: %s", path.c_str(), strerror(errno));
        return -1;
    }
    std::lock_guard<std::mutex> lock(m_mutexVinput);
    // The new device replaces the open one, also when it cannot be opened: close the
    // earlier descriptor first.
    if (m_s32VinputFd >= 0) {
        os_close(m_s32VinputFd);
        m_s32VinputFd = -1;
    }
    m_s32VinputFd = openCharDevice(pszReal);
    free(pszReal);
    return m_s32VinputFd >= 0 ? 0 : -1;
}

Return<int32_t> HwDlnaService::closeVinput() {
    std::lock_guard<std::mutex> lock(m_mutexVinput);
    if (m_s32VinputFd >= 0) {
        os_close(m_s32VinputFd);
        m_s32VinputFd = -1;
    }
    return 0;
}

Return<int32_t> HwDlnaService::reportVinput(int32_t value1, int32_t value2) {
    DLNA_VINPUT_EVENT_S stEvent = {value1, value2, 0, 0};
    std::lock_guard<std::mutex> lock(m_mutexVinput);
    if (m_s32VinputFd < 0) return -1;
    return os_ioctl(m_s32VinputFd, kVinputReportRequest, &stEvent);
}

extern "C" IHwDlnaService* HIDL_FETCH_IHwDlnaService(const char* /* name */) {
    return new HwDlnaService();
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace hwdlnaservice
}  // namespace hardware
}  // namespace korvane
}  // namespace vendor
