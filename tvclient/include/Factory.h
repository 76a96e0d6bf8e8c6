// android::IFactory / Factory: the factory-settings facade. Every operation is one TV
// command (block 0x9000-0x90B6, customer block 0x9801-0x9816).
//
// Text results point to text the facade keeps until the same operation is called again;
// the caller does not free it. getMrvFactoryInfoArray hands out a malloc'd buffer that the
// caller frees with free(). getPanelPwmFreq, getVBOMap and setVBOMap are reached through
// the class only.
#pragma once

#include <TVTypes.h>

#include <utils/Mutex.h>
#include <utils/RefBase.h>
#include <utils/StrongPointer.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

namespace android {

class KvTVManager;

// Records: every field travels as int32 in declaration order; the facade does not
// interpret them.
typedef struct {
    int32_t s32Osd0;
    int32_t s32Osd25;
    int32_t s32Osd50;
    int32_t s32Osd75;
    int32_t s32Osd100;
} KV_TV_NLA_POINT_S;
static_assert(sizeof(KV_TV_NLA_POINT_S) == 20, "five int32");

typedef struct {
    int32_t s32Param1;
    int32_t s32Param2;
    int32_t s32Param3;
    int32_t s32Param4;
} KV_TV_SHARP_GAIN_INFO_S;
static_assert(sizeof(KV_TV_SHARP_GAIN_INFO_S) == 16, "four int32");

typedef struct {
    int32_t s32Param1;
    int32_t s32Param2;
    int32_t s32Param3;
    int32_t s32Param4;
} KV_TV_ACM_GAIN_INFO_S;
static_assert(sizeof(KV_TV_ACM_GAIN_INFO_S) == 16, "four int32");

typedef struct {
    int32_t s32Param1;
    int32_t s32Param2;
    int32_t s32Param3;
    int32_t s32Param4;
} KV_TV_DCI_GAIN_INFO_S;
static_assert(sizeof(KV_TV_DCI_GAIN_INFO_S) == 16, "four int32");

// Slot order is part of the library's interface: never reorder.
class IFactory : public virtual RefBase {
public:
    virtual int autoCalibration() = 0;  // 0x9000
    virtual KV_TV_RGB_GAIN_OFFSET_S getADCGainOffset(int s32Index) = 0;  // 0x9002
    virtual int setADCGainOffset(int s32Index, const KV_TV_RGB_GAIN_OFFSET_S& stAttr) = 0;  // 0x9001
    virtual KV_TV_RGB_GAIN_OFFSET_S getColorTemp(int s32Index) = 0;  // 0x9004
    virtual int setColorTemp(int s32Index, const KV_TV_RGB_GAIN_OFFSET_S& stAttr) = 0;  // 0x9003
    virtual KV_TV_SCOPE_INFO_S getADCGainOffsetScope() = 0;  // 0x9081
    virtual KV_TV_NLA_POINT_S getNLAPoint(int s32Index) = 0;  // 0x9006
    virtual int setNLAPoint(int s32Index, const KV_TV_NLA_POINT_S& stAttr) = 0;  // 0x9005
    virtual KV_TV_RECT_S getOverscan() = 0;  // 0x9008
    virtual int setOverscan(const KV_TV_RECT_S& stRect) = 0;  // 0x9007
    virtual int isLvdsEnable() = 0;  // 0x900A
    virtual int enableLvds(bool bEnable) = 0;  // 0x9009
    virtual bool isLvdsSpreadEnable() = 0;  // 0x900C
    virtual int EnableLvdsSpread(bool bEnable) = 0;  // 0x900B
    virtual int getLvdsSpreadRatio() = 0;  // 0x900E
    virtual int setLvdsSpreadRatio(int s32Value) = 0;  // 0x900D
    virtual int getLvdsSpreadFreq() = 0;  // 0x9010
    virtual int setLvdsSpreadFreq(int s32Value) = 0;  // 0x900F
    virtual int getLvdsDrvCurrent() = 0;  // 0x9012
    virtual int setLvdsDrvCurrent(int s32Value) = 0;  // 0x9011
    virtual int getLvdsComVoltage() = 0;  // 0x9014
    virtual int setLvdsComVoltage(int s32Value) = 0;  // 0x9013
    virtual int getLvdsBitMode() = 0;  // 0x90A5
    virtual int setLvdsBitMode(int s32Value) = 0;  // 0x90A4
    virtual int getLvdsMap() = 0;  // 0x90A7
    virtual int setLvdsMap(int s32Value) = 0;  // 0x90A6
    virtual int getLvdsSwap() = 0;  // 0x90A9
    virtual int setLvdsSwap(int s32Value) = 0;  // 0x90A8
    virtual int getLvdsFormat() = 0;  // 0x90AB
    virtual int setLvdsFormat(int s32Value) = 0;  // 0x90AA
    virtual int resetLvdsSetting() = 0;  // 0x90AC
    virtual bool isDdrSpreadEnable() = 0;  // 0x9016
    virtual int EnableDdrSpread(bool bEnable) = 0;  // 0x9015
    virtual int getDdrSpreadRatio() = 0;  // 0x9018
    virtual int setDdrSpreadRatio(int s32Value) = 0;  // 0x9017
    virtual int getDdrSpreadFreq() = 0;  // 0x901A
    virtual int setDdrSpreadFreq(int s32Value) = 0;  // 0x9019
    virtual bool isEmmcSpreadEnable() = 0;  // 0x909B
    virtual int enableEmmcSpread(bool bEnable) = 0;  // 0x909A
    virtual int getEmmcSpreadRatio() = 0;  // 0x909D
    virtual int setEmmcSpreadRatio(int s32Value) = 0;  // 0x909C
    virtual int getEmmcSpreadFreq() = 0;  // 0x909F
    virtual int setEmmcSpreadFreq(int s32Value) = 0;  // 0x909E
    virtual int getGamma() = 0;  // 0x901C
    virtual int setGamma(int s32Value) = 0;  // 0x901B
    virtual int getTestPattern() = 0;  // 0x901E
    virtual int setTestPattern(int s32Value) = 0;  // 0x901D
    virtual int enableAgingMode(bool bEnable) = 0;  // 0x901F
    virtual bool isAgingModeEnable() = 0;  // 0x9020
    virtual int resetNVM() = 0;  // 0x9021
    virtual int getPanelIndex() = 0;  // 0x9023
    virtual int setPanelIndex(int s32Value) = 0;  // 0x9022
    virtual int getATVIniChn() = 0;  // 0x9025
    virtual int setATVIniChn(int s32Value) = 0;  // 0x9024
    virtual int getPanelFlipMirror() = 0;  // 0x9027
    virtual int setPanelFlipMirror(int s32Value) = 0;  // 0x9026
    virtual int setWindowRotation(int s32Value) = 0;  // 0x9082
    virtual int getWindowRotation() = 0;  // 0x9083
    virtual bool isWdtEnable() = 0;  // 0x9029
    virtual int enableWdt(bool bEnable) = 0;  // 0x9028
    virtual int getWdgTime() = 0;  // 0x90AE
    virtual int setWdgTime(int s32Value) = 0;  // 0x90AD
    virtual bool isUartEnable() = 0;  // 0x902B
    virtual int enableUart(bool bEnable) = 0;  // 0x902A
    virtual int getUartVgaDdcMode() = 0;  // 0x9099
    virtual int setUartVgaDdcMode(int s32Value) = 0;  // 0x9098
    virtual int getWolMode() = 0;  // 0x90A3
    virtual int setWolMode(int s32Value) = 0;  // 0x90A2
    virtual int getOverModulation() = 0;  // 0x902D
    virtual int setOverModulation(int s32Value) = 0;  // 0x902C
    virtual int getFrequencyOffset() = 0;  // 0x902F
    virtual int setFrequencyOffset(int s32Value) = 0;  // 0x902E
    virtual int getTunerBandwidth() = 0;  // 0x9031
    virtual int setTunerBandwidth(int s32Value) = 0;  // 0x9030
    virtual int setNRThreshold(int s32Value) = 0;  // 0x9032
    virtual int getNRThreshold() = 0;  // 0x9033
    virtual int setAVCThreshold(int s32Value) = 0;  // 0x9034
    virtual int getAVCThreshold() = 0;  // 0x9035
    virtual int setPoweronMode(int s32Value) = 0;  // 0x9036
    virtual int getPoweronMode() = 0;  // 0x9037
    virtual int enablePowerMusic(bool bEnable) = 0;  // 0x9038
    virtual bool isPowerMusicEnable() = 0;  // 0x9039
    virtual int setPowerMusicNo(int s32Value) = 0;  // 0x903C
    virtual int getPowerMusicNo() = 0;  // 0x903D
    virtual int setPowerMusicVol(int s32Value) = 0;  // 0x903A
    virtual int getPowerMusicVol() = 0;  // 0x903B
    virtual int setSuspendMode(int s32Value) = 0;  // 0x903E
    virtual int getSuspendMode() = 0;  // 0x903F
    virtual int enableVBOClk(bool bEnable) = 0;  // 0x9040
    virtual bool isVBOClkEnable() = 0;  // 0x9041
    virtual int enableVBOSpread(bool bEnable) = 0;  // 0x9042
    virtual bool isVBOSpreadEnable() = 0;  // 0x9043
    virtual int setVBOSpreadRatio(int s32Value) = 0;  // 0x9044
    virtual int getVBOSpreadRatio() = 0;  // 0x9045
    virtual int setVBOSpreadFreq(int s32Value) = 0;  // 0x9046
    virtual int getVBOSpreadFreq() = 0;  // 0x9047
    virtual int setVBODrvcur(int s32Value) = 0;  // 0x9048
    virtual int getVBODrvcur() = 0;  // 0x9049
    virtual int setVBOEmphasis(int s32Value) = 0;  // 0x904A
    virtual int getVBOEmphasis() = 0;  // 0x904B
    virtual int enableGmacClk(bool bEnable) = 0;  // 0x904C
    virtual bool isGmacClkEnable() = 0;  // 0x904D
    virtual int enableGmacSpread(bool bEnable) = 0;  // 0x904E
    virtual bool isGmacSpreadEnable() = 0;  // 0x904F
    virtual int setGMACSpreadRatio(int s32Value) = 0;  // 0x9050
    virtual int getGMACSpreadRatio() = 0;  // 0x9051
    virtual int setGMACSpreadFreq(int s32Value) = 0;  // 0x9052
    virtual int getGMACSpreadFreq() = 0;  // 0x9053
    virtual int setGMACDrvcur(int s32Value) = 0;  // 0x9054
    virtual int getGMACDrvcur() = 0;  // 0x9055
    virtual int enableUSB3Spread(bool bEnable) = 0;  // 0x9056
    virtual bool isUSB3SpreadEnable() = 0;  // 0x9057
    virtual int setUSB3SpreadRatio(int s32Value) = 0;  // 0x9058
    virtual int getUSB3SpreadRatio() = 0;  // 0x9059
    virtual int setUSB3SpreadFreq(int s32Value) = 0;  // 0x905A
    virtual int getUSB3SpreadFreq() = 0;  // 0x905B
    virtual int setUSB3Drvcur(int s32Value) = 0;  // 0x905C
    virtual int getUSB3Drvcur() = 0;  // 0x905D
    virtual int enablePLL(bool bEnable) = 0;  // 0x905E
    virtual bool isPLLEnable() = 0;  // 0x905F
    virtual int enableCiClk(bool bEnable) = 0;  // 0x9060
    virtual bool isCiClkEnable() = 0;  // 0x9061
    virtual int enableVDAC(bool bEnable) = 0;  // 0x9062
    virtual bool isVDACEnable() = 0;  // 0x9063
    virtual int enableAef(bool bEnable) = 0;  // 0x9064
    virtual int enableI2C(int s32Index, bool bEnable) = 0;  // 0x9065
    virtual bool isI2CEnable(int s32Value) = 0;  // 0x9066
    virtual int setEDIDType(int s32Value) = 0;  // 0x9067
    virtual int getEDIDType() = 0;  // 0x9068
    virtual int setUartData(std::list<int>* plstData, int count) = 0;  // 0x9069
    virtual int getUartData(std::list<int>* plstData, int count) = 0;  // 0x906A
    virtual const char* getPanelDescription() = 0;  // 0x906B
    virtual int setNLAItem(int s32Value) = 0;  // 0x906C
    virtual int getNLAItem() = 0;  // 0x906D
    virtual int setMacAddress(const char* pszMac) = 0;  // 0x906F
    virtual const char* getMacAddress() = 0;  // 0x9070
    virtual int setSharpGain(const KV_TV_SHARP_GAIN_INFO_S& stAttr) = 0;  // 0x9071
    virtual KV_TV_SHARP_GAIN_INFO_S getSharpGain() = 0;  // 0x9072
    virtual int setAcmGain(const KV_TV_ACM_GAIN_INFO_S& stAttr) = 0;  // 0x9073
    virtual KV_TV_ACM_GAIN_INFO_S getAcmGain() = 0;  // 0x9074
    virtual int setDciGain(const KV_TV_DCI_GAIN_INFO_S& stAttr) = 0;  // 0x9075
    virtual KV_TV_DCI_GAIN_INFO_S getDciGain() = 0;  // 0x9076
    virtual int setSatGain(int s32Index, int s32Value) = 0;  // 0x9077
    virtual int getSatGain(int index) = 0;  // 0x9078
    virtual int setHueGain(int s32Index, int s32Value) = 0;  // 0x9079
    virtual int getHueGain(int index) = 0;  // 0x907A
    virtual int setBriGain(int s32Index, int s32Value) = 0;  // 0x907B
    virtual int getBriGain(int index) = 0;  // 0x907C
    virtual int setNrGain(int s32Index, int s32Value) = 0;  // 0x907D
    virtual int getNrGain(int index) = 0;  // 0x907E
    virtual int setCtiGain(int s32Index, int s32Value) = 0;  // 0x907F
    virtual int getCtiGain(int index) = 0;  // 0x9080
    virtual int getMplusMode() = 0;  // 0x9095
    virtual int setMplusMode(int s32Value) = 0;  // 0x9094
    virtual int upgradeExtChip(int s32Index, const char* pszPath, int s32Value) = 0;  // 0x9084
    virtual int setPanelComVoltage(unsigned int u32Value) = 0;  // 0x9085
    virtual int GetPanelComVoltageRange() = 0;  // 0x90AF
    virtual int getPanelComVoltage() = 0;  // 0x9086
    virtual int setPanelDrvCurrent(unsigned int u32Value) = 0;  // 0x9087
    virtual int GetPanelDrvCurrentRange() = 0;  // 0x90B0
    virtual int getPanelDrvCurrent() = 0;  // 0x9088
    virtual int setPanelEmphasis(unsigned int u32Value) = 0;  // 0x9089
    virtual int GetPanelEmphasisRange() = 0;  // 0x90B1
    virtual int getPanelEmphasis() = 0;  // 0x908A
    virtual int setPanelSpreadRatio(unsigned int u32Value) = 0;  // 0x908B
    virtual int GetPanelSpreadRatioRange() = 0;  // 0x90B2
    virtual int getPanelSpreadRatio() = 0;  // 0x908C
    virtual int setPanelSpreadFreq(unsigned int u32Value) = 0;  // 0x908D
    virtual int GetPanelSpreadFreqRange() = 0;  // 0x90B3
    virtual int getPanelSpreadFreq() = 0;  // 0x908E
    virtual int enablePanelSpread(bool bEnable) = 0;  // 0x908F
    virtual bool isPanelSpreadEnable() = 0;  // 0x9090
    virtual const char* getPanelBinVersionInfo() = 0;  // 0x9091
    virtual int GetPanelIntfType() = 0;  // 0x90B4
    virtual int setAudioOutputDelay(int s32Index, int s32Value) = 0;  // 0x9092
    virtual int getAudioOutputDelay(int s32Value) = 0;  // 0x9093
    virtual int enableTvdPedestal(bool bEnable) = 0;  // 0x9096
    virtual bool isTvdPedestalEnable() = 0;  // 0x9097
    virtual int setSinkDelay(unsigned int u32Value) = 0;  // 0x90A0
    virtual int getSinkDelay() = 0;  // 0x90A1
    virtual int enableLogRecord(bool bEnable) = 0;  // 0x90B5
    virtual bool isLogRecordable() = 0;  // 0x90B6
    virtual int setMrvFactoryMode(int s32Value) = 0;  // 0x9802
    virtual int getMrvFactoryMode() = 0;  // 0x9801
    virtual int setMrvFactoryInfo(const char* pszKey, long long value) = 0;  // 0x9804
    virtual int setMrvFactoryInfo(const char* pszKey, const char* pszValue) = 0;  // 0x9806
    virtual int setMrvFactoryInfo(const char* pszKey, const char* pData, int length) = 0;  // 0x9808
    virtual int getMrvFactoryInfoArray(const char* pszKey, unsigned char** ppu8Out) = 0;  // 0x9807
    virtual const char* getMrvFactoryInfoString(const char* pszKey) = 0;  // 0x9805
    virtual long long getMrvFactoryInfo(const char* pszKey) = 0;  // 0x9803
    virtual int setMrvFactoryDrvBlDef(int s32Value) = 0;  // 0x980A
    virtual int getMrvFactoryDrvBlDef() = 0;  // 0x980B
    virtual int setMrvFactoryDrvBlMax(int s32Value) = 0;  // 0x980C
    virtual int getMrvFactoryDrvBlMax() = 0;  // 0x980D
    virtual int setMrvFactoryDrvBlMin(int s32Value) = 0;  // 0x980E
    virtual int getMrvFactoryDrvBlMin() = 0;  // 0x980F
    virtual int exeMrvFactoryCommond(const char* pszCommand) = 0;  // 0x9810
    virtual int setColorTempAllSource(int s32Index, const KV_TV_RGB_GAIN_OFFSET_S& stAttr) = 0;  // 0x9816
    virtual ~IFactory() {}
};

class Factory : public IFactory {
public:
    explicit Factory(const sp<KvTVManager>& manager);

