#include "platform/wire/tcp_relay.h"

#include <algorithm>
#include <climits>

namespace net {

TcpRelay::TcpRelay(Address address, uint32_t iss, Ends* ends)
    : address_(address),
      ends_(ends),
      iss_(iss),
      sndUna_(iss),
      sndNxt_(iss),
      sndMax_(iss),
      dataSeq_(iss + 1) {}

size_t TcpRelay::Unsent() const {
    const size_t offset = finSent_ ? toController_.size() : size_t(sndNxt_ - dataSeq_);
    return toController_.size() - std::min(offset, toController_.size());
}

uint16_t TcpRelay::Window() const {
    const uint64_t unread = received_ - read_;
    return uint16_t(std::min<uint64_t>(kWindow - std::min<uint64_t>(unread, kWindow), 0xFFFF));
}

void TcpRelay::Send(uint8_t flags, uint32_t seq, const uint8_t* data, size_t length, uint16_t mss) {
    TcpSegment s;
    s.source = address_.client;
    s.destination = address_.controller;
    s.sourcePort = address_.clientPort;
    s.destinationPort = address_.controllerPort;
    s.seq = seq;
    s.ack = (flags & TcpSegment::kAck) ? rcvNxt_ : 0;
    s.flags = flags;
    s.window = Window();
    s.mss = mss;
    s.data = data;
    s.length = length;
    if (flags & TcpSegment::kAck) {
        readTold_ = read_;
        ackOwed_ = false;
    }
    ends_->ToController(s);
}

void TcpRelay::Open(int64_t nowMs) {
    sndNxt_ = sndMax_ = iss_ + 1;
    Send(TcpSegment::kSyn, iss_, nullptr, 0, kTakenSegment);
    retryAt_ = nowMs + retryMs_;
}

int64_t TcpRelay::Deadline() const {
    return state_ == State::kDone || retryAt_ == 0 ? INT64_MAX : retryAt_;
}

size_t TcpRelay::HostRoom() const {
    if (state_ == State::kDone || hostEnded_) {
        return 0;
    }
    return kToController - std::min(toController_.size(), kToController);
}

void TcpRelay::Output(int64_t nowMs, bool probe) {
    if (state_ != State::kOpen) {
        return;
    }
    for (;;) {
        const uint32_t inFlight = sndNxt_ - sndUna_;
        const size_t unsent = Unsent();
        const size_t offset = toController_.size() - unsent;
        size_t room = sndWnd_ > inFlight ? sndWnd_ - inFlight : 0;
        if (probe && room == 0 && unsent != 0 && inFlight == 0) {
            room = 1;  // one octet past the shut window: the controller answers with its window
        }
        probe = false;
        const size_t n = std::min({unsent, room, size_t(peerMss_)});
        if (n != 0) {
            Send(TcpSegment::kAck | TcpSegment::kPsh, sndNxt_, toController_.data() + offset, n);
            sndNxt_ += uint32_t(n);
            sndMax_ = SeqBefore(sndMax_, sndNxt_) ? sndNxt_ : sndMax_;
            if (retryAt_ == 0) {
                retryAt_ = nowMs + retryMs_;
            }
            continue;
        }
        if (unsent == 0 && hostEnded_ && !finSent_) {
            Send(TcpSegment::kFin | TcpSegment::kAck, sndNxt_, nullptr, 0);
            sndNxt_ += 1;
            sndMax_ = SeqBefore(sndMax_, sndNxt_) ? sndNxt_ : sndMax_;
            finSent_ = true;
            if (retryAt_ == 0) {
                retryAt_ = nowMs + retryMs_;
            }
        }
        if (unsent != 0 && sndWnd_ == 0 && retryAt_ == 0) {
            retryAt_ = nowMs + retryMs_;  // the shut window is probed
        }
        break;
    }
    if (ackOwed_) {
        Send(TcpSegment::kAck, sndNxt_, nullptr, 0);
    }
}

void TcpRelay::TakeAck(const TcpSegment& s, int64_t nowMs) {
    if (!s.Has(TcpSegment::kAck) || SeqBefore(sndMax_, s.ack)) {
        return;  // acknowledges nothing, or what was never sent
    }
    const uint32_t oldWindow = sndWnd_;
    if (SeqBefore(sndUna_, s.ack)) {
        const uint32_t acked = s.ack - sndUna_;
        const size_t data = std::min<size_t>(acked, toController_.size());
        toController_.erase(toController_.begin(), toController_.begin() + ptrdiff_t(data));
        dataSeq_ += uint32_t(data);
        if (acked > data) {
            finAcked_ = finSent_ = true;  // the FIN, behind every octet
        }
        sndUna_ = s.ack;
        if (SeqBefore(sndNxt_, sndUna_)) {
            sndNxt_ = sndUna_;  // it had what a retry was about to send again
        }
        sndWnd_ = s.window;
        dupAcks_ = 0;
        retries_ = 0;
        retryMs_ = kFirstRetryMs;
        retryAt_ = sndNxt_ != sndUna_ ? nowMs + retryMs_ : 0;
        return;
    }
    if (s.ack != sndUna_) {
        return;  // an old acknowledgement
    }
    sndWnd_ = s.window;
    if (oldWindow == 0 && sndWnd_ != 0 && sndNxt_ != sndUna_) {
        // The window opened again: what went out while it was shut (a probe) went nowhere.
        sndNxt_ = sndUna_;
        finSent_ = finAcked_;
        return;
    }
    if (s.length == 0 && !s.Has(TcpSegment::kFin) && sndNxt_ != sndUna_ && sndWnd_ != 0 &&
        ++dupAcks_ == 3) {
        // Three duplicates: the segment at sndUna_ was lost on the way.
        sndNxt_ = sndUna_;
        finSent_ = finAcked_;
    }
}

void TcpRelay::TakeData(const TcpSegment& s) {
    const bool fin = s.Has(TcpSegment::kFin);
    if (s.length == 0 && !fin) {
        return;  // a bare acknowledgement is never answered
    }
    ackOwed_ = true;  // what comes is acknowledged, also a duplicate or what does not fit
    uint32_t seq = s.seq;
    const uint8_t* data = s.data;
    size_t length = s.length;
    if (SeqBefore(seq, rcvNxt_)) {
        const uint32_t old = rcvNxt_ - seq;
        if (old >= length + (fin ? 1 : 0)) {
            return;
        }
        const size_t skip = std::min<size_t>(old, length);
        data += skip;
        length -= skip;
        seq += uint32_t(skip);
    }
    if (seq != rcvNxt_ || controllerEnded_) {
        return;  // out of order, or past the controller's FIN
    }
    const size_t take = std::min<size_t>(length, Window());
    stage_.insert(stage_.end(), data, data + take);
    received_ += take;
    rcvNxt_ += uint32_t(take);
    if (fin && take == length) {
        rcvNxt_ += 1;
        controllerEnded_ = true;
    }
}

void TcpRelay::ToHost() {
    while (!stage_.empty() && state_ != State::kDone) {
        const ssize_t n = ends_->HostSend(stage_.data(), stage_.size());
        if (n < 0) {
            Fail(true);
            return;
        }
        if (n == 0) {
            break;
        }
        stage_.erase(stage_.begin(), stage_.begin() + n);
        delivered_ += uint64_t(n);
    }
    if (state_ == State::kDone) {
        return;
    }
    if (stage_.empty() && controllerEnded_ && !hostShut_) {
        // Once the client's side has ended too, the host connection closes now, and its close
        // sends the FIN behind every octet.
        if (!finAcked_) {
            ends_->HostShutdown();
        }
        hostShut_ = true;
    }
}

void TcpRelay::ClientRead(uint64_t total, int64_t nowMs) {
    if (state_ == State::kDone || total <= read_) {
        return;
    }
    read_ = std::min(total, delivered_);
    // The window the read opened is told at once, not at the next segment; after the
    // controller's FIN nothing more comes, and its connection may be gone already.
    if (state_ == State::kOpen && !controllerEnded_ && read_ > readTold_) {
        ackOwed_ = true;
        Output(nowMs);
    }
}

void TcpRelay::Fail(bool tellController) {
    if (state_ == State::kDone) {
        return;
    }
    if (tellController && state_ == State::kOpen) {
        // The controller takes a reset only at the octet it expects next: the oldest it has not
        // acknowledged (also where its shut window dropped a probe's octet), or the furthest
        // sent once it has taken everything. A reset between the two brings its acknowledgement,
        // which the wire answers with a reset at that octet; one outside a shut window brings
        // nothing, so both go.
        if (sndUna_ != sndMax_) {
            Send(TcpSegment::kRst | TcpSegment::kAck, sndUna_, nullptr, 0);
        }
        Send(TcpSegment::kRst | TcpSegment::kAck, sndMax_, nullptr, 0);
    } else if (tellController) {
        Send(TcpSegment::kRst, iss_ + 1, nullptr, 0);  // its SYN may have made a connection
    }
    state_ = State::kDone;
    stage_.clear();
    toController_.clear();
    ends_->HostClose(true);
}

void TcpRelay::FinishIfClosed() {
    if (state_ == State::kOpen && finAcked_ && hostShut_) {
        state_ = State::kDone;
        ends_->HostClose(false);
    }
}

bool TcpRelay::Acceptable(const TcpSegment& reset) const {
    if (state_ == State::kSynSent) {
        return reset.Has(TcpSegment::kAck) && reset.ack == sndNxt_;
    }
    // The controller resets at the next octet it would send, or at the last one this end
    // acknowledged (a probe may lie between), or at what this end's segment acknowledged.
    return uint32_t(reset.seq - rcvNxt_ + 0x10000) <= 0x20000;
}

void TcpRelay::FromController(const TcpSegment& s, int64_t nowMs) {
    if (state_ == State::kDone) {
        return;
    }
    heard_ = true;
    if (s.Has(TcpSegment::kRst)) {
        // Once both FINs are acknowledged the controller's connection is over: a reset then only
        // answers a late segment of this end's, and what is left still goes to the client.
        if (Acceptable(s) && !(controllerEnded_ && finAcked_)) {
            Fail(false);
        }
        return;
    }
    if (state_ == State::kSynSent) {
        if (!s.Has(TcpSegment::kSyn) || !s.Has(TcpSegment::kAck) || s.ack != iss_ + 1) {
            return;
        }
        state_ = State::kOpen;
        rcvNxt_ = s.seq + 1;
        sndUna_ = s.ack;
        sndWnd_ = s.window;
        peerMss_ = s.mss != 0 ? std::min(s.mss, kMss) : 536;
        retries_ = 0;
        retryMs_ = kFirstRetryMs;
        retryAt_ = 0;
        ackOwed_ = true;
        Output(nowMs);
        return;
    }
    if (s.Has(TcpSegment::kSyn)) {
        ackOwed_ = true;  // its SYN again: this end's acknowledgement was lost
    } else {
        TakeAck(s, nowMs);
        TakeData(s);
        ToHost();
    }
    Output(nowMs);
    FinishIfClosed();
}

void TcpRelay::FromHost(const uint8_t* data, size_t length, int64_t nowMs) {
    if (state_ == State::kDone || hostEnded_) {
        return;
    }
    toController_.insert(toController_.end(), data, data + length);
    Output(nowMs);
}

void TcpRelay::HostEnded(int64_t nowMs) {
    if (state_ == State::kDone || hostEnded_) {
        return;
    }
    hostEnded_ = true;
    Output(nowMs);
}

void TcpRelay::HostFailed(int64_t) {
    Fail(true);
}

void TcpRelay::HostWritable(int64_t nowMs) {
    if (state_ == State::kDone) {
        return;
    }
    ToHost();
    Output(nowMs);
    FinishIfClosed();
}

void TcpRelay::Tick(int64_t nowMs) {
    if (state_ == State::kDone || retryAt_ == 0 || nowMs < retryAt_) {
        return;
    }
    retries_ = heard_ ? 0 : retries_ + 1;
    heard_ = false;
    if (retries_ > (state_ == State::kSynSent ? kMaxSynRetries : kMaxSilentRetries)) {
        Fail(true);  // the controller answers nothing
        return;
    }
    retryMs_ = std::min(retryMs_ * 2, kLongestRetryMs);
    retryAt_ = nowMs + retryMs_;
    if (state_ == State::kSynSent) {
        Send(TcpSegment::kSyn, iss_, nullptr, 0, kTakenSegment);
        return;
    }
    // Everything not acknowledged goes again, from the oldest octet; a shut window is probed.
    sndNxt_ = sndUna_;
    finSent_ = finAcked_;
    Output(nowMs, true);
    if (sndNxt_ == sndUna_ && Unsent() == 0 && !(hostEnded_ && !finSent_)) {
        retryAt_ = 0;  // nothing was left to send
    }
}

}  // namespace net
