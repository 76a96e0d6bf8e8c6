/*
 * Turns one line of the device log into a Record or rejects it. parseRecord cuts five tab-ended
 * fields off the front, one call of field after another on a shared position, so the order of the
 * calls is the order of the columns. What is left becomes the text, and number then checks each
 * numeric field against its range.
 */
#include <kvlog/device_log.h>

#include <cerrno>
#include <cstdlib>

namespace kvlog {

namespace {

bool field(const std::string &strLine, size_t *pszPos, std::string *pstrOut) {
    size_t szTab = strLine.find('\t', *pszPos);
    if (szTab == std::string::npos) return false;
    *pstrOut = strLine.substr(*pszPos, szTab - *pszPos);
    *pszPos = szTab + 1;
    return true;
}

bool number(const std::string &strText, long long llMin, long long llMax, long long *pllOut) {
    if (strText.empty()) return false;
    char *pszEnd = nullptr;
    // strtoll signals overflow through errno and does not reset it on success, so an old value
    // must be cleared first.
    errno = 0;
    long long llVal = strtoll(strText.c_str(), &pszEnd, 10);
    if (errno != 0 || *pszEnd != '\0' || llVal < llMin || llVal > llMax) return false;
    *pllOut = llVal;
    return true;
}

}  // namespace

bool parseRecord(const std::string &strLine, Record *pstOut) {
    size_t szPos = 0;
    std::string strTime, strPid, strTid, strPrio;
    if (!field(strLine, &szPos, &strTime) || !field(strLine, &szPos, &strPid) || !field(strLine, &szPos, &strTid) ||
        !field(strLine, &szPos, &strPrio) || !field(strLine, &szPos, &pstOut->strTag)) {
        return false;
    }
    // The text may be empty. The tag and text are stored before the numbers are checked, so a
    // caller must not use pstOut after false.
    pstOut->strText = strLine.substr(szPos);
    size_t szDot = strTime.find('.');
    long long llSec = 0, llNsec = 0, llPid = 0, llTid = 0, llPrio = 0;
    if (szDot == std::string::npos || !number(strTime.substr(0, szDot), 0, INT64_MAX, &llSec) ||
        !number(strTime.substr(szDot + 1), 0, 999999999, &llNsec) || !number(strPid, 0, INT32_MAX, &llPid) ||
        !number(strTid, 0, INT32_MAX, &llTid) || !number(strPrio, 0, 9, &llPrio)) {
        return false;
    }
    pstOut->s64Sec = llSec;
    pstOut->s32Nsec = static_cast<int32_t>(llNsec);
    pstOut->s32Pid = static_cast<int32_t>(llPid);
    pstOut->s32Tid = static_cast<int32_t>(llTid);
    pstOut->s32Prio = static_cast<int32_t>(llPrio);
    return true;
}

}  // namespace kvlog
