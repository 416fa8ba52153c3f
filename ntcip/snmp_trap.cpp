/*
 * Builds an SNMPv1 trap PDU from the caller's varbinds, encodes it into the agent's transmit
 * buffer and hands it to one of four delivery paths. snmp_trap takes the engine lock and fills one
 * static PDU with BuildPdu. It then calls sendPduTrap, which encodes through
 * snmpv1_prepare_trap_message and routes the bytes through Deliver. Headers are encoded after
 * their contents: the end mark first, then the PDU, community, version and outer sequence. The
 * link path uses the agent's net driver. The three Ethernet paths go through the TrapTransports
 * installed by snmp_trap_set_transports.
 */
#include "ntcip/snmp_trap.h"

#include <cstring>

#include "ntcip/snmp_engine_lock.h"
#include "platform/kernel/tx_api.h"
#include "runtime/debug_print.h"

namespace {

// Its element count comes from sizeof in BuildPdu, so enterprise_length follows any change to this
// list.
const uint32_t kEnterprise[] = {1, 3, 6, 1, 4, 47};
// Layer argument given to the net driver for a link send.
constexpr uint32_t kLinkLayer = 1;
constexpr uint32_t kRadioHeader = 2;
// Protocol number written at offset 5 of the radio fields; 17 is UDP.
constexpr uint32_t kUdpProtocol = 17;
// Source port written high byte first at offsets 11 and 12.
constexpr uint32_t kAgentPort = 161;

TrapTransports* g_transports = nullptr;
// Counts only kinds 2-4 refused because no transports are installed; link failures and
// out-of-range kinds are not counted.
uint32_t g_dropped = 0;

// The trap's varbind as a PDU varbind.
void FillVarbind(snmp_object* v, const trap_varbind& t) {
    // A name that is too long is cut to kSnmpMaxNameLength arcs rather than rejected; arcs are
    // 32-bit, hence the sizeof factor.
    v->name_length = t.name_length > kSnmpMaxNameLength ? kSnmpMaxNameLength : t.name_length;
    std::memcpy(v->name, t.name, v->name_length * sizeof(uint32_t));
    v->syntax = t.syntax;
    v->value_length = t.value_length;
    // One byte of the value area is kept for the terminator written in the string case. If
    // kSnmpValueArea were 64, a 100-byte string would copy 63 bytes and put the zero at index 63.
    const uint32_t length =
        t.value_length > kSnmpValueArea - 1 ? kSnmpValueArea - 1 : t.value_length;
    switch (t.syntax) {
        case kSnmpInteger:
        case kSnmpCounter:
        case kSnmpGauge:
        case kSnmpTimeTicks:
            // Numeric syntaxes always take exactly four bytes from t.value, whatever length the
            // caller gave.
            std::memcpy(&v->value[0], t.value, sizeof(uint32_t));
            v->value_length = 4;
            break;
        case kSnmpOctetString:
        case kSnmpIpAddress:
        case kSnmpOpaque:
            std::memcpy(v->octets(), t.value, length);
            v->octets()[length] = 0;
            break;
        case kSnmpObjectId:
            // OID values arrive as 4-byte arcs. The byte count is rounded down to a multiple of 4
            // and value_length becomes the arc count: 26 bytes copy 24 and give 6 arcs.
            std::memcpy(v->value, t.value, length & ~3u);
            v->value_length = length / 4;
            break;
        default:
            DebugPrint("snmp_trap: trap varType error\n");
            break;
    }
}

// The timestamp is the kernel tick count divided by 100.
void BuildPdu(snmp_pdu* pdu, const uint8_t agent_address[4], uint32_t generic, uint32_t specific,
              uint32_t count, const trap_varbind* varbinds) {
    pdu->type = kSnmpTrapV1;
    pdu->trap.enterprise_length = sizeof kEnterprise / sizeof kEnterprise[0];
    std::memcpy(pdu->trap.enterprise, kEnterprise, sizeof kEnterprise);
    std::memcpy(pdu->trap.agent_address, agent_address, 4);
    pdu->trap.generic_trap = generic;
    pdu->trap.time_stamp = static_cast<uint32_t>(tx_time_get() / 100u);
    // The specific code and count are cleared first, so a trap whose generic code is not 6
    // (enterprise-specific) carries neither.
    pdu->trap.specific_trap = 0;
    pdu->count = 0;
    if (generic != 6) {
        return;
    }
    pdu->trap.specific_trap = specific;
    // At most kTrapMaxVarbinds are copied. A null array gives a count of 0 even when count is
    // non-zero.
    const uint32_t n = count > kTrapMaxVarbinds ? kTrapMaxVarbinds : count;
    for (uint32_t i = 0; i < n && varbinds != nullptr; ++i) {
        FillVarbind(&pdu->varbinds[i], varbinds[i]);
    }
    pdu->count = static_cast<int16_t>(varbinds != nullptr ? n : 0);
}

// Logs the message and yields 0, so each failed check is a single return.
int Fail(const char* line) {
    DebugPrint("%s", line);
    return 0;
}

// Each header call takes the mark its content encoder returned. The community string is wrapped
// first, then version integer 0, then the sequence header reaching back to end.
int EncodeEnvelope(asn1_context* ctx, const char* community, const uint8_t* end) {
    const uint8_t* mark = nullptr;
    if (!g_asn1_octets_encode(ctx, &mark, reinterpret_cast<const uint8_t*>(community),
                              static_cast<uint32_t>(strnlen(community, kSnmpCommunityArea - 1)))) {
        return Fail("snmpv1_prepare_trap_message: error in g_asn1_encode secuityName\n");
    }
    if (!g_asn1_header_encode(ctx, mark, kAsn1Universal, kAsn1Primitive, kAsn1TagOctetString)) {
        return Fail("snmpv1_prepare_trap_message: error in g_asn1_header_encode 1\n");
    }
    if (!g_asn1_uint_encode(ctx, &mark, 0)) {
        return Fail("snmpv1_prepare_trap_message: error in g_asn1_unit_encode version\n");
    }
    if (!g_asn1_header_encode(ctx, mark, kAsn1Universal, kAsn1Primitive, kAsn1TagInteger)) {
        return Fail("snmpv1_prepare_trap_message: error in g_asn1_header_encode 2\n");
    }
    if (!g_asn1_header_encode(ctx, end, kAsn1Universal, kAsn1Constructed, kAsn1TagSequence)) {
        return Fail("snmpv1_prepare_trap_message: error in g_asn1_herder_encode\n");
    }
    return 1;
}

// Returns the transport's result, or -1 when the kind is out of range, no net driver is set, or no
// transports exist for kinds 2-4.
int Deliver(snmp_agent* agent, uint32_t subnetwork, uint32_t trap_port, const uint8_t* message,
            uint32_t length, uint32_t port, const uint8_t address[4]) {
    // The link path works without TrapTransports; PrepareLink runs only when they are installed.
    // The length is copied because the driver takes it by pointer.
    if (subnetwork == kTrapViaLink) {
        if (g_transports != nullptr) {
            g_transports->PrepareLink(agent, trap_port);
        }
        uint32_t n = length;
        return agent->net_driver != nullptr ? agent->net_driver(agent, kLinkLayer, kSnmpNetSend,
                                                                const_cast<uint8_t*>(message), &n)
                                            : -1;
    }
    // Rejecting kinds outside 1-4 here leaves the default branch below only for kind 4.
    if (subnetwork < kTrapViaUdpClient || subnetwork > kTrapViaTcpServer) {
        DebugPrint("sendTrapPdu: error no subnetwork specified\n");
        return -1;
    }
    if (g_transports == nullptr) {
        ++g_dropped;
        return -1;
    }
    switch (subnetwork) {
        case kTrapViaUdpClient:
            return g_transports->UdpClientSend(message, length, port, address);
        case kTrapViaTcpClient:
            return g_transports->TcpClientSend(message, length, port, address);
        // Kind 4 is sent without port or address; only kinds 2 and 3 use the destination prepared
        // with the message.
        default:
            return g_transports->TcpServerTrapSend(message, length);
    }
}

}  // namespace

