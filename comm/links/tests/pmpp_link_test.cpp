// PMPP frames in and out of the link with SNMP requests answered by the agent: addressing, polls,
// escapes, counters, the receive time-out, the limits of the ring and of a frame, and the worker
// serving links in turn.
#include <gtest/gtest.h>

#include <algorithm>

#include "comm/links/comm_led.h"
#include "comm/links/tests/pmpp_fixture.h"
#include "ntcip/tests/snmp_request_builder.h"

namespace pmpp_link_test {
namespace {

using pmpp_test::Address;
using pmpp_test::Bytes;
using pmpp_test::Concat;
using pmpp_test::Framed;
using pmpp_test::Unframe;
using testing_support::Captured;

using pmpp_test::kSysDescr;
// Written by the escape test with a SET and then read back with a GET, so its stored value has to
// survive both directions.
const std::vector<uint32_t> kSysContact = {1, 3, 6, 1, 2, 1, 1, 4, 0};

// A version-1 GET with the administrator community; the request id defaults to 77 unless a test
// needs to tell requests apart.
Bytes Get(const std::vector<uint32_t>& name, uint32_t id = 77) {
    return pmpp_test::GetRequest(name, id);
}

// Content of a frame carrying an SNMP message: address field, control, 0xC1, message.
Bytes SnmpContent(const Bytes& address, uint8_t control, const Bytes& message) {
    // Content before the FCS. Framed adds the FCS, the flags and the escapes. ResponseIn expects
    // the same 0xC1 octet after the control octet in a reply.
    Bytes content = address;
    content.push_back(control);
    content.push_back(0xC1);
    return Concat(content, message);
}

// The station's address field followed by 0x33 and 0xE7. The link answers it with a held reply or,
// with nothing held, with the empty frame of address and 0x13.
Bytes Poll(uint8_t station) {
    return Framed(Concat(Address(station), {0x33, 0xE7}));
}

// The SNMP response carried by a reply frame's content (after address, 0x13, 0xC1).
std::optional<snmp_test::Decoded> ResponseIn(const Bytes& content, size_t addressOctets = 1) {
    // Checks the length before indexing. The empty frame {0x05, 0x13} has size 2, which is below 1
    // + 2, so it gives nullopt rather than a decoded message.
    if (content.size() < addressOctets + 2 || content[addressOctets] != 0x13 ||
        content[addressOctets + 1] != 0xC1) {
        return std::nullopt;
    }
    // The SNMP message starts after the address field and the 0x13, 0xC1 pair. The cast to long is
    // for the iterator offset.
    return snmp_test::Decode(Bytes(content.begin() + long(addressOctets) + 2, content.end()));
}

class PmppLinkTest : public pmpp_test::PmppTest {};

// Station 31 encodes as 31<<2|1 = 0x7D, the escape octet, so its address is escaped both on the
// way in and out. Address(100) is {0x90, 0x03}: 400 truncated to a byte, then (100>>5)|1. The
// reply carries the request's address field back unchanged.
TEST_F(PmppLinkTest, RequestsAreAnsweredByAddressAndControl) {
    struct Case {
        const char* what;
        uint8_t station;
        Bytes address;
        uint8_t control;
        bool answered;
        Bytes replyAddress;
    };
    const Case cases[] = {
        {"own station", 1, {0x05}, 0x13, true, {0x05}},
        {"other station", 2, {0x05}, 0x13, false, {}},
        {"control 0x03", 1, {0x05}, 0x03, true, {0x05}},
        {"unknown control", 1, {0x05}, 0x55, false, {}},
        {"station 31, escaped address", 31, {0x7D}, 0x13, true, {0x7D}},
        {"two-octet address 100", 100, Address(100), 0x13, true, Address(100)},
        {"two-octet address for another", 101, Address(100), 0x13, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case boots afresh, because the station address is set at boot; Reboot at the end
        // clears the pipes for the next case.
        Start(1, c.station);
        Feed(0, Framed(SnmpContent(c.address, c.control, Get(kSysDescr))));
        const auto frames = Unframe(Sent());
        if (!c.answered) {
            EXPECT_TRUE(frames.empty());
        } else {
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_EQ(Bytes(frames[0].begin(), frames[0].begin() + long(c.replyAddress.size())),
                      c.replyAddress);
            auto response = ResponseIn(frames[0], c.replyAddress.size());
            ASSERT_TRUE(response.has_value());
            EXPECT_EQ(response->pdu->type, kSnmpGetResponse);
            EXPECT_EQ(snmp_test::Text(response->pdu->varbinds[0]), snmp_test::kSysDescrText);
        }
        Reboot();
    }
}

TEST_F(PmppLinkTest, AllStationsAndGroupRepliesWaitForThePoll) {
    // The constructor set every row of the group table to 0; row 3 now holds 9, which makes group
    // 9 one of this station's groups.
    g_DataBase.Set(dbo::pmppGroupAddress, 9, kDbReplayFlags, 3);
    struct Case {
        const char* what;
        Bytes address;
        bool kept;
    };
    const Case cases[] = {
        {"all stations (0xFD)", {0xFD}, true},
        {"group 9", Address(9, true), true},
        {"group 63", Address(63, true), true},
        {"group 10 (not ours)", Address(10, true), false},
        {"group 0 (the rows not configured hold 0)", Address(0, true), false},
    };
    Start(1, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Feed(0, Framed(SnmpContent(c.address, 0x13, Get(kSysDescr))));
        // Requests sent to all stations or to a group get no immediate reply; the reply is held
        // for the poll.
        EXPECT_TRUE(Sent().empty());
        // A poll for this station gets the held reply, or only the empty frame {0x05, 0x13} when
        // the request was not kept.
        Feed(0, Poll(1));
        auto frames = Unframe(Sent());
        ASSERT_EQ(frames.size(), 1u);
        if (c.kept) {
            auto response = ResponseIn(frames[0]);
            ASSERT_TRUE(response.has_value());
            EXPECT_EQ(snmp_test::Text(response->pdu->varbinds[0]), snmp_test::kSysDescrText);
        } else {
            EXPECT_EQ(frames[0], (Bytes{0x05, 0x13}));
        }
        // A second poll gets the empty frame.
        Feed(0, Poll(1));
        // The first poll consumed the held reply, so only the empty frame remains.
        frames = Unframe(Sent());
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0], (Bytes{0x05, 0x13}));
    }
    // A poll for another station is not answered.
    Feed(0, Poll(2));
    EXPECT_TRUE(Sent().empty());
}

TEST_F(PmppLinkTest, OctetsHoldingFlagAndEscapeGoBothWaysEscaped) {
    Start(1, 1);
    // The value is 'a', 0x7E, 'b', 0x7D, 0x7E, 0x7D, so each special octet appears both alone and
    // next to the other.
    const std::string value = std::string("a\x7E") + "b\x7D" + "\x7E\x7D";
    const Bytes set = snmp_test::Request(0, snmp_test::kAdmin, kSnmpSetRequest,
                                         {{kSysContact, kSnmpOctetString, 0, value}}, 5);
    Feed(0, Framed(SnmpContent({0x05}, 0x13, set)));
    auto frames = Unframe(Sent());
    ASSERT_EQ(frames.size(), 1u);
    auto response = ResponseIn(frames[0]);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->pdu->request.error_status, kSnmpNoError);

