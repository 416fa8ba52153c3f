// Random key events into wizards, each drawn after every key at a level the input picks, on a
// panel device whose bytes a mirror swallows: a wizard of all five item kinds (a number
// with a restriction, a decimal, a text, a tagged choice of 120 choices with a hook that skips,
// an embedded screen), and the maintenance wizards (test patterns, date and time, reset) and the
// trap configuration. Nothing is read or written out of bounds (the sanitizers watch), the
// current item stays among the held items, a choice page within the choices, the decimal digit
// counts within ten, the text within its buffer, and a date and time committed are real ones.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "panel/framework/class_factory.h"
#include "panel/framework/simple_wizard_base.h"
#include "panel/framework/simple_wizard_base_menu.h"
#include "panel/fuzz/screen_key_driver.h"
#include "panel/lcd_manager.h"
#include "panel/screens/configuration/date_time_wizard.h"
#include "panel/screens/configuration/trap_config_screen.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace {

class Embedded : public CLCD_SimpleWizardBaseMenu {
public:
    int HandleKey(PanelHost*, KeyEvent* event) override {
        const uint16_t k = key::Code(*event);
        if (k < '1' || k > '3') {
            return 0;
        }
        item.outcome = uint8_t(k - '1');
        return 1;
    }
    void Draw(PanelHost*, CLCD* device, int level) override {
        if (level == kRedrawFull) {
            device->PrintLine(1, CLCD::kCentred, "EMBEDDED");
        }
    }
};

class AllKinds : public CLCD_SimpleWizardBase {
public:
    explicit AllKinds(int id) : CLCD_SimpleWizardBase(id) {
        for (int i = 0; i < 120; ++i) {
            texts_[i] = "CHOICE " + std::to_string(i);
            choices_[i] = texts_[i].c_str();
            tags_[i] = i % 3 == 0 ? "?150" : "";
        }
        number.label = {"N", "N"};
        number.restriction = ">0,<65536";
        decimal.label = {"D", "D"};
        decimal.restriction = "<=12|>=100&!150";
        text.label = {"T", "T"};
        text.buffer = buffer;
        text.width = 16;
        text.rows = 2;
        choice.choices = choices_;
        choice.tags = tags_;
        choice.perPage = 7;
        choice.firstRowOffset = 1;
        choice.numbering = 1;
        choice.nextItem = [](WizardItem* item, uint32_t* index) {
            *index += 1 + item->chosenIndex % 2;
            return 1;
        };
        for (WizardItem* item : {&number, &decimal, &text, &choice, &skipped, &embedded.item}) {
            AddItem(item);
        }
    }
    void Commit(PanelHost*) override {}

    WizardItem number{WizardItem::kNumber};
    WizardItem decimal{WizardItem::kDecimal};
    WizardItem text{WizardItem::kText};
    WizardItem choice{WizardItem::kChoice};
    WizardItem skipped{WizardItem::kNumber};
    Embedded embedded;
    char buffer[32] = {};

private:
    std::string texts_[120];
    const char* choices_[121] = {};
    const char* tags_[121] = {};
};

const MenuClassDescriptor kClass{7200, 0, 0,
                                 [](int id, uint32_t) -> CMenuItem* { return new AllKinds(id); }};
const bool kRegistered = class_factory::Register(&kClass) != 0;

constexpr int kAllKinds = 500;
constexpr int kScreens[] = {kAllKinds, 5, 54, 196, 70};

std::vector<MenuBuildRow> Menus() {
    return {{0, 1},  {1, 2},   {2, 3},     {140, -1}, {7200, kAllKinds},
            {24, 5}, {41, 54}, {125, 196}, {56, 70}};
}

void Check(CLCD_Manager& manager) {
    for (int id : kScreens) {
        auto* wizard = dynamic_cast<CLCD_SimpleWizardBase*>(manager.FindMenu(id));
        if (wizard == nullptr) {
            continue;
        }
        if (wizard->ItemCount() > CLCD_SimpleWizardBase::kMaxItems ||
            (wizard->ItemCount() > 0 && wizard->CurrentIndex() >= wizard->ItemCount()) ||
            wizard->ChoiceCount() > CLCD_SimpleWizardBase::kMaxChoices ||
            wizard->Page() > wizard->ChoiceCount()) {
            std::abort();
        }
    }
    auto* all = dynamic_cast<AllKinds*>(manager.FindMenu(kAllKinds));
    if (all->decimal.integerDigits > 10 || all->decimal.fractionDigits > 10 ||
        strnlen(all->buffer, sizeof all->buffer) >= 32) {
        std::abort();
    }
    auto* dateTime = dynamic_cast<CLCD_DateTimeWiz*>(manager.FindMenu(54));
    const CLCD_DateTime& screen = dateTime->dateTime;
    if (screen.date.IsComplete() && !screen.date.IsRealDate()) {
        std::abort();
    }
    if (screen.time.IsComplete() && (screen.time.Hour24() > 23 || screen.time.minute > 59)) {
        std::abort();
    }
    if (dynamic_cast<CLCD_TrapConfig*>(manager.FindMenu(70))->Page() >= CLCD_TrapConfig::kPages) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!kRegistered || size < 2) {
        return 0;
    }
    const uint8_t slot = data[0] % 255;
    g_DataBase.Set(dbo::brenPeripheralID, 150, kDbSkipValidation, slot);
    RunScreenFuzz(data, size, Menus(), kScreens, nullptr, &Check);
    g_DataBase.Set(dbo::brenPeripheralID, 0, kDbSkipValidation, slot);
    return 0;
}
