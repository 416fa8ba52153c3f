#include "platform/net/tcp_closing.h"

#include <dlfcn.h>

#include <map>
#include <memory>

extern "C" {
#include "lwip/opt.h"
#include "lwip/priv/tcp_priv.h"
#include "lwip/tcp.h"
}

namespace net {

namespace {

// A connection being closed, watched until its peer has taken everything sent.
struct Closing {
    PeerPace peer;
    // A judged client's connection: its close (the FIN) waits until the client has taken every
    // octet, for the wire drops what it still holds for a client once the connection ends.
    bool closeOwed = false;
    bool peerClosed = false;  // the peer's FIN came meanwhile
};

using ClosingMap = std::map<struct tcp_pcb*, std::unique_ptr<Closing>>;
ClosingMap g_closing;

bool Active(const struct tcp_pcb* wanted) {
    for (struct tcp_pcb* pcb = tcp_active_pcbs; pcb != nullptr; pcb = pcb->next) {
        if (pcb == wanted) {
            return true;
        }
    }
    return false;
}

// The record is still that of the live connection pcb (lwIP may have freed it, and handed the
// memory out again).
bool Owns(struct tcp_pcb* pcb, const Closing* closing) {
    return Active(pcb) && pcb->callback_arg == closing;
}

// Requests the connection's socket never read. lwIP's own close would reset such a connection,
// at its next sequence number only, which a peer at a shut window drops.
bool Unread(const struct tcp_pcb* pcb) {
    return (pcb->state == ESTABLISHED || pcb->state == CLOSE_WAIT) &&
           (pcb->refused_data != nullptr || pcb->rcv_wnd != TCP_WND_MAX(pcb));
}

// Whether the peer has taken nothing for the stall time while octets wait for it. (A peer that
// closed its sending side, which its pace counts as gone, still takes what is sent to it.)
bool Stalled(const ConnectionPace& pace, ULONG now) {
    return pace.Outstanding() != 0 && pace.SinceProgress(now) >= kCloseStallTicks;
}

void Release(struct tcp_pcb* pcb) {
    tcp_arg(pcb, nullptr);
    tcp_recv(pcb, nullptr);
    tcp_sent(pcb, nullptr);
    tcp_err(pcb, nullptr);
}

// The peer has everything: a close; for a judged client that closed first, a reset (the wire
// is its peer: the closing handshake would leave its end waiting out twice its segment
// lifetime, and the wire ends the client's side in order for a client that has everything).
void Finish(struct tcp_pcb* pcb, bool judged, bool peerClosed) {
    if ((judged && (peerClosed || pcb->state == CLOSE_WAIT)) || tcp_close(pcb) != ERR_OK) {
        Reset(pcb);
    }
}

// The watched record of pcb while it is pcb's own, else end().
ClosingMap::iterator Watched(struct tcp_pcb* pcb) {
    const auto found = g_closing.find(pcb);
    return found != g_closing.end() && found->second.get() == pcb->callback_arg ? found
                                                                                : g_closing.end();
}

err_t ClosingSent(void* arg, struct tcp_pcb*, u16_t length) {
    if (auto* closing = static_cast<Closing*>(arg)) {
        closing->peer.Acknowledged(length, PaceNow());
    }
    return ERR_OK;
}

// What a connection whose close is owed receives: the peer's close is noted; a request is not
// read any more, and the connection is reset, as lwIP resets a closed one that receives.
err_t ClosingReceived(void* arg, struct tcp_pcb* pcb, struct pbuf* p, err_t) {
    auto* closing = static_cast<Closing*>(arg);
    if (p == nullptr) {
        if (closing != nullptr) {
            closing->peerClosed = true;
        }
        return ERR_OK;
    }
    pbuf_free(p);
    if (const auto it = Watched(pcb); it != g_closing.end()) {
        g_closing.erase(it);
    }
    Release(pcb);
    Reset(pcb);
    return ERR_ABRT;
}

void ClosingFailed(void* arg, err_t) {
    // lwIP has freed the connection.
    auto* closing = static_cast<Closing*>(arg);
    for (auto it = g_closing.begin(); it != g_closing.end(); ++it) {
        if (it->second.get() == closing) {
            g_closing.erase(it);
            return;
        }
    }
}

void Watch(struct tcp_pcb* pcb, const PeerPace& peer, bool closeOwed) {
    // (Replaces any record of a connection lwIP freed behind its back.)
    auto& closing = g_closing[pcb];
    closing = std::make_unique<Closing>(Closing{peer, closeOwed, false});
    tcp_arg(pcb, closing.get());
    tcp_sent(pcb, ClosingSent);
    tcp_err(pcb, ClosingFailed);
    if (closeOwed) {
        tcp_recv(pcb, ClosingReceived);
    }
}

// Resets the connections being closed whose peers have stalled, ends those whose judged clients
// have taken everything, forgets those that lwIP has done with.
void SweepClosing(ULONG now) {
    for (auto it = g_closing.begin(); it != g_closing.end();) {
        struct tcp_pcb* pcb = it->first;
        const Closing closing = *it->second;
        const bool live = Owns(pcb, it->second.get());
        if (live && closing.peer.pace.Outstanding() != 0 && !Stalled(closing.peer.pace, now)) {
            ++it;
            continue;
        }
        it = g_closing.erase(it);
        if (!live) {
            continue;  // lwIP has done with it (the closing handshake goes on by itself)
        }
        Release(pcb);
        if (closing.peer.pace.Outstanding() != 0) {
            Reset(pcb);
        } else if (closing.closeOwed) {
            Finish(pcb, closing.peer.judged, closing.peerClosed);
        }
    }
}

}  // namespace

bool PeerPace::Acknowledged(uint64_t octets, ULONG now) {
    acked += octets;
    if (judged) {
        pace.Buffered(acked);
        return false;
    }
    const uint64_t before = pace.Taken();
    pace.Took(acked, now);
    return pace.Taken() != before;
}

// At a shut window a probe may have taken the next sequence number past the last one the peer
// acknowledged: a peer that dropped the probe takes a reset only at that last number (a reset
// beyond a shut window is dropped, leaving the peer's end open for ever), one that kept it at
// the next, and one whose acknowledgement is on its way somewhere between. Both go: a peer
// takes a reset at or before the number it expects (slirp's), or the one that fits.
void Reset(struct tcp_pcb* pcb) {
    if (pcb->snd_nxt != pcb->lastack) {
        tcp_rst(pcb, pcb->lastack, pcb->rcv_nxt, &pcb->local_ip, &pcb->remote_ip, pcb->local_port,
                pcb->remote_port);
    }
    tcp_abort(pcb);
}

void EndConnection(struct tcp_pcb* pcb, const PeerPace& peer) {
    if (pcb->state == CLOSED) {
        tcp_close(pcb);  // bound, never connected
        return;
    }
    if (Stalled(peer.pace, PaceNow()) || Unread(pcb)) {
        // The peer has taken nothing for the stall time, and what is left to send (or the
        // closing handshake) would wait on it for ever; or requests go unanswered.
        Reset(pcb);
    } else if (peer.pace.Outstanding() == 0) {
        Finish(pcb, peer.judged, false);
    } else if (peer.judged) {
        // Its tail goes on behind the client's reads, and the close once it has all.
        Watch(pcb, peer, true);
    } else if (tcp_close(pcb) != ERR_OK) {
        Reset(pcb);
    } else {
        // Its tail goes behind what the peer takes, even at a shut window.
        Watch(pcb, peer, false);
    }
}

bool ClosingClientRead(struct tcp_pcb* pcb, uint64_t total, ULONG now) {
    const auto it = Watched(pcb);
    if (it == g_closing.end()) {
        return false;
    }
    Closing* closing = it->second.get();
    closing->peer.pace.Took(total, now);
    if (closing->closeOwed && closing->peer.pace.Outstanding() == 0) {
        const bool peerClosed = closing->peerClosed;
        const bool judged = closing->peer.judged;
        g_closing.erase(it);
        Release(pcb);
        Finish(pcb, judged, peerClosed);
    }
    return true;
}

void ForgetClosing() {
    for (auto& [pcb, closing] : g_closing) {
        if (Owns(pcb, closing.get())) {
            Release(pcb);
            if (closing->closeOwed) {
                Reset(pcb);
            }
        }
    }
    g_closing.clear();
}

}  // namespace net

// lwIP's TCP slow timer (every 500 ms while a connection is open, on lwIP's thread or the
// kernel's idle chore, under the core lock; the tests call it on the stepped clock): the watch of
// the connections being closed goes with it. Defined here, the function is the one lwIP's
// timer calls.
extern "C" void tcp_slowtmr(void) {
    using Fn = void (*)();
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "tcp_slowtmr"));
    if (real != nullptr) {
        real();
    }
    net::SweepClosing(net::PaceNow());
}
