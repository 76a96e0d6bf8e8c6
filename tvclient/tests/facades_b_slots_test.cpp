// The slot order of the factory, analogue-channel, HDMI CEC, HDMI output and customer
// extension interfaces: other programs call them by slot, so every operation must sit in
// its place, and the classes' own operations after the destructor.
#include <AtvChannel.h>
#include <CusEx.h>
#include <Factory.h>
#include <HdmiCEC.h>
#include <HdmiTx.h>

#include "slot_of.h"

#include <gtest/gtest.h>

#include <list>

using namespace android;

// Virtual functions take their slots in the order of declaration, so an operation inserted,
// removed or moved shifts every one behind it. The interface fills slots 0 to 197, its destructor
// takes 198 and 199, and the class continues at 200. Each cast also spells out the full signature,
// so a changed return or parameter type stops the build before any slot is compared.
TEST(FacadeSlots, IFactoryOperationsInTheirPlaces) {
    EXPECT_EQ(0, slotOf(static_cast<int (IFactory::*)()>(&IFactory::autoCalibration)));
    // Gain and offset records are returned by value and passed in by constant reference. Slots 1
    // and 3 have the same signature, as do 2 and 4, so for these just the number shows which
    // operation sits where.
    EXPECT_EQ(1, slotOf(static_cast<KV_TV_RGB_GAIN_OFFSET_S (IFactory::*)(int)>(&IFactory::getADCGainOffset)));
    EXPECT_EQ(2, slotOf(static_cast<int (IFactory::*)(int, const KV_TV_RGB_GAIN_OFFSET_S&)>(&IFactory::setADCGainOffset)));
    EXPECT_EQ(3, slotOf(static_cast<KV_TV_RGB_GAIN_OFFSET_S (IFactory::*)(int)>(&IFactory::getColorTemp)));
    EXPECT_EQ(4, slotOf(static_cast<int (IFactory::*)(int, const KV_TV_RGB_GAIN_OFFSET_S&)>(&IFactory::setColorTemp)));
    // The scope is read only and has no setter beside it, which makes the getters of the next
    // pairs fall on even slots: 6, 8 and 10.
    EXPECT_EQ(5, slotOf(static_cast<KV_TV_SCOPE_INFO_S (IFactory::*)()>(&IFactory::getADCGainOffsetScope)));
    EXPECT_EQ(6, slotOf(static_cast<KV_TV_NLA_POINT_S (IFactory::*)(int)>(&IFactory::getNLAPoint)));
    EXPECT_EQ(7, slotOf(static_cast<int (IFactory::*)(int, const KV_TV_NLA_POINT_S&)>(&IFactory::setNLAPoint)));
    EXPECT_EQ(8, slotOf(static_cast<KV_TV_RECT_S (IFactory::*)()>(&IFactory::getOverscan)));
    EXPECT_EQ(9, slotOf(static_cast<int (IFactory::*)(const KV_TV_RECT_S&)>(&IFactory::setOverscan)));
    // This getter returns int although its name reads like a yes or no question, while the spread
    // query two slots further returns bool. The difference is part of the contract: a value such
    // as 2 has to reach the caller unchanged.
    EXPECT_EQ(10, slotOf(static_cast<int (IFactory::*)()>(&IFactory::isLvdsEnable)));
    EXPECT_EQ(11, slotOf(static_cast<int (IFactory::*)(bool)>(&IFactory::enableLvds)));
    EXPECT_EQ(12, slotOf(static_cast<bool (IFactory::*)()>(&IFactory::isLvdsSpreadEnable)));
    // The capital E is part of the interface, here and for the DDR spread at slot 32, while the
    // eMMC spread at slot 38 uses a small one.
    EXPECT_EQ(13, slotOf(static_cast<int (IFactory::*)(bool)>(&IFactory::EnableLvdsSpread)));
    // Up to slot 29 the LVDS settings come as getter then setter, each setter on the odd slot.
    // Within a pair the signatures differ, but from one pair to the next they are the same, so two
    // exchanged pairs would still compile and would be caught only by these numbers.
    EXPECT_EQ(14, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getLvdsSpreadRatio)));
    EXPECT_EQ(15, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setLvdsSpreadRatio)));
    EXPECT_EQ(16, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getLvdsSpreadFreq)));
    EXPECT_EQ(17, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setLvdsSpreadFreq)));
    EXPECT_EQ(18, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getLvdsDrvCurrent)));
    EXPECT_EQ(19, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setLvdsDrvCurrent)));
    EXPECT_EQ(20, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getLvdsComVoltage)));
    EXPECT_EQ(21, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setLvdsComVoltage)));
    EXPECT_EQ(22, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getLvdsBitMode)));
    EXPECT_EQ(23, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setLvdsBitMode)));
    EXPECT_EQ(24, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getLvdsMap)));
    EXPECT_EQ(25, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setLvdsMap)));
    EXPECT_EQ(26, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getLvdsSwap)));
    EXPECT_EQ(27, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setLvdsSwap)));
    EXPECT_EQ(28, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getLvdsFormat)));
    EXPECT_EQ(29, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setLvdsFormat)));
    // The reset stands alone and ends the LVDS group. It moves the getters of the following pairs
    // from even to odd slots, starting with 31.
    EXPECT_EQ(30, slotOf(static_cast<int (IFactory::*)()>(&IFactory::resetLvdsSetting)));
    // The DDR and eMMC groups have the same shape of six: query, enable, get ratio, set ratio, get
    // frequency, set frequency. The second group is the first one moved up by six, so 31 to 36
    // become 37 to 42.
    EXPECT_EQ(31, slotOf(static_cast<bool (IFactory::*)()>(&IFactory::isDdrSpreadEnable)));
    EXPECT_EQ(32, slotOf(static_cast<int (IFactory::*)(bool)>(&IFactory::EnableDdrSpread)));
    EXPECT_EQ(33, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getDdrSpreadRatio)));
    EXPECT_EQ(34, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setDdrSpreadRatio)));
    EXPECT_EQ(35, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getDdrSpreadFreq)));
    EXPECT_EQ(36, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setDdrSpreadFreq)));
    EXPECT_EQ(37, slotOf(static_cast<bool (IFactory::*)()>(&IFactory::isEmmcSpreadEnable)));
    EXPECT_EQ(38, slotOf(static_cast<int (IFactory::*)(bool)>(&IFactory::enableEmmcSpread)));
    EXPECT_EQ(39, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getEmmcSpreadRatio)));
    EXPECT_EQ(40, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setEmmcSpreadRatio)));
    EXPECT_EQ(41, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getEmmcSpreadFreq)));
    EXPECT_EQ(42, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setEmmcSpreadFreq)));
    EXPECT_EQ(43, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getGamma)));
    EXPECT_EQ(44, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setGamma)));
    EXPECT_EQ(45, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getTestPattern)));
    EXPECT_EQ(46, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setTestPattern)));
    // The order turns round here: enabling comes first at 47 and the query follows at 48, whereas
    // the pairs before it have the getter first. A caller that assumed one order throughout would
    // call a setter where it wanted to read.
    EXPECT_EQ(47, slotOf(static_cast<int (IFactory::*)(bool)>(&IFactory::enableAgingMode)));
    EXPECT_EQ(48, slotOf(static_cast<bool (IFactory::*)()>(&IFactory::isAgingModeEnable)));
    // Another single operation without a partner, which resets stored data. It has the same
    // signature as its neighbour at slot 50, so a slot table off by one would run the reset in
    // place of a harmless read.
    EXPECT_EQ(49, slotOf(static_cast<int (IFactory::*)()>(&IFactory::resetNVM)));
    EXPECT_EQ(50, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getPanelIndex)));
    EXPECT_EQ(51, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setPanelIndex)));
    EXPECT_EQ(52, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getATVIniChn)));
    EXPECT_EQ(53, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setATVIniChn)));
    EXPECT_EQ(54, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getPanelFlipMirror)));
    EXPECT_EQ(55, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setPanelFlipMirror)));
    // Rotation is declared setter first at 56 and getter at 57, although the flip and mirror pair
    // just before it is getter first.
    EXPECT_EQ(56, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setWindowRotation)));
    EXPECT_EQ(57, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getWindowRotation)));
    // From here to slot 73 the getter or query comes first again, so setters are on odd slots:
    // watchdog, UART, wake mode and the tuner values.
    EXPECT_EQ(58, slotOf(static_cast<bool (IFactory::*)()>(&IFactory::isWdtEnable)));
    EXPECT_EQ(59, slotOf(static_cast<int (IFactory::*)(bool)>(&IFactory::enableWdt)));
    EXPECT_EQ(60, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getWdgTime)));
    EXPECT_EQ(61, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setWdgTime)));
    EXPECT_EQ(62, slotOf(static_cast<bool (IFactory::*)()>(&IFactory::isUartEnable)));
    EXPECT_EQ(63, slotOf(static_cast<int (IFactory::*)(bool)>(&IFactory::enableUart)));
    EXPECT_EQ(64, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getUartVgaDdcMode)));
    EXPECT_EQ(65, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setUartVgaDdcMode)));
    EXPECT_EQ(66, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getWolMode)));
    EXPECT_EQ(67, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setWolMode)));
    EXPECT_EQ(68, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getOverModulation)));
    EXPECT_EQ(69, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setOverModulation)));
    EXPECT_EQ(70, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getFrequencyOffset)));
    EXPECT_EQ(71, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setFrequencyOffset)));
    EXPECT_EQ(72, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getTunerBandwidth)));
    EXPECT_EQ(73, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setTunerBandwidth)));
    // The order changes once more: from slot 74 to 123 the setter or enabling call comes first on
    // the even slot, and the matching read follows on the odd one.
    EXPECT_EQ(74, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setNRThreshold)));
    EXPECT_EQ(75, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getNRThreshold)));
    EXPECT_EQ(76, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setAVCThreshold)));
    EXPECT_EQ(77, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getAVCThreshold)));
    EXPECT_EQ(78, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setPoweronMode)));
    EXPECT_EQ(79, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getPoweronMode)));
    // An on and off pair returns int from the enabling call and bool from the query. The number
    // and volume pairs after it use int in both directions.
    EXPECT_EQ(80, slotOf(static_cast<int (IFactory::*)(bool)>(&IFactory::enablePowerMusic)));
    EXPECT_EQ(81, slotOf(static_cast<bool (IFactory::*)()>(&IFactory::isPowerMusicEnable)));
    EXPECT_EQ(82, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setPowerMusicNo)));
    EXPECT_EQ(83, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getPowerMusicNo)));
    EXPECT_EQ(84, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setPowerMusicVol)));
    EXPECT_EQ(85, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getPowerMusicVol)));
    EXPECT_EQ(86, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setSuspendMode)));
    EXPECT_EQ(87, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getSuspendMode)));
    // The VBO, GMAC and USB3 groups follow one another with related operations, but they are not
    // equally long: VBO and GMAC include a clock pair, VBO also has emphasis, and USB3 starts
    // directly with its spread. Slots in one group therefore cannot be worked out by adding a
    // fixed step to another.
    EXPECT_EQ(88, slotOf(static_cast<int (IFactory::*)(bool)>(&IFactory::enableVBOClk)));
    EXPECT_EQ(89, slotOf(static_cast<bool (IFactory::*)()>(&IFactory::isVBOClkEnable)));
    EXPECT_EQ(90, slotOf(static_cast<int (IFactory::*)(bool)>(&IFactory::enableVBOSpread)));
    EXPECT_EQ(91, slotOf(static_cast<bool (IFactory::*)()>(&IFactory::isVBOSpreadEnable)));
    EXPECT_EQ(92, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setVBOSpreadRatio)));
    EXPECT_EQ(93, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getVBOSpreadRatio)));
    EXPECT_EQ(94, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setVBOSpreadFreq)));
    EXPECT_EQ(95, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getVBOSpreadFreq)));
    EXPECT_EQ(96, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setVBODrvcur)));
    EXPECT_EQ(97, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getVBODrvcur)));
    EXPECT_EQ(98, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setVBOEmphasis)));
    EXPECT_EQ(99, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getVBOEmphasis)));
    EXPECT_EQ(100, slotOf(static_cast<int (IFactory::*)(bool)>(&IFactory::enableGmacClk)));
    EXPECT_EQ(101, slotOf(static_cast<bool (IFactory::*)()>(&IFactory::isGmacClkEnable)));
    EXPECT_EQ(102, slotOf(static_cast<int (IFactory::*)(bool)>(&IFactory::enableGmacSpread)));
    EXPECT_EQ(103, slotOf(static_cast<bool (IFactory::*)()>(&IFactory::isGmacSpreadEnable)));
    // The spelling changes inside this group from Gmac to GMAC. Both forms are the real names in
    // the interface, and the slots run on without a break.
    EXPECT_EQ(104, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setGMACSpreadRatio)));
    EXPECT_EQ(105, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getGMACSpreadRatio)));
    EXPECT_EQ(106, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setGMACSpreadFreq)));
    EXPECT_EQ(107, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getGMACSpreadFreq)));
    EXPECT_EQ(108, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setGMACDrvcur)));
    EXPECT_EQ(109, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getGMACDrvcur)));
    EXPECT_EQ(110, slotOf(static_cast<int (IFactory::*)(bool)>(&IFactory::enableUSB3Spread)));
    EXPECT_EQ(111, slotOf(static_cast<bool (IFactory::*)()>(&IFactory::isUSB3SpreadEnable)));
    EXPECT_EQ(112, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setUSB3SpreadRatio)));
    EXPECT_EQ(113, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getUSB3SpreadRatio)));
    EXPECT_EQ(114, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setUSB3SpreadFreq)));
    EXPECT_EQ(115, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getUSB3SpreadFreq)));
    EXPECT_EQ(116, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setUSB3Drvcur)));
    EXPECT_EQ(117, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getUSB3Drvcur)));
    EXPECT_EQ(118, slotOf(static_cast<int (IFactory::*)(bool)>(&IFactory::enablePLL)));
    EXPECT_EQ(119, slotOf(static_cast<bool (IFactory::*)()>(&IFactory::isPLLEnable)));
    EXPECT_EQ(120, slotOf(static_cast<int (IFactory::*)(bool)>(&IFactory::enableCiClk)));
    EXPECT_EQ(121, slotOf(static_cast<bool (IFactory::*)()>(&IFactory::isCiClkEnable)));
    EXPECT_EQ(122, slotOf(static_cast<int (IFactory::*)(bool)>(&IFactory::enableVDAC)));
    EXPECT_EQ(123, slotOf(static_cast<bool (IFactory::*)()>(&IFactory::isVDACEnable)));
    // This enabling call has no query beside it. That single slot ends the run of setters on even
    // numbers: the next ones sit on 125, 127 and 129.
    EXPECT_EQ(124, slotOf(static_cast<int (IFactory::*)(bool)>(&IFactory::enableAef)));
    // The only enabling call in this table that also takes a number: the int comes first and the
    // flag second, and the query takes the same int.
    EXPECT_EQ(125, slotOf(static_cast<int (IFactory::*)(int, bool)>(&IFactory::enableI2C)));
    EXPECT_EQ(126, slotOf(static_cast<bool (IFactory::*)(int)>(&IFactory::isI2CEnable)));
    EXPECT_EQ(127, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setEDIDType)));
    EXPECT_EQ(128, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getEDIDType)));
    // Both UART operations take a list pointer and a count, so their signatures are identical and
    // the casts cannot tell them apart. If the two declarations were exchanged, the build would
    // still pass, and a caller by slot would send where it meant to receive.
    EXPECT_EQ(129, slotOf(static_cast<int (IFactory::*)(std::list<int>*, int)>(&IFactory::setUartData)));
    EXPECT_EQ(130, slotOf(static_cast<int (IFactory::*)(std::list<int>*, int)>(&IFactory::getUartData)));
    // The text getters return a bare pointer into storage the facade keeps, so the return type is
    // as much a part of the contract as the slot.
    EXPECT_EQ(131, slotOf(static_cast<const char* (IFactory::*)()>(&IFactory::getPanelDescription)));
    EXPECT_EQ(132, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setNLAItem)));
    EXPECT_EQ(133, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getNLAItem)));
    EXPECT_EQ(134, slotOf(static_cast<int (IFactory::*)(const char*)>(&IFactory::setMacAddress)));
    EXPECT_EQ(135, slotOf(static_cast<const char* (IFactory::*)()>(&IFactory::getMacAddress)));
    // Each of the three gain records has a type of its own, and the setter comes before the
    // getter. Here the casts do tell the pairs apart, so an exchange of sharpness, ACM and DCI
    // would already fail to match by type.
    EXPECT_EQ(136, slotOf(static_cast<int (IFactory::*)(const KV_TV_SHARP_GAIN_INFO_S&)>(&IFactory::setSharpGain)));
    EXPECT_EQ(137, slotOf(static_cast<KV_TV_SHARP_GAIN_INFO_S (IFactory::*)()>(&IFactory::getSharpGain)));
    EXPECT_EQ(138, slotOf(static_cast<int (IFactory::*)(const KV_TV_ACM_GAIN_INFO_S&)>(&IFactory::setAcmGain)));
    EXPECT_EQ(139, slotOf(static_cast<KV_TV_ACM_GAIN_INFO_S (IFactory::*)()>(&IFactory::getAcmGain)));
    EXPECT_EQ(140, slotOf(static_cast<int (IFactory::*)(const KV_TV_DCI_GAIN_INFO_S&)>(&IFactory::setDciGain)));
    EXPECT_EQ(141, slotOf(static_cast<KV_TV_DCI_GAIN_INFO_S (IFactory::*)()>(&IFactory::getDciGain)));
    // Five pairs with the same two signatures, a setter with two ints and a getter with one. The
    // order saturation, hue, brightness, noise reduction, CTI is fixed by the numbers alone: pair
    // n starts at 142 + 2 * n, so the CTI setter, n = 4, is at 150.
    EXPECT_EQ(142, slotOf(static_cast<int (IFactory::*)(int, int)>(&IFactory::setSatGain)));
    EXPECT_EQ(143, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::getSatGain)));
    EXPECT_EQ(144, slotOf(static_cast<int (IFactory::*)(int, int)>(&IFactory::setHueGain)));
    EXPECT_EQ(145, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::getHueGain)));
    EXPECT_EQ(146, slotOf(static_cast<int (IFactory::*)(int, int)>(&IFactory::setBriGain)));
    EXPECT_EQ(147, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::getBriGain)));
    EXPECT_EQ(148, slotOf(static_cast<int (IFactory::*)(int, int)>(&IFactory::setNrGain)));
    EXPECT_EQ(149, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::getNrGain)));
    EXPECT_EQ(150, slotOf(static_cast<int (IFactory::*)(int, int)>(&IFactory::setCtiGain)));
    EXPECT_EQ(151, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::getCtiGain)));
    // The getter comes first for this pair, unlike the gain pairs around it.
    EXPECT_EQ(152, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getMplusMode)));
    EXPECT_EQ(153, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setMplusMode)));
    // The pointer stands between two ints, and the last argument is an int as in the blob form of
    // the customer information setter at slot 186.
    EXPECT_EQ(154, slotOf(static_cast<int (IFactory::*)(int, const char*, int)>(&IFactory::upgradeExtChip)));
    // Five panel settings come in threes: setter, range, current value. Setting n starts at 155 +
    // 3 * n, so the emphasis, n = 2, has its setter at 161, its range at 162 and its value at 163.
    // The setters take an unsigned int, while both reads return a signed one.
    EXPECT_EQ(155, slotOf(static_cast<int (IFactory::*)(unsigned int)>(&IFactory::setPanelComVoltage)));
    // The range reads begin with a capital G, unlike the reads of the current value. Both have the
    // same signature, so a mix-up of the two within a group shows up in the slot number and
    // nowhere else.
    EXPECT_EQ(156, slotOf(static_cast<int (IFactory::*)()>(&IFactory::GetPanelComVoltageRange)));
    EXPECT_EQ(157, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getPanelComVoltage)));
    EXPECT_EQ(158, slotOf(static_cast<int (IFactory::*)(unsigned int)>(&IFactory::setPanelDrvCurrent)));
    EXPECT_EQ(159, slotOf(static_cast<int (IFactory::*)()>(&IFactory::GetPanelDrvCurrentRange)));
    EXPECT_EQ(160, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getPanelDrvCurrent)));
    EXPECT_EQ(161, slotOf(static_cast<int (IFactory::*)(unsigned int)>(&IFactory::setPanelEmphasis)));
    EXPECT_EQ(162, slotOf(static_cast<int (IFactory::*)()>(&IFactory::GetPanelEmphasisRange)));
    EXPECT_EQ(163, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getPanelEmphasis)));
    EXPECT_EQ(164, slotOf(static_cast<int (IFactory::*)(unsigned int)>(&IFactory::setPanelSpreadRatio)));
    EXPECT_EQ(165, slotOf(static_cast<int (IFactory::*)()>(&IFactory::GetPanelSpreadRatioRange)));
    EXPECT_EQ(166, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getPanelSpreadRatio)));
    EXPECT_EQ(167, slotOf(static_cast<int (IFactory::*)(unsigned int)>(&IFactory::setPanelSpreadFreq)));
    EXPECT_EQ(168, slotOf(static_cast<int (IFactory::*)()>(&IFactory::GetPanelSpreadFreqRange)));
    EXPECT_EQ(169, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getPanelSpreadFreq)));
    // The panel spread switch ends the groups of three and has just two slots, since a switch has
    // no range.
    EXPECT_EQ(170, slotOf(static_cast<int (IFactory::*)(bool)>(&IFactory::enablePanelSpread)));
    EXPECT_EQ(171, slotOf(static_cast<bool (IFactory::*)()>(&IFactory::isPanelSpreadEnable)));
    EXPECT_EQ(172, slotOf(static_cast<const char* (IFactory::*)()>(&IFactory::getPanelBinVersionInfo)));
    EXPECT_EQ(173, slotOf(static_cast<int (IFactory::*)()>(&IFactory::GetPanelIntfType)));
    // The delay is set with two ints and read back with one. The sink delay at 178 takes a single
    // unsigned int instead, so the two cannot be swapped without a type mismatch.
    EXPECT_EQ(174, slotOf(static_cast<int (IFactory::*)(int, int)>(&IFactory::setAudioOutputDelay)));
    EXPECT_EQ(175, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::getAudioOutputDelay)));
    EXPECT_EQ(176, slotOf(static_cast<int (IFactory::*)(bool)>(&IFactory::enableTvdPedestal)));
    EXPECT_EQ(177, slotOf(static_cast<bool (IFactory::*)()>(&IFactory::isTvdPedestalEnable)));
    EXPECT_EQ(178, slotOf(static_cast<int (IFactory::*)(unsigned int)>(&IFactory::setSinkDelay)));
    EXPECT_EQ(179, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getSinkDelay)));
    EXPECT_EQ(180, slotOf(static_cast<int (IFactory::*)(bool)>(&IFactory::enableLogRecord)));
    EXPECT_EQ(181, slotOf(static_cast<bool (IFactory::*)()>(&IFactory::isLogRecordable)));
    EXPECT_EQ(182, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setMrvFactoryMode)));
    EXPECT_EQ(183, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getMrvFactoryMode)));
    // Three overloads share this name, and each has a slot of its own: number, text, then bytes
    // with a length. The cast is what selects one of them; the bare name would be ambiguous as an
    // argument.
    EXPECT_EQ(184, slotOf(static_cast<int (IFactory::*)(const char*, long long)>(&IFactory::setMrvFactoryInfo)));
    EXPECT_EQ(185, slotOf(static_cast<int (IFactory::*)(const char*, const char*)>(&IFactory::setMrvFactoryInfo)));
    EXPECT_EQ(186, slotOf(static_cast<int (IFactory::*)(const char*, const char*, int)>(&IFactory::setMrvFactoryInfo)));
    // The matching reads have separate names and run in the opposite order: bytes at 187, text at
    // 188, number at 189. The number at 184 therefore pairs with 189, and not with 187.
    EXPECT_EQ(187, slotOf(static_cast<int (IFactory::*)(const char*, unsigned char**)>(&IFactory::getMrvFactoryInfoArray)));
    EXPECT_EQ(188, slotOf(static_cast<const char* (IFactory::*)(const char*)>(&IFactory::getMrvFactoryInfoString)));
    EXPECT_EQ(189, slotOf(static_cast<long long (IFactory::*)(const char*)>(&IFactory::getMrvFactoryInfo)));
    // Three pairs of default, maximum and minimum, in that order and each setter first. All three
    // have the same signatures, so an exchange of maximum and minimum would compile.
    EXPECT_EQ(190, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setMrvFactoryDrvBlDef)));
    EXPECT_EQ(191, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getMrvFactoryDrvBlDef)));
    EXPECT_EQ(192, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setMrvFactoryDrvBlMax)));
    EXPECT_EQ(193, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getMrvFactoryDrvBlMax)));
    EXPECT_EQ(194, slotOf(static_cast<int (IFactory::*)(int)>(&IFactory::setMrvFactoryDrvBlMin)));
    EXPECT_EQ(195, slotOf(static_cast<int (IFactory::*)()>(&IFactory::getMrvFactoryDrvBlMin)));
    EXPECT_EQ(196, slotOf(static_cast<int (IFactory::*)(const char*)>(&IFactory::exeMrvFactoryCommond)));
    // The last operation of the interface has the signature of the colour temperature setter at
    // slot 4 but stands far from it, at the end. Anything added behind it would move the
    // destructor and the operations of the class.
    EXPECT_EQ(197, slotOf(static_cast<int (IFactory::*)(int, const KV_TV_RGB_GAIN_OFFSET_S&)>(&IFactory::setColorTempAllSource)));
    // The class's own operations follow the destructor's two entries.
    EXPECT_EQ(200, slotOf(static_cast<int (Factory::*)()>(&Factory::getPanelPwmFreq)));
    // The class's reads and its setter are looked up through the class type because the interface
    // does not declare them. The map is read at 201 and set at 202, getter first.
    EXPECT_EQ(201, slotOf(static_cast<int (Factory::*)()>(&Factory::getVBOMap)));
    EXPECT_EQ(202, slotOf(static_cast<int (Factory::*)(int)>(&Factory::setVBOMap)));
}

