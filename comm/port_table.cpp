#include "comm/port_table.h"

#include "comm/drivers/interrupts_masked.h"
#include "platform/kernel/tx_api.h"

CSerialDriver* g_BoundSerial = nullptr;
CTCP_Server* g_BoundTcp = nullptr;
CUDP_Server* g_BoundUdp = nullptr;

namespace {

CommChannel g_ports[kCommPortCount];
// The claim mask is changed from several threads: read, changed and written back with
// interrupts masked, as one update.
uint32_t g_claims = 0;

}  // namespace

void SetPortTable(CSerialDriver* ccp, CSerialDriver* panel, CTCP_Server* tcp, CUDP_Server* udp,
                  CTCP_Server* trap) {
    for (CommChannel& channel : g_ports) {
        channel = {};
    }
    g_ports[kCommPortCcp].serial = ccp;
    g_ports[kCommPortPanel].serial = panel;
    g_ports[kCommPortTcp].tcpServer = tcp;
    g_ports[kCommPortUdp].udpServer = udp;
    g_ports[kCommPortTrap].tcpServer = trap;
    g_claims = 0;
    g_BoundSerial = nullptr;
    g_BoundTcp = nullptr;
    g_BoundUdp = nullptr;
}

const CommChannel* AttainPortDriver(uint32_t port) {
    if (port >= kCommPortCount) {
        return nullptr;
    }
    InterruptsMasked masked;
    const uint32_t bit = 1u << port;
    if (g_claims & bit) {
        return nullptr;
    }
    g_claims |= bit;
    return g_ports[port].Empty() ? nullptr : &g_ports[port];
}

int ReleasePortDriver(uint32_t port) {
    if (port >= 16) {
        return 0;
    }
    InterruptsMasked masked;
    g_claims &= ~(1u << port);
    return 1;
}

uint32_t PortClaimMask() {
    return g_claims;
}

const CommChannel& PortChannel(uint32_t port) {
    static const CommChannel none;
    return port < kCommPortCount ? g_ports[port] : none;
}

void CcpPortPutChar(uint8_t byte) {
    if (g_BoundSerial != nullptr) {
        g_BoundSerial->PutChar(byte);
    }
}

int CcpPortGetChar(uint8_t* byte) {
    uint32_t value = 0;
    if (g_BoundSerial != nullptr && g_BoundSerial->GetChar(&value) == 1) {
        *byte = uint8_t(value);
        return 1;
    }
    return 0;
}

int TcpPortSendFrame(const uint8_t* buffer, uint32_t length) {
    return g_BoundTcp != nullptr && g_BoundTcp->SendLinkFrame(buffer, length) ? 1 : 0;
}

// The UDP channel hands no bytes to a PMPP or PPP link (it drops datagrams of protocols 9 and
// 10), so no link frame goes out on it.
int UdpPortSendFrame(const uint8_t*, uint32_t) {
    return 0;
}

void PortRxNotify(uintptr_t group, uintptr_t bit) {
    auto* events = reinterpret_cast<TX_EVENT_FLAGS_GROUP*>(group);
    if (events != nullptr) {
        tx_event_flags_set(events, ULONG(bit), TX_OR);
    }
}
