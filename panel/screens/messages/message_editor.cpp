/*
 * Edits MULTI text in the panel's edit record in place through walk_, a MultiEditCursor, and lays
 * out each change against the sign's size and the fonts in the store. Every editing key takes a
 * snapshot, edits, then Finish either rolls back to the snapshot when the layout overflowed or
 * publishes the cursor's sign position. Layout breaks long lines with tags of its own ([Nl],
 * [NL]). Paginate turns breaks into page breaks where a page fills, and the next layout undoes
 * those the editor made. Draw shows the current page as text rows on the LCD.
 */
#include "panel/screens/messages/message_editor.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "panel/framework/class_factory.h"
#include "panel/framework/panel_host.h"
#include "panel/link/lcd.h"
#include "render/ntcip_font.h"
#include "store/object_ids.h"

namespace {

const MenuClassDescriptor kMessageEditorClass{
    CLCD_MessageEditor::kClassType, 0, 0,
    [](int, uint32_t) -> CMenuItem* { return new CLCD_MessageEditor; }};
[[maybe_unused]] const uint32_t kMessageEditorRegistered =
    class_factory::Register(&kMessageEditorClass);

// This is one slot per row of the font height table; FontSlot answers at or past this count when a
// font has none.
constexpr uint32_t kFontSlots = dbo::fontHeight.rows;
// These are values of dmsSignType's low seven bits; any other value is laid out as a full-matrix
// sign.
constexpr uint32_t kCharacterSignType = 4;
constexpr uint32_t kLineSignType = 5;
// A spacing below of 255 takes the mean with the next line's own.
constexpr uint8_t kMeanSpacing = 255;

// Every sign metric and default is read from the store on each call, so a changed value shows at
// the next layout.
uint32_t Nv(const DbObject& object, uint32_t row = 0) {
    return CMenuItem::Store().Get(object, row);
}

uint8_t Clamp8(int value) {
    return uint8_t(std::clamp(value, 0, 255));
}

uint16_t Clamp16(int value) {
    return uint16_t(std::clamp(value, 0, 65535));
}

// The character of an "[hcXX]" tag at the cursor (at most four hexadecimal digits); 0 when it
// names none.
uint8_t HexCharacter(const MultiEditCursor& at) {
    // The digits run from after "[hc" to before the closing bracket: for "[hc7f]", first is '7',
    // last is ']', and the value is 127.
    const char* first = at.text + at.index + 3;
    const char* last = at.text + at.index + at.UnitLength() - 1;
    unsigned value = 0;
    // No digits, or more than four, names no character.
    if (last <= first || last - first > 4) {
        return 0;
    }
    const std::from_chars_result read = std::from_chars(first, last, value, 16);
    // Stray characters before the bracket, or a value above 255, also give 0, which callers treat
    // as nothing to place.
    return read.ec == std::errc() && read.ptr == last && value <= 255 ? uint8_t(value) : 0;
}

bool IsLineBreak(const MultiEditCursor& at) {
    return at.TagIs("nl", true) || at.TagIs("np", true);
}

// The font table row of a font number, found as the sign finds it; kFontSlots or more: none.
uint32_t FontSlot(int font) {
    // Font numbers below 1 never reach the table search.
    return font < 1 ? CNTCIPFont::kNoSlot : CNTCIPFont::FindSlot(uint32_t(font), [](uint32_t slot) {
        return Nv(dbo::fontNumber, slot);
    });
}

}  // namespace

CLCD_MessageEditor::CLCD_MessageEditor() : CMenuItem(kMenuId) {
    englishTitle = "CREATE MESSAGE";
    frenchTitle = "CREATION DE MESSAGE";
    requiredRights = kRights;
}

// Runs on entry and at each key, and again whenever the record's length is rewritten, because
// walk_ keeps a length of its own. The terminator keeps the record text a C string after edits
// through walk_.
void CLCD_MessageEditor::Bind(PanelHost* manager) {
    record_ = &manager->editRecord;
    record_->textLength = std::min<uint32_t>(record_->textLength, uint32_t(kTextCapacity));
    walk_ = MultiEditCursor(record_->text, int32_t(record_->textLength), kTextCapacity);
    record_->text[walk_.length] = '\0';
}

// Metrics

CLCD_MessageEditor::FontMetrics CLCD_MessageEditor::Metrics(int font) const {
    // With no slot, the metrics stay default-constructed. The sign kind overrides the stored
    // spacings: a line-matrix sign has no line spacing, and a character-matrix sign uses a fixed
    // line spacing of 2 and character spacing of 1.
    FontMetrics metrics;
    const uint32_t slot = FontSlot(font);
    if (slot >= kFontSlots) {
        return metrics;
    }
    metrics.height = int(Nv(dbo::fontHeight, slot));
    metrics.charSpacing = int(Nv(dbo::fontCharSpacing, slot));
    metrics.lineSpacing = int(Nv(dbo::fontLineSpacing, slot));
    if (kind_ == kLineMatrix) {
        metrics.lineSpacing = 0;
    } else if (kind_ == kCharacterMatrix) {
        metrics.lineSpacing = 2;
        metrics.charSpacing = 1;
    }
    return metrics;
}

int CLCD_MessageEditor::Width(int font, uint8_t c) const {
    const uint32_t slot = FontSlot(font);
    if (slot >= kFontSlots || c == 0) {
        return 0;
    }
    // characterWidth holds 255 rows per font slot, indexed by character code minus one: code 65 in
    // slot 2 reads row 2*255 + 64 = 574.
    return int(Nv(dbo::characterWidth, 255 * slot + c - 1));
}

