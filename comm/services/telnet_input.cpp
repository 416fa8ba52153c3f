/*
 * Runs each incoming byte through a small state machine whose state stays in the object, so a
 * command split across segments is still recognized. Data bytes go through Data, which drops the
 * LF or NUL after a CR. A completed option request goes through Answer, which writes any refusal
 * to the answer string.
 */
#include "comm/services/telnet_input.h"

namespace {
// Builds the three-byte sequence IAC, verb, option.
std::string Command(uint8_t verb, uint8_t option) {
    return {static_cast<char>(CTelnetInput::kIac), static_cast<char>(verb),
            static_cast<char>(option)};
}
}  // namespace

std::string CTelnetInput::Offer() {
    return Command(kWill, kOptionEcho) + Command(kWill, kOptionSuppressGoAhead);
}

void CTelnetInput::Take(const std::string& in, std::string* data, std::string* answer) {
    for (const char c : in) {
        const auto byte = static_cast<uint8_t>(c);
        switch (state_) {
            case kData:
                if (byte == kIac) {
                    state_ = kCommand;
                } else {
                    Data(byte, data);
                }
                break;
            case kCommand:
                if (byte == kIac) {
                    Data(byte, data);
                    state_ = kData;
                } else if (byte >= kWill && byte <= kDont) {
                    verb_ = byte;
                    state_ = kOption;
                } else {
                    // Other one-byte commands are ignored; SB starts a subnegotiation, skipped up
                    // to IAC SE.
                    state_ = byte == kSb ? kSub : kData;
                }
                break;
            case kOption:
                Answer(byte, answer);
                state_ = kData;
                break;
            case kSub:
                if (byte == kIac) {
                    state_ = kSubIac;
                }
                break;
            case kSubIac:
                // IAC followed by anything but SE, IAC IAC included, stays inside the
                // subnegotiation.
                state_ = byte == kSe ? kData : kSub;
                break;
        }
    }
}

void CTelnetInput::Data(uint8_t byte, std::string* data) {
    // For input a CR LF b, the LF is dropped and data gets a CR b.
    const bool lineEnd = afterCr_ && (byte == '\n' || byte == '\0');
    afterCr_ = byte == '\r';
    if (!lineEnd) {
        data->push_back(static_cast<char>(byte));
    }
}

void CTelnetInput::Answer(uint8_t option, std::string* answer) {
    const bool ours = option == kOptionEcho || option == kOptionSuppressGoAhead;
    // DO for echo or suppress-go-ahead gets no reply, as Offer already sent WILL; WONT and DONT
    // get none either.
    if (verb_ == kDo && !ours) {
        *answer += Command(kWont, option);
    } else if (verb_ == kWill) {
        *answer += Command(kDont, option);
    }
}
