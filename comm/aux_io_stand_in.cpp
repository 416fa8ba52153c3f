/*
 * Supplies the modem task's aux io callbacks as three functions that write one row of the aux io
 * table in the communication database directly. Register claims a row only when it exists and its
 * type code matches. It keeps any description other than the "UNUSED" marker and zeroes the value
 * and last commanded state. Unregister writes the marker back and zeroes the row. SetValue writes
 * a value and, for directions 1 and 3, also records it as the last commanded state. Each does
 * nothing when no database is set.
 */
#include "comm/aux_io_stand_in.h"

#include <cstring>

#include "comm/links/comm_database.h"
#include "database/store/data_base.h"
#include "database/store/object_ids.h"

namespace {

constexpr char kUnused[] = "UNUSED";

bool Register(uint32_t* row, uint8_t portType, uint8_t direction, uint8_t resolution,
              const char* description) {
    CDataBase* db = CommDatabase();
    if (db == nullptr || *row >= dbo::auxIOPortTypeCode.rows ||
        db->Get(dbo::auxIOPortTypeCode, *row) != portType) {
        return false;
    }
    // Up to seven characters are read into a zeroed eight-byte buffer. This keeps the buffer
    // terminated, and a longer text such as "UNUSEDX" still differs from the marker.
    char current[sizeof kUnused + 1] = {};
    const uint32_t length =
        db->ReadText(dbo::auxIOPortDescription, current, sizeof current - 1, *row);
    if (length == 0 || std::strcmp(current, kUnused) == 0) {
        db->SetText(dbo::auxIOPortDescription, description, uint32_t(std::strlen(description)),
                    kDbNotify, *row);
    }
    db->Set(dbo::auxIOPortResolution, resolution, kDbNotify, *row);
    db->Set(dbo::auxIOPortValue, 0, kDbNotify, *row);
    db->Set(dbo::auxIOPortDirection, direction, kDbNotify, *row);
    db->Set(dbo::auxIOPortLastCommandedState, 0, kDbNotify, *row);
    return true;
}

void Unregister(uint32_t row) {
    CDataBase* db = CommDatabase();
    if (db == nullptr || row >= dbo::auxIOPortTypeCode.rows) {
        return;
    }
    db->SetText(dbo::auxIOPortDescription, kUnused, sizeof kUnused - 1, kDbNotify, row);
    for (const DbObject* object : {&dbo::auxIOPortResolution, &dbo::auxIOPortDirection,
                                   &dbo::auxIOPortValue, &dbo::auxIOPortLastCommandedState}) {
        db->Set(*object, 0, kDbNotify, row);
    }
}

bool SetValue(uint32_t row, uint32_t value) {
    CDataBase* db = CommDatabase();
    if (db == nullptr || row >= dbo::auxIOPortTypeCode.rows) {
        return false;
    }
    db->Set(dbo::auxIOPortValue, value, kDbNotify, row);
    const uint32_t direction = db->Get(dbo::auxIOPortDirection, row);
    // Only directions 1 and 3 record the value as the last commanded state. Any other direction
    // changes only the value.
    if (direction == 1 || direction == 3) {
        db->Set(dbo::auxIOPortLastCommandedState, value, kDbNotify, row);
    }
    return true;
}

}  // namespace

ModemAuxIo AuxIoStandIn() {
    return {&Register, &Unregister, &SetValue};
}
