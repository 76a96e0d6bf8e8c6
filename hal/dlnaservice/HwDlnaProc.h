// The DLNA service's proc module: the renderer's texts, kept for the whole process, and
// their entries in the proc directory "kvdlna" of the common system library.
#pragma once

#include <stdint.h>

#include <cstddef>

namespace vendor {
namespace korvane {
namespace hardware {
namespace hwdlnaservice {
namespace V1_0 {
namespace implementation {

// Records of the texts, as the entries show them. Longer texts are cut.
struct DLNA_DMC_ACTION_S {
    char szAction[32];  // at most 31 characters
    char szExtend[16];  // at most 15
};
struct DLNA_PLAYER_MARK_S {
    char szMark[32];
    char szTimer[16];
};
struct DLNA_PLAYER_URL_S {
    char szUrl[512];
    char szTimer[16];
};
static_assert(sizeof(DLNA_DMC_ACTION_S) == 48 && offsetof(DLNA_DMC_ACTION_S, szExtend) == 32, "action record");
static_assert(sizeof(DLNA_PLAYER_MARK_S) == 48 && offsetof(DLNA_PLAYER_MARK_S, szTimer) == 32, "player mark");
static_assert(sizeof(DLNA_PLAYER_URL_S) == 528 && offsetof(DLNA_PLAYER_URL_S, szTimer) == 512, "player url");

constexpr size_t kDlnaUriMax = 1024;   // characters of the URI and of its metadata
constexpr size_t kDlnaRingSlots = 10;  // controller actions and player marks kept

// Each returns 0 (failures are logged); pszExtend may be null.
int KV_Proc_Init_extend(void);
int KV_Proc_DeInit_extend(void);
int setProcDMCAction_extend(const char* pszAction, const char* pszExtend);
int setProcDMCActionAppend_extend(const char* pszText);
int setProcURI_extend(const char* pszUri);
int setProcURIMetaData_extend(const char* pszMetaData);
// 0, or -1 when a text could not be written.
int setKvPlayerTimer(const char* pszValue, const char* pszTimer);

}  // namespace implementation
}  // namespace V1_0
}  // namespace hwdlnaservice
}  // namespace hardware
}  // namespace korvane
}  // namespace vendor
