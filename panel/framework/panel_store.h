#pragma once
// PanelStore: the object store as the panel's screens reach it. The wiring hands the panel one
// over the controller's database (DataBasePanelStore); the calls mirror the database's own.

#include <cstdint>

#include "store/db_types.h"
#include "store/object_ids.h"

class PanelStore {
public:
    virtual ~PanelStore() = default;

    virtual uint32_t Get(const DbObject& object, uint32_t row = 0) const = 0;
    virtual DbResult Set(const DbObject& object, uint32_t value, uint32_t flags,
                         uint32_t row = 0) = 0;
    // The text (NUL-terminated) and its length, valid as the database's GetText says.
    virtual const char* GetText(const DbObject& object, uint32_t* length,
                                uint32_t row = 0) const = 0;
    // Copies up to capacity bytes; the string's whole length.
    virtual uint32_t ReadText(const DbObject& object, void* out, uint32_t capacity,
                              uint32_t row = 0) const = 0;
    virtual DbResult SetText(const DbObject& object, const void* text, uint32_t length,
                             uint32_t flags, uint32_t row = 0) = 0;
    // globalTime in the battery-backed registers.
    virtual DbResult SetRegisterTime(const DbObject& object, uint32_t value, uint32_t flags) = 0;
};
