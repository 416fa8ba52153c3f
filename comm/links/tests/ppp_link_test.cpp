// PPP frames in and frames out of the link on the stepped clock: LCP's answers to the peer's
// options and its restarts, the codes and protocols it does not run, CHAP both ways, IPCP's
// address rules, a Terminate-Request taking everything back, SNMP directly in frames, framing
// limits and the CLIENT greeting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "comm/links/tests/ppp_fixture.h"
#include "ntcip/tests/snmp_request_builder.h"

namespace ppp_link_test {
namespace {

using ppp_test::Be16;
using ppp_test::Be32;
using ppp_test::Bytes;
using ppp_test::Concat;
using ppp_test::Frame;
using ppp_test::Lcp;
using ppp_test::Packet;
using ppp_test::Received;

// The Configure-Request options the link sends when started with CHAP: the CHAP-MD5 option first,
// then the ACCM option, as the `chap` and `accm` constants in the Reject test show.
// kOurOptionsPlain is the ACCM option alone. The tests compare the request's data with these octet
// for octet, so any change to the options or their order shows up here.
const Bytes kOurOptionsChap = {0x03, 0x05, 0xC2, 0x23, 0x05, 0x02, 0x06, 0, 0, 0, 0};
const Bytes kOurOptionsPlain = {0x02, 0x06, 0, 0, 0, 0};

// Builds an SNMP GetRequest for the system description with the given request id. It is carried
// straight in PPP frames under kPppSnmp, with no IP or UDP around it.
Bytes Get(uint32_t id) {
    return pmpp_test::GetRequest(pmpp_test::kSysDescr, id);
}

class PppLinkTest : public ppp_test::PppTest {
protected:
    // The answers to the peer's packet with identifier id (our own requests left out).
    static std::vector<Received> AnswersTo(const std::vector<Received>& frames, uint16_t protocol,
                                           uint8_t id) {
        // Of() narrows the frames to one protocol first, so the identifier test below only
        // compares packets of that protocol.
        std::vector<Received> out;
        for (const Received& r : Of(frames, protocol)) {
            // Code 1 is left out because our own Configure-Request can carry the same identifier
            // as the peer's. With peer request id 1 and our first request also id 1, keeping it
            // would make every case seem to have two answers.
            if (r.id() == id && r.code() != 1) {
                out.push_back(r);
            }
        }
        return out;
    }
};

TEST_F(PppLinkTest, LcpAnswersThePeersRequestByItsOptions) {
    struct Case {
        const char* what;
        Bytes options;
        uint8_t code;  // 0: no answer
        Bytes data;    // empty: the options as sent
    };
    // MRU: 100 is Nak'd with 1500 (0x05DC), while 4000 is acknowledged. Authentication: anything
    // but CHAP-MD5 is Nak'd with the CHAP-MD5 option. The last three cases break the option-length
    // rule, so the whole packet is dropped and nothing is answered.
    const Case cases[] = {
        {"plain", {}, 2, {}},
        {"quality protocol rejected",
         {0x04, 0x08, 0xC0, 0x25, 0, 0, 0, 0x0A},
         4,
         {0x04, 0x08, 0xC0, 0x25, 0, 0, 0, 0x0A}},
        {"MRU 100 Nak'd with 1500", {0x01, 0x04, 0x00, 0x64}, 3, {0x01, 0x04, 0x05, 0xDC}},
        {"MRU 4000 acknowledged", {0x01, 0x04, 0x0F, 0xA0}, 2, {}},
        {"PAP Nak'd with CHAP-MD5", {0x03, 0x04, 0xC0, 0x23}, 3, {0x03, 0x05, 0xC2, 0x23, 0x05}},
        {"CHAP of another algorithm Nak'd",
         {0x03, 0x05, 0xC2, 0x23, 0x80},
         3,
         {0x03, 0x05, 0xC2, 0x23, 0x05}},
        {"CHAP-MD5 acknowledged", {0x03, 0x05, 0xC2, 0x23, 0x05}, 2, {}},
        {"PFC and ACFC acknowledged", {0x07, 0x02, 0x08, 0x02}, 2, {}},
        {"an option of length 1 drops the packet", {0x0D, 0x01}, 0, {}},
        {"an option of length 0 drops the packet", {0x0D, 0x00, 0x01, 0x01}, 0, {}},
        {"an option past the packet drops it", {0x0D, 0x10, 0x01}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts a fresh link. The link's own Configure-Request goes out when the fed
        // octets arrive, which is why every case ends in Req-Sent or Ack-Sent rather than Closed.
        Start();
        Feed(ppp_test::PeerRequest(1, c.options));
        const auto frames = Sent();
        const auto answers = AnswersTo(frames, kPppLcp, 1);
        if (c.code == 0) {
            EXPECT_TRUE(answers.empty());
            // A malformed option counts the packet as invalid exactly once, and no Reject or Nak
            // is sent for it.
            EXPECT_EQ(link_.received.invalid, 1u);
        } else {
            ASSERT_EQ(answers.size(), 1u);
            EXPECT_EQ(answers[0].code(), c.code);
            // PeerRequest puts two options of its own before the case's options. An Ack therefore
            // echoes all of them: for the "plain" case it echoes only these 12 octets.
            const Bytes sent =
                Concat({0x02, 0x06, 0, 0, 0, 0, 0x05, 0x06, 0x12, 0x34, 0x56, 0x78}, c.options);
            EXPECT_EQ(answers[0].data(), c.data.empty() ? sent : c.data);
        }
        // Only an Ack moves LCP to Ack-Sent. A Nak, a Reject or a dropped packet leaves it in
        // Req-Sent, waiting on its own request.
        EXPECT_EQ(link_.lcpState, c.code == 2 ? kPppAckSent : kPppReqSent);
        // The link's MRU stays 1500 in every case, including the one where the peer's MRU of 4000
        // is acknowledged.
        EXPECT_EQ(link_.mru, 1500u);
        // Reboot resets the link and the stepped clock, so timers and identifiers from one case
        // cannot leak into the next.
        Reboot();
    }
}

TEST_F(PppLinkTest, OurRequestGoesOutTwicePerOpenThenTheLinkWaitsStopped) {
    for (const bool chap : {true, false}) {
        SCOPED_TRACE(chap ? "CHAP" : "nchap");
        Start(chap);
        Feed({0x7E});  // the first octet starts LCP
        // Exactly one LCP frame has gone out at this point: our Configure-Request, with the
        // options that match the CHAP setting.
        auto frames = Of(Sent(), kPppLcp);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].code(), 1);
        EXPECT_EQ(frames[0].data(), chap ? kOurOptionsChap : kOurOptionsPlain);
        EXPECT_EQ(link_.lcpState, kPppReqSent);
        // At 999 ticks the restart timer has not fired yet. One more tick reaches 1000, and the
        // request is sent a second time.
        Advance(999);
        EXPECT_TRUE(Sent().empty());
        Advance(1);
        frames = Of(Sent(), kPppLcp);
        ASSERT_EQ(frames.size(), 1u) << "the time-out sends it again";
        EXPECT_EQ(frames[0].code(), 1);
        // After the second send no third request comes, even 3000 ticks later. LCP gives up into
        // Stopped, so each open sends the request exactly twice.
        Advance(3000);
        EXPECT_TRUE(Sent().empty());
        EXPECT_EQ(link_.lcpState, kPppStopped);
        // Stopped until the peer asks: then our request and the answer.
        Feed(ppp_test::PeerRequest(3));
        // In Stopped, a peer request makes the link send its own Configure-Request first and only
        // then the Ack. That order lands it in Ack-Sent.
        frames = Of(Sent(), kPppLcp);
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].code(), 1);
        EXPECT_EQ(frames[1].code(), 2);
        EXPECT_EQ(link_.lcpState, kPppAckSent);
        Reboot();
    }
}

