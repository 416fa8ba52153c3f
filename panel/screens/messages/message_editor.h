#pragma once
// CLCD_MessageEditor (menu 28, class 12): a technician types a new MULTI message at the panel.
// The text lives in the manager's edit record. Every key lays the text out again on the sign:
// lines wrap at the sign's width with the fonts' character widths, pages break after three
// lines or when the sign's height is full, and a text brought back with more than the last page
// holds is cut there. The spelling of a break says who made it:
//   "[nL]" just typed with Enter, "[nl]" kept; "[np]" typed with Ctrl+Enter or an Enter that
//   ended a third line;
//   "[NL]" / "[NP]" placed by the editor in place of a space: a space again at the next layout;
//   "[Nl]" / "[Np]" placed by the editor inside a word too long for a line: gone at the next
//   layout;
//   "[nP]" a kept line break the editor made a page break: "[nl]" again at the next layout.
// The panel shows the page being edited as three rows of text; Esc tidies the text and opens
// the save screen, whose resume key comes back here with the text and the cursor kept.
//
// A key whose insertion or layout would not fit the text (1023 bytes and a terminator), the line
// table (32 lines), the position table (514 visible units) or the pages (it would push anything
// past the last one), or that would leave a character wider than the sign, is refused: the text
// stays as it was before the key. So is a character the font it would be drawn in has no glyph
// for (width 0: the sign would show nothing for it), such as a letter of the French keyboard
// that the font lacks; row 7 then says so ("CHARACTER NOT IN THE FONT") until the next key,
// whichever it is. Fonts are found by their font number, as the sign finds them. A refused
// keypad press types nothing: a repeated press of the same key then types its next character as
// a new one, never over the one before.

#include <cstdint>

#include "panel/framework/menu_item.h"
#include "panel/framework/message_edit_record.h"
#include "panel/screens/messages/multi_edit_cursor.h"

class CLCD_MessageEditor : public CMenuItem {
public:
    static constexpr int kMenuId = 28;
    static constexpr uint32_t kClassType = 12;
    static constexpr uint32_t kRights = 0x400000;
    static constexpr int kSaveScreenId = 31;
    static constexpr int kMaxLines = 32;
    static constexpr int kMaxUnits = 514;
    static constexpr int32_t kTextCapacity = int32_t(MessageEditRecord::kTextCapacity) - 1;
    // dmsMaxNumberPages.
    static constexpr uint8_t kMaxPages = 6;
    static constexpr uint8_t kLinesPerPage = 3;
    static constexpr uint8_t kPriority = 190;
    static constexpr int kTextColumns = 40;

    enum SignKind : uint8_t { kFullMatrix = 0, kLineMatrix = 1, kCharacterMatrix = 2 };

    struct LineRecord {
        // Cursor positions from this one on belong to the line.
        uint16_t first = 0;
        uint8_t page = 0;
        uint8_t font = 0;
        uint16_t width = 0;
        uint16_t height = 0;
        uint8_t spacingBelow = 0;
        uint8_t largestLineSpacing = 0;
        uint8_t pageJustification = 0;
        uint8_t lineJustification = 0;
        // Pixel row on the sign.
        uint16_t top = 0;
    };

    // The attributes in effect at the cursor.
    struct CursorState {
        uint8_t font = 0;
        uint8_t pageJustification = 0;
        uint8_t lineJustification = 0;
        uint8_t page = 1;
        uint8_t line = 0;
        uint8_t recorded = 0;
    };

    CLCD_MessageEditor();

    void Init(PanelHost* manager) override;
    int HandleKey(PanelHost* manager, KeyEvent* event) override;
    void Draw(PanelHost* manager, CLCD* device, int level) override;

