// Trap distribution on the stepped clock, with the interfaces built as at start-up and a
// recording trap transport: which traps the filters queue, expiry, the Ethernet paths pass by
// pass (push every third pass over UDP, hold-off while the link is down, TCP push, the port-162
// connection), the CCP paths (PPP only when Opened, RDI only with its settings, PMPP only at a
// poll), a full buffer, the trap poll over the serial port and the interface counters.
#include "comm/trap_distribution.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "comm/drivers/emac_driver.h"
#include "comm/interface_services.h"
#include "comm/links/comm_database.h"
#include "comm/links/tests/pmpp_fixture.h"
#include "comm/ntcip_interface.h"
#include "comm/ntcip_ip.h"
#include "comm/ntcip_transports.h"
#include "comm/tests/serial_fixture.h"
#include "comm/trap_transports.h"
#include "ntcip/snmp_trap.h"
#include "store/time_registers.h"

namespace trap_distribution_test {
namespace {

namespace {

using snmp_test::Bytes;
using testing_support::Captured;

// Clock value in seconds at which records are queued; the expiry cases move it forward from here.
constexpr uint32_t kStart = 1000000;
constexpr uint32_t kCentral = 0x0A000202;  // 10.0.2.2
// The logical id that the RDI path requires to be nonzero.
constexpr uint32_t kLid = 12;

// What the trap sender handed to a road: U UDP client, T TCP client, S the port-162
// connection (s: no connection took it), L an interface's own link.
struct Sent {
    // Road letter as listed above. agent is filled in only for 'L' entries, from the agent whose
    // link was prepared.
    char road;
    std::string agent;
    uint32_t generic;
    uint32_t specific;
};
std::vector<Sent> g_sent;           // of the last pass
std::vector<uint32_t> g_specifics;  // the specific types sent over Ethernet, in order
bool g_connectionTakes = false;     // a port-162 connection takes what is sent

// Decodes the message and checks the community and the trap-v1 PDU before recording the road. A
// refused message is logged in g_sent but not in g_specifics, and the return value tells the
// sender whether it was taken (1) or not (0).
int Record(char road, const uint8_t* message, uint32_t length, bool taken = true) {
    std::optional<snmp_test::Decoded> d = snmp_test::Decode(Bytes(message, message + length));
    EXPECT_TRUE(d.has_value());
    if (d) {
        EXPECT_STREQ(d->fields.community, "tamsol");
        EXPECT_EQ(d->pdu->type, kSnmpTrapV1);
        g_sent.push_back({road, "", d->pdu->trap.generic_trap, d->pdu->trap.specific_trap});
        if (taken) {
            g_specifics.push_back(d->pdu->trap.specific_trap);
        }
    }
    return taken ? 1 : 0;
}
class RecordingTransports final : public TrapTransports {
public:
    // Passes the call to the real comm transports so the interface's own link still sends the
    // frame, and records an 'L' with the agent name.
    void PrepareLink(snmp_agent* agent, uint32_t port) override {
        CommTrapTransports().PrepareLink(agent, port);
        g_sent.push_back({'L', agent->name, 0, 0});
    }
    int UdpClientSend(const uint8_t* message, uint32_t length, uint32_t, const uint8_t*) override {
        return Record('U', message, length);
    }
    int TcpClientSend(const uint8_t* message, uint32_t length, uint32_t, const uint8_t*) override {
        return Record('T', message, length);
    }
    // Whether a port-162 send is taken follows g_connectionTakes, which Passes sets for each pass.
    int TcpServerTrapSend(const uint8_t* message, uint32_t length) override {
        return Record(g_connectionTakes ? 'S' : 's', message, length, g_connectionTakes);
    }
};
RecordingTransports g_recording;

class TrapDistributionTest : public testing_support::SerialBoardTest {
protected:
    TrapDistributionTest() {
        snmp_test::SeedDatabase();
        g_DataBase.SetTimeRegisters(&clock_);
        g_DataBase.SetRegisterTime(dbo::globalTime, kStart, 0);
        Seed(dbo::brenCommConfigProtocol, 2, 0);
        Seed(dbo::brenCommConfigProtocol, 11, 4);
        Seed(dbo::rs232PortInSpeed, 9600, 0);
        Seed(dbo::brenhdlcAddress, 1);
        for (uint32_t entry = 0; entry < 5; ++entry) {
            Seed(dbo::brenCommConfigTraps, 0, entry);
        }
        Seed(dbo::brenTrapsGeneric, 0x7F);
        EnterpriseSpecific(Bytes(8, 0xFF));
        Seed(dbo::brenTrapsExpirationDuration, 0);
        Seed(dbo::fdotDmsMaxPollTimeEnable, 0);
        Seed(dbo::brenRemoteIPAddress, kCentral);
        Seed(dbo::brenRemoteIPPort, 162);
        Seed(dbo::brenRdiLogicalId, kLid);
        for (uint32_t row = 0; row < dbo::pmppGroupAddress.rows; ++row) {
            Seed(dbo::pmppGroupAddress, 0, row);
        }
        g_NtcipIp.SetCentralAddress(kCentral);
        g_NtcipIp.centralTrapPort = 162;
        // The Ethernet link starts up; Passes overrides it for each pass.
        g_EthernetLinkState = 1;
        g_sent.clear();
        snmp_trap_set_transports(&g_recording);
        snmp_process_set_services(&InterfaceRequestServices());
        Drain();
        BuildTransports();
        CommSetDatabase(&g_DataBase);
    }
    // Restores every global the constructor changed, including the board's time registers and an
    // empty trap buffer, so the next test starts clean.
    ~TrapDistributionTest() override {
        Shutdown();
        CommSetDatabase(nullptr);
        EndTransports();
        SnmpOverPmppEndOfBoot();
        snmp_trap_set_transports(nullptr);
        snmp_process_set_services(nullptr);
        g_EthernetLinkState = 0;
        g_NtcipIp = CNTCIP_IP();
        Drain();
        g_DataBase.SetTimeRegisters(&BoardTimeRegisters::Instance());
    }

