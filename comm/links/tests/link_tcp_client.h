#pragma once
// TCP clients of a link's SNMP port, on another IP instance, each on a firmware thread of its
// own: what a client sends, whether and how often it reads, and what it saw (when it connected,
// its answers and when, and when the controller ended its connection).

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ntcip/snmp_agent.h"
#include "ntcip/tests/agent_harness.h"
#include "ntcip/tests/snmp_request_builder.h"
#include "platform/kernel/tx_api.h"
#include "platform/net/nx_api.h"

namespace link_tcp_test {

using Bytes = std::vector<uint8_t>;

// Whole messages cut from a received stream by their BER lengths (short and 0x81/0x82 forms).
inline std::vector<Bytes> Messages(const Bytes& stream) {
    std::vector<Bytes> out;
    size_t at = 0;
    while (at + 2 <= stream.size()) {
        size_t header = 2, length = stream[at + 1];
        if (length == 0x81 && at + 3 <= stream.size()) {
            header = 3, length = stream[at + 2];
        } else if (length == 0x82 && at + 4 <= stream.size()) {
            header = 4, length = size_t(stream[at + 2]) << 8 | stream[at + 3];
        }
        if (at + header + length > stream.size()) {
            break;
        }
        out.emplace_back(stream.begin() + long(at), stream.begin() + long(at + header + length));
        at += header + length;
    }
    return out;
}

inline const std::vector<uint32_t> kSysDescrName = {1, 3, 6, 1, 2, 1, 1, 1, 0};

// A GET of sysDescr `times` times.
inline Bytes SysDescrGet(uint32_t id, size_t times = 1) {
    snmp_test::Varbind descr;
    descr.name = kSysDescrName;
    return snmp_test::Request(0, snmp_test::kAdmin, kSnmpGetRequest,
                              std::vector<snmp_test::Varbind>(times, descr), id);
}

// How a client behaves once connected.
struct Behaviour {
    static constexpr ULONG kNever = ~ULONG(0);
    uint32_t requests = 0;  // sent at once
    size_t descrs = 1;      // sysDescr asked for in each
    ULONG askEvery = 0;     // then a GET this often (reading its answer), until told to stop
    ULONG readEvery = 0;    // 0: reads as answers come; else one packet this often; kNever
};

struct LinkTcpClient {
    Behaviour behaviour;
    Bytes raw;  // sent before the requests
    NX_IP* from = nullptr;
    ULONG to = 0;  // the server's address
    NX_PACKET_POOL* pool = nullptr;
    NX_TCP_SOCKET socket{};
    TX_THREAD thread{};
    alignas(16) uint8_t stack[8192]{};
    UINT connect = 0xFF;
    ULONG connectedAt = 0;
    ULONG lastSent = 0;
    Bytes stream;          // what it read
    ULONG answeredAt = 0;  // when its first answer came
    ULONG closedAt = 0;    // when it found its connection closed or reset
    UINT endState = 0;     // its socket's state then: NX_TCP_CLOSED for a reset
    bool stopAsking = false;
    bool hangUp = false;  // it closes its connection
    bool done = false;

    size_t Answers() const { return Messages(stream).size(); }

    // Starts the client's thread (in thread context).
    void Start(NX_IP* client, ULONG server, NX_PACKET_POOL* packets, const Behaviour& b,
               const Bytes& before = {}) {
        raw = before;
        from = client;
        to = server;
        pool = packets;
        behaviour = b;
        tx_thread_create(&thread, const_cast<CHAR*>("link tcp client"), &Entry,
                         reinterpret_cast<ULONG_PTR>(this), stack, sizeof stack, 4, 4, 0,
                         TX_AUTO_START);
    }

private:
    static void Entry(ULONG_PTR input) { reinterpret_cast<LinkTcpClient*>(input)->Run(); }

    bool Send(const Bytes& bytes) {
        for (size_t at = 0; at < bytes.size(); at += 1400) {
            const size_t n = std::min<size_t>(1400, bytes.size() - at);
            NX_PACKET* packet = nullptr;
            nx_packet_allocate(pool, &packet, NX_TCP_PACKET, TX_WAIT_FOREVER);
            nx_packet_data_append(packet, bytes.data() + at, ULONG(n), pool, TX_WAIT_FOREVER);
            if (nx_tcp_socket_send(&socket, packet, 300) != NX_SUCCESS) {
                nx_packet_release(packet);
                return false;
            }
        }
        lastSent = tx_time_get();
        return true;
    }

    void Closed() {
        closedAt = tx_time_get();
        endState = socket.nx_tcp_socket_state;
    }

    // One packet read, waiting at most wait.
    void Read(ULONG wait) {
        NX_PACKET* packet = nullptr;
        const UINT status = nx_tcp_socket_receive(&socket, &packet, wait);
        if (status == NX_SUCCESS) {
            stream.insert(stream.end(), packet->nx_packet_prepend_ptr,
                          packet->nx_packet_prepend_ptr + packet->nx_packet_length);
            nx_packet_release(packet);
            if (answeredAt == 0 && !Messages(stream).empty()) {
                answeredAt = tx_time_get();
            }
        } else if (status == NX_NOT_CONNECTED) {
            Closed();
        }
    }

    void Run() {
        nx_tcp_socket_create(from, &socket, "link tcp client", 0, NX_FRAGMENT_OKAY,
                             NX_IP_TIME_TO_LIVE, 4096, nullptr, nullptr);
        nx_tcp_client_socket_bind(&socket, NX_ANY_PORT, TX_NO_WAIT);
        connect = nx_tcp_client_socket_connect(&socket, to, 161, 300);
        if (connect == NX_SUCCESS) {
            connectedAt = tx_time_get();
            Serve();
        }
        nx_tcp_socket_disconnect(&socket, 100);
        nx_tcp_client_socket_unbind(&socket);
        nx_tcp_socket_delete(&socket);
        done = true;
    }

    void Serve() {
        Bytes requests = raw;
        for (uint32_t i = 0; i < behaviour.requests; ++i) {
            const Bytes request = SysDescrGet(1000 + i, behaviour.descrs);
            requests.insert(requests.end(), request.begin(), request.end());
        }
        if (!requests.empty() && !Send(requests)) {
            return;
        }
        ULONG nextAsk = tx_time_get() + behaviour.askEvery;
        uint32_t asked = behaviour.requests;
        while (closedAt == 0 && !hangUp) {
            if (behaviour.askEvery != 0 && !stopAsking && tx_time_get() >= nextAsk) {
                nextAsk += behaviour.askEvery;
                if (!Send(SysDescrGet(1000 + asked++))) {
                    return;
                }
            }
            if (behaviour.readEvery == Behaviour::kNever) {
                tx_thread_sleep(10);
                if (socket.nx_tcp_socket_state != NX_TCP_ESTABLISHED) {
                    Closed();
                }
            } else if (behaviour.readEvery != 0) {
                tx_thread_sleep(behaviour.readEvery);
                Read(TX_NO_WAIT);
            } else {
                Read(10);
            }
        }
    }
};

}  // namespace link_tcp_test
