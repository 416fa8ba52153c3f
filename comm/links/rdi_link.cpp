#include "comm/links/rdi_link.h"

#include <cstring>

#include "comm/links/pmpp_link.h"
#include "ntcip/snmp_agent.h"
#include "runtime/debug_print.h"
#include "runtime/mutex_wait.h"

namespace {

constexpr uint8_t kAckDigit[3] = {'0', '1', '2'};
constexpr uint8_t kAbort = 'A';
constexpr uint8_t kFormZero = 0, kFormOne = 1, kFormTwo = 2;
constexpr uint8_t kFormZeroLength = 10, kFormOneLength = 11, kFormTwoLength = 15;
constexpr uint8_t kFormOneMark = 0x0B;
constexpr uint8_t kSentType = 0x10, kSentMark = 0x0F;
constexpr uint8_t kMoreFragments = 0x20;
constexpr uint32_t kUdpHeaderSize = 8;
constexpr uint32_t kUdpProtocol = 17;
constexpr uint32_t kFoldAbove = 0x80000000u;
constexpr uint8_t kStationId[5] = {'1', '1', '0', '0', '2'};
// The frame that joins a message's transfers ends with 3F 01 in the place of the FCS and a flag.
constexpr uint8_t kFrameTrailer[3] = {0x3F, 0x01, 0x7E};

RdiExchange& Rdi(PmppLink* link) {
    return link->rdi;
}

uint16_t Word(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}

void PutWord(uint8_t* p, uint16_t value) {
    p[0] = uint8_t(value >> 8);
    p[1] = uint8_t(value);
}

// A restart: EOT is the header's first octet and a transfer header is arriving.
void Restart(RdiExchange& r) {
    r.header[0] = kRdiEot;
    r.headerIndex = 1;
    r.state = kRdiTransferHeader;
}

// A transfer given up at a limit: its octets so far are dropped and the machine waits for the
// next transfer header; a message being joined is lost with it.
void Abandon(PmppLink* link, uint32_t octets, const char* why) {
    RdiExchange& r = Rdi(link);
    link->counters.bytesDropped += octets;
    ++r.transfersAbandoned;
    link->frameLength = 0;
    r.state = kRdiWaitHeader;
    DebugPrintLevel1("RDI transfer abandoned: %s\r\n", why);
}

void SendRecord(PmppLink* link, const uint8_t* octets, uint8_t length) {
    RdiExchange& r = Rdi(link);
    std::memcpy(r.control, octets, length);
    r.controlLength = length;
    rdi_control_send(link);
}

void SendAck(PmppLink* link, int which) {
    const uint8_t record[4] = {kRdiAck, kAckDigit[which], kRdiLf, kRdiCr};
    SendRecord(link, record, sizeof record);
}

// The four digits of a transfer count; false when one is not a digit.
bool ParseCount(const uint8_t* digits, uint32_t* count) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        if (digits[i] < '0' || digits[i] > '9') {
            return false;
        }
        value = value * 10 + uint32_t(digits[i] - '0');
    }
    *count = value;
    return true;
}

// The transfer header just ended with its CR: a header of 16 octets with a count of four digits
// up to 512 is acknowledged. Any other leaves nothing to count: the transfer's octets are refused.
void rdi_transfer_header_process(PmppLink* link) {
    RdiExchange& r = Rdi(link);
    uint32_t count = 0;
    if (r.headerIndex != kRdiTransferHeaderSize) {
        DebugPrintLevel1("RDI transfer header of %d octets refused\r\n", r.headerIndex);
        r.remaining = 0;
        return;
    }
    std::memcpy(r.logicalId, r.header + 6, sizeof r.logicalId);
    if (!ParseCount(r.header + 11, &count)) {
        DebugPrintLevel1("RDI transfer count not decimal\r\n");
        r.remaining = 0;
        return;
    }
    r.remaining = count;
    if (count <= kRdiMaxTransferCount) {
        SendAck(link, 0);
    }
}

