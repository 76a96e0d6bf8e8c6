// android::IHdmiCEC / HdmiCEC: the HDMI CEC facade. Every operation is one TV command
// (0x5000-0x500F). GetAszOsdName is reached through the class only.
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

// One CEC device: two values, the OSD name (a parcel text in replies), one more value.
typedef struct {
    int32_t s32Value1;
    int32_t s32Value2;
    char aszOsdName[14];  // at most 13 bytes of UTF-8, cut at a whole character, NUL
    int32_t s32Value3;
} KV_TV_CEC_DEV_INFO_S;
static_assert(offsetof(KV_TV_CEC_DEV_INFO_S, aszOsdName) == 8, "name after two int32");
static_assert(offsetof(KV_TV_CEC_DEV_INFO_S, s32Value3) == 24, "last value after the name");
static_assert(sizeof(KV_TV_CEC_DEV_INFO_S) == 28, "CEC device record");

constexpr size_t KV_TV_CEC_OSD_NAME_MAX = 13;
constexpr size_t KV_TV_CEC_OPERAND_MAX = 16;

// One CEC message as the caller passes it. The first value is not sent.
typedef struct {
    int32_t s32Value1;
    int32_t s32Value2;
    int32_t s32Value3;
    int32_t as32Operand[16];
    int32_t s32OperandNum;  // operands in use; sent as given, at most 16 operands follow it
} kvTV_CEC_CMD_S;
static_assert(sizeof(kvTV_CEC_CMD_S) == 80, "20 int32");

// Sent as int32; the values are the middleware's.
enum KV_TV_TIF_CEC_OPTION : int32_t {};

// Slot order is part of the library's interface: never reorder.
class IHdmiCEC : public virtual RefBase {
public:
    virtual bool getUIStatus(int s32Value) = 0;  // 0x5000
    virtual int setUIStatus(int s32Index, bool bEnable) = 0;  // 0x5001
    virtual int setUICommand(int s32Value) = 0;  // 0x5002
    virtual std::list<KV_TV_CEC_DEV_INFO_S> getDeviceList() = 0;  // 0x5004
    virtual int requestMenuStat(int s32Index, bool bEnable) = 0;  // 0x5005
    virtual int selectDevice(int s32Value) = 0;  // 0x5006
    virtual int setMenuLag(int s32Value) = 0;  // 0x5007
    virtual int broadcastVendorID(int s32Value) = 0;  // 0x5008
    virtual int sendMessage(const kvTV_CEC_CMD_S& stMessage) = 0;  // 0x5009
    virtual int sendTifCecMessage(const kvTV_CEC_CMD_S& stMessage) = 0;  // 0x500A
    virtual int setArcAvailable(bool bEnable) = 0;  // 0x500B
    virtual int getHdmiRxCecAddr(int s32Index, int* ps32Out) = 0;  // 0x500C
    virtual int getHdmiArcSrc(int* ps32Out) = 0;  // 0x500D
    virtual int getHdmiPortNum(int s32Index, int* ps32Out) = 0;  // 0x500E
    virtual int setTifCecOption(KV_TV_TIF_CEC_OPTION enOption, bool bEnable) = 0;  // 0x500F
    virtual ~IHdmiCEC() {}
};

class HdmiCEC : public IHdmiCEC {
public:
    explicit HdmiCEC(const sp<KvTVManager>& manager);

    bool getUIStatus(int s32Value) override;  // 0x5000
    int setUIStatus(int s32Index, bool bEnable) override;  // 0x5001
    int setUICommand(int s32Value) override;  // 0x5002
    std::list<KV_TV_CEC_DEV_INFO_S> getDeviceList() override;  // 0x5004
    int requestMenuStat(int s32Index, bool bEnable) override;  // 0x5005
    int selectDevice(int s32Value) override;  // 0x5006
    int setMenuLag(int s32Value) override;  // 0x5007
    int broadcastVendorID(int s32Value) override;  // 0x5008
    int sendMessage(const kvTV_CEC_CMD_S& stMessage) override;  // 0x5009
    int sendTifCecMessage(const kvTV_CEC_CMD_S& stMessage) override;  // 0x500A
    int setArcAvailable(bool bEnable) override;  // 0x500B
    int getHdmiRxCecAddr(int s32Index, int* ps32Out) override;  // 0x500C
    int getHdmiArcSrc(int* ps32Out) override;  // 0x500D
    int getHdmiPortNum(int s32Index, int* ps32Out) override;  // 0x500E
    int setTifCecOption(KV_TV_TIF_CEC_OPTION enOption, bool bEnable) override;  // 0x500F
    ~HdmiCEC() override;

    virtual int GetAszOsdName(KV_TV_CEC_DEV_INFO_S* pstDev, const char* pszText);  // -

private:
    int sendCecMessage(int cmd, const kvTV_CEC_CMD_S& stMessage);
    int getFirstWord(int cmd, const int* ps32Arg, int* ps32Out);

    sp<KvTVManager> mManager;
};

}  // namespace android
