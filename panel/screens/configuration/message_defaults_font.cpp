/*
 * Lists the fonts that fit the sign by name and stores the picked font's number in defaultFont.
 * Init rebuilds the list from the font table each time the menu opens. DrawInList looks the stored
 * number back up to show its name.
 */
#include "panel/screens/configuration/message_defaults_font.h"

#include "panel/framework/class_factory.h"
#include "panel/framework/panel_host.h"
#include "panel/link/lcd.h"
#include "render/ntcip_font.h"
#include "store/object_ids.h"

namespace {

const MenuClassDescriptor kMessageDefaultsFontClass{
    CLCD_MessageDefaults_Font::kClassType, 0, 0,
    [](int menuId, uint32_t) -> CMenuItem* { return new CLCD_MessageDefaults_Font(menuId); }};
[[maybe_unused]] const uint32_t kMessageDefaultsFontRegistered =
    class_factory::Register(&kMessageDefaultsFontClass);

// The name of font slot i (0..19), cut to the buffer.
void ReadFontName(uint32_t slot, char* out, uint32_t size) {
    const uint32_t length = CMenuItem::Store().ReadText(dbo::fontName, out, size - 1, slot);
    // ReadText is asked for at most size - 1 characters, and the terminator is clamped there too,
    // so the buffer ends in a null even if a longer length comes back.
    out[length < size - 1 ? length : size - 1] = '\0';
}

}  // namespace

void CLCD_MessageDefaults_Font::Init(PanelHost* manager) {
    CLCD_SimpleMenuBase::Init(manager);
    ClearEntries();
    const uint32_t signHeight = CMenuItem::Store().Get(dbo::vmsSignHeightPixels);
    for (uint32_t i = 0; i < kFonts; ++i) {
        const uint32_t height = CMenuItem::Store().Get(dbo::fontHeight, i);
        const uint32_t number = CMenuItem::Store().Get(dbo::fontNumber, i);
        // defaultFont names a font by its number, as a message's font tag does.
        if (height == 0 || height > signHeight || number == 0) {
            continue;
        }
        // Names are kept per slot in names_ because each entry points at its slot's text for both
        // languages.
        ReadFontName(i, names_[i], kNameSize);
        entries_[i] = SimpleMenuEntry{number, 0, names_[i], names_[i]};
        AddEntry(&entries_[i]);
    }
}

void CLCD_MessageDefaults_Font::OnSelect(PanelHost* /*manager*/, const SimpleMenuEntry* entry) {
    if (entry != nullptr) {
        CMenuItem::Store().Set(dbo::defaultFont, entry->value, kDbNotify);
    }
}

void CLCD_MessageDefaults_Font::DrawInList(PanelHost* /*manager*/, CLCD* device, int row,
                                           int justification) {
    const uint32_t slot = CNTCIPFont::FindSlot(
        CMenuItem::Store().Get(dbo::defaultFont),
        [](uint32_t row) { return CMenuItem::Store().Get(dbo::fontNumber, row); });
    char name[kNameSize] = {};
    // A slot of 20 or more leaves the name empty, so the line prints blank.
    if (slot < kFonts) {
        ReadFontName(slot, name, kNameSize);
    }
    device->PrintLine(row, justification, "%s", name);
}