// Decodes the received IP header of its form; accepted when it is for the agent's own address.
bool rdi_ip_header_process(PmppLink* link) {
    RdiExchange& r = Rdi(link);
    const uint8_t* h = r.header;
    r.type = h[0];
    if (r.form == kFormZero) {
        r.identification = Word(h + 1);
        r.moreFragments = (h[3] & kMoreFragments) ? 1 : 0;
        r.fragmentNumber = uint16_t((h[3] & 0x1F) << 8 | h[4]);
        std::memcpy(r.source, h + 5, 4);
        r.echoed = h[9];
        // No destination in this form: the one kept from the last longer header decides.
    } else {
        std::memcpy(r.source, h + 2, 4);
        std::memcpy(r.destination, h + 6, 4);
        r.echoed = h[10];
        if (r.form == kFormOne) {
            r.moreFragments = 0;
            r.fragmentNumber = 0;
        } else {
            r.identification = Word(h + 11);
            r.moreFragments = (h[13] & kMoreFragments) ? 1 : 0;
            r.fragmentNumber = uint16_t((h[13] & 0x1F) << 8 | h[14]);
        }
    }
    return link->agent != nullptr && std::memcmp(r.destination, link->agent->address, 4) == 0;
}

// The first transfer of a message writes the frame header the frame processing expects.
void OpenFrame(PmppLink* link) {
    uint16_t n = 0;
    link->frame[n++] = 0x7E;
    const uint8_t address = link->stationAddress;
    if (address < 64) {
        link->frame[n++] = uint8_t(address << 2 | 1);
    } else {
        link->frame[n++] = uint8_t(address << 2);
        link->frame[n++] = uint8_t((address >> 5) | 1);
    }
    link->frame[n++] = kPmppInformation;
    link->frame[n++] = kPmppSnmp;
    link->frameLength = n;
}

// The counted octets of a transfer are in: ACK1, and the message is complete when no more
// fragments follow.
int EndOfTransfer(PmppLink* link) {
    RdiExchange& r = Rdi(link);
    SendAck(link, 1);
    r.state = kRdiWaitHeader;
    if (r.moreFragments) {
        return 0;
    }
    // The trailer follows the message, outside the frame length the frame processing reads.
    std::memcpy(link->frame + link->frameLength, kFrameTrailer, sizeof kFrameTrailer);
    return kPmppFrameComplete;
}

// One octet of the IP or UDP header counted against the transfer; false when the count is used
// up (the transfer is abandoned).
bool TakeHeaderOctet(PmppLink* link, uint8_t octet) {
    RdiExchange& r = Rdi(link);
    if (r.remaining == 0 || r.headerIndex >= kRdiBufferSize) {
        Abandon(link, uint32_t(r.headerIndex) + 1, "count smaller than its headers");
        return false;
    }
    r.header[r.headerIndex++] = octet;
    --r.remaining;
    return true;
}

int IpHeaderOctet(PmppLink* link, uint8_t octet) {
    RdiExchange& r = Rdi(link);
    if (!TakeHeaderOctet(link, octet)) {
        return 0;
    }
    DebugPrintLevel1("Header %d = %X\r\n", r.headerIndex - 1, octet);
    if (r.headerIndex == 2 && octet == kFormOneMark && r.form == kFormTwo) {
        r.form = kFormOne;
        r.headerLength = kFormOneLength;
    }
    if (r.headerIndex < r.headerLength) {
        return 0;
    }
    DebugPrintLevel1("Process IP Header\r\n");
    if (!rdi_ip_header_process(link)) {
        r.state = kRdiWaitHeader;
        return 0;
    }
    if (r.fragmentNumber == 0) {
        OpenFrame(link);
    } else if (link->frameLength == 0) {
        // A later fragment of a message whose first one never came: nothing to join it to.
        Abandon(link, r.headerIndex, "fragment without its first");
        return 0;
    }
    r.headerIndex = 0;
    r.state = kRdiUdpHeader;
    return 0;
}

