#pragma once
// The peripheral task of a boot: its hooks over the store, the classes of this build, the
// "database" event flags it takes; and the MULTI general-purpose outputs switched on it.

#include <memory>

#include "database/store/data_base.h"
#include "peripherals/peripheral_task.h"
#include "platform/kernel/tx_api.h"
#include "runtime/post_office.h"

std::unique_ptr<CPeripheralTask> MakePeripheralTask(PostOffice& office, CDataBase& store,
                                                    TX_EVENT_FLAGS_GROUP* databaseEvents);