// Re-reads the three defaults and resets state_ to them. Layout calls this first, so each layout
// starts from the defaults and looks for the cursor afresh.
void CLCD_MessageEditor::DefaultState() {
    defaultFont_ = uint8_t(Nv(dbo::defaultFont));
    defaultPageJustification_ = uint8_t(Nv(dbo::defaultJustificationPage));
    defaultLineJustification_ = uint8_t(Nv(dbo::defaultJustificationLine));
    state_ = CursorState{};
    state_.font = defaultFont_;
    state_.pageJustification = defaultPageJustification_;
    state_.lineJustification = defaultLineJustification_;
}

// Entry

void CLCD_MessageEditor::Init(PanelHost* manager) {
    // Entry replaces whatever the record held with the default tags, so the editor always starts a
    // new message.
    Bind(manager);
    const uint32_t type = Nv(dbo::dmsSignType) & 0x7F;
    kind_ = type == kCharacterSignType ? kCharacterMatrix
            : type == kLineSignType    ? kLineMatrix
                                       : kFullMatrix;
    lineCount_ = 0;
    int height = int(Nv(dbo::vmsSignHeightPixels));
    int width = int(Nv(dbo::vmsSignWidthPixels));
    // A character-matrix sign's size is widened to count the gaps between modules, 2 rows per 7
    // and 1 column per 5, so 21 by 100 pixels becomes 27 by 120. JustifyPage and LineOffset snap
    // to the same 9-row and 6-column pitch.
    if (kind_ == kCharacterMatrix) {
        height += (height / 7) * 2;
        width += width / 5;
    }
    signHeight_ = Clamp16(height);
    signWidth_ = Clamp16(width);
    DefaultState();
    // The default tags must be in the text before Layout, which lays out the record text.
    WriteDefaultTags(manager);
    std::snprintf(record_->owner, sizeof record_->owner, "%s",
                  manager->French() ? "EDITEUR LOCAL" : "LOCAL EDITOR");
    record_->runTimePriority = kPriority;
    overflow_ = false;
    noGlyph_ = false;
    letterRefused_ = false;
    Layout(manager);
    // cursorFont_ takes the state Layout found at the cursor before Publish moves the sign cursor.
    cursorFont_ = state_.font;
    Publish(manager);
}

void CLCD_MessageEditor::WriteDefaultTags(PanelHost* manager) {
    cursorPosition_ = 0;
    // The defaults go in as page timing, page justification, line justification and font tags.
    // snprintf returns the length it wanted, which is clamped to the capacity.
    const int length = std::snprintf(
        record_->text, MessageEditRecord::kTextCapacity, "[pt%uo%u][jp%u][jl%u][fo%u]",
        unsigned(Nv(dbo::defaultPageOnTime)), unsigned(Nv(dbo::defaultPageOffTime)),
        unsigned(uint8_t(Nv(dbo::defaultJustificationPage))),
        unsigned(uint8_t(Nv(dbo::defaultJustificationLine))),
        unsigned(uint8_t(Nv(dbo::defaultFont))));
    record_->textLength = uint32_t(std::clamp(length, 0, int(kTextCapacity)));
    // Bind runs again because walk_ still holds the old length.
    Bind(manager);
    walk_.Rewind();
}

void CLCD_MessageEditor::StartAgainIfEmpty(PanelHost* manager) {
    // The scan uses a copy, so walk_ stays where it is when a visible unit exists.
    MultiEditCursor scan = walk_;
    scan.Rewind();
    while (scan.StepForward() == 1) {
        if (scan.OnVisible()) {
            return;
        }
    }
    // Only tags are left, so they are replaced by the defaults and laid out again before the edit
    // goes on.
    WriteDefaultTags(manager);
    Layout(manager);
    cursorFont_ = state_.font;
}

// Keys

int CLCD_MessageEditor::HandleKey(PanelHost* manager, KeyEvent* event) {
    Bind(manager);
    if (noGlyph_) {
        // The reason on row 7 goes with the next key, whichever it is.
        noGlyph_ = false;
        manager->RequestRedraw(kRedrawPartial);
    }
    // The refusal flag covers exactly one key: it is read here and cleared before this key can set
    // it again.
    const bool letterRefused = letterRefused_;
    letterRefused_ = false;
    const uint16_t k = key::Code(*event);
    // Deleting keys are tested before the switch on codes, and take the same save, edit and finish
    // path as typing.
    if (key::Deletes(*event)) {
        Save();
        DeleteBackward(manager);
        Finish(manager);
        return 1;
    }
    switch (k) {
        case key::kEnter:
            // Ctrl with Enter types a page break; plain Enter types a line break.
            Save();
            InsertBreak(manager, key::WithCtrl(*event));
            Finish(manager);
            return 1;
        case key::kEscape:
            // Escape tidies the text before storing its length, so the save screen gets it without
            // redundant or trailing tags.
            Tidy();
            record_->textLength = uint32_t(walk_.length);
            manager->GotoMenu(kSaveScreenId, this);
            return 1;
        case key::kLeft:
            // Cursor moves change no text and take no snapshot; the attributes at the new place
            // are read again from the tags before it.
            if (cursorPosition_ > 0) {
                --cursorPosition_;
            }
            RefreshAttributes();
            FollowCursor();
            Publish(manager);
            manager->RequestRedraw(kRedrawPartial);
            return 1;
        case key::kRight:
            if (cursorPosition_ < unitCount_) {
                ++cursorPosition_;
            }
            RefreshAttributes();
            FollowCursor();
            Publish(manager);
            manager->RequestRedraw(kRedrawPartial);
            return 1;
        case key::kResume:
            // Clears the overflow mark and lays out again without editing.
            overflow_ = false;
            Layout(manager);
            Publish(manager);
            manager->RequestRedraw(kRedrawPartial);
            return 1;
        default:
            break;
    }
    // Counted for every key that gets this far, including those ignored just below.
    ++manager->multiTapIndex;
    // Only codes 32 to 255 are typed; the rest are swallowed.
    if (k < 32 || k >= 256) {
        return 1;
    }
    Save();
    const uint32_t missingBefore = missing_;
    // A repeated press after refused ones has typed nothing yet to type over.
    const bool replace = key::Replaces(*event) && !letterRefused;
    InsertCharacter(manager, uint8_t(k), replace);
    if (!overflow_ && missing_ > missingBefore) {
        // The font at the cursor has no glyph for it: the sign would show nothing there.
        overflow_ = true;
        noGlyph_ = true;
    }
    // Set only for a refused fresh letter; a refused replacement leaves the letter before it in
    // place to be typed over again.
    letterRefused_ = !replace && Overflowed();
    Finish(manager);
    return 1;
}

