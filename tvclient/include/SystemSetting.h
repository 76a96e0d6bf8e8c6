// android::ISystemSetting / SystemSetting, the system-settings facade: print level, defaults,
// power and timers, boot version and logo, EDID, country and TV system, wake-up, locks, EEPROM
// and GPIO, LEDs, hotel mode and capabilities. Every operation is one TV command
// (0x8000-0x803E, 0x8801-0x880D). getHdmirxEdidCap is reached through the class only.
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
#include <mutex>
#include <string>

namespace android {

// Declares the abstract settings interface and the class that implements it on top of a
// KvTVManager. Callers hold an ISystemSetting and reach the operations through its virtual slots;
// SystemSetting overrides each pure virtual and adds one operation outside the interface. The
// object shares ownership of the manager through a strong reference, so the manager stays alive as
// long as the facade does. Its only other state is the boot version text with its lock, kept
// because getBootVersion hands out a raw pointer. KvTVManager is only named here, so code that
// copies or releases the reference needs its full definition.
class KvTVManager;

// Passed through as int32.
typedef int32_t KV_TV_CHIP_CAPABILITY_E;
// An alias, not a distinct type: the compiler accepts any int here, and the method symbols are
// mangled as if they took int. Turning it into a real enum would change those symbols for programs
// already linked against the library.
typedef int32_t KV_TV_POWER_SAVE_MODE_E;

// Returned by value from getWakeup. The two int32 fields fill bytes 0 to 7 and the int64 fills
// bytes 8 to 15, so the record has no padding.
typedef struct {
    int32_t s32Field0;
    int32_t s32Field1;
    // Some 32-bit ABIs align an int64_t member to 4 bytes only; alignas(8) gives the record the
    // same 8-byte alignment on 32-bit and 64-bit builds.
    alignas(8) int64_t s64Field2;
} KV_TV_WAKEUP_INFO_S;
// 4 + 4 + 8 = 16. Adding or widening a field stops the build here instead of silently changing the
// layout callers were compiled with.
static_assert(sizeof(KV_TV_WAKEUP_INFO_S) == 16, "KV_TV_WAKEUP_INFO_S");
// The size check alone would still pass if the fields were reordered, for example with the int64
// first; this one pins the position too.
static_assert(offsetof(KV_TV_WAKEUP_INFO_S, s64Field2) == 8, "s64Field2");

// Slot order is part of the library's interface to other programs: never reorder.
class ISystemSetting : public virtual RefBase {
public:
    // For the int getters the value and the error share one return, so a genuine -1 cannot be told
    // from a failed request.
    virtual int getPrintLevel() = 0;                                                 // 0x8025
    virtual int restoreDefault() = 0;                                                // 0x8000
    // For the truth getters false is a definite answer, while true may also mean that the request
    // failed. Code that acts on true should allow for that.
    virtual bool isScreenBlueEnable() = 0;                                           // 0x8002
    virtual int enableScreenBlue(bool bEnable) = 0;                                  // 0x8001
    virtual int shutdown() = 0;                                                      // 0x8003
    virtual int suspend() = 0;                                                       // 0x8004
    virtual int resume(int s32Value) = 0;                                            // 0x8005
    virtual bool isLSADCKeyEnable() = 0;                                             // 0x8009
    virtual int enableLSADCKey(bool bEnable) = 0;                                    // 0x8008
    // The caller does not own the returned text and must not free it; the object keeps it in
    // mBootVersion.
    virtual const char* getBootVersion() = 0;                                        // 0x800A
    virtual int setDispFixOutRate(int s32Value) = 0;                                 // 0x800B
    virtual int setResumeTimer(int s32Value) = 0;                                    // 0x800C
    virtual int setHdmirxEdidType(int s32Value) = 0;                                 // 0x800D
    virtual int getHdmirxEdidType() = 0;                                             // 0x800E
    virtual int setCountry(int s32Value) = 0;                                        // 0x800F
    virtual int getCountry() = 0;                                                    // 0x8010
    // Slots do not follow command numbers: 0x802C comes here directly after 0x8010. Sorting the
    // declarations by command would move slots and make existing callers invoke the wrong
    // operation.
    virtual int setTvSystem(int s32Value) = 0;                                       // 0x802C
    virtual int getTvSystem() = 0;                                                   // 0x802D
    virtual int enablePowerOnPanel(bool bEnable) = 0;                                // 0x8006
    virtual bool isPowerOnPanelEnable() = 0;                                         // 0x8007
    virtual bool getSrcWakeupEnable(int s32Value) = 0;                               // 0x8027
    virtual int setSrcWakeupEnable(int s32Arg1, bool bEnable) = 0;                   // 0x8028
    virtual int setNoSignalSuspend(int s32Value) = 0;                                // 0x8029
    // Failure shows only as an all-zero record, which looks the same as a real answer whose fields
    // are all zero.
    virtual KV_TV_WAKEUP_INFO_S getWakeup() = 0;                                     // 0x8011
    // Returns int, not bool, in spite of its name. Testing the result directly as a condition
    // would take the -1 of a failed request for true.
    virtual int isCurrentLocked(std::list<int>* plstValue) = 0;                      // 0x8012
    virtual int setLockEnable(int s32Arg1, bool bEnable) = 0;                        // 0x8013
    virtual bool getLockEnable(int s32Value) = 0;                                    // 0x8014
    virtual int setPwdStatus(int s32Arg1, bool bEnable) = 0;                         // 0x8015
    virtual bool getPwdStatus(int s32Value) = 0;                                     // 0x8016
    virtual int setSrcLockEnable(int s32Arg1, bool bEnable) = 0;                     // 0x8017
    virtual bool getSrcLockEnable(int s32Value) = 0;                                 // 0x8018
    // The list is input only, hence the pointer to const; getParentLock takes the same kind of
    // list without const because it is the output there.
    virtual int setParentLock(int s32Arg1, const std::list<int>* plstValue) = 0;     // 0x8019
    virtual int getParentLock(int s32Arg1, std::list<int>* plstValue) = 0;           // 0x801A
    virtual int setDTVLockEnable(int s32Arg1, bool bEnable) = 0;                     // 0x8033
    // Takes no selector, although setDTVLockEnable sends an int beside the flag, so the answer
    // cannot be asked for one particular s32Arg1.
    virtual bool getDTVLockEnable() = 0;                                             // 0x8034
    virtual int setDTVLockDefaultStatus(int s32Value) = 0;                           // 0x8037
    virtual int setCIShowEnable(bool bEnable) = 0;                                   // 0x8038
    virtual int setParentUnRating(bool bEnable) = 0;                                 // 0x801B
    virtual bool getParentUnRating() = 0;                                            // 0x801C
    virtual int restorePic() = 0;                                                    // 0x801D
    virtual int restoreAud() = 0;                                                    // 0x801E
    virtual int restoreSys() = 0;                                                    // 0x801F
    virtual int setEepromData(int s32Arg1, int s32Arg2) = 0;                         // 0x8020
    virtual int getEepromData(int s32Value) = 0;                                     // 0x8021
    virtual int enableAPStandby(bool bEnable) = 0;                                   // 0x8022
    virtual bool isAPStandbyEnable() = 0;                                            // 0x8023
    // A failed request also gives true, so a capability can be reported as present when the
    // middleware did not answer. Only false rules the capability out.
    virtual bool isCapabilitySupport(KV_TV_CHIP_CAPABILITY_E enChipCapability) = 0;  // 0x8026
    virtual int setPowerSaveMode(KV_TV_POWER_SAVE_MODE_E enPowerSaveMode) = 0;       // 0x802A
    virtual int getPowerSaveMode() = 0;                                              // 0x802B
    virtual int setEPGEnable(bool bEnable) = 0;                                      // 0x802F
    virtual bool getEPGEnable() = 0;                                                 // 0x8030
    virtual int setAutoUpdateProgEnable(bool bEnable) = 0;                           // 0x8031
    virtual bool getAutoUpdateProgEnable() = 0;                                      // 0x8032
    virtual int setPVRLedEnable(bool bEnable) = 0;                                   // 0x8035
    virtual int SetWakeupTimeOutBG() = 0;                                            // 0x8036
    virtual int keyLedBlink() = 0;                                                   // 0x8805
    virtual int setUpgradeLedBlink(bool bEnable) = 0;                                // 0x880D
    virtual int getHbbtvSupport() = 0;                                               // 0x8806
    virtual int getCISupport() = 0;                                                  // 0x8807
    virtual int setGpioOutput(int s32Arg1, int s32Arg2) = 0;                         // 0x8801
    virtual int getGpioOutput(int s32Value) = 0;                                     // 0x8802
    virtual int setHotelItemShown(int s32Arg1, bool bEnable) = 0;                    // 0x8808
    virtual bool getHotelItemShown(int s32Value) = 0;                                // 0x8809
    virtual int setHotelModeValue(int s32Arg1, int s32Arg2) = 0;                     // 0x880B
    virtual int getHotelModeValue(int s32Value) = 0;                                 // 0x880B
    virtual int setWakeupTimeOutVolume(int s32Value) = 0;                            // 0x8039
    virtual int getWakeupTimeOutVolume() = 0;                                        // 0x803A
    virtual int UpdateBootLogo(const char* pszText) = 0;                             // 0x803E
    // Virtual, so that deleting through an interface pointer runs the derived destructor. It takes
    // its place in the slot order as well, so it has to stay after the operations.
    virtual ~ISystemSetting() {}
};

// The concrete facade. Its operations share one manager, and the mutex member makes the object
// non-copyable, so it is passed around by sp or pointer.
class SystemSetting : public ISystemSetting {
public:
    // explicit keeps an sp<KvTVManager> from silently turning into a facade. The reference is
    // taken by const reference; storing a copy of it in mManager is what adds the strong count.
    explicit SystemSetting(const sp<KvTVManager>& manager);