// The 56 operations of this interface fill slots 0 to 55. With two entries for the destructor, the
// class's own operation lands on 58.
TEST(FacadeSlots, IAtvChannelOperationsInTheirPlaces) {
    EXPECT_EQ(0, slotOf(static_cast<int (IAtvChannel::*)()>(&IAtvChannel::getMaxTuneFreq)));
    EXPECT_EQ(1, slotOf(static_cast<int (IAtvChannel::*)()>(&IAtvChannel::getMinTuneFreq)));
    // Starting a scan is overloaded: the form without arguments is at 2 and the one with two ints
    // at 3. The manual scan is declared the other way round, with its long form at 4 and the form
    // that takes just a flag at 5.
    EXPECT_EQ(2, slotOf(static_cast<int (IAtvChannel::*)()>(&IAtvChannel::autoScan)));
    EXPECT_EQ(3, slotOf(static_cast<int (IAtvChannel::*)(int, int)>(&IAtvChannel::autoScan)));
    EXPECT_EQ(4, slotOf(static_cast<int (IAtvChannel::*)(int, int, bool)>(&IAtvChannel::manualScan)));
    EXPECT_EQ(5, slotOf(static_cast<int (IAtvChannel::*)(bool)>(&IAtvChannel::manualScan)));
    // From here to slot 11 the six operations all take nothing and return int. The compiler sees
    // them as equal, so pausing, resuming, ending and leaving a scan are kept apart by their
    // numbers alone.
    EXPECT_EQ(6, slotOf(static_cast<int (IAtvChannel::*)()>(&IAtvChannel::pauseScan)));
    EXPECT_EQ(7, slotOf(static_cast<int (IAtvChannel::*)()>(&IAtvChannel::resumeScan)));
    EXPECT_EQ(8, slotOf(static_cast<int (IAtvChannel::*)()>(&IAtvChannel::getScanStatus)));
    EXPECT_EQ(9, slotOf(static_cast<int (IAtvChannel::*)()>(&IAtvChannel::getCurrentFrequency)));
    EXPECT_EQ(10, slotOf(static_cast<int (IAtvChannel::*)()>(&IAtvChannel::endManualScan)));
    EXPECT_EQ(11, slotOf(static_cast<int (IAtvChannel::*)()>(&IAtvChannel::exitScan)));
    EXPECT_EQ(12, slotOf(static_cast<int (IAtvChannel::*)(int)>(&IAtvChannel::fineTune)));
    EXPECT_EQ(13, slotOf(static_cast<int (IAtvChannel::*)(bool)>(&IAtvChannel::enableAFT)));
    EXPECT_EQ(14, slotOf(static_cast<bool (IAtvChannel::*)()>(&IAtvChannel::isAFTEnable)));
    // A whole list is returned by value, so the caller provides the room for the result. A call
    // through a wrong slot would therefore disagree about the arguments as well as the operation.
    EXPECT_EQ(15, slotOf(static_cast<std::list<KV_TV_ATV_PROG_ATTR_S> (IAtvChannel::*)()>(&IAtvChannel::getProgList)));
    EXPECT_EQ(16, slotOf(static_cast<int (IAtvChannel::*)()>(&IAtvChannel::getCurProgNumber)));
    // Reading a programme record has the same signature in three places: here, for favourites at
    // 40 and for unskipped programmes at 44.
    EXPECT_EQ(17, slotOf(static_cast<KV_TV_ATV_PROG_ATTR_S (IAtvChannel::*)(int)>(&IAtvChannel::getProgInfo)));
    EXPECT_EQ(18, slotOf(static_cast<int (IAtvChannel::*)()>(&IAtvChannel::getAvailProgCount)));
    // Both the on and off form and the numbered form of the switching mode keep their own slots,
    // 19 to 22, even though they produce the same requests. Merging them would move everything
    // behind.
    EXPECT_EQ(19, slotOf(static_cast<int (IAtvChannel::*)(bool)>(&IAtvChannel::enableChangeMode)));
    EXPECT_EQ(20, slotOf(static_cast<int (IAtvChannel::*)()>(&IAtvChannel::isChangeModeEnable)));
    EXPECT_EQ(21, slotOf(static_cast<int (IAtvChannel::*)(int)>(&IAtvChannel::setChnSwitchMode)));
    EXPECT_EQ(22, slotOf(static_cast<int (IAtvChannel::*)()>(&IAtvChannel::getChnSwitchMode)));
    // The form that takes a number comes before the one without arguments, the reverse of the
    // automatic scan above. The form at 24 is followed by three more operations with its
    // signature, up to 27.
    EXPECT_EQ(23, slotOf(static_cast<int (IAtvChannel::*)(int)>(&IAtvChannel::selectProg)));
    EXPECT_EQ(24, slotOf(static_cast<int (IAtvChannel::*)()>(&IAtvChannel::selectProg)));
    EXPECT_EQ(25, slotOf(static_cast<int (IAtvChannel::*)()>(&IAtvChannel::progReturn)));
    EXPECT_EQ(26, slotOf(static_cast<int (IAtvChannel::*)()>(&IAtvChannel::progUp)));
    EXPECT_EQ(27, slotOf(static_cast<int (IAtvChannel::*)()>(&IAtvChannel::progDown)));
    // Colour system, audio system and MTS mode are pairs with the setter first, from 28 to 33. The
    // list of MTS modes follows at 34 and takes a pointer to a list that belongs to the caller.
    EXPECT_EQ(28, slotOf(static_cast<int (IAtvChannel::*)(int)>(&IAtvChannel::setColorSystem)));
    EXPECT_EQ(29, slotOf(static_cast<int (IAtvChannel::*)()>(&IAtvChannel::getColorSystem)));
    EXPECT_EQ(30, slotOf(static_cast<int (IAtvChannel::*)(int)>(&IAtvChannel::setAudioSystem)));
    EXPECT_EQ(31, slotOf(static_cast<int (IAtvChannel::*)()>(&IAtvChannel::getAudioSystem)));
    EXPECT_EQ(32, slotOf(static_cast<int (IAtvChannel::*)(int)>(&IAtvChannel::setMtsMode)));
    EXPECT_EQ(33, slotOf(static_cast<int (IAtvChannel::*)()>(&IAtvChannel::getMtsMode)));
    EXPECT_EQ(34, slotOf(static_cast<int (IAtvChannel::*)(std::list<int>*)>(&IAtvChannel::getMtsModeList)));
    // The band query takes an int and has no setter, so the volume offset pair after it starts on
    // the even slot 36.
    EXPECT_EQ(35, slotOf(static_cast<int (IAtvChannel::*)(int)>(&IAtvChannel::getCurBand)));
    EXPECT_EQ(36, slotOf(static_cast<int (IAtvChannel::*)(int, int)>(&IAtvChannel::setVolOffset)));
    EXPECT_EQ(37, slotOf(static_cast<int (IAtvChannel::*)(int)>(&IAtvChannel::getVolOffset)));
    // Favourites and skipping have the same three parts: mark a programme, count, read one record.
    // They lie at 38 to 40 and 42 to 44, with the deletion at 41 between them.
    EXPECT_EQ(38, slotOf(static_cast<int (IAtvChannel::*)(int, bool)>(&IAtvChannel::favorite)));
    EXPECT_EQ(39, slotOf(static_cast<int (IAtvChannel::*)()>(&IAtvChannel::getFavoriteCount)));
    EXPECT_EQ(40, slotOf(static_cast<KV_TV_ATV_PROG_ATTR_S (IAtvChannel::*)(int)>(&IAtvChannel::getSelFavoriteInfo)));
    EXPECT_EQ(41, slotOf(static_cast<int (IAtvChannel::*)(int)>(&IAtvChannel::deleteChannel)));
    EXPECT_EQ(42, slotOf(static_cast<int (IAtvChannel::*)(int, bool)>(&IAtvChannel::skip)));
    EXPECT_EQ(43, slotOf(static_cast<int (IAtvChannel::*)()>(&IAtvChannel::getUnSkipCount)));
    EXPECT_EQ(44, slotOf(static_cast<KV_TV_ATV_PROG_ATTR_S (IAtvChannel::*)(int)>(&IAtvChannel::getUnSkipInfo)));
    EXPECT_EQ(45, slotOf(static_cast<int (IAtvChannel::*)(int, bool)>(&IAtvChannel::enableLock)));
    EXPECT_EQ(46, slotOf(static_cast<bool (IAtvChannel::*)(int)>(&IAtvChannel::isLockEnable)));
    // Renaming takes the programme number first and the text second. Swapping at 48 has the same
    // two ints as setting a sort index at 52.
    EXPECT_EQ(47, slotOf(static_cast<int (IAtvChannel::*)(int, const char*)>(&IAtvChannel::rename)));
    EXPECT_EQ(48, slotOf(static_cast<int (IAtvChannel::*)(int, int)>(&IAtvChannel::swap)));
    EXPECT_EQ(49, slotOf(static_cast<int (IAtvChannel::*)()>(&IAtvChannel::clearAll)));
    // The tuner mode is a bool in both directions, unlike the switching mode, which is read as an
    // int.
    EXPECT_EQ(50, slotOf(static_cast<int (IAtvChannel::*)(bool)>(&IAtvChannel::setTunerMode)));
    EXPECT_EQ(51, slotOf(static_cast<bool (IAtvChannel::*)()>(&IAtvChannel::getTunerMode)));
    EXPECT_EQ(52, slotOf(static_cast<int (IAtvChannel::*)(int, int)>(&IAtvChannel::setSortIndex)));
    EXPECT_EQ(53, slotOf(static_cast<int (IAtvChannel::*)(int)>(&IAtvChannel::getSortIndex)));
    EXPECT_EQ(54, slotOf(static_cast<int (IAtvChannel::*)(bool)>(&IAtvChannel::enableStandbyAutoScan)));
    EXPECT_EQ(55, slotOf(static_cast<bool (IAtvChannel::*)()>(&IAtvChannel::isStandbyAutoScanEnable)));
    // The class's own operations follow the destructor's two entries.
    EXPECT_EQ(58, slotOf(static_cast<int (AtvChannel::*)(KV_TV_ATV_PROG_ATTR_S*, const char*)>(&AtvChannel::DataAszProgName)));
}

