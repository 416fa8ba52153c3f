#pragma once
// CEditable: a row of numeric sub-fields typed one after the other on the keypad (the date and
// time fields). Each key goes to the current sub-field, which takes it, refuses it, completes,
// or passes it on to the next sub-field; Backspace removes the last digit and walks back into
// earlier sub-fields; Enter closes a sub-field that may be closed. The field knows nothing of
// the screen: it takes plain key codes and writes its text.

#include <cstdint>

class CEditable {
public:
    // Accept's results.
    static constexpr int kRefused = 0;
    static constexpr int kTaken = 1;
    static constexpr int kDoesNotFit = 2;
    static constexpr int kCompleted = 3;
    // Forms.
    static constexpr uint8_t kFrench = 0;
    static constexpr uint8_t kEnglish = 1;

    explicit CEditable(uint8_t count) : fieldCount(count) {}
    CEditable(const CEditable&) = delete;
    CEditable& operator=(const CEditable&) = delete;

    // Back to the first sub-field in the form; subclasses also clear their values.
    virtual void Reset(uint8_t form);
    // The field's text and a terminating zero.
    virtual void Format(char* text) const = 0;
    // One of the results above for the key in the current sub-field.
    virtual int Accept(int key) = 0;
    // Enter may close the current sub-field.
    virtual bool CanAdvance() const = 0;
    // A digit (or the zero flag) was removed from the current sub-field.
    virtual bool Erase() = 0;

    // True when the key was taken.
    bool HandleKey(int key);
    bool IsComplete() const { return fieldIndex == fieldCount; }

    uint8_t fieldIndex = 0;
    uint8_t fieldCount;
    uint8_t zeroFlag = 0;
    uint8_t form = kEnglish;

protected:
    ~CEditable() = default;
    // One sub-field's text at its place in the text: passed sub-fields padded to the width,
    // the current one as typed then placeholders, later ones placeholders only. Returns the
    // end of what it wrote.
    // Digits shown of the current sub-field's value, its leading zero counted.
    int DigitsShown(uint32_t value) const;
    char* FormatNumber(char* out, uint32_t value, int width, char pad, char placeholder,
                       int place) const;
};
