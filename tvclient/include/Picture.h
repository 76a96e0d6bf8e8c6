// android::IPicture / Picture, the picture-settings facade: picture mode and basic controls,
// backlight, colour temperature, filters, motion compensation, aspect, HDR, local dimming,
// capture, the light regions and the analysis queries. Every operation is one TV command
// (0x1000-0x1073, 0x1801-0x1803).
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

// Declares the abstract picture-settings interface, the class that implements it and the plain
// records they exchange with callers. A caller takes an IPicture pointer from the manager's
// getPicture() and calls through its virtual slots. The implementing object turns each call into a
// numbered command, carried by the KvTVManager it holds. The answer comes back as an int, a bool,
// a record by value or a list filled through a pointer. No setting is stored on this side. The
// forward declaration is enough here, because the manager appears just as the type argument of sp.
class KvTVManager;

// The bool takes one byte and three bytes of padding follow, so s32Mode starts at offset 4 and
// s32Value at offset 8. A parcel carries the bool as a whole int32, so the record has to be moved
// field by field; a raw copy of the words would put just one byte of the first word into the bool.
typedef struct {
    bool bEnable;
    int32_t s32Mode;
    int32_t s32Value;
} KV_TV_HDR_FIXMODE_S;
// Stops the build when the size changes: 1 + 3 padding + 4 + 4 = 12. It checks nothing else, so
// swapping the two int32 fields, or adding a second bool inside the padding, would still pass
// while changing what travels in the parcel.
static_assert(sizeof(KV_TV_HDR_FIXMODE_S) == 12, "KV_TV_HDR_FIXMODE_S");

// An unnamed struct behind a typedef, like the other records here. It cannot be forward declared,
// so code that names the type has to include this header.
typedef struct {
    int32_t s32Field0;
    int32_t s32Field1;
} KV_TV_SRC_HDR_INFO_S;
static_assert(sizeof(KV_TV_SRC_HDR_INFO_S) == 8, "KV_TV_SRC_HDR_INFO_S");

// Input only: setCapture takes it and no method here returns it. The fields have no default
// values, so a local variable declared without an initialiser holds indeterminate data; fill all
// four, since all four are sent.
typedef struct {
    int32_t s32Field0;
    int32_t s32Field1;
    int32_t s32Field2;
    int32_t s32Field3;
} KV_TV_CAPTURE_INFO_S;
static_assert(sizeof(KV_TV_CAPTURE_INFO_S) == 16, "KV_TV_CAPTURE_INFO_S");

// Output only, returned by getDimStrengthInfo. After a failed request the three fields are 0,
// which cannot be told from a real answer of three zeros.
typedef struct {
    int32_t s32Field0;
    int32_t s32Field1;
    int32_t s32Field2;
} KV_TV_DIM_STRENGTH_INFO_S;
static_assert(sizeof(KV_TV_DIM_STRENGTH_INFO_S) == 12, "KV_TV_DIM_STRENGTH_INFO_S");

// Describes a question rather than a setting: getPixelRgbInfo sends these three words and returns
// a KV_TV_REGION_RGB_S.
typedef struct {
    int32_t s32Field0;
    int32_t s32Field1;
    int32_t s32Field2;
} KV_TV_DISP_INK_ATTR_S;
static_assert(sizeof(KV_TV_DISP_INK_ATTR_S) == 12, "KV_TV_DISP_INK_ATTR_S");

// Shared by getPixelRgbInfo, getRegionAvrRgb and the cells of the region table, so a change here
// alters all three replies. One more int32 would add 4 bytes to a single answer but 640 * 4 = 2560
// bytes to the table.
typedef struct {
    int32_t s32Red;
    int32_t s32Green;
    int32_t s32Blue;
} KV_TV_REGION_RGB_S;
// Three int32 need no padding, so cells lie back to back in an array: cell n starts at byte 12 *
// n.
static_assert(sizeof(KV_TV_REGION_RGB_S) == 12, "KV_TV_REGION_RGB_S");

// Travels both ways: setLumvexLight sends it and getLumvexLight returns it. After a failed read
// bEnable is false, the opposite of the plain bool getters, which answer true on failure.
typedef struct {
    bool bEnable;
    int32_t s32Field0;
    int32_t s32Field1;
    int32_t s32Field2;
    int32_t s32Field3;
} KV_TV_DISP_REGION_ATTR_S;
static_assert(sizeof(KV_TV_DISP_REGION_ATTR_S) == 20, "KV_TV_DISP_REGION_ATTR_S");

