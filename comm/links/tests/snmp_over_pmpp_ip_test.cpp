// IP over a PMPP link: UDP requests in 0x21 frames (one packet to a frame) answered to the
// sender, a response above the MTU in fragments that join, IP lengths out of range or beyond their
// frame and other header faults dropped without swallowing the next packet and counted in MIB-II's
// ip group, and TCP connections on port 161 accepted, closed and accepted again, between two links
// wired to each other; an answer its connection has no room for waits while the client reads,
// however long after the first one held, and ends the connection once the client has taken
// nothing for the stuck time.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "comm/links/tests/ip_packets.h"
#include "comm/links/tests/link_tcp_client.h"
#include "comm/links/tests/pmpp_fixture.h"
#include "comm/tcp/served_connection.h"
#include "ntcip/tests/snmp_request_builder.h"
#include "platform/net/stack_core.h"

namespace snmp_over_pmpp_ip_test {
namespace {

namespace {

using ip_test::Datagram;
using ip_test::ParseUdp;
using ip_test::Put16;
using ip_test::Resummed;
using ip_test::UdpPacket;
using pmpp_test::Bytes;
using pmpp_test::Concat;
using pmpp_test::Framed;
using pmpp_test::Unframe;

constexpr uint32_t kOwn = 0x0A00020F;   // 10.0.2.15, the agents' own address
constexpr uint32_t kPeer = 0x0A000909;  // 10.0.9.9
constexpr uint32_t kPoolBytes = 0x30000;
alignas(16) uint8_t g_poolMemory[kPoolBytes];
NX_PACKET_POOL g_pool;

using pmpp_test::kSysDescr;

Bytes IpFrame(const Bytes& octets) {
    return Framed(Concat({0x05, 0x13, 0x21}, octets));
}

class SnmpOverPmppIpTest : public pmpp_test::PmppTest {
protected:
    ~SnmpOverPmppIpTest() override {
        Shutdown();
        net::EndOfBoot();
    }

    // count agents with their dispatch threads and IP instances.
    void StartIp(unsigned count) {
        Start(count, 1, true, [](uint8_t*) {
            ASSERT_EQ(nx_packet_pool_create(&g_pool, "NetX", 1568, g_poolMemory, kPoolBytes),
                      NX_SUCCESS);
            PmppTransports().StartIp(&g_pool, 0);
        });
        kernel_->Advance(1);
    }

