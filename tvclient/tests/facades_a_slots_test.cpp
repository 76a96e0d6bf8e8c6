// The slot order of each facade interface is part of the library's interface to other
// programs (the boot video calls IAudio's getVolume, setVolume and setMute by slot): every
// operation must sit in its place.
#include <Audio.h>
#include <PCSetting.h>
#include <Picture.h>
#include <SourceManager.h>
#include <SystemSetting.h>
#include <Video3D.h>

#include "slot_of.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <list>

using namespace android;

// Pins the virtual table position of the facade operations, one test per interface, by passing
// member pointers to slotOf and comparing the answer with a fixed number. Nothing is constructed
// or called, so the tests need no service and share no state, and they can run in any order. Each
// static_cast spells out the full signature: it selects among overloads, and a changed return or
// parameter type stops the build. EXPECT_EQ carries on after a mismatch, so an inserted virtual
// shows up as a run of failures, each one too high, and the first of them marks where it went in.
TEST(FacadeSlots, IPictureOperationsInTheirPlaces) {
    // Slot 0 for the first operation also shows that no other virtual entry, such as a destructor,
    // stands in front of it. The bare name setPictureMode is ambiguous here because it has a
    // one-argument and a two-argument form; the cast decides which one is measured. The forms take
    // separate entries, 0 and 1, which pushes getPictureMode to 2.
    EXPECT_EQ(0, slotOf(static_cast<int (IPicture::*)(int)>(&IPicture::setPictureMode)));
    EXPECT_EQ(1, slotOf(static_cast<int (IPicture::*)(int, int)>(&IPicture::setPictureMode)));
    EXPECT_EQ(2, slotOf(static_cast<int (IPicture::*)()>(&IPicture::getPictureMode)));
    // From here to slot 12 each setter is followed by its getter, so setters have odd numbers and
    // getters even ones. Swapping the two declarations of a pair moves nothing else: exactly two
    // checks would fail, for example setBrightness reporting 4 and getBrightness 3.
    EXPECT_EQ(3, slotOf(static_cast<int (IPicture::*)(int)>(&IPicture::setBrightness)));
    EXPECT_EQ(4, slotOf(static_cast<int (IPicture::*)()>(&IPicture::getBrightness)));
    EXPECT_EQ(5, slotOf(static_cast<int (IPicture::*)(int)>(&IPicture::setContrast)));
    EXPECT_EQ(6, slotOf(static_cast<int (IPicture::*)()>(&IPicture::getContrast)));
    EXPECT_EQ(7, slotOf(static_cast<int (IPicture::*)(int)>(&IPicture::setSaturation)));
    EXPECT_EQ(8, slotOf(static_cast<int (IPicture::*)()>(&IPicture::getSaturation)));
    EXPECT_EQ(9, slotOf(static_cast<int (IPicture::*)(int)>(&IPicture::setSharpness)));
    EXPECT_EQ(10, slotOf(static_cast<int (IPicture::*)()>(&IPicture::getSharpness)));
    EXPECT_EQ(11, slotOf(static_cast<int (IPicture::*)(int)>(&IPicture::setHue)));
    EXPECT_EQ(12, slotOf(static_cast<int (IPicture::*)()>(&IPicture::getHue)));
    // Four entries share two names: setBacklight with one and with three arguments, then
    // getBacklight with none and with two. Overloads are numbered by declaration like any other
    // virtuals, so changing their order is as breaking as reordering different names. Source code
    // would still compile and pick the right form, while an already built caller would land in the
    // wrong one.
    EXPECT_EQ(13, slotOf(static_cast<int (IPicture::*)(int)>(&IPicture::setBacklight)));
    EXPECT_EQ(14, slotOf(static_cast<int (IPicture::*)(int, int, int)>(&IPicture::setBacklight)));
    EXPECT_EQ(15, slotOf(static_cast<int (IPicture::*)()>(&IPicture::getBacklight)));
    EXPECT_EQ(16, slotOf(static_cast<int (IPicture::*)(int, int)>(&IPicture::getBacklight)));
    EXPECT_EQ(17, slotOf(static_cast<int (IPicture::*)(bool)>(&IPicture::enableBacklight)));
    EXPECT_EQ(18, slotOf(static_cast<bool (IPicture::*)()>(&IPicture::isBacklightEnable)));
    EXPECT_EQ(19, slotOf(static_cast<int (IPicture::*)(int)>(&IPicture::setColorTemp)));
    EXPECT_EQ(20, slotOf(static_cast<int (IPicture::*)()>(&IPicture::getColorTemp)));
    // The cast fixes the type name of the struct but not its contents. A field added to
    // KV_TV_RGB_GAIN_OFFSET_S would leave this check and the next one passing, although callers
    // built with the old layout would no longer agree with the library. Changes to such structs
    // need their own care.
    EXPECT_EQ(21, slotOf(static_cast<int (IPicture::*)(const KV_TV_RGB_GAIN_OFFSET_S&)>(&IPicture::setColorTempPara)));
    EXPECT_EQ(22, slotOf(static_cast<KV_TV_RGB_GAIN_OFFSET_S (IPicture::*)()>(&IPicture::getColorTempPara)));
    EXPECT_EQ(23, slotOf(static_cast<int (IPicture::*)(int)>(&IPicture::setColorSystem)));
    EXPECT_EQ(24, slotOf(static_cast<int (IPicture::*)()>(&IPicture::getColorSystem)));
    EXPECT_EQ(25, slotOf(static_cast<int (IPicture::*)(int)>(&IPicture::setFilmMode)));
    EXPECT_EQ(26, slotOf(static_cast<int (IPicture::*)()>(&IPicture::getFilmMode)));
    EXPECT_EQ(27, slotOf(static_cast<int (IPicture::*)(int)>(&IPicture::setDeBlocking)));
    EXPECT_EQ(28, slotOf(static_cast<int (IPicture::*)()>(&IPicture::getDeBlocking)));
    EXPECT_EQ(29, slotOf(static_cast<int (IPicture::*)(int)>(&IPicture::setDeRinging)));
    EXPECT_EQ(30, slotOf(static_cast<int (IPicture::*)()>(&IPicture::getDeRinging)));
    EXPECT_EQ(31, slotOf(static_cast<int (IPicture::*)(int)>(&IPicture::setFleshTone)));
    EXPECT_EQ(32, slotOf(static_cast<int (IPicture::*)()>(&IPicture::getFleshTone)));
    EXPECT_EQ(33, slotOf(static_cast<int (IPicture::*)(int)>(&IPicture::setNR)));
    EXPECT_EQ(34, slotOf(static_cast<int (IPicture::*)()>(&IPicture::getNR)));
    EXPECT_EQ(35, slotOf(static_cast<int (IPicture::*)(int)>(&IPicture::setMEMCLevel)));
    EXPECT_EQ(36, slotOf(static_cast<int (IPicture::*)()>(&IPicture::getMEMCLevel)));
    // The flag operations take bool, and the cast has to say so. Taking the address of a member
    // function allows no bool to int conversion, unlike an ordinary call, so changing this
    // parameter to int would break the build here even though calls such as enableDCI(true) would
    // still compile.
    EXPECT_EQ(37, slotOf(static_cast<int (IPicture::*)(bool)>(&IPicture::enableDCI)));
    EXPECT_EQ(38, slotOf(static_cast<bool (IPicture::*)()>(&IPicture::isDCIEnable)));
    EXPECT_EQ(39, slotOf(static_cast<int (IPicture::*)(int)>(&IPicture::setColorGain)));
    EXPECT_EQ(40, slotOf(static_cast<int (IPicture::*)()>(&IPicture::getColorGain)));
    EXPECT_EQ(41, slotOf(static_cast<int (IPicture::*)(bool)>(&IPicture::enableDynamicBL)));
    EXPECT_EQ(42, slotOf(static_cast<bool (IPicture::*)()>(&IPicture::isDynamicBLEnable)));
    EXPECT_EQ(43, slotOf(static_cast<int (IPicture::*)(bool)>(&IPicture::enableBlueExtend)));
    EXPECT_EQ(44, slotOf(static_cast<bool (IPicture::*)()>(&IPicture::isBlueExtendEnable)));
    // Both halves of this pair take an int first; the setter adds the bool that the getter
    // returns. That makes getDemoMode a bool (int) function, unlike the argument-free queries
    // around it. The same shape returns at slots 78 and 79 for setPQModule and getPQModule.
    EXPECT_EQ(45, slotOf(static_cast<int (IPicture::*)(int, bool)>(&IPicture::setDemoMode)));
    EXPECT_EQ(46, slotOf(static_cast<bool (IPicture::*)(int)>(&IPicture::getDemoMode)));
    EXPECT_EQ(47, slotOf(static_cast<int (IPicture::*)(bool)>(&IPicture::enableOverscan)));
    EXPECT_EQ(48, slotOf(static_cast<bool (IPicture::*)()>(&IPicture::isOverscanEnable)));
    EXPECT_EQ(49, slotOf(static_cast<int (IPicture::*)(bool)>(&IPicture::enableGameMode)));
    EXPECT_EQ(50, slotOf(static_cast<bool (IPicture::*)()>(&IPicture::isGameModeEnable)));
    EXPECT_EQ(51, slotOf(static_cast<int (IPicture::*)(bool)>(&IPicture::setGraphicsMode)));
    EXPECT_EQ(52, slotOf(static_cast<bool (IPicture::*)()>(&IPicture::isGraphicsMode)));
    EXPECT_EQ(53, slotOf(static_cast<int (IPicture::*)(int)>(&IPicture::setPcMode)));
    EXPECT_EQ(54, slotOf(static_cast<int (IPicture::*)()>(&IPicture::getPcMode)));
    EXPECT_EQ(55, slotOf(static_cast<int (IPicture::*)(int, bool)>(&IPicture::setAspect)));
    EXPECT_EQ(56, slotOf(static_cast<int (IPicture::*)()>(&IPicture::getAspect)));
    // This list query has no setter, so it shifts the rhythm of the numbers: up to slot 55 the
    // later setters sat on odd slots, and from enableFreeze at 58 they sit on even ones. Do not
    // use odd or even as a rule when adding checks; count from the declaration before.
    EXPECT_EQ(57, slotOf(static_cast<int (IPicture::*)(std::list<int>*)>(&IPicture::getAvailAspectList)));
    EXPECT_EQ(58, slotOf(static_cast<int (IPicture::*)(bool)>(&IPicture::enableFreeze)));
    EXPECT_EQ(59, slotOf(static_cast<bool (IPicture::*)()>(&IPicture::isFreezeEnable)));
    EXPECT_EQ(60, slotOf(static_cast<int (IPicture::*)(int)>(&IPicture::setHDMIColorRange)));
    EXPECT_EQ(61, slotOf(static_cast<int (IPicture::*)()>(&IPicture::getHDMIColorRange)));
    EXPECT_EQ(62, slotOf(static_cast<int (IPicture::*)(bool)>(&IPicture::setMatrixBacklight)));
    EXPECT_EQ(63, slotOf(static_cast<bool (IPicture::*)()>(&IPicture::getMatrixBacklight)));
    // Four queries without setters, slots 64 to 67. This one has the type int (int), the same as
    // setSRLevel at 68, so the compiler could not tell the two apart if the names were mixed up in
    // the declaration order. In such cases only the slot number catches the change.
    EXPECT_EQ(64, slotOf(static_cast<int (IPicture::*)(int)>(&IPicture::getLSADCChannelValue)));
    EXPECT_EQ(65, slotOf(static_cast<int (IPicture::*)(std::list<int>*)>(&IPicture::getBrightnessHistogram)));
    EXPECT_EQ(66, slotOf(static_cast<int (IPicture::*)(std::list<int>*)>(&IPicture::getPixNumDistr)));
    EXPECT_EQ(67, slotOf(static_cast<int (IPicture::*)()>(&IPicture::getAvrBrightness)));
    EXPECT_EQ(68, slotOf(static_cast<int (IPicture::*)(int)>(&IPicture::setSRLevel)));
    EXPECT_EQ(69, slotOf(static_cast<int (IPicture::*)()>(&IPicture::getSRLevel)));
    EXPECT_EQ(70, slotOf(static_cast<int (IPicture::*)(const KV_TV_SCOPE_INFO_S&)>(&IPicture::setScopeInfo)));
    EXPECT_EQ(71, slotOf(static_cast<KV_TV_SCOPE_INFO_S (IPicture::*)()>(&IPicture::getScopeInfo)));
    EXPECT_EQ(72, slotOf(static_cast<int (IPicture::*)(const KV_TV_HDR_FIXMODE_S&)>(&IPicture::setHdrFixMode)));
    EXPECT_EQ(73, slotOf(static_cast<KV_TV_HDR_FIXMODE_S (IPicture::*)()>(&IPicture::getHdrFixMode)));
    // Slots 74 to 77 hold single operations with no partner: a query, then three setters.
    // setCaptureEn and setCapture differ little in name but take a bool and a struct reference, so
    // exchanging their names in these checks would fail to compile rather than give a wrong
    // number.
    EXPECT_EQ(74, slotOf(static_cast<KV_TV_SRC_HDR_INFO_S (IPicture::*)()>(&IPicture::getSrcHdrInfo)));
    EXPECT_EQ(75, slotOf(static_cast<int (IPicture::*)(bool)>(&IPicture::setCaptureEn)));
    EXPECT_EQ(76, slotOf(static_cast<int (IPicture::*)(const KV_TV_CAPTURE_INFO_S&)>(&IPicture::setCapture)));
    EXPECT_EQ(77, slotOf(static_cast<int (IPicture::*)(bool, int, int, int, int)>(&IPicture::setPixelPicture)));
    EXPECT_EQ(78, slotOf(static_cast<int (IPicture::*)(int, bool)>(&IPicture::setPQModule)));
    EXPECT_EQ(79, slotOf(static_cast<bool (IPicture::*)(int)>(&IPicture::getPQModule)));
    EXPECT_EQ(80, slotOf(static_cast<int (IPicture::*)()>(&IPicture::getRealColorSystem)));
    EXPECT_EQ(81, slotOf(static_cast<int (IPicture::*)(bool)>(&IPicture::setHdrEnable)));
    EXPECT_EQ(82, slotOf(static_cast<bool (IPicture::*)()>(&IPicture::getHdrEnable)));
    EXPECT_EQ(83, slotOf(static_cast<int (IPicture::*)(bool)>(&IPicture::setHdr10PLUSEnable)));
    EXPECT_EQ(84, slotOf(static_cast<bool (IPicture::*)()>(&IPicture::getHdr10PLUSEnable)));
    EXPECT_EQ(85, slotOf(static_cast<int (IPicture::*)()>(&IPicture::getHdrType)));
    // The struct query stands in front of the level pair, so two getters, 85 and 86, come in a row
    // before setDimStrengthLevel at 87. Moving it behind the pair to group the declarations
    // differently would renumber all three: the pair would become 86 and 87 and the query 88.
    EXPECT_EQ(86, slotOf(static_cast<KV_TV_DIM_STRENGTH_INFO_S (IPicture::*)()>(&IPicture::getDimStrengthInfo)));
    EXPECT_EQ(87, slotOf(static_cast<int (IPicture::*)(int)>(&IPicture::setDimStrengthLevel)));
    EXPECT_EQ(88, slotOf(static_cast<int (IPicture::*)()>(&IPicture::getDimStrengthLevel)));
    EXPECT_EQ(89, slotOf(static_cast<int (IPicture::*)(bool)>(&IPicture::setLocalDimmingEnable)));
    EXPECT_EQ(90, slotOf(static_cast<bool (IPicture::*)()>(&IPicture::getLocalDimmingEnable)));
    EXPECT_EQ(91, slotOf(static_cast<int (IPicture::*)(int)>(&IPicture::setLocalDimmingDemoMode)));
    EXPECT_EQ(92, slotOf(static_cast<int (IPicture::*)()>(&IPicture::getLocalDimmingDemoMode)));
    EXPECT_EQ(93, slotOf(static_cast<int (IPicture::*)(std::list<int>*)>(&IPicture::getLocalDimmingData)));
    EXPECT_EQ(94, slotOf(static_cast<int (IPicture::*)(int)>(&IPicture::setInputCscType)));
    // This query takes one struct by const reference and returns a different one by value. The
    // const and the reference are both part of the type being matched; dropping either from the
    // declaration would make the cast fail to compile.
    EXPECT_EQ(95, slotOf(static_cast<KV_TV_REGION_RGB_S (IPicture::*)(const KV_TV_DISP_INK_ATTR_S&)>(
                      &IPicture::getPixelRgbInfo)));
    EXPECT_EQ(96, slotOf(static_cast<int (IPicture::*)(int)>(&IPicture::setMemcDelay)));
    EXPECT_EQ(97, slotOf(static_cast<int (IPicture::*)()>(&IPicture::getMemcDelay)));
    // Two groups of three follow, each a setter, its getter and a colour query. The second group
    // repeats the first three slots later with other struct types: setLumvexLight is 98 and
    // setEuropeLumvexLight 101, getLumvexLight is 99 and getEuropeLumvexLight 102. An operation
    // added to the first group would therefore move the whole second group.
    EXPECT_EQ(98,
              slotOf(static_cast<int (IPicture::*)(int, const KV_TV_DISP_REGION_ATTR_S&)>(&IPicture::setLumvexLight)));
    EXPECT_EQ(99, slotOf(static_cast<KV_TV_DISP_REGION_ATTR_S (IPicture::*)(int)>(&IPicture::getLumvexLight)));
    EXPECT_EQ(100, slotOf(static_cast<KV_TV_REGION_RGB_S (IPicture::*)(int)>(&IPicture::getRegionAvrRgb)));
    EXPECT_EQ(
        101,
        slotOf(static_cast<int (IPicture::*)(int, const KV_TV_DISP_AREA_ATTR_S&)>(&IPicture::setEuropeLumvexLight)));
    EXPECT_EQ(102, slotOf(static_cast<KV_TV_DISP_AREA_ATTR_S (IPicture::*)(int)>(&IPicture::getEuropeLumvexLight)));
    EXPECT_EQ(103, slotOf(static_cast<KV_TV_REGION_RGB_TABLE_S (IPicture::*)(int)>(&IPicture::getEuropeRegionAvrRgb)));
    EXPECT_EQ(104, slotOf(static_cast<int (IPicture::*)(int, int)>(&IPicture::setDisplayOffset)));
    // Three arguments, with the list pointer last. The similar getLocalDimmingData at slot 93
    // takes the list alone, so the two cannot be exchanged without a compile error.
    EXPECT_EQ(105, slotOf(static_cast<int (IPicture::*)(int, int, std::list<int>*)>(&IPicture::getMicroDimmingData)));
    EXPECT_EQ(106, slotOf(static_cast<int (IPicture::*)(bool)>(&IPicture::enableWss)));
    EXPECT_EQ(107, slotOf(static_cast<bool (IPicture::*)()>(&IPicture::isWssEnable)));
    EXPECT_EQ(108, slotOf(static_cast<int (IPicture::*)(bool)>(&IPicture::enableOd)));
    EXPECT_EQ(109, slotOf(static_cast<bool (IPicture::*)()>(&IPicture::isOdEnable)));
    // The last three operations have one and the same type, int (std::list<int>*), so an exchange
    // among them would compile everywhere and be noticed only by these numbers. New operations
    // belong after slot 112: declared there, they leave all the numbers checked in this test as
    // they are, whereas one placed earlier moves everything behind it.
    EXPECT_EQ(110, slotOf(static_cast<int (IPicture::*)(std::list<int>*)>(&IPicture::getHistgram)));
    EXPECT_EQ(111, slotOf(static_cast<int (IPicture::*)(std::list<int>*)>(&IPicture::getDciCfHeBsCurve)));
    EXPECT_EQ(112, slotOf(static_cast<int (IPicture::*)(std::list<int>*)>(&IPicture::getDynamicCurveData)));
}

