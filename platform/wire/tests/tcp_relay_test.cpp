// A host client's connection carried to the controller: the relay's segments towards the
// controller (the client's TCP end) and its calls on the host socket, driven segment by segment.
// The ends are carried out as the controller decides them (a FIN behind every octet, a reset at
// once), the client's reads open the window, and what the wire loses is sent again.

#include "platform/wire/tcp_relay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tcp_relay_test {
namespace {

using net::TcpRelay;
using net::TcpSegment;

constexpr uint32_t kController = 0x0A00020F;
constexpr uint32_t kClient = 0x0A000202;
constexpr uint16_t kPort = 161;
constexpr uint16_t kClientPort = 40000;
constexpr uint32_t kIss = 1000;   // the relay's
constexpr uint32_t kPeer = 5000;  // the controller's

struct Sent {
    uint8_t flags;
    uint32_t seq;
    uint32_t ack;
    uint16_t window;
    uint16_t mss;
    std::string data;
};

// The outside of the relay: what it sent the controller, what the host took.
class Ends : public TcpRelay::Ends {
public:
    void ToController(const TcpSegment& s) override {
        EXPECT_EQ(s.source, kClient);
        EXPECT_EQ(s.destination, kController);
        EXPECT_EQ(s.sourcePort, kClientPort);
        EXPECT_EQ(s.destinationPort, kPort);
        sent.push_back({s.flags, s.seq, s.ack, s.window, s.mss,
                        std::string(reinterpret_cast<const char*>(s.data), s.length)});
    }
    ssize_t HostSend(const uint8_t* data, size_t length) override {
        if (failed) {
            return -1;
        }
        const size_t n = std::min(length, room);
        host.append(reinterpret_cast<const char*>(data), n);
        room -= n;
        return ssize_t(n);
    }
    void HostShutdown() override { shutdown = true; }
    void HostClose(bool reset) override {
        closed = true;
        wasReset = reset;
    }

    std::vector<Sent> sent;
    std::string host;
    size_t room = SIZE_MAX;  // what the host socket takes now
    bool failed = false;
    bool shutdown = false;
    bool closed = false;
    bool wasReset = false;
};

TcpSegment FromController(uint8_t flags, uint32_t seq, uint32_t ack, uint16_t window,
                          const std::string& data = {}) {
    TcpSegment s;
    s.source = kController;
    s.destination = kClient;
    s.sourcePort = kPort;
    s.destinationPort = kClientPort;
    s.seq = seq;
    s.ack = ack;
    s.flags = flags;
    s.window = window;
    s.data = reinterpret_cast<const uint8_t*>(data.data());
    s.length = data.size();
    return s;
}

constexpr uint8_t kAck = TcpSegment::kAck;
constexpr uint8_t kFin = TcpSegment::kFin;
constexpr uint8_t kRst = TcpSegment::kRst;
constexpr uint8_t kSyn = TcpSegment::kSyn;

// A relay whose connection is open: SYN, SYN-ACK (window 8000, MSS 1460), its ACK.
class Relay : public ::testing::Test {
protected:
    Relay() : relay_({kController, kPort, kClient, kClientPort}, kIss, &ends_) {
        relay_.Open(now_);
        TcpSegment synAck = FromController(kSyn | kAck, kPeer, kIss + 1, 8000);
        synAck.mss = 1460;
        relay_.FromController(synAck, now_);
        ends_.sent.clear();
    }
    // From the controller at the next sequence number, acknowledging `ack` octets of the relay's
    // data (its SYN counted in).
    void Data(const std::string& data, uint8_t flags = kAck, uint16_t window = 8000) {
        relay_.FromController(FromController(flags, peerNext_, kIss + 1 + acked_, window, data),
                              now_);
        peerNext_ += uint32_t(data.size()) + ((flags & kFin) ? 1 : 0);
    }
    void Ack(uint32_t octets, uint16_t window = 8000) {
        acked_ = octets;
        Data({}, kAck, window);
    }
    const Sent& Last() const { return ends_.sent.back(); }

