// The RDI radio mode of a PMPP link on the stepped clock, with a radio written from the record
// tables on the link's memory pipe: transfer headers and their acknowledgement, the three IP
// header forms, messages joined from several transfers, responses cut into fragments with their
// UDP checksums, acknowledgements, aborts, the time-out of every state, retransmission, the
// limits of the buffers, and a pushed trap's addressing.
#include "comm/links/rdi_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "comm/links/tests/pmpp_fixture.h"
#include "comm/links/tests/rdi_radio.h"
#include "ntcip/snmp_trap.h"

namespace rdi_link_test {
namespace {

namespace {

using rdi_test::Ack;
using rdi_test::Bytes;
using rdi_test::Concat;
using rdi_test::Counted;
using rdi_test::IpHeader;
using rdi_test::kAbort;
using rdi_test::kCentral;
using rdi_test::kLogicalId;
using rdi_test::kStation;
using rdi_test::TransferHeader;
using testing_support::Captured;

constexpr uint32_t kCentralAddress = 0x0A000202;
constexpr uint32_t kStationLid = 4021;

Bytes Get(uint32_t id = 77) {
    return pmpp_test::GetRequest(pmpp_test::kSysDescr, id);
}

struct Response {
    std::vector<rdi_test::StationHeader> headers;
    std::vector<rdi_test::Fragment> fragments;
    Bytes message;
};

class RdiTest : public pmpp_test::PmppTest {
public:
    // One station on pipe 0 in the radio mode: ACK2 time-out ack2 ms, retries.
    void StartRadio(uint32_t ack2 = 0, uint32_t retries = 2) {
        Start(1, 1);
        Link().rdiMode = 1;
        rdi_set_parameters(&Link(), ack2, retries, kCentralAddress, kStationLid);
    }
    void Reboot(uint32_t ack2 = 0, uint32_t retries = 2) {
        pmpp_test::PmppTest::Reboot();
        StartRadio(ack2, retries);
    }

    // The radio sends octets; what the station sent back meanwhile.
    Bytes Radio(const Bytes& octets) {
        Feed(0, octets);
        return Sent();
    }
    // Lets ticks pass; what the station sent meanwhile.
    Bytes Wait(ULONG ticks) {
        Advance(ticks);
        return Sent();
    }

    // One transfer: header, ACK0, the counted octets. What the station sent after them (ACK1
    // and, for a whole request, the response's first transfer header).
    Bytes Transfer(const Bytes& counted) {
        EXPECT_EQ(Radio(TransferHeader(uint32_t(counted.size()))), Ack(0));
        return Radio(counted);
    }

    // Plays the radio through a response whose first transfer header is `pending`: ACK0 for
    // each fragment, ACK1 and ACK2 after it.
    Response Collect(Bytes pending) {
        Response r;
        while (!pending.empty()) {
            const auto header = rdi_test::ParseStationHeader(pending);
            if (!header || pending.size() != 16) {
                ADD_FAILURE() << "not a transfer header alone: " << pending.size() << " octets";
                break;
            }
            r.headers.push_back(*header);
            const Bytes octets = Radio(Ack(0));
            EXPECT_EQ(octets.size(), header->size);
            const auto fragment = rdi_test::ParseFragment(octets);
            if (!fragment) {
                ADD_FAILURE() << "not a fragment";
                break;
            }
            r.fragments.push_back(*fragment);
            r.message = Concat(r.message, fragment->payload);
            EXPECT_TRUE(Radio(Ack(1)).empty());
            pending = Radio(Ack(2));
        }
        return r;
    }

    // A GET in one form-2 transfer, answered: the response collected.
    Response Ask(uint32_t id = 77, const IpHeader& header = {}) {
        const Bytes after = Transfer(Counted(header, Get(id)));
        EXPECT_EQ(Bytes(after.begin(), after.begin() + std::min<long>(4, long(after.size()))),
                  Ack(1));
        return Collect(after.size() > 4 ? Bytes(after.begin() + 4, after.end()) : Bytes{});
    }

