/*
 * Adapts the panel's byte channel to a CTCP_Server in ring mode, with a receive ring per slot and
 * one transmit ring.
 */
#include "comm/ethernet/remote_panel_server.h"

bool RemotePanelServer::Open() {
    return server_.Listen(kPort, kRing) == 1;
}

int RemotePanelServer::GetChar(uint8_t* byte, Peer* from) {
    size_t index = 0;
    if (server_.GetChar(byte, &index) != 1) {
        return 0;
    }
    // Slot index and accept serial together tell a reused slot's new connection from the old.
    if (from != nullptr) {
        from->index = uint32_t(index);
        from->serial = server_.PeerSerial(index);
    }
    return 1;
}

int RemotePanelServer::PutChar(uint8_t byte) {
    if (server_.TxFull()) {
        server_.FlushTx();
    }
    return server_.PutChar(byte);
}

void RemotePanelServer::Flush() {
    server_.FlushTx();
}

bool RemotePanelServer::PeerWaits() const {
    return server_.PeerWaits();
}

void RemotePanelServer::Resync() {
    server_.Resync();
}
