#pragma once
// The RDI radio mode of a PMPP link: the radio moves SNMP messages as UDP/IP datagrams in
// transfers of counted octets, each announced by a 16-octet transfer header and acknowledged
// (06 '0' LF CR after the header, 06 '1' LF CR after the counted octets, 06 '2' LF CR before the
// next fragment). Received transfers are joined into a PMPP frame that the link's frame
// processing hands to the agent; responses leave as fragments of at most 488 octets with a
// compressed IP header (form 2) and a UDP header with its checksum.
//
//   link.rdiMode = 1;                          // the interface layer, for CCP protocol 14
//   rdi_receive(&link, octet);                 // the receive worker, one octet at a time
//   rdi_packet_send(&link, message, length);   // the SNMP transport's send, or a trap push

#include <cstdint>

struct PmppLink;

// Records on the line.
inline constexpr uint8_t kRdiEot = 0x04;
inline constexpr uint8_t kRdiAck = 0x06;
inline constexpr uint8_t kRdiLf = 0x0A;
inline constexpr uint8_t kRdiCr = 0x0D;
inline constexpr uint32_t kRdiTransferHeaderSize = 16;
inline constexpr uint32_t kRdiMaxTransferCount = 512;

// Sizes of the exchange.
inline constexpr uint32_t kRdiBufferSize = 30;   // header and control buffers
inline constexpr uint32_t kRdiMaxFragments = 9;  // the fragment table
inline constexpr uint32_t kRdiFragmentPayload = 488;
inline constexpr uint32_t kRdiFragmentHeaders = 15 + 8;  // form-2 IP header and UDP header
inline constexpr uint32_t kRdiTransmitLimit = 2049;      // octets of one response, headers included
inline constexpr uint32_t kRdiFrameLimit = 2050;         // octets of one joined message frame
inline constexpr uint32_t kRdiTrapFieldsSize = 20;

// The receive and send states.
enum RdiState : uint32_t {
    kRdiIdle = 0,
    kRdiWaitHeader = 1,
    kRdiTransferHeader = 2,
    kRdiIpFirst = 3,
    kRdiIpHeader = 4,
    kRdiUdpHeader = 5,
    kRdiPayload = 6,
    kRdiSendingHeader = 7,
    kRdiWaitAck0 = 8,
    kRdiAck0Digit = 9,
    kRdiAck0Lf = 10,
    kRdiAck0Cr = 11,
    kRdiWaitAck1 = 12,
    kRdiAck1Digit = 13,
    kRdiAck1Lf = 14,
    kRdiAck1Cr = 15,
    kRdiWaitAck2 = 16,
    kRdiAck2Digit = 17,
    kRdiAck2Lf = 18,
    kRdiAck2Cr = 19,
    kRdiAbortLf = 20,
    kRdiAbortCr = 21,
};

// The exchange state kept in the link.
struct RdiExchange {
    uint32_t state = kRdiWaitHeader;
    uint8_t logicalId[5] = {'0', '0', '0', '0', '0'};  // of the last received transfer header
    uint32_t remaining = 0;  // octets still expected in the received transfer
    uint8_t fragmentCount = 0;
    uint8_t currentFragment = 0;
    uint8_t retryCount = 0;
    uint32_t fragmentSize[kRdiMaxFragments] = {};
    uint32_t checksumAt[kRdiMaxFragments] = {};

    // Settings (pmpp_set_rdi_parameters).
    uint32_t ack2Timeout = 0;  // milliseconds
    uint8_t retries = 0;
    uint32_t ipAddress = 0;         // the central system's; traps go there
    uint32_t logicalIdSetting = 0;  // the station's; traps carry it

    uint8_t header[kRdiBufferSize] = {};
    uint8_t headerIndex = 0;
    uint8_t control[kRdiBufferSize] = {};
    uint8_t controlLength = 0;
    uint8_t retransmit[kRdiTransferHeaderSize] = {};
    uint32_t txIndex = 0;        // where the next fragment's octets start
    uint32_t fragmentStart = 0;  // where the fragment being sent starts
    uint8_t form = 2;
    uint8_t headerLength = 15;
    uint32_t sum = 0;

    // The received IP and UDP headers (the response's addressing).
    uint8_t type = 0;
    uint8_t source[4] = {};
    uint8_t destination[4] = {};
    uint8_t echoed = 0;
    uint16_t identification = 0;
    uint8_t moreFragments = 0;
    uint16_t fragmentNumber = 0;
    uint16_t sourcePort = 0;
    uint16_t destinationPort = 0;
    uint16_t udpLength = 0;
    uint16_t udpChecksum = 0;

    // Octet counts of the refusals (besides the link's dropped octets).
    uint32_t transfersAbandoned = 0;  // at a buffer's limit or a count too small
    uint32_t responsesDropped = 0;    // too long for the transmit buffer or the fragment table
};

// One received octet: kPmppFrameComplete when a whole message frame is in the frame buffer,
// else 0.
int rdi_receive(PmppLink* link, uint8_t octet);
// A response (or a pushed trap) as fragments; 1 when its first transfer header went out, 0 when
// it was dropped.
int rdi_packet_send(PmppLink* link, const uint8_t* message, uint32_t length);
// Sends the control buffer (under "PMPP PROTECT MUTEX"), stopping early when a transfer header
// has begun to arrive meanwhile.
void rdi_control_send(PmppLink* link);
// A lost or refused acknowledgement: the station transfer header again, or the response given up
// after the retries.
void rdi_timeout_retransmit(PmppLink* link);
// The receive worker's time-out: states 1-6 back to 1, 8-21 retransmit, others nothing.
void rdi_timeout(PmppLink* link);
// The time-out period of the current state in ticks (the timer adds 2).
uint32_t rdi_timer_period(const PmppLink* link);
void rdi_set_parameters(PmppLink* link, uint32_t ack2Timeout, uint32_t retries, uint32_t ipAddress,
                        uint32_t logicalId);
// The addressing a pushed trap leaves with, as the trap sender lays it out: 02, the central
// system's address, protocol 17, five zero octets (identification, flags and fragment number),
// source port 161, the trap port, the logical id as five ASCII digits.
void rdi_set_trap_addressing(PmppLink* link, const uint8_t fields[kRdiTrapFieldsSize]);
// True while no transfer is being received or sent (a pushed trap waits until then).
bool rdi_idle(const PmppLink* link);