void CLCD_MessageEditor::Save() {
    // Only length bytes are kept, and Refuse writes the terminator back. Clearing overflow_ lets
    // the coming edit alone decide whether it is refused.
    std::memcpy(snapshot_.text, record_->text, size_t(walk_.length));
    snapshot_.length = walk_.length;
    snapshot_.cursorPosition = cursorPosition_;
    snapshot_.cursorFont = cursorFont_;
    snapshot_.state = state_;
    overflow_ = false;
}

void CLCD_MessageEditor::Refuse(PanelHost* manager) {
    // Restoring the text needs Bind for walk_'s length and a full Layout for lines, pages and x
    // positions. cursorFont_ and overflow_ are set after Layout, so a refused edit leaves no
    // overflow behind.
    ++refused_;
    std::memcpy(record_->text, snapshot_.text, size_t(snapshot_.length));
    record_->text[snapshot_.length] = '\0';
    record_->textLength = uint32_t(snapshot_.length);
    Bind(manager);
    cursorPosition_ = snapshot_.cursorPosition;
    state_ = snapshot_.state;
    overflow_ = false;
    Layout(manager);
    cursorFont_ = snapshot_.cursorFont;
    overflow_ = false;
}

void CLCD_MessageEditor::Finish(PanelHost* manager) {
    // Every edit ends here. A layout that overflowed rolls the whole edit back to the snapshot,
    // and either way the cursor goes to the panel and a partial redraw is requested.
    if (Overflowed()) {
        Refuse(manager);
    }
    Publish(manager);
    manager->RequestRedraw(kRedrawPartial);
}

void CLCD_MessageEditor::InsertBreak(PanelHost* manager, bool page) {
    // [nL] marks a line break just typed: pagination turns it into [nl], or into a typed page
    // break [np] when the next line does not fit the page.
    StartAgainIfEmpty(manager);
    Locate();
    // A line break, or a page break the editor placed, gives way to the typed page break.
    if (page &&
        (walk_.TagIs("nl", true) || (walk_.TagIs("np", true) && !walk_.TagIs("np", false)))) {
        walk_.DeleteTag();
    }
    if (!InsertAtWalk(page ? "[np]" : "[nL]", 4)) {
        return;
    }
    // A break counts as one visible unit, so the cursor steps past it.
    ++cursorPosition_;
    Layout(manager);
}

void CLCD_MessageEditor::InsertCharacter(PanelHost* manager, uint8_t c, bool replace) {
    StartAgainIfEmpty(manager);
    Locate();
    // The font tag goes in first so the character takes cursorFont_; a failure there stops the
    // edit, and Finish refuses it.
    EnsureFont(cursorFont_);
    if (overflow_) {
        return;
    }
    char bytes[2] = {char(c), char(c)};
    // A bracket is written doubled, as two bytes making one literal unit.
    const int32_t count = c == '[' || c == ']' ? 2 : 1;
    if (replace) {
        // The previous visible unit, over the tags that count as nothing.
        MultiEditCursor back = walk_;
        while (back.StepBack() == 1 && back.OnTag() && !back.IsVisibleTag()) {
        }
        // Only a character or a literal bracket is typed over, whole.
        const int32_t old = back.UnitLength();
        // With no unit before, or a visible tag such as a break before, nothing is typed over and
        // the key changes no text.
        if (back.index >= 0 && !back.OnTag()) {
            // Room is checked before deleting, so a replacement that does not fit leaves the text
            // unchanged.
            if (back.length - old + count > back.capacity) {
                overflow_ = true;
                return;
            }
            back.Delete(old);
            back.Insert(bytes, count);
            // back is a copy, so walk_ takes its new length. The cursor count stays, since one
            // unit replaces one.
            walk_.length = back.length;
        }
    } else {
        if (!InsertAtWalk(bytes, count)) {
            return;
        }
        ++cursorPosition_;
    }
    Layout(manager);
}

bool CLCD_MessageEditor::InsertAtWalk(const char* bytes, int32_t count) {
    // A zero from Insert means no room; overflow_ then makes Finish refuse the edit.
    if (walk_.Insert(bytes, count) == 0) {
        overflow_ = true;
        return false;
    }
    return true;
}

void CLCD_MessageEditor::Locate() {
    // Steps from the start until the visible count reaches the cursor; a cursor beyond the last
    // unit is pulled back to the count at the end.
    walk_.Rewind();
    while (walk_.visible != int32_t(cursorPosition_) && walk_.StepForward() == 1) {
    }
    if (walk_.AtEnd()) {
        cursorPosition_ = uint16_t(std::max(walk_.visible, 0));
    }
}

