// One TCP client pipelining SNMP GETs through the whole Ethernet path, as a manager on the
// running controller does: a host socket on the 127.0.0.1 forward, slirp's wire, the EMAC model
// with its receive ring and the link partner's pause, the EMAC driver, lwIP and the stack's TCP
// API, and a firmware thread serving the connection as the TCP server channel's slots do (the
// stream cut into messages by their BER encoding, each answered on its own send). The client
// writes 10,000 GETs back to back while it reads the answers; each iteration is one such run on
// a new connection, and the slowest run is set against the median.
//
// Before the driver set the receive channel active after refilling its ring, a run now and then
// stopped for a second and more, or for good: the ring full, the link partner paused and the
// frames taken asking for no answer, nothing touched the MAC again. Repetitions of ten runs on
// a shared machine (load average 3-6): the slowest run 0.7-6.7 k answers/s against medians of
// 50-63 k in five of eight repetitions, a run that never ended in a sixth. After: the median
// 1.04-1.45 times the slowest with the process on two cores (taskset -c 0,1), 1.12-2.03 times
// on all eight (the fast runs vary, 37-168 k answers/s), the longest wait for an answer 1-13 ms.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "comm/drivers/emac_driver.h"
#include "comm/ethernet/ethernet_assembly.h"
#include "comm/ethernet/ethernet_network.h"
#include "comm/ethernet/network_variables.h"
#include "comm/tcp/reply_packet.h"
#include "ntcip/ber_delimiter.h"
#include "platform/kernel/kernel.h"
#include "platform/sim/emac.h"
#include "platform/sim/hw.h"
#include "platform/sim/uic.h"
#include "platform/wire/net_config.h"
#include "platform/wire/slirp_wire.h"
#include "runtime/interrupts.h"

namespace {

constexpr UINT kSnmpPort = 161;
constexpr int kGets = 10000;
constexpr auto kNoProgress = std::chrono::seconds(20);  // a run that stops is given up

// The forwards' port offset: DMS_BENCH_PORT_OFFSET, else 42000.
int Offset() {
    static const int offset = [] {
        const char* text = std::getenv("DMS_BENCH_PORT_OFFSET");
        return text != nullptr ? std::atoi(text) : 42000;
    }();
    return offset;
}

// Offset of a message's PDU tag (after the SEQUENCE header, the version and the community);
// 0 when the message is not laid out so.
size_t PduAt(const uint8_t* message, size_t length) {
    size_t at = message[1] < 0x80 ? 2 : 2 + (message[1] & 0x7F);
    for (int field = 0; field < 2; ++field) {
        if (at + 2 > length || message[at + 1] >= 0x80) {
            return 0;
        }
        at += 2 + message[at + 1];
    }
    return at < length ? at : 0;
}

// The firmware side: one connection at a time on the SNMP port, each request answered with
// itself made a response (same length and request id).
struct Answerer {
    NX_TCP_SOCKET socket{};
    TX_THREAD thread{};
    alignas(16) uint8_t stack[8192];
    uint8_t message[EthernetAssembly::kMaxContent + 8];

    static void Entry(ULONG_PTR input) { reinterpret_cast<Answerer*>(input)->Run(); }

    void Run() {
        for (;;) {
            if (nx_tcp_server_socket_accept(&socket, TX_WAIT_FOREVER) == NX_SUCCESS) {
                Serve();
            }
            nx_tcp_socket_disconnect(&socket, 4);
            nx_tcp_server_socket_unaccept(&socket);
            nx_tcp_server_socket_relisten(EthernetIpInstance(), kSnmpPort, &socket);
        }
    }

    void Serve() {
        BerDelimiter delimiter(message, sizeof message, EthernetAssembly::kMaxContent);
        for (;;) {
            NX_PACKET* packet = nullptr;
            if (nx_tcp_socket_receive(&socket, &packet, TX_WAIT_FOREVER) != NX_SUCCESS) {
                return;
            }
            bool going = true;
            const uint8_t* data = packet->nx_packet_prepend_ptr;
            for (ULONG i = 0; going && i < packet->nx_packet_length; ++i) {
                going =
                    delimiter.Push(data[i]) != BerDelimiter::Step::kMessage || Answer(delimiter);
            }
            nx_packet_release(packet);
            if (!going) {
                return;
            }
        }
    }

