#pragma once
// The PPP link: HDLC-like frames (flag 0x7E, escape 0x7D, FCS-16) between a port's byte stream
// and the SNMP transport of one interface, with the Link Control Protocol, CHAP (MD5) in both
// directions and the IP Control Protocol. IP packets (0x0021) and SNMP messages carried directly
// in frames (0x00C1) go to the transport once the peer has authenticated. One shared receive
// worker ("PPP RX WORKER THREAD") serves up to ten links, one octet per link per pass; it also
// answers a dialling host's text CLIENT with CLIENTSERVER.
//
//   link.chapEnable = 1;                                   // before creation
//   ppp_create(&link, "SNMP OVER PPP", ip, agent, 3, handler, nullptr);
//   ppp_ipcp_addresses_set(&link, own, central);           // the interface layer
//   // the port's receive notification sets the link's bit in the worker's event group

#include <cstdint>

#include "comm/links/link_callbacks.h"
#include "comm/links/link_ip_transport.h"
#include "comm/links/link_worker.h"
#include "platform/kernel/tx_api.h"

struct NX_IP;
struct NX_PACKET;
struct snmp_agent;

inline constexpr uint32_t kPppMru = 1500;
inline constexpr uint32_t kPppRingSize = 1500;
inline constexpr uint32_t kPppMaxLinks = 10;
// A received frame as it is after unescaping: address, control, protocol, information of at
// most the MRU, FCS.
inline constexpr uint32_t kPppFrameBufferSize = kPppMru + 8;
// A frame built for sending, escapes included.
inline constexpr uint32_t kPppTxBufferSize = 2 * (kPppMru + 8) + 2;

// Receive codes (as the PMPP link's).
inline constexpr int kPppOctetTaken = 0;
inline constexpr int kPppFrameDropped = 0xB0;
inline constexpr int kPppRingFull = 0xB1;
inline constexpr int kPppFrameComplete = 0xB2;
inline constexpr int kPppBadFcs = 0xB3;

// Protocols.
inline constexpr uint16_t kPppLcp = 0xC021;
inline constexpr uint16_t kPppPap = 0xC023;
inline constexpr uint16_t kPppChap = 0xC223;
inline constexpr uint16_t kPppIpcp = 0x8021;
inline constexpr uint16_t kPppIp = 0x0021;
inline constexpr uint16_t kPppSnmp = 0x00C1;

// RFC 1661 automaton states.
enum PppState : uint16_t {
    kPppInitial = 0,
    kPppStarting = 1,
    kPppClosed = 2,
    kPppStopped = 3,
    kPppClosing = 4,
    kPppStopping = 5,
    kPppReqSent = 6,
    kPppAckRcvd = 7,
    kPppAckSent = 8,
    kPppOpened = 9,
};

// "PPP IP EVENTS" bits.
inline constexpr ULONG kPppLcpUp = 0x1;
inline constexpr ULONG kPppPapAcked = 0x2;
inline constexpr ULONG kPppPeerAuthenticated = 0x4;
inline constexpr ULONG kPppIpcpUp = 0x8;

// Options of our LCP Configure-Request.
inline constexpr uint8_t kPppAskAccm = 0x1, kPppAskAuth = 0x2;

// LCP events.
inline constexpr uint32_t kLcpTimeoutPlus = 0x40, kLcpTimeoutMinus = 0x80, kLcpOpen = 0x10,
                          kLcpClose = 0x20, kLcpRcr = 0x100, kLcpRca = 0x400, kLcpRcn = 0x800,
                          kLcpRtr = 0x1000, kLcpRta = 0x2000, kLcpRuc = 0x4000, kLcpRxj = 0x8000;
// CHAP events.
inline constexpr uint32_t kChapChallengeReceived = 1, kChapResponseReceived = 2,
                          kChapSuccessReceived = 4, kChapFailureReceived = 8,
                          kChapSendChallenge = 16, kChapReset = 128;
// CHAP states.
inline constexpr uint16_t kChapIdle = 1, kChapChallengeSent = 2, kChapResponseSent = 3,
                          kChapAuthenticated = 5;
