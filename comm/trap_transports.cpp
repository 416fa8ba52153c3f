/*
 * Routes each trap message the trap sender hands over to one of this controller's transports.
 * PrepareLink marks every row whose interface owns the agent to carry SNMP and, on a PMPP link in
 * RDI mode, writes the radio addressing. The client sends pass the message to the Ethernet UDP or
 * TCP client. TcpServerTrapSend claims the trap port, writes to the reading connections and
 * releases the port. A single static BoardTrapTransports instance, reached through
 * CommTrapTransports, serves every caller.
 */
#include "comm/trap_transports.h"

#include "comm/ethernet/ethernet_transports.h"
#include "comm/ethernet/tcp_server_channel.h"
#include "comm/links/pmpp_link.h"
#include "comm/ntcip_interface.h"
#include "comm/port_table.h"

namespace {

static_assert(kTrapRadioFieldsSize == kRdiTrapFieldsSize);

// A trap on a PMPP or PPP link goes out as an SNMP message in a frame (0xC1); in the radio mode
// with the addressing of the central system and the station's logical id.
void PrepareTrapOnLink(snmp_agent* agent, uint32_t trapPort) {
    for (unsigned i = 0; i < CNTCIP::RowCount(); ++i) {
        const CommInterfaceEntry& row = CNTCIP::Row(i);
        // Rows are matched by agent address, so every row sharing this agent is prepared, and rows
        // without an interface are skipped.
        if (row.interface == nullptr || &row.interface->agent != agent) {
            continue;
        }
        if (row.kind == kKindPmpp) {
            PmppLink& link = row.interface->pmpp;
            link.currentProtocol = kPmppSnmp;
            if (link.rdiMode) {
                const uint32_t central = link.rdi.ipAddress;
                // The central address is split most significant byte first, so 0x0A000001 gives
                // {10, 0, 0, 1}.
                const uint8_t remote[4] = {uint8_t(central >> 24), uint8_t(central >> 16),
                                           uint8_t(central >> 8), uint8_t(central)};
                uint8_t fields[kTrapRadioFieldsSize];
                snmp_trap_radio_fields(fields, remote, trapPort, link.rdi.logicalIdSetting);
                rdi_set_trap_addressing(&link, fields);
            }
        } else if (row.kind == kKindPpp) {
            row.interface->ppp.currentProtocol = kPmppSnmp;
        }
    }
}

// Hands the message to the trap client (the client knows the destination); -1 before the
// network start-up.
template <typename Client>
int ClientSend(Client* client, void (*send)(Client*, const uint8_t*, uint32_t),
               const uint8_t* message, uint32_t length) {
    if (client == nullptr) {
        return -1;
    }
    // The send function returns nothing, so 1 means only that the client took the message, not
    // that it was delivered.
    send(client, message, length);
    return 1;
}

class BoardTrapTransports final : public TrapTransports {
public:
    void PrepareLink(snmp_agent* agent, uint32_t trapPort) override {
        PrepareTrapOnLink(agent, trapPort);
    }
    int UdpClientSend(const uint8_t* message, uint32_t length, uint32_t, const uint8_t*) override {
        return ClientSend(EthernetUdpClient(), &udp_client_send_data, message, length);
    }
    int TcpClientSend(const uint8_t* message, uint32_t length, uint32_t, const uint8_t*) override {
        return ClientSend(EthernetTcpClient(), &tcp_client_send_data, message, length);
    }
    int TcpServerTrapSend(const uint8_t* message, uint32_t length) override {
        return ::TcpServerTrapSend(message, length);
    }
};

}  // namespace

TrapTransports& CommTrapTransports() {
    static BoardTrapTransports transports;
    return transports;
}

int TcpServerTrapSend(const uint8_t* message, uint32_t length) {
    // Without a TCP server on the trap port this returns 0 before claiming anything, so nothing
    // needs releasing.
    if (PortChannel(kCommPortTrap).tcpServer == nullptr) {
        return 0;
    }
    const CommChannel* channel = AttainPortDriver(kCommPortTrap);
    if (channel == nullptr) {
        return 0;
    }
    const bool sent = channel->tcpServer->SendToReaders(message, length, kTrapConnectionWait);
    // The port is released whatever the send's outcome, so the next trap can claim it again.
    ReleasePortDriver(kCommPortTrap);
    return sent ? 1 : 0;
}
