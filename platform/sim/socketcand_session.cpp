/*
 * Turns a socketcand client's byte stream into messages and answers them. Feed collects the text
 * between '<' and '>' across calls, so one message may arrive split over several reads. Handle
 * runs each complete body and updates the open channel and raw flag that Raw and Channel report.
 * It appends replies to Output::text and parsed send frames to Output::frames, both in arrival
 * order. The static FormatFrame and ParseSend need no session state.
 */
#include "platform/sim/socketcand_session.h"

#include <cstdio>
#include <sstream>
#include <utility>

namespace sim {

namespace {

// Words of a message body split at blanks.
std::vector<std::string> Words(const std::string& body) {
    std::vector<std::string> words;
    std::istringstream in(body);
    std::string word;
    while (in >> word) {
        words.push_back(word);
    }
    return words;
}

// Accepts one to maxDigits hex digits in either case, so "1a" and "1A" both give 26; with at most
// 8 digits the value always fits in 32 bits.
bool ParseHex(const std::string& text, size_t maxDigits, uint32_t* value) {
    if (text.empty() || text.size() > maxDigits) {
        return false;
    }
    uint32_t v = 0;
    for (char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        }
        if (digit < 0) {
            return false;
        }
        v = v << 4 | uint32_t(digit);
    }
    *value = v;
    return true;
}

}  // namespace

SocketcandSession::SocketcandSession(std::vector<std::string> channels)
    : channels_(std::move(channels)) {}

void SocketcandSession::Feed(const char* data, size_t length, Output* out) {
    for (size_t i = 0; i < length; ++i) {
        const char c = data[i];
        // Bytes outside a message are dropped until a '<' is seen; inMessage_ and pending_ carry a
        // partial message into the next call.
        if (!inMessage_) {
            if (c == '<') {
                inMessage_ = true;
                pending_.clear();
            }
            continue;  // between messages: skipped
        }
        if (c == '>') {
            inMessage_ = false;
            Handle(pending_, out);
            pending_.clear();
            continue;
        }
        // A '<' inside a message, or a body that reaches kMaxMessage, gives one error reply. A '<'
        // starts a new message at once; after an overlong body, bytes are skipped until the next
        // '<'.
        if (c == '<' || pending_.size() >= kMaxMessage) {
            out->text += "< error message too long or broken >";
            inMessage_ = c == '<';
            pending_.clear();
            continue;
        }
        pending_ += c;
    }
}

void SocketcandSession::Handle(const std::string& body, Output* out) {
    const std::vector<std::string> words = Words(body);
    if (words.empty()) {
        out->text += "< error empty message >";
        return;
    }
    const std::string& command = words[0];
    if (command == "open" && words.size() == 2) {
        for (size_t i = 0; i < channels_.size(); ++i) {
            // With channels {"body"}, both "open body" and "open can0" pick channel 0. Opening
            // again clears raw mode, so rawmode must be sent once more.
            if (words[1] == channels_[i] || words[1] == "can" + std::to_string(i)) {
                channel_ = int(i);
                raw_ = false;
                out->text += "< ok >";
                return;
            }
        }
        out->text += "< error could not open bus >";
    } else if (command == "rawmode" && words.size() == 1 && channel_ != kNoChannel) {
        raw_ = true;
        out->text += "< ok >";
    } else if (command == "echo" && words.size() == 1) {
        out->text += "< echo >";
    } else if (command == "send" && channel_ != kNoChannel) {
        CanFrame frame;
        if (ParseSend(body, &frame)) {
            out->frames.push_back(frame);
        } else {
            out->text += "< error malformed send >";
        }
    } else {
        out->text += "< error unknown command >";
    }
}

bool SocketcandSession::ParseSend(const std::string& body, CanFrame* frame) {
    const std::vector<std::string> words = Words(body);
    uint32_t id = 0;
    uint32_t length = 0;
    // The word count must match the stated length: "send 123 2 AA BB" has 5 words, which is 3 + 2.
    if (words.size() < 3 || words[0] != "send" || !ParseHex(words[1], 8, &id) || id > 0x1FFFFFFF ||
        !ParseHex(words[2], 2, &length) || length > 8 || words.size() != 3 + length) {
        return false;
    }
    CanFrame parsed;
    parsed.id = id;
    // The digits as written count as well as the value: "0001" gives an extended frame with id 1.
    parsed.extended = words[1].size() > 3 || id > 0x7FF;
    parsed.dlc = uint8_t(length);
    for (uint32_t i = 0; i < length; ++i) {
        uint32_t byte = 0;
        if (!ParseHex(words[3 + i], 2, &byte)) {
            return false;
        }
        parsed.data[i] = uint8_t(byte);
    }
    *frame = parsed;
    return true;
}

std::string SocketcandSession::FormatFrame(const CanFrame& frame, uint64_t tick) {
    char head[64];
    // Ticks run at 100 a second, so tick 12345 prints as 123.450000: 123 seconds and 45 * 10000
    // microseconds.
    std::snprintf(head, sizeof head,
                  frame.extended ? " < frame %08X %llu.%06u " : " < frame %03X %llu.%06u ",
                  unsigned(frame.id), static_cast<unsigned long long>(tick / 100),
                  unsigned(tick % 100) * 10000);
    std::string text = head;
    for (uint8_t i = 0; i < frame.Length(); ++i) {
        char byte[3];
        std::snprintf(byte, sizeof byte, "%02X", frame.data[i]);
        text += byte;
    }
    text += " >";
    return text;
}

}  // namespace sim
