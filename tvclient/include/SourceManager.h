// android::ISourceManager / SourceManager, the input-source facade: source selection, windows,
// dual display, SCART, boot source, source lists and timing, signal and MHL state, teletext,
// subtitles and closed captions, graphic mode and video definition. Every operation is one TV
// command (0x7000-0x702B).
//
// Records are passed through as the middleware gives them, their fields in declaration order
// (bool as int32 0/1); fields whose meaning is the middleware's alone are numbered. A failed
// request gives -1, true for truth values and an all-zero record.
#pragma once

#include <TVTypes.h>

#include <utils/RefBase.h>
#include <utils/StrongPointer.h>

#include <cstddef>
#include <cstdint>
#include <list>

namespace android {

class KvTVManager;

// Teletext page information; its reply layout is not defined, so the facade answers it zeroed.
typedef struct {
    uint8_t au8Info[6];
} KV_TV_TTX_CUR_INFO_S;
static_assert(sizeof(KV_TV_TTX_CUR_INFO_S) == 6, "six bytes");

typedef struct {
    uint8_t u8Value0;
    uint8_t u8Value1;
    uint8_t u8Value2;
} KV_TV_CC_VCHIP_INFO_S;
static_assert(sizeof(KV_TV_CC_VCHIP_INFO_S) == 3, "three bytes");

typedef struct {
    int32_t s32Field0;
    int32_t s32Field1;
    int32_t s32Field2;
    bool bFlag3;
    int32_t s32Field4;
    int32_t s32Field5;
    int32_t s32Field6;
    bool bFlag7;
} KV_TV_TIMING_INFO_S;
static_assert(sizeof(KV_TV_TIMING_INFO_S) == 32, "KV_TV_TIMING_INFO_S");

// Slot order is part of the library's interface to other programs: never reorder.
class ISourceManager : public virtual RefBase {
public:
    virtual int selectSource(int s32Arg1, int s32Arg2) = 0;                  // forwards with -1
    virtual int selectSource(int s32Arg1, int s32Arg2, int s32Arg3) = 0;     // 0x7000
    virtual int deselectSource(int s32Arg1, bool bEnable) = 0;               // 0x7001
    virtual int setWindowRect(const KV_TV_RECT_S& stRect, int s32Arg1) = 0;  // 0x7003
    virtual KV_TV_RECT_S getWindowRect(int s32Value) = 0;                    // 0x7004
    virtual int enableDualDisplay(bool bEnable) = 0;                         // 0x700D
    virtual int setDisplayOnLeft(bool bEnable, int s32Arg1) = 0;             // 0x700E
    virtual int setFocusWindow(int s32Value) = 0;                            // 0x700F
    virtual int setScartInput(int s32Value) = 0;                             // 0x7029
    virtual int getScartInput() = 0;                                         // 0x702A
    virtual int getScartPreSource() = 0;                                     // 0x702B
    virtual int getCurSourceId(int s32Value) = 0;                            // 0x7002
    virtual int getSelectSourceId() = 0;                                     // 0x7005
    virtual int setBootSource(int s32Value) = 0;                             // 0x7006
    virtual int getBootSource() = 0;                                         // 0x7007
    virtual int getSourceList(std::list<int>* plstValue) = 0;                // 0x7008
    virtual int getAvailSourceList(std::list<int>* plstValue) = 0;           // 0x7009
    virtual KV_TV_TIMING_INFO_S getTimingInfo() = 0;                         // 0x700A
    virtual int getSignalStatus() = 0;                                       // 0x700B
    virtual bool isDVIMode() = 0;                                            // 0x700C
    virtual bool isMHLStatus() = 0;                                          // 0x701F
    virtual bool isMHLPortInUse() = 0;                                       // 0x7020
    virtual int getMhlSignalStatus() = 0;                                    // 0x7023
    virtual bool getMhlCbusStatus() = 0;                                     // 0x7024
    virtual int sendRcpKey(int s32Value) = 0;                                // 0x7021
    virtual int showTTX(bool bEnable) = 0;                                   // 0x7010
    virtual bool isTTXVisible() = 0;                                         // 0x7011
    virtual int setTTXCommand(int s32Value) = 0;                             // 0x7012
    virtual int setTTXLanguage(int s32Value) = 0;                            // 0x7026
    virtual int getTTXLanguage() = 0;                                        // 0x7027
    virtual KV_TV_TTX_CUR_INFO_S getTTXCurrent() = 0;                        // 0x7013
    virtual std::list<KV_TV_TTX_CUR_INFO_S> getTTXList() = 0;                // 0x7014
    virtual int showSubtitle() = 0;                                          // 0x7028
    virtual int setEnableCc(int s32Value) = 0;                               // 0x7016
    virtual int getEnableCc() = 0;                                           // 0x7017
    virtual int showCc(int s32Value) = 0;                                    // 0x7018
    virtual bool isCcVisible() = 0;                                          // 0x7019
    virtual int setCcChannel(int s32Value) = 0;                              // 0x701A
    virtual int getCcChannel() = 0;                                          // 0x701B
    virtual bool isTTXAvailable() = 0;                                       // 0x7015
    virtual KV_TV_CC_VCHIP_INFO_S getCcVchipInfo() = 0;                      // 0x701D
    virtual bool getGraphicMode() = 0;                                       // 0x701E
    virtual int getVideoDefinition() = 0;                                    // 0x7022
    virtual ~ISourceManager() {}
};

class SourceManager : public ISourceManager {
public:
    explicit SourceManager(const sp<KvTVManager>& manager);