int UdpHeaderOctet(PmppLink* link, uint8_t octet) {
    RdiExchange& r = Rdi(link);
    if (!TakeHeaderOctet(link, octet)) {
        return 0;
    }
    DebugPrintLevel1("UDP Header %d  %X\r\n", r.headerIndex - 1, octet);
    if (r.headerIndex < kUdpHeaderSize) {
        return 0;
    }
    r.sourcePort = Word(r.header);
    r.destinationPort = Word(r.header + 2);
    r.udpLength = Word(r.header + 4);
    r.udpChecksum = Word(r.header + 6);
    r.state = kRdiPayload;
    // A datagram without payload ends here.
    return r.remaining == 0 ? EndOfTransfer(link) : 0;
}

int PayloadOctet(PmppLink* link, uint8_t octet) {
    RdiExchange& r = Rdi(link);
    if (link->frameLength + 1u + sizeof kFrameTrailer > kRdiFrameLimit) {
        Abandon(link, link->frameLength + 1u, "message longer than a frame");
        return 0;
    }
    link->frame[link->frameLength++] = octet;
    if (--r.remaining != 0) {
        return 0;
    }
    return EndOfTransfer(link);
}

// The station's transfer header of the current fragment into the control buffer.
void BuildStationHeader(PmppLink* link) {
    RdiExchange& r = Rdi(link);
    uint8_t* c = r.control;
    c[0] = kRdiEot;
    std::memcpy(c + 1, kStationId, sizeof kStationId);
    std::memcpy(c + 6, r.logicalId, sizeof r.logicalId);
    uint32_t size = r.fragmentSize[r.currentFragment];
    for (int i = 14; i >= 11; --i) {
        c[i] = uint8_t('0' + size % 10);
        size /= 10;
    }
    c[15] = kRdiCr;
    r.controlLength = kRdiTransferHeaderSize;
}

void KeepRetransmitCopy(RdiExchange& r) {
    r.retryCount = 0;
    std::memcpy(r.retransmit, r.control, kRdiTransferHeaderSize);
}

// The current fragment's octets, after the radio's ACK0.
void SendFragment(PmppLink* link) {
    RdiExchange& r = Rdi(link);
    MutexWaitThroughAborts(&link->protect);
    pmpp_timer_restart(link);
    r.fragmentStart = r.txIndex;
    const uint32_t size = r.fragmentSize[r.currentFragment];
    if (link->callbacks.putChar != nullptr) {
        for (uint32_t i = 0; i < size && r.txIndex < link->txFrameEnd; ++i) {
            link->callbacks.putChar(link->txBuffer[r.txIndex++]);
            ++link->bytesSent;
        }
    }
    r.state = kRdiWaitAck1;
    pmpp_timer_restart(link);
    tx_mutex_put(&link->protect);
}

// After ACK2: the next fragment's transfer header, or the response is done.
void NextFragment(PmppLink* link) {
    RdiExchange& r = Rdi(link);
    ++r.currentFragment;
    if (r.currentFragment >= r.fragmentCount) {
        r.state = kRdiWaitHeader;
        return;
    }
    DebugPrint("Wait for ACK2, next packet\r\n");
    // A retransmission of this fragment starts here, not at the fragment before it.
    r.fragmentStart = r.txIndex;
    BuildStationHeader(link);
    r.state = kRdiWaitAck0;
    rdi_control_send(link);
    KeepRetransmitCopy(r);
}