// Used by the Europe pair of calls, with six int32 after the bool where KV_TV_DISP_REGION_ATTR_S
// has four. They are separate types, so passing one to the other's setter does not compile.
typedef struct {
    bool bEnable;
    int32_t s32Field0;
    int32_t s32Field1;
    int32_t s32Field2;
    int32_t s32Field3;
    int32_t s32Field4;
    int32_t s32Field5;
} KV_TV_DISP_AREA_ATTR_S;
// The bool and its padding take 4 bytes and the six fields 24, giving 28; the region record is 4 +
// 16 = 20.
static_assert(sizeof(KV_TV_DISP_AREA_ATTR_S) == 28, "KV_TV_DISP_AREA_ATTR_S");

// 20 rows of 32 region averages.
typedef struct {
    // Stored row by row, so astRegion[r][c] starts at int32 number (r * 32 + c) * 3. Cell [1][0]
    // starts at 96 and cell [19][31] at 1917, which makes its blue value number 1919, the last
    // one. Swapping the two dimensions would keep the size and pass the check below, but would
    // assign the values to the wrong cells.
    KV_TV_REGION_RGB_S astRegion[20][32];
} KV_TV_REGION_RGB_TABLE_S;
// 640 cells of 12 bytes are 7680 bytes. The table is returned by value, so the caller needs that
// much room for the result, which matters on a thread with a small stack.
static_assert(sizeof(KV_TV_REGION_RGB_TABLE_S) == 20 * 32 * 12, "1920 int32");

