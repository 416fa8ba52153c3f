#pragma once
// Stand-in for the aux io table of the peripheral status tables (until they are wired here):
// the modem task's row is written straight into the table's objects. A row keeps a description a
// user edited (any text but "UNUSED"); registering clears its value and last commanded state;
// unregistering writes "UNUSED" back.
//
//   environment.auxIo = AuxIoStandIn();   // the modem task's aux io row

#include "comm/services/modem_task.h"

ModemAuxIo AuxIoStandIn();
