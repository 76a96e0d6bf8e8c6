// android::IHdmiTx / HdmiTx: the HDMI output facade. Every operation is one TV command
// (0xA000-0xA009). getHdcpCapability is reached through the class only.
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
class IHdmiTx : public virtual RefBase {
public:
    virtual int setTimmingFormat(int s32Value) = 0;  // 0xA000
    virtual int getTimmingFormat() = 0;  // 0xA001
    virtual int getTimmingFormatList(std::list<int>* plstFormat) = 0;  // 0xA002
    virtual int setColorFormat(int s32Value) = 0;  // 0xA003
    virtual int getColorFormat() = 0;  // 0xA004
    virtual int getColorFormatList(std::list<int>* plstFormat) = 0;  // 0xA005
    virtual int setHdmiFormat(int s32Value) = 0;  // 0xA009
    virtual int setHdmiTxHdcp(bool bEnable, int s32Value) = 0;  // 0xA007
    virtual bool isHdmiTxConnected() = 0;  // 0xA006
    virtual ~IHdmiTx() {}
};

class HdmiTx : public IHdmiTx {
public:
    explicit HdmiTx(const sp<KvTVManager>& manager);

    int setTimmingFormat(int s32Value) override;  // 0xA000
    int getTimmingFormat() override;  // 0xA001
    int getTimmingFormatList(std::list<int>* plstFormat) override;  // 0xA002
    int setColorFormat(int s32Value) override;  // 0xA003
    int getColorFormat() override;  // 0xA004
    int getColorFormatList(std::list<int>* plstFormat) override;  // 0xA005
    int setHdmiFormat(int s32Value) override;  // 0xA009
    int setHdmiTxHdcp(bool bEnable, int s32Value) override;  // 0xA007
    bool isHdmiTxConnected() override;  // 0xA006
    ~HdmiTx() override;

    virtual int getHdcpCapability(std::list<int>* plstCap);  // 0xA008

private:
    int getList(int cmd, std::list<int>* plst);

    sp<KvTVManager> mManager;
};

}  // namespace android
