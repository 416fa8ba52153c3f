#pragma once
// The communication task's services on the board: the Ethernet driver, the network start-up
// stand-in (IP instance over the EMAC driver, Ethernet transports, the address record) with
// DHCP, the SNTP client and the web server, the UDP client socket, trap delivery
// (CNTCIP::ProcessTraps) and the file transfer (set by the wiring). The panel is a stand-in that
// does nothing until it is built: there is no panel manager.

#include "comm/comm_task_services.h"
#include "comm/services/sntp_client.h"

class CFileTransfer;

class CommTaskServicesStandIn : public CommTaskServices {
public:
    // ethernetReset: the board reset of the watchdog (null: the reply is ignored).
    explicit CommTaskServicesStandIn(void (*ethernetReset)() = nullptr)
        : ethernetReset_(ethernetReset) {}

    bool StartNetwork() override;
    void SntpSetInterval(uint32_t passes) override { sntp_.SetInterval(passes); }
    bool SntpPoll() override { return sntp_.Poll(); }
    uint32_t UdpClientReceive(uint8_t* buffer, uint32_t capacity) override;
    void EthernetLinkCheck() override;
    uint8_t EthernetLinkState() override;
    bool PhyFailed() override;
    bool EthernetInterruptSeen() override;
    uint32_t EthernetInterruptCount() override;
    void EmacConfigure() override;
    void EthernetReset() override;
    uint32_t DhcpForceRenew() override;
    void DhcpStop() override;
    void DhcpStart() override;
    void HttpServerStop() override;
    bool PanelManagerPresent() override { return false; }
    void SetPanelIndicator(uint32_t, uint32_t) override {}
    void ProcessTraps() override;
    void FileTransferStep(bool writeFiles) override;

    void SetFileTransfer(CFileTransfer* transfer) { fileTransfer_ = transfer; }
    CSNTP_Client& Sntp() { return sntp_; }

private:
    void (*ethernetReset_)();
    CSNTP_Client sntp_;
    CFileTransfer* fileTransfer_ = nullptr;
    alignas(16) uint8_t httpStack_[16384];
};