    // Sends a message as a pushed trap does, with the trap sender's addressing.
    Bytes Push(const Bytes& message) {
        uint8_t fields[kTrapRadioFieldsSize];
        snmp_trap_radio_fields(fields, kCentral.data(), 162, kStationLid);
        int sent = -1;
        InThread([&] {
            rdi_set_trap_addressing(&Link(), fields);
            sent = rdi_packet_send(&Link(), message.data(), uint32_t(message.size()));
        });
        EXPECT_EQ(sent, 1);
        return Sent();
    }
};

uint32_t AnsweredId(const Response& r) {
    auto decoded = snmp_test::Decode(r.message);
    if (!decoded || decoded->pdu->type != kSnmpGetResponse) {
        return 0;
    }
    EXPECT_EQ(snmp_test::Text(decoded->pdu->varbinds[0]), snmp_test::kSysDescrText);
    return decoded->pdu->request.request_id;
}

Bytes Pattern(size_t n) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) {
        out[i] = uint8_t(i * 7 + i / 251);
    }
    return out;
}

TEST_F(RdiTest, TransferHeadersAreAcknowledgedByLengthAndCount) {
    struct Case {
        const char* what;
        Bytes header;
        bool acknowledged;
    };
    Bytes shortHeader = TransferHeader(12, "0402");
    Bytes longHeader = TransferHeader(12, "040211");
    Bytes letter = TransferHeader(12);
    letter[12] = 'A';
    const Case cases[] = {
        {"count 0512", TransferHeader(512), true}, {"count 0513", TransferHeader(513), false},
        {"count 0000", TransferHeader(0), true},   {"15 octets", shortHeader, false},
        {"17 octets", longHeader, false},          {"a letter in the count", letter, false},
    };
    StartRadio();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes ack0 = {0x06, 0x30, 0x0A, 0x0D};
        EXPECT_EQ(Radio(c.header), c.acknowledged ? ack0 : Bytes{});
        EXPECT_TRUE(Wait(30).empty()) << "the transfer times out without a word";
    }
    // The station still answers.
    EXPECT_EQ(AnsweredId(Ask(5)), 5u);
}

TEST_F(RdiTest, RequestsInEachIpHeaderFormAreAnswered) {
    struct Case {
        const char* what;
        IpHeader header;
        bool identified;  // the form carries an identification to echo
    };
    IpHeader form1;
    form1.form = 1;
    IpHeader form0;
    form0.form = 0;
    form0.identification = 0x0BEE;
    IpHeader form2;
    form2.identification = 0x4242;
    form2.echoed = 0x99;
    const Case cases[] = {
        {"form 2 (15 octets)", form2, true},
        {"form 1 (11 octets, second octet 0x0B)", form1, false},
        // The destination of a 10-octet header is the one of the last longer header.
        {"form 0 (10 octets) after a longer one", form0, true},
    };
    StartRadio();
    uint32_t id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Response r = Ask(++id, c.header);
        EXPECT_EQ(AnsweredId(r), id);
        ASSERT_EQ(r.fragments.size(), 1u);
        const rdi_test::Fragment& f = r.fragments[0];
        EXPECT_EQ(r.headers[0].lid, kLogicalId);
        EXPECT_EQ(r.headers[0].size, r.message.size() + 23);
        EXPECT_EQ(f.source, kStation);
        EXPECT_EQ(f.destination, kCentral);
        EXPECT_EQ(f.echoed, c.header.echoed);
        if (c.identified) {
            EXPECT_EQ(f.identification, c.header.identification);
        }
        EXPECT_FALSE(f.more);
        EXPECT_EQ(f.number, 0u);
        EXPECT_EQ(f.sourcePort, 161u);
        EXPECT_EQ(f.destinationPort, 5000u);
        EXPECT_TRUE(f.checksumGood);
    }
    EXPECT_EQ(Link().counters.framesReceived, 3u);
    EXPECT_EQ(Link().counters.framesSent, 3u);
}

