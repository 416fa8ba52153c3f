#pragma once
// The board's list of simulated CAN devices, the file "can-devices" in the board directory: one
// device a line, "NETWORK KIND ID [KEY=VALUE...]" (ID hexadecimal, 0x optional), '#' starts a
// comment. A new board gets the factory list: the light sensor 0x42005 and the temperature
// sensor 0x42105 on the sensor network, the devices of the factory peripheral list.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sim {

using CanSettings = std::vector<std::pair<std::string, std::string>>;

struct CanDeviceSpec {
    std::string network;
    std::string kind;
    uint32_t id = 0;
    CanSettings settings;
};

// The kinds of device the board has models of.
inline constexpr const char* kCanDeviceKinds[] = {"light", "temperature", "dcio", "responder"};
inline constexpr size_t kMaxCanDevices = 64;
inline constexpr size_t kMaxCanSettings = 16;
inline constexpr uint32_t kMaxCanId = 0x1FFFFFFF;

// Splits at blanks (spaces and tabs).
std::vector<std::string> SplitWords(const std::string& line);
// A hexadecimal identifier, 0x optional, at most 0x1FFFFFFF.
bool ParseCanId(const std::string& text, uint32_t* id);
// KEY=VALUE words into settings (at most kMaxCanSettings); false (why in error) otherwise.
bool ParseCanSettings(const std::vector<std::string>& words, size_t first, CanSettings* settings,
                      std::string* error);
// NETWORK KIND ID [KEY=VALUE...] from words[first]: the kind one of kCanDeviceKinds, the
// network one of `networks`. The settings' values are checked by the device.
bool ParseCanDeviceSpec(const std::vector<std::string>& words, size_t first,
                        const std::vector<std::string>& networks, CanDeviceSpec* spec,
                        std::string* error);

// The devices of a list file's text; each line it cannot take goes to problems as
// "can-devices line N: why" (a device listed twice, or beyond kMaxCanDevices, too).
std::vector<CanDeviceSpec> ParseCanDeviceList(const std::string& text,
                                              const std::vector<std::string>& networks,
                                              std::vector<std::string>* problems);
std::string FormatCanDeviceList(const std::vector<CanDeviceSpec>& devices);
std::vector<CanDeviceSpec> FactoryCanDevices();

}  // namespace sim
