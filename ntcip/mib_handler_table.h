#pragma once
// The object handlers by the names the MIB rows give them. A name without a
// handler here is served by var_no_such_object.

#include "ntcip/mib_engine.h"

// The handler registered under name, or var_no_such_object.
MibVarHandler MibFindHandler(const char* name);
// The handler of rows whose objects this controller does not serve: no instance, for every mode.
uintptr_t* var_no_such_object(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                              uint32_t* value_length, snmp_pdu* pdu, int index);