TEST_F(RdiTest, HeadersNotForTheStationAreIgnoredToTheNextTransfer) {
    struct Case {
        const char* what;
        IpHeader header;
    };
    IpHeader other;
    other.destination = {10, 0, 2, 16};
    IpHeader first0;  // a 10-octet header before any longer one: no destination kept
    first0.form = 0;
    const Case cases[] = {{"another destination", other}, {"form 0 with nothing kept", first0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reboot();
        EXPECT_TRUE(Transfer(Counted(c.header, Get())).empty()) << "no ACK1, no response";
        EXPECT_EQ(Link().counters.framesReceived, 0u);
        Advance(30);  // an EOT in the ignored rest may have begun a transfer header
        EXPECT_EQ(AnsweredId(Ask(9)), 9u);
    }
}

TEST_F(RdiTest, AMessageSplitOverTransfersIsJoinedAndAnsweredOnce) {
    StartRadio();
    const Bytes get = Get(31);
    const size_t half = get.size() / 2;
    IpHeader first;
    first.more = true;
    IpHeader second;
    second.form = 0;
    second.fragment = 1;
    // Only the first transfer carries the UDP header's data length of the whole; each transfer
    // has its own UDP header.
    EXPECT_EQ(Transfer(Counted(first, Bytes(get.begin(), get.begin() + long(half)))), Ack(1));
    const Bytes after = Transfer(Counted(second, Bytes(get.begin() + long(half), get.end())));
    ASSERT_GT(after.size(), 4u);
    EXPECT_EQ(Bytes(after.begin(), after.begin() + 4), Ack(1));
    EXPECT_EQ(AnsweredId(Collect(Bytes(after.begin() + 4, after.end()))), 31u);
    EXPECT_EQ(Link().counters.framesReceived, 1u);
}

TEST_F(RdiTest, ResponsesAreCutIntoFragmentsOf488Octets) {
    struct Case {
        size_t length;
        std::vector<size_t> payloads;
    };
    const Case cases[] = {
        {0, {0}},
        {100, {100}},
        {488, {488}},
        {489, {488, 1}},
        {976, {488, 488}},
        {1000, {488, 488, 24}},
        {1952, {488, 488, 488, 488}},  // the most the transmit buffer takes
    };
    StartRadio();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const Bytes message = Pattern(c.length);
        const Response r = Collect(Push(message));
        ASSERT_EQ(r.fragments.size(), c.payloads.size());
        for (size_t k = 0; k < r.fragments.size(); ++k) {
            const rdi_test::Fragment& f = r.fragments[k];
            EXPECT_EQ(f.payload.size(), c.payloads[k]);
            EXPECT_EQ(r.headers[k].size, c.payloads[k] + 23);
            EXPECT_EQ(r.headers[k].lid, "04021");
            EXPECT_EQ(f.number, k);
            EXPECT_EQ(f.more, k + 1 < c.payloads.size());
            EXPECT_EQ(f.udpLength, c.payloads[k] + 8);
            EXPECT_TRUE(f.checksumGood) << "fragment " << k;
        }
        EXPECT_EQ(r.message, message);
    }
    // The 100-octet response's transfer header, octet for octet.
    const Bytes header = Push(Pattern(100));
    EXPECT_EQ(header, (Bytes{0x04, '1', '1', '0', '0', '2', '0', '4', '0', '2', '1', '0', '1', '2',
                             '3', 0x0D}));
    Collect(header);
}

TEST_F(RdiTest, AResponseTooLongForTheTransmitBufferIsDropped) {
    StartRadio();
    const Bytes message = Pattern(1953);
    int sent = -1;
    InThread([&] { sent = rdi_packet_send(&Link(), message.data(), uint32_t(message.size())); });
    EXPECT_EQ(sent, 0);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Link().rdi.responsesDropped, 1u);
    EXPECT_TRUE(rdi_idle(&Link()));
    EXPECT_EQ(AnsweredId(Ask(3)), 3u);
}

