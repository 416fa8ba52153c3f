#pragma once
// CLCD_Password (menu 212): a user logged in with a community name types a new one (at least 6
// characters) and confirms it. A name with the key groups of the user's own is kept as it is;
// one with the key groups of another stored name is refused ("CANNOT ENTER NON-UNIQUE
// PASSWORD"); otherwise it is stored in the user's community name.

#include <cstddef>
#include <cstdint>

#include "panel/framework/menu_item.h"

class CLCD_Password : public CMenuItem {
public:
    static constexpr int kMenuId = 212;
    static constexpr uint32_t kClassType = 138;
    static constexpr uint32_t kRights = 0x800;
    static constexpr size_t kCapacity = 17;
    static constexpr size_t kMinimum = 6;

    CLCD_Password();

    void Init(PanelHost* manager) override;
    int HandleKey(PanelHost* manager, KeyEvent* event) override;
    void Draw(PanelHost* manager, CLCD* device, int level) override;
    // Only community-name logins (levels above 2) may change their password.
    bool IsAvailable(PanelHost* manager) override;

    uint32_t Step() const { return step_; }

private:
    // Enter in step 1.
    void Confirm(PanelHost* manager);

    uint32_t step_ = 0;
    char newPassword_[kCapacity] = {};
    char confirmation_[kCapacity] = {};
    uint8_t notUnique_ = 0;
};
