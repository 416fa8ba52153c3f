#pragma once
// The answers on one connection of a TCP server channel. The agent answers without waiting: an
// answer the connection has no room for is held, one at most, and the connection's next request
// waits until it has gone. A client that does not read its answers is so held back by its own
// window, and never keeps the agent, which serves every other client meanwhile, waiting. The
// connection's pace (what the client itself takes) is the answers' progress: a client that
// reads slowly is not taken for one that reads nothing.
// Used by the Ethernet TCP channels and by the SNMP TCP port of a serial link's IP.

#include <cstddef>
#include <cstdint>

#include "comm/tcp/frame_sink.h"
#include "ntcip/snmp_message.h"
#include "platform/net/connection_pace.h"
#include "platform/net/nx_api.h"

class ConnectionAnswers final : public FrameSink {
public:
    static constexpr size_t kMaxAnswer = kSnmpMessageBufferSize;
    // Each wait for room lasts at most this long; then the owner is asked whether to go on.
    static constexpr ULONG kWaitTicks = 25;
    // A connection whose client has taken nothing for this long while its answer waits ends:
    // its client reads nothing (the stall time of a close).
    static constexpr ULONG kStuckTicks = net::kCloseStallTicks;
    // Between waits: false drops the answer (the connection gives its slot up).
    using GoOn = bool (*)(void* context);

    // Answers go on socket in packets of pool, or of large when one of pool is too small;
    // without large, in a chain of packets of pool.
    ConnectionAnswers(NX_TCP_SOCKET* socket, NX_PACKET_POOL* pool, NX_PACKET_POOL* large,
                      GoOn goOn = nullptr, void* context = nullptr)
        : socket_(socket), pool_(pool), large_(large), goOn_(goOn), context_(context) {}

    // From the link, under the agent's lock: the answer goes now or is held; false when it is
    // refused (longer than kMaxAnswer, no packet, the connection gone, one held already: see
    // Refusal).
    bool SendFrame(const uint8_t* frame, size_t length, uint32_t peerAddress,
                   uint16_t peerPort) override;
    // Before the next request: waits until the held answer has gone (true, also when none was
    // held). False when the connection has ended (also when an answer found it gone), its
    // client has taken nothing for stuckTicks (however long the answer has waited), the owner
    // would not go on, or the wait was aborted; the answer is then dropped.
    bool Drain(ULONG stuckTicks = kStuckTicks);
    bool Holding() const { return heldLength_ != 0; }
    // In Drain, waiting for room.
    bool Waiting() const { return waiting_; }
    // How the client takes the connection's answers.
    net::ConnectionPace Pace() const;
    // Ticks since the client last took octets of answers it has not all taken (0 while it has
    // them all).
    ULONG SinceTaken() const { return Pace().SinceProgress(tx_time_get()); }
    // Answers that had to wait for room.
    uint32_t Held() const { return held_; }
    // Held answers dropped by Drain: the connection's client will not have them, and must not
    // meet an orderly end as if it had.
    uint32_t Dropped() const { return dropped_; }
    // The status of the last answer refused: NX_SIZE_ERROR (too long), NX_NO_PACKET,
    // NX_WINDOW_OVERFLOW (one held already) or the send's.
    UINT Refusal() const { return refusal_; }

private:
    // The packet of the answer, or null.
    NX_PACKET* Packet(const uint8_t* frame, size_t length) const;

    NX_TCP_SOCKET* socket_;
    NX_PACKET_POOL* pool_;
    NX_PACKET_POOL* large_;
    GoOn goOn_;
    void* context_;
    uint32_t held_ = 0;
    uint32_t dropped_ = 0;
    size_t heldLength_ = 0;
    bool waiting_ = false;
    bool gone_ = false;  // an answer found the connection gone
    UINT refusal_ = NX_SUCCESS;
    uint8_t answer_[kMaxAnswer] = {};
};