// Numbering starts again at 0 because each interface has a table of its own; a change to IPicture
// cannot move anything here. In the opening pairs the getter comes before the setter, the reverse
// of the picture interface, so a declaration copied over from there in its usual order would take
// the wrong slot.
TEST(FacadeSlots, IAudioOperationsInTheirPlaces) {
    EXPECT_EQ(0, slotOf(static_cast<int (IAudio::*)()>(&IAudio::getSoundMode)));
    EXPECT_EQ(1, slotOf(static_cast<int (IAudio::*)(int)>(&IAudio::setSoundMode)));
    EXPECT_EQ(2, slotOf(static_cast<int (IAudio::*)()>(&IAudio::getHangMode)));
    EXPECT_EQ(3, slotOf(static_cast<int (IAudio::*)(int)>(&IAudio::setHangMode)));
    EXPECT_EQ(4, slotOf(static_cast<int (IAudio::*)()>(&IAudio::getInputVolume)));
    EXPECT_EQ(5, slotOf(static_cast<int (IAudio::*)(int)>(&IAudio::setInputVolume)));
    // A caller that goes by slot turns the number into an offset in the table: slot 6 lies at byte
    // 24 with 4-byte pointers and at byte 48 with 8-byte ones. Slots 6, 7 and 11 are the three
    // that the boot video depends on, so no virtual may be added or removed ahead of setMute.
    EXPECT_EQ(6, slotOf(static_cast<int (IAudio::*)(int)>(&IAudio::getVolume)));
    EXPECT_EQ(7, slotOf(static_cast<int (IAudio::*)(int, int)>(&IAudio::setVolume)));
    // The list is passed by value here, not by pointer as in the list operations of the other
    // interfaces. Changing it to a pointer or a const reference might look like a harmless saving,
    // but it changes the signature, and the cast would no longer compile.
    EXPECT_EQ(8, slotOf(static_cast<int (IAudio::*)(std::list<int>, int)>(&IAudio::setMutiChannlVolume)));
    EXPECT_EQ(9, slotOf(static_cast<int (IAudio::*)(bool)>(&IAudio::setArcVolume)));
    EXPECT_EQ(10, slotOf(static_cast<bool (IAudio::*)(int)>(&IAudio::getMute)));
    // The slot alone does not keep a binary caller working, because the arguments are fixed in its
    // compiled code too. That is why the cast names all three, with the mute type enum last.
    // Adding or removing an argument would leave slot 11 unchanged but stop the build at this
    // check.
    EXPECT_EQ(11, slotOf(static_cast<int (IAudio::*)(int, bool, KV_TV_SND_MUTE_TYPE_E)>(&IAudio::setMute)));
    EXPECT_EQ(12, slotOf(static_cast<int (IAudio::*)()>(&IAudio::getStereoMode)));
    EXPECT_EQ(13, slotOf(static_cast<int (IAudio::*)(int)>(&IAudio::setStereoMode)));
    // The order turns round for this pair only: setAVsync comes before getAVsync, while the
    // neighbouring pairs at 12 and 16 have the getter first. From enableSpdif at 18 onwards
    // setters lead again. Keep these irregularities, since tidying them would change the numbers.
    EXPECT_EQ(14, slotOf(static_cast<int (IAudio::*)(int)>(&IAudio::setAVsync)));
    EXPECT_EQ(15, slotOf(static_cast<int (IAudio::*)()>(&IAudio::getAVsync)));
    EXPECT_EQ(16, slotOf(static_cast<int (IAudio::*)()>(&IAudio::getSpeakerOutput)));
    EXPECT_EQ(17, slotOf(static_cast<int (IAudio::*)(int)>(&IAudio::setSpeakerOutput)));
    EXPECT_EQ(18, slotOf(static_cast<int (IAudio::*)(bool)>(&IAudio::enableSpdif)));
    EXPECT_EQ(19, slotOf(static_cast<bool (IAudio::*)()>(&IAudio::isSpdifEnable)));
    EXPECT_EQ(20, slotOf(static_cast<int (IAudio::*)(int)>(&IAudio::setSpdifMode)));
    EXPECT_EQ(21, slotOf(static_cast<int (IAudio::*)()>(&IAudio::getSpdifMode)));
    EXPECT_EQ(22, slotOf(static_cast<int (IAudio::*)(bool)>(&IAudio::enableARC)));
    EXPECT_EQ(23, slotOf(static_cast<bool (IAudio::*)()>(&IAudio::isARCEnable)));
    EXPECT_EQ(24, slotOf(static_cast<int (IAudio::*)(int)>(&IAudio::setARCMode)));
    EXPECT_EQ(25, slotOf(static_cast<int (IAudio::*)()>(&IAudio::getARCMode)));
    // A query with no setter. It moves the following pairs from even to odd starts: enableARC is
    // 22 and setARCMode 24, but enableSubWoofer is 27 and setSubWooferVolume 29.
    EXPECT_EQ(26, slotOf(static_cast<bool (IAudio::*)()>(&IAudio::isArcSupported)));
    EXPECT_EQ(27, slotOf(static_cast<int (IAudio::*)(bool)>(&IAudio::enableSubWoofer)));
    EXPECT_EQ(28, slotOf(static_cast<bool (IAudio::*)()>(&IAudio::isSubWooferEnable)));
    EXPECT_EQ(29, slotOf(static_cast<int (IAudio::*)(int)>(&IAudio::setSubWooferVolume)));
    EXPECT_EQ(30, slotOf(static_cast<int (IAudio::*)()>(&IAudio::getSubWooferVolume)));
    // The index comes first and the struct second. The getter at slot 32 has exactly the type of
    // getTrackPrescale at 35, a KV_TV_PRESCALE_S from an int, so the compiler would accept either
    // in place of the other and only the number tells them apart.
    EXPECT_EQ(31, slotOf(static_cast<int (IAudio::*)(int, const KV_TV_PRESCALE_S&)>(&IAudio::setPreScale)));
    EXPECT_EQ(32, slotOf(static_cast<KV_TV_PRESCALE_S (IAudio::*)(int)>(&IAudio::getPreScale)));
    EXPECT_EQ(33, slotOf(static_cast<KV_TV_TRACK_INFO_S (IAudio::*)(int)>(&IAudio::getTrackInfo)));
    EXPECT_EQ(34, slotOf(static_cast<KV_TV_TRACK_ATTR_S (IAudio::*)(int)>(&IAudio::getTrackAttr)));
    EXPECT_EQ(35, slotOf(static_cast<KV_TV_PRESCALE_S (IAudio::*)(int)>(&IAudio::getTrackPrescale)));
    EXPECT_EQ(36, slotOf(static_cast<int (IAudio::*)(bool)>(&IAudio::EnableAmplifierMute)));
    EXPECT_EQ(37, slotOf(static_cast<bool (IAudio::*)()>(&IAudio::isAmplifierMute)));
    // Two pairs of equal shape: slots 38 and 39 for the plain effect parameters, 40 and 41 for the
    // advanced ones. Exchanging the pairs would keep every type valid and send an old caller's
    // plain parameter to the advanced setter without any error, so the numbers are the only guard.
    EXPECT_EQ(38, slotOf(static_cast<int (IAudio::*)(int, int)>(&IAudio::setEffectParameter)));
    EXPECT_EQ(39, slotOf(static_cast<int (IAudio::*)(int)>(&IAudio::getEffectParameter)));
    EXPECT_EQ(40, slotOf(static_cast<int (IAudio::*)(int, int)>(&IAudio::setAdvancedEffectParameter)));
    EXPECT_EQ(41, slotOf(static_cast<int (IAudio::*)(int)>(&IAudio::getAdvancedEffectParameter)));
    EXPECT_EQ(42, slotOf(static_cast<int (IAudio::*)(int)>(&IAudio::setDolbyMode)));
    EXPECT_EQ(43, slotOf(static_cast<int (IAudio::*)()>(&IAudio::getDolbyMode)));
    EXPECT_EQ(44, slotOf(static_cast<int (IAudio::*)(const KV_TV_AVC_ATTR_S&)>(&IAudio::setAvcAttr)));
    EXPECT_EQ(45, slotOf(static_cast<KV_TV_AVC_ATTR_S (IAudio::*)()>(&IAudio::getAvcAttr)));
    EXPECT_EQ(46, slotOf(static_cast<int (IAudio::*)(int)>(&IAudio::setAudioDev)));
    EXPECT_EQ(47, slotOf(static_cast<int (IAudio::*)()>(&IAudio::getAudioDev)));
    // From getAudioDev at 47 to the end there are only queries without arguments, and they differ
    // in return type alone. Note that getDolbyEnable at 50 returns int, whereas
    // getSeparateSpeakerSpdif at 51 returns bool; the casts must keep that difference.
    EXPECT_EQ(48, slotOf(static_cast<KV_TV_AUDIO_STREAM_INFO_S (IAudio::*)()>(&IAudio::getAudioStreamInfo)));
    EXPECT_EQ(49, slotOf(static_cast<int (IAudio::*)()>(&IAudio::getHDMIStreamType)));
    EXPECT_EQ(50, slotOf(static_cast<int (IAudio::*)()>(&IAudio::getDolbyEnable)));
    EXPECT_EQ(51, slotOf(static_cast<bool (IAudio::*)()>(&IAudio::getSeparateSpeakerSpdif)));
}

