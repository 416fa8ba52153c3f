// The factory and the registry of live peripherals: stages, fixed and list-built peripherals,
// reloads, look-ups and iteration by class.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "peripherals/peripheral_catalog.h"
#include "peripherals/peripheral_task.h"
#include "peripherals/pl_factory.h"
#include "peripherals/pl_iterator.h"
#include "peripherals/pl_mediator.h"
#include "runtime/debug_print.h"
#include "runtime/post_office.h"
#include "store/data_base.h"

namespace registry_test {
namespace {

namespace {

// g_log gathers debug output through the sink set by the fixture. g_destroyed records ids in the
// order their peripherals are destroyed.
std::string g_log;
std::vector<uint16_t> g_destroyed;

// A peripheral made from a list entry. It keeps the entry's slot and descriptor and starts
// enabled.
class Device : public CPeripheral {
public:
    Device(uint8_t code, const pl_list_entry& entry) : CPeripheral(code, entry.id) {
        listSlot = entry.slot;
        descriptor = entry.descriptor;
        SetEnabled(1);
    }
    // Records the id so that tests can check the order of destruction.
    ~Device() override { g_destroyed.push_back(peripheralId); }
    void Poll() override {}
    std::string descriptor;
};

// Rows that make a Device of their class; class 27 refuses.
PeripheralClassTable Classes() {
    PeripheralClassTable table;
    // Each of these class codes makes a Device of that code. The lambda captures the code by
    // value, so each row keeps its own.
    for (uint8_t code : {4, 8, 14, 26, 38}) {
        table.push_back({code, [code](const pl_list_entry& e) { return new Device(code, e); }});
    }
    table.push_back({27, [](const pl_list_entry&) -> CPeripheral* { return nullptr; }});
    return table;
}

// Members are built in declaration order: task_ needs office_, objects_ needs store_, and cursor_
// needs objects_.
class Registry : public ::testing::Test {
protected:
    Registry() : task_(office_) {
        g_log.clear();
        g_destroyed.clear();
        // The sink appends to g_log. The destructor removes it, so no later test writes into this
        // fixture's log.
        DebugSetSink([](const char* t) { g_log += t; });
        PeripheralCatalog::RegisterFactoryRows(factory_, Classes());
    }
    ~Registry() override { DebugSetSink(nullptr); }

    void List(uint16_t slot, uint16_t id, const char* descriptor = "") {
        store_.Set(dbo::brenPeripheralID, id, 0, slot);
        store_.SetText(dbo::brenPeripheralParameters, descriptor,
                       static_cast<uint32_t>(std::strlen(descriptor)), 0, slot);
    }
    uint32_t Status(uint16_t slot) const { return store_.Get(dbo::peripheralListStatus, slot); }
    // Class 1 matches every live peripheral, as the class iteration test shows, so this lists all
    // of them in registry order.
    std::vector<uint16_t> Live() {
        std::vector<uint16_t> ids;
        mediator_.ForEachOfClass(1, [&](CPeripheral& p) { ids.push_back(p.peripheralId); });
        return ids;
    }