    // Writes with kDbReplayFlags so seeded values bypass the normal set path's handling.
    static void Seed(const DbObject& object, uint32_t value, uint32_t row = 0) {
        g_DataBase.Set(object, value, kDbReplayFlags, row);
    }
    static void EnterpriseSpecific(const Bytes& octets) {
        g_DataBase.SetText(dbo::brenTrapsEnterpriseSpecific, octets.data(), uint32_t(octets.size()),
                           kDbReplayFlags);
    }
    static void Drain() {
        trap_record scratch;
        while (g_TrapBuffer.Pop(&scratch)) {
        }
    }
    // Expiry is judged against this globalTime register.
    void SetTime(uint32_t seconds) { g_DataBase.SetRegisterTime(dbo::globalTime, seconds, 0); }

    void Start() {
        BootBoard([](uint8_t* next) { EXPECT_EQ(InitNtcipTransports(&next), 0); });
    }
    // SendTrap runs in a kernel thread. It returns 1 when the filters queue the record and 0 when
    // they do not.
    int Queue(uint32_t generic, uint32_t specific) {
        int result = -1;
        InThread([&] { result = CNTCIP::SendTrap(generic, specific, 0, nullptr); });
        return result;
    }
    // Enterprise-specific traps of the given types, in order.
    void QueueTypes(std::initializer_list<uint32_t> types) {
        for (uint32_t type : types) {
            ASSERT_EQ(Queue(6, type), 1) << type;
        }
    }
    // Delivery passes, 2 s apart; per pass the roads taken ("." none), separated by spaces.
    // links and connections give the Ethernet link state and whether a port-162 connection takes
    // a trap, per pass ('1' up); shorter strings keep their last state.
    std::string Passes(size_t count, const std::string& links = "1",
                       const std::string& connections = "0") {
        std::string roads;
        for (size_t i = 0; i < count; ++i) {
            // Indexes past the string's end reuse its last character, so "0001" over 7 passes
            // means down for 3 passes and up for 4.
            g_EthernetLinkState = links[std::min(i, links.size() - 1)] == '1';
            g_connectionTakes = connections[std::min(i, connections.size() - 1)] == '1';
            g_sent.clear();
            InThread([] { CNTCIP::ProcessTraps(); });
            Advance(200);
            std::string pass;
            for (const Sent& s : g_sent) {
                pass += s.road;
            }
            // A pass that sent nothing shows as ".", so "U . . U" is four passes.
            roads += (i == 0 ? "" : " ") + (pass.empty() ? std::string(".") : pass);
        }
        return roads;
    }
    static CommInterfaceEntry& RowOf(const char* name) { return CNTCIP::Row(FindPortByName(name)); }

