#include "platform/net/tcp_closing.h"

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
    ConnectionPace pace;
};

using ClosingMap = std::map<struct tcp_pcb*, std::unique_ptr<Closing>>;
ClosingMap g_closing;
uint64_t g_sweeps = 0;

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

err_t ClosingSent(void* arg, struct tcp_pcb* pcb, u16_t length) {
    if (auto* closing = static_cast<Closing*>(arg)) {
        TakeWindow(closing->pace, pcb, PaceNow());  // as while it was open
        closing->pace.Acknowledged(length, PaceNow());
    }
    return ERR_OK;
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

void Watch(struct tcp_pcb* pcb, const ConnectionPace& pace) {
    // (Replaces any record of a connection lwIP freed behind its back.)
    auto& closing = g_closing[pcb];
    closing = std::make_unique<Closing>(Closing{pace});
    tcp_arg(pcb, closing.get());
    tcp_sent(pcb, ClosingSent);
    tcp_err(pcb, ClosingFailed);
}

}  // namespace

void SweepClosing(ULONG now) {
    ++g_sweeps;
    for (auto it = g_closing.begin(); it != g_closing.end();) {
        struct tcp_pcb* pcb = it->first;
        const bool live = Owns(pcb, it->second.get());
        if (live) {
            TakeWindow(it->second->pace, pcb, now);  // one that opened with no octet taken
        }
        const ConnectionPace pace = it->second->pace;
        if (live && pace.Outstanding() != 0 && !Stalled(pace, now)) {
            ++it;
            continue;
        }
        it = g_closing.erase(it);
        if (!live) {
            continue;  // lwIP has done with it
        }
        Release(pcb);  // the closing handshake goes on by itself
        if (pace.Outstanding() != 0) {
            Reset(pcb);
        }
    }
}

// At a shut window a probe may have taken the next sequence number past the last one the peer
// acknowledged: a peer that dropped the probe takes a reset only at that last number (a reset
// beyond a shut window is dropped, leaving the peer's end open for ever), one that kept it at
// the next, and one whose acknowledgement is on its way somewhere between. Both go: a peer
// takes a reset at or before the number it expects, or the one that fits.
void Reset(struct tcp_pcb* pcb) {
    if (pcb->snd_nxt != pcb->lastack) {
        tcp_rst(pcb, pcb->lastack, pcb->rcv_nxt, &pcb->local_ip, &pcb->remote_ip, pcb->local_port,
                pcb->remote_port);
    }
    tcp_abort(pcb);
}

void TakeWindow(ConnectionPace& pace, const struct tcp_pcb* pcb, ULONG now) {
    if (pcb != nullptr && pcb->snd_wnd_max >= pcb->snd_wnd) {
        pace.PeerWindow(pcb->snd_wnd_max - pcb->snd_wnd, now);
    }
}

void EndConnection(struct tcp_pcb* pcb, const ConnectionPace& pace) {
    if (pcb->state == CLOSED) {
        tcp_close(pcb);  // bound, never connected
        return;
    }
    if (Stalled(pace, PaceNow()) || Unread(pcb)) {
        // The peer has taken nothing for the stall time, and what is left to send (or the
        // closing handshake) would wait on it for ever; or requests go unanswered.
        Reset(pcb);
    } else if (tcp_close(pcb) != ERR_OK) {
        Reset(pcb);
    } else if (pace.Outstanding() != 0) {
        // Its tail goes behind what the peer takes, even at a shut window.
        Watch(pcb, pace);
    }
}

size_t ClosingConnections() {
    return g_closing.size();
}

uint64_t ClosingSweeps() {
    return g_sweeps;
}

void ForgetClosing() {
    for (auto& [pcb, closing] : g_closing) {
        if (Owns(pcb, closing.get())) {
            Release(pcb);
        }
    }
    g_closing.clear();
}

}  // namespace net
