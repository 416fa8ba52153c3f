/*
 * Reads and writes the board's CAN device list. SplitWords, ParseCanId and ParseCanSettings read
 * the words, identifier and KEY=VALUE settings of a line, and ParseCanDeviceSpec combines them
 * into one device, checking its network against the given names and its kind against
 * kCanDeviceKinds. ParseCanDeviceList applies that to every line of a file's text and collects
 * problems instead of stopping. FormatCanDeviceList writes specs back in the form the parser
 * reads, and no parser writes its result argument when it fails.
 */
#include "platform/sim/can_device_list.h"

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {

// Limits how much of a rejected word is copied into an error text, so a very long word still gives
// a short message.
constexpr size_t kMaxWordLength = 256;

bool Known(const std::string& word, const std::vector<std::string>& names) {
    return std::find(names.begin(), names.end(), word) != names.end();
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

}  // namespace

std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        // Spaces, tabs and carriage returns all count as blanks, so a line ending in CR LF leaves
        // no stray '\r' in its last word.
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) {
            ++i;
        }
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
            ++i;
        }
        if (i > start) {
            words.push_back(line.substr(start, i - start));
        }
    }
    return words;
}

bool ParseCanId(const std::string& text, uint32_t* id) {
    // rfind(prefix, 0) can only match at position 0, so this tests whether the text starts with 0x
    // or 0X.
    const size_t skip = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0 ? 2 : 0;
    // Allowing at most eight hex digits after the prefix keeps the shifts within 32 bits, and an
    // empty text or a bare "0x" fails here. For "0x42005", skip is 2, five digits remain and the
    // value is 0x42005.
    if (text.size() <= skip || text.size() - skip > 8) {
        return false;
    }
    uint32_t value = 0;
    for (size_t i = skip; i < text.size(); ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) {
            return false;
        }
        value = value << 4 | uint32_t(digit);
    }
    // Eight digits can reach 0xFFFFFFFF, so the 29-bit limit is checked after the loop: "20000000"
    // is refused and "1FFFFFFF" is taken.
    if (value > kMaxCanId) {
        return false;
    }
    *id = value;
    return true;
}

bool ParseCanSettings(const std::vector<std::string>& words, size_t first, CanSettings* settings,
                      std::string* error) {
    CanSettings parsed;
    for (size_t i = first; i < words.size(); ++i) {
        const std::string& word = words[i];
        const size_t equals = word.find('=');
        // Each word needs a non-empty key and a non-empty value, so "=5", "temp=" and "temp" are
        // all refused. Only the first '=' splits, so "a=b=c" gives key a and value "b=c".
        if (equals == std::string::npos || equals == 0 || equals + 1 == word.size()) {
            *error = "settings are KEY=VALUE, not '" + word.substr(0, kMaxWordLength) + "'";
            return false;
        }
        // The count is checked before adding, so sixteen words are accepted and the seventeenth
        // fails. Duplicate keys are kept as separate entries, in order.
        if (parsed.size() == kMaxCanSettings) {
            *error = "at most " + std::to_string(kMaxCanSettings) + " settings";
            return false;
        }
        parsed.emplace_back(word.substr(0, equals), word.substr(equals + 1));
    }
    *settings = std::move(parsed);
    return true;
}

bool ParseCanDeviceSpec(const std::vector<std::string>& words, size_t first,
                        const std::vector<std::string>& networks, CanDeviceSpec* spec,
                        std::string* error) {
    if (words.size() < first + 3) {
        *error = "a device is NETWORK KIND ID [KEY=VALUE...]";
        return false;
    }
    CanDeviceSpec parsed;
    parsed.network = words[first];
    parsed.kind = words[first + 1];
    // The checks run in the order network, kind, id, settings, so the first bad field is the one
    // reported.
    if (!Known(parsed.network, networks)) {
        *error = "no network '" + parsed.network.substr(0, kMaxWordLength) + "' (" +
                 Joined(networks) + ")";
        return false;
    }
    if (std::none_of(std::begin(kCanDeviceKinds), std::end(kCanDeviceKinds),
                     [&](const char* kind) { return parsed.kind == kind; })) {
        *error = "no kind '" + parsed.kind.substr(0, kMaxWordLength) +
                 "' (light, temperature, dcio, responder)";
        return false;
    }
    if (!ParseCanId(words[first + 2], &parsed.id)) {
        *error = "the id is hexadecimal, at most 1FFFFFFF";
        return false;
    }
    if (!ParseCanSettings(words, first + 3, &parsed.settings, error)) {
        return false;
    }
    *spec = std::move(parsed);
    return true;
}

std::vector<CanDeviceSpec> ParseCanDeviceList(const std::string& text,
                                              const std::vector<std::string>& networks,
                                              std::vector<std::string>* problems) {
    std::vector<CanDeviceSpec> devices;
    size_t number = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(at, end - at);
        at = end + 1;
        // The count includes blank and comment lines, so the N in a report is the file's own line
        // number.
        ++number;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) {
            line.resize(hash);
        }
        const std::vector<std::string> words = SplitWords(line);
        if (words.empty()) {
            continue;
        }
        CanDeviceSpec spec;
        std::string error;
        // A failed parse leaves its own reason in error and falls through to the report. A
        // repeated id keeps the earlier line's device, and the repeat test runs before the count
        // test.
        if (!ParseCanDeviceSpec(words, 0, networks, &spec, &error)) {
        } else if (std::any_of(devices.begin(), devices.end(),
                               [&](const CanDeviceSpec& d) { return d.id == spec.id; })) {
            error = "a second device with the id";
        } else if (devices.size() == kMaxCanDevices) {
            error = "more than " + std::to_string(kMaxCanDevices) + " devices";
        } else {
            devices.push_back(std::move(spec));
            continue;
        }
        problems->push_back("can-devices line " + std::to_string(number) + ": " + error);
    }
    return devices;
}

std::string FormatCanDeviceList(const std::vector<CanDeviceSpec>& devices) {
    std::string text =
        "# The board's CAN devices: NETWORK KIND ID [KEY=VALUE...] (tools/cansim add and remove\n"
        "# rewrite this file; dmsc reads it at start)\n";
    for (const CanDeviceSpec& d : devices) {
        char id[16];
        // The id is written as bare upper-case hex, so 0x42105 becomes "42105", which ParseCanId
        // reads back to the same value.
        std::snprintf(id, sizeof id, "%X", unsigned(d.id));
        text += d.network + " " + d.kind + " " + id;
        for (const auto& [key, value] : d.settings) {
            text += " " + key + "=" + value;
        }
        text += "\n";
    }
    return text;
}

std::vector<CanDeviceSpec> FactoryCanDevices() {
    return {{"sensor", "light", 0x42005, {}}, {"sensor", "temperature", 0x42105, {}}};
}

}  // namespace sim