// PAP events.
inline constexpr uint32_t kPapRequestReceived = 1, kPapAckReceived = 2, kPapNakReceived = 4,
                          kPapReset = 128;
// IPCP events.
inline constexpr uint32_t kIpcpStart = 1, kIpcpRcr = 2, kIpcpRca = 4, kIpcpRcn = 8, kIpcpRtr = 16,
                          kIpcpTimeout = 32;

inline constexpr uint32_t kChapNameSize = 32;
inline constexpr uint32_t kChapChallengeSize = 66;
inline constexpr uint32_t kChapSecretSize = 64;

// The agent layer's CHAP callbacks: the next identifier, the own name and a challenge of
// *length octets; the own name and the secret (the first argument of the secret callbacks is
// not written).
using PppChapChallenge = int (*)(uint8_t* value, uint32_t* length, uint8_t* identifier, char* name);
using PppChapSecret = int (*)(char* unused, char* name, char* secret);
// A PAP check: true when the peer's id and password are accepted.
using PppPapCheck = bool (*)(const uint8_t* id, uint32_t idLength, const uint8_t* password,
                             uint32_t passwordLength);

using PppOutOfFrameHandler = void (*)(uint8_t octet);

// Frames received and sent per protocol.
struct PppProtocolCounts {
    uint32_t lcp = 0;
    uint32_t pap = 0;
    uint32_t chap = 0;
    uint32_t ipcp = 0;
    uint32_t ip = 0;
    uint32_t invalid = 0;
};

// What the check of a peer's Configure-Request found: the options to Nak (with what we propose)
// and to Reject; not well formed when an option runs past the packet.
struct PppRequestCheck {
    bool wellFormed = true;
    uint8_t nak[kPppFrameBufferSize];
    uint32_t nakLength = 0;
    uint8_t reject[kPppFrameBufferSize];
    uint32_t rejectLength = 0;
    bool Acceptable() const { return nakLength == 0 && rejectLength == 0; }
    void Nak(const uint8_t* option, uint32_t size) { Add(nak, &nakLength, option, size); }
    void Reject(const uint8_t* option, uint32_t size) { Add(reject, &rejectLength, option, size); }

private:
    static void Add(uint8_t* list, uint32_t* length, const uint8_t* option, uint32_t size) {
        for (uint32_t i = 0; i < size && *length < kPppFrameBufferSize; ++i) {
            list[(*length)++] = option[i];
        }
    }
};

struct PppLink : LinkEngineState<PppLink, kPppRingSize> {
    uint16_t lcpState = kPppClosed;
    uint16_t authenticated = 1;  // the peer has proved itself, or need not
    uint16_t authOfPeer = 0;     // what we require of the peer (0xC223 with CHAP)
    uint16_t authByPeer = 0;     // what the peer requires of us

    PppProtocolCounts received;
    PppProtocolCounts sent;
    uint32_t badFcs = 0;

    uint16_t restartCounter = 0;
    uint16_t lcpLength = 0;
    uint8_t receivedId = 0;
    uint8_t replyId = 0;
    uint16_t mru = kPppMru;  // the peer's: the largest packet we send
    // Options of our Configure-Request that the peer has rejected (bits kPppAskAccm,
    // kPppAskAuth): not asked for again until LCP starts anew.
    uint8_t lcpRejected = 0;

    uint8_t txBuffer[kPppTxBufferSize]{};
    uint16_t txLength = 0;
    uint16_t txFrameEnd = 0;
    uint16_t txFcs = 0;
    uint16_t txProtocol = 0;  // of the frame being built
    bool txOverflow = false;

    // The LCP packet being handled (in the frame buffer) and its length.
    const uint8_t* lcpPacket = nullptr;
    uint8_t frame[kPppFrameBufferSize]{};
    uint16_t frameIndex = 0;
    uint16_t frameLength = 0;
    uint16_t frameStart = 0;  // after the address and control fields, when present
    uint8_t frameOpen = 0;    // a flag was seen: octets belong to a frame
    uint8_t frameEscape = 0;  // the last octet was an escape

