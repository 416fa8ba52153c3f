/*
 * Adds a DC I/O or mini DC I/O board to the peripheral list. The three tables run in parallel by
 * index, so board i has name kBoardNames[i] and tag kBoardTags[i]; the static_assert checks the
 * name count against the boards plus the nullptr terminator. The board item's nextItem skips the
 * direction question for mini boards and the SCB board. Commit writes Entry's id and fields only
 * when a board is chosen.
 */
#include "panel/screens/maintenance/peripheral_add_dcio.h"

#include <iterator>

#include "panel/framework/class_factory.h"
#include "panel/screens/maintenance/peripheral_list_edits.h"

namespace {

const MenuClassDescriptor kPeripheralAddDcioClass{
    CLCD_PeripheralAdd_DCIO::kClassType, 0, 0,
    [](int, uint32_t) -> CMenuItem* { return new CLCD_PeripheralAdd_DCIO; }};
[[maybe_unused]] const uint32_t kPeripheralAddDcioRegistered =
    class_factory::Register(&kPeripheralAddDcioClass);

struct Board {
    uint16_t id;
    uint32_t canId;
    bool mini;
};

constexpr Board kBoards[] = {
    {50, 0x42201, false}, {51, 0x42202, false}, {52, 0x42203, false}, {53, 0x42204, false},
    {54, 0x42205, false}, {56, 0x42206, false}, {55, 0x42201, false}, {590, 0x42221, true},
    {591, 0x42222, true}, {592, 0x42223, true}, {593, 0x42224, true}, {594, 0x42225, true},
    {595, 0x42226, true},
};
const char* const kBoardNames[] = {
    "DC I/O 1",      "DC I/O 2",      "DC I/O 3",      "DC I/O 4",      "DC I/O 5",
    "DC I/O 6",      "SCB I/O 1",     "MINI DC I/O 1", "MINI DC I/O 2", "MINI DC I/O 3",
    "MINI DC I/O 4", "MINI DC I/O 5", "MINI DC I/O 6", nullptr};
const char* const kBoardTags[] = {"?50",  "?51",  "?52",  "?53",  "?54",  "?56",  "?55",
                                  "?590", "?591", "?592", "?593", "?594", "?595", nullptr};
static_assert(std::size(kBoardNames) == std::size(kBoards) + 1);

const char* const kDirections[] = {"SWITCH 5 ON (TB5 AND TB8 INPUT)",
                                   "SWITCH 5 OFF (TB5 AND TB8 OUTPUT)", nullptr};
const char* const kDcioLocations[] = {"ON CONTROLLER'S LOCAL SENSORS", "ON LOCAL CONTROL PANEL",
                                      nullptr};
constexpr uint32_t kBusKinds[] = {2, 4};

}  // namespace

CLCD_PeripheralAdd_DCIO::CLCD_PeripheralAdd_DCIO() : CLCD_SimpleWizardBase(kMenuId) {
    boardItem.title = {"ADD DC I/O SENSOR", "AJOUTER CAPTEUR DC I/O"};
    boardItem.choices = kBoardNames;
    boardItem.tags = kBoardTags;
    boardItem.nextItem = [this](WizardItem* item, uint32_t* index) {
        // The modulo keeps an out-of-range chosen index inside the table instead of reading past
        // it.
        const Board& board = kBoards[item->chosenIndex % std::size(kBoards)];
        *index = board.mini || board.id == kScbBoard ? locationItem.index : directionItem.index;
        return 1;
    };
    directionItem.title = {"SELECT PORT DIRECTION", nullptr};
    directionItem.choices = kDirections;
    locationItem.title = {"LOCATION", nullptr};
    locationItem.choices = kDcioLocations;
    AddItem(&boardItem);
    AddItem(&directionItem);
    AddItem(&locationItem);
}

uint32_t CLCD_PeripheralAdd_DCIO::Entry(uint16_t* id, uint32_t fields[6]) const {
    if (boardItem.chosenIndex >= std::size(kBoards)) {
        return 0;
    }
    const Board& board = kBoards[boardItem.chosenIndex];
    // Location 1 (local control panel) gives bus kind 4, and any other answer gives 2.
    const uint32_t bus = kBusKinds[locationItem.chosenIndex == 1 ? 1 : 0];
    *id = board.id;
    fields[0] = board.canId;
    // A mini board's entry is only its CAN id and bus, e.g. MINI DC I/O 3 on the controller's
    // sensors gives id 592, fields 42223,2.
    if (board.mini) {
        fields[1] = bus;
        return 2;
    }
    // Full boards write fields 1..3 as fixed banks, field 4 as bank 3 from switch 5, then the bus;
    // DC I/O 2 with switch 5 off on the control panel gives id 51, fields 42202,F0,F0,FF,FF,4.
    fields[1] = kInputBank;
    fields[2] = kInputBank;
    fields[3] = kOutputBank;
    fields[4] = directionItem.chosenIndex == 1 ? kOutputBank : kInputBank;
    fields[5] = bus;
    return 6;
}

void CLCD_PeripheralAdd_DCIO::Commit(PanelHost* /*manager*/) {
    uint16_t id = 0;
    uint32_t fields[6] = {};
    if (const uint32_t count = Entry(&id, fields); count != 0) {
        peripheral_list_edits::Add(id, fields, count);
    }
}
