#pragma once
// Windows-1252 and UTF-8, for the texts people type at the simulated panel and read from it.

#include <cstdint>
#include <string>

namespace sim {

// The Windows-1252 bytes of a UTF-8 text. False (with the offending character in *bad, as
// UTF-8) for malformed UTF-8 or a character the code page lacks.
bool Utf8ToCp1252(const std::string& utf8, std::string* out, std::string* bad = nullptr);
// One Windows-1252 byte as UTF-8 ("?" for the five unassigned codes).
std::string Cp1252ToUtf8(uint8_t byte);
// Appends a Unicode code point as UTF-8.
void AppendUtf8(uint32_t codePoint, std::string* out);

}  // namespace sim
