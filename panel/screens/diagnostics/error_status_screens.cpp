/*
 * Registers the eleven system-error screens with the class factory and draws each screen's
 * explanation from the object store. Each IsAvailable tests its class's bits in shortErrorStatus.
 * DrawStatus then either prints a fixed text or lists table rows. Most listing screens share one
 * path: ReadMap loads a table's status map into StatusMapBits, RowBound caps the walk at the
 * stored row count, and WalkMap gives each set row a list position so the screen can draw the rows
 * that fall on the requested page. Screens that walk a map reset itemCount first and use it as the
 * 1-based item number that a selected detail view is matched against.
 */
#include "panel/screens/diagnostics/error_status_screens.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "comm/comm_task.h"
#include "devices/peripheral_tables.h"
#include "panel/framework/class_factory.h"
#include "panel/framework/panel_host.h"
#include "panel/link/lcd.h"
#include "peripherals/date_time.h"
#include "peripherals/peripheral_catalog.h"
#include "peripherals/peripheral_task.h"
#include "store/object_ids.h"

namespace {

// Returns true when any of the given bits is set. The temperature screen's mask 0x0800 | 0x0200
// therefore makes that screen available for either bit.
bool ErrorBitsSet(uint32_t bits) {
    return (CMenuItem::Store().Get(dbo::shortErrorStatus) & bits) != 0;
}

// The formatted text cut to the row, so that nothing runs on into the next row.
void Cut(char (&text)[CLCD::kColumns + 1], const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));
// vsnprintf writes at most kColumns characters plus the terminator and drops the rest. If
// vsnprintf reports an encoding failure, the text is made empty instead of keeping whatever the
// buffer held.
void Cut(char (&text)[CLCD::kColumns + 1], const char* format, va_list args) {
    if (std::vsnprintf(text, sizeof text, format, args) < 0) {
        text[0] = '\0';
    }
}

