/*
 * Starts dmsc on a fresh temporary board directory, optionally seeding its CONFIG.XML through
 * flashdump, and opens the serial port's pseudo-terminal in raw mode. Frame wraps content with its
 * FCS, flags and escapes, while Tlv, Cat and Request build a one-varbind SNMP request from
 * short-form BER. A Controller must be Ready before RoundTrip, which writes one frame and reads
 * until the second flag. RoundTrip records the reply's length for LastReply, and MeasureRoundTrips
 * times those round trips and reports a median.
 */
#pragma once
// What the pty round-trip benchmarks share: dmsc (the executable beside the benchmark) started on
// a new board directory, its CONFIG.XML seeded with flashdump, the serial control port's
// pseudo-terminal opened raw; the FCS-16 of RFC 1662, escaping and a version-1 request built
// with short BER lengths.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace pty_bench {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// This is the reflected FCS-16 with polynomial 0x8408, starting from 0xFFFF. Run over content
// followed by its transmitted FCS, it leaves 0xF0B8.
inline uint16_t Fcs(const Bytes& data) {
    uint16_t fcs = 0xFFFF;
    for (uint8_t octet : data) {
        fcs ^= octet;
        for (int bit = 0; bit < 8; ++bit) {
            fcs = (fcs & 1) ? uint16_t((fcs >> 1) ^ 0x8408) : uint16_t(fcs >> 1);
        }
    }
    return fcs;
}

// Content with its FCS between flags; 7D, 7E (and, with controls, every octet below 0x20)
// escaped.
inline Bytes Frame(Bytes content, bool controls = false) {
    // The complemented FCS is appended low octet first.
    const uint16_t fcs = uint16_t(~Fcs(content));
    content.push_back(uint8_t(fcs));
    content.push_back(uint8_t(fcs >> 8));
    Bytes out{0x7E};
    for (uint8_t octet : content) {
        // An escaped octet becomes 0x7D followed by the octet XOR 0x20, so 0x7E is sent as 7D 5E.
        // Without controls, octets below 0x20 pass unchanged.
        if (octet == 0x7E || octet == 0x7D || (controls && octet < 0x20)) {
            out.push_back(0x7D);
            out.push_back(uint8_t(octet ^ 0x20));
        } else {
            out.push_back(octet);
        }
    }
    out.push_back(0x7E);
    return out;
}