void CLCD_MessageEditor::SeekTo(int32_t at) {
    // Stops at the first unit starting at or after byte at.
    walk_.Rewind();
    while (walk_.index < at && walk_.StepForward() == 1) {
    }
}

bool CLCD_MessageEditor::InsertFontTag(int font, bool stepPast) {
    char tag[12];
    const int count = std::snprintf(tag, sizeof tag, "[fo%d]", font);
    if (!InsertAtWalk(tag, count)) {
        return false;
    }
    if (stepPast) {
        // Past an invisible unit: the visible count stays.
        walk_.index += count;
    }
    return true;
}

void CLCD_MessageEditor::EnsureFont(int font) {
    // A font tag ending the text goes: the character takes the wanted one.
    if (walk_.AtEnd() && walk_.length > 0) {
        MultiEditCursor back = walk_;
        if (back.StepBack() == 1 && back.TagIs("fo", true)) {
            back.DeleteTag();
            walk_.length = back.length;
            walk_.index = walk_.length;
        }
    }
    // The nearest font tag before the insertion point, and whether visible units follow it.
    int32_t found = -1;
    int32_t before = -1;
    bool visibleBetween = false;
    MultiEditCursor scan = walk_;
    scan.Rewind();
    while (scan.StepForward() == 1 && scan.index < walk_.index) {
        if (scan.TagIs("fo", true)) {
            before = found;
            found = scan.index;
            visibleBetween = false;
        } else if (scan.OnVisible()) {
            visibleBetween = true;
        }
    }
    // This is the font a tag names; a tag whose number can't be read stands for the default font.
    const auto numberAt = [&](int32_t at) {
        MultiEditCursor tag = walk_;
        tag.index = at;
        const int32_t n = tag.ReadNumber(3, 3);
        return n < 0 ? int32_t(defaultFont_) : n;
    };
    // No font tag comes before the point, so the wanted font's tag goes in just before it.
    if (found < 0) {
        InsertFontTag(font, true);
        return;
    }
    // The font in effect is already the wanted one, so nothing is added.
    if (numberAt(found) == font) {
        return;
    }
    // The nearest font tag governs no visible unit yet, so the character goes before it. A new tag
    // is added unless the tag before already names the wanted font.
    if (!visibleBetween) {
        SeekTo(found);
        if (before >= 0 && numberAt(before) == font) {
            return;
        }
        InsertFontTag(font, true);
        return;
    }
    // Inside text of another font, the old font's tag goes in after the point and the new one
    // before it, so later units keep their font. For "[fo1]AB" with the point before B and font 2
    // wanted, this gives "[fo1]A[fo2][fo1]B" with the point between the new tags. At the end of
    // the text the restoring tag is left out.
    if (!walk_.AtEnd() && !InsertFontTag(numberAt(found), false)) {
        return;
    }
    InsertFontTag(font, true);
}

void CLCD_MessageEditor::DeleteBackward(PanelHost* manager) {
    // There is nothing before the cursor to delete.
    if (walk_.length == 0 || cursorPosition_ == 0) {
        return;
    }
    Locate();
    // Steps back from the cursor's unit over tags until one unit is deleted.
    while (walk_.StepBack() == 1) {
        // A page break goes together with the page timing, page justification and line
        // justification tags right after it, each removed only in that order.
        if (walk_.TagIs("np", true)) {
            --cursorPosition_;
            walk_.DeleteTag();
            for (const char* name : {"pt", "jp", "jl"}) {
                if (walk_.TagIs(name, true)) {
                    walk_.DeleteTag();
                }
            }
            break;
        }
        if (walk_.IsVisibleTag()) {
            walk_.DeleteTag();
            --cursorPosition_;
            break;
        }
        // Line justification tags passed on the way are deleted too; other invisible tags are kept
        // and stepped over.
        if (walk_.TagIs("jl", true)) {
            walk_.DeleteTag();
            continue;
        }
        if (walk_.OnTag()) {
            continue;
        }
        walk_.Delete(walk_.UnitLength());
        --cursorPosition_;
        break;
    }
    // Tidy removes tags the deletion left redundant before the layout.
    Tidy();
    Layout(manager);
    cursorFont_ = state_.font;
}

// Layout

void CLCD_MessageEditor::Layout(PanelHost* manager) {
    // The page count and page are kept to see whether the page header needs a redraw.
    const uint8_t pagesBefore = pageCount_;
    const uint8_t pageBefore = state_.page;
    DefaultState();
    missing_ = 0;
    // The first line starts from the defaults; each later line inherits the font and
    // justifications its predecessor ended with.
    lines_[0] = LineRecord{};
    lines_[0].font = defaultFont_;
    lines_[0].pageJustification = defaultPageJustification_;
    lines_[0].lineJustification = defaultLineJustification_;
    lineCount_ = 0;
    walk_.Rewind();
    do {
        // More lines than lines_ holds overflows the layout.
        if (lineCount_ >= uint32_t(kMaxLines)) {
            overflow_ = true;
            break;
        }
        if (lineCount_ > 0) {
            const LineRecord& before = lines_[lineCount_ - 1];
            lines_[lineCount_] = LineRecord{};
            lines_[lineCount_].font = before.font;
            lines_[lineCount_].pageJustification = before.pageJustification;
            lines_[lineCount_].lineJustification = before.lineJustification;
        }
        LayOutLine(lineCount_);
        ++lineCount_;
    } while (!walk_.AtEnd() && !overflow_);
    unitCount_ = uint16_t(std::max(walk_.visible, 0));
    // The cursor lay past every unit laid out, so it is put at the end with the last line's
    // attributes.
    if (state_.recorded == 0) {
        const LineRecord& last = lines_[lineCount_ - 1];
        state_.font = last.font;
        state_.pageJustification = last.pageJustification;
        state_.lineJustification = last.lineJustification;
        state_.line = uint8_t(lineCount_ - 1);
        state_.recorded = 1;
        cursorPosition_ = unitCount_;
    }
    Paginate();
    // A null manager only skips the redraw request.
    if (manager != nullptr && (pageCount_ != pagesBefore || state_.page != pageBefore)) {
        manager->RequestRedraw(kRedrawPartial);
    }
}