TEST_F(PppLinkTest, AnOptionThePeerRejectsIsNotAskedForAgain) {
    const Bytes accm = {0x02, 0x06, 0, 0, 0, 0};
    const Bytes chap = {0x03, 0x05, 0xC2, 0x23, 0x05};
    struct Case {
        const char* what;
        Bytes rejected;
        Bytes next;  // our next request's options
    };
    const Case cases[] = {
        {"ACCM", accm, chap},
        {"CHAP", chap, accm},
        {"both", Concat(chap, accm), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start(true);
        Feed({0x7E});  // the first octet starts LCP
        auto ours = Of(Sent(), kPppLcp);
        ASSERT_EQ(ours.size(), 1u);
        // A Configure-Reject (code 4) carrying our own request's identifier and the options being
        // refused.
        Feed(Lcp(4, ours[0].id(), c.rejected));
        auto again = Of(Sent(), kPppLcp);
        // The link answers a Reject at once with a new request that leaves out the rejected
        // options. When both are rejected, the new request is empty.
        ASSERT_EQ(again.size(), 1u) << "the Reject is answered with a new request";
        EXPECT_EQ(again[0].code(), 1);
        EXPECT_EQ(again[0].data(), c.next);
        // The restart timer's request leaves it out too; a Nak does not bring it back.
        Feed(Lcp(3, again[0].id(), {}));
        Advance(1000);
        for (const Received& r : Of(Sent(), kPppLcp)) {
            EXPECT_EQ(r.data(), c.next);
        }
        // The peer's request is still answered, and LCP opens with what is left.
        Feed(ppp_test::PeerRequest(5));
        ours = Of(Sent(), kPppLcp);
        ASSERT_FALSE(ours.empty());
        Bytes request;
        for (const Received& r : ours) {
            if (r.code() == 1) {
                EXPECT_EQ(r.data(), c.next);
                // Keeps the info field of the last Configure-Request sent, so the Ack below refers
                // to the most recent identifier.
                request = r.info;
            }
        }
        if (!request.empty()) {
            // info[0] is the code octet. Turning our request's code 1 into 2 makes it the peer's
            // Configure-Ack, with the same identifier and options.
            request[0] = 2;
            Feed(Frame(kPppLcp, request));
        }
        // Ack-Sent followed by a received Ack gives Opened, even when every one of our options was
        // rejected.
        EXPECT_EQ(link_.lcpState, kPppOpened);
        Reboot();
    }
}

TEST_F(PppLinkTest, OpenedLinkAnswersEchoAndRejectsWhatItDoesNotRun) {
    struct Case {
        const char* what;
        Bytes in;
        // The answer's expected protocol. 0 means the link must send nothing at all for this
        // input.
        uint16_t protocol;  // of the answer; 0: none
        uint8_t code;
        uint8_t id;
        Bytes data;
        // How much link_.received.invalid must rise for this input. Only the unknown protocol and
        // the over-long LCP length count, while an unknown code does not.
        uint32_t invalid;
    };
    const Case cases[] = {
        {"Echo-Request gets Echo-Reply, magic 0",
         Lcp(9, 5, {1, 2, 3, 4, 'a', 'b'}),
         kPppLcp,
         10,
         5,
         {0, 0, 0, 0, 'a', 'b'},
         0},
        {"compressed address and control",
         Frame(kPppLcp, Packet(9, 6, {1, 2, 3, 4}), true),
         kPppLcp,
         10,
         6,
         {0, 0, 0, 0},
         0},
        {"Echo-Reply dropped", Lcp(10, 7, {0, 0, 0, 0}), 0, 0, 0, {}, 0},
        {"Discard-Request dropped", Lcp(11, 8, {0, 0, 0, 0, 'x'}), 0, 0, 0, {}, 0},
        {"unknown code gets Code-Reject", Lcp(0x0C, 9, {'z'}), kPppLcp, 7, 9,
         Packet(0x0C, 9, {'z'}), 0},
        {"unknown protocol gets Protocol-Reject", Frame(0x8057, Packet(1, 1, {})), kPppLcp, 8, 0,
         Concat(Be16(0x8057), Packet(1, 1, {})), 1},
        {"an LCP length past the frame is dropped",
         Frame(kPppLcp, {9, 1, 0, 40, 0, 0, 0, 0}),
         0,
         0,
         0,
         {},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start(false);
        OpenLcp();
        // A baseline is taken because OpenLcp itself may already have moved the counter.
        const uint32_t invalid = link_.received.invalid;
        Feed(c.in);
        const auto frames = Sent();
        if (c.protocol == 0) {
            EXPECT_TRUE(frames.empty());
        } else {
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_EQ(frames[0].protocol, c.protocol);
            EXPECT_EQ(frames[0].code(), c.code);
            // The identifier of a Protocol-Reject (code 8) is not compared, since it is not taken
            // from the rejected packet.
            if (c.code != 8) {
                EXPECT_EQ(frames[0].id(), c.id);
            }
            // An Echo-Reply carries the request's data with the magic number replaced by 0. A
            // Code-Reject carries the whole rejected packet. A Protocol-Reject carries the
            // rejected protocol, then the packet.
            EXPECT_EQ(frames[0].data(), c.data);
        }
        EXPECT_EQ(link_.received.invalid - invalid, c.invalid);
        EXPECT_EQ(link_.lcpState, kPppOpened);
        Reboot();
    }
}

TEST_F(PppLinkTest, TheAcknowledgedMapDecidesWhatIsEscaped) {
    struct Case {
        const char* what;
        Bytes accmOption;
        Bytes expected;  // the reply's data on the wire, escapes included
    };
    const Case cases[] = {
        {"ACCM 000A0000: 0x11 and 0x13 only",
         {0x02, 0x06, 0x00, 0x0A, 0x00, 0x00},
         {0, 0, 0, 0, 0x01, 0x7D, 0x31, 0x7D, 0x33, 0x7D, 0x5E, 0x7D, 0x5D}},
        {"no ACCM: every control octet",
         {},
         {0x7D, 0x20, 0x7D, 0x20, 0x7D, 0x20, 0x7D, 0x20, 0x7D, 0x21, 0x7D, 0x31, 0x7D, 0x33, 0x7D,
          0x5E, 0x7D, 0x5D}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start(false);
        // The peer's Configure-Request carries only the ACCM option, or nothing at all. What the
        // link acknowledges decides how it escapes octets afterwards.
        Feed(Lcp(1, 1, c.accmOption));
        auto frames = Of(Sent(), kPppLcp);
        Bytes ours;
        for (const Received& r : frames) {
            if (r.code() == 1) {
                ours = r.info;
            }
        }
        ASSERT_FALSE(ours.empty());
        // Our request, with its code octet turned into 2, is fed back as the peer's Ack, which
        // opens LCP.
        ours[0] = 2;
        Feed(Frame(kPppLcp, ours));
        ASSERT_EQ(link_.lcpState, kPppOpened);
        // Empties the sent queue, so SentOctets below holds only the echo reply.
        Sent();
        // The reply's data is the magic 0 followed by 0x01, 0x11, 0x13, 0x7E, 0x7D. With map
        // 000A0000, only bits 0x11 and 0x13 are set, so those become 7D 31 and 7D 33. 0x7E and
        // 0x7D are always escaped. 0x01 and the zero magic octets go out raw.
        Feed(Lcp(9, 0x40, {9, 9, 9, 9, 0x01, 0x11, 0x13, 0x7E, 0x7D}));
        const Bytes wire = SentOctets();
        // The reply is searched for inside the raw octets because the flags, header and FCS
        // surround the data.
        const auto at = std::search(wire.begin(), wire.end(), c.expected.begin(), c.expected.end());
        EXPECT_NE(at, wire.end()) << "the data went out escaped as agreed";
        Reboot();
    }
}

TEST_F(PppLinkTest, ChapChallengesThePeerAndChecksItsResponse) {
    struct Case {
        const char* what;
        std::function<Bytes(uint8_t id, const Bytes& challenge)> value;
        uint8_t answer;
        uint16_t authenticated;
        // Added to the Challenge's identifier in uint8_t. A shift of 0xFF wraps round to one below
        // it, so 11 becomes 10.
        uint8_t idShift = 0;  // the Response's identifier off the Challenge's
    };
    // The correct Response value: MD5 over the identifier, the shared secret and the challenge
    // value. ChapResponseIsMd5OfIdentifierSecretAndChallenge below pins this order down.
    const auto right = [](uint8_t id, const Bytes& v) { return ppp_test::Md5(id, "MAPLES", v); };
    const Case cases[] = {
        {"the right digest", right, 3, 1},
        {"another secret", [](uint8_t id, const Bytes& v) { return ppp_test::Md5(id, "OAKS", v); },
         4, 0},
        {"15 octets of the right digest",
         [](uint8_t id, const Bytes& v) {
             Bytes d = ppp_test::Md5(id, "MAPLES", v);
             d.pop_back();
             return d;
         },
         4, 0},
        // Right for its own identifier, but not the answer to our Challenge.
        {"the right digest under the next identifier", right, 4, 0, 1},
        {"the right digest under the previous identifier", right, 4, 0, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start();
        // The Challenge goes out as LCP opens. OpenLcp returns the frames sent while LCP was being
        // opened.
        const auto challenges = Of(OpenLcp(), kPppChap);
        ASSERT_EQ(challenges.size(), 1u);
        const Received& ch = challenges[0];
        EXPECT_EQ(ch.code(), 1);
        EXPECT_EQ(ch.id(), 11) << "the first challenge since start";
        // A CHAP packet's info field is laid out as code, identifier, a two-octet length, the
        // value size, the value and then the name. That makes info[4] the value size, which must
        // fall between 32 and 63.
        const uint8_t size = ch.info[4];
        EXPECT_GE(size, 32);
        EXPECT_LE(size, 63);
        // 5 header octets, the value, and the 8 octets of our name, with nothing after them.
        ASSERT_EQ(ch.info.size(), 5u + size + 8u);
        EXPECT_EQ(std::string(ch.info.begin() + 5 + size, ch.info.end()), "LANTERNS");
        const Bytes value(ch.info.begin() + 5, ch.info.begin() + 5 + size);
        const uint8_t id = uint8_t(ch.id() + c.idShift);
        const Bytes digest = c.value(id, value);
        Feed(Frame(kPppChap,
                   Packet(2, id, Concat(Concat({uint8_t(digest.size())}, digest), {'x'}))));
        // Success (3) or Failure (4) comes back under the Response's own identifier, even when
        // that identifier does not match the Challenge's.
        const auto answers = AnswersTo(Sent(), kPppChap, id);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].code(), c.answer);
        EXPECT_EQ(link_.authenticated, c.authenticated);
        // IPCP waits for the peer to have proved itself.
        Feed(Frame(kPppIpcp, Packet(1, 7, Concat({3, 6}, Be32(0x0A010102)))));
        EXPECT_EQ(Of(Sent(), kPppIpcp).empty(), c.authenticated == 0);
        Reboot();
    }
}

TEST_F(PppLinkTest, ChapAnswersThePeersChallengeWithItsOwnName) {
    Start();
    OpenLcp();
    const Bytes value = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    // The peer's Challenge: a 17-octet value followed by the peer's name, which our Response
    // neither checks nor uses.
    Feed(Frame(kPppChap, Packet(1, 0x2A,
                                Concat(Concat({uint8_t(value.size())}, value),
                                       {'c', 'e', 'n', 't', 'r', 'a', 'l'}))));
    const auto responses = AnswersTo(Sent(), kPppChap, 0x2A);
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].code(), 2);
    // The Response is the value size 16, then MD5 over the peer's identifier, the shared secret
    // and the peer's value, then our own name.
    EXPECT_EQ(responses[0].data(), Concat(Concat({16}, ppp_test::Md5(0x2A, "MAPLES", value)),
                                          {'L', 'A', 'N', 'T', 'E', 'R', 'N', 'S'}));
    EXPECT_EQ(link_.chapState, kChapResponseSent);
    Feed(Frame(kPppChap, Packet(3, 0x2A, {})));
    EXPECT_EQ(link_.chapState, kChapAuthenticated);
}

