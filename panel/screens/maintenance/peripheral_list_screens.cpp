/*
 * Registers four peripheral-list wizards with the class factory and implements them, along with
 * the detection dialogue embedded in one of them. The dialogue posts a clear-peripherals letter
 * when the user confirms, waits in OnPanelMessage for the completion letter, then lets Enter
 * finish. The delete screens read each list slot's peripheral id from the store, offer the used
 * slots by type name, and on a confirmed Commit call peripheral_list_edits. The error screen names
 * only the slots whose status carries the init-error bit.
 */
#include "panel/screens/maintenance/peripheral_list_screens.h"

#include "panel/framework/class_factory.h"
#include "panel/framework/panel_host.h"
#include "panel/link/lcd.h"
#include "panel/screens/configuration/config_sources.h"
#include "panel/screens/maintenance/peripheral_list_edits.h"
#include "peripherals/peripheral_catalog.h"
#include "runtime/letter_id.h"
#include "store/object_ids.h"

namespace {

// One descriptor per screen type, keyed by that type's kClassType; the factory's lambda creates a
// new screen on each call and ignores both arguments.
template <class Screen>
const MenuClassDescriptor kPeripheralListScreensClass{
    Screen::kClassType, 0, 0, [](int, uint32_t) -> CMenuItem* { return new Screen; }};

// Runs once during static initialisation of this file and registers all four descriptors.
[[maybe_unused]] const bool kPeripheralListScreensRegistered = [] {
    class_factory::Register(&kPeripheralListScreensClass<CLCD_PeripheralAutoDetectWiz>);
    class_factory::Register(&kPeripheralListScreensClass<CLCD_PeripheralDelete>);
    class_factory::Register(&kPeripheralListScreensClass<CLCD_PeripheralDeleteAll>);
    class_factory::Register(&kPeripheralListScreensClass<CLCD_PeripheralErrors>);
    return true;
}();

// CONFIRM is at index 0 in both languages, which is the index kConfirmed tests; the null ends the
// list.
const char* const kConfirm[] = {"CONFIRM", "CANCEL", nullptr};
const char* const kConfirmFrench[] = {"CONFIRMER", "ANNULER", nullptr};
constexpr uint8_t kConfirmed = 0;
const char* const kSpinner[] = {"   ", ".  ", ".. ", "..."};
// Status bit of a list entry whose peripheral could not be created.
constexpr uint32_t kInitError = 0x1;

// Reads the peripheral id of a list slot, cut to 16 bits; every screen here treats 0 as an unused
// slot.
uint16_t IdAt(uint32_t slot) {
    return uint16_t(CMenuItem::Store().Get(dbo::brenPeripheralID.At(slot)));
}

}  // namespace

// Auto-detection

void CLCD_PeripheralAutoDetect::Init(PanelHost* manager) {
    CLCD_SimpleWizardBaseMenu::Init(manager);
    state_ = kAsking;
    drawnState_ = kAsking;
    spinner_ = 0;
}

int CLCD_PeripheralAutoDetect::HandleKey(PanelHost* manager, KeyEvent* event) {
    const uint16_t k = key::Code(*event);
    // While asking, '1' starts detection and '2' or Esc leaves, and every key is consumed. While
    // detecting, all keys are swallowed. Once complete, only Enter is taken; other keys return 0
    // and go on to the host.
    switch (state_) {
        case kAsking:
            if (k == '1') {
                ConfigSources().PostLetter(kLetterClearPeripherals);
                state_ = kDetecting;
            } else if (k == '2' || k == key::kEscape) {
                item.outcome = WizardItem::kLeave;
            }
            manager->RequestRedraw(kRedrawPartial);
            return 1;
        case kDetecting:
            return 1;
        default:
            if (k == key::kEnter) {
                item.outcome = WizardItem::kDone;
                return 1;
            }
            return 0;
    }
}

void CLCD_PeripheralAutoDetect::OnPanelMessage(const letter_s& letter) {
    // Completion needs the peripheral-by-name letter with the peripheral word and a param2 of 1.
    // It counts only while detecting, so such a letter is ignored at the question or after
    // completion.
    if (letter.id == kLetterPeripheralByName && letter.word == kLetterWordPeripheral &&
        letter.param2 == 1 && state_ == kDetecting) {
        state_ = kComplete;
    }
}

void CLCD_PeripheralAutoDetect::Draw(PanelHost* manager, CLCD* device, int level) {
    if (level == kRedrawFull) {
        device->PrintLine(1, CLCD::kCentred, "%s",
                          parent != nullptr ? parent->Title(manager->French()) : "");
    }
    // drawnState_ holds the last state drawn, so the completion text is printed on the first pass
    // after the change even when that pass asks for no redraw.
    const bool changed = state_ != drawnState_;
    drawnState_ = state_;
    switch (state_) {
        case kAsking:
            if (level != kRedrawNone) {
                device->PrintLinePadded(2, CLCD::kLeft, "1) CONFIRM");
                device->PrintLinePadded(3, CLCD::kLeft, "2) CANCEL");
            }
            break;
        case kDetecting:
            // Advances on every pass, including kRedrawNone passes, so the dots keep moving:
            // 0→1→2→3→0. The first frame printed is index 1.
            spinner_ = uint8_t((spinner_ + 1) % 4);
            device->ClearLine(2);
            device->ClearLine(3);
            device->PrintLinePadded(4, CLCD::kCentred, "DETECTING, PLEASE WAIT%s",
                                    kSpinner[spinner_]);
            break;
        default:
            if (level != kRedrawNone || changed) {
                device->PrintLinePadded(4, CLCD::kCentred, "COMPLETE");
                device->PrintLinePadded(8, CLCD::kCentred, "PRESS ENTER TO CONTINUE");
            }
            break;
    }
}