void CLCD_MessageEditor::RecordCursor(const LineWork& work, uint32_t lineIndex) {
    state_.font = uint8_t(work.font);
    state_.pageJustification = work.pageJustification;
    state_.lineJustification = work.lineJustification;
    state_.line = uint8_t(lineIndex);
    state_.recorded = 1;
}

void CLCD_MessageEditor::LayOutLine(uint32_t lineIndex) {
    // work_ and breakPoint_ are members reused across lines; breakPoint_ is read only while
    // haveBreak is set for this line.
    LineWork& work = work_;
    LineRecord& record = lines_[lineIndex];
    work.record = record;
    // A character-matrix sign always lays out in font 1, and its font tags are passed over below.
    work.font = kind_ == kCharacterMatrix ? 1 : record.font;
    work.pageJustification = record.pageJustification;
    work.lineJustification = record.lineJustification;
    FontMetrics metrics = Metrics(work.font);
    work.record.height = Clamp16(metrics.height);
    work.record.first = Clamp16(walk_.visible + 1);
    work.width = 0;
    work.characters = 0;
    work.missing = 0;
    bool haveBreak = false;
    bool ended = false;
    // After a removal the unit now at the walk cursor is looked at without a step.
    bool stay = false;
    while (!ended && !overflow_ && (stay ? !walk_.AtEnd() : walk_.StepForward() == 1)) {
        stay = false;
        if (walk_.TagIs("Nl", false) || walk_.TagIs("Np", false)) {
            // A break placed inside a word: the word is whole again, the units after it move
            // down one.
            if (walk_.visible < int32_t(cursorPosition_)) {
                --cursorPosition_;
            }
            walk_.DeleteTag();
            if (!walk_.OnVisible()) {
                --walk_.visible;
            }
            stay = true;
            continue;
        }
        if (walk_.TagIs("nP", false)) {
            // A kept line break the editor made a page break: a line break again.
            walk_.DeleteTag();
            walk_.Insert("[nl]", 4);
        }
        // The attributes at the cursor are taken before its unit is processed, so they are the
        // ones it would be typed with.
        if (state_.recorded == 0 && walk_.visible == int32_t(cursorPosition_)) {
            RecordCursor(work, lineIndex);
        }
        // A plain character is placed; a true result from PlaceCharacter ends the line.
        if (!walk_.OnTag()) {
            const uint8_t c = uint8_t(walk_.text[walk_.index]);
            ended = PlaceCharacter(work, breakPoint_, haveBreak, c);
            continue;
        }
        // This is an automatic break made at a space: the space comes back and is placed again, so
        // the line may now break elsewhere.
        if (walk_.TagIs("NL", false) || walk_.TagIs("NP", false)) {
            walk_.DeleteTag();
            walk_.Insert(" ", 1);
            ended = PlaceCharacter(work, breakPoint_, haveBreak, ' ');
        } else if (walk_.TagIs("fo", true)) {
            if (kind_ != kCharacterMatrix) {
                const int32_t n = walk_.ReadNumber(3, 3);
                work.font = n < 0 ? defaultFont_ : n;
                metrics = Metrics(work.font);
            }
        } else if (walk_.TagIs("nl", true)) {
            // Only a full-matrix sign uses a number given with a line break; otherwise, or without
            // a number, the computed spacing is used.
            const int32_t n = walk_.ReadNumber(3, 2);
            if (kind_ == kFullMatrix && n >= 0) {
                work.record.spacingBelow = Clamp8(n);
            } else {
                work.record.spacingBelow = BreakSpacing(work, metrics);
            }
            ended = true;
        } else if (walk_.TagIs("np", true)) {
            ended = true;
        } else if (walk_.TagIs("jl", true)) {
            const int32_t n = walk_.ReadNumber(3, 1);
            work.lineJustification = n < 0 ? defaultLineJustification_ : uint8_t(n);
        } else if (walk_.TagIs("jp", true)) {
            const int32_t n = walk_.ReadNumber(3, 1);
            work.pageJustification = n < 0 ? defaultPageJustification_ : uint8_t(n);
        } else if (walk_.TagIs("hc", true)) {
            // A character given in hexadecimal is placed like a typed one; one that names nothing
            // is skipped.
            const uint8_t c = HexCharacter(walk_);
            if (c != 0) {
                ended = PlaceCharacter(work, breakPoint_, haveBreak, c);
            }
        }
    }
    work.record.font = uint8_t(work.font);
    work.record.pageJustification = work.pageJustification;
    work.record.lineJustification = work.lineJustification;
    work.record.width = Clamp16(work.width);
    missing_ += uint32_t(work.missing);
    // This catches a cursor at the end of this line, after its last unit.
    if (state_.recorded == 0 && walk_.visible == int32_t(cursorPosition_)) {
        RecordCursor(work, lineIndex);
    }
    // The x after the last unit serves a cursor at the line's end; a visible count at or past
    // kMaxUnits overflows.
    if (walk_.visible >= 0 && walk_.visible < kMaxUnits) {
        x_[walk_.visible] = Clamp16(work.width);
    } else if (walk_.visible >= kMaxUnits) {
        overflow_ = true;
    }
    record = work.record;
}