TEST_F(PppLinkTest, ChapResponseIsMd5OfIdentifierSecretAndChallenge) {
    Bytes challenge(16);
    for (uint8_t i = 0; i < 16; ++i) {
        challenge[i] = i;
    }
    uint8_t digest[16];
    // Checks the digest routine directly against a fixed known result, without a link, so any
    // change to the input order or the secret breaks it.
    ChapResponse(digest, 0x0B, "MAPLES", challenge.data(), uint32_t(challenge.size()));
    // hashlib.md5(b"\x0b" + b"MAPLES" + bytes(range(16)))
    const Bytes expected = {0xd0, 0x56, 0xf1, 0x5e, 0xbc, 0x30, 0xc5, 0x78,
                            0x58, 0x7e, 0x92, 0x2f, 0xf5, 0xba, 0x49, 0x60};
    EXPECT_EQ(Bytes(digest, digest + 16), expected);
}

TEST_F(PppLinkTest, IpcpAddressRules) {
    struct Case {
        const char* what;
        Bytes options;
        uint8_t code;
        Bytes data;  // empty: the options as sent
        uint32_t peer;
    };
    const Case cases[] = {
        {"a peer address is acknowledged", {3, 6, 10, 1, 1, 2}, 2, {}, 0x0A010102},
        {"0.0.0.0 gets the central system's address",
         {3, 6, 0, 0, 0, 0},
         3,
         Concat({3, 6}, Be32(ppp_test::kCentral)),
         ppp_test::kCentral},
        {"primary DNS rejected",
         {3, 6, 10, 1, 1, 2, 129, 6, 0, 0, 0, 0},
         4,
         {129, 6, 0, 0, 0, 0},
         0x0A010102},
        {"IP-Addresses rejected",
         {1, 10, 10, 1, 1, 2, 10, 0, 2, 15},
         4,
         {1, 10, 10, 1, 1, 2, 10, 0, 2, 15},
         ppp_test::kCentral},
        {"VJ compression rejected",
         {2, 6, 0, 0x2D, 0x0F, 0x01},
         4,
         {2, 6, 0, 0x2D, 0x0F, 0x01},
         ppp_test::kCentral},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start(false);
        OpenLcp();
        Feed(Frame(kPppIpcp, Packet(1, 7, c.options)));
        const auto frames = Of(Sent(), kPppIpcp);
        // Two IPCP frames go out: the answer to the peer's request first, then our own
        // Configure-Request.
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].code(), c.code);
        EXPECT_EQ(frames[0].id(), 7);
        EXPECT_EQ(frames[0].data(), c.data.empty() ? c.options : c.data);
        EXPECT_EQ(frames[1].code(), 1) << "then our request";
        // Our request always proposes kOwn as our address, whatever the peer sent.
        EXPECT_EQ(frames[1].data(), Concat({3, 6}, Be32(ppp_test::kOwn)));
        EXPECT_EQ(link_.peerAddress, c.peer);
        Reboot();
    }
}