// From column 1 of the row.
void At(CLCD* device, int row, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The text is cut to the row before PrintAt sees it. It is passed as a "%s" argument, so a '%' in
// the formatted result prints literally.
void At(CLCD* device, int row, const char* format, ...) {
    char text[CLCD::kColumns + 1];
    va_list args;
    va_start(args, format);
    Cut(text, format, args);
    va_end(args);
    device->PrintAt(row, 1, "%s", text);
}

// Left-aligned on the row.
void Line(CLCD* device, int row, const char* format, ...) __attribute__((format(printf, 3, 4)));
// This works like At, but the whole row is printed left-aligned through PrintLine.
void Line(CLCD* device, int row, const char* format, ...) {
    char text[CLCD::kColumns + 1];
    va_list args;
    va_start(args, format);
    Cut(text, format, args);
    va_end(args);
    device->PrintLine(row, CLCD::kLeft, "%s", text);
}

void Centred(CLCD* device, int row, const char* text) {
    device->PrintLine(row, CLCD::kCentred, "%s", text);
}

// Rows 2 to 7 are cleared before a list redraw so that items from a longer page do not remain. Row
// 1 is not touched.
void ClearItemRows(CLCD* device) {
    for (int row = 2; row <= 7; ++row) {
        device->ClearLine(row);
    }
}

// The buffer starts zeroed and the length is clamped to its 40 octets. A short read therefore
// leaves later rows clear, and a longer stored map is cut after row 319.
StatusMapBits ReadMap(const DbObject& map) {
    uint8_t bytes[StatusMapBits::kCapacity] = {};
    const uint32_t length = CMenuItem::Store().ReadText(map, bytes, sizeof bytes);
    return StatusMapBits(bytes, std::min<uint32_t>(length, sizeof bytes));
}

// The walk's row bound: the row count, and no row the table does not have.
uint32_t RowBound(const DbObject& count, const DbObject& column) {
    // Example: a stored count of 12 against a column of 8 rows walks rows 0 to 7 only.
    return std::min<uint32_t>(CMenuItem::Store().Get(count), column.rows);
}

// Row texts, each read into its own buffer.
struct RowText {
    // One byte is held back for the terminator. ReadText is given at most 99 bytes, and the end is
    // written at the returned length, capped at 99.
    char text[100] = "";
    RowText(const DbObject& column, uint32_t row) {
        const uint32_t length = CMenuItem::Store().ReadText(column, text, sizeof text - 1, row);
        text[std::min<uint32_t>(length, sizeof text - 1)] = '\0';
    }
};

// The list walk: each row below the bound whose bit is set takes list position n (from
// `first`); draw(n, row) for those on the page. Stops at the first position past the page;
// the positions taken.
template <class Draw>
uint32_t WalkMap(const StatusMapBits& map, uint32_t rows, uint32_t first, int page, Draw&& draw) {
    // Example with first 0: set bits at rows 1, 4 and 9 give positions 0, 1 and 2. Any set bit
    // advances n, so a return of 0 means that no row below the bound was set.
    uint32_t n = first;
    for (uint32_t row = 0; row < rows; ++row) {
        if (!map.Bit(row)) {
            continue;
        }
        if (CLCD_SimpleErrorMenuBase::OnPage(n, page)) {
            draw(n, row);
        }
        // n is advanced before the test. The walk therefore ends once the next position would fall
        // past the page, and the returned count can stop short of all set rows.
        if (CLCD_SimpleErrorMenuBase::PastPage(++n, page)) {
            break;
        }
    }
    return n;
}

// The item is drawn: every item of the list, or the one whose detail view is shown.
bool Drawn(int selected, uint32_t item) {
    // A selected value of 0 means the list view. Otherwise only the 1-based item whose number
    // equals selected is drawn.
    return selected == 0 || item == uint32_t(selected);
}

int Signed(const DbObject& column, uint32_t row) {
    // Only the low byte counts, and it is read as two's complement: a stored 0xF6 gives -10.
    return int(int8_t(CMenuItem::Store().Get(column, row)));
}

// A printf format in which the device type name fills the %s.
const char* const kDeviceName = "%s COMM ERRORS";
// Classes of the attached devices, in the order they are listed.
constexpr uint8_t kDeviceClasses[] = {3, 20, 10, 8, 29, 33, 39, 38};

struct TextPair {
    const char* english;
    const char* french;
};

// The table is indexed by the stored value minus one, so value 1 selects the first entry.
constexpr TextPair kMessageErrors[] = {
    {"OTHER ERROR", "AUTRE ERREUR"},
    {"NO ERROR", "AUCUNE ERREUR"},
    {"MESSAGE PRIORITY ERROR", "ERREUR DE PRIORITE DE MESSAGE"},
    {"MESSAGE STATUS ERROR", "ERREUR DE STATUT DE MESSAGE"},
    {"MEMORY TYPE ERROR", "ERREUR DE TYPE DE MESSAGE"},
    {"MESSAGE NUMBER ERROR", "ERREUR DU NUMERO DE MESSAGE"},
    {"MESSAGE CRC ERROR", "ERREUR DU CRC DU MESSAGE"},
    {"SYNTAX MULTI ERROR", "ERREUR DE SYNTAXE MULTI"},
    {"LOCAL MODE", "MODE LOCAL"},
    {"CENTRAL MODE", "MODE CENTRAL"},
    {"CENTRAL OVERRIDE MODE", "INTERRUPTION DU CENTRAL"},
};

// Entry i names bit i of controllerErrorStatus.
constexpr TextPair kControllerErrors[] = {
    {"OTHER ERROR", "OTHER ERROR"},
    {"PROM ERROR", "ERREUR PROM"},
    {"PROGRAM ERROR", "ERREUR DE PROGRAMME"},
    {"RAM ERROR", "ERREUR RAM"},
    {"DISPLAY INTERFACE ERROR", "ERREUR D'INTERFACE D'AFFICHAGE"},
};

const MenuClassDescriptor kErrorStatusScreensClasses[] = {
    {CLCD_OtherErrorStatus::kClassType, 0, 0, &CreateSingleScreen<CLCD_OtherErrorStatus>},
    {CLCD_CommErrorStatus::kClassType, 0, 0, &CreateSingleScreen<CLCD_CommErrorStatus>},
    {CLCD_PowerErrorStatus::kClassType, 0, 0, &CreateSingleScreen<CLCD_PowerErrorStatus>},
    {CLCD_AttachedDeviceErrorStatus::kClassType, 0, 0,
     &CreateSingleScreen<CLCD_AttachedDeviceErrorStatus>},
    {CLCD_PhotocellErrorStatus::kClassType, 0, 0, &CreateSingleScreen<CLCD_PhotocellErrorStatus>},
    {CLCD_MessageErrorStatus::kClassType, 0, 0, &CreateSingleScreen<CLCD_MessageErrorStatus>},
    {CLCD_ControllerErrorStatus::kClassType, 0, 0, &CreateSingleScreen<CLCD_ControllerErrorStatus>},
    {CLCD_TemperatureErrorStatus::kClassType, 0, 0,
     &CreateSingleScreen<CLCD_TemperatureErrorStatus>},
    {CLCD_ClimateErrorStatus::kClassType, 0, 0, &CreateSingleScreen<CLCD_ClimateErrorStatus>},
    {CLCD_DoorOpenStatus::kClassType, 0, 0, &CreateSingleScreen<CLCD_DoorOpenStatus>},
    {CLCD_HumidityWarningStatus::kClassType, 0, 0, &CreateSingleScreen<CLCD_HumidityWarningStatus>},
};

// This runs during static initialisation of this file and registers every descriptor in table
// order. The bool exists only to trigger the call.
[[maybe_unused]] const bool kErrorStatusScreensRegistered = [] {
    for (const MenuClassDescriptor& descriptor : kErrorStatusScreensClasses) {
        class_factory::Register(&descriptor);
    }
    return true;
}();

}  // namespace

