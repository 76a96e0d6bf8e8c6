// android::ICusEx / CusEx: the customer extension facade (0xF101, 0xF102).
#pragma once

#include <TVTypes.h>

#include <utils/RefBase.h>
#include <utils/StrongPointer.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

namespace android {

class KvTVManager;

// Slot order is part of the library's interface: never reorder.
class ICusEx : public virtual RefBase {
public:
    virtual bool cus_set_xxx(int s32Value) = 0;  // 0xF101
    virtual int cus_get_xxx() = 0;  // 0xF102
    virtual ~ICusEx() {}
};

class CusEx : public ICusEx {
public:
    explicit CusEx(const sp<KvTVManager>& manager);

    bool cus_set_xxx(int s32Value) override;  // 0xF101
    int cus_get_xxx() override;  // 0xF102
    ~CusEx() override;

private:
    sp<KvTVManager> mManager;
};

}  // namespace android