TEST_F(PppLinkTest, IpcpTakesTheAddressThePeerNaksAndOpens) {
    Start(false);
    OpenLcp();
    Feed(Frame(kPppIpcp, Packet(1, 7, {3, 6, 10, 1, 1, 2})));
    auto frames = Of(Sent(), kPppIpcp);
    ASSERT_EQ(frames.size(), 2u);
    const uint8_t ours = frames[1].id();
    // The peer Naks our request, naming the address 0x0A010101 that it wants us to use.
    Feed(Frame(kPppIpcp, Packet(3, ours, {3, 6, 10, 1, 1, 1})));
    frames = Of(Sent(), kPppIpcp);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].data(), Bytes({3, 6, 10, 1, 1, 1})) << "the next request takes it";
    EXPECT_EQ(link_.localAddress, 0x0A010101u);
    // The peer's Ack of the updated request, same identifier and data, brings IPCP to Opened.
    Feed(Frame(kPppIpcp, Packet(2, frames[0].id(), frames[0].data())));
    EXPECT_EQ(link_.ipcpState, kPppOpened);
    ULONG events = 0;
    // The flag is read inside a thread with no wait, so the IPCP-up bit must already have been set
    // when IPCP opened.
    InThread([&] { tx_event_flags_get(&link_.ipEvents, kPppIpcpUp, TX_OR, &events, TX_NO_WAIT); });
    EXPECT_EQ(events & kPppIpcpUp, kPppIpcpUp);
}