// Fifteen operations fill slots 0 to 14 and the destructor takes 15 and 16, which puts the class's
// name helper at 17.
TEST(FacadeSlots, IHdmiCECOperationsInTheirPlaces) {
    // The query is at 0 and the setter at 1, both with the port or item number first. Most of the
    // operations that follow only send something and have no read beside them.
    EXPECT_EQ(0, slotOf(static_cast<bool (IHdmiCEC::*)(int)>(&IHdmiCEC::getUIStatus)));
    EXPECT_EQ(1, slotOf(static_cast<int (IHdmiCEC::*)(int, bool)>(&IHdmiCEC::setUIStatus)));
    EXPECT_EQ(2, slotOf(static_cast<int (IHdmiCEC::*)(int)>(&IHdmiCEC::setUICommand)));
    EXPECT_EQ(3, slotOf(static_cast<std::list<KV_TV_CEC_DEV_INFO_S> (IHdmiCEC::*)()>(&IHdmiCEC::getDeviceList)));
    EXPECT_EQ(4, slotOf(static_cast<int (IHdmiCEC::*)(int, bool)>(&IHdmiCEC::requestMenuStat)));
    EXPECT_EQ(5, slotOf(static_cast<int (IHdmiCEC::*)(int)>(&IHdmiCEC::selectDevice)));
    EXPECT_EQ(6, slotOf(static_cast<int (IHdmiCEC::*)(int)>(&IHdmiCEC::setMenuLag)));
    EXPECT_EQ(7, slotOf(static_cast<int (IHdmiCEC::*)(int)>(&IHdmiCEC::broadcastVendorID)));
    // Both ways of sending take the same message type and send the same layout, but under
    // different operation codes. An exchange of these two slots would compile and would show only
    // in the code on the wire.
    EXPECT_EQ(8, slotOf(static_cast<int (IHdmiCEC::*)(const kvTV_CEC_CMD_S&)>(&IHdmiCEC::sendMessage)));
    EXPECT_EQ(9, slotOf(static_cast<int (IHdmiCEC::*)(const kvTV_CEC_CMD_S&)>(&IHdmiCEC::sendTifCecMessage)));
    EXPECT_EQ(10, slotOf(static_cast<int (IHdmiCEC::*)(bool)>(&IHdmiCEC::setArcAvailable)));
    // These three reads return a status and give their value through a pointer. The first and
    // third have the same signature, an int and a pointer, with the read that takes only a pointer
    // between them.
    EXPECT_EQ(11, slotOf(static_cast<int (IHdmiCEC::*)(int, int*)>(&IHdmiCEC::getHdmiRxCecAddr)));
    EXPECT_EQ(12, slotOf(static_cast<int (IHdmiCEC::*)(int*)>(&IHdmiCEC::getHdmiArcSrc)));
    EXPECT_EQ(13, slotOf(static_cast<int (IHdmiCEC::*)(int, int*)>(&IHdmiCEC::getHdmiPortNum)));
    // The option has an enumeration type of its own, so the cast stops matching if the parameter
    // becomes a plain int.
    EXPECT_EQ(14, slotOf(static_cast<int (IHdmiCEC::*)(KV_TV_TIF_CEC_OPTION, bool)>(&IHdmiCEC::setTifCecOption)));
    // The class's own operations follow the destructor's two entries.
    EXPECT_EQ(17, slotOf(static_cast<int (HdmiCEC::*)(KV_TV_CEC_DEV_INFO_S*, const char*)>(&HdmiCEC::GetAszOsdName)));
}