bool CLCD_MessageEditor::PlaceCharacter(LineWork& work, LineWork& breakPoint, bool& haveBreak,
                                        uint8_t c) {
    // Spacing is added only between characters: a 5-wide character after 40 columns with spacing 1
    // makes 46, which breaks a 45-column sign.
    const FontMetrics metrics = Metrics(work.font);
    const int w = Width(work.font, c);
    if (c == ' ') {
        // A space is a place to break, so the line's work, walk position, state and cursor are all
        // saved to return to.
        breakPoint = work;
        breakPoint.walk = walk_;
        breakPoint.state = state_;
        breakPoint.cursorPosition = cursorPosition_;
        haveBreak = true;
    }
    const int grown = work.width + w + (work.characters > 0 ? metrics.charSpacing : 0);
    if (grown > signWidth_ && work.characters > 0) {
        if (haveBreak) {
            // The word moves whole: the line ends where its space was.
            const int32_t length = walk_.length;
            work = breakPoint;
            state_ = breakPoint.state;
            cursorPosition_ = breakPoint.cursorPosition;
            walk_.index = breakPoint.walk.index;
            walk_.visible = breakPoint.walk.visible;
            // Only positions go back: the text keeps its current length and everything after the
            // space.
            walk_.length = length;
            // Deleting the space and inserting a 4-byte tag needs 3 more bytes.
            if (walk_.length + 3 > walk_.capacity) {
                overflow_ = true;
                return true;
            }
            walk_.Delete(1);
        } else if (walk_.visible < int32_t(cursorPosition_)) {
            ++cursorPosition_;
        }
        // Inside a word: a break of its own kind, which goes again at the next layout.
        if (!InsertAtWalk(haveBreak ? "[NL]" : "[Nl]", 4)) {
            return true;
        }
        work.record.spacingBelow = BreakSpacing(work, metrics);
        // The line ends here, and the character is met again at the start of the next line.
        return true;
    }
    if (grown > signWidth_) {
        // Wider than the sign on a line of its own: no layout holds it.
        overflow_ = true;
        return true;
    }
    if (walk_.visible < 0 || walk_.visible >= kMaxUnits) {
        overflow_ = true;
        return true;
    }
    // x_ records where this unit starts, for placing the cursor.
    x_[walk_.visible] = Clamp16(work.width);
    work.width = grown;
    ++work.characters;
    // A width of 0 means the font has no glyph; HandleKey reports it through missing_.
    if (w == 0) {
        ++work.missing;
    }
    work.record.font = uint8_t(work.font);
    work.record.pageJustification = work.pageJustification;
    work.record.lineJustification = work.lineJustification;
    // A line is as tall as its tallest font, and keeps the largest line spacing for BreakSpacing.
    work.record.height = std::max(work.record.height, Clamp16(metrics.height));
    work.record.largestLineSpacing =
        std::max(work.record.largestLineSpacing, Clamp8(metrics.lineSpacing));
    return false;
}

// The rows below a line that a break without a number leaves, as the renderer takes them: the
// mean of the largest line spacing on the line and the current font's (none on a line-matrix
// sign). An automatic break leaves the same, so that a page the editor fills fits the sign.
uint8_t CLCD_MessageEditor::BreakSpacing(const LineWork& work, const FontMetrics& metrics) const {
    if (kind_ == kLineMatrix) {
        return 0;
    }
    const int largest = std::max<int>(work.record.largestLineSpacing, metrics.lineSpacing);
    // With a largest spacing of 4 and a font spacing of 2: (4 + 2 + 1) / 2 = 3.
    return Clamp8((largest + metrics.lineSpacing + 1) / 2);
}

void CLCD_MessageEditor::Paginate() {
    // w walks the same text as walk_ from break to break, while k follows the matching entry in
    // lines_.
    MultiEditCursor w = walk_;
    w.Rewind();
    uint32_t k = 0;
    uint8_t page = 1;
    bool textEnded = false;
    while (k < lineCount_ && page <= kMaxPages) {
        const uint32_t first = k;
        lines_[k].page = page;
        int height = lines_[k].height;
        uint32_t onPage = 1;
        for (;;) {
            // Moves to the next line or page break, or to the end.
            while (w.StepForward() == 1 && !IsLineBreak(w)) {
            }
            if (w.AtEnd()) {
                textEnded = true;
                break;
            }
            // A page break or the last line ends the page here.
            if (w.TagIs("np", true) || k + 1 >= lineCount_) {
                break;
            }
            const LineRecord& candidate = lines_[k + 1];
            int spacing = lines_[k].spacingBelow;
            if (spacing == kMeanSpacing) {
                spacing = (kMeanSpacing + candidate.spacingBelow + 1) / 2;
            }
            // With lines of 7 rows and spacing 2 on a 16-row sign, the page holds 7, then 7 + 9 =
            // 16; a third line would need 25 and starts a new page.
            const int added = candidate.height + spacing;
            const bool typed = w.TagIs("nL", false);
            if (height + added > signHeight_ || onPage >= kLinesPerPage) {
                // Each kind of line break becomes its page-break counterpart.
                const char* pageBreak = typed                  ? "[np]"
                                        : w.TagIs("nl", false) ? "[nP]"
                                        : w.TagIs("Nl", false) ? "[Np]"
                                                               : "[NP]";
                w.DeleteTag();
                if (w.Insert(pageBreak, 4) == 0) {
                    overflow_ = true;
                }
                break;
            }
            // A typed line break that fits becomes a plain one; only one that starts a page stays
            // a typed page break.
            if (typed) {
                w.DeleteTag();
                w.Insert("[nl]", 4);
            }
            height += added;
            ++k;
            lines_[k].page = page;
            ++onPage;
        }
        // k is the page's last line; it is justified, and the next page starts at the line after.
        JustifyPage(first, k, height);
        ++k;
        ++page;
        if (textEnded) {
            break;
        }
    }
    pageCount_ = uint8_t(page - 1);
    if (k < lineCount_ && !textEnded) {
        // Past the last page: the break that ended it and all after it go. A key that brought
        // this about did not fit.
        overflow_ = true;
        const bool beyond = cursorPosition_ >= lines_[k].first;
        lineCount_ = k;
        // w stands at the break that ended the last page; it and all text after it are deleted.
        w.Delete(w.length - w.index);
        if (beyond) {
            cursorPosition_ = uint16_t(std::max(w.visible, 0));
        }
        unitCount_ = uint16_t(std::max(w.visible, 0));
    }
    // w edited the shared text, so walk_ takes its length and keeps its index within it.
    walk_.length = w.length;
    walk_.index = std::min(walk_.index, walk_.length);
    FollowCursor();
}