    Feed(0, Framed(SnmpContent({0x05}, 0x13, Get(kSysContact))));
    const Bytes wire = Sent();
    // Between the flags no bare 0x7E; the value's octets went out escaped.
    ASSERT_GE(wire.size(), 2u);
    // Only the first and last octets may be flags; a bare 0x7E anywhere in between would split the
    // reply.
    EXPECT_EQ(std::count(wire.begin() + 1, wire.end() - 1, 0x7E), 0);
    // Each 0x7E goes out as 7D 5E and each 0x7D as 7D 5D, since both are XORed with 0x20.
    const Bytes escaped = {0x61, 0x7D, 0x5E, 0x62, 0x7D, 0x5D, 0x7D, 0x5E, 0x7D, 0x5D};
    EXPECT_NE(std::search(wire.begin(), wire.end(), escaped.begin(), escaped.end()), wire.end());
    frames = Unframe(wire);
    ASSERT_EQ(frames.size(), 1u);
    response = ResponseIn(frames[0]);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(snmp_test::Text(response->pdu->varbinds[0]), value);
}

TEST_F(PmppLinkTest, TheMessageHandedOverIsExactlyTheEncodedOne) {
    Start(1, 1);
    const Bytes get = Get(kSysDescr);
    // With the short length form, trimming or padding the tail changes only the octets after the
    // announced length.
    ASSERT_LT(get[1], 0x80) << "short length form";
    struct Case {
        const char* what;
        Bytes message;
        bool answered;
        const char* printed;
    };
    Bytes truncated(get.begin(), get.end() - 3);
    // 0x82 announces two length octets, 0x0BB9 = 3001. The printed 3005 adds the four header
    // octets 30 82 0B B9.
    Bytes huge = {0x30, 0x82, 0x0B, 0xB9};  // 3001 octets announced
    huge.insert(huge.end(), 40, 0x02);
    const Case cases[] = {
        {"short form", get, true, nullptr},
        {"octets behind the message", Concat(get, {0x00, 0x00, 0x7E}), true, nullptr},
        {"message running past the frame", truncated, false, "SNMP PACKET TOO LONG: "},
        {"message above 3000 octets", huge, false, "SNMP PACKET TOO LONG: 3005"},
        {"no message", {0x05}, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the captured debug output so that the search below sees only this case's output.
        Captured().clear();
        const uint32_t parseErrors = g_DataBase.Get(dbo::snmpInASNParseErrs);
        Feed(0, Framed(SnmpContent({0x05}, 0x13, c.message)));
        const auto frames = Unframe(Sent());
        EXPECT_EQ(frames.size(), c.answered ? 1u : 0u);
        // What is not answered is a message that cannot be decoded, counted once.
        EXPECT_EQ(g_DataBase.Get(dbo::snmpInASNParseErrs) - parseErrors, c.answered ? 0u : 1u);
        if (c.printed != nullptr) {
            EXPECT_NE(Captured().find(c.printed), std::string::npos) << Captured();
        }
    }
}

TEST_F(PmppLinkTest, CountersFollowWhatArrives) {
    Start(1, 1);
    const Bytes good = Framed(SnmpContent({0x05}, 0x13, Get(kSysDescr)));
    Bytes badFcs = Framed(SnmpContent({0x05}, 0x13, Get(kSysDescr)), false);
    // Three octets before the first flag; 7E 7E opens the frame at the second flag.
    Feed(0, Concat(Concat({0x01, 0x02, 0x03, 0x7E}, good), badFcs));
    EXPECT_EQ(Unframe(Sent()).size(), 1u);
    EXPECT_EQ(Link().counters.bytesOutsideFrames, 3u);
    EXPECT_EQ(Link().counters.framesReceived, 1u);
    EXPECT_EQ(Link().counters.framesSent, 1u);
    // bytesReceived counts every octet, junk and the bad frame included.
    EXPECT_EQ(Link().bytesReceived, 4u + good.size() + badFcs.size());

    // A closing flag does not open the next frame: octets behind it are outside frames.
    Feed(0, Concat(good, {0x11, 0x22}));
    EXPECT_EQ(Unframe(Sent()).size(), 1u);
    // The two octets after the good frame's closing flag raise the count from 3 to 5.
    EXPECT_EQ(Link().counters.bytesOutsideFrames, 5u);

    // Another protocol is counted and dropped; an IP frame without an instance is counted.
    Feed(0, Framed({0x05, 0x13, 0x57, 0x01}));
    Feed(0, Framed({0x05, 0x13, 0x21, 0x45, 0x00}));
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Link().otherProtocolFrames, 1u);
    EXPECT_EQ(Link().ipFramesReceived, 1u);
    EXPECT_EQ(Link().counters.framesReceived, 4u);
}

