// NV parts of the four default groups.

#include "database/default_writer.h"
#include "database/factory_defaults.h"
#include "render/multi_colour24.h"
#include "store/object_ids.h"

using defaults::Writer;

namespace {
// The installed hooks. db_set_default_hooks replaces them by copy and db_default_hooks hands out a
// reference to this object, so a later install changes what holders of that reference see.
DefaultHooks g_hooks;

// Message rows first..last (from 1) of the NV message table.
void MessageRows(Writer& w, uint32_t first, uint32_t last, uint32_t priority) {
    // first and last are 1-based and inclusive, and the index is i = r - 1. MessageRows(w, 501,
    // 600, 190) writes indices 500 to 599, 100 rows, each empty with priority 190 and status 1. If
    // first > last, nothing is written.
    const DbMessageColumns& m = dbo::kMessageTable;
    for (uint32_t r = first; r <= last; ++r) {
        const uint32_t i = r - 1;
        w.Empty(m.text.At(i));
        w.Empty(m.owner.At(i));
        w.Int(m.crc.At(i), 0);
        w.Int(m.beacon.At(i), 0);
        w.Int(m.pixelService.At(i), 0);
        w.Int(m.priority.At(i), priority);
        w.Int(m.status.At(i), 1);
    }
}

// A message row of single objects.
void SingleRow(Writer& w, const DbMessageColumns& m, uint32_t status) {
    // The objects are written without At, so only their first row is touched; priority is fixed at
    // 1 and only the status varies.
    w.Empty(m.text);
    w.Empty(m.owner);
    w.Int(m.crc, 0);
    w.Int(m.beacon, 0);
    w.Int(m.pixelService, 0);
    w.Int(m.priority, 1);
    w.Int(m.status, status);
}

void PutLe24(uint8_t* out, uint32_t value) {
    // Least significant byte first; the top byte of value is dropped, so 0x123456 gives 56 34 12.
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
    out[2] = static_cast<uint8_t>(value >> 16);
}
}  // namespace

void db_set_default_hooks(const DefaultHooks& hooks) {
    // A full copy: a hook left unset in the argument replaces any installed before.
    g_hooks = hooks;
}

const DefaultHooks& db_default_hooks() {
    return g_hooks;
}

