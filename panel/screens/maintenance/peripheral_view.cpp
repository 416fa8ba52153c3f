/*
 * Lists the peripherals the mediator reports on a CAN bus, six per page with a status column, and
 * gives a detail page for one of them. Each list drawing refills the pointer and id arrays through
 * Collect. A digit keeps only the chosen id, and DrawDetail looks that id up again through the
 * mediator. StatusText shows the peripheral's own state text or a reading by class; IoBasedStatus
 * maps the I/O state of particular ids to words.
 */
#include "panel/screens/maintenance/peripheral_view.h"

#include <cstdio>
#include <cstring>

#include "panel/framework/class_factory.h"
#include "panel/framework/page_arrows.h"
#include "panel/framework/panel_host.h"
#include "panel/link/lcd.h"
#include "panel/screens/configuration/config_sources.h"
#include "peripherals/peripheral.h"
#include "peripherals/peripheral_catalog.h"
#include "peripherals/pl_mediator.h"

namespace {

const MenuClassDescriptor kPeripheralViewClass{
    CLCD_PeripheralView::kClassType, 0, 0,
    [](int, uint32_t) -> CMenuItem* { return new CLCD_PeripheralView; }};
[[maybe_unused]] const uint32_t kPeripheralViewRegistered =
    class_factory::Register(&kPeripheralViewClass);

bool Between(uint16_t id, uint16_t low, uint16_t high) {
    return id >= low && id <= high;
}

bool IsSensor(uint8_t classCode) {
    return classCode == peripheral_class::kLightSensor ||
           classCode == peripheral_class::kTemperatureSensor;
}

void IoBasedStatus(CPeripheral& p, char* text, size_t capacity) {
    const uint16_t id = p.peripheralId;
    const int32_t io = ConfigSources().Fact(p, PanelConfigSources::kIoState);
    const char* word = "OK";
    // The word depends on the id as well as on io. Within these ranges io 1 reads FAIL and any
    // other value PASS; ids outside every branch keep OK.
    if (Between(id, 75, 80) || Between(id, 710, 719) || Between(id, 850, 863)) {
        word = io == 1 ? "FAIL" : "PASS";
    } else if (id == 580 || id == 671) {
        // These two ids show the message number right-aligned in four columns instead of a word.
        std::snprintf(text, capacity, "%4d MSG",
                      int(ConfigSources().Fact(p, PanelConfigSources::kMessageNumber)));
        return;
    } else if (id == 640) {
        word = io == 3 ? "ON" : "OFF";
    } else if (id == 641) {
        word = io == 2 ? "ON" : "OFF";
    } else if (id == 670) {
        word = io == 1 ? "FAULT ON" : "OK ON";
    } else if (id == 720 || id == 749) {
        word = io == 2 ? "OFF" : "ON";
    }
    std::snprintf(text, capacity, "%s", word);
}

}  // namespace

bool CLCD_PeripheralView::IsAvailable(PanelHost* manager) {
    // Set before the base check, so CMenuItem::IsAvailable tests the right that matches the
    // parent: the diagnostics right under kDiagnosticsMenu, otherwise the peripherals right,
    // including when there is no parent.
    requiredRights = parent != nullptr && parent->menuId == kDiagnosticsMenu ? kDiagnosticsRight
                                                                             : kPeripheralsRight;
    return CMenuItem::IsAvailable(manager);
}

void CLCD_PeripheralView::Init(PanelHost* /*manager*/) {
    viewState_ = kList;
    page_ = 0;
    chosenRow_ = 0;
    chosenId_ = 0;
    refreshPeriod = kRefreshPasses;
}

