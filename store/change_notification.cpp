/*
 * Defines the four notice tables and the lookup over them. Each row covers an inclusive id range:
 * one id, a whole column from its id to LastId, or a span between two objects. MatchNotifyRow
 * scans a table in order and returns the first row whose range holds the id and whose kind accepts
 * the notice kind. PostChangeNotices selects the image's letter and flag tables and posts at most
 * one letter from the first and one mask from the second. For a changed NV object in the
 * configuration catalogue it also posts the configuration letter; volatile writes never check the
 * catalogue.
 */
#include "store/change_notification.h"

#include "runtime/letter_id.h"
#include "store/config_catalogue.h"
#include "store/object_ids.h"

namespace {

// One object (or one row of a column), a whole column, or the ids from one object to another.
constexpr NotifyRow At(uint32_t id, uint32_t payload, uint32_t kind) {
    return {static_cast<int32_t>(id), static_cast<int32_t>(id), payload, kind};
}
constexpr NotifyRow Column(const DbObject& column, uint32_t payload, uint32_t kind) {
    // Covers every row of the column, from its first id through LastId.
    return {static_cast<int32_t>(column.id), static_cast<int32_t>(column.LastId()), payload, kind};
}
constexpr NotifyRow Span(uint32_t first, uint32_t last, uint32_t payload, uint32_t kind) {
    return {static_cast<int32_t>(first), static_cast<int32_t>(last), payload, kind};
}

}  // namespace

// Searched in this order; the first matching row wins.
const NotifyRow kNvLetterRows[29] = {
    At(dbo::eventClassClearTime.id, kLetterEventLogClearClassFirst, 1),  // event class 1 clear time
    At(dbo::eventClassClearTime.Row(1), kLetterEventLogClearClassFirst + 1, 1),
    At(dbo::eventClassClearTime.Row(2), kLetterEventLogClearClassFirst + 2, 1),
    At(dbo::eventClassClearTime.Row(3), kLetterEventLogClearClassFirst + 3, 1),
    At(dbo::eventClassClearTime.Row(4), kLetterEventLogClearClassFirst + 4, 1),
    At(dbo::eventClassClearTime.Row(5), kLetterEventLogClearClassFirst + 5, 1),
    At(dbo::eventClassClearTime.Row(6), kLetterEventLogClearClassFirst + 6, 1),
    At(dbo::eventClassClearTime.Row(7), kLetterEventLogClearClassFirst + 7, 1),
    At(dbo::eventClassClearTime.Row(8), kLetterEventLogClearClassFirst + 8, 1),
    At(dbo::eventClassClearTime.Row(9), kLetterEventLogClearClassFirst + 9, 1),
    At(dbo::eventClassClearTime.Row(10), kLetterEventLogClearClassFirst + 10, 1),
    At(dbo::eventClassClearTime.Row(11), kLetterEventLogClearClassFirst + 11, 1),
    At(dbo::eventClassClearTime.Row(12), kLetterEventLogClearClassFirst + 12, 1),
    At(dbo::eventClassClearTime.Row(13), kLetterEventLogClearClassFirst + 13, 1),
    At(dbo::eventClassClearTime.Row(14), kLetterEventLogClearClassFirst + 14, 1),
    At(dbo::eventClassClearTime.Row(15), kLetterEventLogClearClassFirst + 15,
       1),  // event class 16 clear time
    Column(dbo::eventClassLimit, kLetterEventLogLimitsChanged,
           2),  // the sixteen event class limits
    At(dbo::dmsIllumBrightnessValues.id, kLetterBrightnessTableChanged, 2),
    At(dbo::messageStoreSplit.id, kLetterMessageStoreSplit, 2),
    At(dbo::brenEnableRealTimePixelDiagnostics.id, kLetterPixelDiagnosticsEnable, 2),
    At(dbo::brenShutOffTemp.id, kLetterShutOffTempChanged, 2),
    At(dbo::globalLocalTimeDifferential.id, kLetterClockOffsetChanged, 1),
    At(dbo::controllerStandardTimeZone.id, kLetterTimeZoneChanged, 1),
    At(dbo::dmsSignType.id, kLetterFontsChanged, 2),
    At(dbo::brenCommCommand.id, kLetterCommSetting95833, 2),
    Column(dbo::rs232PortInSpeed, kLetterPortSettingsChanged, 2),
    Column(dbo::brenCommConfigInnerCharTimeout, kLetterPortSettingsChanged, 2),
    At(dbo::brenFeatureSet.id, kLetterFeatureSetChanged, 2),
    At(dbo::brenSpecialFeatureSet.id, kLetterSpecialFeatureSetChanged, 2),
};