TEST_F(PppLinkTest, TerminateRequestTakesAuthenticationAndIpcpBack) {
    Start();
    Authenticate();
    OpenIpcp();
    // Phase 3 is the state reached after Authenticate and OpenIpcp. The Terminate-Request must
    // bring it back down to 1.
    ASSERT_EQ(link_.phase, 3);
    Feed(Lcp(5, 0x33, {}));
    const auto frames = Of(Sent(), kPppLcp);
    ASSERT_EQ(frames.size(), 1u);
    // Terminate-Ack (code 6) under the request's identifier. No other LCP frame goes out.
    EXPECT_EQ(frames[0].code(), 6);
    EXPECT_EQ(frames[0].id(), 0x33);
    EXPECT_EQ(link_.lcpState, kPppStopped);
    EXPECT_EQ(link_.ipcpState, kPppStopped);
    EXPECT_EQ(link_.chapState, kChapIdle);
    EXPECT_EQ(link_.authenticated, 0);
    EXPECT_EQ(link_.phase, 1) << "the next pass gave LCP its Open: Stopped stays Stopped";
    // SNMP is refused until the peer has proved itself again.
    const uint32_t invalid = link_.received.invalid;
    // After the terminate, SNMP frames are counted invalid and get no answer, because
    // authentication was cleared.
    Feed(Frame(kPppSnmp, Get(5)));
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(link_.received.invalid, invalid + 1);
    // The peer starts over: a new challenge once LCP is open again.
    const auto challenge = Of(OpenLcp(), kPppChap);
    ASSERT_EQ(challenge.size(), 1u);
    // The challenge identifier carries on from the first one (11) rather than restarting, so a
    // fresh session gets 12.
    EXPECT_EQ(challenge[0].id(), 12);
}