    // The order of these overrides has no effect on the slots, which the interface fixes. The
    // override keyword makes the build fail if a signature here drifts from the interface, where
    // it would otherwise become a new, unrelated virtual.
    int getPrintLevel() override;
    int restoreDefault() override;
    bool isScreenBlueEnable() override;
    int enableScreenBlue(bool bEnable) override;
    int shutdown() override;
    int suspend() override;
    int resume(int s32Value) override;
    bool isLSADCKeyEnable() override;
    int enableLSADCKey(bool bEnable) override;
    const char* getBootVersion() override;
    int setDispFixOutRate(int s32Value) override;
    int setResumeTimer(int s32Value) override;
    int setHdmirxEdidType(int s32Value) override;
    int getHdmirxEdidType() override;
    int setCountry(int s32Value) override;
    int getCountry() override;
    int setTvSystem(int s32Value) override;
    int getTvSystem() override;
    int enablePowerOnPanel(bool bEnable) override;
    bool isPowerOnPanelEnable() override;
    bool getSrcWakeupEnable(int s32Value) override;
    int setSrcWakeupEnable(int s32Arg1, bool bEnable) override;
    int setNoSignalSuspend(int s32Value) override;
    KV_TV_WAKEUP_INFO_S getWakeup() override;
    int isCurrentLocked(std::list<int>* plstValue) override;
    int setLockEnable(int s32Arg1, bool bEnable) override;
    bool getLockEnable(int s32Value) override;
    int setPwdStatus(int s32Arg1, bool bEnable) override;
    bool getPwdStatus(int s32Value) override;
    int setSrcLockEnable(int s32Arg1, bool bEnable) override;
    bool getSrcLockEnable(int s32Value) override;
    int setParentLock(int s32Arg1, const std::list<int>* plstValue) override;
    int getParentLock(int s32Arg1, std::list<int>* plstValue) override;
    int setDTVLockEnable(int s32Arg1, bool bEnable) override;
    bool getDTVLockEnable() override;
    int setDTVLockDefaultStatus(int s32Value) override;
    int setCIShowEnable(bool bEnable) override;
    int setParentUnRating(bool bEnable) override;
    bool getParentUnRating() override;
    int restorePic() override;
    int restoreAud() override;
    int restoreSys() override;
    int setEepromData(int s32Arg1, int s32Arg2) override;
    int getEepromData(int s32Value) override;
    int enableAPStandby(bool bEnable) override;
    bool isAPStandbyEnable() override;
    bool isCapabilitySupport(KV_TV_CHIP_CAPABILITY_E enChipCapability) override;
    int setPowerSaveMode(KV_TV_POWER_SAVE_MODE_E enPowerSaveMode) override;
    int getPowerSaveMode() override;
    int setEPGEnable(bool bEnable) override;
    bool getEPGEnable() override;
    int setAutoUpdateProgEnable(bool bEnable) override;
    bool getAutoUpdateProgEnable() override;
    int setPVRLedEnable(bool bEnable) override;
    int SetWakeupTimeOutBG() override;
    int keyLedBlink() override;
    int setUpgradeLedBlink(bool bEnable) override;
    int getHbbtvSupport() override;
    int getCISupport() override;
    int setGpioOutput(int s32Arg1, int s32Arg2) override;
    int getGpioOutput(int s32Value) override;
    int setHotelItemShown(int s32Arg1, bool bEnable) override;
    bool getHotelItemShown(int s32Value) override;
    int setHotelModeValue(int s32Arg1, int s32Arg2) override;
    int getHotelModeValue(int s32Value) override;
    int setWakeupTimeOutVolume(int s32Value) override;
    int getWakeupTimeOutVolume() override;
    int UpdateBootLogo(const char* pszText) override;
    // Declared here but defined elsewhere on purpose of the type rules: destroying mManager calls
    // into KvTVManager, which is an incomplete type in this header.
    ~SystemSetting() override;

    // Not part of ISystemSetting, so a caller needs a SystemSetting pointer. As a new virtual it
    // gets a slot of this class and leaves the interface's slots where they are; moving it into
    // the middle of ISystemSetting would shift them.
    virtual int getHdmirxEdidCap();  // 0x803D

private:
    // Strong reference: the manager cannot be destroyed while this facade still holds it.
    sp<KvTVManager> mManager;
    std::mutex mBootVersionLock;  // guards mBootVersion while it is replaced
    // A member rather than a local, so that the characters outlive the call that returned them.
    // Replacing a std::string can invalidate pointers into it, and the lock does not cover a
    // caller still reading an earlier pointer, so callers should copy the text before
    // getBootVersion is called again.
    std::string mBootVersion;     // the text getBootVersion last returned
};

}  // namespace android
