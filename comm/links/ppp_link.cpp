/*
 * Frames the PPP link and drives its phases. Serial octets go through ppp_byte_receive into a
 * ring. The link worker, through PppOps, takes them one at a time: ppp_receive_buffer_process
 * removes the escaping into link->frame and checks the FCS at the closing flag.
 * ppp_receive_packet_process then hands the packet by protocol to LCP, PAP, CHAP, IPCP, SNMP or
 * IP. Outgoing frames are built octet by octet in txBuffer, and ppp_frame_send closes them.
 * ppp_link_phase_step moves phase from 0 to 3, waiting on flags the automata raise.
 */
#include "comm/links/ppp_link.h"

#include <cstring>
#include <new>

#include "comm/links/comm_led.h"
#include "comm/links/link_worker.h"
#include "comm/links/panel_activity.h"
#include "comm/links/snmp_over_ppp.h"
#include "ntcip/chap_callbacks.h"
#include "platform/net/nx_api.h"
#include "platform/net/nx_link_events.h"
#include "runtime/crc16.h"
#include "runtime/debug_print.h"
#include "runtime/mutex_wait.h"

namespace {

// The period of the link timer, used at creation and at each restart.
constexpr ULONG kPppMinTimeoutTicks = 1000;
constexpr uint8_t kAddress = 0xFF;
constexpr uint8_t kControl = 0x03;
constexpr uint32_t kWindowSize = 10;
const char kClient[] = "CLIENT";
const char kClientServer[] = "CLIENTSERVER";

// The link engine's frame results are returned as the PPP ones, so the two must have equal values.
static_assert(kPppFrameDropped == kLinkFrameDropped && kPppFrameComplete == kLinkFrameComplete);

LinkWorker<PppLink, kPppMaxLinks> g_pppWorker;
// The text window of the worker: a dialling host's CLIENT gets CLIENTSERVER.
struct ClientWindow {
    // Not null-terminated; compared by length. Shared by every link the worker serves.
    char text[kWindowSize]{};
    uint32_t length = 0;
};
ClientWindow g_window;

// Leaves frameOpen alone; each caller sets it as its flag case needs.
void ResetFrame(PppLink* link) {
    link->frameLength = 0;
    link->frameEscape = 0;
}

// Room for an octet escaped, the FCS escaped and the closing flag.
bool Room(const PppLink* link) {
    // 2 octets for one escaped octet, and 5 for two escaped FCS octets and the flag. Example: at
    // txLength kPppTxBufferSize - 7 one more octet fits; at kPppTxBufferSize - 6 it does not.
    return link->txLength + 2u + 5u <= kPppTxBufferSize;
}

void PutRaw(PppLink* link, uint8_t octet) {
    link->txBuffer[link->txLength++] = octet;
}

// The flag and escape octets are always escaped. A control octet below 0x20 is escaped only when
// its bit in txAccm is set. For example, a txAccm of 0x000A0000 escapes 0x11 and 0x13.
bool Escaped(const PppLink* link, uint8_t octet) {
    return octet == kLinkFlag || octet == kLinkEscape ||
           (octet < 0x20 && (link->txAccm >> octet) & 1);
}

void PutEscaped(PppLink* link, uint8_t octet) {
    if (Escaped(link, octet)) {
        PutRaw(link, kLinkEscape);
        PutRaw(link, uint8_t(octet ^ kLinkEscapeXor));
    } else {
        PutRaw(link, octet);
    }
}

void CountSent(PppLink* link, uint16_t protocol) {
    switch (protocol) {
        case kPppLcp:
            ++link->sent.lcp;
            break;
        case kPppPap:
            ++link->sent.pap;
            break;
        case kPppChap:
            ++link->sent.chap;
            break;
        case kPppIpcp:
            ++link->sent.ipcp;
            break;
        case kPppIp:
            ++link->sent.ip;
            break;
        default:
            break;
    }
}

// Takes the bits with clear, without waiting: true when all were set.
bool TakeEvents(PppLink* link, ULONG bits) {
    ULONG actual = 0;
    // With TX_AND_CLEAR and TX_NO_WAIT, the bits are cleared only if all are set; otherwise the
    // call fails at once and nothing changes.
    return tx_event_flags_get(&link->ipEvents, bits, TX_AND_CLEAR, &actual, TX_NO_WAIT) ==
           TX_SUCCESS;
}

void ClearEvents(PppLink* link) {
    // ANDing with 0 clears every flag in ipEvents at once.
    tx_event_flags_set(&link->ipEvents, 0, TX_AND);
}

uint16_t Get16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}

