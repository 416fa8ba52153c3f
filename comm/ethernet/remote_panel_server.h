#pragma once
// RemotePanelServer: the remote front panel's channel, a TCP server in ring mode on 15002.

#include <cstdint>

#include "comm/drivers/byte_channel.h"
#include "comm/ethernet/tcp_server_channel.h"

class RemotePanelServer : public ByteChannel {
public:
    static constexpr UINT kPort = 15002;
    static constexpr uint32_t kRing = 4000;

    bool Open() override;
    int GetChar(uint8_t* byte) override;
    // A full transmit ring is sent before it takes more, so that no command is cut.
    int PutChar(uint8_t byte) override;
    void Flush() override;
    uint32_t Peers() const override;

    CTCP_Server& Server() { return server_; }

private:
    CTCP_Server server_;
};