TEST(FacadeSlots, ISourceManagerOperationsInTheirPlaces) {
    // As with setPictureMode, one name fills the first two entries. The arguments of both forms
    // are all int, so the number of them is what the cast uses to choose: two for slot 0, three
    // for slot 1.
    EXPECT_EQ(0, slotOf(static_cast<int (ISourceManager::*)(int, int)>(&ISourceManager::selectSource)));
    EXPECT_EQ(1, slotOf(static_cast<int (ISourceManager::*)(int, int, int)>(&ISourceManager::selectSource)));
    EXPECT_EQ(2, slotOf(static_cast<int (ISourceManager::*)(int, bool)>(&ISourceManager::deselectSource)));
    // Here the struct comes before the int, the other way round from IAudio's setPreScale. The
    // order of the parameters is part of the matched type, so the two styles cannot be mixed up
    // unnoticed.
    EXPECT_EQ(3,
              slotOf(static_cast<int (ISourceManager::*)(const KV_TV_RECT_S&, int)>(&ISourceManager::setWindowRect)));
    EXPECT_EQ(4, slotOf(static_cast<KV_TV_RECT_S (ISourceManager::*)(int)>(&ISourceManager::getWindowRect)));
    // Three setters without getters, slots 5 to 7. Adding the missing getters beside them would
    // look natural but would move setScartInput and everything after it; a getter for each would
    // push setScartInput from 8 to 11.
    EXPECT_EQ(5, slotOf(static_cast<int (ISourceManager::*)(bool)>(&ISourceManager::enableDualDisplay)));
    EXPECT_EQ(6, slotOf(static_cast<int (ISourceManager::*)(bool, int)>(&ISourceManager::setDisplayOnLeft)));
    EXPECT_EQ(7, slotOf(static_cast<int (ISourceManager::*)(int)>(&ISourceManager::setFocusWindow)));
    EXPECT_EQ(8, slotOf(static_cast<int (ISourceManager::*)(int)>(&ISourceManager::setScartInput)));
    EXPECT_EQ(9, slotOf(static_cast<int (ISourceManager::*)()>(&ISourceManager::getScartInput)));
    EXPECT_EQ(10, slotOf(static_cast<int (ISourceManager::*)()>(&ISourceManager::getScartPreSource)));
    EXPECT_EQ(11, slotOf(static_cast<int (ISourceManager::*)(int)>(&ISourceManager::getCurSourceId)));
    EXPECT_EQ(12, slotOf(static_cast<int (ISourceManager::*)()>(&ISourceManager::getSelectSourceId)));
    EXPECT_EQ(13, slotOf(static_cast<int (ISourceManager::*)(int)>(&ISourceManager::setBootSource)));
    EXPECT_EQ(14, slotOf(static_cast<int (ISourceManager::*)()>(&ISourceManager::getBootSource)));
    // Two list queries of identical type in neighbouring slots. If their declarations were
    // exchanged, a caller by slot would still get a filled list and a valid status, only from the
    // other query, so the mistake would be hard to see anywhere but here.
    EXPECT_EQ(15, slotOf(static_cast<int (ISourceManager::*)(std::list<int>*)>(&ISourceManager::getSourceList)));
    EXPECT_EQ(16, slotOf(static_cast<int (ISourceManager::*)(std::list<int>*)>(&ISourceManager::getAvailSourceList)));
    EXPECT_EQ(17, slotOf(static_cast<KV_TV_TIMING_INFO_S (ISourceManager::*)()>(&ISourceManager::getTimingInfo)));
    EXPECT_EQ(18, slotOf(static_cast<int (ISourceManager::*)()>(&ISourceManager::getSignalStatus)));
    // Slots 19 to 21 are three bool queries without arguments, followed by an int one at 22 and
    // another bool at 23. Within the three, a change of order is visible only through the numbers.
    EXPECT_EQ(19, slotOf(static_cast<bool (ISourceManager::*)()>(&ISourceManager::isDVIMode)));
    EXPECT_EQ(20, slotOf(static_cast<bool (ISourceManager::*)()>(&ISourceManager::isMHLStatus)));
    EXPECT_EQ(21, slotOf(static_cast<bool (ISourceManager::*)()>(&ISourceManager::isMHLPortInUse)));
    EXPECT_EQ(22, slotOf(static_cast<int (ISourceManager::*)()>(&ISourceManager::getMhlSignalStatus)));
    EXPECT_EQ(23, slotOf(static_cast<bool (ISourceManager::*)()>(&ISourceManager::getMhlCbusStatus)));
    EXPECT_EQ(24, slotOf(static_cast<int (ISourceManager::*)(int)>(&ISourceManager::sendRcpKey)));
    EXPECT_EQ(25, slotOf(static_cast<int (ISourceManager::*)(bool)>(&ISourceManager::showTTX)));
    EXPECT_EQ(26, slotOf(static_cast<bool (ISourceManager::*)()>(&ISourceManager::isTTXVisible)));
    EXPECT_EQ(27, slotOf(static_cast<int (ISourceManager::*)(int)>(&ISourceManager::setTTXCommand)));
    EXPECT_EQ(28, slotOf(static_cast<int (ISourceManager::*)(int)>(&ISourceManager::setTTXLanguage)));
    EXPECT_EQ(29, slotOf(static_cast<int (ISourceManager::*)()>(&ISourceManager::getTTXLanguage)));
    EXPECT_EQ(30, slotOf(static_cast<KV_TV_TTX_CUR_INFO_S (ISourceManager::*)()>(&ISourceManager::getTTXCurrent)));
    // The list is returned by value, unlike getSourceList, which fills a list through a pointer
    // and returns an int. For a class such as std::list the caller supplies hidden storage for the
    // result, so going from one style to the other changes how the call is made even when the slot
    // stays at 31.
    EXPECT_EQ(31,
              slotOf(static_cast<std::list<KV_TV_TTX_CUR_INFO_S> (ISourceManager::*)()>(&ISourceManager::getTTXList)));
    EXPECT_EQ(32, slotOf(static_cast<int (ISourceManager::*)()>(&ISourceManager::showSubtitle)));
    // Despite the wording of the name, this setter takes an int and its getter returns an int, so
    // bool in either cast would not compile. isCcVisible at 36 does return bool.
    EXPECT_EQ(33, slotOf(static_cast<int (ISourceManager::*)(int)>(&ISourceManager::setEnableCc)));
    EXPECT_EQ(34, slotOf(static_cast<int (ISourceManager::*)()>(&ISourceManager::getEnableCc)));
    EXPECT_EQ(35, slotOf(static_cast<int (ISourceManager::*)(int)>(&ISourceManager::showCc)));
    EXPECT_EQ(36, slotOf(static_cast<bool (ISourceManager::*)()>(&ISourceManager::isCcVisible)));
    EXPECT_EQ(37, slotOf(static_cast<int (ISourceManager::*)(int)>(&ISourceManager::setCcChannel)));
    EXPECT_EQ(38, slotOf(static_cast<int (ISourceManager::*)()>(&ISourceManager::getCcChannel)));
    EXPECT_EQ(39, slotOf(static_cast<bool (ISourceManager::*)()>(&ISourceManager::isTTXAvailable)));
    EXPECT_EQ(40, slotOf(static_cast<KV_TV_CC_VCHIP_INFO_S (ISourceManager::*)()>(&ISourceManager::getCcVchipInfo)));
    EXPECT_EQ(41, slotOf(static_cast<bool (ISourceManager::*)()>(&ISourceManager::getGraphicMode)));
    EXPECT_EQ(42, slotOf(static_cast<int (ISourceManager::*)()>(&ISourceManager::getVideoDefinition)));
}

