#pragma once
// Stands in for the renderer's import of the built-in fonts (installed through the default
// hooks while a test runs): slots 0 and 1 get their names and a height of 14.

#include "database/factory_defaults.h"
#include "render/font_table.h"
#include "store/data_base.h"

class FakeDefaultFonts {
public:
    FakeDefaultFonts() {
        runs() = 0;
        DefaultHooks hooks = db_default_hooks();
        hooks.defaultFonts = &Import;
        db_set_default_hooks(hooks);
    }
    ~FakeDefaultFonts() { db_set_default_hooks({}); }
    FakeDefaultFonts(const FakeDefaultFonts&) = delete;
    FakeDefaultFonts& operator=(const FakeDefaultFonts&) = delete;

    // Imports since construction.
    static int& runs() {
        static int count = 0;
        return count;
    }

private:
    static void Import(CDataBase& db) {
        ++runs();
        constexpr const char* kNames[] = {"14X10_FHWA_TYPE_E.FNT", "14X10_NARROW.FNT"};
        for (uint32_t slot : {0u, 1u}) {
            db.Set(dbo::fontNumber, slot + 1, kDbNotify, slot);
            db.Set(dbo::fontHeight, 14, kDbNotify, slot);
            db.Set(dbo::characterWidth, 5 + slot, kDbNotify, font_table::CharacterRow(slot, 'A'));
            db.SetText(dbo::fontName, kNames[slot],
                       static_cast<uint32_t>(std::char_traits<char>::length(kNames[slot])),
                       kDbNotify, slot);
        }
    }
};