// Slot order is part of the library's interface to other programs: never reorder.
class IPicture : public virtual RefBase {
public:
    // The number of arguments picks the command: setPictureMode(3) sends 0x1000, while
    // setPictureMode(3, 1) sends 0x1801. Giving the second parameter of the longer form a default
    // value would make the one-argument call ambiguous.
    virtual int setPictureMode(int s32Value) = 0;                                                       // 0x1000
    virtual int setPictureMode(int s32Arg1, int s32Arg2) = 0;                                           // 0x1801
    // A result of -1 means the request failed. A middleware value that is itself -1 looks the
    // same, and this holds for the other int getters too.
    virtual int getPictureMode() = 0;                                                                   // 0x1001
    virtual int setBrightness(int s32Value) = 0;                                                        // 0x1002
    virtual int getBrightness() = 0;                                                                    // 0x1003
    virtual int setContrast(int s32Value) = 0;                                                          // 0x1004
    virtual int getContrast() = 0;                                                                      // 0x1005
    virtual int setSaturation(int s32Value) = 0;                                                        // 0x1006
    virtual int getSaturation() = 0;                                                                    // 0x1007
    virtual int setSharpness(int s32Value) = 0;                                                         // 0x1008
    virtual int getSharpness() = 0;                                                                     // 0x1009
    virtual int setHue(int s32Value) = 0;                                                               // 0x100A
    virtual int getHue() = 0;                                                                           // 0x100B
    virtual int setBacklight(int s32Value) = 0;                                                         // 0x100C
    // Takes three arguments, while its reading counterpart getBacklight takes two. The long forms
    // have numbers far from the plain ones but slots right beside them, so the position in this
    // list says nothing about the command number.
    virtual int setBacklight(int s32Arg1, int s32Arg2, int s32Arg3) = 0;                                // 0x1802
    virtual int getBacklight() = 0;                                                                     // 0x100D
    virtual int getBacklight(int s32Arg1, int s32Arg2) = 0;                                             // 0x1803
    virtual int enableBacklight(bool bEnable) = 0;                                                      // 0x100E
    // A failed request also answers true, so true means enabled or unknown, and false is the only
    // definite answer. Callers of the other bool getters face the same choice.
    virtual bool isBacklightEnable() = 0;                                                               // 0x100F
    virtual int setColorTemp(int s32Value) = 0;                                                         // 0x1010
    virtual int getColorTemp() = 0;                                                                     // 0x1011
    // The whole record goes out in one command, so changing one field means reading it with
    // getColorTempPara, editing it and sending it back. A failed read returns zeros, and sending
    // those back would write them as ordinary settings.
    virtual int setColorTempPara(const KV_TV_RGB_GAIN_OFFSET_S& stRgbGainOffset) = 0;                   // 0x1012
    virtual KV_TV_RGB_GAIN_OFFSET_S getColorTempPara() = 0;                                             // 0x1013
    virtual int setColorSystem(int s32Value) = 0;                                                       // 0x1014
    virtual int getColorSystem() = 0;                                                                   // 0x1015
    virtual int setFilmMode(int s32Value) = 0;                                                          // 0x1018
    virtual int getFilmMode() = 0;                                                                      // 0x1019
    virtual int setDeBlocking(int s32Value) = 0;                                                        // 0x101A
    virtual int getDeBlocking() = 0;                                                                    // 0x101B
    virtual int setDeRinging(int s32Value) = 0;                                                         // 0x101C
    virtual int getDeRinging() = 0;                                                                     // 0x101D
    virtual int setFleshTone(int s32Value) = 0;                                                         // 0x101E
    virtual int getFleshTone() = 0;                                                                     // 0x101F
    virtual int setNR(int s32Value) = 0;                                                                // 0x1020
    virtual int getNR() = 0;                                                                            // 0x1021
    virtual int setMEMCLevel(int s32Value) = 0;                                                         // 0x1024
    virtual int getMEMCLevel() = 0;                                                                     // 0x1025
    virtual int enableDCI(bool bEnable) = 0;                                                            // 0x1026
    virtual bool isDCIEnable() = 0;                                                                     // 0x1027
    // Numbered 0x1016 but placed after 0x1027. The slots do not follow the command numbers, here
    // or among the HDR calls below, so sorting this list by number would break programs already
    // built against it.
    virtual int setColorGain(int s32Value) = 0;                                                         // 0x1016
    virtual int getColorGain() = 0;                                                                     // 0x1017
    virtual int enableDynamicBL(bool bEnable) = 0;                                                      // 0x1028
    virtual bool isDynamicBLEnable() = 0;                                                               // 0x1029
    virtual int enableBlueExtend(bool bEnable) = 0;                                                     // 0x102A
    virtual bool isBlueExtendEnable() = 0;                                                              // 0x102B
    // int and bool convert to each other silently, so swapped arguments still compile:
    // setDemoMode(true, 3) passes 1 and true. setAspect and setPQModule use this same order, but
    // setPixelPicture takes its bool first.
    virtual int setDemoMode(int s32Arg1, bool bEnable) = 0;                                             // 0x102C
    virtual bool getDemoMode(int s32Value) = 0;                                                         // 0x102D
    virtual int enableOverscan(bool bEnable) = 0;                                                       // 0x102E
    virtual bool isOverscanEnable() = 0;                                                                // 0x102F
    virtual int enableGameMode(bool bEnable) = 0;                                                       // 0x1030
    virtual bool isGameModeEnable() = 0;                                                                // 0x1031
    // Shares 0x1032 and 0x1033 with setPcMode and getPcMode, so the command number does not show
    // which pair was called. The pairs differ in range: setGraphicsMode(2) converts its argument
    // to true, that is 1, while setPcMode(2) keeps the 2.
    virtual int setGraphicsMode(bool bEnable) = 0;                                                      // 0x1032
    virtual bool isGraphicsMode() = 0;                                                                  // 0x1033
    virtual int setPcMode(int s32Value) = 0;                                                            // 0x1032
    // Asks the same question as isGraphicsMode, but a failure shows here as -1, where the bool
    // form answers true.
    virtual int getPcMode() = 0;                                                                        // 0x1033
    virtual int setAspect(int s32Arg1, bool bEnable) = 0;                                               // 0x1034
    virtual int getAspect() = 0;                                                                        // 0x1035
    // The values come back through the list, and the int result reports failure as -1. Having
    // std::list in the signature makes its layout part of the binary interface, so caller and
    // library must use the same C++ standard library.
    virtual int getAvailAspectList(std::list<int>* plstValue) = 0;                                      // 0x1036
    virtual int enableFreeze(bool bEnable) = 0;                                                         // 0x1037
    virtual bool isFreezeEnable() = 0;                                                                  // 0x1038
    virtual int setHDMIColorRange(int s32Value) = 0;                                                    // 0x1039
    virtual int getHDMIColorRange() = 0;                                                                // 0x103A
    virtual int setMatrixBacklight(bool bEnable) = 0;                                                   // 0x103F
    virtual bool getMatrixBacklight() = 0;                                                              // 0x1040
    virtual int getLSADCChannelValue(int s32Value) = 0;                                                 // 0x103B
    virtual int getBrightnessHistogram(std::list<int>* plstValue) = 0;                                  // 0x103C
    virtual int getPixNumDistr(std::list<int>* plstValue) = 0;                                          // 0x103D
    virtual int getAvrBrightness() = 0;                                                                 // 0x103E
    virtual int setSRLevel(int s32Value) = 0;                                                           // 0x1041
    virtual int getSRLevel() = 0;                                                                       // 0x1042
    virtual int setScopeInfo(const KV_TV_SCOPE_INFO_S& stScopeInfo) = 0;                                // 0x1043
    virtual KV_TV_SCOPE_INFO_S getScopeInfo() = 0;                                                      // 0x1044
    virtual int setHdrFixMode(const KV_TV_HDR_FIXMODE_S& stHdrFixmode) = 0;                             // 0x1045
    // A failed read gives bEnable false and two zeros, while getHdrEnable answers true when it
    // fails, so the two results cannot be checked in the same way.
    virtual KV_TV_HDR_FIXMODE_S getHdrFixMode() = 0;                                                    // 0x1046
    virtual KV_TV_SRC_HDR_INFO_S getSrcHdrInfo() = 0;                                                   // 0x1047
    virtual int setCaptureEn(bool bEnable) = 0;                                                         // 0x104B
    virtual int setCapture(const KV_TV_CAPTURE_INFO_S& stCaptureInfo) = 0;                              // 0x104C
    virtual int setPixelPicture(bool bEnable, int s32Arg1, int s32Arg2, int s32Arg3, int s32Arg4) = 0;  // 0x104D
    virtual int setPQModule(int s32Arg1, bool bEnable) = 0;                                             // 0x104E
    virtual bool getPQModule(int s32Value) = 0;                                                         // 0x104F
    virtual int getRealColorSystem() = 0;                                                               // 0x1050
    virtual int setHdrEnable(bool bEnable) = 0;                                                         // 0x1049
    virtual bool getHdrEnable() = 0;                                                                    // 0x104A
    virtual int setHdr10PLUSEnable(bool bEnable) = 0;                                                   // 0x1072
    virtual bool getHdr10PLUSEnable() = 0;                                                              // 0x1073
    virtual int getHdrType() = 0;                                                                       // 0x1048
    virtual KV_TV_DIM_STRENGTH_INFO_S getDimStrengthInfo() = 0;                                         // 0x1051
    virtual int setDimStrengthLevel(int s32Value) = 0;                                                  // 0x1052
    virtual int getDimStrengthLevel() = 0;                                                              // 0x1053
    virtual int setLocalDimmingEnable(bool bEnable) = 0;                                                // 0x1054
    virtual bool getLocalDimmingEnable() = 0;                                                           // 0x1055
    virtual int setLocalDimmingDemoMode(int s32Value) = 0;                                              // 0x1056
    virtual int getLocalDimmingDemoMode() = 0;                                                          // 0x1057
    virtual int getLocalDimmingData(std::list<int>* plstValue) = 0;                                     // 0x1058
    virtual int setInputCscType(int s32Value) = 0;                                                      // 0x1059
    // A query with input: one record goes out and a different one comes back. A pixel whose three
    // values are all 0 cannot be told from a failed request.
    virtual KV_TV_REGION_RGB_S getPixelRgbInfo(const KV_TV_DISP_INK_ATTR_S& stDispInkAttr) = 0;         // 0x105A
    virtual int setMemcDelay(int s32Value) = 0;                                                         // 0x105B
    virtual int getMemcDelay() = 0;                                                                     // 0x105C
    virtual int setLumvexLight(int s32Arg1, const KV_TV_DISP_REGION_ATTR_S& stDispRegionAttr) = 0;      // 0x105D
    virtual KV_TV_DISP_REGION_ATTR_S getLumvexLight(int s32Value) = 0;                                  // 0x105E
    virtual KV_TV_REGION_RGB_S getRegionAvrRgb(int s32Value) = 0;                                       // 0x105F
    virtual int setEuropeLumvexLight(int s32Arg1, const KV_TV_DISP_AREA_ATTR_S& stDispAreaAttr) = 0;    // 0x1064
    virtual KV_TV_DISP_AREA_ATTR_S getEuropeLumvexLight(int s32Value) = 0;                              // 0x1065
    // Sends the same command number as getRegionAvrRgb, also with one int, but its result holds
    // 1920 words where the other holds 3. The number does not tell the two layouts apart, so the
    // caller's choice of method decides which one is expected.
    virtual KV_TV_REGION_RGB_TABLE_S getEuropeRegionAvrRgb(int s32Value) = 0;                           // 0x105F
    virtual int setDisplayOffset(int s32Arg1, int s32Arg2) = 0;                                         // 0x1060
    // The one list query that also takes arguments: two ints go before the list pointer.
    virtual int getMicroDimmingData(int s32Arg1, int s32Arg2, std::list<int>* plstValue) = 0;           // 0x1061
    virtual int enableWss(bool bEnable) = 0;                                                            // 0x1062
    virtual bool isWssEnable() = 0;                                                                     // 0x1063
    virtual int enableOd(bool bEnable) = 0;                                                             // 0x1067
    virtual bool isOdEnable() = 0;                                                                      // 0x1068
    virtual int getHistgram(std::list<int>* plstValue) = 0;                                             // 0x1069
    // The numbers are hexadecimal, so 0x1070 does not directly follow 0x1069; 0x106A to 0x106F
    // have no operation in this interface, and neither do 0x1022, 0x1023 and 0x1066.
    virtual int getDciCfHeBsCurve(std::list<int>* plstValue) = 0;                                       // 0x1070
    virtual int getDynamicCurveData(std::list<int>* plstValue) = 0;                                     // 0x1071
    // Declared last, so its table entries follow those of the operations. Objects are deleted by
    // reference counting when the last strong reference goes, so a caller holding the plain
    // pointer from getPicture() must not delete it.
    virtual ~IPicture() {}
};

