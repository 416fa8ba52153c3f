#pragma once
// The sign configuration wizards: the matrix type (with the line height of a line matrix), the
// access doors, the beacon type, and the serial numbers of the sign and the controller. Each
// commits its objects when its last item is accepted and shows the stored setting in its list;
// the numbers (a serial number, the line height) open with the stored ones.

#include <cstdint>

#include "panel/framework/simple_wizard_base.h"
#include "store/object_ids.h"

// One choice whose value is stored: the values parallel the choices.
class CLCD_SignChoiceWizard : public CLCD_SimpleWizardBase {
public:
    CLCD_SignChoiceWizard(int id, const DbObject& object, const char* const* choices,
                          const uint32_t* values, const char* titleEnglish,
                          const char* titleFrench);

    void Commit(PanelHost* manager) override;
    // The text of the stored value; nothing for a value no choice has.
    void DrawInList(PanelHost* manager, CLCD* device, int row, int justification) override;

protected:
    WizardItem choice_{WizardItem::kChoice};

private:
    const DbObject& object_;
    const uint32_t* values_;
};

class CLCD_SignAccess : public CLCD_SignChoiceWizard {
public:
    static constexpr uint32_t kClassType = 43;
    explicit CLCD_SignAccess(int id);
    void Commit(PanelHost* manager) override;
};

class CLCD_BeaconType : public CLCD_SignChoiceWizard {
public:
    static constexpr uint32_t kClassType = 146;
    explicit CLCD_BeaconType(int id);
};

class CLCD_MatrixType : public CLCD_SimpleWizardBase {
public:
    static constexpr uint32_t kClassType = 37;
    // dmsSignType.
    static constexpr uint32_t kFull = 6;
    static constexpr uint32_t kLine = 5;
    static constexpr uint32_t kCharacter = 4;

    explicit CLCD_MatrixType(int id);

    void Init(PanelHost* manager) override;
    void Commit(PanelHost* manager) override;
    void DrawInList(PanelHost* manager, CLCD* device, int row, int justification) override;
    // The character height stored for a line matrix: the entered height raised to whole
    // modules (as entered for modules of height 0), the module height for 0, the sign height
    // above it.
    static uint32_t LineHeight(uint32_t entered, uint32_t signHeight, uint32_t moduleHeight);

private:
    WizardItem choice_{WizardItem::kChoice};
    WizardItem height_{WizardItem::kNumber};
};

// A serial number and the version text of its module row.
class CLCD_SerialNumberWizard : public CLCD_SimpleWizardBase {
public:
    CLCD_SerialNumberWizard(int id, const DbObject& object, uint32_t moduleRow, const char* title);

    void Init(PanelHost* manager) override;
    void Commit(PanelHost* manager) override;
    void DrawInList(PanelHost* manager, CLCD* device, int row, int justification) override;

private:
    WizardItem number_{WizardItem::kNumber};
    const DbObject& object_;
    uint32_t moduleRow_;
};

class CLCD_SignSerialNumber : public CLCD_SerialNumberWizard {
public:
    static constexpr uint32_t kClassType = 61;
    static constexpr uint32_t kModuleRow = 6;
    explicit CLCD_SignSerialNumber(int id);
};

class CLCD_CtrlSerialNumber : public CLCD_SerialNumberWizard {
public:
    static constexpr uint32_t kClassType = 60;
    static constexpr uint32_t kModuleRow = 1;
    explicit CLCD_CtrlSerialNumber(int id);
};