// The longest check apart from the picture one, and the only one that also looks at the
// implementing class: its last line measures SystemSetting itself, to show where the class's own
// virtual starts behind those it inherits from the interface.
TEST(FacadeSlots, ISystemSettingOperationsInTheirPlaces) {
    EXPECT_EQ(0, slotOf(static_cast<int (ISystemSetting::*)()>(&ISystemSetting::getPrintLevel)));
    EXPECT_EQ(1, slotOf(static_cast<int (ISystemSetting::*)()>(&ISystemSetting::restoreDefault)));
    // The query stands before its setter at slots 2 and 3, and again at 7 and 8 and at 20 and 21.
    // The other setter and getter pairs of this interface have the setter first, for example
    // setHdmirxEdidType at 12 and getHdmirxEdidType at 13.
    EXPECT_EQ(2, slotOf(static_cast<bool (ISystemSetting::*)()>(&ISystemSetting::isScreenBlueEnable)));
    EXPECT_EQ(3, slotOf(static_cast<int (ISystemSetting::*)(bool)>(&ISystemSetting::enableScreenBlue)));
    // shutdown and suspend have the same type and sit side by side. Exchanging them would compile
    // without complaint, and a caller built earlier that asks for slot 5 to suspend would reach
    // shutdown instead.
    EXPECT_EQ(4, slotOf(static_cast<int (ISystemSetting::*)()>(&ISystemSetting::shutdown)));
    EXPECT_EQ(5, slotOf(static_cast<int (ISystemSetting::*)()>(&ISystemSetting::suspend)));
    EXPECT_EQ(6, slotOf(static_cast<int (ISystemSetting::*)(int)>(&ISystemSetting::resume)));
    EXPECT_EQ(7, slotOf(static_cast<bool (ISystemSetting::*)()>(&ISystemSetting::isLSADCKeyEnable)));
    EXPECT_EQ(8, slotOf(static_cast<int (ISystemSetting::*)(bool)>(&ISystemSetting::enableLSADCKey)));
    EXPECT_EQ(9, slotOf(static_cast<const char* (ISystemSetting::*)()>(&ISystemSetting::getBootVersion)));
    EXPECT_EQ(10, slotOf(static_cast<int (ISystemSetting::*)(int)>(&ISystemSetting::setDispFixOutRate)));
    EXPECT_EQ(11, slotOf(static_cast<int (ISystemSetting::*)(int)>(&ISystemSetting::setResumeTimer)));
    EXPECT_EQ(12, slotOf(static_cast<int (ISystemSetting::*)(int)>(&ISystemSetting::setHdmirxEdidType)));
    EXPECT_EQ(13, slotOf(static_cast<int (ISystemSetting::*)()>(&ISystemSetting::getHdmirxEdidType)));
    EXPECT_EQ(14, slotOf(static_cast<int (ISystemSetting::*)(int)>(&ISystemSetting::setCountry)));
    EXPECT_EQ(15, slotOf(static_cast<int (ISystemSetting::*)()>(&ISystemSetting::getCountry)));
    EXPECT_EQ(16, slotOf(static_cast<int (ISystemSetting::*)(int)>(&ISystemSetting::setTvSystem)));
    EXPECT_EQ(17, slotOf(static_cast<int (ISystemSetting::*)()>(&ISystemSetting::getTvSystem)));
    EXPECT_EQ(18, slotOf(static_cast<int (ISystemSetting::*)(bool)>(&ISystemSetting::enablePowerOnPanel)));
    EXPECT_EQ(19, slotOf(static_cast<bool (ISystemSetting::*)()>(&ISystemSetting::isPowerOnPanelEnable)));
    EXPECT_EQ(20, slotOf(static_cast<bool (ISystemSetting::*)(int)>(&ISystemSetting::getSrcWakeupEnable)));
    EXPECT_EQ(21, slotOf(static_cast<int (ISystemSetting::*)(int, bool)>(&ISystemSetting::setSrcWakeupEnable)));
    EXPECT_EQ(22, slotOf(static_cast<int (ISystemSetting::*)(int)>(&ISystemSetting::setNoSignalSuspend)));
    EXPECT_EQ(23, slotOf(static_cast<KV_TV_WAKEUP_INFO_S (ISystemSetting::*)()>(&ISystemSetting::getWakeup)));
    // Although its name reads like a yes or no question, this operation returns int and takes a
    // list pointer. The bool queries of this interface, such as isPowerOnPanelEnable at 19, have
    // another shape, so the cast cannot be copied from them.
    EXPECT_EQ(24, slotOf(static_cast<int (ISystemSetting::*)(std::list<int>*)>(&ISystemSetting::isCurrentLocked)));
    // Three pairs of the same shape follow one another: an int and a bool to set, an int to ask.
    // They start at 25, 27 and 29. Because a whole pair could change places with another without a
    // type error, each of the six entries needs its own check.
    EXPECT_EQ(25, slotOf(static_cast<int (ISystemSetting::*)(int, bool)>(&ISystemSetting::setLockEnable)));
    EXPECT_EQ(26, slotOf(static_cast<bool (ISystemSetting::*)(int)>(&ISystemSetting::getLockEnable)));
    EXPECT_EQ(27, slotOf(static_cast<int (ISystemSetting::*)(int, bool)>(&ISystemSetting::setPwdStatus)));
    EXPECT_EQ(28, slotOf(static_cast<bool (ISystemSetting::*)(int)>(&ISystemSetting::getPwdStatus)));
    EXPECT_EQ(29, slotOf(static_cast<int (ISystemSetting::*)(int, bool)>(&ISystemSetting::setSrcLockEnable)));
    EXPECT_EQ(30, slotOf(static_cast<bool (ISystemSetting::*)(int)>(&ISystemSetting::getSrcLockEnable)));
    // The setter takes a pointer to a const list and the getter at 32 a pointer to one it may
    // change. The const is part of the parameter type, so the casts differ in that word and would
    // not compile if it were dropped or added on one side only.
    EXPECT_EQ(31,
              slotOf(static_cast<int (ISystemSetting::*)(int, const std::list<int>*)>(&ISystemSetting::setParentLock)));
    EXPECT_EQ(32, slotOf(static_cast<int (ISystemSetting::*)(int, std::list<int>*)>(&ISystemSetting::getParentLock)));
    EXPECT_EQ(33, slotOf(static_cast<int (ISystemSetting::*)(int, bool)>(&ISystemSetting::setDTVLockEnable)));
    EXPECT_EQ(34, slotOf(static_cast<bool (ISystemSetting::*)()>(&ISystemSetting::getDTVLockEnable)));
    EXPECT_EQ(35, slotOf(static_cast<int (ISystemSetting::*)(int)>(&ISystemSetting::setDTVLockDefaultStatus)));
    EXPECT_EQ(36, slotOf(static_cast<int (ISystemSetting::*)(bool)>(&ISystemSetting::setCIShowEnable)));
    EXPECT_EQ(37, slotOf(static_cast<int (ISystemSetting::*)(bool)>(&ISystemSetting::setParentUnRating)));
    EXPECT_EQ(38, slotOf(static_cast<bool (ISystemSetting::*)()>(&ISystemSetting::getParentUnRating)));
    // Three restore operations of one type in a row, the same type as restoreDefault at slot 1. A
    // mix-up among them would reset the wrong group of settings with no sign from the compiler.
    EXPECT_EQ(39, slotOf(static_cast<int (ISystemSetting::*)()>(&ISystemSetting::restorePic)));
    EXPECT_EQ(40, slotOf(static_cast<int (ISystemSetting::*)()>(&ISystemSetting::restoreAud)));
    EXPECT_EQ(41, slotOf(static_cast<int (ISystemSetting::*)()>(&ISystemSetting::restoreSys)));
    EXPECT_EQ(42, slotOf(static_cast<int (ISystemSetting::*)(int, int)>(&ISystemSetting::setEepromData)));
    EXPECT_EQ(43, slotOf(static_cast<int (ISystemSetting::*)(int)>(&ISystemSetting::getEepromData)));
    EXPECT_EQ(44, slotOf(static_cast<int (ISystemSetting::*)(bool)>(&ISystemSetting::enableAPStandby)));
    EXPECT_EQ(45, slotOf(static_cast<bool (ISystemSetting::*)()>(&ISystemSetting::isAPStandbyEnable)));
    // The argument is an enum type, and the cast must name it; int would not match even though an
    // enum value converts to int in a call. setPowerSaveMode at 47 likewise takes its own enum,
    // but getPowerSaveMode at 48 returns a plain int.
    EXPECT_EQ(
        46,
        slotOf(static_cast<bool (ISystemSetting::*)(KV_TV_CHIP_CAPABILITY_E)>(&ISystemSetting::isCapabilitySupport)));
    EXPECT_EQ(47,
              slotOf(static_cast<int (ISystemSetting::*)(KV_TV_POWER_SAVE_MODE_E)>(&ISystemSetting::setPowerSaveMode)));
    EXPECT_EQ(48, slotOf(static_cast<int (ISystemSetting::*)()>(&ISystemSetting::getPowerSaveMode)));
    EXPECT_EQ(49, slotOf(static_cast<int (ISystemSetting::*)(bool)>(&ISystemSetting::setEPGEnable)));
    EXPECT_EQ(50, slotOf(static_cast<bool (ISystemSetting::*)()>(&ISystemSetting::getEPGEnable)));
    EXPECT_EQ(51, slotOf(static_cast<int (ISystemSetting::*)(bool)>(&ISystemSetting::setAutoUpdateProgEnable)));
    EXPECT_EQ(52, slotOf(static_cast<bool (ISystemSetting::*)()>(&ISystemSetting::getAutoUpdateProgEnable)));
    EXPECT_EQ(53, slotOf(static_cast<int (ISystemSetting::*)(bool)>(&ISystemSetting::setPVRLedEnable)));
    // Takes no argument although its name starts with Set, so it has the same type as keyLedBlink
    // next to it. Only the numbers 54 and 55 keep the two apart.
    EXPECT_EQ(54, slotOf(static_cast<int (ISystemSetting::*)()>(&ISystemSetting::SetWakeupTimeOutBG)));
    EXPECT_EQ(55, slotOf(static_cast<int (ISystemSetting::*)()>(&ISystemSetting::keyLedBlink)));
    EXPECT_EQ(56, slotOf(static_cast<int (ISystemSetting::*)(bool)>(&ISystemSetting::setUpgradeLedBlink)));
    EXPECT_EQ(57, slotOf(static_cast<int (ISystemSetting::*)()>(&ISystemSetting::getHbbtvSupport)));
    EXPECT_EQ(58, slotOf(static_cast<int (ISystemSetting::*)()>(&ISystemSetting::getCISupport)));
    EXPECT_EQ(59, slotOf(static_cast<int (ISystemSetting::*)(int, int)>(&ISystemSetting::setGpioOutput)));
    EXPECT_EQ(60, slotOf(static_cast<int (ISystemSetting::*)(int)>(&ISystemSetting::getGpioOutput)));
    // Two pairs that both take an int first but carry different values: bool for the item pair at
    // 61 and 62, int for the value pair at 63 and 64. The int pair has the same types as
    // setGpioOutput and getGpioOutput at 59 and 60, so these two pairs could trade places unseen
    // by the compiler.
    EXPECT_EQ(61, slotOf(static_cast<int (ISystemSetting::*)(int, bool)>(&ISystemSetting::setHotelItemShown)));
    EXPECT_EQ(62, slotOf(static_cast<bool (ISystemSetting::*)(int)>(&ISystemSetting::getHotelItemShown)));
    EXPECT_EQ(63, slotOf(static_cast<int (ISystemSetting::*)(int, int)>(&ISystemSetting::setHotelModeValue)));
    EXPECT_EQ(64, slotOf(static_cast<int (ISystemSetting::*)(int)>(&ISystemSetting::getHotelModeValue)));
    EXPECT_EQ(65, slotOf(static_cast<int (ISystemSetting::*)(int)>(&ISystemSetting::setWakeupTimeOutVolume)));
    EXPECT_EQ(66, slotOf(static_cast<int (ISystemSetting::*)()>(&ISystemSetting::getWakeupTimeOutVolume)));
    // The last operation of the interface. The destructor's two entries take 68 and 69, so the
    // first virtual that the class adds itself lands at 67 + 2 + 1 = 70. An operation appended to
    // the interface after this one would leave 0 to 67 alone but move the class's entry to 71, and
    // the final check would report it.
    EXPECT_EQ(67, slotOf(static_cast<int (ISystemSetting::*)(const char*)>(&ISystemSetting::UpdateBootLogo)));
    // Declared by the class after the interface's two destructor entries.
    EXPECT_EQ(70, slotOf(&SystemSetting::getHdmirxEdidCap));
}

