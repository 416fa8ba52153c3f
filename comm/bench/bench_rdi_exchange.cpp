// One request and its response over a PMPP link in the RDI radio mode, on the stepped clock and
// an unpaced memory pipe: the radio's transfer header, IP, UDP and request octets through the
// receive machine (with ACK0 and ACK1), the agent's send of a 1,908-octet response through
// rdi_packet_send (four fragments, 2,000 octets with their headers), and the radio's ACK0, ACK1
// and ACK2 for each fragment through the receive machine again. Goal: under 1 ms of CPU per
// exchange beside its line time at 9600 baud (about 2.1 s for the octets both ways).
//
// The agent's processing is a stub that sends the canned response, so that only the link is
// measured; the radio is this file's, answering as soon as the station has written. CPU is the
// whole process's (the receive worker runs on its own host thread).
//
// Figures (8 shared cores, load 15 to 18): median of 5 repetitions 207 to 274 us of CPU and 236
// to 298 us wall per exchange, against 2.29 s of line time (2,199 octets both ways).

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "comm/links/tests/pmpp_stub_station.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kResponse = 1908;  // 3 x 488 + 444: 2,000 octets on the line

pmpp_stub::Station g_station;
PmppLink& g_link = g_station.link;
Bytes g_in;
size_t g_read = 0;
Bytes g_out;
uint8_t g_response[kResponse];

int GetChar(uint8_t* octet) {
    if (g_read >= g_in.size()) {
        return 0;
    }
    *octet = g_in[g_read++];
    return 1;
}

void PutChar(uint8_t octet) {
    g_out.push_back(octet);
}

int SendCanned(snmp_agent* agent, uint32_t, uint32_t, const char*, uint32_t, uint32_t, const char*,
               const char*, uint32_t, snmp_pdu*, uint32_t) {
    uint32_t length = kResponse;
    return agent->net_driver(agent, 0, kSnmpNetSend, g_response, &length);
}

// A GET in one transfer: header, form-2 IP header, UDP header, message.
Bytes Request() {
    const Bytes message = {0x30, 0x26, 0x02, 0x01, 0x00, 0x04, 0x06, 'p',  'u',  'b',
                           'l',  'i',  'c',  0xA0, 0x19, 0x02, 0x01, 0x01, 0x02, 0x01,
                           0x00, 0x02, 0x01, 0x00, 0x30, 0x0E, 0x30, 0x0C, 0x06, 0x08,
                           0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00, 0x05, 0x00};
    Bytes counted = {0x45, 0x0F, 10, 0, 2, 2, 10, 0, 2, 15, 17, 0x12, 0x34, 0, 0};
    const uint16_t udp = uint16_t(message.size() + 8);
    counted.insert(counted.end(), {0x13, 0x88, 0x00, 0xA1, uint8_t(udp >> 8), uint8_t(udp), 0, 0});
    counted.insert(counted.end(), message.begin(), message.end());
    Bytes out = {0x04, 'R', 'A', 'D', 'I', 'O', '0', '4', '0', '2', '1'};
    const size_t n = counted.size();
    for (const size_t d : {1000u, 100u, 10u, 1u}) {
        out.push_back(uint8_t('0' + n / d % 10));
    }
    out.push_back(0x0D);
    out.insert(out.end(), counted.begin(), counted.end());
    return out;
}

kernel::Kernel* Boot() {
    for (uint32_t i = 0; i < kResponse; ++i) {
        g_response[i] = uint8_t(i * 7);
    }
    return pmpp_stub::Boot(g_station, SendCanned, PutChar, GetChar, [] {
        g_link.rdiMode = 1;
        pmpp_set_rdi_parameters(&g_link, 2000, 2, 0x0A000202, 4021);
    });
}

// The radio's octets in, the station's out (what it wrote meanwhile).
const Bytes& Radio(kernel::Kernel* k, const Bytes& octets) {
    g_in = octets;
    g_read = 0;
    g_out.clear();
    tx_event_flags_set(g_link.workerEvents, g_link.workerBit, TX_OR);
    k->Advance(0);
    return g_out;
}

void BM_RdiExchange(benchmark::State& state) {
    kernel::Kernel* k = Boot();
    const Bytes request = Request();
    const Bytes ack0 = {0x06, '0', 0x0A, 0x0D};
    const Bytes ack12 = {0x06, '1', 0x0A, 0x0D, 0x06, '2', 0x0A, 0x0D};
    size_t line = 0;
    for (auto _ : state) {
        line = request.size();
        // ACK0, ACK1 and the first fragment's transfer header.
        line += Radio(k, request).size();
        int fragments = 0;
        for (bool more = true; more; ++fragments) {
            line += ack0.size() + Radio(k, ack0).size();
            const Bytes& next = Radio(k, ack12);
            line += ack12.size() + next.size();
            more = !next.empty();
        }
        if (fragments != 4) {
            state.SkipWithError("not four fragments");
            break;
        }
    }
    state.counters["line_octets"] = double(line);
    state.counters["line_ms_9600"] = double(line) * 10 * 1000 / 9600;
}
BENCHMARK(BM_RdiExchange)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
