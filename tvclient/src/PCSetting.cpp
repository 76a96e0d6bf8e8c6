// PCSetting: each operation is one TV command, sent through the manager's request helpers.
#include <PCSetting.h>

#include <KvTVManager.h>

#include "FacadeSupport.h"

namespace android {

using namespace facade;

// Maps the PC picture adjustments to TV commands 0x4000 to 0x4008, each operation making one call
// on the manager and returning its result as is. After autoAdjust, each setter has an odd code and
// its getter the next one, as with 0x4005 and 0x4006 for the clock.
PCSetting::PCSetting(const sp<KvTVManager>& manager) : mManager(manager) {}

PCSetting::~PCSetting() { mManager.clear(); }

int PCSetting::autoAdjust() { return mManager->exeCmdSet(0x4000); }
int PCSetting::setHPosition(int s32Value) { return mManager->exeCmdSet(0x4001, s32Value); }
int PCSetting::getHPosition() { return mManager->exeCmdGet(0x4002); }
int PCSetting::setVPosition(int s32Value) { return mManager->exeCmdSet(0x4003, s32Value); }
int PCSetting::getVPosition() { return mManager->exeCmdGet(0x4004); }
int PCSetting::setClock(int s32Value) { return mManager->exeCmdSet(0x4005, s32Value); }
int PCSetting::getClock() { return mManager->exeCmdGet(0x4006); }
int PCSetting::setPhase(int s32Value) { return mManager->exeCmdSet(0x4007, s32Value); }
int PCSetting::getPhase() { return mManager->exeCmdGet(0x4008); }

// The strong reference p is taken before p.get(), so the object is alive when the pair reaches the
// manager, which keeps it only if both members are non-null.
TVFacadeRef<IPCSetting> createPCSetting(const sp<KvTVManager>& manager) {
    sp<PCSetting> p = new PCSetting(manager);
    return {p, p.get()};
}

}  // namespace android
