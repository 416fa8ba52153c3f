// The controller's frames reach a client's relay through the segment reader: any run of frames
// (each a length octet and its bytes), read without reading outside a frame and taken by an open
// relay, leaves it sound, whatever their numbers, flags and lengths.

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/wire/tcp_relay.h"
#include "platform/wire/tcp_segment.h"

namespace {

class Ends : public net::TcpRelay::Ends {
public:
    void ToController(const net::TcpSegment&) override {}
    ssize_t HostSend(const uint8_t*, size_t length) override {
        return ssize_t(std::min<size_t>(length, 700));
    }
    void HostShutdown() override {}
    void HostClose(bool) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Ends ends;
    net::TcpRelay relay({0x0A00020F, 161, 0x0A000202, 40000}, 1000, &ends);
    int64_t now = 0;
    relay.Open(now);
    size_t at = 0;
    while (at < size && !relay.Done()) {
        const size_t length = std::min<size_t>(data[at] * 4u, size - at - 1);
        std::vector<uint8_t> frame(data + at + 1, data + at + 1 + length);  // exact: overreads show
        at += 1 + length;
        net::TcpSegment s;
        if (net::ReadTcpFrame(frame.data(), frame.size(), &s)) {
            relay.FromController(s, now);
        }
        now += 100;
        relay.FromHost(frame.data(), std::min(frame.size(), relay.HostRoom()), now);
        relay.ClientRead(relay.Delivered() / 2, now);
        if (relay.Deadline() <= now) {
            relay.Tick(now);
        }
    }
    return 0;
}