TEST_F(PmppLinkTest, APartialFrameIsDroppedAfterTheTimeOutOfAtLeast100Ticks) {
    struct Case {
        uint32_t milliseconds;
        ULONG gap;
        bool answered;
    };
    const Case cases[] = {
        {500, 99, true},   {500, 101, false},  {0, 99, true},    {0, 101, false},
        {2000, 199, true}, {2000, 201, false}, {1000, 99, true}, {1000, 101, false},
    };
    // The cases show the time-out in ticks is a tenth of the milliseconds but never below 100. For
    // example 500 or 0 ms gives 100 ticks, and 2000 ms gives 200 ticks.
    Start(1, 1);
    const Bytes frame = Framed(SnmpContent({0x05}, 0x13, Get(kSysDescr)));
    // The gap falls after the sixth octet, inside the frame, so only the time-out can close it.
    const Bytes head(frame.begin(), frame.begin() + 6);
    const Bytes tail(frame.begin() + 6, frame.end());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.milliseconds << " ms, " << c.gap << " ticks");
        pmpp_set_interchar_timeout(&Link(), c.milliseconds);
        Feed(0, head);
        kernel_->Advance(c.gap);
        Feed(0, tail);
        EXPECT_EQ(Unframe(Sent()).size(), c.answered ? 1u : 0u);
        // Lets a head or tail left open by this case time out so the next case starts clean.
        kernel_->Advance(300);  // whatever was left open times out
    }
}