void CLCD_MessageEditor::FollowCursor() {
    // The cursor's line is the last whose first unit is at or before it; its page is at least 1.
    uint32_t line = 0;
    while (line + 1 < lineCount_ && lines_[line + 1].first <= cursorPosition_) {
        ++line;
    }
    state_.line = uint8_t(line);
    state_.page = std::max<uint8_t>(lines_[line].page, 1);
}

void CLCD_MessageEditor::JustifyPage(uint32_t first, uint32_t last, int height) {
    // The last line's page justification decides: 2 at the top, 4 at the bottom, any other value
    // centred. On a character-matrix sign, y snaps to the 9-row pitch plus 1, so centring 16 rows
    // on 27 gives 5, snapped to 1.
    const uint8_t justification = lines_[last].pageJustification;
    int y = justification == 2   ? 0
            : justification == 4 ? signHeight_ - height
                                 : (signHeight_ - height) / 2;
    if (kind_ == kCharacterMatrix) {
        y = y - (y % 9) + 1;
    }
    // Each line's top follows the one above, plus that line's height and spacing below.
    for (uint32_t i = first; i <= last; ++i) {
        lines_[i].top = Clamp16(y);
        y += lines_[i].height + lines_[i].spacingBelow;
    }
}

int CLCD_MessageEditor::LineOffset(const LineRecord& line) const {
    // The same rule runs across: 2 left, 4 right, otherwise centred. On a character-matrix sign it
    // snaps to the 6-column pitch, so a 54-wide line on 120 gives 33, then 30.
    int offset = line.lineJustification == 2   ? 0
                 : line.lineJustification == 4 ? signWidth_ - line.width
                                               : (signWidth_ - line.width) / 2;
    if (kind_ == kCharacterMatrix) {
        offset -= offset % 6;
    }
    return offset;
}

void CLCD_MessageEditor::RefreshAttributes() {
    // Starts from the defaults and replays every tag before the cursor's unit; a tag whose number
    // can't be read is skipped, keeping the value before it.
    Locate();
    state_.font = defaultFont_;
    state_.lineJustification = defaultLineJustification_;
    state_.pageJustification = defaultPageJustification_;
    MultiEditCursor scan = walk_;
    scan.Rewind();
    while (scan.StepForward() == 1 && scan.index < walk_.index) {
        const int32_t n = scan.ReadNumber(3, 3);
        if (n < 0) {
            continue;
        }
        if (scan.TagIs("fo", true)) {
            state_.font = uint8_t(n);
        } else if (scan.TagIs("jl", true)) {
            state_.lineJustification = uint8_t(n);
        } else if (scan.TagIs("jp", true)) {
            state_.pageJustification = uint8_t(n);
        }
    }
}

void CLCD_MessageEditor::Publish(PanelHost* manager) {
    // Writes the length and page back to the record, then moves the sign cursor to the top of its
    // line and the x of its unit, with both indexes clamped to their arrays.
    record_->textLength = uint32_t(walk_.length);
    record_->editorOption = state_.page;
    const LineRecord& line = lines_[std::min<uint32_t>(state_.line, kMaxLines - 1)];
    signCursorY_ = line.top;
    signCursorX_ = LineOffset(line) + x_[std::min<int>(cursorPosition_, kMaxUnits - 1)];
    manager->MoveEditCursor(signCursorY_, signCursorX_);
    cursorFont_ = state_.font;
}

// Tidying

