// android::IAtvChannel / AtvChannel: the analogue-channel facade. Every operation is one
// TV command (0x6000-0x6036). DataAszProgName is reached through the class only.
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

// One programme. The facade passes the values through; in a reply a record is 17 int32
// values (the small values and flags from the low bits of one int32 each), the name as a
// parcel text, then one more int32.
typedef struct {
    int32_t s32Value1;
    int32_t s32Value2;
    int32_t s32Value3;
    int32_t s32Value4;
    uint8_t u8Value5;
    uint8_t u8Value6;
    uint8_t u8Value7;
    uint8_t u8Value8;
    uint8_t bFlag9 : 1;  // the first flag in the lowest bit
    uint8_t bFlag10 : 1;
    uint8_t bFlag11 : 1;
    uint8_t bFlag12 : 1;
    uint8_t bFlag13 : 1;
    uint8_t bFlag14 : 1;
    uint8_t bFlag15 : 1;
    uint8_t bFlag16 : 1;
    int32_t s32Value17;
    char aszProgName[19];  // at most 18 bytes of UTF-8, cut at a whole character, NUL
    int32_t s32Value18;
} KV_TV_ATV_PROG_ATTR_S;
static_assert(offsetof(KV_TV_ATV_PROG_ATTR_S, u8Value5) == 16, "small values after four int32");
static_assert(offsetof(KV_TV_ATV_PROG_ATTR_S, s32Value17) == 24, "flags packed into one byte");
static_assert(offsetof(KV_TV_ATV_PROG_ATTR_S, aszProgName) == 28, "name after value 17");
static_assert(offsetof(KV_TV_ATV_PROG_ATTR_S, s32Value18) == 48, "last value after the name");
static_assert(sizeof(KV_TV_ATV_PROG_ATTR_S) == 52, "programme record");

constexpr size_t KV_TV_ATV_PROG_NAME_MAX = 18;

// Slot order is part of the library's interface: never reorder.
class IAtvChannel : public virtual RefBase {
public:
    virtual int getMaxTuneFreq() = 0;  // 0x6000
    virtual int getMinTuneFreq() = 0;  // 0x6001
    virtual int autoScan() = 0;  // 0x6002
    virtual int autoScan(int s32Index, int s32Value) = 0;  // 0x6003
    virtual int manualScan(int s32Arg1, int s32Arg2, bool bEnable) = 0;  // 0x6004
    virtual int manualScan(bool bEnable) = 0;  // 0x6005
    virtual int pauseScan() = 0;  // 0x6006
    virtual int resumeScan() = 0;  // 0x6007
    virtual int getScanStatus() = 0;  // 0x6008
    virtual int getCurrentFrequency() = 0;  // 0x6009
    virtual int endManualScan() = 0;  // 0x600A
    virtual int exitScan() = 0;  // 0x600B
    virtual int fineTune(int s32Value) = 0;  // 0x600C
    virtual int enableAFT(bool bEnable) = 0;  // 0x600D
    virtual bool isAFTEnable() = 0;  // 0x600E
    virtual std::list<KV_TV_ATV_PROG_ATTR_S> getProgList() = 0;  // 0x600F
    virtual int getCurProgNumber() = 0;  // 0x6010
    virtual KV_TV_ATV_PROG_ATTR_S getProgInfo(int index) = 0;  // 0x6011
    virtual int getAvailProgCount() = 0;  // 0x6012
    virtual int enableChangeMode(bool bEnable) = 0;  // 0x6013
    virtual int isChangeModeEnable() = 0;  // 0x6014
    virtual int setChnSwitchMode(int s32Value) = 0;  // 0x6013
    virtual int getChnSwitchMode() = 0;  // 0x6014
    virtual int selectProg(int s32Value) = 0;  // 0x6015
    virtual int selectProg() = 0;  // 0x6016
    virtual int progReturn() = 0;  // 0x6017
    virtual int progUp() = 0;  // 0x6018
    virtual int progDown() = 0;  // 0x6019
    virtual int setColorSystem(int s32Value) = 0;  // 0x601A
    virtual int getColorSystem() = 0;  // 0x601B
    virtual int setAudioSystem(int s32Value) = 0;  // 0x601C
    virtual int getAudioSystem() = 0;  // 0x601D
    virtual int setMtsMode(int s32Value) = 0;  // 0x601E
    virtual int getMtsMode() = 0;  // 0x601F
    virtual int getMtsModeList(std::list<int>* plstMode) = 0;  // 0x6020
    virtual int getCurBand(int s32Value) = 0;  // 0x6022
    virtual int setVolOffset(int s32Index, int s32Value) = 0;  // 0x6023
    virtual int getVolOffset(int s32Value) = 0;  // 0x6024
    virtual int favorite(int s32Index, bool bEnable) = 0;  // 0x6025
    virtual int getFavoriteCount() = 0;  // 0x602F
    virtual KV_TV_ATV_PROG_ATTR_S getSelFavoriteInfo(int index) = 0;  // 0x6030
    virtual int deleteChannel(int s32Value) = 0;  // 0x6026
    virtual int skip(int s32Index, bool bEnable) = 0;  // 0x6027
    virtual int getUnSkipCount() = 0;  // 0x6031
    virtual KV_TV_ATV_PROG_ATTR_S getUnSkipInfo(int index) = 0;  // 0x6032
    virtual int enableLock(int s32Index, bool bEnable) = 0;  // 0x6028
    virtual bool isLockEnable(int s32Value) = 0;  // 0x6029
    virtual int rename(int index, const char* pszName) = 0;  // 0x602A
    virtual int swap(int s32Index, int s32Value) = 0;  // 0x602B
    virtual int clearAll() = 0;  // 0x602C
    virtual int setTunerMode(bool bEnable) = 0;  // 0x602D
    virtual bool getTunerMode() = 0;  // 0x602E
    virtual int setSortIndex(int s32Index, int s32Value) = 0;  // 0x6033
    virtual int getSortIndex(int s32Value) = 0;  // 0x6034
    virtual int enableStandbyAutoScan(bool bEnable) = 0;  // 0x6035
    virtual bool isStandbyAutoScanEnable() = 0;  // 0x6036
    virtual ~IAtvChannel() {}
};