TEST_F(PppLinkTest, SnmpInFramesOnlyOnceThePeerHasAuthenticated) {
    Start();
    OpenLcp();
    Feed(Frame(kPppSnmp, Get(41)));
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(link_.received.invalid, 1u);
    // Drains anything left from the refused request before the link is rebooted.
    Sent();
    Reboot();
    Start();
    Authenticate();
    for (const bool pfc : {false, true}) {
        SCOPED_TRACE(pfc ? "one-octet protocol" : "two-octet protocol");
        // The third argument keeps the address and control field uncompressed. The fourth sends
        // the protocol as one octet or two, and both must be answered the same.
        Feed(Frame(kPppSnmp, Get(42), false, pfc));
        const auto frames = Sent();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].protocol, kPppSnmp);
        const auto response = snmp_test::Decode(frames[0].info);
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->pdu->type, kSnmpGetResponse);
        EXPECT_EQ(snmp_test::Text(response->pdu->varbinds[0]), snmp_test::kSysDescrText);
    }
}

TEST_F(PppLinkTest, FramingEdges) {
    const Bytes echo = Lcp(9, 1, {0, 0, 0, 0});
    const Bytes badFcs =
        ppp_test::Framed(Concat({0xFF, 0x03, 0xC0, 0x21}, Packet(9, 2, {0, 0, 0, 0})), false);
    // Two frames sharing one flag.
    Bytes shared = Lcp(9, 3, {0, 0, 0, 0});
    // Drops the closing flag of the first frame, so the second frame's opening flag ends the first
    // one too.
    shared.pop_back();
    shared = Concat(shared, Lcp(9, 4, {0, 0, 0, 0}));
    Bytes flagless = {0x7E};
    // One flag followed by 2000 octets and no closing flag. This is longer than the receive
    // buffer, so the frame must be counted as too long before the echo that follows.
    flagless.insert(flagless.end(), 2000, 0x41);
    struct Case {
        const char* what;
        Bytes in;
        size_t answers;
        uint32_t badFcs;
        uint32_t tooLong;
        uint32_t outside;
    };
    const Case cases[] = {
        {"a good frame", echo, 1, 0, 0, 0},
        {"a bad FCS", badFcs, 0, 1, 0, 0},
        {"two frames, one flag between", shared, 2, 0, 0, 0},
        {"octets between frames make a frame with a bad FCS", Concat({1, 2, 3}, echo), 1, 1, 0, 0},
        {"a frame cut by 7D 7E", Concat({0x7E, 0xFF, 0x7D, 0x7E}, echo), 1, 0, 0, 0},
        {"a frame past the buffer without a flag", Concat(flagless, echo), 1, 0, 1, 491},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start(false);
        OpenLcp();
        const uint32_t outside = link_.counters.bytesOutsideFrames;
        // As a port hands them over: in pieces the link's ring takes.
        for (size_t at = 0; at < c.in.size(); at += 500) {
            Feed(Bytes(c.in.begin() + long(at),
                       c.in.begin() + long(std::min(at + 500, c.in.size()))));
        }
        EXPECT_EQ(Of(Sent(), kPppLcp).size(), c.answers);
        EXPECT_EQ(link_.badFcs, c.badFcs);
        EXPECT_EQ(link_.framesTooLong, c.tooLong);
        // A lower bound, because octets lost to the over-long frame may count as outside frames
        // too.
        EXPECT_GE(link_.counters.bytesOutsideFrames - outside, c.outside);
        Reboot();
    }
}

