/*
 * Builds a boot's peripheral task. It makes status tables when the caller shares none, builds this
 * build's device classes over those tables and appends the caller's extra class rows after them.
 * It then constructs the task, gives it pass steps from a new sensor collection and climate
 * control, and hands it the database event flags. Last, it routes MULTI general-purpose output
 * tags to whichever peripheral task is running. The classes must be complete before construction,
 * since the constructor takes them. The pass steps need the task itself, so they are set
 * afterwards.
 */
#include "devices/peripheral_wiring.h"

#include "devices/climate_control.h"
#include "devices/device_classes.h"
#include "devices/device_objects.h"
#include "devices/peripheral_tables.h"
#include "devices/sensor_collection.h"
#include "ntcip/send_trap.h"
#include "render/multi_environment.h"

namespace {

// A MULTI output tag of a message on the sign.
void SwitchGpo(unsigned output, bool on) {
    // The task is looked up on every tag, and when none is running the output change is dropped.
    if (CPeripheralTask* task = PeripheralTask()) {
        on ? task->SetGpo(output) : task->ClearGpo(output);
    }
}

// Matches the tables' trap callback to the location trap sender and passes back its result.
int SendWiringLocationTrap(uint32_t specific) {
    return ntcip_send_location_trap(specific);
}

}  // namespace

CPeripheralTask::PassSteps SensorSteps(std::shared_ptr<CSensorCollection> collection,
                                       std::shared_ptr<CClimateControl> climate) {
    CPeripheralTask::PassSteps steps;
    steps.collectTemperatures = [collection] { collection->CollectTemperatures(); };
    steps.collectLight = [collection] { collection->CollectLight(); };
    steps.shutOffTempChanged = [collection] { collection->ShutOffTempChanged(); };
    // With no climate control, the collection gets no climate step and both climate steps stay
    // empty. Each lambda holds its own shared_ptr copy, so the collection and climate control live
    // as long as the steps do.
    if (climate != nullptr) {
        collection->SetClimateStep([climate] { climate->Step(0); });
        steps.checkOptionalPeripherals = [climate] { climate->CheckOptionalPeripherals(); };
        steps.reinitClimate = [climate] { climate->Step(1); };
    }
    return steps;
}

std::shared_ptr<CPeripheralTables> MakePeripheralTables(CDataBase& store) {
    return std::make_shared<CPeripheralTables>(store, &SendWiringLocationTrap);
}

std::unique_ptr<CPeripheralTask> MakePeripheralTask(PostOffice& office, CDataBase& store,
                                                    TX_EVENT_FLAGS_GROUP* databaseEvents,
                                                    PeripheralClassTable more,
                                                    std::shared_ptr<CPeripheralTables> tables) {
    if (tables == nullptr) {
        tables = MakePeripheralTables(store);
    }
    PeripheralClassTable classes = DeviceClasses(store, tables, databaseEvents);
    // Rows of `more` are moved after the build's own classes. `more` is taken by value, so
    // emptying it touches nothing of the caller's.
    for (pl_factory_row& row : more) {
        classes.push_back(std::move(row));
    }
    auto task = std::make_unique<CPeripheralTask>(office, DeviceObjects(store), std::move(classes));
    task->SetPassSteps(SensorSteps(std::make_shared<CSensorCollection>(store, *task),
                                   std::make_shared<CClimateControl>(store, *task)));
    task->SetDatabaseEvents(databaseEvents);
    // The sink is a plain function, so it holds no task pointer that could go stale.
    MultiSetGpoSink(&SwitchGpo);
    return task;
}
