/*
 * A wizard, registered with the class factory, that asks for a time zone, a daylight saving choice
 * and a date and time. On Commit it stores the zone offset and the daylight setting, then sets the
 * clock. The date and time come from the embedded CLCD_DateTime fields. They are converted to
 * seconds as local time and moved to UTC by the zone's offset before being written.
 */
#include "panel/screens/configuration/date_time_wizard.h"

#include <ctime>

#include "panel/framework/class_factory.h"
#include "panel/framework/panel_host.h"
#include "peripherals/clock.h"
#include "peripherals/date_time.h"
#include "peripherals/peripheral_task.h"
#include "runtime/debug_print.h"
#include "store/object_ids.h"

namespace {

const MenuClassDescriptor kDateTimeWizardClass{
    CLCD_DateTimeWiz::kClassType, 0, 0,
    [](int, uint32_t) -> CMenuItem* { return new CLCD_DateTimeWiz; }};
[[maybe_unused]] const uint32_t kDateTimeWizardRegistered =
    class_factory::Register(&kDateTimeWizardClass);

const char* const kZonesEnglish[] = {"EASTERN", "CENTRAL", "MOUNTAIN", "PACIFIC", nullptr};
const char* const kZonesFrench[] = {"EST", "CENTRE", "MONTAGNE", "PACIFIQUE", nullptr};
const char* const kDstEnglish[] = {"DISABLE", "ENABLE", nullptr};
const char* const kDstFrench[] = {"DESACTIVE", "ACTIVE", nullptr};

}  // namespace

CLCD_DateTimeWiz::CLCD_DateTimeWiz() : CLCD_SimpleWizardBase(kMenuId) {
    zone.title = {"TIMEZONE", "FUSEAU HORAIRE"};
    dst.title = {"DST", "HEURE AVANCEE"};
    AddItem(&zone);
    AddItem(&dst);
    AddItem(&dateTime.item);
}

void CLCD_DateTimeWiz::Init(PanelHost* manager) {
    CLCD_SimpleWizardBase::Init(manager);
    const bool french = manager->French();
    zone.choices = french ? kZonesFrench : kZonesEnglish;
    dst.choices = french ? kDstFrench : kDstEnglish;
}

void CLCD_DateTimeWiz::Commit(PanelHost* /*manager*/) {
    // An index past the four zones falls back to the first zone's offset.
    const int32_t offset = kZoneOffsets[zone.chosenIndex < kZones ? zone.chosenIndex : 0];
    CMenuItem::Store().Set(dbo::controllerStandardTimeZone, uint32_t(offset), kDbNotify);
    CMenuItem::Store().Set(dbo::globalDaylightSaving,
                           dst.chosenIndex == 1 ? kDstEnabled : kDstDisabled, kDbNotify);
    const CDateField& date = dateTime.date;
    const CTimeField& time = dateTime.time;
    std::tm local{};
    local.tm_year = int(date.year) - 1900;
    local.tm_mon = int(date.month) - 1;
    local.tm_mday = date.day;
    local.tm_hour = time.Hour24();
    local.tm_min = time.minute;
    uint32_t seconds = 0;
    // Zone and daylight saving are already stored when an impossible date or a failed conversion
    // stops here; only the time is left unset.
    if (!date.IsRealDate() || !DateTimeToSeconds(&local, &seconds)) {
        DebugPrint("panel: date and time not set\n");
        return;
    }
    // Offsets are seconds east of UTC, so subtracting turns local time into UTC: with -18000,
    // local 08:00 becomes 13:00 UTC.
    seconds = uint32_t(int64_t(seconds) - offset);
    CPeripheral* clock = CPeripheralTask::FindPeripheral(PeripheralTask(), CClock::kId);
    if (auto* live = dynamic_cast<CClock*>(clock)) {
        live->RequestDstAdjust();
    }
    CMenuItem::Store().SetRegisterTime(dbo::globalTime, seconds, kDbNotify);
}
