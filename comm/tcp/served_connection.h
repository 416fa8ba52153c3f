#pragma once
// One connection a TCP server serves: its answers, its pace and its end, shared by the Ethernet
// channels and the SNMP TCP port of a serial link's IP.
//
// The agent answers without waiting: an answer the connection has no room for is held, one at
// most, and the connection's next request waits until it has gone. A client that does not read
// its answers is so held back by its own window, and never keeps the agent, which serves every
// other client meanwhile, waiting. The connection's pace (what its client's end acknowledges) is
// the answers' progress: a client that reads slowly is not taken for one that reads nothing.
//
// Its end: a connection that lost an answer meant for its client (one held when it ended, or
// dropped because its client took nothing, or because its server gave its slot to another) is
// reset: its client never meets an orderly end short of an answer. Any other end is an orderly
// close, which the stack turns into a reset when requests went unread or the client has stalled.
//
//   ServedConnection c(&socket, pool, large, goOn, context);
//   c.Data(now); c.Message(now);            // what came on it
//   if (!c.Drain()) ...                     // before the next request: the held answer goes
//   c.Quiet(now) ...                        // how long it has made no progress
//   c.End();                                // its end, a reset or a close

#include <cstddef>
#include <cstdint>

#include "comm/tcp/frame_sink.h"
#include "comm/tcp/tcp_slot_policy.h"
#include "ntcip/snmp_message.h"
#include "platform/net/connection_pace.h"
#include "platform/net/nx_api.h"

class ServedConnection final : public FrameSink {
public:
    static constexpr size_t kMaxAnswer = kSnmpMessageBufferSize;
    // Each wait for room lasts at most this long; then the owner is asked whether to go on.
    static constexpr ULONG kWaitTicks = 25;
    // A connection whose client has taken nothing for this long while its answer waits ends:
    // its client reads nothing (the stall time of a close).
    static constexpr ULONG kStuckTicks = tcp_policy::kStuckTicks;
    static_assert(kStuckTicks == net::kCloseStallTicks, "the stall time of a close");
    // Between waits: false drops the answer (the connection gives its slot up).
    using GoOn = bool (*)(void* context);

    // Answers go on socket in packets of pool, or of large when one of pool is too small;
    // without large, in a chain of packets of pool. The connection starts now.
    ServedConnection(NX_TCP_SOCKET* socket, NX_PACKET_POOL* pool, NX_PACKET_POOL* large,
                     GoOn goOn = nullptr, void* context = nullptr);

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

    // What came on the connection: octets, and a whole message among them.
    void Data(ULONG now) { lastData_ = now; }
    void Message(ULONG now) {
        lastData_ = lastMessage_ = now;
        spoke_ = true;
    }
    // A whole message came since the connection began.
    bool Spoke() const { return spoke_; }
    ULONG SinceData(ULONG now) const { return now - lastData_; }
    ULONG SinceStart(ULONG now) const { return now - start_; }
    // What it has done, for the slot policy.
    tcp_policy::Served Facts(ULONG now) const {
        const net::ConnectionPace pace = Pace();
        return {SinceStart(now), Spoke(), Quiet(now), AnswersWait(),
                Holding() || pace.Outstanding() >= net::kProgressOctets};
    }
    // Whether answers wait for its client (held, sent and not taken, or taken by its peer and not
    // yet read).
    bool AnswersWait() const { return Holding() || Pace().Waits(); }
    // Ticks since its last progress: while answers wait for its client, since the client last
    // took octets of them (or read what its peer held, or since they began to wait); else since
    // its last whole message or its client's last read, whichever came later (or its start).
    ULONG Quiet(ULONG now) const;

    bool Holding() const { return heldLength_ != 0; }
    // In Drain, waiting for room.
    bool Waiting() const { return waiting_; }
    // How the client takes the connection's answers.
    net::ConnectionPace Pace() const;
    // Answers that had to wait for room.
    uint32_t Held() const { return held_; }
    // Held answers dropped by Drain.
    uint32_t Dropped() const { return dropped_; }
    // The status of the last answer refused: NX_SIZE_ERROR (too long), NX_NO_PACKET,
    // NX_WINDOW_OVERFLOW (one held already) or the send's.
    UINT Refusal() const { return refusal_; }

    // Its server ends it short of what its client may wait for (a request read and not
    // answered, one it may have sent and never came, or a client that takes nothing): its end is
    // a reset.
    void Cut() { cut_ = true; }
    // Ends the connection: a reset when an answer meant for its client was lost or it was cut,
    // else a close. True for a reset.
    bool End();

private:
    // The packet of the answer, or null.
    NX_PACKET* Packet(const uint8_t* frame, size_t length) const;

    NX_TCP_SOCKET* socket_;
    NX_PACKET_POOL* pool_;
    NX_PACKET_POOL* large_;
    GoOn goOn_;
    void* context_;
    ULONG start_;
    ULONG lastData_;
    ULONG lastMessage_;
    bool spoke_ = false;
    uint32_t held_ = 0;
    uint32_t dropped_ = 0;
    size_t heldLength_ = 0;
    bool waiting_ = false;
    bool gone_ = false;  // an answer found the connection gone
    bool cut_ = false;
    UINT refusal_ = NX_SUCCESS;
    uint8_t answer_[kMaxAnswer] = {};
};
