#pragma once
// A small sign for the message editor in the panel's object database, and the project's MULTI
// parser over the same database to check what the editor wrote.
//   font 1: 7 high, 1 between characters, 2 between lines; '.' is 1 wide, 'W' 7, the space 3,
//           every other character 5.
//   font 2: 14 high, 2 between characters, 3 between lines; every character 8 wide.
// The default sign is a full matrix of 60 x 27: ten 5-pixel characters a line, three lines of
// font 1 a page. LeaveOutGlyphs takes characters out of a font (width 0), as the built-in fonts
// have none above 126.

#include <cstdint>
#include <string>

#include "render/message.h"
#include "render/multi_parser.h"
#include "render/render.h"
#include "render/sign_objects.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace panel_test {

struct EditorSignShape {
    uint32_t width = 60;
    uint32_t height = 27;
    uint32_t signType = 6;  // 4 character, 5 line, 6 full matrix
};

inline void SetEditorObject(const DbObject& object, uint32_t value, uint32_t row = 0) {
    g_DataBase.Set(object, value, kDbSkipValidation, row);
}

// The sign's objects, the two fonts and the message defaults (font 1, centred, 2.0 s pages).
inline void SetUpEditorSign(const EditorSignShape& shape = {}) {
    SetEditorObject(dbo::dmsSignType, shape.signType);
    SetEditorObject(dbo::vmsSignWidthPixels, shape.width);
    SetEditorObject(dbo::vmsSignHeightPixels, shape.height);
    SetEditorObject(dbo::defaultFont, 1);
    SetEditorObject(dbo::defaultJustificationLine, 3);
    SetEditorObject(dbo::defaultJustificationPage, 3);
    SetEditorObject(dbo::defaultPageOnTime, 20);
    SetEditorObject(dbo::defaultPageOffTime, 0);
    const struct { uint32_t height, charSpacing, lineSpacing; } fonts[] = {{7, 1, 2}, {14, 2, 3}};
    for (uint32_t slot = 0; slot < 2; ++slot) {
        SetEditorObject(dbo::fontNumber, slot + 1, slot);
        SetEditorObject(dbo::fontHeight, fonts[slot].height, slot);
        SetEditorObject(dbo::fontCharSpacing, fonts[slot].charSpacing, slot);
        SetEditorObject(dbo::fontLineSpacing, fonts[slot].lineSpacing, slot);
        for (uint32_t c = 32; c <= 255; ++c) {
            uint32_t width = slot == 1 ? 8 : c == ' ' ? 3 : c == '.' ? 1 : c == 'W' ? 7 : 5;
            SetEditorObject(dbo::characterWidth, width, 255 * slot + c - 1);
        }
    }
}

// Font f (1 or 2) without glyphs for the characters first..last.
inline void LeaveOutGlyphs(uint32_t font, uint32_t first, uint32_t last) {
    for (uint32_t c = first; c <= last && c <= 255; ++c) {
        SetEditorObject(dbo::characterWidth, 0, 255 * (font - 1) + c - 1);
    }
}

// Validates texts on the sign of the panel's database.
class MultiCheck {
public:
    explicit MultiCheck(const EditorSignShape& shape = {}) : shape_(shape) {
        sign_objects::AttachDatabase(&g_DataBase);
        render_.AllocateSurface(int32_t(shape.height), int32_t(shape.width), 1);
    }
    ~MultiCheck() { sign_objects::AttachDatabase(nullptr); }
    MultiCheck(const MultiCheck&) = delete;
    MultiCheck& operator=(const MultiCheck&) = delete;

    MultiParseResult Validate(const std::string& text) {
        CMessage message;
        message.SetWholeSignRectangles(int32_t(shape_.width), int32_t(shape_.height));
        const MultiParseResult result =
            render_.Validate(parser_, &message, text.data(), uint32_t(text.size()));
        return result == kMultiEndOfText ? kMultiOk : result;
    }

private:
    EditorSignShape shape_;
    CRender render_;
    CMULTIParser parser_;
};

}  // namespace panel_test
