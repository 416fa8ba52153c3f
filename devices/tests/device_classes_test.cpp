// The classes this build offers the peripheral task: a create function per class, each making
// the catalogue's peripheral of its id with its divider; the catalogue's names are the classes'
// own; the task built for a boot switches its outputs from MULTI.
#include "devices/device_classes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "database/files/file_config.h"
#include "database/files/file_directory.h"
#include "database/files/file_manager.h"
#include "database/files/file_monrc.h"
#include "database/files/file_script.h"
#include "devices/device_objects.h"
#include "devices/peripheral_wiring.h"
#include "devices/tests/sensor_store.h"
#include "peripherals/can_device.h"
#include "peripherals/can_layer.h"
#include "peripherals/peripheral_catalog.h"
#include "render/multi_environment.h"
#include "runtime/post_office.h"

namespace device_classes_test {
namespace {

// The file and clock rows (the sensors', the beacons' and the I/O rows: their own tests).
TEST(DeviceClasses, EachRowMakesItsClassesPeripherals) {
    // A 64 KiB store behind the tables that the create functions receive.
    CDataBase store(64 * 1024);
    auto tables = std::make_shared<CPeripheralTables>(store);
    struct Expected {
        uint16_t id;
        uint16_t divider;
    };
    // Maps each class code to a catalogue id of that class and the divider its peripheral must
    // have; class 14, for example, makes id 301 polled every 600th pass.
    const std::map<uint8_t, Expected> expected = {{4, {90, 1}},   {14, {301, 600}}, {15, {300, 1}},
                                                  {16, {302, 1}}, {17, {304, 5}},   {18, {303, 1}}};
    std::set<uint8_t> seen;
    for (const pl_factory_row& row : DeviceClasses(store, tables)) {
        SCOPED_TRACE(int(row.classCode));
        // These classes have rows, but their own tests check them.
        if (row.classCode == peripheral_class::kLightSensor ||
            row.classCode == peripheral_class::kTemperatureSensor ||
            row.classCode == peripheral_class::kDcIoBoard ||
            row.classCode == peripheral_class::kMiniDcIoBoard ||
            row.classCode == peripheral_class::kBeacon ||
            row.classCode == peripheral_class::kIoBased) {
            continue;
        }
        // Any other row must belong to one of the six expected classes.
        ASSERT_EQ(expected.count(row.classCode), 1u);
        EXPECT_TRUE(seen.insert(row.classCode).second) << "one row a class";
        const Expected& e = expected.at(row.classCode);
        EXPECT_EQ(PeripheralCatalog::ClassOf(e.id), row.classCode);
        // Slot 7 and an empty descriptor; the unique_ptr frees each peripheral when its iteration
        // ends.
        std::unique_ptr<CPeripheral> p(row.create({7, e.id, row.classCode, ""}));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->peripheralId, e.id);
        EXPECT_EQ(p->classCode, row.classCode);
        EXPECT_STREQ(p->name, PeripheralCatalog::NameOf(e.id));
        EXPECT_EQ(p->listSlot, 7);
        EXPECT_EQ(p->pollDivider, e.divider);
        // A new peripheral starts with its counter at 0, off the CAN bus and enabled.
        EXPECT_EQ(p->pollCounter, 0);
        EXPECT_EQ(p->onCan, 0);
        EXPECT_EQ(p->enabled, 1);
        // Each create function accepts only its class's own id; the next id gives null.
        EXPECT_EQ(row.create({7, uint16_t(e.id + 1), row.classCode, ""}), nullptr)
            << "another id of no class of its own";
    }
    // Together with the insert check, each expected class has exactly one row.
    EXPECT_EQ(seen.size(), expected.size());
}

// The sensors' rows make the catalogue's sensors on the CAN bus of their descriptor, polled
// every tenth pass from a random phase.
TEST(DeviceClasses, SensorRowsMakeTheCataloguesSensors) {
    // The sensors are made on a powered-up CAN layer.
    CanLayerPowerUp();
    testing_support::SensorStore s;
    auto tables = std::make_shared<CPeripheralTables>(s.store);
    PeripheralClassTable rows = DeviceClasses(s.store, tables);
    struct Case {
        uint8_t classCode;
        uint16_t id;
        const char* descriptor;
        uint32_t canId;
        uint8_t busKind;
    };
    // The descriptor gives the CAN id in hex, then the bus kind: "42005,2" is 0x42005 on bus 2,
    // "42105,1,0" is on bus 1 despite its third field, and "1F" alone is 0x1F on bus 0.
    for (const Case& c : {Case{27, 2, "42005,2", 0x42005, 2}, Case{38, 13, "42105,1,0", 0x42105, 1},
                          Case{38, 14, "1F", 0x1F, 0}}) {
        // Rows are found by class code; class 38 serves two cases.
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const pl_factory_row& r) {
            return r.classCode == c.classCode;
        });
        ASSERT_NE(row, rows.end());
        std::unique_ptr<CPeripheral> p(row->create({3, c.id, c.classCode, c.descriptor}));
        ASSERT_NE(p, nullptr) << c.id;
        EXPECT_EQ(p->classCode, c.classCode);
        EXPECT_STREQ(p->name, PeripheralCatalog::NameOf(c.id));
        EXPECT_EQ(p->GetCanId(), c.canId);
        // The dynamic_cast is null if the result is not a can_device, so this also checks the
        // type.
        EXPECT_EQ(dynamic_cast<can_device*>(p.get())->busKind, c.busKind);
        EXPECT_EQ(p->pollDivider, 10);
        // The starting phase is random but always below the divider.
        EXPECT_LT(p->pollCounter, 10);
        EXPECT_EQ(p->onCan, 1);
        EXPECT_EQ(p->enabled, 1);
        EXPECT_EQ(p->listSlot, 3);
    }
    CanLayerPowerUp();
}

