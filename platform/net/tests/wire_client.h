#pragma once
// A TCP client on the second instance of the two-instance wire, run by a thread of its own: it
// connects to a port of the first instance, sends what it is given, hands what arrives to its
// reader while it reads (a client that does not read lets its window fill) and closes when told.
// The test sets its fields between steps of the clock, while every thread is blocked.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/net/nx_api.h"
#include "platform/net/tests/two_instance_wire.h"

namespace net_test {

class WireClient {
public:
    using Reader = std::function<void(const uint8_t* data, size_t length)>;

    // window: the client's receive window.
    explicit WireClient(Reader reader, ULONG window = 1000)
        : reader_(std::move(reader)), window_(window) {}
    WireClient(const WireClient&) = delete;
    WireClient& operator=(const WireClient&) = delete;

    // In a thread of the kernel: starts the client's thread, which connects to the port.
    UINT Start(UINT port, UINT priority = 4) {
        port_ = port;
        return tx_thread_create(&thread_, const_cast<CHAR*>("wire client"), &Entry,
                                reinterpret_cast<ULONG_PTR>(this), stack_, sizeof stack_, priority,
                                priority, TX_NO_TIME_SLICE, TX_AUTO_START);
    }

    UINT connected = NX_NOT_CONNECTED;
    bool reads = true;
    std::string send;    // sent as soon as it is set
    bool close = false;  // the client closes
    bool closed = false;

private:
    static void Entry(ULONG_PTR argument) { reinterpret_cast<WireClient*>(argument)->Run(); }

    void Run() {
        NX_TCP_SOCKET* s = &socket_;
        nx_tcp_socket_create(&g_ips[1], s, "wire client", 0, 0, 128, window_, nullptr, nullptr);
        nx_tcp_client_socket_bind(s, NX_ANY_PORT, TX_NO_WAIT);
        connected = nx_tcp_client_socket_connect(s, kAddress[0], port_, 100);
        while (connected == NX_SUCCESS) {
            if (!send.empty()) {
                const std::string text = std::move(send);
                send.clear();
                Send(text);
            }
            if (close) {
                nx_tcp_socket_disconnect(s, 0);
                closed = true;
                break;
            }
            NX_PACKET* p = nullptr;
            const UINT status = reads ? nx_tcp_socket_receive(s, &p, 1) : NX_NO_PACKET;
            if (!reads) {
                tx_thread_sleep(1);
            } else if (status == NX_SUCCESS) {
                if (reader_) {
                    reader_(p->nx_packet_prepend_ptr, p->nx_packet_length);
                }
                nx_packet_release(p);
            } else if (status == NX_NOT_CONNECTED) {
                break;  // the server ended the connection
            }
        }
        tx_thread_suspend(tx_thread_identify());
    }

    void Send(const std::string& text) {
        for (size_t at = 0; at < text.size(); at += 1000) {
            const std::string part = text.substr(at, 1000);
            NX_PACKET* p = nullptr;
            nx_packet_allocate(&g_pools[1], &p, NX_TCP_PACKET, TX_WAIT_FOREVER);
            nx_packet_data_append(p, part.data(), ULONG(part.size()), nullptr, TX_NO_WAIT);
            if (nx_tcp_socket_send(&socket_, p, 100) != NX_SUCCESS) {
                nx_packet_release(p);
            }
        }
    }

    Reader reader_;
    ULONG window_;
    UINT port_ = 0;
    TX_THREAD thread_{};
    NX_TCP_SOCKET socket_{};
    alignas(16) uint8_t stack_[16384] = {};
};

}  // namespace net_test
