/*
 * Decodes a binder reply into text rows by running a format string over it again and again until
 * the bytes are used up. Fmt takes one letter at a time and calls the matching Parse method, which
 * reads the next value from the parcel and appends "tag:value" to the current row. Finished rows
 * collect in m_arrLines and reach stdout when Flush is called, so Fmt comes first. The parcel's
 * read position is the shared state: reading starts where it stands.
 */
#include "Printer.h"

#include <kv_safestr.h>
#include <utils/String16.h>
#include <utils/String8.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace android {

namespace {

const char* const kFrame = "===========================";
constexpr size_t kItemBytes = 256;

// strchr also finds the string's terminator, so '\0' has to be ruled out first.
bool isFmtLetter(char ch) { return ch != '\0' && strchr("DFSdfs", ch) != nullptr; }

// u32Tag must be below the number of tags; Fmt ensures this by cutting the format to the tag
// count.
void addItem(const Array<std::string>& arrTags, unsigned u32Tag, const char* pszText, std::string& strRow) {
    strRow += arrTags[static_cast<int>(u32Tag)];
    strRow += ':';
    strRow += pszText;
    strRow += '\t';
}

}  // namespace

// Only a reference is kept, so the parcel must outlive the printer.
Printer::Printer(const Parcel& reply) : m_reply(reply) {}

Printer::~Printer() { m_arrLines.Clear(); }

int Printer::Fmt(const char* pszFormat, const Array<std::string>& arrTags) {
    // Returning before the frames are added means that Flush has nothing to print for such a call.
    if (pszFormat == nullptr || pszFormat[0] == '\0' || arrTags.Empty()) return -1;
    size_t u32Letters = strlen(pszFormat);
    // With format "dd" and one tag, just the first "d" is used, so two integers give two rows.
    if (u32Letters > arrTags.Size()) u32Letters = arrTags.Size();
    std::string strRow;
    unsigned u32Tag = 0;
    int s32Ret = 0;
    while (m_reply.dataAvail() > 0) {
        size_t u32Before = m_reply.dataPosition();
        for (size_t i = 0; i < u32Letters; ++i) {
            char ch = pszFormat[i];
            if (!isFmtLetter(ch)) {
                printf("invalid fmt info!\n");
                // Rows already finished are dropped too, so a bad letter leaves no partial table.
                m_arrLines.Clear();
                return -1;
            }
            switch (ch) {
                case 'D': ParseIntegerfmt(KV_TRUE, u32Tag, arrTags, strRow); break;
                case 'd': ParseIntegerfmt(KV_FALSE, u32Tag, arrTags, strRow); break;
                case 'F': ParseDecimalfmt(KV_TRUE, u32Tag, arrTags, strRow); break;
                case 'f': ParseDecimalfmt(KV_FALSE, u32Tag, arrTags, strRow); break;
                case 'S': ParseStringfmt(KV_TRUE, u32Tag, arrTags, strRow); break;
                default: ParseStringfmt(KV_FALSE, u32Tag, arrTags, strRow); break;
            }
            // Moves on even when the value could not be read, so later values in the row keep
            // their own tags.
            u32Tag = static_cast<unsigned>(i + 1);
        }
        // A row that read nothing would repeat for ever: the rest makes no whole row.
        if (m_reply.dataPosition() == u32Before) {
            // A row that read something is kept even if incomplete. For "ds" with an integer and
            // two stray bytes, the row holds the integer; the next pass reads nothing and ends
            // here.
            s32Ret = -1;
            break;
        }
        m_arrLines.Add(strRow);
        strRow.clear();
        u32Tag = 0;
    }
    // The frames go on after the loop, so an empty reply still prints both of them.
    m_arrLines.m_list.push_front(kFrame);
    m_arrLines.Add(kFrame);
    if (s32Ret != 0) {
        char achLine[kItemBytes];
        snprintf(achLine, sizeof(achLine), "reply: %u bytes left unread",
                 static_cast<unsigned>(m_reply.dataAvail()));
        m_arrLines.Add(achLine);
    }
    return s32Ret;
}