// The states that wait for an acknowledgement: 06, the digit (or 'A'), LF, CR. A stray 06
// starts the record again.
int AckOctet(PmppLink* link, uint8_t octet) {
    RdiExchange& r = Rdi(link);
    const uint32_t s = r.state;
    if (s == kRdiWaitAck0 || s == kRdiWaitAck1 || s == kRdiWaitAck2) {
        if (octet == kRdiAck) {
            r.state = s + 1;
        }
        return 0;
    }
    const uint32_t base = s < kRdiWaitAck1   ? kRdiWaitAck0
                          : s < kRdiWaitAck2 ? kRdiWaitAck1
                                             : kRdiWaitAck2;
    const uint32_t step = s - base;  // 1 digit, 2 LF, 3 CR
    if (octet == kRdiAck) {
        r.state = base + 1;
        return 0;
    }
    if (step == 1) {
        if (octet == kAckDigit[(base - kRdiWaitAck0) / 4]) {
            r.state = base + 2;
        } else if (octet == kAbort) {
            r.state = kRdiAbortLf;
        }
    } else if (step == 2) {
        if (octet == kRdiLf) {
            r.state = base + 3;
        }
    } else if (octet == kRdiCr) {
        if (base == kRdiWaitAck0) {
            SendFragment(link);
        } else if (base == kRdiWaitAck1) {
            r.state = kRdiWaitAck2;
        } else {
            NextFragment(link);
        }
    }
    return 0;
}

// Adds a run of octets to the checksum sum as big-endian words (an odd last octet high).
void SumOctets(RdiExchange& r, const uint8_t* p, uint32_t n) {
    for (uint32_t i = 0; i < n; i += 2) {
        r.sum += uint32_t(p[i]) << 8 | (i + 1 < n ? p[i + 1] : 0u);
        if (r.sum > kFoldAbove) {
            r.sum = (r.sum & 0xFFFF) + (r.sum >> 16);
        }
    }
}

// The form-2 IP header and the UDP header of fragment k (from 1) at the transmit length.
void rdi_udp_ip_header_put(PmppLink* link, uint32_t k, uint32_t payload, bool more) {
    RdiExchange& r = Rdi(link);
    ++r.fragmentCount;
    const uint8_t* own = link->agent->address;
    r.sum =
        uint32_t(Word(own)) + Word(own + 2) + Word(r.source) + Word(r.source + 2) + kUdpProtocol;
    uint8_t* p = link->txBuffer + link->txLength;
    p[0] = kSentType;
    p[1] = kSentMark;
    std::memcpy(p + 2, own, 4);
    std::memcpy(p + 6, r.source, 4);
    p[10] = r.echoed;
    PutWord(p + 11, r.identification);
    const uint32_t number = k - 1;
    p[13] = more ? kMoreFragments : uint8_t((number >> 8) & 0x0F);
    p[14] = uint8_t(number);
    uint8_t* udp = p + kFormTwoLength;
    const uint16_t length = uint16_t(payload + kUdpHeaderSize);
    PutWord(udp, r.destinationPort);
    PutWord(udp + 2, r.sourcePort);
    PutWord(udp + 4, length);
    PutWord(udp + 6, 0);
    r.checksumAt[r.fragmentCount - 1] = link->txLength + kFormTwoLength + 6;
    r.sum += uint32_t(r.destinationPort) + r.sourcePort + length + length;
    link->txLength = uint16_t(link->txLength + kRdiFragmentHeaders);
}

}  // namespace

