#pragma once
// The communication task's services on the board: the Ethernet driver, the network start-up
// stand-in (the cellular modem task when the feature set asks for it, IP instance over the EMAC
// driver, Ethernet transports, the address record) with DHCP, the SNTP client and the web server,
// the UDP client socket, trap delivery (CNTCIP::ProcessTraps), and the file transfer and the
// modem's aux io row (set by the wiring). The panel manager is reached through hooks the wiring
// sets: whether it exists, its status icons and its busy display, which brackets the network
// start-up; the start-up ends with letter 35 (the network is up).

#include "comm/comm_task_services.h"
#include "comm/services/sntp_client.h"
#include "platform/kernel/tx_api.h"

class CFileTransfer;
class ModemAuxIo;

class CommTaskServicesStandIn : public CommTaskServices {
public:
    // ethernetReset: the board reset of the watchdog (null: the reply is ignored); stacks: the
    // "thread stacks" pool the modem task's stack comes from.
    explicit CommTaskServicesStandIn(void (*ethernetReset)() = nullptr,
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
    bool PanelManagerPresent() override { return panel_.present != nullptr && panel_.present(); }
    void SetPanelIndicator(uint32_t indicator, uint32_t state) override {
        if (panel_.indicator != nullptr) {
            panel_.indicator(indicator, state);
        }
    }
    void ProcessTraps() override;
    void FileTransferStep(bool writeFiles) override;

    void SetFileTransfer(CFileTransfer* transfer) { fileTransfer_ = transfer; }
    // The aux io row the modem task shows its signal strength in (null: none).
    void SetModemAuxIo(ModemAuxIo* auxIo) { modemAuxIo_ = auxIo; }
    struct PanelHooks {
        bool (*present)() = nullptr;
        void (*indicator)(uint32_t indicator, uint32_t state) = nullptr;
        void (*busy)(bool on) = nullptr;
    };
    void SetPanelHooks(PanelHooks hooks) { panel_ = hooks; }
    CSNTP_Client& Sntp() { return sntp_; }

private:
    // The start-up's steps between the panel's busy section and letter 35.
    bool StartNetworkSteps();
    void PanelBusy(bool on);

    void (*ethernetReset_)();
    PanelHooks panel_;
    TX_BYTE_POOL* stacks_;
    CSNTP_Client sntp_;
    CFileTransfer* fileTransfer_ = nullptr;
    ModemAuxIo* modemAuxIo_ = nullptr;
    alignas(16) uint8_t httpStack_[16384];
};
