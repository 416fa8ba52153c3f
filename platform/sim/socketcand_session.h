#pragma once
// One client of the socketcand protocol (rawmode), without the socket: the server greets with
// "< hi >"; the client opens a channel ("< open NAME >", NAME a network's name or canN), switches
// to raw mode ("< rawmode >"), then sends frames ("< send ID LEN B0 B1 ... >", hexadecimal; an
// identifier of more than three digits or above 0x7FF is extended) and receives every frame of
// the network ("< frame ID SECS.USECS DATA >"). "< echo >" is answered in kind; anything else
// gets "< error ... >". Messages are bounded in length; garbage between them is skipped.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/can_frame.h"

namespace sim {

class SocketcandSession {
public:
    static constexpr size_t kMaxMessage = 256;
    static constexpr int kNoChannel = -1;

    explicit SocketcandSession(std::vector<std::string> channels);

    static const char* Greeting() { return "< hi >"; }

    struct Output {
        std::string text;              // replies, in order
        std::vector<CanFrame> frames;  // frames to put on the open channel
    };
    // Takes received bytes (any split).
    void Feed(const char* data, size_t length, Output* out);

    bool Raw() const { return raw_; }
    int Channel() const { return channel_; }

    // A frame as a raw-mode client receives it, stamped with a network tick (100 a second),
    // with a space in front (clients skip what lies between messages).
    static std::string FormatFrame(const CanFrame& frame, uint64_t tick);
    // The body of a send command ("send ID LEN B..."); false when malformed.
    static bool ParseSend(const std::string& body, CanFrame* frame);

private:
    void Handle(const std::string& body, Output* out);

    std::vector<std::string> channels_;
    std::string pending_;
    bool inMessage_ = false;
    int channel_ = kNoChannel;
    bool raw_ = false;
};

}  // namespace sim
