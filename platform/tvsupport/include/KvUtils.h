// libkvtvsupport: small text helpers.
#pragma once

namespace android {

// True for null, the empty text, and a text of blanks and the characters 9 to 13 only.
bool IsBlank(const char* pszText);

}  // namespace android