// A frame that waits at the port all at once (a fast line) is taken as the ring has room, not cut
// where the ring is full: an echo whose escaped octets are twice the ring is answered whole.
TEST_F(PppLinkTest, AFrameLongerThanTheRingWaitingAtThePortIsTakenWhole) {
    Start(false);
    OpenLcp();
    Bytes data = {0, 0, 0, 0};                          // magic number
    // Each 0x7D is escaped into two octets on the wire, so the framed echo is close to twice
    // kPppRingSize.
    data.insert(data.end(), kPppRingSize - 100, 0x7D);  // each sent as two octets
    const Bytes echo = Lcp(9, 0x42, data);
    ASSERT_GT(echo.size(), 2 * size_t(kPppRingSize) - 200);
    const uint32_t dropped = link_.counters.bytesDropped;
    Feed(echo);
    const auto frames = Of(Sent(), kPppLcp);
    ASSERT_EQ(frames.size(), 1u) << "no echo reply";
    EXPECT_EQ(frames[0].code(), 10);
    EXPECT_EQ(frames[0].id(), 0x42);
    EXPECT_EQ(frames[0].info.size(), data.size() + 4);
    // No octet was dropped and the FCS still checks. The ring was refilled as it emptied rather
    // than overflowing.
    EXPECT_EQ(link_.counters.bytesDropped, dropped);
    EXPECT_EQ(link_.badFcs, 0u);
}