    bool Answer(const BerDelimiter& delimiter) {
        uint8_t answer[EthernetAssembly::kMaxContent + 8];
        const size_t length = delimiter.Length();
        std::memcpy(answer, delimiter.Message(), length);
        if (const size_t pdu = PduAt(answer, length)) {
            answer[pdu] = 0xA2;
        }
        NX_PACKET* packet =
            ReplyPacket(EthernetPacketPool(), nullptr, NX_TCP_PACKET, answer, length);
        if (packet == nullptr) {
            return false;
        }
        if (nx_tcp_socket_send(&socket, packet, TX_WAIT_FOREVER) != NX_SUCCESS) {
            nx_packet_release(packet);
            return false;
        }
        return true;
    }

    void Start(NX_IP* ip) {
        if (ip == nullptr ||
            nx_tcp_socket_create(ip, &socket, "pipeline", 0, NX_FRAGMENT_OKAY, NX_IP_TIME_TO_LIVE,
                                 1000, nullptr, nullptr) != NX_SUCCESS ||
            nx_tcp_server_socket_listen(ip, kSnmpPort, &socket, 5, nullptr) != NX_SUCCESS) {
            std::fprintf(stderr, "no listener on port %u\n", kSnmpPort);
            return;
        }
        tx_thread_create(&thread, const_cast<CHAR*>("tcp thread"), &Entry,
                         reinterpret_cast<ULONG_PTR>(this), stack, sizeof stack, 3, 3, 1,
                         TX_AUTO_START);
    }
};

// The controller side as the executable wires it: the kernel's threads as fibers, the MAC
// model on slirp's wire with the pause of its receive backlog.
struct Board {
    Answerer answerer;
    sim::Uic uic;
    sim::Emac emac{&uic};
    net::SlirpWire wire;
    std::unique_ptr<kernel::Kernel> k;
    std::vector<uint8_t> area = std::vector<uint8_t>(2u << 20);

    Board() {
        net::SetPortOffset(Offset());
        uic.Attach();
        uic.SetAssertHook([] { kernel::RaiseInterrupt(kExternalInterruptLine); });
        emac.Attach();
        emac.SetSchedule([](std::function<void()> fn) { kernel::PostAndServe(std::move(fn)); });
        emac.SetSink([this](const uint8_t* f, size_t n) { wire.Send(f, n); });
        emac.SetPause([this](bool paused) { wire.Pause(paused); });
        wire.Start(net::WireConfig{}, [this](const uint8_t* f, size_t n) { emac.Offer(f, n); });
        hw::MapMemory(0x3F00000, area.data(), uint32_t(area.size()));
        EthernetSetBufferArea(area.data());
        kernel::Options options;
        options.clock = kernel::ClockMode::kRealTime;
        options.threads = kernel::ThreadModel::kFibers;
        k = std::make_unique<kernel::Kernel>(options);
        k->Start([this](void*) {
            InstallExternalInterruptVector();
            InstallEthernetInterruptHandlers();
            const NetworkVariables network = ReadNetworkVariables();
            answerer.Start(CreateIpInstance(network.address, network.mask, network.gateway, true));
        });
    }
};

Board& TheBoard() {
    static Board* board = new Board;  // lives to the end of the process
    return *board;
}

// A v1 GET of sysUpTime.0 with the request id.
std::vector<uint8_t> Get(uint32_t id) {
    static const uint8_t kHead[] = {0x02, 0x01, 0x00, 0x04, 0x06, 'p', 'u', 'b', 'l', 'i', 'c'};
    static const uint8_t kTail[] = {0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x0E,
                                    0x30, 0x0C, 0x06, 0x08, 0x2B, 0x06, 0x01, 0x02,
                                    0x01, 0x01, 0x03, 0x00, 0x05, 0x00};
    const uint8_t idField[] = {
        0x02, 0x04, uint8_t(id >> 24), uint8_t(id >> 16), uint8_t(id >> 8), uint8_t(id)};
    std::vector<uint8_t> pdu = {0xA0, uint8_t(sizeof idField + sizeof kTail)};
    pdu.insert(pdu.end(), std::begin(idField), std::end(idField));
    pdu.insert(pdu.end(), std::begin(kTail), std::end(kTail));
    std::vector<uint8_t> m = {0x30, uint8_t(sizeof kHead + pdu.size())};
    m.insert(m.end(), std::begin(kHead), std::end(kHead));
    m.insert(m.end(), pdu.begin(), pdu.end());
    return m;
}

int Connect() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(Offset() + kSnmpPort));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

