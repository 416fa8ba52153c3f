#pragma once
// CLCD_ModemActivation: detection and activation of the cellular modem. Entering asks the modem
// task to detect the modem (or, back from a carrier screen that saved the account data, to
// activate it); each pass takes the task's result bits and shows the state they lead to:
//   1 detecting, 2 identity page, 3 identity page after success, 4 activating, 5 success,
//   6 no modem, 7 timed out, 8 weak signal, 9 not supported, 10 refused.
// While detecting or activating every key is swallowed; a key on a result page returns to the
// identity page, from which '1' opens the carrier's screen.

#include <cstdint>

#include "panel/framework/menu_item.h"

class CLCD_ModemActivation : public CMenuItem {
public:
    static constexpr uint32_t kClassType = 150;
    static constexpr int kMenuId = 204;
    // brenFeatureSet: the modem task exists.
    static constexpr uint32_t kModemFeature = 0x20;

    enum State : uint8_t {
        kNone = 0,
        kDetecting = 1,
        kDetected = 2,
        kAfterSuccess = 3,
        kActivating = 4,
        kSuccess = 5,
        kNoModem = 6,
        kTimedOut = 7,
        kWeakSignal = 8,
        kNotSupported = 9,
        kRefused = 10,
    };

    CLCD_ModemActivation();

    void OnEnter(PanelHost* manager) override;
    int HandleKey(PanelHost* manager, KeyEvent* event) override;
    void Draw(PanelHost* manager, CLCD* device, int level) override;
    bool IsAvailable(PanelHost* manager) override;

    // A carrier screen saved the account data: the next entry starts the activation.
    void SetPendingEntryState(uint8_t entryState) { pendingState_ = entryState; }

    uint8_t StateNow() const { return state_; }

private:
    void Post(uint32_t request);
    void TakeResults();
    void DrawIdentity(PanelHost* manager, CLCD* device);
    void DrawState(PanelHost* manager, CLCD* device);

    uint8_t state_ = kDetecting;
    uint8_t drawnState_ = kNone;
    uint8_t spinner_ = 0;
    uint8_t pendingState_ = kNone;
};
