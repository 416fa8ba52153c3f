#pragma once
// DataBasePanelStore: the panel's object store over a CDataBase.

#include "panel/framework/panel_store.h"

class CDataBase;

class DataBasePanelStore : public PanelStore {
public:
    explicit DataBasePanelStore(CDataBase& db) : db_(db) {}

    uint32_t Get(const DbObject& object, uint32_t row = 0) const override;
    DbResult Set(const DbObject& object, uint32_t value, uint32_t flags, uint32_t row = 0) override;
    const char* GetText(const DbObject& object, uint32_t* length, uint32_t row = 0) const override;
    uint32_t ReadText(const DbObject& object, void* out, uint32_t capacity,
                      uint32_t row = 0) const override;
    DbResult SetText(const DbObject& object, const void* text, uint32_t length, uint32_t flags,
                     uint32_t row = 0) override;
    DbResult SetRegisterTime(const DbObject& object, uint32_t value, uint32_t flags) override;

private:
    CDataBase& db_;
};

// The store over the controller's database, the panel's until the wiring hands it another.
PanelStore& ControllerPanelStore();