    // The datagrams in the 0x21 frames the link sent.
    std::vector<Datagram> SentDatagrams() {
        std::vector<Datagram> out;
        for (const Bytes& frame : Unframe(Sent())) {
            if (frame.size() > 3 && frame[0] == 0x05 && frame[1] == 0x13 && frame[2] == 0x21) {
                if (auto d = ParseUdp(Bytes(frame.begin() + 3, frame.end()))) {
                    out.push_back(*d);
                }
            }
        }
        return out;
    }
};

TEST_F(SnmpOverPmppIpTest, UdpRequestsAreAnsweredToTheSender) {
    StartIp(1);
    ASSERT_NE(PmppTransports().Ip(&interfaces_[0].agent), nullptr);
    const Bytes get = pmpp_test::GetRequest(kSysDescr, 9);
    const Bytes packet = UdpPacket(kPeer, 40123, kOwn, 161, get);
    struct Case {
        const char* what;
        std::vector<size_t> cuts;  // where the packet is split over frames
        size_t answers;
    };
    // Each frame holds one packet: the pieces of one split over frames are dropped one by one.
    const Case cases[] = {
        {"two frames", {30}, 0}, {"three frames", {2, 25}, 0}, {"one frame", {}, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t dropped = Link().ipReceive.dropped;
        size_t from = 0;
        for (size_t i = 0; i <= c.cuts.size(); ++i) {
            const size_t to = i < c.cuts.size() ? c.cuts[i] : packet.size();
            Feed(0, IpFrame(Bytes(packet.begin() + long(from), packet.begin() + long(to))));
            from = to;
        }
        kernel_->Advance(2);
        const auto datagrams = SentDatagrams();
        ASSERT_EQ(datagrams.size(), c.answers);
        EXPECT_EQ(Link().ipReceive.dropped - dropped, c.answers == 0 ? c.cuts.size() + 1 : 0);
        if (c.answers == 0) {
            continue;
        }
        EXPECT_EQ(datagrams[0].destination, kPeer);
        EXPECT_EQ(datagrams[0].port, 40123);
        EXPECT_EQ(datagrams[0].source, kOwn);
        EXPECT_EQ(datagrams[0].sourcePort, 161);
        auto response = snmp_test::Decode(datagrams[0].payload);
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(snmp_test::Text(response->pdu->varbinds[0]), snmp_test::kSysDescrText);
    }
    EXPECT_EQ(Link().ipFramesSent, 1u);
}

TEST_F(SnmpOverPmppIpTest, IpLengthsOutOfRangeAreDroppedAlone) {
    StartIp(1);
    const Bytes get = pmpp_test::GetRequest(kSysDescr, 9);
    const Bytes good = UdpPacket(kPeer, 40123, kOwn, 161, get);
    // Out of range, or beyond the frame: a length that claims the next frames too.
    const uint16_t beyond = uint16_t(good.size() + 1);
    for (uint16_t total : {0, 3, 19, 1501, 32767, 65535, int(beyond), 1500}) {
        SCOPED_TRACE(total);
        const uint32_t dropped = Link().ipReceive.dropped;
        const uint32_t headerErrors = g_DataBase.Get(dbo::ipInHdrErrors);
        Bytes bad = good;
        Put16(bad, 2, total);
        Feed(0, IpFrame(bad));
        Feed(0, IpFrame(good));
        kernel_->Advance(2);
        EXPECT_EQ(SentDatagrams().size(), 1u);
        EXPECT_EQ(Link().ipReceive.dropped, dropped + 1);
        EXPECT_EQ(g_DataBase.Get(dbo::ipInHdrErrors), headerErrors + 1) << "MIB-II's count";
    }
}

// Every packet of a 0x21 frame counts in ipInReceives; one whose header is bad counts once more,
// in ipInHdrErrors, and is dropped alone; one with no instance to take it counts in ipInDiscards.
TEST_F(SnmpOverPmppIpTest, ReceivedPacketsCountWhereMibIiCountsThem) {
    StartIp(1);
    const Bytes good = UdpPacket(kPeer, 40123, kOwn, 161, pmpp_test::GetRequest(kSysDescr, 9));
    const auto with = [&good](size_t at, uint8_t value) {
        Bytes p = good;
        p[at] = value;
        return p;
    };
    struct Case {
        const char* what;
        Bytes packet;
        bool instance;  // handed to the link's instance, else to none
        uint32_t headerErrors, discards;
    };
    Bytes noChecksum = with(10, 0);
    noChecksum[11] = 0;  // left out, as UDP may
    Bytes shortHeader = Resummed(with(0, 0x46));
    shortHeader.resize(20);
    Put16(shortHeader, 2, 20);  // a 24-octet header in a 20-octet packet
    const Case cases[] = {
        {"sound", good, true, 0, 0},
        {"bad header checksum", with(11, uint8_t(good[11] ^ 0x01)), true, 1, 0},
        {"checksum of zero", noChecksum, true, 1, 0},
        {"header cut short", Bytes(good.begin(), good.begin() + 19), true, 1, 0},
        {"empty frame", {}, true, 1, 0},
        {"version 6", Resummed(with(0, 0x65)), true, 1, 0},
        {"header length 16", Resummed(with(0, 0x44)), true, 1, 0},
        {"header longer than the packet", shortHeader, true, 1, 0},
        {"length beyond the frame", Resummed(with(3, uint8_t(good[3] + 1))), true, 1, 0},
        {"time to live 0 (a host takes it)", Resummed(with(8, 0)), true, 0, 0},
        {"no instance", good, false, 0, 1},
    };
    const auto count = [] {
        return std::array<uint32_t, 3>{g_DataBase.Get(dbo::ipInReceives),
                                       g_DataBase.Get(dbo::ipInHdrErrors),
                                       g_DataBase.Get(dbo::ipInDiscards)};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = count();
        SentDatagrams();  // forgets what went before
        if (c.instance) {
            Feed(0, IpFrame(c.packet));
        } else {
            InThread([&c] {
                static LinkIpReceive receive;
                LinkIpPacketReceive(&receive, nullptr, c.packet.data(), uint32_t(c.packet.size()),
                                    uint32_t(c.packet.size()));
            });
        }
        Feed(0, IpFrame(good));  // the next request
        kernel_->Advance(2);
        const auto after = count();
        EXPECT_EQ(after[0] - before[0], 2u) << "ipInReceives";
        EXPECT_EQ(after[1] - before[1], c.headerErrors) << "ipInHdrErrors";
        EXPECT_EQ(after[2] - before[2], c.discards) << "ipInDiscards";
        const bool taken = c.headerErrors == 0 && c.discards == 0;
        EXPECT_EQ(SentDatagrams().size(), taken ? 2u : 1u) << "answers";
    }
}

TEST_F(SnmpOverPmppIpTest, AResponseAboveTheMtuGoesInFragmentsThatJoin) {
    // Ten varbinds of a 250-octet text: a response of about 2,700 octets.
    const std::string text(250, 'd');
    g_DataBase.SetText(dbo::sysDescr, text.data(), uint32_t(text.size()), kDbReplayFlags);
    StartIp(1);
    const std::vector<snmp_test::Varbind> many(10, snmp_test::Varbind{kSysDescr, kSnmpNull, 0, {}});
    const Bytes get = snmp_test::Request(0, snmp_test::kAdmin, kSnmpGetRequest, many, 62);
    Feed(0, IpFrame(UdpPacket(kPeer, 40123, kOwn, 161, get)));
    kernel_->Advance(5);
    std::vector<Bytes> fragments;
    for (const Bytes& frame : Unframe(Sent())) {
        ASSERT_GT(frame.size(), 3u);
        EXPECT_EQ(frame[2], 0x21);
        fragments.emplace_back(frame.begin() + 3, frame.end());
    }
    EXPECT_EQ(fragments.size(), 2u);
    const auto joined = ip_test::Join(fragments);
    ASSERT_TRUE(joined.has_value());
    const auto datagram = ParseUdp(*joined);
    ASSERT_TRUE(datagram.has_value());
    EXPECT_EQ(datagram->destination, kPeer);
    EXPECT_GT(datagram->payload.size(), 2500u);
    auto response = snmp_test::Decode(datagram->payload);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->pdu->request.request_id, 62u);
    ASSERT_EQ(response->pdu->count, 10);
    EXPECT_EQ(snmp_test::Text(response->pdu->varbinds[9]), text);
}

// The client side of the TCP test, on the second link's instance: the segments it sends once
// connected, and the responses it got back.
struct Client {
    NX_TCP_SOCKET socket{};
    UINT connect = 0xFF;
    std::vector<Bytes> segments;
    size_t expected = 0;
    std::vector<Bytes> responses;
};
Client g_client;

using link_tcp_test::Messages;

TEST_F(SnmpOverPmppIpTest, TcpConnectionsAreAcceptedClosedAndAcceptedAgain) {
    StartIp(2);
    // The second link hears the first and answers for the same station.
    CrossWire();
    NX_IP* server = PmppTransports().Ip(&interfaces_[0].agent);
    NX_IP* client = PmppTransports().Ip(&interfaces_[1].agent);
    ASSERT_NE(server, nullptr);
    ASSERT_NE(client, nullptr);
    InThread([client] { nx_ip_address_set(client, kPeer, 0xFFFF0000); });
    const Bytes get = pmpp_test::GetRequest(kSysDescr, 4);
    const Bytes second = pmpp_test::GetRequest(kSysDescr, 5);
    // A stream its client closes in the middle of a message counts as undecodable, as the
    // message cut short would in a datagram.
    struct Round {
        const char* what;
        std::vector<Bytes> segments;
        size_t expected;
        uint32_t cutShort;  // snmpInASNParseErrs once the client has closed
    };
    const Round rounds[] = {
        {"one message", {get}, 1, 0},
        {"a message split, the next behind it",
         {Bytes(get.begin(), get.begin() + 10), Concat(Bytes(get.begin() + 10, get.end()), second)},
         2,
         0},
        {"a message, then the start of the next",
         {Concat(get, Bytes(second.begin(), second.begin() + 10))},
         1,
         1},
    };
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.what);
        const uint32_t parseErrors = g_DataBase.Get(dbo::snmpInASNParseErrs);
        g_client = Client{};
        g_client.segments = round.segments;
        g_client.expected = round.expected;
        StartInThread([client, server] {
            nx_tcp_socket_create(client, &g_client.socket, "client", 0, NX_FRAGMENT_OKAY,
                                 NX_IP_TIME_TO_LIVE, 4096, nullptr, nullptr);
            nx_tcp_client_socket_bind(&g_client.socket, NX_ANY_PORT, TX_NO_WAIT);
            g_client.connect =
                nx_tcp_client_socket_connect(&g_client.socket, server->nx_ip_address, 161, 300);
            if (g_client.connect != NX_SUCCESS) {
                return;
            }
            for (const Bytes& segment : g_client.segments) {
                NX_PACKET* packet = nullptr;
                nx_packet_allocate(&g_pool, &packet, NX_TCP_PACKET, TX_WAIT_FOREVER);
                nx_packet_data_append(packet, segment.data(), ULONG(segment.size()), &g_pool,
                                      TX_WAIT_FOREVER);
                nx_tcp_socket_send(&g_client.socket, packet, 300);
                tx_thread_sleep(2);
            }
            Bytes stream;
            NX_PACKET* reply = nullptr;
            while (Messages(stream).size() < g_client.expected &&
                   nx_tcp_socket_receive(&g_client.socket, &reply, 300) == NX_SUCCESS) {
                stream.insert(stream.end(), reply->nx_packet_prepend_ptr,
                              reply->nx_packet_prepend_ptr + reply->nx_packet_length);
                nx_packet_release(reply);
            }
            g_client.responses = Messages(stream);
        });
        for (int i = 0; i < 300 && g_client.responses.size() < round.expected; ++i) {
            kernel_->Advance(1);
        }
        EXPECT_EQ(g_client.connect, NX_SUCCESS);
        EXPECT_EQ(PmppTransports().TcpConnected(&interfaces_[0].agent), 1u);
        ASSERT_EQ(g_client.responses.size(), round.expected);
        for (size_t i = 0; i < round.expected; ++i) {
            auto response = snmp_test::Decode(g_client.responses[i]);
            ASSERT_TRUE(response.has_value());
            EXPECT_EQ(response->pdu->request.request_id, 4u + i);
            EXPECT_EQ(snmp_test::Text(response->pdu->varbinds[0]), snmp_test::kSysDescrText);
        }

