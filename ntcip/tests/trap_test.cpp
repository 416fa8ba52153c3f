// Traps: the record and ring cut and drop as specified, and the encoded message is a version-1
// Trap-PDU with the fixed enterprise.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ntcip/snmp_trap.h"
#include "ntcip/tests/agent_harness.h"
#include "ntcip/trap_buffer.h"

namespace trap_test {
namespace {

using namespace snmp_test;

// The name is copied into the varbind's fixed array, but the value is only pointed to, so the
// caller's value must outlive the varbind.
trap_varbind Varbind(std::vector<uint32_t> name, uint8_t syntax, const void* value,
                     uint32_t length) {
    trap_varbind v{};
    std::copy(name.begin(), name.end(), v.name);
    v.name_length = static_cast<uint32_t>(name.size());
    v.syntax = syntax;
    v.value = value;
    v.value_length = length;
    return v;
}

// word is static so that its address, handed to the fill, stays valid after Record returns. Each
// record is generic trap 6 with the given specific trap, one time-ticks varbind and the given
// expiry, where 0 means none.
trap_record Record(uint32_t specific, uint32_t expiry) {
    static const uint32_t word = 7;
    const trap_varbind v = Varbind({1, 3, 6, 1, 2, 1, 1, 3, 0}, kSnmpTimeTicks, &word, 4);
    trap_record r{};
    trap_record_fill(&r, 6, specific, 1, &v, expiry);
    return r;
}

// The eleventh push into the ten-record ring overwrites record 1, so ten remain and pops yield 2
// to 11 in push order.
TEST(TrapBuffer, ElevenPushesLoseTheFirstAndPopInOrder) {
    CTrapBuffer ring;
    for (uint32_t i = 1; i <= 11; ++i) {
        ring.Push(Record(i, 0));
    }
    EXPECT_EQ(ring.Count(), 10u);
    trap_record out{};
    for (uint32_t i = 2; i <= 11; ++i) {
        ASSERT_TRUE(ring.Pop(&out));
        EXPECT_EQ(out.specific_trap, i);
        EXPECT_EQ(out.varbinds[0].value, out.values[0]);  // points into the out record
    }
    EXPECT_TRUE(ring.IsEmpty());
    EXPECT_FALSE(ring.Pop(&out));
}

TEST(TrapBuffer, DiscardExpiredDropsRecordsDueNowFromTheOldestOn) {
    CTrapBuffer ring;
    ring.Push(Record(1, 100));
    ring.Push(Record(2, 100));
    ring.Push(Record(3, 200));
    ring.Push(Record(4, 50));  // behind a later one: stays until that one goes
    ring.DiscardExpired(99);
    EXPECT_EQ(ring.Count(), 4u);
    // At 100, records 1 and 2 go. Record 3, due at 200, stops the sweep, and record 4 stays behind
    // it: two are left.
    ring.DiscardExpired(100);
    EXPECT_EQ(ring.Count(), 2u);
    trap_record out{};
    ASSERT_TRUE(ring.Pop(&out));
    EXPECT_EQ(out.specific_trap, 3u);
    // A record without an expiry stays, and holds back the ones behind it.
    ring.Push(Record(5, 0));
    ring.Push(Record(6, 60));
    // At the largest time, record 4 (due 50) goes. Record 5's expiry of 0 then stops the sweep,
    // leaving 5 and 6.
    ring.DiscardExpired(0xFFFFFFFF);
    EXPECT_EQ(ring.Count(), 2u);
    ASSERT_TRUE(ring.Pop(&out));
    EXPECT_EQ(out.specific_trap, 5u);
}

// A record offered to a connection leaves the ring only while it is still the oldest: one taken
// by a poll, overwritten by the eleventh newer record or expired meanwhile is not mistaken for
// the next.
TEST(TrapBuffer, AnOfferedRecordIsRemovedOnlyWhileItIsStillTheOldest) {
    struct Case {
        const char* name;
        uint32_t queued;
        void (*meanwhile)(CTrapBuffer& ring);
        bool removed;
        uint32_t count;   // records left
        uint32_t oldest;  // the oldest one's type then (0: none)
    };
    // meanwhile is a plain function pointer, so the lambdas cannot capture anything; they reach a
    // pop destination through these statics instead.
    static trap_record scratch{};
    static trap_record* const out = &scratch;
    const Case cases[] = {
        {"taken", 3, [](CTrapBuffer&) {}, true, 2, 2},
        {"the last one taken", 1, [](CTrapBuffer&) {}, true, 0, 0},
        {"a poll took it meanwhile", 3, [](CTrapBuffer& ring) { ring.Pop(out); }, false, 2, 2},
        {"a newer one overwrote it", 10, [](CTrapBuffer& ring) { ring.Push(Record(11, 0)); }, false,
         10, 2},
        {"it expired meanwhile", 3, [](CTrapBuffer& ring) { ring.DiscardExpired(100); }, false, 2,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTrapBuffer ring;
        for (uint32_t i = 1; i <= c.queued; ++i) {
            // Only record 1 has an expiry (100). The expired case therefore drops it alone,
            // because record 2's expiry of 0 stops DiscardExpired.
            ring.Push(Record(i, i == 1 ? 100 : 0));
        }
        trap_record offered{};
        uint32_t ticket = 0;
        ASSERT_TRUE(ring.PeekOldest(&offered, &ticket));
        EXPECT_EQ(offered.specific_trap, 1u);
        EXPECT_EQ(ring.Count(), c.queued) << "a peek leaves it";
        c.meanwhile(ring);
        // The ticket is the removal count at the peek; a pop, an overwrite or an expiry in between
        // raises that count, so the ticket no longer matches. For taken with three records, ticket
        // 0 matches, one goes, and two remain with record 2 oldest.
        EXPECT_EQ(ring.RemoveOldest(ticket), c.removed);
        EXPECT_EQ(ring.Count(), c.count);
        trap_record oldest{};
        EXPECT_EQ(ring.PeekOldest(&oldest, &ticket), c.oldest != 0);
        if (c.oldest != 0) {
            EXPECT_EQ(oldest.specific_trap, c.oldest);
        }
    }
    // An empty ring refuses both calls whatever the ticket.
    CTrapBuffer empty;
    uint32_t ticket = 0;
    EXPECT_FALSE(empty.PeekOldest(&scratch, &ticket));
    EXPECT_FALSE(empty.RemoveOldest(ticket));
}

TEST(TrapRecord, FillCutsCountsNamesAndValues) {
    const std::string text(25, 'x');
    std::vector<uint32_t> long_name(45, 1);
    trap_varbind vs[12];
    for (auto& v : vs) {
        v = Varbind(long_name, kSnmpOctetString, text.data(), 25);
    }
    trap_record r{};
    // Twelve varbinds with 45-part names and 25-octet values are expected to be cut to 10
    // varbinds, 40-part names and the first 20 value octets.
    trap_record_fill(&r, 6, 1, 12, vs, 0);
    EXPECT_EQ(r.varbind_count, 10u);
    EXPECT_EQ(r.varbinds[9].name_length, 40u);
    EXPECT_EQ(r.varbinds[9].value_length, 20u);
    EXPECT_EQ(std::memcmp(r.varbinds[9].value, text.data(), 20), 0);
}

class TrapMessage : public ::testing::Test {
protected:
    void SetUp() override {
        // sent_ is static, so without this it would still hold the previous test's messages.
        sent_.clear();
        snmp_trap_set_transports(&capture_);
    }
    // capture_ is destroyed with the fixture, so the transports must not keep pointing at it.
    void TearDown() override { snmp_trap_set_transports(nullptr); }

    // Takes what goes to the UDP client, and to the port-162 connection while one takes; the
    // other roads refuse.
    struct Capture final : TrapTransports {
        void PrepareLink(snmp_agent*, uint32_t) override {}
        int UdpClientSend(const uint8_t* message, uint32_t length, uint32_t port,
                          const uint8_t address[4]) override {
            sent_.emplace_back(message, message + length);
            port_ = port;
            std::memcpy(address_, address, 4);
            return 0;
        }
        // The TCP client road always refuses; the port-162 cases use it to show that this refusal
        // is not passed on.
        int TcpClientSend(const uint8_t*, uint32_t, uint32_t, const uint8_t*) override {
            return -1;
        }
        // Gives 0 while the connection does not take the message and 1 when it does; only a taken
        // message reaches sent_.
        int TcpServerTrapSend(const uint8_t* message, uint32_t length) override {
            if (!connectionTakes_) {
                return 0;
            }
            sent_.emplace_back(message, message + length);
            return 1;
        }
    };
    Capture capture_;
    // Static, so the nested Capture can reach them without a pointer to the fixture; inline lets
    // them be defined in the class.
    static inline bool connectionTakes_ = false;
    static inline std::vector<Bytes> sent_;
    static inline uint32_t port_ = 0;
    static inline uint8_t address_[4] = {};
    AgentHarness agent_;
};

TEST_F(TrapMessage, EnterpriseSpecificTrapCarriesItsVarbinds) {
    const uint8_t address[4] = {127, 0, 0, 1};
    const char* location = "MM 12";
    const uint32_t now = 123456;
    const trap_varbind vs[] = {
        Varbind({1, 3, 6, 1, 2, 1, 1, 6, 0}, kSnmpOctetString, location, 5),
        Varbind({1, 3, 6, 1, 4, 1, 1206, 4, 2, 6, 3, 1, 0}, kSnmpCounter, &now, 4)};
    // With port 0 the message is expected at port 162, and with a null community the fixed default
    // checked below. Generic 6 and specific 17 come back as given, with both varbinds.
    ASSERT_EQ(snmp_trap(&agent_.agent(), kTrapViaUdpClient, 0, address, 3, 3, nullptr, 0, "", "", 3,
                        6, 17, 2, vs),
              1);
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(port_, 162u);
    EXPECT_EQ(address_[0], 127);
    std::optional<Decoded> d = Decode(sent_[0]);
    ASSERT_TRUE(d.has_value());
    // Version 0 on the wire is SNMPv1.
    EXPECT_EQ(d->fields.version, 0u);
    EXPECT_STREQ(d->fields.community, "tamsol");
    const snmp_pdu& pdu = *d->pdu;
    EXPECT_EQ(pdu.type, kSnmpTrapV1);
    EXPECT_EQ(std::vector<uint32_t>(pdu.trap.enterprise,
                                    pdu.trap.enterprise + pdu.trap.enterprise_length),
              (std::vector<uint32_t>{1, 3, 6, 1, 4, 47}));
    EXPECT_EQ(pdu.trap.generic_trap, 6u);
    EXPECT_EQ(pdu.trap.specific_trap, 17u);
    ASSERT_EQ(pdu.count, 2);
    EXPECT_EQ(Text(pdu.varbinds[0]), "MM 12");
    EXPECT_EQ(pdu.varbinds[1].syntax, kSnmpCounter);
    EXPECT_EQ(pdu.varbinds[1].value[0], now);
}

TEST_F(TrapMessage, GenericTrapsCarryNoVarbindsAndRefusalsSendNothing) {
    const uint8_t address[4] = {10, 1, 2, 3};
    const uint32_t word = 1;
    const trap_varbind v = Varbind({1, 3, 6, 1, 2, 1, 1, 3, 0}, kSnmpInteger, &word, 4);
    // For generic trap 2, the given port 1162 and community are used, but the test expects
    // specific 0 and no varbinds even though one varbind is passed.
    ASSERT_EQ(snmp_trap(&agent_.agent(), kTrapViaUdpClient, 1162, address, 0, 0, "public", 0, "",
                        "", 0, 2, 9, 1, &v),
              1);
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(port_, 1162u);
    std::optional<Decoded> d = Decode(sent_[0]);
    ASSERT_TRUE(d.has_value());
    EXPECT_STREQ(d->fields.community, "public");
    EXPECT_EQ(d->pdu->trap.generic_trap, 2u);
    EXPECT_EQ(d->pdu->trap.specific_trap, 0u);
    EXPECT_EQ(d->pdu->count, 0);

    // A null agent gives 0 and sends nothing.
    EXPECT_EQ(snmp_trap(nullptr, kTrapViaUdpClient, 0, address, 0, 0, nullptr, 0, "", "", 0, 6, 1,
                        0, nullptr),
              0);
    auto pdu = NewPdu();
    // Each sendPduTrap call sets either the fifth or the eighth argument to 1. Each returns -1,
    // and the count check after them shows that neither sent anything.
    EXPECT_EQ(sendPduTrap(&agent_.agent(), kTrapViaUdpClient, 0, address, 1, 0, "x", 0, "", nullptr,
                          pdu.get()),
              -1);
    EXPECT_EQ(sendPduTrap(&agent_.agent(), kTrapViaUdpClient, 0, address, 0, 0, "x", 1, "", nullptr,
                          pdu.get()),
              -1);
    EXPECT_EQ(sent_.size(), 1u);
}

// A push is sent and forgotten (1 whatever its road did); the port-162 connection's refusal is
// passed on, so that the record can wait for a connection that takes it.
TEST_F(TrapMessage, OnlyThePort162RefusalIsPassedOn) {
    const uint8_t address[4] = {10, 1, 2, 3};
    struct Case {
        uint32_t subnetwork;
        bool connectionTakes;
        int result;
        size_t sent;
    };
    const Case cases[] = {
        {kTrapViaUdpClient, false, 1, 1},
        {kTrapViaTcpClient, false, 1, 0},  // its road refused
        {kTrapViaTcpServer, false, -1, 0},
        {kTrapViaTcpServer, true, 1, 1},
    };
    for (const Case& c : cases) {
        // The trace number joins road and flag: the road times 10, plus 1 when the connection
        // takes.
        SCOPED_TRACE(c.subnetwork * 10 + c.connectionTakes);
        sent_.clear();
        connectionTakes_ = c.connectionTakes;
        // The TCP client transport returns -1, yet snmp_trap still gives 1; only the TCP server's
        // 0 comes back, as -1.
        EXPECT_EQ(snmp_trap(&agent_.agent(), c.subnetwork, 0, address, 0, 0, nullptr, 0, "", "", 0,
                            6, 14, 0, nullptr),
                  c.result);
        EXPECT_EQ(sent_.size(), c.sent);
    }
    // connectionTakes_ is static, so it is reset for later tests.
    connectionTakes_ = false;
}

TEST(TrapRadio, FieldsCarryAddressPortsAndTheLogicalIdDigits) {
    uint8_t out[kTrapRadioFieldsSize];
    const uint8_t remote[4] = {192, 168, 1, 20};
    snmp_trap_radio_fields(out, remote, 162, 4021);
    EXPECT_EQ(ToHex(out, sizeof out),
              "02 C0 A8 01 14 11 00 00 00 00 00 00 A1 00 A2 30 34 30 32 31");
}

}  // namespace
}  // namespace trap_test
