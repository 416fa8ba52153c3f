/*
 * Adds a light or temperature sensor as a peripheral-list entry of its CAN id and bus kind. One
 * template descriptor per screen class lets a single static initializer register both. The shared
 * wizard copies the sensor table's names and tags into its own nullptr-terminated lists. The
 * nextItem of addressChoiceItem sends a typed-address answer to addressItem and a default one
 * straight to locationItem. Entry then picks the CAN id and bus from the answers.
 */
#include "panel/screens/maintenance/peripheral_add_sensors.h"

#include <iterator>

#include "panel/framework/class_factory.h"
#include "panel/screens/maintenance/peripheral_list_edits.h"

namespace {

template <class Screen>
const MenuClassDescriptor kPeripheralAddSensorsClass{
    Screen::kClassType, 0, 0, [](int, uint32_t) -> CMenuItem* { return new Screen; }};

[[maybe_unused]] const bool kPeripheralAddSensorsRegistered = [] {
    class_factory::Register(&kPeripheralAddSensorsClass<CLCD_PeripheralAdd_Light>);
    class_factory::Register(&kPeripheralAddSensorsClass<CLCD_PeripheralAdd_Temp>);
    return true;
}();

using Sensor = CLCD_PeripheralAddSensor::Sensor;

// The "LUX" sensors keep the offsets of their plain kinds from their own base when the default
// address is kept.
constexpr Sensor kLights[] = {
    {"AMBIENT", "?1", 1, 0x42004, 0x42000},     {"FRONT", "?2", 2, 0x42005, 0x42000},
    {"REAR", "?3", 3, 0x42001, 0x42000},        {"LIGHT LINE 1", "?150", 150, 0x42001, 0x42000},
    {"LUX AMBIENT", "?4", 4, 0x42014, 0x42010}, {"LUX FRONT", "?5", 5, 0x42015, 0x42010},
    {"LUX REAR", "?6", 6, 0x42011, 0x42010},    {"LUX LIGHT LINE 1", "?156", 156, 0x42011, 0x42010},
};

constexpr Sensor kTemperatures[] = {
    {"EXTERNAL (AMBIENT)", "?12", 12, 0x42101, 0x42100},
    {"INTERNAL (SIGN1)", "?13", 13, 0x42105, 0x42100},
    {"INTERNAL (SIGN2)", "?14", 14, 0x42106, 0x42100},
    {"INTERNAL (SIGN3)", "?15", 15, 0x42107, 0x42100},
    {"INTERNAL (CABINET)", "?11", 11, 0x42108, 0x42100},
};

const char* const kAddressChoices[] = {"DEFAULT (RECOMMENDED)", "SPECIFY", nullptr};
const char* const kSensorLocations[] = {"ON CONTROLLER'S LOCAL SENSORS", "ON LOCAL CONTROL PANEL",
                                        nullptr};
constexpr uint8_t kSpecify = 1;

}  // namespace

CLCD_PeripheralAddSensor::CLCD_PeripheralAddSensor(int id, const Sensor* sensors, uint32_t count,
                                                   WizardText title, WizardText questions)
    : CLCD_SimpleWizardBase(id),
      sensors_(sensors),
      count_(count < kMaxSensors ? count : kMaxSensors) {
    // Slots from count_ up stay nullptr from their initializers, and the ninth slot always does,
    // which ends both lists.
    for (uint32_t i = 0; i < count_; ++i) {
        names_[i] = sensors_[i].name;
        tags_[i] = sensors_[i].tag;
    }
    sensorItem.title = title;
    sensorItem.choices = names_;
    sensorItem.tags = tags_;
    addressChoiceItem.title = {"SENSOR ADDRESS", questions.french};
    addressChoiceItem.choices = kAddressChoices;
    addressChoiceItem.nextItem = [this](WizardItem* item, uint32_t* index) {
        *index = item->chosenIndex == kSpecify ? addressItem.index : locationItem.index;
        return 1;
    };
    addressItem.title = {"SENSOR ADDRESS", questions.french};
    addressItem.label = {"ADDRESS", "ADDRESS"};
    addressItem.restriction = "<17";
    addressItem.footer = {"PRESS ENTER TO SAVE", "APPUYER SUR ENTER POUR ENREGISTRER"};
    locationItem.title = {"LOCATION", questions.french};
    locationItem.choices = kSensorLocations;
    AddItem(&sensorItem);
    AddItem(&addressChoiceItem);
    AddItem(&addressItem);
    AddItem(&locationItem);
}

void CLCD_PeripheralAddSensor::Init(PanelHost* manager) {
    CLCD_SimpleWizardBase::Init(manager);
    // The typed address starts at 0 on each entry rather than keeping an earlier visit's value.
    addressItem.value = 0;
}

bool CLCD_PeripheralAddSensor::Entry(uint16_t* id, uint32_t fields[2]) const {
    // An index at or past count_ means no sensor is chosen, and Commit then writes nothing.
    if (sensorItem.chosenIndex >= count_) {
        return false;
    }
    const Sensor& sensor = sensors_[sensorItem.chosenIndex];
    *id = sensor.id;
    // A typed address is added to the base: FRONT with 3 gives 0x42003, while the default keeps
    // 0x42005. Within the restriction (0..16), the LUX sensors reach 0x42010..0x42020.
    fields[0] = addressChoiceItem.chosenIndex == kSpecify ? sensor.addressBase + addressItem.value
                                                          : sensor.defaultCanId;
    // Location 1 is the local control panel (bus 4); any other answer is the sensor bus (2).
    fields[1] = locationItem.chosenIndex == 1 ? kControlPanelBus : kSensorBus;
    return true;
}

void CLCD_PeripheralAddSensor::Commit(PanelHost* /*manager*/) {
    uint16_t id = 0;
    uint32_t fields[2] = {};
    if (Entry(&id, fields)) {
        peripheral_list_edits::Add(id, fields, 2);
    }
}

// Only the questions' French text is used, as the French titles of the address and location items.
CLCD_PeripheralAdd_Light::CLCD_PeripheralAdd_Light()
    : CLCD_PeripheralAddSensor(kMenuId, kLights, uint32_t(std::size(kLights)),
                               {"ADD LIGHT", "AJOUTER CAPTEUR DE LUMINOSITE"},
                               {"", "AJOUTER CAPTEUR DE LUMINOSITE"}) {}

CLCD_PeripheralAdd_Temp::CLCD_PeripheralAdd_Temp()
    : CLCD_PeripheralAddSensor(kMenuId, kTemperatures, uint32_t(std::size(kTemperatures)),
                               {"ADD TEMP", "ADD TEMP"}, {"", nullptr}) {}