// Checks the FCS over the stored frame and moves its length back before the FCS.
int ppp_frame_check(PppLink* link) {
    // The FCS runs over the whole frame, its two FCS octets included, so a good frame ends at the
    // fixed residue kLinkFcsGood. Frames under 4 octets are refused even with a good FCS. Removing
    // 2 from frameLength hides the FCS from the dispatchers.
    uint16_t fcs = kLinkFcsInitial;
    for (uint16_t i = 0; i < link->frameLength; ++i) {
        fcs = LinkFcsStep(fcs, link->frame[i]);
    }
    const uint8_t last = link->frameLength != 0 ? link->frame[link->frameLength - 1] : 0;
    if (link->frameLength < 4 || fcs != kLinkFcsGood) {
        DebugPrintLevel1("Error CRC is not 0xF0B8: crc_value %04x, byte %02X, \n", fcs, last);
        return kPppBadFcs;
    }
    link->frameLength = uint16_t(link->frameLength - 2);
    return kPppFrameComplete;
}

void ppp_timeout_process(PppLink* link) {
    // LCP states from Closing to Ack-Sent get a timeout, plus or minus by restartCounter. In
    // Opened, IPCP gets the timeout once authenticated. Before that, the authentication in
    // progress is reset: PAP when authByPeer is PAP, otherwise CHAP when either side uses it.
    if (link->lcpState >= kPppClosing && link->lcpState <= kPppAckSent) {
        lcp_state_machine(link, link->restartCounter != 0 ? kLcpTimeoutPlus : kLcpTimeoutMinus);
    } else if (link->lcpState == kPppOpened) {
        if (link->authenticated) {
            if (link->ipcpState >= kPppReqSent && link->ipcpState <= kPppAckSent) {
                ipcp_state_machine(link, kIpcpTimeout);
            }
        } else if (link->authByPeer == kPppPap) {
            pap_state_machine(link, kPapReset);
        } else if (link->authByPeer == kPppChap || link->authOfPeer == kPppChap) {
            chap_state_machine(link, kChapReset);
        }
    }
}

// Each 'C' restarts the window, so text is matched from its last C, and octets past kWindowSize
// are dropped. For example, xxCLIENT leaves CLIENT with length 6.
void WindowFeed(uint8_t octet) {
    if (octet == 'C') {
        g_window.length = 0;
    }
    if (g_window.length < kWindowSize) {
        g_window.text[g_window.length++] = char(octet);
    }
}

void WindowCheck(PppLink* link) {
    const uint32_t n = sizeof kClient - 1;
    // The length must be exactly 6, so CLIENTX does not match. A match empties the window and
    // writes the reply through putChar, outside any frame.
    if (g_window.length == n && std::memcmp(g_window.text, kClient, n) == 0) {
        g_window.length = 0;
        if (link->callbacks.putChar != nullptr) {
            for (const char* c = kClientServer; *c != 0; ++c) {
                link->callbacks.putChar(uint8_t(*c));
            }
        }
    }
}

// A packet of a protocol this link does not run: Protocol-Reject, once LCP is open.
void RejectProtocol(PppLink* link, uint16_t protocol, uint16_t informationStart) {
    // Sent only in Opened. The rejected protocol goes first, then the information field cut to mru
    // - 8 octets; mru 1500 allows 1492.
    if (link->lcpState != kPppOpened) {
        return;
    }
    const uint32_t room = link->mru > 8 ? link->mru - 8u : 0u;
    uint32_t length = link->frameLength - informationStart;
    if (length > room) {
        length = room;
    }
    uint8_t data[kPppFrameBufferSize + 2];
    data[0] = uint8_t(protocol >> 8);
    data[1] = uint8_t(protocol);
    std::memcpy(data + 2, link->frame + informationStart, length);
    MutexWaitThroughAborts(&link->protect);
    ppp_control_packet_send(link, kPppLcp, 8, ++link->replyId, data, length + 2);
    tx_mutex_put(&link->protect);
}