    uint16_t CursorPosition() const { return cursorPosition_; }
    uint8_t CursorFont() const { return cursorFont_; }
    const CursorState& State() const { return state_; }
    uint8_t PageCount() const { return pageCount_; }
    uint32_t LineCount() const { return lineCount_; }
    const LineRecord& Line(uint32_t i) const { return lines_[i < kMaxLines ? i : 0]; }
    uint16_t XPosition(uint32_t unit) const { return x_[unit < kMaxUnits ? unit : 0]; }
    // Visible units of the laid-out text.
    uint16_t UnitCount() const { return unitCount_; }
    uint8_t Kind() const { return kind_; }
    uint16_t SignWidth() const { return signWidth_; }
    uint16_t SignHeight() const { return signHeight_; }
    // Keys refused because their text would not fit or had no glyph.
    uint32_t Refused() const { return refused_; }
    // The last key was refused for a character without a glyph: the panel says so.
    bool NoGlyphShown() const { return noGlyph_; }
    // Characters of the laid-out text that their font has no glyph for.
    uint32_t MissingGlyphs() const { return missing_; }
    static const char* NoGlyphText(bool french) {
        return french ? "CARACTERE ABSENT DE LA POLICE" : "CHARACTER NOT IN THE FONT";
    }
    // The cursor on the sign, as last published.
    int SignCursorX() const { return signCursorX_; }
    int SignCursorY() const { return signCursorY_; }

private:
    struct FontMetrics {
        int height = 0;
        int charSpacing = 0;
        int lineSpacing = 0;
    };
    // What a key may change, kept so that a refused key leaves no trace.
    struct Snapshot {
        char text[MessageEditRecord::kTextCapacity] = {};
        int32_t length = 0;
        uint16_t cursorPosition = 0;
        uint8_t cursorFont = 0;
        CursorState state;
    };
    // The layout of one line in progress, and a break point remembered at a space.
    struct LineWork {
        MultiEditCursor walk;
        LineRecord record;
        CursorState state;
        uint16_t cursorPosition = 0;
        int width = 0;
        int characters = 0;
        // Characters placed on the line that their font has no glyph for.
        int missing = 0;
        int font = 0;
        uint8_t pageJustification = 0;
        uint8_t lineJustification = 0;
    };

    void Bind(PanelHost* manager);
    void Save();
    // Back to the text before the key, laid out again.
    void Refuse(PanelHost* manager);
    // The key's text would not fit: refuse it.
    bool Overflowed() const { return overflow_; }
    // After a key: refused when it did not fit; the cursor published and a redraw asked.
    void Finish(PanelHost* manager);

    void DefaultState();
    // The text of a fresh entry: the default page times, justifications and font; the cursor at
    // its start.
    void WriteDefaultTags(PanelHost* manager);
    // A text left with nothing visible (cleared by deletions, or by Esc's tidying) starts again
    // from the default tags, so that what is typed next is saved as a fresh text would be.
    void StartAgainIfEmpty(PanelHost* manager);
    FontMetrics Metrics(int font) const;
    int Width(int font, uint8_t c) const;
    // The walk cursor to the cursor position (the end when the text ends first).
    void Locate();
    // The walk cursor onto the unit at byte position at (or the end).
    void SeekTo(int32_t at);
    bool InsertAtWalk(const char* bytes, int32_t count);
    bool InsertFontTag(int font, bool stepPast);
    void EnsureFont(int font);
    void InsertCharacter(PanelHost* manager, uint8_t c, bool replace);
    void InsertBreak(PanelHost* manager, bool page);
    void DeleteBackward(PanelHost* manager);
    void Layout(PanelHost* manager);
    void LayOutLine(uint32_t lineIndex);
    // Places character c of the walk cursor on the line: true when the line ends there.
    bool PlaceCharacter(LineWork& work, LineWork& breakPoint, bool& haveBreak, uint8_t c);
    void RecordCursor(const LineWork& work, uint32_t lineIndex);
    uint8_t BreakSpacing(const LineWork& work, const FontMetrics& metrics) const;
    void Paginate();
    void JustifyPage(uint32_t first, uint32_t last, int height);
    void FollowCursor();
    void RefreshAttributes();
    void Publish(PanelHost* manager);
    void Tidy();
    int LineOffset(const LineRecord& line) const;

    MessageEditRecord* record_ = nullptr;
    CursorState state_;
    uint16_t cursorPosition_ = 0;
    LineRecord lines_[kMaxLines];
    uint16_t x_[kMaxUnits] = {};
    uint32_t lineCount_ = 0;
    MultiEditCursor walk_;
    uint8_t pageCount_ = 0;
    uint8_t cursorFont_ = 0;
    uint8_t kind_ = kFullMatrix;
    uint16_t signHeight_ = 0;
    uint16_t signWidth_ = 0;
    uint16_t unitCount_ = 0;
    // The message defaults, read at every layout.
    uint8_t defaultFont_ = 1;
    uint8_t defaultPageJustification_ = 3;
    uint8_t defaultLineJustification_ = 3;
    bool overflow_ = false;
    uint32_t refused_ = 0;
    uint32_t missing_ = 0;
    bool noGlyph_ = false;
    // The keypad letter being typed has put nothing in the text yet: its presses so far were
    // refused. Its next press types a new character rather than over the one before.
    bool letterRefused_ = false;
    // Row 7 as last drawn: the no-glyph text or nothing.
    bool noGlyphDrawn_ = false;
    int signCursorX_ = 0;
    int signCursorY_ = 0;
    Snapshot snapshot_;
    // The line being laid out.
    LineWork work_;
    LineWork breakPoint_;
};
