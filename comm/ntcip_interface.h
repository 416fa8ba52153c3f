#pragma once
// An NTCIP interface: one SNMP agent and the link that carries its messages (PMPP, PPP or
// bare SNMP over Ethernet). Interfaces are registered in a table of 12 rows and bound at run time
// to one of the numbered ports (port_table.h) by Configure.

#include <cstdint>

#include "comm/ethernet/ethernet_link.h"
#include "comm/links/pmpp_link.h"
#include "comm/links/ppp_link.h"
#include "comm/port_table.h"
#include "display/link_addressing.h"
#include "ntcip/snmp_agent.h"
#include "ntcip/trap_buffer.h"
#include "ntcip/trap_record.h"

enum CommProtocolKind : uint8_t { kKindNone = 0, kKindPmpp = 1, kKindPpp = 2, kKindEthernet = 3 };

class CNTCIP;

struct CommInterfaceEntry {
    CNTCIP* interface = nullptr;
    uint8_t port = kCommPortNone;
    uint8_t kind = kKindNone;
    CTrapBuffer* trapBuffer = nullptr;
};

// The network instance over a link that carries IP (address and mask as set).
struct NetIpAddresses {
    uint32_t address = 0;
    uint32_t mask = 0;
};

class CNTCIP {
public:
    static constexpr unsigned kMaxObjects = 12;
    static constexpr unsigned kMaxRows = 12;
    static constexpr uint8_t kNoRow = 255;

    CNTCIP();
    virtual ~CNTCIP();
    CNTCIP(const CNTCIP&) = delete;
    CNTCIP& operator=(const CNTCIP&) = delete;

    static bool RegisterInterface(CNTCIP* interface, uint8_t kind);
    static int CreatePmppAgent(CNTCIP* interface, uint8_t** cursor, const char* name);
    static int CreatePppAgent(CNTCIP* interface, uint8_t** cursor, const char* name,
                              const char* linkName);
    static int CreateEthernetAgent(CNTCIP* interface, uint8_t** cursor, const char* name);
    static int Configure(const char* name, uint32_t port);

    static int SetPppCommTimeout(CNTCIP* interface, const char* name, uint32_t timeout);
    static int SetPmppCommTimeout(CNTCIP* interface, const char* name, uint32_t timeout);
    static int SetEthernetCommTimeout(CNTCIP* interface, const char* name, uint32_t timeout);
    static int SetRdiParameters(CNTCIP* interface, const char* name, uint32_t ack2Timeout,
                                uint32_t retries, uint32_t ipAddress, uint32_t logicalId);
    static void SetPmppAddressAll(uint32_t address);
    // Filters a trap by the trap settings and queues it for every interface: 1 queued, 0 not
    // (trap_distribution.h). Any thread.
    static int SendTrap(uint32_t generic, uint32_t specific, uint32_t count,
                        const trap_varbind* varbinds);
    // One delivery pass of the communication task (trap_distribution.h).
    static void ProcessTraps();
    static void SetIpAddressAll();

    // Table access.
    static unsigned RowCount();
    static CommInterfaceEntry& Row(unsigned index);
    static unsigned ObjectCount();
    // Empties the registry and the table, as at power-up (a new boot, tests).
    static void ResetRegistry();
    // The RDI flag of the transports (the CCP protocol is the radio mode).
    static bool s_rdiFlag;
    // Network mask handed to the IP instances.
    static uint32_t s_netMask;

    snmp_agent agent{};
    NetIpAddresses ip;
    PppLink ppp;
    PmppLink pmpp;
    EthernetLink ethernet;
    const char* packetPool = nullptr;
    uint8_t driverState = 0;

private:
    static int CreateAgent(CNTCIP* interface, uint8_t** cursor, const char* name, uint8_t kind);
    static LinkCallbacks* CallbacksOf(CNTCIP* interface, uint8_t kind);
    static void Unbind(const CommInterfaceEntry& row);
    static void Bind(CommInterfaceEntry& row, const CommChannel* channel, uint32_t port);
};

// CNTCIP::SetPmppAddressAll as the display asks for it (the wiring hands it to the display).
LinkAddressing& InterfaceLinkAddressing();

// Row index of the interface with that name, 255 when none.
uint8_t FindPortByName(const char* name);

// PMPP or PPP over TCP (Ethernet protocol 9 or 10): one byte received on the TCP server channel
// for the link of "ethernet_pmpp" or "ethernet_ppp" (the channel's link feed): the link's
// receive code, or -1 when there is no such interface.
int EthernetLinkFeed(uint8_t protocol, uint8_t byte);