TEST_F(PppLinkTest, RandomOctetsDoNotStallTheLink) {
    Start(false);
    OpenLcp();
    // A fixed seed makes the generator give the same 6000 octets of noise on every run.
    uint32_t state = 12345;
    for (int piece = 0; piece < 12; ++piece) {
        Bytes noise(500);
        for (uint8_t& octet : noise) {
            state = state * 1103515245u + 12345u;
            octet = uint8_t(state >> 16);
        }
        Feed(noise);
    }
    Advance(1000);  // whatever frame the noise left open is dropped
    // Discards whatever the noise itself caused to be sent.
    Sent();
    Feed(Lcp(9, 0x77, {0, 0, 0, 0}));
    const auto frames = Of(Sent(), kPppLcp);
    ASSERT_FALSE(frames.empty());
    // back() is used because earlier frames may answer valid packets that appeared by chance in
    // the noise.
    EXPECT_EQ(frames.back().code(), 10);
    EXPECT_EQ(frames.back().id(), 0x77);
}

TEST_F(PppLinkTest, APartialFrameIsDroppedAtTheTimeOut) {
    Start(false);
    OpenLcp();
    const Bytes echo = Lcp(9, 1, {0, 0, 0, 0});
    // Only the first 6 octets arrive. The 1000-tick pause then drops the partial frame, so the
    // rest arrives outside any frame and gets no answer.
    Feed(Bytes(echo.begin(), echo.begin() + 6));
    Advance(1000);
    Feed(Bytes(echo.begin() + 6, echo.end()));
    EXPECT_TRUE(Of(Sent(), kPppLcp).empty());
    EXPECT_GT(link_.counters.bytesOutsideFrames, 0u) << "the rest lies outside frames";
}

TEST_F(PppLinkTest, ClientGetsClientServer) {
    struct Case {
        const char* text;
        std::string answer;
    };
    // Only the exact text "CLIENT" gets the CLIENTSERVER greeting. "CLIENTX" gets none, although
    // its octets still count as outside frames.
    for (const Case& c : {Case{"CLIENT", "CLIENTSERVER"}, Case{"CLIENTX", ""}}) {
        SCOPED_TRACE(c.text);
        Start();
        Feed(Bytes(c.text, c.text + std::strlen(c.text)));
        // No flag has been seen yet, so every octet of the text counts as outside a frame.
        EXPECT_EQ(link_.counters.bytesOutsideFrames, std::strlen(c.text)) << "before any flag";
        const Bytes out = SentOctets();
        const std::string text(out.begin(), out.end());
        EXPECT_EQ(text.find("CLIENTSERVER") != std::string::npos, !c.answer.empty());
        Reboot();
    }
}

TEST_F(PppLinkTest, AFullRingDropsAndCountsTheOctet) {
    Start();
    int last = 0;
    InThread([&] {
        // kPppRingSize + 1 octets are pushed with nothing draining the ring. The ring holds
        // kPppRingSize of them, and only the last one is refused and counted as dropped.
        for (uint32_t i = 0; i <= kPppRingSize; ++i) {
            last = ppp_byte_receive(&link_, 0x41);
        }
    });
    EXPECT_EQ(last, kPppRingFull);
    EXPECT_EQ(link_.counters.bytesDropped, 1u);
}

}  // namespace
}  // namespace ppp_link_test