// Overrides all the operations, which is what allows an object to be created; a new pure virtual
// in IPicture without an override here stops the build at the point of creation. RefBase is a
// virtual base, so static_cast cannot turn a RefBase pointer into an IPicture pointer, and
// TVFacadeRef therefore carries both.
class Picture : public IPicture {
public:
    // Explicit, so a manager pointer never turns silently into a temporary Picture. Create the
    // object with new and hold it in an sp, because the reference count deletes it when the last
    // strong reference is dropped.
    explicit Picture(const sp<KvTVManager>& manager);

    // These overrides reuse the slots fixed by IPicture, so their order here does not affect
    // callers. The override keyword turns a signature changed in just one of the two classes into
    // a build error.
    int setPictureMode(int s32Value) override;
    // Both overloads have to be declared in this class: declaring one alone would hide the other
    // from calls made on a Picture.
    int setPictureMode(int s32Arg1, int s32Arg2) override;
    int getPictureMode() override;
    int setBrightness(int s32Value) override;
    int getBrightness() override;
    int setContrast(int s32Value) override;
    int getContrast() override;
    int setSaturation(int s32Value) override;
    int getSaturation() override;
    int setSharpness(int s32Value) override;
    int getSharpness() override;
    int setHue(int s32Value) override;
    int getHue() override;
    int setBacklight(int s32Value) override;
    int setBacklight(int s32Arg1, int s32Arg2, int s32Arg3) override;
    int getBacklight() override;
    int getBacklight(int s32Arg1, int s32Arg2) override;
    int enableBacklight(bool bEnable) override;
    bool isBacklightEnable() override;
    int setColorTemp(int s32Value) override;
    int getColorTemp() override;
    int setColorTempPara(const KV_TV_RGB_GAIN_OFFSET_S& stRgbGainOffset) override;
    // Returned by value, so the caller has its own copy, and later changes in the middleware do
    // not show in it.
    KV_TV_RGB_GAIN_OFFSET_S getColorTempPara() override;
    int setColorSystem(int s32Value) override;
    int getColorSystem() override;
    int setFilmMode(int s32Value) override;
    int getFilmMode() override;
    int setDeBlocking(int s32Value) override;
    int getDeBlocking() override;
    int setDeRinging(int s32Value) override;
    int getDeRinging() override;
    int setFleshTone(int s32Value) override;
    int getFleshTone() override;
    int setNR(int s32Value) override;
    int getNR() override;
    int setMEMCLevel(int s32Value) override;
    int getMEMCLevel() override;
    int enableDCI(bool bEnable) override;
    bool isDCIEnable() override;
    int setColorGain(int s32Value) override;
    int getColorGain() override;
    int enableDynamicBL(bool bEnable) override;
    bool isDynamicBLEnable() override;
    int enableBlueExtend(bool bEnable) override;
    bool isBlueExtendEnable() override;
    int setDemoMode(int s32Arg1, bool bEnable) override;
    bool getDemoMode(int s32Value) override;
    int enableOverscan(bool bEnable) override;
    bool isOverscanEnable() override;
    int enableGameMode(bool bEnable) override;
    bool isGameModeEnable() override;
    int setGraphicsMode(bool bEnable) override;
    bool isGraphicsMode() override;
    int setPcMode(int s32Value) override;
    int getPcMode() override;
    int setAspect(int s32Arg1, bool bEnable) override;
    int getAspect() override;
    // The class has no member that could keep this pointer, so the list stays the caller's to own
    // and release.
    int getAvailAspectList(std::list<int>* plstValue) override;
    int enableFreeze(bool bEnable) override;
    bool isFreezeEnable() override;
    int setHDMIColorRange(int s32Value) override;
    int getHDMIColorRange() override;
    int setMatrixBacklight(bool bEnable) override;
    bool getMatrixBacklight() override;
    int getLSADCChannelValue(int s32Value) override;
    int getBrightnessHistogram(std::list<int>* plstValue) override;
    int getPixNumDistr(std::list<int>* plstValue) override;
    int getAvrBrightness() override;
    int setSRLevel(int s32Value) override;
    int getSRLevel() override;
    int setScopeInfo(const KV_TV_SCOPE_INFO_S& stScopeInfo) override;
    KV_TV_SCOPE_INFO_S getScopeInfo() override;
    int setHdrFixMode(const KV_TV_HDR_FIXMODE_S& stHdrFixmode) override;
    KV_TV_HDR_FIXMODE_S getHdrFixMode() override;
    KV_TV_SRC_HDR_INFO_S getSrcHdrInfo() override;
    int setCaptureEn(bool bEnable) override;
    int setCapture(const KV_TV_CAPTURE_INFO_S& stCaptureInfo) override;
    int setPixelPicture(bool bEnable, int s32Arg1, int s32Arg2, int s32Arg3, int s32Arg4) override;
    int setPQModule(int s32Arg1, bool bEnable) override;
    bool getPQModule(int s32Value) override;
    int getRealColorSystem() override;
    int setHdrEnable(bool bEnable) override;
    bool getHdrEnable() override;
    int setHdr10PLUSEnable(bool bEnable) override;
    bool getHdr10PLUSEnable() override;
    int getHdrType() override;
    KV_TV_DIM_STRENGTH_INFO_S getDimStrengthInfo() override;
    int setDimStrengthLevel(int s32Value) override;
    int getDimStrengthLevel() override;
    int setLocalDimmingEnable(bool bEnable) override;
    bool getLocalDimmingEnable() override;
    int setLocalDimmingDemoMode(int s32Value) override;
    int getLocalDimmingDemoMode() override;
    int getLocalDimmingData(std::list<int>* plstValue) override;
    int setInputCscType(int s32Value) override;
    KV_TV_REGION_RGB_S getPixelRgbInfo(const KV_TV_DISP_INK_ATTR_S& stDispInkAttr) override;
    int setMemcDelay(int s32Value) override;
    int getMemcDelay() override;
    int setLumvexLight(int s32Arg1, const KV_TV_DISP_REGION_ATTR_S& stDispRegionAttr) override;
    KV_TV_DISP_REGION_ATTR_S getLumvexLight(int s32Value) override;
    KV_TV_REGION_RGB_S getRegionAvrRgb(int s32Value) override;
    int setEuropeLumvexLight(int s32Arg1, const KV_TV_DISP_AREA_ATTR_S& stDispAreaAttr) override;
    KV_TV_DISP_AREA_ATTR_S getEuropeLumvexLight(int s32Value) override;
    KV_TV_REGION_RGB_TABLE_S getEuropeRegionAvrRgb(int s32Value) override;
    int setDisplayOffset(int s32Arg1, int s32Arg2) override;
    int getMicroDimmingData(int s32Arg1, int s32Arg2, std::list<int>* plstValue) override;
    int enableWss(bool bEnable) override;
    bool isWssEnable() override;
    int enableOd(bool bEnable) override;
    bool isOdEnable() override;
    int getHistgram(std::list<int>* plstValue) override;
    int getDciCfHeBsCurve(std::list<int>* plstValue) override;
    int getDynamicCurveData(std::list<int>* plstValue) override;
    // Destroying mManager drops a strong reference, which needs the complete KvTVManager type. A
    // body written in this header would see just the forward declaration, so the definition
    // belongs in a source file that includes the manager's header.
    ~Picture() override;

private:
    // A strong reference, so the manager cannot be destroyed while this object exists. It is the
    // only data member, so a getter has no stored value to fall back on when a request fails.
    sp<KvTVManager> mManager;
};

}  // namespace android