void snmp_trap_set_transports(TrapTransports* transports) {
    g_transports = transports;
}

uint32_t snmp_trap_dropped() {
    return g_dropped;
}

void snmp_trap_radio_fields(uint8_t out[kTrapRadioFieldsSize], const uint8_t remote_address[4],
                            uint32_t trap_port, uint32_t remote_lid) {
    out[0] = kRadioHeader;
    std::memcpy(out + 1, remote_address, 4);
    out[5] = kUdpProtocol;
    std::memset(out + 6, 0, 5);
    out[11] = static_cast<uint8_t>(kAgentPort >> 8);
    out[12] = static_cast<uint8_t>(kAgentPort);
    out[13] = static_cast<uint8_t>(trap_port >> 8);
    out[14] = static_cast<uint8_t>(trap_port);
    // Only the low five decimal digits fit, filled from the last digit backward. 1234567 becomes
    // 34567, giving '3','4','5','6','7' in out[15..19]; 42 gives '00042'.
    uint32_t lid = remote_lid % 100000u;
    DebugPrintLevel1("Remote LID = %d  ", static_cast<int>(remote_lid));
    for (int digit = 4; digit >= 0; --digit) {
        out[15 + digit] = static_cast<uint8_t>('0' + lid % 10u);
        lid /= 10u;
    }
    DebugPrintLevel1("%d %d %d %d %d\r\n", out[15], out[16], out[17], out[18], out[19]);
}

