#include "comm/ethernet/remote_panel_server.h"

bool RemotePanelServer::Open() {
    return server_.Listen(kPort, kRing) == 1;
}

int RemotePanelServer::GetChar(uint8_t* byte) {
    return server_.GetChar(byte);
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

uint32_t RemotePanelServer::Peers() const {
    return server_.Accepts();
}