    PostOffice office_;
    CPeripheralTask task_;
    CDataBase store_{64 * 1024};
    PeripheralObjects objects_ = StoreObjects(store_);
    pl_iterator cursor_{&objects_};
    pl_factory factory_;
    pl_mediator mediator_;
};

TEST(Factory, RowsByClassCode) {
    pl_factory factory;
    // A row with an empty create function is refused.
    EXPECT_FALSE(factory.AddRow({4, pl_create_function()}));
    int made = 0;
    // The first row of a class is the one Create uses. Later rows of the same class are accepted
    // but never called.
    ASSERT_TRUE(factory.AddRow({4, [&](const pl_list_entry& e) -> CPeripheral* {
                                    ++made;
                                    return e.id == 90 ? new Device(4, e) : nullptr;
                                }}));
    ASSERT_TRUE(factory.AddRow({4, [](const pl_list_entry&) -> CPeripheral* {
                                    ADD_FAILURE() << "only the first row of a class is used";
                                    return nullptr;
                                }}));
    // out is preset to a non-null address to show when Create writes it and when it does not.
    CPeripheral* out = reinterpret_cast<CPeripheral*>(&made);
    // With no row for the class, out is left as it was. When the row returns null, out is set to
    // null.
    EXPECT_FALSE(factory.Create({0, 90, 38, ""}, &out)) << "no row of class 38";
    EXPECT_EQ(out, reinterpret_cast<CPeripheral*>(&made)) << "out unchanged";
    EXPECT_FALSE(factory.Create({0, 91, 4, ""}, &out));
    EXPECT_EQ(out, nullptr);
    ASSERT_TRUE(factory.Create({0, 90, 4, ""}, &out));
    EXPECT_EQ(out->peripheralId, 90);
    // The row ran for id 91 and for id 90, so made is 2.
    EXPECT_EQ(made, 2);
    delete out;
}

TEST_F(Registry, StagesOpenCreateLoadUnloadClose) {
    EXPECT_EQ(mediator_.GetStage(), pl_mediator::kConstructed);
    // Before Open, creation fails and prints the id and descriptor.
    EXPECT_FALSE(mediator_.CreateOne(90, "x"));
    EXPECT_EQ(g_log, "Error creating menu 90, x \n");
    EXPECT_FALSE(mediator_.Close()) << "not open";
    EXPECT_FALSE(mediator_.Open(nullptr, &task_));
    EXPECT_FALSE(mediator_.Open(&factory_, nullptr));
    ASSERT_TRUE(mediator_.Open(&factory_, &task_));
    EXPECT_EQ(mediator_.GetStage(), pl_mediator::kOpen);
    EXPECT_FALSE(mediator_.Open(&factory_, &task_)) << "open already";
    EXPECT_FALSE(mediator_.UnloadListBuilt()) << "nothing loaded";

    // A null descriptor is accepted.
    EXPECT_TRUE(mediator_.CreateOne(90, nullptr));
    EXPECT_FALSE(mediator_.CreateOne(1, "")) << "class 27 gives nothing";
    EXPECT_FALSE(mediator_.CreateOne(5, "")) << "class 0";
    // Load succeeds on an empty list. A second Load is refused until UnloadListBuilt.
    ASSERT_TRUE(mediator_.Load(cursor_));
    EXPECT_EQ(mediator_.GetStage(), pl_mediator::kLoaded);
    EXPECT_FALSE(mediator_.Load(cursor_)) << "loaded already";
    ASSERT_TRUE(mediator_.UnloadListBuilt());
    EXPECT_EQ(mediator_.GetStage(), pl_mediator::kUnloaded);
    EXPECT_TRUE(mediator_.Load(cursor_));
    // Id 90 was made by CreateOne, not from the list, so it survives the unload and the reload.
    EXPECT_EQ(Live(), std::vector<uint16_t>{90});

    // Close destroys the fixed peripherals too, and the mediator may then be opened again.
    ASSERT_TRUE(mediator_.Close());
    EXPECT_EQ(mediator_.GetStage(), pl_mediator::kClosed);
    EXPECT_EQ(g_destroyed, std::vector<uint16_t>{90});
    EXPECT_FALSE(mediator_.Exists(90));
    EXPECT_TRUE(mediator_.Open(&factory_, &task_)) << "open again after close";
}

// List entries become live peripherals in slot order after the fixed ones; an entry that
// cannot be made is reported and marked; a reload destroys the list-built ones newest first.
TEST_F(Registry, LoadAndReloadTheList) {
    ASSERT_TRUE(mediator_.Open(&factory_, &task_));
    ASSERT_TRUE(mediator_.CreateOne(90, ""));
    List(0, 11, "42105,2");
    List(3, 70);  // a panel manager listed: built from the list like any other
    List(4, 5);   // known by name only
    List(7, 2);   // its class makes nothing
    List(9, 999);
    List(12, 90);  // live already: skipped
    List(20, 50, "5B000,8");
    // Every used slot is preset to status 7, to show which slots Load sets to 0, which it marks 1
    // and which it leaves alone.
    for (uint16_t slot : {0, 3, 4, 7, 9, 12, 20}) {
        store_.Set(dbo::peripheralListStatus, 7, 0, slot);
    }
    ASSERT_TRUE(mediator_.Load(cursor_));
    // The fixed peripheral comes first, then the built entries in slot order: 0, 3, 20.
    EXPECT_EQ(Live(), (std::vector<uint16_t>{90, 11, 70, 50}));
    // One line per failed entry, in slot order: 4, 7, 9.
    EXPECT_EQ(g_log,
              "load failure on UNKNOWN\nload failure on LGHTFRONT\nload failure on UNKNOWN\n");
    // Built entries get 0 and failed ones 1. Slot 12 was skipped because its id is live already,
    // so it keeps 7.
    for (const auto& [slot, status] : std::vector<std::pair<uint16_t, uint32_t>>{
             {0, 0}, {3, 0}, {4, 1}, {7, 1}, {9, 1}, {12, 7}, {20, 0}}) {
        EXPECT_EQ(Status(slot), status) << "slot " << slot;
    }
    CPeripheral* sensor = nullptr;
    ASSERT_TRUE(mediator_.Find(11, &sensor));
    EXPECT_EQ(sensor->listSlot, 0);
    EXPECT_EQ(static_cast<Device*>(sensor)->descriptor, "42105,2");
    EXPECT_EQ(sensor->classCode, 38);
    // Only 11, 70 and 50 were built from the list; 90 is fixed.
    EXPECT_EQ(mediator_.CountListBuilt(), 3u);

    g_destroyed.clear();
    ASSERT_TRUE(mediator_.UnloadListBuilt());
    // Destroyed newest first, the reverse of load order.
    EXPECT_EQ(g_destroyed, (std::vector<uint16_t>{50, 70, 11}));
    EXPECT_EQ(Live(), std::vector<uint16_t>{90});
}

// [clock (fixed), sensor (slot 0), panel (fixed), board (slot 1)]: the board goes, then the
// sensor; clock and panel stay in their order.
TEST_F(Registry, UnloadLeavesTheFixedPeripheralsInOrder) {
    ASSERT_TRUE(mediator_.Open(&factory_, &task_));
    ASSERT_TRUE(mediator_.Load(cursor_));
    // Slot 0xFFFF marks a fixed peripheral. The others carry a list slot and count as list-built.
    for (const pl_list_entry& e :
         {pl_list_entry{0xFFFF, 90, 4, ""}, pl_list_entry{0, 12, 38, ""},
          pl_list_entry{0xFFFF, 70, 26, ""}, pl_list_entry{1, 51, 8, ""}}) {
        // Appended after Load, and interleaved, to show that unloading picks the list-built ones
        // out of a mixed order.
        ASSERT_TRUE(mediator_.Append(std::make_unique<Device>(e.classCode, e)));
    }
    ASSERT_TRUE(mediator_.UnloadListBuilt());
    EXPECT_EQ(g_destroyed, (std::vector<uint16_t>{51, 12}));
    EXPECT_EQ(Live(), (std::vector<uint16_t>{90, 70}));
}

// An id listed twice whose creation fails: each slot is marked and the load ends.
TEST_F(Registry, AnIdListedTwiceThatFailsEndsTheLoad) {
    ASSERT_TRUE(mediator_.Open(&factory_, &task_));
    List(2, 3);
    List(6, 3);
    List(8, 11);
    // Both slots holding id 3 are marked failed. Load still returns true, and id 11 from slot 8 is
    // live.
    ASSERT_TRUE(mediator_.Load(cursor_));
    EXPECT_EQ(Status(2), 1u);
    EXPECT_EQ(Status(6), 1u);
    EXPECT_EQ(Live(), std::vector<uint16_t>{11});
}

TEST_F(Registry, LookUpsSettersAndClassIteration) {
    ASSERT_TRUE(mediator_.Open(&factory_, &task_));
    // out is preset to a non-null address to show that a failed Find sets it to null.
    CPeripheral* out = reinterpret_cast<CPeripheral*>(this);
    EXPECT_FALSE(mediator_.Find(90, &out)) << "empty";
    EXPECT_EQ(out, nullptr);
    for (uint16_t id : {90, 10, 70, 11, 50}) {
        ASSERT_TRUE(mediator_.CreateOne(id, ""));
    }
    ASSERT_TRUE(mediator_.Find(11, &out));
    EXPECT_EQ(out->peripheralId, 11);
    EXPECT_FALSE(mediator_.Exists(12));

    EXPECT_TRUE(mediator_.Disable(11));
    EXPECT_EQ(out->enabled, 0);
    EXPECT_TRUE(mediator_.Enable(11));
    EXPECT_EQ(out->enabled, 1);
    EXPECT_FALSE(mediator_.Enable(12));
    EXPECT_FALSE(mediator_.Disable(12));

    out->pollDivider = 10;
    out->pollCounter = 4;
    uint16_t old = 0;
    // Returns the old divider (10), sets 3 and resets the counter from 4 to 0.
    EXPECT_TRUE(mediator_.SetPollPeriod(11, 3, &old));
    EXPECT_EQ(old, 10);
    EXPECT_EQ(out->pollDivider, 3);
    EXPECT_EQ(out->pollCounter, 0);
    EXPECT_TRUE(mediator_.SetPollCounter(11, 2));
    EXPECT_EQ(out->pollCounter, 2);
    EXPECT_FALSE(mediator_.SetPollPeriod(12, 3, &old));
    EXPECT_FALSE(mediator_.SetPollCounter(12, 1));

    // Walks one class with a cursor index that FirstOfClass starts and NextOfClass advances. After
    // the last match p is null.
    auto ofClass = [this](uint8_t code) {
        std::vector<uint16_t> ids;
        size_t cursor = 0;
        CPeripheral* p = nullptr;
        for (bool more = mediator_.FirstOfClass(code, &cursor, &p); more;
             more = mediator_.NextOfClass(code, &cursor, &p)) {
            ids.push_back(p->peripheralId);
        }
        EXPECT_EQ(p, nullptr) << "null at the end";
        return ids;
    };
    EXPECT_EQ(ofClass(1), (std::vector<uint16_t>{90, 10, 70, 11, 50}));
    // Of the five ids made, only 10 and 11 are of class 38.
    EXPECT_EQ(ofClass(38), (std::vector<uint16_t>{10, 11}));
    EXPECT_EQ(ofClass(20), std::vector<uint16_t>{});
    // A second Destroy of the same id fails, and the destroyed peripheral drops out of iteration.
    EXPECT_TRUE(mediator_.Destroy(10));
    EXPECT_FALSE(mediator_.Destroy(10));
    EXPECT_EQ(ofClass(38), std::vector<uint16_t>{11});
}

}  // namespace

}  // namespace
}  // namespace registry_test
