/*
 * Sends a connection's answers without blocking: SendFrame tries a send that does not wait and,
 * when the window is full, copies the answer into answer_ to hold it. Drain must run before the
 * next request, retrying in waits of kWaitTicks until the answer goes or is dropped. End picks a
 * reset or a close from what was held, dropped or cut.
 */
#include "comm/tcp/served_connection.h"

#include <algorithm>
#include <cstring>

#include "comm/tcp/reply_packet.h"

ServedConnection::ServedConnection(NX_TCP_SOCKET* socket, NX_PACKET_POOL* pool,
                                   NX_PACKET_POOL* large, GoOn goOn, void* context)
    : socket_(socket),
      pool_(pool),
      large_(large),
      goOn_(goOn),
      context_(context),
      start_(tx_time_get()),
      lastData_(start_),
      lastMessage_(start_) {}

ULONG ServedConnection::Quiet(ULONG now) const {
    const net::ConnectionPace pace = Pace();
    // With nothing waiting, idle since its last whole message or its client's last read,
    // whichever came later.
    return pace.Waits() ? pace.SinceTaken(now) : std::min(now - lastMessage_, pace.SinceTaken(now));
}

bool ServedConnection::End() {
    // A held answer, or one dropped: the client learns it from a reset, never from an orderly
    // end short of it.
    const bool reset = Holding() || dropped_ != 0 || cut_;
    if (socket_ != nullptr) {
        if (reset) {
            nx_tcp_socket_reset(socket_);
        } else {
            nx_tcp_socket_disconnect(socket_, TX_NO_WAIT);
        }
    }
    // Clears any held answer, so Holding is false after either end.
    heldLength_ = 0;
    return reset;
}

net::ConnectionPace ServedConnection::Pace() const {
    net::ConnectionPace pace;
    if (socket_ != nullptr) {
        nx_tcp_socket_pace_get(socket_, &pace);
    }
    return pace;
}

NX_PACKET* ServedConnection::Packet(const uint8_t* frame, size_t length) const {
    // Without a large pool, nx_packet_data_append may chain further packets of pool for a long
    // answer.
    if (large_ != nullptr) {
        return ReplyPacket(pool_, large_, NX_TCP_PACKET, frame, length);
    }
    NX_PACKET* packet = nullptr;
    if (pool_ == nullptr ||
        nx_packet_allocate(pool_, &packet, NX_TCP_PACKET, TX_WAIT_FOREVER) != NX_SUCCESS) {
        return nullptr;
    }
    if (nx_packet_data_append(packet, frame, ULONG(length), pool_, TX_WAIT_FOREVER) != NX_SUCCESS) {
        nx_packet_release(packet);
        return nullptr;
    }
    return packet;
}

bool ServedConnection::SendFrame(const uint8_t* frame, size_t length, uint32_t, uint16_t) {
    if (socket_ == nullptr || length > kMaxAnswer || Holding()) {
        // Holding is tested first, so a second answer while one is held reports NX_WINDOW_OVERFLOW
        // even without a socket.
        refusal_ = Holding()            ? NX_WINDOW_OVERFLOW
                   : socket_ == nullptr ? NX_PTR_ERROR
                                        : NX_SIZE_ERROR;
        return false;
    }
    NX_PACKET* packet = Packet(frame, length);
    if (packet == nullptr) {
        refusal_ = NX_NO_PACKET;
        return false;
    }
    const UINT status = nx_tcp_socket_send(socket_, packet, TX_NO_WAIT);
    if (status == NX_SUCCESS) {
        return true;
    }
    // The send failed, so the packet is released here; Drain resends from the copy in answer_,
    // through a fresh packet on each try.
    nx_packet_release(packet);
    if (status != NX_WINDOW_OVERFLOW) {
        // Only NX_NOT_CONNECTED marks the connection gone, which makes every later Drain fail at
        // once.
        gone_ = status == NX_NOT_CONNECTED;
        refusal_ = status;
        return false;
    }
    // length is at most kMaxAnswer, the size of answer_, so the copy fits.
    std::memcpy(answer_, frame, length);
    heldLength_ = length;
    ++held_;
    return true;
}

bool ServedConnection::Drain(ULONG stuckTicks) {
    if (gone_) {
        return false;  // nobody to answer: the requests still read go unanswered
    }
    if (!Holding()) {
        return true;
    }
    // Waiting() reads true throughout the loop, and the guard's destructor clears waiting_ on
    // every return.
    struct Waiting {
        bool& flag;
        ~Waiting() { flag = false; }
    } waiting{waiting_ = true};
    while (Holding()) {
        NX_PACKET* packet = Packet(answer_, heldLength_);
        // A missing packet counts as a failure other than a full window, so the answer is dropped
        // at once.
        const UINT status = packet == nullptr ? UINT(NX_NO_PACKET)
                                              : nx_tcp_socket_send(socket_, packet, kWaitTicks);
        if (status == NX_SUCCESS) {
            heldLength_ = 0;
            return true;
        }
        if (packet != nullptr) {
            nx_packet_release(packet);
        }
        // The client's pace, not the answer's wait: answers sent before may have kept its client
        // taking octets all along.
        if (status != NX_WINDOW_OVERFLOW || Pace().SinceProgress(tx_time_get()) >= stuckTicks ||
            (goOn_ != nullptr && !goOn_(context_))) {
            // Counting the drop in dropped_ makes End reset the connection.
            heldLength_ = 0;
            ++dropped_;
            return false;
        }
    }
    return true;
}