int Printer::Flush() {
    while (!m_arrLines.Empty()) {
        printf("%s\n", m_arrLines.m_list.front().c_str());
        m_arrLines.m_list.pop_front();
    }
    fflush(stdout);
    return 0;
}

// A value that cannot be read (too few bytes left) adds no item and consumes nothing.
int Printer::ParseIntegerfmt(KV_BOOL bWide, unsigned& u32Tag, const Array<std::string>& arrTags, std::string& strRow) {
    char achText[kItemBytes] = {0};
    int s32Ret = 0;
    if (bWide) {
        int64_t s64Value = 0;
        if (m_reply.readInt64(&s64Value) != OK) return -1;
        // int64_t may be long or long long depending on the platform; the cast makes it match
        // "%lld".
        s32Ret = sprintf_s(achText, sizeof(achText), "%lld", static_cast<long long>(s64Value));
    } else {
        int32_t s32Value = 0;
        if (m_reply.readInt32(&s32Value) != OK) return -1;
        s32Ret = sprintf_s(achText, sizeof(achText), "%d", s32Value);
    }
    if (s32Ret < 0) {
        KvLog::PrintLog(ATV_LOG_ERROR, "KvMW_Kv_cmd_pri", __FUNCTION__, __LINE__, "sprintf_s failed, ret = %d", -1);
        return -1;
    }
    addItem(arrTags, u32Tag, achText, strRow);
    return 0;
}

int Printer::ParseDecimalfmt(KV_BOOL bDouble, unsigned& u32Tag, const Array<std::string>& arrTags, std::string& strRow) {
    char achText[kItemBytes] = {0};
    if (bDouble) {
        double dValue = 0;
        if (m_reply.readDouble(&dValue) != OK) return -1;
        // Pads to 16 characters, so 1.5 prints as eight blanks and "1.500000"; the float branch
        // does not pad.
        if (snprintf_s(achText, sizeof(achText), sizeof(achText) - 1, "%16.6lf", dValue) < 0) {
            KvLog::PrintLog(ATV_LOG_ERROR, "KvMW_Kv_cmd_pri", __FUNCTION__, __LINE__, "snprintf_s failed, ret = %d", -1);
            return -1;
        }
    } else {
        float fValue = 0;
        if (m_reply.readFloat(&fValue) != OK) return -1;
        // The largest float needs 39 digits before the point, 46 characters in all with the
        // fraction, so it fits the buffer.
        if (sprintf_s(achText, sizeof(achText), "%f", static_cast<double>(fValue)) < 0) {
            KvLog::PrintLog(ATV_LOG_ERROR, "KvMW_Kv_cmd_pri", __FUNCTION__, __LINE__, "sprintf_s failed, ret = %d", -1);
            return -1;
        }
    }
    addItem(arrTags, u32Tag, achText, strRow);
    return 0;
}

// The wide form consumes no bytes and adds no item, so a format of "S" alone ends in Fmt's check
// for a row without progress. Its message goes straight to stdout and so appears ahead of the
// rows.
int Printer::ParseStringfmt(KV_BOOL bWide, unsigned& u32Tag, const Array<std::string>& arrTags, std::string& strRow) {
    if (bWide) {
        printf("current is no support 'S' format\n");
        return 0;
    }
    String16 str16;
    status_t err = m_reply.readString16(&str16);
    // A null string is a value in its own right, not a failed read, so it gets an item.
    if (err == UNEXPECTED_NULL) {
        addItem(arrTags, u32Tag, "(null)", strRow);
        return 0;
    }
    if (err != OK) return -1;
    String8 str8(str16);
    addItem(arrTags, u32Tag, str8.string(), strRow);
    return 0;
}

}  // namespace android