TEST_F(PmppLinkTest, LimitsOfTheRingAndOfAFrame) {
    Start(1, 1);
    // The worker does not run while the runner queues: the 2051st octet is dropped.
    InThread([this] {
        for (uint32_t i = 0; i < kPmppRingSize; ++i) {
            ASSERT_EQ(_nx_pmpp_byte_receive(&Link(), 0x00), 0);
        }
        EXPECT_EQ(_nx_pmpp_byte_receive(&Link(), 0x00), kPmppRingFull);
    });
    EXPECT_EQ(Link().counters.bytesDropped, 1u);
    // Waking the worker empties the ring.
    InThread([this] { tx_event_flags_set(Link().workerEvents, Link().workerBit, TX_OR); });
    EXPECT_EQ(Link().ringCount, 0u);

    // A frame with no closing flag is abandoned at the limit; the next frame is served.
    Bytes endless{0x7E};
    endless.insert(endless.end(), 3000, 0x41);
    const uint32_t dropped = Link().counters.bytesDropped;
    Feed(0, endless);
    EXPECT_GT(Link().counters.bytesDropped, dropped + 2000);
    EXPECT_EQ(Link().framesTooLong, 1u);
    Feed(0, Framed(SnmpContent({0x05}, 0x13, Get(kSysDescr))));
    EXPECT_EQ(Unframe(Sent()).size(), 1u);
}