uint32_t CLCD_PeripheralView::Collect(pl_mediator* mediator) {
    // Reset first, so a missing mediator leaves an empty list and the page shows "1) NONE".
    count_ = 0;
    if (mediator == nullptr) {
        return 0;
    }
    size_t cursor = 0;
    CPeripheral* p = nullptr;
    // Walks all classes through the mediator's cursor and keeps only peripherals whose onCan is 1.
    // The walk stops at 255 entries even if more remain.
    for (bool more = mediator->FirstOfClass(peripheral_class::kAll, &cursor, &p);
         more && count_ < kMaxPeripherals;
         more = mediator->NextOfClass(peripheral_class::kAll, &cursor, &p)) {
        if (p != nullptr && p->onCan == 1) {
            peripherals_[count_] = p;
            ids_[count_] = p->peripheralId;
            ++count_;
        }
    }
    return count_;
}

void CLCD_PeripheralView::StatusText(CPeripheral& p, char* text, size_t capacity) {
    const char* stateText = nullptr;
    // A false return shows the state text as it is, or empty if it is null; only a true return
    // goes on to a reading by class.
    if (!p.GetStateText(&stateText)) {
        std::snprintf(text, capacity, "%s", stateText != nullptr ? stateText : "");
        return;
    }
    switch (p.classCode) {
        case peripheral_class::kBeacon:
            std::snprintf(text, capacity, "%s", p.name != nullptr ? p.name : "");
            break;
        case peripheral_class::kIoBased:
            IoBasedStatus(p, text, capacity);
            break;
        case peripheral_class::kLightSensor:
            std::snprintf(text, capacity, "%8d",
                          int(ConfigSources().Fact(p, PanelConfigSources::kLightReading)));
            break;
        case peripheral_class::kTemperatureSensor: {
            // The fact is taken as a signed byte, from -128 to 127 degrees Celsius. With integer
            // arithmetic, 25 prints as " 25C/ 77F" and -40 as "-40C/-40F".
            const int t = int8_t(ConfigSources().Fact(p, PanelConfigSources::kTemperature));
            std::snprintf(text, capacity, "%3dC/%3dF", t, t * 9 / 5 + 32);
            break;
        }
        default:
            std::snprintf(text, capacity, "OK");
            break;
    }
}

void CLCD_PeripheralView::DrawList(PanelHost* manager, CLCD* device, int level) {
    const bool french = manager->French();
    // The list is collected again on every drawing, so count_ can shrink between passes; page_ is
    // then clamped to the new last page.
    Collect(ConfigSources().Mediator());
    if (page_ > LastPage()) {
        page_ = uint8_t(LastPage());
    }
    device->PrintLinePadded(1, CLCD::kCentred, "%s", Title(french));
    // With 13 peripherals LastPage is 2, so (MORE) shows on pages 0 and 1 and row 8 is cleared on
    // page 2.
    if (page_ < LastPage()) {
        device->PrintLinePadded(8, CLCD::kCentred, "%s", french ? "(SUITE)" : "(MORE)");
    } else {
        device->ClearLine(8);
    }
    rowsDrawn_ = 0;
    for (uint32_t i = 0; i < kPerPage; ++i) {
        const int row = int(i) + 2;
        // Rows 2 to 7 hold entries page_*6 to page_*6+5. Unused rows are cleared, except that an
        // empty list prints "1) NONE" on row 2.
        const uint32_t index = page_ * kPerPage + i;
        if (index >= count_) {
            if (count_ == 0 && i == 0) {
                device->PrintLinePadded(row, CLCD::kLeft, "1) NONE");
            } else {
                device->ClearLine(row);
            }
            continue;
        }
        CPeripheral& p = *peripherals_[index];
        const char* name = PeripheralTypeName(p.peripheralId);
        // Sensors get a name cut to 19 characters plus their CAN address, which is the low four
        // bits of the CAN id.
        if (IsSensor(p.classCode)) {
            device->PrintField(row, 1, CLCD::kLeft, "%i) %.19s %s:%i", int(i) + 1, name,
                               french ? "ADR" : "ADDR", int(p.GetCanId() & 0xF));
        } else {
            device->PrintField(row, 1, CLCD::kLeft, "%i) %.33s", int(i) + 1, name);
        }
        char status[48];
        StatusText(p, status, sizeof status);
        device->PrintField(row, kStatusColumn, CLCD::kRight, "%s", status);
        // rowsDrawn_ counts the rows filled in this pass, and HandleKey accepts a digit only up to
        // this count.
        ++rowsDrawn_;
    }
    if (level == kRedrawFull) {
        DrawPageArrows(device, page_ > 0, page_ != LastPage());
    }
}

