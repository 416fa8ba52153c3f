#pragma once
// The SNMP transports of one kind of serial link (PMPP, PPP): a table of up to twelve agents,
// each bound to its link and to the IP transport over that link. The table is the engine of the
// link's net driver (creation, the response's road, the IP operations), of the SNMP messages
// carried in the link's frames and of the IP instances' start; what is a link's own (creating
// the link, framing a response on it, reading its frames) comes in through Parts.
//
//   PmppTransports().Attach(&interface.agent, &interface.pmpp);  // before snmp_agent_create
//   snmp_agent_create(..., LinkSnmpNetDriver<PmppTransports>, ...);
//   PmppTransports().StartIp(pool, address);                     // after the network start-up

#include <cstddef>
#include <cstdint>

#include "comm/links/link_ip_transport.h"
#include "ntcip/snmp_agent.h"
#include "platform/kernel/tx_api.h"
#include "platform/net/nx_api.h"
#include "runtime/debug_print.h"

// What a link's transport keeps besides the shared part: nothing, unless the link needs more.
struct LinkNoExtra {};

// One agent's transport: its link, the IP transport and the message read out of a frame.
template <typename Link, typename Extra = LinkNoExtra>
struct LinkSnmpTransport {
    Link* link = nullptr;
    LinkIpTransport ip;
    uint8_t message[kSnmpMessageBufferSize]{};  // a request in a frame, for the worker alone
    Extra extra{};
};

template <typename Link, typename Extra = LinkNoExtra>
class LinkSnmpTransports {
public:
    using Transport = LinkSnmpTransport<Link, Extra>;
    static constexpr size_t kMaxAgents = 12;

    // What is the link's own.
    struct Parts {
        const char* driverName;       // the net driver, naming it in the texts
        const char* createFailure;    // printed when the link is not created
        bool createFailureStops;      // a failed link creation fails the driver's creation
        const char* instanceName;     // the IP instance
        const char* receiverName;     // the frame receive, naming it in the texts
        NX_IP_DRIVER_ENTRY ipDriver;  // the IP instance's link driver
        int (*getByte)(Link* link, uint8_t* octet);  // the received frame's next octet
        TX_THREAD* (*worker)();   // the links' receive worker (null while it does not run)
        uint8_t frameIdentifier;  // the current protocol of a message carried in a frame
        uint8_t ipIdentifier;     // and of IP packets
        // Creates the transport's link for its agent: 0, or the failure's status.
        int (*createLink)(Transport* t, snmp_agent* agent);
        // A response (or a trap) in a frame of the transport's link.
        void (*sendFrame)(Transport* t, const uint8_t* message, uint32_t length);
    };

    explicit LinkSnmpTransports(const Parts& parts) : parts_(parts) {}
    LinkSnmpTransports(const LinkSnmpTransports&) = delete;
    LinkSnmpTransports& operator=(const LinkSnmpTransports&) = delete;

    // Binds an agent to its link (the first free row); false when the table is full. The
    // driver's creation finds the link by it.
    bool Attach(snmp_agent* agent, Link* link) {
        Transport* t = Of(agent);
        for (size_t i = 0; t == nullptr && i < kMaxAgents; ++i) {
            if (table_[i].ip.Agent() == nullptr) {
                t = &table_[i];
                t->ip.Attach(agent, parts_.driverName);
            }
        }
        if (t != nullptr) {
            t->link = link;
        }
        return t != nullptr;
    }

    // The transport of an agent, null when it has none.
    Transport* Of(const snmp_agent* agent) {
        for (Transport& t : table_) {
            if (t.ip.AttachedTo(agent)) {
                return &t;
            }
        }
        return nullptr;
    }

    // The agent's net driver: creation, a send by its road, the IP transport's operations; 1 for
    // an agent that has no transport.
    int Driver(snmp_agent* agent, uint32_t layer, uint32_t operation, uint8_t* buffer,
               uint32_t* length) {
        if (operation == kSnmpNetCreate) {
            return Create(agent, buffer, length);
        }
        Transport* t = Of(agent);
        if (t == nullptr) {
            return 1;
        }
        if (operation == kSnmpNetSend) {
            Send(t, buffer, *length);
            return 0;
        }
        return t->ip.Operate(layer, operation, buffer, length);
    }

    // Creates the IP instance over every link whose driver is created and that has none yet
    // (the agents' open operations wait for it). An instance takes its agent's own address, or
    // address when that is 0.
    void StartIp(NX_PACKET_POOL* pool, uint32_t address) {
        for (Transport& t : table_) {
            if (t.link != nullptr && t.ip.HasMemory() && !t.ip.IpStarted()) {
                t.ip.StartIp(parts_.instanceName, parts_.ipDriver, pool, address);
            }
        }
    }

    // The SNMP message of the link's received frame (from its read index) handed to the link's
    // agent: the agent's result, 0 for a link without a transport or an agent.
    int SnmpReceive(Link* link) {
        Transport* t = OfLink(link);
        if (t == nullptr || link->agent == nullptr) {
            return 0;
        }
        return LinkSnmpFrameReceive(link, parts_.getByte, t->message, parts_.receiverName);
    }

    // The IP instance of an agent's link once started, else null.
    NX_IP* Ip(const snmp_agent* agent) {
        Transport* t = Of(agent);
        return t != nullptr && t->ip.IpStarted() ? t->ip.Ip() : nullptr;
    }
    // 1 while a TCP connection is up on the agent's instance.
    uint32_t TcpConnected(const snmp_agent* agent) {
        Transport* t = Of(agent);
        return t != nullptr ? t->ip.TcpConnected() : 0;
    }

    // Every transport unbound and its IP instance forgotten (a new boot; the kernel has gone).
    void Forget() {
        for (Transport& t : table_) {
            t.link = nullptr;
            t.ip.Reset();
        }
    }

private:
    Transport* OfLink(const Link* link) {
        for (Transport& t : table_) {
            if (t.link != nullptr && t.link == link) {
                return &t;
            }
        }
        return nullptr;
    }

    // Operation 0: the link created over the agent's transport, the agent's memory kept for the
    // IP instance.
    int Create(snmp_agent* agent, uint8_t* memory, uint32_t* length) {
        Transport* t = Of(agent);
        if (t == nullptr) {
            DebugPrint("%s", parts_.createFailure);
            return 1;
        }
        if (parts_.createLink(t, agent) != 0) {
            DebugPrint("%s", parts_.createFailure);
            if (parts_.createFailureStops) {
                return 1;
            }
        }
        t->ip.Created(memory);
        *length = kLinkDriverMemory;
        return 0;
    }

    // A response goes back the way its request came: each road has its own thread (the receive
    // worker, the UDP and the TCP dispatch), which decodes, processes and answers the request
    // before taking the next. Anything else (a trap) follows the link's current protocol.
    void Send(Transport* t, const uint8_t* message, uint32_t length) {
        const uint8_t road = t->ip.Road(parts_.worker(), t->link->currentProtocol,
                                        parts_.frameIdentifier, parts_.ipIdentifier);
        if (road == kLinkRoadFrame) {
            parts_.sendFrame(t, message, length);
        } else if (road != 0) {
            t->ip.SendIp(road, message, length);
        }
    }

    const Parts parts_;
    Transport table_[kMaxAgents];
};

// The net driver of the table that table() gives, as the plain function an agent keeps.
template <auto table>
int LinkSnmpNetDriver(snmp_agent* agent, uint32_t layer, uint32_t operation, uint8_t* buffer,
                      uint32_t* length) {
    return table().Driver(agent, layer, operation, buffer, length);
}