// After the first query, the pairs run getter first: the getters have odd slots from 1 to 9 and
// the setters even ones from 2 to 10. This is the reverse of IPCSetting below, so the two lists
// cannot serve as patterns for each other.
TEST(FacadeSlots, IVideo3DOperationsInTheirPlaces) {
    EXPECT_EQ(0, slotOf(static_cast<bool (IVideo3D::*)()>(&IVideo3D::is3dEnable)));
    EXPECT_EQ(1, slotOf(static_cast<int (IVideo3D::*)()>(&IVideo3D::get3dMode)));
    EXPECT_EQ(2, slotOf(static_cast<int (IVideo3D::*)(int)>(&IVideo3D::set3dMode)));
    EXPECT_EQ(3, slotOf(static_cast<bool (IVideo3D::*)()>(&IVideo3D::getSwitchLR)));
    // The setter has no set prefix, yet it is the partner of getSwitchLR at 3 and carries the bool
    // that the getter returns. getDepth and getView, with their setters, use int on both sides.
    EXPECT_EQ(4, slotOf(static_cast<int (IVideo3D::*)(bool)>(&IVideo3D::switchLR)));
    EXPECT_EQ(5, slotOf(static_cast<int (IVideo3D::*)()>(&IVideo3D::getDepth)));
    EXPECT_EQ(6, slotOf(static_cast<int (IVideo3D::*)(int)>(&IVideo3D::setDepth)));
    EXPECT_EQ(7, slotOf(static_cast<int (IVideo3D::*)()>(&IVideo3D::getView)));
    EXPECT_EQ(8, slotOf(static_cast<int (IVideo3D::*)(int)>(&IVideo3D::setView)));
    // The two halves of this pair use different types: the getter returns bool while the setter at
    // slot 10 takes int. Making them alike would change one of the signatures and stop the build
    // at its cast.
    EXPECT_EQ(9, slotOf(static_cast<bool (IVideo3D::*)()>(&IVideo3D::get3dto2d)));
    EXPECT_EQ(10, slotOf(static_cast<int (IVideo3D::*)(int)>(&IVideo3D::set3dto2d)));
}

