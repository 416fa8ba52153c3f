// Random key events into the message editor on a small sign (full or line matrix, its width
// and height from the first two bytes; the second byte's top bit makes the panel French):
// characters (with and without the multi-tap replace), Enter, Ctrl+Enter, Backspace and the
// keypad's Left, Left, Right, Esc and the save screen's resume, keys the editor ignores, and
// scan codes through the keyboard translator in the panel's layout (the Canadian French one on a
// French panel: accents, dead keys, AltGr). Font 1, the one every typed character takes, has no
// glyph above 126 (as the built-in fonts) nor for 'q'. After every key the text is within its
// 1023 bytes and terminated, the project's MULTI parser accepts it, the tables are within their
// bounds, every character of it has a glyph, and its visible characters are those of a
// plain-text model of what was typed and deleted: each typed character, each typed line or page
// break as a new line, each break the editor placed in place of a space as that space; a break
// it placed inside a word is nothing. A refused key (one that does not fit, the pages
// included, or a character without a glyph) leaves the model as it was.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "panel/framework/keyboard_layout.h"
#include "panel/lcd_manager.h"
#include "panel/screens/messages/message_editor.h"
#include "panel/screens/messages/multi_edit_cursor.h"
#include "panel/tests/editor_sign.h"
#include "runtime/debug_print.h"
#include "store/global_database.h"

namespace {

const MenuBuildRow kRows[] = {{CLCD_MessageEditor::kClassType, CLCD_MessageEditor::kMenuId}};

// A visible unit as the model sees it: its character, ' ' for a break the editor placed in
// place of a space, '\n' for a line or page break the user typed, nothing (0) for a break the
// editor placed inside a word.
struct Unit {
    bool character = false;  // a character or a literal bracket
    char model = 0;
    // A break that Ctrl+Enter replaces: a line break, or a page break the editor placed.
    bool givesWay = false;
};

std::vector<Unit> Units(const MessageEditRecord& record) {
    std::string text(record.text, record.textLength);
    MultiEditCursor walk(text.data(), int32_t(text.size()), int32_t(text.size()));
    std::vector<Unit> units;
    while (walk.StepForward() == 1) {
        if (!walk.OnVisible()) {
            continue;
        }
        Unit unit;
        if (!walk.OnTag()) {
            unit.character = true;
            unit.model = walk.text[walk.index];
        } else if (walk.TagIs("NL", false) || walk.TagIs("NP", false)) {
            unit.model = ' ';
        } else if (!walk.TagIs("Nl", false) && !walk.TagIs("Np", false)) {
            unit.model = '\n';
        }
        unit.givesWay =
            walk.TagIs("nl", true) || (walk.TagIs("np", true) && !walk.TagIs("np", false));
        units.push_back(unit);
    }
    return units;
}

std::string Model(const std::vector<Unit>& units) {
    std::string model;
    for (const Unit& unit : units) {
        if (unit.model != 0) {
            model += unit.model;
        }
    }
    return model;
}

// Model characters before visible unit n.
size_t ModelBefore(const std::vector<Unit>& units, size_t n) {
    size_t count = 0;
    for (size_t i = 0; i < n && i < units.size(); ++i) {
        count += units[i].model != 0 ? 1 : 0;
    }
    return count;
}

// The glyphs of font 1 in this target.
bool HasGlyph(uint8_t c) {
    return c < 127 && c != 'q';
}

const MessageEditRecord* g_record = nullptr;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "%s: %.*s\n", what, int(g_record->textLength), g_record->text);
        std::abort();
    }
}