    MemoryTimeRegisters clock_;
};

// Entry 4 is the Ethernet delivery code and entry 0 the CCP code; codes above 4 count as none. The
// generic mask has one bit per generic type, so 0x02 enables type 1 and 0x40 enables type 6
// (enterprise-specific).
TEST_F(TrapDistributionTest, FiltersDecideWhatIsQueued) {
    Start();
    struct Case {
        const char* name;
        uint32_t ethernetCode;
        uint32_t ccpCode;
        uint32_t generic;
        Bytes enterprise;
        uint32_t trapGeneric;
        uint32_t trapSpecific;
        bool queued;
        const char* text;
    };
    const Bytes factory = {0xC5, 0x21, 0x02};  // types 2, 4, 8, 9, 10, 15, 19
    // Enterprise bits start at type 2, lowest bit first. Type 20 is bit 18, which is bit 2 (0x04)
    // of the third octet. Types are checked to lie in 2 to 20 before any octet is read.
    const Case cases[] = {
        {"no delivery code", 0, 0, 0x40, factory, 6, 2, false, ""},
        {"codes above 4 are none", 5, 9, 0x40, factory, 6, 2, false, ""},
        {"unknown types, no delivery code", 0, 0, 0x40, factory, 9, 0, false, ""},
        {"UDP push, factory filter", 3, 0, 0x40, factory, 6, 2, true, ""},
        {"CCP enabled, factory filter", 0, 1, 0x40, factory, 6, 19, true, ""},
        {"a type the factory filter leaves out", 3, 0, 0x40, factory, 6, 5, false, ""},
        {"the factory filter has no generic types", 3, 0, 0x40, factory, 1, 0, false, ""},
        {"generic type enabled", 4, 0, 0x02, factory, 1, 0, true, ""},
        {"enterprise-specific needs bit 6", 2, 0, 0x3F, Bytes(8, 0xFF), 6, 2, false, ""},
        {"generic above 6", 3, 0, 0xFF, factory, 7, 2, false,
         "CNTCIP::SendTrap: unknown generic trap type\n"},
        {"specific below 2", 3, 0, 0x40, Bytes(8, 0xFF), 6, 1, false,
         "CNTCIP::SendTrap: unknown enterprise specific trap type\n"},
        {"specific above 20", 3, 0, 0x40, Bytes(8, 0xFF), 6, 21, false,
         "CNTCIP::SendTrap: unknown enterprise specific trap type\n"},
        {"type 20: third octet, bit 2", 3, 0, 0x40, {0, 0, 0x04}, 6, 20, true, ""},
        {"one octet stored: bits past it are clear", 3, 0, 0x40, {0xFF}, 6, 10, false, ""},
        {"one octet stored: its own bits count", 3, 0, 0x40, {0xFF}, 6, 9, true, ""},
        {"no octet stored", 3, 0, 0x40, {}, 6, 2, false, ""},
        {"octets past the eighth are not read", 3, 0, 0x40, Bytes(12, 0xFF), 6, 20, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Seed(dbo::brenCommConfigTraps, c.ethernetCode, 4);
        Seed(dbo::brenCommConfigTraps, c.ccpCode, 0);
        Seed(dbo::brenTrapsGeneric, c.generic);
        EnterpriseSpecific(c.enterprise);
        Drain();
        Captured().clear();
        EXPECT_EQ(Queue(c.trapGeneric, c.trapSpecific), c.queued ? 1 : 0);
        EXPECT_EQ(g_TrapBuffer.Count(), c.queued ? 1u : 0u);
        EXPECT_EQ(Captured(), c.text);
    }
}

TEST_F(TrapDistributionTest, RecordsExpireAfterTheirDuration) {
    Start();
    // Nothing is sent while records wait for a poll, so only expiry can remove them.
    Seed(dbo::brenCommConfigTraps, 1, 0);  // CCP on PMPP: records wait for a poll
    struct Case {
        const char* name;
        uint32_t minutes;
        uint32_t later;  // seconds after queueing when the pass runs
        bool kept;
    };
    // With 2 minutes, a record is kept at 119 seconds and dropped at exactly 120. A duration of 0
    // at queue time means never, even after 1 is set. 0xFFFFFFFF minutes does not expire within a
    // year.
    const Case cases[] = {
        {"before its expiry", 2, 119, true},
        {"at its expiry", 2, 120, false},
        {"queued without a duration: never, also once one is set", 0, 86400 * 365, true},
        {"a duration past the clock's range", 0xFFFFFFFF, 86400 * 365, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drain();
        SetTime(kStart);
        Seed(dbo::brenTrapsExpirationDuration, c.minutes);
        QueueTypes({2});
        SetTime(kStart + c.later);
        // The duration is changed after queueing; only the 0 case changes it, which shows the
        // record keeps the duration it was queued with.
        Seed(dbo::brenTrapsExpirationDuration, c.minutes == 0 ? 1 : c.minutes);
        Passes(1);
        EXPECT_EQ(g_TrapBuffer.Count(), c.kept ? 1u : 0u);
    }
}

TEST_F(TrapDistributionTest, EthernetPathsPassByPass) {
    Start();
    struct Case {
        const char* name;
        uint32_t code;
        uint32_t protocol;
        uint32_t central;
        std::string links;
        std::string connections;
        const char* roads;
    };
    // Code 3 pushes UDP, one record per three passes, and a pass with the link down holds off.
    // Code 2 pushes TCP on every pass. Code 4 offers each pass to the port-162 connection and
    // keeps the record until one is taken. Push needs a central address, pull does not. Protocol 9
    // or code 0 sends nothing.
    const Case cases[] = {
        {"UDP push: one pass sends, two hold off", 3, 11, kCentral, "1", "0",
         "U . . U . . U . . U"},
        {"link down: two passes at a time", 3, 11, kCentral, "0001", "0", ". . . U . . U"},
        {"link down again", 3, 11, kCentral, "1000000001", "0", "U . . . . . . . . U"},
        {"TCP push: every pass while the client is idle", 2, 11, kCentral, "1", "0",
         "T T T T T . ."},
        {"pull: offered every pass, kept until a connection takes it", 4, 11, kCentral, "1",
         "0011100", "s s S S S s s"},
        {"pull: a refusal loses nothing", 4, 11, kCentral, "1", "01", "s S S S S S ."},
        {"pull: taken and refused in turn", 4, 11, kCentral, "1", "0101010101",
         "s S s S s S s S s S ."},
        {"pull needs no central address", 4, 11, 0, "1", "1", "S S S S S ."},
        {"pull: link down holds off", 4, 11, kCentral, "0001", "1", ". . . S S S S S ."},
        {"push needs a central address", 3, 11, 0, "1", "0", ". . . ."},
        {"Ethernet carries PMPP", 3, 9, kCentral, "1", "1", ". . . ."},
        {"delivery disabled", 0, 11, kCentral, "1", "1", ". . . ."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drain();
        // Resets the pass counting so every case starts its UDP cycle from the first pass.
        TrapDistributionReset();
        // Code 4 lets the five records be queued; nothing leaves until the case's code is set
        // below.
        Seed(dbo::brenCommConfigTraps, 4, 4);  // to queue; nothing goes out without a connection
        QueueTypes({2, 3, 4, 5, 6});
        Seed(dbo::brenCommConfigTraps, c.code, 4);
        Seed(dbo::brenCommConfigProtocol, c.protocol, 4);
        g_NtcipIp.SetCentralAddress(c.central);
        g_specifics.clear();
        const std::string roads(c.roads);
        // Each pass adds two characters except the first: "U . . U" is 7 characters, so (7+1)/2 =
        // 4 passes.
        EXPECT_EQ(Passes((roads.size() + 1) / 2, c.links, c.connections), roads);
        // Taken records must be the oldest first, with no gaps. A refused record stays at the head
        // and is not skipped.
        const std::vector<uint32_t> oldestFirst = {2, 3, 4, 5, 6};
        EXPECT_EQ(g_specifics,
                  std::vector<uint32_t>(oldestFirst.begin(),
                                        oldestFirst.begin() + long(g_specifics.size())));
    }
}

TEST_F(TrapDistributionTest, CcpPathsPushOnlyWhenTheirLinkCan) {
    Start();
    struct Case {
        const char* name;
        uint32_t protocol;
        uint32_t enable;
        uint8_t pppState;
        uint16_t authenticated;
        uint32_t remote;
        uint32_t remotePort;
        uint32_t lid;
        const char* sentOn;
        const char* trace;
    };
    const char* ppp = "CNTCIP::ProcessPPPTrapsCCP: ppp link up, send trap\n";
    const char* rdi = "CNTCIP::ProcessPPPTrapsModem: RDI Protocol, send trap\n";
    // PPP (code 4) sends only with lcpState 9 and an authenticated peer. RDI (code 14) needs a
    // remote address, a port and a logical id, all nonzero. PMPP (code 2) never pushes.
    const Case cases[] = {
        {"PPP, Opened", 4, 1, 9, 1, kCentral, 162, kLid, "ccp_ppp", ppp},
        {"PPP, Opened, the peer not authenticated", 4, 1, 9, 0, kCentral, 162, kLid, "", ""},
        {"PPP, not Opened", 4, 1, 6, 1, kCentral, 162, kLid, "", ""},
        {"PPP, delivery off", 4, 0, 9, 1, kCentral, 162, kLid, "", ""},
        {"RDI with its settings", 14, 1, 0, 0, kCentral, 162, kLid, "ccp_pmpp", rdi},
        {"RDI without a logical id", 14, 1, 0, 0, kCentral, 162, 0, "", ""},
        {"RDI without a port", 14, 1, 0, 0, kCentral, 0, kLid, "", ""},
        {"RDI without an address", 14, 1, 0, 0, 0, 162, kLid, "", ""},
        {"PMPP waits for a poll", 2, 1, 9, 1, kCentral, 162, kLid, "", ""},
    };
    // Trace level 1 makes the send steps print their traces, so the expected text can be matched.
    DebugSetTraceLevel(1);
    // The PMPP link is put in radio mode once, for all cases.
    RowOf("ccp_pmpp").interface->pmpp.rdiMode = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drain();
        // Queues; the Ethernet port carries PMPP, so nothing is offered on port 162.
        Seed(dbo::brenCommConfigTraps, 4, 4);
        Seed(dbo::brenCommConfigProtocol, 9, 4);
        QueueTypes({2});
        Seed(dbo::brenCommConfigTraps, c.enable, 0);
        Seed(dbo::brenCommConfigProtocol, c.protocol, 0);
        Seed(dbo::brenRemoteIPAddress, c.remote);
        Seed(dbo::brenRemoteIPPort, c.remotePort);
        Seed(dbo::brenRdiLogicalId, c.lid);
        PppLink& link = RowOf("ccp_ppp").interface->ppp;
        link.lcpState = c.pppState;
        link.authenticated = c.authenticated;
        // Frames the PPP link sent, responses the radio mode sent.
        const PmppLink& radio = RowOf("ccp_pmpp").interface->pmpp;
        // The sum of frames sent on both links gives a baseline before the pass. A send adds
        // exactly one frame, through whichever link the path used.
        const auto reached = [&link, &radio] {
            return link.counters.framesSent + radio.counters.framesSent;
        };
        const uint32_t dropped = reached();
        Captured().clear();
        const bool sends = c.sentOn[0] != 0;
        EXPECT_EQ(Passes(1), sends ? "L" : ".");
        if (sends) {
            EXPECT_EQ(g_sent[0].agent, c.sentOn);
        }
        EXPECT_EQ(g_TrapBuffer.Count(), sends ? 0u : 1u);
        EXPECT_EQ(reached(), dropped + (sends ? 1 : 0)) << "the message reached the link";
        // The radio's own traces follow the step's.
        EXPECT_EQ(Captured().substr(0, std::strlen(c.trace)), c.trace);
        if (!sends) {
            EXPECT_EQ(Captured(), "");
        }
    }
}

// A trap pushed in the middle of a radio transfer would cut it off: it waits for the link.
TEST_F(TrapDistributionTest, ARadioTrapWaitsWhileATransferIsUnderWay) {
    Start();
    Seed(dbo::brenCommConfigTraps, 1, 0);
    Seed(dbo::brenCommConfigProtocol, 14, 0);
    QueueTypes({2});
    PmppLink& link = RowOf("ccp_pmpp").interface->pmpp;
    link.rdiMode = 1;
    // A trap is held while the exchange is in payload or waiting for the second ack. It goes out
    // only when the state is back at waiting for a header.
    for (const uint32_t state : {kRdiPayload, kRdiWaitAck2, kRdiWaitHeader}) {
        SCOPED_TRACE(state);
        g_sent.clear();
        InThread([&link, state] {
            link.rdi.state = state;
            CNTCIP::ProcessTraps();
        });
        EXPECT_EQ(g_sent.size(), state == kRdiWaitHeader ? 1u : 0u);
        EXPECT_EQ(g_TrapBuffer.Count(), state == kRdiWaitHeader ? 0u : 1u);
    }
}

// UDP push (Ethernet code 3) and an Opened PPP link both draw from the one buffer. The UDP
// hold-off skips only the Ethernet step: PPP sends on every pass and UDP on passes 1 and 4, so 5 +
// 2 = 7 records leave and the buffer is empty.
TEST_F(TrapDistributionTest, TheHoldOffEndsTheEthernetStepOnly) {
    Start();
    Seed(dbo::brenCommConfigTraps, 3, 4);
    Seed(dbo::brenCommConfigTraps, 1, 0);
    Seed(dbo::brenCommConfigProtocol, 4, 0);
    RowOf("ccp_ppp").interface->ppp.lcpState = 9;
    RowOf("ccp_ppp").interface->ppp.authenticated = 1;
    QueueTypes({2, 3, 4, 5, 6, 7, 8});
    // One record per path and pass; both paths take from the one buffer.
    EXPECT_EQ(Passes(5), "UL L L UL L");
    EXPECT_TRUE(g_TrapBuffer.IsEmpty());
}

TEST_F(TrapDistributionTest, AFullBufferDropsItsOldest) {
    Start();
    Seed(dbo::brenCommConfigTraps, 1, 0);
    // The buffer holds 10 records. The eleventh push drops type 2, the oldest, and TakePendingTrap
    // then returns the rest oldest first.
    QueueTypes({2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    EXPECT_EQ(g_TrapBuffer.Count(), 10u);
    std::vector<uint32_t> taken;
    trap_record record;
    while (TakePendingTrap("ccp_pmpp", &record)) {
        taken.push_back(record.specific_trap);
    }
    EXPECT_EQ(taken, (std::vector<uint32_t>{3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

// A request on the CCP port's PMPP interface is answered with the oldest pending trap while
// its trap poll is enabled; the request itself is not processed.
TEST_F(TrapDistributionTest, APmppPollIsAnsweredWithTheOldestTrap) {
    Start();
    Seed(dbo::brenCommConfigTraps, 4, 4);  // queues; nothing pulled without a connection
    QueueTypes({2, 4});
    // Injects a framed PMPP get request to station 1 and expects exactly one reply frame. Its
    // three leading bytes are compared and the rest is decoded as SNMP.
    auto ask = [this] {
        using namespace pmpp_test;
        const Bytes request =
            Framed(Concat(Concat(Address(1), {0x13, 0xC1}), GetRequest(kSysDescr)));
        pipe_->Inject(request.data(), request.size());
        Advance(100);
        const std::vector<Bytes> frames = Unframe(pipe_->Collect());
        EXPECT_EQ(frames.size(), 1u);
        std::optional<snmp_test::Decoded> d;
        if (frames.size() == 1 && frames[0].size() > 3) {
            EXPECT_EQ(Bytes(frames[0].begin(), frames[0].begin() + 3), (Bytes{0x05, 0x13, 0xC1}));
            d = snmp_test::Decode(Bytes(frames[0].begin() + 3, frames[0].end()));
        }
        EXPECT_TRUE(d.has_value());
        return d ? std::make_pair(uint32_t(d->pdu->type), d->pdu->trap.specific_trap)
                 : std::make_pair(0u, 0u);
    };
    // While entry 0 is not 1, the request is answered normally and both records stay queued.
    EXPECT_EQ(ask().first, uint32_t(kSnmpGetResponse)) << "trap poll off";
    EXPECT_EQ(g_TrapBuffer.Count(), 2u);
    Seed(dbo::brenCommConfigTraps, 1, 0);
    EXPECT_EQ(ask(), std::make_pair(uint32_t(kSnmpTrapV1), 2u));
    EXPECT_EQ(ask(), std::make_pair(uint32_t(kSnmpTrapV1), 4u));
    EXPECT_EQ(ask().first, uint32_t(kSnmpGetResponse)) << "nothing pending";
}

// The trap poll is enabled only for the interface bound to port 0 with entry 0 equal to 1. Unknown
// names report the poll disabled and the buffer empty, and take nothing.
TEST_F(TrapDistributionTest, TrapPollAndBufferQueriesByName) {
    Start();
    Seed(dbo::brenCommConfigTraps, 1, 0);
    struct Case {
        const char* name;
        bool pollDisabled;
    };
    const Case cases[] = {
        {"ccp_pmpp", false},  // on port 0
        {"ccp_ppp", true},    // not bound
        {"ethernet_udp", true},
        {"nobody", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsTrapPollDisabled(c.name), c.pollDisabled) << c.name;
    }
    Seed(dbo::brenCommConfigTraps, 2, 0);
    EXPECT_TRUE(IsTrapPollDisabled("ccp_pmpp")) << "entry 0 other than 1";
    EXPECT_TRUE(IsTrapBufferEmpty("ccp_pmpp"));
    QueueTypes({2});
    EXPECT_FALSE(IsTrapBufferEmpty("ccp_pmpp"));
    EXPECT_TRUE(IsTrapBufferEmpty("nobody"));
    trap_record record;
    EXPECT_FALSE(TakePendingTrap("nobody", &record));
    EXPECT_EQ(g_TrapBuffer.Count(), 1u);
}

// Kinds 1 to 4 read the link counters of the row's kind. Kind 5 reads ipReceive.dropped for PMPP
// and PPP rows only. Kinds 0 and 6, kKindNone rows, unknown names and a null name give 0.
TEST_F(TrapDistributionTest, CountersByLinkKind) {
    Start();
    RowOf("ccp_pmpp").interface->pmpp.counters = {1, 2, 3, 4};
    RowOf("ccp_pmpp").interface->pmpp.ipReceive.dropped = 17;
    RowOf("ccp_ppp").interface->ppp.counters = {5, 6, 7, 8};
    RowOf("ccp_ppp").interface->ppp.ipReceive.dropped = 18;
    RowOf("ethernet_tcp").interface->ethernet.counters = {9, 10, 11, 12};
    // The Ethernet row's PMPP link is not its link.
    RowOf("ethernet_tcp").interface->pmpp.ipReceive.dropped = 19;
    // A row of no link kind.
    CNTCIP& spare = NtcipInterface(2);
    std::strcpy(spare.agent.name, "spare");
    spare.pmpp.counters = {13, 14, 15, 16};
    spare.pmpp.ipReceive.dropped = 20;
    ASSERT_TRUE(CNTCIP::RegisterInterface(&spare, kKindNone));
    struct Case {
        const char* name;
        uint32_t counters[7];  // kinds 0 to 6
    };
    const Case cases[] = {
        {"ccp_pmpp", {0, 1, 2, 3, 4, 17, 0}},       {"ccp_ppp", {0, 5, 6, 7, 8, 18, 0}},
        {"ethernet_tcp", {0, 9, 10, 11, 12, 0, 0}}, {"spare", {0, 0, 0, 0, 0, 0, 0}},
        {"nobody", {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        for (uint32_t kind = 0; kind < 7; ++kind) {
            EXPECT_EQ(GetPortCounter(c.name, kind), c.counters[kind]) << c.name << " " << kind;
        }
        // Each named getter matches one kind, 1 to 5 in order.
        EXPECT_EQ(GetPortRxCount(c.name), c.counters[1]);
        EXPECT_EQ(GetPortTxCount(c.name), c.counters[2]);
        EXPECT_EQ(GetPortBytesDropped(c.name), c.counters[3]);
        EXPECT_EQ(GetPortBytesInvalid(c.name), c.counters[4]);
        EXPECT_EQ(GetPortIpPacketsDropped(c.name), c.counters[5]);
    }
    EXPECT_EQ(GetPortCounter(nullptr, 1), 0u);
}

// Needs no boot. Row 135 is the last of the resolution table, and a row past it reads 0. Without a
// modem task the carrier reads down.
TEST_F(TrapDistributionTest, AuxIoResolutionAndModemCarrier) {
    Seed(dbo::auxIOPortResolution, 1, 0);
    Seed(dbo::auxIOPortResolution, 8, 135);
    EXPECT_EQ(GetPeripheralTableType(0), 1);
    EXPECT_EQ(GetPeripheralTableType(135), 8);
    EXPECT_EQ(GetPeripheralTableType(136), 0) << "past the table";
    EXPECT_FALSE(IsModemCarrierUp());
}

// The sender claims port 6 for its frame. If the port is already claimed it returns 0. After the
// release it returns 0 again because no connection takes the frame, and the claim bit is clear
// afterwards.
TEST_F(TrapDistributionTest, ThePort162SenderClaimsPortSixForItsFrame) {
    Start();
    const uint8_t message[] = {0x30, 0x00};
    int result = -1;
    InThread([&] {
        ASSERT_NE(AttainPortDriver(kCommPortTrap), nullptr);
        result = TcpServerTrapSend(message, sizeof message);
    });
    EXPECT_EQ(result, 0) << "port 6 claimed by another";
    InThread([&] {
        ReleasePortDriver(kCommPortTrap);
        result = TcpServerTrapSend(message, sizeof message);
    });
    EXPECT_EQ(result, 0) << "no connection takes it: refused, and the record waits";
    EXPECT_EQ(PortClaimMask() & (1u << kCommPortTrap), 0u) << "released again";
}

}  // namespace

}  // namespace
}  // namespace trap_distribution_test
