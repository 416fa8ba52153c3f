// The message editor: the walk over MULTI units, the layout of typed text on a fixture sign
// (word wrap, page breaks by line count and by height, the page limit, the character-matrix
// rules), deletion, tidying, the font rules, the limits of the text and its tables, and the
// screen at the simulated panel (keypad multi-tap, PS/2 keyboard in both layouts, the view).
#include "panel/screens/messages/message_editor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "panel/lcd_manager.h"
#include "panel/screens/messages/multi_edit_cursor.h"
#include "panel/tests/editor_sign.h"
#include "panel/tests/panel_tree_board.h"
#include "render/font_import.h"
#include "store/global_database.h"

namespace message_editor_test {
namespace {

namespace {

using panel_test::EditorSignShape;
using panel_test::MultiCheck;
using panel_test::PanelTreeBoard;

constexpr const char* kFresh = "[pt20o0][jp3][jl3][fo1]";

// MultiEditCursor

struct Walked {
    int32_t index;
    int32_t visible;
    bool visibleTag;
};

std::vector<Walked> WalkForward(std::string text) {
    MultiEditCursor cursor(text.data(), int32_t(text.size()), int32_t(text.size()));
    std::vector<Walked> seen;
    while (cursor.StepForward() == 1) {
        seen.push_back({cursor.index, cursor.visible, cursor.IsVisibleTag()});
    }
    seen.push_back({cursor.index, cursor.visible, false});
    return seen;
}

TEST(MultiEditCursorTest, StepsOverCharactersBracketPairsAndTags) {
    const struct {
        const char* text;
        std::vector<int32_t> indexes;
        std::vector<int32_t> visible;
    } cases[] = {
        // Invisible tags keep the count of the visible unit before them; the end counts once.
        {"[fo1]AB", {0, 5, 6, 7}, {-1, 0, 1, 2}},
        {"A[[B]]", {0, 1, 3, 4, 6}, {0, 1, 2, 3, 4}},
        {"A[nl]B[NP]", {0, 1, 5, 6, 10}, {0, 1, 2, 3, 4}},
        {"[hc41][f1][ms47,g,3][jl2]", {0, 6, 10, 20, 25}, {0, 1, 2, 2, 3}},
        // A tag without its "]" runs to the end.
        {"AB[fo", {0, 1, 2, 5}, {0, 1, 1, 2}},
        {"", {0}, {0}},
    };
    for (const auto& c : cases) {
        std::vector<int32_t> indexes;
        std::vector<int32_t> visible;
        for (const Walked& w : WalkForward(c.text)) {
            indexes.push_back(w.index);
            visible.push_back(w.visible);
        }
        EXPECT_EQ(indexes, c.indexes) << c.text;
        EXPECT_EQ(visible, c.visible) << c.text;
    }
}

TEST(MultiEditCursorTest, StepsBackToWhereItCameFrom) {
    std::string text = "[fo1]A]][[nl]x[jl2]";
    MultiEditCursor cursor(text.data(), int32_t(text.size()), int32_t(text.size()));
    std::vector<std::pair<int32_t, int32_t>> forward;
    while (cursor.StepForward() == 1) {
        forward.push_back({cursor.index, cursor.visible});
    }
    std::vector<std::pair<int32_t, int32_t>> back;
    while (cursor.StepBack() == 1) {
        back.insert(back.begin(), {cursor.index, cursor.visible});
    }
    EXPECT_EQ(back, forward);
    EXPECT_EQ(cursor.index, -1);
    EXPECT_EQ(cursor.visible, -1);
}

TEST(MultiEditCursorTest, EditsWithinTheBufferAndReadsBoundedNumbers) {
    char buffer[12] = "A[fo12]B";
    MultiEditCursor cursor(buffer, 8, 10);
    cursor.StepForward();
    cursor.StepForward();
    ASSERT_TRUE(cursor.TagIs("FO", true));
    EXPECT_FALSE(cursor.TagIs("FO", false));
    EXPECT_EQ(cursor.ReadNumber(3, 3), 12);
    EXPECT_EQ(cursor.ReadNumber(3, 1), 1);
    EXPECT_EQ(cursor.ReadNumber(1, 3), -1);
    // Two bytes fit, three do not: the text is left whole.
    EXPECT_EQ(cursor.Insert("xyz", 3), 0);
    EXPECT_EQ(cursor.Insert("xy", 2), 1);
    EXPECT_STREQ(buffer, "Axy[fo12]B");
    EXPECT_EQ(cursor.Delete(10), 0);
    cursor.index = 3;
    EXPECT_EQ(cursor.DeleteTag(), 1);
    EXPECT_STREQ(buffer, "AxyB");
    EXPECT_EQ(cursor.DeleteTag(), 0);
    EXPECT_EQ(cursor.Delete(1), 1);
    EXPECT_STREQ(buffer, "Axy");
}

// The editor on its own manager (the program's menu tree), keys given straight to it.

class EditorDesk {
public:
    explicit EditorDesk(EditorSignShape shape = {}, uint32_t language = 0) {
        std::destroy_at(&g_DataBase);
        std::construct_at(&g_DataBase);
        panel_test::SetUpEditorSign(shape);
        PanelManagerHooks hooks;
        hooks.language = [language] { return language; };
        manager_ = std::make_unique<CLCD_Manager>(CLCD_Manager::kSecondId, hooks);
        manager_->ApplyLogin(3);
        manager_->GotoMenu(CLCD_MessageEditor::kMenuId, manager_->FindMenu(21));
        editor_ = dynamic_cast<CLCD_MessageEditor*>(manager_->CurrentScreen());
    }