class AtvChannel : public IAtvChannel {
public:
    explicit AtvChannel(const sp<KvTVManager>& manager);

    int getMaxTuneFreq() override;  // 0x6000
    int getMinTuneFreq() override;  // 0x6001
    int autoScan() override;  // 0x6002
    int autoScan(int s32Index, int s32Value) override;  // 0x6003
    int manualScan(int s32Arg1, int s32Arg2, bool bEnable) override;  // 0x6004
    int manualScan(bool bEnable) override;  // 0x6005
    int pauseScan() override;  // 0x6006
    int resumeScan() override;  // 0x6007
    int getScanStatus() override;  // 0x6008
    int getCurrentFrequency() override;  // 0x6009
    int endManualScan() override;  // 0x600A
    int exitScan() override;  // 0x600B
    int fineTune(int s32Value) override;  // 0x600C
    int enableAFT(bool bEnable) override;  // 0x600D
    bool isAFTEnable() override;  // 0x600E
    std::list<KV_TV_ATV_PROG_ATTR_S> getProgList() override;  // 0x600F
    int getCurProgNumber() override;  // 0x6010
    KV_TV_ATV_PROG_ATTR_S getProgInfo(int index) override;  // 0x6011
    int getAvailProgCount() override;  // 0x6012
    int enableChangeMode(bool bEnable) override;  // 0x6013
    int isChangeModeEnable() override;  // 0x6014
    int setChnSwitchMode(int s32Value) override;  // 0x6013
    int getChnSwitchMode() override;  // 0x6014
    int selectProg(int s32Value) override;  // 0x6015
    int selectProg() override;  // 0x6016
    int progReturn() override;  // 0x6017
    int progUp() override;  // 0x6018
    int progDown() override;  // 0x6019
    int setColorSystem(int s32Value) override;  // 0x601A
    int getColorSystem() override;  // 0x601B
    int setAudioSystem(int s32Value) override;  // 0x601C
    int getAudioSystem() override;  // 0x601D
    int setMtsMode(int s32Value) override;  // 0x601E
    int getMtsMode() override;  // 0x601F
    int getMtsModeList(std::list<int>* plstMode) override;  // 0x6020
    int getCurBand(int s32Value) override;  // 0x6022
    int setVolOffset(int s32Index, int s32Value) override;  // 0x6023
    int getVolOffset(int s32Value) override;  // 0x6024
    int favorite(int s32Index, bool bEnable) override;  // 0x6025
    int getFavoriteCount() override;  // 0x602F
    KV_TV_ATV_PROG_ATTR_S getSelFavoriteInfo(int index) override;  // 0x6030
    int deleteChannel(int s32Value) override;  // 0x6026
    int skip(int s32Index, bool bEnable) override;  // 0x6027
    int getUnSkipCount() override;  // 0x6031
    KV_TV_ATV_PROG_ATTR_S getUnSkipInfo(int index) override;  // 0x6032
    int enableLock(int s32Index, bool bEnable) override;  // 0x6028
    bool isLockEnable(int s32Value) override;  // 0x6029
    int rename(int index, const char* pszName) override;  // 0x602A
    int swap(int s32Index, int s32Value) override;  // 0x602B
    int clearAll() override;  // 0x602C
    int setTunerMode(bool bEnable) override;  // 0x602D
    bool getTunerMode() override;  // 0x602E
    int setSortIndex(int s32Index, int s32Value) override;  // 0x6033
    int getSortIndex(int s32Value) override;  // 0x6034
    int enableStandbyAutoScan(bool bEnable) override;  // 0x6035
    bool isStandbyAutoScanEnable() override;  // 0x6036
    ~AtvChannel() override;

    virtual int DataAszProgName(KV_TV_ATV_PROG_ATTR_S* pstProg, const char* pszText);  // -

private:
    KV_TV_ATV_PROG_ATTR_S getProgRecord(int cmd, int s32Index);

    sp<KvTVManager> mManager;
};

}  // namespace android
