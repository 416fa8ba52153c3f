#include "devices/peripheral_wiring.h"

#include "devices/device_classes.h"
#include "devices/device_objects.h"
#include "render/multi_environment.h"

namespace {

// A MULTI output tag of a message on the sign.
void SwitchGpo(unsigned output, bool on) {
    if (CPeripheralTask* task = PeripheralTask()) {
        on ? task->SetGpo(output) : task->ClearGpo(output);
    }
}

}  // namespace

std::unique_ptr<CPeripheralTask> MakePeripheralTask(PostOffice& office, CDataBase& store,
                                                    TX_EVENT_FLAGS_GROUP* databaseEvents) {
    auto task = std::make_unique<CPeripheralTask>(office, DeviceObjects(store),
                                                  DeviceClasses(store, databaseEvents));
    task->SetDatabaseEvents(databaseEvents);
    MultiSetGpoSink(&SwitchGpo);
    return task;
}
