#include "panel/stand_in_screen.h"

#include "panel/class_factory.h"
#include "panel/lcd.h"
#include "panel/lcd_manager.h"

namespace {

CMenuItem* Make(int menuId, uint32_t /*argument*/) {
    return new CLCD_StandInScreen(menuId);
}

// The screen classes of the menu tree still to be built, by class type.
const MenuClassDescriptor kClasses[] = {
    {3, 0, 0, &Make},    // CLCD_CurrentDisplay
    {4, 0, 0, &Make},    // CLCD_CurrentMultiString
    {7, 0, 0, &Make},    // CLCD_MessageList
    {8, 0, 0, &Make},    // CLCD_RunOptions
    {9, 0, 0, &Make},    // CLCD_RunDuration
    {10, 0, 0, &Make},   // CLCD_MessageDeleteC
    {11, 0, 0, &Make},   // CLCD_MessageBlank
    {12, 0, 0, &Make},   // CLCD_MessageEditor
    {13, 0, 0, &Make},   // CLCD_MessagePreview
    {14, 0, 0, &Make},   // CLCD_MessageSave
    {15, 0, 0, &Make},   // CLCD_MessageSaveAs
    {16, 0, 0, &Make},   // CLCD_MessageSlotUsed
    {18, 0, 0, &Make},   // CLCD_ScheduleStart
    {19, 0, 0, &Make},   // CLCD_ScheduleStop
    {24, 0, 0, &Make},   // CLCD_TestPattern
    {27, 0, 0, &Make},   // CLCD_PixelTestActivation
    {29, 0, 0, &Make},   // CLCD_PixelTestResultsBitmap
    {30, 0, 0, &Make},   // CLCD_PixelTestResultsList
    {31, 0, 0, &Make},   // CLCD_PixelTestResultsClear
    {35, 0, 0, &Make},   // CLCD_BrightnessControl
    {36, 0, 0, &Make},   // CLCD_ModuleType
    {37, 0, 0, &Make},   // CLCD_MatrixType
    {39, 0, 0, &Make},   // CLCD_SignWidth
    {40, 0, 0, &Make},   // CLCD_SignHeight
    {41, 0, 0, &Make},   // CLCD_DateTimeWiz
    {42, 0, 0, &Make},   // CLCD_SignAddress
    {43, 0, 0, &Make},   // CLCD_SignAccess
    {51, 0, 0, &Make},   // CLCD_SpecialFeatureConfig
    {52, 0, 0, &Make},   // CLCD_BitsPerColor
    {53, 0, 0, &Make},   // CLCD_FramesPerSecond
    {54, 0, 0, &Make},   // CLCD_PixelsPerCANLine
    {56, 0, 0, &Make},   // CLCD_TrapConfig
    {57, 0, 0, &Make},   // CLCD_CriticalTemp
    {58, 0, 0, &Make},   // CLCD_FailedPixelThreshold
    {59, 0, 0, &Make},   // CLCD_LegibilityThreshold
    {60, 0, 0, &Make},   // CLCD_CtrlSerialNumber
    {61, 0, 0, &Make},   // CLCD_SignSerialNumber
    {64, 0, 0, &Make},   // CLCD_MasterBrightness
    {70, 0, 0, &Make},   // CLCD_LineLength
    {73, 0, 0, &Make},   // CLCD_ComConfigPort_Baud
    {74, 0, 0, &Make},   // CLCD_ComConfigPort_Protocol
    {75, 0, 0, &Make},   // CLCD_ComConfigPort_Handshaking
    {76, 0, 0, &Make},   // CLCD_ComConfigPort_Traps
    {77, 0, 0, &Make},   // CLCD_ComConfigPort_Timeout
    {78, 0, 0, &Make},   // CLCD_ComConfigPort_Status
    {125, 0, 0, &Make},  // CLCD_Reset
    {127, 0, 0, &Make},  // CLCD_OtherErrorStatus
    {128, 0, 0, &Make},  // CLCD_CommErrorStatus
    {129, 0, 0, &Make},  // CLCD_PowerErrorStatus
    {130, 0, 0, &Make},  // CLCD_AttachedDeviceErrorStatus
    {131, 0, 0, &Make},  // CLCD_PhotocellErrorStatus
    {132, 0, 0, &Make},  // CLCD_MessageErrorStatus
    {133, 0, 0, &Make},  // CLCD_ControllerErrorStatus
    {134, 0, 0, &Make},  // CLCD_TemperatureErrorStatus
    {135, 0, 0, &Make},  // CLCD_ClimateErrorStatus
    {136, 0, 0, &Make},  // CLCD_DoorOpenStatus
    {137, 0, 0, &Make},  // CLCD_HumidityWarningStatus
    {146, 0, 0, &Make},  // CLCD_BeaconType
    {157, 0, 0, &Make},  // CLCD_MessageDefaults_Font
};

[[maybe_unused]] const bool kRegistered = [] {
    for (const MenuClassDescriptor& descriptor : kClasses) {
        class_factory::Register(&descriptor);
    }
    return true;
}();

}  // namespace

void CLCD_StandInScreen::Draw(CLCD_Manager* manager, CLCD* device, int level) {
    if (level == kRedrawFull) {
        device->PrintLine(1, CLCD::kCentred, "%s", Title(manager->French()));
    }
}