void CLCD_PeripheralView::DrawDetail(PanelHost* manager, CLCD* device) {
    const bool french = manager->French();
    pl_mediator* mediator = ConfigSources().Mediator();
    CPeripheral* p = nullptr;
    if (mediator == nullptr || !mediator->Find(chosenId_, &p) || p == nullptr) {
        // Gone with a reload of the list: back to the list.
        viewState_ = kList;
        for (int row = 1; row <= CLCD::kRows; ++row) {
            device->ClearLine(row);
        }
        DrawList(manager, device, kRedrawFull);
        return;
    }
    device->PrintLinePadded(1, CLCD::kCentred, "%s", PeripheralTypeName(p->peripheralId));
    device->PrintLinePadded(2, CLCD::kLeft, "REVISION:%d", int(p->spare));
    // Bus text appears only for sensors and the mini DC I/O board, and only when the bus name
    // equals one of the two exact strings; otherwise row 3 gets nothing.
    if (IsSensor(p->classCode) || p->classCode == peripheral_class::kMiniDcIoBoard) {
        const char* bus = p->GetBusName();
        if (bus != nullptr && std::strcmp(bus, "CAN Q2 Driver") == 0) {
            device->PrintLinePadded(
                3, CLCD::kLeft, "%s",
                french ? " RESEAU CAN SUR LE Q2" : " ON Q2 LOCAL SENSOR CAN NETWORK");
        } else if (bus != nullptr && std::strcmp(bus, "CAN Control Panel Driver") == 0) {
            device->PrintLinePadded(3, CLCD::kLeft, "%s",
                                    french ? " RESEAU CAN SUR LE PANNEAU AUXILIAIRE"
                                           : " ON VMS CONTROL PANEL CAN NETWORK");
        }
    } else {
        device->PrintLinePadded(4, CLCD::kCentred, "%s",
                                french ? "AUCUNE INFORMATION ETENDUE" : "NO EXTENDED INFO");
    }
}

void CLCD_PeripheralView::Draw(PanelHost* manager, CLCD* device, int level) {
    if (level == kRedrawNone) {
        return;
    }
    if (viewState_ == kDetail) {
        DrawDetail(manager, device);
    } else {
        DrawList(manager, device, level);
    }
}

int CLCD_PeripheralView::HandleKey(PanelHost* manager, KeyEvent* event) {
    const uint16_t k = key::Code(*event);
    const bool digit = k >= '0' && k <= '9';
    const bool arrow = k == key::kUp || k == key::kDown;
    // On the detail page, Esc returns to the list and digits and arrows only redraw the detail;
    // every other key goes back to the host.
    if (viewState_ == kDetail) {
        if (k == key::kEscape) {
            viewState_ = kList;
        } else if (!digit && !arrow) {
            return 0;
        }
        manager->RequestRedraw(kRedrawFull);
        return 1;
    }
    if (k >= '1' && k <= '6') {
        const uint32_t row = uint32_t(k - '1');
        const uint32_t index = page_ * kPerPage + row;
        // Rejects rows left blank in the last drawing and indices past a list that has since
        // shrunk. For example, on page 1 the key '3' gives row 2 and index 8, which is valid only
        // with at least 9 peripherals.
        if (row >= rowsDrawn_ || index >= count_) {
            return 0;
        }
        chosenRow_ = uint8_t(row);
        chosenId_ = ids_[index];
        viewState_ = kDetail;
    } else if (k == key::kUp) {
        if (page_ > 0) {
            --page_;
        }
    } else if (k == key::kDown) {
        if (page_ < LastPage()) {
            ++page_;
        }
    } else {
        return 0;
    }
    manager->RequestRedraw(kRedrawFull);
    return 1;
}