// Echo-Request in Opened: Echo-Reply with its identifier and data, our magic number 0.
void AnswerEcho(PppLink* link) {
    // A request under 8 octets has no magic number and gets no reply. The reply copies the data
    // after the peer's magic number and puts four zeros in its place. For example, a 12-octet
    // request gives an 8-octet body.
    if (link->lcpState != kPppOpened || link->lcpLength < 8) {
        return;
    }
    uint8_t data[kPppFrameBufferSize];
    const uint32_t length = link->lcpLength - 4u;
    std::memset(data, 0, 4);
    std::memcpy(data + 4, link->lcpPacket + 8, length - 4);
    MutexWaitThroughAborts(&link->protect);
    ppp_control_packet_send(link, kPppLcp, 10, link->lcpPacket[1], data, length);
    tx_mutex_put(&link->protect);
}

void DispatchLcp(PppLink* link) {
    ++link->received.lcp;
    // frameIndex already sits past the protocol octets. A length under 4 or beyond the frame is
    // counted invalid. Otherwise the identifier becomes replyId, so each answer the automaton
    // sends echoes it. Octets past the length field are left out of lcpLength.
    const uint8_t* packet = link->frame + link->frameIndex;
    const uint32_t available = link->frameLength - link->frameIndex;
    const uint32_t length = available >= 4 ? Get16(packet + 2) : 0;
    if (length < 4 || length > available) {
        DebugPrintLevel1("ppp_receive_packet_process: malformed LCP packet dropped\n");
        ++link->received.invalid;
        return;
    }
    link->lcpPacket = packet;
    link->lcpLength = uint16_t(length);
    link->receivedId = packet[1];
    link->replyId = packet[1];
    switch (packet[0]) {
        case 1:
            lcp_state_machine(link, kLcpRcr);
            break;
        case 2:
            lcp_state_machine(link, kLcpRca);
            break;
        case 3:
        case 4:
            lcp_state_machine(link, kLcpRcn);
            break;
        case 5:
            lcp_state_machine(link, kLcpRtr);
            break;
        case 6:
            lcp_state_machine(link, kLcpRta);
            break;
        case 7:
            lcp_state_machine(link, kLcpRxj);
            break;
        case 8:   // Protocol-Reject of something we sent: nothing to stop
        case 10:  // Echo-Reply
        case 11:  // Discard-Request
            break;
        case 9:
            AnswerEcho(link);
            break;
        default:
            lcp_state_machine(link, kLcpRuc);
            break;
    }
}

void DispatchChap(PppLink* link) {
    ++link->received.chap;
    uint8_t code = 0;
    if (!ppp_frame_get_byte(link, &code)) {
        return;
    }
    switch (code) {
        case 1:
            // A challenge from a peer that we still need to authenticate makes us send our own
            // challenge first, unless one is already out.
            if (link->authOfPeer == kPppChap && !link->authenticated &&
                link->chapState != kChapChallengeSent) {
                chap_state_machine(link, kChapSendChallenge);
            }
            chap_state_machine(link, kChapChallengeReceived);
            break;
        case 2:
            chap_state_machine(link, kChapResponseReceived);
            break;
        case 3:
            chap_state_machine(link, kChapSuccessReceived);
            break;
        case 4:
            chap_state_machine(link, kChapFailureReceived);
            break;
        default:
            break;
    }
}

void DispatchIpcp(PppLink* link) {
    ++link->received.ipcp;
    // IPCP packets are counted but dropped until the peer is authenticated. Codes other than 1, 2,
    // 3 and 5 raise no event.
    if (!link->authenticated) {
        return;  // not before the peer has proved itself
    }
    const uint16_t start = link->frameIndex;
    uint8_t code = 0;
    uint8_t id = 0;
    if (!ppp_frame_get_byte(link, &code) || !ppp_frame_get_byte(link, &id)) {
        return;
    }
    // frameIndex goes back to the packet start after the code and identifier are read.
    link->frameIndex = start;
    link->receivedId = id;
    link->replyId = id;
    switch (code) {
        case 1:
            ipcp_state_machine(link, kIpcpRcr);
            break;
        case 2:
            ipcp_state_machine(link, kIpcpRca);
            break;
        case 3:
            ipcp_state_machine(link, kIpcpRcn);
            break;
        case 5:
            ipcp_state_machine(link, kIpcpRtr);
            break;
        default:
            break;
    }
}