TEST_F(PmppLinkTest, RepliesLongerThanAFrameAreDroppedAndStoredRepliesKeptWhole) {
    Start(1, 1);
    struct Case {
        const char* what;
        uint32_t octets;
        uint8_t value;
        bool fits;
    };
    const Case cases[] = {
        {"2000 octets", 2000, 0x30, true},
        {"1000 flags, 2000 escaped", 1000, 0x7E, true},
        {"2100 octets", 2100, 0x30, false},
        {"3000 escapes", 3000, 0x7D, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes message(c.octets, c.value);
        // Sets the received address as if a request had come from it. A reply to address 1 goes
        // out at once, while a reply to all stations is held for a poll.
        for (uint8_t address : {uint8_t(1), kPmppAllStations}) {
            InThread([&] {
                Link().receivedAddress = address;
                Link().receivedGroup = 0;
                EXPECT_EQ(ntcip_pmpp_packet_send(&Link(), message.data(), c.octets),
                          c.fits ? 1 : 0);
            });
            // A held reply that did not fit was not stored, so the poll draws the two-octet empty
            // frame.
            if (address == kPmppAllStations) {
                EXPECT_TRUE(Sent().empty());
                Feed(0, Poll(1));
            } else if (!c.fits) {
                EXPECT_TRUE(Sent().empty());
                continue;
            }
            const auto frames = Unframe(Sent());
            ASSERT_EQ(frames.size(), 1u);
            // Address, 0x13, 0xC1 and the whole message; the empty frame when nothing was kept.
            const size_t expected = c.fits ? 3 + c.octets : 2;
            EXPECT_EQ(frames[0].size(), expected);
        }
    }
}

TEST_F(PmppLinkTest, TheWorkerServesLinksInTurn) {
    Start(3, 1);
    // Link 0 gets 600 junk octets before its request, links 1 and 2 only a request: one octet per
    // link per pass lets the short ones finish first.
    Bytes slow(600, 0x11);
    slow = Concat(slow, Framed(SnmpContent({0x05}, 0x13, Get(kSysDescr, 1))));
    // The fixture constructor clears the pipes but not g_order, so it is cleared here before
    // recording.
    pmpp_test::g_order.clear();
    for (unsigned i = 0; i < 3; ++i) {
        const Bytes octets = i == 0 ? slow : Framed(SnmpContent({0x05}, 0x13, Get(kSysDescr, 2)));
        // The octets are queued directly instead of through Feed, so all three links are woken in
        // the same InThread call below.
        pmpp_test::g_pipes[i].in.insert(pmpp_test::g_pipes[i].in.end(), octets.begin(),
                                        octets.end());
    }
    InThread([this] {
        for (unsigned i = 0; i < 3; ++i) {
            tx_event_flags_set(Link(i).workerEvents, Link(i).workerBit, TX_OR);
        }
    });
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(Unframe(Sent(i)).size(), 1u) << "link " << i;
    }
    // Links 1 and 2 send first. Link 0 sends last, after reading its 600 junk octets, all counted
    // outside frames.
    EXPECT_EQ(pmpp_test::g_order, (std::vector<unsigned>{1, 2, 0}));
    // Worker bits follow the link index: link i gets 1<<i.
    EXPECT_EQ(Link(1).workerBit, 2u);
    EXPECT_EQ(Link(2).workerBit, 4u);
    EXPECT_EQ(Link(0).counters.bytesOutsideFrames, 600u);
}

TEST_F(PmppLinkTest, TheEleventhLinkGetsNoWorkerSlot) {
    Start(11, 1);
    EXPECT_NE(Captured().find("nx_pmpp_create: failed to register with worker thread\n"),
              std::string::npos);
    // Links 0 to 9 get bits 1<<0 to 1<<9. The eleventh link is refused a slot and is left without
    // an event group.
    EXPECT_EQ(Link(10).workerEvents, nullptr);
    EXPECT_EQ(PmppWorker().count, 11u);
    EXPECT_EQ(Link(9).workerBit, 1u << 9);
}

}  // namespace

namespace {

TEST(CommLedTest, ThirtyTwoLinksGetABitEachAndTheRestNone) {
    testing_support::Captured().clear();
    DebugSetSink(&testing_support::Capture);
    // Resets the LED bits so all 32 are free; the reset at the end does the same for later tests.
    CommLedReset();
    for (uint32_t i = 0; i < 32; ++i) {
        EXPECT_EQ(CommLED_RegisterAgent(), uint32_t(1) << i);
    }
    EXPECT_EQ(testing_support::Captured(), "");
    // From the 33rd registration on, each call returns 0 and prints one error line.
    EXPECT_EQ(CommLED_RegisterAgent(), 0u);
    EXPECT_EQ(CommLED_RegisterAgent(), 0u);
    EXPECT_EQ(testing_support::Captured(),
              "CommLED_RegisterAgent: error\nCommLED_RegisterAgent: error\n");
    DebugSetSink(nullptr);
    CommLedReset();
}

}  // namespace
}  // namespace pmpp_link_test