CLCD_PeripheralAutoDetectWiz::CLCD_PeripheralAutoDetectWiz() : CLCD_SimpleWizardBase(kMenuId) {
    AddItem(&detect.item);
}

void CLCD_PeripheralAutoDetectWiz::Init(PanelHost* manager) {
    // The dialogue's Draw takes its title from parent, so parent is set on each Init before the
    // base wizard starts.
    detect.parent = this;
    CLCD_SimpleWizardBase::Init(manager);
}

// Delete one

CLCD_PeripheralDelete::CLCD_PeripheralDelete() : CLCD_SimpleWizardBase(kMenuId) {
    entryItem.choices = names_;
    confirmItem.choices = kConfirm;
    confirmItem.choicesFrench = kConfirmFrench;
    AddItem(&entryItem);
    AddItem(&confirmItem);
}

void CLCD_PeripheralDelete::Init(PanelHost* manager) {
    CLCD_SimpleWizardBase::Init(manager);
    entryItem.title = {englishTitle, frenchTitle};
    confirmItem.title = {englishTitle, frenchTitle};
}

void CLCD_PeripheralDelete::OnEnter(PanelHost* manager) {
    CLCD_SimpleWizardBase::OnEnter(manager);
    uint32_t n = 0;
    // Compacts the used slots into names_ and slots_ side by side. With slots 0 and 3 used, names_
    // gets two names, slots_ starts {0, 3}, and names_[2] onwards is null.
    for (uint32_t slot = 0; slot < kSlots; ++slot) {
        if (const uint16_t id = IdAt(slot); id != 0) {
            names_[n] = PeripheralTypeName(id);
            slots_[n] = uint8_t(slot);
            ++n;
        }
    }
    // Runs to kSlots inclusive, so index 255 holds the terminator even when all 255 slots are
    // used.
    for (uint32_t i = n; i <= kSlots; ++i) {
        names_[i] = nullptr;
    }
}

void CLCD_PeripheralDelete::Commit(PanelHost* /*manager*/) {
    // Nothing happens unless CONFIRM was chosen and the chosen entry lies among the names
    // collected on entry.
    if (confirmItem.chosenIndex != kConfirmed || entryItem.chosenIndex >= kSlots ||
        names_[entryItem.chosenIndex] == nullptr) {
        return;
    }
    // The id is read again from the chosen slot at commit time; a slot emptied since entry removes
    // nothing.
    if (const uint16_t id = IdAt(slots_[entryItem.chosenIndex]); id != 0) {
        peripheral_list_edits::Remove(id);
    }
}

// Delete all

CLCD_PeripheralDeleteAll::CLCD_PeripheralDeleteAll() : CLCD_SimpleWizardBase(kMenuId) {
    confirmItem.choices = kConfirm;
    confirmItem.choicesFrench = kConfirmFrench;
    AddItem(&confirmItem);
}

void CLCD_PeripheralDeleteAll::Init(PanelHost* manager) {
    CLCD_SimpleWizardBase::Init(manager);
    confirmItem.title = {englishTitle, frenchTitle};
}

void CLCD_PeripheralDeleteAll::Commit(PanelHost* /*manager*/) {
    if (confirmItem.chosenIndex == kConfirmed) {
        peripheral_list_edits::ClearAll();
    }
}

// Initialisation errors

CLCD_PeripheralErrors::CLCD_PeripheralErrors() : CLCD_SimpleWizardBase(kMenuId) {
    namesItem.title = {"PERIPHERAL INIT ERRORS", nullptr};
    namesItem.choices = names_;
    AddItem(&namesItem);
}

bool CLCD_PeripheralErrors::IsAvailable(PanelHost* /*manager*/) {
    // Any slot's error bit makes the screen available, whether or not that slot holds an id.
    for (uint32_t slot = 0; slot < kSlots; ++slot) {
        if ((CMenuItem::Store().Get(dbo::peripheralListStatus.At(slot)) & kInitError) != 0) {
            return true;
        }
    }
    return false;
}

void CLCD_PeripheralErrors::Init(PanelHost* manager) {
    CLCD_SimpleWizardBase::Init(manager);
    uint32_t n = 0;
    for (uint32_t slot = 0; slot < kSlots; ++slot) {
        const uint16_t id = IdAt(slot);
        // Unlike IsAvailable, a slot is listed only when it also holds a nonzero id.
        if (id != 0 &&
            (CMenuItem::Store().Get(dbo::peripheralListStatus.At(slot)) & kInitError) != 0) {
            names_[n++] = PeripheralTypeName(id);
        }
    }
    for (uint32_t i = n; i <= kSlots; ++i) {
        names_[i] = nullptr;
    }
}