void NotAuthenticated(PppLink* link) {
    DebugPrint("ppp_receive_packet_process: authenticated not TRUE\n");
    ++link->received.invalid;
}

// What the engine's worker does that is the PPP link's own.
struct PppOps {
    // After a frame the phase step runs again at once (the next phase may have something to
    // send), as it does while octets wait.
    static constexpr bool kWakeAfterFrame = true;
    // The phase step runs before each read, so a waiting phase resumes as soon as its flag is set.
    static void BeforeRead(PppLink* link) { ppp_link_phase_step(link); }
    static void Received(PppLink* link, uint8_t octet) {
        ppp_byte_receive(link, octet);
        // Every octet feeds the text window, whatever the frame state.
        WindowFeed(octet);
    }
    static void AfterRead(PppLink* link) { WindowCheck(link); }
    static int Process(PppLink* link, int flush) { return ppp_receive_buffer_process(link, flush); }
    // A timeout is handled as a flush: protocol timeouts run, then any partial frame is dropped.
    static void Timeout(PppLink* link) { ppp_receive_buffer_process(link, 1); }
    static void RestartTimer(PppLink* link) { LinkTimerRestart(link, kPppMinTimeoutTicks); }
    static void ResetFrame(PppLink* link) { ::ResetFrame(link); }
    static void Frame(PppLink* link) { ppp_receive_packet_process(link); }
};

const LinkObjectTexts kPppTexts = {
    {"PPP RX WORKER THREAD", "PPP Worker Events",
     "nx_ppp_create: tx_event_flags_create failed:0x%02X\n",
     "pmpp_create: nx_ppp_rx_thread failed %02x\n"},
    "ppp",
    "PPP IP EVENTS",
    "PPP PROTECT MUTEX",
    "PPP TX READY SEMAPHORE",
    "PPP Comm Timeout",
    "PPP SERIAL BUFFER SEMAPHORE",
};

}  // namespace

int ppp_create(PppLink* link, const char* name, NX_IP* ip, snmp_agent* agent, UINT priority,
               PppOutOfFrameHandler outOfFrame, LinkByteOut byteOut) {
    // The link is rebuilt in place with default fields. Only chapEnable, which the caller sets
    // beforehand, survives the rebuild.
    const uint8_t chap = link->chapEnable;
    link->~PppLink();
    new (link) PppLink{};
    link->chapEnable = chap;
    link->name = name;
    link->ip = ip;
    link->agent = agent;
    link->outOfFrame = outOfFrame;
    link->callbacks.putChar = byteOut;
    link->callbacks.getChar = nullptr;
    link->callbacks.sendFrame = nullptr;
    LinkEngineCreate(link, &g_pppWorker, priority, LinkWorkerEntry<&g_pppWorker, ppp_worker_pass>,
                     LinkTimerExpiredOf<PppLink, &g_pppWorker>, kPppMinTimeoutTicks, true,
                     kPppTexts);
    // A CHAP enable failure is printed, but create still returns 0.
    if (link->chapEnable) {
        const int chapStatus = ppp_chap_enable(link, chap_challenge_callback, chap_secret_callback,
                                               chap_secret_callback2);
        if (chapStatus != 0) {
            DebugPrint("ppp_create: ppp_chap enable failed %02x\n", chapStatus);
        }
    }
    return 0;
}

int ppp_chap_enable(PppLink* link, PppChapChallenge challenge, PppChapSecret responder,
                    PppChapSecret verifier) {
    link->chapChallengeCallback = challenge;
    link->chapResponderSecret = responder;
    link->chapVerifierSecret = verifier;
    // A challenge and a verifier together make us authenticate the peer, starting unauthenticated.
    // A responder alone lets us answer the peer's challenge. chapAccepted is set in every case, so
    // the LCP parse accepts a CHAP-MD5 request even with null callbacks.
    if (challenge != nullptr && verifier != nullptr) {
        link->authOfPeer = kPppChap;
        link->authenticated = 0;
    }
    if (responder != nullptr) {
        link->authByPeer = kPppChap;
        link->chapState = kChapIdle;
    }
    link->chapAccepted = 1;
    return 0;
}

