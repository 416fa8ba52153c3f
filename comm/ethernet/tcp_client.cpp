/*
 * Runs one TCP client whose thread owns the connection: a send leaves a packet in the client's
 * fields, signals the transmit semaphore and resumes the thread. The thread connects only when a
 * send is pending and disconnects after a run of empty polls or when the peer closes. The socket's
 * disconnect callback finds the client through a file-level pointer. Initialize comes before
 * configure and any send, since both use its socket.
 */
#include "comm/ethernet/tcp_client.h"

#include "runtime/debug_print.h"

namespace {

TcpClient* g_TcpClient = nullptr;  // the one client: its socket's disconnect callback finds it

void tcp_client_disconnect_callback(NX_TCP_SOCKET* socket) {
    TcpClient* client = g_TcpClient;
    // Only a client past idle is marked; the flag sends Serve to disconnecting, and the abort ends
    // the thread's current wait instead of letting it run out.
    if (client != nullptr && &client->socket == socket && client->state != TcpClient::kIdle) {
        client->disconnected = true;
        tx_thread_wait_abort(&client->thread);
    }
}

bool SocketClosed(const TcpClient* client) {
    return client->socket.nx_tcp_socket_state == NX_TCP_CLOSED ||
           client->socket.nx_tcp_socket_state == NX_TCP_CLOSE_WAIT;
}

// A send that found no connection is dropped.
void DropPending(TcpClient* client) {
    // The signal the send put is taken back too, so Serve never wakes to a packet already
    // released.
    if (tx_semaphore_get(&client->transmit, TX_NO_WAIT) == TX_SUCCESS && client->packet) {
        nx_packet_release(client->packet);
    }
    client->packet = nullptr;
    client->pending = 0;
}

uint32_t Connect(TcpClient* client) {
    // Read once: a peer's close noted before this attempt makes a timed-out connect give up
    // instead of trying again.
    const bool abandon = client->disconnected;
    for (;;) {
        const ULONG start = tx_time_get();
        const UINT status = nx_tcp_client_socket_connect(&client->socket, client->remoteAddress,
                                                         client->remotePort, TcpClient::kWait);
        if (status == NX_SUCCESS) {
            client->idleCountdown = TcpClient::kIdleWaits;
            return TcpClient::kConnected;
        }
        // A peer that refuses the connection answers before the wait is over: only a
        // connection that did not come in time is tried again.
        const bool refused = status == NX_NOT_CONNECTED && tx_time_get() - start < TcpClient::kWait;
        // With kWait 6000, a refusal seen after 40 ticks gives 40 < 6000 and ends the attempt, as
        // does any other error; the unsigned difference holds across the tick counter's wrap.
        if (status != NX_NOT_CONNECTED || refused) {
            DebugPrint("tcp_client_thread_entry: nx_tcp_client_socket_connect failed:0x%02X\n",
                       status);
            DropPending(client);
            return TcpClient::kIdle;
        }
        DebugPrintLevel1(
            "tcp_client_thread_entry: nx_tcp_client_socket_connect connection timed out!\n");
        if (abandon) {
            DropPending(client);
            return TcpClient::kIdle;
        }
    }
}

// next is chosen before the poll, so a packet handed over is still tried after the peer closed.
// The countdown restarts at kIdleWaits on a send and loses one per call: from 10, ten empty calls
// reach 0 and the eleventh disconnects, about 1100 ticks.
uint32_t Serve(TcpClient* client) {
    uint32_t next = TcpClient::kConnected;
    if (client->disconnected || SocketClosed(client)) {
        next = TcpClient::kDisconnecting;
    }
    if (tx_semaphore_get(&client->transmit, TcpClient::kIdlePoll) == TX_SUCCESS) {
        NX_PACKET* packet = client->packet;
        client->packet = nullptr;
        // A successful send hands the packet to the stack; a failed one is released here.
        const UINT status = nx_tcp_socket_send(&client->socket, packet, TcpClient::kWait);
        if (status != NX_SUCCESS) {
            DebugPrint("tcp_client_thread_entry: nx_tcp_socket_send failure:0x%02X\n", status);
            nx_packet_release(packet);
        }
        client->pending = 0;
        client->idleCountdown = TcpClient::kIdleWaits;
    }
    if (client->idleCountdown == 0) {
        return TcpClient::kDisconnecting;
    }
    --client->idleCountdown;
    return next;
}

void tcp_client_thread_entry(ULONG_PTR input) {
    TcpClient* client = reinterpret_cast<TcpClient*>(input);
    for (;;) {
        switch (client->state) {
            case TcpClient::kConnecting:
                client->state = Connect(client);
                break;
            case TcpClient::kConnected:
                client->state = Serve(client);
                break;
            case TcpClient::kDisconnecting: {
                if (client->socket.nx_tcp_socket_state != NX_TCP_CLOSED) {
                    const UINT status = nx_tcp_socket_disconnect(&client->socket, TcpClient::kWait);
                    // Aborted and not-connected results follow the callback's abort or the peer's
                    // close, and are not reported.
                    if (status != NX_SUCCESS && status != NX_WAIT_ABORTED &&
                        status != NX_NOT_CONNECTED) {
                        DebugPrint(
                            "tcp_client_thread_entry: nx_tcp_socket_disconnect failure:0x%02X\n",
                            status);
                    }
                }
                // The old connection's port lingers in the stack: the next one takes another.
                nx_tcp_client_socket_unbind(&client->socket);
                nx_tcp_client_socket_bind(&client->socket, NX_ANY_PORT, TX_NO_WAIT);
                client->state = TcpClient::kIdle;
                break;
            }
            // Idle: a send that came during disconnecting keeps pending set and skips the
            // suspension, so the thread connects again at once.
            default:
                client->disconnected = false;
                if (client->pending == 0) {
                    tx_thread_suspend(&client->thread);  // a send resumes it
                }
                client->state = TcpClient::kConnecting;
                break;
        }
    }
}

}  // namespace