TEST(DeviceClasses, CatalogueNamesAreTheFileClassesOwn) {
    struct Row {
        uint16_t id;
        const char* name;
        uint16_t (*idOf)(const char*);
    };
    // Ids 300 to 304 are paired with the file classes' own names and id lookups.
    for (const Row& r : {Row{300, CFile_Directory::NameOf(), &CFile_Directory::IdOf},
                         Row{301, CFile_Config::NameOf(), &CFile_Config::IdOf},
                         Row{302, CFile_Monrc::NameOf(), &CFile_Monrc::IdOf},
                         Row{303, CFile_Script::NameOf(), &CFile_Script::IdOf},
                         Row{304, CFile_Manager::NameOf(), &CFile_Manager::IdOf}}) {
        EXPECT_STREQ(PeripheralCatalog::NameOf(r.id), r.name);
        // The catalogue and the class must give the same id for the same name.
        EXPECT_EQ(PeripheralCatalog::IdOf(r.name), r.idOf(r.name));
    }
}

TEST(DeviceObjects, WritesGoThroughTheStore) {
    CDataBase store(64 * 1024);
    const PeripheralObjects objects = DeviceObjects(store);
    objects.Set(dbo::peripheralListStatus.At(3), 2, true);
    EXPECT_EQ(store.Get(dbo::peripheralListStatus, 3), 2u);
    objects.SetText(dbo::brenPeripheralParameters.At(3), "42105,2", 7, true);
    char text[16];
    // ReadText returns the text's length, 7, without the terminator.
    EXPECT_EQ(objects.ReadText(dbo::brenPeripheralParameters.At(3), text, sizeof text), 7u);
    EXPECT_STREQ(text, "42105,2");
    // A 4-byte buffer holds three characters and the terminator, so 3 comes back and the text is
    // "421".
    EXPECT_EQ(objects.ReadText(dbo::brenPeripheralParameters.At(3), text, 4), 3u) << "cut";
    EXPECT_STREQ(text, "421");
    // The flag is cleared before and after, so only markConfigDirty can have set it.
    g_ConfigDirty = 0;
    objects.markConfigDirty();
    EXPECT_EQ(g_ConfigDirty, 1);
    g_ConfigDirty = 0;
    objects.requestBrightnessUpdate();  // no display: nothing
}

// A MULTI output tag of the shown message reaches the task's outputs 1..16.
TEST(PeripheralWiring, MultiOutputsSwitchTheTasksOutputs) {
    CDataBase store(64 * 1024);
    PostOffice office;
    std::unique_ptr<CPeripheralTask> task = MakePeripheralTask(office, store, nullptr);
    // Output n sets bit n-1: outputs 3 and 10 give 0x4 | 0x200 = 0x204.
    MultiEnvironment().SetGpo(3, true);
    MultiEnvironment().SetGpo(10, true);
    EXPECT_EQ(task->Gpo(), 0x204u);
    MultiEnvironment().SetGpo(3, false);
    // Output 0 is outside 1..16 and sets nothing, so only output 10 remains: 0x200.
    MultiEnvironment().SetGpo(0, true);
    EXPECT_EQ(task->Gpo(), 0x200u);
    // The task is destroyed first, so the next SetGpo has no task to reach.
    task.reset();
    MultiEnvironment().SetGpo(4, true);  // no task: nothing
}

}  // namespace
}  // namespace device_classes_test