int ppp_byte_receive(PppLink* link, uint8_t octet) {
    UINT status = TX_SUCCESS;
    if (!LinkRingPut(link, kPppRingSize, octet, &status)) {
        return kPppRingFull;  // a full ring drops the octet without a message
    }
    // A failing status is only printed, and 0 is still returned.
    if (status != TX_SUCCESS) {
        DebugPrintLevel1("---ppp_byte_receive tx_sem put failed %02x\n", status);
    }
    return 0;
}

void ppp_set_interchar_timeout(PppLink* link, uint32_t milliseconds) {
    link->commTimeout = milliseconds;
}

void ppp_ipcp_addresses_set(PppLink* link, uint32_t local, uint32_t peer) {
    // localAddress goes into our next IPCP request. peerAddress is offered to a peer that asks
    // with address 0.
    link->localAddress = local;
    link->peerAddress = peer;
    // An IPCP that the phase step has started (or that is open) is left to the peer.
    if (link->phase < 3) {
        link->ipcpState = kPppClosed;
    }
}

void ppp_frame_put_byte(PppLink* link, uint8_t octet) {
    // The first octet of a frame writes the flag, address and control, and seeds the FCS with
    // address and control. Callers therefore pass only the protocol and information.
    if (link->txLength == 0) {
        link->txOverflow = false;
        link->txFcs = kLinkFcsInitial;
        link->txProtocol = 0;
        PutRaw(link, kLinkFlag);
        PutRaw(link, kAddress);
        PutRaw(link, kLinkEscape);  // the control field always goes escaped
        PutRaw(link, kControl ^ kLinkEscapeXor);
        link->txFcs = LinkFcsStep(LinkFcsStep(link->txFcs, kAddress), kControl);
    }
    if (link->txOverflow) {
        return;
    }
    // Once an octet does not fit, txOverflow drops the rest, and ppp_frame_send then discards the
    // frame.
    if (!Room(link)) {
        link->txOverflow = true;
        return;
    }
    link->txFcs = LinkFcsStep(link->txFcs, octet);
    PutEscaped(link, octet);
}

void ppp_frame_put_protocol(PppLink* link, uint16_t protocol) {
    ppp_frame_put_byte(link, uint8_t(protocol >> 8));
    ppp_frame_put_byte(link, uint8_t(protocol));
    // Both protocol octets always go out; txProtocol feeds the sent counters.
    link->txProtocol = protocol;
}

int ppp_frame_send(PppLink* link) {
    if (link->txLength == 0) {
        return 0;
    }
    // An overflowed frame is counted in framesTooLong and discarded, and 0 is returned.
    if (link->txOverflow) {
        ++link->framesTooLong;
        DebugPrint("ppp_frame_send: frame longer than %u octets dropped\n",
                   unsigned(kPppTxBufferSize));
        link->txLength = 0;
        link->txOverflow = false;
        return 0;
    }
    // The complemented FCS goes out low octet first. txFrameEnd gives the transmitter the frame's
    // size, and txLength goes back to 0 so the next put starts a new frame.
    const uint16_t fcs = uint16_t(~link->txFcs);
    PutEscaped(link, uint8_t(fcs & 0xFF));
    PutEscaped(link, uint8_t(fcs >> 8));
    PutRaw(link, kLinkFlag);
    link->txFrameEnd = link->txLength;
    link->txLength = 0;
    ++link->counters.framesSent;
    CountSent(link, link->txProtocol);
    LinkFrameTransmit(link);
    return 1;
}

void ppp_control_packet_send(PppLink* link, uint16_t protocol, uint8_t code, uint8_t id,
                             const uint8_t* data, uint32_t length) {
    ppp_frame_put_protocol(link, protocol);
    ppp_frame_put_byte(link, code);
    ppp_frame_put_byte(link, id);
    // The length field counts the 4-octet header. For example, an IPCP request with one 6-octet
    // option carries 00 0A.
    ppp_frame_put_byte(link, uint8_t((length + 4) >> 8));
    ppp_frame_put_byte(link, uint8_t(length + 4));
    for (uint32_t i = 0; i < length; ++i) {
        ppp_frame_put_byte(link, data[i]);
    }
    ppp_frame_send(link);
}