void dms_factory_defaults(CDataBase& db, int mode) {
    Writer w(db);
    const bool first = mode == kDefaultsFirstStart;
    // Sign geometry, pitch and colours are written only at a first start; a commanded factory
    // reset keeps them.
    if (first) {
        w.Int(dbo::dmsSignHeight, 1524);
        w.Int(dbo::dmsSignWidth, 1220);
        w.Int(dbo::dmsHorizontalBorder, 338);
        w.Int(dbo::dmsVerticalBorder, 338);
        w.Int(dbo::dmsSignAccess, 8);
        w.Int(dbo::dmsSignType, 6);
        w.Int(dbo::dmsBeaconType, 2);
        w.Int(dbo::vmsCharacterHeightPixels, 0);
        w.Int(dbo::vmsCharacterWidthPixels, 0);
        w.Int(dbo::vmsSignHeightPixels, 16);
        w.Int(dbo::vmsSignWidthPixels, 24);
        w.Int(dbo::vmsHorizontalPitch, 34);
        w.Int(dbo::vmsVerticalPitch, 34);
        // Both colours are converted for the module id currently in the database and packed into a
        // 6-byte string of two 3-byte values, index 0 first, then index 7.
        const uint32_t moduleId = db.Get(dbo::brenModuleID);
        uint8_t colours[6];
        PutLe24(colours, multi_colour_to_rgb24(0, moduleId));
        PutLe24(colours + 3, multi_colour_to_rgb24(7, moduleId));
        w.Bytes(dbo::monochromeColor, colours, sizeof colours);
    }
    // Font and character tables.
    for (uint32_t i = 0; i < dbo::fontNumber.rows; ++i) {
        // Every row of all six font columns is cleared in both modes; the loop count comes from
        // fontNumber, so the other columns must have at least as many rows.
        w.Int(dbo::fontNumber.At(i), 0);
        w.Empty(dbo::fontName.At(i));
        w.Int(dbo::fontHeight.At(i), 0);
        w.Int(dbo::fontCharSpacing.At(i), 0);
        w.Int(dbo::fontLineSpacing.At(i), 0);
        w.Int(dbo::fontVersionID.At(i), 0);
    }
    for (uint32_t k = 0; k < dbo::characterWidth.rows; ++k) {
        // Character width and bitmap share characterWidth's row count.
        w.Int(dbo::characterWidth.At(k), 0);
        w.Empty(dbo::characterBitmap.At(k));
    }
    // MULTI defaults and their stored copies. Lit text on a dark sign: black background (0),
    // white foreground (7), as monochromeColor's off and on values say.
    w.Int(dbo::defaultBackgroundColor, 0);
    w.Int(dbo::defaultForegroundColor, 7);
    w.Int(dbo::defaultFlashOn, 10);
    w.Int(dbo::defaultFlashOff, 10);
    w.Int(dbo::defaultFont, 1);
    w.Int(dbo::defaultJustificationLine, 3);
    w.Int(dbo::defaultJustificationPage, 3);
    w.Int(dbo::defaultPageOnTime, 20);
    w.Int(dbo::defaultPageOffTime, 0);
    w.Int(dbo::defaultCharacterSet, 2);
    if (first) {
        w.Int(dbo::dmsSpare1, 6);
    }
    // The display's snapshot of the defaults, as at an activation.
    w.Int(dbo::currentFlashOn, w.Get(dbo::defaultFlashOn));
    // Each current value reads back the default written above, so these lines must follow those
    // writes; for example, currentFlashOn and currentFlashOff both get 10.
    w.Int(dbo::currentFlashOff, w.Get(dbo::defaultFlashOff));
    w.Int(dbo::currentFont, w.Get(dbo::defaultFont));
    w.Int(dbo::currentJustificationLine, w.Get(dbo::defaultJustificationLine));
    w.Int(dbo::currentJustificationPage, w.Get(dbo::defaultJustificationPage));
    w.Int(dbo::currentPageOnTime, w.Get(dbo::defaultPageOnTime));
    w.Int(dbo::currentPageOffTime, w.Get(dbo::defaultPageOffTime));
    w.Int(dbo::dmsValidateMessageError, 2);
    // Message table: changeable rows always, permanent rows only at the first start.
    MessageRows(w, 1, 500, 1);
    // Rows 501 to 600 get priority 190 instead of 1, and a factory reset leaves them as they are.
    if (first) {
        MessageRows(w, 501, 600, 190);
    }
    // Both single rows get status 4, against status 1 for table rows.
    SingleRow(w, dbo::kScheduleMessage, 4);
    SingleRow(w, dbo::kCurrentBuffer, 4);
    w.Int(dbo::dmsSWReset, 0);
    w.Int(dbo::dmsMessageTimeRemaining, 65535);
    // MsgId packs the type and then number and CRC big-endian: type 7, number 1, CRC 0 gives the
    // bytes 07 00 01 00 00.
    w.MsgId(dbo::dmsMsgTableSource, 7, 1, 0);
    w.Int(dbo::dmsMsgRequesterID, 0);
    w.Int(dbo::dmsMsgSourceMode, 11);
    w.MsgId(dbo::dmsShortPowerRecoveryMessage, 5, 1, 0);
    w.MsgId(dbo::dmsLongPowerRecoveryMessage, 5, 1, 0);
    w.Int(dbo::dmsShortPowerLossTime, 60);
    w.MsgId(dbo::dmsResetMessage, 5, 1, 0);
    w.MsgId(dbo::dmsCommunicationsLossMessage, 7, 1, 0);
    w.Int(dbo::dmsTimeCommLoss, 0);
    w.MsgId(dbo::dmsPowerLossMessage, 5, 1, 0);
    w.MsgId(dbo::dmsEndDurationMessage, 7, 1, 0);
    w.Int(dbo::dmsActivateMsgError, 0);
    w.Int(dbo::dmsMultiSyntaxError, 2);
    w.Int(dbo::dmsMultiSyntaxErrorPosition, 0);
    w.Empty(dbo::dmsMultiOtherErrorDescription);
    w.Int(dbo::dmsIllumControl, 2);
    w.Int(dbo::dmsIllumManLevel, 255);
    w.Bytes(dbo::dmsIllumBrightnessValues, {0x30});
    w.Int(dbo::dmsIllumBrightnessValuesError, 2);
    w.Int(dbo::dmsIllumLightOutputStatus, 0);
    w.Empties(dbo::dmsActionMsgCode);
    w.Int(dbo::dmsCurrentSpeedLimit, 0);
    w.Int(dbo::watchdogFailureCount, 0);
    if (first) {
        for (uint32_t g = 0; g < dbo::dmsGraphicNumber.rows; ++g) {
            // Graphic tables are written only at a first start, and only the graphic number
            // carries kDbSkipValidation.
            w.Int(dbo::dmsGraphicNumber.At(g), 0, kDbNotify | kDbSkipValidation);
            w.Empty(dbo::dmsGraphicName.At(g));
            w.Int(dbo::dmsGraphicHeight.At(g), 0);
            w.Int(dbo::dmsGraphicWidth.At(g), 0);
            w.Int(dbo::dmsGraphicType.At(g), 1);
            w.Int(dbo::dmsGraphicID.At(g), 0);
            w.Int(dbo::dmsGraphicTransparentEnabled.At(g), 0);
            w.Bytes(dbo::dmsGraphicTransparentColor.At(g), {0x00});
            w.Int(dbo::dmsGraphicStatus.At(g), 1);
        }
        w.Empties(dbo::dmsGraphicBlockBitmap);
    }
}