// At most kCapacity octets are copied. The rest of bytes_ stays zero from its initialiser.
StatusMapBits::StatusMapBits(const uint8_t* bytes, uint32_t length)
    : length_(std::min(length, kCapacity)) {
    std::copy(bytes, bytes + length_, bytes_);
}

// Example: a map 0x01 0x02 of length 2 combined with 0x10 0x00 0x04 of length 3 gives 0x11 0x02
// 0x04 of length 3. Octets this map lacks start at zero and so take the other map's value.
StatusMapBits StatusMapBits::Either(const StatusMapBits& other) const {
    StatusMapBits both(bytes_, length_);
    for (uint32_t i = 0; i < other.length_; ++i) {
        both.bytes_[i] = uint8_t(both.bytes_[i] | other.bytes_[i]);
    }
    both.length_ = std::max(length_, other.length_);
    return both;
}

// Row 10 tests octet 1 against mask 0x04. Any row at or beyond length_ * 8 reads as clear.
bool StatusMapBits::Bit(uint32_t row) const {
    return row / 8 < length_ && (bytes_[row / 8] & (1u << (row % 8))) != 0;
}

// Other.

CLCD_OtherErrorStatus::CLCD_OtherErrorStatus()
    : CLCD_SimpleErrorMenuBase(kMenuId, "OTHER ERROR STATUS", "AUTRES ERREURS") {}

bool CLCD_OtherErrorStatus::IsAvailable(PanelHost* /*manager*/) {
    return ErrorBitsSet(kErrorBits);
}

uint8_t CLCD_OtherErrorStatus::DrawStatus(PanelHost* manager, CLCD* device, int /*page*/,
                                          int /*selected*/) {
    // There is no table to walk, so page and selected play no part and one fixed line is shown.
    At(device, 2, "%s",
       PanelText(manager->French(), "NO EXTENDED STATUS", "AUCUNE INFORMATION ETENDUE"));
    return 0;
}

// Communication.

CLCD_CommErrorStatus::CLCD_CommErrorStatus()
    : CLCD_SimpleErrorMenuBase(kMenuId, "COMM ERROR STATUS", "ERREUR DE COMMUNICATION") {}

bool CLCD_CommErrorStatus::IsAvailable(PanelHost* /*manager*/) {
    return ErrorBitsSet(kErrorBits);
}

