/*
 * Reads SCRIPT.XML with a small state machine: Run asks NextToken for a token the current state
 * allows, then moves to a next state or to kDone. Each object attribute is applied as soon as its
 * quoted value has been read. pos_ only moves forward and never passes length_, so the text needs
 * no terminating NUL. The element's identifier stays in oid_ between attributes and is cleared at
 * each "<OBJ" and "/>". A token the state does not expect ends the run.
 */
#include "database/files/script_parser.h"

#include <cctype>
#include <climits>
#include <cstring>

#include "database/files/oid_access.h"
#include "runtime/debug_print.h"

namespace {

constexpr uint32_t kOidRoom = 100;    // at most 99 characters
constexpr uint32_t kValueRoom = 250;  // at most 249 characters
constexpr uint8_t kScriptDbFlags = 0;
constexpr uint32_t kScriptGroupMask = 0xFFFFFFFF;

class Parser {
public:
    Parser(const char* text, uint32_t length) : text_(text), length_(length) {}
    int Run();

private:
    ScriptToken NextToken(ScriptState state);
    ScriptToken StartToken();
    ScriptToken DeclarationToken();
    ScriptToken ElementStartToken();
    ScriptToken AttributeToken();
    bool At(const char* word) const;  // case-insensitive, at the read position
    bool SkipTo(char c);
    // The quoted text at the read position into out (room - 1 characters at most).
    bool ReadQuoted(char* out, uint32_t room, uint32_t* length);
    bool ApplyValue(ScriptToken token);

    const char* text_;
    uint32_t length_;
    uint32_t pos_ = 0;
    char oid_[kOidRoom] = {};
    uint32_t oidLength_ = 0;
    char value_[kValueRoom] = {};
    uint32_t valueLength_ = 0;
};

bool Parser::At(const char* word) const {
    const uint32_t n = static_cast<uint32_t>(std::strlen(word));
    // Refuses a word longer than the remaining text, so the comparison never reads past length_.
    if (n > length_ - pos_) {
        return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (std::toupper(static_cast<unsigned char>(text_[pos_ + i])) !=
            std::toupper(static_cast<unsigned char>(word[i]))) {
            return false;
        }
    }
    return true;
}

// Stops on c or at the end; false means c was not found and pos_ equals length_.
bool Parser::SkipTo(char c) {
    while (pos_ < length_ && text_[pos_] != c) {
        ++pos_;
    }
    return pos_ < length_;
}

ScriptToken Parser::StartToken() {
    if (!SkipTo('<')) {
        return ScriptToken::kNone;
    }
    if (At("<?")) {
        pos_ += 2;
        return ScriptToken::kDeclarationStart;
    }
    // Case-insensitive prefix match, so "<script" and "<SCRIPTS" both count; the rest of the root
    // tag is passed over by the next SkipTo('<').
    if (At("<SCRIPT")) {
        pos_ += 7;
        return ScriptToken::kRootStart;
    }
    // Any other tag before the root, such as a comment, ends the script as corrupt.
    return ScriptToken::kNone;
}

ScriptToken Parser::DeclarationToken() {
    while (SkipTo('?')) {
        if (At("?>")) {
            pos_ += 2;
            // Moves on to the next tag; if there is none, the following StartToken returns kNone.
            SkipTo('<');
            return ScriptToken::kDeclarationEnd;
        }
        ++pos_;
    }
    DebugPrint("\nInvalid Header\n");
    return ScriptToken::kNone;
}

ScriptToken Parser::ElementStartToken() {
    if (!SkipTo('<')) {
        DebugPrint("\nInvalid Script Tag Handler \n");
        return ScriptToken::kNone;
    }
    if (At("<OBJ")) {
        pos_ += 4;
        return ScriptToken::kObjectStart;
    }
    if (At("</SCRIPT>")) {
        pos_ += 9;
        return ScriptToken::kRootEnd;
    }
    ++pos_;
    DebugPrint("\nNo token found\n");
    return ScriptToken::kNone;
}

ScriptToken Parser::AttributeToken() {
    // Only one space or tab is skipped before an attribute, so two spaces before "int=" yield
    // kNone.
    if (pos_ < length_ && (text_[pos_] == ' ' || text_[pos_] == '\t')) {
        ++pos_;
    }
    if (pos_ >= length_) {
        DebugPrint("\nInvalid Object Tag Handler \n");
        return ScriptToken::kNone;
    }
    static constexpr struct {
        const char* word;
        ScriptToken token;
    } kAttributes[] = {{"oid=", ScriptToken::kOid},
                       {"int=", ScriptToken::kInt},
                       {"str=", ScriptToken::kStr},
                       {"base64=", ScriptToken::kBase64}};
    for (const auto& a : kAttributes) {
        if (At(a.word)) {
            pos_ += static_cast<uint32_t>(std::strlen(a.word));
            return a.token;
        }
    }
    if (!At("/>")) {
        return ScriptToken::kNone;
    }
    pos_ += 2;
    while (pos_ < length_ && (text_[pos_] == ' ' || text_[pos_] == '\t')) {
        ++pos_;
    }
    // After optional blanks the element must end with exactly CR LF, so a file with LF-only line
    // ends is corrupt at its first element.
    if (!At("\r\n")) {
        return ScriptToken::kNone;
    }
    pos_ += 2;
    return ScriptToken::kObjectEnd;
}

ScriptToken Parser::NextToken(ScriptState state) {
    switch (state) {
        case ScriptState::kStart:
            return StartToken();
        case ScriptState::kDeclaration:
            return DeclarationToken();
        case ScriptState::kBetweenElements:
            return ElementStartToken();
        case ScriptState::kInElement:
            return AttributeToken();
        case ScriptState::kDone:
            break;
    }
    return ScriptToken::kNone;
}

// There is no escape sequence, so the value ends at the next quote. On failure, pos_, out and
// *length are left as they were.
bool Parser::ReadQuoted(char* out, uint32_t room, uint32_t* length) {
    if (pos_ >= length_ || text_[pos_] != '"') {
        return false;
    }
    uint32_t end = pos_ + 1;
    while (end < length_ && text_[end] != '"') {
        ++end;
    }
    const uint32_t n = end - (pos_ + 1);
    if (end >= length_ || n >= room) {
        return false;  // no closing quote, or longer than the buffer
    }
    std::memcpy(out, text_ + pos_ + 1, n);
    out[n] = '\0';
    *length = n;
    pos_ = end + 1;
    return true;
}

// atoi of the text, saturated at the int range.
int32_t DecimalValue(const char* text) {
    // Only spaces and tabs are skipped, and reading stops at the first non-digit: "12ab" gives 12,
    // while "" and "x" give 0.
    while (*text == ' ' || *text == '\t') {
        ++text;
    }
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') {
        ++text;
    }
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        // Capping the magnitude at INT_MAX + 1 keeps the long long from overflowing and lets
        // INT_MIN survive negation: "-99999999999" gives INT_MIN and "3000000000" gives INT_MAX.
        if (value > static_cast<long long>(INT_MAX) + 1) {
            value = static_cast<long long>(INT_MAX) + 1;
        }
    }
    value = negative ? -value : value;
    return static_cast<int32_t>(value > INT_MAX ? INT_MAX : value);
}

