// The customer extension facade: one customer setting and one customer value.
#include <CusEx.h>

#include <KvTVManager.h>

#include "FacadeSupport.h"

namespace android {

using facade::b2i;

TVFacadeRef<ICusEx> createCusEx(const sp<KvTVManager>& manager) {
    sp<CusEx> facade = new CusEx(manager);
    return {facade, facade.get()};
}

CusEx::CusEx(const sp<KvTVManager>& manager) : mManager(manager) {}

CusEx::~CusEx() { mManager.clear(); }

int CusEx::cus_get_xxx() { return mManager->exeCmdGet(0xF102); }

// True unless the middleware accepted the value with status 0.
bool CusEx::cus_set_xxx(int s32Value) { return mManager->exeCmdSet(0xF101, s32Value) != 0; }

}  // namespace android