TEST_F(RdiTest, APushedTrapLeavesWithTheConfiguredAddressing) {
    StartRadio();
    EXPECT_EQ(AnsweredId(Ask(4)), 4u);  // a request from another port and logical id before it
    const Response r = Collect(Push(Pattern(60)));
    ASSERT_EQ(r.fragments.size(), 1u);
    EXPECT_EQ(r.headers[0].lid, "04021");
    EXPECT_EQ(r.fragments[0].destination, kCentral);
    EXPECT_EQ(r.fragments[0].source, kStation);
    EXPECT_EQ(r.fragments[0].sourcePort, 161u);
    EXPECT_EQ(r.fragments[0].destinationPort, 162u);
    EXPECT_EQ(r.fragments[0].echoed, 17u);
    EXPECT_TRUE(r.fragments[0].checksumGood);
}

// Where the radio leaves the exchange, and after how many ticks the station sends its transfer
// header again: each state's period plus the timer's 2 ticks.
TEST_F(RdiTest, EveryWaitingStateTimesOutAfterItsPeriod) {
    struct Case {
        const char* what;
        Bytes fed;  // after the station's first transfer header
        uint32_t ack2;
        ULONG ticks;
    };
    const Bytes ack0 = Ack(0);
    const Bytes both = Concat(Ack(0), Ack(1));
    const Case cases[] = {
        {"waiting for ACK0", {}, 0, 52},
        {"ACK0 begun", {0x06}, 0, 22},
        {"ACK0 digit", {0x06, '0'}, 0, 22},
        {"ACK0 LF", {0x06, '0', 0x0A}, 0, 22},
        {"waiting for ACK1", ack0, 0, 102},
        {"ACK1 begun", Concat(ack0, {0x06}), 0, 22},
        {"ACK1 digit", Concat(ack0, {0x06, '1'}), 0, 22},
        {"ACK1 LF", Concat(ack0, {0x06, '1', 0x0A}), 0, 22},
        {"waiting for ACK2, setting 0", both, 0, 4502},
        {"waiting for ACK2, 2000 ms", both, 2000, 202},
        {"ACK2 begun", Concat(both, {0x06}), 0, 22},
        {"ACK2 digit", Concat(both, {0x06, '2'}), 0, 22},
        {"ACK2 LF", Concat(both, {0x06, '2', 0x0A}), 0, 22},
        {"abort begun", Concat(ack0, {0x06, 'A'}), 0, 22},
        {"abort LF", Concat(ack0, {0x06, 'A', 0x0A}), 0, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reboot(c.ack2);
        const Bytes header = Push(Pattern(40));
        ASSERT_TRUE(rdi_test::ParseStationHeader(header));
        Radio(c.fed);
        EXPECT_TRUE(Wait(c.ticks - 1).empty());
        EXPECT_EQ(Wait(1), header) << "the transfer header again";
        EXPECT_EQ(Link().rdi.retryCount, 1u);
    }
}

// A transfer the radio leaves unfinished is forgotten after 22 ticks of silence; before that the
// rest still completes it.
TEST_F(RdiTest, AnUnfinishedTransferIsForgottenAfterItsPeriod) {
    const Bytes counted = Counted({}, Get(12));
    const Bytes whole = Concat(TransferHeader(uint32_t(counted.size())), counted);
    struct Case {
        const char* what;
        size_t cut;  // octets before the pause
    };
    const Case cases[] = {
        {"in the transfer header", 7},
        {"after the transfer header", 16},
        {"in the IP header", 20},
        {"in the UDP header", 16 + 15 + 3},
        {"in the payload", 16 + 15 + 8 + 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const ULONG pause : {21ul, 22ul}) {
            Reboot();
            Radio(Bytes(whole.begin(), whole.begin() + long(c.cut)));
            Advance(pause);
            const Bytes out =
                Concat(Sent(), Radio(Bytes(whole.begin() + long(c.cut), whole.end())));
            const Bytes ack1 = Ack(1);
            const bool answered =
                std::search(out.begin(), out.end(), ack1.begin(), ack1.end()) != out.end();
            EXPECT_EQ(answered, pause == 21) << "pause " << pause;
        }
    }
}

TEST_F(RdiTest, AbortsAndLostAcknowledgementsAreRetriedThenGivenUp) {
    // An abort while the station waits for ACK1 sends the transfer header again at once.
    StartRadio();
    Bytes header = Push(Pattern(30));
    const Bytes fragment = Radio(Ack(0));
    EXPECT_EQ(Radio(kAbort), header);
    EXPECT_EQ(Link().rdi.retryCount, 1u);
    EXPECT_EQ(Radio(Ack(0)), fragment) << "the same fragment again";
    EXPECT_TRUE(Radio(Ack(1)).empty());
    EXPECT_TRUE(Radio(Ack(2)).empty());
    EXPECT_TRUE(rdi_idle(&Link()));

    // With retries 0 the response is given up at the abort.
    Reboot(0, 0);
    header = Push(Pattern(30));
    Radio(Ack(0));
    EXPECT_TRUE(Radio(kAbort).empty());
    EXPECT_TRUE(rdi_idle(&Link()));

    // A radio that never answers gets the header retries + 1 times, then nothing more.
    Reboot(0, 2);
    header = Push(Pattern(30));
    EXPECT_EQ(Wait(52), header);
    EXPECT_EQ(Wait(52), header);
    EXPECT_TRUE(Wait(52).empty());
    EXPECT_TRUE(rdi_idle(&Link()));
    EXPECT_TRUE(Wait(5000).empty());
    EXPECT_NE(Captured().find("RDI Timout, retries = 2 of 2\r\n"), std::string::npos);
}

TEST_F(RdiTest, ALostAck0OfALaterFragmentResendsThatFragment) {
    StartRadio();
    const Bytes message = Pattern(700);
    Bytes header = Push(message);
    const Bytes first = Radio(Ack(0));
    Radio(Ack(1));
    header = Radio(Ack(2));
    ASSERT_EQ(rdi_test::ParseStationHeader(header)->size, 700u - 488 + 23);
    EXPECT_EQ(Wait(52), header) << "ACK0 lost: the second header again";
    const auto second = rdi_test::ParseFragment(Radio(Ack(0)));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->number, 1u);
    EXPECT_EQ(second->payload, Bytes(message.begin() + 488, message.end()));
    EXPECT_TRUE(second->checksumGood);
    EXPECT_NE(rdi_test::ParseFragment(first)->payload, second->payload);
}

