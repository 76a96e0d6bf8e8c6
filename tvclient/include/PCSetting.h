// android::IPCSetting / PCSetting, the PC adjustment facade: automatic adjustment and the
// position, clock and phase of a PC input. Every operation is one TV command (0x4000-0x4008).
//
// A failed request gives -1, or true for truth values.
#pragma once

#include <utils/RefBase.h>
#include <utils/StrongPointer.h>

#include <cstdint>

namespace android {

class KvTVManager;

// Slot order is part of the library's interface to other programs: never reorder.
class IPCSetting : public virtual RefBase {
public:
    virtual int autoAdjust() = 0;                // 0x4000
    virtual int setHPosition(int s32Value) = 0;  // 0x4001
    virtual int getHPosition() = 0;              // 0x4002
    virtual int setVPosition(int s32Value) = 0;  // 0x4003
    virtual int getVPosition() = 0;              // 0x4004
    virtual int setClock(int s32Value) = 0;      // 0x4005
    virtual int getClock() = 0;                  // 0x4006
    virtual int setPhase(int s32Value) = 0;      // 0x4007
    virtual int getPhase() = 0;                  // 0x4008
    virtual ~IPCSetting() {}
};

class PCSetting : public IPCSetting {
public:
    explicit PCSetting(const sp<KvTVManager>& manager);

    int autoAdjust() override;
    int setHPosition(int s32Value) override;
    int getHPosition() override;
    int setVPosition(int s32Value) override;
    int getVPosition() override;
    int setClock(int s32Value) override;
    int getClock() override;
    int setPhase(int s32Value) override;
    int getPhase() override;
    ~PCSetting() override;

private:
    sp<KvTVManager> mManager;
};

}  // namespace android