uint8_t CLCD_CommErrorStatus::DrawStatus(PanelHost* manager, CLCD* device, int /*page*/,
                                         int /*selected*/) {
    const bool f = manager->French();
    const comm_task* task = RunningCommTask();
    std::tm t{};
    // With no running comm task the timestamp is zero. Zero is still converted and printed as the
    // last connection.
    SecondsToDateTime(task != nullptr ? task->LastCommTimestamp() : 0, &t);
    Centred(device, 3,
            PanelText(f, "COMM LOST WITH CENTRAL...", "PERTE DE COMMUNICATION AVEC CENTRAL..."));
    Centred(device, 5, PanelText(f, "LAST CONNECTION OCCURRED AT:", "DERNIERE CONNECTION A:"));
    // std::tm counts months from 0 and years from 1900, hence the + 1 and + 1900.
    device->PrintLine(6, CLCD::kCentred, "%02d/%02d/%04d @ %02d:%02d:%02d (GMT)", t.tm_mon + 1,
                      t.tm_mday, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    return 0;
}

// Power supply.

CLCD_PowerErrorStatus::CLCD_PowerErrorStatus()
    : CLCD_SimpleErrorMenuBase(kMenuId, "POWER SUPPLY ERROR STATUS", "ERREUR D'ALIMENTATION") {}

bool CLCD_PowerErrorStatus::IsAvailable(PanelHost* /*manager*/) {
    return ErrorBitsSet(kErrorBits);
}

uint8_t CLCD_PowerErrorStatus::DrawStatus(PanelHost* /*manager*/, CLCD* device, int page,
                                          int selected) {
    ClearItemRows(device);
    // itemCount restarts at zero so that item labels number the set rows from 1 in walk order.
    itemCount = 0;
    const StatusMapBits map = ReadMap(dbo::dmsPowerFailureStatusMap);
    const uint32_t rows = RowBound(dbo::dmsPowerNumRows, dbo::dmsPowerDescription);
    const uint32_t n = WalkMap(map, rows, 0, page, [&](uint32_t position, uint32_t row) {
        ++itemCount;
        if (!Drawn(selected, itemCount)) {
            return;
        }
        const RowText description(dbo::dmsPowerDescription, row);
        const RowText status(dbo::dmsPowerMfrStatus, row);
        // In the list, each item goes on the row of its position. A detail view puts the selected
        // item on row 2 and its extended-status line on row 3.
        At(device, selected == 0 ? RowOf(position) : 2, "%d) %s - %s", int(itemCount),
           description.text, status.text);
        if (selected != 0) {
            // No supply of this system reports more.
            At(device, 3, "NO EXTENDED STATUS");
        }
    });
    // With first 0, n is zero only when no row below the bound has its bit set.
    if (n == 0) {
        At(device, 2, "ALL POWER SUPPLIES PASSED");
    }
    return 0;
}

// Attached devices.

CLCD_AttachedDeviceErrorStatus::CLCD_AttachedDeviceErrorStatus()
    : CLCD_SimpleErrorMenuBase(kMenuId, "ATTACHED DEVICE ERROR STATUS",
                               "ERREUR DE DISPOSITIF EXTERNE") {}

bool CLCD_AttachedDeviceErrorStatus::IsAvailable(PanelHost* /*manager*/) {
    return ErrorBitsSet(kErrorBits);
}

uint8_t CLCD_AttachedDeviceErrorStatus::DrawStatus(PanelHost* /*manager*/, CLCD* device, int page,
                                                   int /*selected*/) {
    ClearItemRows(device);
    CPeripheralTask* task = PeripheralTask();
    uint32_t n = 0;
    // When the device with kFirstDeviceId is in comm error, it takes position 0. It is drawn only
    // on page 1, at row 2.
    const CPeripheral* first = CPeripheralTask::FindPeripheral(task, kFirstDeviceId);
    if (first != nullptr && first->state == CPeripheral::kCommError) {
        if (page == 1) {
            At(device, 2, "%s COMM ERR", PeripheralTypeName(kFirstDeviceId));
        }
        n = 1;
    }
    for (uint8_t classCode : kDeviceClasses) {
        // With no peripheral task the class walk is skipped, and only the first device's result
        // counts.
        if (task == nullptr) {
            break;
        }
        // Positions continue from n across the classes in kDeviceClasses order. Every peripheral
        // in comm error advances n, whether or not it is drawn on this page.
        task->Mediator().ForEachOfClass(classCode, [&](CPeripheral& peripheral) {
            if (peripheral.state != CPeripheral::kCommError) {
                return;
            }
            if (OnPage(n, page)) {
                At(device, RowOf(n), kDeviceName, PeripheralTypeName(peripheral.peripheralId));
            }
            ++n;
        });
    }
    // With no device in error the screen has a single page, and row kLastRow is blanked.
    if (n == 0) {
        pageCount = 1;
        At(device, 2, "NO ATTACHED DEVICE ERRORS");
        Centred(device, kLastRow, "      ");
        return 0;
    }
    // n - 1 is the last position taken. "(MORE)" appears when that position lies past the page
    // being drawn; otherwise blanks of the same width overwrite it.
    Centred(device, kLastRow, PastPage(n - 1, page) ? "(MORE)" : "      ");
    // pageCount is (n - 1) / kItemsPerPage + 1, capped at 255 so that it fits the byte.
    pageCount = uint8_t(std::min<uint32_t>((n - 1) / kItemsPerPage + 1, 255));
    return 0;
}

// Photocells.

CLCD_PhotocellErrorStatus::CLCD_PhotocellErrorStatus()
    : CLCD_SimpleErrorMenuBase(kMenuId, "PHOTOCELL ERROR STATUS",
                               "ERREUR DE CELLULE PHOTOELECTRIQUE") {}

bool CLCD_PhotocellErrorStatus::IsAvailable(PanelHost* /*manager*/) {
    return ErrorBitsSet(kErrorBits);
}

uint8_t CLCD_PhotocellErrorStatus::DrawStatus(PanelHost* manager, CLCD* device, int page,
                                              int selected) {
    const bool f = manager->French();
    ClearItemRows(device);
    itemCount = 0;
    // The map and row count come from the sensor objects, while descriptions come from the light
    // sensor column.
    const StatusMapBits map = ReadMap(sensor_objects::kLightSensorMap);
    const uint32_t rows = RowBound(sensor_objects::kLightSensorCount, dbo::lightSensorDescription);
    const uint32_t n = WalkMap(map, rows, 0, page, [&](uint32_t position, uint32_t row) {
        ++itemCount;
        if (!Drawn(selected, itemCount)) {
            return;
        }
        const RowText description(dbo::lightSensorDescription, row);
        // Every listed photocell is shown with the comm-error text. The status map gives no other
        // reason.
        At(device, selected == 0 ? RowOf(position) : 2, "%d) %s -- %s", int(itemCount),
           description.text, PanelText(f, "COMM ERROR", "ERREUR DE COMMUNICATION"));
        if (selected != 0) {
            At(device, 3, "%s",
               PanelText(f, "   NO EXTENDED STATUS", "   AUCUNE INFORMATION ETENDUE"));
        }
    });
    if (n == 0) {
        At(device, 2, "%s",
           PanelText(f, "NO PHOTOCELL ERRORS", "AUCUNE ERREUR DE CELLULE PHOTOELECTRIQUE"));
    }
    return 0;
}

// Message activation.

CLCD_MessageErrorStatus::CLCD_MessageErrorStatus()
    : CLCD_SimpleErrorMenuBase(kMenuId, "MESSAGE ERROR STATUS", "ERREUR DE MESSAGE") {}

bool CLCD_MessageErrorStatus::IsAvailable(PanelHost* /*manager*/) {
    return ErrorBitsSet(kErrorBits);
}

uint8_t CLCD_MessageErrorStatus::DrawStatus(PanelHost* manager, CLCD* device, int /*page*/,
                                            int /*selected*/) {
    const uint32_t v = CMenuItem::Store().Get(dbo::dmsActivateMsgError);
    // A value outside the table reads as "other".
    const TextPair& text =
        v >= 1 && v <= std::size(kMessageErrors) ? kMessageErrors[v - 1] : kMessageErrors[0];
    At(device, 3, "%s", PanelText(manager->French(), text.english, text.french));
    return 0;
}

// Controller.

CLCD_ControllerErrorStatus::CLCD_ControllerErrorStatus()
    : CLCD_SimpleErrorMenuBase(kMenuId, "CONTROLLER ERROR STATUS", "ERREUR DU CONTROLLEUR") {}

bool CLCD_ControllerErrorStatus::IsAvailable(PanelHost* /*manager*/) {
    return ErrorBitsSet(kErrorBits);
}

uint8_t CLCD_ControllerErrorStatus::DrawStatus(PanelHost* manager, CLCD* device, int /*page*/,
                                               int /*selected*/) {
    // Each known bit that is set, one a row from row 2.
    const uint32_t status = CMenuItem::Store().Get(dbo::controllerErrorStatus);
    // Example: status 0x0A prints PROM ERROR on row 2 and RAM ERROR on row 3. Bits above bit 4
    // have no entry and are not shown.
    int row = 2;
    for (uint32_t bit = 0; bit < std::size(kControllerErrors); ++bit) {
        if ((status & (1u << bit)) != 0) {
            const TextPair& text = kControllerErrors[bit];
            At(device, row++, "%s", PanelText(manager->French(), text.english, text.french));
        }
    }
    return 0;
}

// Temperatures.

CLCD_TemperatureErrorStatus::CLCD_TemperatureErrorStatus()
    : CLCD_SimpleErrorMenuBase(kMenuId, "TEMPERATURE WARNING STATUS",
                               "AVERTISSEMENT DE TEMPERATURE") {}

bool CLCD_TemperatureErrorStatus::IsAvailable(PanelHost* /*manager*/) {
    return ErrorBitsSet(kErrorBits);
}

uint8_t CLCD_TemperatureErrorStatus::DrawStatus(PanelHost* /*manager*/, CLCD* device, int page,
                                                int selected) {
    ClearItemRows(device);
    itemCount = 0;
    // Only the low byte of the shut-off temperature is used.
    const uint32_t shutOff = CMenuItem::Store().Get(dbo::brenShutOffTemp) & 0xFF;
    // The shut-off line is printed only in the list view and only while the masked value reads 0.
    if (shutOff == 0 && selected == 0) {
        Line(device, 2, "%d) SHUTDOWN TEMP SET AT %dC", 1, int(shutOff));
    }
    // A sensor row is listed when its bit is set in either map. critical.Bit then chooses between
    // the CRITICAL and WARNING wording.
    const StatusMapBits critical = ReadMap(sensor_objects::kCriticalTemperatureMap);
    const StatusMapBits warning = ReadMap(sensor_objects::kTemperatureWarningMap);
    const uint32_t rows =
        RowBound(sensor_objects::kTemperatureSensorCount, dbo::temperatureSensorDescription);
    // The shut-off line holds the first list position, shown or not.
    WalkMap(critical.Either(warning), rows, 1, page, [&](uint32_t, uint32_t row) {
        ++itemCount;
        const int t = Signed(dbo::temperatureSensorValue, row);
        const RowText description(dbo::temperatureSensorDescription, row);
        // In a detail view only the selected item prints, on rows 3 to 5 with its critical and
        // warning limits. Every other item is still counted so that the numbering holds.
        if (selected != 0) {
            if (itemCount == uint32_t(selected)) {
                Line(device, 3, critical.Bit(row) ? "%s - CRITICAL AT %dC" : "%s - WARNING AT %dC",
                     description.text, t);
                Line(device, 4, "  CRITICAL TEMPS: HIGH %dC  LOW %dC",
                     Signed(dbo::temperatureSensorHighCritical, row),
                     Signed(dbo::temperatureSensorLowCritical, row));
                Line(device, 5, "  WARNING TEMPS: HIGH %dC  LOW %dC",
                     Signed(dbo::temperatureSensorHighWarning, row),
                     Signed(dbo::temperatureSensorLowWarning, row));
            }
            return;
        }
        const uint32_t highCritical =
            CMenuItem::Store().Get(dbo::temperatureSensorHighCritical, row) & 0xFF;
        // In the list, a row is printed only when the shut-off value is non-zero and the sensor's
        // high critical limit, taken as its low byte, is at or above it.
        if (shutOff == 0 || highCritical < shutOff) {
            return;
        }
        // itemCount + 1 puts item 1 on row 2 and item 2 on row 3.
        Line(device, itemCount + 1,
             critical.Bit(row) ? "%d) %s - CRITICAL AT %dC" : "%d) %s - WARNING AT %dC",
             int(itemCount), description.text, t);
    });
    return 0;
}

// Climate control.

CLCD_ClimateErrorStatus::CLCD_ClimateErrorStatus()
    : CLCD_SimpleErrorMenuBase(kMenuId, "CLIMATE ERROR STATUS", "ERREUR CLIMATIQUE") {}

bool CLCD_ClimateErrorStatus::IsAvailable(PanelHost* /*manager*/) {
    return ErrorBitsSet(kErrorBits);
}

uint8_t CLCD_ClimateErrorStatus::DrawStatus(PanelHost* /*manager*/, CLCD* device, int page,
                                            int selected) {
    ClearItemRows(device);
    itemCount = 0;
    const StatusMapBits map = ReadMap(dbo::dmsClimateCtrlStatusMap);
    // The walk is bounded by the climate row count and the description column's rows.
    const uint32_t rows = RowBound(dbo::dmsClimateCtrlNumRows, dbo::dmsClimateCtrlDescription);
    const uint32_t n = WalkMap(map, rows, 0, page, [&](uint32_t, uint32_t row) {
        ++itemCount;
        if (!Drawn(selected, itemCount)) {
            return;
        }
        const RowText description(dbo::dmsClimateCtrlDescription, row);
        // List rows follow itemCount, so item 1 goes on row 2. A detail view uses row 3, with the
        // extended-status line on row 4.
        At(device, selected == 0 ? int(itemCount) + 1 : 3, "%s FAILURE", description.text);
        if (selected != 0) {
            At(device, 4, "NO EXTENDED STATUS");
        }
    });
    // The empty text goes on row 3, not row 2 as on the other listing screens.
    if (n == 0) {
        At(device, 3, "  NO CLIMATE CONTROL WARNINGS");
    }
    return 0;
}

// Doors.

CLCD_DoorOpenStatus::CLCD_DoorOpenStatus()
    : CLCD_SimpleErrorMenuBase(kMenuId, "DOOR OPEN STATUS", "PORTE OUVERTE") {}

bool CLCD_DoorOpenStatus::IsAvailable(PanelHost* /*manager*/) {
    return ErrorBitsSet(kErrorBits);
}

uint8_t CLCD_DoorOpenStatus::DrawStatus(PanelHost* manager, CLCD* device, int /*page*/,
                                        int /*selected*/) {
    int shown = 0;
    // The door bits are read only while this screen's error bit is set. Otherwise the no-doors
    // text is shown.
    if (ErrorBitsSet(kErrorBits)) {
        const uint32_t doors = CMenuItem::Store().Get(dbo::dmsStatDoorOpen);
        // Bit b of dmsStatDoorOpen is door b + 1. Example: 0x05 lists doors 1 and 3 on rows 2 and
        // 3.
        for (int b = 0; b < 8; ++b) {
            // Seven rows below the title: an eighth open door has no row of its own.
            if ((doors & (1u << b)) == 0 || shown + 2 > kLastRow) {
                continue;
            }
            Line(device, shown + 2, "DOOR %d OPEN", b + 1);
            ++shown;
        }
    }
    if (shown == 0) {
        At(device, 2, "%s", PanelText(manager->French(), "NO DOORS OPEN", "AUCUNE PORTE OUVERTE"));
    }
    return 0;
}

// Humidity.

CLCD_HumidityWarningStatus::CLCD_HumidityWarningStatus()
    : CLCD_SimpleErrorMenuBase(kMenuId, "HUMIDITY WARNING STATUS", "AVERTISSEMENT D'HUMIDITE") {}

bool CLCD_HumidityWarningStatus::IsAvailable(PanelHost* /*manager*/) {
    return ErrorBitsSet(kErrorBits);
}

uint8_t CLCD_HumidityWarningStatus::DrawStatus(PanelHost* manager, CLCD* device, int /*page*/,
                                               int selected) {
    // Passing zero rows, an empty map and no description function means the walk takes nothing, so
    // the empty-list text is drawn.
    return DrawTable(manager, device, 0, StatusMapBits(), nullptr, selected);
}

uint8_t CLCD_HumidityWarningStatus::DrawTable(PanelHost* manager, CLCD* device, uint32_t rows,
                                              const StatusMapBits& map,
                                              const char* (*description)(uint32_t row),
                                              int selected) {
    const bool f = manager->French();
    ClearItemRows(device);
    itemCount = 0;
    const uint32_t n = WalkMap(
        map, description != nullptr ? rows : 0, 0, page, [&](uint32_t position, uint32_t row) {
            ++itemCount;
            if (!Drawn(selected, itemCount)) {
                return;
            }
            const char* text = description(row);
            // Items are numbered by position + 1, not by itemCount. A null description text prints
            // as empty.
            Line(device, selected == 0 ? RowOf(position) : 2,
                 f ? " %d) DEFAILLANCE DU CAPTEUR %s" : " %d) %s   SENSOR FAILURE",
                 int(position + 1), text != nullptr ? text : "");
            if (selected != 0) {
                At(device, 3, "%s",
                   PanelText(f, "  NO EXTENDED STATUS", "AUCUNE INFORMATION ETENDUE"));
            }
        });
    // n is zero only when no row was walked, which includes every call from DrawStatus.
    if (n == 0) {
        At(device, 2, "%s",
           PanelText(f, "  NO HUMIDITY WARNINGS", "  AUCUN AVERTISSEMENT D'HUMIDITE"));
    }
    return 0;
}
