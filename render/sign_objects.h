#pragma once
// The object database as the surfaces and fonts see it: the sign settings they read and the
// font table objects. Start-up attaches the controller's database; tests attach their own.
// Without a database every object reads as 0 (full-matrix sign, no fonts).

#include <cstdint>

#include "store/object_ids.h"

class CDataBase;

namespace sign_objects {

// The database read by every surface and font from now on; null detaches it.
void AttachDatabase(CDataBase* database);
CDataBase* Database();

// An integer object.
uint32_t Get(const DbObject& object);
// Copies a string object into out (at most capacity bytes) and returns its length.
uint32_t ReadText(const DbObject& object, uint8_t* out, uint32_t capacity);

// dmsControlMode.
uint32_t ControlMode();
constexpr uint32_t kControlModeSimulation = 6;
// dmsSignType is 4 or 132.
bool IsCharacterMatrix();
// dmsSignType is 4, 5, 132 or 133.
bool IsCharacterOrLineMatrix();

}  // namespace sign_objects
