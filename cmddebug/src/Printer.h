// The reply printer: rows of "tag:value\t" items, one row per repetition of the print
// format, between two frame lines.
#pragma once

#include "Array.h"

#include <KvTypes.h>
#include <binder/Parcel.h>

#include <string>

namespace android {

class Printer {
public:
    explicit Printer(const Parcel& reply);
    ~Printer();

    // 0 when the reply was formatted; -1 for a missing or empty format, no tags, a letter
    // outside the table, or a reply whose last bytes make no whole row.
    int Fmt(const char* pszFormat, const Array<std::string>& arrTags);
    int Flush();

    int ParseIntegerfmt(KV_BOOL bWide, unsigned& u32Tag, const Array<std::string>& arrTags, std::string& strRow);
    int ParseDecimalfmt(KV_BOOL bDouble, unsigned& u32Tag, const Array<std::string>& arrTags, std::string& strRow);
    int ParseStringfmt(KV_BOOL bWide, unsigned& u32Tag, const Array<std::string>& arrTags, std::string& strRow);

private:
    const Parcel& m_reply;
    Array<std::string> m_arrLines;
};

}  // namespace android
