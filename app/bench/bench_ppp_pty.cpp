// One-varbind GET round trips in 0x00C1 frames over PPP on the serial control port of dmsc (the
// executable beside this benchmark), through the port's pseudo-terminal, once a small peer here
// has opened LCP and answered the controller's CHAP challenge: paced at 115200 baud (goal: the
// line time of both frames plus 10 ms) and unpaced (goal: under 3 ms). The port's protocol (PPP)
// and speed come from a CONFIG.XML put into the new board's flash. Counters give the medians and
// the octets of both frames.
#include <benchmark/benchmark.h>
#include <md5.h>

#include "app/bench/pty_bench_support.h"

namespace {

using namespace pty_bench;

constexpr uint16_t kLcp = 0xC021, kChap = 0xC223, kSnmp = 0x00C1;

Bytes PppFrame(uint16_t protocol, const Bytes& information) {
    return Frame(Cat({{0xFF, 0x03, uint8_t(protocol >> 8), uint8_t(protocol)}, information}), true);
}

Bytes Packet(uint8_t code, uint8_t id, const Bytes& data) {
    return Cat({{code, id, uint8_t((data.size() + 4) >> 8), uint8_t(data.size() + 4)}, data});
}

// The peer's side of the link set-up: the frames read from the pty, unescaped and checked.
class Peer {
public:
    explicit Peer(int fd) : fd_(fd) {}

    bool Open() {
        Send(kLcp, Packet(1, 1, {0x02, 0x06, 0, 0, 0, 0}));
        bool ackedOurs = false, ackedTheirs = false, authenticated = false;
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (!(ackedOurs && ackedTheirs && authenticated) && Clock::now() < deadline) {
            uint16_t protocol = 0;
            Bytes info;
            if (!Next(&protocol, &info, 500)) {
                if (!ackedOurs) {
                    Send(kLcp, Packet(1, 1, {0x02, 0x06, 0, 0, 0, 0}));
                }
                continue;
            }
            if (info.size() < 4) {
                continue;
            }
            const uint8_t code = info[0], id = info[1];
            const Bytes data(info.begin() + 4, info.end());
            if (protocol == kLcp && code == 1) {
                Send(kLcp, Packet(2, id, data));
                ackedTheirs = true;
            } else if (protocol == kLcp && code == 2) {
                ackedOurs = true;
            } else if (protocol == kChap && code == 1 && !data.empty() && data[0] < data.size()) {
                Send(kChap,
                     Packet(2, id,
                            Cat({{16},
                                 Digest(id, Bytes(data.begin() + 1, data.begin() + 1 + data[0])),
                                 {'b', 'e', 'n', 'c', 'h'}})));
            } else if (protocol == kChap && code == 3) {
                authenticated = true;
            }
        }
        return ackedOurs && ackedTheirs && authenticated;
    }

private:
    static Bytes Digest(uint8_t id, const Bytes& challenge) {
        const std::string secret = "MAPLES";
        MD5_CTX context;
        MD5Init(&context);
        MD5Update(&context, &id, 1);
        MD5Update(&context, reinterpret_cast<const uint8_t*>(secret.data()), secret.size());
        MD5Update(&context, challenge.data(), challenge.size());
        Bytes digest(16);
        MD5Final(digest.data(), &context);
        return digest;
    }

    void Send(uint16_t protocol, const Bytes& information) {
        const Bytes frame = PppFrame(protocol, information);
        if (::write(fd_, frame.data(), frame.size()) != ssize_t(frame.size())) {
            return;
        }
    }

    // The next frame with a good FCS (address and control removed).
    bool Next(uint16_t* protocol, Bytes* info, int timeoutMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < deadline) {
            for (size_t end; (end = FindFlag()) != std::string::npos;) {
                Bytes frame;
                bool escape = false;
                for (size_t i = 0; i < end; ++i) {
                    if (escape) {
                        frame.push_back(uint8_t(pending_[i] ^ 0x20));
                        escape = false;
                    } else if (pending_[i] == 0x7D) {
                        escape = true;
                    } else {
                        frame.push_back(pending_[i]);
                    }
                }
                pending_.erase(pending_.begin(), pending_.begin() + long(end));
                if (frame.size() >= 6 && Fcs(frame) == 0xF0B8 && frame[0] == 0xFF) {
                    *protocol = uint16_t(frame[2] << 8 | frame[3]);
                    info->assign(frame.begin() + 4, frame.end() - 2);
                    return true;
                }
            }
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                uint8_t buffer[512];
                const ssize_t n = ::read(fd_, buffer, sizeof buffer);
                if (n > 0) {
                    pending_.insert(pending_.end(), buffer, buffer + n);
                }
            }
        }
        return false;
    }

    // Drops what precedes the first flag; the end of the frame after it, or npos.
    size_t FindFlag() {
        while (!pending_.empty() && pending_[0] != 0x7E) {
            pending_.erase(pending_.begin());
        }
        while (pending_.size() >= 2 && pending_[1] == 0x7E) {
            pending_.erase(pending_.begin());
        }
        for (size_t i = 1; i < pending_.size(); ++i) {
            if (pending_[i] == 0x7E) {
                pending_.erase(pending_.begin());
                return i - 1;
            }
        }
        return std::string::npos;
    }

    int fd_;
    Bytes pending_;
};

void GetRoundTrip(benchmark::State& state, bool paced) {
    std::vector<std::string> config = {"brenCommConfigProtocol[0][0000]:XXXX,4"};
    if (paced) {
        config.push_back("rs232PortInSpeed[0][0000]:XXXX,1C200");
    }
    Controller controller(paced, config);
    Peer peer(controller.Fd());
    if (!controller.Ready() || !peer.Open()) {
        state.SkipWithError("the link did not open over the pty");
        return;
    }
    const Bytes get = PppFrame(kSnmp, Request(0xA0, kSysUpTime, {0x05, 0x00}));
    if (!controller.RoundTrip(get)) {
        state.SkipWithError("no answer over the link");
        return;
    }
    MeasureRoundTrips(state, controller, get);
}

void BM_PppGetUnpaced(benchmark::State& state) {
    GetRoundTrip(state, false);
}
void BM_PppGetPaced115200(benchmark::State& state) {
    GetRoundTrip(state, true);
}

BENCHMARK(BM_PppGetUnpaced)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);
BENCHMARK(BM_PppGetPaced115200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(100);

}  // namespace

BENCHMARK_MAIN();