// The slots run in the same order as the request numbers that the facade sends for these
// operations: slot n goes with 0x4000 + n, so getClock is slot 6 and request 0x4006. The two
// numberings are still separate; reordering the declarations would fail here and leave the request
// numbers untouched.
TEST(FacadeSlots, IPCSettingOperationsInTheirPlaces) {
    EXPECT_EQ(0, slotOf(static_cast<int (IPCSetting::*)()>(&IPCSetting::autoAdjust)));
    // The four setters share one type and so do the four getters, and autoAdjust has the getters'
    // type as well. The casts therefore tell a setter from a getter but not one position or timing
    // value from another. If setHPosition and setVPosition changed places, only the reported 3 and
    // 1 would show it.
    EXPECT_EQ(1, slotOf(static_cast<int (IPCSetting::*)(int)>(&IPCSetting::setHPosition)));
    EXPECT_EQ(2, slotOf(static_cast<int (IPCSetting::*)()>(&IPCSetting::getHPosition)));
    EXPECT_EQ(3, slotOf(static_cast<int (IPCSetting::*)(int)>(&IPCSetting::setVPosition)));
    EXPECT_EQ(4, slotOf(static_cast<int (IPCSetting::*)()>(&IPCSetting::getVPosition)));
    EXPECT_EQ(5, slotOf(static_cast<int (IPCSetting::*)(int)>(&IPCSetting::setClock)));
    EXPECT_EQ(6, slotOf(static_cast<int (IPCSetting::*)()>(&IPCSetting::getClock)));
    EXPECT_EQ(7, slotOf(static_cast<int (IPCSetting::*)(int)>(&IPCSetting::setPhase)));
    EXPECT_EQ(8, slotOf(static_cast<int (IPCSetting::*)()>(&IPCSetting::getPhase)));
}