bool Parser::ApplyValue(ScriptToken token) {
    if (token == ScriptToken::kOid) {
        if (!ReadQuoted(oid_, kOidRoom, &oidLength_)) {
            DebugPrint("\nBad OID \n");
            oidLength_ = 0;
            return false;
        }
        return true;
    }
    // A value attribute before any oid fails the element. The identifier is kept after a value, so
    // several values in one element all go to the same oid.
    if (oidLength_ == 0) {
        return false;  // a value without an identifier
    }
    if (!ReadQuoted(value_, kValueRoom, &valueLength_)) {
        // Only str and base64 values print a message here; a failed read of any of the three ends
        // the run.
        if (token != ScriptToken::kInt) {
            DebugPrint("\nStore OID Failed!\n");
        }
        return false;
    }
    if (token == ScriptToken::kInt) {
        oid_set_int(oid_, oidLength_, DecimalValue(value_), kScriptDbFlags, kScriptGroupMask);
    } else if (token == ScriptToken::kStr) {
        oid_set_octets(oid_, oidLength_, reinterpret_cast<const uint8_t*>(value_), valueLength_,
                       kScriptDbFlags, kScriptGroupMask);
    } else {
        oid_set_base64(oid_, oidLength_, value_, valueLength_, kScriptDbFlags, kScriptGroupMask,
                       nullptr);
    }
    return true;
}

int Parser::Run() {
    // Starts corrupt and becomes kScriptOk only after the root is entered and an object or
    // "</SCRIPT>" is seen.
    int result = kScriptCorrupt;
    ScriptState state = ScriptState::kStart;
    while (state != ScriptState::kDone) {
        const ScriptToken token = NextToken(state);
        ScriptState next = ScriptState::kDone;
        switch (state) {
            case ScriptState::kStart:
            case ScriptState::kDeclaration:
                // Declarations may repeat before the root: kStart and kDeclaration alternate until
                // "<SCRIPT" appears.
                if (token == ScriptToken::kDeclarationStart && state == ScriptState::kStart) {
                    next = ScriptState::kDeclaration;
                } else if (token == ScriptToken::kDeclarationEnd &&
                           state == ScriptState::kDeclaration) {
                    next = ScriptState::kStart;
                } else if (token == ScriptToken::kRootStart) {
                    next = ScriptState::kBetweenElements;
                }
                break;
            case ScriptState::kBetweenElements:
                if (token == ScriptToken::kRootEnd) {
                    // next stays kDone, and the check below keeps kScriptOk because the token is
                    // kRootEnd; text after "</SCRIPT>" is never read.
                    result = kScriptOk;
                } else if (token == ScriptToken::kObjectStart) {
                    result = kScriptOk;
                    oidLength_ = 0;
                    next = ScriptState::kInElement;
                }
                break;
            case ScriptState::kInElement:
                if (token == ScriptToken::kObjectEnd) {
                    oidLength_ = 0;
                    next = ScriptState::kBetweenElements;
                } else if (token >= ScriptToken::kOid && token <= ScriptToken::kBase64 &&
                           ApplyValue(token)) {
                    next = ScriptState::kInElement;
                }
                break;
            case ScriptState::kDone:
                break;
        }
        // Any other way to kDone, including text that ends before "</SCRIPT>", forces
        // kScriptCorrupt even after earlier objects succeeded. For example,
        // "<SCRIPT>\r\n</SCRIPT>" yields kRootStart and then kRootEnd, so it returns 0.
        if (next == ScriptState::kDone && token != ScriptToken::kRootEnd) {
            result = kScriptCorrupt;
        }
        state = next;
    }
    return result;
}

}  // namespace

int ScriptParser(const char* text, uint32_t length) {
    if (text == nullptr) {
        return kScriptCorrupt;
    }
    Parser parser(text, length);
    return parser.Run();
}