TEST_F(RdiTest, ANewTransferFromTheRadioAbandonsASendInProgress) {
    StartRadio();
    Push(Pattern(30));
    EXPECT_EQ(AnsweredId(Ask(44)), 44u);
    EXPECT_TRUE(Wait(6000).empty()) << "the abandoned response is not taken up again";
}

// Transfers that pass a buffer's limit are abandoned and their octets counted as dropped; the
// station answers the next request.
TEST_F(RdiTest, TransfersPastALimitAreAbandoned) {
    struct Case {
        const char* what;
        std::function<void(RdiTest&)> radio;
    };
    IpHeader more;
    more.more = true;
    const Case cases[] = {
        {"a transfer header without its CR",
         [](RdiTest& t) { EXPECT_TRUE(t.Radio(Concat({0x04}, Bytes(40, 'x'))).empty()); }},
        {"a count smaller than the headers",
         [](RdiTest& t) {
             EXPECT_EQ(t.Radio(TransferHeader(10)), Ack(0));
             EXPECT_TRUE(t.Radio(Counted({}, Bytes(40, 0x30))).empty());
         }},
        {"a message longer than a frame",
         [more](RdiTest& t) {
             for (uint16_t k = 0; k < 5; ++k) {
                 IpHeader h = more;
                 h.fragment = k;
                 t.Transfer(Counted(h, Bytes(480, 0x30)));
             }
         }},
        {"a later fragment without its first",
         [](RdiTest& t) {
             IpHeader h;
             h.fragment = 1;
             EXPECT_TRUE(t.Transfer(Counted(h, Bytes(40, 0x30))).empty());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reboot();
        c.radio(*this);
        Sent();
        Advance(30);
        EXPECT_EQ(Link().rdi.transfersAbandoned, 1u);
        EXPECT_GT(Link().counters.bytesDropped, 0u);
        EXPECT_EQ(Link().counters.framesReceived, 0u);
        EXPECT_EQ(AnsweredId(Ask(8)), 8u);
    }
}

}  // namespace

}  // namespace
}  // namespace rdi_link_test
