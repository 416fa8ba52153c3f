/*
 * Answers peripheral-id questions from constant tables: inclusive id ranges mapped to class codes,
 * per-family id-name lists, and the factory order. Class and name lookups are independent, so ids
 * 4-6, 16, 56, 77-80, 150, 156 and 850-863 have names but no class. NameOf hides these behind
 * UNKNOWN, while FamilyNameOf and IdOf still find them. Every lookup is a linear scan in table
 * order, and the first match wins.
 */
#include "peripherals/peripheral_catalog.h"

#include <cstring>

namespace {

using namespace peripheral_class;

struct IdRange {
    uint16_t first;
    uint16_t last;
    uint8_t classCode;
};

// Ranges are inclusive and scanned in order, so if two ever overlapped the earlier would win. An
// id between ranges, such as 56 or 100, gets kNone.
constexpr IdRange kClasses[] = {
    {1, 3, kLightSensor},       {10, 15, kTemperatureSensor}, {50, 55, kDcIoBoard},
    {70, 71, kPanelManager},    {75, 76, kIoBased},           {90, 90, kClock},
    {300, 300, kDirectoryFile}, {301, 301, kConfigFile},      {302, 302, kMonrcFile},
    {303, 303, kScriptFile},    {304, 304, kFileManager},     {560, 560, kIoBased},
    {570, 570, kIoBased},       {580, 580, kIoBased},         {590, 595, kMiniDcIoBoard},
    {640, 641, kIoBased},       {650, 650, kIoBased},         {670, 671, kIoBased},
    {700, 701, kBeacon},        {710, 720, kIoBased},         {749, 749, kIoBased},
};

struct Name {
    uint16_t id;
    const char* name;
};

// The families, in the order IdOf asks them.
constexpr Name kClockNames[] = {{90, "CLOCK01"}};
constexpr Name kLightNames[] = {{1, "LGHTAMBIENT"},    {2, "LGHTFRONT"},     {3, "LGHTREAR"},
                                {4, "LUXLGHTAMBIENT"}, {5, "LUXLGHTFRONT"},  {6, "LUXLGHTREAR"},
                                {150, "LGHTLINE1"},    {156, "LUXLGHTLINE1"}};
constexpr Name kTemperatureNames[] = {
    {10, "TEMPCONTROLLER"}, {11, "TEMPCABINET"}, {12, "TEMPAMBIENT"}, {13, "TEMPSIGN1"},
    {14, "TEMPSIGN2"},      {15, "TEMPSIGN3"},   {16, "TEMPSIGNMODS"}};
constexpr Name kBeaconNames[] = {{700, "GEN2 BEACON1"}, {701, "GEN2 BEACON2"}};
constexpr Name kDcIoNames[] = {
    {50, "DC I/O 1"},       {51, "DC I/O 2"},       {52, "DC I/O 3"},       {53, "DC I/O 4"},
    {54, "DC I/O 5"},       {55, "SCB 01"},         {56, "DC I/O 6"},       {590, "MINI DC I/O 1"},
    {591, "MINI DC I/O 2"}, {592, "MINI DC I/O 3"}, {593, "MINI DC I/O 4"}, {594, "MINI DC I/O 5"},
    {595, "MINI DC I/O 6"}};
constexpr Name kIoBasedNames[] = {
    {75, "SURGE SUPPRESSOR1"}, {76, "SURGE SUPPRESSOR2"},   {77, "SURGE SUPPRESSOR3"},
    {78, "SURGE SUPPRESSOR4"}, {79, "SURGE SUPPRESSOR5"},   {80, "SURGE SUPPRESSOR6"},
    {560, "SWITCH BINARY1"},   {570, "SWITCH BINARY ACT1"}, {580, "SWITCH BCD ACT1"},
    {640, "BLANK SWITCH"},     {641, "BLANK INDICATOR"},    {650, "SWITCH BCD1"},
    {670, "IO FAULT/OK LED"},  {671, "CURRENT MESSAGE"},    {710, "FLOW SENSOR1"},
    {711, "FLOW SENSOR2"},     {712, "FLOW SENSOR3"},       {713, "FLOW SENSOR4"},
    {714, "FLOW SENSOR5"},     {715, "FLOW SENSOR6"},       {716, "FLOW SENSOR7"},
    {717, "FLOW SENSOR8"},     {718, "FLOW SENSOR9"},       {719, "FLOW SENSOR10"},
    {720, "FLOW POWER SENSE"}, {749, "RPM POWER SENSE"},    {850, "FLOW SENSOR11"},
    {851, "FLOW SENSOR12"},    {852, "FLOW SENSOR13"},      {853, "FLOW SENSOR14"},
    {854, "FLOW SENSOR15"},    {855, "FLOW SENSOR16"},      {856, "FLOW SENSOR17"},
    {857, "FLOW SENSOR18"},    {858, "FLOW SENSOR19"},      {859, "FLOW SENSOR20"},
    {860, "FLOW SENSOR21"},    {861, "FLOW SENSOR22"},      {862, "FLOW SENSOR23"},
    {863, "FLOW SENSOR24"}};
constexpr Name kPanelNames[] = {{70, "LCD01"}, {71, "LCD02"}};
constexpr Name kDirectoryNames[] = {{300, "DIRECTORY FILE"}};
constexpr Name kConfigNames[] = {{301, "CONFIG FILE"}};
constexpr Name kMonrcNames[] = {{302, "MONRC FILE"}};
constexpr Name kScriptNames[] = {{303, "SCRIPT FILE"}};
constexpr Name kFileManagerNames[] = {{304, "FILE MANAGER"}};

struct Family {
    const Name* names;
    size_t count;
};

// The array length is deduced at compile time, so each family's count cannot drift from its list.
template <size_t N>
constexpr Family Of(const Name (&names)[N]) {
    return {names, N};
}

constexpr Family kFamilies[] = {Of(kClockNames),  Of(kLightNames),     Of(kTemperatureNames),
                                Of(kBeaconNames), Of(kDcIoNames),      Of(kIoBasedNames),
                                Of(kPanelNames),  Of(kDirectoryNames), Of(kConfigNames),
                                Of(kMonrcNames),  Of(kScriptNames),    Of(kFileManagerNames)};

}  // namespace

