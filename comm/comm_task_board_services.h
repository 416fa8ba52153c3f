#pragma once
// The communication task's services on the board: the network start-up (the cellular modem task
// when the feature set asks for it, the link mode, the IP instance over the EMAC driver, DHCP or
// the gateway, the address record, the server channels and trap clients, SNTP, the web server,
// the server ports and the protocol assignment), the Ethernet driver, the UDP client socket,
// trap delivery (CNTCIP::ProcessTraps), and the file transfer and the modem's aux io row (set by
// the wiring). The panel manager (CommPanel) and the hardware watchdog (a hook) are what the wiring
// hands over: the panel is busy and the watchdog off (nested) through the start-up, which ends
// with letter 35 (the network is up).

#include "comm/comm_panel.h"
#include "comm/comm_task_services.h"
#include "comm/services/sntp_client.h"
#include "platform/kernel/tx_api.h"

class CFileTransfer;
class ModemAuxIo;

class CommTaskBoardServices : public CommTaskServices {
public:
    // ethernetReset: the board reset of the watchdog (null: the reply is ignored); stacks: the
    // "thread stacks" pool the modem task's stack comes from.
    explicit CommTaskBoardServices(void (*ethernetReset)() = nullptr,
                                   TX_BYTE_POOL* stacks = nullptr)
        : ethernetReset_(ethernetReset), stacks_(stacks) {}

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
    bool PanelManagerPresent() override { return panel_ != nullptr && panel_->Present(); }
    void SetPanelIndicator(uint32_t indicator, uint32_t state) override {
        if (panel_ != nullptr) {
            panel_->SetIndicator(indicator, state);
        }
    }
    void ProcessTraps() override;
    void FileTransferStep(bool writeFiles) override;

    void SetFileTransfer(CFileTransfer* transfer) { fileTransfer_ = transfer; }
    // The aux io row the modem task shows its signal strength in (null: none).
    void SetModemAuxIo(ModemAuxIo* auxIo) { modemAuxIo_ = auxIo; }
    // The panel (null: none).
    void SetPanel(CommPanel* panel) { panel_ = panel; }
    // The hardware watchdog's nested switch: off (false) and back on (true); null: none.
    void SetWatchdogHook(void (*watchdog)(bool on)) { watchdog_ = watchdog; }
    CSNTP_Client& Sntp() { return sntp_; }

private:
    // The start-up's steps between the panel's busy section and letter 35.
    bool StartNetworkSteps();
    void OpenServerPorts(uint16_t snmpPort);
    void PanelBusy(bool on);
    void Watchdog(bool on);

    void (*ethernetReset_)();
    CommPanel* panel_ = nullptr;
    void (*watchdog_)(bool on) = nullptr;
    TX_BYTE_POOL* stacks_;
    CSNTP_Client sntp_;
    CFileTransfer* fileTransfer_ = nullptr;
    ModemAuxIo* modemAuxIo_ = nullptr;
    alignas(16) uint8_t httpStack_[16384];
};