    uint16_t papState = 1;
    PppPapCheck papCheck = nullptr;
    uint16_t chapAccepted = 0;
    uint16_t chapState = kChapIdle;
    char chapName[kChapNameSize]{};
    uint8_t chapChallenge[kChapChallengeSize]{};
    uint8_t chapChallengeLength = 0;
    uint8_t chapIdentifier = 0;
    PppChapChallenge chapChallengeCallback = nullptr;
    PppChapSecret chapResponderSecret = nullptr;
    PppChapSecret chapVerifierSecret = nullptr;

    uint16_t ipcpState = kPppStopped;
    uint32_t localAddress = 0;  // host order
    uint32_t peerAddress = 0;

    uint16_t idlePasses = 0;

    uint32_t txAccm = 0xFFFFFFFF;
    uint32_t rxAccm = 0xFFFFFFFF;
    uint8_t accmReceived = 0;

    uint8_t phase = 0;
    // Set by the interface layer before creation (0 for a link named "nchap"); kept by
    // ppp_create.
    uint8_t chapEnable = 0;
};

int ppp_create(PppLink* link, const char* name, NX_IP* ip, snmp_agent* agent, UINT priority,
               PppOutOfFrameHandler outOfFrame, LinkByteOut byteOut);
// 0 queued, kPppRingFull when the ring was full.
int ppp_byte_receive(PppLink* link, uint8_t octet);
void ppp_set_interchar_timeout(PppLink* link, uint32_t milliseconds);
// Own and peer address (host order); IPCP to Closed.
void ppp_ipcp_addresses_set(PppLink* link, uint32_t local, uint32_t peer);
int ppp_chap_enable(PppLink* link, PppChapChallenge challenge, PppChapSecret responder,
                    PppChapSecret verifier);

// Frame building (callers hold "PPP PROTECT MUTEX"): the first octet opens the frame with flag,
// address and control; octets are escaped by the transmit ACCM. ppp_frame_send closes the frame
// (FCS, flag) and sends it: 1 sent, 0 dropped (too long).
void ppp_frame_put_byte(PppLink* link, uint8_t octet);
void ppp_frame_put_protocol(PppLink* link, uint16_t protocol);
int ppp_frame_send(PppLink* link);
// A control-protocol packet (LCP, IPCP...) in one frame: code, identifier, length and data.
void ppp_control_packet_send(PppLink* link, uint16_t protocol, uint8_t code, uint8_t id,
                             const uint8_t* data, uint32_t length);

// The received frame's octets after the address and control fields: 1 and the octet, 0 at the
// end of its data.
int ppp_frame_get_byte(PppLink* link, uint8_t* octet);

// The state machines (each takes "PPP PROTECT MUTEX"); the packet is read from the frame.
void lcp_state_machine(PppLink* link, uint32_t events);
void chap_state_machine(PppLink* link, uint32_t events);
void pap_state_machine(PppLink* link, uint32_t events);
void ipcp_state_machine(PppLink* link, uint32_t events);
// MD5 over the identifier, the secret and the challenge.
void ChapResponse(uint8_t digest[16], uint8_t identifier, const char* secret,
                  const uint8_t* challenge, uint32_t challengeLength);

// The link's phase step: LCP, authentication, IPCP.
void ppp_link_phase_step(PppLink* link);
// Everything negotiated above LCP forgotten and the IP link taken down (LCP left Opened).
void ppp_link_down(PppLink* link);

// One pass of the worker over every registered link (the worker thread's body).
void ppp_worker_pass();
// Processes the next queued octet of a link (flush: the time-out); a receive code.
int ppp_receive_buffer_process(PppLink* link, int flush);
// A whole frame received: dispatch by protocol.
void ppp_receive_packet_process(PppLink* link);

// Every link created, and the worker's state, forgotten (a new boot; the kernel has gone).
void PppEndOfBoot();
// The worker: the links created, in creation order, and its thread (null before the first link).
LinkWorker<PppLink, kPppMaxLinks>& PppWorker();