uint8_t PeripheralCatalog::ClassOf(uint16_t id) {
    for (const IdRange& range : kClasses) {
        if (id >= range.first && id <= range.last) {
            return range.classCode;
        }
    }
    return kNone;
}

// Families are searched in kFamilies order without consulting kClasses. No id appears in two
// families, so the order does not change the answer.
const char* PeripheralCatalog::FamilyNameOf(uint16_t id) {
    for (const Family& family : kFamilies) {
        for (size_t i = 0; i < family.count; ++i) {
            if (family.names[i].id == id) {
                return family.names[i].name;
            }
        }
    }
    return nullptr;
}

const char* PeripheralCatalog::NameOf(uint16_t id) {
    // The class check comes first, so NameOf(850) gives UNKNOWN even though FamilyNameOf(850)
    // returns FLOW SENSOR11.
    const char* name = ClassOf(id) != kNone ? FamilyNameOf(id) : nullptr;
    return name != nullptr ? name : "UNKNOWN";
}

uint16_t PeripheralCatalog::IdOf(const char* name) {
    if (name == nullptr) {
        return 0;
    }
    for (const Family& family : kFamilies) {
        for (size_t i = 0; i < family.count; ++i) {
            // The match is exact and case-sensitive: LCD01 gives 70 and lcd01 gives 0. No listed
            // id is 0, so 0 always means not found.
            if (std::strcmp(family.names[i].name, name) == 0) {
                return family.names[i].id;
            }
        }
    }
    return 0;
}

int PeripheralCatalog::RegisterFactoryRows(pl_factory& factory,
                                           const PeripheralClassTable& classes) {
    int added = 0;
    // The outer loop over kFactoryOrder fixes the registration order whatever the table's order.
    // The break keeps only the first row of each class code, so a duplicate row is ignored and a
    // class absent from the table is skipped. A row that AddRow rejects is not counted.
    for (uint8_t code : kFactoryOrder) {
        for (const pl_factory_row& row : classes) {
            if (row.classCode == code) {
                added += factory.AddRow(row) ? 1 : 0;
                break;
            }
        }
    }
    return added;
}

const char* PeripheralTypeName(uint16_t id) {
    return PeripheralCatalog::NameOf(id);
}

uint8_t PeripheralClassOf(uint16_t id) {
    return PeripheralCatalog::ClassOf(id);
}

uint16_t PeripheralIdOf(const char* name) {
    return PeripheralCatalog::IdOf(name);
}