void mib2_factory_defaults(CDataBase& db, int mode) {
    Writer w(db);
    const bool first = mode == kDefaultsFirstStart;
    // Contact and name come from the kDefault constants; the location and the spare, routing and
    // TTL values are written in both modes.
    w.Text(dbo::sysContact, kDefaultSysContact);
    w.Text(dbo::sysName, kDefaultSysName);
    w.Text(dbo::sysLocation, "Unknown");
    if (first) {
        w.Int(dbo::ifSpeed, 0x5000000);
    }
    w.Text(dbo::classbSpare1, "0.0.0.0");
    w.Int(dbo::classbSpare2, 0);
    w.Int(dbo::ipForwarding, 2);
    w.Int(dbo::ipDefaultTTL, 100);
    w.Int(dbo::ipRouteMask, 0);
    if (first) {
        // Rows 0 to 3 get 9600 and row 4 gets 10, so the object needs at least five rows; a
        // factory reset keeps all of them.
        for (uint32_t p = 0; p < 4; ++p) {
            w.Int(dbo::rs232PortInSpeed.At(p), 9600);
        }
        w.Int(dbo::rs232PortInSpeed.At(4), 10);
    }
}

void private_factory_defaults(CDataBase& db, int mode) {
    Writer w(db);
    const bool first = mode == kDefaultsFirstStart;
    // The display test mode is reset in both modes; the block below runs only at a first start.
    w.Int(dbo::displayTestMode, 1);
    if (first) {
        w.Int(dbo::brenIllumBrightnessScaler, 100);
        // Ints fills every row of the scale with 53.
        w.Ints(dbo::brenLightSensorScale, 53);
        w.Int(dbo::brenShutOffTemp, 85);
        w.Int(dbo::brenModuleID, 116);
        w.Int(dbo::brenEnableRealTimePixelDiagnostics, 0);
        w.Int(dbo::brenhdlcAddress, 1);
        w.Int(dbo::brenLCDAdminPassword, 0);
        w.Int(dbo::brenLegibilityRatioThreshold, 0);
        w.Int(dbo::brenSpecialFeatureSet, 0);
        w.Int(dbo::brenRemoteIPAddress, 0);
        w.Int(dbo::brenRemoteIPPort, 162);
        w.Int(dbo::brenEthernetMode, 1);
        w.Int(dbo::brenHostIPPort, 161);
        w.Int(dbo::brenFeatureSet, 20);
        w.Int(dbo::brenHostHttpPort, 80);
        w.Int(dbo::brenNTPIPAddress, 0);
        w.Empty(dbo::brenNTPText);
        w.Int(dbo::brenNTPPollTime, 60);
        w.Int(dbo::brenDisplayRate, 0);
        w.Int(dbo::brenDisplayOptions, 0);
        w.Int(dbo::brenCANBaudRate, 1);
        w.Int(dbo::brenCANMaxLineLength, 0);
        w.Int(dbo::brenModTimeout, 10);
        w.MsgId(dbo::brenMessageReference, 7, 1, 0);
        w.Int(dbo::messageStoreSplit, 1);
        w.Int(dbo::panelLanguage, 1);  // English
        w.Int(dbo::scriptFileTrigger, 1);
        w.Int(dbo::brenLatitude, 90000001);
        w.Int(dbo::brenLongitude, 180000001);
        w.Int(dbo::brenSignSerialNum, 0);
        w.Int(dbo::brenControllerSerialNum, 0);
        w.Int(dbo::brenHeartBeatThreshold, 0);
    }
    // The stored message values are rewritten in both modes.
    w.MsgId(dbo::storedMessageReference, 7, 1, 0);
    // Activation code: duration 65535, priority 1, memory type 7, message 1, CRC 0, 0.0.0.0.
    w.Bytes(dbo::storedActivateMessage,
            {0xFF, 0xFF, 0x01, 0x07, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    w.Int(dbo::storedActivationEnd, 0);
    // A factory reset writes the switch list and chunk size and returns. The first-start path
    // writes the same three values at its end, so both modes leave them equal.
    if (!first) {
        w.Int(dbo::switchMessageListSize, 50);
        w.Empties(dbo::switchMessageCode);
        w.Int(dbo::pixelTestChunkSize, 1024);
        return;
    }
    w.Int(dbo::brenTBSCBayHeightInModules, 3);
    w.Int(dbo::brenTBSCBayWidthInModules, 3);
    w.Ints(dbo::brenLineLength, 0);
    // Row 0 is written through the object itself, and row 1 has the values swapped (threshold 100,
    // brightness 40). Rows from 2 on are zeroed in separate loops, so the two columns may have
    // different row counts.
    w.Int(dbo::litPixelSetting, 120);
    w.Int(dbo::litPixelRowCount, 2);
    w.Int(dbo::litPixelThreshold, 40);
    w.Int(dbo::litPixelBrightness, 100);
    w.Int(dbo::litPixelThreshold.At(1), 100);
    w.Int(dbo::litPixelBrightness.At(1), 40);
    for (uint32_t r = 2; r < dbo::litPixelThreshold.rows; ++r) {
        w.Int(dbo::litPixelThreshold.At(r), 0);
    }
    for (uint32_t r = 2; r < dbo::litPixelBrightness.rows; ++r) {
        w.Int(dbo::litPixelBrightness.At(r), 0);
    }
    w.Empty(dbo::brenCallbackNumber);
    w.Int(dbo::brenCallbackMinTimeBetweenAttempts, 5);
    w.Int(dbo::brenCallbackMaxAttempts, 5);
    w.Int(dbo::brenLCDPassword, 0);
    w.Empty(dbo::brenInfoText1);
    w.Int(dbo::brenInfoCounter, 0);
    w.Empty(dbo::brenInfoText2);
    // Every communication row is cleared first and rows 0 and 4 are overwritten afterwards, so the
    // clearing loop must come first and the object needs at least five rows.
    for (uint32_t p = 0; p < dbo::brenCommConfigProtocol.rows; ++p) {
        w.Int(dbo::brenCommConfigProtocol.At(p), 0);
        w.Int(dbo::brenCommConfigFlowControl.At(p), 0);
        w.Int(dbo::brenCommConfigTraps.At(p), 0);
        w.Int(dbo::brenCommConfigInnerCharTimeout.At(p), 0);
        w.Empty(dbo::brenCommConfigParameters.At(p));
    }
    w.Int(dbo::brenCommConfigProtocol, 2);
    w.Int(dbo::brenCommConfigFlowControl, 0);
    w.Int(dbo::brenCommConfigProtocol.At(4), 11);
    w.Int(dbo::brenCommConfigFlowControl.At(4), 4);
    w.Int(dbo::brenRdiLogicalId, 0);
    // The serial link's acknowledgement timeout would be 450000, which 2 bytes cannot hold.
    w.Int(dbo::brenRdiAck2Timeout, 0);
    w.Int(dbo::brenRdiRetries, 2);
    w.Int(dbo::brenCommCommand, 1);
    // The same pattern: every peripheral row is cleared, then rows 0 and 1 get IDs 2 and 13 and
    // their parameter texts.
    for (uint32_t r = 0; r < dbo::brenPeripheralID.rows; ++r) {
        w.Int(dbo::brenPeripheralID.At(r), 0);
        w.Empty(dbo::brenPeripheralParameters.At(r));
    }
    w.Int(dbo::brenPeripheralID, 2);
    w.Text(dbo::brenPeripheralParameters, "42005,2");
    w.Int(dbo::brenPeripheralID.At(1), 13);
    w.Text(dbo::brenPeripheralParameters.At(1), "42105,2");
    w.Int(dbo::brenTrapsGeneric, 64);
    w.Bytes(dbo::brenTrapsEnterpriseSpecific, {0xC5, 0x21, 0x02});
    w.Int(dbo::brenTrapsExpirationDuration, 0);
    w.Int(dbo::switchMessageListSize, 50);
    w.Empties(dbo::switchMessageCode);
    w.Int(dbo::pixelTestChunkSize, 1024);
}

void global_factory_defaults(CDataBase& db, int mode) {
    Writer w(db);
    const bool first = mode == kDefaultsFirstStart;
    // The credentials are written only at a first start.
    if (first) {
        w.Text(dbo::chapName, "LANTERNS");
        w.Text(dbo::chapSecret, "MAPLES");
    }
    w.Int(dbo::pmppConfigWord, 0);
    w.Int(dbo::maxGroupAddresses, 10);
    w.Ints(dbo::pmppGroupAddress, 0);
    w.Int(dbo::globalSetIDParameter, 0);
    if (first) {
        // The register time is reset with kDbIgnoredFlag added to the notify flag.
        db.SetRegisterTime(dbo::globalTime, 0, kDbNotify | kDbIgnoredFlag);
        // The cast keeps the negative value's 32-bit pattern, so -21600 is stored as 0xFFFFABA0.
        w.Int(dbo::controllerStandardTimeZone, static_cast<uint32_t>(-21600));
        w.Int(dbo::globalDaylightSaving, 3);
        // Row 0 gets its own transition values; every other row gets 14 as both months, one begin
        // occurrence and zero seconds. All eleven columns share dstBeginMonth's row count.
        for (uint32_t r = 0; r < dbo::dstBeginMonth.rows; ++r) {
            const bool row1 = r == 0;
            w.Int(dbo::dstBeginMonth.At(r), row1 ? 15 : 14);
            w.Int(dbo::dstBeginOccurrences.At(r), row1 ? 2 : 1);
            w.Int(dbo::dstBeginDayOfWeek.At(r), 1);
            w.Int(dbo::dstBeginDayOfMonth.At(r), 1);
            w.Int(dbo::dstBeginSecondsToTransition.At(r), row1 ? 7200 : 0);
            w.Int(dbo::dstEndMonth.At(r), row1 ? 11 : 14);
            w.Int(dbo::dstEndOccurrences.At(r), 1);
            w.Int(dbo::dstEndDayOfWeek.At(r), 1);
            w.Int(dbo::dstEndDayOfMonth.At(r), 1);
            w.Int(dbo::dstEndSecondsToTransition.At(r), row1 ? 7200 : 0);
            w.Int(dbo::dstSecondsToAdjust.At(r), row1 ? 3600 : 0);
        }
    }
    // Schedule and day-plan limits and tables are written in both modes.
    w.Int(dbo::maxTimeBaseScheduleEntries, 29);
    w.Int(dbo::maxDayPlans, 20);
    w.Int(dbo::maxDayPlanEvents, 24);
    w.Int(dbo::dayPlanStatus, 0);
    for (uint32_t i = 0; i < dbo::timeBaseScheduleMonth.rows; ++i) {
        w.Int(dbo::timeBaseScheduleMonth.At(i), 0);
        w.Int(dbo::timeBaseScheduleDay.At(i), 0);
        w.Int(dbo::timeBaseScheduleDate.At(i), 0);
        w.Int(dbo::timeBaseScheduleDayPlan.At(i), 0);
    }
    for (uint32_t n = 0; n < dbo::dayPlanHour.rows; ++n) {
        w.Int(dbo::dayPlanHour.At(n), 0);
        w.Int(dbo::dayPlanMinute.At(n), 0);
        // Each action OID has 13 arcs, which Oid encodes as 52 bytes, 4 big-endian bytes per arc.
        w.Oid(dbo::dayPlanActionNumberOID.At(n), {1, 3, 6, 1, 4, 1, 1206, 4, 2, 6, 3, 1, 0});
    }
    for (uint32_t i = 0; i < dbo::eventConfigClass.rows; ++i) {
        // Every event configuration row first gets class 1, mode 1 and action 2; index 16 is
        // rewritten after the loop.
        w.Int(dbo::eventConfigClass.At(i), 1);
        w.Int(dbo::eventConfigMode.At(i), 1);
        w.Int(dbo::eventConfigCompareValue.At(i), 0);
        w.Int(dbo::eventConfigCompareValue2.At(i), 0);
        w.Oid(dbo::eventConfigCompareOID.At(i), {0, 0});
        w.Oid(dbo::eventConfigLogOID.At(i), {0, 0});
        w.Int(dbo::eventConfigAction.At(i), 2);
    }
    {
        // Configuration 17 logs the current speed limit into class 12.
        const uint32_t i = 16;
        // Index 16 is the 17th row, so the table needs at least 17 rows. Both OIDs have 16 arcs,
        // 64 bytes each, within Oid's 32-arc buffer.
        w.Int(dbo::eventConfigClass.At(i), 12);
        w.Int(dbo::eventConfigMode.At(i), 2);
        w.Int(dbo::eventConfigCompareValue.At(i), 0);
        w.Int(dbo::eventConfigCompareValue2.At(i), 0);
        w.Oid(dbo::eventConfigCompareOID.At(i),
              {1, 3, 6, 1, 4, 1, 1206, 4, 2, 3, 5, 8, 1, 3, 5, 1});
        w.Oid(dbo::eventConfigLogOID.At(i), {1, 3, 6, 1, 4, 1, 1206, 4, 2, 3, 5, 8, 1, 3, 5, 1});
        w.Int(dbo::eventConfigAction.At(i), 3);
    }
    for (uint32_t n = 0; n < dbo::eventLogID.rows; ++n) {
        // Every log row starts with ID 1, time 0 and an empty value.
        w.Int(dbo::eventLogID.At(n), 1);
        w.Int(dbo::eventLogTime.At(n), 0);
        w.Empty(dbo::eventLogValue.At(n));
    }
    for (uint32_t c = 0; c < dbo::eventClassLimit.rows; ++c) {
        w.Int(dbo::eventClassLimit.At(c), 0);
        w.Int(dbo::eventClassClearTime.At(c), 0);
        w.Empty(dbo::eventClassDescription.At(c));
        w.Int(dbo::eventClassNumRowsInLog.At(c), 0);
    }
    // Index 11 is the twelfth class row, the class 12 that configuration 17 logs into. It gets its
    // limit and description after the clearing loop above, which would otherwise erase them.
    w.Int(dbo::eventClassLimit.At(11), 100);
    w.Text(dbo::eventClassDescription.At(11), "Current Speed Limit");
    w.Text(dbo::communityNameAdmin, "quartermaster");
    for (uint32_t k = 0; k < dbo::communityNameUser.rows; ++k) {
        // Every user community row gets the same name and mask 0; row 2 is then overwritten with
        // another name and all mask bits set, 0xFFFFFFFF.
        w.Text(dbo::communityNameUser.At(k), "tamsol");
        w.Int(dbo::communityNameAccessMask.At(k), 0);
    }
    w.Text(dbo::communityNameUser.At(2), "Tamsol");
    w.Int(dbo::communityNameAccessMask.At(2), 0xFFFFFFFF);
    for (uint32_t n = 0; n < dbo::auxIOPortDescription.rows; ++n) {
        // Every aux I/O port row gets the same description text.
        w.Text(dbo::auxIOPortDescription.At(n), "UNUSED");
    }
}
