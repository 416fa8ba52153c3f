#pragma once
// The panel manager as the rest of the system reaches it: its factory row for the peripheral
// task (class 26), the hooks of this board, and the live manager 70 and its device for the tasks
// that mark busy sections.

#include "comm/comm_panel.h"
#include "comm/links/panel_activity.h"
#include "panel/lcd_manager.h"
#include "panel/link/lcd.h"
#include "peripherals/pl_factory.h"

// The manager's hooks on the board: the language from the panel language object; CAN frames
// from the panel to the control-panel CAN driver; Ctrl+F1..F8 and F4 run the manager's arrow
// messages and new message.
PanelManagerHooks BoardPanelHooks();
// Manager 70 as the communication task and the links reach it: present while the peripheral
// task has it, its status icons, its device's busy section, its activity mark.
class BoardPanelComm : public CommPanel, public PanelActivity {
public:
    bool Present() override;
    void SetIndicator(uint32_t indicator, uint32_t state) override;
    void Busy(bool on) override;
    void MarkActivity() override;
};
BoardPanelComm& PanelComm();

// The factory row of class 26.
PeripheralClassTable PanelClasses(PanelManagerHooks hooks);
// Manager 70 while the peripheral task has it, else null.
CLCD_Manager* PanelManager();
CLCD* PanelDevice();
// Manager 70 as the control-panel CAN driver reaches it.
CCanCpPanel* TunnelPanel();
