#pragma once
// RemotePanelServer: the remote front panel's channel, a TCP server in ring mode on 15002. Every
// connection it serves gets the panel's stream; a new connection, and one that could not take a
// frame, waits for the next resync point (the panel's screen cleared).

#include <cstdint>

#include "comm/drivers/byte_channel.h"
#include "comm/ethernet/tcp_server_channel.h"

class RemotePanelServer : public ByteChannel {
public:
    static constexpr UINT kPort = 15002;
    static constexpr uint32_t kRing = 4000;
    static_assert(CTCP_Server::kSlots <= kMaxPeers);

    bool Open() override;
    int GetChar(uint8_t* byte, Peer* from) override;
    // A full transmit ring is sent before it takes more, so that no command is cut.
    int PutChar(uint8_t byte) override;
    void Flush() override;
    bool PeerWaits() const override;
    void Resync() override;

    CTCP_Server& Server() { return server_; }

private:
    CTCP_Server server_;
};
