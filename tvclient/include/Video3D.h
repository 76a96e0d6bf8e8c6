// android::IVideo3D / Video3D, the 3D video facade: 3D state and mode, left-right swap, depth,
// view and 3D-to-2D conversion. Every operation is one TV command (0x3000-0x300A).
//
// A failed request gives -1, or true for truth values.
#pragma once

#include <utils/RefBase.h>
#include <utils/StrongPointer.h>

#include <cstdint>

namespace android {

class KvTVManager;

// Slot order is part of the library's interface to other programs: never reorder.
class IVideo3D : public virtual RefBase {
public:
    virtual bool is3dEnable() = 0;            // 0x300A
    virtual int get3dMode() = 0;              // 0x3001
    virtual int set3dMode(int s32Value) = 0;  // 0x3000
    virtual bool getSwitchLR() = 0;           // 0x3003
    virtual int switchLR(bool bEnable) = 0;   // 0x3002
    virtual int getDepth() = 0;               // 0x3005
    virtual int setDepth(int s32Value) = 0;   // 0x3004
    virtual int getView() = 0;                // 0x3007
    virtual int setView(int s32Value) = 0;    // 0x3006
    virtual bool get3dto2d() = 0;             // 0x3009
    virtual int set3dto2d(int s32Value) = 0;  // 0x3008
    virtual ~IVideo3D() {}
};

class Video3D : public IVideo3D {
public:
    explicit Video3D(const sp<KvTVManager>& manager);

    bool is3dEnable() override;
    int get3dMode() override;
    int set3dMode(int s32Value) override;
    bool getSwitchLR() override;
    int switchLR(bool bEnable) override;
    int getDepth() override;
    int setDepth(int s32Value) override;
    int getView() override;
    int setView(int s32Value) override;
    bool get3dto2d() override;
    int set3dto2d(int s32Value) override;
    ~Video3D() override;

private:
    sp<KvTVManager> mManager;
};

}  // namespace android