    int64_t now_ = 1000;
    Ends ends_;
    TcpRelay relay_;
    uint32_t peerNext_ = kPeer + 1;
    uint32_t acked_ = 0;  // of the relay's data
};

TEST(TcpRelayOpen, ASynAnsweredOpensTheConnectionAndWhatTheClientSentGoes) {
    Ends ends;
    TcpRelay relay({kController, kPort, kClient, kClientPort}, kIss, &ends);
    relay.Open(0);
    const std::string request = "a request before the controller answered";
    relay.FromHost(reinterpret_cast<const uint8_t*>(request.data()), request.size(), 0);
    ASSERT_EQ(ends.sent.size(), 1u);
    EXPECT_EQ(ends.sent[0].flags, kSyn);
    EXPECT_EQ(ends.sent[0].seq, kIss);
    EXPECT_EQ(ends.sent[0].mss, TcpRelay::kTakenSegment);
    TcpSegment synAck = FromController(kSyn | kAck, kPeer, kIss + 1, 8000);
    relay.FromController(synAck, 0);
    ASSERT_EQ(ends.sent.size(), 2u);
    EXPECT_EQ(ends.sent[1].flags & kAck, kAck);
    EXPECT_EQ(ends.sent[1].seq, kIss + 1);
    EXPECT_EQ(ends.sent[1].ack, kPeer + 1);
    EXPECT_EQ(ends.sent[1].data, request);
    EXPECT_EQ(ends.sent[1].window, TcpRelay::kWindow);
}

TEST(TcpRelayOpen, AClosedPortOrASilentControllerResetsTheClient) {
    {
        Ends ends;
        TcpRelay relay({kController, kPort, kClient, kClientPort}, kIss, &ends);
        relay.Open(0);
        relay.FromController(FromController(kRst | kAck, 0, kIss + 1, 0), 0);
        EXPECT_TRUE(relay.Done());
        EXPECT_TRUE(ends.closed && ends.wasReset) << "the port's refusal";
    }
    {
        Ends ends;
        TcpRelay relay({kController, kPort, kClient, kClientPort}, kIss, &ends);
        relay.Open(0);
        int64_t now = 0;
        size_t syns = 0;
        while (!relay.Done() && now < 600000) {
            now = relay.Deadline();
            relay.Tick(now);
            syns = ends.sent.size();
        }
        EXPECT_TRUE(relay.Done());
        EXPECT_TRUE(ends.closed && ends.wasReset) << "no answer to its SYNs";
        EXPECT_GT(syns, 3u);
        EXPECT_EQ(ends.sent.back().flags, kRst) << "its SYN may have made a connection";
    }
}

TEST_F(Relay, TheControllersAnswersGoToTheHostAndTheWindowFollowsTheClientsReads) {
    const std::string answer(1000, 'a');
    Data(answer);
    EXPECT_EQ(ends_.host, answer);
    EXPECT_EQ(Last().ack, peerNext_) << "taken at once";
    EXPECT_EQ(Last().window, TcpRelay::kWindow - 1000) << "unread by the client";
    // What the host has no room for waits in the relay, still within the window.
    ends_.room = 300;
    Data(answer);
    EXPECT_EQ(ends_.host.size(), 1300u);
    EXPECT_TRUE(relay_.WantsHostWrite());
    ends_.room = SIZE_MAX;
    relay_.HostWritable(now_);
    EXPECT_EQ(ends_.host.size(), 2000u);
    EXPECT_EQ(relay_.Delivered(), 2000u);
    // Fill the window: what is past it is not taken.
    const size_t rest = TcpRelay::kWindow - 2000;
    Data(std::string(rest, 'b'));
    EXPECT_EQ(Last().window, 0);
    const uint32_t shutAt = peerNext_;
    Data("probe");
    EXPECT_EQ(Last().ack, shutAt) << "a probe past the shut window was taken";
    peerNext_ = shutAt;
    // The client reads: the window opens, and the controller is told at once.
    ends_.sent.clear();
    relay_.ClientRead(5000, now_);
    ASSERT_FALSE(ends_.sent.empty());
    EXPECT_EQ(Last().window, 5000);
    relay_.ClientRead(4000, now_);  // a late measure
    EXPECT_EQ(relay_.Unread(), TcpRelay::kWindow - 5000);
}

TEST_F(Relay, BareAcknowledgementsAreNeverAnswered) {
    ends_.sent.clear();
    for (int i = 0; i < 5; ++i) {
        Ack(0, 0);
        Ack(0, 8000);
    }
    EXPECT_TRUE(ends_.sent.empty());
}

TEST_F(Relay, TheClientsOctetsGoWithinTheControllersWindowAndAShutOneIsProbed) {
    const std::string request(4000, 'r');
    Ack(0, 3000);
    relay_.FromHost(reinterpret_cast<const uint8_t*>(request.data()), request.size(), now_);
    ASSERT_EQ(ends_.sent.size(), 3u) << "1460, 1460 and 80: up to the window";
    EXPECT_EQ(ends_.sent[0].data.size(), 1460u);
    EXPECT_EQ(ends_.sent[2].data.size(), 80u);
    EXPECT_EQ(ends_.sent[2].seq, kIss + 1 + 2920);
    ends_.sent.clear();
    Ack(3000, 0);  // taken, and the window shut
    EXPECT_TRUE(ends_.sent.empty());
    now_ = relay_.Deadline();
    relay_.Tick(now_);
    ASSERT_EQ(ends_.sent.size(), 1u);
    EXPECT_EQ(ends_.sent[0].data.size(), 1u) << "a probe of one octet";
    ends_.sent.clear();
    Ack(3000, 4000);  // it dropped the probe; its window opened
    ASSERT_FALSE(ends_.sent.empty());
    EXPECT_EQ(ends_.sent[0].seq, kIss + 1 + 3000) << "the probe's octet again, and the rest";
    size_t octets = 0;
    for (const Sent& s : ends_.sent) {
        octets += s.data.size();
    }
    EXPECT_EQ(octets, 1000u);
}

TEST_F(Relay, WhatTheWireLostGoesAgainAfterDuplicatesOrATimeOut) {
    const std::string request(3000, 'r');
    relay_.FromHost(reinterpret_cast<const uint8_t*>(request.data()), request.size(), now_);
    ASSERT_EQ(ends_.sent.size(), 3u);
    // The first segment was lost: the controller acknowledges nothing, three times.
    ends_.sent.clear();
    for (int i = 0; i < 3; ++i) {
        Data("x", kAck);  // a segment of its own carries the duplicate acknowledgement
    }
    ends_.sent.clear();
    for (int i = 0; i < 3; ++i) {
        Ack(0);
    }
    ASSERT_FALSE(ends_.sent.empty()) << "no fast retransmission";
    EXPECT_EQ(ends_.sent[0].seq, kIss + 1);
    // Lost again: the time-out sends it once more.
    ends_.sent.clear();
    now_ = relay_.Deadline();
    relay_.Tick(now_);
    ASSERT_FALSE(ends_.sent.empty()) << "no retransmission after the time-out";
    EXPECT_EQ(ends_.sent[0].seq, kIss + 1);
    EXPECT_EQ(ends_.sent[0].data.size(), 1460u);
    Ack(3000);
    EXPECT_EQ(relay_.Deadline(), INT64_MAX) << "everything taken: no timer";
}

TEST_F(Relay, ASilentControllerIsGivenUp) {
    const std::string request(100, 'r');
    relay_.FromHost(reinterpret_cast<const uint8_t*>(request.data()), request.size(), now_);
    while (!relay_.Done() && now_ < 10 * 60 * 1000) {
        now_ = relay_.Deadline();
        relay_.Tick(now_);
    }
    EXPECT_TRUE(relay_.Done());
    EXPECT_TRUE(ends_.closed && ends_.wasReset);
    EXPECT_EQ(Last().flags, kRst | kAck);
    EXPECT_GT(now_, 30 * 1000) << "given up too soon";
}

// The ends, as the controller decides them or as the client leaves.
TEST_F(Relay, AControllersFinGoesBehindEveryOctetThenTheClientsEndCloses) {
    ends_.room = 100;
    Data(std::string(500, 'a') + "", kAck | kFin);
    EXPECT_FALSE(ends_.shutdown) << "shut before the octets went";
    EXPECT_EQ(Last().ack, peerNext_) << "its FIN is acknowledged";
    ends_.room = SIZE_MAX;
    relay_.HostWritable(now_);
    EXPECT_EQ(ends_.host.size(), 500u);
    EXPECT_TRUE(ends_.shutdown);
    EXPECT_FALSE(ends_.closed);
    relay_.HostEnded(now_);
    EXPECT_EQ(Last().flags & kFin, kFin);
    EXPECT_FALSE(ends_.closed) << "closed before the controller had its FIN";
    Ack(1);
    EXPECT_TRUE(relay_.Done());
    EXPECT_TRUE(ends_.closed);
    EXPECT_FALSE(ends_.wasReset);
}

TEST_F(Relay, AClientsEndGoesBehindItsOctetsAndTheAnswersStillReachIt) {
    const std::string request(200, 'r');
    relay_.FromHost(reinterpret_cast<const uint8_t*>(request.data()), request.size(), now_);
    relay_.HostEnded(now_);
    EXPECT_EQ(Last().flags & kFin, kFin);
    EXPECT_EQ(Last().seq, kIss + 1 + 200) << "the FIN behind the request";
    Ack(201);
    Data("the answer");
    EXPECT_EQ(ends_.host, "the answer");
    EXPECT_FALSE(relay_.Done());
    Data({}, kAck | kFin);
    EXPECT_TRUE(relay_.Done());
    EXPECT_TRUE(ends_.closed) << "both sides ended: closed at once, its FIN behind the answer";
    EXPECT_FALSE(ends_.wasReset);
}

// A half-closer whose last answers wait in the relay when the controller's FIN comes: the
// controller's connection is over once its FIN is acknowledged, so the client's reads are not
// told to it, and the reset a late segment would draw does not cut what waits for the client.
TEST_F(Relay, AfterBothFinsTheClientStillGetsWhatWaitsForIt) {
    const std::string request(200, 'r');
    relay_.FromHost(reinterpret_cast<const uint8_t*>(request.data()), request.size(), now_);
    relay_.HostEnded(now_);
    Ack(201);
    ends_.room = 1000;
    const std::string answers(3000, 'a');
    Data(answers, kAck | kFin);
    EXPECT_EQ(Last().ack, peerNext_) << "its FIN is acknowledged";
    ASSERT_EQ(ends_.host.size(), 1000u);
    for (const bool reset : {false, true}) {
        ends_.sent.clear();
        relay_.ClientRead(ends_.host.size(), now_);
        EXPECT_TRUE(ends_.sent.empty()) << "a window told to a connection that is over";
        if (reset) {
            relay_.FromController(FromController(kRst, peerNext_, 0, 0), now_);
        }
        EXPECT_FALSE(relay_.Done());
        EXPECT_FALSE(ends_.closed);
        ends_.room = 1000;
        relay_.HostWritable(now_);
    }
    ends_.room = SIZE_MAX;
    relay_.HostWritable(now_);
    EXPECT_EQ(ends_.host, answers);
    EXPECT_TRUE(ends_.shutdown || ends_.closed);
    EXPECT_TRUE(relay_.Done());
    EXPECT_FALSE(ends_.wasReset);
}

TEST_F(Relay, AControllersResetResetsTheClientAtOnceAndOnlyAFarOneIsIgnored) {
    ends_.room = 0;
    Data("held for the client");
    relay_.FromController(FromController(kRst, peerNext_ + 3000000, 0, 0), now_);
    EXPECT_FALSE(relay_.Done()) << "a reset far from the window was taken";
    relay_.FromController(FromController(kRst | kAck, peerNext_ + 1, 0, 0), now_);
    EXPECT_TRUE(relay_.Done());
    EXPECT_TRUE(ends_.closed && ends_.wasReset);
    EXPECT_TRUE(ends_.host.empty()) << "what was held went";
}

TEST_F(Relay, AClientThatLeavesResetsTheControllersEnd) {
    const std::string request(100, 'r');
    relay_.FromHost(reinterpret_cast<const uint8_t*>(request.data()), request.size(), now_);
    relay_.HostFailed(now_);
    EXPECT_TRUE(relay_.Done());
    EXPECT_EQ(Last().flags, kRst | kAck);
    EXPECT_EQ(Last().seq, kIss + 1 + 100) << "at the furthest octet sent";
    EXPECT_TRUE(ends_.closed && ends_.wasReset);
    // A host connection that fails as an answer goes to it does the same.
    Ends ends;
    TcpRelay relay({kController, kPort, kClient, kClientPort}, kIss, &ends);
    relay.Open(0);
    relay.FromController(FromController(kSyn | kAck, kPeer, kIss + 1, 8000), 0);
    ends.failed = true;
    const std::string answer = "answer";
    relay.FromController(FromController(kAck, kPeer + 1, kIss + 1, 8000, answer), 0);
    EXPECT_TRUE(relay.Done());
    EXPECT_EQ(ends.sent.back().flags, kRst | kAck);
}

// The controller takes a reset only at the octet it expects next; the relay knows it only within
// what it sent and what came back acknowledged.
TEST_F(Relay, AClientThatLeavesResetsTheControllerAtTheOctetItExpects) {
    struct Case {
        const char* what;
        bool probed;     // its window shut, and a probe's octet went past it
        uint32_t taken;  // what the controller took of the 3000 sent
        uint32_t acked;  // what its acknowledgements that reached the relay said
    };
    const Case cases[] = {
        {"everything taken and acknowledged", false, 3000, 3000},
        {"everything taken, its acknowledgement on the way", false, 3000, 0},
        {"a probe's octet dropped by its shut window", true, 3000, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ends ends;
        TcpRelay relay({kController, kPort, kClient, kClientPort}, kIss, &ends);
        relay.Open(0);
        TcpSegment synAck = FromController(kSyn | kAck, kPeer, kIss + 1, 3000);
        synAck.mss = 1460;
        relay.FromController(synAck, 0);
        const std::string request(4000, 'r');
        relay.FromHost(reinterpret_cast<const uint8_t*>(request.data()), request.size(), 0);
        int64_t now = 0;
        if (c.probed) {
            relay.FromController(FromController(kAck, kPeer + 1, kIss + 1 + c.acked, 0), now);
            now = relay.Deadline();
            relay.Tick(now);
            ASSERT_EQ(ends.sent.back().data.size(), 1u) << "a probe of one octet";
        } else if (c.acked != 0) {
            relay.FromController(FromController(kAck, kPeer + 1, kIss + 1 + c.acked, 3000), now);
        }
        ends.sent.clear();
        relay.HostFailed(now);
        EXPECT_TRUE(relay.Done());
        const uint32_t expected = kIss + 1 + c.taken;
        EXPECT_TRUE(
            std::any_of(ends.sent.begin(), ends.sent.end(),
                        [&](const Sent& s) { return (s.flags & kRst) != 0 && s.seq == expected; }))
            << "no reset at " << expected;
    }
}

// A client that reads slowly after the window filled: each read reaches the controller at once as
// a window opening, whatever its size, also after the controller sent a few octets (a probe's
// one) into the small window the last read opened. The controller counts its client's progress
// 512 octets at a time from what it is told: a read told only with a later one comes late.
TEST(TcpRelayReads, EveryReadOfTheClientsOpensTheWindowAtOnce) {
    struct Case {
        size_t read;     // octets a read
        size_t between;  // octets the controller sends after each read
    } const cases[] = {{512, 0}, {256, 0}, {1000, 0}, {100, 0}, {320, 1}, {256, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE("reads of " + std::to_string(c.read) + ", " + std::to_string(c.between) +
                     " octets between");
        Ends ends;
        TcpRelay relay({kController, kPort, kClient, kClientPort}, kIss, &ends);
        relay.Open(0);
        TcpSegment synAck = FromController(kSyn | kAck, kPeer, kIss + 1, 8000);
        synAck.mss = 1460;
        relay.FromController(synAck, 0);
        uint32_t seq = kPeer + 1;
        const std::string fill(TcpRelay::kWindow, 'a');
        relay.FromController(FromController(kAck, seq, kIss + 1, 8000, fill), 0);
        seq += uint32_t(fill.size());
        ASSERT_EQ(ends.sent.back().window, 0);
        uint64_t read = 0;
        uint64_t unread = TcpRelay::kWindow;
        for (size_t i = 1; read + c.read <= TcpRelay::kWindow / 2; ++i) {
            ends.sent.clear();
            read += c.read;
            unread -= c.read;
            relay.ClientRead(read, 0);
            ASSERT_EQ(ends.sent.size(), 1u) << "read " << i;
            EXPECT_EQ(ends.sent.back().window, TcpRelay::kWindow - unread) << "read " << i;
            if (c.between != 0) {
                const std::string few(c.between, 'b');
                relay.FromController(FromController(kAck, seq, kIss + 1, 8000, few), 0);
                seq += uint32_t(few.size());
                unread += c.between;
            }
        }
    }
}

TEST_F(Relay, ASynAgainIsAcknowledgedAgain) {
    relay_.FromController(FromController(kSyn | kAck, kPeer, kIss + 1, 8000), now_);
    ASSERT_EQ(ends_.sent.size(), 1u);
    EXPECT_EQ(Last().flags, kAck);
    EXPECT_EQ(Last().ack, kPeer + 1);
}

}  // namespace
}  // namespace tcp_relay_test
