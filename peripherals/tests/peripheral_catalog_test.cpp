// The catalogue: classes of ids, names both ways (also of ids no class creates), and the
// factory rows in their order.
#include "peripherals/peripheral_catalog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace peripheral_catalog_test {
namespace {

// Each id is looked up three ways: ClassOf, NameOf and the free function PeripheralTypeName.
// NameOf and PeripheralTypeName must give the same name. Ids that no class creates report class 0
// and the name "UNKNOWN", even where IdOf knows a name for them (5 is "LUXLGHTFRONT" in the next
// test).
TEST(PeripheralCatalog, ClassesAndNamesOfIds) {
    struct Case {
        uint16_t id;
        uint8_t classCode;
        const char* name;
    };
    const Case cases[] = {
        {1, 27, "LGHTAMBIENT"},
        {3, 27, "LGHTREAR"},
        {10, 38, "TEMPCONTROLLER"},
        {15, 38, "TEMPSIGN3"},
        {50, 8, "DC I/O 1"},
        {55, 8, "SCB 01"},
        {70, 26, "LCD01"},
        {71, 26, "LCD02"},
        {75, 24, "SURGE SUPPRESSOR1"},
        {90, 4, "CLOCK01"},
        {300, 15, "DIRECTORY FILE"},
        {301, 14, "CONFIG FILE"},
        {302, 16, "MONRC FILE"},
        {303, 18, "SCRIPT FILE"},
        {304, 17, "FILE MANAGER"},
        {570, 24, "SWITCH BINARY ACT1"},
        {595, 29, "MINI DC I/O 6"},
        {641, 24, "BLANK INDICATOR"},
        {671, 24, "CURRENT MESSAGE"},
        {701, 20, "GEN2 BEACON2"},
        {719, 24, "FLOW SENSOR10"},
        {720, 24, "FLOW POWER SENSE"},
        {749, 24, "RPM POWER SENSE"},
        // Known by name only: class 0, "UNKNOWN".
        {5, 0, "UNKNOWN"},
        {16, 0, "UNKNOWN"},
        {56, 0, "UNKNOWN"},
        {80, 0, "UNKNOWN"},
        {156, 0, "UNKNOWN"},
        {863, 0, "UNKNOWN"},
        // Not known at all.
        {0, 0, "UNKNOWN"},
        {7, 0, "UNKNOWN"},
        {305, 0, "UNKNOWN"},
        {0xFFFF, 0, "UNKNOWN"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PeripheralCatalog::ClassOf(c.id), c.classCode) << c.id;
        EXPECT_STREQ(PeripheralCatalog::NameOf(c.id), c.name) << c.id;
        EXPECT_STREQ(PeripheralTypeName(c.id), c.name);
        // The name-to-id round trip is checked only for ids that a class creates. Every class-0 id
        // shares the name "UNKNOWN", so that name cannot lead back to each of them.
        if (c.classCode != 0) {
            EXPECT_EQ(PeripheralCatalog::IdOf(c.name), c.id) << c.name;
        }
    }
}

// IdOf also resolves names of ids that have no class, such as 5 and 863. Matching is exact: the
// lower-case "clock01", the prefix "CLOCK" and the empty name all give 0.
TEST(PeripheralCatalog, IdsOfNamesAlsoOfNameOnlyIds) {
    struct Case {
        const char* name;
        uint16_t id;
    };
    for (const Case& c :
         {Case{"LUXLGHTFRONT", 5}, Case{"LUXLGHTLINE1", 156}, Case{"TEMPSIGNMODS", 16},
          Case{"DC I/O 6", 56}, Case{"SURGE SUPPRESSOR6", 80}, Case{"FLOW SENSOR24", 863},
          Case{"CLOCK01", 90}, Case{"clock01", 0}, Case{"CLOCK", 0}, Case{"", 0}}) {
        EXPECT_EQ(PeripheralCatalog::IdOf(c.name), c.id) << c.name;
        EXPECT_EQ(PeripheralIdOf(c.name), c.id);
    }
    // A null name gives 0, the same answer as a name that is not in the catalogue.
    EXPECT_EQ(PeripheralCatalog::IdOf(nullptr), 0);
    EXPECT_STREQ(PeripheralCatalog::NameOf(5), "UNKNOWN");
}

// Whatever order the classes come in, the rows go in the catalogue's; classes it has no place
// for and empty create functions are left out.
TEST(PeripheralCatalog, FactoryRowsInTheirOrder) {
    std::vector<std::string> made;
    auto maker = [&made](const char* what) {
        // Each create function records its label and returns nullptr. Every Create below therefore
        // fails, but it still calls the row's function, so the order of labels in made shows the
        // order of the rows.
        return [&made, what](const pl_list_entry&) -> CPeripheral* {
            made.push_back(what);
            return nullptr;
        };
    };
    // The eight classes are listed out of order. Class 99 has no place in kFactoryOrder, and class
    // 27 has an empty create function. That leaves 6 rows, the count RegisterFactoryRows returns.
    const PeripheralClassTable classes = {{24, maker("io")},       {38, maker("temperature")},
                                          {99, maker("stranger")}, {4, maker("clock")},
                                          {14, maker("config")},   {27, pl_create_function()},
                                          {26, maker("panel")},    {17, maker("file manager")}};
    pl_factory factory;
    EXPECT_EQ(PeripheralCatalog::RegisterFactoryRows(factory, classes), 6);
    // Rows are visited in factory order. A Create with each row's class code runs that row's
    // function, and each one fails because it returns nullptr.
    for (const pl_factory_row& row : factory.Rows()) {
        CPeripheral* out = nullptr;
        EXPECT_FALSE(factory.Create({0, 1, row.classCode, ""}, &out));
    }
    // The labels follow kFactoryOrder, which places 4, 14, 17, 26, 38 and 24 in that order. The
    // position of each class in the input table plays no part.
    EXPECT_EQ(made, (std::vector<std::string>{"clock", "config", "file manager", "panel",
                                              "temperature", "io"}));
    // The catalogue's order of its 13 class codes is fixed here.
    std::vector<int> order(std::begin(PeripheralCatalog::kFactoryOrder),
                           std::end(PeripheralCatalog::kFactoryOrder));
    EXPECT_EQ(order, (std::vector<int>{4, 14, 15, 16, 18, 17, 26, 27, 38, 8, 29, 20, 24}));
}

}  // namespace
}  // namespace peripheral_catalog_test
