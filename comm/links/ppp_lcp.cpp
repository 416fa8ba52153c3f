// The Link Control Protocol of the PPP link: its automaton, our Configure-Request, the check of
// the peer's and the answer to it.
#include <cstring>

#include "comm/links/ppp_link.h"
#include "platform/net/nx_link_events.h"
#include "runtime/debug_print.h"
#include "runtime/mutex_wait.h"

namespace {

// Runs the LCP automaton of a PPP link under its protect mutex. The dispatcher stores the received
// packet in lcpPacket and lcpLength and its identifier in replyId, then calls lcp_state_machine
// with one event bit; timeouts, Open and Close arrive the same way. lcp_configure_request_parse
// checks a peer's request, and lcp_configure_reply_send answers it, storing the agreed ACCM and
// MRU on Ack. Opened raises kPppLcpUp for the phase step, and leaving Opened calls ppp_link_down.
// Requests spend restartCounter; at zero, the next timeout becomes the giving-up event.
constexpr uint8_t kLcpConfigureRequest = 1, kLcpConfigureAck = 2, kLcpConfigureNak = 3,
                  kLcpConfigureReject = 4, kLcpTerminateRequest = 5, kLcpTerminateAck = 6,
                  kLcpCodeReject = 7;
constexpr uint8_t kOptionMru = 1, kOptionAccm = 2, kOptionAuth = 3, kOptionMagic = 5,
                  kOptionPfc = 7, kOptionAcfc = 8;
// A peer MRU below this value is Nak'd with kPppMru.
constexpr uint16_t kMinMru = 200;
constexpr uint8_t kMd5 = 5;

// What the check of the peer's request found.
struct RequestCheck : PppRequestCheck {
    // Starts at kPppMru, so a request without an MRU option leaves the link at the default.
    uint16_t mru = kPppMru;
    // All ones is used when no ACCM option came; accmReceived tells that case apart from a peer
    // that really sent all ones.
    uint32_t accm = 0xFFFFFFFF;
    bool accmReceived = false;
};

// The caller's buffer must hold every appended option. The request's 11 octets fit the 5-octet
// auth option and the 6-octet ACCM option together.
void Append(uint8_t* list, uint32_t* length, const uint8_t* data, uint32_t size) {
    std::memcpy(list + *length, data, size);
    *length += size;
}

// Stops at zero so the counter never wraps. ppp_timeout_process reads zero as the end of retries.
void Lower(PppLink* link) {
    if (link->restartCounter != 0) {
        --link->restartCounter;
    }
}

void SendLcp(PppLink* link, uint8_t code, uint8_t id, const uint8_t* data, uint32_t length) {
    ppp_control_packet_send(link, kPppLcp, code, id, data, length);
}

// scr: our Configure-Request (CHAP with MD5 asked of the peer when it must authenticate, and an
// ACCM of 0).
void lcp_configure_request_send(PppLink* link) {
    uint8_t options[11];
    uint32_t n = 0;
    // Authentication is asked for only when we authenticate the peer with CHAP and the peer has
    // not rejected the option. lcpRejected is cleared by Open from Closed and by a
    // Terminate-Request.
    if (link->authOfPeer == kPppChap && !(link->lcpRejected & kPppAskAuth)) {
        const uint8_t auth[] = {kOptionAuth, 5, 0xC2, 0x23, kMd5};
        Append(options, &n, auth, sizeof auth);
    }
    if (!(link->lcpRejected & kPppAskAccm)) {
        // An ACCM of 0 asks the peer to escape no control characters towards us.
        const uint8_t accm[] = {kOptionAccm, 6, 0, 0, 0, 0};
        Append(options, &n, accm, sizeof accm);
    }
    // replyId is used as it stands. The timeout path changes it before a resend.
    SendLcp(link, kLcpConfigureRequest, link->replyId, options, n);
    Lower(link);
}

// Counts against restartCounter like a Configure-Request, so timeouts in Closing and Stopping
// resend until the counter runs out.
void lcp_terminate_request_send(PppLink* link) {
    SendLcp(link, kLcpTerminateRequest, link->replyId, nullptr, 0);
    Lower(link);
}

// Uses replyId, which the dispatcher set to the identifier of the packet being answered.
void lcp_terminate_ack_send(PppLink* link) {
    SendLcp(link, kLcpTerminateAck, link->replyId, nullptr, 0);
}

// A Configure-Reject of our request: the options it names are not asked for again (a peer
// that refuses CHAP is still not authenticated).
void NoteRejected(PppLink* link) {
    // Only a Configure-Reject marks options; a Nak, which reaches the same event, leaves
    // lcpRejected alone. The walk stops at a length under 2, or when fewer than 2 octets remain.
    if (link->lcpPacket == nullptr || link->lcpLength < 4 ||
        link->lcpPacket[0] != kLcpConfigureReject) {
        return;
    }
    const uint8_t* options = link->lcpPacket + 4;
    const uint32_t length = link->lcpLength - 4u;
    for (uint32_t i = 0; i + 2 <= length && options[i + 1] >= 2; i += options[i + 1]) {
        if (options[i] == kOptionAccm) {
            link->lcpRejected |= kPppAskAccm;
        } else if (options[i] == kOptionAuth) {
            link->lcpRejected |= kPppAskAuth;
        }
    }
}

// An authentication protocol the link cannot run: Nak'd with CHAP-MD5 when CHAP is enabled,
// otherwise rejected.
void RefuseAuth(const PppLink* link, RequestCheck* check, const uint8_t* option, uint8_t length) {
    // chapAccepted is set by ppp_chap_enable. The Nak proposes CHAP-MD5, so the peer may ask again
    // with that.
    if (link->chapAccepted) {
        const uint8_t chap[] = {kOptionAuth, 5, 0xC2, 0x23, kMd5};
        check->Nak(chap, sizeof chap);
    } else {
        check->Reject(option, length);
    }
}

// Checks the options of the peer's Configure-Request (the LCP packet being handled).
RequestCheck lcp_configure_request_parse(PppLink* link) {
    // authByPeer is cleared first, so an earlier choice does not outlive a request without an auth
    // option. An option under 2 octets, an option running past the packet, or an MRU, ACCM or auth
    // option of the wrong size ends the walk as malformed. Any Nak and Reject entries gathered so
    // far are then dropped with the request.
    RequestCheck check;
    link->authByPeer = 0;
    const uint8_t* options = link->lcpPacket + 4;
    const uint32_t length = link->lcpLength - 4u;
    for (uint32_t i = 0; i < length;) {
        if (length - i < 2 || options[i + 1] < 2 || options[i + 1] > length - i) {
            check.wellFormed = false;  // an option running past the packet
            return check;
        }
        const uint8_t* option = options + i;
        const uint8_t type = option[0];
        const uint8_t size = option[1];
        i += size;
        switch (type) {
            case kOptionMru: {
                if (size != 4) {
                    check.wellFormed = false;
                    return check;
                }
                // For example, 150 is Nak'd with kPppMru. A value above kPppMru is accepted but
                // stored as kPppMru. A value from kMinMru up to kPppMru is kept as sent.
                const uint16_t mru = uint16_t(option[2] << 8 | option[3]);
                if (mru < kMinMru) {
                    const uint8_t proposal[] = {kOptionMru, 4, uint8_t(kPppMru >> 8),
                                                uint8_t(kPppMru & 0xFF)};
                    check.Nak(proposal, sizeof proposal);
                    check.mru = kPppMru;
                } else {
                    check.mru = mru > kPppMru ? uint16_t(kPppMru) : mru;
                }
                break;
            }
            case kOptionAccm:
                if (size != 6) {
                    check.wellFormed = false;
                    return check;
                }
                // Bit n set means control octet n must be escaped. Escaped in the framing code
                // reads txAccm the same way.
                check.accm = uint32_t(option[2]) << 24 | uint32_t(option[3]) << 16 |
                             uint32_t(option[4]) << 8 | option[5];
                check.accmReceived = true;
                break;
            case kOptionAuth: {
                if (size < 4) {
                    check.wellFormed = false;
                    return check;
                }
                const uint16_t protocol = uint16_t(option[2] << 8 | option[3]);
                // Accepted only as CHAP with the MD5 octet, exactly 5 octets long, and with
                // chapAccepted set. Any other protocol or shape goes to RefuseAuth.
                if (protocol == kPppChap && size == 5 && option[4] == kMd5 && link->chapAccepted) {
                    link->authByPeer = kPppChap;
                } else {
                    RefuseAuth(link, &check, option, size);
                }
                break;
            }
            case kOptionMagic:
            case kOptionPfc:
            case kOptionAcfc:
                break;  // acknowledged; frames received either way are read
            default:
                // The unknown option's data octets are printed at debug level 1 before the whole
                // option is rejected.
                for (uint8_t k = 2; k < size; ++k) {
                    DebugPrintLevel1("%02X ", option[k]);
                }
                check.Reject(option, size);
                break;
        }
    }
    return check;
}

// sca / scn: Reject, else Nak, else Ack with the options as received.
void lcp_configure_reply_send(PppLink* link, const RequestCheck& check) {
    // Link parameters change only on an Ack. txAccm takes the peer's ACCM, or all ones when none
    // came. rxAccm takes check.accm, which is all ones without the option. mru takes the capped
    // value.
    if (check.rejectLength != 0) {
        SendLcp(link, kLcpConfigureReject, link->replyId, check.reject, check.rejectLength);
    } else if (check.nakLength != 0) {
        SendLcp(link, kLcpConfigureNak, link->replyId, check.nak, check.nakLength);
    } else {
        SendLcp(link, kLcpConfigureAck, link->replyId, link->lcpPacket + 4, link->lcpLength - 4u);
        link->txAccm = check.accmReceived ? check.accm : 0xFFFFFFFF;
        link->rxAccm = check.accm;
        link->accmReceived = check.accmReceived ? 1 : 0;
        link->mru = check.mru;
    }
}

// The interface MTU follows the negotiated mru each time LCP opens.
void Opened(PppLink* link) {
    link->lcpState = kPppOpened;
    tx_event_flags_set(&link->ipEvents, kPppLcpUp, TX_OR);
    if (link->ip != nullptr) {
        nx_ip_interface_mtu_set(link->ip, link->mru);
    }
}

// Leaving Opened: what was negotiated above LCP goes with it.
void LeaveOpened(PppLink* link) {
    // Acts only in Opened, so every path that may leave Opened can call it.
    if (link->lcpState == kPppOpened) {
        ppp_link_down(link);
    }
}

// A malformed request is counted as invalid and dropped without a reply. In Opened the link goes
// down first. From Stopped or Opened our request goes out before the reply. In Ack-Received an
// acceptable request opens LCP.
void Rcr(PppLink* link) {
    const RequestCheck check = lcp_configure_request_parse(link);
    if (!check.wellFormed) {
        DebugPrintLevel1("lcp_state_machine: malformed Configure-Request dropped\n");
        ++link->received.invalid;
        return;
    }
    LeaveOpened(link);
    const bool acceptable = check.Acceptable();
    switch (link->lcpState) {
        case kPppClosed:
            lcp_terminate_ack_send(link);
            break;
        case kPppStopped:
        case kPppOpened:
            // Trace: the send lowers the counter from 2 to 1. The first timeout resends and lowers
            // it to 0. The next timeout finds 0 and becomes kLcpTimeoutMinus.
            link->restartCounter = 2;
            lcp_configure_request_send(link);
            lcp_configure_reply_send(link, check);
            link->lcpState = acceptable ? kPppAckSent : kPppReqSent;
            break;
        case kPppReqSent:
        case kPppAckSent:
            lcp_configure_reply_send(link, check);
            link->lcpState = acceptable ? kPppAckSent : kPppReqSent;
            break;
        case kPppAckRcvd:
            lcp_configure_reply_send(link, check);
            if (acceptable) {
                Opened(link);
            }
            break;
        default:
            break;
    }
}

}  // namespace

