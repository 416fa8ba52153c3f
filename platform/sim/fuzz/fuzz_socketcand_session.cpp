// Any bytes from a socketcand client, split anywhere: the session answers in messages, never
// holds more than one bounded message, and every frame it accepts is a valid CAN frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/sim/socketcand_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sim::SocketcandSession session({"sensor", "controller"});
    sim::SocketcandSession::Output out;
    const size_t split = size > 0 ? data[0] % (size + 1) : 0;
    const char* text = reinterpret_cast<const char*>(data);
    session.Feed(text, split, &out);
    session.Feed(text + split, size - split, &out);
    for (const sim::CanFrame& frame : out.frames) {
        if (frame.dlc > 8 || frame.id > 0x1FFFFFFF || (!frame.extended && frame.id > 0x7FF)) {
            std::abort();
        }
        if (sim::SocketcandSession::FormatFrame(frame, 123).size() > 64) {
            std::abort();
        }
    }
    return 0;
}
