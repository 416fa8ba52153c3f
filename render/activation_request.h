#pragma once
// Writing a request into one of the seven activation request slots, as every writer does: the
// source mode and origin first, then the code, all notified (the code write posts the letter
// that has the display task serve the slots).

#include <cstdint>

#include "render/msg_activation_code.h"
#include "store/db_types.h"
#include "store/object_ids.h"

// db: a CDataBase, or a store with its Set and SetText.
template <class Store>
void WriteActivationRequest(Store& db, uint32_t slot, uint32_t sourceMode, uint32_t origin,
                            const CMsgActivationCode& code) {
    db.Set(dbo::requestSourceMode, sourceMode, kDbNotify, slot);
    db.Set(dbo::requestOrigin, origin, kDbNotify, slot);
    db.SetText(dbo::requestCode, code.raw, CMsgActivationCode::kSize, kDbNotify, slot);
}