// Bits are handled in a fixed order. Receive events read lcpPacket, lcpLength and replyId as the
// dispatcher left them.
void lcp_state_machine(PppLink* link, uint32_t events) {
    MutexWaitThroughAborts(&link->protect);
    uint16_t& state = link->lcpState;
    if (events & kLcpTimeoutPlus) {
        // A resend gets a new identifier: replyId is advanced by the tick count, cut to 8 bits.
        link->replyId = uint8_t(link->replyId + tx_time_get());
        if (state == kPppClosing || state == kPppStopping) {
            lcp_terminate_request_send(link);
        } else if (state == kPppReqSent || state == kPppAckRcvd || state == kPppAckSent) {
            lcp_configure_request_send(link);
        }
    }
    if (events & kLcpTimeoutMinus) {
        // Restarts have run out. Closing ends in Closed, and every other timed-out state ends in
        // Stopped.
        state = state == kPppClosing ? kPppClosed : kPppStopped;
    }
    if (events & kLcpOpen) {
        link->replyId = uint8_t(tx_time_get());
        if (state == kPppClosed) {
            // Forgetting earlier rejections makes the full request be tried again.
            link->lcpRejected = 0;
            link->restartCounter = 2;
            lcp_configure_request_send(link);
            state = kPppReqSent;
        } else if (state == kPppStopped || state == kPppClosing || state == kPppStopping) {
            state = kPppStopped;
        }
    }
    if (events & kLcpClose) {
        if (state == kPppStopped) {
            state = kPppClosed;
        } else if (state == kPppStopping) {
            state = kPppClosing;
        } else if (state >= kPppReqSent) {
            LeaveOpened(link);
            link->phase = 1;  // closed on purpose: the phase step does not open it again
            link->restartCounter = 2;
            lcp_terminate_request_send(link);
            state = kPppClosing;
        }
    }
    if (events & kLcpRcr) {
        Rcr(link);
    }
    if (events & kLcpRca) {
        if (state == kPppClosed || state == kPppStopped) {
            lcp_terminate_ack_send(link);
        } else if (state == kPppReqSent) {
            state = kPppAckRcvd;
        } else if (state == kPppAckRcvd) {
            lcp_configure_request_send(link);
            state = kPppReqSent;
        } else if (state == kPppAckSent) {
            Opened(link);
        }
    }
    if (events & kLcpRcn) {
        NoteRejected(link);
        if (state == kPppClosed || state == kPppStopped) {
            lcp_terminate_ack_send(link);
        } else if (state == kPppReqSent || state == kPppAckSent) {
            lcp_configure_request_send(link);
        } else if (state == kPppAckRcvd) {
            lcp_configure_request_send(link);
            state = kPppReqSent;
        }
    }
    // Any state ends in Stopped with the link torn down; only Initial sends no Terminate-Ack.
    // ppp_link_down resets phase to 0, so the phase step sends Open, which keeps Stopped. The link
    // then waits for the peer's next request.
    if (events & kLcpRtr) {
        if (state != kPppInitial) {
            lcp_terminate_ack_send(link);
        }
        link->restartCounter = 0;
        link->lcpRejected = 0;
        state = kPppStopped;
        ppp_link_down(link);
    }
    if (events & kLcpRta) {
        if (state == kPppClosing) {
            state = kPppClosed;
        } else if (state == kPppStopping || state == kPppReqSent || state == kPppAckRcvd) {
            state = kPppStopped;
        } else if (state == kPppOpened) {
            LeaveOpened(link);
            link->restartCounter = 2;
            lcp_configure_request_send(link);
            state = kPppReqSent;
        }
    }
    if (events & kLcpRuc) {
        // A code this link does not know: Code-Reject carrying the packet (cut to the peer's
        // MRU).
        uint32_t length = link->lcpLength;
        // Example: with mru 1500 and a 1600-octet packet, 1496 octets are carried, so the
        // Code-Reject plus its 4-octet header fits in 1500.
        if (length + 4u > link->mru) {
            length = link->mru - 4u;
        }
        SendLcp(link, kLcpCodeReject, link->replyId, link->lcpPacket, length);
    }
    // A Code-Reject ends negotiation instead of retrying. Closing goes to Closed, the negotiating
    // states go to Stopped, and Opened tears down and sends a Terminate-Request.
    if (events & kLcpRxj) {
        if (state == kPppClosing) {
            state = kPppClosed;
        } else if (state == kPppStopping || state == kPppReqSent || state == kPppAckRcvd ||
                   state == kPppAckSent) {
            state = kPppStopped;
        } else if (state == kPppOpened) {
            LeaveOpened(link);
            lcp_terminate_request_send(link);
            state = kPppStopping;
        }
    }
    tx_mutex_put(&link->protect);
}