int snmpv1_prepare_trap_message(snmp_agent* agent, uint32_t trap_port,
                                const uint8_t agent_address[4], uint32_t message_model,
                                uint32_t security_model, const char* community,
                                uint32_t security_level, const char*, const void* pdu_version,
                                const snmp_pdu* pdu, uint32_t* port, uint8_t address[4],
                                const uint8_t** message, uint32_t* length) {
    // These checks return 0 before the transmit buffer is touched.
    if (message_model != 0) {
        return Fail("snmpv1_prepare_trap_message: error in messageProcessingModel\n");
    }
    if (security_model > 1) {
        return Fail("snmpv1_prepare_trap_message: error in securityModel\n");
    }
    if (security_level != 0) {
        return Fail("snmpv1_prepare_trap_message: error in securityLevel\n");
    }
    if (pdu_version != nullptr) {
        return Fail("snmpv1_prepare_trap_message: error in pduVersion\n");
    }
    asn1_context ctx;
    // Encodes into the agent's shared transmit buffer; snmp_trap holds the engine lock around
    // this.
    g_asn1_open(&ctx, agent->transmit_buffer, kSnmpMessageBufferSize, 0);
    const uint8_t* end = nullptr;
    if (!g_asn1_eoc_encode(&ctx, &end)) {
        DebugPrint("snmpv1_prepare_trap_message: error g_asn1_eoc_encode \n");
    }
    if (!g_snmp_pdu_v1_encode(&ctx, pdu)) {
        return Fail("snmpv1_prepare_trap_message: error in g_asn1_pdu_v1_encode\n");
    }
    if (!EncodeEnvelope(&ctx, community != nullptr ? community : kTrapDefaultCommunity, end)) {
        return 0;
    }
    g_asn1_close(&ctx, message, length);
    *port = trap_port == 0 ? kTrapDefaultPort : trap_port;
    // Port 0 selects kTrapDefaultPort. The destination address is the agent_address argument,
    // copied out for the client paths.
    std::memcpy(address, agent_address, 4);
    return 1;
}

int sendPduTrap(snmp_agent* agent, uint32_t subnetwork, uint32_t trap_port,
                const uint8_t agent_address[4], uint32_t version, uint32_t security_model,
                const char* community, uint32_t security_level, const char* context_engine_id,
                const void* pdu_version, const snmp_pdu* pdu) {
    if (version != 0) {
        DebugPrint("sendPduTrap: Unknown snmp version not supported\n");
        return -1;
    }
    uint32_t port = 0;
    uint8_t address[4] = {};
    const uint8_t* message = nullptr;
    uint32_t length = 0;
    // The message model is always 0 here, and context_engine_id fills a parameter the preparer
    // leaves unnamed.
    if (!snmpv1_prepare_trap_message(agent, trap_port, agent_address, 0, security_model, community,
                                     security_level, context_engine_id, pdu_version, pdu, &port,
                                     address, &message, &length)) {
        DebugPrint("sendPduTrap: Message processing failed!\n");
        return -1;
    }
    const int delivered = Deliver(agent, subnetwork, trap_port, message, length, port, address);
    // The port-162 connection's refusal is passed on: the record waits for a connection that
    // takes it. The pushes are sent and forgotten.
    return subnetwork == kTrapViaTcpServer && delivered != 1 ? -1 : 1;
}

// The unnamed parameters are ignored; the send always uses version 0, security model 0 and level
// 0.
int snmp_trap(snmp_agent* agent, uint32_t subnetwork, uint32_t trap_port,
              const uint8_t agent_address[4], uint32_t, uint32_t, const char* community, uint32_t,
              const char*, const char*, uint32_t, uint32_t generic, uint32_t specific,
              uint32_t count, const trap_varbind* varbinds) {
    if (agent == nullptr) {
        DebugPrint("snmp_trap: invalid snmp agent pointer\n");
        return 0;
    }
    // The PDU work area (about 400 KB) and the transmit buffer are the engine's.
    static snmp_pdu pdu;
    // The lock covers both the static PDU and the transmit buffer, so concurrent callers cannot
    // interleave building and encoding.
    snmp_engine_lock("snmp_trap");
    BuildPdu(&pdu, agent_address, generic, specific, count, varbinds);
    // An empty community is treated like null and replaced by the default.
    const char* name =
        community != nullptr && community[0] != 0 ? community : kTrapDefaultCommunity;
    const int result =
        sendPduTrap(agent, subnetwork, trap_port, agent_address, 0, 0, name, 0, "", nullptr, &pdu);
    snmp_engine_unlock("snmp_trap");
    return result;
}