// What a key does to the model of the text, the units before it and the cursor as they were.
// letterRefused: the presses of the keypad letter so far were refused, so a repeated press types
// a new character rather than over the one before.
std::string Expected(const std::string& model, const std::vector<Unit>& before, size_t cursor,
                     KeyEvent event, bool letterRefused) {
    std::string expected = model;
    const size_t at = ModelBefore(before, cursor);
    // The units before and at the cursor.
    const Unit* previous = cursor > 0 && cursor <= before.size() ? &before[cursor - 1] : nullptr;
    const Unit* current = cursor < before.size() ? &before[cursor] : nullptr;
    const uint16_t code = key::Code(event);
    if (key::Deletes(event)) {
        if (previous != nullptr && previous->model != 0) {
            expected.erase(at - 1, 1);
        }
    } else if (code == key::kEnter) {
        // With Ctrl a break at the cursor gives way to the page break.
        if (key::WithCtrl(event) && current != nullptr && current->givesWay &&
            current->model != 0) {
            expected.erase(at, 1);
        }
        expected.insert(at, 1, '\n');
    } else if (code >= 32 && code < 256) {
        const char c = char(code);
        if (!key::Replaces(event) || letterRefused) {
            expected.insert(at, 1, c);
        } else if (previous != nullptr && previous->character) {
            // The character before the cursor is typed over.
            expected[at - 1] = c;
        }
    }
    return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    DebugSetSink([](const char*) {});
    // A full matrix, or (the first byte's top bit) a line matrix of 7-row lines.
    const bool lineMatrix = (data[0] & 0x80) != 0;
    const bool french = (data[1] & 0x80) != 0;
    const panel_test::EditorSignShape shape{30u + data[0] % 128u * 2u, 14u + data[1] % 47u,
                                            lineMatrix ? 5u : 6u};
    panel_test::SetUpEditorSign(shape);
    panel_test::LeaveOutGlyphs(1, 127, 255);
    panel_test::LeaveOutGlyphs(1, 'q', 'q');
    panel_test::SetEditorObject(dbo::vmsCharacterHeightPixels, lineMatrix ? 7 : 0);
    panel_test::MultiCheck multi(shape);
    PanelManagerHooks hooks;
    hooks.language = [french] { return french ? 2u : 1u; };
    CLCD_Manager manager(CLCD_Manager::kSecondId, hooks, kRows);
    manager.ApplyLogin(3);
    manager.GotoMenu(CLCD_MessageEditor::kMenuId, nullptr);
    auto* editor = dynamic_cast<CLCD_MessageEditor*>(manager.CurrentScreen());
    const MessageEditRecord& record = manager.editRecord;
    g_record = &record;
    Check(editor != nullptr, "no editor");
    CKeyboardLayout keyboard;
    keyboard.SetLayout(french ? CKeyboardLayout::kFrca : CKeyboardLayout::kEnus);
    std::string model;
    bool letterRefused = false;
    const auto press = [&](KeyEvent event) {
        const std::vector<Unit> before = Units(record);
        const uint32_t refused = editor->Refused();
        std::string expected =
            Expected(model, before, editor->CursorPosition(), event, letterRefused);
        if (CMenuItem* current = manager.CurrentScreen()) {
            current->HandleKey(&manager, &event);
        }
        if (manager.CurrentScreen() != editor) {
            manager.GotoMenu(CLCD_MessageEditor::kMenuId, manager.CurrentScreen(), true);
        }
        editor->Draw(&manager, &manager.Device(), 2);

        const std::string text(record.text, record.textLength);
        Check(record.textLength <= uint32_t(CLCD_MessageEditor::kTextCapacity), "length");
        Check(record.text[record.textLength] == '\0', "terminator");
        const MultiParseResult valid = multi.Validate(text);
        Check(valid == kMultiOk, valid == kMultiTextTooBig ? "MULTI: too big" : "MULTI");
        Check(editor->LineCount() >= 1 && editor->LineCount() <= CLCD_MessageEditor::kMaxLines,
              "lines");
        Check(editor->PageCount() >= 1 && editor->PageCount() <= CLCD_MessageEditor::kMaxPages,
              "pages");
        Check(editor->CursorPosition() <= editor->UnitCount(), "cursor");
        Check(editor->MissingGlyphs() == 0, "a character without a glyph");
        const std::string kept = Model(Units(record));
        for (const char c : kept) {
            Check(c == '\n' || HasGlyph(uint8_t(c)), "a character without a glyph kept");
        }
        const uint16_t code = key::Code(event);
        const bool typed = !key::Deletes(event) && code >= 32 && code < 256;
        const bool replaced = key::Replaces(event) && !letterRefused;
        letterRefused = typed && !replaced && editor->Refused() != refused;
        if (editor->Refused() != refused) {
            expected = model;
        }
        Check(kept == expected, "model");
        model = kept;
    };
    for (size_t i = 2; i + 1 < size; i += 2) {
        const uint8_t kind = data[i];
        const uint8_t value = data[i + 1];
        switch (kind % 16) {
            case 7: {
                // A scan code through the keyboard translator; the events it gives, in turn.
                keyboard.ProcessScanCode(value);
                KeyEvent event = 0;
                while (keyboard.PopKey(&event) == 1) {
                    press(event);
                }
                break;
            }
            case 8:
                press(key::Make(key::kEnter));
                break;
            case 9:
                press(key::Make(key::kEnter, key::kCtrlFlag));
                break;
            case 10:
                press(key::Make(key::kBackspace));
                break;
            case 11:
                press(key::Make(key::kLeft, key::kKeypadFlag));
                break;
            case 12:
                press(key::Make(key::kLeft));
                break;
            case 13:
                press(key::Make(key::kRight));
                break;
            case 14:
                press(key::Make(value % 2 == 0 ? key::kEscape : key::kResume));
                break;
            case 15: {
                // Control codes other than the editing ones, function keys and other arrows.
                const uint16_t code =
                    value % 2 == 0 ? uint16_t(value / 8) : uint16_t(0x100 + value);
                const bool edits = code == key::kBackspace || code == key::kEnter ||
                                   code == key::kEscape || code == key::kLeft ||
                                   code == key::kRight || code == key::kResume;
                press(key::Make(edits ? uint16_t(0) : code));
                break;
            }
            default: {
                const uint8_t c = value < 32 ? uint8_t(value + 32) : value;
                const bool replace = (kind & 0x10) != 0;
                press(key::Make(c, replace ? key::kReplaceFlag : 0));
                break;
            }
        }
    }
    DebugSetSink(nullptr);
    return 0;
}