void tcp_client_initialize(TcpClient* client, NX_IP* ip, uint8_t** stack, NX_PACKET_POOL* pool) {
    client->ip = ip;
    client->pool = pool;
    client->state = TcpClient::kIdle;
    client->disconnected = false;
    client->pending = 0;
    client->packet = nullptr;
    client->idleCountdown = TcpClient::kIdleWaits;
    // Set before the socket exists, so its callback finds this client; the thread starts idle with
    // nothing pending and suspends itself at once.
    g_TcpClient = client;
    UINT status = tx_thread_create(&client->thread, const_cast<CHAR*>("tcp client thread"),
                                   tcp_client_thread_entry, reinterpret_cast<ULONG_PTR>(client),
                                   *stack, TcpClient::kStackSize, 3, 3, 1, TX_AUTO_START);
    if (status != TX_SUCCESS) {
        DebugPrint("tcp_client_initialize: tx_thread_create error:0x%02X!\n", status);
    } else {
        *stack += TcpClient::kStackSize;
    }
    status =
        nx_tcp_socket_create(ip, &client->socket, "tcp client socket", 0, NX_FRAGMENT_OKAY,
                             NX_IP_TIME_TO_LIVE, 1000, nullptr, tcp_client_disconnect_callback);
    if (status != NX_SUCCESS) {
        DebugPrint("tcp_client_initialize: nx_tcp_socket_create error:0x%02X!\n", status);
    }
    status = tx_semaphore_create(&client->transmit, const_cast<CHAR*>("transmit semaphore"), 0);
    if (status != TX_SUCCESS) {
        DebugPrint("tcp_client_initialize: tx_semaphore_create failure:0x%02X!\n", status);
    }
}

void tcp_client_configure(TcpClient* client, UINT, ULONG remoteAddress, UINT remotePort) {
    client->remoteAddress = remoteAddress;
    client->remotePort = remotePort;
    nx_tcp_client_socket_unbind(&client->socket);
    const UINT status = nx_tcp_client_socket_bind(&client->socket, NX_ANY_PORT, TX_NO_WAIT);
    if (status != NX_SUCCESS) {
        DebugPrint("tcp_thread_initialize: nx_tcp_client_socket_bind error:0x%02X\n", status);
    }
}

void tcp_client_send_data(TcpClient* client, const uint8_t* buffer, uint32_t length) {
    // One send at a time: pending stays set until the thread has sent or dropped the packet, and
    // data given meanwhile is lost.
    if (client->pending != 0) {
        DebugPrint("tcp_client_send_data: tcp client driver busy\n");
        return;
    }
    NX_PACKET* packet = nullptr;
    UINT status = nx_packet_allocate(client->pool, &packet, NX_TCP_PACKET, TcpClient::kWait);
    if (status != NX_SUCCESS) {
        DebugPrint("tcp_client_send_data: nx_packet_allocate failure:0x%02X!\n", status);
        return;
    }
    status = nx_packet_data_append(packet, buffer, length, client->pool, TcpClient::kWait);
    if (status != NX_SUCCESS) {
        DebugPrint("tcp_client_send_data: nx_packet_data_append failure:0x%02X\n", status);
    }
    // pending is set before the resume so the idle thread does not suspend again; the semaphore
    // wakes Serve's poll when already connected.
    client->packet = packet;
    client->pending = 1;
    tx_semaphore_put(&client->transmit);
    tx_thread_resume(&client->thread);
}