// The length is a single octet, so values must stay under 0x80 octets to read as short-form BER.
inline Bytes Tlv(uint8_t tag, const Bytes& value) {
    Bytes out{tag, uint8_t(value.size())};
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// A version-1 request of one varbind (short lengths only).
inline Bytes Request(uint8_t pdu, const Bytes& oid, const Bytes& value) {
    const std::string community = "quartermaster";
    const Bytes varbind = Tlv(0x30, Cat({Tlv(0x06, oid), value}));
    const Bytes body =
        Cat({Tlv(0x02, {0x01}), Tlv(0x02, {0x00}), Tlv(0x02, {0x00}), Tlv(0x30, varbind)});
    return Tlv(0x30, Cat({Tlv(0x02, {0x00}), Tlv(0x04, Bytes(community.begin(), community.end())),
                          Tlv(pdu, body)}));
}

inline const Bytes kSysUpTime = {0x2B, 6, 1, 2, 1, 1, 3, 0};

class Controller {
public:
    // config: CONFIG.XML lines of the first start (the control port's speed, its protocol).
    Controller(bool paced, const std::vector<std::string>& config) {
        char pattern[] = "/tmp/dms-pty-bench-XXXXXX";
        board_ = ::mkdtemp(pattern);
        // dmsc is looked up beside the running benchmark, and flashdump under tools/flashdump in
        // the parent of that directory.
        const std::filesystem::path here =
            std::filesystem::read_symlink("/proc/self/exe").parent_path();
        const std::string exe = here / "dmsc";
        if (!config.empty()) {
            const std::string file = board_ + "/config.xml";
            std::ofstream out(file);
            out << "<!-- CONFIG.XML Q2 V2.0 -->\n";
            for (const std::string& line : config) {
                out << line << "\n";
            }
            out.close();
            const std::string add = (here.parent_path() / "tools/flashdump/flashdump").string() +
                                    " " + board_ + " add CONFIG.XML " + file + " p >/dev/null";
            // If flashdump fails, fork is never reached, so pid_ and fd_ stay -1 and Ready is
            // false.
            if (std::system(add.c_str()) != 0) {
                return;
            }
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            // The port offset comes from the child's pid and falls in 30000 to 49999. For example,
            // pid 123456 gives 30000 + 3456 = 33456.
            const std::string offset = std::to_string(30000 + ::getpid() % 20000);
            if (paced) {
                ::execl(exe.c_str(), "dmsc", "--board-dir", board_.c_str(), "--port-offset",
                        offset.c_str(), static_cast<char*>(nullptr));
            } else {
                ::execl(exe.c_str(), "dmsc", "--board-dir", board_.c_str(), "--port-offset",
                        offset.c_str(), "--uart-unpaced", static_cast<char*>(nullptr));
            }
            ::_exit(127);
        }
        const std::string ptyFile = board_ + "/uart0.pty";
        // The loop waits up to 300 × 20 ms = 6 s for uart0.pty, then 200 ms more. If the file
        // never appears, path stays empty, open fails, and Ready is false.
        for (int i = 0; i < 300 && !std::filesystem::exists(ptyFile); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::string path;
        std::ifstream(ptyFile) >> path;
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY);
        if (fd_ >= 0) {
            // Raw mode passes every octet without line editing or translation.
            termios t{};
            ::tcgetattr(fd_, &t);
            ::cfmakeraw(&t);
            ::tcsetattr(fd_, TCSANOW, &t);
        }
    }
    // The order is: close the pty, send SIGTERM, reap the child, then remove the board directory.
    ~Controller() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        std::filesystem::remove_all(board_);
    }
    bool Ready() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    // Octets of the last reply frame.
    size_t LastReply() const { return reply_; }

    // Sends a frame; true when a whole reply frame came back within the time-out.
    bool RoundTrip(const Bytes& frame, int timeoutMs = 3000) {
        if (::write(fd_, frame.data(), frame.size()) != ssize_t(frame.size())) {
            return false;
        }
        // flags counts 0x7E octets seen in this call. reply_ starts again at 1 on every octet
        // before the first flag, so it ends counting from the opening flag through the closing
        // one: 7E a b 7E gives 4. Octets after the closing flag in the same read are dropped.
        int flags = 0;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        uint8_t buffer[512];
        while (Clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            const int left =
                int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                        .count());
            // The poll waits for the time remaining, but never less than 1 ms.
            if (::poll(&p, 1, std::max(left, 1)) <= 0) {
                continue;
            }
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            for (ssize_t i = 0; i < n; ++i) {
                reply_ = flags == 0 ? 1 : reply_ + 1;
                if (buffer[i] == 0x7E && ++flags == 2) {
                    return true;
                }
            }
        }
        return false;
    }

private:
    std::string board_;
    pid_t pid_ = -1;
    int fd_ = -1;
    size_t reply_ = 0;
};

// One request frame per iteration, timed to the end of its reply frame; the median and the octets
// of both frames as counters.
inline void MeasureRoundTrips(benchmark::State& state, Controller& controller,
                              const Bytes& request) {
    std::vector<double> took;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!controller.RoundTrip(request)) {
            state.SkipWithError("a request went unanswered");
            break;
        }
        took.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    if (!took.empty()) {
        std::sort(took.begin(), took.end());
        // The median is taken at index size/2 of the sorted times. With 200 samples that is index
        // 100, the upper of the middle two.
        state.counters["median_ms"] = took[took.size() / 2];
        // The octet count is the request plus the reply from the last round trip.
        state.counters["octets"] = double(request.size() + controller.LastReply());
    }
}

}  // namespace pty_bench