    int selectSource(int s32Arg1, int s32Arg2) override;
    int selectSource(int s32Arg1, int s32Arg2, int s32Arg3) override;
    int deselectSource(int s32Arg1, bool bEnable) override;
    int setWindowRect(const KV_TV_RECT_S& stRect, int s32Arg1) override;
    KV_TV_RECT_S getWindowRect(int s32Value) override;
    int enableDualDisplay(bool bEnable) override;
    int setDisplayOnLeft(bool bEnable, int s32Arg1) override;
    int setFocusWindow(int s32Value) override;
    int setScartInput(int s32Value) override;
    int getScartInput() override;
    int getScartPreSource() override;
    int getCurSourceId(int s32Value) override;
    int getSelectSourceId() override;
    int setBootSource(int s32Value) override;
    int getBootSource() override;
    int getSourceList(std::list<int>* plstValue) override;
    int getAvailSourceList(std::list<int>* plstValue) override;
    KV_TV_TIMING_INFO_S getTimingInfo() override;
    int getSignalStatus() override;
    bool isDVIMode() override;
    bool isMHLStatus() override;
    bool isMHLPortInUse() override;
    int getMhlSignalStatus() override;
    bool getMhlCbusStatus() override;
    int sendRcpKey(int s32Value) override;
    int showTTX(bool bEnable) override;
    bool isTTXVisible() override;
    int setTTXCommand(int s32Value) override;
    int setTTXLanguage(int s32Value) override;
    int getTTXLanguage() override;
    KV_TV_TTX_CUR_INFO_S getTTXCurrent() override;
    std::list<KV_TV_TTX_CUR_INFO_S> getTTXList() override;
    int showSubtitle() override;
    int setEnableCc(int s32Value) override;
    int getEnableCc() override;
    int showCc(int s32Value) override;
    bool isCcVisible() override;
    int setCcChannel(int s32Value) override;
    int getCcChannel() override;
    bool isTTXAvailable() override;
    KV_TV_CC_VCHIP_INFO_S getCcVchipInfo() override;
    bool getGraphicMode() override;
    int getVideoDefinition() override;
    ~SourceManager() override;

private:
    sp<KvTVManager> mManager;
};

}  // namespace android