    CLCD_Manager& M() { return *manager_; }
    CLCD_MessageEditor& E() { return *editor_; }
    void Key(uint16_t code, uint16_t flags = 0) {
        KeyEvent event = key::Make(code, flags);
        manager_->CurrentScreen()->HandleKey(manager_.get(), &event);
    }
    // Characters; '\n' Enter, '^' Ctrl+Enter, '<' Backspace, '{' Left, '}' Right.
    void Type(const std::string& keys) {
        for (char c : keys) {
            switch (c) {
                case '\n':
                    Key(key::kEnter);
                    break;
                case '^':
                    Key(key::kEnter, key::kCtrlFlag);
                    break;
                case '<':
                    Key(key::kBackspace);
                    break;
                case '{':
                    Key(key::kLeft);
                    break;
                case '}':
                    Key(key::kRight);
                    break;
                default:
                    Key(uint8_t(c));
                    break;
            }
        }
    }
    std::string Text() const {
        return std::string(manager_->editRecord.text, manager_->editRecord.textLength);
    }
    // A text of one's own, laid out as the save screen's resume key does.
    void Load(const std::string& text) {
        std::snprintf(manager_->editRecord.text, MessageEditRecord::kTextCapacity, "%s",
                      text.c_str());
        manager_->editRecord.textLength = uint32_t(text.size());
        Key(key::kResume);
    }

private:
    std::unique_ptr<CLCD_Manager> manager_;
    CLCD_MessageEditor* editor_ = nullptr;
};

TEST(MessageEditorTest, StartsAFreshTextFromTheMessageDefaults) {
    for (const uint32_t language : {0u, 2u}) {
        EditorDesk desk({}, language);
        EXPECT_EQ(desk.Text(), kFresh);
        EXPECT_STREQ(desk.M().editRecord.owner, language == 2 ? "EDITEUR LOCAL" : "LOCAL EDITOR");
        EXPECT_EQ(desk.M().editRecord.runTimePriority, 190);
        EXPECT_EQ(desk.E().PageCount(), 1);
        EXPECT_EQ(desk.E().State().page, 1);
        EXPECT_EQ(desk.E().CursorPosition(), 0);
    }
    // Other defaults give other tags.
    std::destroy_at(&g_DataBase);
    std::construct_at(&g_DataBase);
    EditorDesk desk;
    panel_test::SetEditorObject(dbo::defaultFont, 2);
    panel_test::SetEditorObject(dbo::defaultJustificationLine, 2);
    panel_test::SetEditorObject(dbo::defaultPageOnTime, 35);
    panel_test::SetEditorObject(dbo::defaultPageOffTime, 5);
    desk.E().Init(&desk.M());
    EXPECT_EQ(desk.Text(), "[pt35o5][jp3][jl2][fo2]");
}

struct LayoutCase {
    const char* name;
    EditorSignShape shape;
    const char* keys;
    const char* text;  // after the fresh tags
    int pages;
};

TEST(MessageEditorTest, LaysTypedTextOutOnTheSign) {
    const LayoutCase cases[] = {
        {"fits on one line", {}, "HELLO", "HELLO", 1},
        // HELLO is 29 pixels, the space 3 and WORLD 31: the word moves whole.
        {"a word that no longer fits moves", {}, "HELLO WORLD", "HELLO[NL]WORLD", 1},
        {"a word longer than the line breaks where it overflows",
         {},
         "ABCDEFGHIJKL",
         "ABCDEFGHIJ[Nl]KL",
         1},
        // The automatic break is a space again once the words fit.
        {"breaks follow an edit in the middle", {}, "HELLO WORLD{{{{{{<<<<<<", " WORLD", 1},
        {"a fourth line starts a page",
         {},
         "AAAAAAAAAABBBBBBBBBBCCCCCCCCCCD",
         "AAAAAAAAAA[Nl]BBBBBBBBBB[Nl]CCCCCCCCCC[Np]D",
         2},
        {"Enter ends lines, the third one's ends the page",
         {},
         "A\nB\nC\nD",
         "A[nl]B[nl]C[np]D",
         2},
        {"a line past the sign's height starts a page", {60, 20}, "A\nB\nC", "A[nl]B[np]C", 2},
        // Two lines of 7 rows and the font's 2 between them do not fit 15 rows.
        {"a line the editor broke is spaced as the renderer spaces it",
         {60, 15},
         "AAAAAAAAAAB",
         "AAAAAAAAAA[Np]B",
         2},
        {"Ctrl+Enter starts a page", {}, "A^B", "A[np]B", 2},
        // Re-flowed by an edit before them, the editor's breaks go or move; no space is added.
        {"a break inside a word moves with the word",
         {},
         "ABCDEFGHIJKL{{{{{{{{{{{{X",
         "AXBCDEFGHI[Nl]JKL",
         1},
        {"a kept line break pushed to a new page stays a line break",
         {},
         "A\nB\nC{{{{{\n{{^<",
         "A[nl]B[nl]C",
         1},
        {"Ctrl+Enter on a line break makes it a page break", {}, "A\nB{{^", "A[np]B", 2},
        {"a bracket is stored doubled", {}, "[A]", "[[A]]", 1},
        {"Backspace takes a doubled bracket whole", {}, "A[<", "A", 1},
        {"Backspace takes a line break", {}, "A\n<B", "AB", 1},
        {"Backspace at the start does nothing", {}, "<", "", 1},
        {"the function keys and other arrows do nothing", {}, "AB", "AB", 1},
        // The seventh page's break goes at once; what follows stays on the sixth.
        {"text past the sixth page goes", {}, "A^B^C^D^E^F^G", "A[np]B[np]C[np]D[np]E[np]FG", 6},
        {"a wrapped seventh page goes",
         {},
         "A^B^C^D^E^F\nG\nHHHHHHHHHHI",
         "A[np]B[np]C[np]D[np]E[np]F[nl]G[nl]HHHHHHHHHH",
         6},
        {"an Enter that would push a letter past the sixth page is refused",
         {},
         "A^B^C^D^E^F\nG\nHI{\n",
         "A[np]B[np]C[np]D[np]E[np]F[nl]G[nl]HI",
         6},
        {"a 300-pixel sign lays out beyond 255 pixels",
         {300, 27},
         "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAB",
         "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA[Nl]B",
         1},
    };
    for (const LayoutCase& c : cases) {
        EditorDesk desk(c.shape);
        MultiCheck check(c.shape);
        desk.Type(c.keys);
        if (std::string(c.name).find("function keys") != std::string::npos) {
            for (uint16_t k : {key::kUp, key::kDown, key::kF2, key::kHome, uint16_t(7)}) {
                desk.Key(k);
            }
        }
        EXPECT_EQ(desk.Text(), std::string(kFresh) + c.text) << c.name;
        EXPECT_EQ(desk.E().PageCount(), c.pages) << c.name;
        EXPECT_EQ(check.Validate(desk.Text()), kMultiOk) << c.name << ": " << desk.Text();
    }
}

TEST(MessageEditorTest, KeepsTheCursorAndTheViewOnItsLineAndPage) {
    EditorDesk desk;
    desk.Type("AB CD^EF");
    EXPECT_EQ(desk.E().CursorPosition(), 8);
    EXPECT_EQ(desk.E().State().page, 2);
    // Left back over the page break to the first page, Right forward again; never past the end.
    desk.Type("{{{");
    EXPECT_EQ(desk.E().CursorPosition(), 5);
    EXPECT_EQ(desk.E().State().page, 1);
    desk.Type("}}}}}}");
    EXPECT_EQ(desk.E().CursorPosition(), 8);
    EXPECT_EQ(desk.E().State().page, 2);
    // Typing in the middle of the first page: the cursor follows what was typed.
    desk.Type("{{{{{X");
    EXPECT_EQ(desk.Text(), std::string(kFresh) + "AB XCD[np]EF");
    EXPECT_EQ(desk.E().CursorPosition(), 4);
    EXPECT_EQ(desk.E().State().page, 1);
    // Centred: the line is 5 x 5 + 3 + 5 = 33 wide on 60, so it starts at 13; the cursor stands
    // where "AB X" ends.
    EXPECT_EQ(desk.E().Line(0).width, 33);
    EXPECT_EQ(desk.E().SignCursorX(), 13 + 5 + 1 + 5 + 1 + 3 + 1 + 5);
    // One line of 7 in the middle of 27 rows.
    EXPECT_EQ(desk.E().SignCursorY(), 10);
}

TEST(MessageEditorTest, DeletingAPageBreakTakesThePageTagsAfterIt) {
    EditorDesk desk;
    MultiCheck check;
    desk.Load(std::string(kFresh) + "AB[np][pt30o0][jp2][jl2]CD");
    EXPECT_EQ(desk.E().PageCount(), 2);
    desk.Type("}}}<");
    EXPECT_EQ(desk.Text(), std::string(kFresh) + "ABCD");
    EXPECT_EQ(desk.E().CursorPosition(), 2);
    EXPECT_EQ(desk.E().PageCount(), 1);
    EXPECT_EQ(check.Validate(desk.Text()), kMultiOk);
}

TEST(MessageEditorTest, EscTidiesTheTextAndOpensTheSaveScreen) {
    const struct {
        const char* loaded;
        const char* tidied;
    } cases[] = {
        {"AB[fo2]", "AB"},
        {"A[fo2][fo1]B", "AB"},
        {"A[fo2]B[fo2]C[jl2]", "A[fo2]BC"},
        {"A[nl][jl2]", "A[nl]"},
    };
    for (const auto& c : cases) {
        EditorDesk desk;
        desk.Load(std::string(kFresh) + c.loaded);
        desk.Key(key::kEscape);
        EXPECT_EQ(desk.Text(), std::string(kFresh) + c.tidied) << c.loaded;
        EXPECT_EQ(desk.M().CurrentScreen()->menuId, CLCD_MessageEditor::kSaveScreenId);
    }
}

TEST(MessageEditorTest, TypesInTheFontAtTheCursor) {
    const struct {
        const char* loaded;
        const char* keys;
        const char* text;
    } cases[] = {
        // A font tag ending the text goes and comes back before the character.
        {"[fo1]AB[fo2]", "}}}C", "[fo1]AB[fo2]C"},
        {"[fo1]A[fo2]BC", "}}}{X", "[fo1]A[fo2]BXC"},
        // Between a character and the next one's font tag the tag is in effect.
        {"[fo1]A[fo2]BC", "}X", "[fo1]A[fo2]XBC"},
        // Without a font tag before the insertion point one is written.
        {"AB", "Z", "[fo1]ZAB"},
    };
    for (const auto& c : cases) {
        EditorDesk desk;
        MultiCheck check;
        desk.Load(c.loaded);
        desk.Type(c.keys);
        EXPECT_EQ(desk.Text(), c.text) << c.loaded << " " << c.keys;
        EXPECT_EQ(check.Validate(desk.Text()), kMultiOk) << desk.Text();
    }
}

TEST(MessageEditorTest, MultiTapReplacesTheLastCharacterTyped) {
    EditorDesk desk;
    desk.Type("AB");
    desk.Key('C', key::kReplaceFlag);
    EXPECT_EQ(desk.Text(), std::string(kFresh) + "AC");
    desk.Key('[', key::kReplaceFlag);
    EXPECT_EQ(desk.Text(), std::string(kFresh) + "A[[");
    desk.Key('D', key::kReplaceFlag);
    EXPECT_EQ(desk.Text(), std::string(kFresh) + "AD");
    EXPECT_EQ(desk.E().CursorPosition(), 2);
    // Nothing before the cursor, or a line break before it: nothing happens.
    desk.Type("\n");
    desk.Key('E', key::kReplaceFlag);
    EXPECT_EQ(desk.Text(), std::string(kFresh) + "AD[nl]");
    EditorDesk fresh;
    fresh.Key('E', key::kReplaceFlag);
    EXPECT_EQ(fresh.Text(), kFresh);
}

// However the text came to be empty, what is typed next is saved with the fresh text's tags,
// not with the font tag alone.
TEST(MessageEditorTest, TypingIntoAnEmptiedTextStartsFromTheDefaultTags) {
    struct Case {
        const char* name;
        std::function<void(EditorDesk&)> empty;
        const char* keys;
        const char* text;  // after the fresh tags
    };
    const Case cases[] = {
        // The keypad's 2 and its Left; then its 3 and a second 3 typing D over it.
        {"the keypad's Left after one character",
         [](EditorDesk& d) {
             d.Key('2', key::kKeypadFlag);
             d.Key(key::kLeft, key::kKeypadFlag);
             d.Key('3', key::kKeypadFlag);
             d.Key('D', key::kReplaceFlag);
         },
         "", "D"},
        {"Backspace over two lines", [](EditorDesk& d) { d.Type("AB\nC<<<<"); }, "D", "D"},
        {"Enter first into a cleared text", [](EditorDesk& d) { d.Type("A<"); }, "\nD", "[nl]D"},
        // Esc on a fresh text tidies every tag away; the save screen's 4 goes back to it.
        {"Esc's tidying, then back to the editor",
         [](EditorDesk& d) {
             d.Key(key::kEscape);
             EXPECT_EQ(d.Text(), "");
             d.Key('4');
             EXPECT_EQ(d.M().CurrentScreen()->menuId, CLCD_MessageEditor::kMenuId);
             EXPECT_EQ(d.Text(), "");
         },
         "D", "D"},
    };
    for (const Case& c : cases) {
        EditorDesk desk;
        MultiCheck check;
        c.empty(desk);
        desk.Type(c.keys);
        EXPECT_EQ(desk.Text(), std::string(kFresh) + c.text) << c.name;
        EXPECT_EQ(desk.E().CursorPosition(), desk.E().UnitCount()) << c.name;
        EXPECT_EQ(check.Validate(desk.Text()), kMultiOk) << c.name;
    }
    // The replace flag on an emptied text types over nothing.
    EditorDesk desk;
    desk.Type("A<");
    desk.Key('E', key::kReplaceFlag);
    EXPECT_EQ(desk.Text(), kFresh);
}

TEST(MessageEditorTest, CountsAHexCharacterAsOne) {
    EditorDesk desk;
    desk.Load("[fo1]A[hc42]C[hc1FFFF]");
    EXPECT_EQ(desk.E().UnitCount(), 4);
    EXPECT_EQ(desk.E().Line(0).width, 5 + 1 + 5 + 1 + 5);
    EXPECT_EQ(desk.E().XPosition(2), 11);
}

TEST(MessageEditorTest, CharacterMatrixSignUsesFontOneAndCellRows) {
    // 60 x 27 becomes 72 x 33: twelve 5-pixel characters a line with 1 between them.
    EditorDesk desk({60, 27, 4});
    EXPECT_EQ(desk.E().Kind(), CLCD_MessageEditor::kCharacterMatrix);
    EXPECT_EQ(desk.E().SignWidth(), 72);
    EXPECT_EQ(desk.E().SignHeight(), 33);
    desk.Load(std::string(kFresh) + "[fo2]ABCDEFGHIJKLM");
    EXPECT_EQ(desk.Text(), std::string(kFresh) + "[fo2]ABCDEFGHIJKL[Nl]M");
    EXPECT_EQ(desk.E().Line(0).font, 1);
    EXPECT_EQ(desk.E().Line(0).height, 7);
    // A line the editor broke is spaced as one broken with Enter.
    EXPECT_EQ(desk.E().Line(0).spacingBelow, 2);
    desk.Type("}}}}}}}}}}}}}}\nN^O\nP");
    EXPECT_EQ(desk.E().Line(1).spacingBelow, 2);
    EXPECT_EQ(desk.E().PageCount(), 2);
    // Page tops on a cell row: 9 rows a cell, the first lit row 1.
    for (uint32_t i = 0; i < desk.E().LineCount(); ++i) {
        if (i == 0 || desk.E().Line(i).page != desk.E().Line(i - 1).page) {
            EXPECT_EQ(desk.E().Line(i).top % 9, 1) << i;
        }
    }
}

TEST(MessageEditorTest, LaysOutLinesWiderThan255Pixels) {
    EditorDesk desk({300, 27});
    desk.Type(std::string(50, 'A'));
    EXPECT_EQ(desk.E().LineCount(), 1u);
    EXPECT_EQ(desk.E().Line(0).width, 299);
    // Each character stands where the one before ends.
    EXPECT_EQ(desk.E().XPosition(49), 293);
    EXPECT_EQ(desk.E().XPosition(50), 299);
    desk.Type("<");
    EXPECT_EQ(desk.E().Line(0).width, 293);
}

TEST(MessageEditorTest, RefusesAKeyThatWouldNotFit) {
    const struct {
        const char* name;
        EditorSignShape shape;
        char typed;
        size_t keys;
    } cases[] = {
        // Doubled brackets fill the 1023 bytes before the 514 positions.
        {"text", {496, 60}, '[', 600},
        // One-pixel characters fill the 514 positions first.
        {"positions", {496, 60}, '.', 600},
        // Three lines of ten a page: the 181st character would start a seventh page.
        {"pages", {}, 'A', 600},
    };
    for (const auto& c : cases) {
        EditorDesk desk(c.shape);
        MultiCheck check(c.shape);
        std::string before;
        for (size_t i = 0; i < c.keys && desk.E().Refused() == 0; ++i) {
            before = desk.Text();
            desk.Key(uint8_t(c.typed));
        }
        ASSERT_GT(desk.E().Refused(), 0u) << c.name;
        EXPECT_EQ(desk.Text(), before) << c.name;
        EXPECT_LE(desk.Text().size(), size_t(CLCD_MessageEditor::kTextCapacity)) << c.name;
        EXPECT_EQ(check.Validate(desk.Text()), kMultiOk) << c.name;
        // Deleting makes room again.
        desk.Type("<<");
        desk.Key(uint8_t(c.typed));
        EXPECT_EQ(desk.E().Refused(), 1u) << c.name;
    }
}

// A character the font at the cursor has no glyph for would show as nothing on the sign: it is
// refused as a key that does not fit is, and row 7 says why until the next key.
TEST(MessageEditorTest, RefusesACharacterTheFontAtTheCursorHasNoGlyphFor) {
    struct Case {
        const char* name;
        EditorSignShape shape;
        const char* loaded;  // laid out, the cursor at its end; then the keys
        const char* keys;
        uint8_t typed;
        uint16_t flags;
        bool refused;
        const char* text;  // after the typed character
    };
    // Font 1 as the built-in fonts: nothing above 126. Font 2 has the Latin-1 letters.
    const Case cases[] = {
        {"font 1 lacks it", {}, "[fo1]AB", "", 0xC9, 0, true, "[fo1]AB"},
        {"in the middle", {}, "[fo1]AB", "{", 0xE9, 0, true, "[fo1]AB"},
        {"a character font 1 has", {}, "[fo1]AB", "", 'C', 0, false, "[fo1]ABC"},
        {"font 2 at the cursor has it", {}, "[fo1]A[fo2]B", "", 0xC9, 0, false, "[fo1]A[fo2]B\xC9"},
        {"font 1 at the cursor again", {}, "[fo1]AB[fo2]C", "{{", 0xC9, 0, true, "[fo1]AB[fo2]C"},
        // A character-matrix sign draws everything in font 1.
        {"a character matrix: font 1", {60, 27, 4}, "[fo2]AB", "", 0xC9, 0, true, "[fo2]AB"},
        // The keypad's repeated press types over the last character, in its font.
        {"typed over", {}, "[fo1]AB", "", 0xC1, key::kReplaceFlag, true, "[fo1]AB"},
    };
    for (const Case& c : cases) {
        EditorDesk desk(c.shape);
        panel_test::LeaveOutGlyphs(1, 127, 255);
        desk.Load(c.loaded);
        desk.Type(std::string(8, '}') + c.keys);
        ASSERT_EQ(desk.E().MissingGlyphs(), 0u) << c.name;
        const uint16_t cursor = desk.E().CursorPosition();
        desk.Key(c.typed, c.flags);
        EXPECT_EQ(desk.Text(), c.text) << c.name;
        EXPECT_EQ(desk.E().Refused(), c.refused ? 1u : 0u) << c.name;
        EXPECT_EQ(desk.E().NoGlyphShown(), c.refused) << c.name;
        EXPECT_EQ(desk.E().MissingGlyphs(), 0u) << c.name;
        if (c.refused) {
            EXPECT_EQ(desk.E().CursorPosition(), cursor) << c.name;
            // The next key goes on as before, and the panel's text goes.
            desk.Key('Z');
            EXPECT_FALSE(desk.E().NoGlyphShown()) << c.name;
            EXPECT_EQ(desk.E().Refused(), 1u) << c.name;
        }
    }
}

// The screen at the simulated panel.

class EditorPanel {
public:
    // fonts: changes to the fixture's font table, made before the editor opens.
    explicit EditorPanel(uint32_t language = 0, const std::function<void()>& fonts = {})
        : panel(language) {
        panel_test::SetUpEditorSign();
        if (fonts) {
            fonts();
        }
        // A free changeable message for the new text.
        panel_test::SetEditorObject(dbo::dmsMessageStatus, message_status::kNotUsed, 0);
        panel.LogIn(3);
        panel.Press({"1", "4"});  // message control, create message
    }
    CLCD_MessageEditor* Editor() {
        return dynamic_cast<CLCD_MessageEditor*>(panel.M().CurrentScreen());
    }
    std::string Text() {
        const MessageEditRecord& record = panel.M().editRecord;
        return std::string(record.text, record.textLength);
    }
    // A text of one's own, laid out as the save screen's resume key does; the cursor moved to
    // its end with the keyboard's Right.
    void Load(const std::string& text) {
        panel.Board().OnThread([&] {
            MessageEditRecord& record = panel.M().editRecord;
            std::snprintf(record.text, MessageEditRecord::kTextCapacity, "%s", text.c_str());
            record.textLength = uint32_t(text.size());
            KeyEvent resume = key::Make(key::kResume);
            panel.M().CurrentScreen()->HandleKey(&panel.M(), &resume);
        });
        panel.Board().Pass();
        while (Editor() != nullptr && Editor()->CursorPosition() < Editor()->UnitCount()) {
            panel.Key("Right");
        }
    }
    PanelTreeBoard panel;
};

TEST(MessageEditorPanelTest, ShowsThePageBeingEdited) {
    EditorPanel editor;
    PanelTreeBoard& panel = editor.panel;
    ASSERT_EQ(panel.Current(), CLCD_MessageEditor::kMenuId);
    EXPECT_EQ(panel.Rows(),
              (std::vector<std::string>{"CREATE MESSAGE", "PAGE: 1/1", "", "", "", "", "",
                                        "PRESS CANCEL FOR MESSAGE SAVE OPTIONS"}));
    panel.Type("BRIDGE CLOSED");
    panel.Key("ctrl+Enter");
    // The keypad: 2 2 gives A, 4 4 4 gives H.
    panel.Press({"2", "2", "4", "4", "4", "3", "3", "3", "2", "2", "3", "3"});
    CLCD_Manager& m = panel.M();
    EXPECT_EQ(std::string(m.editRecord.text, m.editRecord.textLength),
              std::string(kFresh) + "BRIDGE[NL]CLOSED[np]AHEAD");
    EXPECT_EQ(panel.Row(2), "PAGE: 2/2");
    EXPECT_EQ(panel.RawRow(3), "AHEAD" + std::string(35, ' '));
    EXPECT_TRUE(m.EditCursorShown());
    EXPECT_EQ(m.EditCursorRow(), 3);
    EXPECT_EQ(m.EditCursorColumn(), 6);
    panel.Key("Left");
    panel.Key("Left");
    panel.Key("Left");
    panel.Key("Left");
    panel.Key("Left");
    panel.Key("Left");
    EXPECT_EQ(panel.Row(2), "PAGE: 1/2");
    EXPECT_EQ(panel.Row(3), "BRIDGE");
    EXPECT_EQ(panel.Row(4), "CLOSED");
    EXPECT_EQ(m.EditCursorRow(), 4);
    // Esc to the save screen, and back with its resume: the text and the cursor are kept.
    panel.Key("Esc");
    EXPECT_EQ(panel.Current(), CLCD_MessageEditor::kSaveScreenId);
    EXPECT_EQ(m.editRecord.messageNumber, 1);
    EXPECT_EQ(panel.Row(2), "1) SAVE IN 1");
    panel.Press({"4"});  // go back
    EXPECT_EQ(panel.Current(), CLCD_MessageEditor::kMenuId);
    EXPECT_EQ(panel.Row(2), "PAGE: 1/2");
    EXPECT_EQ(std::string(m.editRecord.text, m.editRecord.textLength),
              std::string(kFresh) + "BRIDGE[NL]CLOSED[np]AHEAD");
}

TEST(MessageEditorPanelTest, TakesFrenchAccentsAsWindows1252) {
    EditorPanel editor(2);
    PanelTreeBoard& panel = editor.panel;
    ASSERT_EQ(panel.Current(), CLCD_MessageEditor::kMenuId);
    EXPECT_EQ(panel.Row(1), "CREATION DE MESSAGE");
    EXPECT_STREQ(panel.M().editRecord.owner, "EDITEUR LOCAL");
    panel.Do("layout fr");
    // é has a key of its own, è comes through the grave dead key.
    panel.Do("type \xC3\xA9T\xC3\xA8");
    const MessageEditRecord& record = panel.M().editRecord;
    EXPECT_EQ(std::string(record.text, record.textLength), std::string(kFresh) + "\xE9T\xE8");
    EXPECT_EQ(panel.Row(3), "\xC3\xA9T\xC3\xA8");
}

// The French keyboard types letters the built-in fonts lack: each is refused on the spot, with
// the reason on row 7, so that what is saved is what the sign shows.
TEST(MessageEditorPanelTest, RefusesAFrenchLetterTheFontLacks) {
    EditorPanel editor(2);
    PanelTreeBoard& panel = editor.panel;
    ASSERT_EQ(panel.Current(), CLCD_MessageEditor::kMenuId);
    panel_test::LeaveOutGlyphs(1, 127, 255);
    panel.Do("layout fr");
    panel.Do("type \xC3\x89T\xC3\x89");  // ÉTÉ
    const MessageEditRecord& record = panel.M().editRecord;
    EXPECT_EQ(std::string(record.text, record.textLength), std::string(kFresh) + "T");
    EXPECT_EQ(panel.Row(3), "T");
    EXPECT_EQ(panel.Row(7), "CARACTERE ABSENT DE LA POLICE");
    EXPECT_LE(std::string(CLCD_MessageEditor::NoGlyphText(true)).size(), 40u);
    EXPECT_LE(std::string(CLCD_MessageEditor::NoGlyphText(false)).size(), 40u);
    panel.Do("type E");
    EXPECT_EQ(std::string(record.text, record.textLength), std::string(kFresh) + "TE");
    EXPECT_EQ(panel.Row(7), "");
    EXPECT_EQ(panel.Row(8), "PRESS CANCEL FOR MESSAGE SAVE OPTIONS");
}

// Any character a font lacks, on the English panel too: a font without '/'.
TEST(MessageEditorPanelTest, SaysInEnglishWhyACharacterIsRefused) {
    EditorPanel editor;
    PanelTreeBoard& panel = editor.panel;
    panel_test::LeaveOutGlyphs(1, '/', '/');
    panel.Do("type A/B");
    EXPECT_EQ(panel.Row(3), "AB");
    EXPECT_EQ(panel.Row(7), "");
    panel.Do("type /");
    EXPECT_EQ(panel.Row(3), "AB");
    EXPECT_EQ(panel.Row(7), "CHARACTER NOT IN THE FONT");
    EXPECT_EQ(panel.M().editRecord.textLength, std::string(kFresh).size() + 2);
}

// A font numbered 7 in the fourth row of the font table, as a download may leave it, made the
// default font: 9 high, 1 between characters, 2 between lines, every character 6 wide. The
// seventh row stays empty.
void FontSevenInRowFour() {
    constexpr uint32_t kRow = 3;
    panel_test::SetEditorObject(dbo::fontNumber, 7, kRow);
    panel_test::SetEditorObject(dbo::fontHeight, 9, kRow);
    panel_test::SetEditorObject(dbo::fontCharSpacing, 1, kRow);
    panel_test::SetEditorObject(dbo::fontLineSpacing, 2, kRow);
    for (uint32_t c = 32; c <= 126; ++c) {
        panel_test::SetEditorObject(dbo::characterWidth, 6, 255 * kRow + c - 1);
    }
    panel_test::SetEditorObject(dbo::defaultFont, 7);
}

// The fresh tags, then "LM": the 1023 bytes the text holds, filled with tags that show nothing.
std::string FullTextEndingLM() {
    std::string text = kFresh;
    size_t left = size_t(CLCD_MessageEditor::kTextCapacity) - text.size() - 2;
    for (; left % 5 != 0; left -= 8) {
        text += "[pt20o0]";
    }
    for (; left > 0; left -= 5) {
        text += "[jl3]";
    }
    return text + "LM";
}

// The sign and fonts of a first start: 24 x 16, the built-in fonts, font 1 14 rows high, so
// one line a page.
void FactorySign() {
    panel_test::SetEditorObject(dbo::vmsSignWidthPixels, 24);
    panel_test::SetEditorObject(dbo::vmsSignHeightPixels, 16);
    db_load_default_fonts(g_DataBase);
}

// Keypad letters at the panel: a press the editor refuses types nothing, so the next press of
// the same key types its next character as a new one and never over the letter before.
TEST(MessageEditorPanelTest, ARefusedKeypadPressTypesOverNothing) {
    struct Case {
        const char* name;
        std::function<void()> fonts;
        std::string loaded;  // empty: the fresh text
        std::string typed;   // on the keyboard, before the presses
        std::vector<std::string> presses;
        std::string text;
        const char* row7;
    };
    const auto lacking = [](uint8_t c) { return [c] { panel_test::LeaveOutGlyphs(1, c, c); }; };
    const std::string full = FullTextEndingLM();
    const Case cases[] = {
        {"a font lacking 8: 8 refused, 8 again gives T after the A",
         lacking('8'),
         "",
         "",
         {"2", "2", "8", "8"},
         std::string(kFresh) + "AT",
         ""},
        {"the letter then goes on through its key",
         lacking('8'),
         "",
         "",
         {"2", "2", "8", "8", "8"},
         std::string(kFresh) + "AU",
         ""},
        {"refused as the last press: the reason stays",
         lacking('8'),
         "",
         "",
         {"2", "2", "8"},
         std::string(kFresh) + "A",
         "CHARACTER NOT IN THE FONT"},
        // A repeated press refused leaves the letter its own key typed, for the next to replace.
        {"a font lacking A: 2, then B over it",
         lacking('A'),
         "",
         "",
         {"2", "2", "2"},
         std::string(kFresh) + "B",
         ""},
        {"a full text keeps its last letter", {}, full, "", {"2", "2"}, full, ""},
        {"a full text keeps it however often the key is pressed",
         {},
         full,
         "",
         {"2", "2", "2", "2", "2", "2", "2"},
         full,
         ""},
        {"font number 7 in the fourth row",
         FontSevenInRowFour,
         "",
         "",
         {"2", "2", "8", "8"},
         "[pt20o0][jp3][jl3][fo7]AT",
         ""},
        // Six pages of one line, the last "LM": 2 puts a character on a seventh, which the page
        // limit cuts, and 2 again another.
        {"a full last page keeps its last letter",
         FactorySign,
         "",
         "ABCDEFGHIJKLM",
         {"2", "2"},
         std::string(kFresh) + "AB[Np]CD[Np]EF[Np]GHI[Np]JK[Np]LM",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorPanel editor(0, c.fonts);
        ASSERT_EQ(editor.panel.Current(), CLCD_MessageEditor::kMenuId);
        if (!c.loaded.empty()) {
            ASSERT_EQ(c.loaded.size(), size_t(CLCD_MessageEditor::kTextCapacity));
            editor.Load(c.loaded);
        }
        if (!c.typed.empty()) {
            editor.panel.Type(c.typed);
            ASSERT_EQ(editor.panel.Row(2), "PAGE: 6/6");
            ASSERT_EQ(editor.panel.Row(3), "LM");
        }
        editor.panel.Press(c.presses);
        EXPECT_EQ(editor.Text(), c.text);
        EXPECT_EQ(editor.panel.Row(7), c.row7);
        MultiCheck check(
            {g_DataBase.Get(dbo::vmsSignWidthPixels), g_DataBase.Get(dbo::vmsSignHeightPixels)});
        EXPECT_EQ(check.Validate(editor.Text()), kMultiOk);
    }
}

// The font of the text is found by its font number, as the sign finds it: its metrics lay the
// text out.
TEST(MessageEditorPanelTest, LaysOutInTheFontFoundByItsNumber) {
    EditorPanel editor(0, FontSevenInRowFour);
    editor.panel.Type("AT W");
    EXPECT_EQ(editor.Text(), "[pt20o0][jp3][jl3][fo7]AT W");
    const CLCD_MessageEditor* shown = editor.Editor();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->Refused(), 0u);
    EXPECT_EQ(shown->Line(0).height, 9);
    EXPECT_EQ(shown->Line(0).width, 4 * 6 + 3);
    EXPECT_EQ(editor.panel.Row(3), "AT W");
}

// Row 7's reason goes with the next key, whatever it is, the keys the editor does nothing with
// included.
TEST(MessageEditorPanelTest, AnyKeyClearsTheRefusalOnRowSeven) {
    const char* const keys[] = {"Up",    "Down",      "Home",       "End", "PgUp",
                                "PgDn",  "Delete",    "Insert",     "F1",  "F5",
                                "Shift", "keypad up", "keypad down"};
    for (const char* name : keys) {
        SCOPED_TRACE(name);
        EditorPanel editor;
        panel_test::LeaveOutGlyphs(1, '/', '/');
        editor.panel.Type("A/");
        ASSERT_EQ(editor.panel.Row(7), "CHARACTER NOT IN THE FONT");
        const std::string key = name;
        if (key.rfind("keypad ", 0) == 0) {
            editor.panel.Press({key.substr(7)});
        } else {
            editor.panel.Key(key);
        }
        EXPECT_EQ(editor.panel.Row(7), "");
        EXPECT_EQ(editor.Text(), std::string(kFresh) + "A");
        EXPECT_EQ(editor.panel.Current(), CLCD_MessageEditor::kMenuId);
    }
}

}  // namespace

}  // namespace
}  // namespace message_editor_test