int rdi_receive(PmppLink* link, uint8_t octet) {
    RdiExchange& r = Rdi(link);
    switch (r.state) {
        case kRdiWaitHeader:
            if (octet == kRdiEot) {
                Restart(r);
            } else {
                DebugPrintLevel1("Wait for XFERB %X\r\n", octet);
            }
            return 0;
        case kRdiTransferHeader:
            if (r.headerIndex >= kRdiBufferSize) {
                Abandon(link, r.headerIndex + 1u, "transfer header without its end");
                return 0;
            }
            r.header[r.headerIndex++] = octet;
            DebugPrintLevel1("XFERB %d %X\r\n", r.headerIndex - 1, octet);
            if (octet == kRdiCr) {
                r.state = kRdiIpFirst;
                rdi_transfer_header_process(link);
                r.headerIndex = 0;
            }
            return 0;
        case kRdiIpFirst:
            if (!TakeHeaderOctet(link, octet)) {
                return 0;
            }
            DebugPrintLevel1("Header %d = %X\r\n", 0, octet);
            r.form = octet == 0 ? kFormZero : kFormTwo;
            r.headerLength = octet == 0 ? kFormZeroLength : kFormTwoLength;
            r.state = kRdiIpHeader;
            return 0;
        case kRdiIpHeader:
            return IpHeaderOctet(link, octet);
        case kRdiUdpHeader:
            return UdpHeaderOctet(link, octet);
        case kRdiPayload:
            return PayloadOctet(link, octet);
        case kRdiSendingHeader:
            if (octet == kRdiEot) {
                Restart(r);
            }
            return 0;
        case kRdiAbortLf:
        case kRdiAbortCr:
            if (octet == kRdiEot) {
                Restart(r);
            } else if (r.state == kRdiAbortLf && octet == kRdiLf) {
                r.state = kRdiAbortCr;
            } else if (r.state == kRdiAbortCr && octet == kRdiCr) {
                rdi_timeout_retransmit(link);
            }
            return 0;
        default:
            break;
    }
    if (octet == kRdiEot) {
        Restart(r);  // a new transfer from the radio abandons a send in progress
        return 0;
    }
    if (r.state >= kRdiWaitAck0 && r.state <= kRdiAck2Cr) {
        return AckOctet(link, octet);
    }
    r.state = kRdiWaitHeader;  // 0 or past the last state
    return 0;
}

int rdi_packet_send(PmppLink* link, const uint8_t* message, uint32_t length) {
    RdiExchange& r = Rdi(link);
    if (link->agent == nullptr) {
        return 0;
    }
    MutexWaitThroughAborts(&link->protect);
    ++link->counters.framesSent;
    link->txLength = 0;
    r.fragmentCount = 0;
    r.form = kFormTwo;
    bool fits = true;
    for (uint32_t k = 1;; ++k) {
        const bool more = length > kRdiFragmentPayload * k;
        const uint32_t payload =
            more ? kRdiFragmentPayload : length - kRdiFragmentPayload * (k - 1);
        if (r.fragmentCount >= kRdiMaxFragments ||
            link->txLength + kRdiFragmentHeaders + payload > kRdiTransmitLimit) {
            fits = false;
            break;
        }
        rdi_udp_ip_header_put(link, k, payload, more);
        r.fragmentSize[r.fragmentCount - 1] = payload + kRdiFragmentHeaders;
        if (payload != 0) {
            const uint8_t* data = message + kRdiFragmentPayload * (k - 1);
            std::memcpy(link->txBuffer + link->txLength, data, payload);
            SumOctets(r, data, payload);
        }
        link->txLength = uint16_t(link->txLength + payload);
        while (r.sum >> 16) {
            r.sum = (r.sum & 0xFFFF) + (r.sum >> 16);
        }
        uint16_t checksum = uint16_t(~r.sum);
        if (checksum == 0) {
            checksum = 0xFFFF;  // 0 would mean no checksum
        }
        const uint32_t at = r.checksumAt[r.fragmentCount - 1];
        DebugPrintLevel1("Add UDP checksum, # packets %d, loc %d, val %X\r\n", r.fragmentCount,
                         int(at), checksum);
        PutWord(link->txBuffer + at, checksum);
        if (!more) {
            break;
        }
    }
    if (!fits) {
        ++r.responsesDropped;
        DebugPrint("rdi_packet_send: response of %u octets too long, dropped\r\n",
                   unsigned(length));
        link->txLength = 0;
        r.fragmentCount = 0;
        tx_mutex_put(&link->protect);
        return 0;
    }
    link->txFrameEnd = link->txLength;
    r.currentFragment = 0;
    r.txIndex = 0;
    r.fragmentStart = 0;
    BuildStationHeader(link);
    r.state = kRdiSendingHeader;
    rdi_control_send(link);
    r.state = kRdiWaitAck0;
    KeepRetransmitCopy(r);
    tx_mutex_put(&link->protect);
    return 1;
}