int ppp_frame_get_byte(PppLink* link, uint8_t* octet) {
    // frameIndex 0 means reading has not begun, so it jumps to frameStart and skips address and
    // control. Setting frameIndex to 0 makes the next read start at the protocol.
    if (link->frameIndex == 0) {
        link->frameIndex = link->frameStart;
    }
    if (link->frameIndex >= link->frameLength) {
        return 0;
    }
    *octet = link->frame[link->frameIndex++];
    return 1;
}

int ppp_receive_buffer_process(PppLink* link, int flush) {
    // One octet is handled per call. A flush runs the protocol timeouts and drops any partial
    // frame, so later octets lie outside frames until a flag. Results are kPppFrameComplete for a
    // good frame, kPppFrameDropped for aborted, oversized, bad or out-of-frame data, and 0
    // otherwise.
    if (flush) {
        ppp_timeout_process(link);
        link->idlePasses = 0;
        ResetFrame(link);
        link->frameOpen = 0;
        return 0;
    }
    MarkPanelActivity();
    CommLED_Indicate(link->ledBit, 1);
    link->idlePasses = 0;
    uint8_t octet = 0;
    if (!LinkRingTake(link, kPppRingSize, &octet)) {
        return 0;
    }
    if (octet == kLinkFlag) {
        if (link->frameEscape) {
            // 7D 7E aborts the frame; the flag opens the next.
            link->counters.bytesDropped += link->frameLength + 1u;
            ResetFrame(link);
            link->frameOpen = 1;
            return kPppFrameDropped;
        }
        // A flag with nothing stored only opens a frame; back-to-back flags are fill.
        if (!link->frameOpen || link->frameLength == 0) {
            if (link->frameOpen) {
                DebugPrintLevel1(
                    "ppp_receive_buffer_process: (byte == 0x7e) && (previous_byte == 0x7e)\n");
            }
            link->frameOpen = 1;
            ResetFrame(link);
            return 0;
        }
        // The closing flag; it also opens the next frame (frames may share a flag).
        link->frameOpen = 1;
        if (ppp_frame_check(link) == kPppFrameComplete) {
            return kPppFrameComplete;
        }
        ++link->badFcs;
        DebugPrintLevel1("receive_buf: CRC failed %02X \n", octet);
        return kPppFrameDropped;
    }
    if (!link->frameOpen) {
        ++link->counters.bytesOutsideFrames;
        if (link->outOfFrame != nullptr) {
            link->outOfFrame(octet);
        }
        return kPppFrameDropped;
    }
    // The escape state lasts across calls. The escaped octet is XORed with kLinkEscapeXor and
    // stored even when the result equals a flag or escape value.
    if (link->frameEscape) {
        octet = uint8_t(octet ^ kLinkEscapeXor);
        link->frameEscape = 0;
    } else if (octet == kLinkEscape) {
        link->frameEscape = 1;
        return 0;
    }
    if (link->frameLength >= kPppFrameBufferSize) {
        // No closing flag within the buffer: the frame is abandoned, the rest of it lies outside
        // frames until the next flag.
        link->counters.bytesDropped += link->frameLength + 1u;
        ++link->framesTooLong;
        DebugPrintLevel1("ppp_receive_buffer_process: frame over %u octets dropped\n",
                         unsigned(kPppFrameBufferSize));
        ResetFrame(link);
        link->frameOpen = 0;
        return kPppFrameDropped;
    }
    link->frame[link->frameLength++] = octet;
    return 0;
}

