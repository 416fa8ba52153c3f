// Random key events into the screen bases and the login and password screens, each drawn after
// every key at a level the input picks, on a panel device whose bytes go to a mirror that swallows
// them: a list of 30 children (and a 31st refused), a choice list of 100 entries (and a 101st
// ignored), a number entry, an address entry, the status and login screen and the password
// screen. Nothing is read or written out of bounds (the sanitizers watch), a list's page and
// drawn count stay within its children, the choice index within its entries, the login within
// 16 keys and the address within four octets of at most three digits and 255.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "panel/framework/class_factory.h"
#include "panel/framework/menu_item_ex.h"
#include "panel/framework/simple_ip_addr_base.h"
#include "panel/framework/simple_menu_base.h"
#include "panel/framework/simple_number_entry.h"
#include "panel/fuzz/screen_key_driver.h"
#include "panel/lcd_manager.h"
#include "panel/screens/status/login_screen.h"
#include "runtime/debug_print.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace {

class Choices : public CLCD_SimpleMenuBase {
public:
    explicit Choices(int id) : CLCD_SimpleMenuBase(id) {
        for (uint32_t i = 0; i <= kMaxEntries; ++i) {
            entries_[i].value = i;
            entries_[i].english = "CHOICE";
            entries_[i].target = int32_t(i % 3 == 0 ? 0 : 2);
            AddEntry(&entries_[i]);
        }
    }
    void Init(PanelHost* manager) override {
        CLCD_SimpleMenuBase::Init(manager);
        continuousNumbering ^= 1;
    }

private:
    SimpleMenuEntry entries_[kMaxEntries + 1];
};

class Number : public CLCD_SimpleNumberEntry {
public:
    explicit Number(int id) : CLCD_SimpleNumberEntry(id) {}
    // Opens with the last value saved.
    uint32_t Load(PanelHost*) override { return stored; }
    void Save(PanelHost*) override { stored = value; }
    uint32_t stored = 12345;
    int Validate(PanelHost*) override { return value % 2 == 0 ? 1 : 0; }
};

class Address : public CLCD_SimpleIPAddrBase {
public:
    explicit Address(int id) : CLCD_SimpleIPAddrBase(id) {}
    void Load(PanelHost*) override {
        locked = uint8_t(++loads % 5 == 0 ? 1 : 0);
        currentAddress = 0x0A00020F;
    }
    void Store(PanelHost*) override {}
    uint32_t loads = 0;
};

template <class Screen>
CMenuItem* Make(int id, uint32_t) {
    return new Screen(id);
}

const MenuClassDescriptor kClasses[] = {
    {7100, 0, 0, &Make<Choices>},
    {7101, 0, 0, &Make<Number>},
    {7102, 0, 0, &Make<Address>},
};
const bool kRegistered = [] {
    for (const MenuClassDescriptor& c : kClasses) {
        class_factory::Register(&c);
    }
    return true;
}();

constexpr int kList = 400;
constexpr int kChild = 401;  // 401..431
constexpr int kScreens[] = {kList, 440, 450, 460, 2, 212};

std::vector<MenuBuildRow> Menus() {
    std::vector<MenuBuildRow> rows{{0, 1}, {1, 2}, {2, 3}, {138, 212}, {140, -1}, {142, kList}};
    for (int i = 0; i < 31; ++i) {
        rows.push_back({142, kChild + i});
    }
    rows.push_back({7100, 440});
    rows.push_back({7101, 450});
    rows.push_back({7102, 460});
    return rows;
}

void Check(CLCD_Manager& manager) {
    auto* list = dynamic_cast<CLCD_MenuItemEx*>(manager.FindMenu(kList));
    if (list->ChildCount() > CLCD_MenuItemEx::kMaxChildren || list->DrawnCount() > 6 ||
        list->Page() * 6u > list->ChildCount()) {
        std::abort();
    }
    auto* choices = dynamic_cast<Choices*>(manager.FindMenu(440));
    if (choices->EntryCount() > CLCD_SimpleMenuBase::kMaxEntries ||
        choices->SelectedIndex() >= CLCD_SimpleMenuBase::kMaxEntries || choices->Page() > 16) {
        std::abort();
    }
    if (dynamic_cast<CLCD_Login*>(manager.FindMenu(2))->KeyCount() > CLCD_Login::kMaxKeys) {
        std::abort();
    }
    auto* address = dynamic_cast<Address*>(manager.FindMenu(460));
    for (int i = 0; i < CLCD_SimpleIPAddrBase::kOctets; ++i) {
        if (address->Octet(i) > 255 || address->DigitCount(i) > 3) {
            std::abort();
        }
    }
    if (address->OctetIndex() >= CLCD_SimpleIPAddrBase::kOctets) {
        std::abort();
    }
}

// A list of 30 children and a 31st refused.
void Prepare(CLCD_Manager& manager) {
    auto* list = dynamic_cast<CLCD_MenuItemEx*>(manager.FindMenu(kList));
    for (int i = 0; i < 31; ++i) {
        list->AddMenu(manager.FindMenu(kChild + i));
    }
    list->parent = manager.FindMenu(3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!kRegistered || size < 2) {
        return 0;
    }
    const uint8_t setup = data[0];
    g_DataBase.Set(dbo::dmsControlMode, (setup & 1) != 0 ? 2 : 4, kDbSkipValidation);
    g_DataBase.Set(dbo::brenLCDAdminPassword, setup, kDbSkipValidation);
    g_DataBase.SetText(dbo::communityNameUser, "TRAFFIC", 7, kDbSkipValidation, 0);
    RunScreenFuzz(data, size, Menus(), kScreens, &Prepare, &Check);
    return 0;
}