// Nine operations fill slots 0 to 8 and the destructor takes 9 and 10. The HDCP list belongs to
// the class alone and comes at 11.
TEST(FacadeSlots, IHdmiTxOperationsInTheirPlaces) {
    // Timing and colour format each take three slots in the order set, get, list, so the colour
    // group is the timing group moved up by three. The spelling with a double m is the name
    // callers have to use.
    EXPECT_EQ(0, slotOf(static_cast<int (IHdmiTx::*)(int)>(&IHdmiTx::setTimmingFormat)));
    EXPECT_EQ(1, slotOf(static_cast<int (IHdmiTx::*)()>(&IHdmiTx::getTimmingFormat)));
    EXPECT_EQ(2, slotOf(static_cast<int (IHdmiTx::*)(std::list<int>*)>(&IHdmiTx::getTimmingFormatList)));
    EXPECT_EQ(3, slotOf(static_cast<int (IHdmiTx::*)(int)>(&IHdmiTx::setColorFormat)));
    EXPECT_EQ(4, slotOf(static_cast<int (IHdmiTx::*)()>(&IHdmiTx::getColorFormat)));
    EXPECT_EQ(5, slotOf(static_cast<int (IHdmiTx::*)(std::list<int>*)>(&IHdmiTx::getColorFormatList)));
    EXPECT_EQ(6, slotOf(static_cast<int (IHdmiTx::*)(int)>(&IHdmiTx::setHdmiFormat)));
    // The flag comes before the int here, the opposite of the (int, bool) order in the CEC
    // interface. Both types convert to each other silently, so a swapped call would compile.
    EXPECT_EQ(7, slotOf(static_cast<int (IHdmiTx::*)(bool, int)>(&IHdmiTx::setHdmiTxHdcp)));
    EXPECT_EQ(8, slotOf(static_cast<bool (IHdmiTx::*)()>(&IHdmiTx::isHdmiTxConnected)));
    // The class's own operations follow the destructor's two entries.
    EXPECT_EQ(11, slotOf(static_cast<int (HdmiTx::*)(std::list<int>*)>(&HdmiTx::getHdcpCapability)));
}

// The smallest of the interfaces, with the setter at 0 and the getter at 1. The setter returns
// bool and the getter int, so the two casts also fix which result is which.
TEST(FacadeSlots, ICusExOperationsInTheirPlaces) {
    EXPECT_EQ(0, slotOf(static_cast<bool (ICusEx::*)(int)>(&ICusEx::cus_set_xxx)));
    EXPECT_EQ(1, slotOf(static_cast<int (ICusEx::*)()>(&ICusEx::cus_get_xxx)));
}