void rdi_control_send(PmppLink* link) {
    RdiExchange& r = Rdi(link);
    MutexWaitThroughAborts(&link->protect);
    pmpp_timer_restart(link);
    const uint8_t length = r.controlLength <= kRdiBufferSize ? r.controlLength : 0;
    for (uint8_t i = 0; i < length && r.state != kRdiTransferHeader; ++i) {
        if (link->callbacks.putChar != nullptr) {
            link->callbacks.putChar(r.control[i]);
            ++link->bytesSent;
        }
    }
    pmpp_timer_restart(link);
    tx_mutex_put(&link->protect);
}

void rdi_timeout_retransmit(PmppLink* link) {
    RdiExchange& r = Rdi(link);
    DebugPrint("RDI Timout, retries = %d of %d\r\n", r.retryCount, r.retries);
    if (r.retryCount >= r.retries) {
        r.state = kRdiWaitHeader;
        return;
    }
    ++r.retryCount;
    DebugPrint("timeout, state %d, retransmit\r\n", int(r.state));
    std::memcpy(r.control, r.retransmit, kRdiTransferHeaderSize);
    r.controlLength = kRdiTransferHeaderSize;
    r.state = kRdiSendingHeader;
    rdi_control_send(link);
    r.txIndex = r.fragmentStart;
    r.state = kRdiWaitAck0;
}

void rdi_timeout(PmppLink* link) {
    RdiExchange& r = Rdi(link);
    if (r.state >= kRdiWaitHeader && r.state <= kRdiPayload) {
        r.state = kRdiWaitHeader;
    } else if (r.state >= kRdiWaitAck0 && r.state <= kRdiAbortCr) {
        rdi_timeout_retransmit(link);
    }
}

uint32_t rdi_timer_period(const PmppLink* link) {
    const RdiExchange& r = link->rdi;
    switch (r.state) {
        case kRdiWaitAck1:
            return 100;
        case kRdiWaitAck2:
            return r.ack2Timeout == 0 ? 4500 : uint32_t(uint64_t(r.ack2Timeout) * 100 / 1000);
        case kRdiTransferHeader:
        case kRdiIpFirst:
        case kRdiIpHeader:
        case kRdiUdpHeader:
        case kRdiPayload:
        case kRdiAck0Digit:
        case kRdiAck0Lf:
        case kRdiAck0Cr:
        case kRdiAck1Digit:
        case kRdiAck1Lf:
        case kRdiAck1Cr:
        case kRdiAck2Digit:
        case kRdiAck2Lf:
        case kRdiAck2Cr:
        case kRdiAbortLf:
        case kRdiAbortCr:
            return 20;
        default:
            return 50;
    }
}

void rdi_set_parameters(PmppLink* link, uint32_t ack2Timeout, uint32_t retries, uint32_t ipAddress,
                        uint32_t logicalId) {
    RdiExchange& r = Rdi(link);
    r.ack2Timeout = ack2Timeout;
    r.retries = uint8_t(retries > 0xFF ? 0xFF : retries);
    r.ipAddress = ipAddress;
    r.logicalIdSetting = logicalId;
}

void rdi_set_trap_addressing(PmppLink* link, const uint8_t fields[kRdiTrapFieldsSize]) {
    RdiExchange& r = Rdi(link);
    r.type = fields[0];
    std::memcpy(r.source, fields + 1, 4);
    r.echoed = fields[5];
    r.identification = Word(fields + 6);
    r.moreFragments = (fields[8] & kMoreFragments) ? 1 : 0;
    r.fragmentNumber = Word(fields + 9);
    // The trap leaves from the first port to the second: the response's ports are the request's
    // the other way round.
    r.destinationPort = Word(fields + 11);
    r.sourcePort = Word(fields + 13);
    std::memcpy(r.logicalId, fields + 15, sizeof r.logicalId);
}

bool rdi_idle(const PmppLink* link) {
    return link->rdi.state == kRdiWaitHeader || link->rdi.state == kRdiIdle;
}
