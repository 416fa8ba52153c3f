#pragma once
// The peripheral task of a boot: its hooks over the store, the classes of this build over the
// status tables (and those of the parts above, such as the panel manager), the sensor collection
// and overheat protection and the climate step as its pass steps, the "database" event flags it
// takes; and the MULTI general-purpose outputs switched on it.

#include <memory>

#include "peripherals/peripheral_task.h"
#include "platform/kernel/tx_api.h"
#include "runtime/post_office.h"
#include "store/data_base.h"

class CPeripheralTables;
class CClimateControl;
class CSensorCollection;

// The status tables of a boot over the store (a first fan failure sends trap 15).
std::shared_ptr<CPeripheralTables> MakePeripheralTables(CDataBase& store);

// The task's steps that run the collection and the climate step (which they keep alive; no
// climate: none runs).
CPeripheralTask::PassSteps SensorSteps(std::shared_ptr<CSensorCollection> collection,
                                       std::shared_ptr<CClimateControl> climate = nullptr);

// tables: those the boot shares with other tasks (null: tables of its own).
std::unique_ptr<CPeripheralTask> MakePeripheralTask(
    PostOffice& office, CDataBase& store, TX_EVENT_FLAGS_GROUP* databaseEvents,
    PeripheralClassTable more = {}, std::shared_ptr<CPeripheralTables> tables = nullptr);
