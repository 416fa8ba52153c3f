/*
 * Adapts the controller's CDataBase to the panel's PanelStore interface: each method passes its
 * arguments unchanged to the database held by reference and returns its result, so row defaults
 * aside, flags, lengths and failures are the database's. ControllerPanelStore builds one adapter
 * over g_DataBase on its first call and returns that same instance afterwards.
 */
#include "panel/framework/database_panel_store.h"

#include "store/global_database.h"

uint32_t DataBasePanelStore::Get(const DbObject& object, uint32_t row) const {
    return db_.Get(object, row);
}

DbResult DataBasePanelStore::Set(const DbObject& object, uint32_t value, uint32_t flags,
                                 uint32_t row) {
    return db_.Set(object, value, flags, row);
}

const char* DataBasePanelStore::GetText(const DbObject& object, uint32_t* length,
                                        uint32_t row) const {
    return db_.GetText(object, length, row);
}

uint32_t DataBasePanelStore::ReadText(const DbObject& object, void* out, uint32_t capacity,
                                      uint32_t row) const {
    return db_.ReadText(object, out, capacity, row);
}

DbResult DataBasePanelStore::SetText(const DbObject& object, const void* text, uint32_t length,
                                     uint32_t flags, uint32_t row) {
    return db_.SetText(object, text, length, flags, row);
}

// No row here: the database's register-time setter takes none.
DbResult DataBasePanelStore::SetRegisterTime(const DbObject& object, uint32_t value,
                                             uint32_t flags) {
    return db_.SetRegisterTime(object, value, flags);
}

PanelStore& ControllerPanelStore() {
    // g_DataBase is rebuilt in place at each boot: the reference stays good.
    static DataBasePanelStore store(g_DataBase);
    return store;
}
