// Video3D: each operation is one TV command, sent through the manager's request helpers.
#include <Video3D.h>

#include <KvTVManager.h>

#include "FacadeSupport.h"

namespace android {

using namespace facade;

Video3D::Video3D(const sp<KvTVManager>& manager) : mManager(manager) {}

Video3D::~Video3D() { mManager.clear(); }

bool Video3D::is3dEnable() { return mManager->exeCmdGet(0x300A) != 0; }
// The mode's two ids sit side by side, the even one to set and the next one to read: set3dMode
// sends 0x3000 and get3dMode 0x3001. The pairs below keep that order up to 0x3008 and 0x3009, so a
// swapped id would send a read under the setter's command.
int Video3D::get3dMode() { return mManager->exeCmdGet(0x3001); }
int Video3D::set3dMode(int s32Value) { return mManager->exeCmdSet(0x3000, s32Value); }
bool Video3D::getSwitchLR() { return mManager->exeCmdGet(0x3003) != 0; }
int Video3D::switchLR(bool bEnable) { return mManager->exeCmdSet(0x3002, b2i(bEnable)); }
int Video3D::getDepth() { return mManager->exeCmdGet(0x3005); }
int Video3D::setDepth(int s32Value) { return mManager->exeCmdSet(0x3004, s32Value); }
int Video3D::getView() { return mManager->exeCmdGet(0x3007); }
int Video3D::setView(int s32Value) { return mManager->exeCmdSet(0x3006, s32Value); }
bool Video3D::get3dto2d() { return mManager->exeCmdGet(0x3009) != 0; }
int Video3D::set3dto2d(int s32Value) { return mManager->exeCmdSet(0x3008, s32Value); }

TVFacadeRef<IVideo3D> createVideo3D(const sp<KvTVManager>& manager) {
    sp<Video3D> p = new Video3D(manager);
    // The strong reference goes out together with the plain interface pointer; without it p would
    // be the last owner and the object would die as this function returns.
    return {p, p.get()};
}

}  // namespace android