        // The client closes: the server side drops the connection and listens again.
        InThread([] {
            nx_tcp_socket_disconnect(&g_client.socket, 100);
            nx_tcp_client_socket_unbind(&g_client.socket);
            nx_tcp_socket_delete(&g_client.socket);
        });
        for (int i = 0; i < 200 && PmppTransports().TcpConnected(&interfaces_[0].agent) != 0; ++i) {
            kernel_->Advance(1);
        }
        EXPECT_EQ(PmppTransports().TcpConnected(&interfaces_[0].agent), 0u);
        EXPECT_EQ(g_DataBase.Get(dbo::snmpInASNParseErrs) - parseErrors, round.cutShort);
        kernel_->Advance(60);
    }
}

// A client on the second link's instance that pipelines requests whose answers are many times
// what the two ends hold, and reads a packet of them every readEvery ticks once told to.
struct Pipeliner {
    NX_TCP_SOCKET socket{};
    UINT connect = 0xFF;
    ULONG readEvery = 0;  // 0: it never reads
    bool reading = false;
    bool cut = false;  // a read found the connection gone
    Bytes stream;      // what it read
};
Pipeliner g_pipeliner;

constexpr uint32_t kPipelined = 250;
constexpr uint32_t kFirstId = 1000;

// A GET of sysDescr twelve times: with a 200-octet sysDescr, an answer of about 2.6 KB.
Bytes LargeAnswerRequest(uint32_t id) {
    return link_tcp_test::SysDescrGet(id, 12);
}

void Pipeline(NX_IP* client, NX_IP* server) {
    Pipeliner& p = g_pipeliner;
    nx_tcp_socket_create(client, &p.socket, "pipeliner", 0, NX_FRAGMENT_OKAY, NX_IP_TIME_TO_LIVE,
                         4096, nullptr, nullptr);
    nx_tcp_client_socket_bind(&p.socket, NX_ANY_PORT, TX_NO_WAIT);
    p.connect = nx_tcp_client_socket_connect(&p.socket, server->nx_ip_address, 161, 300);
    if (p.connect != NX_SUCCESS) {
        return;
    }
    Bytes requests;
    for (uint32_t i = 0; i < kPipelined; ++i) {
        requests = Concat(requests, LargeAnswerRequest(kFirstId + i));
    }
    for (size_t at = 0; at < requests.size(); at += 1400) {
        const size_t n = std::min<size_t>(1400, requests.size() - at);
        NX_PACKET* packet = nullptr;
        nx_packet_allocate(&g_pool, &packet, NX_TCP_PACKET, TX_WAIT_FOREVER);
        nx_packet_data_append(packet, requests.data() + at, ULONG(n), &g_pool, TX_WAIT_FOREVER);
        if (nx_tcp_socket_send(&p.socket, packet, 300) != NX_SUCCESS) {
            nx_packet_release(packet);
            return;
        }
    }
    while (p.readEvery != 0 && !p.cut && Messages(p.stream).size() < kPipelined) {
        tx_thread_sleep(p.readEvery);
        NX_PACKET* packet = nullptr;
        const UINT status =
            p.reading ? nx_tcp_socket_receive(&p.socket, &packet, TX_NO_WAIT) : NX_NO_PACKET;
        if (status == NX_SUCCESS) {
            p.stream.insert(p.stream.end(), packet->nx_packet_prepend_ptr,
                            packet->nx_packet_prepend_ptr + packet->nx_packet_length);
            nx_packet_release(packet);
        }
        p.cut = status == NX_NOT_CONNECTED;
    }
}

// Answers are held, and the connection ends, by the class the Ethernet channels use: a client
// that keeps reading is served through many held answers, the last of them long after the stuck
// time from the first; one that reads nothing loses its connection once it has taken nothing for
// the stuck time, and the port accepts the next.
TEST_F(SnmpOverPmppIpTest, AHeldAnswerWaitsWhileItsClientReadsAndEndsWhenItTakesNothing) {
    StartIp(2);
    CrossWire();
    NX_IP* server = PmppTransports().Ip(&interfaces_[0].agent);
    NX_IP* client = PmppTransports().Ip(&interfaces_[1].agent);
    ASSERT_NE(server, nullptr);
    ASSERT_NE(client, nullptr);
    InThread([client] { nx_ip_address_set(client, kPeer, 0xFFFF0000); });
    const std::string descr(200, 'd');
    g_DataBase.SetText(dbo::sysDescr, descr.data(), uint32_t(descr.size()), kDbReplayFlags);
    const snmp_agent* agent = &interfaces_[0].agent;
    constexpr ULONG kStuck = ServedConnection::kStuckTicks;
    struct Round {
        const char* what;
        ULONG readEvery;
    };
    for (const Round& round : {Round{"a client that reads a packet every 0.2 s", 20},
                               Round{"a client that reads nothing", 0}}) {
        SCOPED_TRACE(round.what);
        g_pipeliner = Pipeliner{};
        g_pipeliner.readEvery = round.readEvery;
        const uint32_t before = g_DataBase.Get(dbo::snmpInPkts);
        StartInThread([client, server] { Pipeline(client, server); });
        // The first answer held: the agent takes no more requests.
        const uint32_t taken = StepWhileRequestsCome(before);
        ASSERT_EQ(g_pipeliner.connect, NX_SUCCESS);
        ASSERT_GT(taken, 0u);
        ASSERT_LT(taken, kPipelined / 2) << "no answer was held";
        ASSERT_EQ(PmppTransports().TcpConnected(agent), 1u);
        g_pipeliner.reading = true;

        if (round.readEvery != 0) {
            // Twice the stuck time from the first held answer, answers still held at its middle.
            ULONG cutAt = 0;
            uint32_t atStuckTime = 0;
            for (ULONG t = 0; t < 2 * kStuck && cutAt == 0; t += 50) {
                Advance(50);
                cutAt = PmppTransports().TcpConnected(agent) == 1 ? 0 : t + 50;
                if (t + 50 == kStuck + 200) {
                    atStuckTime = g_DataBase.Get(dbo::snmpInPkts) - before;
                }
            }
            EXPECT_EQ(cutAt, 0u) << "a client that reads was cut " << cutAt << " ticks after "
                                 << "its first held answer";
            EXPECT_GT(atStuckTime, taken) << "the reader was not served";
            EXPECT_LT(atStuckTime, kPipelined) << "no answer was held after the stuck time";
            for (ULONG t = 0; t < 4 * kStuck && !g_pipeliner.cut &&
                              Messages(g_pipeliner.stream).size() < kPipelined;
                 t += 50) {
                Advance(50);
            }
            EXPECT_FALSE(g_pipeliner.cut);
            const std::vector<Bytes> answers = Messages(g_pipeliner.stream);
            ASSERT_EQ(answers.size(), kPipelined) << "the reader did not get every answer";
            for (uint32_t i = 0; i < kPipelined; ++i) {
                auto answer = snmp_test::Decode(answers[i]);
                ASSERT_TRUE(answer.has_value()) << "answer " << i;
                ASSERT_EQ(answer->pdu->request.request_id, kFirstId + i) << "answer " << i;
            }
            EXPECT_GT(answers[0].size(), 2000u);
        } else {
            // Its last progress came as the first answer was held, up to 100 ticks ago.
            Advance(kStuck - 300);
            EXPECT_EQ(PmppTransports().TcpConnected(agent), 1u)
                << "a client cut before the stuck time";
            // Then it is cut. The stack's own timers (its last acknowledgement, the sweep that ends
            // the connection) run on the host's time and may come some steps later on a loaded
            // host; a client that kept its connection would outlast another whole stuck time.
            ULONG more = 0;
            while (PmppTransports().TcpConnected(agent) == 1 && more < kStuck) {
                Advance(10);
                more += 10;
            }
            EXPECT_EQ(PmppTransports().TcpConnected(agent), 0u)
                << "a client that takes nothing keeps its connection";
            EXPECT_EQ(g_DataBase.Get(dbo::snmpInPkts) - before, taken)
                << "requests taken while the answer waited";
        }
        InThread([] {
            nx_tcp_socket_disconnect(&g_pipeliner.socket, 100);
            nx_tcp_client_socket_unbind(&g_pipeliner.socket);
            nx_tcp_socket_delete(&g_pipeliner.socket);
        });
        for (int i = 0; i < 200 && PmppTransports().TcpConnected(agent) != 0; ++i) {
            Advance(1);
        }
        EXPECT_EQ(PmppTransports().TcpConnected(agent), 0u);
        Advance(60);
    }
}

}  // namespace

}  // namespace
}  // namespace snmp_over_pmpp_ip_test