    int autoCalibration() override;  // 0x9000
    KV_TV_RGB_GAIN_OFFSET_S getADCGainOffset(int s32Index) override;  // 0x9002
    int setADCGainOffset(int s32Index, const KV_TV_RGB_GAIN_OFFSET_S& stAttr) override;  // 0x9001
    KV_TV_RGB_GAIN_OFFSET_S getColorTemp(int s32Index) override;  // 0x9004
    int setColorTemp(int s32Index, const KV_TV_RGB_GAIN_OFFSET_S& stAttr) override;  // 0x9003
    KV_TV_SCOPE_INFO_S getADCGainOffsetScope() override;  // 0x9081
    KV_TV_NLA_POINT_S getNLAPoint(int s32Index) override;  // 0x9006
    int setNLAPoint(int s32Index, const KV_TV_NLA_POINT_S& stAttr) override;  // 0x9005
    KV_TV_RECT_S getOverscan() override;  // 0x9008
    int setOverscan(const KV_TV_RECT_S& stRect) override;  // 0x9007
    int isLvdsEnable() override;  // 0x900A
    int enableLvds(bool bEnable) override;  // 0x9009
    bool isLvdsSpreadEnable() override;  // 0x900C
    int EnableLvdsSpread(bool bEnable) override;  // 0x900B
    int getLvdsSpreadRatio() override;  // 0x900E
    int setLvdsSpreadRatio(int s32Value) override;  // 0x900D
    int getLvdsSpreadFreq() override;  // 0x9010
    int setLvdsSpreadFreq(int s32Value) override;  // 0x900F
    int getLvdsDrvCurrent() override;  // 0x9012
    int setLvdsDrvCurrent(int s32Value) override;  // 0x9011
    int getLvdsComVoltage() override;  // 0x9014
    int setLvdsComVoltage(int s32Value) override;  // 0x9013
    int getLvdsBitMode() override;  // 0x90A5
    int setLvdsBitMode(int s32Value) override;  // 0x90A4
    int getLvdsMap() override;  // 0x90A7
    int setLvdsMap(int s32Value) override;  // 0x90A6
    int getLvdsSwap() override;  // 0x90A9
    int setLvdsSwap(int s32Value) override;  // 0x90A8
    int getLvdsFormat() override;  // 0x90AB
    int setLvdsFormat(int s32Value) override;  // 0x90AA
    int resetLvdsSetting() override;  // 0x90AC
    bool isDdrSpreadEnable() override;  // 0x9016
    int EnableDdrSpread(bool bEnable) override;  // 0x9015
    int getDdrSpreadRatio() override;  // 0x9018
    int setDdrSpreadRatio(int s32Value) override;  // 0x9017
    int getDdrSpreadFreq() override;  // 0x901A
    int setDdrSpreadFreq(int s32Value) override;  // 0x9019
    bool isEmmcSpreadEnable() override;  // 0x909B
    int enableEmmcSpread(bool bEnable) override;  // 0x909A
    int getEmmcSpreadRatio() override;  // 0x909D
    int setEmmcSpreadRatio(int s32Value) override;  // 0x909C
    int getEmmcSpreadFreq() override;  // 0x909F
    int setEmmcSpreadFreq(int s32Value) override;  // 0x909E
    int getGamma() override;  // 0x901C
    int setGamma(int s32Value) override;  // 0x901B
    int getTestPattern() override;  // 0x901E
    int setTestPattern(int s32Value) override;  // 0x901D
    int enableAgingMode(bool bEnable) override;  // 0x901F
    bool isAgingModeEnable() override;  // 0x9020
    int resetNVM() override;  // 0x9021
    int getPanelIndex() override;  // 0x9023
    int setPanelIndex(int s32Value) override;  // 0x9022
    int getATVIniChn() override;  // 0x9025
    int setATVIniChn(int s32Value) override;  // 0x9024
    int getPanelFlipMirror() override;  // 0x9027
    int setPanelFlipMirror(int s32Value) override;  // 0x9026
    int setWindowRotation(int s32Value) override;  // 0x9082
    int getWindowRotation() override;  // 0x9083
    bool isWdtEnable() override;  // 0x9029
    int enableWdt(bool bEnable) override;  // 0x9028
    int getWdgTime() override;  // 0x90AE
    int setWdgTime(int s32Value) override;  // 0x90AD
    bool isUartEnable() override;  // 0x902B
    int enableUart(bool bEnable) override;  // 0x902A
    int getUartVgaDdcMode() override;  // 0x9099
    int setUartVgaDdcMode(int s32Value) override;  // 0x9098
    int getWolMode() override;  // 0x90A3
    int setWolMode(int s32Value) override;  // 0x90A2
    int getOverModulation() override;  // 0x902D
    int setOverModulation(int s32Value) override;  // 0x902C
    int getFrequencyOffset() override;  // 0x902F
    int setFrequencyOffset(int s32Value) override;  // 0x902E
    int getTunerBandwidth() override;  // 0x9031
    int setTunerBandwidth(int s32Value) override;  // 0x9030
    int setNRThreshold(int s32Value) override;  // 0x9032
    int getNRThreshold() override;  // 0x9033
    int setAVCThreshold(int s32Value) override;  // 0x9034
    int getAVCThreshold() override;  // 0x9035
    int setPoweronMode(int s32Value) override;  // 0x9036
    int getPoweronMode() override;  // 0x9037
    int enablePowerMusic(bool bEnable) override;  // 0x9038
    bool isPowerMusicEnable() override;  // 0x9039
    int setPowerMusicNo(int s32Value) override;  // 0x903C
    int getPowerMusicNo() override;  // 0x903D
    int setPowerMusicVol(int s32Value) override;  // 0x903A
    int getPowerMusicVol() override;  // 0x903B
    int setSuspendMode(int s32Value) override;  // 0x903E
    int getSuspendMode() override;  // 0x903F
    int enableVBOClk(bool bEnable) override;  // 0x9040
    bool isVBOClkEnable() override;  // 0x9041
    int enableVBOSpread(bool bEnable) override;  // 0x9042
    bool isVBOSpreadEnable() override;  // 0x9043
    int setVBOSpreadRatio(int s32Value) override;  // 0x9044
    int getVBOSpreadRatio() override;  // 0x9045
    int setVBOSpreadFreq(int s32Value) override;  // 0x9046
    int getVBOSpreadFreq() override;  // 0x9047
    int setVBODrvcur(int s32Value) override;  // 0x9048
    int getVBODrvcur() override;  // 0x9049
    int setVBOEmphasis(int s32Value) override;  // 0x904A
    int getVBOEmphasis() override;  // 0x904B
    int enableGmacClk(bool bEnable) override;  // 0x904C
    bool isGmacClkEnable() override;  // 0x904D
    int enableGmacSpread(bool bEnable) override;  // 0x904E
    bool isGmacSpreadEnable() override;  // 0x904F
    int setGMACSpreadRatio(int s32Value) override;  // 0x9050
    int getGMACSpreadRatio() override;  // 0x9051
    int setGMACSpreadFreq(int s32Value) override;  // 0x9052
    int getGMACSpreadFreq() override;  // 0x9053
    int setGMACDrvcur(int s32Value) override;  // 0x9054
    int getGMACDrvcur() override;  // 0x9055
    int enableUSB3Spread(bool bEnable) override;  // 0x9056
    bool isUSB3SpreadEnable() override;  // 0x9057
    int setUSB3SpreadRatio(int s32Value) override;  // 0x9058
    int getUSB3SpreadRatio() override;  // 0x9059
    int setUSB3SpreadFreq(int s32Value) override;  // 0x905A
    int getUSB3SpreadFreq() override;  // 0x905B
    int setUSB3Drvcur(int s32Value) override;  // 0x905C
    int getUSB3Drvcur() override;  // 0x905D
    int enablePLL(bool bEnable) override;  // 0x905E
    bool isPLLEnable() override;  // 0x905F
    int enableCiClk(bool bEnable) override;  // 0x9060
    bool isCiClkEnable() override;  // 0x9061
    int enableVDAC(bool bEnable) override;  // 0x9062
    bool isVDACEnable() override;  // 0x9063
    int enableAef(bool bEnable) override;  // 0x9064
    int enableI2C(int s32Index, bool bEnable) override;  // 0x9065
    bool isI2CEnable(int s32Value) override;  // 0x9066
    int setEDIDType(int s32Value) override;  // 0x9067
    int getEDIDType() override;  // 0x9068
    int setUartData(std::list<int>* plstData, int count) override;  // 0x9069
    int getUartData(std::list<int>* plstData, int count) override;  // 0x906A
    const char* getPanelDescription() override;  // 0x906B
    int setNLAItem(int s32Value) override;  // 0x906C
    int getNLAItem() override;  // 0x906D
    int setMacAddress(const char* pszMac) override;  // 0x906F
    const char* getMacAddress() override;  // 0x9070
    int setSharpGain(const KV_TV_SHARP_GAIN_INFO_S& stAttr) override;  // 0x9071
    KV_TV_SHARP_GAIN_INFO_S getSharpGain() override;  // 0x9072
    int setAcmGain(const KV_TV_ACM_GAIN_INFO_S& stAttr) override;  // 0x9073
    KV_TV_ACM_GAIN_INFO_S getAcmGain() override;  // 0x9074
    int setDciGain(const KV_TV_DCI_GAIN_INFO_S& stAttr) override;  // 0x9075
    KV_TV_DCI_GAIN_INFO_S getDciGain() override;  // 0x9076
    int setSatGain(int s32Index, int s32Value) override;  // 0x9077
    int getSatGain(int index) override;  // 0x9078
    int setHueGain(int s32Index, int s32Value) override;  // 0x9079
    int getHueGain(int index) override;  // 0x907A
    int setBriGain(int s32Index, int s32Value) override;  // 0x907B
    int getBriGain(int index) override;  // 0x907C
    int setNrGain(int s32Index, int s32Value) override;  // 0x907D
    int getNrGain(int index) override;  // 0x907E
    int setCtiGain(int s32Index, int s32Value) override;  // 0x907F
    int getCtiGain(int index) override;  // 0x9080
    int getMplusMode() override;  // 0x9095
    int setMplusMode(int s32Value) override;  // 0x9094
    int upgradeExtChip(int s32Index, const char* pszPath, int s32Value) override;  // 0x9084
    int setPanelComVoltage(unsigned int u32Value) override;  // 0x9085
    int GetPanelComVoltageRange() override;  // 0x90AF
    int getPanelComVoltage() override;  // 0x9086
    int setPanelDrvCurrent(unsigned int u32Value) override;  // 0x9087
    int GetPanelDrvCurrentRange() override;  // 0x90B0
    int getPanelDrvCurrent() override;  // 0x9088
    int setPanelEmphasis(unsigned int u32Value) override;  // 0x9089
    int GetPanelEmphasisRange() override;  // 0x90B1
    int getPanelEmphasis() override;  // 0x908A
    int setPanelSpreadRatio(unsigned int u32Value) override;  // 0x908B
    int GetPanelSpreadRatioRange() override;  // 0x90B2
    int getPanelSpreadRatio() override;  // 0x908C
    int setPanelSpreadFreq(unsigned int u32Value) override;  // 0x908D
    int GetPanelSpreadFreqRange() override;  // 0x90B3
    int getPanelSpreadFreq() override;  // 0x908E
    int enablePanelSpread(bool bEnable) override;  // 0x908F
    bool isPanelSpreadEnable() override;  // 0x9090
    const char* getPanelBinVersionInfo() override;  // 0x9091
    int GetPanelIntfType() override;  // 0x90B4
    int setAudioOutputDelay(int s32Index, int s32Value) override;  // 0x9092
    int getAudioOutputDelay(int s32Value) override;  // 0x9093
    int enableTvdPedestal(bool bEnable) override;  // 0x9096
    bool isTvdPedestalEnable() override;  // 0x9097
    int setSinkDelay(unsigned int u32Value) override;  // 0x90A0
    int getSinkDelay() override;  // 0x90A1
    int enableLogRecord(bool bEnable) override;  // 0x90B5
    bool isLogRecordable() override;  // 0x90B6
    int setMrvFactoryMode(int s32Value) override;  // 0x9802
    int getMrvFactoryMode() override;  // 0x9801
    int setMrvFactoryInfo(const char* pszKey, long long value) override;  // 0x9804
    int setMrvFactoryInfo(const char* pszKey, const char* pszValue) override;  // 0x9806
    int setMrvFactoryInfo(const char* pszKey, const char* pData, int length) override;  // 0x9808
    int getMrvFactoryInfoArray(const char* pszKey, unsigned char** ppu8Out) override;  // 0x9807
    const char* getMrvFactoryInfoString(const char* pszKey) override;  // 0x9805
    long long getMrvFactoryInfo(const char* pszKey) override;  // 0x9803
    int setMrvFactoryDrvBlDef(int s32Value) override;  // 0x980A
    int getMrvFactoryDrvBlDef() override;  // 0x980B
    int setMrvFactoryDrvBlMax(int s32Value) override;  // 0x980C
    int getMrvFactoryDrvBlMax() override;  // 0x980D
    int setMrvFactoryDrvBlMin(int s32Value) override;  // 0x980E
    int getMrvFactoryDrvBlMin() override;  // 0x980F
    int exeMrvFactoryCommond(const char* pszCommand) override;  // 0x9810
    int setColorTempAllSource(int s32Index, const KV_TV_RGB_GAIN_OFFSET_S& stAttr) override;  // 0x9816
    ~Factory() override;

    virtual int getPanelPwmFreq();  // 0x9813
    virtual int getVBOMap();  // 0x9814
    virtual int setVBOMap(int s32Value);  // 0x9815

private:
    int setPair(int cmd, int s32First, int s32Second);
    template <typename R>
    int setRecord(int cmd, const int* ps32Lead, const R& stRecord);
    template <typename R>
    R getRecord(int cmd, const int* ps32Arg);
    int getIndexedGain(int cmd, int s32Index);
    const char* getKeptText(int cmd, std::string* pstrKept);

    sp<KvTVManager> mManager;
    // Texts kept for the caller until the same operation runs again. mTextLock guards
    // their replacement only (callers of one text operation serialise their calls, as
    // the returned pointer is the kept text); it is taken after the request, alone.
    Mutex mTextLock;
    std::string mPanelDescription;
    std::string mMacAddress;
    std::string mPanelBinVersionInfo;
    std::string mMrvFactoryInfoString;
};

}  // namespace android