// Every NV flag row is kind 2, so NV flag bits are set only for changed notices. Several rows
// share 0x40000000 or 0x20000, so different objects raise the same bit. Only the first matching
// row's mask is used, so brenEnableRealTimePixelDiagnostics sets only the bit of the brenModuleID
// span it lies in.
const NotifyRow kNvFlagRows[14] = {
    At(dbo::globalTime.id, 0x1, 2),
    Span(dbo::brenModuleID.id, dbo::brenEnableRealTimePixelDiagnostics.id, 0x40000000, 2),
    At(dbo::dmsSignAccess.id, 0x40000000, 2),
    Span(dbo::vmsSignHeightPixels.id, dbo::vmsSignWidthPixels.id, 0x40000000, 2),
    Column(dbo::dmsGraphicStatus, 0x400, 2),
    Column(dbo::dmsMessageStatus, 0x800, 2),
    Span(dbo::brenRemoteIPAddress.id, dbo::brenRemoteIPPort.id, 0x80000, 2),
    At(dbo::brenSpecialFeatureSet.id, 0x100000, 2),
    At(dbo::displayTestMode.id, 0x800000, 2),
    At(dbo::dmsTimeCommLoss.id, 0x8000, 2),
    Span(dbo::dmsIllumControl.id, dbo::dmsIllumBrightnessValuesError.id, 0x20000, 2),
    At(dbo::brenIllumBrightnessScaler.id, 0x20000, 2),
    Column(dbo::brenLineLength, 0x40000000, 2),
    At(dbo::brenhdlcAddress.id, 0x20000000, 2),
};

// The requestCode column is kind 1, so its letter is posted for notices of either kind. The other
// three rows post only on changed notices.
const NotifyRow kVolatileLetterRows[4] = {
    At(dbo::lampTestActivation.id, kLetterLampTestActivation, 2),
    Column(dbo::requestCode, kLetterActivationRequest,
           1),  // requestCode of the activation request slots
    At(dbo::ifPhysAddress.id, kLetterMacAddressChanged, 2),
    At(dbo::pixelPowerLimitMode.id, kLetterPixelPowerLimitMode, 2),
};

// dmsActivateMessage and dmsIllumPhotocellLevelStatus are kind 1 and set their bits even on
// notices of the other kind. brenResetCommand and dmsMemoryMgmt share 0x200. The volatile message
// status column sets the same 0x800 as its NV column.
const NotifyRow kVolatileFlagRows[9] = {
    At(dbo::dmsActivateMessage.id, 0x4000, 1),
    At(dbo::dmsControlMode.id, 0x1000, 2),
    At(dbo::pixelTestActivation.id, 0x200000, 2),
    At(dbo::brenFileTransferStatus.id, 0x8000000, 2),
    At(dbo::brenResetCommand.id, 0x200, 2),
    At(dbo::dmsMemoryMgmt.id, 0x200, 2),
    At(dbo::dmsIllumPhotocellLevelStatus.id, 0x20000, 1),
    Column(dbo::dmsMessageStatusVolatile, 0x800, 2),  // dmsMessageStatus of the volatile rows
    At(dbo::brenPeripheralListEdit.id, 0x1000000, 2),
};

int MatchNotifyRow(uint32_t id, uint32_t kind, std::span<const NotifyRow> table, uint32_t* index) {
    // Ids above the i32 range never match (no row reaches that far).
    if (id > 0x7FFFFFFFu) {
        return 0;
    }
    const auto signedId = static_cast<int32_t>(id);
    for (uint32_t i = 0; i < table.size(); ++i) {
        const NotifyRow& row = table[i];
        if (signedId < row.first || signedId > row.last) {
            continue;
        }
        // A row whose range holds the id but whose kind rejects the notice does not end the scan.
        // A later row covering the same id can still match.
        if (row.kind == 1 || (row.kind == 2 && kind == kNoticeChanged)) {
            if (index != nullptr) {
                *index = i;
            }
            return 1;
        }
    }
    return 0;
}

void PostChangeNotices(uint32_t id, DbImage image, uint32_t kind, DbNotifySink& sink) {
    // Writes with no image post nothing at all.
    if (image == DbImage::kNone) {
        return;
    }
    const bool isVolatile = image == DbImage::kVolatile;
    const std::span<const NotifyRow> letters =
        isVolatile ? std::span<const NotifyRow>(kVolatileLetterRows) : kNvLetterRows;
    const std::span<const NotifyRow> flags =
        isVolatile ? std::span<const NotifyRow>(kVolatileFlagRows) : kNvFlagRows;
    // index is read only after a match has set it, so reusing it for the flag lookup is sound.
    uint32_t index = 0;
    if (MatchNotifyRow(id, kind, letters, &index)) {
        sink.PostLetter(letters[index].payload);
    }
    if (MatchNotifyRow(id, kind, flags, &index)) {
        sink.SetEventFlags(flags[index].payload);
    }
    // This letter comes on top of any letter from the letter table. A changed
    // brenSpecialFeatureSet, for example, posts both its own letter and this one.
    if (!isVolatile && kind == kNoticeChanged && FindConfigCatalogueRow(id) != nullptr) {
        sink.PostLetter(kLetterConfigObjectChanged);
    }
}