struct Run {
    int answered = 0;
    bool inOrder = true;
    double seconds = 0;
    double longestWaitMs = 0;  // for an answer, the first included
};

// One connection: `count` GETs written back to back by a thread of their own while this one
// reads the answers; given up after kNoProgress without an answer.
Run Pipeline(int count) {
    Run run;
    int fd = -1;
    for (int i = 0; i < 200 && (fd = Connect()) < 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (fd < 0) {
        return run;
    }
    std::vector<uint8_t> requests;
    for (int i = 1; i <= count; ++i) {
        const std::vector<uint8_t> m = Get(uint32_t(i));
        requests.insert(requests.end(), m.begin(), m.end());
    }
    const auto start = std::chrono::steady_clock::now();
    std::thread writer([fd, &requests] {
        size_t sent = 0;
        while (sent < requests.size()) {
            const ssize_t n = ::send(fd, requests.data() + sent, requests.size() - sent, 0);
            if (n <= 0) {
                return;
            }
            sent += size_t(n);
        }
    });
    std::vector<uint8_t> stream;
    auto last = start;
    while (run.answered < count && std::chrono::steady_clock::now() - last < kNoProgress) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) != 1) {
            continue;
        }
        uint8_t buffer[65536];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            break;
        }
        stream.insert(stream.end(), buffer, buffer + got);
        size_t at = 0;
        // Answers are short: a one-octet length.
        while (stream.size() - at >= 2 && stream.size() - at >= size_t(2 + stream[at + 1])) {
            const uint8_t* m = stream.data() + at;
            const size_t length = size_t(2 + m[1]);
            const size_t pdu = PduAt(m, length);
            const size_t id = pdu + 4;  // the id's four octets after its tag and length
            ++run.answered;
            run.inOrder = run.inOrder && pdu != 0 && id + 4 <= length && m[pdu] == 0xA2 &&
                          (uint32_t(m[id]) << 24 | uint32_t(m[id + 1]) << 16 |
                           uint32_t(m[id + 2]) << 8 | m[id + 3]) == uint32_t(run.answered);
            at += length;
        }
        stream.erase(stream.begin(), stream.begin() + long(at));
        const auto now = std::chrono::steady_clock::now();
        run.longestWaitMs = std::max(run.longestWaitMs,
                                     std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    }
    run.seconds = std::chrono::duration<double>(last - start).count();
    ::shutdown(fd, SHUT_RDWR);
    writer.join();
    ::close(fd);
    return run;
}

void BM_TcpPipeline(benchmark::State& state) {
    TheBoard();
    if (Pipeline(1).answered != 1) {
        state.SkipWithError("the controller's port does not answer");
        return;
    }
    std::vector<double> rates;
    double longestWaitMs = 0;
    bool complete = true;
    for (auto _ : state) {
        const Run run = Pipeline(kGets);
        complete = complete && run.answered == kGets && run.inOrder;
        longestWaitMs = std::max(longestWaitMs, run.longestWaitMs);
        rates.push_back(run.seconds > 0 ? run.answered / run.seconds : 0);
    }
    std::sort(rates.begin(), rates.end());
    const double median = rates[rates.size() / 2];
    const double slowest = rates.front();
    // Answers a second of the median run and the slowest; the median over the slowest (within 2).
    state.counters["median_per_s"] = median;
    state.counters["slowest_per_s"] = slowest;
    state.counters["slowest_x"] = slowest > 0 ? median / slowest : 1e9;
    // The longest the client waited for an answer in any run (a stall shows here).
    state.counters["longest_wait_ms"] = longestWaitMs;
    state.SetItemsProcessed(int64_t(state.iterations()) * kGets);
    if (!complete) {
        state.SkipWithError("a run lost, reordered or did not get all its answers");
    }
}
BENCHMARK(BM_TcpPipeline)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
