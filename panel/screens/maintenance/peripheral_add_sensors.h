#pragma once
// The wizards that add a light or a temperature sensor on a CAN bus: which sensor (one already
// listed is shown as added and cannot be chosen), its default address or one typed (0..16), and
// the bus it is on. The entry is "CAN id,bus kind" under the sensor's peripheral id.

#include <cstdint>

#include "panel/framework/simple_wizard_base.h"

class CLCD_PeripheralAddSensor : public CLCD_SimpleWizardBase {
public:
    static constexpr uint32_t kPeripheralsRight = 0x200;
    // Bus kinds of the location choices.
    static constexpr uint32_t kSensorBus = 2;
    static constexpr uint32_t kControlPanelBus = 4;

    // One sensor of the first choice item.
    struct Sensor {
        const char* name;
        const char* tag;
        uint16_t id;
        // The CAN id when the default address is kept.
        uint32_t defaultCanId;
        // The typed address is added to it.
        uint32_t addressBase;
    };

    CLCD_PeripheralAddSensor(int id, const Sensor* sensors, uint32_t count, WizardText title,
                             WizardText questions);

    void Init(PanelHost* manager) override;
    void Commit(PanelHost* manager) override;

    // The id and descriptor fields of the answers given; false when no sensor is chosen.
    bool Entry(uint16_t* id, uint32_t fields[2]) const;

    WizardItem sensorItem{WizardItem::kChoice};
    WizardItem addressChoiceItem{WizardItem::kChoice};
    WizardItem addressItem{WizardItem::kNumber};
    WizardItem locationItem{WizardItem::kChoice};

private:
    static constexpr uint32_t kMaxSensors = 8;

    const Sensor* sensors_;
    uint32_t count_;
    const char* names_[kMaxSensors + 1] = {};
    const char* tags_[kMaxSensors + 1] = {};
};

class CLCD_PeripheralAdd_Light : public CLCD_PeripheralAddSensor {
public:
    static constexpr uint32_t kClassType = 89;
    static constexpr int kMenuId = 158;
    CLCD_PeripheralAdd_Light();
};

class CLCD_PeripheralAdd_Temp : public CLCD_PeripheralAddSensor {
public:
    static constexpr uint32_t kClassType = 90;
    static constexpr int kMenuId = 159;
    CLCD_PeripheralAdd_Temp();
};