void CLCD_MessageEditor::Tidy() {
    // Tidies fo, fl and sc tags. A tag with no visible unit since the last one of its kind
    // replaces it, and a tag equal to the one in effect at the last visible unit is removed. For
    // "[fo1]A[fo2][fo1]B", [fo2] goes when [fo1] follows it, then that [fo1] matches the font at A
    // and goes too, leaving "[fo1]AB".
    struct Kind {
        const char* name;
        int32_t last = -1;
        bool visibleSince = false;
        char current[24] = {};
        char effective[24] = {};
    };
    Kind kinds[] = {{"fo"}, {"fl"}, {"sc"}};
    const auto copyTag = [](char* out, const MultiEditCursor& at) {
        const int32_t n = std::min<int32_t>(at.UnitLength(), 23);
        std::memcpy(out, at.text + at.index, size_t(n));
        out[n] = '\0';
    };
    int32_t visibleEnd = 0;
    // The unit before the current one, where the walk goes on from after a removal.
    int32_t previousUnit = -1;
    // Removes the unit at at and moves every remembered offset after it back by its length.
    const auto removeAt = [&](int32_t at) {
        MultiEditCursor gone = walk_;
        gone.index = at;
        const int32_t removed = gone.UnitLength();
        gone.Delete(removed);
        walk_.length = gone.length;
        for (Kind& each : kinds) {
            if (each.last > at) {
                each.last -= removed;
            }
        }
        if (walk_.index > at) {
            walk_.index -= removed;
        }
        if (previousUnit > at) {
            previousUnit -= removed;
        }
        if (visibleEnd > at) {
            visibleEnd -= removed;
        }
    };
    walk_.Rewind();
    while (walk_.StepForward() == 1) {
        Kind* kind = nullptr;
        for (Kind& candidate : kinds) {
            if (walk_.TagIs(candidate.name, true, true)) {
                kind = &candidate;
            }
        }
        if (kind != nullptr) {
            if (kind->last >= 0 && !kind->visibleSince) {
                if (previousUnit == kind->last) {
                    previousUnit = -1;
                }
                removeAt(kind->last);
                kind->last = -1;
                if (previousUnit < 0) {
                    // Found again from the start: the units before are few and left as they are.
                    MultiEditCursor scan = walk_;
                    scan.Rewind();
                    while (scan.StepForward() == 1 && scan.index < walk_.index) {
                        previousUnit = scan.index;
                    }
                }
            }
            char tag[24];
            copyTag(tag, walk_);
            if (std::strcmp(tag, kind->effective) == 0) {
                removeAt(walk_.index);
                std::snprintf(kind->current, sizeof kind->current, "%s", kind->effective);
                // The unit that took its place is looked at next.
                walk_.index = previousUnit;
                continue;
            }
            kind->last = walk_.index;
            kind->visibleSince = false;
            std::snprintf(kind->current, sizeof kind->current, "%s", tag);
            previousUnit = walk_.index;
            continue;
        }
        if (walk_.OnVisible()) {
            visibleEnd = walk_.index + walk_.UnitLength();
            // Line breaks count for the trailing cut but do not make the current tags effective.
            if (!IsLineBreak(walk_)) {
                for (Kind& each : kinds) {
                    each.visibleSince = true;
                    std::snprintf(each.effective, sizeof each.effective, "%s", each.current);
                }
            }
        }
        previousUnit = walk_.index;
    }
    // What counts as nothing at the end goes.
    walk_.index = visibleEnd;
    // Everything after the last visible unit is deleted, tags included.
    walk_.Delete(walk_.length - visibleEnd);
    walk_.Rewind();
}

// Drawing

void CLCD_MessageEditor::Draw(PanelHost* manager, CLCD* device, int level) {
    if (level == kRedrawNone) {
        return;
    }
    // Draw may run before Init or any key has bound the record.
    if (record_ == nullptr) {
        Bind(manager);
    }
    if (level == kRedrawFull) {
        device->PrintLine(1, CLCD::kCentred, "%s", Title(manager->French()));
    }
    device->PrintLinePadded(2, CLCD::kCentred, "PAGE: %d/%d", int(state_.page), int(pageCount_));
    char rows[kLinesPerPage][kTextColumns + 1];
    for (auto& row : rows) {
        std::memset(row, ' ', kTextColumns);
        row[kTextColumns] = '\0';
    }
    // Draws from the record text, not walk_, skipping pages before the current one. Each row is
    // cut at kTextColumns, and a line past kLinesPerPage ends the drawing.
    MultiEditCursor w(record_->text, int32_t(record_->textLength), kTextCapacity);
    int page = 1;
    int line = 0;
    int column = 0;
    int cursorLine = -1;
    int cursorColumn = 0;
    while (w.StepForward() == 1) {
        // The cursor's LCD cell is where its unit would be drawn; a cursor past every drawn unit
        // goes after the last.
        if (page == state_.page && cursorLine < 0 && w.visible == int32_t(cursorPosition_)) {
            cursorLine = line;
            cursorColumn = column;
        }
        uint8_t c = 0;
        if (w.OnTag()) {
            if (w.TagIs("nl", true)) {
                ++line;
                column = 0;
                if (line >= kLinesPerPage) {
                    break;
                }
            } else if (w.TagIs("np", true)) {
                if (page >= state_.page) {
                    break;
                }
                ++page;
                line = 0;
                column = 0;
            } else if (w.TagIs("hc", true)) {
                c = HexCharacter(w);
            }
        } else {
            c = uint8_t(w.text[w.index]);
        }
        if (c != 0 && page == state_.page) {
            if (column < kTextColumns) {
                rows[line][column] = char(c);
            }
            ++column;
        }
    }
    if (cursorLine < 0) {
        cursorLine = std::min(line, kLinesPerPage - 1);
        cursorColumn = column;
    }
    for (int i = 0; i < kLinesPerPage; ++i) {
        device->PrintAt(3 + i, 1, "%s", rows[i]);
    }
    // Rows start at LCD row 3 and columns at 1, with the column held to the last one.
    manager->SetEditCursor(true, cursorLine + 3, std::min(cursorColumn + 1, kTextColumns));
    // Row 7 is rewritten only on a full redraw or when the no-glyph flag has changed since it was
    // last drawn.
    if (level == kRedrawFull || noGlyph_ != noGlyphDrawn_) {
        device->PrintLinePadded(7, CLCD::kCentred, "%s",
                                noGlyph_ ? NoGlyphText(manager->French()) : "");
        noGlyphDrawn_ = noGlyph_;
    }
    device->PrintLinePadded(8, CLCD::kCentred, "%s", "PRESS CANCEL FOR MESSAGE SAVE OPTIONS");
}