void ppp_receive_packet_process(PppLink* link) {
    // Address and control may be left out (RFC 1662's compression).
    link->frameStart =
        link->frameLength >= 2 && link->frame[0] == kAddress && link->frame[1] == kControl ? 2 : 0;
    // The frame here already ends before the FCS, which ppp_frame_check removed.
    link->frameIndex = 0;
    uint8_t first = 0;
    if (!ppp_frame_get_byte(link, &first)) {
        ++link->received.invalid;
        return;
    }
    uint16_t protocol = first;
    // A protocol whose first octet is odd is one octet long (0xC1, or 0x21 compressed).
    if ((first & 1) == 0) {
        uint8_t second = 0;
        if (!ppp_frame_get_byte(link, &second)) {
            ++link->received.invalid;
            return;
        }
        protocol = uint16_t(first << 8 | second);
    }
    link->receivedProtocol = protocol;
    switch (protocol) {
        case kPppLcp:
            DispatchLcp(link);
            break;
        case kPppPap: {
            ++link->received.pap;
            uint8_t code = 0;
            // Codes 1 to 3 map to request, Ack and Nak; any other code is ignored.
            if (ppp_frame_get_byte(link, &code) && code >= 1 && code <= 3) {
                pap_state_machine(link, code == 1   ? kPapRequestReceived
                                        : code == 2 ? kPapAckReceived
                                                    : kPapNakReceived);
            }
            break;
        }
        case kPppChap:
            DispatchChap(link);
            break;
        case kPppIpcp:
            DispatchIpcp(link);
            break;
        case kPppSnmp:  // 0xC1 as one octet, or 0x00C1
            if (link->authenticated) {
                link->currentProtocol = 0xC1;
                ppp_snmp_receive(link);
            } else {
                NotAuthenticated(link);
            }
            break;
        case kPppIp:
            ++link->received.ip;
            if (link->authenticated) {
                link->currentProtocol = 0x21;
                ppp_ip_receive(link);
            } else {
                NotAuthenticated(link);
            }
            break;
        default:
            ++link->received.invalid;
            DebugPrint("ppp_receive_packet_process: invalid packet\n");
            // In LCP Opened, an unknown protocol is rejected with its information field starting
            // at frameIndex.
            RejectProtocol(link, protocol, link->frameIndex);
            break;
    }
}

// Each stage runs its starting action once, while phase holds that stage's number, then returns
// until its automaton's flag is set. TakeEvents clears that flag. A stage whose automaton is
// already Opened, or that needs no authentication, does not wait. Phase 0 opens LCP, phase 1
// starts CHAP or goes straight to 2, and phase 2 starts IPCP.
void ppp_link_phase_step(PppLink* link) {
    if (link->lcpState != kPppOpened) {
        if (link->phase == 0) {
            lcp_state_machine(link, kLcpOpen);
            link->phase = 1;
        }
        if (!TakeEvents(link, kPppLcpUp)) {
            return;
        }
    }
    if (link->authOfPeer == 0 && link->authByPeer == 0) {
        if (link->phase == 1) {
            link->phase = 2;
        }
    } else if (!link->authenticated) {
        if (link->phase == 1) {
            chap_state_machine(link, kChapSendChallenge);
            link->phase = 2;
        }
        if (!TakeEvents(link, kPppPeerAuthenticated)) {
            return;
        }
    } else if (link->phase == 1) {
        link->phase = 2;
    }
    if (link->ipcpState != kPppOpened) {
        if (link->phase == 2) {
            // ipcpState is forced to Stopped before the start event is sent.
            link->ipcpState = kPppStopped;
            ipcp_state_machine(link, kIpcpStart);
            link->phase = 3;
        }
        if (!TakeEvents(link, kPppIpcpUp)) {
            return;
        }
    }
}

void ppp_link_down(PppLink* link) {
    // phase returns to 0, so the next phase step opens LCP again. The authenticated flag is
    // dropped only when we authenticate the peer with CHAP. ACCM and MRU go back to defaults, so
    // every control octet is escaped. lcpState is not changed here, and every event flag is
    // cleared.
    link->ipcpState = kPppStopped;
    link->phase = 0;
    link->papState = 1;
    link->chapState = kChapIdle;
    if (link->authOfPeer == kPppChap) {
        link->authenticated = 0;
    }
    link->txAccm = 0xFFFFFFFF;
    link->mru = kPppMru;
    if (link->ip != nullptr && link->ip->nx_ip_driver_link_up) {
        link->ip->nx_ip_driver_link_up = 0;
        _nx_ip_driver_link_status_event(link->ip);
    }
    ClearEvents(link);
}

void ppp_worker_pass() {
    // One pass of the link worker over its links, using the PPP operations.
    g_pppWorker.Pass(LinkServe<PppOps, PppLink>);
}

void PppEndOfBoot() {
    g_pppWorker.Forget();
    // The text window is also emptied.
    g_window = ClientWindow{};
}

LinkWorker<PppLink, kPppMaxLinks>& PppWorker() {
    return g_pppWorker;
}
