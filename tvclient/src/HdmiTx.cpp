// The HDMI output facade: one TV command per operation; the lists are drained payloads.
#include <HdmiTx.h>

#include <KvTVManager.h>

#include "FacadeSupport.h"

namespace android {

using facade::b2i;

// Sends HDMI output settings and queries as TV commands 0xA000 to 0xA009 through the manager,
// which creates this object on the first getHdmiTx and keeps it. Plain getters return the answer
// as the call's own result, while the three list getters share one helper that returns a status
// and delivers the values through a pointer.
TVFacadeRef<IHdmiTx> createHdmiTx(const sp<KvTVManager>& manager) {
    sp<HdmiTx> facade = new HdmiTx(manager);
    return {facade, facade.get()};
}

HdmiTx::HdmiTx(const sp<KvTVManager>& manager) : mManager(manager) {}

HdmiTx::~HdmiTx() { mManager.clear(); }

int HdmiTx::setTimmingFormat(int s32Value) { return mManager->exeCmdSet(0xA000, s32Value); }
int HdmiTx::getTimmingFormat() { return mManager->exeCmdGet(0xA001); }
int HdmiTx::setColorFormat(int s32Value) { return mManager->exeCmdSet(0xA003, s32Value); }
int HdmiTx::getColorFormat() { return mManager->exeCmdGet(0xA004); }
int HdmiTx::setHdmiFormat(int s32Value) { return mManager->exeCmdSet(0xA009, s32Value); }
int HdmiTx::setHdmiTxHdcp(bool bEnable, int s32Value) { return mManager->exeCmdSet(0xA007, b2i(bEnable), s32Value); }
bool HdmiTx::isHdmiTxConnected() { return mManager->exeCmdGet(0xA006) != 0; }

int HdmiTx::getList(int cmd, std::list<int>* plst) {
    if (plst == nullptr) return -1;
    Parcel out;
    if (mManager->exeCmdGet(cmd, out) != 0) return -1;
    // Reached only after a successful request, so on either -1 return the caller's list is as it
    // was.
    facade::appendDrained(out, plst);
    return 0;
}

int HdmiTx::getTimmingFormatList(std::list<int>* plstFormat) { return getList(0xA002, plstFormat); }
int HdmiTx::getColorFormatList(std::list<int>* plstFormat) { return getList(0xA005, plstFormat); }
int HdmiTx::getHdcpCapability(std::list<int>* plstCap) { return getList(0xA008, plstCap); }

}  // namespace android
