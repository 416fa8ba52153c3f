#pragma once
// CLCD_Login (menu 2): the status screen while nobody is logged in, and the login. Row 1 the
// sign's description and colour, row 2 "RAM DATABASE" on a RAM-only database, row 4 the password
// entry in local mode (else how to get there), row 6 the local time, row 7 an information line
// that changes every 9 passes, row 8 the control mode. In local mode typed keys are masked;
// Enter tries the credentials in the order admin community name, admin PIN, operator PIN, user
// community names, and logs in at the first that matches ("INVALID PASSWORD" for 2 seconds
// otherwise). Up and Down change the panel's contrast; Right, out of local mode, shows the
// current display.

#include <cstdint>

#include "panel/framework/menu_item.h"

class CLCD_Login : public CMenuItem {
public:
    static constexpr int kMenuId = 2;
    static constexpr uint32_t kClassType = 1;
    static constexpr uint8_t kMaxKeys = 16;
    static constexpr uint8_t kInvalidPasses = 4;
    static constexpr uint8_t kInformationPasses = 8;
    // Login levels.
    static constexpr int kLevelAdminPin = 1;
    static constexpr int kLevelOperatorPin = 2;
    static constexpr int kLevelAdminCommunity = 3;
    static constexpr int kFirstUserLevel = 4;

    CLCD_Login() : CMenuItem(kMenuId) {}

    void Init(PanelHost* manager) override;
    void OnEnter(PanelHost* manager) override;
    void OnLeave(PanelHost* manager, int enteringId) override;
    int HandleKey(PanelHost* manager, KeyEvent* event) override;
    void Draw(PanelHost* manager, CLCD* device, int level) override;

    // The level of the first credential the entered keys match, else -1.
    int CheckPassword() const;
    // The keys match the text: keypad digits by the phone digit of each character, other keys
    // exactly; the text ends with the keys.
    static bool MatchPassword(const KeyEvent* keys, uint8_t count, const char* text);
    // The keys as a decimal number equal the PIN. A key that is no digit, or a number past
    // 32 bits, matches no PIN.
    static bool MatchPin(const KeyEvent* keys, uint8_t count, uint32_t pin);

    uint8_t KeyCount() const { return keyCount_; }
    bool InvalidShown() const { return invalidShown_ != 0; }
    uint8_t InformationIndex() const { return informationIndex_; }

private:
    void DrawInformation(PanelHost* manager, CLCD* device, int level);
    void DrawEntryLine(PanelHost* manager, CLCD* device);

    KeyEvent keys_[kMaxKeys] = {};
    uint8_t keyCount_ = 0;
    uint8_t invalidShown_ = 0;
    uint8_t invalidCountdown_ = 0;
    uint8_t informationIndex_ = 0;
    uint8_t informationCountdown_ = 0;
    uint8_t savedKeypadRight_ = 0;
    uint8_t passwordLineDrawn_ = 0;
};
