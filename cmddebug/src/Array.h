// The console's list wrapper: a list read by index from the front. An index past the end
// reads the last entry and an empty list an empty value, each logged as a warning.
#pragma once

#include <KvLog.h>

#include <cstddef>
#include <list>

namespace android {

template <typename T>
class Array {
public:
    Array() = default;
    virtual ~Array() = default;
    Array(const Array&) = default;
    Array& operator=(const Array&) = default;

    void Add(const T& value) { m_list.push_back(value); }
    void Clear() { m_list.clear(); }
    unsigned Size() const { return static_cast<unsigned>(m_list.size()); }
    bool Empty() const { return m_list.empty(); }

    // A copy of the entry: the empty value is made per call, never a reference to a
    // temporary, and a caller cannot change what later callers read.
    T operator[](int s32Index) const {
        if (m_list.empty()) {
            KvLog::PrintLog(ATV_LOG_WARN, "KvMW_Kv_cmd_pri", __FUNCTION__, __LINE__,
                            "kv_mw_array: remove pos:%d, m_list size is 0, operator fail, return null value",
                            s32Index);
            return T();
        }
        int s32Size = static_cast<int>(m_list.size());
        if (s32Index < 0 || s32Index >= s32Size) {
            KvLog::PrintLog(ATV_LOG_WARN, "KvMW_Kv_cmd_pri", __FUNCTION__, __LINE__,
                            "kv_mw_array: index:%d, arry max size:%d", s32Index, s32Size);
            s32Index = s32Size - 1;
        }
        auto it = m_list.begin();
        for (int i = 0; i < s32Index; ++i) ++it;
        return *it;
    }

    std::list<T> m_list;
};

}  // namespace android
