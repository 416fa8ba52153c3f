#pragma once
// CLCD_PeripheralView: the live CAN peripherals, six a page, each with its state or, while
// valid, a reading by class (light level, temperature, switch and lamp states); a digit opens a
// peripheral's detail page (its revision and bus). Reached from "DIAGNOSTICS" with the
// diagnostics right, from "PERIPHERAL CONFIGURATION" with the peripherals right.
//
// The list is collected afresh at every drawing; between passes only the ids are kept, so a
// list reloaded meanwhile leaves nothing dangling.

#include <cstddef>
#include <cstdint>

#include "panel/framework/menu_item.h"

class CPeripheral;
class pl_mediator;

class CLCD_PeripheralView : public CMenuItem {
public:
    static constexpr uint32_t kClassType = 119;
    static constexpr int kMenuId = 189;
    static constexpr int kDiagnosticsMenu = 4;
    static constexpr uint32_t kDiagnosticsRight = 0x100000;
    static constexpr uint32_t kPeripheralsRight = 0x200;
    static constexpr uint32_t kMaxPeripherals = 255;
    static constexpr uint32_t kPerPage = 6;
    static constexpr uint8_t kRefreshPasses = 6;
    static constexpr int kStatusColumn = 27;

    enum ViewState : uint8_t { kList = 1, kDetail = 2 };

    CLCD_PeripheralView() : CMenuItem(kMenuId) {}

    void Init(PanelHost* manager) override;
    int HandleKey(PanelHost* manager, KeyEvent* event) override;
    void Draw(PanelHost* manager, CLCD* device, int level) override;
    bool IsAvailable(PanelHost* manager) override;

    // The live peripherals on a CAN bus, in registration order, at most 255.
    uint32_t Collect(pl_mediator* mediator);
    // The status text of a peripheral of the list.
    static void StatusText(CPeripheral& peripheral, char* text, size_t capacity);

    uint8_t State() const { return viewState_; }
    uint8_t Page() const { return page_; }
    uint32_t Count() const { return count_; }

private:
    uint32_t LastPage() const { return count_ == 0 ? 0 : (count_ - 1) / kPerPage; }
    void DrawList(PanelHost* manager, CLCD* device, int level);
    void DrawDetail(PanelHost* manager, CLCD* device);

    uint8_t viewState_ = kList;
    uint8_t page_ = 0;
    uint8_t chosenRow_ = 0;
    uint16_t chosenId_ = 0;
    uint32_t count_ = 0;
    uint32_t rowsDrawn_ = 0;
    CPeripheral* peripherals_[kMaxPeripherals] = {};
    uint16_t ids_[kMaxPeripherals] = {};
};
