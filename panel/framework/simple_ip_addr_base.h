#pragma once
// CLCD_SimpleIPAddrBase: a dotted-quad address typed octet by octet. The octets open with the
// stored address (Opening); the first digit typed into an octet replaces it. An octet moves on
// by itself once a further digit could only pass 255 (after 3 digits, or 2 above 25); Right
// moves on, Backspace (or the keypad's Left) walks back into the previous octet. Enter stores
// the typed address (changed flag set when it differs from the current one) and enters the
// parent afresh, so Enter alone stores the address again unchanged. A locked screen (the
// Ethernet mode forbids the change) explains itself and takes no key.

#include <cstdint>

#include "panel/framework/menu_item.h"

class CLCD_SimpleIPAddrBase : public CMenuItem {
public:
    static constexpr int kOctets = 4;

    explicit CLCD_SimpleIPAddrBase(int id) : CMenuItem(id) {}

    void Init(PanelHost* manager) override;
    void OnEnter(PanelHost* manager) override;
    int HandleKey(PanelHost* manager, KeyEvent* event) override;
    void Draw(PanelHost* manager, CLCD* device, int level) override;

    // Sets the current address and the locked flag from the database.
    virtual void Load(PanelHost* manager) = 0;
    // Writes the new address to the database.
    virtual void Store(PanelHost* manager) = 0;
    // The stored address the octets open with: the current one unless the screen keeps another.
    virtual uint32_t Opening(PanelHost* /*manager*/) { return currentAddress; }

    uint32_t Octet(int i) const { return i >= 0 && i < kOctets ? octets_[i] : 0; }
    uint32_t DigitCount(int i) const { return i >= 0 && i < kOctets ? digits_[i] : 0; }
    uint8_t OctetIndex() const { return index_; }

    const char* hintEnglish = "";
    const char* hintFrench = "";
    const char* footerEnglish = "PRESS ENTER TO SAVE";
    const char* footerFrench = "APPUYER SUR ENTER POUR ENREGISTRER";
    // First octet in the most significant byte.
    uint32_t currentAddress = 0;
    uint32_t newAddress = 0;
    uint8_t changed = 0;
    uint8_t locked = 0;

private:
    void DigitStep(PanelHost* manager);
    void StepBack(PanelHost* manager, KeyEvent* event);
    void NextOctet();

    uint8_t index_ = 0;
    uint32_t octets_[kOctets] = {};
    uint32_t digits_[kOctets] = {};
    // Octets that still show the address opened with: a digit replaces them.
    bool opened_[kOctets] = {};
};
