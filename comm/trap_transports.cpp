#include "comm/trap_transports.h"

#include "comm/ethernet/ethernet_transports.h"
#include "comm/ethernet/tcp_server_channel.h"
#include "comm/links/pmpp_link.h"
#include "comm/ntcip_interface.h"
#include "comm/port_table.h"

namespace {

// A trap on a PMPP or PPP link goes out as an SNMP message in a frame (0xC1).
void PrepareLink(snmp_agent* agent, uint32_t) {
    for (unsigned i = 0; i < CNTCIP::RowCount(); ++i) {
        const CommInterfaceEntry& row = CNTCIP::Row(i);
        if (row.interface == nullptr || &row.interface->agent != agent) {
            continue;
        }
        if (row.kind == kKindPmpp) {
            row.interface->pmpp.currentProtocol = kPmppSnmp;
        } else if (row.kind == kKindPpp) {
            row.interface->ppp.currentProtocol = kPmppSnmp;
        }
    }
}

// Hands the message to the trap client (the client knows the destination); -1 before the
// network start-up.
template <typename Client, Client* (*Find)(), void (*Send)(Client*, const uint8_t*, uint32_t)>
int ClientSend(const uint8_t* message, uint32_t length, uint32_t, const uint8_t*) {
    Client* client = Find();
    if (client == nullptr) {
        return -1;
    }
    Send(client, message, length);
    return 1;
}

}  // namespace

snmp_trap_transports CommTrapTransports() {
    return {&PrepareLink, &ClientSend<UdpClient, &EthernetUdpClient, &udp_client_send_data>,
            &ClientSend<TcpClient, &EthernetTcpClient, &tcp_client_send_data>, &TcpServerTrapSend};
}

int TcpServerTrapSend(const uint8_t* message, uint32_t length) {
    if (PortChannel(kCommPortTrap).tcpServer == nullptr) {
        return 0;
    }
    const CommChannel* channel = AttainPortDriver(kCommPortTrap);
    if (channel == nullptr) {
        return 0;
    }
    channel->tcpServer->SendFrame(message, length, kTrapConnectionWait);
    ReleasePortDriver(kCommPortTrap);
    return 1;
}
